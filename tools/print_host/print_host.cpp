#include "print_host.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>

#include "image_job.h"
#include "module.h"
#include "platform/output_files.h"
#include "printer_driver.h"
#include "text_job.h"

namespace quillon::print_host {

// Marks the calls the plug-in made itself with a "plugin:" prefix, so a list of names tells the
// two callers apart.
std::vector<std::string> host_result::call_names() const {
  std::vector<std::string> names;
  for (const call_record& c : calls) names.push_back(c.caller == "plugin" ? "plugin:" + c.name : c.name);
  return names;
}

std::string default_plugin_path() { return quillon::beside_program("libQuillonuni.so"); }

// Only a dot after the last slash starts an extension, compared without regard to case: "A.QJOB"
// is a recorded job, while "notes.d/readme" and "README" are text. Any extension that is neither a
// recorded job nor a listed picture type is printed as text.
file_kind kind_of_file(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file_kind::text;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "qjob") return file_kind::recorded;
  if (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "tif" || ext == "tiff" || ext == "gif" || ext == "bmp")
    return file_kind::image;
  return file_kind::text;
}

namespace {

// Used as the printer handle in DevMode calls and the device record, and as the device name given
// to EnablePDEV.
constexpr char16_t printer_name[] = u"Quillon Printer";

// Each field the request sets is copied and its dmFields bit raised. A field left unset keeps both
// its value and its bit, for example the defaults' paper when only orientation is asked for.
void apply_request(DEVMODEW& dm, const devmode_request& r) {
  auto set = [&dm](const std::optional<short>& v, short& field, DWORD bit) {
    if (v) {
      field = *v;
      dm.dmFields |= bit;
    }
  };
  set(r.orientation, dm.dmOrientation, DM_ORIENTATION);
  set(r.paper, dm.dmPaperSize, DM_PAPERSIZE);
  set(r.width, dm.dmPaperWidth, DM_PAPERWIDTH);
  set(r.length, dm.dmPaperLength, DM_PAPERLENGTH);
  set(r.scale, dm.dmScale, DM_SCALE);
  set(r.quality, dm.dmPrintQuality, DM_PRINTQUALITY);
  set(r.yresolution, dm.dmYResolution, DM_YRESOLUTION);
  set(r.color, dm.dmColor, DM_COLOR);
}

// The text an optional export of the plug-in gives (see QuillonOutputPath); empty when it has
// no such export or it gives none.
std::string exported_text(void* library, const char* name) {
  // Every export is looked up under the same function type. Text longer than 4096 bytes is cut at
  // that length by strnlen, so an unterminated string is not read past it.
  auto get = reinterpret_cast<PFN_QuillonOutputPath>(dlsym(library, name));
  const char* text = get ? get() : nullptr;
  return text ? std::string(text, strnlen(text, 4096)) : std::string();
}

}  // namespace

// Settles a copy of the DEVMODE and swaps paper width and length for landscape. It turns tenths of
// a millimetre into pixels at 254 tenths an inch: 2100 at 300 dpi is lround(2480.3) = 2480 pixels.
// Each side is at least one pixel, even for a zero paper size or resolution.
page_geometry geometry_of(const DEVMODEW& in) {
  DEVMODEW dm = in;
  settle_devmode(dm);
  page_geometry g;
  bool landscape = dm.dmOrientation == DMORIENT_LANDSCAPE;
  g.paper_width = landscape ? dm.dmPaperLength : dm.dmPaperWidth;
  g.paper_length = landscape ? dm.dmPaperWidth : dm.dmPaperLength;
  g.dpi_x = dm.dmPrintQuality;
  g.dpi_y = dm.dmYResolution;
  g.width = std::max<LONG>(1, LONG(std::lround(g.paper_width * double(g.dpi_x) / 254.0)));
  g.height = std::max<LONG>(1, LONG(std::lround(g.paper_length * double(g.dpi_y) / 254.0)));
  return g;
}

namespace {

// Declared ahead so that current, below, can point at it before the class is defined.
class session;
// The one session running; the driver's own functions find it here.
session* current = nullptr;

// The driver's device record: its first field is what a surface's dhpdev points at.
struct unidrv_pdev {
  DEVOBJ devobj;
};

// Upper-case hexadecimal with a 0x prefix: 255 gives "0xFF".
std::string hex_word(ULONG v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", unsigned(v));
  return text;
}

std::string point_text(const POINTL& p) { return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; }

// The core driver's interface as a plug-in receives it: a counted object the host owns.
class driver_interface final : public IPrintOemDriverUni {
 public:
  // The count starts at one, the host's own reference, and finish checks that the count is back
  // there when the plug-in is done.
  explicit driver_interface(session& s) : session_(s) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // Read by finish to report references the plug-in kept.
  LONG references() const { return count_; }

 private:
  session& session_;
  LONG count_ = 1;  // the host's own reference
};

// The methods the driver asks a plug-in about.
const char* const optional_methods[] = {
    "CommandCallback",   "ImageProcessing",    "FilterGraphics",    "Compression",     "HalftonePattern",
    "MemoryUsage",       "TTYGetInfo",         "DownloadFontHeader", "DownloadCharGlyph", "TTDownloadMethod",
    "OutputCharStr",     "SendFontCmd",        "TextOutAsBitmap",   "DriverDMS",
};

// Makes the job of a file once the page is known, a part at a time: each call gives the next
// pages with the objects they use, and says whether more follow. A part without fonts keeps the
// fonts of the part before it.
using job_maker = std::function<bool(const page_geometry& page, job& out, bool& more, std::string& error)>;

class session {
 public:
  session(const host_options& options, host_result& result)
      : options_(options), result_(result), driver_(*this) {
    current = this;
  }
  // Releasing in the destructor runs finish on every path out of run, including early failures;
  // finish does nothing once the library is gone.
  ~session() {
    finish();
    current = nullptr;
  }

  bool start();
  bool convert_devmodes(const devmode_request& request);
  bool enable();
  bool play(const job& first, const job_maker* more, const std::optional<std::string>& document_name);
  void finish();

  // Calls of the set-up and release are always kept (the set-up reads them back); the job's own
  // calls only when the options ask, so that a long job does not keep a record of every call.
  size_t record(const char* caller, std::string name, std::string detail = "") {
    // Returns an index, not a reference, because later calls grow result_.calls and may move its
    // records. When a call is not kept, not_recorded is returned, and answer then ignores it.
    if (playing_ && !options_.record_calls) return not_recorded;
    result_.calls.push_back(call_record{caller, std::move(name), std::move(detail), ""});
    return result_.calls.size() - 1;
  }
  void answer(size_t at, std::string text) {
    if (at != not_recorded) result_.calls[at].result = std::move(text);
  }
  // Whether the plug-in is running: the host raises in_plugin_ around every call into the plug-in,
  // so a driver function the plug-in calls from inside one of its hooks is recorded as the
  // plug-in's.
  const char* caller() const { return in_plugin_ > 0 ? "plugin" : "host"; }

  // The driver's own functions (see the stand-ins below).
  BOOL own_function(ULONG index, const char* name, SURFOBJ* pso, std::string detail);
  BOOL own_band(ULONG index, const char* name, SURFOBJ* pso, POINTL* pptl);

