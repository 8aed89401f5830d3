// Test support for the GTK face: an Xvfb display server of the test program's own with the face
// open on it, scripts of steps run from GTK's main loop while a modal window or the message loop
// runs, screenshots kept in the test output, and the pointer moved through xdotool. Included by
// one source file of a test program, which registers the display server:
//   const auto* const g_display = ::testing::AddGlobalTestEnvironment(new display_server);
#pragma once

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dialog_input.h"
#include "gtk_face.h"
#include "pdf_check.h"
#include "process_launch.h"
#include "window_model.h"
#include "xvfb_testing.h"

// GTK and the libraries under it keep caches for the life of the process; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return quillon::ui::GTK_LEAK_SUPPRESSIONS; }

namespace quillon::ui::gtk_testing {

// ---------------------------------------------------------------- the display

// GTK's warnings and criticals: each one is a misuse of GTK, a test failure.
inline std::vector<std::string> g_gtk_complaints;

inline GLogWriterOutput log_writer(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
        for (gsize i = 0; i < count; ++i)
            if (std::strcmp(fields[i].key, "MESSAGE") == 0)
                g_gtk_complaints.push_back(static_cast<const char*>(fields[i].value));
    return g_log_writer_default(level, fields, count, data);
}

// An Xvfb server started for this test program, with the GTK face open on it.
class display_server : public ::testing::Environment {
public:
    void SetUp() override {
        // Whatever goes wrong with the display, the program ends instead of hanging the run.
        alarm(120);
        if (!xvfb_.start(why))
            return;
        g_log_set_writer_func(log_writer, nullptr, nullptr);
        face = gtk_face::open(&why);
        if (face)
            g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    }

    void TearDown() override {
        face.reset();
        xvfb_.stop();
    }

    static inline std::unique_ptr<gtk_face> face;
    static inline std::string why;

private:
    xvfb_display xvfb_;
};

// ---------------------------------------------------------------- scripts

// Steps a test takes while a modal window runs, each from the main loop: an action is done
// before the next step; an opening action (one that opens a window and waits in it) lets the
// next steps run meanwhile, to answer that window; a wait holds the script until its condition
// is true. A wait that times out fails the test and cancels what is open, so that nothing hangs.
class script {
public:
    script& act(std::function<void()> action) {
        steps_.push_back({std::move(action), nullptr, "", false});
        return *this;
    }
    script& open(std::function<void()> action) {
        steps_.push_back({std::move(action), nullptr, "", true});
        return *this;
    }
    script& wait(std::string what, std::function<bool()> done) {
        steps_.push_back({nullptr, std::move(done), std::move(what), false});
        return *this;
    }
    void start() { source_ = g_timeout_add(5, tick, this); }
    bool finished() const { return next_ == steps_.size() && !busy_; }
    bool timed_out() const { return timed_out_; }
    ~script() {
        if (source_)
            g_source_remove(source_);
    }

private:
    struct step {
        std::function<void()> action;
        std::function<bool()> done;
        std::string what;
        bool opens;  // the action may wait in a window the next steps answer
    };
    struct running {
        script* s;
        std::function<void()> action;
        bool opens;
    };

