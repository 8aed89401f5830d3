// The printer's property sheet and its dialogs in real GTK windows on a display of the test's own:
// the common dialogs opened from the modal sheet by pointer clicks and closed with OK, Cancel and
// Escape through the X server; every page and dialog kept as a screenshot under the test output,
// with each control inside its template box.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "batch_handshake.h"
#include "oem_ui.h"
#include "output_pages.h"
#include "page_setup_pages.h"
#include "paper_forms.h"
#include "platform/dialogs/gtk_testing.h"
#include "platform/drive_map.h"
#include "platform/spooler.h"
#include "settings_sheet_testing.h"
#include "settings_store.h"

namespace {

using namespace quillon::ui;
using namespace quillon::ui::gtk_testing;
using namespace quillon::ui_testing;

const auto* const g_display = ::testing::AddGlobalTestEnvironment(new display_server);

class SheetOnScreen : public SettingsSheet {
protected:
    void SetUp() override {
        if (!display_server::face)
            GTEST_SKIP() << "no display for GTK: " << display_server::why;
        if (quillon::find_program("xdotool").empty())
            GTEST_SKIP() << "needs xdotool for input through the X server";
        SettingsSheet::SetUp();
        set_face(display_server::face.get());
        drive_c = quillon::drive_root('C');
    }
    void TearDown() override {
        if (!display_server::face || quillon::find_program("xdotool").empty())
            return;
        SettingsSheet::TearDown();
        set_face(nullptr);
        display_server::face->flush();
        EXPECT_EQ(g_gtk_complaints, std::vector<std::string>{}) << "GTK complained";
        g_gtk_complaints.clear();
    }

    // A file on drive C: (its Windows-form path `path` below "C:\").
    void make_file(const std::string& relative) {
        std::filesystem::path host = drive_c + "/" + relative;
        std::filesystem::create_directories(host.parent_path());
        std::ofstream(host) << "x";
    }

    // Runs the sheet with `steps` after it shows; the sheet's result.
    long run(script& s) {
        s.start();
        long result = DocumentPropertiesA(nullptr, printer, nullptr, nullptr, nullptr, DM_IN_PROMPT);
        EXPECT_FALSE(s.timed_out());
        return result;
    }

    std::string drive_c;
};

// The property sheet open now (a common dialog over it may be the modal window), or null.
HWND sheet() {
    for (HWND top : top_level_windows())
        if (const window_state* w = window_of(top); w && w->type == window_class::property_sheet)
            return top;
    return nullptr;
}

// The page of dialog `dialog_id` in the sheet now; null while it is not made.
HWND page_of(int dialog_id) {
    for (const auto& p : sheet_pages(sheet()))
        if (const window_state* w = window_of(p.window); w && w->id == dialog_id)
            return p.window;
    return nullptr;
}

int page_index(int dialog_id) {
    auto pages = DocumentPageList(quillon::batch_sheet_process() ? 1 : 0);
    for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i].dialog == dialog_id)
            return int(i);
    return -1;
}

bool sheet_shown() {
    const window_state* w = window_of(sheet());
    GtkWidget* window = w && w->type == window_class::property_sheet ? display_server::face->widget_of(sheet()) : nullptr;
    return window && gtk_widget_get_mapped(window);
}

// Selects a page by its tab, as a click on it does.
void select_by_tab(script& s, int dialog_id) {
    s.act([dialog_id] {
         gtk_notebook_set_current_page(GTK_NOTEBOOK(display_server::face->notebook_of(sheet())), page_index(dialog_id));
     })
        .wait("the page", [dialog_id, first_frame = std::int64_t(-1)]() mutable {
            HWND page = page_of(dialog_id);
            GtkWidget* shown = page ? display_server::face->widget_of(page) : nullptr;
            if (!shown || !gtk_widget_get_mapped(shown))
                return false;
            // Laid out and drawn: a click finds its controls where they are shown.
            std::int64_t frame = gdk_frame_clock_get_frame_counter(gtk_widget_get_frame_clock(shown));
            if (first_frame < 0)
                first_frame = frame;
            if (frame >= first_frame + 2)
                return true;
            gtk_widget_queue_draw(shown);  // asks for the next frame
            return false;
        });
}

// Opens a file or folder dialog with a pointer click on `button` of `page_id`'s page and closes it
// as `how` says (with OK after choosing `pick`, a host path, and pressing `ok_response`).
void open_and_close(script& s, int page_id, int button, close_by how, std::string pick, int ok_response) {
    common_dialog_round(s, [page_id, button] { return widget(page_of(page_id), button); },
                        [] { return display_server::face->widget_of(sheet()); }, how, std::move(pick), ok_response);
}

std::string text_of(int page_id, int id) {
    const window_state* w = window_of(GetDlgItem(page_of(page_id), id));
    return w ? w->text : "";
}

