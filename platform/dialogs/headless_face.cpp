// The headless face: scripted answers and the drivers tests use.
#include "headless_face.h"

#include "model_internal.h"

namespace quillon::ui {

using detail::find;

namespace {

// Reports the message and returns false, so a driver can end with `return action(...) ||
// failed(...)` and report only when the action fails.
bool failed(const std::string& message) {
    report_failure(message);
    return false;
}

}  // namespace

// ---------------------------------------------------------------- dialog_driver

HWND dialog_driver::item(int id) const { return need(id, "look at"); }

// Checks first that the dialog is still in the model, then looks up the child control. Either miss
// is reported here and gives nullptr, so callers can return at once without reporting again. For
// example, need(1001, "click") on a closed dialog reports "cannot click control 1001: the dialog
// is gone".
HWND dialog_driver::need(int id, const char* action) const {
    if (!find(dialog_)) {
        report_failure(std::string("cannot ") + action + " control " + std::to_string(id) + ": the dialog is gone");
        return nullptr;
    }
    HWND h = GetDlgItem(dialog_, id);
    if (!h)
        report_failure(std::string("cannot ") + action + " control " + std::to_string(id) + ": " +
                       detail::describe(dialog_) + " has no such control");
    return h;
}

// Shared body of the action methods. It binds h before evaluating call, so each call expression
// can use h. The caller's semicolon ends the final `return true`. The input functions give only a
// bool, so the failure text lists every likely cause instead of the exact one.
#define QUILLON_DRIVE(action, call)                                                                          \
    HWND h = need(id, action);                                                                               \
    if (!h)                                                                                                  \
        return false;                                                                                        \
    if (!(call))                                                                                             \
        return failed(std::string("cannot ") + action + " " + detail::describe(h) + " of " +                 \
                      detail::describe(dialog_) + " (hidden, disabled, read-only or of another kind)");      \
    return true

bool dialog_driver::click(int id) { QUILLON_DRIVE("click", input::click(h)); }
bool dialog_driver::type(int id, const std::string& text) { QUILLON_DRIVE("type into", input::type(h, text)); }
bool dialog_driver::select(int id, int index) { QUILLON_DRIVE("select an item of", input::select(h, index)); }
bool dialog_driver::drag(int id, const std::vector<int>& positions) {
    QUILLON_DRIVE("drag", input::drag_trackbar(h, positions));
}
bool dialog_driver::spin(int id, int steps) { QUILLON_DRIVE("spin", input::spin(h, steps)); }
bool dialog_driver::focus(int id) { QUILLON_DRIVE("focus", input::focus(h)); }

#undef QUILLON_DRIVE

// Searches the model's item list and picks the first item whose text matches exactly; for items
// {"A","B","B"}, selecting "B" picks index 1. It then goes through the index overload, which runs
// need again and reports any failure of the selection itself.
bool dialog_driver::select(int id, const std::string& item_text) {
    HWND h = need(id, "select an item of");
    if (!h)
        return false;
    const window_state* w = find(h);
    for (size_t i = 0; i < w->items.size(); ++i)
        if (w->items[i].text == item_text)
            return select(id, int(i));
    return failed(detail::describe(h) + " has no item \"" + item_text + "\"");
}

// The || short-circuits, so failed runs, and a failure is reported, only when the input call
// returns false.
bool dialog_driver::mouse_move(int x, int y) {
    return input::mouse_move(dialog_, x, y) || failed("cannot move the mouse over " + detail::describe(dialog_));
}

bool dialog_driver::mouse_click(int x, int y) {
    return input::mouse_click(dialog_, x, y) || failed("cannot click on " + detail::describe(dialog_));
}

bool dialog_driver::enter() { return input::press_enter(dialog_) || failed("cannot press Enter in " + detail::describe(dialog_)); }
bool dialog_driver::escape() { return input::press_escape(dialog_) || failed("cannot press Escape in " + detail::describe(dialog_)); }
bool dialog_driver::close() { return input::close(dialog_) || failed("cannot close " + detail::describe(dialog_)); }

bool dialog_driver::drop(const std::vector<std::string>& paths, int x, int y) {
    return input::drop_files(dialog_, paths, x, y) || failed(detail::describe(dialog_) + " does not take dropped files");
}

// Only a check value of 1 reads as checked; any other value reads as unchecked.
bool dialog_driver::checked(int id) const {
    HWND h = need(id, "read");
    return h && find(h)->check == 1;
}

// Like the other readers, this returns a neutral value when the control is missing (empty text
// here). The failure has already been reported by need.
std::string dialog_driver::text(int id) const {
    HWND h = need(id, "read");
    return h ? find(h)->text : std::string();
}

bool dialog_driver::enabled(int id) const {
    HWND h = need(id, "read");
    return h && IsWindowEnabled(h);
}

bool dialog_driver::visible(int id) const {
    HWND h = need(id, "read");
    return h && IsWindowVisible(h);
}

// A missing control reads as -1, the same value as "no selection".
int dialog_driver::selection(int id) const {
    HWND h = need(id, "read");
    return h ? find(h)->selection : -1;
}

std::vector<std::string> dialog_driver::items(int id) const {
    std::vector<std::string> v;
    if (HWND h = need(id, "read"))
        for (const auto& i : find(h)->items)
            v.push_back(i.text);
    return v;
}

int dialog_driver::position(int id) const {
    HWND h = need(id, "read");
    return h ? find(h)->pos : 0;
}

// An empty RECT stands for a missing control and has already been reported.
RECT dialog_driver::rect(int id) const {
    HWND h = need(id, "read");
    return h ? find(h)->rect : RECT{};
}

// Works on the top-level window holding the dialog, since a page is painted as part of its sheet.
// It flushes the pending paints first so the returned surface is current, and returns null when no
// top-level window is found.
HGDIOBJ dialog_driver::paint() {
    window_state* top = detail::top_level_of(find(dialog_));
    if (!top)
        return nullptr;
    paint_pending(top->handle);
    return window_surface(top->handle);
}

// A dialog that is no longer in the model counts as ended, as well as one marked ended.
bool dialog_driver::ended() const {
    const window_state* w = find(dialog_);
    return !w || w->ended;
}

// ---------------------------------------------------------------- sheet_driver

int sheet_driver::page_count() const { return int(sheet_pages(sheet_).size()); }
int sheet_driver::current() const { return sheet_current_page(sheet_); }

dialog_driver sheet_driver::page() const { return page(current()); }

// A page index is valid only when it is in range and its window has been made. Otherwise the
// failure is reported and a driver on a null window is returned, so the caller still gets a driver
// object.
dialog_driver sheet_driver::page(int index) const {
    auto pages = sheet_pages(sheet_);
    if (index < 0 || size_t(index) >= pages.size() || !pages[size_t(index)].window) {
        report_failure("page " + std::to_string(index) + " of " + detail::describe(sheet_) + " has not been made");
        return dialog_driver(nullptr);
    }
    return dialog_driver(pages[size_t(index)].window);
}

// Unlike the dialog driver, these sheet actions return the input result without reporting a
// failure themselves.
bool sheet_driver::select_page(int index) { return input::select_page(sheet_, index); }
bool sheet_driver::ok() { return input::press_sheet_button(sheet_, IDOK); }
bool sheet_driver::cancel() { return input::press_sheet_button(sheet_, IDCANCEL); }
bool sheet_driver::apply_enabled() const { return sheet_apply_enabled(sheet_); }

// Checks Apply first, so pressing a disabled Apply becomes a reported failure instead of a silent
// false.
bool sheet_driver::apply() {
    if (!apply_enabled())
        return failed("Apply of " + detail::describe(sheet_) + " is not available");
    return input::press_sheet_button(sheet_, ID_APPLY_NOW);
}

// ---------------------------------------------------------------- folder_driver

browser_view folder_driver::view() const {
    // Starts from a value-initialised view and lets browser_state_of fill it in.
    browser_view v{};
    browser_state_of(browser_, v);
    return v;
}

bool folder_driver::select(const std::string& path) { return input::browser_select(browser_, path); }
bool folder_driver::select_virtual(const std::string& name) { return input::browser_select(browser_, name, true); }
bool folder_driver::ok() {
    return input::browser_end(browser_, true) || failed("cannot press OK in " + detail::describe(browser_));
}
// Cancel is not reported on failure, while ok is.
bool folder_driver::cancel() { return input::browser_end(browser_, false); }

// ---------------------------------------------------------------- rules

void headless_face::on_dialog(int template_id, std::function<void(dialog_driver&)> act) {
    // Each on_* call appends one unused rule. Its description is the only thing unused_rules shows
    // for it.
    rule r;
    r.k = kind::dialog;
    r.template_id = template_id;
    r.dialog = std::move(act);
    r.description = "dialog " + std::to_string(template_id);
    rules_.push_back(std::move(r));
}

void headless_face::on_sheet(std::function<void(sheet_driver&)> act) {
    rule r;
    r.k = kind::sheet;
    r.sheet = std::move(act);
    r.description = "property sheet";
    rules_.push_back(std::move(r));
}

void headless_face::on_message_box(const std::string& text, int answer) {
    rule r;
    r.k = kind::message_box;
    r.text = text;
    r.answer = answer;
    r.description = "message box \"" + text + "\"";
    rules_.push_back(std::move(r));
}

void headless_face::on_file_dialog(std::function<file_dialog_answer(const file_dialog_request&)> answer) {
    rule r;
    r.k = kind::file;
    r.file = std::move(answer);
    r.description = "file dialog";
    rules_.push_back(std::move(r));
}

void headless_face::on_save_file(const std::string& path) {
    // Answers with the one path, which the log shows after "->".
    on_file_dialog([path](const file_dialog_request&) { return file_dialog_answer{{path}, 0}; });
}

void headless_face::on_open_files(const std::vector<std::string>& paths) {
    on_file_dialog([paths](const file_dialog_request&) { return file_dialog_answer{paths, 0}; });
}

void headless_face::on_file_cancel() {
    // The answer has no paths, which file_dialog logs as " cancel".
    on_file_dialog([](const file_dialog_request&) { return file_dialog_answer{}; });
}

void headless_face::on_choose_color(COLORREF color) {
    rule r;
    r.k = kind::color;
    r.color = color;
    r.description = "colour dialog";
    rules_.push_back(std::move(r));
}

void headless_face::on_choose_color_cancel() {
    // Leaves color empty; choose_color treats that as the user cancelling.
    rule r;
    r.k = kind::color;
    r.description = "colour dialog (cancel)";
    rules_.push_back(std::move(r));
}

void headless_face::on_browse_folder(std::function<void(folder_driver&)> act) {
    rule r;
    r.k = kind::folder;
    r.folder = std::move(act);
    r.description = "folder browser";
    rules_.push_back(std::move(r));
}

void headless_face::on_message_loop(std::function<void()> act) {
    rule r;
    r.k = kind::loop;
    r.loop = std::move(act);
    r.description = "message loop";
    rules_.push_back(std::move(r));
}

std::vector<std::string> headless_face::unused_rules() const {
    std::vector<std::string> v;
    for (const auto& r : rules_)
        if (!r.used)
            v.push_back(r.description);
    return v;
}

// Scans in insertion order, so the earliest unused matching rule wins and is marked used, and each
// rule answers one window at most. The pointer it returns points into rules_, and a rule added by
// a running action can reallocate the vector.
headless_face::rule* headless_face::take(kind k, const std::function<bool(const rule&)>& match) {
    for (auto& r : rules_)
        if (!r.used && r.k == k && match(r)) {
            r.used = true;
            return &r;
        }
    return nullptr;
}

// ---------------------------------------------------------------- face

bool headless_face::run_modal(HWND window) {
    // Logs the window before looking for a rule, so unscripted windows still appear in the log.
    // Returns false when the window is unknown, has no rule, or is of an unsupported class.
    // Otherwise it returns true once the action has ended or destroyed the window.
    const window_state* w = find(window);
    if (!w)
        return false;
    log_.push_back(detail::describe(window));
    // Rules may add rules; run a copy of the action.
    switch (w->type) {
    case window_class::dialog: {
        int id = w->id;
        rule* r = take(kind::dialog, [id](const rule& x) { return x.template_id == id; });
        if (!r)
            return false;
        auto act = r->dialog;
        dialog_driver d(window);
        act(d);
        break;
    }
    case window_class::property_sheet: {
        rule* r = take(kind::sheet, [](const rule&) { return true; });
        if (!r)
            return false;
        auto act = r->sheet;
        sheet_driver s(window);
        act(s);
        break;
    }
    case window_class::folder_browser: {
        rule* r = take(kind::folder, [](const rule&) { return true; });
        if (!r)
            return false;
        auto act = r->folder;
        folder_driver f(window);
        act(f);
        break;
    }
    default:
        return false;
    }
    const window_state* after = find(window);
    return !after || after->ended;
}

std::optional<int> headless_face::message_box(const message_box_request& request) {
    message_boxes_.push_back(request);
    // An empty rule text matches any box. Because take goes in insertion order, a catch-all added
    // before a specific rule answers that specific message first.
    rule* r = take(kind::message_box, [&](const rule& x) { return x.text.empty() || x.text == request.text; });
    std::string line = "message box \"" + request.caption + "\": \"" + request.text + "\"";
    if (!r) {
        log_.push_back(line);
        return std::nullopt;
    }
    // With caption "Warning", text "Save?" and answer 6, this logs `message box "Warning": "Save?"
    // -> 6`.
    log_.push_back(line + " -> " + std::to_string(r->answer));
    return r->answer;
}

std::optional<file_dialog_answer> headless_face::file_dialog(const file_dialog_request& request) {
    file_dialogs_.push_back(request);
    std::string line = request.save ? "save dialog" : "open dialog";
    rule* r = take(kind::file, [](const rule&) { return true; });
    if (!r) {
        log_.push_back(line);
        return std::nullopt;
    }
    // Copies the answer function before calling it, for the same reallocation reason as in
    // run_modal.
    auto answer_of = r->file;
    file_dialog_answer a = answer_of(request);
    line += " ->";
    for (const auto& p : a.paths)
        line += " " + p;
    if (a.paths.empty())
        line += " cancel";
    log_.push_back(line);
    return a;
}

// The outer optional is empty when no rule matched. An empty inner optional means the dialog was
// cancelled, and a value carries the chosen colour.
std::optional<std::optional<color_answer>> headless_face::choose_color(const color_request& request) {
    color_dialogs_.push_back(request);
    rule* r = take(kind::color, [](const rule&) { return true; });
    if (!r) {
        log_.push_back("colour dialog");
        return std::nullopt;
    }
    if (!r->color) {
        log_.push_back("colour dialog -> cancel");
        return std::optional<color_answer>();
    }
    log_.push_back("colour dialog -> " + std::to_string(*r->color));
    // Only the colour is filled in; the other member of color_answer is value-initialised.
    return std::optional<color_answer>(color_answer{*r->color, {}});
}

bool headless_face::run_message_loop() {
    rule* r = take(kind::loop, [](const rule&) { return true; });
    // The loop is logged before the rule check, so an unscripted loop is still recorded, and the
    // call then returns false.
    log_.push_back("message loop");
    if (!r)
        return false;
    auto act = r->loop;
    act();
    return true;
}

// Only logs the move request; no window is moved.
void headless_face::begin_move(HWND window) { log_.push_back("move " + detail::describe(window)); }

}  // namespace quillon::ui