 private:
  // Keeps only the first error, so a failure while giving up does not hide its cause; always
  // returns false, letting callers write return fail(...).
  bool fail(std::string message) {
    if (result_.error.empty()) result_.error = std::move(message);
    return false;
  }
  void warn(std::string message) { result_.warnings.push_back(std::move(message)); }
  HRESULT can_unload(const char* when);
  bool devmode_step(DWORD mode, DEVMODEW* public_in, void* part_in, DEVMODEW* public_out, void* part_out);
  PFN own_pfn(ULONG index) const;
  template <typename Fn, typename... Args>
  BOOL ddi(ULONG index, const char* name, const std::string& detail, Args... args);
  bool draw(const job& j, const job_step& s, const std::string& detail);
  bool play_steps(const job& j);
  static constexpr size_t not_recorded = size_t(-1);
  SURFOBJ* bitmap_surface(const job& j, int index);
  // Ends the document as given up: `printer_refused` when the printer refused a page, else the
  // job itself could not go on (a page of the file could not be read).
  void abort_document(const std::string& message, bool printer_refused = true);
  std::string failed_output() const;
  // What the user is told of a file the plug-in chose but could not write: the file and, when the
  // plug-in says, why.
  std::string failed_output_message(const std::string& failed) const;

  const host_options& options_;
  host_result& result_;
  driver_interface driver_;
  void* library_ = nullptr;
  PFN_DllCanUnloadNow can_unload_now_ = nullptr;
  IPrintOemUni* plugin_ = nullptr;
  bool driver_enabled_ = false;
  bool pdev_enabled_ = false;
  // How deep the host is in calls into the plug-in; zero while the host itself runs.
  int in_plugin_ = 0;
  // Bytes of the plug-in's private DEVMODE part, learned from OEMDM_SIZE and at most 0xFFFF less
  // the public DEVMODE's size.
  size_t oem_size_ = 0;
  // The job's DEVMODE, public and private parts, which the device record points at from enable on.
  devmode_block job_devmode_;
  unidrv_pdev pdev_{};
  // The driver's functions as handed to EnablePDEV: own_functions without those the options mark
  // as missing. It is filled once in enable and not changed afterwards.
  std::vector<DRVFN> own_table_;
  // The plug-in's hooks from EnableDriver by function index; a later entry for the same index
  // replaces an earlier one.
  std::map<ULONG, PFN> hooks_;
  page_geometry page_;
  std::unique_ptr<surface_object> surface_;
  // Made lazily, one slot for each bitmap of the part being played, and cleared at every part,
  // because bitmap indexes belong to one part.
  std::vector<std::unique_ptr<surface_object>> bitmaps_;
  std::vector<std::unique_ptr<font_object>> fonts_;
  std::vector<font_description> font_descriptions_;  // what fonts_ were made from
  // The origin the band functions write for the driver to report: the band line's point, or (-1,
  // -1) at a banded page's end.
  POINTL planned_band_{0, 0};
  bool playing_ = false;  // between DrvStartDoc and DrvEndDoc
  bool banded_ = false;   // the page being played is banded
  int bands_ = 0;         // bands of that page so far
  // The step's detail, left by ddi for the driver function that the engine calls next;
  // own_function adds it to that call's record and clears it.
  std::string pending_detail_;
};

// Recognised interface IDs are recorded by name, any other by its GUID. Only the driver's
// interface and IUnknown are served, both by this object; the count goes up directly, so the
// reference taken here is not recorded as a second AddRef.
HRESULT driver_interface::QueryInterface(REFIID riid, void** ppv) {
  size_t at = session_.record("plugin", "IPrintOemDriverUni::QueryInterface",
                              riid == IID_IPrintOemDriverUni ? "IID_IPrintOemDriverUni"
                              : riid == IID_IUnknown         ? "IID_IUnknown"
                                                             : guid_text(riid));
  if (!ppv) {
    session_.answer(at, "E_POINTER");
    return E_POINTER;
  }
  if (riid == IID_IPrintOemDriverUni || riid == IID_IUnknown) {
    *ppv = this;
    InterlockedIncrement(&count_);
    session_.answer(at, "S_OK");
    return S_OK;
  }
  *ppv = nullptr;
  session_.answer(at, "E_NOINTERFACE");
  return E_NOINTERFACE;
}

// Every AddRef and Release is recorded as the plug-in's call, with the count it leaves.
ULONG driver_interface::AddRef() {
  LONG n = InterlockedIncrement(&count_);
  session_.answer(session_.record("plugin", "IPrintOemDriverUni::AddRef"), std::to_string(n));
  return ULONG(n);
}

ULONG driver_interface::Release() {
  LONG n = InterlockedDecrement(&count_);
  session_.answer(session_.record("plugin", "IPrintOemDriverUni::Release"), std::to_string(n));
  return ULONG(n);
}

// Records which moment is asked about (loaded, object alive, released) with the answer the library
// gives.
HRESULT session::can_unload(const char* when) {
  size_t at = record("host", "DllCanUnloadNow", when);
  HRESULT hr = can_unload_now_();
  answer(at, hresult_text(hr));
  return hr;
}

// Checking with stat first tells a missing plug-in apart from one that fails to load. The library
// must export both DllGetClassObject and DllCanUnloadNow. The factory is released whether or not
// CreateInstance made an object. Only a missing signature stops the set-up; a failed version query
// is only recorded.
bool session::start() {
  std::string path = options_.plugin_path.empty() ? default_plugin_path() : options_.plugin_path;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return fail("no rendering plug-in at " + path);
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) return fail("cannot load the rendering plug-in " + path + ": " + dlerror());
  auto get_class_object = reinterpret_cast<PFN_DllGetClassObject>(dlsym(library_, "DllGetClassObject"));
  can_unload_now_ = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(library_, "DllCanUnloadNow"));
  if (!get_class_object || !can_unload_now_)
    return fail(path + " is no rendering plug-in (it lacks DllGetClassObject or DllCanUnloadNow)");

  can_unload("loaded");

  IClassFactory* factory = nullptr;
  size_t at = record("host", "DllGetClassObject", "CLSID_OemUniPlugin IID_IClassFactory");
  HRESULT hr = get_class_object(CLSID_OemUniPlugin, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  answer(at, hresult_text(hr));
  if (FAILED(hr) || !factory) return fail("the plug-in does not serve the rendering class (" + hresult_text(hr) + ")");

  at = record("host", "IClassFactory::CreateInstance", "IID_IPrintOemUni");
  hr = factory->CreateInstance(nullptr, IID_IPrintOemUni, reinterpret_cast<void**>(&plugin_));
  answer(at, hresult_text(hr));
  at = record("host", "IClassFactory::Release");
  answer(at, std::to_string(factory->Release()));
  if (FAILED(hr) || !plugin_) {
    plugin_ = nullptr;
    return fail("the plug-in made no rendering object (" + hresult_text(hr) + ")");
  }
  // Asked again once an object exists, so the record shows whether the library counts it.
  can_unload("object alive");

  at = record("host", "IPrintOemUni::PublishDriverInterface");
  ++in_plugin_;
  hr = plugin_->PublishDriverInterface(&driver_);
  --in_plugin_;
  answer(at, hresult_text(hr));
  if (FAILED(hr)) return fail("the plug-in refused the driver's interface (" + hresult_text(hr) + ")");

  for (DWORD mode : {OEMGI_GETSIGNATURE, OEMGI_GETVERSION}) {
    DWORD value = 0, needed = 0;
    at = record("host", "IPrintOemUni::GetInfo",
                mode == OEMGI_GETSIGNATURE ? "OEMGI_GETSIGNATURE" : "OEMGI_GETVERSION");
    ++in_plugin_;
    hr = plugin_->GetInfo(mode, &value, sizeof value, &needed);
    --in_plugin_;
    answer(at, hresult_text(hr) + (SUCCEEDED(hr) ? " " + hex_word(value) : ""));
    if (FAILED(hr) && mode == OEMGI_GETSIGNATURE)
      return fail("the plug-in gave no signature (" + hresult_text(hr) + ")");
  }

  // Each method is asked about through a copy of its name in a buffer of the host's own, not the
  // constant table. Set-up calls are always kept, and enable later looks up the DriverDMS answer
  // among them.
  for (const char* method : optional_methods) {
    char name[32];
    std::snprintf(name, sizeof name, "%s", method);
    at = record("host", "IPrintOemUni::GetImplementedMethod", method);
    ++in_plugin_;
    hr = plugin_->GetImplementedMethod(name);
    --in_plugin_;
    answer(at, hresult_text(hr));
  }
  return true;
}

