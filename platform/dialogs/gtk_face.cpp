// The GTK face: one GTK widget per model window, updated from the model's change notices, and
// GTK signals turned into dialog_input calls. While the face itself brings a widget in step with
// the model (`syncing`), the signals that widget raises are its own echo and are dropped.
#include "gtk_face.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "codepage.h"
#include "dialog_input.h"
#include "drive_map.h"
#include "gdi_internal.h"
#include "text_raster.h"
#include "win_commdlg.h"
#include "win_gdi.h"
#include "window_model.h"

namespace quillon::ui {

namespace {

// ---------------------------------------------------------------- text

std::string to_utf8(const std::string& ansi) { return ansi_to_utf8(ansi); }

// GTK's UTF-8 in the ANSI code page; characters the code page lacks become '?'.
std::string to_ansi(const char* utf8) {
    // Null and empty input return at once, before any conversion.
    if (!utf8 || !*utf8)
        return {};
    glong units = 0;
    // -1 means the text ends at its NUL. Invalid UTF-8 gives null, and therefore an empty result.
    gunichar2* wide = g_utf8_to_utf16(utf8, -1, nullptr, &units, nullptr);
    if (!wide)
        return {};
    auto text = reinterpret_cast<LPCWSTR>(wide);
    // Two passes: the first measures the ANSI size, the second converts into a buffer of exactly
    // that size. The length passed has no terminator, so `out` holds no trailing NUL.
    int size = WideCharToMultiByte(GetACP(), 0, text, int(units), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(std::max(size, 0)), '\0');
    if (size > 0)
        WideCharToMultiByte(GetACP(), 0, text, int(units), out.data(), size, nullptr, nullptr);
    g_free(wide);
    return out;
}

// A caption's '&' prefix as GTK's '_' mnemonic ("&&" is a plain '&').
std::string mnemonic(const std::string& caption) {
    // "Save && &Close_it" becomes "Save & _Close__it". A doubled '&' is a literal '&', a single
    // one marks the mnemonic, and '_' is doubled so that GTK shows it as written. A lone '&' at
    // the very end also becomes '_'.
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        char c = caption[i];
        if (c == '&' && i + 1 < caption.size() && caption[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (c == '&') {
            out += '_';
        } else if (c == '_') {
            out += "__";
        } else {
            out += c;
        }
    }
    return to_utf8(out);
}

// A caption without its '&' prefix.
std::string plain(const std::string& caption) { return to_utf8(gdi::strip_prefix(caption)); }

// Lines of a multi-line edit: "\r\n" in the model, "\n" in GTK.
std::string lines_for_gtk(const std::string& model_text) {
    // Only a '\r' directly followed by '\n' is dropped; a lone '\r' stays. "a\r\nb" becomes
    // "a\nb".
    std::string out;
    for (size_t i = 0; i < model_text.size(); ++i)
        if (!(model_text[i] == '\r' && i + 1 < model_text.size() && model_text[i + 1] == '\n'))
            out += model_text[i];
    return to_utf8(out);
}

// A '\r' is added before each '\n' not already preceded by one, tested on the converted ANSI text:
// "a\nb\r\nc" becomes "a\r\nb\r\nc".
std::string lines_for_model(const char* gtk_text) {
    std::string in = to_ansi(gtk_text), out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\n' && (i == 0 || in[i - 1] != '\r'))
            out += '\r';
        out += in[i];
    }
    return out;
}

// COLORREF keeps red in its low byte; the Get*Value macros unpack it, so RGB(255, 128, 0) gives
// "rgb(255,128,0)".
std::string css_color(COLORREF c) {
    return "rgb(" + std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," +
           std::to_string(GetBValue(c)) + ")";
}

// ---------------------------------------------------------------- drawing objects

// The colour a brush paints, or nothing for a hollow (or unknown) brush: it is tried on a pixel.
std::optional<COLORREF> brush_rgb(HBRUSH brush) {
    // A pixel is filled twice, over two different seed colours. A solid brush leaves the same
    // colour both times, while a brush that paints nothing leaves each seed, so the two readings
    // differ and no colour is returned.
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return std::nullopt;
    RECT one{0, 0, 1, 1};
    SetPixel(dc, 0, 0, RGB(1, 2, 3));
    FillRect(dc, &one, brush);
    COLORREF a = GetPixel(dc, 0, 0);
    SetPixel(dc, 0, 0, RGB(4, 5, 6));
    FillRect(dc, &one, brush);
    COLORREF b = GetPixel(dc, 0, 0);
    DeleteDC(dc);
    if (a != b)
        return std::nullopt;
    return a;
}

// What a WM_CTLCOLOR* answer asks for.
struct colors {
    std::optional<COLORREF> text;
    std::optional<COLORREF> back;  // none: the theme's (or transparent)
};

// The message goes out with a scratch memory DC in wParam, as Windows passes the DC it paints
// with. A nonzero answer is the brush the procedure chose.
colors ask_colors(HWND to, UINT message, HWND control) {
    colors c;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return c;
    // The text colour before the message lets a dialog's answer count its text colour only when
    // the procedure changed it; for the static messages any answer takes the DC's text colour,
    // changed or not.
    COLORREF text_before = GetTextColor(dc);
    LRESULT answer = SendMessageA(to, message, WPARAM(dc), LPARAM(control));
    if (answer) {
        COLORREF text = GetTextColor(dc);
        if (text != text_before || message != WM_CTLCOLORDLG)
            c.text = text;
        // SetBkMode returns the previous mode, which shows whether the procedure chose
        // TRANSPARENT. A transparent static keeps no background, so the theme shows through; a
        // dialog always takes its brush's colour.
        bool transparent = SetBkMode(dc, OPAQUE) == TRANSPARENT;
        if (!transparent || message == WM_CTLCOLORDLG)
            c.back = brush_rgb(reinterpret_cast<HBRUSH>(answer));
    }
    DeleteDC(dc);
    return c;
}

// A cairo image of 0x00RRGGBB pixels (cairo's RGB24 on this machine), copied.
cairo_surface_t* image_of_pixels(const std::uint32_t* pixels, int width, int height) {
    // On failure the error surface is returned as it is. Rows are copied one by one because
    // cairo's stride may exceed width * 4. The flush and the mark_dirty around the writes are what
    // cairo asks for when its pixels are written directly.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
        return s;
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height; ++y)
        std::memcpy(data + size_t(y) * size_t(stride), pixels + size_t(y) * size_t(width), size_t(width) * 4);
    cairo_surface_mark_dirty(s);
    return s;
}

// The pixels of any bitmap of the drawing layer, copied into a top-down DIB through BitBlt.
cairo_surface_t* image_of_bitmap(HGDIOBJ bitmap) {
    BITMAP bm{};
    // Only bitmaps the drawing layer knows, with a positive size, are copied.
    if (!GetObjectA(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0)
        return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = bm.bmWidth;
    // A negative height makes the DIB top-down, so its first row is the top one, as
    // `image_of_pixels` expects.
    info.bmiHeader.biHeight = -bm.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP copy = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!copy)
        return nullptr;
    // A bitmap goes into one DC at a time: selecting it over a bitmap of our own tells whether
    // it could be (a new DC's first bitmap is not handed back).
    HDC src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
    HBITMAP scratch = CreateCompatibleBitmap(src, 1, 1);
    SelectObject(src, scratch);
    bool selected = SelectObject(src, bitmap) == scratch;
    SelectObject(dst, copy);
    cairo_surface_t* s = nullptr;
    // The copy is made only when the bitmap could be selected. One held by another DC gives no
    // image.
    if (selected && BitBlt(dst, 0, 0, bm.bmWidth, bm.bmHeight, src, 0, 0, SRCCOPY))
        s = image_of_pixels(static_cast<const std::uint32_t*>(bits), bm.bmWidth, bm.bmHeight);
    // The DCs go first, so that the scratch and copy bitmaps are no longer selected anywhere when
    // they are deleted.
    DeleteDC(src);
    DeleteDC(dst);
    DeleteObject(scratch);
    DeleteObject(copy);
    return s;
}

// The place of `window`'s client area on its top-level window's surface.
POINT surface_origin(HWND window) {
    // Adds the offset of the window and of each ancestor that has a parent. The top-level's own
    // rect is left out, since it is a place on the screen, not on its surface. A control at (10,
    // 20) on a page at (7, 30) in a sheet gives (17, 50).
    POINT p{0, 0};
    for (const window_state* w = window_of(window); w && w->parent; w = window_of(w->parent)) {
        p.x += w->rect.left;
        p.y += w->rect.top;
    }
    return p;
}

// Visits `root` and the windows below it, parents first; `visit` says whether to go below the
// window it was given (it may send messages: the children are read afterwards).
void walk(HWND root, const std::function<bool(const window_state&)>& visit) {
    // An explicit stack. Children are pushed in reverse, so the first child is visited first,
    // giving parents-first order in child order.
    std::vector<HWND> todo{root};
    while (!todo.empty()) {
        HWND h = todo.back();
        todo.pop_back();
        const window_state* w = window_of(h);
        if (!w || !visit(*w))
            continue;
        // The window is looked up again after `visit`, since the messages it sent may have changed
        // or destroyed it; a destroyed window's children are not visited.
        if ((w = window_of(h)))
            todo.insert(todo.end(), w->children.rbegin(), w->children.rend());
    }
}

// Climbs to the window without a parent. Null when `window` is unknown.
HWND top_of(HWND window) {
    const window_state* w = window_of(window);
    while (w && w->parent)
        w = window_of(w->parent);
    return w ? w->handle : nullptr;
}

LONG width_of(const RECT& r) { return r.right - r.left; }
LONG height_of(const RECT& r) { return r.bottom - r.top; }

// The up-down whose buddy is `edit`, or null.
HWND updown_of(const window_state& edit) {
    const window_state* parent = window_of(edit.parent);
    // Only single-line edits can have an up-down here. The first up-down among the siblings whose
    // buddy is this edit is returned.
    if (!parent || edit.kind != control_kind::edit || (edit.style & ES_MULTILINE))
        return nullptr;
    for (HWND c : parent->children) {
        const window_state* u = window_of(c);
        if (u && u->type == window_class::control && u->kind == control_kind::up_down && u->buddy == edit.handle)
            return c;
    }
    return nullptr;
}

// The first control of a radio button's group: the nearest WS_GROUP at or before it.
HWND radio_group_start(const window_state& radio) {
    const window_state* parent = window_of(radio.parent);
    if (!parent)
        return radio.handle;
    const auto& kids = parent->children;
    auto it = std::find(kids.begin(), kids.end(), radio.handle);
    // The same backward walk as the model's radio groups: stops at the nearest WS_GROUP sibling at
    // or before the radio, or at the first child.
    while (it != kids.begin()) {
        const window_state* c = window_of(*it);
        if (c && (c->style & WS_GROUP))
            break;
        --it;
    }
    return it == kids.end() ? radio.handle : *it;
}

// A painted control the user works like a button: a notifying picture or area that is a tab stop.
bool is_picture_button(const window_state& w) {
    // All three are needed: a painted kind, SS_NOTIFY so it answers clicks, and WS_TABSTOP so the
    // keyboard can reach it.
    bool painted = w.kind == control_kind::static_picture || w.kind == control_kind::static_frame ||
                   w.kind == control_kind::custom_area;
    return painted && (w.style & SS_NOTIFY) && (w.style & WS_TABSTOP);
}

// Controls that take what the user types or chooses: a label before one names it.
bool takes_input(const window_state& w) {
    switch (w.kind) {
    case control_kind::edit:
    case control_kind::combo_box:
    case control_kind::list_box:
    case control_kind::trackbar:
        return true;
    default:
        return false;
    }
}

// The control a static label names and its mnemonic moves the focus to: with a mnemonic, the next
// control after it that takes the focus (as on Windows); without one, only a control right after
// it that takes input. Null when there is none.
HWND labelled_control(const window_state& label) {
    const window_state* dialog = window_of(label.parent);
    if (!dialog)
        return nullptr;
    const auto& kids = dialog->children;
    auto it = std::find(kids.begin(), kids.end(), label.handle);
    if (it == kids.end())
        return nullptr;
    // A '&' followed by anything but '&' is a mnemonic; a "&&" pair is skipped whole. "&Width:"
    // has one, "R&&D" has none, and a '&' as the last character does not count.
    bool has_mnemonic = false;
    for (size_t i = 0; i + 1 < label.text.size(); ++i)
        if (label.text[i] == '&') {
            has_mnemonic = has_mnemonic || label.text[i + 1] != '&';
            ++i;
        }
    // Later siblings are searched, skipping non-controls. Without a mnemonic only the first
    // control counts and only if it takes input: a label followed by a button and then an edit
    // names nothing.
    for (++it; it != kids.end(); ++it) {
        const window_state* c = window_of(*it);
        if (!c || c->type != window_class::control)
            continue;
        if (takes_input(*c) || (has_mnemonic && (c->style & WS_TABSTOP)))
            return *it;
        if (!has_mnemonic)
            return nullptr;
    }
    return nullptr;
}

// A file chooser never lists the registry's folder: GLib would open the database in it to guess
// its type, and closing that descriptor drops the locks this process's connection holds on it.
// When the chooser has just moved into the folder (or below it), its listing has been started but
// has read nothing yet: it is sent back to the folder that holds the registry's, and that move is
// run here, on a context of its own, so that the listing is dropped before the main loop hands it
// its first files.
void keep_out_of_registry(GtkFileChooser* chooser, gpointer) {
    auto inside = [chooser] {
        gchar* folder = gtk_file_chooser_get_current_folder(chooser);
        const bool in = folder && in_registry_folder(folder);
        g_free(folder);
        return in;
    };
    if (!inside())
        return;
    // A context of its own is made thread-default while the folder is set, so that the listing
    // work started by that call is attached to `own` and not to the main loop's context.
    GMainContext* own = g_main_context_new();
    g_main_context_push_thread_default(own);
    gtk_file_chooser_set_current_folder(chooser, quillon_home().c_str());
    g_main_context_pop_thread_default(own);
    // `own` is run until the chooser has left the folder or 5 seconds have passed. When nothing
    // was ready to run, the loop sleeps 1 ms before trying again.
    const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (inside() && g_get_monotonic_time() < deadline) {
        if (!g_main_context_iteration(own, FALSE))
            g_usleep(1000);
    }
    // At most 100 further iterations run whatever is still pending on `own` before it is released.
    for (int i = 0; i < 100 && g_main_context_pending(own); ++i)
        g_main_context_iteration(own, FALSE);
    g_main_context_unref(own);
}

// A path typed into a file chooser's location lists the folder it names up to the cursor (or the
// selected completion), to complete it: once that folder is in the registry's, the text goes back
// to the folder that holds the registry's, which drops that listing before it has read anything.
void keep_location_out_of_registry(GtkEditable* entry) {
    GtkWidget* owner = gtk_widget_get_ancestor(GTK_WIDGET(entry), GTK_TYPE_FILE_CHOOSER_WIDGET);
    gint start = 0, end = 0;
    gtk_editable_get_selection_bounds(entry, &start, &end);
    // Only the text before the selection start, or before the cursor when nothing is selected, is
    // looked at: that is the part the completion works on.
    gchar* chars = gtk_editable_get_chars(entry, 0, std::min(start, end));
    std::string text = chars ? chars : "";
    g_free(chars);
    const size_t slash = text.rfind('/');
    if (!owner || slash == std::string::npos)
        return;  // a name in the folder shown, which is never the registry's
    // The folder keeps its trailing slash. "~/docs/re" gives "~/docs/", turned into the home
    // folder plus "/docs/". A relative "docs/x" is joined to the folder the chooser shows.
    std::string folder = text.substr(0, slash + 1);
    if (folder[0] == '~') {
        folder = g_get_home_dir() + folder.substr(1);
    } else if (folder[0] != '/') {
        gchar* shown = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(owner));
        folder = std::string(shown ? shown : "") + "/" + folder;
        g_free(shown);
    }
    if (!in_registry_folder(folder))
        return;
    // The text is replaced and the cursor put at its end (-1), so that later typing goes after the
    // folder.
    gtk_entry_set_text(GTK_ENTRY(entry), (quillon_home() + "/").c_str());
    gtk_editable_set_position(entry, -1);
}