// The folder browser and the Open dialog of the Output page, each opened from the modal sheet by a
// click and closed with OK, Cancel and Escape by the pointer and the keyboard.
TEST_F(SheetOnScreen, CommonDialogsOpenedFromTheSheetTakeClicksAndKeys) {
    using namespace output_controls;
    for (const char* f : {"out/report.pdf", "out/other.pdf", "tools/run.exe", "tools/other.exe"})
        make_file(f);
    store_number("OutputAutoSave", 2);
    store_text("OutputSavePath", "C:\\out\\report.pdf");
    store_number("OutPutExeC", 1);
    store_text("OutPutExeCPath", "C:\\tools\\run.exe");
    LoadSettings();

    script s;
    s.wait("the sheet", sheet_shown);
    select_by_tab(s, IDD_OUTPUT);
    for (close_by how : {close_by::escape, close_by::cancel, close_by::ok})
        open_and_close(s, IDD_OUTPUT, browse_folder, how, drive_c + "/out/other.pdf", FOLDER_BROWSER_OK);
    s.act([] { EXPECT_EQ(text_of(IDD_OUTPUT, path), "C:\\out\\other.pdf"); });
    for (close_by how : {close_by::escape, close_by::cancel, close_by::ok})
        open_and_close(s, IDD_OUTPUT, browse_program, how, drive_c + "/tools/other.exe", GTK_RESPONSE_ACCEPT);
    s.act([] { EXPECT_EQ(text_of(IDD_OUTPUT, program), "C:\\tools\\other.exe"); });
    click_until(s, "OK to end the sheet", [] { return widget(sheet(), IDOK); }, [] { return false; });
    EXPECT_EQ(run(s), IDOK);
    settings_snapshot after = stored_settings();
    EXPECT_EQ(after["OutputSavePath"], "C:\\out\\other.pdf");
    EXPECT_EQ(after["OutPutExeCPath"], "C:\\tools\\other.exe");
}

// The batch Output page takes the Output page's place in the control panel's sheet: its folder
// browser the same.
TEST_F(SheetOnScreen, TheBatchFolderBrowserTakesClicksAndKeys) {
    make_file("batch/one/x.txt");
    home.environment().set(quillon::BATCH_SHEET_VARIABLE, "1");  // the panel's process
    store_number("Batch_SaveMode", 3);
    store_text("Batch_path", "C:\\batch");
    script batch;
    batch.wait("the sheet", sheet_shown);
    select_by_tab(batch, IDD_BATCH_OUTPUT);
    for (close_by how : {close_by::escape, close_by::cancel, close_by::ok})
        open_and_close(batch, IDD_BATCH_OUTPUT, batch_output_controls::browse_folder, how, drive_c + "/batch/one",
                       FOLDER_BROWSER_OK);
    batch.act([] { EXPECT_EQ(text_of(IDD_BATCH_OUTPUT, batch_output_controls::path), "C:\\batch\\one"); });
    key_until(batch, "Escape to end the sheet", [] { return display_server::face->widget_of(sheet()); }, "Escape",
              [] { return false; });
    EXPECT_EQ(run(batch), IDCANCEL);
}

// A host folder outside every drive, typed in the Output page's folder browser from the keyboard,
// is taken in the Windows form of the root's drive, and the printer writes there.
TEST_F(SheetOnScreen, AHostFolderTypedInTheFolderBrowserIsWhereThePrinterWrites) {
    using namespace output_controls;
    static std::string folder;
    folder = home.path() + "/x/pdf out";
    std::filesystem::create_directories(folder);
    store_number("OutputAutoSave", 2);
    store_number("OutPutView", 0);
    LoadSettings();
    // Ctrl+L opens the browser's location entry; the folder is typed into it.
    auto type_folder = [] {
        if (GtkWidget* d = chooser()) {
            key_in(d, "ctrl+l");
            key_in(d, "ctrl+a");
            xdotool({"windowfocus", "--sync", std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(d))), "type",
                     "--delay", "15", folder + "/"});
        }
    };
    auto typed = [] {
        GtkWidget* d = chooser();
        if (!d)
            return false;
        gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
        gchar* shown = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d));
        bool done = (chosen && folder == chosen) || (!chosen && shown && folder == shown);
        g_free(chosen);
        g_free(shown);
        return done;
    };
    script s;
    s.wait("the sheet", sheet_shown);
    select_by_tab(s, IDD_OUTPUT);
    click_until(s, "the folder browser", [] { return widget(page_of(IDD_OUTPUT), browse_folder); },
                [] { return chooser() != nullptr; });
    s.act(type_folder).wait("the folder typed", retry_until(type_folder, typed));
    click_until(s, "OK to close the browser", open_button(FOLDER_BROWSER_OK), no_common_dialog);
    s.act([] { EXPECT_EQ(text_of(IDD_OUTPUT, path), quillon::on_root_drive(folder)); });
    click_until(s, "OK to end the sheet", [] { return widget(sheet(), IDOK); }, [] { return false; });
    EXPECT_EQ(run(s), IDOK);
    EXPECT_EQ(stored_settings()["OutputSavePath"], quillon::on_root_drive(folder));
    EXPECT_EQ(stored_settings()["OutputAutoSave"], "2");

    const std::string letter = home.path() + "/letter.txt";
    std::ofstream(letter) << "Dear reader,\nthis letter went where the window said.\n";
    auto printed = quillon::run_command({QUILLON_PRINT_PROGRAM, letter});
    EXPECT_EQ(printed.exit_code, 0) << printed.err;
    quillon::expect_valid_pdf(folder + "/letter.pdf", 1);
    EXPECT_NE(quillon::pdf_text(folder + "/letter.pdf").find("where the window said"), std::string::npos);
}

