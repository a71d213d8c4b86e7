// An RGBA colour of four bytes.
#pragma once

#include "platform/gui/vstguibase.h"

namespace VSTGUI {

// Defaults to opaque black.
struct CColor {
    uint8 red{0};
    uint8 green{0};
    uint8 blue{0};
    uint8 alpha{255};

    constexpr CColor() = default;
    constexpr CColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) : red(r), green(g), blue(b), alpha(a) {}

    constexpr bool operator==(const CColor& o) const
    {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    constexpr bool operator!=(const CColor& o) const { return !(*this == o); }

    // Alpha as a fraction 0..1.
    double normAlpha() const { return alpha / 255.; }
    // Fractions at or below 0 give 0, at or above 1 give 255, and others round to nearest, so 0.5
    // gives 128.
    void setNormAlpha(double a) { alpha = static_cast<uint8>(a <= 0 ? 0 : a >= 1 ? 255 : a * 255. + 0.5); }
    // Composes 0..1 fractions.
    static CColor fromNormalized(double r, double g, double b, double a = 1.)
    {
        // Each channel is clamped and rounded the same way, so fromNormalized(1, 0.5, 0, 2) gives
        // 255, 128, 0, 255.
        auto c = [](double v) { return static_cast<uint8>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255. + 0.5); };
        return {c(r), c(g), c(b), c(a)};
    }
};

// Transparent is white with zero alpha, so operator== matches another zero-alpha colour only when
// its RGB is also white.
inline constexpr CColor kTransparentCColor{255, 255, 255, 0};
inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kGreyCColor{127, 127, 127, 255};
inline constexpr CColor kRedCColor{255, 0, 0, 255};
inline constexpr CColor kGreenCColor{0, 255, 0, 255};
inline constexpr CColor kBlueCColor{0, 0, 255, 255};
inline constexpr CColor kYellowCColor{255, 255, 0, 255};
inline constexpr CColor kCyanCColor{0, 255, 255, 255};
inline constexpr CColor kMagentaCColor{255, 0, 255, 255};

inline CColor MakeCColor(uint8 r = 0, uint8 g = 0, uint8 b = 0, uint8 a = 255)
{
    return {r, g, b, a};
}

} // namespace VSTGUI
