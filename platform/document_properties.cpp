// DocumentPropertiesA: the printer driver's user interface working its settings plug-in, in the
// order the driver calls one: DllCanUnloadNow, DllGetClassObject, CreateInstance, the factory's
// Release, PublishDriverInterface, GetInfo (signature, version), DevMode (SIZE, DEFAULT,
// CONVERT), and for a prompt CommonUIProp, DocumentPropertySheets (INIT, then SET_RESULT and
// DESTROY around the sheet) and DevMode CONVERT again after an Apply; then Release,
// DllCanUnloadNow and the unload.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "codepage.h"
#include "devmode.h"
#include "dialogs/win_commctrl.h"
#include "module.h"
#include "printer_ui.h"
#include "spooler.h"
#include "win_error.h"

namespace quillon {

namespace {

std::vector<std::string>& call_record() {
    static std::vector<std::string> calls;
    return calls;
}

void note(std::string line) { call_record().push_back(std::move(line)); }

std::string hex(DWORD v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(v));
    return text;
}

// The core driver's interface a settings plug-in keeps: a counted object this call owns.
class driver_ui final : public IPrintOemDriverUI {
public:
    driver_ui() = default;
    driver_ui(const driver_ui&) = delete;
    driver_ui& operator=(const driver_ui&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IPrintOemDriverUI || riid == IID_IUnknown) {
            *ppv = static_cast<IPrintOemDriverUI*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ULONG(InterlockedIncrement(&count_)); }
    ULONG Release() override { return ULONG(InterlockedDecrement(&count_)); }
    // References the plug-in still holds.
    LONG held() const { return count_ - 1; }

private:
    LONG count_ = 1;  // this call's own
};

// The pages a plug-in adds through the common property-sheet callback. Its handle is its
// address, accepted only while it collects.
struct page_collector {
    std::vector<PROPSHEETPAGEA> pages;
};

std::set<page_collector*>& collecting() {
    static std::set<page_collector*> live;
    return live;
}

LONG_PTR com_prop_sheet(HANDLE sheet, UINT function, LPARAM lparam1, LPARAM) {
    auto* collector = static_cast<page_collector*>(sheet);
    if (!collecting().count(collector) || function != CPSFUNC_ADD_PROPSHEETPAGE) return 0;
    auto* page = reinterpret_cast<const PROPSHEETPAGEA*>(lparam1);
    if (!page || (page->dwSize != PROPSHEETPAGEA_V1_SIZE && page->dwSize != sizeof(PROPSHEETPAGEA))) return 0;
    collector->pages.push_back(*page);
    return LONG_PTR(collector->pages.size());  // the page's number: never 0
}

// The option items of the core driver's own dialog, which the plug-in may hide.
struct core_items {
    char16_t names[4][24] = {u"Orientation", u"Paper Size", u"Print Quality", u"Color Appearance"};
    OPTITEM items[4] = {};
    core_items() {
        for (int i = 0; i < 4; ++i)
            items[i] = OPTITEM{WORD(sizeof(OPTITEM)), 0, names[i]};
    }
};

const char* reason_name(WORD reason) {
    switch (reason) {
    case PROPSHEETUI_REASON_INIT: return "PROPSHEETUI_REASON_INIT";
    case PROPSHEETUI_REASON_SET_RESULT: return "PROPSHEETUI_REASON_SET_RESULT";
    case PROPSHEETUI_REASON_DESTROY: return "PROPSHEETUI_REASON_DESTROY";
    }
    return "?";
}

// The largest private part a plug-in may ask for: a DEVMODE's sizes are 16-bit.
constexpr DWORD MAX_PRIVATE_PART = 0xFFFF - sizeof(DEVMODEA);

template <size_t N>
void widen(const CHAR (&from)[N], WCHAR (&to)[N]) {
    std::fill(std::begin(to), std::end(to), u'\0');
    CHAR text[N + 1] = {};
    std::memcpy(text, from, N);
    MultiByteToWideChar(GetACP(), 0, text, int(strnlen(text, N)), to, int(N - 1));
}

template <size_t N>
void narrow(const WCHAR (&from)[N], CHAR (&to)[N]) {
    std::fill(std::begin(to), std::end(to), '\0');
    size_t length = 0;
    while (length < N && from[length])
        ++length;
    WideCharToMultiByte(GetACP(), 0, from, int(length), to, int(N - 1), nullptr, nullptr);
}

// One DocumentPropertiesA: the plug-in loaded and its object made, until the end of the call.
class ui_session {
public:
    ui_session() = default;
    ui_session(const ui_session&) = delete;
    ui_session& operator=(const ui_session&) = delete;
    ~ui_session() { finish(); }

