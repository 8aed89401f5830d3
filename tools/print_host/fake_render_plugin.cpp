// A rendering plug-in for the print host's tests. It is the COM server a plug-in must be (class
// factory, IPrintOemUni, live-object and lock counts), hooks every drawing and job call, calls
// the driver's own job functions as a rendering plug-in does, and writes what each call hands
// it (objects enumerated through the engine callbacks) to a log, one line a call.
//
// Environment:
//   QUILLON_FAKE_PLUGIN_LOG      file the lines are appended to (none: no log)
//   QUILLON_FAKE_PLUGIN_CONVERT  DEVMODE fields its conversion forces into the public DEVMODEs,
//                                e.g. "orientation=2,paper=1,quality=150,yresolution=150"
//   QUILLON_FAKE_PLUGIN_HOOKS    the DDI indexes its hook table holds, e.g. "33,32,35,34"
//                                (default: all fourteen)
//   QUILLON_FAKE_PLUGIN_OUTPUT   what it reports as the PDF's path after a document
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "printer_driver.h"
#include "win_memory.h"

namespace {

LONG live_objects = 0;
LONG server_locks = 0;
bool document_ended = false;

constexpr DWORD fake_signature = 0x454B4146;  // "FAKE"
constexpr DWORD fake_part_size = 24;

// Opens, appends to and closes the log for each line, so no file handle is held between calls. If
// the variable is unset or empty, or fopen fails, the line is dropped without any error.
void note(const std::string& line) {
  const char* path = std::getenv("QUILLON_FAKE_PLUGIN_LOG");
  if (!path || !*path) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Formats the value as upper-case hex with a 0x prefix; for example, 255 gives "0xFF". The 16-byte
// buffer fits the longest value, "0xFFFFFFFF", plus its terminator.
std::string hex(ULONG v) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%X", unsigned(v));
  return t;
}

std::string pt(const POINTL* p) {
  return p ? "(" + std::to_string(p->x) + "," + std::to_string(p->y) + ")" : std::string("none");
}

std::string rc(const RECTL* r) {
  if (!r) return "none";
  char t[64];
  std::snprintf(t, sizeof t, "(%d,%d,%d,%d)", int(r->left), int(r->top), int(r->right), int(r->bottom));
  return t;
}

std::string narrow(const WCHAR* w, size_t limit = 256) {
  std::string s;
  for (size_t i = 0; w && i < limit && w[i]; ++i) s += w[i] < 0x80 ? char(w[i]) : '?';
  return s;
}

// Enumerations stop here at the latest: a host that never says "no more" shows as "unbounded".
constexpr int max_batches = 100000;

// Logs the flags and curve count, then every batch PATHOBJ_bEnum hands back, separated by '|'.
// Each batch is written as its flag letters (B begin subpath, E end subpath, C close figure, Z
// Béziers), a colon, and its FIX points. The batch that comes with a FALSE return is still logged.
std::string path_text(PATHOBJ* ppo) {
  if (!ppo) return "none";
  std::string s = "fl=" + hex(ppo->fl) + " curves=" + std::to_string(ppo->cCurves) + " {";
  PATHOBJ_vEnumStart(ppo);
  PATHDATA pd;
  BOOL more = TRUE;
  // n counts the batches. When n reaches max_batches, the text ends with "unbounded" and no
  // further batch is requested.
  for (int n = 0; more; ++n) {
    if (n == max_batches) return s + " unbounded}";
    more = PATHOBJ_bEnum(ppo, &pd);
    if (n) s += "|";
    if (pd.flags & PD_BEGINSUBPATH) s += 'B';
    if (pd.flags & PD_ENDSUBPATH) s += 'E';
    if (pd.flags & PD_CLOSEFIGURE) s += 'C';
    if (pd.flags & PD_BEZIERS) s += 'Z';
    s += ':';
    for (ULONG i = 0; i < pd.count; ++i) {
      if (i) s += ' ';
      s += std::to_string(pd.pptfx[i].x) + "," + std::to_string(pd.pptfx[i].y);
    }
  }
  return s + "}";
}

// Logs the clip kind and bounds, then every rectangle the engine enumerates, each as "(l,t,r,b)"
// inside brackets.
std::string clip_text(CLIPOBJ* pco) {
  if (!pco) return "none";
  std::string kind = pco->iDComplexity == DC_TRIVIAL ? "trivial" : pco->iDComplexity == DC_RECT ? "rect" : "complex";
  std::string s = kind + rc(&pco->rclBounds) + "[";
  // Asks for the whole region as rectangles, in any order, with no count limit.
  CLIPOBJ_cEnumStart(pco, TRUE, CT_RECTANGLES, CD_ANY, 0);
  // This has the ENUMRECTS layout (a count, then rectangles) with room for a single rectangle.
  // Passing sizeof one tells the engine that each batch may hold at most one.
  struct {
    ULONG c;
    RECTL r[1];
  } one;
  BOOL more = TRUE;
  for (int n = 0; more; ++n) {
    if (n == max_batches) return s + "unbounded]";
    more = CLIPOBJ_bEnum(pco, sizeof one, &one.c);
    // The i < 1 bound keeps the loop inside the one-rectangle buffer even if the engine reports a
    // larger count.
    for (ULONG i = 0; i < one.c && i < 1; ++i) s += rc(&one.r[i]);
  }
  return s + "]";
}

// Logs the iSolidColor field as handed in, then what BRUSHOBJ_ulGetBrushColor returns, separated
// by '/'.
std::string brush_text(BRUSHOBJ* pbo) {
  if (!pbo) return "none";
  return hex(pbo->iSolidColor) + "/" + hex(BRUSHOBJ_ulGetBrushColor(pbo));
}

// When LA_GEOMETRIC is set, the width and each style entry are read through the float member of
// the union; otherwise through the long member. Style entries are comma-separated, and none are
// listed when pstyle is null.
std::string line_text(LINEATTRS* la) {
  if (!la) return "none";
  bool geometric = la->fl & LA_GEOMETRIC;
  std::string s = "fl=" + hex(la->fl) + " join=" + std::to_string(la->iJoin) + " cap=" + std::to_string(la->iEndCap);
  char w[32];
  if (geometric)
    std::snprintf(w, sizeof w, "%g", double(la->elWidth.e));
  else
    std::snprintf(w, sizeof w, "%d", int(la->elWidth.l));
  s += std::string(" width=") + w + " style=";
  for (ULONG i = 0; i < la->cstyle && la->pstyle; ++i) {
    if (geometric)
      std::snprintf(w, sizeof w, "%g", double(la->pstyle[i].e));
    else
      std::snprintf(w, sizeof w, "%d", int(la->pstyle[i].l));
    if (i) s += ',';
    s += w;
  }
  return s;
}

// Logs the kind XFORMOBJ_iGetXform returns after "gx", then the six matrix elements in M11, M12,
// M21, M22, Dx, Dy order.
std::string xform_text(XFORMOBJ* pxo) {
  if (!pxo) return "none";
  XFORML m;
  ULONG kind = XFORMOBJ_iGetXform(pxo, &m);
  char t[128];
  std::snprintf(t, sizeof t, "gx%u(%g,%g,%g,%g,%g,%g)", unsigned(kind), double(m.eM11), double(m.eM12), double(m.eM21),
                double(m.eM22), double(m.eDx), double(m.eDy));
  return t;
}

// The drawing target itself is logged as "page". Any other surface is logged with its format,
// size, row order, and the hex bytes of at most its first 16 rows, with at most 64 bytes per row.
std::string surface_text(SURFOBJ* pso, SURFOBJ* page) {
  if (!pso) return "none";
  if (pso == page) return "page";
  std::string s = "bmp(fmt=" + std::to_string(pso->iBitmapFormat) + " " + std::to_string(pso->sizlBitmap.cx) + "x" +
                  std::to_string(pso->sizlBitmap.cy) + (pso->fjBitmap & BMF_TOPDOWN ? " topdown" : " bottomup");
  // Formats not listed leave bits at 0, which makes row_bytes 0, so no pixel bytes are read or
  // logged.
  ULONG bits = 0;
  switch (pso->iBitmapFormat) {
    case BMF_1BPP: bits = 1; break;
    case BMF_4BPP: bits = 4; break;
    case BMF_8BPP: bits = 8; break;
    case BMF_16BPP: bits = 16; break;
    case BMF_24BPP: bits = 24; break;
    case BMF_32BPP: bits = 32; break;
  }
  // Rounds bits up to whole bytes. For example, cx 10 at 1 bpp gives (10+7)/8 = 2, and cx 3 at 24
  // bpp gives 9.
  size_t row_bytes = (size_t(pso->sizlBitmap.cx) * bits + 7) / 8;
  s += " rows=";
  // Rows from the top through pvScan0 and lDelta, as a driver reads them.
  for (LONG y = 0; y < pso->sizlBitmap.cy && y < 16; ++y) {
    // lDelta is applied signed, so a bottom-up bitmap with a negative stride is still walked from
    // its top row.
    const BYTE* row = static_cast<const BYTE*>(pso->pvScan0) + std::ptrdiff_t(y) * pso->lDelta;
    if (y) s += "|";
    for (size_t i = 0; i < row_bytes && i < 64; ++i) {
      char h[3];
      std::snprintf(h, sizeof h, "%02X", row[i]);
      s += h;
    }
  }
  return s + ")";
}

// For an indexed source, this logs the translations of up to the first 16 indexes and then of
// index cEntries, one past the table. For any other source type, it logs the translation of one
// fixed colour value.
std::string xlate_text(XLATEOBJ* pxlo) {
  if (!pxlo) return "none";
  std::string s = "xlate(src=" + std::to_string(pxlo->iSrcType) + " n=" + std::to_string(pxlo->cEntries) + " [";
  if (pxlo->iSrcType == PAL_INDEXED) {
    for (ULONG i = 0; i < pxlo->cEntries && i < 16; ++i) {
      if (i) s += ',';
      s += hex(XLATEOBJ_iXlate(pxlo, i));
    }
    s += "] past=" + hex(XLATEOBJ_iXlate(pxlo, pxlo->cEntries));
  } else {
    s += "0x112233->" + hex(XLATEOBJ_iXlate(pxlo, 0x112233)) + "]";
  }
  return s + ")";
}

// The face name is found dpwszFaceName bytes past the start of the IFIMETRICS, and at most 256
// units of it are read.
std::string font_text(FONTOBJ* pfo) {
  if (!pfo) return "none";
  std::string s = "type=" + hex(pfo->flFontType);
  IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
  if (ifi) {
    const WCHAR* face = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFaceName);
    s += " face=\"" + narrow(face) + "\" units=" + std::to_string(ifi->fwdUnitsPerEm);
  } else {
    s += " nometrics";
  }
  XFORMOBJ* xo = FONTOBJ_pxoGetXform(pfo);
  s += " xform=" + xform_text(xo);
  if (xo && ifi) {
    // Transforms the point (0, units per em) from font space to FIX device space. The result is
    // logged as em16 only when XFORMOBJ_bApplyXform succeeds.
    POINTL em{0, ifi->fwdUnitsPerEm};
    POINTFIX out{0, 0};
    if (XFORMOBJ_bApplyXform(xo, XF_LTOFX, 1, &em, &out))
      s += " em16=(" + std::to_string(out.x) + "," + std::to_string(out.y) + ")";
  }
  return s;
}

