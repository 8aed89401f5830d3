// The folder browser of the output pages: a small class pair over the shell's folder dialog that
// routes the dialog's callback to virtual operations, and BrowseForFolder, which the pages call.
#pragma once

#include <cstddef>

#include "platform/dialogs/win_commdlg.h"

// Owns the folder dialog's parameters and hands its callback to the virtual operations below.
class FolderDialogBase {
public:
    // No root (null) is the desktop. The title is `title_number` in decimal when it is 1 or more.
    FolderDialogBase(HWND owner, LPCITEMIDLIST root, int title_number);
    virtual ~FolderDialogBase() = 0;
    FolderDialogBase(const FolderDialogBase&) = delete;
    FolderDialogBase& operator=(const FolderDialogBase&) = delete;

    // Each does nothing while the dialog is open.
    void SetOwner(HWND owner);
    void SetRoot(LPCITEMIDLIST root);
    void SetTitle(const char* title);  // up to 255 characters are kept
    void SetFlags(UINT flags);         // BIF_ bits

    // The title becomes the decimal text of n (n of 1 or more: true); below 1 nothing changes.
    bool SetTitleNumber(int n);

    // The chosen folder's path after a DoModal that returned true.
    const char* GetPath() const { return path_; }

    // Runs the dialog: true when the user chose an item that has a file-system path.
    bool DoModal();

    // While the dialog is open: selects `path`; shows `text` as its status line.
    void SetSelection(const char* path);
    void SetStatusText(const char* text);

protected:
    virtual void OnInitialized() {}
    virtual void OnSelChanged(LPCITEMIDLIST item) { (void)item; }

private:
    friend int BrowseCallback(HWND dialog, UINT message, LPARAM lparam, LPARAM data);

    BROWSEINFOA info_{};
    char title_[256] = {};     // text above the tree
    char path_[MAX_PATH] = {};  // the chosen item's path (also the display-name buffer)
    HWND window_ = nullptr;    // the open dialog, null whenever none is open
};

// Opens the dialog at an initial folder and shows the selected item's path as its status.
class FolderDialog : public FolderDialogBase {
public:
    FolderDialog(HWND owner, int title_number);
    ~FolderDialog() override;

    // The folder selected when the dialog opens. A path of MAX_PATH characters or more does not
    // fit: it is refused (false) and the dialog opens with no selection.
    bool SetInitialFolder(const char* path);

protected:
    void OnInitialized() override;
    void OnSelChanged(LPCITEMIDLIST item) override;

private:
    char initial_[MAX_PATH] = {};  // empty: the dialog's default place
};

// The dialog's callback; `data` is the FolderDialogBase. Always 0.
int BrowseCallback(HWND dialog, UINT message, LPARAM lparam, LPARAM data);

// Lets the user choose a folder or a file, starting at `initial` (null or empty: the default
// place) under `title` (null or empty: "Select Directory"). 1 when an item with a path was chosen
// and its path fits `out` (NUL included): the path is copied there. 0 otherwise, `out` untouched.
int BrowseForFolder(HWND owner, const char* title, const char* initial, char* out, size_t out_size);
