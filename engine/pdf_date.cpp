/*
 * Builds PDF date strings from calendar parts. format_pdf_date writes the fixed-width date digits
 * and then the zone suffix. current_pdf_date fills the parts from the Windows local clock and from
 * quillon::local_utc_offset_minutes, then hands them to format_pdf_date.
 */
#include "pdf_date.h"

#include <cstdio>
#include <cstdlib>

#include "platform/win_time.h"

std::string format_pdf_date(const pdf_date_parts& when) {
    char text[64];
    int n = std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d", when.year, when.month, when.day,
                          when.hour, when.minute, when.second);
    // A negative snprintf result, which means an encoding error, yields an empty string rather
    // than a bad length.
    std::string out(text, n > 0 ? static_cast<size_t>(n) : 0);
    int offset = when.utc_offset_minutes;
    if (offset == 0) {
        out += 'Z';
    } else {
        int magnitude = std::abs(offset);
        // The sign comes from the offset and the digits from its magnitude; "% 100" keeps the
        // hours to two digits. For example, -210 gives magnitude 210, so 3 hours and 30 minutes,
        // written "-03'30'".
        std::snprintf(text, sizeof text, "%c%02d'%02d'", offset < 0 ? '-' : '+', magnitude / 60 % 100,
                      magnitude % 60);
        out += text;
    }
    return out;
}

std::string current_pdf_date() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    pdf_date_parts parts;
    parts.year = now.wYear;
    parts.month = now.wMonth;
    parts.day = now.wDay;
    parts.hour = now.wHour;
    parts.minute = now.wMinute;
    parts.second = now.wSecond;
    parts.utc_offset_minutes = quillon::local_utc_offset_minutes();
    return format_pdf_date(parts);
}
