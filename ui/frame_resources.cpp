// The module's pictures (the two orientation icons and the link cursor) and the gathering of the
// frame's resources.
#include <cstdint>
#include <string_view>

#include "oem_ui.h"
#include "option_pages.h"
#include "platform/dialogs/dialog_template.h"

namespace {

using quillon::ui::image_resource;

constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kGrey = 0x808080, kFace = 0xF0F0F0;

// A sheet of paper `w` x `h` pixels, centred in a 32 x 32 icon: a white page with a black edge, a
// folded corner and grey lines of text.
image_resource page_icon(int id, int w, int h) {
    image_resource icon{id, 32, 32, std::vector<std::uint32_t>(32 * 32, kFace)};
    int left = (32 - w) / 2, top = (32 - h) / 2, fold = 6;
    auto at = [&icon](int x, int y) -> std::uint32_t& { return icon.pixels[std::size_t(y * 32 + x)]; };
    for (int y = top; y < top + h; ++y)
        for (int x = left; x < left + w; ++x) {
            int dx = x - (left + w - fold), dy = y - top;
            if (dx >= 0 && dy < fold && dx > dy) continue;  // cut off by the fold
            bool edge = x == left || y == top + h - 1 || x == left + w - 1 || y == top || (dx >= 0 && dx == dy);
            at(x, y) = edge ? kBlack : kWhite;
        }
    for (int y = top + fold + 2; y < top + h - 3; y += 3)
        for (int x = left + 3; x < left + w - 3; ++x)
            at(x, y) = kGrey;
    return icon;
}

// A hand pointing up: 'X' outline, 'o' fill, '.' background.
image_resource link_cursor() {
    constexpr std::string_view rows[] = {
        "....XX..........", "...XooX.........", "...XooX.........", "...XooX.........",
        "...XooXXX.......", "...XooXooXXX....", "...XooXooXooXX..", "XXXXooXooXooXoX.",
        "XooXooooooooXoX.", "XoooooooooooooX.", ".XooooooooooooX.", ".XooooooooooooX.",
        "..XoooooooooooX.", "..XooooooooooX..", "...XooooooooX...", "...XXXXXXXXXX...",
    };
    image_resource cursor{IDC_LINK_CURSOR, 16, 16, {}};
    for (std::string_view row : rows)
        for (char c : row)
            cursor.pixels.push_back(c == 'X' ? kBlack : kWhite);
    return cursor;
}

}  // namespace

void AddFrameResources(quillon::ui::resource_table& table) {
    AddOptionPageResources(table);
    table.icons.push_back(page_icon(IDI_PORTRAIT, 20, 26));
    table.icons.push_back(page_icon(IDI_LANDSCAPE, 26, 20));
    table.cursors.push_back(link_cursor());
    AddPendingPageResources(table);
}
