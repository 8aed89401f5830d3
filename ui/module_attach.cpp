// What the plug-in does when it is loaded into a process and unloaded from it: it keeps its module
// handle (the address it is loaded at) and registers its resources under it, and takes them back
// before its code and data go away.
#include <dlfcn.h>

#include "ui_module.h"

namespace {

struct ModuleAttachment {
    ModuleAttachment() {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&RegisterModuleResources), &info) && info.dli_fbase)
            ModuleInstance = static_cast<HINSTANCE>(info.dli_fbase);
        RegisterModuleResources();
    }
    ~ModuleAttachment() { quillon::ui::register_resources(ModuleInstance, nullptr); }
};

const ModuleAttachment g_attachment;

}  // namespace
