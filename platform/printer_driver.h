// What a rendering plug-in and the core printer driver (Unidrv) hand each other: the device
// record, the table of drawing functions, the device capabilities, the IPrintOemUni interface
// the plug-in implements and the IPrintOemDriverUni interface the driver offers.
#pragma once

#include "com.h"
#include "devmode.h"
#include "driver_objects.h"

// The rendering plug-in's class, the one class its server offers.
constexpr CLSID CLSID_OemUniPlugin = {0x6D6ABF26, 0x9F38, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};

// This system's own identifiers of the two rendering interfaces.
constexpr IID IID_IPrintOemUni = {0x54FE2ED1, 0x5408, 0x40FF, {0xA0, 0x28, 0xED, 0xAA, 0xD1, 0xCF, 0x56, 0x0B}};
constexpr IID IID_IPrintOemDriverUni = {0x3204EF87, 0xBEF7, 0x404A, {0x95, 0xB7, 0xFA, 0x8D, 0x93, 0x62, 0xA4, 0x63}};

typedef void* PDEVOEM;  // the plug-in's own device record, made by EnablePDEV
typedef void* HSURF;

// The device as the driver shows it to a plug-in. A surface's dhpdev points at it, so a hook
// reaches the public DEVMODE and the plug-in's record from the surface it is given.
struct DEVOBJ {
  DWORD dwSize;         // bytes of this record
  PDEVOEM pdevOEM;      // what the plug-in's EnablePDEV returned
  HANDLE hPrinter;
  PDEVMODEW pPublicDM;  // the job's public DEVMODE
  void* pOEMDM;         // the plug-in's private DEVMODE part
};
typedef DEVOBJ* PDEVOBJ;

// A function of the table a driver hands over (of no particular type: it is cast back to its own
// type before a call).
typedef void (*PFN)();

struct DRVFN {
  ULONG iFunc;  // INDEX_ of the function
  PFN pfn;
};

struct DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;        // entries at pdrvfn
  DRVFN* pdrvfn;
};

constexpr ULONG DDI_DRIVER_VERSION_NT5 = 0x00030000;

// Indexes of the drawing functions in a DRVFN table.
constexpr ULONG INDEX_DrvStrokePath = 14;
constexpr ULONG INDEX_DrvFillPath = 15;
constexpr ULONG INDEX_DrvStrokeAndFillPath = 16;
constexpr ULONG INDEX_DrvBitBlt = 18;
constexpr ULONG INDEX_DrvCopyBits = 19;
constexpr ULONG INDEX_DrvStretchBlt = 20;
constexpr ULONG INDEX_DrvTextOut = 23;
constexpr ULONG INDEX_DrvSendPage = 32;
constexpr ULONG INDEX_DrvStartPage = 33;
constexpr ULONG INDEX_DrvEndDoc = 34;
constexpr ULONG INDEX_DrvStartDoc = 35;
constexpr ULONG INDEX_DrvStartBanding = 57;
constexpr ULONG INDEX_DrvNextBand = 58;
constexpr ULONG INDEX_DrvStretchBltROP = 69;

// Drawing calls a surface hooks (a plug-in's DriverDMS answer).
constexpr DWORD HOOK_BITBLT = 0x00000001;
constexpr DWORD HOOK_STRETCHBLT = 0x00000002;
constexpr DWORD HOOK_TEXTOUT = 0x00000008;
constexpr DWORD HOOK_STROKEPATH = 0x00000020;
constexpr DWORD HOOK_FILLPATH = 0x00000040;
constexpr DWORD HOOK_STROKEANDFILLPATH = 0x00000080;
constexpr DWORD HOOK_COPYBITS = 0x00000400;
constexpr DWORD HOOK_STRETCHBLTROP = 0x00002000;

// DEVINFO.flGraphicsCaps.
constexpr FLONG GCAPS_BEZIERS = 0x00000001;
constexpr FLONG GCAPS_GEOMETRICWIDE = 0x00000002;
constexpr FLONG GCAPS_ALTERNATEFILL = 0x00000004;
constexpr FLONG GCAPS_WINDINGFILL = 0x00000008;
constexpr FLONG GCAPS_HALFTONE = 0x00000010;
constexpr FLONG GCAPS_OPAQUERECT = 0x00000100;