// The location entries of file choosers are made as they are needed: each is watched from its
// first change on, after its own handlers (the cursor has then moved).
gboolean watch_location_entries(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
    // The hook sees every "changed" emission of every GtkEditable; params[0] is the emitting
    // object. Returning TRUE keeps the hook installed for later emissions.
    GObject* instance = G_OBJECT(g_value_get_object(&params[0]));
    if (!GTK_IS_ENTRY(instance) || std::strcmp(G_OBJECT_TYPE_NAME(instance), "GtkFileChooserEntry") != 0 ||
        g_object_get_data(instance, "quillon-registry-guard"))
        return TRUE;
    // The data mark makes each location entry get its handlers only once.
    g_object_set_data(instance, "quillon-registry-guard", instance);
    // The unary plus turns the captureless lambda into a plain function pointer, which G_CALLBACK
    // can take.
    auto check = +[](GObject* entry, GParamSpec*, gpointer) { keep_location_out_of_registry(GTK_EDITABLE(entry)); };
    g_signal_connect_after(instance, "notify::cursor-position", G_CALLBACK(check), nullptr);
    g_signal_connect_after(instance, "notify::selection-bound", G_CALLBACK(check), nullptr);
    // Checked at once as well, since the change that brought the entry here may already point into
    // the folder.
    keep_location_out_of_registry(GTK_EDITABLE(instance));
    return TRUE;
}

// The folders of the drives (C: and the host's root among them) beside the chooser's places, so
// that a folder on any drive is a click away.
void list_drives(GtkFileChooser* chooser) {
    // Every letter whose drive_root is not empty becomes a shortcut. Errors, such as a folder
    // already listed, are freed and ignored.
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string root = drive_root(letter);
        if (root.empty())
            continue;
        GError* error = nullptr;  // a folder listed already stays listed once
        gtk_file_chooser_add_shortcut_folder(chooser, root.c_str(), &error);
        if (error)
            g_error_free(error);
    }
}

// Every file chooser the face shows keeps out of the registry's folder.
void guard_registry(GtkWidget* chooser) {
    // The folder guard is connected to each chooser. The static makes the emission hook be added
    // only on the first call in the process.
    g_signal_connect(chooser, "current-folder-changed", G_CALLBACK(keep_out_of_registry), nullptr);
    static const gulong typing = g_signal_add_emission_hook(g_signal_lookup("changed", GTK_TYPE_EDITABLE), 0,
                                                            watch_location_entries, nullptr, nullptr);
    (void)typing;
}

}  // namespace

// ---------------------------------------------------------------- the template box

// The container of a dialog's placed controls: each child gets exactly the box its template gives
// it (its place in the fixed layout, its size request), however much more its GTK widget would
// like, and the container asks for its own template size only. Larger GTK widgets so never push
// past their boxes over their neighbours, nor widen their dialog.
struct QuillonTemplateBox {
    // A GtkFixed underneath, so children keep the places given by gtk_fixed_put and
    // gtk_fixed_move; only measuring and allocation are replaced.
    GtkFixed parent;
};
struct QuillonTemplateBoxClass {
    GtkFixedClass parent_class;
};
G_DEFINE_TYPE(QuillonTemplateBox, quillon_template_box, GTK_TYPE_FIXED)

static void quillon_template_box_init(QuillonTemplateBox*) {}

// Reporting 0 for both sizes leaves the size request set on the box, the dialog's template size,
// as the only size GTK asks for it.
static void quillon_template_box_size(GtkWidget*, gint* minimum, gint* natural) { *minimum = *natural = 0; }

// Each visible child gets its fixed offset from the box's origin and its size request, or its
// minimum size where the request is -1. A box at (6, 40) with a child at (10, 5), request 80 x -1
// and minimum height 27 gives (16, 45, 80, 27).
static void quillon_template_box_allocate(GtkWidget* widget, GtkAllocation* allocation) {
    gtk_widget_set_allocation(widget, allocation);
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l; l = l->next) {
        GtkWidget* child = GTK_WIDGET(l->data);
        if (!gtk_widget_get_visible(child))
            continue;
        gint x = 0, y = 0, width = -1, height = -1;
        gtk_container_child_get(GTK_CONTAINER(widget), child, "x", &x, "y", &y, nullptr);
        gtk_widget_get_size_request(child, &width, &height);
        GtkRequisition least;
        gtk_widget_get_preferred_size(child, &least, nullptr);
        GtkAllocation box{allocation->x + x, allocation->y + y, width >= 0 ? width : least.width,
                          height >= 0 ? height : least.height};
        gtk_widget_size_allocate(child, &box);
    }
    g_list_free(children);
    // The clip is the box's own allocation, so children drawn past their boxes do not enlarge what
    // the box claims.
    gtk_widget_set_clip(widget, allocation);
}

// Only measuring and allocation are overridden; the rest stays GtkFixed's.
static void quillon_template_box_class_init(QuillonTemplateBoxClass* type) {
    GtkWidgetClass* widget = GTK_WIDGET_CLASS(type);
    widget->get_preferred_width = quillon_template_box_size;
    widget->get_preferred_height = quillon_template_box_size;
    widget->size_allocate = quillon_template_box_allocate;
}

namespace {

// Where a template's font is not installed: a face with the widths of the Windows dialog fonts, so
// that captions fit the boxes the templates measured for them, then any sans-serif face.
constexpr char kDialogFontFallback[] = "\"Liberation Sans\", \"Arimo\", sans-serif";

// Compact widgets, so that controls fit the places Windows templates give them.
const char kFaceCss[] =
    "window.quillon-face button { padding: 0 4px; min-height: 0; min-width: 0; }"
    "window.quillon-face entry { padding: 0 3px; min-height: 0; }"
    "window.quillon-face combobox button { padding: 0 3px; min-height: 0; }"
    "window.quillon-face checkbutton, window.quillon-face radiobutton { padding: 0; min-height: 0; }"
    "window.quillon-face scale { padding: 0; min-height: 0; }"
    "window.quillon-face notebook tab { padding: 2px 5px; min-height: 0; }"
    "window.quillon-face notebook tab label { font-size: 8pt; }";

}  // namespace

// ---------------------------------------------------------------- the face's state

struct gtk_face::impl {
    // What shows one model window.
    struct view {
        GtkWidget* window = nullptr;    // top-level windows: their GtkWindow
        GtkWidget* client = nullptr;    // dialogs: the container of their controls
        GtkWidget* widget = nullptr;    // controls: the widget the user works
        GtkWidget* outer = nullptr;     // controls: what sits in the dialog (a scroller...)
        GtkWidget* notebook = nullptr;  // property sheets
        std::vector<GtkWidget*> tabs;   // property sheets: the holder of each page
        GtkWidget* buttons = nullptr;   // property sheets: the row of OK, Cancel, Apply
        GtkCssProvider* css = nullptr;  // the widget's own look (font, WM_CTLCOLOR colours)
        bool dragging = false;          // trackbar: the thumb is held
        bool placed = false;            // pages: in their tab
        colors look;                    // the last WM_CTLCOLOR* answer
        // Dialogs: per radio group (by its first control), a radio never shown that is checked
        // when the model checks none of the group.
        std::map<HWND, GtkWidget*> radio_none;
    };

    // Every model window the face has built has an entry here: top-level windows, dialogs and
    // pages, sheets, and controls.
    std::map<HWND, view> views;
    // Each signal handler returns early while this is above 0, and nested scopes just count
    // higher.
    int syncing = 0;                     // > 0 while the face sets widgets itself
    std::set<HWND> repaint_due;          // top-level windows to repaint when idle
    // The id of the idle source that will repaint, 0 when none is scheduled.
    guint repaint_source = 0;
    std::vector<GtkWidget*> common;      // open message boxes and common dialogs, innermost last
    GtkCssProvider* face_css = nullptr;
    std::map<HCURSOR, GdkCursor*> cursors;
    HCURSOR shown_cursor = nullptr;
    // The mouse press being handled, for begin_move.
    struct press {
        GtkWidget* window = nullptr;
        int button = 0;
        int x_root = 0, y_root = 0;
        guint32 time = 0;
    } press_now;

    // Raises `syncing` for as long as the scope lives, so the echo of any widget change made
    // inside it is ignored.
    struct sync_scope {
        explicit sync_scope(impl& i) : f(i) { ++f.syncing; }
        ~sync_scope() { --f.syncing; }
        impl& f;
    };

    // The pointer stays valid while other windows are added, since std::map keeps its nodes;
    // erasing this window ends it.
    view* find(HWND h) {
        auto it = views.find(h);
        return it == views.end() ? nullptr : &it->second;
    }

    // The GtkWindow of the top-level window holding `h`, or null when it has none, as for a folder
    // browser.
    GtkWindow* gtk_window_of(HWND h) {
        view* v = find(top_of(h));
        return v && v->window ? GTK_WINDOW(v->window) : nullptr;
    }

    // ------------------------------------------------------------ building

    void build(HWND h);
    void build_top_level(HWND h, const window_state& w);
    void build_dialog_client(HWND h, const window_state& w);
    void build_sheet(HWND h, const window_state& w);
    GtkWidget* build_control(HWND h, const window_state& w, view& v);
    void place_pages(HWND sheet);
    void destroyed(HWND h);
    void prepare_common(GtkWidget* dialog, HWND owner);
    // A message box (UTF-8 texts, MB_ bits) modal over `owner`; the button pressed, nothing when
    // the box went without an answer.
    std::optional<int> show_box(HWND owner, const std::string& text, const std::string& caption, UINT type);

    // ------------------------------------------------------------ model -> widgets

    void sync_control(HWND h, change what);
    void sync_text(HWND h, const window_state& w, view& v);
    void sync_items(const window_state& w, view& v);
    void sync_selection(const window_state& w, view& v);
    void sync_sheet(HWND sheet);
    void sync_visible(HWND h, const window_state& w, view& v);
    void sync_enabled(const window_state& w, view& v);
    void sync_place(HWND h, const window_state& w, view& v);
    void sync_focus(HWND h);
    void link_labels(const window_state& dialog);
    HWND control_of(GtkWidget* widget);
    void apply_style(HWND h);
    void ask_all_colors(HWND top);
    void schedule_repaint(HWND top);
    void repaint(HWND top);
    void expose(HWND h);

    // ------------------------------------------------------------ pointer

    HWND dialog_under(HWND top, double x_root, double y_root, int& x, int& y);
    void show_cursor(GtkWidget* window);

    // ------------------------------------------------------------ signals (GTK -> model)

    static impl* self;
    static HWND hwnd(gpointer data) { return static_cast<HWND>(data); }
    static gpointer data(HWND h) { return static_cast<gpointer>(h); }

