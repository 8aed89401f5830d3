// Two property pages and a modal dialog with every kind of control, for trying a face by hand
// (gtk_face_demo) and for the face's tests. Their procedures write the messages they get into
// a log, so that two faces can be compared message for message.
#pragma once

#include <string>
#include <vector>

#include "win_commctrl.h"

namespace quillon::ui::demo {

// Templates.
constexpr int kGeneralPage = 900;
constexpr int kMorePage = 901;
constexpr int kNameDialog = 902;

// Controls of the "General" page.
constexpr int kAsk = 1001, kAutoSave = 1002, kPath = 1003, kBrowse = 1004, kView = 1005, kQuestion = 1006,
              kAnswer = 1007;
// Controls of the "More" page.
constexpr int kPaper = 1101, kItems = 1102, kSize = 1103, kCopies = 1104, kCopiesSpin = 1105, kPassword = 1106,
              kNote = 1107, kPreview = 1108, kSizeLabel = 1109;
// Controls of the "Name" dialog.
constexpr int kName = 1201;

// What the pages took on their last apply (and the dialog on OK).
struct values {
    int mode = 0;           // 1 ask, 2 auto save
    std::string path;
    bool view = false;
    int paper = -1;
    int item = -1;
    int size = 0;
    std::string copies;
    std::string password;
    std::string note;
    std::string answer;     // the message box's answer as the page shows it
    std::string name;       // the "Name" dialog
    bool operator==(const values&) const = default;
};

// The module whose resources hold the templates (registered, with the common controls, by
// `prepare`).
HINSTANCE module();
// Registers the resources and the common controls, and empties the log and the values.
void prepare();

// Messages the procedures got, one a line: "901 WM_COMMAND 1104 EN_CHANGE",
// "900 WM_NOTIFY PSN_APPLY". Painting, colour and mouse messages are left out: how often a
// display asks for them is its own business.
std::vector<std::string>& log();
values& applied();

// The sheet of both pages (PropertySheetA's result) and the modal dialog (DialogBoxParamA's).
INT_PTR show_sheet(HWND owner = nullptr);
INT_PTR show_name_dialog(HWND owner = nullptr);

}  // namespace quillon::ui::demo
