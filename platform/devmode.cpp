/*
 * Builds the core driver's default wide DEVMODE and settles one after a plug-in converted it.
 * copy_name zero-fills a fixed name field and copies at most N-1 characters, so every name stays
 * null-terminated. settle_devmode looks a positive paper number up through paper_form. A found
 * form gives the size, converted from thousandths to tenths of a millimetre, and its ANSI name,
 * converted to UTF-16. Without a form, a positive given size is kept, else A4 is used. Unset
 * resolutions and a bad orientation get defaults.
 */
#include "devmode.h"

#include <algorithm>
#include <climits>
#include <string>
#include <iterator>

#include "codepage.h"
#include "spooler.h"

namespace quillon {

namespace {

template <size_t N>
void copy_name(WCHAR (&field)[N], const char16_t* text) {
  // Zero-filling first leaves no characters of an earlier, longer name behind the new one.
  std::fill(std::begin(field), std::end(field), u'\0');
  // The copy stops at N-1 so the last element stays zero. A longer name is cut: 40 characters into
  // a 32-element field keep 31.
  for (size_t i = 0; i + 1 < N && text[i]; ++i) field[i] = text[i];
}

}  // namespace

DEVMODEW driver_default_devmode(WORD extra) {
  DEVMODEW dm{};
  copy_name(dm.dmDeviceName, u"Quillon Printer");
  // dmSize counts only the public part; dmDriverExtra announces the private bytes that follow it.
  dm.dmSize = sizeof(DEVMODEW);
  dm.dmDriverExtra = extra;
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE | DM_COPIES |
                DM_PRINTQUALITY | DM_COLOR | DM_YRESOLUTION | DM_FORMNAME;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = DMPAPER_A4;
  // These are tenths of a millimetre, so 2100 x 2970 is 210 x 297 mm.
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

namespace {

// A form's side (thousandths of a millimetre) in a DEVMODE's tenths of a millimetre.
short tenths_of_millimetre(LONG thousandths) {
  // Rounds to the nearest tenth and keeps the result in 1..SHRT_MAX. For example, 210000
  // thousandths give (210000+50)/100 = 2100. A zero or negative side becomes 1, and a side too
  // large for a short is capped.
  return short(std::clamp<LONG>((thousandths + 50) / 100, 1, SHRT_MAX));
}

}  // namespace

void settle_devmode(DEVMODEW& dm) {
  // A paper number is a position in the spooler's forms list: the standard forms and the user's.
  std::string form_name;
  SIZEL size{};
  // A non-positive paper number skips the lookup. A number that paper_form does not know falls
  // through, so a given size is kept.
  if (dm.dmPaperSize > 0 && paper_form(dm.dmPaperSize, form_name, size)) {
    dm.dmPaperWidth = tenths_of_millimetre(size.cx);
    dm.dmPaperLength = tenths_of_millimetre(size.cy);
    // Form names arrive as ANSI text and pass through UTF-8 to reach the wide form field.
    std::u16string name = utf16_from_utf8(ansi_to_utf8(form_name));
    copy_name(dm.dmFormName, name.c_str());
  } else if (dm.dmPaperWidth <= 0 || dm.dmPaperLength <= 0) {
    dm.dmPaperSize = DMPAPER_A4;
    dm.dmPaperWidth = 2100;
    dm.dmPaperLength = 2970;
    copy_name(dm.dmFormName, u"A4");
  }
  if (dm.dmPrintQuality <= 0) dm.dmPrintQuality = 300;
  // A missing vertical resolution copies the horizontal one, which the line before has already
  // defaulted to 300. The order of these two lines therefore matters.
  if (dm.dmYResolution <= 0) dm.dmYResolution = dm.dmPrintQuality;
  if (dm.dmOrientation != DMORIENT_PORTRAIT && dm.dmOrientation != DMORIENT_LANDSCAPE)
    dm.dmOrientation = DMORIENT_PORTRAIT;
  // These fields hold values after settling, so their flags are set whatever came in.
  dm.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH | DM_PRINTQUALITY | DM_YRESOLUTION | DM_FORMNAME;
}

}  // namespace quillon