    bool start(HANDLE printer);
    bool default_devmode();
    bool merge_input(const DEVMODEA* input);
    bool convert();
    LONG prompt(HWND window, const std::string& printer_name);
    void write_output(DEVMODEA* output);
    LONG devmode_size() const { return LONG(sizeof(DEVMODEA) + part_size_); }

private:
    bool refuse(const std::string& why, DWORD error = ERROR_DLL_INIT_FAILED) {
        note("failed: " + why);
        SetLastError(error);
        return false;
    }
    LONG fail(const std::string& why, DWORD error = ERROR_DLL_INIT_FAILED) {
        refuse(why, error);
        return -1;
    }
    HRESULT devmode_call(DWORD mode, DEVMODEW* public_in, void* part_in, DEVMODEW* public_out, void* part_out,
                         DWORD& size);
    HRESULT sheets(WORD reason, page_collector* collector, LPARAM lparam, ULONG_PTR& result);
    void finish();

    HANDLE printer_ = nullptr;
    HMODULE library_ = nullptr;
    PFN_DllCanUnloadNow can_unload_ = nullptr;
    IPrintOemUI* plugin_ = nullptr;
    std::unique_ptr<driver_ui> driver_ = std::make_unique<driver_ui>();
    DWORD part_size_ = 0;    // bytes of the plug-in's private part (0: it keeps none)
    devmode_block working_;  // the DEVMODE being worked out
};

// Plug-ins that could not be unloaded when their call ended (with the driver interface they may
// still hold): asked again at the next call.
struct kept_library {
    HMODULE library;
    PFN_DllCanUnloadNow can_unload;
    std::unique_ptr<driver_ui> driver;
};
std::vector<kept_library>& kept_libraries() {
    static std::vector<kept_library> kept;
    return kept;
}

void free_unused_libraries() {
    auto& kept = kept_libraries();
    for (auto it = kept.begin(); it != kept.end();) {
        if (it->driver->held() != 0 || it->can_unload() != S_OK) {
            ++it;
            continue;
        }
        FreeLibrary(it->library);
        note("FreeLibrary of a plug-in kept before");
        it = kept.erase(it);
    }
}

std::string plugin_path() {
    if (const char* path = std::getenv("QUILLON_UI_PLUGIN"); path && *path) return path;
    char program[4096];
    DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
    std::string folder = n > 0 && n < sizeof program ? std::string(program, n) : std::string();
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    return folder + "libLumatypeUI.so";
}

bool ui_session::start(HANDLE printer) {
    printer_ = printer;
    std::string path = plugin_path();
    library_ = LoadLibraryA(path.c_str());
    note("LoadLibraryA " + path + (library_ ? " -> loaded" : " -> failed"));
    if (!library_) return refuse("no settings plug-in at " + path, ERROR_MOD_NOT_FOUND);
    // Through the generic function type, as an entry is cast to its real type.
    auto get_class_object = reinterpret_cast<PFN_DllGetClassObject>(
        reinterpret_cast<void (*)()>(GetProcAddress(library_, "DllGetClassObject")));
    can_unload_ = reinterpret_cast<PFN_DllCanUnloadNow>(
        reinterpret_cast<void (*)()>(GetProcAddress(library_, "DllCanUnloadNow")));
    if (!get_class_object || !can_unload_)
        return refuse(path + " lacks DllGetClassObject or DllCanUnloadNow", ERROR_PROC_NOT_FOUND);
    note("DllCanUnloadNow -> " + hresult_text(can_unload_()));

    IClassFactory* factory = nullptr;
    HRESULT hr = get_class_object(CLSID_OemUiPlugin, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    note("DllGetClassObject CLSID_OemUiPlugin IID_IClassFactory -> " + hresult_text(hr));
    if (FAILED(hr) || !factory) return refuse("the plug-in does not serve the settings class");
    void* object = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IPrintOemUI, &object);
    note("IClassFactory::CreateInstance IID_IPrintOemUI -> " + hresult_text(hr));
    note("IClassFactory::Release -> " + std::to_string(factory->Release()));
    if (FAILED(hr) || !object) return refuse("the plug-in made no settings object");
    plugin_ = static_cast<IPrintOemUI*>(object);

    hr = plugin_->PublishDriverInterface(driver_.get());
    note("IPrintOemUI::PublishDriverInterface -> " + hresult_text(hr));
    if (FAILED(hr)) return refuse("the plug-in refused the driver's interface");

    for (DWORD mode : {OEMGI_GETSIGNATURE, OEMGI_GETVERSION}) {
        DWORD value = 0, needed = 0;
        hr = plugin_->GetInfo(mode, &value, sizeof value, &needed);
        note(std::string("IPrintOemUI::GetInfo ") +
             (mode == OEMGI_GETSIGNATURE ? "OEMGI_GETSIGNATURE" : "OEMGI_GETVERSION") + " -> " + hresult_text(hr) +
             (SUCCEEDED(hr) ? " " + hex(value) : ""));
        if (FAILED(hr) && mode == OEMGI_GETSIGNATURE) return refuse("the plug-in gave no signature");
    }
    return true;
}

HRESULT ui_session::devmode_call(DWORD mode, DEVMODEW* public_in, void* part_in, DEVMODEW* public_out, void* part_out,
                                 DWORD& size) {
    OEMDMPARAM p{};
    p.cbSize = sizeof p;
    p.hPrinter = printer_;
    p.hModule = library_;
    p.pPublicDMIn = public_in;
    p.pOEMDMIn = part_in;
    p.pPublicDMOut = public_out;
    p.pOEMDMOut = part_out;
    p.cbBufSize = size;
    HRESULT hr = plugin_->DevMode(mode, &p);
    note(std::string("IPrintOemUI::DevMode ") + devmode_mode_name(mode) + " -> " + hresult_text(hr) +
         " cbBufSize=" + std::to_string(p.cbBufSize));
    size = p.cbBufSize;
    return hr;
}

// The driver's defaults with the plug-in's part behind them; a plug-in that keeps no private
// part (its DevMode fails the size query) has none.
bool ui_session::default_devmode() {
    DWORD size = 0;
    if (FAILED(devmode_call(OEMDM_SIZE, nullptr, nullptr, nullptr, nullptr, size))) size = 0;
    if (size > MAX_PRIVATE_PART) return refuse("the plug-in asks for " + std::to_string(size) + " bytes of DEVMODE");
    part_size_ = size;
    working_.reset(driver_default_devmode(WORD(part_size_)), part_size_);
    if (part_size_ == 0) return true;
    DWORD filled = part_size_;
    if (FAILED(devmode_call(OEMDM_DEFAULT, working_.pub(), nullptr, nullptr, working_.oem(), filled)))
        return refuse("the plug-in gave no default DEVMODE");
    if (filled > part_size_) return refuse("the plug-in's default DEVMODE overran its part");
    return true;
}

// The fields the caller's DEVMODE sets, over the defaults; its private part when it is the
// plug-in's size.
bool ui_session::merge_input(const DEVMODEA* input) {
    constexpr size_t header = offsetof(DEVMODEA, dmFields) + sizeof(DWORD);  // up to the field flags
    if (input->dmSize < header) return refuse("the input DEVMODE is too short", ERROR_INVALID_PARAMETER);
    DEVMODEA in{};
    std::memcpy(&in, input, std::min<size_t>(input->dmSize, sizeof in));
    // A field counts only when the caller's DEVMODE is long enough to hold it.
    auto held = [&in, input](const void* field, size_t size) {
        return size_t(static_cast<const char*>(field) - reinterpret_cast<const char*>(&in)) + size <= input->dmSize;
    };
    DEVMODEW& dm = *working_.pub();
    struct field {
        DWORD bit;
        short DEVMODEW::*to;
        short DEVMODEA::*from;
    };
    static const field fields[] = {
        {DM_ORIENTATION, &DEVMODEW::dmOrientation, &DEVMODEA::dmOrientation},
        {DM_PAPERSIZE, &DEVMODEW::dmPaperSize, &DEVMODEA::dmPaperSize},
        {DM_PAPERLENGTH, &DEVMODEW::dmPaperLength, &DEVMODEA::dmPaperLength},
        {DM_PAPERWIDTH, &DEVMODEW::dmPaperWidth, &DEVMODEA::dmPaperWidth},
        {DM_SCALE, &DEVMODEW::dmScale, &DEVMODEA::dmScale},
        {DM_COPIES, &DEVMODEW::dmCopies, &DEVMODEA::dmCopies},
        {DM_PRINTQUALITY, &DEVMODEW::dmPrintQuality, &DEVMODEA::dmPrintQuality},
        {DM_COLOR, &DEVMODEW::dmColor, &DEVMODEA::dmColor},
        {DM_YRESOLUTION, &DEVMODEW::dmYResolution, &DEVMODEA::dmYResolution},
    };
    for (const field& f : fields)
        if ((in.dmFields & f.bit) && held(&(in.*f.from), sizeof(short))) {
            dm.*f.to = in.*f.from;
            dm.dmFields |= f.bit;
        }
    if ((in.dmFields & DM_FORMNAME) && held(in.dmFormName, sizeof in.dmFormName)) {
        widen(in.dmFormName, dm.dmFormName);
        dm.dmFields |= DM_FORMNAME;
    }
    if (part_size_ > 0 && input->dmDriverExtra == part_size_)
        std::memcpy(working_.oem(), reinterpret_cast<const BYTE*>(input) + input->dmSize, part_size_);
    return true;
}

// The plug-in's conversion of the working DEVMODE (it reloads the settings and forces the page
// values into it), then what the driver settles.
bool ui_session::convert() {
    if (part_size_ > 0) {
        devmode_block in;
        in.reset(*working_.pub(), part_size_);
        std::memcpy(in.oem(), working_.oem(), part_size_);
        DWORD filled = part_size_;
        if (FAILED(devmode_call(OEMDM_CONVERT, in.pub(), in.oem(), working_.pub(), working_.oem(), filled)))
            return refuse("the plug-in could not convert the DEVMODE");
        if (filled > part_size_) return refuse("the plug-in's converted DEVMODE overran its part");
    }
    settle_devmode(*working_.pub());
    return true;
}

HRESULT ui_session::sheets(WORD reason, page_collector* collector, LPARAM lparam, ULONG_PTR& result) {
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Version = PROPSHEETUI_INFO_VERSION;
    info.Reason = reason;
    info.hComPropSheet = collector;
    info.pfnComPropSheet = com_prop_sheet;
    HRESULT hr = plugin_->DocumentPropertySheets(&info, lparam);
    result = info.Result;
    note(std::string("IPrintOemUI::DocumentPropertySheets ") + reason_name(reason) + " -> " + hresult_text(hr) +
         " Result=" + std::to_string(info.Result));
    return hr;
}

// The plug-in hides the core driver's items and adds its pages; the sheet runs modally. IDOK or
// IDCANCEL, -1 on failure.
LONG ui_session::prompt(HWND window, const std::string& printer_name) {
    core_items core;
    OEMCUIPPARAM param{};
    param.cbSize = sizeof param;
    param.hPrinter = printer_;
    param.pPublicDM = working_.pub();
    param.pOEMDM = part_size_ ? working_.oem() : nullptr;
    param.pDrvOptItems = core.items;
    param.cDrvOptItems = 4;
    HRESULT hr = plugin_->CommonUIProp(OEMCUIP_DOCPROP, &param);
    int hidden = int(std::count_if(std::begin(core.items), std::end(core.items),
                                   [](const OPTITEM& i) { return (i.Flags & OPTIF_HIDE) != 0; }));
    note("IPrintOemUI::CommonUIProp OEMCUIP_DOCPROP -> " + hresult_text(hr) + " hidden " + std::to_string(hidden) +
         " of 4");

    page_collector collector;
    collecting().insert(&collector);
    ULONG_PTR result = 0;
    SetLastError(0);
    hr = sheets(PROPSHEETUI_REASON_INIT, &collector, 0, result);
    const DWORD refusal = GetLastError();  // why, when the plug-in says (its settings unreadable, ...)
    collecting().erase(&collector);
    if (FAILED(hr)) return fail("the plug-in added no pages", refusal ? refusal : ERROR_DLL_INIT_FAILED);
    if (collector.pages.empty()) {
        sheets(PROPSHEETUI_REASON_DESTROY, &collector, 0, result);
        return fail("the plug-in gave no page");
    }

    std::string caption = printer_name + " Document Properties";
    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE;
    header.hwndParent = window;
    header.pszCaption = caption.c_str();
    header.nPages = UINT(collector.pages.size());
    header.ppsp = collector.pages.data();
    INT_PTR shown = PropertySheetA(&header);
    note("PropertySheetA " + std::to_string(collector.pages.size()) + " pages -> " + std::to_string(shown));

    SETRESULT_INFO set_result{};
    set_result.cbSize = sizeof set_result;
    set_result.hSetResult = &collector;
    set_result.Result = shown > 0 ? 1 : 0;  // CPSUI_OK or CPSUI_CANCEL
    sheets(PROPSHEETUI_REASON_SET_RESULT, &collector, LPARAM(&set_result), result);
    sheets(PROPSHEETUI_REASON_DESTROY, &collector, 0, result);
    if (shown < 0) return fail("the property sheet could not be shown", ERROR_NOT_SUPPORTED);
    return shown > 0 ? IDOK : IDCANCEL;
}

void ui_session::write_output(DEVMODEA* output) {
    const DEVMODEW& w = *working_.pub();
    DEVMODEA a{};
    narrow(w.dmDeviceName, a.dmDeviceName);
    a.dmSize = sizeof(DEVMODEA);
    a.dmDriverExtra = WORD(part_size_);
    a.dmFields = w.dmFields;
    a.dmOrientation = w.dmOrientation;
    a.dmPaperSize = w.dmPaperSize;
    a.dmPaperLength = w.dmPaperLength;
    a.dmPaperWidth = w.dmPaperWidth;
    a.dmScale = w.dmScale;
    a.dmCopies = w.dmCopies;
    a.dmDefaultSource = w.dmDefaultSource;
    a.dmPrintQuality = w.dmPrintQuality;
    a.dmColor = w.dmColor;
    a.dmDuplex = w.dmDuplex;
    a.dmYResolution = w.dmYResolution;
    a.dmTTOption = w.dmTTOption;
    a.dmCollate = w.dmCollate;
    narrow(w.dmFormName, a.dmFormName);
    std::memcpy(output, &a, sizeof a);
    std::memcpy(reinterpret_cast<BYTE*>(output) + sizeof a, working_.oem(), part_size_);
}

void ui_session::finish() {
    if (plugin_) {
        note("IPrintOemUI::Release -> " + std::to_string(plugin_->Release()));
        plugin_ = nullptr;
        if (driver_->held() != 0) note("the plug-in still holds the driver's interface");
    }
    if (!library_) return;
    // A library without the plug-in's exports ran nothing and goes at once. A plug-in that holds
    // objects or locks stays loaded, and so does one that still holds the driver's interface.
    HRESULT hr = S_OK;
    if (can_unload_) {
        hr = can_unload_();
        note("DllCanUnloadNow -> " + hresult_text(hr));
    }
    if (hr == S_OK && driver_->held() == 0) {
        FreeLibrary(library_);
        note("FreeLibrary");
    } else {
        kept_libraries().push_back({library_, can_unload_, std::move(driver_)});
    }
    library_ = nullptr;
}

}  // namespace

