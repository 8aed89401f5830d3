// Fuzz target: runs of any text, length, placement and line for the link detector, joined and
// split as a printed page hands them over, on pages of any width (a line that reaches the right
// edge goes on with the next; no document: links are found but not drawn). Whatever the runs,
// the detector may not crash, overrun its buffers or run away.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "print_job.h"
#include "settings_store.h"
#include "text_capture.h"

namespace {

// Characters the link patterns are made of, so that runs often hold parts of addresses.
constexpr char16_t ALPHABET[] = u"www.http://ftp:mailto@ab.com.org.co.uk\" -/?=xyz1";
constexpr size_t LETTERS = sizeof ALPHABET / sizeof ALPHABET[0] - 1;

char16_t character(std::uint8_t b)
{
    if (b < 0xE0) return ALPHABET[b % LETTERS];
    return static_cast<char16_t>(0x100 + b * 37);  // letters beyond the code page's first half
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    quillon::fuzz_input in(data, size);
    PrintJobState& job = JobState();
    job = PrintJobState{};
    job.PageHeight = 842;
    job.LinkRun.LinkText.reset(new char[LINK_TEXT_SIZE]());
    PrinterSettings& settings = ProcessSettings();
    settings.LinksAuto = 1;

    LONG right = 0, baseline = 100;
    while (!in.done()) {
        const std::uint8_t op = in.byte();
        if (op % 8 == 0) {
            FinishLinkLine();
            continue;
        }
        if (op % 8 == 1) {
            job.PageDeviceWidth = static_cast<LONG>(in.byte()) * 16;
            continue;
        }
        // The run's length (up to 65535 characters), its text a pattern of up to 64 repeated.
        size_t length = in.byte();
        if (op & 0x80) length |= static_cast<size_t>(in.byte()) << 8;
        std::u16string pattern;
        for (size_t i = 0; i < 64 && i < length && !in.done(); ++i) pattern.push_back(character(in.byte()));
        if (pattern.empty()) pattern.push_back(u'w');
        std::u16string text;
        for (size_t i = 0; i < length; ++i) text.push_back(pattern[i % pattern.size()]);
        // Where it stands: right after the last run or anywhere, on the same line or another.
        const LONG x = op & 0x10 ? right : static_cast<LONG>(in.byte()) * 16;
        if (!(op & 0x20)) baseline = static_cast<LONG>(in.byte()) * 8 - 400;
        const LONG step = in.byte() % 32;
        std::vector<POINTL> positions;
        for (size_t i = 0; i < text.size(); ++i) positions.push_back(POINTL{x + static_cast<LONG>(i) * step, baseline});
        right = x + static_cast<LONG>(text.size()) * step;
        STROBJ run{};
        run.cGlyphs = static_cast<ULONG>(text.size());
        run.rclBkGround = RECTL{x, baseline - 20, right, baseline + 5};
        CollectLinkText(settings, &run, text.data(), positions.data(), positions.size());

        std::string bytes(text.begin(), text.end());  // the low bytes, as a text of any bytes
        char target[LINK_TARGET_SIZE];
        DetectLink(bytes.c_str(), target);
    }
    FinishLinkLine();
    job = PrintJobState{};
    return 0;
}