    static gboolean tick(gpointer data) {
        auto* s = static_cast<script*>(data);
        if (s->busy_)
            return G_SOURCE_CONTINUE;
        while (s->next_ < s->steps_.size()) {
            step& st = s->steps_[s->next_];
            if (st.action) {
                s->busy_ = !st.opens;
                g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer r) -> gboolean {
                    auto* run = static_cast<running*>(r);
                    run->action();
                    if (!run->opens)
                        run->s->busy_ = false;
                    return G_SOURCE_REMOVE;
                }, new running{s, st.action, st.opens}, [](gpointer r) { delete static_cast<running*>(r); });
                ++s->next_;
                s->since_ = std::chrono::steady_clock::now();
                return G_SOURCE_CONTINUE;  // let the action run first
            }
            if (!st.done()) {
                // Generous: a loaded machine can be slow to map a window or load a folder.
                if (std::chrono::steady_clock::now() - s->since_ > std::chrono::seconds(30)) {
                    ADD_FAILURE() << "timed out waiting for " << st.what;
                    s->timed_out_ = true;
                    s->give_up();
                    s->source_ = 0;
                    return G_SOURCE_REMOVE;
                }
                return G_SOURCE_CONTINUE;
            }
            ++s->next_;
            s->since_ = std::chrono::steady_clock::now();
        }
        s->source_ = 0;
        return G_SOURCE_REMOVE;
    }

    void give_up() {
        if (GtkWidget* open = display_server::face->open_common_dialog())
            gtk_dialog_response(GTK_DIALOG(open), GTK_RESPONSE_CANCEL);
        HWND modal = active_modal();
        if (const window_state* w = window_of(modal)) {
            if (w->type == window_class::property_sheet)
                input::press_sheet_button(modal, IDCANCEL);
            else if (w->type == window_class::dialog)
                EndDialog(modal, IDCANCEL);
            else
                input::browser_end(modal, false);
        }
    }

    std::vector<step> steps_;
    size_t next_ = 0;
    bool busy_ = false;  // an action runs and holds the script
    bool timed_out_ = false;
    guint source_ = 0;
    std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

inline GtkWidget* widget(HWND dialog, int id) { return display_server::face->widget_of(GetDlgItem(dialog, id)); }

// The common dialog of a kind open now, or null.
template <typename Check>
inline GtkWidget* open_dialog(Check is_kind) {
    GtkWidget* open = display_server::face->open_common_dialog();
    return open && is_kind(open) && gtk_widget_get_mapped(open) ? open : nullptr;
}

inline void press_response(GtkWidget* dialog, int response) {
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)));
}

// Lets GTK draw what is pending, then takes the window's pixels (0xRRGGBB, row by row) and keeps
// them as a PNG file at `name` under the test output.
inline std::vector<std::uint32_t> capture(GtkWidget* window, const std::string& name) {
    for (int i = 0; i < 10; ++i) {
        display_server::face->flush();
        g_usleep(10000);
    }
    GdkWindow* gw = gtk_widget_get_window(window);
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gw, 0, 0, gdk_window_get_width(gw), gdk_window_get_height(gw));
    if (!pixels)
        return {};
    std::string path = quillon::test_output_path(name);
    gdk_pixbuf_save(pixels, path.c_str(), "png", nullptr, nullptr);
    std::vector<std::uint32_t> rgb;
    int channels = gdk_pixbuf_get_n_channels(pixels), stride = gdk_pixbuf_get_rowstride(pixels);
    const guchar* data = gdk_pixbuf_read_pixels(pixels);
    for (int y = 0; y < gdk_pixbuf_get_height(pixels); ++y)
        for (int x = 0; x < gdk_pixbuf_get_width(pixels); ++x) {
            const guchar* p = data + y * stride + x * channels;
            rgb.push_back(std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]);
        }
    g_object_unref(pixels);
    return rgb;
}

// The same; the number of colours in it.
inline size_t screenshot(GtkWidget* window, const std::string& name) {
    std::vector<std::uint32_t> rgb = capture(window, name);
    return std::set<std::uint32_t>(rgb.begin(), rgb.end()).size();
}

// The same; whether the colour `rgb` is in it (and how often, in *count).
inline bool has_color(GtkWidget* window, const std::string& name, std::uint32_t rgb, size_t* count = nullptr) {
    std::vector<std::uint32_t> pixels = capture(window, name);
    size_t found = size_t(std::count(pixels.begin(), pixels.end(), rgb));
    if (count)
        *count = found;
    return found > 0;
}