    static void resync_later(HWND control);
    static void on_clicked(GtkButton*, gpointer d);
    static void on_sheet_button(GtkButton*, gpointer d);
    static void on_entry_changed(GtkEditable* e, gpointer d);
    static void on_buffer_changed(GtkTextBuffer* b, gpointer d);
    static void on_combo_changed(GtkComboBox* c, gpointer d);
    static void on_list_changed(GtkTreeSelection* s, gpointer d);
    static void on_scale_changed(GtkRange* r, gpointer d);
    static gboolean on_scale_press(GtkWidget*, GdkEvent*, gpointer d);
    static gboolean on_scale_release(GtkWidget*, GdkEvent*, gpointer d);
    static gboolean on_updown_press(GtkWidget* w, GdkEventButton* e, gpointer d);
    static gboolean on_draw_updown(GtkWidget* w, cairo_t* cr, gpointer d);
    static gboolean on_edit_key(GtkWidget*, GdkEventKey* e, gpointer d);
    static void on_switch_page(GtkNotebook*, GtkWidget*, guint page, gpointer d);
    static gboolean resync_sheet(gpointer d);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer d);
    static gboolean on_key(GtkWidget* w, GdkEventKey* e, gpointer d);
    static gboolean on_picture_key(GtkWidget*, GdkEventKey* e, gpointer d);
    static gboolean on_press(GtkWidget* w, GdkEventButton* e, gpointer d);
    static gboolean on_motion(GtkWidget* w, GdkEventMotion* e, gpointer d);
    static void on_drop(GtkWidget* w, GdkDragContext*, gint x, gint y, GtkSelectionData* s, guint, guint, gpointer d);
    static gboolean on_draw_area(GtkWidget* w, cairo_t* cr, gpointer d);
    static gboolean on_draw_client(GtkWidget* w, cairo_t* cr, gpointer d);
    static gboolean on_repaint(gpointer);
    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer d);
};

// The static signal handlers reach the face only through this. It is set by the constructor and
// cleared by the destructor, and `open` refuses a second face while it is set.
gtk_face::impl* gtk_face::impl::self = nullptr;

// ---------------------------------------------------------------- building

void gtk_face::impl::build(HWND h) {
    const window_state* w = window_of(h);
    // Unknown windows and windows built already are skipped, so a repeated `created` notice builds
    // nothing twice.
    if (!w || find(h))
        return;
    switch (w->type) {
    case window_class::dialog:
        // A parentless dialog gets a GtkWindow of its own. A child dialog such as a page gets only
        // its client, which waits for its tab in place_pages.
        if (!w->parent)
            build_top_level(h, *w);
        else
            build_dialog_client(h, *w);
        break;
    case window_class::property_sheet:
        build_sheet(h, *w);
        break;
    case window_class::folder_browser:  // shown by run_modal as a folder chooser
    case window_class::control:
        break;
    }
}

void gtk_face::impl::build_top_level(HWND h, const window_state& w) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "quillon-face");
    gtk_window_set_title(GTK_WINDOW(window), to_utf8(w.text).c_str());
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    // Decorated only when both caption bits are set; any other type, a property sheet, is always
    // decorated.
    gtk_window_set_decorated(GTK_WINDOW(window), (w.style & WS_CAPTION) == WS_CAPTION || w.type != window_class::dialog);
    if (GtkWindow* owner = gtk_window_of(w.owner))
        gtk_window_set_transient_for(GTK_WINDOW(window), owner);
    // The model's rect is the window's place on the screen, in pixels.
    gtk_window_move(GTK_WINDOW(window), w.rect.left, w.rect.top);
    // These events reach on_press and on_motion only when added to the window's event mask.
    gtk_widget_add_events(window, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), data(h));
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), data(h));
    g_signal_connect(window, "button-press-event", G_CALLBACK(on_press), data(h));
    g_signal_connect(window, "motion-notify-event", G_CALLBACK(on_motion), data(h));
    g_signal_connect(window, "map-event", G_CALLBACK(on_map), data(h));
    // GTK handles the drag motion, highlight and drop itself; the URIs dropped arrive in on_drop.
    gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(window);
    g_signal_connect(window, "drag-data-received", G_CALLBACK(on_drop), data(h));
    // The face holds its own reference, released in `destroyed`, so the widget lives as long as
    // its view.
    views[h].window = GTK_WIDGET(g_object_ref_sink(window));
    // Sheets build their own content in build_sheet, so only dialogs get a dialog client here.
    if (w.type == window_class::dialog) {
        build_dialog_client(h, w);
        gtk_container_add(GTK_CONTAINER(window), views[h].client);
    }
}

void gtk_face::impl::build_dialog_client(HWND h, const window_state& w) {
    // Signals raised while the widgets are made and filled are ignored.
    sync_scope s(*this);
    view& v = views[h];
    // Templates without places are laid out in their listed order, a group box holding the
    // controls after it.
    bool placed = std::any_of(w.children.begin(), w.children.end(), [](HWND c) {
        const window_state* cw = window_of(c);
        return cw && (width_of(cw->rect) > 0 || height_of(cw->rect) > 0);
    });
    GtkWidget* client = placed ? GTK_WIDGET(g_object_new(quillon_template_box_get_type(), nullptr))
                               : gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    // The dialog's client size, which the template box reports as its whole size.
    gtk_widget_set_size_request(client, width_of(w.rect), height_of(w.rect));
    g_signal_connect(client, "draw", G_CALLBACK(on_draw_client), data(h));
    v.client = GTK_WIDGET(g_object_ref_sink(client));
    // The dialog font of the template, inherited by the controls.
    if (const dialog_template* t = find_dialog_template(w.instance, MAKEINTRESOURCEA(WORD(w.id)))) {
        std::string css = "* { font-family: \"" + to_utf8(t->font_face) + "\", " + kDialogFontFallback + "; font-size: " +
                          std::to_string(t->font_size) + "pt; }";
        GtkCssProvider* p = gtk_css_provider_new();
        gtk_css_provider_load_from_data(p, css.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(client), GTK_STYLE_PROVIDER(p),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // The style context keeps its own reference, so the local one is dropped.
        g_object_unref(p);
    }
    GtkWidget* group = nullptr;  // unplaced layouts: the box of the group box being filled
    for (HWND c : w.children) {
        const window_state* cw = window_of(c);
        if (!cw || cw->type != window_class::control)
            continue;
        view& cv = views[c];
        GtkWidget* outer = build_control(c, *cw, cv);
        if (!outer)
            continue;
        // The outer widget is held by the face like the window and client, and shown with its
        // children before it is placed.
        cv.outer = GTK_WIDGET(g_object_ref_sink(outer));
        gtk_widget_show_all(outer);
        if (placed) {
            // A combo keeps the height GTK gives it, with -1 as its height request; other controls
            // take their template height.
            bool natural_height = cw->kind == control_kind::combo_box;
            const RECT& r = cw->rect;
            gtk_widget_set_size_request(outer, width_of(r), natural_height ? -1 : height_of(r));
            gtk_fixed_put(GTK_FIXED(client), outer, r.left, r.top);
        } else if (cw->kind == control_kind::group_box) {
            group = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
            gtk_container_set_border_width(GTK_CONTAINER(group), 4);
            gtk_container_add(GTK_CONTAINER(outer), group);
            gtk_widget_show(group);
            gtk_box_pack_start(GTK_BOX(client), outer, FALSE, FALSE, 0);
        } else {
            gtk_box_pack_start(GTK_BOX(group ? group : client), outer, FALSE, FALSE, 0);
        }
        // Each control is brought in step with every part of its state at once, under the scope
        // above.
        sync_control(c, change::created);
    }
    // Labels are linked only after every control exists, since a label names a control listed
    // after it.
    link_labels(w);
    // A top-level client is always shown, the GtkWindow deciding what is seen; a page follows the
    // model.
    gtk_widget_set_visible(client, w.visible || !w.parent);
}

void gtk_face::impl::build_sheet(HWND h, const window_state& w) {
    // Makes the GtkWindow. A sheet is not a dialog, so no dialog client is added there.
    build_top_level(h, w);
    sync_scope s(*this);
    view& v = views[h];
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), 6);
    v.client = GTK_WIDGET(g_object_ref_sink(box));
    v.notebook = gtk_notebook_new();
    // Every tab shows: the sheet is as wide as its tabs need.
    gtk_notebook_set_scrollable(GTK_NOTEBOOK(v.notebook), FALSE);
    // The page area the model gives: the sheet less its margins and button row.
    LONG page_w = std::max<LONG>(width_of(w.rect) - 14, 1), page_h = std::max<LONG>(height_of(w.rect) - 72, 1);
    // One holder per page known now; the pages' own clients go into them later, in place_pages.
    for (const auto& page : sheet_pages(h)) {
        GtkWidget* holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_size_request(holder, page_w, page_h);
        gtk_widget_show(holder);
        gtk_notebook_append_page(GTK_NOTEBOOK(v.notebook), holder, gtk_label_new(plain(page.title).c_str()));
        v.tabs.push_back(holder);
    }
    // Connected after, so the notebook has switched before the model hears of it.
    g_signal_connect_after(v.notebook, "switch-page", G_CALLBACK(on_switch_page), data(h));
    gtk_box_pack_start(GTK_BOX(box), v.notebook, TRUE, TRUE, 0);
    v.buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(v.buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(v.buttons), 6);
    // The sheet's own controls are its buttons. Each becomes a GTK button that reports through
    // on_sheet_button.
    for (HWND c : w.children) {
        const window_state* cw = window_of(c);
        if (!cw || cw->type != window_class::control)
            continue;
        GtkWidget* b = gtk_button_new_with_mnemonic(mnemonic(cw->text).c_str());
        g_signal_connect(b, "clicked", G_CALLBACK(on_sheet_button), data(c));
        view& cv = views[c];
        cv.widget = b;
        cv.outer = GTK_WIDGET(g_object_ref_sink(b));
        gtk_container_add(GTK_CONTAINER(v.buttons), b);
        sync_control(c, change::created);
    }
    gtk_box_pack_start(GTK_BOX(box), v.buttons, FALSE, FALSE, 0);
    // show_all shows every button; the loop after it then hides again those the model keeps
    // hidden.
    gtk_widget_show_all(box);
    for (HWND c : w.children)
        if (view* cv = find(c); cv && cv->outer)
            sync_visible(c, *window_of(c), *cv);
    gtk_container_add(GTK_CONTAINER(v.window), box);
}

