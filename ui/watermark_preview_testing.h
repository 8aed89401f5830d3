// Test support for the watermark preview: a gray memory bitmap the preview draws on, read pixel
// by pixel, and the boxes of what it painted.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ostream>
#include <string>

#include "platform/dialogs/win_gdi.h"
#include "testing/pdf_check.h"

namespace quillon::preview_testing {

constexpr std::uint32_t kGray = 0x808080;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// Half-open box [x0, x1) x [y0, y1); empty when x0 >= x1 or y0 >= y1.
struct box {
    long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool operator==(const box&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const box& b) {
    return out << "[" << b.x0 << ", " << b.x1 << ") x [" << b.y0 << ", " << b.y1 << ")";
}

inline box intersect(const box& a, const box& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// A gray memory bitmap the preview draws on, read pixel by pixel.
class canvas {
public:
    canvas(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<std::uint32_t*>(bits);
        std::fill(bits_, bits_ + size_t(width) * size_t(height), kGray);
        dc_ = CreateCompatibleDC(nullptr);
        SelectObject(dc_, bitmap_);
    }
    ~canvas() {
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    canvas(const canvas&) = delete;
    canvas& operator=(const canvas&) = delete;

    HDC dc() const { return dc_; }
    std::uint32_t at(int x, int y) const { return bits_[size_t(y) * size_t(width_) + size_t(x)] & 0xFFFFFF; }

    // The box around every pixel for which `hit` holds.
    template <typename Hit>
    box bounds(Hit hit) const {
        box b{LLONG_MAX, LLONG_MAX, LLONG_MIN, LLONG_MIN};
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                if (hit(at(x, y)))
                    b = {std::min<long long>(b.x0, x), std::min<long long>(b.y0, y), std::max<long long>(b.x1, x + 1),
                         std::max<long long>(b.y1, y + 1)};
        return b.x0 == LLONG_MAX ? box{} : b;
    }
    box painted() const { return bounds([](std::uint32_t p) { return p != kGray; }); }
    box ink() const { return bounds([](std::uint32_t p) { return p != kGray && p != kWhite; }); }
    // Whether every pixel of `b` satisfies `hit`.
    template <typename Hit>
    bool all(const box& b, Hit hit) const {
        for (long long y = b.y0; y < b.y1; ++y)
            for (long long x = b.x0; x < b.x1; ++x)
                if (!hit(at(int(x), int(y))))
                    return false;
        return true;
    }
    void save(const std::string& name) const {
        EXPECT_TRUE(gdi::save_png(bitmap_, test_output_path("watermark_preview/" + name)));
    }

private:
    int width_, height_;
    HBITMAP bitmap_ = nullptr;
    std::uint32_t* bits_ = nullptr;
    HDC dc_ = nullptr;
};

}  // namespace quillon::preview_testing
