#include "main_window.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "batch_settings.h"
#include "platform/dialogs/dialog_template.h"
#include "platform/dialogs/window_model.h"
#include "platform/drive_map.h"
#include "platform/module.h"
#include "platform/shell.h"
#include "platform/spooler.h"
#include "settings/batch_handshake.h"

#ifndef QUILLON_VERSION
#define QUILLON_VERSION "0.1"
#endif

namespace quillon::panel {

using ui::control_kind;
using ui::dialog_control;

const char OPEN_DIALOG_FILTER[] =
    "All Files|*.*|Word Files(*.doc,*.rtf,*.txt,...)|*.doc;*.rtf;*.dot;*.html;*.htm;*.txt;*.wri;*.wps;|Office "
    "Files(*.doc,*.ppt,*.xls,...)|*.doc;*.rtf;*.dot;*.html;*.htm;*.txt;*.wri;*.wps;*.ppt;*.pps;*.pot;*.xls;*.xlt;"
    "*.xlw;*.xlc;*.xlm;*.xla;*.mdb;*.adp;|Image Files(*.tif,*.jpg,*.gif,...)|*.tiff;*.tif;*.jpg;*.jpeg;*.png;*.bmp;"
    "*.wmf;*.psd;*.emf;*.pcx;*.pic;*.gif;*.pcd;*.ico;*.pnm;*.xbm;*.xpm;*.tga;*.rle;*.jp2;*.dcx;*.jbig;";

namespace {

// Colours of the form (0x00BBGGRR).
constexpr COLORREF WHITE = 0xFFFFFF;
constexpr COLORREF SILVER = 0xC0C0C0;
constexpr COLORREF GREY = 0x808080;
constexpr COLORREF RED = 0x0000FF;
constexpr COLORREF SKY_BLUE = 0xF0CAA6;

constexpr const char* CONVERT_HINT = "Convert Dozuzizo di ROR";
constexpr const char* SETTING_HINT = "Set conversion options";
constexpr const char* SUPPORT_HINT = "Write to support team for some technical question";

// Faces tried for a face the machine lacks: the forms' faces are Windows ones.
constexpr const char* FALLBACK_FACES[] = {"Arial", "Liberation Sans", "DejaVu Sans", "sans-serif"};

const ui::resource_table& panel_resources()
{
    constexpr DWORD picture = SS_BITMAP;
    // A picture button takes the focus and is read by its caption; the hint is its description.
    constexpr DWORD button = SS_BITMAP | SS_NOTIFY | WS_TABSTOP;
    static const ui::resource_table table{
        {
            {MAIN_DIALOG_ID, "Quillon", MAIN_WIDTH, MAIN_HEIGHT, "MS Sans Serif", 8, WS_POPUP,
             {
                 {ID_BACKGROUND, control_kind::static_picture, "", 0, 0, MAIN_WIDTH, MAIN_HEIGHT, picture},
                 {ID_CONVERT_BT, control_kind::static_picture, "Convert", 48, 104, 48, 48, button, CONVERT_HINT},
                 {ID_LABEL1, control_kind::static_text, "Convert", 112, 104, 160, 22, SS_NOTIFY, CONVERT_HINT},
                 {ID_LABEL9, control_kind::static_text, "Convert anything printable to PDF", 112, 128, 255, 16},
                 {ID_SETTING_BT, control_kind::static_picture, "Setting", 48, 160, 48, 48, button, SETTING_HINT},
                 {ID_LABEL2, control_kind::static_text, "Setting", 112, 160, 160, 22, SS_NOTIFY, SETTING_HINT},
                 {ID_LABEL10, control_kind::static_text, "Set conversion options", 112, 184, 255, 16},
                 {ID_SUPPORT_BT, control_kind::static_picture, "Support", 48, 272, 48, 48, button, SUPPORT_HINT},
                 {ID_LABEL4, control_kind::static_text, "Support", 112, 272, 160, 22, SS_NOTIFY, SUPPORT_HINT},
                 {ID_LABEL12, control_kind::static_text, SUPPORT_HINT, 112, 296, 255, 32},
                 {ID_ABOUT_BT, control_kind::static_picture, "About", 16, 415, 32, 32, button, "About this product"},
                 {ID_LABEL6, control_kind::static_text, "About", 56, 424, 44, 16, SS_NOTIFY, "About"},
                 {ID_HELP_BT, control_kind::static_picture, "Help", 104, 415, 32, 32, button, "Display this product Help"},
                 {ID_LABEL7, control_kind::static_text, "Help", 144, 424, 44, 16, SS_NOTIFY, "Help"},
                 {ID_LINKS, control_kind::static_text, MAKER_WEB_ADDRESS, 240, 432, 120, 16, SS_NOTIFY},
                 {ID_MIN_BT, control_kind::static_picture, "Minimize", 307, 5, 28, 16, button, "Minimize"},
                 {ID_CLOSE_BT, control_kind::static_picture, "Close", 340, 5, 28, 16, button, "Close"},
             },
             ui::template_units::pixels},
            {ABOUT_DIALOG_ID, "About Quillon", ABOUT_WIDTH, ABOUT_HEIGHT, "MS Sans Serif", 8, WS_POPUP,
             {
                 {ID_IMAGE1, control_kind::static_picture, "", 0, 0, ABOUT_WIDTH, ABOUT_HEIGHT, picture},
                 {ID_VERSION_CAPTION, control_kind::static_text, "Version:", 24, 64, 100, 16},
                 {ID_VERSION, control_kind::static_text, "Quillon " QUILLON_VERSION, 130, 64, 220, 16},
                 {ID_RIGHTS_CAPTION, control_kind::static_text, "Copyright:", 24, 84, 100, 16},
                 {ID_RIGHTS, control_kind::static_text, "(c) Vellacor. All rights reserved.", 130, 84, 220, 16},
                 {ID_WEBSITE_CAPTION, control_kind::static_text, "Website:", 24, 104, 100, 16},
                 {ID_WEBSITE, control_kind::static_text, PRODUCT_PAGE_ADDRESS, 130, 104, 220, 16, SS_NOTIFY},
                 {ID_SUPPORT_CAPTION, control_kind::static_text, "Technical Support:", 24, 124, 104, 16},
                 {ID_SUPPORT_MAIL, control_kind::static_text, SUPPORT_MAIL_ADDRESS, 130, 124, 220, 16, SS_NOTIFY},
                 {ID_IMAGE2, control_kind::static_picture, "Close", 288, 160, 61, 24, button},
             },
             ui::template_units::pixels},
        },
        {},
        {}};
    return table;
}

// The picture buttons and the parts of the window's picture they show.
struct picture_part {
    int id;
    int x, y, width, height;
};
constexpr picture_part MAIN_PICTURES[] = {
    {ID_BACKGROUND, 0, 0, MAIN_WIDTH, MAIN_HEIGHT}, {ID_CONVERT_BT, 48, 104, 48, 48},
    {ID_SETTING_BT, 48, 160, 48, 48},               {ID_SUPPORT_BT, 48, 272, 48, 48},
    {ID_ABOUT_BT, 16, 415, 32, 32},                 {ID_HELP_BT, 104, 415, 32, 32},
    {ID_MIN_BT, 307, 5, 28, 16},                    {ID_CLOSE_BT, 340, 5, 28, 16},
};
constexpr picture_part ABOUT_PICTURES[] = {
    {ID_IMAGE1, 0, 0, ABOUT_WIDTH, ABOUT_HEIGHT},
    {ID_IMAGE2, 288, 160, 61, 24},
};

// Gives each picture control its part of the decoded picture; the bitmaps are the caller's.
void set_pictures(HWND dialog, std::span<const std::uint8_t> jpeg, std::span<const picture_part> parts,
                  std::vector<HBITMAP>& owned)
{
    std::optional<rgb_image> image = decode_jpeg(jpeg);
    if (!image) return;
    for (const picture_part& part : parts) {
        HBITMAP bitmap = bitmap_of(*image, part.x, part.y, part.width, part.height);
        if (!bitmap) continue;
        owned.push_back(bitmap);
        SendDlgItemMessageA(dialog, part.id, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(bitmap));
    }
}

// A font of `face` (or of the first fallback face the machine has), `pixels` high.
HFONT make_font(const char* face, int pixels, bool bold, bool underline)
{
    LOGFONTA lf{};
    lf.lfHeight = -pixels;
    lf.lfWeight = bold ? 700 : 400;
    lf.lfUnderline = underline ? 1 : 0;
    std::strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
    if (HFONT f = CreateFontIndirectA(&lf)) return f;
    for (const char* other : FALLBACK_FACES) {
        std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
        std::strncpy(lf.lfFaceName, other, sizeof lf.lfFaceName - 1);
        if (HFONT f = CreateFontIndirectA(&lf)) return f;
    }
    return nullptr;
}

// Centres a window on the screen, as both forms show themselves.
void centre(HWND window)
{
    RECT r{};
    if (!GetWindowRect(window, &r)) return;
    int width = r.right - r.left, height = r.bottom - r.top;
    MoveWindow(window, (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
               width, height, TRUE);
}

// Starts the move of a borderless window with the mouse, unless it is minimised.
void drag(HWND window)
{
    const ui::window_state* w = ui::window_of(window);
    if (!w || w->minimized) return;
    SendMessageA(window, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
}

// Answers WM_SETCURSOR with the hand.
INT_PTR hand_cursor(HWND dialog)
{
    SetCursor(LoadCursorA(nullptr, IDC_HAND));
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
    return TRUE;
}

// A web address as the shell opens it: one without a scheme is an http address.
std::string web_url(const std::string& address)
{
    return address.find("://") == std::string::npos ? "http://" + address : address;
}

void open_with_shell(HWND owner, const std::string& what)
{
    ShellExecuteA(owner, "open", what.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Blanks as %20: the mail client takes the URL as it is.
std::string url_text(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

// Files the open dialog gave: one full path, or a folder followed by names (NUL-separated).
std::vector<std::string> chosen_files(const std::vector<char>& buffer)
{
    std::vector<std::string> parts;
    for (size_t at = 0; at < buffer.size() && buffer[at];) {
        std::string part(&buffer[at]);
        at += part.size() + 1;
        parts.push_back(std::move(part));
    }
    if (parts.size() <= 1) return parts;
    std::vector<std::string> files;
    for (size_t i = 1; i < parts.size(); ++i) files.push_back(join_folder(parts[0], parts[i]));
    return files;
}

// The about box's state while it is shown.
struct about_box {
    HBRUSH back = nullptr;
    HFONT text_font = nullptr;
    HFONT link_font = nullptr;
    std::vector<HBITMAP> pictures;

    ~about_box()
    {
        for (HBITMAP b : pictures) DeleteObject(b);
        for (HGDIOBJ o : {HGDIOBJ(back), HGDIOBJ(text_font), HGDIOBJ(link_font)})
            if (o) DeleteObject(o);
    }
};

INT_PTR about_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto* box = reinterpret_cast<about_box*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        box = reinterpret_cast<about_box*>(lparam);
        SetWindowLongPtrA(dialog, DWLP_USER, lparam);
        set_pictures(dialog, about_picture_jpeg(), ABOUT_PICTURES, box->pictures);
        for (int id = ID_VERSION_CAPTION; id <= ID_SUPPORT_MAIL; ++id) {
            bool link = id == ID_WEBSITE || id == ID_SUPPORT_MAIL;
            SendDlgItemMessageA(dialog, id, WM_SETFONT, WPARAM(link ? box->link_font : box->text_font), FALSE);
        }
        centre(dialog);
        return TRUE;
    case WM_CTLCOLORDLG:
        return INT_PTR(box->back);
    case WM_CTLCOLORSTATIC: {
        int id = GetDlgCtrlID(HWND(lparam));
        SetTextColor(HDC(wparam), id == ID_WEBSITE || id == ID_SUPPORT_MAIL ? SKY_BLUE : WHITE);
        SetBkMode(HDC(wparam), TRANSPARENT);
        return INT_PTR(GetStockObject(NULL_BRUSH));
    }
    case WM_SETCURSOR: {
        int id = GetDlgCtrlID(HWND(wparam));
        if (id == ID_WEBSITE || id == ID_SUPPORT_MAIL || id == ID_IMAGE2) return hand_cursor(dialog);
        return FALSE;
    }
    case WM_LBUTTONDOWN:  // Image1MouseDown
        drag(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case ID_WEBSITE:
            open_with_shell(dialog, PRODUCT_PAGE_ADDRESS);
            return TRUE;
        case ID_SUPPORT_MAIL:
            open_with_shell(dialog, SupportMailUrl());
            return TRUE;
        case ID_IMAGE2:  // Image2Click
            SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            return TRUE;
        case IDCANCEL:  // the close, and Escape
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

}  // namespace

HINSTANCE PanelInstance()
{
    static char instance;
    return reinterpret_cast<HINSTANCE>(&instance);
}

void RegisterPanelResources() { ui::register_resources(PanelInstance(), &panel_resources()); }

std::string SupportMailUrl()
{
    const char* lines[] = {"Dear Vellacor team,", "", "", "", "Best regards", "A user of Quillon"};
    std::string body;
    for (size_t i = 0; i < std::size(lines); ++i) body += (i ? "%0a" : "") + url_text(lines[i]);
    return std::string("mailto:") + SUPPORT_MAIL_ADDRESS + "?subject=" + url_text(SUPPORT_SUBJECT) + "&Body=" + body;
}

std::string HelpFilePath()
{
    std::vector<char> path(4096);
    DWORD length = GetModuleFileNameA(nullptr, path.data(), DWORD(path.size()));
    if (length == 0 || length >= path.size()) return {};
    std::string program(path.data(), length);
    size_t slash = program.find_last_of("\\/");
    return program.substr(0, slash == std::string::npos ? 0 : slash + 1) + HELP_FILE_NAME;
}

void ShowAboutBox(HWND owner)
{
    RegisterPanelResources();
    about_box box;
    box.back = CreateSolidBrush(MAIN_COLOR);
    box.text_font = make_font("MS Sans Serif", 11, false, false);
    box.link_font = make_font("MS Sans Serif", 11, false, true);
    DialogBoxParamA(PanelInstance(), MAKEINTRESOURCEA(ABOUT_DIALOG_ID), owner, about_proc, LPARAM(&box));
}

// ---------------------------------------------------------------- the main form

TmainDlg::TmainDlg() = default;

TmainDlg::~TmainDlg()
{
    worker_.request_stop();
    worker_.wait();
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    for (HBITMAP b : pictures_) DeleteObject(b);
    for (HFONT f : fonts_) DeleteObject(f);
    if (back_) DeleteObject(back_);
}

HFONT TmainDlg::font(const char* face, int pixels, bool bold, bool underline)
{
    HFONT f = make_font(face, pixels, bold, underline);
    if (f) fonts_.push_back(f);
    return f;
}

HWND TmainDlg::create()
{
    RegisterPanelResources();
    if (!back_) back_ = CreateSolidBrush(MAIN_COLOR);
    if (labels_.empty()) {
        HFONT title = font("Microsoft Sans Serif", 16, true, false);
        HFONT title_hot = font("Microsoft Sans Serif", 16, true, true);
        HFONT small_bold = font("MS Sans Serif", 11, true, false);
        HFONT small_bold_hot = font("MS Sans Serif", 11, true, true);
        HFONT small = font("MS Sans Serif", 11, false, false);
        HFONT links = font("Arial", 13, true, false);
        HFONT links_hot = font("Arial", 13, true, true);
        for (int id : {ID_LABEL1, ID_LABEL2, ID_LABEL4}) labels_[id] = {WHITE, title, title_hot};
        for (int id : {ID_LABEL6, ID_LABEL7}) labels_[id] = {WHITE, small_bold, small_bold_hot};
        for (int id : {ID_LABEL9, ID_LABEL10, ID_LABEL12}) labels_[id] = {SILVER, small, nullptr};
        labels_[ID_LINKS] = {GREY, links, links_hot};
    }
    window_ = CreateDialogParamA(PanelInstance(), MAKEINTRESOURCEA(MAIN_DIALOG_ID), nullptr, dialog_proc,
                                 LPARAM(this));
    worker_.set_owner(window_);
    return window_;
}

INT_PTR TmainDlg::dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lparam);
        reinterpret_cast<TmainDlg*>(lparam)->window_ = dialog;
    }
    auto* form = reinterpret_cast<TmainDlg*>(GetWindowLongPtrA(dialog, DWLP_USER));
    return form ? form->proc(message, wparam, lparam) : FALSE;
}

void TmainDlg::init()
{
    set_pictures(window_, panel_picture_jpeg(), MAIN_PICTURES, pictures_);
    for (const auto& [id, look] : labels_) SendDlgItemMessageA(window_, id, WM_SETFONT, WPARAM(look.font), FALSE);
}

INT_PTR TmainDlg::proc(UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG:
        init();
        return TRUE;
    case WM_CTLCOLORDLG:
        return INT_PTR(back_);
    case WM_CTLCOLORSTATIC: {
        auto it = labels_.find(GetDlgCtrlID(HWND(lparam)));
        SetTextColor(HDC(wparam), it != labels_.end() ? it->second.color : WHITE);
        SetBkMode(HDC(wparam), TRANSPARENT);
        return INT_PTR(GetStockObject(NULL_BRUSH));
    }
    case WM_SETCURSOR:
        return set_cursor(HWND(wparam)) ? hand_cursor(window_) : FALSE;
    case WM_LBUTTONDOWN:
        backgroundMouseDown();
        return TRUE;
    case WM_COMMAND:
        command(LOWORD(wparam));
        return TRUE;
    case WM_DROPFILES:
        if (!AppMessage(reinterpret_cast<HDROP>(wparam))) return FALSE;
        SetWindowLongPtrA(window_, DWLP_MSGRESULT, 0);
        return TRUE;
    case WM_CLOSE:
        // A running batch ends after the document it prints; the program waits for it.
        worker_.request_stop();
        DestroyWindow(window_);
        PostQuitMessage(0);
        return TRUE;
    case WM_DESTROY:
        window_ = nullptr;
        return FALSE;
    }
    return FALSE;
}

void TmainDlg::command(int id)
{
    switch (id) {
    case ID_CONVERT_BT:
    case ID_LABEL1: convert_btClick(); break;
    case ID_SETTING_BT:
    case ID_LABEL2: setting_btClick(); break;
    case ID_SUPPORT_BT:
    case ID_LABEL4: support_btClick(); break;
    case ID_ABOUT_BT:
    case ID_LABEL6: about_btClick(); break;
    case ID_HELP_BT:
    case ID_LABEL7: help_btClick(); break;
    case ID_LINKS: LinksClick(); break;
    case ID_MIN_BT: min_btClick(); break;
    case ID_CLOSE_BT: close_btClick(); break;
    }
}

bool TmainDlg::clickable(int id) const
{
    switch (id) {
    case ID_CONVERT_BT: case ID_LABEL1: case ID_SUPPORT_BT: case ID_LABEL4: case ID_ABOUT_BT: case ID_LABEL6:
    case ID_HELP_BT: case ID_LABEL7: case ID_LINKS: case ID_MIN_BT: case ID_CLOSE_BT:
        return true;
    case ID_SETTING_BT:
    case ID_LABEL2:
        return !Converting();
    }
    return false;
}

// The mouse is over `over` (a control, or the window itself): hover looks follow it; true when
// it shows the hand.
bool TmainDlg::set_cursor(HWND over)
{
    // Setting is out of use while a batch runs, and looks it.
    bool busy = Converting();
    if (busy != setting_shown_busy_) {
        setting_shown_busy_ = busy;
        set_label(ID_LABEL2, busy ? GREY : WHITE, false);
    }
    int id = over == window_ ? 0 : GetDlgCtrlID(over);
    hover(id);
    return clickable(id);
}

void TmainDlg::hover(int id)
{
    if (id == hovered_) return;
    auto changes = [this](int label) {
        auto it = labels_.find(label);
        return it != labels_.end() && it->second.hot_font && !(label == ID_LABEL2 && setting_shown_busy_);
    };
    if (changes(hovered_)) set_label(hovered_, WHITE, false);
    hovered_ = id;
    if (changes(id)) {
        set_label(id, RED, true);
    }
}

void TmainDlg::set_label(int id, COLORREF color, bool hot)
{
    auto it = labels_.find(id);
    if (it == labels_.end() || !window_) return;
    it->second.color = color;
    HWND label = GetDlgItem(window_, id);
    SendMessageA(label, WM_SETFONT, WPARAM(hot && it->second.hot_font ? it->second.hot_font : it->second.font), FALSE);
    InvalidateRect(label, nullptr, TRUE);
}

void TmainDlg::FormShow()
{
    if (!window_) return;
    centre(window_);
    DragAcceptFiles(window_, TRUE);
    ShowWindow(window_, SW_SHOW);
}

bool TmainDlg::make_jobs(const std::vector<std::string>& chosen, int mode)
{
    pending_.clear();
    // Documents by their Windows-form paths, so that the outputs made from them are too; one no
    // Windows-form path names is refused, in its place.
    std::vector<batch_job> jobs;
    for (const std::string& document : chosen) jobs.push_back(chosen_document(document));
    auto printable = [](const batch_job& job) { return job.refusal.empty(); };
    const auto count = std::count_if(jobs.begin(), jobs.end(), printable);
    if (mode == SAVE_MODE_ASK && count == 1) {
        batch_job& job = *std::find_if(jobs.begin(), jobs.end(), printable);
        // The file the one PDF goes to; the dialog starts with the document's own name.
        std::vector<char> file(32768, '\0');
        std::string start = file_name_of(pdf_path_of(job.document));
        std::strncpy(file.data(), start.c_str(), file.size() - 1);
        OPENFILENAMEA ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = window_;
        ofn.lpstrFilter = "PDF files(*.pdf)\0*.pdf\0";
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = DWORD(file.size());
        ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY;
        ofn.lpstrDefExt = "pdf";
        if (!GetSaveFileNameA(&ofn)) return false;
        job.output = file.data();
    } else if (mode == SAVE_MODE_ASK && count > 1) {
        char name[MAX_PATH] = "";
        BROWSEINFOA browse{};
        browse.hwndOwner = window_;
        browse.pszDisplayName = name;
        browse.lpszTitle = "Select Directory";
        browse.ulFlags = BIF_RETURNONLYFSDIRS;
        LPITEMIDLIST item = SHBrowseForFolderA(&browse);
        if (!item) return false;
        char folder[MAX_PATH] = "";
        BOOL has_path = SHGetPathFromIDListA(item, folder);
        ILFree(item);
        if (!has_path) return false;
        for (batch_job& job : jobs)
            if (printable(job)) job.output = join_folder(folder, file_name_of(job.document));
    } else if (mode != SAVE_MODE_ASK) {
        std::string folder = mode == SAVE_MODE_FOLDER ? ReadBatchPath() : std::string();
        for (batch_job& job : jobs)
            if (printable(job)) job.output = output_for(mode, folder, job.document);
    }
    keep_outputs_apart(jobs, printer_naming_of(mode, ReadBatchSaveExist()));
    pending_ = std::move(jobs);
    return true;
}

void TmainDlg::start_batch()
{
    if (!pending_.empty()) worker_.start(pending_);
}

void TmainDlg::convert_btClick()
{
    if (Converting()) return;
    int mode = ReadBatchSaveMode();
    // Several files at once; the buffer holds any selection the dialog can answer.
    std::vector<char> buffer(1 << 20, '\0');
    std::string filter = OPEN_DIALOG_FILTER;
    for (char& c : filter)
        if (c == '|') c = '\0';
    filter.push_back('\0');
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window_;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = DWORD(buffer.size());
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    if (!GetOpenFileNameA(&ofn)) return;
    std::vector<std::string> documents = chosen_files(buffer);
    SetDefaultPrinterA(QUILLON_PRINTER_NAME);
    if (!make_jobs(documents, mode)) return;
    start_batch();
}

bool TmainDlg::AppMessage(HDROP drop)
{
    if (Converting()) return false;
    SetDefaultPrinterA(QUILLON_PRINTER_NAME);
    int mode = ReadBatchSaveMode();
    std::vector<std::string> documents;
    for (UINT i = 0, n = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0); i < n; ++i) {
        // Each name whole, however long: a cut name would print another file or none.
        std::vector<char> name(size_t(DragQueryFileA(drop, i, nullptr, 0)) + 1, '\0');
        DragQueryFileA(drop, i, name.data(), UINT(name.size()));
        documents.emplace_back(name.data());
    }
    if (!make_jobs(documents, mode)) return false;
    start_batch();
    return true;
}

void TmainDlg::setting_btClick()
{
    // The batch settings are not changed under a running batch, this panel's or another program's.
    if (Converting()) return;
    if (quillon::batch_running()) {
        MessageBoxA(window_, "Another batch conversion is running. Change the settings when it has ended.",
                    "Quillon", MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The settings plug-in shows its batch output page in this process's sheet. Nothing else is
    // marked: no print goes to a batch, and no batch waits for the sheet.
    quillon::mark_batch_sheet_process();
    HANDLE printer = nullptr;
    if (OpenPrinterA(QUILLON_PRINTER_NAME, &printer, nullptr)) {
        // The size first, then the sheet, modal over the window; the buffer holds what the size
        // query asked for (the sheet alone writes nothing into it).
        LONG size = DocumentPropertiesA(window_, printer, nullptr, nullptr, nullptr, 0);
        std::vector<std::uint64_t> devmode(size > 0 ? (size_t(size) + 7) / 8 : 1);
        DocumentPropertiesA(window_, printer, nullptr, reinterpret_cast<DEVMODEA*>(devmode.data()), nullptr,
                            DM_IN_PROMPT);
        ClosePrinter(printer);
    }
}

void TmainDlg::support_btClick() { open_with_shell(window_, SupportMailUrl()); }

void TmainDlg::help_btClick()
{
    std::string help = HelpFilePath();
    if (!help.empty()) open_with_shell(window_, help);
}

void TmainDlg::about_btClick() { ShowAboutBox(window_); }

void TmainDlg::LinksClick() { open_with_shell(window_, web_url(MAKER_WEB_ADDRESS)); }

void TmainDlg::min_btClick() { SendMessageA(window_, WM_SYSCOMMAND, SC_MINIMIZE, 0); }

void TmainDlg::close_btClick() { SendMessageA(window_, WM_SYSCOMMAND, SC_CLOSE, 0); }

void TmainDlg::backgroundMouseDown() { drag(window_); }

int RunControlPanel()
{
    try {
        TmainDlg form;
        if (!form.create()) return 1;
        form.FormShow();
        int code = ui::run_message_loop();
        form.worker().wait();
        return code < 0 ? 1 : code;
    } catch (const std::exception& e) {
        MessageBoxA(nullptr, e.what(), "Quillon", MB_OK | MB_ICONERROR);
        return 1;
    }
}

}  // namespace quillon::panel