// What the device can draw, filled by the driver at EnablePDEV.
struct DEVINFO {
  FLONG flGraphicsCaps;  // GCAPS_
  ULONG cFonts;          // device fonts
  ULONG iDitherFormat;   // BMF_ of the device's surface
};

constexpr ULONG DT_RASPRINTER = 4;

// The device's geometry, filled by the driver at EnablePDEV.
struct GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;   // DT_RASPRINTER
  ULONG ulHorzSize;     // printable width, millimetres
  ULONG ulVertSize;     // printable height, millimetres
  ULONG ulHorzRes;      // printable width, pixels
  ULONG ulVertRes;      // printable height, pixels
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulLogPixelsX;   // dots per inch
  ULONG ulLogPixelsY;
  SIZEL szlPhysSize;    // the whole paper, pixels
  POINTL ptlPhysOffset; // printable area's offset on the paper, pixels
};

// End-of-document flags of DrvEndDoc.
constexpr FLONG ED_ABORTDOC = 0x1;

// The drawing and job functions, in the order of their arguments.
typedef BOOL (*PFN_DrvBitBlt)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                              ROP4 rop4);
typedef BOOL (*PFN_DrvStretchBlt)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                  XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                                  RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
typedef BOOL (*PFN_DrvStretchBltROP)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                     XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                                     RECTL* prclSrc, POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, DWORD rop4);
typedef BOOL (*PFN_DrvCopyBits)(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                                POINTL* pptlSrc);
typedef BOOL (*PFN_DrvTextOut)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                               RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
typedef BOOL (*PFN_DrvStrokePath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                                  POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
typedef BOOL (*PFN_DrvFillPath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                                MIX mix, FLONG flOptions);
typedef BOOL (*PFN_DrvStrokeAndFillPath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                         BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                         POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
typedef BOOL (*PFN_DrvStartDoc)(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
typedef BOOL (*PFN_DrvEndDoc)(SURFOBJ* pso, FLONG fl);
typedef BOOL (*PFN_DrvStartPage)(SURFOBJ* pso);
typedef BOOL (*PFN_DrvSendPage)(SURFOBJ* pso);
typedef BOOL (*PFN_DrvStartBanding)(SURFOBJ* pso, POINTL* pptl);
typedef BOOL (*PFN_DrvNextBand)(SURFOBJ* pso, POINTL* pptl);

// Parameter records of methods the plug-ins do not implement; never looked into.
struct BITMAPINFOHEADER;
struct IPPARAMS;
struct OEMMEMORYUSAGE;
struct UNIFONTOBJ;
struct FINVOCATION;

// What the core driver offers a rendering plug-in; the plug-in only keeps a reference to it.
struct IPrintOemDriverUni : IUnknown {
 protected:
  ~IPrintOemDriverUni() = default;
};

// The rendering plug-in's interface, slots 3 to 25 after IUnknown's in this order.
struct IPrintOemUni : IUnknown {
  virtual HRESULT GetInfo(DWORD dwMode, void* pBuffer, DWORD cbSize, DWORD* pcbNeeded) = 0;
  virtual HRESULT DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) = 0;
  virtual HRESULT EnableDriver(DWORD DriverVersion, DWORD cbSize, DRVENABLEDATA* pded) = 0;
  virtual HRESULT DisableDriver() = 0;
  virtual HRESULT EnablePDEV(PDEVOBJ pdevobj, LPWSTR pPrinterName, ULONG cPatterns, HSURF* phsurfPatterns,
                             ULONG cjGdiInfo, GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo,
                             DRVENABLEDATA* pded, PDEVOEM* pDevOem) = 0;
  virtual HRESULT DisablePDEV(PDEVOBJ pdevobj) = 0;
  virtual HRESULT ResetPDEV(PDEVOBJ pdevobjOld, PDEVOBJ pdevobjNew) = 0;
  virtual HRESULT PublishDriverInterface(IUnknown* pIUnknown) = 0;
  virtual HRESULT GetImplementedMethod(LPSTR pMethodName) = 0;
  virtual HRESULT DriverDMS(void* pDevObj, void* pBuffer, DWORD cbSize, DWORD* pcbNeeded) = 0;
  virtual HRESULT CommandCallback(PDEVOBJ pdevobj, DWORD dwCallbackID, DWORD dwCount, DWORD* pdwParams,
                                  INT* piResult) = 0;
  virtual HRESULT ImageProcessing(PDEVOBJ pdevobj, BYTE* pSrcBitmap, BITMAPINFOHEADER* pBitmapInfoHeader,
                                  BYTE* pColorTable, DWORD dwCallbackID, IPPARAMS* pIPParams,
                                  BYTE** ppbResult) = 0;
  virtual HRESULT FilterGraphics(PDEVOBJ pdevobj, BYTE* pBuf, DWORD dwLen) = 0;
  virtual HRESULT Compression(PDEVOBJ pdevobj, BYTE* pInBuf, BYTE* pOutBuf, DWORD dwInLen, DWORD dwOutLen,
                              INT* piResult) = 0;
  virtual HRESULT HalftonePattern(PDEVOBJ pdevobj, BYTE* pHTPattern, DWORD dwHTPatternX, DWORD dwHTPatternY,
                                  DWORD dwHTNumPatterns, DWORD dwCallbackID, BYTE* pResource,
                                  DWORD dwResourceSize) = 0;
  virtual HRESULT MemoryUsage(PDEVOBJ pdevobj, OEMMEMORYUSAGE* pMemoryUsage) = 0;
  virtual HRESULT TTYGetInfo(PDEVOBJ pdevobj, DWORD dwInfoIndex, void* pOutputBuf, DWORD dwSize,
                             DWORD* pcbcNeeded) = 0;
  virtual HRESULT DownloadFontHeader(PDEVOBJ pdevobj, UNIFONTOBJ* pUFObj, DWORD* pdwResult) = 0;
  virtual HRESULT DownloadCharGlyph(PDEVOBJ pdevobj, UNIFONTOBJ* pUFObj, HGLYPH hGlyph, DWORD* pdwWidth,
                                    DWORD* pdwResult) = 0;
  virtual HRESULT TTDownloadMethod(PDEVOBJ pdevobj, UNIFONTOBJ* pUFObj, DWORD* pdwResult) = 0;
  virtual HRESULT OutputCharStr(PDEVOBJ pdevobj, UNIFONTOBJ* pUFObj, DWORD dwType, DWORD dwCount,
                                void* pGlyph) = 0;
  virtual HRESULT SendFontCmd(PDEVOBJ pdevobj, UNIFONTOBJ* pUFObj, FINVOCATION* pFInv) = 0;
  virtual HRESULT TextOutAsBitmap(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                  RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                  MIX mix) = 0;

 protected:
  ~IPrintOemUni() = default;
};

// Optional exports of a rendering plug-in: the path of the PDF file its last job wrote, and the
// path of one it chose but could not open or write (each empty or none when there is none), and
// why a job chose no file at all (the save was cancelled). quillon-print reads them after a job to
// tell the user. The settings failure says why the printer's settings could not be read at the
// last DEVMODE conversion (none when they were): the plug-in then refuses jobs, and quillon-print
// reports it. The job problems list, a line each, what the last job could not do that did not
// stop it (a watermark it could not draw): quillon-print warns of each.
extern "C" {
typedef const char* (*PFN_QuillonOutputPath)();
}
constexpr const char* QUILLON_OUTPUT_PATH_EXPORT = "QuillonOutputPath";
constexpr const char* QUILLON_FAILED_PATH_EXPORT = "QuillonFailedPath";
constexpr const char* QUILLON_FAILED_REASON_EXPORT = "QuillonFailedReason";  // why it could not be opened
constexpr const char* QUILLON_NO_FILE_REASON_EXPORT = "QuillonNoFileReason";  // why a job chose no file
constexpr const char* QUILLON_SETTINGS_FAILURE_EXPORT = "QuillonSettingsFailure";
constexpr const char* QUILLON_JOB_PROBLEMS_EXPORT = "QuillonJobProblems";