// One DevMode call with the public DEVMODEs and private parts given and to fill (none where the
// mode takes none); false with the error set when the plug-in fails or reports more than a part
// holds.
bool session::devmode_step(DWORD mode, DEVMODEW* public_in, void* part_in, DEVMODEW* public_out, void* part_out) {
  // OEMDM_SIZE is asked with a zero buffer size so the plug-in reports what it needs; every other
  // mode gets oem_size_. After OEMDM_SIZE, the size is capped so that the public and private parts
  // together stay within 0xFFFF bytes. After any other mode except OEMDM_MERGE, a size above the
  // part is refused.
  OEMDMPARAM p{};
  p.cbSize = sizeof p;
  p.pdriverobj = &pdev_.devobj;
  p.hPrinter = const_cast<char16_t*>(printer_name);
  p.hModule = library_;
  p.pPublicDMIn = public_in;
  p.pOEMDMIn = part_in;
  p.pPublicDMOut = public_out;
  p.pOEMDMOut = part_out;
  p.cbBufSize = mode == OEMDM_SIZE ? 0 : DWORD(oem_size_);
  size_t at = record("host", "IPrintOemUni::DevMode", devmode_mode_name(mode));
  ++in_plugin_;
  HRESULT hr = plugin_->DevMode(mode, &p);
  --in_plugin_;
  answer(at, hresult_text(hr) + " cbBufSize=" + std::to_string(p.cbBufSize));
  std::string which = devmode_mode_name(mode);
  if (FAILED(hr)) return fail("the plug-in's DevMode failed (" + which + ", " + hresult_text(hr) + ")");
  if (mode == OEMDM_SIZE) {
    if (p.cbBufSize > 0xFFFF - sizeof(DEVMODEW))
      return fail("the plug-in asks for " + std::to_string(p.cbBufSize) + " bytes of private DEVMODE");
    oem_size_ = p.cbBufSize;
  } else if (mode != OEMDM_MERGE && p.cbBufSize > oem_size_) {
    return fail("the plug-in's DevMode (" + which + ") overran its part");
  }
  return true;
}

// Follows the engine's order: size, then defaults, then conversion of the application's DEVMODE,
// then a merge. The private part cannot be filled in before OEMDM_SIZE has set oem_size_.
bool session::convert_devmodes(const devmode_request& request) {
  // How large the plug-in's private part is; then the driver's defaults with that part filled in.
  if (!devmode_step(OEMDM_SIZE, nullptr, nullptr, nullptr, nullptr)) return false;
  devmode_block defaults;
  // The WORD cast is lossless because devmode_step has capped the size well below 0xFFFF.
  defaults.reset(driver_default_devmode(WORD(oem_size_)), oem_size_);
  if (!devmode_step(OEMDM_DEFAULT, defaults.pub(), nullptr, nullptr, defaults.oem())) return false;

  // The application's DEVMODE (the defaults with the job's choices) converted into the job's.
  DEVMODEW app = *defaults.pub();
  apply_request(app, request);
  devmode_block application;
  application.reset(app, oem_size_);
  // The application's private part starts as the plug-in's defaults, since a job sets public
  // fields only.
  std::memcpy(application.oem(), defaults.oem(), oem_size_);
  // The output starts as the application's DEVMODE, so whatever the conversion leaves untouched
  // keeps the application's values.
  job_devmode_.reset(app, oem_size_);
  if (!devmode_step(OEMDM_CONVERT, application.pub(), application.oem(), job_devmode_.pub(), job_devmode_.oem()))
    return false;
  // The conversion loads the printer's settings: a job without them would ignore the user's.
  std::string settings_failure = exported_text(library_, QUILLON_SETTINGS_FAILURE_EXPORT);
  if (!settings_failure.empty()) return fail(settings_failure);
  settle_devmode(*job_devmode_.pub());

  // Merged into the driver's DEVMODE for the job.
  devmode_block merged;
  // Only the merge's private part is copied back; the job's public part stays as settled after the
  // conversion.
  merged.reset(*job_devmode_.pub(), oem_size_);
  if (!devmode_step(OEMDM_MERGE, job_devmode_.pub(), job_devmode_.oem(), merged.pub(), merged.oem())) return false;
  std::memcpy(job_devmode_.oem(), merged.oem(), oem_size_);

  // Page geometry comes from this final DEVMODE, so a job made later (an image or text file) is
  // laid out on the converted page.
  result_.devmode = *job_devmode_.pub();
  page_ = geometry_of(result_.devmode);
  result_.page = page_;
  return true;
}

// The driver's own functions, handed to the plug-in at EnablePDEV and called by the engine
// where the plug-in hooks nothing. Each records its call and answers TRUE (or FALSE when a test
// asks so); the band functions report the band the job plans.
BOOL own(ULONG index, const char* name, SURFOBJ* pso, std::string detail = "") {
  // With no session running, the call only answers FALSE.
  return current ? current->own_function(index, name, pso, std::move(detail)) : FALSE;
}

BOOL own_BitBlt(SURFOBJ* pso, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*,
                ROP4) {
  return own(INDEX_DrvBitBlt, "Unidrv::DrvBitBlt", pso);
}
BOOL own_StretchBlt(SURFOBJ* pso, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*,
                    POINTL*, ULONG) {
  return own(INDEX_DrvStretchBlt, "Unidrv::DrvStretchBlt", pso);
}
BOOL own_StretchBltROP(SURFOBJ* pso, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*, RECTL*,
                       RECTL*, POINTL*, ULONG, BRUSHOBJ*, DWORD) {
  return own(INDEX_DrvStretchBltROP, "Unidrv::DrvStretchBltROP", pso);
}
BOOL own_CopyBits(SURFOBJ* pso, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*) {
  return own(INDEX_DrvCopyBits, "Unidrv::DrvCopyBits", pso);
}
BOOL own_TextOut(SURFOBJ* pso, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
  return own(INDEX_DrvTextOut, "Unidrv::DrvTextOut", pso);
}
BOOL own_StrokePath(SURFOBJ* pso, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX) {
  return own(INDEX_DrvStrokePath, "Unidrv::DrvStrokePath", pso);
}
BOOL own_FillPath(SURFOBJ* pso, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG) {
  return own(INDEX_DrvFillPath, "Unidrv::DrvFillPath", pso);
}
BOOL own_StrokeAndFillPath(SURFOBJ* pso, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*, POINTL*,
                           MIX, FLONG) {
  return own(INDEX_DrvStrokeAndFillPath, "Unidrv::DrvStrokeAndFillPath", pso);
}
BOOL own_StartDoc(SURFOBJ* pso, LPWSTR name, DWORD job_id) {
  // The detail carries the name in UTF-8 and quotes, or "no name" for a null name, with the job
  // ID.
  std::string detail = name ? "\"" + utf8_from_utf16(name) + "\"" : "no name";
  return own(INDEX_DrvStartDoc, "Unidrv::DrvStartDoc", pso, detail + " job " + std::to_string(job_id));
}
BOOL own_EndDoc(SURFOBJ* pso, FLONG fl) {
  return own(INDEX_DrvEndDoc, "Unidrv::DrvEndDoc", pso, fl & ED_ABORTDOC ? "ED_ABORTDOC" : "");
}
BOOL own_StartPage(SURFOBJ* pso) { return own(INDEX_DrvStartPage, "Unidrv::DrvStartPage", pso); }
BOOL own_SendPage(SURFOBJ* pso) { return own(INDEX_DrvSendPage, "Unidrv::DrvSendPage", pso); }
BOOL own_StartBanding(SURFOBJ* pso, POINTL* pptl) {
  return current ? current->own_band(INDEX_DrvStartBanding, "Unidrv::DrvStartBanding", pso, pptl) : FALSE;
}
BOOL own_NextBand(SURFOBJ* pso, POINTL* pptl) {
  return current ? current->own_band(INDEX_DrvNextBand, "Unidrv::DrvNextBand", pso, pptl) : FALSE;
}

