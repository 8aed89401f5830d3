// The control panel's window under the headless face: its layout and looks, the batch road from
// Convert and from dropped files under each output rule, what is refused while a batch runs,
// and the other buttons. Printing goes through the shell's "print" verb to a fake print program
// that plays the rendering plug-in's side of the handshake.
#include "main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialogs/dialog_testing.h"
#include "platform/dialogs/gdi_internal.h"
#include "panel_testing.h"
#include "platform/drive_map.h"
#include "platform/process_launch.h"
#include "platform/registry_testing.h"
#include "platform/test_home.h"
#include "settings/batch_handshake.h"

namespace quillon::panel {
namespace {

using namespace std::chrono_literals;
using ui::dialog_driver;
using namespace test_support;

// The panel's window on the headless face, with documents on drive D:, a folder of the test
// output, where the PDFs go too.
class PanelWindow : public ::testing::Test {
protected:
    // Runs before each test. The test's own output folder becomes drive D:, so Windows-form names
    // such as "D:\\docs\\one.txt" reach host files under docs_. Prints go to the fake print
    // program named by QUILLON_PRINT_PROGRAM. The form is made and shown here, so every test
    // starts with a visible, centred window and an idle worker.
    void SetUp() override
    {
        // A folder for this test alone, so PDFs left by one test never satisfy another's checks.
        docs_ = output_folder_of_test();
        std::filesystem::create_directories(docs_ + "/docs");
        home_.environment().set("QUILLON_DRIVE_D", docs_.c_str());
        home_.environment().set("QUILLON_PRINT_PROGRAM", QUILLON_FAKE_PRINT_PROGRAM);
        // Setting marks this process as the panel's; the mark goes with the test.
        home_.environment().set(quillon::BATCH_SHEET_VARIABLE, nullptr);
        // The second value bounds how long one document may take. The tests that want a timed_out
        // outcome shorten it to 800 ms or 600 ms, and 2 s leaves the normal prints room to finish.
        form_.worker().set_wait({20ms, 2s});
        // An ASSERT in SetUp ends the test before its body runs, so no test drives a null window.
        ASSERT_NE(form_.create(), nullptr);
        form_.FormShow();
    }

    // Writes a one-line document and returns the name the panel sees. For example,
    // document("one.txt") writes docs_/docs/one.txt holding "Text of one.txt" and returns
    // "D:\\docs\\one.txt".
    std::string document(const std::string& name)
    {
        std::ofstream(docs_ + "/docs/" + name) << "Text of " << name << "\n";
        return "D:\\docs\\" + name;
    }

    // Turns a Windows-form output back into the host file to check. With D: mapped to docs_,
    // "D:\\pdf\\a.pdf" becomes docs_/pdf/a.pdf.
    std::string host(const std::string& windows) { return *host_path(windows); }

    // A new driver on each call; it keeps no state between calls.
    dialog_driver window() { return dialog_driver(form_.hwnd()); }

    // Lets the batch run to its end.
    void finish()
    {
        // Blocks until the worker has run out of jobs. Outcomes and PDFs are read only after this.
        form_.worker().wait();
        EXPECT_FALSE(form_.Converting());
    }

    // The outcomes in the order the worker finished them, which is the order of PendingJobs.
    std::vector<batch_outcome> outcomes()
    {
        std::vector<batch_outcome> v;
        for (const batch_result& r : form_.worker().results()) v.push_back(r.outcome);
        return v;
    }

    // The colour and font a label is drawn with now.
    std::pair<COLORREF, bool> look(int id)
    {
        // Sends WM_CTLCOLORSTATIC with a memory DC, as painting would. The text colour the form's
        // handler sets on that DC is then read back, with no real painting needed.
        HDC dc = CreateCompatibleDC(nullptr);
        HWND label = GetDlgItem(form_.hwnd(), id);
        SendMessageA(form_.hwnd(), WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(label));
        COLORREF color = GetTextColor(dc);
        DeleteDC(dc);
        // The label's font tells whether it is underlined; the bool in the pair is that flag, and
        // a null LOGFONT counts as not underlined.
        HFONT font = reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0));
        const LOGFONTA* lf = gdi::font_logfont(font);
        return {color, lf && lf->lfUnderline};
    }