// The GTK window a control of `dialog` shows in.
GtkWidget* window_holding(HWND dialog, int id) {
    GtkWidget* w = widget(dialog, id);
    return w ? gtk_widget_get_toplevel(w) : nullptr;
}

// Whether the keyboard focus of its window is on control `id` of `dialog` (on a list, its button).
bool has_focus(HWND dialog, int id) {
    GtkWidget* w = widget(dialog, id);
    GtkWidget* focus = w ? focused_in(gtk_widget_get_toplevel(w)) : nullptr;
    return focus && (focus == w || gtk_widget_is_ancestor(focus, w));
}

// The modal dialog `id` open now over the sheet, shown; null otherwise.
HWND open_modal(int id) {
    const window_state* w = window_of(active_modal());
    if (!w || w->type != window_class::dialog || w->id != id)
        return nullptr;
    GtkWidget* shown = display_server::face->widget_of(active_modal());
    return shown && gtk_widget_get_mapped(shown) ? active_modal() : nullptr;
}

// Steps that type `text` over what field `id` of `dialog` holds, from the keyboard (a click on the
// field, Ctrl+A, then the text or Backspace), until the field holds it.
void type_over(script& s, std::function<HWND()> dialog, int id, std::string text) {
    click_until(s, "the field " + std::to_string(id), [dialog, id] { return widget(dialog(), id); },
                [dialog, id] { return has_focus(dialog(), id); });
    auto type = [dialog, id, text] {
        GtkWidget* window = window_holding(dialog(), id);
        if (!window)
            return;
        key_in(window, "ctrl+a");
        if (text.empty())
            key_in(window, "BackSpace");
        else
            type_in(window, text);
    };
    s.act(type).wait("\"" + text + "\" typed", retry_until(type, [dialog, id, text] {
        const window_state* w = window_of(GetDlgItem(dialog(), id));
        return w && w->text == text;
    }));
}

// Steps that type `text` into field `id` of `dialog` and press Enter, which
// must refuse it with `message` in a message box; the box is closed with Enter and the focus must
// be back on the field. `unchanged` is checked while the box is shown.
void refused_on_enter(script& s, std::function<HWND()> dialog, int id, const std::string& text,
                      const std::string& message, std::function<void()> unchanged) {
    type_over(s, dialog, id, text);
    key_until(s, "Enter to take \"" + text + "\"", [dialog, id] { return window_holding(dialog(), id); }, "Return",
              [] { return !message_text().empty(); })
        .act([message, unchanged] {
            EXPECT_EQ(message_text(), message);
            EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(chooser())), std::string("Warning"));
            unchanged();
        });
    key_until(s, "Enter to close the message", chooser, "Return", [] { return message_text().empty(); })
        .wait("the focus back on the field", [dialog, id] { return has_focus(dialog(), id); });
}