GtkWidget* gtk_face::impl::build_control(HWND h, const window_state& w, view& v) {
    GtkWidget* widget = nullptr;
    GtkWidget* outer = nullptr;
    switch (w.kind) {
    case control_kind::push_button:
    case control_kind::default_push_button:
        widget = gtk_button_new_with_mnemonic(mnemonic(w.text).c_str());
        g_signal_connect(widget, "clicked", G_CALLBACK(on_clicked), data(h));
        break;
    case control_kind::check_box:
        widget = gtk_check_button_new_with_mnemonic(mnemonic(w.text).c_str());
        g_signal_connect(widget, "clicked", G_CALLBACK(on_clicked), data(h));
        break;
    case control_kind::radio_button: {
        // The model's group is a GTK group with one more radio, never shown, that stands for
        // "none checked".
        GtkWidget*& none = views[w.parent].radio_none[radio_group_start(w)];
        if (!none)
            none = GTK_WIDGET(g_object_ref_sink(gtk_radio_button_new(nullptr)));
        widget = gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(none), mnemonic(w.text).c_str());
        g_signal_connect(widget, "clicked", G_CALLBACK(on_clicked), data(h));
        break;
    }
    case control_kind::group_box:
        widget = gtk_frame_new(plain(w.text).c_str());
        break;
    case control_kind::static_text: {
        widget = gtk_label_new(nullptr);
        // The alignment bits pick both the label's horizontal place and its justification; any
        // other value is left-aligned.
        DWORD align = w.style & SS_TYPEMASK;
        gtk_label_set_xalign(GTK_LABEL(widget), align == SS_CENTER ? 0.5f : align == SS_RIGHT ? 1.0f : 0.0f);
        gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
        gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
        gtk_label_set_justify(GTK_LABEL(widget), align == SS_CENTER ? GTK_JUSTIFY_CENTER
                                                 : align == SS_RIGHT ? GTK_JUSTIFY_RIGHT
                                                                     : GTK_JUSTIFY_LEFT);
        break;
    }
    case control_kind::static_picture:
    case control_kind::static_frame:
    case control_kind::custom_area:
        widget = gtk_drawing_area_new();
        // Painted areas draw on their dialog in the controls' order, so a control listed after one
        // that it overlaps stays visible over it.
        if (w.kind != control_kind::static_picture)
            gtk_widget_set_has_window(widget, FALSE);
        g_signal_connect(widget, "draw", G_CALLBACK(on_draw_area), data(h));
        break;
    case control_kind::edit:
        if (w.style & ES_MULTILINE) {
            widget = gtk_text_view_new();
            // ES_AUTOHSCROLL keeps long lines unwrapped; otherwise lines wrap at words, or inside
            // a word when one does not fit.
            gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(widget), (w.style & ES_AUTOHSCROLL) ? GTK_WRAP_NONE : GTK_WRAP_WORD_CHAR);
            outer = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(outer), GTK_SHADOW_IN);
            gtk_container_add(GTK_CONTAINER(outer), widget);
            // The buffer, not the view, raises "changed" for a text view.
            g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget)), "changed", G_CALLBACK(on_buffer_changed), data(h));
        } else {
            widget = gtk_entry_new();
            g_signal_connect(widget, "changed", G_CALLBACK(on_entry_changed), data(h));
            // Arrow keys in a single-line edit may step its up-down (on_edit_key).
            g_signal_connect(widget, "key-press-event", G_CALLBACK(on_edit_key), data(h));
        }
        if (!(w.style & ES_MULTILINE)) {
            gtk_entry_set_visibility(GTK_ENTRY(widget), !(w.style & ES_PASSWORD));
            // A width of one character keeps the entry's natural width from exceeding its template
            // box.
            gtk_entry_set_width_chars(GTK_ENTRY(widget), 1);
            // Only a hint to input methods; the model drops non-digits itself in input::type.
            if (w.style & ES_NUMBER)
                gtk_entry_set_input_purpose(GTK_ENTRY(widget), GTK_INPUT_PURPOSE_DIGITS);
        }
        break;
    case control_kind::combo_box: {
        // The same two style bits as in input::type: only CBS_DROPDOWN gets an entry.
        widget = (w.style & 0x3) == CBS_DROPDOWN ? gtk_combo_box_text_new_with_entry() : gtk_combo_box_text_new();
        g_signal_connect(widget, "changed", G_CALLBACK(on_combo_changed), data(h));
        // A long item is cut at its end in the list's box; it does not ask the box to grow.
        GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(widget));
        for (GList* c = cells; c; c = c->next)
            if (GTK_IS_CELL_RENDERER_TEXT(c->data))
                g_object_set(c->data, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
        g_list_free(cells);
        // The same one-character width for a combo's entry, for the same reason.
        if (gtk_combo_box_get_has_entry(GTK_COMBO_BOX(widget)))
            gtk_entry_set_width_chars(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(widget))), 1);
        break;
    }
    case control_kind::list_box: {
        // One string column; the view keeps its own reference to the store, so the local one is
        // dropped.
        GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
        widget = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
        g_object_unref(store);
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(widget), FALSE);
        gtk_tree_view_append_column(GTK_TREE_VIEW(widget),
                                    gtk_tree_view_column_new_with_attributes("", gtk_cell_renderer_text_new(), "text", 0, nullptr));
        g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(widget)), "changed", G_CALLBACK(on_list_changed), data(h));
        outer = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(outer), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(outer), widget);
        break;
    }
    case control_kind::trackbar: {
        // The bounds are ordered whichever way round the model's range is, with step 1, page 10
        // and no page size.
        GtkAdjustment* a = gtk_adjustment_new(w.pos, std::min(w.range_min, w.range_max),
                                              std::max(w.range_min, w.range_max), 1, 10, 0);
        widget = gtk_scale_new((w.style & TBS_VERT) ? GTK_ORIENTATION_VERTICAL : GTK_ORIENTATION_HORIZONTAL, a);
        gtk_scale_set_draw_value(GTK_SCALE(widget), FALSE);
        // No decimals, so the thumb moves to whole positions.
        gtk_range_set_round_digits(GTK_RANGE(widget), 0);
        g_signal_connect(widget, "value-changed", G_CALLBACK(on_scale_changed), data(h));
        g_signal_connect(widget, "button-press-event", G_CALLBACK(on_scale_press), data(h));
        g_signal_connect(widget, "button-release-event", G_CALLBACK(on_scale_release), data(h));
        break;
    }
    case control_kind::up_down:
        // Its two arrows in its own box beside its buddy, as narrow as the template makes it.
        widget = gtk_drawing_area_new();
        gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK);
        gtk_style_context_add_class(gtk_widget_get_style_context(widget), "quillon-updown");
        g_signal_connect(widget, "draw", G_CALLBACK(on_draw_updown), data(h));
        g_signal_connect(widget, "button-press-event", G_CALLBACK(on_updown_press), data(h));
        break;
    }
    v.widget = widget;
    // A picture the user clicks like a button is worked like one from the keyboard too, and read
    // as one by screen readers.
    if (is_picture_button(w)) {
        gtk_widget_set_can_focus(widget, TRUE);
        g_signal_connect(widget, "key-press-event", G_CALLBACK(on_picture_key), data(h));
        atk_object_set_role(gtk_widget_get_accessible(widget), ATK_ROLE_PUSH_BUTTON);
    }
    // A caption longer than its box is cut at its end (the box stays the template's).
    if (GTK_IS_BUTTON(widget))
        if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget)); label && GTK_IS_LABEL(label))
            gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    // The tooltip goes on the outer widget, so a scrolled edit or list shows it over its scroll
    // bars too.
    if (w.hint.size())
        gtk_widget_set_tooltip_text(outer ? outer : widget, to_utf8(w.hint).c_str());
    // The caller places what is returned: the scroller when there is one, else the widget itself.
    return outer ? outer : widget;
}

// Pages are made while the sheet runs; each goes into its tab once the sheet knows it.
void gtk_face::impl::place_pages(HWND sheet) {
    view* sv = find(sheet);
    if (!sv || !sv->notebook)
        return;
    auto pages = sheet_pages(sheet);
    // Page i goes into tab i. A page the model has not created yet, or one whose client is already
    // in place, is skipped; `changed` calls this again when a page is shown.
    for (size_t i = 0; i < pages.size() && i < sv->tabs.size(); ++i) {
        view* pv = find(pages[i].window);
        if (!pv || !pv->client || pv->placed)
            continue;
        pv->placed = true;
        // The page's client is packed into its holder once, then shown or hidden as the model
        // says.
        gtk_box_pack_start(GTK_BOX(sv->tabs[i]), pv->client, FALSE, FALSE, 0);
        if (const window_state* pw = window_of(pages[i].window))
            sync_visible(pages[i].window, *pw, *pv);
    }
}

void gtk_face::impl::destroyed(HWND h) {
    auto it = views.find(h);
    if (it == views.end())
        return;
    // The view is copied and erased before its widgets go, so handlers run by their destruction no
    // longer find it.
    view v = it->second;
    views.erase(it);
    sync_scope s(*this);
    if (v.css)
        g_object_unref(v.css);
    // The hidden "none" radios of the dialog's groups are destroyed and their references dropped.
    for (auto& [group, none] : v.radio_none) {
        gtk_widget_destroy(none);
        g_object_unref(none);
    }
    // The face holds a reference on what it made, so a widget its container took down with
    // itself is still an object here.
    for (GtkWidget* made : {v.window, v.client, v.outer})
        if (made) {
            gtk_widget_destroy(made);
            g_object_unref(made);
        }
    repaint_due.erase(h);
}

// A message box or common dialog about to show: modal and kept above the window it was opened
// from (its owner's window, else the modal window open now), so that it takes the input a modal
// window under it would otherwise hold; no larger than the screen's work area.
void gtk_face::impl::prepare_common(GtkWidget* dialog, HWND owner) {
    // The parent is the owner's window, else the active modal window, else the innermost open
    // common dialog; with none, the dialog is centred on the screen.
    GtkWindow* parent = gtk_window_of(owner);
    if (!parent)
        parent = gtk_window_of(active_modal());
    // Over an open common dialog (a folder browser's box), the dialog is the parent.
    if (!parent && !common.empty())
        parent = GTK_WINDOW(common.back());
    if (parent)
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    GdkDisplay* display = gtk_widget_get_display(dialog);
    GdkMonitor* monitor = nullptr;
    // The work area comes from the parent's monitor, else the primary monitor, else the first one.
    // With no monitor there is no size limit.
    if (parent && gtk_widget_get_window(GTK_WIDGET(parent)))
        monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(parent)));
    if (!monitor)
        monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    GdkGeometry limits{};
    limits.max_width = area.width;
    limits.max_height = area.height;
    // The work area becomes the maximum size, and the default size is cut to fit: a default of
    // 1200 x 900 on a 1024 x 740 work area gives 1024 x 740. An unset default of -1 stays -1.
    gtk_window_set_geometry_hints(GTK_WINDOW(dialog), nullptr, &limits, GDK_HINT_MAX_SIZE);
    gint width = 0, height = 0;
    gtk_window_get_default_size(GTK_WINDOW(dialog), &width, &height);
    gtk_window_set_default_size(GTK_WINDOW(dialog), std::min(width, area.width), std::min(height, area.height));
}

// ---------------------------------------------------------------- model -> widgets

void gtk_face::impl::sync_control(HWND h, change what) {
    const window_state* w = window_of(h);
    view* v = find(h);
    if (!w || !v)
        return;
    // Dialogs and sheets have no control widget and have nothing to sync here.
    if (!v->widget)
        return;
    sync_scope s(*this);
    bool all = what == change::created;
    if (all || what == change::text)
        sync_text(h, *w, *v);
    // Only state 1 shows as checked; the indeterminate 2 shows unchecked.
    if ((all || what == change::check) && w->kind == control_kind::check_box)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v->widget), w->check == 1);
    // A GTK radio cannot be turned off alone. When the model clears a radio that GTK shows
    // checked, the group's hidden "none" radio is checked instead, which clears every visible one.
    if ((all || what == change::check) && w->kind == control_kind::radio_button) {
        if (w->check == 1) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v->widget), TRUE);
        } else if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(v->widget))) {
            if (view* dialog = find(w->parent)) {
                auto none = dialog->radio_none.find(radio_group_start(*w));
                if (none != dialog->radio_none.end())
                    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(none->second), TRUE);
            }
        }
    }
    if (all || what == change::items)
        sync_items(*w, *v);
    // The selection follows item changes too, since rebuilding the items drops GTK's selection.
    if (all || what == change::items || what == change::selection)
        sync_selection(*w, *v);
    // Range and position share one reconfiguration; the tick marks are rebuilt from the model's
    // list each time.
    if ((all || what == change::range || what == change::position) && w->kind == control_kind::trackbar) {
        GtkAdjustment* a = gtk_range_get_adjustment(GTK_RANGE(v->widget));
        gtk_adjustment_configure(a, w->pos, std::min(w->range_min, w->range_max), std::max(w->range_min, w->range_max),
                                 1, 10, 0);
        gtk_scale_clear_marks(GTK_SCALE(v->widget));
        for (int t : w->tics)
            gtk_scale_add_mark(GTK_SCALE(v->widget), t, GTK_POS_BOTTOM, nullptr);
    }
    if (all || what == change::enabled)
        sync_enabled(*w, *v);
    if (all || what == change::visible)
        sync_visible(h, *w, *v);
    // Places are synced only on a place change; a new control is put at its template place when it
    // is built.
    if (what == change::place)
        sync_place(h, *w, *v);
    if (all || what == change::font)
        apply_style(h);
    if (what == change::image && v->widget)
        gtk_widget_queue_draw(v->widget);
}

void gtk_face::impl::sync_text(HWND h, const window_state& w, view& v) {
    switch (w.kind) {
    case control_kind::push_button:
    case control_kind::default_push_button:
    case control_kind::check_box:
    case control_kind::radio_button:
        // Setting the label anew drops the mnemonic flag, so it is set again after.
        gtk_button_set_label(GTK_BUTTON(v.widget), mnemonic(w.text).c_str());
        gtk_button_set_use_underline(GTK_BUTTON(v.widget), TRUE);
        break;
    case control_kind::group_box:
        gtk_frame_set_label(GTK_FRAME(v.widget), plain(w.text).c_str());
        break;
    case control_kind::static_text:
        gtk_label_set_text_with_mnemonic(GTK_LABEL(v.widget), mnemonic(w.text).c_str());
        break;
    case control_kind::static_picture:
    case control_kind::static_frame:
    case control_kind::custom_area:
        // Named by its caption, else by its hint.
        if (is_picture_button(w))
            atk_object_set_name(gtk_widget_get_accessible(v.widget), plain(w.text.empty() ? w.hint : w.text).c_str());
        break;
    case control_kind::edit:
        if (w.style & ES_MULTILINE) {
            GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(v.widget));
            GtkTextIter start, end;
            gtk_text_buffer_get_bounds(b, &start, &end);
            gchar* now = gtk_text_buffer_get_text(b, &start, &end, FALSE);
            std::string want = lines_for_gtk(w.text);
            // Compared first, so that a resync after typing keeps the user's cursor when the model
            // kept the text.
            if (want != now)
                gtk_text_buffer_set_text(b, want.c_str(), -1);
            g_free(now);
        } else {
            std::string want = to_utf8(w.text);
            if (want != gtk_entry_get_text(GTK_ENTRY(v.widget)))
                gtk_entry_set_text(GTK_ENTRY(v.widget), want.c_str());
        }
        break;
    case control_kind::combo_box:
        if (GtkWidget* entry = gtk_combo_box_get_has_entry(GTK_COMBO_BOX(v.widget))
                                   ? gtk_bin_get_child(GTK_BIN(v.widget))
                                   : nullptr) {
            std::string want = to_utf8(w.text);
            if (want != gtk_entry_get_text(GTK_ENTRY(entry)))
                gtk_entry_set_text(GTK_ENTRY(entry), want.c_str());
        }
        break;
    default:
        break;
    }
    (void)h;
}

void gtk_face::impl::sync_items(const window_state& w, view& v) {
    if (w.kind == control_kind::combo_box) {
        // The whole list is rebuilt from the model's items; the selection is set again by the
        // caller.
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(v.widget));
        for (const auto& item : w.items)
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(v.widget), to_utf8(item.text).c_str());
    } else if (w.kind == control_kind::list_box) {
        GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(v.widget)));
        gtk_list_store_clear(store);
        for (const auto& item : w.items) {
            GtkTreeIter it;
            gtk_list_store_append(store, &it);
            gtk_list_store_set(store, &it, 0, to_utf8(item.text).c_str(), -1);
        }
    }
}

void gtk_face::impl::sync_selection(const window_state& w, view& v) {
    if (w.kind == control_kind::combo_box) {
        // Active is set only when it differs; -1 clears it. With no item selected the entry text
        // is restored from the model, since clearing the active item can change it.
        if (gtk_combo_box_get_active(GTK_COMBO_BOX(v.widget)) != w.selection)
            gtk_combo_box_set_active(GTK_COMBO_BOX(v.widget), w.selection);
        if (w.selection < 0)
            sync_text(w.handle, w, v);
    } else if (w.kind == control_kind::list_box) {
        GtkTreeSelection* s = gtk_tree_view_get_selection(GTK_TREE_VIEW(v.widget));
        // -1 clears the list's selection; otherwise the row is selected and scrolled into view.
        if (w.selection < 0) {
            gtk_tree_selection_unselect_all(s);
        } else {
            GtkTreePath* p = gtk_tree_path_new_from_indices(w.selection, -1);
            gtk_tree_selection_select_path(s, p);
            gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(v.widget), p, nullptr, FALSE, 0, 0);
            gtk_tree_path_free(p);
        }
    }
}

