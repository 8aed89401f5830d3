// Open, save and colour dialogs and the folder browser: the request goes to the face, the
// answer comes back in the caller's record with the Windows rules for buffers and errors.
#include <algorithm>
#include <cstring>

#include "dialog_input.h"
#include "model_internal.h"

// The LPITEMIDLIST handles given to callers point to this record. new_item creates it, live_items
// tracks it, and ILFree deletes it.
struct model_item_list_tag {
    std::string path;  // the item's file-system path
    bool has_path;     // false for items such as a printer or the computer
};

namespace quillon::ui::detail {

// Holds a folder browser's state, owned by its window. info is the caller's BROWSEINFOA with
// lpszTitle cleared, and title keeps its text. A selection marked virtual has no file-system path.
// chosen is set by browser_end when the user confirms.
struct browser_state {
    BROWSEINFOA info;
    std::string title;
    std::string selection;
    bool selection_virtual = false;
    std::string status;
    bool ok_enabled = true;
    bool chosen = false;
};

namespace {

// Registry of every item handed out and not yet freed. Handles coming back from callers are looked
// up here before they are dereferenced.
std::set<model_item_list_tag*>& live_items() {
    static std::set<model_item_list_tag*> s;
    return s;
}

// The caller owns the result and releases it with ILFree.
LPITEMIDLIST new_item(const std::string& path, bool has_path) {
    auto* item = new model_item_list_tag{path, has_path};
    live_items().insert(item);
    return item;
}

// Filter pairs of a double-NUL-ended list.
std::vector<file_filter> parse_filters(const char* list) {
    // "Text\0*.txt\0All\0*.*\0\0" gives two filters. A null list, or a text with no pattern after
    // it, adds nothing.
    std::vector<file_filter> v;
    if (!list)
        return v;
    while (*list) {
        file_filter f;
        f.text = list;
        list += f.text.size() + 1;
        if (!*list)
            break;
        f.pattern = list;
        list += f.pattern.size() + 1;
        v.push_back(std::move(f));
    }
    return v;
}

// Paths come in Windows form ("C:\\docs\\a.doc") or, outside the mapped drives, as host paths
// ("/home/u/a.doc"); either separator ends a folder.
constexpr const char* kSeparators = "\\/";

// "C:\\docs\\a.doc" and "/home/u/a.doc" both give "a.doc". A path without a separator is returned
// whole.
std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

BOOL file_dialog(OPENFILENAMEA* ofn, bool save) {
    model& m = state();
    // Cleared first, so CommDlgExtendedError returns 0 after a success or a cancel.
    m.commdlg_error = 0;
    if (!ofn) {
        m.commdlg_error = CDERR_INITIALIZATION;
        return FALSE;
    }
    // Only these three structure sizes are accepted.
    if (ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400 && ofn->lStructSize != 88 &&
        ofn->lStructSize != sizeof(OPENFILENAMEA)) {
        m.commdlg_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
        m.commdlg_error = CDERR_INITIALIZATION;
        return FALSE;
    }
    file_dialog_request request;
    request.owner = ofn->hwndOwner;
    request.save = save;
    // Multiple selection applies to open dialogs only.
    request.multiple = !save && (ofn->Flags & OFN_ALLOWMULTISELECT);
    request.title = read_text(ofn->lpstrTitle);
    request.filters = parse_filters(ofn->lpstrFilter);
    request.filter_index = int(ofn->nFilterIndex);
    request.initial_file = read_text(ofn->lpstrFile, ofn->nMaxFile);
    request.initial_folder = read_text(ofn->lpstrInitialDir);
    request.default_extension = read_text(ofn->lpstrDefExt);
    request.flags = ofn->Flags;
    std::string what = std::string(save ? "save" : "open") + " dialog";

    face* f = m.active_face;
    std::optional<file_dialog_answer> answer;
    if (f) {
        // Keeps the owner disabled for as long as the face takes to answer.
        owner_disabled wait(ofn->hwndOwner);
        answer = f->file_dialog(request);
    }
    // No answer at all is a failure with CDERR_DIALOGFAILURE. An empty list of paths further down
    // is a cancel, which leaves the error at 0.
    if (!answer) {
        report_failure(what + (f ? " opened and nobody answered it" : " opened, but no face is there to show it"));
        m.commdlg_error = CDERR_DIALOGFAILURE;
        return FALSE;
    }
    std::vector<std::string> paths = answer->paths;
    if (paths.empty())
        return FALSE;  // cancelled
    // A single-selection dialog keeps only the first path.
    if (!request.multiple)
        paths.resize(1);
    // The extension is checked on the name only, so a dot in a folder does not count. With "txt",
    // "C:\\d\\a" becomes "C:\\d\\a.txt" and "a.b" is left alone.
    if (!request.default_extension.empty())
        for (auto& p : paths)
            if (base_name(p).find('.') == std::string::npos)
                p += "." + request.default_extension;

    // One file: its path. Several: the folder, then each name, NUL-separated, NUL-ended.
    std::string out;
    size_t name_at = 0;
    if (paths.size() == 1) {
        out = paths[0];
        size_t slash = out.find_last_of(kSeparators);
        name_at = slash == std::string::npos ? 0 : slash + 1;
    } else {
        // The folder comes from the first path. Every path must start with it and contain no
        // further separator after it. "C:\\d\\a" and "C:\\d\\b" produce "C:\\d\0a\0b\0".
        size_t slash = paths[0].find_last_of(kSeparators);
        std::string folder = slash == std::string::npos ? std::string() : paths[0].substr(0, slash + 1);
        for (const auto& p : paths)
            if (p.compare(0, folder.size(), folder) != 0 ||
                p.find_first_of(kSeparators, folder.size()) != std::string::npos) {
                report_failure(what + " answered with files of different folders");
                m.commdlg_error = FNERR_INVALIDFILENAME;
                return FALSE;
            }
        // The folder without its last separator (the host's root stays "/").
        out = folder == "/" ? folder : folder.substr(0, folder.size() - 1);
        out.push_back('\0');
        name_at = out.size();
        for (const auto& p : paths) {
            out += base_name(p);
            out.push_back('\0');
        }
    }
    // Counts the final NUL. For several files that NUL makes the list end in two NULs.
    size_t needed = out.size() + 1;
    if (needed > ofn->nMaxFile) {
        // On overflow, the first two bytes receive the required size, capped at 0xFFFF, but only
        // when the buffer can hold them.
        if (ofn->nMaxFile >= 2) {
            WORD n = WORD(std::min<size_t>(needed, 0xFFFF));
            std::memcpy(ofn->lpstrFile, &n, 2);
        }
        m.commdlg_error = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::memcpy(ofn->lpstrFile, out.data(), out.size());
    ofn->lpstrFile[out.size()] = '\0';
    ofn->nFileOffset = WORD(name_at);
    if (paths.size() == 1) {
        size_t dot = out.find_last_of('.');
        // For "C:\\d\\a.txt", name_at is 5 and the dot is at 6, so the extension offset is 7.
        // Without a dot in the name, the offset points at the terminating NUL.
        ofn->nFileExtension = WORD(dot != std::string::npos && dot >= name_at ? dot + 1 : out.size());
    } else {
        ofn->nFileExtension = 0;
    }
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0)
        copy_out(base_name(paths[0]), ofn->lpstrFileTitle, ofn->nMaxFileTitle);
    // The caller's filter index changes only when the face reports a positive one.
    if (answer->filter_index > 0)
        ofn->nFilterIndex = DWORD(answer->filter_index);
    return TRUE;
}

// Returns null for handles that are not live folder browsers.
browser_state* browser_of(HWND browser) {
    window_state* w = find(browser);
    return w && w->type == window_class::folder_browser ? w->browser.get() : nullptr;
}

// A new selection, and BFFM_SELCHANGED to the callback when it differs from the old one.
void set_selection(HWND browser, const std::string& path, bool virtual_item) {
    // An unchanged path and kind is a no-op, so no duplicate notification is sent.
    browser_state* b = browser_of(browser);
    if (!b || (b->selection == path && b->selection_virtual == virtual_item))
        return;
    b->selection = path;
    b->selection_virtual = virtual_item;
    notify(browser, change::selection);
    if (b->info.lpfn) {
        // The item lives only for the duration of the callback, because it is freed right after.
        LPITEMIDLIST item = new_item(path, !virtual_item);
        b->info.lpfn(browser, BFFM_SELCHANGED, LPARAM(item), b->info.lParam);
        ILFree(item);
    }
}

}  // namespace

// Handles the browser's own messages; any other message goes to the default handling.
LRESULT browser_message(window_state* w, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND h = w->handle;
    browser_state& b = *w->browser;
    switch (message) {
    case BFFM_SETSELECTIONA:
        // A nonzero wparam means lparam is a path string. Otherwise lparam is an item handle,
        // which is ignored unless it is still live.
        if (wparam) {
            set_selection(h, read_text(reinterpret_cast<const char*>(lparam)), false);
        } else if (auto* item = reinterpret_cast<model_item_list_tag*>(lparam); live_items().count(item)) {
            set_selection(h, item->path, !item->has_path);
        }
        return 0;
    case BFFM_SETSTATUSTEXTA:
        b.status = read_text(reinterpret_cast<const char*>(lparam));
        notify(h, change::text);
        return 0;
    case BFFM_ENABLEOK:
        b.ok_enabled = lparam != 0;
        notify(h, change::enabled);
        return 0;
    case WM_CLOSE:
        // Closing the window ends it as a cancel.
        input::browser_end(h, false);
        return 0;
    }
    return default_window_message(w, message, wparam, lparam);
}

}  // namespace quillon::ui::detail