// Every function the driver can offer; enable drops those listed in options_.unidrv_missing before
// handing the rest over.
const DRVFN own_functions[] = {
    {INDEX_DrvBitBlt, reinterpret_cast<PFN>(&own_BitBlt)},
    {INDEX_DrvStretchBlt, reinterpret_cast<PFN>(&own_StretchBlt)},
    {INDEX_DrvStretchBltROP, reinterpret_cast<PFN>(&own_StretchBltROP)},
    {INDEX_DrvTextOut, reinterpret_cast<PFN>(&own_TextOut)},
    {INDEX_DrvStrokePath, reinterpret_cast<PFN>(&own_StrokePath)},
    {INDEX_DrvFillPath, reinterpret_cast<PFN>(&own_FillPath)},
    {INDEX_DrvStrokeAndFillPath, reinterpret_cast<PFN>(&own_StrokeAndFillPath)},
    {INDEX_DrvStartPage, reinterpret_cast<PFN>(&own_StartPage)},
    {INDEX_DrvSendPage, reinterpret_cast<PFN>(&own_SendPage)},
    {INDEX_DrvStartDoc, reinterpret_cast<PFN>(&own_StartDoc)},
    {INDEX_DrvEndDoc, reinterpret_cast<PFN>(&own_EndDoc)},
    {INDEX_DrvNextBand, reinterpret_cast<PFN>(&own_NextBand)},
    {INDEX_DrvStartBanding, reinterpret_cast<PFN>(&own_StartBanding)},
    {INDEX_DrvCopyBits, reinterpret_cast<PFN>(&own_CopyBits)},
};

// Joins the detail ddi left with the function's own, notes a surface other than the device
// surface, and answers FALSE only for the indexes options_.unidrv_failing lists. The record is
// made under the current caller, so a call from inside a hook counts as the plug-in's.
BOOL session::own_function(ULONG index, const char* name, SURFOBJ* pso, std::string detail) {
  if (!pending_detail_.empty()) {
    detail = pending_detail_ + (detail.empty() ? "" : " " + detail);
    pending_detail_.clear();
  }
  if (pso != surface_.get()) detail += detail.empty() ? "foreign surface" : " foreign surface";
  size_t at = record(caller(), name, detail);
  bool failing = std::find(options_.unidrv_failing.begin(), options_.unidrv_failing.end(), index) !=
                 options_.unidrv_failing.end();
  answer(at, failing ? "FALSE" : "TRUE");
  return failing ? FALSE : TRUE;
}

// A null point is recorded and refused without writing anything. Otherwise the planned band is
// written and reported: for a band line "band 0 1000" the driver answers (0,1000).
BOOL session::own_band(ULONG index, const char* name, SURFOBJ* pso, POINTL* pptl) {
  if (!pptl) {
    answer(record(caller(), name, "no point"), "FALSE");
    return FALSE;
  }
  *pptl = planned_band_;
  return own_function(index, name, pso, point_text(planned_band_));
}

// Null when the options left the function out, which ddi then records as a call with no driver
// function.
PFN session::own_pfn(ULONG index) const {
  for (const DRVFN& f : own_table_)
    if (f.iFunc == index) return f.pfn;
  return nullptr;
}

// driver_enabled_ is set as soon as EnableDriver succeeds, even when its table is then refused, so
// that finish still calls DisableDriver. A table of more than 256 hooks, or hooks with a null
// array, is refused before it is read. GDIINFO sizes are in millimetres, so a paper width of 2100
// tenths becomes 210.
bool session::enable() {
  DRVENABLEDATA ded{};
  size_t at = record("host", "IPrintOemUni::EnableDriver");
  ++in_plugin_;
  HRESULT hr = plugin_->EnableDriver(DDI_DRIVER_VERSION_NT5, sizeof ded, &ded);
  --in_plugin_;
  if (FAILED(hr)) {
    answer(at, hresult_text(hr));
    return fail("the plug-in's EnableDriver failed (" + hresult_text(hr) + ")");
  }
  driver_enabled_ = true;
  if (ded.c > 256 || (ded.c > 0 && !ded.pdrvfn)) {
    answer(at, hresult_text(hr));
    return fail("the plug-in's EnableDriver handed over a broken table of " + std::to_string(ded.c) + " hooks");
  }
  std::string indexes;
  for (ULONG i = 0; i < ded.c; ++i) {
    hooks_[ded.pdrvfn[i].iFunc] = ded.pdrvfn[i].pfn;
    if (i) indexes += ',';
    indexes += std::to_string(ded.pdrvfn[i].iFunc);
  }
  answer(at, hresult_text(hr) + " version=" + hex_word(ded.iDriverVersion) + " hooks=" + indexes);

  // Built after the hooks, and kept in a member so the table handed to EnablePDEV stays valid
  // while the session lives.
  for (const DRVFN& f : own_functions)
    if (std::find(options_.unidrv_missing.begin(), options_.unidrv_missing.end(), f.iFunc) ==
        options_.unidrv_missing.end())
      own_table_.push_back(f);
  DRVENABLEDATA own_data{DDI_DRIVER_VERSION_NT5, ULONG(own_table_.size()), own_table_.data()};

  GDIINFO gdi{};
  gdi.ulVersion = 0x5000;
  gdi.ulTechnology = DT_RASPRINTER;
  gdi.ulHorzSize = ULONG(page_.paper_width / 10);
  gdi.ulVertSize = ULONG(page_.paper_length / 10);
  gdi.ulHorzRes = ULONG(page_.width);
  gdi.ulVertRes = ULONG(page_.height);
  gdi.cBitsPixel = 24;
  gdi.cPlanes = 1;
  gdi.ulLogPixelsX = ULONG(page_.dpi_x);
  gdi.ulLogPixelsY = ULONG(page_.dpi_y);
  gdi.szlPhysSize = SIZEL{page_.width, page_.height};
  gdi.ptlPhysOffset = POINTL{0, 0};
  DEVINFO dev{};
  dev.iDitherFormat = BMF_24BPP;
  // Six pattern slots, matching the count passed to EnablePDEV.
  HSURF patterns[6] = {};
  pdev_.devobj.dwSize = sizeof(DEVOBJ);
  pdev_.devobj.hPrinter = const_cast<char16_t*>(printer_name);
  pdev_.devobj.pPublicDM = job_devmode_.pub();
  pdev_.devobj.pOEMDM = job_devmode_.oem();
  std::u16string name = printer_name;
  PDEVOEM oem = nullptr;
  at = record("host", "IPrintOemUni::EnablePDEV");
  ++in_plugin_;
  hr = plugin_->EnablePDEV(&pdev_.devobj, name.data(), 6, patterns, sizeof gdi, &gdi, sizeof dev, &dev, &own_data,
                           &oem);
  --in_plugin_;
  answer(at, hresult_text(hr) + " flGraphicsCaps=" + hex_word(dev.flGraphicsCaps));
  if (FAILED(hr)) return fail("the plug-in's EnablePDEV failed (" + hresult_text(hr) + ")");
  pdev_enabled_ = true;
  // The plug-in's device pointer goes into the device record for its later calls.
  pdev_.devobj.pdevOEM = oem;

  // A plug-in that manages the surface's drawing itself says which calls it hooks.
  auto implemented = std::find_if(result_.calls.begin(), result_.calls.end(), [](const call_record& c) {
    return c.name == "IPrintOemUni::GetImplementedMethod" && c.detail == "DriverDMS" && c.result == "S_OK";
  });
  if (implemented != result_.calls.end()) {
    DWORD flags = 0, needed = 0;
    at = record("host", "IPrintOemUni::DriverDMS");
    ++in_plugin_;
    hr = plugin_->DriverDMS(&pdev_.devobj, &flags, sizeof flags, &needed);
    --in_plugin_;
    answer(at, hresult_text(hr) + (SUCCEEDED(hr) ? " " + hex_word(flags) : ""));
  }
  return true;
}

