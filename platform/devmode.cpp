#include "devmode.h"

#include <algorithm>
#include <iterator>

namespace quillon {

namespace {

// Papers the driver knows by number, in tenths of a millimetre.
struct paper {
  short number;
  short width;
  short length;
  const char16_t* name;
};
constexpr paper papers[] = {
    {DMPAPER_LETTER, 2159, 2794, u"Letter"},     {DMPAPER_TABLOID, 2794, 4318, u"Tabloid"},
    {DMPAPER_LEDGER, 4318, 2794, u"Ledger"},     {DMPAPER_LEGAL, 2159, 3556, u"Legal"},
    {DMPAPER_STATEMENT, 1397, 2159, u"Statement"}, {DMPAPER_EXECUTIVE, 1842, 2667, u"Executive"},
    {DMPAPER_A3, 2970, 4200, u"A3"},             {DMPAPER_A4, 2100, 2970, u"A4"},
    {DMPAPER_A5, 1480, 2100, u"A5"},             {DMPAPER_B4, 2570, 3640, u"B4 (JIS)"},
    {DMPAPER_B5, 1820, 2570, u"B5 (JIS)"},
};

template <size_t N>
void copy_name(WCHAR (&field)[N], const char16_t* text) {
  std::fill(std::begin(field), std::end(field), u'\0');
  for (size_t i = 0; i + 1 < N && text[i]; ++i) field[i] = text[i];
}

}  // namespace

DEVMODEW driver_default_devmode(WORD extra) {
  DEVMODEW dm{};
  copy_name(dm.dmDeviceName, u"Quillon Printer");
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmDriverExtra = extra;
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE | DM_COPIES |
                DM_PRINTQUALITY | DM_COLOR | DM_YRESOLUTION | DM_FORMNAME;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = DMPAPER_A4;
  dm.dmPaperWidth = 2100;
  dm.dmPaperLength = 2970;
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmPrintQuality = 300;
  dm.dmColor = DMCOLOR_COLOR;
  dm.dmYResolution = 300;
  copy_name(dm.dmFormName, u"A4");
  return dm;
}

const char* devmode_mode_name(DWORD mode) {
  switch (mode) {
    case OEMDM_SIZE: return "OEMDM_SIZE";
    case OEMDM_DEFAULT: return "OEMDM_DEFAULT";
    case OEMDM_CONVERT: return "OEMDM_CONVERT";
    case OEMDM_MERGE: return "OEMDM_MERGE";
  }
  return "?";
}

void settle_devmode(DEVMODEW& dm) {
  const paper* known = nullptr;
  for (const paper& p : papers)
    if (p.number == dm.dmPaperSize) known = &p;
  if (known) {
    dm.dmPaperWidth = known->width;
    dm.dmPaperLength = known->length;
    copy_name(dm.dmFormName, known->name);
  } else if (dm.dmPaperWidth <= 0 || dm.dmPaperLength <= 0) {
    dm.dmPaperSize = DMPAPER_A4;
    dm.dmPaperWidth = 2100;
    dm.dmPaperLength = 2970;
    copy_name(dm.dmFormName, u"A4");
  }
  if (dm.dmPrintQuality <= 0) dm.dmPrintQuality = 300;
  if (dm.dmYResolution <= 0) dm.dmYResolution = dm.dmPrintQuality;
  if (dm.dmOrientation != DMORIENT_PORTRAIT && dm.dmOrientation != DMORIENT_LANDSCAPE)
    dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH | DM_PRINTQUALITY | DM_YRESOLUTION | DM_FORMNAME;
}

}  // namespace quillon
