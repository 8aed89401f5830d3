/*
 * Drives the headless dialog model through its Win32 entry points and checks both sides of each
 * exchange. Each test makes a headless_dialogs, scripts an answer or a cancel on its face before
 * calling the common-dialog, folder-browser or drop function, then checks what was written back
 * into the caller's record and the request the face recorded. Each scripted answer serves the call
 * that follows it, so a later call with nothing scripted goes unanswered. capture_failures is
 * called before calls expected to be refused or unanswered, and the failures list then counts
 * them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialog_testing.h"
#include "win_commdlg.h"

using namespace quillon::ui;

namespace {

// Builds a zeroed record with only the struct size, the file buffer and its capacity set; the
// tests treat the default size of 88 as accepted and 60 as rejected.
OPENFILENAMEA open_record(char* file, DWORD size, DWORD struct_size = 88) {
    OPENFILENAMEA ofn{};
    ofn.lStructSize = struct_size;
    ofn.lpstrFile = file;
    ofn.nMaxFile = size;
    return ofn;
}

TEST(FileDialogs, SaveTakesTheScriptedPathAndAddsTheDefaultExtension) {
    headless_dialogs dialogs;
    // The scripted path has no extension, so lpstrDefExt supplies ".pdf" on return.
    dialogs.face.on_save_file("C:\\out\\report");
    char file[260] = "Report";
    char title[260] = "";
    OPENFILENAMEA ofn = open_record(file, sizeof file);
    ofn.lpstrFilter = "PDF File (*.pdf)\0*.pdf\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY;
    ofn.lpstrDefExt = "pdf";
    ASSERT_TRUE(GetSaveFileNameA(&ofn));
    EXPECT_STREQ(file, "C:\\out\\report.pdf");
    EXPECT_STREQ(title, "report.pdf");
    // In "C:\out\report.pdf" the name starts after "C:\out\" (index 7), and the extension starts
    // after "report." (index 14).
    EXPECT_EQ(ofn.nFileOffset, 7);
    EXPECT_EQ(ofn.nFileExtension, 14);
    const file_dialog_request& r = dialogs.face.file_dialogs().at(0);
    EXPECT_TRUE(r.save);
    // The request keeps what the buffer held before the call, so initial_file is the caller's
    // "Report", not the scripted answer.
    EXPECT_EQ(r.initial_file, "Report");
    EXPECT_EQ(r.title, "");
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters[0].text, "PDF File (*.pdf)");
    EXPECT_EQ(r.filters[0].pattern, "*.pdf");
}

TEST(FileDialogs, CancelAndBadRecordsAreFailuresWithTheirReason) {
    headless_dialogs dialogs;
    char file[16] = "keep";
    dialogs.face.on_file_cancel();
    OPENFILENAMEA ofn = open_record(file, sizeof file, OPENFILENAME_SIZE_VERSION_400);
    // A cancel is a failure with extended error 0, and the buffer keeps its old contents.
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_STREQ(file, "keep");

    OPENFILENAMEA bad = open_record(file, sizeof file, 60);
    EXPECT_FALSE(GetOpenFileNameA(&bad));
    // A bad struct size is refused before any dialog is recorded, so the list still holds only the
    // cancelled call.
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
    EXPECT_TRUE(dialogs.face.file_dialogs().size() == 1);

    // A path longer than the buffer: nothing written but the size needed.
    dialogs.face.on_save_file("C:\\a\\very\\long\\path.pdf");
    OPENFILENAMEA small = open_record(file, sizeof file);
    EXPECT_FALSE(GetSaveFileNameA(&small));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    WORD needed = 0;
    // The needed size comes back as a WORD in the first two bytes; memcpy reads it without
    // assuming the char buffer is aligned. The path has 23 characters, plus one for the
    // terminator, giving 24.
    std::memcpy(&needed, file, 2);
    EXPECT_EQ(needed, 24);
    EXPECT_STREQ(file + 4, "");  // the rest of "keep" is untouched
}

TEST(FileDialogs, SeveralOpenedFilesComeAsFolderThenNames) {
    headless_dialogs dialogs;
    dialogs.face.on_open_files({"C:\\docs\\a.doc", "C:\\docs\\b.txt"});
    char file[64];
    // Filling with 'x' shows exactly where the written list stops.
    std::memset(file, 'x', sizeof file);
    file[0] = 0;
    OPENFILENAMEA ofn = open_record(file, sizeof file);
    ofn.lpstrFilter = "All Files\0*.*\0Word Files\0*.doc;*.rtf\0";
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST;
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    // Layout is folder, NUL, each name and its NUL, then a closing NUL: 8 + 6 + 6 + 1 = 21 bytes,
    // so byte 21 is still 'x'.
    EXPECT_EQ(std::string(file, 22), std::string("C:\\docs\0a.doc\0b.txt\0\0x", 22));
    // nFileOffset points at the first name, just past "C:\docs" and its NUL.
    EXPECT_EQ(ofn.nFileOffset, 8);
    EXPECT_TRUE(dialogs.face.file_dialogs().at(0).multiple);
    EXPECT_EQ(dialogs.face.file_dialogs().at(0).filters.size(), 2u);

    // Files outside the mapped drives come as host paths, with the host's separator.
    dialogs.face.on_open_files({"/home/u/docs/a.doc", "/home/u/docs/b.txt"});
    ASSERT_TRUE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(std::string(file, 26), std::string("/home/u/docs\0a.doc\0b.txt\0\0", 26));
    // "/home/u/docs" is 12 characters, so the first name starts at 13.
    EXPECT_EQ(ofn.nFileOffset, 13);

    dialogs.capture_failures();
    // The files are in different folders, so they can't be written as one folder plus names; the
    // call fails and the failure is captured.
    dialogs.face.on_open_files({"C:\\docs\\a.doc", "D:\\b.doc"});
    EXPECT_FALSE(GetOpenFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_INVALIDFILENAME);
    EXPECT_EQ(dialogs.failures.size(), 1u);
}

TEST(FileDialogs, UnansweredDialogsFailLoudly) {
    headless_dialogs dialogs;
    dialogs.capture_failures();
    char file[16] = "";
    OPENFILENAMEA ofn = open_record(file, sizeof file);
    // Nothing is scripted, so both the save call and the colour call end in CDERR_DIALOGFAILURE
    // and each adds one captured failure.
    EXPECT_FALSE(GetSaveFileNameA(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_DIALOGFAILURE);
    COLORREF custom[16] = {};
    CHOOSECOLORW cc{sizeof cc, nullptr, nullptr, RGB(1, 2, 3), custom, CC_RGBINIT, 0, nullptr, nullptr};
    EXPECT_FALSE(ChooseColorW(&cc));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_DIALOGFAILURE);
    EXPECT_EQ(dialogs.failures.size(), 2u);
}

TEST(ColorDialog, ChosenColourReplacesTheResultCancelKeepsIt) {
    headless_dialogs dialogs;
    COLORREF custom[16] = {};
    custom[3] = RGB(9, 9, 9);
    CHOOSECOLORW cc{sizeof cc, nullptr, nullptr, RGB(1, 2, 3), custom,
                    CC_RGBINIT | CC_FULLOPEN | CC_ANYCOLOR, 0, nullptr, nullptr};
    dialogs.face.on_choose_color(RGB(200, 0, 10));
    ASSERT_TRUE(ChooseColorW(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(200, 0, 10));
    const color_request& r = dialogs.face.color_dialogs().at(0);
    EXPECT_EQ(r.initial, RGB(1, 2, 3));
    // The request copies the caller's custom colour table, so slot 3 is visible to the face.
    EXPECT_EQ(r.custom.at(3), RGB(9, 9, 9));
    dialogs.face.on_choose_color_cancel();
    EXPECT_FALSE(ChooseColorW(&cc));
    // A cancel leaves rgbResult at the previous pick.
    EXPECT_EQ(cc.rgbResult, RGB(200, 0, 10));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    CHOOSECOLORW no_table = cc;
    no_table.lpCustColors = nullptr;
    // Without a custom colour table the record is refused with CDERR_INITIALIZATION.
    EXPECT_FALSE(ChooseColorW(&no_table));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
}

// The folder browser's callback as an owner of the browser would write it.
struct browse_data {
    // Path the callback selects and shows as status text when the browser initialises.
    std::string initial;
    // Each message the callback saw, in order, so the test can check the sequence.
    std::vector<std::string> events;
};

// Called with the BROWSEINFO lParam as data; on BFFM_INITIALIZED it sets the selection and status,
// which itself produces the first BFFM_SELCHANGED, then logs each later selection by its path.
int browse_callback(HWND browser, UINT message, LPARAM lparam, LPARAM data) {
    auto* d = reinterpret_cast<browse_data*>(data);
    if (message == BFFM_INITIALIZED) {
        d->events.push_back("init");
        SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, LPARAM(d->initial.c_str()));
        SendMessageA(browser, BFFM_SETSTATUSTEXTA, 0, LPARAM(d->initial.c_str()));
    } else if (message == BFFM_SELCHANGED) {
        char path[MAX_PATH] = "";
        SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lparam), path);
        d->events.push_back(std::string("changed:") + path);
    }
    return 0;
}

TEST(FolderBrowser, CallbackSeesTheBrowserAndTheChosenItemHasItsPath) {
    headless_dialogs dialogs;
    browse_data data{"C:\\out", {}};
    // The driver runs while the browser is open, after the callback's init, so the view already
    // shows the selection and status set there.
    dialogs.face.on_browse_folder([](folder_driver& f) {
        EXPECT_EQ(f.view().selection, "C:\\out");
        EXPECT_EQ(f.view().status, "C:\\out");
        EXPECT_EQ(f.view().title, "Select Directory");
        EXPECT_EQ(f.view().flags, BIF_BROWSEINCLUDEFILES | BIF_DONTGOBELOWDOMAIN);
        EXPECT_TRUE(f.select("D:\\reports\\june.pdf"));
        EXPECT_TRUE(f.ok());
    });
    char name[MAX_PATH] = "";
    BROWSEINFOA bi{nullptr, nullptr, name, "Select Directory", BIF_BROWSEINCLUDEFILES | BIF_DONTGOBELOWDOMAIN,
                   browse_callback, LPARAM(&data), 0};
    LPITEMIDLIST item = SHBrowseForFolderA(&bi);
    ASSERT_NE(item, nullptr);
    char path[MAX_PATH];
    EXPECT_TRUE(SHGetPathFromIDListA(item, path));
    EXPECT_STREQ(path, "D:\\reports\\june.pdf");
    // pszDisplayName receives only the last component of the chosen path.
    EXPECT_STREQ(name, "june.pdf");
    ILFree(item);
    EXPECT_EQ(data.events,
              (std::vector<std::string>{"init", "changed:C:\\out", "changed:D:\\reports\\june.pdf"}));
    // The browser's window is gone once the call returns.
    EXPECT_TRUE(top_level_windows().empty());
}

TEST(FolderBrowser, CancelAndItemsWithoutAPath) {
    headless_dialogs dialogs;
    dialogs.face.on_browse_folder([](folder_driver& f) { EXPECT_TRUE(f.cancel()); });
    BROWSEINFOA bi{};
    EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr);

    dialogs.face.on_browse_folder([](folder_driver& f) {
        // A virtual item is selectable but has no file-system path.
        EXPECT_TRUE(f.select_virtual("Printers"));
        EXPECT_TRUE(f.ok());
    });
    LPITEMIDLIST item = SHBrowseForFolderA(&bi);
    ASSERT_NE(item, nullptr);
    char path[MAX_PATH] = "junk";
    EXPECT_FALSE(SHGetPathFromIDListA(item, path));
    // A failed path lookup still clears the caller's buffer.
    EXPECT_STREQ(path, "");
    ILFree(item);
    EXPECT_FALSE(SHGetPathFromIDListA(item, path));  // a freed item is no item

    dialogs.capture_failures();
    EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr);  // nobody answers
    EXPECT_EQ(dialogs.failures.size(), 1u);
}

TEST(DroppedFiles, OnlyWindowsThatAcceptThemGetThem) {
    headless_dialogs dialogs;
    static const resource_table table{{{500, "Panel", 200, 200, "MS Sans Serif", 8, WS_POPUP, {},
                                        template_units::pixels}}, {}, {}};
    HINSTANCE module = reinterpret_cast<HINSTANCE>(0x7000);
    register_resources(module, &table);
    // Static because the dialog procedure is a capture-less lambda turned into a function pointer;
    // cleared so each run starts empty.
    static std::vector<std::string> got;
    got.clear();
    HWND panel = CreateDialogParamA(module, MAKEINTRESOURCEA(500), nullptr,
                                    [](HWND, UINT m, WPARAM w, LPARAM) -> INT_PTR {
                                        if (m != WM_DROPFILES)
                                            return FALSE;
                                        HDROP drop = reinterpret_cast<HDROP>(w);
                                        // Index 0xFFFFFFFF asks for the file count instead of a
                                        // name.
                                        UINT n = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
                                        for (UINT i = 0; i < n; ++i) {
                                            char name[8];
                                            UINT len = DragQueryFileA(drop, i, nullptr, 0);
                                            // The 8-byte buffer holds 7 characters and a NUL, so
                                            // "C:\a.doc" (length 8) comes back as "C:\a.do" and
                                            // "C:\docs\long name.txt" (length 21) as "C:\docs",
                                            // each copy being 7.
                                            UINT copied = DragQueryFileA(drop, i, name, sizeof name);
                                            got.push_back(std::string(name) + "/" + std::to_string(len) + "/" +
                                                          std::to_string(copied));
                                        }
                                        // An index one past the last file returns 0.
                                        got.push_back(std::to_string(DragQueryFileA(drop, n, nullptr, 0)));
                                        DragFinish(drop);
                                        return TRUE;
                                    },
                                    0);
    ASSERT_NE(panel, nullptr);
    ShowWindow(panel, SW_SHOW);
    dialogs.capture_failures();
    dialog_driver d(panel);
    // The panel hasn't called DragAcceptFiles yet, so the drop is refused and the procedure never
    // runs.
    EXPECT_FALSE(d.drop({"C:\\a.doc"}));
    DragAcceptFiles(panel, TRUE);
    EXPECT_TRUE(d.drop({"C:\\a.doc", "C:\\docs\\long name.txt"}));
    EXPECT_EQ(got, (std::vector<std::string>{"C:\\a.do/8/7", "C:\\docs/21/7", "0"}));
}

}  // namespace