// Logs the text (narrowed to at most cGlyphs units), the counts and the background rectangle, then
// every glyph's position and handle. These are taken from pgp in one go when it is set, or batch
// by batch through STROBJ_bEnum otherwise.
std::string string_text(STROBJ* pstro) {
  if (!pstro) return "none";
  std::string s = "\"" + narrow(pstro->pwszOrg, pstro->cGlyphs) + "\" glyphs=" + std::to_string(pstro->cGlyphs) +
                  " accel=" + hex(pstro->flAccel) + " charinc=" + std::to_string(pstro->ulCharInc) +
                  " bk=" + rc(&pstro->rclBkGround);
  std::string positions, handles, batches;
  // Positions are appended back to back, while handles are separated by commas.
  auto take = [&](const GLYPHPOS* g, ULONG n) {
    for (ULONG i = 0; i < n; ++i) {
      positions += pt(&g[i].ptl);
      if (!handles.empty()) handles += ',';
      handles += std::to_string(g[i].hg);
    }
  };
  if (pstro->pgp) {
    batches = "pgp";
    take(pstro->pgp, pstro->cGlyphs);
  } else {
    batches = "enum";
    STROBJ_vEnumStart(pstro);
    BOOL more = TRUE;
    for (int n = 0; more; ++n) {
      if (n == max_batches) {
        batches += " unbounded";
        break;
      }
      ULONG count = 0;
      GLYPHPOS* g = nullptr;
      more = STROBJ_bEnum(pstro, &count, &g);
      // The first batch size follows ':' and later ones follow ','; for example, batches of 3 and
      // 2 glyphs give "enum:3,2".
      batches += (n ? "," : ":") + std::to_string(count);
      take(g, count);
    }
  }
  return s + " " + batches + " pos=" + positions + " hg=" + handles;
}

