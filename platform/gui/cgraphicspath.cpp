/*
 * Records path commands as a list of tagged Element values and replays them onto a cairo context
 * when needed. Each add method appends one Element, with arc angles kept in degrees and round-rect
 * radii kept unclamped. build clears the cairo path and turns the elements into cairo calls in
 * insertion order. getBoundingBox and hitTest run build on a throwaway one-pixel surface so they
 * can use cairo's extents and fill tests. addPath copies another path's elements and can map them
 * through a transform first.
 */
#include "platform/gui/cgraphicspath.h"

#include <cairo.h>

#include <cmath>
#include <numbers>

namespace VSTGUI {

namespace {
// Multiplying 180 degrees by this gives pi; addArc stores degrees but cairo takes radians.
constexpr double kDegToRad = std::numbers::pi / 180.;
} // namespace

// Draws a unit circle in a coordinate system scaled by the two radii, which turns cairo's circular
// arc into an elliptical one. For example, rect (0, 0, 100, 50) gives rx 50 and ry 25 with the
// centre at (50, 25).
void ellipticalArc(cairo_t* cr, const CRect& r, double a0, double a1, bool clockwise)
{
    double rx = r.getWidth() / 2., ry = r.getHeight() / 2.;
    // A zero or negative radius would give cairo a non-invertible scale, so the arc is skipped.
    if (rx <= 0 || ry <= 0)
        return;
    // Only the matrix is restored. Points already added stay where they were placed, and the
    // elements after this one use the caller's coordinates again.
    cairo_matrix_t saved;
    cairo_get_matrix(cr, &saved);
    cairo_translate(cr, r.left + rx, r.top + ry);
    cairo_scale(cr, rx, ry);
    // With y pointing down, cairo_arc runs with increasing angle, which looks clockwise on screen.
    // If a point is current, cairo first joins it to the arc start with a line.
    if (clockwise)
        cairo_arc(cr, 0, 0, 1, a0, a1);
    else
        cairo_arc_negative(cr, 0, 0, 1, a0, a1);
    cairo_set_matrix(cr, &saved);
}

void CGraphicsPath::beginSubpath(const CPoint& start)
{
    // The fields are kind, rect, p1, p2, p3, in that order; the start point goes in p1.
    Element e{Kind::kBegin, {}, start, {}, {}};
    elements.push_back(e);
}

void CGraphicsPath::addLine(const CPoint& to)
{
    Element e{Kind::kLine, {}, to, {}, {}};
    elements.push_back(e);
}

void CGraphicsPath::addBezierCurve(const CPoint& c1, const CPoint& c2, const CPoint& end)
{
    // The controls go in p1 and p2 and the end goes in p3, the order build passes to
    // cairo_curve_to.
    Element e{Kind::kBezier, {}, c1, c2, end};
    elements.push_back(e);
}

void CGraphicsPath::addArc(const CRect& rect, double startAngle, double endAngle, bool clockwise)
{
    Element e{Kind::kArc, rect, {}, {}, {}};
    // Angles stay in degrees here; build converts them.
    e.a0 = startAngle;
    e.a1 = endAngle;
    e.clockwise = clockwise;
    elements.push_back(e);
}

void CGraphicsPath::addEllipse(const CRect& rect)
{
    Element e{Kind::kEllipse, rect, {}, {}, {}};
    elements.push_back(e);
}

void CGraphicsPath::addRect(const CRect& rect)
{
    Element e{Kind::kRect, rect, {}, {}, {}};
    elements.push_back(e);
}

void CGraphicsPath::addRoundRect(const CRect& rect, CCoord radius)
{
    Element e{Kind::kRoundRect, rect, {}, {}, {}};
    // The radius is stored as given and only clamped in build.
    e.radius = radius;
    elements.push_back(e);
}

void CGraphicsPath::addPath(const CGraphicsPath& path, const CGraphicsTransform* t)
{
    // e is a copy, so the transform never changes the source path.
    for (Element e : path.elements) {
        if (t) {
            // Rect-based elements get the axis-aligned box of their transformed corners, while
            // angles and radius stay as stored. Only translation and scaling therefore map arcs,
            // ellipses and rounded rects exactly.
            t->transform(e.rect);
            t->transform(e.p1);
            t->transform(e.p2);
            t->transform(e.p3);
        }
        elements.push_back(e);
    }
}

void CGraphicsPath::closeSubpath()
{
    Element e{Kind::kClose, {}, {}, {}, {}};
    elements.push_back(e);
}

void CGraphicsPath::build(cairo_t* cr) const
{
    cairo_new_path(cr);
    for (const auto& e : elements) {
        switch (e.kind) {
        case Kind::kBegin:
            cairo_new_sub_path(cr);
            cairo_move_to(cr, e.p1.x, e.p1.y);
            break;
        case Kind::kLine:
            // A line with no current point, such as a first element, starts the subpath at its
            // point.
            if (cairo_has_current_point(cr))
                cairo_line_to(cr, e.p1.x, e.p1.y);
            else
                cairo_move_to(cr, e.p1.x, e.p1.y);
            break;
        case Kind::kBezier:
            // A curve with no current point starts from its first control point.
            if (!cairo_has_current_point(cr))
                cairo_move_to(cr, e.p1.x, e.p1.y);
            cairo_curve_to(cr, e.p1.x, e.p1.y, e.p2.x, e.p2.y, e.p3.x, e.p3.y);
            break;
        case Kind::kArc:
            // No new subpath is started here, so an open subpath is joined to the arc by a line.
            ellipticalArc(cr, e.rect, e.a0 * kDegToRad, e.a1 * kDegToRad, e.clockwise);
            break;
        case Kind::kEllipse:
            // The fresh subpath keeps the ellipse from being joined to the previous point.
            cairo_new_sub_path(cr);
            ellipticalArc(cr, e.rect, 0, 2 * std::numbers::pi, true);
            cairo_close_path(cr);
            break;
        case Kind::kRect:
            cairo_rectangle(cr, e.rect.left, e.rect.top, e.rect.getWidth(), e.rect.getHeight());
            break;
        case Kind::kRoundRect: {
            CRect r = e.rect;
            // The radius is clamped to between zero and half the shorter side. For example, a
            // 100x40 rect with radius 30 uses 20.
            r.normalize();
            double rad = std::max(0., std::min({e.radius, r.getWidth() / 2., r.getHeight() / 2.}));
            cairo_new_sub_path(cr);
            if (rad <= 0) {
                // This break leaves the switch from inside the block, so the rounded corners are
                // skipped.
                cairo_rectangle(cr, r.left, r.top, r.getWidth(), r.getHeight());
                break;
            }
            const double pi = std::numbers::pi;
            // The corners are drawn clockwise from the top-right. cairo joins consecutive arcs
            // with the right, bottom and left edges, and close_path adds the top edge.
            cairo_arc(cr, r.right - rad, r.top + rad, rad, -pi / 2, 0);
            cairo_arc(cr, r.right - rad, r.bottom - rad, rad, 0, pi / 2);
            cairo_arc(cr, r.left + rad, r.bottom - rad, rad, pi / 2, pi);
            cairo_arc(cr, r.left + rad, r.top + rad, rad, pi, 3 * pi / 2);
            cairo_close_path(cr);
            break;
        }
        case Kind::kClose:
            cairo_close_path(cr);
            break;
        }
    }
}

CRect CGraphicsPath::getBoundingBox() const
{
    // cairo needs a context to compute path data; nothing is drawn on this scratch surface.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    build(cr);
    double x1, y1, x2, y2;
    // cairo reports all zeros for an empty path, so an empty path gives CRect(0, 0, 0, 0).
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return {x1, y1, x2, y2};
}

bool CGraphicsPath::hitTest(const CPoint& p, bool evenOddFilled) const
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(s);
    build(cr);
    // The winding rule is cairo's non-zero rule.
    cairo_set_fill_rule(cr, evenOddFilled ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    // cairo_in_fill ignores surface size and clip, so points far outside the 1x1 surface are still
    // tested.
    bool inside = cairo_in_fill(cr, p.x, p.y);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return inside;
}

} // namespace VSTGUI