// Out-of-range and empty numbers typed from the keyboard in Page Setup's Scale and Margin, the
// Custom form's width and height and the text watermark's Size and Rotation: Enter refuses each
// with a message naming the field and its range, the focus goes back to the field, and nothing is
// taken. Then Cancel in each dialog (Custom, Text and Image Watermark, Email Settings) and OK on the
// sheet leave the registry and the printer's forms as they were.
TEST_F(SheetOnScreen, TypedNumbersOutsideTheirRangesAreRefusedAndCancelLeavesTheRegistry) {
    store_number("OutPutSend", 1);  // Email Settings can be opened
    LoadSettings();
    settings_snapshot before = stored_settings();
    std::vector<PrinterForm> forms_before;
    ASSERT_TRUE(ReadPrinterForms(forms_before));
    auto setup_page = [] { return page_of(IDD_PAGE_SETUP); };
    auto nothing_taken = [] {
        const PrinterSettings& s = ProcessSettings();
        EXPECT_EQ(s.PageScale, 100);
        EXPECT_EQ(s.PageMarginT, 0);
        EXPECT_EQ(s.TextSize, 36);
        EXPECT_EQ(s.TextRotation, 0);
    };
    struct typed_case {
        int id;
        const char* typed;
        const char* message;
        const char* then = nullptr;  // typed after the refusal: fields are checked in order
    };
    const typed_case page_cases[] = {
        {page_setup::IDC_SCALE, "20", "Scale takes a whole number from 50 to 200, not \"20\"."},
        {page_setup::IDC_SCALE, "500", "Scale takes a whole number from 50 to 200, not \"500\"."},
        {page_setup::IDC_SCALE, "", "Scale takes a whole number from 50 to 200; it is empty.", "100"},
        {page_setup::IDC_MARGIN, "99999999999", "Margin takes a whole number from 0 to 14400, not \"99999999999\"."},
        {page_setup::IDC_MARGIN, "400", "A margin of 400 leaves nothing of the paper A4 (portrait) to print on."},
        {page_setup::IDC_MARGIN, "", "Margin takes a whole number from 0 to 14400; it is empty.", "0"},
    };
    const typed_case custom_cases[] = {
        {page_setup::IDC_CUSTOM_WIDTH, "6000", "Width takes a size from 1.0 to 5080 millimeters, not \"6000\"."},
        {page_setup::IDC_CUSTOM_WIDTH, "0.5", "Width takes a size from 1.0 to 5080 millimeters, not \"0.5\"."},
        {page_setup::IDC_CUSTOM_WIDTH, "99999999999", "Width takes a size from 1.0 to 5080 millimeters, not \"99999999999\".",
         "210"},
        {page_setup::IDC_CUSTOM_HEIGHT, "", "Height takes a size from 1.0 to 5080 millimeters; it is empty."},
    };
    const typed_case text_cases[] = {
        {page_setup::IDC_TEXT_SIZE, "999", "Size takes a whole number from 1 to 200, not \"999\"."},
        {page_setup::IDC_TEXT_SIZE, "", "Size takes a whole number from 1 to 200; it is empty.", "36"},
        {page_setup::IDC_TEXT_ROTATION, "720", "Rotation takes a whole number from 0 to 360, not \"720\"."},
    };

    script s;
    s.wait("the sheet", sheet_shown);
    select_by_tab(s, IDD_PAGE_SETUP);
    auto refused = [&s, nothing_taken](std::function<HWND()> dialog, const typed_case& c) {
        refused_on_enter(s, dialog, c.id, c.typed, c.message, nothing_taken);
        if (c.then)
            type_over(s, dialog, c.id, c.then);
    };
    for (const typed_case& c : page_cases)
        refused(setup_page, c);

    auto custom = [] { return open_modal(page_setup::IDD_CUSTOM_FORM); };
    click_until(s, "the Custom dialog", [] { return widget(page_of(IDD_PAGE_SETUP), page_setup::IDC_CUSTOM); },
                [custom] { return custom() != nullptr; });
    for (const typed_case& c : custom_cases)
        refused(custom, c);
    key_until(s, "Escape to cancel the Custom dialog", [custom] { return display_server::face->widget_of(custom()); },
              "Escape", [] { return active_modal() == sheet(); });

    select_by_tab(s, IDD_WATERMARK);
    auto text_dialog = [] { return open_modal(page_setup::IDD_TEXT_WATERMARK); };
    click_until(s, "the Text Watermark dialog", [] { return widget(page_of(IDD_WATERMARK), page_setup::IDC_TEXT_CONFIGURE); },
                [text_dialog] { return text_dialog() != nullptr; });
    for (const typed_case& c : text_cases)
        refused(text_dialog, c);
    type_over(s, text_dialog, page_setup::IDC_TEXT_SIZE, "72");
    s.act([] { EXPECT_EQ(ProcessSettings().TextSize, 72); });  // the preview's, taken live
    click_until(s, "Cancel in the Text Watermark dialog", [text_dialog] { return widget(text_dialog(), IDCANCEL); },
                [] { return active_modal() == sheet(); });

    auto image_dialog = [] { return open_modal(page_setup::IDD_IMAGE_WATERMARK); };
    click_until(s, "the Image Watermark dialog", [] { return widget(page_of(IDD_WATERMARK), page_setup::IDC_IMAGE_CONFIGURE); },
                [image_dialog] { return image_dialog() != nullptr; });
    type_over(s, image_dialog, page_setup::IDC_IMAGE_HOFFSET, "50");
    click_until(s, "Cancel in the Image Watermark dialog", [image_dialog] { return widget(image_dialog(), IDCANCEL); },
                [] { return active_modal() == sheet(); });

    select_by_tab(s, IDD_OUTPUT);
    auto email_dialog = [] { return open_modal(IDD_EMAIL_SETTINGS); };
    click_until(s, "the Email Settings dialog",
                [] { return widget(page_of(IDD_OUTPUT), output_controls::email_settings); },
                [email_dialog] { return email_dialog() != nullptr; });
    type_over(s, email_dialog, email_controls::to, "someone@example.com");
    click_until(s, "Cancel in the Email Settings dialog", [email_dialog] { return widget(email_dialog(), IDCANCEL); },
                [] { return active_modal() == sheet(); });
    click_until(s, "OK to end the sheet", [] { return widget(sheet(), IDOK); }, [] { return false; });
    EXPECT_EQ(run(s), IDOK);
    EXPECT_EQ(changed_settings(before, stored_settings()), settings_snapshot{});
    std::vector<PrinterForm> forms_after;
    ASSERT_TRUE(ReadPrinterForms(forms_after));
    ASSERT_EQ(forms_after.size(), forms_before.size());
    for (size_t i = 0; i < forms_after.size(); ++i) {
        EXPECT_EQ(forms_after[i].name, forms_before[i].name);
        EXPECT_EQ(forms_after[i].size.cx, forms_before[i].size.cx);
        EXPECT_EQ(forms_after[i].size.cy, forms_before[i].size.cy);
    }
}