void gtk_face::impl::sync_sheet(HWND sheet) {
    view* v = find(sheet);
    if (!v || !v->notebook)
        return;
    // Pages are placed first, so the page switched to already holds its content.
    place_pages(sheet);
    int current = sheet_current_page(sheet);
    sync_scope s(*this);
    // Switched under the scope above, so on_switch_page ignores the change. A sheet with no
    // current page (-1) keeps its tab.
    if (current >= 0 && gtk_notebook_get_current_page(GTK_NOTEBOOK(v->notebook)) != current)
        gtk_notebook_set_current_page(GTK_NOTEBOOK(v->notebook), current);
}

void gtk_face::impl::sync_visible(HWND h, const window_state& w, view& v) {
    sync_scope s(*this);
    // A top-level window is shown or hidden as a whole, and exposed when it appears.
    if (v.window) {
        if (w.visible && !gtk_widget_get_visible(v.window)) {
            gtk_widget_show(v.window);
            expose(h);
        } else if (!w.visible && gtk_widget_get_visible(v.window)) {
            gtk_widget_hide(v.window);
        }
        return;
    }
    // A dialog client, a page, is exposed when it becomes visible so its dialog paints.
    if (v.client) {
        bool was = gtk_widget_get_visible(v.client);
        gtk_widget_set_visible(v.client, w.visible);
        if (w.visible && !was)
            expose(h);
        return;
    }
    if (v.outer)
        gtk_widget_set_visible(v.outer, w.visible);
}

void gtk_face::impl::sync_enabled(const window_state& w, view& v) {
    // Sensitivity goes on the outer widget or the client. An ES_READONLY edit stays sensitive but
    // is not editable.
    GtkWidget* target = v.outer ? v.outer : v.client;
    if (target)
        gtk_widget_set_sensitive(target, w.enabled);
    if (w.kind == control_kind::edit && w.type == window_class::control && v.widget) {
        if (GTK_IS_TEXT_VIEW(v.widget))
            gtk_text_view_set_editable(GTK_TEXT_VIEW(v.widget), !(w.style & ES_READONLY));
        else
            gtk_editable_set_editable(GTK_EDITABLE(v.widget), !(w.style & ES_READONLY));
    }
}

void gtk_face::impl::sync_place(HWND h, const window_state& w, view& v) {
    sync_scope s(*this);
    // A top-level window is moved on the screen, a dialog's client takes the new size, and the
    // window is iconified or restored as the model's minimized flag says.
    if (v.window) {
        gtk_window_move(GTK_WINDOW(v.window), w.rect.left, w.rect.top);
        if (v.client && w.type == window_class::dialog)
            gtk_widget_set_size_request(v.client, width_of(w.rect), height_of(w.rect));
        if (w.minimized)
            gtk_window_iconify(GTK_WINDOW(v.window));
        else
            gtk_window_deiconify(GTK_WINDOW(v.window));
        return;
    }
    GtkWidget* parent_client = nullptr;
    if (view* pv = find(w.parent))
        parent_client = pv->client;
    GtkWidget* target = v.outer ? v.outer : v.client;
    // Only a widget sitting directly in a fixed template box is moved and resized; stacked layouts
    // keep their order.
    if (target && parent_client && GTK_IS_FIXED(parent_client) && gtk_widget_get_parent(target) == parent_client) {
        const RECT& r = w.rect;
        gtk_fixed_move(GTK_FIXED(parent_client), target, r.left, r.top);
        // A combo keeps its natural height here as when it was built.
        bool natural_height = w.kind == control_kind::combo_box && w.type == window_class::control;
        gtk_widget_set_size_request(target, width_of(r), natural_height ? -1 : height_of(r));
    }
    (void)h;
}

// The keyboard focus follows the model's.
void gtk_face::impl::sync_focus(HWND h) {
    view* v = find(h);
    if (!v || !v->widget || !gtk_widget_get_visible(v->widget))
        return;
    GtkWidget* top = gtk_widget_get_toplevel(v->widget);
    if (!GTK_IS_WINDOW(top))
        return;  // a page not in its sheet yet
    GtkWidget* now = gtk_window_get_focus(GTK_WINDOW(top));
    // No grab when the focus is already on the widget or inside it, such as in a combo's entry.
    if (now && (now == v->widget || gtk_widget_is_ancestor(now, v->widget)))
        return;
    sync_scope s(*this);
    gtk_widget_grab_focus(v->widget);
}

// Each label names the control it stands before, and its mnemonic moves the focus there.
void gtk_face::impl::link_labels(const window_state& dialog) {
    for (HWND c : dialog.children) {
        const window_state* label = window_of(c);
        view* lv = find(c);
        if (!label || !lv || !lv->widget || label->kind != control_kind::static_text)
            continue;
        // A label naming nothing, or naming a control without a widget, is left unlinked.
        view* target = find(labelled_control(*label));
        if (!target || !target->widget)
            continue;
        gtk_label_set_mnemonic_widget(GTK_LABEL(lv->widget), target->widget);
        // The field's name for screen readers: the label's words ("Width" for "&Width:").
        std::string name = plain(label->text);
        // Trailing colons and spaces go: "&Width: " gives "Width".
        while (!name.empty() && (name.back() == ':' || name.back() == ' '))
            name.pop_back();
        atk_object_set_name(gtk_widget_get_accessible(target->widget), name.c_str());
    }
}

// The control whose widget is `widget` or holds it, or null.
HWND gtk_face::impl::control_of(GtkWidget* widget) {
    // A linear search of all views: the control whose widget is `widget` itself or one of its
    // ancestors.
    for (auto& [h, v] : views) {
        const window_state* w = v.widget ? window_of(h) : nullptr;
        if (w && w->type == window_class::control && (v.widget == widget || gtk_widget_is_ancestor(widget, v.widget)))
            return h;
    }
    return nullptr;
}

// The widget's own look: its font (WM_SETFONT) and the colours its dialog answered.
void gtk_face::impl::apply_style(HWND h) {
    const window_state* w = window_of(h);
    view* v = find(h);
    if (!w || !v)
        return;
    // Only controls get a look of their own.
    GtkWidget* target = w->type == window_class::control ? (v->outer ? v->outer : v->widget) : nullptr;
    if (!target)
        return;
    std::string css = "* {";
    if (w->font)
        if (const LOGFONTA* lf = gdi::font_logfont(w->font)) {
            css += " font-family: \"" + to_utf8(lf->lfFaceName) + "\", " + kDialogFontFallback + ";";
            // A negative height is the character height in pixels, taken as it is; a positive one
            // is the cell height, taken at four fifths. -13 gives 13px, 20 gives 16px, and 0 sets
            // no size.
            LONG size = lf->lfHeight < 0 ? -lf->lfHeight : lf->lfHeight * 4 / 5;
            if (size > 0)
                css += " font-size: " + std::to_string(size) + "px;";
            // Weights of 600 and above show bold.
            css += lf->lfWeight >= 600 ? " font-weight: bold;" : " font-weight: normal;";
            css += lf->lfItalic ? " font-style: italic;" : " font-style: normal;";
            css += lf->lfUnderline ? " text-decoration-line: underline;" : " text-decoration-line: none;";
        }
    if (v->look.text)
        css += " color: " + css_color(*v->look.text) + ";";
    // The theme's background image is removed so that the answered colour shows.
    if (v->look.back)
        css += " background-color: " + css_color(*v->look.back) + "; background-image: none;";
    css += " }";
    // One provider per control, made on first use and added to both the outer and inner widget,
    // one priority above the dialog's font rule. Later calls only reload its CSS; `destroyed`
    // releases it.
    if (!v->css) {
        v->css = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(target), GTK_STYLE_PROVIDER(v->css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        if (v->widget && v->widget != target)
            gtk_style_context_add_provider(gtk_widget_get_style_context(v->widget), GTK_STYLE_PROVIDER(v->css),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
    gtk_css_provider_load_from_data(v->css, css.c_str(), -1, nullptr);
}

// Asks each dialog of a window and its statics for their colours, as Windows does when it
// paints them.
void gtk_face::impl::ask_all_colors(HWND top) {
    walk(top, [this](const window_state& w) {
        HWND h = w.handle;
        if (w.type == window_class::dialog) {
            // A dialog asks itself with WM_CTLCOLORDLG and its own handle; it is redrawn only when
            // its background changed.
            colors look = ask_colors(h, WM_CTLCOLORDLG, h);
            view* v = find(h);
            if (v && look.back != v->look.back) {
                v->look = look;
                if (v->client)
                    gtk_widget_queue_draw(v->client);
            }
            return true;
        }
        // Of the other windows only property sheets are entered, to reach their pages.
        if (w.type != window_class::control)
            return w.type == window_class::property_sheet;
        switch (w.kind) {
        case control_kind::static_text:
        case control_kind::group_box:
        case control_kind::check_box:
        case control_kind::radio_button: {
            // Statics, group boxes, check boxes and radios ask their parent with
            // WM_CTLCOLORSTATIC; the style is redone only when the answer changed.
            colors look = ask_colors(w.parent, WM_CTLCOLORSTATIC, h);
            view* v = find(h);
            if (v && (look.text != v->look.text || look.back != v->look.back)) {
                v->look = look;
                apply_style(h);
            }
            break;
        }
        default:
            break;
        }
        // The walk does not go below a control.
        return false;
    });
}

void gtk_face::impl::schedule_repaint(HWND top) {
    // The set merges repeated requests for a window, and one idle source serves them all.
    repaint_due.insert(top);
    if (!repaint_source)
        repaint_source = g_idle_add(on_repaint, nullptr);
}

gboolean gtk_face::impl::on_repaint(gpointer) {
    impl* f = self;
    // The id is cleared and the set swapped out first, so repaints asked for during this run go to
    // a new idle run.
    f->repaint_source = 0;
    std::set<HWND> due;
    due.swap(f->repaint_due);
    for (HWND top : due)
        f->repaint(top);
    return G_SOURCE_REMOVE;
}

// WM_PAINT for what waits, the colours asked again, and every painted area drawn anew.
void gtk_face::impl::repaint(HWND top) {
    if (!window_of(top))
        return;
    // WM_PAINT runs first so the surface is current, then the colours are asked, then the painted
    // areas and clients, which read the surface and the colours, are queued for drawing.
    paint_pending(top);
    ask_all_colors(top);
    walk(top, [this](const window_state& w) {
        if (view* v = find(w.handle)) {
            if (v->widget && GTK_IS_DRAWING_AREA(v->widget))
                gtk_widget_queue_draw(v->widget);
            if (v->client)
                gtk_widget_queue_draw(v->client);
        }
        return true;
    });
}

// A window shown on the display: its dialogs are painted, as an exposed window is.
void gtk_face::impl::expose(HWND h) {
    walk(h, [](const window_state& w) {
        // Hidden windows, and everything below them, and controls are skipped; each visible dialog
        // is invalidated with erasing, then the top-level is repainted when idle.
        if (!w.visible || w.type == window_class::control)
            return false;
        if (w.type == window_class::dialog)
            InvalidateRect(w.handle, nullptr, TRUE);
        return true;
    });
    schedule_repaint(top_of(h));
}

// ---------------------------------------------------------------- pointer

// The innermost shown dialog of `top` under a point of the screen, and the point in its client
// coordinates.
HWND gtk_face::impl::dialog_under(HWND top, double x_root, double y_root, int& x, int& y) {
    view* tv = find(top);
    if (!tv || !tv->window || !gtk_widget_get_window(tv->window))
        return nullptr;
    HWND best = nullptr;
    // The walk is parents first and each match replaces `best`, so the last match, a page inside a
    // sheet rather than the sheet, is the one kept.
    walk(top, [&](const window_state& w) {
        view* v = find(w.handle);
        if (!w.visible || !v || w.type == window_class::control)
            return false;
        if (w.type == window_class::dialog && v->client && gtk_widget_get_mapped(v->client)) {
            GtkAllocation a;
            gtk_widget_get_allocation(v->client, &a);
            int ox = 0, oy = 0;
            // A client without a GdkWindow of its own draws in its parent's, so its allocation is
            // added to that window's origin.
            gdk_window_get_origin(gtk_widget_get_window(v->client), &ox, &oy);
            if (!gtk_widget_get_has_window(v->client)) {
                ox += a.x;
                oy += a.y;
            }
            int cx = int(x_root) - ox, cy = int(y_root) - oy;
            if (cx >= 0 && cy >= 0 && cx < a.width && cy < a.height) {
                best = w.handle;
                x = cx;
                y = cy;
            }
        }
        return true;
    });
    return best;
}

void gtk_face::impl::show_cursor(GtkWidget* window) {
    // The model's current cursor; nothing is done when it is the one shown already.
    HCURSOR c = current_cursor();
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw || c == shown_cursor)
        return;
    shown_cursor = c;
    GdkCursor* cursor = nullptr;
    // GDK cursors are cached by HCURSOR, failures as null too, so a cursor that cannot be made is
    // not tried again; null shows the window's default.
    auto it = cursors.find(c);
    if (it != cursors.end()) {
        cursor = it->second;
    } else if (c) {
        GdkDisplay* display = gdk_window_get_display(gw);
        // The system hand becomes the theme's "pointer" cursor; other cursors are made from their
        // resource pixels with the hot spot at the top-left corner.
        if (c == LoadCursorA(nullptr, IDC_HAND)) {
            cursor = gdk_cursor_new_from_name(display, "pointer");
        } else if (const image_resource* image = cursor_image(c)) {
            cairo_surface_t* s = image_of_pixels(image->pixels.data(), image->width, image->height);
            GdkPixbuf* pixels = gdk_pixbuf_get_from_surface(s, 0, 0, image->width, image->height);
            cairo_surface_destroy(s);
            if (pixels) {
                cursor = gdk_cursor_new_from_pixbuf(display, pixels, 0, 0);
                g_object_unref(pixels);
            }
        }
        cursors[c] = cursor;
    }
    gdk_window_set_cursor(gw, cursor);
}

// ---------------------------------------------------------------- signals

void gtk_face::impl::on_clicked(GtkButton* b, gpointer d) {
    // The face's own widget updates are not user clicks.
    if (self->syncing)
        return;
    // A radio the user's click on another radio of its group turned off was not clicked.
    if (GTK_IS_RADIO_BUTTON(b) && !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)))
        return;
    HWND h = hwnd(d);
    input::click(h);
    // The model decides the check state (a refused click leaves it as it was).
    self->sync_control(h, change::check);
}