    // The mouse over the middle of a control; whether it shows the hand.
    bool hover(int id)
    {
        // Points at the middle of the control's rectangle and reports whether the cursor became
        // the system hand.
        RECT r = window().rect(id);
        window().mouse_move((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        return ui::current_cursor() == LoadCursorA(nullptr, IDC_HAND);
    }

    scoped_test_home home_;
    ui::headless_dialogs dialogs_;
    std::string docs_;
    TmainDlg form_;
};

TEST_F(PanelWindow, TheWindowIsLaidOutAtItsPlacesWithItsCaptionsAndColours)
{
    // Checks the window against the constants: 373 by 461, no caption, visible, centred and
    // accepting dropped files.
    const ui::window_state* w = ui::window_of(form_.hwnd());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->rect.right - w->rect.left, 373);
    EXPECT_EQ(w->rect.bottom - w->rect.top, 461);
    EXPECT_EQ(w->style & WS_CAPTION, 0u) << "borderless";
    EXPECT_TRUE(w->visible);
    // Centred means (screen width − 373) / 2. A 1280-pixel screen gives a left edge of 453.
    EXPECT_EQ(w->rect.left, (GetSystemMetrics(SM_CXSCREEN) - 373) / 2) << "centred";
    EXPECT_EQ(w->rect.top, (GetSystemMetrics(SM_CYSCREEN) - 461) / 2);
    EXPECT_TRUE(w->ex_style & WS_EX_ACCEPTFILES);

    struct {
        int id;
        int x, y, width, height;  // width 0: a label sized to hold its text
        const char* text;         // a picture button's: its name for screen readers
        const char* hint;
    } controls[] = {
        {ID_BACKGROUND, 0, 0, 373, 461, "", ""},
        {ID_CONVERT_BT, 48, 104, 48, 48, "Convert", "Convert Dozuzizo di ROR"},
        {ID_LABEL1, 112, 104, 0, 0, "Convert", "Convert Dozuzizo di ROR"},
        {ID_LABEL9, 112, 128, 0, 0, "Convert anything printable to PDF", ""},
        {ID_SETTING_BT, 48, 160, 48, 48, "Setting", "Set conversion options"},
        {ID_LABEL2, 112, 160, 0, 0, "Setting", "Set conversion options"},
        {ID_LABEL10, 112, 184, 0, 0, "Set conversion options", ""},
        {ID_SUPPORT_BT, 48, 272, 48, 48, "Support", "Write to support team for some technical question"},
        {ID_LABEL4, 112, 272, 0, 0, "Support", "Write to support team for some technical question"},
        {ID_LABEL12, 112, 296, 0, 0, "Write to support team for some technical question", ""},
        {ID_ABOUT_BT, 16, 415, 32, 32, "About", "About this product"},
        {ID_LABEL6, 56, 424, 0, 0, "About", "About"},
        {ID_HELP_BT, 104, 415, 32, 32, "Help", "Display this product Help"},
        {ID_LABEL7, 144, 424, 0, 0, "Help", "Help"},
        {ID_LINKS, 240, 432, 120, 16, MAKER_WEB_ADDRESS, ""},
        {ID_MIN_BT, 307, 5, 28, 16, "Minimize", "Minimize"},
        {ID_CLOSE_BT, 340, 5, 28, 16, "Close", "Close"},
    };
    // Checks each control's place and text; SCOPED_TRACE names the failing control by its id.
    for (const auto& c : controls) {
        SCOPED_TRACE(c.id);
        RECT r = window().rect(c.id);
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        // A width of 0 marks a label sized to its text, so only its top-left corner is fixed.
        if (c.width) {
            EXPECT_EQ(r.right - r.left, c.width);
            EXPECT_EQ(r.bottom - r.top, c.height);
        }
        EXPECT_EQ(window().text(c.id), c.text);
        // The hint is checked beside the text. Buttons and their captions share one hint.
        EXPECT_EQ(ui::window_of(GetDlgItem(form_.hwnd(), c.id))->hint, c.hint);
        const ui::window_state* control = ui::window_of(GetDlgItem(form_.hwnd(), c.id));
        // Each static picture must carry an image.
        if (control->kind == ui::control_kind::static_picture) {
            EXPECT_NE(control->image, nullptr) << "each picture shows its part of the window's picture";
        }
    }

    // The form's grey behind everything; white, silver and grey labels.
    HDC dc = CreateCompatibleDC(nullptr);
    // WM_CTLCOLORDLG hands back the background brush. The brush's colour cannot be compared
    // directly, so it fills one pixel, which is read back against MAIN_COLOR.
    HBRUSH back = reinterpret_cast<HBRUSH>(SendMessageA(form_.hwnd(), WM_CTLCOLORDLG, WPARAM(dc), LPARAM(form_.hwnd())));
    DeleteDC(dc);
    ASSERT_NE(back, nullptr);
    HDC paint = CreateCompatibleDC(nullptr);
    HBITMAP pixel = CreateCompatibleBitmap(nullptr, 1, 1);
    SelectObject(paint, pixel);
    RECT one{0, 0, 1, 1};
    FillRect(paint, &one, back);
    EXPECT_EQ(GetPixel(paint, 0, 0), MAIN_COLOR);
    DeleteDC(paint);
    DeleteObject(pixel);
    // COLORREF keeps red in the low byte (0x00BBGGRR). These three greys read the same either way:
    // white captions, silver descriptions and grey Links.
    for (int id : {ID_LABEL1, ID_LABEL2, ID_LABEL4, ID_LABEL6, ID_LABEL7}) EXPECT_EQ(look(id).first, 0xFFFFFFu) << id;
    for (int id : {ID_LABEL9, ID_LABEL10, ID_LABEL12}) EXPECT_EQ(look(id).first, 0xC0C0C0u) << id;
    EXPECT_EQ(look(ID_LINKS).first, 0x808080u);
}

TEST_F(PanelWindow, TheHandAndTheLabelsFollowTheMouse)
{
    // Buttons and their caption labels show the hand. A caption under the mouse turns 0x0000FF,
    // which as a COLORREF is pure red, and is underlined.
    EXPECT_TRUE(hover(ID_CONVERT_BT));
    EXPECT_TRUE(hover(ID_LABEL1));
    EXPECT_EQ(look(ID_LABEL1), std::make_pair(COLORREF(0x0000FF), true)) << "red and underlined";
    // Moving onto a description gives no hand and puts the caption Label1 back to white without an
    // underline.
    EXPECT_FALSE(hover(ID_LABEL9)) << "a description is not clickable";
    EXPECT_EQ(look(ID_LABEL1), std::make_pair(COLORREF(0xFFFFFF), false));
    for (int id : {ID_SETTING_BT, ID_SUPPORT_BT, ID_ABOUT_BT, ID_HELP_BT, ID_MIN_BT, ID_CLOSE_BT, ID_LABEL2, ID_LABEL4,
                   ID_LABEL6, ID_LABEL7})
        EXPECT_TRUE(hover(id)) << id;
    // Links starts grey and is white after the mouse has been over it.
    EXPECT_TRUE(hover(ID_LINKS));
    EXPECT_EQ(look(ID_LINKS), std::make_pair(COLORREF(0x0000FF), true));
    // (300, 250) lies on the background only, clear of every control, so nothing is hot.
    window().mouse_move(300, 250);
    // Links comes back white, not its first grey, once the mouse has left it.
    EXPECT_EQ(look(ID_LINKS), std::make_pair(COLORREF(0xFFFFFF), false));
    EXPECT_NE(ui::current_cursor(), LoadCursorA(nullptr, IDC_HAND));
}

// Under SAVE_MODE_FOLDER each output is Batch_path plus the document's stem and ".pdf". For
// example, "D:\\docs\\two.rtf" goes to "D:\\out\\two.pdf".
TEST_F(PanelWindow, ConvertPrintsThePickedDocumentsIntoTheBatchFolder)
{
    store("Batch_SaveMode", SAVE_MODE_FOLDER);
    store_text("Batch_path", "D:\\out");
    std::filesystem::create_directories(docs_ + "/out");
    std::vector<std::string> picked{document("one.txt"), document("two.rtf")};
    dialogs_.face.on_open_files(picked);
    ASSERT_TRUE(window().click(ID_CONVERT_BT));
    finish();
    // The first file dialog is the open dialog: several files may be picked, four filters, and
    // each file must exist.
    const ui::file_dialog_request& open = dialogs_.face.file_dialogs().at(0);
    EXPECT_TRUE(open.multiple);
    ASSERT_EQ(open.filters.size(), 4u);
    EXPECT_EQ(open.filters[0].text, "All Files");
    // "*.tiff;*.tif;" is exactly 13 characters, so this checks only the start of the image
    // filter's pattern.
    EXPECT_EQ(open.filters[3].pattern.substr(0, 13), "*.tiff;*.tif;");
    EXPECT_TRUE(open.flags & OFN_FILEMUSTEXIST);
    EXPECT_EQ(form_.PendingJobs(), (std::vector<batch_job>{{"D:\\out\\one.pdf", picked[0]}, {"D:\\out\\two.pdf", picked[1]}}));
    EXPECT_EQ(outcomes(), std::vector<batch_outcome>(2, batch_outcome::printed));
    for (const char* pdf : {"/out/one.pdf", "/out/two.pdf"}) expect_valid_pdf(docs_ + pdf, 1);
    // Both batch registry values are 0 again once the batch has ended.
    EXPECT_EQ(stored("Batch_flag"), 0);
    EXPECT_EQ(stored("Batch_PrintStart"), 0);
}

// SAVE_MODE_ASK with one document shows a save dialog second. It suggests the stem plus ".pdf",
// and "pdf" is appended to a name typed without an extension, so "D:\\chosen" becomes
// "D:\\chosen.pdf".
TEST_F(PanelWindow, AskingForOneDocumentTakesTheSavedFileAndACancelStartsNothing)
{
    store("Batch_SaveMode", SAVE_MODE_ASK);
    std::string report = document("report.doc");
    dialogs_.face.on_open_files({report});
    dialogs_.face.on_save_file("D:\\chosen");
    window().click(ID_LABEL1);
    finish();
    EXPECT_EQ(dialogs_.face.file_dialogs().at(1).initial_file, "report.pdf");
    EXPECT_EQ(dialogs_.face.file_dialogs().at(1).default_extension, "pdf");
    EXPECT_EQ(form_.PendingJobs(), (std::vector<batch_job>{{"D:\\chosen.pdf", report}}));
    expect_valid_pdf(docs_ + "/chosen.pdf", 1);

    // Second round: the save dialog is cancelled. No batch starts, and the earlier job list is
    // emptied, not left standing.
    dialogs_.face.on_open_files({report});
    dialogs_.face.on_file_cancel();
    window().click(ID_CONVERT_BT);
    EXPECT_FALSE(form_.Converting());
    EXPECT_TRUE(form_.PendingJobs().empty());
}

// SAVE_MODE_ASK with several documents asks for a folder once instead of a name per document.
TEST_F(PanelWindow, AskingForSeveralDocumentsTakesAFolder)
{
    store("Batch_SaveMode", SAVE_MODE_ASK);
    std::vector<std::string> picked{document("a.txt"), document("b.txt")};
    std::filesystem::create_directories(docs_ + "/pdf");
    for (const char* folder : {"D:\\", "D:\\pdf"}) {
        dialogs_.face.on_open_files(picked);
        dialogs_.face.on_browse_folder([folder](ui::folder_driver& f) {
            EXPECT_EQ(f.view().title, "Select Directory");
            f.select(folder);
            f.ok();
        });
        window().click(ID_CONVERT_BT);
        finish();
        // A drive root keeps its one separator, so "D:\\" gives "D:\\a.pdf" and "D:\\pdf" gives
        // "D:\\pdf\\a.pdf".
        std::string base = std::string(folder) == "D:\\" ? "D:\\" : "D:\\pdf\\";
        EXPECT_EQ(form_.PendingJobs(), (std::vector<batch_job>{{base + "a.pdf", picked[0]}, {base + "b.pdf", picked[1]}}));
        for (const batch_job& job : form_.PendingJobs()) expect_valid_pdf(host(job.output), 1);
    }
    dialogs_.face.on_open_files(picked);
    // Cancelling the folder browser starts no batch.
    dialogs_.face.on_browse_folder([](ui::folder_driver& f) { f.cancel(); });
    window().click(ID_CONVERT_BT);
    EXPECT_FALSE(form_.Converting()) << "no folder, no batch";
}

TEST_F(PanelWindow, DroppedFilesArePrintedBesideThemselvesAndAPdfNeverOverItself)
{
    // Any Batch_SaveMode that is not a known mode puts the output beside its document.
    store("Batch_SaveMode", 7);  // not a mode: beside the document
    std::vector<std::string> dropped{document("a.b.doc"), document("scan.pdf"), document("readme")};
    ASSERT_TRUE(window().drop(dropped));
    finish();
    // The extension is cut at the last dot, so "a.b.doc" becomes "a.b.pdf", and a name with no dot
    // gets ".pdf" added. An output that would be the document itself gets "000" added: "scan.pdf"
    // becomes "scan000.pdf".
    EXPECT_EQ(form_.PendingJobs(), (std::vector<batch_job>{{"D:\\docs\\a.b.pdf", dropped[0]},
                                                          {"D:\\docs\\scan000.pdf", dropped[1]},
                                                          {"D:\\docs\\readme.pdf", dropped[2]}}));
    for (const batch_job& job : form_.PendingJobs()) expect_valid_pdf(host(job.output), 1);
    // The PDF document dropped as input keeps its content.
    EXPECT_EQ(read_file(docs_ + "/docs/scan.pdf"), "Text of scan.pdf\n") << "the document is untouched";
}

TEST_F(PanelWindow, DocumentsOutsideEveryDriveGetOutputsThePlugInTakes)
{
    // With D: unmapped, the dropped host path lies under no mapped drive and is named through the
    // root drive's letter.
    home_.environment().set("QUILLON_DRIVE_D", nullptr);
    char letter = root_drive();
    ASSERT_NE(letter, 0);
    std::string host_document = docs_ + "/docs/loose.txt";
    std::ofstream(host_document) << "Loose\n";
    ASSERT_TRUE(window().drop({host_document}));
    finish();
    ASSERT_EQ(form_.PendingJobs().size(), 1u);
    const batch_job& job = form_.PendingJobs()[0];
    // The job holds the Windows form of the host path, and the output is a full drive-letter path.
    EXPECT_EQ(job.document, windows_path(host_document));
    EXPECT_EQ(job.output.substr(0, 3), std::string(1, letter) + ":\\") << "a full Windows-form path";
    EXPECT_EQ(outcomes(), std::vector<batch_outcome>{batch_outcome::printed});
    expect_valid_pdf(docs_ + "/docs/loose.pdf", 1);

    // A host name holding a backslash would be another file in Windows form: refused in its place,
    // the sub-folder's file it would name left unprinted.
    std::filesystem::create_directories(docs_ + "/docs/old");
    std::ofstream(docs_ + "/docs/old/rep.txt") << "The sub-folder's file\n";
    // A host file whose name itself holds a backslash reads in Windows form as docs\\old\\rep.txt,
    // the file in the sub-folder.
    std::string named = docs_ + "/docs/old\\rep.txt";
    std::ofstream(named) << "The file\n";
    ASSERT_TRUE(window().drop({named, host_document}));
    finish();
    ASSERT_EQ(form_.PendingJobs().size(), 2u);
    // The refused job keeps its place first, with an empty output and the refusal text. The next
    // document is still printed.
    EXPECT_EQ(form_.PendingJobs()[0], (batch_job{"", named, BACKSLASH_REFUSAL}));
    EXPECT_EQ(outcomes(), (std::vector<batch_outcome>{batch_outcome::refused, batch_outcome::printed}));
    // Neither the sub-folder's file nor the oddly named file gets a PDF.
    EXPECT_FALSE(std::filesystem::exists(docs_ + "/docs/old/rep.pdf"));
    EXPECT_FALSE(std::filesystem::exists(docs_ + "/docs/old\\rep.pdf"));
}

TEST_F(PanelWindow, ADroppedNameLongerThanAPathBufferIsTakenWhole)
{
    store("Batch_SaveMode", SAVE_MODE_FOLDER);
    store_text("Batch_path", "D:\\out");
    std::filesystem::create_directories(docs_ + "/out");
    // 5 + 100 + 1 + 100 + 1 + 60 = 267 characters. With "D:\\" and "\\long.txt" the dropped name
    // is 279, beyond 260.
    std::string folder = "docs\\" + std::string(100, 'a') + "\\" + std::string(100, 'b') + "\\" + std::string(60, 'c');
    std::string host_folder = docs_ + "/" + folder;
    std::replace(host_folder.begin(), host_folder.end(), '\\', '/');
    std::filesystem::create_directories(host_folder);
    std::ofstream(host_folder + "/long.txt") << "Deep down\n";
    std::string dropped = "D:\\" + folder + "\\long.txt";
    ASSERT_GT(dropped.size(), 260u);
    ASSERT_TRUE(window().drop({dropped}));
    finish();
    // The whole long name survives into the job, and only its stem names the output.
    EXPECT_EQ(form_.PendingJobs(), (std::vector<batch_job>{{"D:\\out\\long.pdf", dropped}}));
    expect_valid_pdf(docs_ + "/out/long.pdf", 1);
}

TEST_F(PanelWindow, WhileABatchRunsConvertDropsAndSettingDoNothing)
{
    // An 800 ms limit lets the stuck document time out, so the batch ends without waiting the
    // usual 2 s.
    form_.worker().set_wait({20ms, 800ms});
    store("Batch_SaveMode", SAVE_MODE_BESIDE);
    std::string stuck = document("never-prints.txt");
    std::string other = document("other.txt");
    dialogs_.face.on_open_files({stuck});
    window().click(ID_CONVERT_BT);
    ASSERT_TRUE(form_.Converting());
    ASSERT_TRUE(printing());

    // While a batch runs, neither the Convert button nor its caption shows a dialog; the
    // file-dialog count stays at 1.
    window().click(ID_CONVERT_BT);  // no open dialog is shown (none is scripted)
    window().click(ID_LABEL1);
    EXPECT_EQ(dialogs_.face.file_dialogs().size(), 1u);
    // A drop message during the batch is answered FALSE, and the real drop after it adds no job.
    EXPECT_EQ(SendMessageA(form_.hwnd(), WM_DROPFILES, 0, 0), FALSE);
    window().drop({other});
    EXPECT_FALSE(hover(ID_SETTING_BT)) << "Setting shows no hand while a batch runs";
    EXPECT_EQ(look(ID_LABEL2).first, 0x808080u) << "and is greyed";
    // Clicking Setting during the batch leaves Batch_flag at 1, the running batch's value.
    window().click(ID_SETTING_BT);
    EXPECT_EQ(stored("Batch_flag"), 1) << "the batch's flag is left alone";
    EXPECT_EQ(form_.PendingJobs().size(), 1u);
    finish();
    // The stuck document ends timed_out. The refused drop never printed other.txt.
    EXPECT_EQ(outcomes(), std::vector<batch_outcome>{batch_outcome::timed_out});
    EXPECT_FALSE(std::filesystem::exists(docs_ + "/docs/other.pdf"));
    // When the batch ends, Setting takes its hand and white caption back.
    EXPECT_TRUE(hover(ID_SETTING_BT)) << "usable again";
    EXPECT_EQ(look(ID_LABEL2).first, 0xFFFFFFu);
}

TEST_F(PanelWindow, ClosingDuringABatchStopsAfterTheCurrentDocument)
{
    // A 600 ms limit bounds how long closing waits for the document being printed.
    form_.worker().set_wait({20ms, 600ms});
    store("Batch_SaveMode", SAVE_MODE_BESIDE);
    std::vector<std::string> dropped{document("never-prints.txt"), document("b.txt"), document("c.txt")};
    window().drop(dropped);
    ASSERT_TRUE(printing());
    // Close destroys the window and posts the quit at once, without waiting for the batch.
    window().click(ID_CLOSE_BT);
    EXPECT_FALSE(IsWindow(form_.hwnd()));
    EXPECT_TRUE(ui::quit_posted());
    finish();
    // The current document runs to its timeout. The two behind it are stopped, not printed, and
    // both registry values are cleared.
    EXPECT_EQ(outcomes(), (std::vector<batch_outcome>{batch_outcome::timed_out, batch_outcome::stopped,
                                                      batch_outcome::stopped}));
    EXPECT_EQ(stored("Batch_flag"), 0);
    EXPECT_EQ(stored("Batch_PrintStart"), 0);
}

// The sheet shows the batch output page, and raises no flag that would send a print to a batch.
TEST_F(PanelWindow, SettingShowsThePrintersPagesWithTheBatchOutputPage)
{
    // The sheet callback records the flag while the sheet is up and the id of its second page,
    // then cancels.
    int flag_in_sheet = -1;
    int second_page = 0;
    dialogs_.face.on_sheet([&](ui::sheet_driver& sheet) {
        flag_in_sheet = stored("Batch_flag");
        ASSERT_TRUE(sheet.select_page(1));
        second_page = ui::window_of(sheet.page().hwnd())->id;
        sheet.cancel();
    });
    window().click(ID_SETTING_BT);
    EXPECT_EQ(flag_in_sheet, 0);
    // Page 132 stands where page 101 would otherwise be.
    EXPECT_EQ(second_page, 132) << "the batch output page in place of the output page (101)";
    EXPECT_EQ(stored("Batch_flag"), 0);
    // Showing the sheet went through the printer's document properties at least once.
    std::vector<std::string> calls = document_properties_calls();
    ASSERT_FALSE(calls.empty());

    // A printer that cannot be opened: nothing shows, and the flag is back at 0.
    ASSERT_TRUE(spooler_set_printer_available(QUILLON_PRINTER_NAME, false));
    window().click(ID_LABEL2);
    EXPECT_EQ(stored("Batch_flag"), 0);
}

// A sheet is not a batch: it holds no batch lock (a batch started meanwhile does not wait for it).
// While another program's batch runs, Setting says so and leaves that batch's flag alone.
TEST_F(PanelWindow, SettingIsNoBatchAndWaitsForNoOtherBatch)
{
    // A lock taken from inside the sheet succeeds, which shows the sheet holds no batch lock.
    quillon::batch_lock::result in_sheet{};
    dialogs_.face.on_sheet([&](ui::sheet_driver& sheet) {
        quillon::batch_lock probe;
        in_sheet = probe.try_take();
        sheet.cancel();
    });
    window().click(ID_SETTING_BT);
    EXPECT_EQ(in_sheet, quillon::batch_lock::result::taken);

    // Holding the lock here, with Batch_flag at 1, plays another program's running batch.
    quillon::batch_lock other;  // another program's batch
    ASSERT_EQ(other.try_take(), quillon::batch_lock::result::taken);
    store("Batch_flag", 1);
    dialogs_.face.on_message_box("", IDOK);
    // The log size before the click, so exactly one new entry, the message box, can be counted.
    size_t shown = dialogs_.face.log().size();
    window().click(ID_SETTING_BT);
    ASSERT_EQ(dialogs_.face.message_boxes().size(), 1u);
    EXPECT_EQ(dialogs_.face.message_boxes()[0].text,
              "Another batch conversion is running. Change the settings when it has ended.");
    EXPECT_EQ(dialogs_.face.log().size(), shown + 1) << "the message box only, no sheet";
    EXPECT_EQ(stored("Batch_flag"), 1) << "the other batch's flag is left alone";
}

// Settings that cannot be read: Setting shows the settings plug-in's warning with the reason, and
// no sheet of defaults.
TEST_F(PanelWindow, SettingSaysWhyTheSettingsCannotBeShown)
{
    // A damaged settings page makes Setting warn with the reason, which starts with the database
    // path. No sheet of defaults is shown.
    store("Batch_flag", 0);
    ASSERT_TRUE(damage_registry(registry_damage::junk_page));
    dialogs_.face.on_message_box("", IDOK);
    window().click(ID_SETTING_BT);
    ASSERT_EQ(dialogs_.face.message_boxes().size(), 1u);
    const ui::message_box_request& box = dialogs_.face.message_boxes()[0];
    EXPECT_EQ(box.text.find("The printer's settings cannot be shown: the settings could not be read from " +
                            registry_database_path() + ": "),
              0u)
        << box.text;
    EXPECT_EQ(box.type & MB_ICONMASK, UINT(MB_ICONWARNING));
}

TEST_F(PanelWindow, SupportLinksHelpAndTheWindowButtons)
{
    // Launches are recorded, not run, so nothing opens on the host.
    record_launches();
    window().click(ID_SUPPORT_BT);
    window().click(ID_LABEL4);
    window().click(ID_LINKS);
    window().click(ID_HELP_BT);  // no help file beside the program: nothing opens
    // The mail URL has blanks as %20 and the body's lines joined by %0a. Empty lines give the run
    // of %0a.
    std::string mail = "mailto:support@vellacor.example?subject=Quillon%20Request%20Information&Body=Dear%20Vellacor%20"
                       "team,%0a%0a%0a%0aBest%20regards%0aA%20user%20of%20Quillon";
    EXPECT_EQ(SupportMailUrl(), mail);
    EXPECT_EQ(recorded_launches(), (std::vector<launch_record>{{{"xdg-open", mail}, ""},
                                                                {{"xdg-open", mail}, ""},
                                                                {{"xdg-open", "http://vellacor.example"}, ""}}));
    // The expected path is the running program's folder, cut after its last '/', plus "help.chm".
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(HelpFilePath(), program.substr(0, program.rfind('/') + 1) + "help.chm");

    window().click(ID_MIN_BT);
    EXPECT_TRUE(ui::window_of(form_.hwnd())->minimized);
    // Dragging the background while minimised logs no move.
    form_.backgroundMouseDown();  // while minimised: no move
    ShowWindow(form_.hwnd(), SW_RESTORE);
    // After restoring, one click on the background logs exactly one "move" line.
    window().mouse_click(300, 250);
    size_t moves = 0;
    for (const std::string& line : dialogs_.face.log()) moves += line.rfind("move ", 0) == 0;
    EXPECT_EQ(moves, 1u);
}

TEST_F(PanelWindow, TheAboutBoxShowsTheProductAndOpensItsAddresses)
{
    record_launches();
    // The about box is 363 by 198 and centred. Its website, mail and OK picture show the hand.
    dialogs_.face.on_dialog(ABOUT_DIALOG_ID, [](dialog_driver& about) {
        const ui::window_state* w = ui::window_of(about.hwnd());
        EXPECT_EQ(w->rect.right - w->rect.left, 363);
        EXPECT_EQ(w->rect.bottom - w->rect.top, 198);
        EXPECT_EQ(w->rect.left, (GetSystemMetrics(SM_CXSCREEN) - 363) / 2);
        EXPECT_EQ(about.text(ID_VERSION_CAPTION), "Version:");
        EXPECT_EQ(about.text(ID_VERSION).rfind("Quillon ", 0), 0u);
        EXPECT_EQ(about.text(ID_WEBSITE_CAPTION), "Website:");
        EXPECT_EQ(about.text(ID_SUPPORT_CAPTION), "Technical Support:");
        RECT ok = about.rect(ID_IMAGE2);
        EXPECT_EQ(ok.left, 288);
        EXPECT_EQ(ok.top, 160);
        EXPECT_EQ(ok.right - ok.left, 61);
        EXPECT_EQ(ok.bottom - ok.top, 24);
        for (int id : {ID_WEBSITE, ID_SUPPORT_MAIL, ID_IMAGE2}) {
            RECT r = about.rect(id);
            about.mouse_move(r.left + 2, r.top + 2);
            EXPECT_EQ(ui::current_cursor(), LoadCursorA(nullptr, IDC_HAND)) << id;
        }
        // Website opens the product page, mail opens the support URL, and the OK picture ends the
        // box, in that order.
        about.click(ID_WEBSITE);
        about.click(ID_SUPPORT_MAIL);
        about.click(ID_IMAGE2);
        EXPECT_TRUE(about.ended());
    });
    window().click(ID_ABOUT_BT);
    EXPECT_EQ(recorded_launches(), (std::vector<launch_record>{{{"xdg-open", PRODUCT_PAGE_ADDRESS}, ""},
                                                                {{"xdg-open", SupportMailUrl()}, ""}}));
    // The second round closes the box with Escape, reached through the About caption.
    dialogs_.face.on_dialog(ABOUT_DIALOG_ID, [](dialog_driver& about) { about.escape(); });
    window().click(ID_LABEL6);
}

TEST(ControlPanel, TheProgramRunsItsWindowUntilItIsClosedAndWaitsForTheBatch)
{
    scoped_test_home home;
    ui::headless_dialogs dialogs;
    std::string docs = output_folder("program");
    home.environment().set("QUILLON_DRIVE_D", docs.c_str());
    home.environment().set("QUILLON_PRINT_PROGRAM", QUILLON_FAKE_PRINT_PROGRAM);
    // Gives the batch a timeout through the environment, since this test has no form to call
    // set_wait on.
    home.environment().set("QUILLON_BATCH_TIMEOUT", "10");
    std::ofstream(docs + "/letter.txt") << "Dear reader\n";
    // Runs inside the program's own message loop. It finds the single main window, drops a file,
    // and closes the window while that file is printing.
    dialogs.face.on_message_loop([] {
        std::vector<HWND> windows = ui::top_level_windows();
        ASSERT_EQ(windows.size(), 1u);
        ASSERT_TRUE(ui::input::drop_files(windows[0], {"D:\\letter.txt"}));
        ASSERT_TRUE(printing());
        ui::input::close(windows[0]);  // the program waits for the document being printed
    });
    // RunControlPanel returns 0 only after the closed window's batch has ended, so the PDF exists
    // and Batch_PrintStart is 0 when it returns.
    EXPECT_EQ(RunControlPanel(), 0);
    expect_valid_pdf(docs + "/letter.pdf", 1);
    EXPECT_EQ(stored("Batch_PrintStart"), 0);
}

}  // namespace
}  // namespace quillon::panel
