/*
 * Drives the printer's document sheet through DocumentPropertiesA with a scripted dialog face, and
 * checks what its Output page, its batch Output page, the e-mail settings dialog and the path
 * helpers store and create. Each test first registers its answers for the sheet, dialogs, browsers
 * and message boxes, then calls show_document_sheet, which runs those answers in the order the
 * page opens its windows. Results are read back from the stored settings and from the host file
 * system, with drive paths turned into host paths by host(). Snapshots add the e-mail body file as
 * "(body)", so changed_values can show that exactly the expected values changed.
 */
#include "output_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "batch_handshake.h"
#include "oem_ui.h"
#include "platform/dialogs/dialog_testing.h"
#include "platform/drive_map.h"
#include "platform/spooler.h"
#include "settings/settings_store.h"
#include "settings_sheet_testing.h"

using namespace quillon::ui;

namespace {

using quillon::ui_testing::settings_snapshot;

// The tests read the e-mail body from this file; stored_settings adds its contents under "(body)".
constexpr char kBodyFile[] = "C:\\Windows\\System32\\vl_EmailMessage.ini";
// The warnings the auto-save page and the batch page must show when Apply refuses a path;
// apply_typed_path expects one of them for each refusal.
constexpr char kAutoSaveMessage[] = "The output directory or file is invalid,\nAutoSave will be disabled !";
constexpr char kBatchMessage[] =
    "The output directory or file is invalid,\n'Save to following directory' will be disabled !";

// ---------------------------------------------------------------- what is stored

std::string host(const std::string& path) { return quillon::host_path(path).value_or(""); }


// These helpers map a drive path to its host path first, so a test can check the disk where the
// page wrote.
bool is_folder(const std::string& path) { return std::filesystem::is_directory(host(path)); }
bool exists(const std::string& path) { return std::filesystem::exists(host(path)); }

// Creates the parent folders first and then writes a one-character file, so a path can be judged
// against a real file on disk.
void make_file(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(host(path)).parent_path());
    std::ofstream(host(path)) << "x";
}