// The plug-in's device record: the driver's own functions by index.
struct fake_pdev {
  // This is the global memory block that holds this record; DisablePDEV unlocks and frees it.
  HGLOBAL block;
  // This heap is created in EnablePDEV and destroyed in DisablePDEV, so the host's live-heap count
  // can show whether it was released.
  HANDLE heap;
  // The driver's functions, by DDI index; only indexes below 80 are stored. GHND zero-fills the
  // block, so every slot never filled stays null.
  PFN unidrv[80];
};

// Reaches the record through the DEVOBJ's pdevOEM, which is the pointer EnablePDEV returned
// through out. It gives null when the surface or its dhpdev is null.
fake_pdev* pdev_of(SURFOBJ* pso) {
  if (!pso || !pso->dhpdev) return nullptr;
  return static_cast<fake_pdev*>(static_cast<DEVOBJ*>(pso->dhpdev)->pdevOEM);
}

// Gives null when there is no record, when the index is 80 or more, or when the driver supplied no
// function at that index. Each caller then falls back to returning TRUE.
template <typename Fn>
Fn unidrv(SURFOBJ* pso, ULONG index) {
  fake_pdev* p = pdev_of(pso);
  return p && index < 80 ? reinterpret_cast<Fn>(p->unidrv[index]) : nullptr;
}

