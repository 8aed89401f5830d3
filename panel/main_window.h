// The control panel's main window (the form `mainDlg`, record TmainDlg) and its about box: two
// borderless windows laid out in pixels over their pictures, their handlers, and the batch road
// from the open dialog, or from files dropped on the window, to the batch worker. Everything
// here runs on the user-interface thread; the worker only prints (batch_worker.h).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "batch_worker.h"
#include "panel_pictures.h"
#include "platform/dialogs/win_commdlg.h"

namespace quillon::panel {

// Templates and control ids.
constexpr int MAIN_DIALOG_ID = 100;
constexpr int ABOUT_DIALOG_ID = 200;

enum main_control : int {
    ID_BACKGROUND = 101,
    ID_CONVERT_BT, ID_LABEL1, ID_LABEL9,
    ID_SETTING_BT, ID_LABEL2, ID_LABEL10,
    ID_SUPPORT_BT, ID_LABEL4, ID_LABEL12,
    ID_ABOUT_BT, ID_LABEL6,
    ID_HELP_BT, ID_LABEL7,
    ID_LINKS,
    ID_MIN_BT, ID_CLOSE_BT,
};

enum about_control : int {
    ID_IMAGE1 = 201,
    ID_VERSION_CAPTION, ID_VERSION,
    ID_RIGHTS_CAPTION, ID_RIGHTS,
    ID_WEBSITE_CAPTION, ID_WEBSITE,
    ID_SUPPORT_CAPTION, ID_SUPPORT_MAIL,
    ID_IMAGE2,
};

// The main window's client size and colour.
constexpr int MAIN_WIDTH = 373, MAIN_HEIGHT = 461;
constexpr int ABOUT_WIDTH = 363, ABOUT_HEIGHT = 198;
constexpr COLORREF MAIN_COLOR = 0x4B4B4B;

// What the panel shows and opens.
constexpr const char* MAKER_WEB_ADDRESS = "vellacor.example";              // the Links caption
constexpr const char* PRODUCT_PAGE_ADDRESS = "http://vellacor.example/quillon";
constexpr const char* SUPPORT_MAIL_ADDRESS = "support@vellacor.example";
constexpr const char* SUPPORT_SUBJECT = "Quillon Request Information";
constexpr const char* HELP_FILE_NAME = "help.chm";

// The filter of the open dialog, '|'-separated as the form gives it.
extern const char OPEN_DIALOG_FILTER[];

// The module instance the panel's templates are registered under.
HINSTANCE PanelInstance();
// Registers the two templates with the dialog model (done by TmainDlg::create).
void RegisterPanelResources();

// The support mail's URL: "mailto:<address>?subject=<subject>&Body=<body>", blanks as %20,
// the body's lines joined by %0a.
std::string SupportMailUrl();
// The help file beside the program: its folder (the program's path cut after its last
// separator) and HELP_FILE_NAME; empty when the program's path cannot be had whole.
std::string HelpFilePath();

// The main form.
class TmainDlg {
 public:
    TmainDlg();
    // Stops the batch after its current document and waits for the worker; frees the pictures.
    ~TmainDlg();
    TmainDlg(const TmainDlg&) = delete;
    TmainDlg& operator=(const TmainDlg&) = delete;

    // Makes the window from its template, hidden; null when it cannot be made.
    HWND create();
    HWND hwnd() const { return window_; }

    // Handlers, as the controls and the window call them.
    void FormShow();           // centres the window, accepts dropped files, shows it
    void convert_btClick();    // the batch road from the open dialog
    bool AppMessage(HDROP drop);  // the batch road from dropped files; true when handled
    void setting_btClick();
    void support_btClick();
    void help_btClick();
    void about_btClick();
    void LinksClick();
    void min_btClick();
    void close_btClick();
    void backgroundMouseDown();

    // The last batch: (output, document) in order.
    const std::vector<batch_job>& PendingJobs() const { return pending_; }
    // A batch runs.
    bool Converting() const { return worker_.converting(); }
    batch_worker& worker() { return worker_; }

 private:
    struct label_look {
        COLORREF color;       // text colour now
        HFONT font;           // font when the mouse is elsewhere
        HFONT hot_font;       // font while the mouse is over it (null: it does not change)
    };

    static INT_PTR dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
    INT_PTR proc(UINT message, WPARAM wparam, LPARAM lparam);
    void init();
    void command(int id);
    bool set_cursor(HWND over);
    void hover(int id);
    void set_label(int id, COLORREF color, bool hot);
    bool clickable(int id) const;
    // Fills the pending jobs for the `chosen` documents under `mode`; false when the user cancelled.
    bool make_jobs(const std::vector<std::string>& chosen, int mode);
    void start_batch();
    HFONT font(const char* face, int pixels, bool bold, bool underline);

    HWND window_ = nullptr;
    std::vector<batch_job> pending_;
    batch_worker worker_;
    HBRUSH back_ = nullptr;
    std::vector<HBITMAP> pictures_;
    std::vector<HFONT> fonts_;
    std::map<int, label_look> labels_;
    int hovered_ = 0;                  // the control the mouse is over (0: none)
    bool setting_shown_busy_ = false;  // Setting is shown out of use (a batch ran at the last look)
};

// Shows the about box modally over `owner`; returns when it is closed.
void ShowAboutBox(HWND owner);

// The program: makes and shows the main window, runs the message loop until the window closes,
// then waits for a running batch to end after its current document. Returns the program's exit
// code.
int RunControlPanel();

}  // namespace quillon::panel