// Each label's mnemonic (Alt and its underlined letter) moves the focus to the field after it, on
// Page Setup and in the Custom dialog, and the field has the label's words as its name for screen
// readers.
TEST_F(SheetOnScreen, MnemonicsMoveTheFocusToTheFieldsTheyName) {
    ASSERT_TRUE(AddPaperForm("Mine", 100000, 150000));  // a user form: its width and height can be typed
    std::vector<PrinterForm> forms;
    ASSERT_TRUE(ReadPrinterForms(forms));
    for (size_t i = 0; i < forms.size(); ++i)
        if (forms[i].name == "Mine")
            store_number("PagePaperIndex", int(i + 1));
    LoadSettings();
    struct mnemonic {
        const char* keys;
        int id;
        const char* name;
    };
    const mnemonic page_keys[] = {
        {"alt+w", page_setup::IDC_FORM_WIDTH, "Width"}, {"alt+h", page_setup::IDC_FORM_HEIGHT, "Height"}, {"alt+m", page_setup::IDC_MARGIN, "Margin"},
        {"alt+u", page_setup::IDC_UNIT, "Unit"},        {"alt+r", page_setup::IDC_RESOLUTION, "Resolution"}, {"alt+s", page_setup::IDC_SCALE, "Scale"},
        {"alt+p", page_setup::IDC_PAPER_SIZE, "Page size"},
    };
    const mnemonic custom_keys[] = {
        {"alt+w", page_setup::IDC_CUSTOM_WIDTH, "Width"}, {"alt+h", page_setup::IDC_CUSTOM_HEIGHT, "Height"}, {"alt+n", page_setup::IDC_CUSTOM_NAME, "Name"},
    };
    auto sheet_window = [] { return display_server::face->widget_of(sheet()); };
    auto custom = [] { return open_modal(page_setup::IDD_CUSTOM_FORM); };
    script s;
    s.wait("the sheet", sheet_shown);
    select_by_tab(s, IDD_PAGE_SETUP);
    for (const mnemonic& m : page_keys) {
        key_until(s, m.keys, sheet_window, m.keys, [m] { return has_focus(page_of(IDD_PAGE_SETUP), m.id); })
            .act([m] { EXPECT_EQ(accessible_name(widget(page_of(IDD_PAGE_SETUP), m.id)), m.name); });
    }
    click_until(s, "the Custom dialog", [] { return widget(page_of(IDD_PAGE_SETUP), page_setup::IDC_CUSTOM); },
                [custom] { return custom() != nullptr; });
    for (const mnemonic& m : custom_keys) {
        key_until(s, m.keys, [custom] { return display_server::face->widget_of(custom()); }, m.keys,
                  [custom, m] { return has_focus(custom(), m.id); })
            .act([custom, m] { EXPECT_EQ(accessible_name(widget(custom(), m.id)), m.name); });
    }
    key_until(s, "Escape to cancel the Custom dialog", [custom] { return display_server::face->widget_of(custom()); },
              "Escape", [] { return active_modal() == sheet(); });
    key_until(s, "Escape to end the sheet", sheet_window, "Escape", [] { return false; });
    EXPECT_EQ(run(s), IDCANCEL);
}

