// PDF date texts: "D:YYYYMMDDHHmmSS" followed by the offset from UTC ("Z", or "+HH'mm'" / "-HH'mm'").
#pragma once

#include <string>

struct pdf_date_parts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int utc_offset_minutes = 0;  // local time minus UTC
};

std::string format_pdf_date(const pdf_date_parts& when);
// The local time now, with the machine's offset from UTC.
std::string current_pdf_date();
