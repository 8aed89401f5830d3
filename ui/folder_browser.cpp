/*
 * Wraps the shell's folder-browse dialog. The constructor points a BROWSEINFOA's title and
 * display-name buffers at the object's own arrays and passes `this` as the callback's data.
 * BrowseCallback stores the open dialog's window in window_ and sends the start and
 * selection-change messages to the virtual OnInitialized and OnSelChanged. A non-null window_
 * marks the dialog as open: while it is set the setters are ignored and SetSelection and
 * SetStatusText act, and DoModal clears it again. BrowseForFolder sets up one FolderDialog, runs
 * it and copies the chosen path out.
 */
#include "folder_browser.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr char DEFAULT_TITLE[] = "Select Directory";

// Copies `text` into `buffer` when it fits with its NUL; false, buffer untouched, when not.
bool copy_fitting(const char* text, char* buffer, size_t size) {
    // A null text counts as empty. The text fits only when length < size: a 16-byte buffer holds
    // at most 15 characters and the NUL, and a size of 0 refuses everything without writing.
    size_t length = text ? std::strlen(text) : 0;
    if (length >= size)
        return false;
    if (length)
        std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return true;
}

}  // namespace

FolderDialogBase::FolderDialogBase(HWND owner, LPCITEMIDLIST root, int title_number) {
    info_.hwndOwner = owner;
    info_.pidlRoot = root;
    // This runs while window_ is still null, so SetTitle takes effect. A title_number below 1
    // leaves title_ empty.
    SetTitleNumber(title_number);
    info_.lpszTitle = title_;
    // The dialog reads title_ and writes the display name into path_ in place, so a title set
    // between runs shows on the next DoModal.
    info_.pszDisplayName = path_;
    info_.lpfn = BrowseCallback;
    info_.lParam = reinterpret_cast<LPARAM>(this);
}

FolderDialogBase::~FolderDialogBase() = default;

void FolderDialogBase::SetOwner(HWND owner) {
    if (!window_)
        info_.hwndOwner = owner;
}

void FolderDialogBase::SetRoot(LPCITEMIDLIST root) {
    if (!window_)
        info_.pidlRoot = root;
}

void FolderDialogBase::SetTitle(const char* title) {
    if (window_)
        return;
    // Anything past 255 characters is cut off and a null title becomes empty.
    std::snprintf(title_, sizeof title_, "%s", title ? title : "");
}

void FolderDialogBase::SetFlags(UINT flags) {
    if (!window_)
        info_.ulFlags = flags;
}

bool FolderDialogBase::SetTitleNumber(int n) {
    if (n < 1)
        return false;
    char text[16];
    // 16 bytes hold any int, for example 2147483647, which has ten digits.
    std::snprintf(text, sizeof text, "%d", n);
    SetTitle(text);
    return true;
}

bool FolderDialogBase::DoModal() {
    LPITEMIDLIST item = SHBrowseForFolderA(&info_);
    bool chosen = false;
    if (item) {
        // Items that have no file-system path make this fail, so DoModal returns false for them
        // even though the user pressed OK.
        chosen = SHGetPathFromIDListA(item, path_) != FALSE;
        ILFree(item);
    }
    // Clearing window_ makes the setters work again and makes SetSelection and SetStatusText do
    // nothing until the next run.
    window_ = nullptr;
    return chosen;
}

void FolderDialogBase::SetSelection(const char* path) {
    if (window_)
        SendMessageA(window_, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(path));
}

void FolderDialogBase::SetStatusText(const char* text) {
    if (window_)
        SendMessageA(window_, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(text));
}

int BrowseCallback(HWND dialog, UINT message, LPARAM lparam, LPARAM data) {
    auto* self = reinterpret_cast<FolderDialogBase*>(data);
    if (!self)
        return 0;
    // window_ is set on every message, so it is already set by the time OnInitialized runs.
    self->window_ = dialog;
    if (message == BFFM_INITIALIZED)
        self->OnInitialized();
    else if (message == BFFM_SELCHANGED)
        self->OnSelChanged(reinterpret_cast<LPCITEMIDLIST>(lparam));
    return 0;
}

FolderDialog::FolderDialog(HWND owner, int title_number) : FolderDialogBase(owner, nullptr, title_number) {}

FolderDialog::~FolderDialog() = default;

bool FolderDialog::SetInitialFolder(const char* path) {
    if (copy_fitting(path, initial_, sizeof initial_))
        return true;
    // Clearing it stops an earlier initial folder from staying in place after a refusal.
    initial_[0] = '\0';
    return false;
}

void FolderDialog::OnInitialized() {
    if (!initial_[0])
        return;  // the dialog's default place, nothing selected
    SetSelection(initial_);
    SetStatusText(initial_);
}

void FolderDialog::OnSelChanged(LPCITEMIDLIST item) {
    char path[MAX_PATH] = {};
    // A selection with no path empties the status line.
    if (!SHGetPathFromIDListA(item, path))
        path[0] = '\0';
    SetStatusText(path);
}

int BrowseForFolder(HWND owner, const char* title, const char* initial, char* out, size_t out_size) {
    auto dialog = std::make_unique<FolderDialog>(owner, 0);
    dialog->SetTitle(title && *title ? title : DEFAULT_TITLE);
    if (initial && *initial)
        dialog->SetInitialFolder(initial);
    dialog->SetFlags(BIF_BROWSEINCLUDEFILES | BIF_DONTGOBELOWDOMAIN);
    // `!out` is checked first, so a null buffer returns 0 without showing the dialog.
    if (!out || !dialog->DoModal())
        return 0;
    // A path that does not fit gives 0 and leaves `out` untouched.
    return copy_fitting(dialog->GetPath(), out, out_size) ? 1 : 0;
}