// Fn must be the exact pointer type of the function at that index, since the stored PFN is cast to
// it and called. A hooked call is recorded as the host's and run with in_plugin_ raised. An
// unhooked call goes to the driver's own function, which makes its own record, while a call with
// neither answers TRUE and is recorded as such.
template <typename Fn, typename... Args>
BOOL session::ddi(ULONG index, const char* name, const std::string& detail, Args... args) {
  auto hook = hooks_.find(index);
  if (hook != hooks_.end() && hook->second) {
    size_t at = record("host", name, detail);
    ++in_plugin_;
    BOOL ok = reinterpret_cast<Fn>(hook->second)(args...);
    --in_plugin_;
    answer(at, ok ? "TRUE" : "FALSE");
    return ok;
  }
  // Not hooked: the engine calls the driver's own function, when the driver has one.
  PFN own = own_pfn(index);
  if (!own) {
    answer(record("host", std::string(name) + " (not hooked, no driver function)", detail), "TRUE");
    return TRUE;
  }
  // Left for own_function, which the driver function reaches through current, to add to its
  // record.
  pending_detail_ = detail;
  return reinterpret_cast<Fn>(own)(args...);
}

// PAGE_SURFACE gives the device surface and NO_OBJECT a null pointer. A bitmap is made on first
// use in a part and reused after that. Only the packed bytes of each row are copied, clipped to
// the surface's row length, which may hold padding. Null also when the surface cannot be made,
// which draw reports.
SURFOBJ* session::bitmap_surface(const job& j, int index) {
  if (index == PAGE_SURFACE) return surface_.get();
  if (index < 0 || size_t(index) >= j.bitmaps.size()) return nullptr;
  std::unique_ptr<surface_object>& s = bitmaps_[size_t(index)];
  if (!s) {
    const bitmap_desc& d = j.bitmaps[size_t(index)];
    s = surface_object::bitmap(d.format, d.width, d.height, d.top_down);
    if (!s) return nullptr;
    for (LONG y = 0; y < d.height; ++y)
      std::memcpy(s->row(y), d.pixels.data() + size_t(y) * d.row_bytes, std::min(d.row_bytes, s->row_bytes()));
  }
  return s.get();
}

// A trivial clip spans the whole page unless bounds were written; a rectangle clip with no
// rectangle is empty; every other complexity becomes a region over the rectangles, in order.
// NO_OBJECT gives a null CLIPOBJ.
std::unique_ptr<clip_object> make_clip(const job& j, int index, const page_geometry& page) {
  if (index < 0) return nullptr;
  const clip_desc& c = j.clips[size_t(index)];
  switch (c.complexity) {
    case DC_TRIVIAL: return clip_object::trivial(c.page_bounds || c.rects.empty() ? RECTL{0, 0, page.width, page.height}
                                                                                 : c.rects[0]);
    case DC_RECT: return clip_object::rectangle(c.rects.empty() ? RECTL{0, 0, 0, 0} : c.rects[0]);
    default: return clip_object::region(c.rects);
  }
}

std::unique_ptr<xlate_object> make_xlate(const job& j, int index) {
  if (index < 0) return nullptr;
  const xlate_desc& x = j.xlates[size_t(index)];
  switch (x.kind) {
    case xlate_desc::table: return xlate_object::table(x.entries);
    case xlate_desc::bgr: return xlate_object::bgr();
    case xlate_desc::bitfields: return xlate_object::bitfields(x.masks[0], x.masks[1], x.masks[2]);
    default: return xlate_object::trivial();
  }
}

// The string's background box from its positions and the font: ascent above, descent below,
// one advance past the last glyph.
RECTL default_background(const text_desc& t, const font_description& f) {
  if (t.glyphs.empty()) return RECTL{0, 0, 0, 0};
  double ascent = std::round(f.ascender * double(f.xform.eM22));
  double descent = std::round(f.descender * double(f.xform.eM22));
  double advance = std::round(f.average_width * double(f.xform.eM11));
  RECTL r{t.glyphs[0].ptl.x, t.glyphs[0].ptl.y, t.glyphs[0].ptl.x, t.glyphs[0].ptl.y};
  for (const GLYPHPOS& g : t.glyphs) {
    r.left = std::min(r.left, g.ptl.x);
    r.right = std::max(r.right, g.ptl.x);
    r.top = std::min(r.top, g.ptl.y);
    r.bottom = std::max(r.bottom, g.ptl.y);
  }
  // Glyphs at the edges of the coordinate range keep the box inside it.
  auto bounded = [](double v) {
    return LONG(std::clamp(v, double(std::numeric_limits<LONG>::min()), double(std::numeric_limits<LONG>::max())));
  };
  return RECTL{r.left, bounded(r.top - ascent), bounded(r.right + advance), bounded(r.bottom + descent)};
}

