// A point in view coordinates (doubles).
#pragma once

#include "platform/gui/vstguibase.h"

#include <cmath>

namespace VSTGUI {

struct CPoint {
    CCoord x{0};
    CCoord y{0};

    constexpr CPoint() = default;
    constexpr CPoint(CCoord x_, CCoord y_) : x(x_), y(y_) {}

    // Sets both coordinates and returns the point for chaining: p(3, 4).offset(1, 1) yields (4,
    // 5).
    CPoint& operator()(CCoord x_, CCoord y_)
    {
        x = x_;
        y = y_;
        return *this;
    }
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CPoint& o) const { return !(*this == o); }
    CPoint operator+(const CPoint& o) const { return {x + o.x, y + o.y}; }
    CPoint operator-(const CPoint& o) const { return {x - o.x, y - o.y}; }
    CPoint operator-() const { return {-x, -y}; }
    // += and -= both go through offset, negating the operand for subtraction.
    CPoint& operator+=(const CPoint& o) { return offset(o.x, o.y); }
    CPoint& operator-=(const CPoint& o) { return offset(-o.x, -o.y); }
    CPoint operator*(CCoord f) const { return {x * f, y * f}; }
    CPoint operator/(CCoord f) const { return {x / f, y / f}; }
    CPoint& operator*=(CCoord f)
    {
        x *= f;
        y *= f;
        return *this;
    }

    CPoint& offset(CCoord dx, CCoord dy)
    {
        x += dx;
        y += dy;
        return *this;
    }
    CPoint& offset(const CPoint& p) { return offset(p.x, p.y); }
    CPoint& offsetInverse(const CPoint& p) { return offset(-p.x, -p.y); }
    // std::round rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    CPoint& makeIntegral()
    {
        x = std::round(x);
        y = std::round(y);
        return *this;
    }
};

} // namespace VSTGUI