void gtk_face::impl::on_sheet_button(GtkButton*, gpointer d) {
    if (self->syncing)
        return;
    // A sheet button's parent is the sheet, and its id says which button it is.
    HWND h = hwnd(d);
    const window_state* w = window_of(h);
    if (w)
        input::press_sheet_button(w->parent, w->id);
}

// The model may have refused what the user typed or chose (a number edit drops letters, a page
// keeps its selection): the widget shows the model's state once GTK is done with its signal.
void gtk_face::impl::resync_later(HWND h) {
    // The resync runs once GTK has finished with the signal. A face already closed is skipped, and
    // a control gone by then is skipped by sync_control.
    g_idle_add(
        [](gpointer d) -> gboolean {
            HWND control = hwnd(d);
            if (!self)
                return G_SOURCE_REMOVE;
            self->sync_control(control, change::text);
            self->sync_control(control, change::selection);
            return G_SOURCE_REMOVE;
        },
        data(h));
}

void gtk_face::impl::on_entry_changed(GtkEditable* e, gpointer d) {
    if (self->syncing)
        return;
    HWND h = hwnd(d);
    // The entry's whole text is sent at each change; the model filters it and may refuse it.
    input::type(h, to_ansi(gtk_entry_get_text(GTK_ENTRY(e))));
    resync_later(h);
}

void gtk_face::impl::on_buffer_changed(GtkTextBuffer* b, gpointer d) {
    if (self->syncing)
        return;
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(b, &start, &end);
    gchar* text = gtk_text_buffer_get_text(b, &start, &end, FALSE);
    // The buffer's "\n" lines become the model's "\r\n".
    input::type(hwnd(d), lines_for_model(text));
    g_free(text);
    resync_later(hwnd(d));
}

void gtk_face::impl::on_combo_changed(GtkComboBox* c, gpointer d) {
    if (self->syncing)
        return;
    HWND h = hwnd(d);
    const window_state* w = window_of(h);
    if (!w)
        return;
    // An index of 0 or more is an item picked from the list and is sent only when it differs from
    // the model's. -1 with an entry means text was typed.
    int index = gtk_combo_box_get_active(c);
    if (index >= 0) {
        if (index != w->selection)
            input::select(h, index);
    } else if (gtk_combo_box_get_has_entry(c)) {
        input::type(h, to_ansi(gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(c))))));
    }
    resync_later(h);
}

void gtk_face::impl::on_list_changed(GtkTreeSelection* s, gpointer d) {
    if (self->syncing)
        return;
    HWND h = hwnd(d);
    const window_state* w = window_of(h);
    GtkTreeModel* model = nullptr;
    GtkTreeIter it;
    // A selection emptied by GTK sends nothing to the model.
    if (!w || !gtk_tree_selection_get_selected(s, &model, &it))
        return;
    GtkTreePath* p = gtk_tree_model_get_path(model, &it);
    int index = gtk_tree_path_get_indices(p)[0];
    gtk_tree_path_free(p);
    if (index != w->selection)
        input::select(h, index);
    // Synced even when nothing was sent, so a refused or unchanged selection shows the model's.
    self->sync_control(h, change::selection);
}

void gtk_face::impl::on_scale_changed(GtkRange* r, gpointer d) {
    if (self->syncing)
        return;
    HWND h = hwnd(d);
    view* v = self->find(h);
    const window_state* w = window_of(h);
    // Rounded to the nearest whole position: 4.5 gives 5.
    int value = int(gtk_range_get_value(r) + 0.5);
    if (!v || !w || value == w->pos)
        return;
    // While the thumb is held only tracking is sent. A change without a held thumb, such as from
    // the keyboard or scroll wheel, is a whole drag: track, then release.
    if (v->dragging) {
        input::track_trackbar(h, value);
    } else {
        input::track_trackbar(h, value);
        input::release_trackbar(h);
    }
    self->sync_control(h, change::position);
}

gboolean gtk_face::impl::on_scale_press(GtkWidget*, GdkEvent* e, gpointer d) {
    // Only the left button marks a drag. FALSE lets the scale handle the press itself.
    if (view* v = self->find(hwnd(d)); v && e->button.button == 1)
        v->dragging = true;
    return FALSE;
}

gboolean gtk_face::impl::on_scale_release(GtkWidget*, GdkEvent* e, gpointer d) {
    HWND h = hwnd(d);
    view* v = self->find(h);
    // The release ends a left-button drag with TB_THUMBPOSITION and the rest, even if the thumb
    // did not move.
    if (v && v->dragging && e->button.button == 1) {
        v->dragging = false;
        input::release_trackbar(h);
    }
    return FALSE;
}

// A press on an up-down's arrows: one step up on the upper (or, side by side, the right) arrow,
// one down on the other.
gboolean gtk_face::impl::on_updown_press(GtkWidget* widget, GdkEventButton* e, gpointer d) {
    const window_state* w = window_of(hwnd(d));
    // Only single left presses step; double presses and other buttons are still taken, so GTK does
    // nothing with them.
    if (!w || e->type != GDK_BUTTON_PRESS || e->button != 1)
        return TRUE;
    // Side by side the right half steps up; stacked, the top half does. For a 16 x 24 stacked
    // up-down, y = 11 is in the top half.
    bool up = (w->style & UDS_HORZ) ? e->x >= gtk_widget_get_allocated_width(widget) / 2.0
                                    : e->y < gtk_widget_get_allocated_height(widget) / 2.0;
    input::spin(hwnd(d), up ? 1 : -1);
    return TRUE;
}

gboolean gtk_face::impl::on_draw_updown(GtkWidget* widget, cairo_t* cr, gpointer d) {
    const window_state* w = window_of(hwnd(d));
    if (!w)
        return FALSE;
    double width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    // The theme's background, an outer frame and a line between the two halves, in the theme's
    // text colour.
    gtk_render_background(style, cr, 0, 0, width, height);
    GdkRGBA ink;
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &ink);
    gdk_cairo_set_source_rgba(cr, &ink);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
    bool side_by_side = w->style & UDS_HORZ;
    if (side_by_side) {
        cairo_move_to(cr, width / 2, 0);
        cairo_line_to(cr, width / 2, height);
    } else {
        cairo_move_to(cr, 0, height / 2);
        cairo_line_to(cr, width, height / 2);
    }
    cairo_stroke(cr);
    // One small triangle in each half.
    double half = std::max(1.0, std::min(side_by_side ? width / 4 : width / 2, side_by_side ? height / 2 : height / 4) - 2);
    for (int upper = 0; upper < 2; ++upper) {
        double cx = side_by_side ? width * (upper ? 0.75 : 0.25) : width / 2;
        double cy = side_by_side ? height / 2 : height * (upper ? 0.25 : 0.75);
        double tip = upper ? -half / 2 : half / 2;
        if (side_by_side) {
            cairo_move_to(cr, cx - tip, cy - half);
            cairo_line_to(cr, cx + tip, cy);
            cairo_line_to(cr, cx - tip, cy + half);
        } else {
            cairo_move_to(cr, cx - half, cy - tip);
            cairo_line_to(cr, cx, cy + tip);
            cairo_line_to(cr, cx + half, cy - tip);
        }
        cairo_close_path(cr);
        cairo_fill(cr);
    }
    return FALSE;
}

// The arrow keys in an edit step its up-down, when that up-down takes them.
gboolean gtk_face::impl::on_edit_key(GtkWidget*, GdkEventKey* e, gpointer d) {
    const window_state* edit = window_of(hwnd(d));
    HWND updown = edit ? updown_of(*edit) : nullptr;
    const window_state* u = window_of(updown);
    // Only Up and Down, and only when the buddy's up-down has UDS_ARROWKEYS; every other key goes
    // on to GTK.
    if (!u || !(u->style & UDS_ARROWKEYS) || (e->keyval != GDK_KEY_Up && e->keyval != GDK_KEY_Down))
        return FALSE;
    input::spin(updown, e->keyval == GDK_KEY_Up ? 1 : -1);
    return TRUE;
}

void gtk_face::impl::on_switch_page(GtkNotebook*, GtkWidget*, guint page, gpointer d) {
    if (self->syncing)
        return;
    // The page left may refuse, so the model decides which page is current.
    input::select_page(hwnd(d), int(page));
    // A page may refuse to be left: the notebook follows the model once GTK is done.
    g_idle_add(resync_sheet, d);
}

gboolean gtk_face::impl::resync_sheet(gpointer d) {
    // A face closed by now is skipped.
    if (self)
        self->sync_sheet(hwnd(d));
    return G_SOURCE_REMOVE;
}

gboolean gtk_face::impl::on_delete(GtkWidget*, GdkEvent*, gpointer d) {
    HWND h = hwnd(d);
    const window_state* w = window_of(h);
    // A sheet's close box is its Cancel button; another window gets SC_CLOSE.
    if (w && w->type == window_class::property_sheet)
        input::press_sheet_button(h, IDCANCEL);
    else
        input::close(h);
    return TRUE;  // the model decides whether the window goes
}

gboolean gtk_face::impl::on_key(GtkWidget* window, GdkEventKey* e, gpointer d) {
    HWND h = hwnd(d);
    const window_state* w = window_of(h);
    // Combinations with Ctrl or Alt go on to GTK, for mnemonics among them.
    if (!w || (e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)))
        return FALSE;
    bool enter = e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter;
    bool escape = e->keyval == GDK_KEY_Escape;
    if (!enter && !escape)
        return FALSE;
    // A multi-line edit that wants Enter takes it as a new line.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    // A multi-line edit with ES_WANTRETURN gets the Enter from GTK as a new line; the views are
    // searched for the edit that has the focus.
    if (enter && focus && GTK_IS_TEXT_VIEW(focus)) {
        for (auto& [c, v] : self->views)
            if (v.widget == focus) {
                const window_state* cw = window_of(c);
                if (cw && (cw->style & ES_WANTRETURN))
                    return FALSE;
            }
    }
    // Enter on a push button (or a picture worked like one) that has the focus clicks it, as
    // on Windows; elsewhere it is the dialog's default button.
    if (enter && focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus)) {
        gtk_widget_activate(focus);
        return TRUE;
    }
    if (HWND control = enter && focus ? self->control_of(focus) : nullptr)
        if (const window_state* c = window_of(control); c && is_picture_button(*c)) {
            input::click(control);
            return TRUE;
        }
    // In a sheet Enter is OK and Escape is Cancel.
    if (w->type == window_class::property_sheet) {
        input::press_sheet_button(h, enter ? IDOK : IDCANCEL);
        return TRUE;
    }
    // Other windows that are not dialogs leave the key to GTK.
    if (w->type != window_class::dialog)
        return FALSE;
    if (enter)
        input::press_enter(h);
    else
        input::press_escape(h);
    return TRUE;
}

// Space (or Enter) on a picture worked like a button clicks it.
gboolean gtk_face::impl::on_picture_key(GtkWidget*, GdkEventKey* e, gpointer d) {
    if (e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))
        return FALSE;
    switch (e->keyval) {
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        input::click(hwnd(d));
        return TRUE;
    }
    return FALSE;
}

gboolean gtk_face::impl::on_press(GtkWidget* window, GdkEventButton* e, gpointer d) {
    if (e->type != GDK_BUTTON_PRESS || e->button != 1)
        return FALSE;
    int x = 0, y = 0;
    // The press goes to the innermost dialog under it, in that dialog's client coordinates.
    HWND dialog = self->dialog_under(hwnd(d), e->x_root, e->y_root, x, y);
    if (!dialog)
        return FALSE;
    // The press is kept while the model handles the click, so that begin_move, called from inside
    // it, can start GTK's move drag from this press; it is cleared afterwards.
    self->press_now = press{window, int(e->button), int(e->x_root), int(e->y_root), e->time};
    bool handled = input::mouse_click(dialog, x, y);
    self->press_now = press{};
    return handled;
}

gboolean gtk_face::impl::on_motion(GtkWidget* window, GdkEventMotion* e, gpointer d) {
    int x = 0, y = 0;
    HWND dialog = self->dialog_under(hwnd(d), e->x_root, e->y_root, x, y);
    if (!dialog)
        return FALSE;
    input::mouse_move(dialog, x, y);
    // The cursor is updated after the move, since WM_SETCURSOR may have chosen a new one, and only
    // while the window is still known.
    if (self->find(hwnd(d)))
        self->show_cursor(window);
    return FALSE;
}