// The red ink a window shows inside control `id` of `dialog` (a preview frame): its box in the
// control's coordinates, and the control's size.
struct ink_in_frame {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    int width = 0, height = 0;
    bool empty() const { return x1 < 0; }
};
ink_in_frame red_ink_in(HWND dialog, int id, const std::string& picture) {
    GtkWidget* frame = widget(dialog, id);
    GtkWidget* top = gtk_widget_get_toplevel(frame);
    std::vector<std::uint32_t> pixels = capture(top, picture);
    int fx = 0, fy = 0;
    gtk_widget_translate_coordinates(frame, top, 0, 0, &fx, &fy);
    ink_in_frame ink;
    ink.width = gtk_widget_get_allocated_width(frame);
    ink.height = gtk_widget_get_allocated_height(frame);
    const int stride = gdk_window_get_width(gtk_widget_get_window(top));
    for (int y = 0; y < ink.height; ++y)
        for (int x = 0; x < ink.width; ++x) {
            std::uint32_t p = pixels[size_t(fy + y) * size_t(stride) + size_t(fx + x)];
            if (((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60) {
                ink.x0 = std::min(ink.x0, x), ink.y0 = std::min(ink.y0, y);
                ink.x1 = std::max(ink.x1, x + 1), ink.y1 = std::max(ink.y1, y + 1);
            }
        }
    return ink;
}

// Both previews show "CONFIDENTIAL" at 72 points whole, at the page's scale, and turned as set (a
// rotation quillon-config once took, -45, included); the Text Watermark dialog's font list shows
// the stored face, Arial, with the face that prints it.
TEST_F(SheetOnScreen, ThePreviewsShowTheWholeWatermarkTurnedAsSet) {
    store_number("TextWaterMark", 1);
    store_text("Text", "CONFIDENTIAL");
    store_number("TextSize", 72);
    store_number("TextRotation", -45);
    store_number("TextHorizontal", 1);
    store_number("TextVertical", 1);
    LoadSettings();
    static ink_in_frame on_page, in_dialog;
    auto text_dialog = [] { return open_modal(page_setup::IDD_TEXT_WATERMARK); };
    script s;
    s.wait("the sheet", sheet_shown);
    select_by_tab(s, IDD_WATERMARK);
    s.act([] {
        on_page = red_ink_in(page_of(IDD_WATERMARK), page_setup::IDC_PAGE_PREVIEW, "ui/screen/preview_page.png");
    });
    click_until(s, "the Text Watermark dialog",
                [] { return widget(page_of(IDD_WATERMARK), page_setup::IDC_TEXT_CONFIGURE); },
                [text_dialog] { return text_dialog() != nullptr; })
        .act([text_dialog] {
            in_dialog = red_ink_in(text_dialog(), page_setup::IDC_TEXT_PREVIEW, "ui/screen/preview_dialog.png");
            gchar* font = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(widget(text_dialog(), page_setup::IDC_TEXT_FONT)));
            EXPECT_STREQ(font, "Arial (Liberation Sans)");
            g_free(font);
        });
    click_until(s, "Cancel in the Text Watermark dialog", [text_dialog] { return widget(text_dialog(), IDCANCEL); },
                [] { return active_modal() == sheet(); });
    click_until(s, "Cancel to end the sheet", [] { return widget(sheet(), IDCANCEL); }, [] { return false; });
    EXPECT_EQ(run(s), IDCANCEL);
    for (const ink_in_frame* ink : {&on_page, &in_dialog}) {
        SCOPED_TRACE(ink == &on_page ? "the page's preview" : "the dialog's preview");
        ASSERT_FALSE(ink->empty());
        // Whole: clear of the frame's sides.
        EXPECT_GT(ink->x0, 2);
        EXPECT_GT(ink->y0, 2);
        EXPECT_LT(ink->x1, ink->width - 2);
        EXPECT_LT(ink->y1, ink->height - 2);
        // Turned an eighth: its box is nearly square, where the straight word's is ten times wider.
        const double w = ink->x1 - ink->x0, h = ink->y1 - ink->y0;
        EXPECT_GT(h / w, 0.6) << w << " x " << h;
        // At the page's scale: the word takes most of the page's width, as it does on paper.
        EXPECT_GT(w / ink->width, 0.5);
    }
}

// The dialogs the Watermark page opens are modal themselves: the colour chooser and the Open
// dialog they open in turn are modal and kept above them, and close with Escape and Cancel.
TEST_F(SheetOnScreen, TheWatermarkDialogsCommonDialogsTakeKeysAndClicks) {
    static HWND dialog = nullptr;  // the watermark dialog open now
    auto dialog_shown = [](int id) {
        return [id] {
            const window_state* w = window_of(active_modal());
            if (!w || w->type != window_class::dialog || w->id != id)
                return false;
            dialog = active_modal();
            return gtk_widget_get_mapped(display_server::face->widget_of(dialog)) != FALSE;
        };
    };
    auto dialog_window = [] { return display_server::face->widget_of(dialog); };
    script s;
    s.wait("the sheet", sheet_shown);
    select_by_tab(s, IDD_WATERMARK);
    click_until(s, "the Text Watermark dialog", [] { return widget(page_of(IDD_WATERMARK), page_setup::IDC_TEXT_CONFIGURE); },
                dialog_shown(page_setup::IDD_TEXT_WATERMARK));
    click_until(s, "the colour chooser", [] { return widget(dialog, page_setup::IDC_TEXT_COLOR); },
                [] { return chooser() && GTK_IS_COLOR_CHOOSER_DIALOG(chooser()); })
        .act([dialog_window] {
            EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser())));
            EXPECT_EQ(GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(chooser()))), dialog_window());
        });
    key_until(s, "Escape to close the colour chooser", chooser, "Escape", no_common_dialog);
    click_until(s, "the colour chooser again", [] { return widget(dialog, page_setup::IDC_TEXT_COLOR); },
                [] { return chooser() != nullptr; });
    click_until(s, "Cancel to close it", open_button(GTK_RESPONSE_CANCEL), no_common_dialog);
    click_until(s, "Cancel to close the Text Watermark dialog", [] { return widget(dialog, IDCANCEL); },
                [] { return active_modal() == sheet(); });
    click_until(s, "the Image Watermark dialog", [] { return widget(page_of(IDD_WATERMARK), page_setup::IDC_IMAGE_CONFIGURE); },
                dialog_shown(page_setup::IDD_IMAGE_WATERMARK));
    for (close_by how : {close_by::escape, close_by::cancel})
        common_dialog_round(s, [] { return widget(dialog, page_setup::IDC_IMAGE_BROWSE); }, dialog_window, how, "", 0);
    click_until(s, "Cancel to close the Image Watermark dialog", [] { return widget(dialog, IDCANCEL); },
                [] { return active_modal() == sheet(); });
    click_until(s, "Cancel to end the sheet", [] { return widget(sheet(), IDCANCEL); }, [] { return false; });
    EXPECT_EQ(run(s), IDCANCEL);
}

