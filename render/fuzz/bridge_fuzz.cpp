// Fuzz target: drawing calls of any shape into a page of the job's document: bitmaps of every
// format and size (mirrored, past the source, empty), any translation, clip region, ROP and
// brush, and paths of any records. Whatever the calls, the bridge must not crash, overrun, run
// away or allocate without bound, and the document must still close.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "commands/document_commands.h"
#include "drawing_bridge.h"
#include "fuzz_input.h"
#include "pdf_document.h"
#include "print_job.h"

using namespace quillon;

namespace {

// A coordinate: mostly small (-512..508), sometimes one of the extremes.
LONG coordinate(fuzz_input& in)
{
    std::uint8_t b = in.byte();
    if (b & 0x80) {
        static const LONG extremes[] = {INT32_MIN, INT32_MAX, -1, 0, 4096, -4096, 3000, 7};
        return extremes[b & 7];
    }
    return static_cast<LONG>(static_cast<std::int8_t>(in.byte())) * 4;
}

RECTL rectangle(fuzz_input& in)
{
    RECTL r;
    r.left = coordinate(in);
    r.top = coordinate(in);
    r.right = coordinate(in);
    r.bottom = coordinate(in);
    return r;
}

std::unique_ptr<surface_object> bitmap(fuzz_input& in)
{
    ULONG format = in.byte() % 8;  // 0 and 7 are no format
    LONG width = in.byte() % 24 + 1, height = in.byte() % 24 + 1;
    auto s = surface_object::bitmap(format, width, height, in.byte() & 1);
    if (!s) return nullptr;
    for (LONG y = 0; y < height; ++y)
        for (size_t x = 0; x < s->row_bytes(); ++x) s->row(y)[x] = in.byte();
    return s;
}

std::unique_ptr<xlate_object> xlate(fuzz_input& in)
{
    switch (in.byte() % 5) {
        case 0: return nullptr;
        case 1: return xlate_object::trivial();
        case 2: {
            std::vector<ULONG> entries(in.byte() % 17);
            for (ULONG& e : entries) e = static_cast<ULONG>(in.bits(3));
            return xlate_object::table(entries);
        }
        case 3: return xlate_object::bgr();
        default: return xlate_object::bitfields(0x7C00, 0x03E0, 0x001F);
    }
}

std::unique_ptr<clip_object> clip(fuzz_input& in)
{
    switch (in.byte() % 4) {
        case 0: return nullptr;
        case 1: return clip_object::trivial(rectangle(in));
        case 2: return clip_object::rectangle(rectangle(in));
        default: {
            std::vector<RECTL> rects(in.byte() % 5);
            for (RECTL& r : rects) r = rectangle(in);
            return clip_object::region(rects);
        }
    }
}

ROP4 rop(fuzz_input& in)
{
    static const ROP4 rops[] = {0x0000, 0x5555, 0x5A5A, 0xF0F0, 0xFFFF, 0xAACC, 0xCCCC, 0x8888};
    std::uint8_t b = in.byte();
    return b < 200 ? rops[b % 8] : static_cast<ROP4>(in.bits(2));
}

std::unique_ptr<path_object> path(fuzz_input& in)
{
    std::vector<path_record> records(in.byte() % 6);
    for (path_record& r : records) {
        r.flags = in.byte() & (PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE | PD_BEZIERS);
        r.points.resize(in.byte() % 10);
        for (POINTFIX& p : r.points)
            p = POINTFIX{static_cast<FIX>(static_cast<std::uint32_t>(in.bits(4))),
                         static_cast<FIX>(static_cast<std::uint32_t>(in.bits(4)))};
    }
    return std::make_unique<path_object>(records);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string file = "/tmp/quillon-bridge-fuzz-" + std::to_string(getpid()) + ".pdf";
    fuzz_input in(data, size);
    PrintJobState& job = JobState();
    job.DocumentHandle = open_new_document(file.c_str(), 2);
    job.Document = document_from_handle(job.DocumentHandle);
    if (!job.Document) return 0;
    job.Document->compression_level = 0;
    job.PageWidth = 595;
    job.PageHeight = 842;
    job.DeviceScale = (in.byte() % 64) / 64.0;
    job.BandOrigin = POINTL{coordinate(in), coordinate(in)};
    set_document_option(job.DocumentHandle, OPTION_PAGE, 595, 842, nullptr, nullptr);

    for (int calls = 0; calls < 8 && !in.done(); ++calls) {
        std::uint8_t kind = in.byte() % 7;
        BRUSHOBJ brush = in.byte() & 1 ? solid_brush(static_cast<ULONG>(in.bits(3))) : pattern_brush();
        BRUSHOBJ* pbrush = in.byte() & 1 ? &brush : nullptr;
        if (kind >= 4) {
            auto p = path(in);
            if (kind == 4) DrvFillPath(nullptr, p.get(), nullptr, pbrush, nullptr, 0, 0);
            if (kind == 5) DrvStrokePath(nullptr, p.get(), nullptr, nullptr, pbrush, nullptr, nullptr, 0);
            if (kind == 6) DrvStrokeAndFillPath(nullptr, p.get(), nullptr, nullptr, pbrush, nullptr, pbrush, nullptr, 0, 0);
            continue;
        }
        auto source = in.byte() & 7 ? bitmap(in) : nullptr;
        auto x = xlate(in);
        auto c = clip(in);
        RECTL target = rectangle(in), source_rect = rectangle(in);
        POINTL point{coordinate(in), coordinate(in)};
        ROP4 r = rop(in);
        switch (kind) {
            case 0:
                DrvBitBlt(nullptr, source.get(), nullptr, c.get(), x.get(), &target, in.byte() & 1 ? &point : nullptr,
                          nullptr, pbrush, nullptr, r);
                break;
            case 1:
                DrvStretchBlt(nullptr, source.get(), nullptr, c.get(), x.get(), nullptr, nullptr, &target,
                              &source_rect, nullptr, 3);
                break;
            case 2:
                DrvStretchBltROP(nullptr, source.get(), nullptr, c.get(), x.get(), nullptr, nullptr, &target,
                                 &source_rect, nullptr, 3, pbrush, r);
                break;
            default: DrvCopyBits(nullptr, source.get(), c.get(), x.get(), &target, &point); break;
        }
    }
    StickyBrushColor = 0;
    close_document_handle(job.DocumentHandle);
    job = PrintJobState{};
    std::remove(file.c_str());
    return 0;
}