std::string devmode_text(const DEVMODEW* dm) {
  if (!dm) return "none";
  return "paper:" + std::to_string(dm->dmPaperSize) + " " + std::to_string(dm->dmPaperWidth) + "x" +
         std::to_string(dm->dmPaperLength) + " orient:" + std::to_string(dm->dmOrientation) +
         " dpi:" + std::to_string(dm->dmPrintQuality) + "x" + std::to_string(dm->dmYResolution) +
         " form:" + narrow(dm->dmFormName, CCHFORMNAME);
}

// ---- Hooks ----

BOOL StartDoc(SURFOBJ* pso, LPWSTR name, DWORD job) {
  // StartDoc clears document_ended before calling the driver's StartDoc, so the two path exports
  // report nothing until the next EndDoc.
  note("DrvStartDoc name=" + (name ? "\"" + narrow(name) + "\"" : std::string("none")) + " job=" + std::to_string(job));
  document_ended = false;
  auto own = unidrv<PFN_DrvStartDoc>(pso, INDEX_DrvStartDoc);
  return own ? own(pso, name, job) : TRUE;
}

BOOL StartPage(SURFOBJ* pso) {
  // Logs the surface size, the public DEVMODE from the DEVOBJ, and whether the plug-in record is
  // reachable, before the driver's StartPage runs.
  DEVOBJ* dev = pso ? static_cast<DEVOBJ*>(pso->dhpdev) : nullptr;
  note("DrvStartPage size=" + std::to_string(pso->sizlBitmap.cx) + "x" + std::to_string(pso->sizlBitmap.cy) +
       " devmode=" + devmode_text(dev ? dev->pPublicDM : nullptr) + " oem=" + (pdev_of(pso) ? "ok" : "none"));
  auto own = unidrv<PFN_DrvStartPage>(pso, INDEX_DrvStartPage);
  return own ? own(pso) : TRUE;
}

// SendPage logs only after the driver's SendPage returns, so the log line follows whatever the
// driver itself did.
BOOL SendPage(SURFOBJ* pso) {
  auto own = unidrv<PFN_DrvSendPage>(pso, INDEX_DrvSendPage);
  BOOL ok = own ? own(pso) : TRUE;
  note("DrvSendPage");
  return ok;
}

BOOL StartBanding(SURFOBJ* pso, POINTL* pptl) {
  // The driver runs first, so the logged band is the origin the driver wrote into pptl.
  auto own = unidrv<PFN_DrvStartBanding>(pso, INDEX_DrvStartBanding);
  BOOL ok = own ? own(pso, pptl) : TRUE;
  note("DrvStartBanding band=" + pt(pptl));
  return ok;
}

BOOL NextBand(SURFOBJ* pso, POINTL* pptl) {
  // Same order as StartBanding: the band origin is logged after the driver has filled it in.
  auto own = unidrv<PFN_DrvNextBand>(pso, INDEX_DrvNextBand);
  BOOL ok = own ? own(pso, pptl) : TRUE;
  note("DrvNextBand band=" + pt(pptl));
  return ok;
}

BOOL EndDoc(SURFOBJ* pso, FLONG fl) {
  note("DrvEndDoc fl=" + hex(fl));
  // The flag is set before the driver's EndDoc runs, so the output path is reported even if that
  // call fails.
  document_ended = true;
  auto own = unidrv<PFN_DrvEndDoc>(pso, INDEX_DrvEndDoc);
  return own ? own(pso, fl) : TRUE;
}

// Drawing hooks only log what they are handed and return TRUE; none of them passes the call on to
// the driver.
BOOL FillPath(SURFOBJ*, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix, FLONG options) {
  note("DrvFillPath path=" + path_text(ppo) + " clip=" + clip_text(pco) + " brush=" + brush_text(pbo) +
       " org=" + pt(org) + " mix=" + hex(mix) + " mode=" + std::to_string(options));
  return TRUE;
}

