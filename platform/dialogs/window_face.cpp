// The GTK face loaded from its module when it is needed. The module's one export installs the
// face (gtk_face_module.cpp); from then on the model talks to it directly.
#include "window_face.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "dialog_face.h"
#include "module.h"

namespace quillon::ui {

namespace {

// The module's export: installs the GTK face, or says why it cannot.
using install_entry = bool (*)(std::string* why);
constexpr const char* INSTALL_ENTRY = "quillon_install_gtk_face";

// What became of loading the face: not tried yet, installed, or refused (with its reason).
struct load_state {
    bool tried = false;
    bool installed = false;
    std::string failure;
};

load_state& loaded() {
    static load_state state;
    return state;
}

// The display GTK would open, or the reason there is none.
bool display_named(std::string& why) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 && *x11) || (wayland && *wayland))
        return true;
    why = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
}

// Loads the module and installs its face, once per process; later calls give the first answer.
bool load_face(std::string& why) {
    load_state& s = loaded();
    if (s.tried) {
        why = s.failure;
        return s.installed;
    }
    s.tried = true;
    if (!display_named(s.failure)) {
        why = s.failure;
        return false;
    }
    const std::string path = beside_program(GTK_FACE_MODULE);
    // Kept for the life of the process: the face and GTK's state live in it.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* entry = module ? dlsym(module, INSTALL_ENTRY) : nullptr;
    if (!entry) {
        const char* reason = dlerror();
        s.failure = "the window module cannot be loaded: " + std::string(reason ? reason : path);
    } else {
        install_entry install = nullptr;
        // A data pointer from dlsym becomes a function pointer, as POSIX allows.
        std::memcpy(&install, &entry, sizeof install);
        s.installed = install(&s.failure);
    }
    why = s.failure;
    return s.installed;
}

// Stands for the GTK face until a window is to be shown: then loads it, which takes its place,
// and hands it the call. When it cannot be loaded, nothing can be answered.
class face_on_first_use final : public face {
public:
    bool run_modal(HWND window) override {
        face* f = real();
        return f && f->run_modal(window);
    }
    std::optional<int> message_box(const message_box_request& request) override {
        face* f = real();
        return f ? f->message_box(request) : std::nullopt;
    }
    std::optional<file_dialog_answer> file_dialog(const file_dialog_request& request) override {
        face* f = real();
        return f ? f->file_dialog(request) : std::nullopt;
    }
    std::optional<std::optional<color_answer>> choose_color(const color_request& request) override {
        face* f = real();
        return f ? f->choose_color(request) : std::nullopt;
    }
    bool run_message_loop() override {
        face* f = real();
        return f && f->run_message_loop();
    }
    // A window made is one about to be shown; other changes before it concern nothing shown.
    void changed(HWND window, change what) override {
        if (what != change::created)
            return;
        if (face* f = real())
            f->changed(window, what);
    }

private:
    // The GTK face, loaded now when it is not yet; null when it cannot be (windows_available
    // says why).
    face* real() {
        std::string why;
        return load_face(why) ? current_face() : nullptr;
    }
};

}  // namespace

bool install_window_face(std::string* why) {
    std::string reason;
    const bool ok = load_face(reason);
    if (why && !ok)
        *why = reason;
    return ok;
}

void install_window_face_on_first_use() {
    std::string why;
    if (loaded().tried || !display_named(why))
        return;
    static face_on_first_use stand_in;
    set_face(&stand_in);
}

bool windows_available(std::string* why) {
    std::string reason;
    const load_state& s = loaded();
    const bool ok = s.tried ? s.installed : display_named(reason);
    if (s.tried)
        reason = s.failure;
    if (why && !ok)
        *why = reason;
    return ok;
}

}  // namespace quillon::ui