// Reads in binary mode so that "\r\n" line ends are compared exactly as they were written.
std::string file_text(const std::string& path) {
    std::ifstream in(host(path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string stored_text(const char* name) { return quillon::ui_testing::stored_settings()[name]; }

// A value that is not a number makes std::stoi throw, which fails the test.
int stored_number(const char* name) { return std::stoi(quillon::ui_testing::stored_settings()[name]); }

// Every value of the settings key, and the e-mail body file as "(body)".
settings_snapshot stored_settings() {
    // This unqualified name hides the library's snapshot, which holds only the settings key;
    // adding the body file lets a comparison catch a changed e-mail body too.
    settings_snapshot all = quillon::ui_testing::stored_settings();
    all["(body)"] = file_text(kBodyFile);
    return all;
}

// The names of the values that differ between two snapshots.
std::vector<std::string> changed_values(const settings_snapshot& before, const settings_snapshot& after) {
    // Keeps only the names, in the order changed_settings yields them; the expected lists below
    // are in byte order, so "(body)" comes before "E…" and "OutPut…" comes before "Output…"
    // because 'P' sorts before 'p'.
    std::vector<std::string> names;
    for (const auto& [name, value] : quillon::ui_testing::changed_settings(before, after))
        names.push_back(name);
    return names;
}

// Changes the stored settings before a sheet opens.
void store(const std::function<void(PrinterSettings&)>& change) {
    // Loads the record, lets `change` edit it in place and saves it, so a sheet opened afterwards
    // starts from the changed values.
    LoadSettings();
    change(ProcessSettings());
    SaveSettings();
}

// Copies `text` with its terminator into a fixed char field. The ASSERT only returns from this
// function, so a text that is too long fails the test while the caller carries on with the field
// unchanged.
void copy_text(char* field, size_t size, const std::string& text) {
    ASSERT_LT(text.size(), size);
    std::memcpy(field, text.c_str(), text.size() + 1);
}
// Takes the size from the array type, so callers need not pass it.
template <size_t N>
void copy_text(char (&field)[N], const std::string& text) { copy_text(field, N, text); }

// The id of the dialog template the page was made from; the tests use it to tell the Output page
// from the batch page.
int template_of(const dialog_driver& page) { return window_of(page.hwnd())->id; }

// The printer's document sheet, as the plug-in makes it through DocumentPropertiesA, with its
// second page (Output, or batch Output in the control panel's sheet) shown.
class OutputPages : public quillon::ui_testing::SettingsSheet {
protected:
    // The user's work in the next sheet, on its output page.
    void on_output_sheet(std::function<void(sheet_driver&)> act) {
        // Registers the handler now; it runs only when show_document_sheet opens the sheet.
        dialogs.face.on_sheet([act](sheet_driver& s) {
            // Index 1 is the sheet's second page. If it cannot be selected, the ASSERT leaves the
            // lambda and `act` is skipped.
            ASSERT_TRUE(s.select_page(1));
            act(s);
        });
    }
    // Opens the sheet modally for `printer`, with no window and no input or output DEVMODE. The
    // tests expect IDOK once Apply or OK has stored something, even when Cancel closed the sheet
    // afterwards, and IDCANCEL otherwise.
    long show_document_sheet() { return DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, DM_IN_PROMPT); }

    // A sheet in which the user chooses the automatic mode `auto_radio`, types `typed` into the
    // path edit and applies. A path the page refuses must bring its warning `message` once and
    // turn the page back to asking (`ask_radio`). The edit holds typing to the path's field; a
    // longer text is put in as a face that does not keep to that limit (GTK's) lets it in.
    void apply_typed_path(int ask_radio, int auto_radio, int edit, const std::string& typed, bool refused,
                          const char* message) {
        // The answer has to be queued before the sheet opens, because the warning comes during
        // Apply.
        if (refused)
            dialogs.face.on_message_box(message, IDOK);
        // Counting first lets the check below demand exactly one new warning for a refusal and
        // none for an accepted path.
        size_t messages = dialogs.face.message_boxes().size();
        // Capturing by reference works because the handler runs inside show_document_sheet below,
        // while these locals still exist.
        on_output_sheet([&](sheet_driver& s) {
            dialog_driver p = s.page();
            EXPECT_TRUE(p.click(auto_radio));
            if (typed.size() < 256) {
                EXPECT_TRUE(p.type(edit, typed));
            } else {
                // Typing 300 characters shows that the edit stops at 255. SetDlgItemTextA then
                // puts in the whole text, past that limit.
                EXPECT_TRUE(p.type(edit, typed.substr(0, 300)));
                EXPECT_EQ(p.text(edit), typed.substr(0, 255));
                SetDlgItemTextA(p.hwnd(), edit, typed.c_str());
            }
            EXPECT_TRUE(s.apply());
            // Read after Apply and before Cancel, so the tests see how Apply rewrote the edit: for
            // example "C:\out\a<b>.pdf" is shown as "C:\out\a_b_.pdf".
            shown_after_apply = p.text(edit);
            // A refused path turns the page back to asking and disables the edit; an accepted one
            // keeps the automatic mode and an enabled edit.
            EXPECT_EQ(p.checked(ask_radio), refused);
            EXPECT_EQ(p.enabled(edit), !refused);
            EXPECT_TRUE(s.cancel());
        });
        EXPECT_EQ(show_document_sheet(), IDOK);
        // An ASSERT, so that back() below is read only when the warning is really there.
        ASSERT_EQ(dialogs.face.message_boxes().size(), messages + (refused ? 1 : 0));
        if (refused) {
            const message_box_request& m = dialogs.face.message_boxes().back();
            EXPECT_EQ(m.caption, "Warning");
            EXPECT_EQ(m.type, UINT(48));  // the exclamation icon and OK
        }
    }
    std::string shown_after_apply;  // the path edit's text after the last apply_typed_path's Apply

};

// ---------------------------------------------------------------- Output page

TEST_F(OutputPages, OutputPageShowsTheRecordAndApplyStoresEveryControl) {
    using namespace output_controls;
    // Snapshot taken before any change, so changed_values can show that Apply wrote just the seven
    // values the page controls.
    const auto before = stored_settings();
    on_output_sheet([](sheet_driver& s) {
        dialog_driver p = s.page();
        EXPECT_EQ(template_of(p), IDD_OUTPUT);
        // The defaults: ask, exists_overwrite, view.
        EXPECT_TRUE(p.checked(ask));
        EXPECT_FALSE(p.checked(auto_save));
        for (int id : {path_label, path, browse_folder, exists_overwrite, exists_rename, exists_append})
            EXPECT_FALSE(p.enabled(id)) << id;
        EXPECT_EQ(p.text(path), "C:\\");
        EXPECT_TRUE(p.checked(exists_overwrite));
        EXPECT_TRUE(p.checked(view));
        EXPECT_FALSE(p.checked(send));
        EXPECT_FALSE(p.enabled(email_settings));
        EXPECT_FALSE(p.checked(execute));
        EXPECT_FALSE(p.enabled(program));
        EXPECT_FALSE(p.enabled(browse_program));
        EXPECT_FALSE(s.apply_enabled());  // filling the page is no change

        // Choosing auto_save enables the path and the three exists radios. The view box starts
        // checked, so clicking it turns it off.
        EXPECT_TRUE(p.click(auto_save));
        for (int id : {path_label, path, browse_folder, exists_overwrite, exists_rename, exists_append})
            EXPECT_TRUE(p.enabled(id)) << id;
        EXPECT_TRUE(p.type(path, "C:\\out\\pdf"));
        EXPECT_TRUE(p.click(exists_rename));
        EXPECT_TRUE(p.click(view));
        EXPECT_TRUE(p.click(send));
        EXPECT_TRUE(p.enabled(email_settings));
        EXPECT_TRUE(p.click(execute));
        EXPECT_TRUE(p.enabled(program));
        EXPECT_TRUE(p.enabled(browse_program));
        EXPECT_TRUE(p.type(program, "C:\\bin\\tool.exe"));
        // Apply stores the page and creates the folder; the Cancel that follows does not undo what
        // was stored.
        EXPECT_TRUE(s.apply());
        EXPECT_TRUE(s.cancel());
    });
    EXPECT_EQ(show_document_sheet(), IDOK);
    // Traced from the clicks: auto_save is stored as 2, exists_rename as 2, the unchecked view as
    // 0, and the checked send and execute as 1.
    EXPECT_EQ(stored_number("OutputAutoSave"), 2);
    EXPECT_EQ(stored_text("OutputSavePath"), "C:\\out\\pdf");
    EXPECT_EQ(stored_number("OutPutSaveExist"), 2);
    EXPECT_EQ(stored_number("OutPutView"), 0);
    EXPECT_EQ(stored_number("OutPutSend"), 1);
    EXPECT_EQ(stored_number("OutPutExeC"), 1);
    EXPECT_EQ(stored_text("OutPutExeCPath"), "C:\\bin\\tool.exe");
    // The e-mail values are untouched because the e-mail dialog was never opened.
    EXPECT_EQ(changed_values(before, stored_settings()),
              (std::vector<std::string>{"OutPutExeC", "OutPutExeCPath", "OutPutSaveExist", "OutPutSend", "OutPutView",
                                        "OutputAutoSave", "OutputSavePath"}));
    // Apply created the typed folder on disk, and did not only store its path.
    EXPECT_TRUE(is_folder("C:\\out\\pdf"));

    // The next sheet starts from what was stored.
    on_output_sheet([](sheet_driver& s) {
        dialog_driver p = s.page();
        EXPECT_TRUE(p.checked(auto_save));
        EXPECT_TRUE(p.enabled(path));
        EXPECT_EQ(p.text(path), "C:\\out\\pdf");
        EXPECT_TRUE(p.checked(exists_rename));
        EXPECT_FALSE(p.checked(view));
        EXPECT_TRUE(p.checked(send));
        EXPECT_TRUE(p.enabled(email_settings));
        EXPECT_TRUE(p.checked(execute));
        EXPECT_EQ(p.text(program), "C:\\bin\\tool.exe");
        EXPECT_TRUE(p.enabled(browse_program));
        EXPECT_TRUE(s.cancel());
    });
    // The second sheet is only cancelled, so the call returns IDCANCEL.
    EXPECT_EQ(show_document_sheet(), IDCANCEL);
}

TEST_F(OutputPages, CancelLeavesTheStoredSettingsAsTheyWere) {
    using namespace output_controls;
    // The snapshot includes the body file, so the equality below also shows that the body taken on
    // OK was never written.
    const auto before = stored_settings();
    on_output_sheet([](sheet_driver& s) {
        dialog_driver p = s.page();
        EXPECT_TRUE(p.click(auto_save));
        EXPECT_TRUE(p.type(path, "C:\\never"));
        EXPECT_TRUE(p.click(exists_append));
        EXPECT_TRUE(p.click(send));
        EXPECT_TRUE(p.click(email_settings));  // closed with OK: taken into memory only
        EXPECT_TRUE(p.click(execute));
        EXPECT_TRUE(p.type(program, "C:\\x.exe"));
        EXPECT_TRUE(s.cancel());
    });
    // Answers the e-mail dialog opened by the click above; it is registered after the sheet
    // handler but runs while that handler runs.
    dialogs.face.on_dialog(IDD_EMAIL_SETTINGS, [](dialog_driver& d) {
        EXPECT_TRUE(d.type(email_controls::to, "someone@example.org"));
        EXPECT_TRUE(d.type(email_controls::message, "never sent"));
        EXPECT_TRUE(d.ok());
    });
    EXPECT_EQ(show_document_sheet(), IDCANCEL);
    EXPECT_EQ(stored_settings(), before);
    // No folder is made for a path that was never applied.
    EXPECT_FALSE(exists("C:\\never"));
}

TEST_F(OutputPages, AutoSavePathsAreCleanedCreatedAndJudgedOnApply) {
    // Maps drive D: to a folder under the test home, so a D: path can be created and then checked.
    home.environment().set("QUILLON_DRIVE_D", (home.path() + "/D").c_str());
    std::filesystem::create_directories(home.path() + "/D");
    struct path_case {
        std::string typed;
        std::string stored;      // OutputSavePath afterwards
        int mode;                // OutputAutoSave afterwards
        std::string folder;      // a folder that exists afterwards (may be empty)
        std::string not_made;    // a path that must not exist afterwards (may be empty)
    };
    // 3 + 253 = 256 characters, one past the 255 that fit. The later case with 252 characters is
    // 255 long and is taken.
    const std::string too_long = "C:\\" + std::string(253, 'a');  // 256 characters: one more than fits
    // Inside this test the name host refers to this string and hides the host() helper.
    const std::string host = home.path() + "/host";  // a host folder outside C:
    // Mode 1 means the path was refused: the page warns and turns back to asking. A refused path
    // that fits is still stored as typed, as "reports\june" and "" are, while the path that is too
    // long leaves "C:\before". Invalid characters become '_', and only folders are made, never the
    // file that a path names.
    const std::vector<path_case> cases = {
        {"D:\\reports\\june", "D:\\reports\\june", 2, "D:\\reports\\june", ""},
        {"reports\\june", "reports\\june", 1, "", ""},
        {"C:\\out\\a<b>.pdf", "C:\\out\\a_b_.pdf", 2, "C:\\out", "C:\\out\\a_b_.pdf"},
        {"C:\\x|y\\\"z\"", "C:\\x_y\\_z_", 2, "C:\\x_y\\_z_", ""},
        {"C:\\", "C:\\", 2, "", ""},
        {"", "", 1, "", ""},
        {too_long, "C:\\before", 1, "", too_long.substr(0, 255)},
        {"C:\\" + std::string(252, 'b'), "C:\\" + std::string(252, 'b'), 2, "C:\\" + std::string(252, 'b'), ""},
        // A host folder is taken on the root's drive.
        {host + "/pdf out", quillon::on_root_drive(host + "/pdf out"), 2, quillon::on_root_drive(host + "/pdf out"), ""},
        {host + "/a|b.pdf", quillon::on_root_drive(host + "/a_b.pdf"), 2, quillon::on_root_drive(host),
         quillon::on_root_drive(host + "/a_b.pdf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Every case starts from asking with "C:\before", so clicking auto_save enables the edit
        // and a refusal has a known path to keep.
        store([](PrinterSettings& s) {
            s.OutputAutoSave = 1;
            copy_text(s.OutputSavePath, "C:\\before");
        });
        apply_typed_path(output_controls::ask, output_controls::auto_save, output_controls::path, c.typed,
                         c.mode == 1, kAutoSaveMessage);
        EXPECT_EQ(stored_number("OutputAutoSave"), c.mode);
        EXPECT_EQ(stored_text("OutputSavePath"), c.stored);
        // For a text that is too long the edit never held the whole path, so its shown text is not
        // compared.
        if (c.typed.size() < 256) {
            EXPECT_EQ(shown_after_apply, c.stored) << "the edit shows what is stored";
        }
        if (!c.folder.empty()) {
            EXPECT_TRUE(is_folder(c.folder)) << c.folder;
        }
        if (!c.not_made.empty()) {
            EXPECT_FALSE(exists(c.not_made)) << c.not_made;
        }
    }
}

TEST_F(OutputPages, AskModeKeepsThePathAndAutoSaveOffersTheDriveRoot) {
    using namespace output_controls;
    on_output_sheet([](sheet_driver& s) {
        dialog_driver p = s.page();
        EXPECT_TRUE(p.click(auto_save));
        EXPECT_TRUE(p.type(path, ""));
        EXPECT_TRUE(p.click(ask));
        EXPECT_FALSE(p.enabled(path));
        EXPECT_TRUE(p.click(auto_save));
        EXPECT_EQ(p.text(path), "C:\\");  // an empty path is offered the drive root
        EXPECT_TRUE(p.type(path, "C:\\elsewhere"));
        EXPECT_TRUE(p.click(ask));
        // OK in ask mode stores mode 1 and keeps the earlier "C:\"; "C:\elsewhere" was only ever
        // in the edit.
        EXPECT_TRUE(s.ok());
    });
    EXPECT_EQ(show_document_sheet(), IDOK);
    EXPECT_EQ(stored_number("OutputAutoSave"), 1);
    EXPECT_EQ(stored_text("OutputSavePath"), "C:\\");
    EXPECT_FALSE(exists("C:\\elsewhere"));
}

TEST_F(OutputPages, FolderAndProgramBrowsersFillTheirEdits) {
    using namespace output_controls;
    // 3 + 140 + 9 = 152 characters, within the 255 the program field takes.
    const std::string long_program = "C:\\" + std::string(140, 'p') + "\\tool.exe";
    const std::string long_folder = "C:\\" + std::string(253, 'f');  // 256 characters: does not fit
    on_output_sheet([](sheet_driver& s) {
        dialog_driver p = s.page();
        EXPECT_TRUE(p.click(auto_save));
        EXPECT_TRUE(p.click(browse_folder));  // chosen
        EXPECT_EQ(p.text(path), "C:\\chosen");
        EXPECT_TRUE(p.click(browse_folder));  // cancelled
        EXPECT_TRUE(p.click(browse_folder));  // a path that does not fit
        EXPECT_EQ(p.text(path), "C:\\chosen");
        EXPECT_TRUE(p.click(execute));
        EXPECT_TRUE(p.type(program, "C:\\old.exe"));
        EXPECT_TRUE(p.click(browse_program));  // chosen
        EXPECT_TRUE(p.click(browse_program));  // cancelled
        EXPECT_TRUE(s.ok());
    });
    // Records what each folder browser showed. The third handler records nothing, so two views are
    // expected.
    std::vector<browser_view> browsers;
    // The folder answers are used in the order the browse button is clicked: chosen, then
    // cancelled, then a path too long for the edit.
    dialogs.face.on_browse_folder([&](folder_driver& f) {
        browsers.push_back(f.view());
        EXPECT_TRUE(f.select("C:\\chosen"));
        EXPECT_TRUE(f.ok());
    });
    dialogs.face.on_browse_folder([&](folder_driver& f) {
        browsers.push_back(f.view());
        EXPECT_TRUE(f.select("C:\\dropped"));
        EXPECT_TRUE(f.cancel());
    });
    dialogs.face.on_browse_folder([&](folder_driver& f) {
        EXPECT_TRUE(f.select(long_folder));
        EXPECT_TRUE(f.ok());
    });
    // Checks the request the program browser makes: an open dialog that starts from the edit's
    // program and offers a single EXE filter.
    dialogs.face.on_file_dialog([&](const file_dialog_request& r) {
        EXPECT_FALSE(r.save);
        EXPECT_EQ(r.initial_file, "C:\\old.exe");
        EXPECT_EQ(r.title, "");
        EXPECT_EQ(r.filters.size(), 1u);
        if (!r.filters.empty()) {
            EXPECT_EQ(r.filters[0].text, "EXE File(*.exe)");
            EXPECT_EQ(r.filters[0].pattern, "*.exe");
        }
        EXPECT_EQ(r.filter_index, 1);
        EXPECT_EQ(r.flags, OFN_OVERWRITEPROMPT);
        EXPECT_EQ(r.default_extension, "");
        // Chooses the 152-character program, which fits and is stored.
        return file_dialog_answer{{long_program}, 0};
    });
    // The second program browse is cancelled, which leaves the chosen program in the edit.
    dialogs.face.on_file_cancel();
    EXPECT_EQ(show_document_sheet(), IDOK);
    ASSERT_EQ(browsers.size(), 2u);
    EXPECT_EQ(browsers[0].title, "Select Directory");
    EXPECT_EQ(browsers[0].selection, "C:\\");  // starts at the edit's text
    // The cancelled browse started from the path that the first browse chose.
    EXPECT_EQ(browsers[1].selection, "C:\\chosen");
    // Neither the cancelled browse nor the one that was too long changed the stored folder.
    EXPECT_EQ(stored_text("OutputSavePath"), "C:\\chosen");
    EXPECT_EQ(stored_text("OutPutExeCPath"), long_program);
}

TEST_F(OutputPages, BrowseForFileKeepsToItsBuffers) {
    struct file_case {
        const char* what;
        std::string initial;
        std::vector<std::string> answer;  // empty: cancelled
        size_t out_size;
        int result;
        std::string out;
        std::string shown_initial;
    };
    // 3 + 300 = 303 characters, too long to be passed as the dialog's initial file.
    const std::string too_long = "C:\\" + std::string(300, 'i');
    // A refusal returns 0 and leaves "untouched" in the buffer. In the fourth case "C:\bin\b.exe"
    // is 12 characters and needs 13 with its terminator, one more than out_size 12. The fifth case
    // is refused even with a 512-byte buffer.
    const std::vector<file_case> cases = {
        {"chosen", "C:\\a.exe", {"C:\\b.exe"}, 256, 1, "C:\\b.exe", "C:\\a.exe"},
        {"cancelled", "C:\\a.exe", {}, 256, 0, "untouched", "C:\\a.exe"},
        {"an initial path too long starts with no name", too_long, {"C:\\b.exe"}, 256, 1, "C:\\b.exe", ""},
        {"a chosen path longer than the caller's buffer", "", {"C:\\bin\\b.exe"}, 12, 0, "untouched", ""},
        {"a chosen path longer than any path", "", {"C:\\" + std::string(270, 'c')}, 512, 0, "untouched", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.answer.empty())
            dialogs.face.on_file_cancel();
        else
            dialogs.face.on_open_files(c.answer);
        // The four guard bytes past out_size stay '#' unless the call writes beyond the size it
        // was given.
        std::vector<char> out(c.out_size + 4, '#');
        // 10 bytes copy "untouched" together with its terminator.
        std::memcpy(out.data(), "untouched", 10);
        // The filter literal ends in an embedded NUL plus the literal's own NUL, which gives the
        // double NUL that ends a filter list.
        EXPECT_EQ(BrowseForFile(nullptr, out.data(), c.out_size, c.initial.c_str(), "All\0*.*\0", nullptr), c.result);
        EXPECT_EQ(std::string(out.data()), c.out);
        EXPECT_EQ(out[c.out_size], '#');
        // file_dialogs() records each request; the last one belongs to this call and shows which
        // initial name the dialog was given.
        EXPECT_EQ(dialogs.face.file_dialogs().back().initial_file, c.shown_initial);
    }
}

// ---------------------------------------------------------------- e-mail settings

TEST_F(OutputPages, EmailSettingsAreTakenOnOkAndStoredOnApply) {
    using namespace email_controls;
    // Old e-mail values are stored first, so the dialog's first view can be checked against them.
    store([](PrinterSettings& s) {
        copy_text(s.EmailTo, "old@example.org");
        copy_text(s.EmailSubject, "Old subject");
        copy_text(s.EmailMessage, "Old body");
    });
    const auto before = stored_settings();
    on_output_sheet([](sheet_driver& s) {
        dialog_driver p = s.page();
        EXPECT_TRUE(p.click(output_controls::send));
        // Each click on the settings button opens the next queued e-mail handler: the first
        // answers OK and the second Cancel.
        EXPECT_TRUE(p.click(output_controls::email_settings));  // OK
        EXPECT_TRUE(p.click(output_controls::email_settings));  // Cancel
        EXPECT_TRUE(s.apply());
        EXPECT_TRUE(s.cancel());
    });
    dialogs.face.on_dialog(IDD_EMAIL_SETTINGS, [](dialog_driver& d) {
        EXPECT_EQ(window_of(d.hwnd())->text, "Email Settings");
        EXPECT_EQ(d.text(to), "old@example.org");
        EXPECT_EQ(d.text(cc), "");
        EXPECT_EQ(d.text(subject), "Old subject");
        EXPECT_EQ(d.text(message), "Old body");
        EXPECT_TRUE(d.type(to, "a@example.org; b@example.org"));
        EXPECT_TRUE(d.type(cc, "c@example.org"));
        EXPECT_TRUE(d.type(bcc, "d@example.org"));
        EXPECT_TRUE(d.type(subject, "The report"));
        EXPECT_TRUE(d.type(message, "Hello,\r\nthe report is attached.\r\n"));
        EXPECT_TRUE(d.ok());
    });
    // This second opening shows the subject taken on the first OK, although nothing was stored
    // yet; its Cancel drops the new texts.
    dialogs.face.on_dialog(IDD_EMAIL_SETTINGS, [](dialog_driver& d) {
        EXPECT_EQ(d.text(subject), "The report");
        EXPECT_TRUE(d.type(subject, "dropped"));
        EXPECT_TRUE(d.type(message, "dropped"));
        EXPECT_TRUE(d.cancel());
    });
    EXPECT_EQ(show_document_sheet(), IDOK);
    EXPECT_EQ(stored_text("EmailTo"), "a@example.org; b@example.org");
    EXPECT_EQ(stored_text("EmailCc"), "c@example.org");
    EXPECT_EQ(stored_text("EmailBcc"), "d@example.org");
    EXPECT_EQ(stored_text("EmailSubject"), "The report");
    // The body goes into the body file with its CRLF line ends kept.
    EXPECT_EQ(file_text(kBodyFile), "Hello,\r\nthe report is attached.\r\n");
    // OutPutSend changed because send was clicked; the body shows up as "(body)" through the
    // snapshot helper.
    EXPECT_EQ(changed_values(before, stored_settings()),
              (std::vector<std::string>{"(body)", "EmailBcc", "EmailCc", "EmailSubject", "EmailTo", "OutPutSend"}));
}

TEST_F(OutputPages, EmailTextsAreCutToTheirFields) {
    using namespace email_controls;
    on_output_sheet([](sheet_driver& s) {
        EXPECT_TRUE(s.page().click(output_controls::send));
        EXPECT_TRUE(s.page().click(output_controls::email_settings));
        EXPECT_TRUE(s.ok());
    });
    dialogs.face.on_dialog(IDD_EMAIL_SETTINGS, [](dialog_driver& d) {
        EXPECT_TRUE(d.type(to, std::string(1500, 't')));  // typing stops at the field's size
        EXPECT_EQ(d.text(to).size(), 1023u);
        EXPECT_TRUE(d.type(subject, std::string(1023, 's')));
        // Longer texts, as a face that does not keep to the edits' limits lets them in.
        SetDlgItemTextA(d.hwnd(), bcc, std::string(1500, 'b').c_str());
        // SetDlgItemTextA goes past the edit limits, so what is tested is the cut made on OK.
        SetDlgItemTextA(d.hwnd(), message, std::string(12000, 'm').c_str());
        EXPECT_TRUE(d.ok());
    });
    EXPECT_EQ(show_document_sheet(), IDOK);
    // Traced: To stops at 1023 while typing, and the 1500 Bcc characters and the 12000 message
    // characters are cut on OK, to 1023 and 10239.
    EXPECT_EQ(stored_text("EmailTo"), std::string(1023, 't'));
    EXPECT_EQ(stored_text("EmailBcc"), std::string(1023, 'b'));
    EXPECT_EQ(stored_text("EmailSubject"), std::string(1023, 's'));
    EXPECT_EQ(file_text(kBodyFile), std::string(10239, 'm'));
}

// ---------------------------------------------------------------- batch Output page

class BatchOutputPage : public OutputPages {
protected:
    // Runs the base SetUp first and then marks the process as the control panel's, so every sheet
    // in these tests shows the batch page.
    void SetUp() override {
        OutputPages::SetUp();
        home.environment().set(quillon::BATCH_SHEET_VARIABLE, "1");  // the control panel's sheet
    }
};

// The control panel's process shows the batch output page; any other the user's output page,
// whatever the Batch_flag a batch stored.
TEST_F(OutputPages, ThePanelsProcessChoosesTheOutputPageOfTheSheet) {
    // Only a mark of exactly "1" picks the batch page. A null mark (traced as "unmarked") and "0"
    // do not, and a stored Batch_flag of 0 or 1 does not change the choice.
    for (const char* mark : {"1", static_cast<const char*>(nullptr), "0"}) {
        for (int flag : {0, 1}) {
            SCOPED_TRACE(testing::Message() << (mark ? mark : "unmarked") << ", flag " << flag);
            home.environment().set(quillon::BATCH_SHEET_VARIABLE, mark);
            quillon::ui_testing::store_number("Batch_flag", flag);
            const bool batch_page = mark && std::string(mark) == "1";
            on_output_sheet([batch_page](sheet_driver& s) {
                EXPECT_EQ(template_of(s.page()), batch_page ? IDD_BATCH_OUTPUT : IDD_OUTPUT);
                // Both pages carry the title "Output", so the template id is what tells them
                // apart.
                EXPECT_EQ(window_of(s.page().hwnd())->text, "Output");
                EXPECT_TRUE(s.cancel());
            });
            EXPECT_EQ(show_document_sheet(), IDCANCEL);
        }
    }
}

TEST_F(BatchOutputPage, ShowsTheRecordAndApplyStoresEveryControl) {
    using namespace batch_output_controls;
    const auto before = stored_settings();
    on_output_sheet([](sheet_driver& s) {
        dialog_driver p = s.page();
        EXPECT_EQ(template_of(p), IDD_BATCH_OUTPUT);
        EXPECT_TRUE(p.checked(beside_input));  // the default mode 2
        // In mode 2 the folder controls are disabled; the batch page has no path label, unlike the
        // Output page.
        for (int id : {path, browse_folder, exists_overwrite, exists_rename, exists_append})
            EXPECT_FALSE(p.enabled(id)) << id;
        EXPECT_EQ(p.text(path), "C:\\");
        EXPECT_TRUE(p.checked(exists_overwrite));
        EXPECT_FALSE(s.apply_enabled());

        EXPECT_TRUE(p.click(to_folder));
        for (int id : {path, browse_folder, exists_overwrite, exists_rename, exists_append})
            EXPECT_TRUE(p.enabled(id)) << id;
        EXPECT_TRUE(p.type(path, "C:\\batch\\out"));
        EXPECT_TRUE(p.click(exists_append));
        EXPECT_TRUE(s.apply());
        EXPECT_TRUE(s.cancel());
    });
    EXPECT_EQ(show_document_sheet(), IDOK);
    // to_folder is stored as mode 3 and exists_append as 3, and only these three values change.
    EXPECT_EQ(stored_number("Batch_SaveMode"), 3);
    EXPECT_EQ(stored_text("Batch_path"), "C:\\batch\\out");
    EXPECT_EQ(stored_number("Batch_SaveExist"), 3);
    EXPECT_EQ(stored_number("Batch_flag"), 0) << "the sheet raises no flag that sends prints to a batch";
    EXPECT_EQ(changed_values(before, stored_settings()),
              (std::vector<std::string>{"Batch_SaveExist", "Batch_SaveMode", "Batch_path"}));
    EXPECT_TRUE(is_folder("C:\\batch\\out"));

    on_output_sheet([](sheet_driver& s) {
        dialog_driver p = s.page();
        EXPECT_TRUE(p.checked(to_folder));
        EXPECT_TRUE(p.enabled(path));
        EXPECT_EQ(p.text(path), "C:\\batch\\out");
        EXPECT_TRUE(p.checked(exists_append));
        // The modes enable the folder and the exists radios only for mode 3.
        EXPECT_TRUE(p.click(ask));
        EXPECT_FALSE(p.enabled(path));
        EXPECT_FALSE(p.enabled(exists_rename));
        EXPECT_TRUE(p.click(beside_input));
        EXPECT_FALSE(p.enabled(browse_folder));
        EXPECT_FALSE(p.enabled(exists_append));
        EXPECT_TRUE(s.cancel());
    });
    EXPECT_EQ(show_document_sheet(), IDCANCEL);
}

TEST_F(BatchOutputPage, ModesOtherThanTheFolderLeaveTheFolderAsItWas) {
    using namespace batch_output_controls;
    // The iterations run with no reset between them; each types a folder and then picks another
    // mode before OK.
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        on_output_sheet([mode](sheet_driver& s) {
            dialog_driver p = s.page();
            EXPECT_TRUE(p.click(to_folder));
            EXPECT_TRUE(p.type(path, "C:\\elsewhere"));
            EXPECT_TRUE(p.click(mode == 1 ? ask : beside_input));
            EXPECT_TRUE(s.ok());
        });
        EXPECT_EQ(show_document_sheet(), IDOK);
        EXPECT_EQ(stored_number("Batch_SaveMode"), mode);
        // The typed folder is dropped: Batch_path keeps its default "C:\" and nothing is created.
        EXPECT_EQ(stored_text("Batch_path"), "C:\\");
        EXPECT_FALSE(exists("C:\\elsewhere"));
    }
}

TEST_F(BatchOutputPage, OnlyAFolderIsTakenForTheBatchOutput) {
    // Real files on disk, so the page can be shown refusing existing files whatever their names.
    make_file("C:\\in\\doc.pdf");
    make_file("C:\\in\\notes");
    struct folder_case {
        std::string typed;
        int mode;            // Batch_SaveMode afterwards
        std::string stored;  // Batch_path afterwards
    };
    // 3 + 260 = 263 characters, beyond the edit's 255, so apply_typed_path sets the text directly
    // and the stored path stays "C:\before".
    const std::string too_long = "C:\\" + std::string(260, 'q');
    // The batch page takes only folders, unlike the auto-save page. An existing file, with or
    // without an extension, a file name such as "C:\out\x.pdf", a relative path and an empty path
    // are all refused. A refusal still stores the typed text when it fits.
    const std::vector<folder_case> cases = {
        {"C:\\in", 3, "C:\\in"},
        {"C:\\new\\folder", 3, "C:\\new\\folder"},
        {"C:\\new\\a<b>", 3, "C:\\new\\a_b_"},
        {"C:\\in\\doc.pdf", 1, "C:\\in\\doc.pdf"},   // an existing file
        {"C:\\in\\notes", 1, "C:\\in\\notes"},       // an existing file without extension
        {"C:\\out\\x.pdf", 1, "C:\\out\\x.pdf"},     // a name of a file
        {"relative\\dir", 1, "relative\\dir"},
        {"", 1, ""},
        {too_long, 1, "C:\\before"},
        {home.path() + "/host/batch", 3, quillon::on_root_drive(home.path() + "/host/batch")},  // a host folder, on the root's drive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Every case starts in mode 2 with "C:\before" stored.
        store([](PrinterSettings& s) {
            s.Batch_SaveMode = 2;
            copy_text(s.Batch_path, "C:\\before");
        });
        apply_typed_path(batch_output_controls::ask, batch_output_controls::to_folder, batch_output_controls::path,
                         c.typed, c.mode == 1, kBatchMessage);
        EXPECT_EQ(stored_number("Batch_SaveMode"), c.mode);
        EXPECT_EQ(stored_text("Batch_path"), c.stored);
        if (c.typed.size() < 256) {
            EXPECT_EQ(shown_after_apply, c.stored) << "the edit shows what is stored";
        }
    }
    // After the loop, the accepted new folders exist on disk.
    EXPECT_TRUE(is_folder("C:\\new\\folder"));
    EXPECT_TRUE(is_folder(quillon::on_root_drive(home.path() + "/host/batch")));
}

TEST_F(BatchOutputPage, AFileChosenInTheBrowserIsRefused) {
    using namespace batch_output_controls;
    make_file("C:\\docs\\report.pdf");
    on_output_sheet([](sheet_driver& s) {
        dialog_driver p = s.page();
        EXPECT_TRUE(p.click(to_folder));
        EXPECT_TRUE(p.click(browse_folder));
        // The edit takes the file the browser returned; the refusal comes only when OK applies the
        // page, with the batch warning, and leaves mode 1.
        EXPECT_EQ(p.text(path), "C:\\docs\\report.pdf");
        EXPECT_TRUE(s.ok());
    });
    dialogs.face.on_browse_folder([](folder_driver& f) {
        EXPECT_EQ(f.view().title, "Select Directory");
        // The browser starts from the edit's default "C:\".
        EXPECT_EQ(f.view().selection, "C:\\");
        EXPECT_TRUE(f.select("C:\\docs\\report.pdf"));
        EXPECT_TRUE(f.ok());
    });
    dialogs.face.on_message_box(kBatchMessage, IDOK);
    EXPECT_EQ(show_document_sheet(), IDOK);
    EXPECT_EQ(stored_number("Batch_SaveMode"), 1);
}

// ---------------------------------------------------------------- path rules

TEST_F(OutputPages, PathsAreJudgedByWhatTheyNameOnDisk) {
    // A real file without an extension and a real folder with one, to show that the disk decides
    // over the name.
    make_file("C:\\files\\data");
    std::filesystem::create_directories(host("C:\\folders\\d.pdf"));
    struct judged {
        const char* path;
        int kind;
    };
    // IsValidOutputPath gives 0 for a refused path, 1 for one naming a file and 2 for a folder.
    // Null, empty, a bare drive, forward slashes, a non-letter drive, a share and a relative path
    // all give 0, and a drive root gives 2. A path that is not on disk is judged by its name:
    // "new.pdf" as a file and "newfolder" as a folder.
    const judged cases[] = {
        {nullptr, 0},
        {"", 0},
        {"C:", 0},
        {"C:/x", 0},
        {"1:\\x", 0},
        {"\\\\server\\share", 0},
        {"reports\\june", 0},
        {"C:\\", 2},
        {"Q:\\", 2},  // a drive root, without looking at the disk
        {"C:\\new.pdf", 1},
        {"C:\\newfolder", 2},
        {"C:\\files\\data", 1},   // an existing file, whatever its name
        {"C:\\folders\\d.pdf", 2},  // an existing folder, whatever its name
        {"z:\\a.b", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidOutputPath(c.path), c.kind) << (c.path ? c.path : "(null)");
}

TEST_F(OutputPages, DirectoryChainsCreateTheFoldersOfAPath) {
    struct chain {
        const char* path;
        std::vector<std::string> made;
        std::vector<std::string> not_made;
    };
    // Each folder of the path is made in turn, with invalid characters turned into '_' first. A
    // last part with an extension is treated as a file and not made, and a trailing backslash adds
    // nothing. For "Q:\nowhere" the call only has to return.
    const std::vector<chain> cases = {
        {"C:\\out\\pdf", {"C:\\out", "C:\\out\\pdf"}, {}},
        {"C:\\a\\b\\x.pdf", {"C:\\a", "C:\\a\\b"}, {"C:\\a\\b\\x.pdf"}},
        {"C:\\s<t\\u*v", {"C:\\s_t", "C:\\s_t\\u_v"}, {}},
        {"C:\\trail\\", {"C:\\trail"}, {}},
        {"C:\\top.pdf", {}, {"C:\\top.pdf"}},
        {"Q:\\nowhere", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CreateDirectoryChain(c.path);
        for (const auto& folder : c.made)
            EXPECT_TRUE(is_folder(folder)) << folder;
        for (const auto& path : c.not_made)
            EXPECT_FALSE(exists(path)) << path;
    }
    // Each of < > / " | * ? becomes '_', while '\' and ':' are kept; the string is changed in
    // place.
    char path[] = "a<b>c/d\"e|f*g?h\\i:j";
    StripInvalidPathChars(path);
    EXPECT_STREQ(path, "a_b_c_d_e_f_g_h\\i:j");
}

}  // namespace
