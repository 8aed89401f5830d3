/*
 * Tests BrowseForFolder and FolderDialog against a headless dialog host. Each test registers
 * handlers with on_browse_folder that act as the user when a browser opens: they read its view
 * (title, flags, selection, status), then select, press OK or cancel. A table of cases covers
 * choosing, cancelling, items without a path and buffers that are too small. Other tests check
 * that setters change nothing while the dialog is open and that title numbers below 1 are refused.
 */
#include "folder_browser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs/dialog_testing.h"

using namespace quillon::ui;

namespace {

// One scenario per row. `result` is BrowseForFolder's expected return, and the three `shown_`
// fields are what the browser displayed when it opened.
struct browse_case {
    const char* what;
    const char* title;                        // given to BrowseForFolder
    std::string initial;                      // given to BrowseForFolder
    std::function<void(folder_driver&)> act;  // the user, after the browser opened
    size_t out_size;
    int result;
    std::string out;                          // what the caller's buffer holds afterwards
    std::string shown_title;
    std::string shown_selection;              // the selection when the browser opened
    std::string shown_status;
};

// The buffer is prefilled with kUntouched, so still reading it afterwards proves nothing was
// written. kTooLong has 303 characters, more than MAX_PATH, so SetInitialFolder refuses it.
const std::string kUntouched = "untouched";
const std::string kTooLong = "C:\\" + std::string(300, 'x');

// Plays a user who selects `path` and presses OK; both steps must succeed.
std::function<void(folder_driver&)> choose(const std::string& path) {
    return [path](folder_driver& f) {
        EXPECT_TRUE(f.select(path));
        EXPECT_TRUE(f.ok());
    };
}

TEST(BrowseForFolder, ChoosesCancelsAndRefusesWhatDoesNotFit) {
    const std::vector<browse_case> cases = {
        {"a folder, starting at the initial one", nullptr, "C:\\docs",
         [](folder_driver& f) {
             EXPECT_TRUE(f.select("C:\\out"));
             EXPECT_EQ(f.view().status, "C:\\out");  // the status follows the selection
             EXPECT_TRUE(f.ok());
         },
         260, 1, "C:\\out", "Select Directory", "C:\\docs", "C:\\docs"},
        {"a file, under the given title", "Pick one", "", choose("C:\\out\\a.pdf"), 260, 1, "C:\\out\\a.pdf",
         "Pick one", "", ""},
        {"cancelled", "", "C:\\docs", [](folder_driver& f) { EXPECT_TRUE(f.cancel()); }, 260, 0, kUntouched,
         "Select Directory", "C:\\docs", "C:\\docs"},
        {"an item without a path", nullptr, "",
         [](folder_driver& f) {
             // An item with no file-system path, so the call returns 0 even after OK.
             EXPECT_TRUE(f.select_virtual("Printers"));
             EXPECT_TRUE(f.ok());
         },
         260, 0, kUntouched, "Select Directory", "", ""},
        {"an initial folder too long to hold opens with no selection", nullptr, kTooLong, choose("C:\\y"), 260, 1,
         "C:\\y", "Select Directory", "", ""},
        {"a path longer than the caller's buffer", nullptr, "", choose("C:\\a\\long\\folder"), 16, 0, kUntouched,
         "Select Directory", "", ""},
        {"a path that fits the caller's buffer exactly", nullptr, "", choose("C:\\a\\long\\folde"), 16, 1,
         "C:\\a\\long\\folde", "Select Directory", "", ""},
        {"a path longer than any path", nullptr, "", choose("C:\\" + std::string(270, 'z')), 512, 0, kUntouched,
         "Select Directory", "", ""},
    };
    // In the rows, "C:\a\long\folde" is 15 characters and fits a 16-byte buffer together with its
    // NUL, while "C:\a\long\folder" needs 17 bytes and is refused. The 273-character path is
    // expected to fail even with 512 bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        headless_dialogs dialogs;
        browser_view opened{};
        dialogs.face.on_browse_folder([&](folder_driver& f) {
            opened = f.view();
            c.act(f);
        });
        // The buffer is out_size + 8 bytes of '#', so the byte at out[out_size] shows whether
        // anything was written past the size passed in.
        std::vector<char> out(c.out_size + 8, '#');
        std::copy(kUntouched.begin(), kUntouched.end(), out.begin());
        out[kUntouched.size()] = '\0';
        EXPECT_EQ(BrowseForFolder(nullptr, c.title, c.initial.c_str(), out.data(), c.out_size), c.result);
        EXPECT_EQ(std::string(out.data()), c.out);
        EXPECT_EQ(out[c.out_size], '#');  // nothing written past the buffer
        EXPECT_EQ(opened.title, c.shown_title);
        EXPECT_EQ(opened.flags, BIF_BROWSEINCLUDEFILES | BIF_DONTGOBELOWDOMAIN);
        EXPECT_EQ(opened.selection, c.shown_selection);
        EXPECT_EQ(opened.status, c.shown_status);
        // Each case must leave no window open.
        EXPECT_TRUE(top_level_windows().empty());
    }
}

