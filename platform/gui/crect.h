// A rectangle (left, top, right, bottom) in view coordinates (doubles).
#pragma once

#include "platform/gui/cpoint.h"

#include <algorithm>
#include <cmath>

namespace VSTGUI {

// Nothing keeps left <= right or top <= bottom; normalize restores that order, and isEmpty treats
// an inverted rect as empty.
struct CRect {
    CCoord left{0};
    CCoord top{0};
    CCoord right{0};
    CCoord bottom{0};

    constexpr CRect() = default;
    constexpr CRect(CCoord l, CCoord t, CCoord r, CCoord b) : left(l), top(t), right(r), bottom(b) {}
    // Origin (10,20) with size (30,40) gives (10,20,40,60).
    constexpr CRect(const CPoint& origin, const CPoint& size)
        : left(origin.x), top(origin.y), right(origin.x + size.x), bottom(origin.y + size.y)
    {
    }

    CRect& operator()(CCoord l, CCoord t, CCoord r, CCoord b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
        return *this;
    }
    bool operator==(const CRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const CRect& o) const { return !(*this == o); }

    CCoord getWidth() const { return right - left; }
    CCoord getHeight() const { return bottom - top; }
    // setWidth and setHeight keep left and top fixed and move only right and bottom.
    CRect& setWidth(CCoord w)
    {
        right = left + w;
        return *this;
    }
    CRect& setHeight(CCoord h)
    {
        bottom = top + h;
        return *this;
    }
    CPoint getTopLeft() const { return {left, top}; }
    CPoint getTopRight() const { return {right, top}; }
    CPoint getBottomLeft() const { return {left, bottom}; }
    CPoint getBottomRight() const { return {right, bottom}; }
    CPoint getCenter() const { return {left + getWidth() / 2., top + getHeight() / 2.}; }
    CPoint getSize() const { return {getWidth(), getHeight()}; }
    CRect& setTopLeft(const CPoint& p)
    {
        left = p.x;
        top = p.y;
        return *this;
    }
    CRect& setBottomRight(const CPoint& p)
    {
        right = p.x;
        bottom = p.y;
        return *this;
    }
    CRect& setSize(const CPoint& s)
    {
        setWidth(s.x);
        return setHeight(s.y);
    }

    CRect& offset(CCoord dx, CCoord dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    CRect& offset(const CPoint& p) { return offset(p.x, p.y); }
    CRect& offsetInverse(const CPoint& p) { return offset(-p.x, -p.y); }
    // Moves the top-left corner and keeps the size: (10,20,40,60).moveTo(0,0) gives (0,0,30,40).
    CRect& moveTo(CCoord x, CCoord y) { return offset(x - left, y - top); }
    CRect& moveTo(const CPoint& p) { return moveTo(p.x, p.y); }
    // A positive inset shrinks both sides, so inset(5,5) turns width 30 into 20; a negative one
    // grows the rect, which is how extend works.
    CRect& inset(CCoord dx, CCoord dy)
    {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    CRect& inset(const CPoint& p) { return inset(p.x, p.y); }
    CRect& extend(CCoord dx, CCoord dy) { return inset(-dx, -dy); }
    // Scaling keeps the top-left corner in place, unlike zoom, which also scales the origin.
    CRect& scale(CCoord fx, CCoord fy)
    {
        setWidth(getWidth() * fx);
        return setHeight(getHeight() * fy);
    }
    // Multiplies all four coordinates (zoom into device space).
    CRect& zoom(CCoord f)
    {
        left *= f;
        top *= f;
        right *= f;
        bottom *= f;
        return *this;
    }
    // The rect only grows outward, so it still covers the original: (0.5,0.5,9.2,9.2) becomes
    // (0,0,10,10).
    CRect& makeIntegral()
    {
        left = std::floor(left);
        top = std::floor(top);
        right = std::ceil(right);
        bottom = std::ceil(bottom);
        return *this;
    }
    CRect& normalize()
    {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
        return *this;
    }

    // Half-open: the left and top edges are inside, the right and bottom ones not.
    bool pointInside(const CPoint& p) const
    {
        // For (0,0,10,10), the point (0,0) is inside but (10,5) is not.
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    // A rect with zero width or height, or with inverted edges, counts as empty.
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool rectOverlap(const CRect& o) const
    {
        // Rects that only share an edge do not overlap: (0,0,10,10) and (10,0,20,10) give false.
        return !(right <= o.left || o.right <= left || bottom <= o.top || o.bottom <= top);
    }
    bool rectInside(const CRect& o) const
    {
        // True when `o` lies within this rect; shared edges count as inside.
        return o.left >= left && o.right <= right && o.top >= top && o.bottom <= bottom;
    }
    // Intersection with `o`; an empty result collapses to a zero-size rect.
    CRect& bound(const CRect& o)
    {
        left = std::max(left, o.left);
        top = std::max(top, o.top);
        right = std::min(right, o.right);
        bottom = std::min(bottom, o.bottom);
        // For disjoint rects the result is zero-size: (0,0,10,10) bound to (20,20,30,30) gives
        // (20,20,20,20).
        if (right < left)
            right = left;
        if (bottom < top)
            bottom = top;
        return *this;
    }
    // Smallest rect holding both; an empty operand does not count.
    CRect& unite(const CRect& o)
    {
        // An empty operand leaves this rect unchanged; an empty receiver simply becomes `o`.
        if (o.isEmpty())
            return *this;
        if (isEmpty())
            return *this = o;
        left = std::min(left, o.left);
        top = std::min(top, o.top);
        right = std::max(right, o.right);
        bottom = std::max(bottom, o.bottom);
        return *this;
    }
    CRect& centerInside(const CRect& o)
    {
        // The size is kept and the centres are matched: (0,0,10,10) centred in (0,0,40,20) becomes
        // (15,5,25,15).
        CPoint c = o.getCenter();
        return moveTo(c.x - getWidth() / 2., c.y - getHeight() / 2.);
    }
};

} // namespace VSTGUI