// A 255-character path does not make the folder browser wider than the screen: its buttons stay
// on it, and so do a message box's with the same path.
TEST_F(SheetOnScreen, ADialogNeverGrowsPastTheScreen) {
    using namespace output_controls;
    const std::string long_path = "C:\\" + std::string(252, 'w');
    store_number("OutputAutoSave", 2);
    store_text("OutputSavePath", long_path);
    LoadSettings();
    auto on_screen = [](GtkWidget* w) {
        GdkWindow* top = gtk_widget_get_window(gtk_widget_get_toplevel(w));
        GdkRectangle screen{0, 0, 1280, 1024};
        int x = 0, y = 0;
        gdk_window_get_origin(top, &x, &y);
        GdkRectangle window{x, y, gdk_window_get_width(top), gdk_window_get_height(top)};
        EXPECT_LE(window.width, screen.width);
        EXPECT_LE(window.height, screen.height);
        GtkAllocation a;
        gtk_widget_get_allocation(w, &a);
        int bx = 0, by = 0;
        gtk_widget_translate_coordinates(w, gtk_widget_get_toplevel(w), 0, 0, &bx, &by);
        EXPECT_GE(x + bx, 0);
        EXPECT_LE(x + bx + a.width, screen.width) << "a button off the screen";
        EXPECT_LE(y + by + a.height, screen.height);
    };
    script s;
    s.wait("the sheet", sheet_shown);
    select_by_tab(s, IDD_OUTPUT);
    click_until(s, "the folder browser", [] { return widget(page_of(IDD_OUTPUT), browse_folder); },
                [] { return chooser() != nullptr; })
        .act([on_screen] {
            on_screen(button_of(chooser(), FOLDER_BROWSER_OK));
            on_screen(button_of(chooser(), GTK_RESPONSE_CANCEL));
            screenshot(chooser(), "ui/screen/folder_browser_long_path.png");
        });
    click_until(s, "Cancel to close the browser", open_button(GTK_RESPONSE_CANCEL), no_common_dialog)
        .open([long_path] { MessageBoxA(page_of(IDD_OUTPUT), long_path.c_str(), "Warning", MB_OK | MB_ICONEXCLAMATION); })
        .wait("the message box", [] { return chooser() != nullptr; })
        .act([on_screen] {
            on_screen(button_of(chooser(), IDOK));
            GtkWidget* icon = nullptr;
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            icon = gtk_message_dialog_get_image(GTK_MESSAGE_DIALOG(chooser()));
            G_GNUC_END_IGNORE_DEPRECATIONS
            ASSERT_NE(icon, nullptr) << "a warning box shows its icon";
            EXPECT_TRUE(gtk_widget_get_mapped(icon));
            screenshot(chooser(), "ui/screen/warning_long_path.png");
        });
    key_until(s, "Enter to close the box", chooser, "Return", no_common_dialog);
    click_until(s, "Cancel to end the sheet", [] { return widget(sheet(), IDCANCEL); }, [] { return false; });
    EXPECT_EQ(run(s), IDCANCEL);
}

// The client area that holds a dialog's controls.
GtkWidget* client_of(HWND dialog) {
    GtkWidget* shown = display_server::face->widget_of(dialog);
    return shown && GTK_IS_WINDOW(shown) ? gtk_bin_get_child(GTK_BIN(shown)) : shown;
}

// Every shown control of `dialog` sits in its template box (the place and size the dialog's
// template gives it), inside the dialog, and has room for its whole caption there.
void expect_controls_in_their_boxes(HWND dialog, const std::string& name) {
    SCOPED_TRACE(name);
    const window_state* d = window_of(dialog);
    GtkWidget* client = client_of(dialog);
    ASSERT_TRUE(d && client);
    GtkAllocation area;
    gtk_widget_get_allocation(client, &area);
    for (HWND c : d->children) {
        const window_state* w = window_of(c);
        GtkWidget* outer = display_server::face->widget_of(c);
        if (!w || w->type != window_class::control || !w->visible || !outer)
            continue;
        while (outer && gtk_widget_get_parent(outer) != client)
            outer = gtk_widget_get_parent(outer);
        ASSERT_NE(outer, nullptr) << "control " << w->id;
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(outer, client, 0, 0, &x, &y);
        GtkAllocation a;
        gtk_widget_get_allocation(outer, &a);
        std::string what = "control " + std::to_string(w->id) + " \"" + w->text + "\"";
        EXPECT_EQ(x, w->rect.left) << what;
        EXPECT_EQ(y, w->rect.top) << what;
        EXPECT_EQ(a.width, w->rect.right - w->rect.left) << what;
        if (w->kind != control_kind::combo_box) {
            EXPECT_EQ(a.height, w->rect.bottom - w->rect.top) << what;
        }
        EXPECT_LE(x + a.width, area.width) << what << " past the dialog's right side";
        EXPECT_LE(y + a.height, area.height) << what << " past the dialog's bottom";
        // Nothing of it is drawn outside its box.
        std::function<void(GtkWidget*)> inside = [&](GtkWidget* part) {
            GtkAllocation pa;
            gtk_widget_get_allocation(part, &pa);
            if (!gtk_widget_get_mapped(part) || (pa.width <= 1 && pa.height <= 1))
                return;  // not drawn (a scroller's bars while nothing scrolls)
            int px = 0, py = 0;
            gtk_widget_translate_coordinates(part, client, 0, 0, &px, &py);
            EXPECT_TRUE(px >= x && py >= y && px + pa.width <= x + a.width && py + pa.height <= y + a.height)
                << what << ": its " << G_OBJECT_TYPE_NAME(part) << " at " << px << "," << py << " " << pa.width << "x"
                << pa.height << " leaves its box";
            if (GTK_IS_CONTAINER(part))
                gtk_container_forall(GTK_CONTAINER(part), [](GtkWidget* c, gpointer f) {
                    (*static_cast<std::function<void(GtkWidget*)>*>(f))(c);
                }, &inside);
        };
        inside(outer);
        // Its caption has room: one line for buttons and boxes, its lines for a label.
        int least = 0, natural = 0;
        switch (w->kind) {
        case control_kind::check_box:
        case control_kind::radio_button:
        case control_kind::push_button:
        case control_kind::default_push_button:
            gtk_widget_get_preferred_width(outer, &least, &natural);
            EXPECT_LE(natural, a.width) << what << ": its caption is cut";
            break;
        case control_kind::static_text:
            if (!w->text.empty()) {
                gtk_widget_get_preferred_height_for_width(outer, a.width, &least, &natural);
                EXPECT_LE(least, a.height) << what << ": its text is cut";
            }
            break;
        default:
            break;
        }
    }
}

