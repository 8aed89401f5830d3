// The headless face of the dialog model: modal dialogs, sheets, message boxes and common
// dialogs are answered from a script of rules, and tests drive windows directly through the
// drivers below. Anything nobody scripted fails at once (reported), never waits.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialog_face.h"
#include "dialog_input.h"
#include "window_model.h"

namespace quillon::ui {

// A dialog or property page, driven as a user would. Every action that cannot be done (no
// such control, disabled, hidden, wrong kind) is reported as a failure and returns false.
class dialog_driver {
public:
    explicit dialog_driver(HWND dialog) : dialog_(dialog) {}
    HWND hwnd() const { return dialog_; }
    HWND item(int id) const;  // reported when missing

    bool click(int id);
    bool type(int id, const std::string& text);
    bool select(int id, int index);
    bool select(int id, const std::string& item_text);
    bool drag(int trackbar_id, const std::vector<int>& positions);
    bool spin(int updown_id, int steps);
    bool focus(int id);
    bool mouse_move(int x, int y);
    bool mouse_click(int x, int y);
    bool ok() { return click(IDOK); }
    bool cancel() { return click(IDCANCEL); }
    bool enter();
    bool escape();
    bool close();
    bool drop(const std::vector<std::string>& paths, int x = 0, int y = 0);

    bool checked(int id) const;
    std::string text(int id) const;
    bool enabled(int id) const;
    bool visible(int id) const;
    int selection(int id) const;
    std::vector<std::string> items(int id) const;
    int position(int id) const;
    RECT rect(int id) const;  // client coordinates of the dialog

    // Sends the pending WM_PAINTs of the window this dialog is on; its pixels.
    HGDIOBJ paint();
    bool ended() const;

private:
    HWND need(int id, const char* action) const;
    HWND dialog_;
};

class sheet_driver {
public:
    explicit sheet_driver(HWND sheet) : sheet_(sheet) {}
    HWND hwnd() const { return sheet_; }
    int page_count() const;
    int current() const;
    dialog_driver page() const;          // the page shown
    dialog_driver page(int index) const; // a page made before (reported when not made)
    bool select_page(int index);         // false when a page refused or could not be made
    bool ok();
    bool apply();                        // false (reported) while Apply is not available
    bool cancel();
    bool apply_enabled() const;

private:
    HWND sheet_;
};

class folder_driver {
public:
    explicit folder_driver(HWND browser) : browser_(browser) {}
    HWND hwnd() const { return browser_; }
    browser_view view() const;
    bool select(const std::string& path);
    bool select_virtual(const std::string& name);
    bool ok();
    bool cancel();

private:
    HWND browser_;
};

class headless_face : public face {
public:
    // Rules; each answers one window (first unused rule that matches), in any order.
    void on_dialog(int template_id, std::function<void(dialog_driver&)> act);
    void on_sheet(std::function<void(sheet_driver&)> act);
    void on_message_box(const std::string& text, int answer);  // text "" matches any
    void on_save_file(const std::string& path);
    void on_open_files(const std::vector<std::string>& paths);
    void on_file_dialog(std::function<file_dialog_answer(const file_dialog_request&)> answer);
    void on_file_cancel();
    void on_choose_color(COLORREF color);
    void on_choose_color_cancel();
    void on_browse_folder(std::function<void(folder_driver&)> act);
    void on_message_loop(std::function<void()> act);

    // What was shown, in order: "dialog 103 \"Save as\"", "message box \"Warning\": \"...\" -> 1",
    // "save dialog -> C:\out\a.pdf", ...
    const std::vector<std::string>& log() const { return log_; }
    const std::vector<message_box_request>& message_boxes() const { return message_boxes_; }
    const std::vector<file_dialog_request>& file_dialogs() const { return file_dialogs_; }
    const std::vector<color_request>& color_dialogs() const { return color_dialogs_; }
    // Descriptions of rules never used.
    std::vector<std::string> unused_rules() const;

    bool run_modal(HWND window) override;
    std::optional<int> message_box(const message_box_request& request) override;
    std::optional<file_dialog_answer> file_dialog(const file_dialog_request& request) override;
    std::optional<std::optional<color_answer>> choose_color(const color_request& request) override;
    bool run_message_loop() override;
    void begin_move(HWND window) override;

private:
    enum class kind { dialog, sheet, message_box, file, color, folder, loop };
    struct rule {
        kind k;
        int template_id = 0;
        std::string text;
        int answer = 0;
        std::function<void(dialog_driver&)> dialog;
        std::function<void(sheet_driver&)> sheet;
        std::function<void(folder_driver&)> folder;
        std::function<file_dialog_answer(const file_dialog_request&)> file;
        std::optional<COLORREF> color;
        std::function<void()> loop;
        bool used = false;
        std::string description;
    };
    rule* take(kind k, const std::function<bool(const rule&)>& match);

    std::vector<rule> rules_;
    std::vector<std::string> log_;
    std::vector<message_box_request> message_boxes_;
    std::vector<file_dialog_request> file_dialogs_;
    std::vector<color_request> color_dialogs_;
};

}  // namespace quillon::ui