void forget_document_properties_calls() { call_record().clear(); }

std::vector<std::string> document_properties_calls() { return call_record(); }

}  // namespace quillon

using namespace quillon;

LONG DocumentPropertiesA(HWND window, HANDLE printer, LPSTR, DEVMODEA* output, DEVMODEA* input, DWORD mode) {
    std::string printer_name;
    if (!printer_of_handle(printer, printer_name)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    if ((mode & ~(DM_UPDATE | DM_OUT_BUFFER | DM_IN_PROMPT | DM_IN_BUFFER)) || ((mode & DM_OUT_BUFFER) && !output)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    call_record().clear();
    free_unused_libraries();
    ui_session session;
    if (!session.start(printer) || !session.default_devmode()) return -1;
    if (mode == 0) return session.devmode_size();
    if ((mode & DM_IN_BUFFER) && input && !session.merge_input(input)) return -1;
    if (!session.convert()) return -1;
    LONG result = IDOK;
    if (mode & DM_IN_PROMPT) {
        result = session.prompt(window, printer_name);
        // What the pages applied reaches the DEVMODE through the plug-in's conversion.
        if (result == IDOK && !session.convert()) return -1;
    }
    if (result == IDOK && (mode & DM_OUT_BUFFER)) session.write_output(output);
    return result;
}