// The clip, path, transform, string and translation objects live until this call returns, which is
// as long as the driver may use them. Brushes and line attributes are copied into locals, and the
// driver gets pointers to the copies, not to the job's tables. The step's indexes must name
// objects of the right kind for its call.
bool session::draw(const job& j, const job_step& s, const std::string& detail) {
  SURFOBJ* pso = surface_.get();
  std::unique_ptr<clip_object> clip = make_clip(j, s.clip, page_);
  CLIPOBJ* pco = clip.get();
  BRUSHOBJ brush{}, fill{}, opaque{};
  BRUSHOBJ* pbo = nullptr;
  if (s.brush >= 0) pbo = &(brush = j.brushes[size_t(s.brush)]);
  POINTL brush_origin = s.brush_origin.value_or(POINTL{0, 0});
  POINTL* pbrush_origin = s.brush_origin ? &brush_origin : nullptr;

  switch (s.kind) {
    case step_kind::fill_path:
    case step_kind::stroke_path:
    case step_kind::stroke_fill_path: {
      path_object path(j.paths[size_t(s.path)]);
      line_attributes la;
      LINEATTRS* pla = nullptr;
      if (s.line_attrs >= 0) pla = &(la = j.lines[size_t(s.line_attrs)]);
      std::unique_ptr<xform_object> xo;
      if (s.xform) xo = std::make_unique<xform_object>(*s.xform);
      // A fill takes neither line attributes nor a transform.
      if (s.kind == step_kind::fill_path)
        return ddi<PFN_DrvFillPath>(INDEX_DrvFillPath, "DrvFillPath", detail, pso, static_cast<PATHOBJ*>(&path), pco,
                                    pbo, pbrush_origin, s.mix, s.fill_mode);
      if (s.kind == step_kind::stroke_path)
        return ddi<PFN_DrvStrokePath>(INDEX_DrvStrokePath, "DrvStrokePath", detail, pso,
                                      static_cast<PATHOBJ*>(&path), pco, static_cast<XFORMOBJ*>(xo.get()), pbo,
                                      pbrush_origin, pla, s.mix);
      // Only the stroke-and-fill call takes the second brush.
      BRUSHOBJ* pfill = nullptr;
      if (s.fill_brush >= 0) pfill = &(fill = j.brushes[size_t(s.fill_brush)]);
      return ddi<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath, "DrvStrokeAndFillPath", detail, pso,
                                           static_cast<PATHOBJ*>(&path), pco, static_cast<XFORMOBJ*>(xo.get()), pbo,
                                           pla, pfill, pbrush_origin, s.mix, s.fill_mode);
    }
    case step_kind::text_out: {
      const text_desc& t = j.texts[size_t(s.text)];
      std::unique_ptr<string_object> str = string_object::make(t.text, t.glyphs, t.positions_visible, t.batch);
      // A string that cannot be made is a drawing that failed, warned about by play_steps.
      if (!str) return FALSE;
      str->flAccel = t.accel;
      str->ulCharInc = t.char_inc;
      // The part's fonts may be an earlier part's (see play_steps).
      str->rclBkGround = t.background ? *t.background : default_background(t, font_descriptions_[size_t(s.font)]);
      // The opaque and extra rectangles, like the origin, reach the driver only when the step
      // gives them; otherwise the pointer is null.
      RECTL opaque_rect = s.opaque.value_or(RECTL{}), extra_rect = s.extra.value_or(RECTL{});
      BRUSHOBJ* popaque = nullptr;
      if (s.opaque_brush >= 0) popaque = &(opaque = j.brushes[size_t(s.opaque_brush)]);
      POINTL origin = s.origin.value_or(POINTL{0, 0});
      return ddi<PFN_DrvTextOut>(INDEX_DrvTextOut, "DrvTextOut", detail, pso, static_cast<STROBJ*>(str.get()),
                                 static_cast<FONTOBJ*>(fonts_[size_t(s.font)].get()), pco,
                                 s.extra ? &extra_rect : nullptr, s.opaque ? &opaque_rect : nullptr, pbo, popaque,
                                 s.origin ? &origin : nullptr, s.mix);
    }
    default: break;
  }

  // Bitmap calls.
  SURFOBJ* source = bitmap_surface(j, s.source);
  SURFOBJ* mask = bitmap_surface(j, s.mask);
  // A source or mask that was named but could not be made stops the call with a warning; a source
  // that was not named goes to the driver as null.
  if ((s.source != NO_OBJECT && !source) || (s.mask != NO_OBJECT && !mask)) {
    warn(detail + ": the bitmap could not be made");
    return FALSE;
  }
  std::unique_ptr<xlate_object> xlate = make_xlate(j, s.xlate);
  XLATEOBJ* pxlo = xlate.get();
  RECTL target = s.target, source_rect = s.source_rect;
  POINTL source_point = s.source_point.value_or(POINTL{0, 0}), mask_point = s.mask_point.value_or(POINTL{0, 0});
  POINTL* psource_point = s.source_point ? &source_point : nullptr;
  POINTL* pmask_point = s.mask_point ? &mask_point : nullptr;
  switch (s.kind) {
    case step_kind::bit_blt:
      return ddi<PFN_DrvBitBlt>(INDEX_DrvBitBlt, "DrvBitBlt", detail, pso, source, mask, pco, pxlo, &target,
                                psource_point, pmask_point, pbo, pbrush_origin, ROP4(s.rop));
    case step_kind::stretch_blt:
      // No colour adjustment is passed; the brush origin doubles as the halftone origin.
      return ddi<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt, "DrvStretchBlt", detail, pso, source, mask, pco, pxlo,
                                    static_cast<COLORADJUSTMENT*>(nullptr), pbrush_origin, &target, &source_rect,
                                    pmask_point, s.stretch_mode);
    case step_kind::stretch_blt_rop:
      return ddi<PFN_DrvStretchBltROP>(INDEX_DrvStretchBltROP, "DrvStretchBltROP", detail, pso, source, mask, pco,
                                       pxlo, static_cast<COLORADJUSTMENT*>(nullptr), pbrush_origin, &target,
                                       &source_rect, pmask_point, s.stretch_mode, pbo, DWORD(s.rop));
    case step_kind::copy_bits:
      return ddi<PFN_DrvCopyBits>(INDEX_DrvCopyBits, "DrvCopyBits", detail, pso, source, pco, pxlo, &target,
                                  psource_point);
    // Any other kind of step draws nothing here and counts as drawn.
    default: return TRUE;
  }
}

// playing_ is cleared first, so the ending DrvEndDoc and every later call are recorded even when
// the options do not keep the job's calls. When the printer refused, the message is picked in
// order: the file the plug-in could not write, then the plug-in's reason, and with neither,
// no_file_chosen is set and the plug-in's no-file reason kept. A job that could not go on
// (printer_refused false) gives its own message.
void session::abort_document(const std::string& message, bool printer_refused) {
  playing_ = false;
  ddi<PFN_DrvEndDoc>(INDEX_DrvEndDoc, "DrvEndDoc", "ED_ABORTDOC", surface_.get(), FLONG(ED_ABORTDOC));
  // A file the plug-in chose but could not open is why it refused the job: say which. A job that
  // could not go on says its own reason: the printer had its file.
  // A job refused with a reason of the printer's own and no file (a gone batch's) says it.
  std::string failed = printer_refused ? failed_output() : "";
  std::string reason = printer_refused && failed.empty() ? exported_text(library_, QUILLON_FAILED_REASON_EXPORT) : "";
  result_.no_file_chosen = printer_refused && failed.empty() && reason.empty();
  if (result_.no_file_chosen) result_.no_file_reason = exported_text(library_, QUILLON_NO_FILE_REASON_EXPORT);
  fail(!failed.empty() ? failed_output_message(failed) : !reason.empty() ? "no PDF was written: " + reason : message);
}

std::string session::failed_output() const { return exported_text(library_, QUILLON_FAILED_PATH_EXPORT); }

std::string session::failed_output_message(const std::string& failed) const {
  std::string reason = exported_text(library_, QUILLON_FAILED_REASON_EXPORT);
  return "the PDF file " + failed + " could not be written" + (reason.empty() ? "" : ": " + reason);
}