void gtk_face::impl::on_drop(GtkWidget* window, GdkDragContext*, gint x, gint y, GtkSelectionData* s, guint, guint,
                             gpointer d) {
    gchar** uris = gtk_selection_data_get_uris(s);
    if (!uris)
        return;
    std::vector<std::string> list;
    for (gchar** u = uris; *u; ++u)
        list.push_back(*u);
    g_strfreev(uris);
    // The drop point is relative to the window; adding its origin gives the screen point
    // dialog_under takes.
    int ox = 0, oy = 0;
    if (GdkWindow* gw = gtk_widget_get_window(window))
        gdk_window_get_origin(gw, &ox, &oy);
    int cx = 0, cy = 0;
    // URIs that are not local files are dropped by dropped_paths.
    if (HWND dialog = self->dialog_under(hwnd(d), ox + x, oy + y, cx, cy))
        input::drop_files(dialog, dropped_paths(list), cx, cy);
}

// Painted areas show their part of the window's surface; pictures show their image.
gboolean gtk_face::impl::on_draw_area(GtkWidget* widget, cairo_t* cr, gpointer d) {
    HWND h = hwnd(d);
    const window_state* w = window_of(h);
    if (!w)
        return FALSE;
    int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    if (w->kind == control_kind::static_picture) {
        cairo_surface_t* s = nullptr;
        // A bitmap is copied through the drawing layer; any other image is taken as an icon whose
        // resource pixels are shown.
        if (w->image && w->image_type == IMAGE_BITMAP) {
            s = image_of_bitmap(w->image);
        } else if (w->image) {
            if (const image_resource* image = icon_image(static_cast<HICON>(w->image)))
                s = image_of_pixels(image->pixels.data(), image->width, image->height);
        }
        if (s) {
            cairo_set_source_surface(cr, s, 0, 0);
            cairo_paint(cr);
            cairo_surface_destroy(s);
        }
        // The focus as a dotted frame, black and white so that it shows on any picture.
        if (gtk_widget_has_visible_focus(widget) && width > 2 && height > 2) {
            const double dots[] = {1.0};
            cairo_set_line_width(cr, 1);
            for (int pass = 0; pass < 2; ++pass) {
                cairo_set_dash(cr, dots, 1, pass);
                cairo_set_source_rgb(cr, pass, pass, pass);
                cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
                cairo_stroke(cr);
            }
        }
        return FALSE;
    }
    // The area shows its part of its top-level's surface, which must have pixels the face can read
    // (bmBits).
    HGDIOBJ surface = window_surface(top_of(h));
    BITMAP bm{};
    if (surface && GetObjectA(surface, sizeof bm, &bm) && bm.bmBits && width > 0 && height > 0) {
        // The window's own face colour is left out: the theme's background shows there, as it
        // does around the area, and only what the dialog painted stands out.
        POINT o = surface_origin(h);
        COLORREF face = GetSysColor(COLOR_BTNFACE);
        // The face colour packed as 0x00RRGGBB to compare with surface pixels: RGB(240, 240, 240)
        // gives 0xF0F0F0.
        std::uint32_t face_rgb = std::uint32_t(GetRValue(face)) << 16 | GetGValue(face) << 8 | GetBValue(face);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_surface_flush(s);
        unsigned char* out = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; out && y < height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(out + size_t(y) * size_t(stride));
            LONG sy = o.y + y;
            for (int x = 0; x < width; ++x) {
                LONG sx = o.x + x;
                // Pixels outside the surface, and pixels of the face colour, stay fully
                // transparent; every other pixel is made opaque.
                row[x] = 0;
                if (sy < 0 || sy >= bm.bmHeight || sx < 0 || sx >= bm.bmWidth)
                    continue;
                std::uint32_t rgb = static_cast<const std::uint32_t*>(
                                        static_cast<const void*>(static_cast<const unsigned char*>(bm.bmBits) +
                                                                 size_t(sy) * size_t(bm.bmWidthBytes)))[sx] & 0xFFFFFF;
                if (rgb != face_rgb)
                    row[x] = 0xFF000000u | rgb;
            }
        }
        cairo_surface_mark_dirty(s);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(s);
    }
    // A frame draws its border over the surface: black, or mid-grey with a white line inside it
    // for an etched frame.
    if (w->kind == control_kind::static_frame) {
        bool etched = (w->style & SS_TYPEMASK) == SS_ETCHEDFRAME;
        cairo_set_line_width(cr, 1);
        cairo_set_source_rgb(cr, etched ? 0.5 : 0, etched ? 0.5 : 0, etched ? 0.5 : 0);
        cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
        cairo_stroke(cr);
        if (etched) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_rectangle(cr, 1.5, 1.5, width - 3, height - 3);
            cairo_stroke(cr);
        }
    }
    return FALSE;
}

// A dialog whose WM_CTLCOLORDLG asks for a colour gets it as its background.
gboolean gtk_face::impl::on_draw_client(GtkWidget* widget, cairo_t* cr, gpointer d) {
    // Returning FALSE lets GTK go on and draw the controls over the colour.
    view* v = self->find(hwnd(d));
    if (!v || !v->look.back)
        return FALSE;
    COLORREF c = *v->look.back;
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    cairo_fill(cr);
    return FALSE;
}

gboolean gtk_face::impl::on_map(GtkWidget*, GdkEvent*, gpointer d) {
    // A window mapped on the display is exposed: its dialogs are invalidated and it is repainted
    // when idle.
    self->expose(hwnd(d));
    return FALSE;
}

// ---------------------------------------------------------------- gtk_face

gtk_face::gtk_face() : impl_(std::make_unique<impl>()) {
    // The compact rules are added for the whole screen but apply only to windows with the
    // "quillon-face" class.
    impl::self = impl_.get();
    impl_->face_css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(impl_->face_css, kFaceCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(impl_->face_css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The face is uninstalled first if it is the current one, so the model no longer calls it.
gtk_face::~gtk_face() {
    if (current_face() == this)
        set_face(nullptr);
    // The handles are copied first, because `destroyed` erases views from the map being walked.
    std::vector<HWND> shown;
    for (auto& [h, v] : impl_->views)
        shown.push_back(h);
    for (HWND h : shown)
        impl_->destroyed(h);
    if (impl_->repaint_source)
        g_source_remove(impl_->repaint_source);
    for (auto& [c, cursor] : impl_->cursors)
        if (cursor)
            g_object_unref(cursor);
    if (GdkScreen* screen = gdk_screen_get_default())
        gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(impl_->face_css));
    g_object_unref(impl_->face_css);
    impl::self = nullptr;
}

std::unique_ptr<gtk_face> gtk_face::open(std::string* why) {
    auto fail = [why](const std::string& reason) {
        if (why)
            *why = reason;
        return std::unique_ptr<gtk_face>();
    };
    // A display is needed first: X through DISPLAY or Wayland through WAYLAND_DISPLAY, either set
    // and not empty.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!(x11 && *x11) && !(wayland && *wayland))
        return fail("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    // Only one face at a time, since the static handlers share `self`.
    if (impl::self)
        return fail("a GTK face is open already");
    if (!gtk_init_check(nullptr, nullptr))
        return fail(std::string("GTK cannot open the display ") + (x11 && *x11 ? x11 : wayland));
    return std::unique_ptr<gtk_face>(new gtk_face());
}

GtkWidget* gtk_face::widget_of(HWND window) const {
    // A top-level window's GtkWindow first, then a control's widget, then a page's client.
    auto* v = impl_->find(window);
    if (!v)
        return nullptr;
    if (v->window)
        return v->window;
    if (v->widget)
        return v->widget;
    return v->client;
}

GtkWidget* gtk_face::notebook_of(HWND sheet) const {
    auto* v = impl_->find(sheet);
    return v ? v->notebook : nullptr;
}

GtkWidget* gtk_face::open_common_dialog() const { return impl_->common.empty() ? nullptr : impl_->common.back(); }

void gtk_face::flush() {
    // Runs every pending GTK event without waiting for new ones.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

void gtk_face::changed(HWND window, change what) {
    impl& f = *impl_;
    // Destruction and creation are handled before the window is looked up, since the model may
    // already have dropped it or has just made it.
    if (what == change::destroyed) {
        f.destroyed(window);
        return;
    }
    if (what == change::created) {
        f.build(window);
        return;
    }
    const window_state* w = window_of(window);
    if (!w)
        return;
    switch (w->type) {
    case window_class::control:
        // An invalidated control repaints its top-level when idle.
        if (what == change::invalidated) {
            f.schedule_repaint(top_of(window));
            return;
        }
        if (what == change::focus) {
            f.sync_focus(window);
            return;
        }
        f.sync_control(window, what);
        // Text and font changes also repaint the top-level, after the widget has been synced.
        if (what == change::text || what == change::font)
            f.schedule_repaint(top_of(window));
        return;
    case window_class::property_sheet:
        // A sheet's selection is its current page.
        if (what == change::selection) {
            f.sync_sheet(window);
            return;
        }
        break;
    case window_class::folder_browser:
        return;  // the folder chooser follows the browser itself (run_modal)
    case window_class::dialog:
        break;
    }
    impl::view* v = f.find(window);
    if (!v)
        return;
    switch (what) {
    case change::text:
        if (v->window)
            gtk_window_set_title(GTK_WINDOW(v->window), to_utf8(w->text).c_str());
        break;
    case change::enabled:
        // A top-level window is disabled while a window it owns is modal; GTK's modality keeps
        // the user out of it already, without greying it.
        if (v->client && w->parent)
            gtk_widget_set_sensitive(v->client, w->enabled);
        break;
    case change::visible:
        f.sync_visible(window, *w, *v);
        // A page that becomes visible is put into its tab.
        if (w->parent)
            if (const window_state* p = window_of(w->parent); p && p->type == window_class::property_sheet)
                f.place_pages(w->parent);
        break;
    case change::place:
        f.sync_place(window, *w, *v);
        break;
    case change::invalidated:
        f.schedule_repaint(top_of(window));
        break;
    default:
        break;
    }
}

void gtk_face::begin_move(HWND window) {
    impl& f = *impl_;
    GtkWindow* gw = f.gtk_window_of(window);
    // Only during the press on that same window, kept by on_press; any other call is ignored.
    if (!gw || GTK_WIDGET(gw) != f.press_now.window)
        return;
    gtk_window_begin_move_drag(gw, f.press_now.button, f.press_now.x_root, f.press_now.y_root, f.press_now.time);
}

bool gtk_face::run_modal(HWND window) {
    impl& f = *impl_;
    const window_state* w = window_of(window);
    if (!w)
        return false;
    if (w->type == window_class::folder_browser) {
        // The model's browser, shown as GTK's folder chooser.
        browser_view start{};
        browser_state_of(window, start);
        // BIF_BROWSEINCLUDEFILES lets files be chosen; otherwise only folders can be.
        bool files = start.flags & BIF_BROWSEINCLUDEFILES;
        GtkWidget* chooser = gtk_file_chooser_dialog_new(
            to_utf8(w->text).c_str(), nullptr,
            files ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
            GTK_RESPONSE_CANCEL, "_OK", FOLDER_BROWSER_OK, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(chooser), FOLDER_BROWSER_OK);
        f.prepare_common(chooser, w->owner);
        guard_registry(chooser);
        gtk_style_context_add_class(gtk_widget_get_style_context(chooser), "quillon-face");
        GtkWidget* extra = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        GtkWidget* title = gtk_label_new(to_utf8(start.title).c_str());
        GtkWidget* status = gtk_label_new(to_utf8(start.status).c_str());
        // A long title or path is cut in its middle rather than widening the dialog.
        for (GtkWidget* label : {title, status}) {
            gtk_label_set_xalign(GTK_LABEL(label), 0);
            gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
            gtk_label_set_width_chars(GTK_LABEL(label), 20);
        }
        gtk_box_pack_start(GTK_BOX(extra), title, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(extra), status, FALSE, FALSE, 0);
        gtk_widget_show_all(extra);
        gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(chooser), extra);
        // The initial selection is shown only when it converts to a host path.
        if (auto host = host_path(start.selection); host && !start.selection.empty())
            gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), host->c_str());
        list_drives(GTK_FILE_CHOOSER(chooser));
        // The handlers take the address of this struct; the chooser is destroyed before this
        // function returns.
        struct run {
            HWND browser;
            GtkWidget* status;
            GtkWidget* chooser;
            impl* face;
        } r{window, status, chooser, &f};
        g_signal_connect(chooser, "selection-changed", G_CALLBACK(+[](GtkFileChooser* c, gpointer d) {
                             auto* r2 = static_cast<run*>(d);
                             gchar* name = gtk_file_chooser_get_filename(c);
                             if (!name)
                                 return;
                             std::string path = windows_path(name);
                             g_free(name);
                             browser_view now{};
                             // The model hears only a selection that differs from its own, and the
                             // status line and the OK button then follow the model's state.
                             if (browser_state_of(r2->browser, now) && now.selection != path)
                                 input::browser_select(r2->browser, path);
                             if (browser_state_of(r2->browser, now)) {
                                 gtk_label_set_text(GTK_LABEL(r2->status), to_utf8(now.status).c_str());
                                 gtk_dialog_set_response_sensitive(GTK_DIALOG(r2->chooser), FOLDER_BROWSER_OK,
                                                                   now.ok_enabled);
                             }
                         }),
                         &r);
        g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer d) {
                             auto* r2 = static_cast<run*>(d);
                             // OK with a path that has no Windows form shows a warning and
                             // returns, leaving the chooser open and the browser running.
                             if (response == FOLDER_BROWSER_OK) {
                                 // Nothing selected: the folder shown is the choice.
                                 GtkFileChooser* c = GTK_FILE_CHOOSER(dialog);
                                 gchar* name = gtk_file_chooser_get_filename(c);
                                 if (!name)
                                     name = gtk_file_chooser_get_current_folder(c);
                                 // A folder without a Windows form is no place the printer can
                                 // take: the user is told why and chooses again.
                                 if (std::string why = name ? no_windows_form_reason(name) : ""; !why.empty()) {
                                     std::string text = std::string(name) + " cannot be chosen: it " + why + ".";
                                     g_free(name);
                                     r2->face->show_box(r2->browser, text, "Warning", MB_OK | MB_ICONWARNING);
                                     return;
                                 }
                                 browser_view now{};
                                 if (name && browser_state_of(r2->browser, now) && now.selection != windows_path(name))
                                     input::browser_select(r2->browser, windows_path(name));
                                 g_free(name);
                             }
                             // Every other response, or OK with a usable path, ends the browser:
                             // OK as OK, anything else as cancel.
                             input::browser_end(r2->browser, response == FOLDER_BROWSER_OK);
                         }),
                         &r);
        g_signal_connect(chooser, "delete-event", G_CALLBACK(gtk_true), nullptr);
        f.common.push_back(chooser);
        gtk_widget_show(chooser);
        gtk_window_present(GTK_WINDOW(chooser));
        // Runs GTK until the model marks the browser ended or it is gone; gtk_main_iteration waits
        // for each event.
        for (const window_state* b = window_of(window); b && !b->ended; b = window_of(window))
            gtk_main_iteration();
        f.common.pop_back();
        gtk_widget_destroy(chooser);
        return true;
    }
    impl::view* v = f.find(window);
    // Only windows with a GtkWindow, dialogs and sheets, can be run here.
    if (!v || !v->window)
        return false;
    gtk_window_set_modal(GTK_WINDOW(v->window), TRUE);
    // A hidden window is made modal but shown only when the model shows it.
    if (w->visible) {
        gtk_widget_show(v->window);
        gtk_window_present(GTK_WINDOW(v->window));
    }
    for (w = window_of(window); w && !w->ended; w = window_of(window))
        gtk_main_iteration();
    return true;
}