using namespace quillon::ui;
using namespace quillon::ui::detail;

BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) { return file_dialog(ofn, false); }
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn) { return file_dialog(ofn, true); }
// Reports the error of the most recent common-dialog call.
DWORD CommDlgExtendedError() { return state().commdlg_error; }

BOOL ChooseColorW(CHOOSECOLORW* choose) {
    model& m = state();
    m.commdlg_error = 0;
    if (!choose || choose->lStructSize != sizeof(CHOOSECOLORW)) {
        m.commdlg_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!choose->lpCustColors) {
        m.commdlg_error = CDERR_INITIALIZATION;
        return FALSE;
    }
    // Without CC_RGBINIT the initial colour is black. All 16 custom colours are copied into the
    // request.
    color_request request{choose->hwndOwner, (choose->Flags & CC_RGBINIT) ? choose->rgbResult : 0, choose->Flags,
                          std::vector<COLORREF>(choose->lpCustColors, choose->lpCustColors + 16)};
    face* f = m.active_face;
    // An empty outer optional means nobody answered. An empty inner optional means the user
    // cancelled.
    std::optional<std::optional<color_answer>> answer;
    if (f) {
        owner_disabled wait(choose->hwndOwner);
        answer = f->choose_color(request);
    }
    if (!answer) {
        report_failure(f ? "colour dialog opened and nobody answered it"
                         : "colour dialog opened, but no face is there to show it");
        m.commdlg_error = CDERR_DIALOGFAILURE;
        return FALSE;
    }
    if (!*answer)
        return FALSE;
    // Keeps only the low 24 bits, the RGB part.
    choose->rgbResult = (*answer)->color & 0x00FFFFFF;
    // Custom colours are written back only when the face returns exactly 16.
    if ((*answer)->custom.size() == 16)
        std::copy((*answer)->custom.begin(), (*answer)->custom.end(), choose->lpCustColors);
    return TRUE;
}

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* browse) {
    if (!browse)
        return nullptr;
    // The dialog window is 320 x 400 and is centred on the screen.
    window_state* w = new_window(window_class::folder_browser, nullptr, browse->hwndOwner);
    HWND browser = w->handle;
    w->text = "Browse For Folder";
    w->browser = std::make_shared<browser_state>();
    w->browser->info = *browse;
    w->browser->title = read_text(browse->lpszTitle);
    w->browser->info.lpszTitle = nullptr;
    LONG x = (GetSystemMetrics(SM_CXSCREEN) - 320) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - 400) / 2;
    w->rect = RECT{x, y, x + 320, y + 400};
    w->visible = true;
    notify(browser, change::created);
    if (browse->lpfn)
        browse->lpfn(browser, BFFM_INITIALIZED, 0, browse->lParam);
    LPITEMIDLIST result = nullptr;
    // The BFFM_INITIALIZED callback may already have destroyed the window, so the modal loop runs
    // only if the window still exists.
    if (find(browser)) {
        run_modal(browser, browse->hwndOwner, describe(browser));
        if (browser_state* b = browser_of(browser); b && b->chosen) {
            result = new_item(b->selection, !b->selection_virtual);
            if (browse->pszDisplayName) {
                // For a real path, the display name is the part after the last backslash. A
                // virtual item's name is used whole.
                std::string name = b->selection_virtual ? b->selection : b->selection.substr(
                    b->selection.find_last_of('\\') == std::string::npos ? 0 : b->selection.find_last_of('\\') + 1);
                copy_out(name, browse->pszDisplayName, MAX_PATH);
            }
        }
    }
    browse->iImage = 0;
    // The window is destroyed on every path. The result is null unless OK was chosen.
    DestroyWindow(browser);
    return result;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST item, LPSTR path) {
    auto* i = const_cast<model_item_list_tag*>(item);
    if (!path)
        return FALSE;
    // Unknown or freed items, virtual items and paths of MAX_PATH characters or more give an empty
    // string and FALSE.
    if (!live_items().count(i) || !i->has_path || i->path.size() >= MAX_PATH) {
        path[0] = '\0';
        return FALSE;
    }
    copy_out(i->path, path, MAX_PATH);
    return TRUE;
}