// A picture of every page of the sheet and of each dialog the pages open, kept in the test
// output; each control in its template box.
TEST_F(SheetOnScreen, EveryPageAndDialogKeepsItsControlsInTheirBoxes) {
    store_number("OutPutSend", 1);
    // A form with a long name, chosen: the paper list keeps its box beside "Custom" and "Del".
    const std::string long_form(60, 'F');
    ASSERT_TRUE(AddPaperForm(long_form, 100000, 120000));
    LoadSettings();
    struct dialog_button {
        int page, button;  // the page and its button that opens the dialog
        const char* name;
    };
    const dialog_button dialogs[] = {
        {IDD_OUTPUT, output_controls::email_settings, "email_settings"},
        {IDD_PAGE_SETUP, page_setup::IDC_CUSTOM, "custom_form"},
        {IDD_WATERMARK, page_setup::IDC_TEXT_CONFIGURE, "text_watermark"},
        {IDD_WATERMARK, page_setup::IDC_IMAGE_CONFIGURE, "image_watermark"},
    };
    script s;
    s.wait("the sheet", sheet_shown).act([] {
        // Every tab shows, none behind scroll arrows, and each page at its template size.
        GtkWidget* notebook = display_server::face->notebook_of(sheet());
        EXPECT_FALSE(gtk_notebook_get_scrollable(GTK_NOTEBOOK(notebook)));
        for (int i = 0; i < gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook)); ++i) {
            GtkWidget* tab = gtk_notebook_get_tab_label(GTK_NOTEBOOK(notebook), gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), i));
            EXPECT_TRUE(gtk_widget_get_mapped(tab)) << "tab " << i;
        }
    });
    for (const DocumentPage& p : DocumentPageList(0)) {
        select_by_tab(s, p.dialog);
        s.act([p] {
            HWND page = page_of(p.dialog);
            std::string name = window_of(page)->text;
            for (char& c : name)
                c = c == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
            screenshot(display_server::face->widget_of(sheet()), "ui/screen/page_" + name + ".png");
            expect_controls_in_their_boxes(page, name);
            GtkAllocation a;
            gtk_widget_get_allocation(client_of(page), &a);
            const RECT& r = window_of(page)->rect;
            EXPECT_GE(a.width, r.right - r.left) << name;
            EXPECT_GE(a.height, r.bottom - r.top) << name;
        });
    }
    for (const dialog_button& d : dialogs) {
        select_by_tab(s, d.page);
        click_until(s, d.name, [d] { return widget(page_of(d.page), d.button); }, [] {
            const window_state* w = window_of(active_modal());
            GtkWidget* shown = w && w->type == window_class::dialog ? display_server::face->widget_of(active_modal()) : nullptr;
            return shown && gtk_widget_get_mapped(shown);
        }).act([d] {
            screenshot(display_server::face->widget_of(active_modal()), std::string("ui/screen/dialog_") + d.name + ".png");
            expect_controls_in_their_boxes(active_modal(), d.name);
            // The offsets show their whole range: the lowest offset fits its edit.
            for (int offset : {page_setup::IDC_TEXT_HOFFSET, page_setup::IDC_IMAGE_HOFFSET})
                if (GtkWidget* edit = GetDlgItem(active_modal(), offset) ? widget(active_modal(), offset) : nullptr) {
                    gtk_entry_set_text(GTK_ENTRY(edit), "-32767");
                    int shown = 0;
                    pango_layout_get_pixel_size(gtk_entry_get_layout(GTK_ENTRY(edit)), &shown, nullptr);
                    GdkRectangle area;
                    gtk_entry_get_text_area(GTK_ENTRY(edit), &area);
                    EXPECT_LE(shown, area.width) << d.name << ": -32767 is cut in its offset edit";
                }
        });
        click_until(s, "Cancel to close the dialog", [] { return widget(active_modal(), IDCANCEL); },
                    [] { return active_modal() == sheet(); });
    }
    click_until(s, "Cancel to end the sheet", [] { return widget(sheet(), IDCANCEL); }, [] { return false; });
    EXPECT_EQ(run(s), IDCANCEL);
}

}  // namespace