bool gtk_face::run_message_loop() {
    // The model's quit flag is checked between events; each iteration waits for the next one.
    while (!quit_posted())
        gtk_main_iteration();
    return true;
}

std::optional<int> gtk_face::message_box(const message_box_request& request) {
    // The texts reach GTK in UTF-8; the caption and the message both.
    return impl_->show_box(request.owner, to_utf8(request.text), to_utf8(request.caption), request.type);
}

std::optional<int> gtk_face::impl::show_box(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    impl& f = *this;
    UINT icon = type & MB_ICONMASK;
    GtkMessageType kind = icon == MB_ICONERROR       ? GTK_MESSAGE_ERROR
                          : icon == MB_ICONQUESTION  ? GTK_MESSAGE_QUESTION
                          : icon == MB_ICONWARNING   ? GTK_MESSAGE_WARNING
                          : icon == MB_ICONINFORMATION ? GTK_MESSAGE_INFO
                                                     : GTK_MESSAGE_OTHER;
    // Made without a parent; prepare_common sets the one it keeps above.
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_NONE, "%s",
                                            text.c_str());
    f.prepare_common(box, owner);
    // A long path in the text breaks where it must instead of widening the box.
    GList* labels = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))));
    for (GList* l = labels; l; l = l->next)
        if (GTK_IS_LABEL(l->data))
            gtk_label_set_line_wrap_mode(GTK_LABEL(l->data), PANGO_WRAP_WORD_CHAR);
    g_list_free(labels);
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    // GTK draws no icon for a message type by itself: the box gets the one its type asks for.
    const char* icon_name = icon == MB_ICONERROR         ? "dialog-error"
                            : icon == MB_ICONQUESTION    ? "dialog-question"
                            : icon == MB_ICONWARNING     ? "dialog-warning"
                            : icon == MB_ICONINFORMATION ? "dialog-information"
                                                         : nullptr;
    if (icon_name) {
        GtkWidget* image = gtk_image_new_from_icon_name(icon_name, GTK_ICON_SIZE_DIALOG);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), image);
        G_GNUC_END_IGNORE_DEPRECATIONS
        gtk_widget_show(image);
    }
    struct button {
        int id;
        const char* label;
    };
    static const std::vector<button> sets[] = {
        {{IDOK, "_OK"}},
        {{IDOK, "_OK"}, {IDCANCEL, "_Cancel"}},
        {{IDABORT, "_Abort"}, {IDRETRY, "_Retry"}, {IDIGNORE, "_Ignore"}},
        {{IDYES, "_Yes"}, {IDNO, "_No"}, {IDCANCEL, "_Cancel"}},
        {{IDYES, "_Yes"}, {IDNO, "_No"}},
        {{IDRETRY, "_Retry"}, {IDCANCEL, "_Cancel"}},
    };
    // The button bits index the table, and values above 5 take the last set: MB_YESNO (4) gives
    // Yes and No.
    const auto& buttons = sets[std::min<UINT>(type & MB_TYPEMASK, 5)];
    for (const auto& b : buttons)
        gtk_dialog_add_button(GTK_DIALOG(box), b.label, b.id);
    // MB_DEFBUTTON2 (0x100) gives index 1; an index past the last button takes the last:
    // MB_DEFBUTTON3 with MB_OKCANCEL gives Cancel.
    size_t preferred = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
    gtk_dialog_set_default_response(GTK_DIALOG(box), buttons[preferred].id);
    // The close box and Escape mean Cancel where there is one, OK in a box with OK alone.
    int on_close = 0;
    for (const auto& b : buttons)
        if (b.id == IDCANCEL)
            on_close = IDCANCEL;
    if (!on_close && buttons.size() == 1)
        on_close = IDOK;
    gtk_window_set_deletable(GTK_WINDOW(box), on_close != 0);
    f.common.push_back(box);
    int answer = 0;
    // The box runs again until it has an answer: a close with no meaning, or any other
    // non-positive response, shows it once more.
    while (!answer) {
        int response = gtk_dialog_run(GTK_DIALOG(box));
        if (response > 0)
            answer = response;
        else if (response == GTK_RESPONSE_DELETE_EVENT && on_close)
            answer = on_close;
        else if (response == GTK_RESPONSE_NONE)  // the box was destroyed under us
            break;
    }
    f.common.pop_back();
    // The box may already have been destroyed, as for GTK_RESPONSE_NONE.
    if (GTK_IS_WIDGET(box))
        gtk_widget_destroy(box);
    if (!answer)
        return std::nullopt;
    return answer;
}

std::optional<file_dialog_answer> gtk_face::file_dialog(const file_dialog_request& request) {
    impl& f = *impl_;
    // Without a title of its own the dialog is called "Save As" or "Open".
    std::string title = request.title.empty() ? (request.save ? "Save As" : "Open") : to_utf8(request.title);
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        title.c_str(), nullptr, request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, request.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    f.prepare_common(chooser, request.owner);
    guard_registry(chooser);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, request.multiple);
    // GTK asks before overwriting only with OFN_OVERWRITEPROMPT, and only local files can be
    // chosen.
    gtk_file_chooser_set_do_overwrite_confirmation(fc, (request.flags & OFN_OVERWRITEPROMPT) != 0);
    gtk_file_chooser_set_local_only(fc, TRUE);
    std::vector<GtkFileFilter*> filters;
    for (const auto& ff : request.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, to_utf8(ff.text).c_str());
        size_t start = 0;
        // A pattern is split at ';' and empty pieces are skipped; "*.*" becomes "*" so that names
        // without a dot match. "*.pdf;*.ps" gives two patterns.
        while (start <= ff.pattern.size()) {
            size_t end = ff.pattern.find(';', start);
            std::string one = ff.pattern.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!one.empty())
                gtk_file_filter_add_pattern(filter, one == "*.*" ? "*" : one.c_str());
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        gtk_file_chooser_add_filter(fc, filter);
        filters.push_back(filter);
    }
    // A 1-based index out of range leaves GTK's choice of filter.
    if (request.filter_index >= 1 && size_t(request.filter_index) <= filters.size())
        gtk_file_chooser_set_filter(fc, filters[size_t(request.filter_index) - 1]);
    bool in_folder = false;
    if (auto folder = host_path(request.initial_folder); folder && !request.initial_folder.empty())
        in_folder = gtk_file_chooser_set_current_folder(fc, folder->c_str());
    if (!request.initial_file.empty()) {
        // A name with '\\', '/' or ':' carries a folder, which is opened when it has a host path.
        // The name is what follows the last separator: "C:\\out\\a.pdf" gives "a.pdf". A save
        // dialog gets the name; an open dialog selects the file.
        bool has_folder = request.initial_file.find_first_of("\\/:") != std::string::npos;
        auto host = has_folder ? host_path(request.initial_file) : std::nullopt;
        std::string name = request.initial_file.substr(request.initial_file.find_last_of("\\/:") + 1);
        if (host) {
            gchar* dir = g_path_get_dirname(host->c_str());
            in_folder = gtk_file_chooser_set_current_folder(fc, dir) || in_folder;
            g_free(dir);
        }
        if (request.save)
            gtk_file_chooser_set_current_name(fc, to_utf8(name).c_str());
        else if (host)
            gtk_file_chooser_set_filename(fc, host->c_str());
    }
    // Without a folder of its own the dialog starts in the current folder, as on Windows, never in
    // a list of recent files: a name typed there is a name in the folder shown.
    if (!in_folder) {
        gchar* current = g_get_current_dir();
        gtk_file_chooser_set_current_folder(fc, current);
        g_free(current);
    }
    f.common.push_back(chooser);
    std::vector<std::string> chosen;
    int response = GTK_RESPONSE_CANCEL;
    // The dialog runs until it is cancelled or every chosen file passes OFN_FILEMUSTEXIST.
    for (;;) {
        response = gtk_dialog_run(GTK_DIALOG(chooser));
        chosen.clear();
        if (response != GTK_RESPONSE_ACCEPT)
            break;
        GSList* names = gtk_file_chooser_get_filenames(fc);
        for (GSList* n = names; n; n = n->next) {
            chosen.emplace_back(static_cast<const char*>(n->data));
            g_free(n->data);
        }
        g_slist_free(names);
        // A file that must exist and does not is said so over the dialog, which stays open.
        auto missing = std::find_if(chosen.begin(), chosen.end(), [&](const std::string& path) {
            // The file must be a regular file: a folder of that name fails too.
            return (request.flags & OFN_FILEMUSTEXIST) && !g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
        });
        if (missing == chosen.end())
            break;
        // The warning is modal over the chooser and pushed on `common`, so anything opened over it
        // goes above it.
        GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(chooser), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                                GTK_BUTTONS_OK, "%s\nFile not found.\nCheck the file name and try again.",
                                                missing->c_str());
        gtk_window_set_title(GTK_WINDOW(box), title.c_str());
        f.common.push_back(box);
        gtk_dialog_run(GTK_DIALOG(box));
        f.common.pop_back();
        gtk_widget_destroy(box);
    }
    f.common.pop_back();
    file_dialog_answer answer;
    // Paths are given in their Windows form. The filter index is 1-based, 0 when the filter in use
    // is none of those given.
    if (response == GTK_RESPONSE_ACCEPT) {
        for (const std::string& path : chosen)
            answer.paths.push_back(windows_path(path));
        GtkFileFilter* used = gtk_file_chooser_get_filter(fc);
        for (size_t i = 0; i < filters.size(); ++i)
            if (filters[i] == used)
                answer.filter_index = int(i) + 1;
    }
    gtk_widget_destroy(chooser);
    // Always an answer: a cancel has no paths.
    return answer;
}

std::optional<std::optional<color_answer>> gtk_face::choose_color(const color_request& request) {
    impl& f = *impl_;
    GtkWidget* chooser = gtk_color_chooser_dialog_new("Color", nullptr);
    f.prepare_common(chooser, request.owner);
    GtkColorChooser* cc = GTK_COLOR_CHOOSER(chooser);
    gtk_color_chooser_set_use_alpha(cc, FALSE);
    // Exactly 16 custom colours become a palette of 8 per row; any other count adds none. The
    // answer never changes them.
    if (request.custom.size() == 16) {
        std::vector<GdkRGBA> custom;
        for (COLORREF c : request.custom)
            custom.push_back(GdkRGBA{GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0, 1.0});
        gtk_color_chooser_add_palette(cc, GTK_ORIENTATION_HORIZONTAL, 8, int(custom.size()), custom.data());
    }
    if (request.flags & CC_RGBINIT) {
        COLORREF c = request.initial;
        GdkRGBA rgba{GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0, 1.0};
        gtk_color_chooser_set_rgba(cc, &rgba);
    }
    if (request.flags & CC_FULLOPEN)
        g_object_set(chooser, "show-editor", TRUE, nullptr);
    f.common.push_back(chooser);
    int response = gtk_dialog_run(GTK_DIALOG(chooser));
    f.common.pop_back();
    std::optional<color_answer> answer;
    if (response == GTK_RESPONSE_OK) {
        GdkRGBA rgba;
        gtk_color_chooser_get_rgba(cc, &rgba);
        // Each channel is clamped and rounded: 0.5 gives 128.
        auto byte = [](double v) { return BYTE(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
        answer = color_answer{RGB(byte(rgba.red), byte(rgba.green), byte(rgba.blue)), {}};
    }
    gtk_widget_destroy(chooser);
    // The outer optional always holds a value; the inner one is empty on cancel.
    return answer;
}

// ---------------------------------------------------------------- free functions

bool install_default_face(std::string* why) {
    // The face opened first stays for the whole process; later calls only install it again.
    static std::unique_ptr<gtk_face> installed;
    if (installed) {
        set_face(installed.get());
        return true;
    }
    installed = gtk_face::open(why);
    if (!installed)
        return false;
    set_face(installed.get());
    return true;
}

std::vector<std::string> dropped_paths(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const auto& uri : uris) {
        // URIs that are not local files give no name and are skipped.
        gchar* name = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
        if (!name)
            continue;
        paths.push_back(windows_path(name));
        g_free(name);
    }
    return paths;
}

}  // namespace quillon::ui