// Files dropped on `window` as a drag from a file manager hands them over: their URIs through the
// clipboard's selection data to the window's "drag-data-received", at (x, y) of the window.
inline void drop_uris(GtkWidget* window, const std::vector<std::string>& uris, int x, int y) {
    static std::vector<std::string> held;
    held = uris;
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_uri_targets(list, 0);
    int n = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &n);
    gtk_clipboard_set_with_data(
        clipboard, targets, guint(n),
        [](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
            std::vector<gchar*> list;
            for (std::string& u : held)
                list.push_back(u.data());
            list.push_back(nullptr);
            gtk_selection_data_set_uris(data, list.data());
        },
        nullptr, nullptr);
    gtk_target_table_free(targets, n);
    gtk_target_list_unref(list);
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern("text/uri-list", FALSE));
    ASSERT_NE(data, nullptr);
    g_signal_emit_by_name(window, "drag-data-received", static_cast<GdkDragContext*>(nullptr), x, y, data, 0u, 0u);
    gtk_selection_data_free(data);
}

// xdotool with arguments, waited for; false when it is missing or fails.
inline bool xdotool(const std::vector<std::string>& args) {
    std::string program = quillon::find_program("xdotool");
    if (program.empty())
        return false;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return quillon::launch_program(argv, "", true) == 0;
}

// The screen point in the middle of a widget.
inline POINT middle_of(GtkWidget* w) {
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(w), &x, &y);
    if (!gtk_widget_get_has_window(w)) {
        x += a.x;
        y += a.y;
    }
    return POINT{x + a.width / 2, y + a.height / 2};
}

// A press of the first mouse button at (x, y) of a widget with a window of its own, as GDK
// delivers one.
inline void press_at(GtkWidget* w, double x, double y) {
    GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
    press->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
    press->button.x = x;
    press->button.y = y;
    press->button.button = 1;
    press->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(press, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(w))));
    gtk_widget_event(w, press);
    gdk_event_free(press);
}

// A real pointer click (through the X server) in the middle of a widget; false without xdotool.
inline bool click_with_pointer(GtkWidget* w) {
    if (quillon::find_program("xdotool").empty() || !gtk_widget_get_window(w))
        return false;
    POINT p = middle_of(w);
    // A move to where the pointer is already would wait for a motion that never comes.
    int x = -1, y = -1;
    GdkDisplay* display = gtk_widget_get_display(w);
    gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), nullptr, &x, &y);
    if (x == p.x && y == p.y)
        return xdotool({"click", "1"});
    return xdotool({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y), "click", "1"});
}

// ---------------------------------------------------------------- common dialogs by input events

// The message box or common dialog (file, folder, colour) open now and shown, or null.
inline GtkWidget* chooser() {
    return open_dialog([](GtkWidget* w) { return GTK_IS_DIALOG(w); });
}

// The button of a dialog that gives `response`, or null.
inline GtkWidget* button_of(GtkWidget* dialog, int response) {
    return gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
}

// A key pressed in a window through the X server, the window focused first; false without xdotool.
inline bool key_in(GtkWidget* window, const char* key) {
    std::string id = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window)));
    return xdotool({"windowfocus", "--sync", id, "key", "--clearmodifiers", key});
}

// Text typed in a window through the X server, the window focused first; false without xdotool.
inline bool type_in(GtkWidget* window, const std::string& text) {
    std::string id = std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(window)));
    return xdotool({"windowfocus", "--sync", id, "type", "--clearmodifiers", "--delay", "20", text});
}

// The accessible name and role of a widget, as a screen reader reads them.
inline std::string accessible_name(GtkWidget* w) {
    const char* name = w ? atk_object_get_name(gtk_widget_get_accessible(w)) : nullptr;
    return name ? name : "";
}
inline AtkRole accessible_role(GtkWidget* w) {
    return w ? atk_object_get_role(gtk_widget_get_accessible(w)) : ATK_ROLE_INVALID;
}

