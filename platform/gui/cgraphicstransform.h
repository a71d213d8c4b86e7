// A 2-D affine transform: x' = m11 x + m12 y + dx, y' = m21 x + m22 y + dy.
#pragma once

#include "platform/gui/crect.h"

#include <algorithm>

namespace VSTGUI {

struct CGraphicsTransform {
    // The default values are the identity transform.
    double m11{1}, m12{0}, m21{0}, m22{1}, dx{0}, dy{0};

    constexpr CGraphicsTransform() = default;
    constexpr CGraphicsTransform(double a11, double a12, double a21, double a22, double tx, double ty)
        : m11(a11), m12(a12), m21(a21), m22(a22), dx(tx), dy(ty)
    {
    }

    // The shift is applied after the linear part. identity.translate(5, 0) maps (1, 1) to (6, 1).
    CGraphicsTransform& translate(double x, double y)
    {
        dx += x;
        dy += y;
        return *this;
    }
    CGraphicsTransform& translate(const CPoint& p) { return translate(p.x, p.y); }
    // The offset is scaled too, so the scale applies after the existing transform. translate(10,
    // 0) followed by scale(2, 2) maps (0, 0) to (20, 0).
    CGraphicsTransform& scale(double sx, double sy)
    {
        m11 *= sx;
        m12 *= sx;
        dx *= sx;
        m21 *= sy;
        m22 *= sy;
        dy *= sy;
        return *this;
    }
    // (this * t)(p) = this(t(p)): t is applied first.
    CGraphicsTransform operator*(const CGraphicsTransform& t) const
    {
        return {m11 * t.m11 + m12 * t.m21, m11 * t.m12 + m12 * t.m22, m21 * t.m11 + m22 * t.m21,
                m21 * t.m12 + m22 * t.m22, m11 * t.dx + m12 * t.dy + dx, m21 * t.dx + m22 * t.dy + dy};
    }
    // The comparison is exact, so any rounding residue makes a transform count as not invariant.
    bool isInvariant() const { return *this == CGraphicsTransform(); }
    bool operator==(const CGraphicsTransform& o) const
    {
        return m11 == o.m11 && m12 == o.m12 && m21 == o.m21 && m22 == o.m22 && dx == o.dx && dy == o.dy;
    }
    CGraphicsTransform inverse() const
    {
        double det = m11 * m22 - m12 * m21;
        // A singular matrix has no inverse, so the identity is returned.
        if (det == 0)
            return {};
        double i11 = m22 / det, i12 = -m12 / det, i21 = -m21 / det, i22 = m11 / det;
        // The inverse offset is the negated inverse linear part applied to (dx, dy).
        return {i11, i12, i21, i22, -(i11 * dx + i12 * dy), -(i21 * dx + i22 * dy)};
    }
    CPoint& transform(CPoint& p) const
    {
        double x = m11 * p.x + m12 * p.y + dx;
        double y = m21 * p.x + m22 * p.y + dy;
        p.x = x;
        p.y = y;
        return p;
    }
    // Transforms the corners and returns their bounding box.
    CRect& transform(CRect& r) const
    {
        // All four corners are needed because rotation or shear can move any of them to an
        // extreme.
        CPoint a(r.left, r.top), b(r.right, r.top), c(r.left, r.bottom), d(r.right, r.bottom);
        transform(a);
        transform(b);
        transform(c);
        transform(d);
        r.left = std::min({a.x, b.x, c.x, d.x});
        r.right = std::max({a.x, b.x, c.x, d.x});
        r.top = std::min({a.y, b.y, c.y, d.y});
        r.bottom = std::max({a.y, b.y, c.y, d.y});
        return r;
    }
    CPoint transform(const CPoint& p) const
    {
        CPoint q(p);
        return transform(q);
    }
    CRect transform(const CRect& r) const
    {
        CRect q(r);
        return transform(q);
    }
};

} // namespace VSTGUI
