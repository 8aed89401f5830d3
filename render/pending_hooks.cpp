// Stand-ins for the hooks built next: text capture (text_capture.h), watermarks (watermarks.h)
// and the actions after output (after_output.h). Each group replaces its stand-ins here with its
// own file when it lands.
#include "watermarks.h"

void DrawTextWatermark(const PrinterSettings&) {}

void DrawImageWatermark(const PrinterSettings&) {}