// Plays a part of the job: its pages and drawing calls, with its objects.
bool session::play_steps(const job& j) {
  if (!j.fonts.empty() || fonts_.empty()) {
    fonts_.clear();
    for (const font_description& f : j.fonts) fonts_.push_back(std::make_unique<font_object>(f));
    font_descriptions_ = j.fonts;
  }
  bitmaps_.clear();
  bitmaps_.resize(j.bitmaps.size());
  for (size_t i = 0; i < j.steps.size(); ++i) {
    const job_step& s = j.steps[i];
    // A recorded step is named by its line. A step of a made-up job is named by the pages begun so
    // far, so the calls on the second page say "page 2".
    std::string detail = s.line > 0 ? "line " + std::to_string(s.line) : "page " + std::to_string(result_.pages);
    switch (s.kind) {
      case step_kind::page: {
        ++result_.pages;
        // Named after the count goes up, so a made-up page's own step names that page rather than
        // the one before.
        if (s.line == 0) detail = "page " + std::to_string(result_.pages);
        banded_ = false;
        bands_ = 0;
        // The page is banded when a band step comes before its end_page, so the page end can pick
        // DrvNextBand or DrvSendPage.
        for (size_t k = i + 1; k < j.steps.size() && j.steps[k].kind != step_kind::end_page; ++k)
          if (j.steps[k].kind == step_kind::band) banded_ = true;
        if (!ddi<PFN_DrvStartPage>(INDEX_DrvStartPage, "DrvStartPage", detail, surface_.get())) {
          abort_document("the printer refused page " + std::to_string(result_.pages) +
                         " (DrvStartPage returned FALSE)");
          return false;
        }
        break;
      }
      case step_kind::band: {
        planned_band_ = s.band;
        POINTL point{0, 0};
        // A page's first band starts the banding; every band after it moves to the next band.
        bool first = bands_++ == 0;
        BOOL ok = first ? ddi<PFN_DrvStartBanding>(INDEX_DrvStartBanding, "DrvStartBanding", detail,
                                                   surface_.get(), &point)
                        : ddi<PFN_DrvNextBand>(INDEX_DrvNextBand, "DrvNextBand", detail, surface_.get(), &point);
        if (!ok) {
          abort_document(std::string("the printer refused a band of page ") + std::to_string(result_.pages) + " (" +
                         (first ? "DrvStartBanding" : "DrvNextBand") + " returned FALSE)");
          return false;
        }
        break;
      }
      case step_kind::end_page: {
        BOOL ok;
        if (banded_) {
          // The last DrvNextBand reports (-1, -1), so the driver knows no band follows.
          planned_band_ = POINTL{-1, -1};
          POINTL point{0, 0};
          ok = ddi<PFN_DrvNextBand>(INDEX_DrvNextBand, "DrvNextBand", detail, surface_.get(), &point);
        } else {
          ok = ddi<PFN_DrvSendPage>(INDEX_DrvSendPage, "DrvSendPage", detail, surface_.get());
        }
        if (!ok) {
          abort_document("the printer could not finish page " + std::to_string(result_.pages) + " (" +
                         (banded_ ? "DrvNextBand" : "DrvSendPage") + " returned FALSE)");
          return false;
        }
        break;
      }
      default:
        if (!draw(j, s, detail)) warn(detail + ": the printer could not draw it");
        break;
    }
  }
  return true;
}

// Only the first part's steps decide whether the device surface must be readable as a source. A
// refused DrvStartDoc fails without DrvEndDoc, while a part that cannot be made, or a page
// refused, ends the document as aborted.
bool session::play(const job& first, const job_maker* more, const std::optional<std::string>& document_name) {
  bool page_source = false;
  for (const job_step& s : first.steps)
    if (s.source == PAGE_SURFACE || s.mask == PAGE_SURFACE) page_source = true;
  surface_ = surface_object::device(&pdev_.devobj, SIZEL{page_.width, page_.height}, page_source);
  if (!surface_) return fail("the page is too large to be read back as a source");

  std::u16string name = document_name ? utf16_from_utf8(*document_name) : u"";
  std::string name_detail = document_name ? "\"" + *document_name + "\"" : "no name";
  // A name of none passes a null pointer, and a name that is given passes its UTF-16 copy, which
  // lives until the function returns.
  if (!ddi<PFN_DrvStartDoc>(INDEX_DrvStartDoc, "DrvStartDoc", name_detail, surface_.get(),
                            document_name ? name.data() : static_cast<LPWSTR>(nullptr), DWORD(1)))
    return fail("the printer refused the document (DrvStartDoc returned FALSE)");
  playing_ = true;

  // The parts one after the other; only the part being played is held.
  bool again = more != nullptr;
  if (!play_steps(first)) return false;
  job part;
  while (again) {
    std::string error;
    part = job{};
    // Each part is made only after the one before it has played, and the maker says through again
    // whether another follows. A failing maker gives up the document with its error, not as a
    // refusal by the printer.
    if (!(*more)(page_, part, again, error)) {
      abort_document(error.empty() ? "the job could not be made" : error, false);
      return false;
    }
    if (!play_steps(part)) return false;
  }
  playing_ = false;
  if (!ddi<PFN_DrvEndDoc>(INDEX_DrvEndDoc, "DrvEndDoc", "", surface_.get(), FLONG(0)))
    return fail("the printer could not finish the document (DrvEndDoc returned FALSE)");

  // What the plug-in could not do without stopping the job (a watermark it could not draw).
  std::string problems = exported_text(library_, QUILLON_JOB_PROBLEMS_EXPORT);
  // Problems come one to a line, and empty lines are skipped: "a\n\nb" gives the two warnings "a"
  // and "b".
  for (size_t start = 0; start < problems.size();) {
    size_t end = std::min(problems.find('\n', start), problems.size());
    if (end > start) warn(problems.substr(start, end - start));
    start = end + 1;
  }
  // Where the plug-in put the file, or the file it could not write, when it says.
  result_.output_path = exported_text(library_, QUILLON_OUTPUT_PATH_EXPORT);
  // A file the plug-in says it could not write makes the job fail even after DrvEndDoc succeeded.
  std::string failed = failed_output();
  if (!failed.empty()) return fail(failed_output_message(failed));
  return true;
}

// Releases in the engine's order: DisablePDEV, DisableDriver, then the object's last reference. A
// count left on the plug-in's object or on the driver's interface is only warned about. The
// library is closed only when DllCanUnloadNow answers S_OK (or was never found); otherwise it
// stays loaded, and library_ is cleared either way, so a second call does nothing.
void session::finish() {
  if (!library_) return;
  if (plugin_) {
    if (pdev_enabled_) {
      size_t at = record("host", "IPrintOemUni::DisablePDEV");
      ++in_plugin_;
      answer(at, hresult_text(plugin_->DisablePDEV(&pdev_.devobj)));
      --in_plugin_;
      pdev_enabled_ = false;
    }
    if (driver_enabled_) {
      size_t at = record("host", "IPrintOemUni::DisableDriver");
      ++in_plugin_;
      answer(at, hresult_text(plugin_->DisableDriver()));
      --in_plugin_;
      driver_enabled_ = false;
    }
    size_t at = record("host", "IPrintOemUni::Release");
    ++in_plugin_;
    ULONG left = plugin_->Release();
    --in_plugin_;
    answer(at, std::to_string(left));
    if (left != 0) warn("the plug-in's object is still referenced " + std::to_string(left) + " times after release");
    plugin_ = nullptr;
  }
  if (driver_.references() != 1)
    warn("the plug-in holds " + std::to_string(driver_.references() - 1) + " references to the driver's interface");
  bool unload = true;
  if (can_unload_now_) unload = can_unload("released") == S_OK;
  if (unload) {
    dlclose(library_);
  } else {
    // The server says it is still in use: it stays loaded, as the system would leave it.
    warn("the plug-in does not allow unloading after its object was released");
  }
  library_ = nullptr;
}