// The text of the message box open now ("" when none is).
inline std::string message_text() {
    GtkWidget* box = display_server::face->open_common_dialog();
    if (!box || !GTK_IS_MESSAGE_DIALOG(box) || !gtk_widget_get_mapped(box))
        return "";
    gchar* text = nullptr;
    g_object_get(box, "text", &text, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// The widget that has the keyboard focus in `window` now, or null.
inline GtkWidget* focused_in(GtkWidget* window) {
    return window && GTK_IS_WINDOW(window) ? gtk_window_get_focus(GTK_WINDOW(window)) : nullptr;
}

// A wait condition, after a step that sent an input event through the X server, that does the
// same `action` again until `done`: a loaded server can lose an event sent while a window is still
// settling, so it is sent again every few seconds while nothing came of it.
inline std::function<bool()> retry_until(std::function<void()> action, std::function<bool()> done) {
    auto last = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    return [action, done, last] {
        if (done())
            return true;
        auto now = std::chrono::steady_clock::now();
        if (!*last) {
            *last = now;  // the first one was sent by the step before
        } else if (now - **last > std::chrono::seconds(5)) {
            *last = now;
            action();
        }
        return false;
    };
}

// A pointer click on the widget `target` gives, while it is shown.
inline std::function<void()> click_on(std::function<GtkWidget*()> target) {
    return [target] {
        if (GtkWidget* w = target(); w && gtk_widget_get_mapped(w))
            click_with_pointer(w);
    };
}

// Steps that click on the widget `target` gives and wait, clicking again while nothing comes of it,
// until `done`.
inline script& click_until(script& s, const std::string& what, std::function<GtkWidget*()> target,
                           std::function<bool()> done) {
    return s.act(click_on(target)).wait(what, retry_until(click_on(target), std::move(done)));
}

// The same with a key pressed in the window `target` gives.
inline script& key_until(script& s, const std::string& what, std::function<GtkWidget*()> target, const char* key,
                         std::function<bool()> done) {
    auto press = [target, key] {
        if (GtkWidget* w = target())
            key_in(w, key);
    };
    return s.act(press).wait(what, retry_until(press, std::move(done)));
}

// The button that gives `response` in the message box or common dialog open now, or null.
inline std::function<GtkWidget*()> open_button(int response) {
    return [response] {
        GtkWidget* d = chooser();
        return d ? button_of(d, response) : nullptr;
    };
}

inline bool no_common_dialog() { return display_server::face->open_common_dialog() == nullptr; }

enum class close_by { ok, cancel, escape };

// Steps that open a file or folder dialog with a pointer click on the widget `button` gives and
// close it as `how` says: OK after `pick` (a host path) is chosen, pressing the button of
// `ok_response`; Cancel with the pointer; Escape from the keyboard. The dialog must be modal and
// kept above the window `parent` gives, as over a modal window it must be to take any input.
inline void common_dialog_round(script& s, std::function<GtkWidget*()> button, std::function<GtkWidget*()> parent,
                                close_by how, std::string pick, int ok_response) {
    click_until(s, "the dialog", button, [] { return chooser() != nullptr; }).act([parent] {
        GtkWidget* d = chooser();
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(d)));
        EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(d))), parent());
    });
    switch (how) {
    case close_by::ok:
        s.wait("the pick", [pick, ticks = 0]() mutable {
            GtkWidget* d = chooser();
            gchar* now = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
            bool done = now && pick == now;
            g_free(now);
            // The chooser loads folders in the background and may override an early selection.
            if (!done && ticks++ % 40 == 0)
                gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(d), pick.c_str());
            return done;
        });
        click_until(s, "OK to close the dialog", open_button(ok_response), no_common_dialog);
        break;
    case close_by::cancel:
        click_until(s, "Cancel to close the dialog", open_button(GTK_RESPONSE_CANCEL), no_common_dialog);
        break;
    case close_by::escape:
        key_until(s, "Escape to close the dialog", chooser, "Escape", no_common_dialog);
        break;
    }
}

}  // namespace quillon::ui::gtk_testing
