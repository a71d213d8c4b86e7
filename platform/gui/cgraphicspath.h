// A vector path of subpaths (lines, arcs, curves, rects, ellipses), filled or
// stroked through CDrawContext::drawGraphicsPath.
#pragma once

#include "platform/gui/cgraphicstransform.h"
#include "platform/gui/crect.h"
#include "platform/gui/vstguibase.h"

#include <vector>

typedef struct _cairo cairo_t;

namespace VSTGUI {

class CGraphicsPath : public AtomicReferenceCounted {
public:
    CGraphicsPath() = default;

    // Starts a new subpath at `start`.
    void beginSubpath(const CPoint& start);
    void addLine(const CPoint& to);
    void addBezierCurve(const CPoint& control1, const CPoint& control2, const CPoint& end);
    // Arc of the ellipse inside `rect`, angles in degrees from three o'clock;
    // `clockwise` chooses the direction from start to end. Joined to the
    // current point by a line when a subpath is open.
    void addArc(const CRect& rect, double startAngle, double endAngle, bool clockwise);
    void addEllipse(const CRect& rect);
    void addRect(const CRect& rect);
    void addRoundRect(const CRect& rect, CCoord radius);
    void addPath(const CGraphicsPath& path, const CGraphicsTransform* transformation = nullptr);
    void closeSubpath();

    bool isEmpty() const { return elements.empty(); }
    CRect getBoundingBox() const;
    // Whether `p` lies inside the filled path (non-zero rule).
    bool hitTest(const CPoint& p, bool evenOddFilled = false) const;
    void clear() { elements.clear(); }

    // Replays the path onto `cr` (current cairo path is replaced).
    void build(cairo_t* cr) const;

private:
    enum class Kind { kBegin, kLine, kBezier, kArc, kEllipse, kRect, kRoundRect, kClose };
    struct Element {
        Kind kind;
        CRect rect;
        CPoint p1, p2, p3;
        double a0{0}, a1{0};
        bool clockwise{true};
        CCoord radius{0};
    };
    std::vector<Element> elements;
};

// Adds the arc of the ellipse inside `r` from `a0` to `a1` (radians, cairo
// angles: clockwise on screen) to the current path of `cr`; nothing for an
// empty rectangle.
void ellipticalArc(cairo_t* cr, const CRect& r, double a0, double a1, bool clockwise);

} // namespace VSTGUI