BOOL StrokePath(SURFOBJ*, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org, LINEATTRS* la,
                MIX mix) {
  note("DrvStrokePath path=" + path_text(ppo) + " clip=" + clip_text(pco) + " xform=" + xform_text(pxo) +
       " brush=" + brush_text(pbo) + " org=" + pt(org) + " line=" + line_text(la) + " mix=" + hex(mix));
  return TRUE;
}

BOOL StrokeAndFillPath(SURFOBJ*, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* stroke, LINEATTRS* la,
                       BRUSHOBJ* fill, POINTL* org, MIX mix, FLONG options) {
  note("DrvStrokeAndFillPath path=" + path_text(ppo) + " clip=" + clip_text(pco) + " xform=" + xform_text(pxo) +
       " brush=" + brush_text(stroke) + " line=" + line_text(la) + " fill=" + brush_text(fill) + " org=" + pt(org) +
       " mix=" + hex(mix) + " mode=" + std::to_string(options));
  return TRUE;
}

BOOL TextOut(SURFOBJ*, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* extra, RECTL* opaque, BRUSHOBJ* fore,
             BRUSHOBJ* back, POINTL* org, MIX mix) {
  note("DrvTextOut text=" + string_text(pstro) + " font=" + font_text(pfo) + " clip=" + clip_text(pco) +
       " extra=" + rc(extra) + " opaque=" + rc(opaque) + " brush=" + brush_text(fore) +
       " opaquebrush=" + brush_text(back) + " origin=" + pt(org) + " mix=" + hex(mix));
  return TRUE;
}

BOOL BitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* rect, POINTL* srcpt,
            POINTL* maskpt, BRUSHOBJ* pbo, POINTL* org, ROP4 rop) {
  note("DrvBitBlt target=" + rc(rect) + " src=" + surface_text(src, trg) + " srcpt=" + pt(srcpt) +
       " mask=" + surface_text(mask, trg) + " maskpt=" + pt(maskpt) + " clip=" + clip_text(pco) +
       " xlate=" + xlate_text(pxlo) + " brush=" + brush_text(pbo) + " org=" + pt(org) + " rop=" + hex(rop));
  return TRUE;
}

std::string stretch_text(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo, POINTL* ht,
                         RECTL* rect, RECTL* srect, POINTL* maskpt, ULONG mode) {
  return "target=" + rc(rect) + " src=" + surface_text(src, dst) + " srcrect=" + rc(srect) +
         " mask=" + surface_text(mask, dst) + " maskpt=" + pt(maskpt) + " clip=" + clip_text(pco) +
         " xlate=" + xlate_text(pxlo) + " htorg=" + pt(ht) + " mode=" + std::to_string(mode);
}

BOOL StretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT*, POINTL* ht,
                RECTL* rect, RECTL* srect, POINTL* maskpt, ULONG mode) {
  note("DrvStretchBlt " + stretch_text(dst, src, mask, pco, pxlo, ht, rect, srect, maskpt, mode));
  return TRUE;
}

BOOL StretchBltROP(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT*,
                   POINTL* ht, RECTL* rect, RECTL* srect, POINTL* maskpt, ULONG mode, BRUSHOBJ* pbo, DWORD rop) {
  note("DrvStretchBltROP " + stretch_text(dst, src, mask, pco, pxlo, ht, rect, srect, maskpt, mode) +
       " brush=" + brush_text(pbo) + " rop=" + hex(rop));
  return TRUE;
}

BOOL CopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* rect, POINTL* srcpt) {
  note("DrvCopyBits target=" + rc(rect) + " src=" + surface_text(src, dst) + " srcpt=" + pt(srcpt) +
       " clip=" + clip_text(pco) + " xlate=" + xlate_text(pxlo));
  return TRUE;
}

// These are the fourteen hooks the plug-in can offer. EnableDriver copies the ones the hooks
// variable names into hook_table.
const DRVFN all_hooks[] = {
    {INDEX_DrvBitBlt, reinterpret_cast<PFN>(&BitBlt)},
    {INDEX_DrvStretchBlt, reinterpret_cast<PFN>(&StretchBlt)},
    {INDEX_DrvStretchBltROP, reinterpret_cast<PFN>(&StretchBltROP)},
    {INDEX_DrvTextOut, reinterpret_cast<PFN>(&TextOut)},
    {INDEX_DrvStrokePath, reinterpret_cast<PFN>(&StrokePath)},
    {INDEX_DrvFillPath, reinterpret_cast<PFN>(&FillPath)},
    {INDEX_DrvStrokeAndFillPath, reinterpret_cast<PFN>(&StrokeAndFillPath)},
    {INDEX_DrvStartPage, reinterpret_cast<PFN>(&StartPage)},
    {INDEX_DrvSendPage, reinterpret_cast<PFN>(&SendPage)},
    {INDEX_DrvStartDoc, reinterpret_cast<PFN>(&StartDoc)},
    {INDEX_DrvEndDoc, reinterpret_cast<PFN>(&EndDoc)},
    {INDEX_DrvNextBand, reinterpret_cast<PFN>(&NextBand)},
    {INDEX_DrvStartBanding, reinterpret_cast<PFN>(&StartBanding)},
    {INDEX_DrvCopyBits, reinterpret_cast<PFN>(&CopyBits)},
};
// This is the storage behind the pdrvfn pointer EnableDriver hands back. A later EnableDriver call
// clears and rebuilds it.
std::vector<DRVFN> hook_table;

