// The settings plug-in's module: its instance handle and the resource table (dialog templates,
// icons, cursors) that every page and modal dialog of the plug-in is made from.
#pragma once

#include "platform/dialogs/dialog_template.h"

// The module handle kept when the plug-in is loaded; the instance of every page and dialog.
extern HINSTANCE ModuleInstance;

// The module's resources, gathered from every group of pages. Built once; never changes after.
const quillon::ui::resource_table& ModuleResources();

// Registers ModuleResources() under ModuleInstance with the dialog model (done at load; tests
// call it after choosing an instance of their own).
void RegisterModuleResources();