void ILFree(LPITEMIDLIST item) {
    // Deletes only registered items, so a second free or a foreign pointer is ignored.
    if (live_items().erase(item))
        delete item;
}

namespace quillon::ui {

// Copies the browser's current state into view, and returns false for anything that is not a
// folder browser.
bool browser_state_of(HWND browser, browser_view& view) {
    browser_state* b = browser_of(browser);
    if (!b)
        return false;
    view = browser_view{b->title, b->info.ulFlags, b->selection, b->status, b->ok_enabled};
    return true;
}

namespace input {

bool browser_select(HWND browser, const std::string& path, bool virtual_item) {
    window_state* w = find(browser);
    // Refused for disabled or already ended browsers.
    if (!w || !w->enabled || !browser_of(browser) || w->ended)
        return false;
    set_selection(browser, path, virtual_item);
    return true;
}

bool browser_end(HWND browser, bool ok) {
    window_state* w = find(browser);
    browser_state* b = browser_of(browser);
    // Cancel is always accepted on a live, enabled, unended browser. OK also needs the OK button
    // enabled and a selection that is either virtual or non-empty.
    if (!b || !w->enabled || w->ended || (ok && (!b->ok_enabled || (b->selection.empty() && !b->selection_virtual))))
        return false;
    b->chosen = ok;
    w->ended = true;
    w->end_result = ok ? IDOK : IDCANCEL;
    return true;
}

}  // namespace input

}  // namespace quillon::ui