// "key=N,key=N" from an environment variable.
int forced(const char* key, int fallback) {
  // Both the field text and the key get a leading comma, so a key cannot match inside a longer
  // key. For example, for "orientation=2,paper=1" the key "paper" finds ",paper=", and atoi reads
  // 1. A missing variable or key gives the fallback value.
  const char* fields = std::getenv("QUILLON_FAKE_PLUGIN_CONVERT");
  if (!fields) return fallback;
  std::string s = std::string(",") + fields, k = std::string(",") + key + "=";
  size_t at = s.find(k);
  return at == std::string::npos ? fallback : std::atoi(s.c_str() + at + k.size());
}

void init_part(void* part) {
  // Six DWORDs: the part's size, the signature, version 1, and three zeros. The destination must
  // hold fake_part_size bytes.
  DWORD words[fake_part_size / 4] = {fake_part_size, fake_signature, 1, 0, 0, 0};
  std::memcpy(part, words, sizeof words);
}

// QueryInterface of an object that answers IUnknown and its own interface.
template <typename T>
HRESULT query(T* self, REFIID own, REFIID riid, void** ppv) {
  // Hands out the same pointer for both interfaces and adds a reference before returning. On
  // failure, *ppv is nulled.
  if (riid == IID_IUnknown || riid == own) {
    *ppv = self;
    self->AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

class plugin final : public IPrintOemUni {
 public:
  // Every plugin raises live_objects while it exists, which keeps DllCanUnloadNow from allowing an
  // unload.
  plugin() { InterlockedIncrement(&live_objects); }
  ~plugin() { InterlockedDecrement(&live_objects); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override { return query(this, IID_IPrintOemUni, riid, ppv); }
  ULONG AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
  // The last Release drops the held driver interface before deleting the object. DisableDriver
  // nulls driver_, so that interface is released only once.
  ULONG Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) {
      if (driver_) driver_->Release();
      delete this;
    }
    return ULONG(n);
  }

  HRESULT GetInfo(DWORD mode, void* buffer, DWORD size, DWORD* needed) override {
    // The buffer check comes before the mode check, so even an unknown mode needs a buffer of at
    // least 4 bytes. *needed is set to 4 on every call that passes this check.
    if (!needed || !buffer || size < 4) return E_FAIL;
    *needed = 4;
    if (mode == OEMGI_GETSIGNATURE) *static_cast<DWORD*>(buffer) = fake_signature;
    else if (mode == OEMGI_GETVERSION) *static_cast<DWORD*>(buffer) = 1;
    else return E_FAIL;
    return S_OK;
  }

  HRESULT DevMode(DWORD mode, POEMDMPARAM p) override {
    if (!p) return E_FAIL;
    switch (mode) {
      // A size request only reports the 24 bytes of the private part; it writes nothing into the
      // output part.
      case OEMDM_SIZE: p->cbBufSize = fake_part_size; break;
      case OEMDM_DEFAULT:
        note("DevMode OEMDM_DEFAULT in=" + devmode_text(p->pPublicDMIn) + " buf=" + std::to_string(p->cbBufSize));
        init_part(p->pOEMDMOut);
        p->cbBufSize = fake_part_size;
        break;
      case OEMDM_CONVERT: {
        const DWORD* in = static_cast<const DWORD*>(p->pOEMDMIn);
        // Recognises its own part by the signature in the second DWORD. A foreign or missing part
        // is replaced by a fresh one.
        bool ours = in && in[1] == fake_signature;
        // "behind" logs whether the private part starts directly after the public DEVMODE's dmSize
        // bytes.
        note("DevMode OEMDM_CONVERT in=" + devmode_text(p->pPublicDMIn) + " part=" + (ours ? "ours" : "foreign") +
             " extra=" + std::to_string(p->pPublicDMIn->dmDriverExtra) +
             " behind=" + (static_cast<const void*>(reinterpret_cast<const BYTE*>(p->pPublicDMIn) +
                                                    p->pPublicDMIn->dmSize) == p->pOEMDMIn ? "yes" : "no"));
        if (ours) std::memcpy(p->pOEMDMOut, p->pOEMDMIn, fake_part_size);
        else init_part(p->pOEMDMOut);
        // Forces the configured fields into both the input and output public DEVMODEs. A field
        // keeps its value unless the variable names it.
        for (DEVMODEW* dm : {p->pPublicDMIn, p->pPublicDMOut}) {
          dm->dmOrientation = short(forced("orientation", dm->dmOrientation));
          dm->dmPaperSize = short(forced("paper", dm->dmPaperSize));
          dm->dmPrintQuality = short(forced("quality", dm->dmPrintQuality));
          dm->dmYResolution = short(forced("yresolution", dm->dmYResolution));
        }
        p->cbBufSize = fake_part_size;
        break;
      }
      // A merge copies the input's private part to the output unchanged.
      case OEMDM_MERGE:
        note("DevMode OEMDM_MERGE in=" + devmode_text(p->pPublicDMIn));
        std::memcpy(p->pOEMDMOut, p->pOEMDMIn, fake_part_size);
        break;
      default: return E_FAIL;
    }
    return S_OK;
  }

  HRESULT EnableDriver(DWORD version, DWORD, DRVENABLEDATA* ded) override {
    // Each name in the hooks list is wrapped in commas, so "3" cannot match "33". For example,
    // "33,32" becomes ",33,32,", in which ",33," is found. With the variable unset all fourteen
    // hooks are kept; with it empty, none are.
    hook_table.clear();
    const char* only = std::getenv("QUILLON_FAKE_PLUGIN_HOOKS");
    for (const DRVFN& f : all_hooks) {
      std::string list = std::string(",") + (only ? only : "") + ",";
      std::string item = ",";
      item += std::to_string(f.iFunc);
      item += ',';
      if (!only || list.find(item) != std::string::npos) hook_table.push_back(f);
    }
    // Reports the DDI version the host asked for.
    ded->iDriverVersion = version;
    ded->c = ULONG(hook_table.size());
    ded->pdrvfn = hook_table.data();
    return S_OK;
  }

  HRESULT DisableDriver() override {
    if (driver_) driver_->Release();
    driver_ = nullptr;
    return S_OK;
  }

  HRESULT EnablePDEV(PDEVOBJ, LPWSTR printer, ULONG patterns, HSURF*, ULONG, GDIINFO* gdi, ULONG, DEVINFO* dev,
                     DRVENABLEDATA* ded, PDEVOEM* out) override {
    // GHND allocates movable, zero-filled memory, so every slot in unidrv starts out null.
    HGLOBAL block = GlobalAlloc(GHND, sizeof(fake_pdev));
    fake_pdev* p = block ? static_cast<fake_pdev*>(GlobalLock(block)) : nullptr;
    if (!p) return E_FAIL;
    p->block = block;
    p->heap = HeapCreate(0, 0, 0);
    std::string indexes;
    for (ULONG i = 0; i < ded->c; ++i) {
      // Indexes of 80 or more are not stored, but they are still listed in the log line.
      if (ded->pdrvfn[i].iFunc < 80) p->unidrv[ded->pdrvfn[i].iFunc] = ded->pdrvfn[i].pfn;
      if (i) indexes += ',';
      indexes += std::to_string(ded->pdrvfn[i].iFunc);
    }
    // Adds these capabilities to whatever the driver already set in flGraphicsCaps.
    dev->flGraphicsCaps |= GCAPS_BEZIERS | GCAPS_GEOMETRICWIDE | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL |
                           GCAPS_HALFTONE | GCAPS_OPAQUERECT;
    note("EnablePDEV printer=\"" + narrow(printer) + "\" patterns=" + std::to_string(patterns) +
         " res=" + std::to_string(gdi->ulHorzRes) + "x" + std::to_string(gdi->ulVertRes) + "@" +
         std::to_string(gdi->ulLogPixelsX) + "x" + std::to_string(gdi->ulLogPixelsY) + " unidrv=" + indexes);
    *out = p;
    return S_OK;
  }

  HRESULT DisablePDEV(PDEVOBJ dev) override {
    fake_pdev* p = static_cast<fake_pdev*>(dev->pdevOEM);
    if (!p) return E_FAIL;
    // The block handle is copied out first because the record itself lives inside that block.
    HGLOBAL block = p->block;
    HeapDestroy(p->heap);
    GlobalUnlock(block);
    GlobalFree(block);
    // The host's counts of live global blocks and heaps are logged after the frees, so a test can
    // check that this device's memory is gone.
    note("DisablePDEV blocks=" + std::to_string(quillon::live_global_blocks()) +
         " heaps=" + std::to_string(quillon::live_heaps()));
    return S_OK;
  }

  HRESULT ResetPDEV(PDEVOBJ, PDEVOBJ) override { return S_OK; }

  HRESULT PublishDriverInterface(IUnknown* unknown) override {
    // Only the first driver interface is kept. Later calls succeed without querying, and the held
    // reference is released in DisableDriver or in the final Release.
    if (driver_) return S_OK;
    void* p = nullptr;
    if (!unknown || FAILED(unknown->QueryInterface(IID_IPrintOemDriverUni, &p))) return E_FAIL;
    driver_ = static_cast<IPrintOemDriverUni*>(p);
    return S_OK;
  }

  HRESULT GetImplementedMethod(LPSTR name) override {
    // Only these two method names are reported as implemented; any other name, or a null name,
    // gives S_FALSE.
    return name && (std::strcmp(name, "ImageProcessing") == 0 || std::strcmp(name, "DriverDMS") == 0) ? S_OK : S_FALSE;
  }

  HRESULT DriverDMS(void*, void* buffer, DWORD size, DWORD* needed) override {
    // *needed is set before the buffer check, so a call with a null or short buffer still learns
    // that 4 bytes are needed.
    if (!needed) return E_FAIL;
    *needed = 4;
    if (!buffer || size < 4) return E_FAIL;
    *static_cast<DWORD*>(buffer) = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
                                   HOOK_STROKEANDFILLPATH | HOOK_COPYBITS | HOOK_STRETCHBLTROP;
    return S_OK;
  }

  HRESULT CommandCallback(PDEVOBJ, DWORD, DWORD, DWORD*, INT*) override { return E_NOTIMPL; }
  HRESULT ImageProcessing(PDEVOBJ, BYTE* src, BITMAPINFOHEADER*, BYTE*, DWORD, IPPARAMS*, BYTE** result) override {
    // Hands the source bits back as the result, without changing them.
    if (result) *result = src;
    return S_OK;
  }
  HRESULT FilterGraphics(PDEVOBJ, BYTE*, DWORD) override { return E_NOTIMPL; }
  HRESULT Compression(PDEVOBJ, BYTE*, BYTE*, DWORD, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT HalftonePattern(PDEVOBJ, BYTE*, DWORD, DWORD, DWORD, DWORD, BYTE*, DWORD) override { return E_NOTIMPL; }
  HRESULT MemoryUsage(PDEVOBJ, OEMMEMORYUSAGE*) override { return E_NOTIMPL; }
  HRESULT TTYGetInfo(PDEVOBJ, DWORD, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT DownloadFontHeader(PDEVOBJ, UNIFONTOBJ*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DownloadCharGlyph(PDEVOBJ, UNIFONTOBJ*, HGLYPH, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT TTDownloadMethod(PDEVOBJ, UNIFONTOBJ*, DWORD*) override { return E_NOTIMPL; }
  HRESULT OutputCharStr(PDEVOBJ, UNIFONTOBJ*, DWORD, DWORD, void*) override { return E_NOTIMPL; }
  HRESULT SendFontCmd(PDEVOBJ, UNIFONTOBJ*, FINVOCATION*) override { return E_NOTIMPL; }
  HRESULT TextOutAsBitmap(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                          MIX) override {
    return E_NOTIMPL;
  }

 private:
  // Starts at 1, so the reference the creator receives needs no separate AddRef.
  LONG refs_ = 1;
  IPrintOemDriverUni* driver_ = nullptr;
};

using factory = quillon::class_factory<plugin, server_locks>;

}  // namespace

// Only CLSID_OemUniPlugin is served, through the class factory over plugin and server_locks.
extern "C" QUILLON_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return quillon::get_class_object<factory>(CLSID_OemUniPlugin, rclsid, riid, ppv);
}

// Reports whether the DLL may unload, based on the live-object count and the factory lock count.
extern "C" QUILLON_EXPORT HRESULT DllCanUnloadNow() { return quillon::server_can_unload(live_objects, server_locks); }

// Returns an empty string until a document has ended, or when QUILLON_FAKE_PLUGIN_OUTPUT is unset.
extern "C" QUILLON_EXPORT const char* QuillonOutputPath() {
  const char* path = std::getenv("QUILLON_FAKE_PLUGIN_OUTPUT");
  return document_ended && path ? path : "";
}

// Same rule as QuillonOutputPath, but the path comes from QUILLON_FAKE_PLUGIN_FAILED.
extern "C" QUILLON_EXPORT const char* QuillonFailedPath() {
  const char* path = std::getenv("QUILLON_FAKE_PLUGIN_FAILED");
  return document_ended && path ? path : "";
}
