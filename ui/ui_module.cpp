/*
 * Gathers the plug-in's dialog templates and pictures from each group of pages into one table,
 * built on first use, and registers it under whatever ModuleInstance holds.
 */
#include "ui_module.h"

#include "oem_ui.h"
#include "page_setup_pages.h"

HINSTANCE ModuleInstance = nullptr;

namespace {

// Each group of pages contributes its templates and pictures here.
quillon::ui::resource_table build_resources() {
    quillon::ui::resource_table table;
    AddPageSetupPageResources(table);
    AddFrameResources(table);
    return table;
}

}  // namespace

const quillon::ui::resource_table& ModuleResources() {
    static const quillon::ui::resource_table table = build_resources();
    return table;
}

void RegisterModuleResources() { quillon::ui::register_resources(ModuleInstance, &ModuleResources()); }