// Tries every setter while its dialog is open.
class meddling_dialog : public FolderDialog {
public:
    using FolderDialog::FolderDialog;

protected:
    // OnInitialized runs while window_ is set, so these three calls must be ignored. The base call
    // still selects the initial folder.
    void OnInitialized() override {
        SetTitle("changed");
        SetTitleNumber(99);
        SetFlags(BIF_RETURNONLYFSDIRS);
        FolderDialog::OnInitialized();
    }
};

TEST(FolderDialog, SettersChangeNothingWhileTheDialogIsOpen) {
    headless_dialogs dialogs;
    meddling_dialog dialog(nullptr, 42);
    dialog.SetFlags(BIF_DONTGOBELOWDOMAIN);
    EXPECT_TRUE(dialog.SetInitialFolder("C:\\start"));
    std::vector<browser_view> seen;
    for (int i = 0; i < 2; ++i)
        dialogs.face.on_browse_folder([&](folder_driver& f) {
            seen.push_back(f.view());
            EXPECT_TRUE(f.ok());
        });
    EXPECT_TRUE(dialog.DoModal());
    // OK with the initial selection unchanged returns the initial folder as the path.
    EXPECT_STREQ(dialog.GetPath(), "C:\\start");
    EXPECT_TRUE(dialog.DoModal());
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& view : seen) {
        // Both runs show the constructor's title and the flags set before opening, so the changes
        // attempted during the first run did not carry over into the second.
        EXPECT_EQ(view.title, "42");
        EXPECT_EQ(view.flags, BIF_DONTGOBELOWDOMAIN);
        EXPECT_EQ(view.selection, "C:\\start");
    }
    // Closed again: the setters work.
    dialog.SetTitle("now");
    dialogs.face.on_browse_folder([&](folder_driver& f) {
        EXPECT_EQ(f.view().title, "now");
        EXPECT_TRUE(f.cancel());
    });
    EXPECT_FALSE(dialog.DoModal());
}

TEST(FolderDialog, TitleNumbersBelowOneAreRefused) {
    headless_dialogs dialogs;
    // A title number of 0 leaves the title empty.
    FolderDialog dialog(nullptr, 0);
    EXPECT_FALSE(dialog.SetTitleNumber(0));
    EXPECT_FALSE(dialog.SetTitleNumber(-5));
    // INT_MAX is accepted and its ten digits fit.
    EXPECT_TRUE(dialog.SetTitleNumber(2147483647));
    EXPECT_FALSE(dialog.SetInitialFolder(kTooLong.c_str()));
    dialogs.face.on_browse_folder([&](folder_driver& f) {
        EXPECT_EQ(f.view().title, "2147483647");
        EXPECT_EQ(f.view().selection, "");  // the refused initial folder is not selected
        EXPECT_TRUE(f.cancel());
    });
    EXPECT_FALSE(dialog.DoModal());
}

}  // namespace