// One session: the plug-in loaded and set up, the job (given, or made for the converted page)
// played, the plug-in released.
host_result run(const devmode_request& request, const std::optional<std::string>& document_name, const job* ready,
                const job_maker& make, const host_options& options) {
  // The session lives in its own scope so that finish runs, with its records and warnings, before
  // the result is checked and returned.
  host_result result;
  {
    session s(options, result);
    job made;
    const job* j = ready;
    bool more = false;
    // A job that is not ready is made for the converted page, so its layout follows the plug-in's
    // DEVMODE. The maker is handed on to play only when it says more parts follow.
    if (s.start() && s.convert_devmodes(request)) {
      if (!j) {
        std::string error;
        if (make(result.page, made, more, error))
          j = &made;
        else
          result.error = error;
      }
      if (j && s.enable()) result.ok = s.play(*j, more ? &make : nullptr, document_name);
    }
  }
  // Any error recorded on the way, including those set by the session, means the job did not
  // succeed.
  if (!result.error.empty()) result.ok = false;
  return result;
}

// The part of the path after its last slash, or the whole path when it has no slash: "dir/a.qjob"
// gives "a.qjob".
std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's bytes into `out`; false with `error` (which the caller prefixes with the path) when it
// cannot be read or holds more than `limit` bytes.
bool read_whole_file(const std::string& path, std::string& out, size_t limit, std::string& error) {
  out.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string("cannot open it (") + std::strerror(errno) + ")";
    return false;
  }
  // A file too large is refused by its size, without being read; one that grows while it is read
  // is read no further than one byte past the limit.
  std::error_code size_error;
  std::uintmax_t size = std::filesystem::file_size(path, size_error);
  char chunk[65536];
  while (!size_error && size <= limit && out.size() <= limit && in) {
    in.read(chunk, std::streamsize(std::min(sizeof chunk, limit + 1 - out.size())));
    out.append(chunk, size_t(in.gcount()));
  }
  if (size_error || in.bad()) {
    out.clear();
    error = "cannot read it";
    return false;
  }
  if (size > limit || out.size() > limit) {
    out.clear();
    error = "it is larger than " + std::to_string(limit >> 20) + " MB";
    return false;
  }
  return true;
}

// A document opened to print, read through its descriptor's path; while it is open the PDF is
// no more open than the document when only the document's owner may read it.
struct opened_input {
  // The descriptor's /proc path lets the readers open exactly the file that was opened, whatever
  // is put at its name later. The previous limit on output modes is kept, to be restored when the
  // input is closed.
  explicit opened_input(int descriptor)
      : fd(descriptor), path("/proc/self/fd/" + std::to_string(descriptor)), old_limit(limit_of(descriptor)) {}
  ~opened_input() {
    limit_output_modes(old_limit);
    ::close(fd);
  }
  opened_input(const opened_input&) = delete;
  opened_input& operator=(const opened_input&) = delete;

  static mode_t limit_of(int descriptor) {
    struct stat st {};
    // A document that neither group nor others may read (no bits of 044, as in 0600) limits
    // outputs to 0700; a mode of 0640 or a failed fstat leaves them at 0777. The limit before the
    // change is what is returned.
    const bool owners_only = ::fstat(descriptor, &st) == 0 && (st.st_mode & 044) == 0;
    return limit_output_modes(owners_only ? 0700 : 0777);
  }

  int fd;
  std::string path;  // the open file, for the readers
  mode_t old_limit;  // the limit before this document
};

}  // namespace

// A job that set its name, or set none, keeps it; otherwise the document is called "job". A name
// given in the options overrides both.
host_result print_job(const job& j, const host_options& options) {
  std::optional<std::string> name = j.name_given ? j.document_name : std::optional<std::string>("job");
  if (!options.job_name.empty()) name = options.job_name;
  return run(j.devmode, name, &j, nullptr, options);
}

// The document is named by the file's base name unless the options give one, and a recorded job's
// own name (or "none") replaces the base name when the options give no name. Open failures are
// told apart: a missing file, something that is not a regular file, and any other reason given
// with the path.
host_result print_file(const std::string& path, const host_options& options) {
  std::optional<std::string> name = options.job_name.empty() ? base_name(path) : options.job_name;
  host_result failed;
  // The document is opened once, under the rule for links in shared folders that outputs keep
  // (another user's link in a sticky folder is not followed), and the readers read the file that
  // was opened, whatever is put at its name meanwhile.
  std::string why;
  const int fd = open_input(path, why);
  if (fd < 0) {
    if (errno == ENOENT)
      failed.error = "no such file: " + path;
    else if (why == "not a regular file" || why == std::strerror(EISDIR))
      failed.error = path + " is not a regular file";
    else
      failed.error = path + ": " + why;
    return failed;
  }
  const opened_input input(fd);
  switch (kind_of_file(path)) {
    case file_kind::recorded: {
      std::string text, error;
      job j;
      // A recorded job is read whole, at most 256 MB, and parsed before the session starts, so a
      // bad file never loads the plug-in.
      if (!read_whole_file(input.path, text, size_t(256) << 20, error) || !parse_job(text, j, error)) {
        failed.error = path + ": " + error;
        return failed;
      }
      if (options.job_name.empty() && j.name_given) name = j.document_name;
      return run(j.devmode, name, &j, nullptr, options);
    }
    case file_kind::image: {
      // One picture a page; a TIFF file's pages are read one at a time, as they are printed.
      image_pages pictures;
      std::string error;
      if (!pictures.open(input.path, error, path)) {
        failed.error = path + ": " + error;
        return failed;
      }
      bool first = true;
      // The first part uses the picture open already opened; each later call reads the next one
      // first. Another part follows while the file has more pictures, one picture to a page.
      auto make = [&](const page_geometry& page, job& out, bool& more, std::string& e) {
        if (!first && !pictures.read_next(e)) {
          e = path + ": " + e;
          return false;
        }
        first = false;
        more = pictures.has_next();
        return make_image_job(pictures.current(), page, out, e);
      };
      // Pictures and text ask for no DEVMODE fields of their own, so the pages take the driver's
      // converted defaults.
      return run(devmode_request{}, name, nullptr, make, options);
    }
    case file_kind::text: {
      // Read a piece at a time as the pages are laid out: only a page of the job is held.
      text_file characters;
      std::string error;
      if (!characters.open(input.path, error)) {
        failed.error = path + (characters.not_text() ? " is not printed: " : ": ") + error;
        return failed;
      }
      std::optional<text_pages> pages;
      // The text pages are made on the first call, when the converted page is known, and read the
      // file a piece at a time; each call lays out one page and says whether more follow.
      auto make = [&](const page_geometry& page, job& out, bool& more, std::string& e) {
        if (!pages)
          pages.emplace(page, characters.face(), [&characters](std::u16string& piece, std::string& why) {
            return characters.next(piece, why);
          });
        out = job{};
        if (pages->next_page(out, more, e)) return true;
        e = path + ": " + e;
        return false;
      };
      return run(devmode_request{}, name, nullptr, make, options);
    }
  }
  return failed;
}

}  // namespace quillon::print_host
