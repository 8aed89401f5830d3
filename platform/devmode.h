// The printer's DEVMODE (public part, in ANSI and wide forms) and the private part a driver
// plug-in keeps behind it.
#pragma once

#include "win_types.h"

constexpr int CCHDEVICENAME = 32;
constexpr int CCHFORMNAME = 32;

// dmFields: which fields hold a value.
constexpr DWORD DM_ORIENTATION = 0x00000001;
constexpr DWORD DM_PAPERSIZE = 0x00000002;
constexpr DWORD DM_PAPERLENGTH = 0x00000004;
constexpr DWORD DM_PAPERWIDTH = 0x00000008;
constexpr DWORD DM_SCALE = 0x00000010;
constexpr DWORD DM_COPIES = 0x00000100;
constexpr DWORD DM_PRINTQUALITY = 0x00000400;
constexpr DWORD DM_COLOR = 0x00000800;
constexpr DWORD DM_YRESOLUTION = 0x00002000;
constexpr DWORD DM_FORMNAME = 0x00010000;

constexpr short DMORIENT_PORTRAIT = 1;
constexpr short DMORIENT_LANDSCAPE = 2;

constexpr short DMCOLOR_MONOCHROME = 1;
constexpr short DMCOLOR_COLOR = 2;

// Paper sizes (dmPaperSize) the driver knows by number.
constexpr short DMPAPER_LETTER = 1;
constexpr short DMPAPER_TABLOID = 3;
constexpr short DMPAPER_LEDGER = 4;
constexpr short DMPAPER_LEGAL = 5;
constexpr short DMPAPER_STATEMENT = 6;
constexpr short DMPAPER_EXECUTIVE = 7;
constexpr short DMPAPER_A3 = 8;
constexpr short DMPAPER_A4 = 9;
constexpr short DMPAPER_A5 = 11;
constexpr short DMPAPER_B4 = 12;
constexpr short DMPAPER_B5 = 13;
constexpr short DMPAPER_USER = 256;  // dmPaperWidth and dmPaperLength give the size

// The public DEVMODE; T is CHAR (DEVMODEA) or WCHAR (DEVMODEW). Sizes in tenths of a millimetre,
// resolutions in dots per inch.
template <typename T>
struct devmode_fields {
  T dmDeviceName[CCHDEVICENAME];
  WORD dmSize;          // bytes of this public part
  WORD dmDriverExtra;   // bytes of the private parts that follow it
  DWORD dmFields;       // DM_ flags of the fields set
  short dmOrientation;  // DMORIENT_
  short dmPaperSize;    // DMPAPER_
  short dmPaperLength;  // tenths of a millimetre
  short dmPaperWidth;   // tenths of a millimetre
  short dmScale;        // percent
  short dmCopies;
  short dmDefaultSource;
  short dmPrintQuality;  // horizontal resolution
  short dmColor;         // DMCOLOR_
  short dmDuplex;
  short dmYResolution;   // vertical resolution
  short dmTTOption;
  short dmCollate;
  T dmFormName[CCHFORMNAME];
};

struct DEVMODEA : devmode_fields<CHAR> {};
struct DEVMODEW : devmode_fields<WCHAR> {};
typedef DEVMODEA* PDEVMODEA;
typedef DEVMODEW* PDEVMODEW;

// The head of a plug-in's private DEVMODE part.
struct OEM_DMEXTRAHEADER {
  DWORD dwSize;       // bytes of the private part
  DWORD dwSignature;  // the plug-in's signature
  DWORD dwVersion;    // the plug-in's version
};

// What the driver hands a plug-in's DevMode method.
struct OEMDMPARAM {
  DWORD cbSize;              // bytes of this record
  void* pdriverobj;          // the driver's object
  HANDLE hPrinter;
  HANDLE hModule;            // the plug-in's module
  PDEVMODEW pPublicDMIn;     // public DEVMODE given
  PDEVMODEW pPublicDMOut;    // public DEVMODE to fill (CONVERT)
  void* pOEMDMIn;            // the plug-in's private part given
  void* pOEMDMOut;           // the plug-in's private part to fill
  DWORD cbBufSize;           // bytes at pOEMDMOut; the plug-in's answer for SIZE, DEFAULT and CONVERT
};
typedef OEMDMPARAM* POEMDMPARAM;

constexpr DWORD OEMDM_SIZE = 1;
constexpr DWORD OEMDM_DEFAULT = 2;
constexpr DWORD OEMDM_CONVERT = 3;
constexpr DWORD OEMDM_MERGE = 4;

constexpr DWORD OEMGI_GETSIGNATURE = 1;
constexpr DWORD OEMGI_INTERFACEVERSION = 2;
constexpr DWORD OEMGI_GETVERSION = 3;
constexpr DWORD OEMGI_GETPUBLISHERINFO = 4;

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace quillon {

// The core driver's own DEVMODE of the printer: A4 portrait, 300 dots per inch, colour, with
// `extra` bytes of private parts announced behind it.
DEVMODEW driver_default_devmode(WORD extra);

// What the core driver settles after a plug-in converted a DEVMODE: a paper number of the
// spooler's forms list (standard or user form) gives the size and the form name, an unknown one
// keeps a given size (else A4); resolutions and orientation get sane values.
void settle_devmode(DEVMODEW& dm);

// The name of a plug-in DevMode mode ("OEMDM_SIZE" ...), "?" for any other value.
const char* devmode_mode_name(DWORD mode);

// A public DEVMODE with a plug-in's private part right behind it, as the driver keeps them.
class devmode_block {
 public:
  void reset(const DEVMODEW& pub, std::size_t extra) {
    storage_.assign((sizeof(DEVMODEW) + extra + 7) / 8, 0);
    new (storage_.data()) DEVMODEW(pub);
  }
  DEVMODEW* pub() { return std::launder(reinterpret_cast<DEVMODEW*>(storage_.data())); }
  BYTE* oem() { return reinterpret_cast<BYTE*>(storage_.data()) + sizeof(DEVMODEW); }

 private:
  std::vector<std::uint64_t> storage_;
};

}  // namespace quillon
