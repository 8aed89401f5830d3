// Dialog templates in C++ data form (the dialog resources of a module) and the resource table
// of each module instance, from which DialogBoxParamA, CreateDialogParamA, property pages,
// LoadIconA and LoadCursorA take what they make.
#pragma once

#include <string>
#include <vector>

#include "win_user.h"

namespace quillon::ui {

// What a control is. Flavours (drop-down list or drop-down, black or etched frame, password or
// number edit, vertical trackbar, up-down buddy rules...) are style bits.
enum class control_kind {
    push_button,          // BS_PUSHBUTTON
    default_push_button,  // BS_DEFPUSHBUTTON: Enter presses it
    check_box,            // BS_AUTOCHECKBOX: a click toggles it
    radio_button,         // BS_AUTORADIOBUTTON: a click checks it and clears its group
    group_box,            // BS_GROUPBOX: a caption and a frame, transparent to the mouse
    static_text,          // SS_LEFT / SS_CENTER / SS_RIGHT; SS_NOTIFY makes clicks STN_CLICKED
    static_picture,       // SS_ICON or SS_BITMAP (STM_SETIMAGE)
    static_frame,         // SS_BLACKFRAME or SS_ETCHEDFRAME
    edit,                 // ES_ bits
    combo_box,            // CBS_DROPDOWNLIST or CBS_DROPDOWN, CBS_SORT
    list_box,             // LBS_NOTIFY, LBS_SORT
    trackbar,             // TBS_ bits; needs ICC_BAR_CLASSES
    up_down,              // UDS_ bits; needs ICC_UPDOWN_CLASS
    custom_area,          // an area the dialog paints itself; transparent to the mouse
};

// One control of a template. Place and size are in the template's units.
struct dialog_control {
    int id;               // control id; IDC_STATIC (-1) for controls nobody addresses
    control_kind kind;
    std::string text;     // caption or initial text
    int x, y, cx, cy;     // place and size
    DWORD style = 0;      // extra style bits (WS_GROUP, WS_DISABLED, ES_, CBS_, SS_, UDS_...)
    std::string hint = {};  // tip shown over the control (may be empty)
};

enum class template_units {
    dialog_units,  // resource dialogs: scaled by the font's base units
    pixels,        // windows laid out in pixels (the control panel)
};

struct dialog_template {
    int id;                 // resource id
    std::string caption;    // title bar text; a page's tab text
    int cx, cy;             // client size in the template's units
    std::string font_face;  // "MS Sans Serif"
    int font_size;          // points
    DWORD style = 0;        // WS_CHILD for property pages; WS_POPUP | WS_CAPTION otherwise
    std::vector<dialog_control> controls;
    template_units units = template_units::dialog_units;
};

// A picture resource (icon or cursor). Pixels are optional (a stub has none).
struct image_resource {
    int id;
    int width = 0, height = 0;          // pixels
    std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row by row, top row first (may be empty)
};

// The resources of one module.
struct resource_table {
    std::vector<dialog_template> dialogs;
    std::vector<image_resource> icons;
    std::vector<image_resource> cursors;
};

// Makes `table` the resources of `instance` (replacing any earlier table); null removes them.
// The table must outlive its registration.
void register_resources(HINSTANCE instance, const resource_table* table);

// The template `name` (MAKEINTRESOURCEA(id)) of `instance`, or null.
const dialog_template* find_dialog_template(HINSTANCE instance, LPCSTR name);

// Dialog base units (pixels per 4 horizontal and 8 vertical dialog units) for a template font.
SIZE dialog_base_units(int font_size);

// A template rectangle in pixels (dialog units scaled; pixel templates kept).
RECT template_rect_to_pixels(const dialog_template& t, int x, int y, int cx, int cy);

}  // namespace quillon::ui
