/*
 * Implements the cairo-backed draw context: each draw call builds a cairo path in the current
 * drawing space, and fillOrStroke then sets colour and line style from currentState and paints it.
 * currentState holds colours, line style, font, alpha, a clip rect kept in base space and the
 * drawing-to-base transform. applyClip and applyTransform rebuild cairo's matrix from the base
 * matrix saved at construction, so every change starts from the same origin. saveGlobalState and
 * restoreGlobalState copy the whole State, while pushTransform and popTransform keep their own
 * stack of transforms. Text is made valid UTF-8 before cairo sees it, and bitmaps are painted from
 * the platform bitmap chosen for the current device scale.
 */
#include "platform/gui/cdrawcontext.h"

#include "platform/gui/cgraphicspath.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace VSTGUI {

const CLineStyle kLineSolid;
// Dash lengths count in line widths, so {1, 1} gives dashes and gaps each one line width long.
const CLineStyle kLineOnOffDash(CLineStyle::kLineCapButt, CLineStyle::kLineJoinMiter, 0., {1., 1.});

namespace {
constexpr double kDegToRad = std::numbers::pi / 180.;

cairo_matrix_t toCairo(const CGraphicsTransform& t)
{
    cairo_matrix_t m;
    // cairo_matrix_init takes xx, yx, xy, yy, x0, y0, so m12 is the x coefficient of y and m21 the
    // y coefficient of x.
    cairo_matrix_init(&m, t.m11, t.m21, t.m12, t.m22, t.dx, t.dy);
    return m;
}

// Cairo refuses (and then ignores all further drawing on the context) text
// that is not valid UTF-8. Names read from files may be in another encoding:
// invalid bytes are shown as U+FFFD instead.
std::string validUtf8(const char* text)
{
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char c = *p;
        // The lead byte fixes the sequence length; 0 marks a byte that cannot start a sequence,
        // e.g. a stray continuation byte 0x80.
        int len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        bool ok = len > 0;
        for (int i = 1; ok && i < len; ++i)
            ok = (p[i] & 0xC0) == 0x80;
        if (ok && len == 3) {
            // No overlong forms, no surrogates.
            ok = !(c == 0xE0 && p[1] < 0xA0) && !(c == 0xED && p[1] >= 0xA0);
        } else if (ok && len == 4) {
            // Rejects overlong 4-byte forms and code points above the Unicode maximum.
            ok = !(c == 0xF0 && p[1] < 0x90) && !(c == 0xF4 && p[1] >= 0x90);
        }
        if (ok) {
            out.append(reinterpret_cast<const char*>(p), len);
            p += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only the offending byte is skipped, so the next byte is examined as a fresh lead
            // byte.
            ++p;
        }
    }
    return out;
}

// A zero determinant is rejected as well: a transform such as scale (0, 1) flattens everything and
// cannot be inverted.
bool finite(const CGraphicsTransform& t)
{
    return std::isfinite(t.m11) && std::isfinite(t.m12) && std::isfinite(t.m21) && std::isfinite(t.m22) &&
           std::isfinite(t.dx) && std::isfinite(t.dy) && (t.m11 * t.m22 - t.m12 * t.m21) != 0;
}

bool finite(const CRect& r)
{
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

} // namespace

// A non-positive scale falls back to 1 so later divisions by scaleFactor stay defined.
CDrawContext::CDrawContext(cairo_t* context, const CRect& surface, double scale)
    : cr(cairo_reference(context)), surfaceRect(surface), scaleFactor(scale > 0 ? scale : 1.)
{
    // Saved so the destructor's cairo_restore hands the caller back its own matrix, clip and
    // antialias setting.
    cairo_save(cr);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Stored in cairo_matrix_init's argument order so setBaseMatrix can rebuild the matrix
    // directly.
    baseMatrix[0] = m.xx;
    baseMatrix[1] = m.yx;
    baseMatrix[2] = m.xy;
    baseMatrix[3] = m.yy;
    baseMatrix[4] = m.x0;
    baseMatrix[5] = m.y0;
    currentState.clipRect = surfaceRect;
    currentState.font = kSystemFont;
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    applyClip();
    applyTransform();
}

CDrawContext::~CDrawContext()
{
    // The restore pairs with the constructor's save; cairo_destroy drops the reference taken in
    // the constructor.
    cairo_restore(cr);
    cairo_destroy(cr);
}

void CDrawContext::endDraw()
{
    cairo_surface_flush(cairo_get_target(cr));
}

void CDrawContext::setBaseMatrix() const
{
    cairo_matrix_t m;
    cairo_matrix_init(&m, baseMatrix[0], baseMatrix[1], baseMatrix[2], baseMatrix[3], baseMatrix[4],
                      baseMatrix[5]);
    cairo_set_matrix(cr, &m);
}

void CDrawContext::applyTransform() const
{
    setBaseMatrix();
    cairo_matrix_t t = toCairo(currentState.transform);
    cairo_transform(cr, &t);
}

void CDrawContext::applyClip() const
{
    // The clip rect is in base space, so it must be set under the base matrix alone;
    // applyTransform then puts the drawing transform back.
    setBaseMatrix();
    cairo_reset_clip(cr);
    CRect c = currentState.clipRect;
    if (!finite(c))
        c = CRect();
    c.bound(surfaceRect);
    cairo_new_path(cr);
    cairo_rectangle(cr, c.left, c.top, c.getWidth(), c.getHeight());
    cairo_clip(cr);
    applyTransform();
}

double CDrawContext::getDrawingScaleFactor() const
{
    const auto& t = currentState.transform;
    double s = scaleFactor;
    // A uniform scale uses m11 directly; otherwise the square root of the absolute determinant
    // gives the mean scale. E.g. scale (2, 0.5) gives 1, so the result equals scaleFactor.
    if (t.m12 == 0 && t.m21 == 0 && t.m11 == t.m22)
        s *= t.m11;
    else
        s *= std::sqrt(std::fabs(t.m11 * t.m22 - t.m12 * t.m21));
    return s;
}

void CDrawContext::setSourceColor(const CColor& c) const
{
    // Channels are 0..255; alpha is also multiplied by globalAlpha, e.g. alpha 128 at global alpha
    // 0.5 gives about 0.25.
    cairo_set_source_rgba(cr, c.red / 255., c.green / 255., c.blue / 255.,
                          c.alpha / 255. * currentState.globalAlpha);
}

void CDrawContext::applyLineStyle() const
{
    const auto& ls = currentState.lineStyle;
    cairo_set_line_width(cr, currentState.lineWidth);
    static const cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE};
    static const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
    // The arrays follow the LineCap and LineJoin enum order, so the enum value indexes them
    // directly.
    cairo_set_line_cap(cr, caps[ls.getLineCap()]);
    cairo_set_line_join(cr, joins[ls.getLineJoin()]);
    const auto& d = ls.getDashLengths();
    if (d.empty()) {
        cairo_set_dash(cr, nullptr, 0, 0);
    } else {
        std::vector<double> dashes;
        // Dash lengths scale with the width: {1, 1} at width 2 becomes 2 on, 2 off. The phase is
        // scaled the same way.
        for (auto v : d)
            dashes.push_back(v * currentState.lineWidth);
        cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()),
                       ls.getDashPhase() * currentState.lineWidth);
    }
}

void CDrawContext::fillOrStroke(CDrawStyle style) const
{
    if (style == kDrawFilled || style == kDrawFilledAndStroked) {
        setSourceColor(currentState.fillColor);
        // The preserve forms keep the path so the stroke can reuse it and is painted over the
        // fill; the path is cleared at the end.
        cairo_fill_preserve(cr);
    }
    if (style == kDrawStroked || style == kDrawFilledAndStroked) {
        setSourceColor(currentState.frameColor);
        applyLineStyle();
        cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
}

CPoint CDrawContext::alignStrokePoint(const CPoint& p) const
{
    if (!integral())
        return p;
    // The snap depends on the line's width in device pixels: width 1 at scale 1 is odd and goes to
    // pixel centres (3.7 becomes 3.5), while width 1 at scale 2 is even and rounds to pixel edges.
    double device = currentState.lineWidth * getDrawingScaleFactor();
    bool odd = (static_cast<long>(std::lround(device)) % 2) == 1;
    // Converts to device pixels (transform into base space, then multiply by scaleFactor), snaps
    // there, then maps back through the inverse transform.
    CPoint d = currentState.transform.transform(p);
    d.x *= scaleFactor;
    d.y *= scaleFactor;
    d.x = odd ? std::floor(d.x) + 0.5 : std::round(d.x);
    d.y = odd ? std::floor(d.y) + 0.5 : std::round(d.y);
    d.x /= scaleFactor;
    d.y /= scaleFactor;
    return currentState.transform.inverse().transform(d);
}

CRect CDrawContext::alignRect(const CRect& r) const
{
    if (!integral())
        return r;
    // Edges are rounded in device pixels, e.g. at scale 2 an edge at 1.3 becomes 2.6, then 3, then
    // 1.5 back in base units.
    CRect d = currentState.transform.transform(r);
    d.zoom(scaleFactor);
    d.left = std::round(d.left);
    d.top = std::round(d.top);
    d.right = std::round(d.right);
    d.bottom = std::round(d.bottom);
    d.zoom(1. / scaleFactor);
    return currentState.transform.inverse().transform(d);
}

void CDrawContext::drawLine(const CPoint& start, const CPoint& end)
{
    CPoint a = alignStrokePoint(start), b = alignStrokePoint(end);
    cairo_new_path(cr);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    fillOrStroke(kDrawStroked);
}

void CDrawContext::drawLines(const std::vector<LinePair>& lines)
{
    // All segments go into one path, so they share a single stroke call.
    cairo_new_path(cr);
    for (const auto& l : lines) {
        CPoint a = alignStrokePoint(l.first), b = alignStrokePoint(l.second);
        cairo_move_to(cr, a.x, a.y);
        cairo_line_to(cr, b.x, b.y);
    }
    fillOrStroke(kDrawStroked);
}

void CDrawContext::drawPolygon(const std::vector<CPoint>& points, const CDrawStyle drawStyle)
{
    if (points.empty())
        return;
    cairo_new_path(cr);
    bool first = true;
    for (const auto& p : points) {
        // Only stroked outlines are snapped; filled polygons keep their exact points.
        CPoint q = drawStyle == kDrawStroked ? alignStrokePoint(p) : p;
        if (first)
            cairo_move_to(cr, q.x, q.y);
        else
            cairo_line_to(cr, q.x, q.y);
        first = false;
    }
    if (drawStyle != kDrawStroked)
        cairo_close_path(cr);
    fillOrStroke(drawStyle);
}

void CDrawContext::drawRect(const CRect& rect, const CDrawStyle drawStyle)
{
    CRect r = alignRect(rect);
    // normalize lets a rect given with swapped edges still produce a positive width and height.
    r.normalize();
    if (drawStyle == kDrawFilled || drawStyle == kDrawFilledAndStroked) {
        cairo_new_path(cr);
        cairo_rectangle(cr, r.left, r.top, r.getWidth(), r.getHeight());
        fillOrStroke(kDrawFilled);
    }
    if (drawStyle == kDrawStroked || drawStyle == kDrawFilledAndStroked) {
        CCoord h = currentState.lineWidth / 2.;
        CRect s = r;
        s.inset(std::min(h, s.getWidth() / 2.), std::min(h, s.getHeight() / 2.));
        cairo_new_path(cr);
        cairo_rectangle(cr, s.left, s.top, s.getWidth(), s.getHeight());
        fillOrStroke(kDrawStroked);
    }
}

void CDrawContext::drawArc(const CRect& rect, const float startAngle, const float endAngle,
                           const CDrawStyle drawStyle)
{
    cairo_new_path(cr);
    ellipticalArc(cr, rect, startAngle * kDegToRad, endAngle * kDegToRad, true);
    // Filled arcs are closed so the fill has a boundary; a stroked arc stays open.
    if (drawStyle != kDrawStroked)
        cairo_close_path(cr);
    fillOrStroke(drawStyle);
}

void CDrawContext::drawEllipse(const CRect& rect, const CDrawStyle drawStyle)
{
    cairo_new_path(cr);
    ellipticalArc(cr, rect, 0, 2 * std::numbers::pi, true);
    cairo_close_path(cr);
    fillOrStroke(drawStyle);
}

void CDrawContext::drawPoint(const CPoint& point, const CColor& color)
{
    // The state is saved so the temporary fill colour does not change the caller's fill colour.
    saveGlobalState();
    setFillColor(color);
    drawRect(CRect(point.x, point.y, point.x + 1, point.y + 1), kDrawFilled);
    restoreGlobalState();
}

void CDrawContext::clearRect(const CRect& rect)
{
    cairo_save(cr);
    // The clear operator erases to transparency instead of painting; save and restore return the
    // operator to its previous value.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_new_path(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.getWidth(), rect.getHeight());
    cairo_fill(cr);
    cairo_restore(cr);
}

void CDrawContext::drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset, float alpha)
{
    if (!bitmap || bitmap->isEmpty() || alpha <= 0.f)
        return;
    // Picks the resolution variant that best fits the current device scale; s is then that
    // variant's pixels per unit.
    IPlatformBitmap* pb = bitmap->getBestPlatformBitmapForScaleFactor(getDrawingScaleFactor());
    if (!pb)
        return;
    double s = pb->getScaleFactor();
    // Only the bitmap's own area: no smearing of its edge pixels.
    CRect area(dest.left - offset.x, dest.top - offset.y, dest.left - offset.x + bitmap->getWidth(),
               dest.top - offset.y + bitmap->getHeight());
    CRect clip = dest;
    // Drawing is limited to both dest and the bitmap's own area.
    clip.bound(area);
    if (clip.isEmpty())
        return;
    double deviceScale = getDrawingScaleFactor() / s;
    const bool unscaled = std::fabs(deviceScale - 1.) < 1e-9;
    // Drawn pixel for pixel, only the rows drawn are needed (one frame of a
    // strip; a picture decoded on demand may decode only those). A scaled
    // picture is filtered from the whole: its sampling must not depend on
    // which rows are held.
    const double rows = pb->getSize().y;
    // With s 1 and the example above, the rows needed are 20..40, widened by two on each side to
    // 18..42 and then clamped to the bitmap.
    const double rowTop = unscaled ? std::floor((clip.top - area.top) * s) - 2. : 0.;
    const double rowBottom = unscaled ? std::ceil((clip.bottom - area.top) * s) + 2. : rows;
    int32 firstRow = 0;
    // firstRow tells which bitmap row the returned surface starts at; the surface is placed at
    // that row so it lines up with the full bitmap's pixel grid.
    cairo_surface_t* surface = pb->getSurfaceForRows(int32(std::clamp(rowTop, 0., rows)),
                                                     int32(std::clamp(rowBottom, 0., rows)), firstRow);
    if (!surface)
        return;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, clip.left, clip.top, clip.getWidth(), clip.getHeight());
    cairo_clip(cr);
    cairo_translate(cr, area.left, area.top);
    // After translation, scaling by 1/s makes one source pixel cover 1/s units.
    cairo_scale(cr, 1. / s, 1. / s);
    cairo_set_source_surface(cr, surface, 0, firstRow);
    // Nearest sampling when pixels map one to one keeps the image sharp; otherwise a smoothing
    // filter is used.
    cairo_pattern_set_filter(cairo_get_source(cr), unscaled ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    // PAD repeats the edge pixels outward, so filtering at the border does not blend with
    // transparency; the clip keeps the padding itself from showing.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha * currentState.globalAlpha);
    cairo_restore(cr);
}

void CDrawContext::drawBitmapScaled(CBitmap* bitmap, const CRect& dest, float alpha)
{
    if (!bitmap || bitmap->isEmpty() || alpha <= 0.f || dest.isEmpty())
        return;
    IPlatformBitmap* pb = bitmap->getBestPlatformBitmapForScaleFactor(getDrawingScaleFactor());
    if (!pb || !pb->getSurface())
        return;
    CPoint px = pb->getSize();
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, dest.left, dest.top, dest.getWidth(), dest.getHeight());
    cairo_clip(cr);
    cairo_translate(cr, dest.left, dest.top);
    // Stretches the platform bitmap's full pixel size onto dest, independently in x and y.
    cairo_scale(cr, dest.getWidth() / px.x, dest.getHeight() / px.y);
    cairo_set_source_surface(cr, pb->getSurface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha * currentState.globalAlpha);
    cairo_restore(cr);
}

CGraphicsPath* CDrawContext::createGraphicsPath()
{
    // Returns a new path; the context keeps no reference to it.
    return new CGraphicsPath();
}

CGraphicsPath* CDrawContext::createRoundRectGraphicsPath(const CRect& rect, CCoord radius)
{
    auto* p = new CGraphicsPath();
    p->addRoundRect(rect, radius);
    return p;
}

void CDrawContext::drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode, const CGraphicsTransform* t)
{
    if (!path)
        return;
    cairo_save(cr);
    // The optional transform applies only while the path is built, and a non-finite or flat one is
    // skipped, as in pushTransform.
    if (t && finite(*t)) {
        cairo_matrix_t m = toCairo(*t);
        cairo_transform(cr, &m);
    }
    path->build(cr);
    cairo_restore(cr); // the path survives: it is kept in device space
    if (mode == kPathStroked) {
        fillOrStroke(kDrawStroked);
    } else {
        cairo_set_fill_rule(cr, mode == kPathFilledEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        fillOrStroke(kDrawFilled);
        // Reset so later fills do not inherit the even-odd rule.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    }
}

void CDrawContext::applyFont() const
{
    // A null font falls back to the system font, and a non-positive size falls back to 12.
    CFontDesc* f = currentState.font ? currentState.font.get() : kSystemFont;
    int32 st = f->getStyle();
    cairo_select_font_face(cr, f->getPlatformFamily().c_str(),
                           (st & kItalicFace) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           (st & kBoldFace) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, f->getSize() > 0 ? f->getSize() : 12.);
}

void CDrawContext::drawString(UTF8StringPtr text, const CPoint& point, bool antialias)
{
    if (!text || !*text || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    std::string valid = validUtf8(text);
    const char* string = valid.c_str();
    applyFont();
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    // Hint metrics are off here and in getStringWidth, so measured and drawn widths agree.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    setSourceColor(currentState.fontColor);
    cairo_new_path(cr);
    cairo_move_to(cr, point.x, point.y);
    cairo_show_text(cr, string);
    CFontDesc* f = currentState.font ? currentState.font.get() : kSystemFont;
    if (f->getStyle() & (kUnderlineFace | kStrikethroughFace)) {
        cairo_text_extents_t te;
        cairo_text_extents(cr, string, &te);
        double size = f->getSize() > 0 ? f->getSize() : 12.;
        // The decoration line width grows with the text size: size 12 gives 1, size 28 gives 2.
        // The dash is cleared, because applyLineStyle may have left one set.
        cairo_set_line_width(cr, std::max(1., size / 14.));
        cairo_set_dash(cr, nullptr, 0, 0);
        if (f->getStyle() & kUnderlineFace) {
            // The underline sits size/8 below the baseline, the strike line size/3 above it; both
            // span the text's advance.
            cairo_move_to(cr, point.x, point.y + size / 8.);
            cairo_line_to(cr, point.x + te.x_advance, point.y + size / 8.);
        }
        if (f->getStyle() & kStrikethroughFace) {
            cairo_move_to(cr, point.x, point.y - size / 3.);
            cairo_line_to(cr, point.x + te.x_advance, point.y - size / 3.);
        }
        cairo_stroke(cr);
    }
    cairo_new_path(cr);
}

void CDrawContext::drawString(UTF8StringPtr string, const CRect& rect, const CHoriTxtAlign hAlign, bool antialias)
{
    if (!string || !*string)
        return;
    applyFont();
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    CCoord width = getStringWidth(string);
    // The baseline centres the ascent-to-descent box vertically: height 20, ascent 10 and descent
    // 3 give top + 13.5. Left alignment keeps rect.left.
    CPoint p(rect.left, rect.top + (rect.getHeight() + fe.ascent - fe.descent) / 2.);
    if (hAlign == kCenterText)
        p.x = rect.left + (rect.getWidth() - width) / 2.;
    else if (hAlign == kRightText)
        p.x = rect.right - width;
    drawString(string, p, antialias);
}

CCoord CDrawContext::getStringWidth(UTF8StringPtr text)
{
    if (!text || !*text)
        return 0;
    std::string valid = validUtf8(text);
    const char* string = valid.c_str();
    applyFont();
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_text_extents_t te;
    cairo_text_extents(cr, string, &te);
    return te.x_advance;
}

void CDrawContext::setLineStyle(const CLineStyle& style)
{
    currentState.lineStyle = style;
}

void CDrawContext::setLineWidth(CCoord width)
{
    currentState.lineWidth = width;
}

void CDrawContext::setDrawMode(CDrawMode mode)
{
    currentState.drawMode = mode;
    // Antialiasing is pushed to cairo right away; the other state fields are read only when
    // drawing.
    cairo_set_antialias(cr, mode.antiAliasing() ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void CDrawContext::setFillColor(const CColor& color)
{
    currentState.fillColor = color;
}

void CDrawContext::setFrameColor(const CColor& color)
{
    currentState.frameColor = color;
}

void CDrawContext::setFontColor(const CColor& color)
{
    currentState.fontColor = color;
}

void CDrawContext::setFont(const CFontRef font, const CCoord& size, const int32& style)
{
    if (!font)
        return;
    // A copy is made whenever size or style is overridden, so a shared font is never changed. E.g.
    // setFont(kNormalFont, 20) keeps its style with size 20.
    if (size > 0 || style >= 0) {
        auto f = owned(new CFontDesc(*font));
        if (size > 0)
            f->setSize(size);
        if (style >= 0)
            f->setStyle(style);
        currentState.font = f;
    } else {
        currentState.font = font;
    }
}

void CDrawContext::setGlobalAlpha(float newAlpha)
{
    currentState.globalAlpha = std::clamp(newAlpha, 0.f, 1.f);
}

void CDrawContext::setClipRect(const CRect& clip)
{
    // The clip is stored in base space, so a later transform change does not move it.
    CRect c = currentState.transform.transform(clip);
    c.bound(surfaceRect);
    currentState.clipRect = c;
    applyClip();
}

CRect& CDrawContext::getClipRect(CRect& clip) const
{
    // Reported in the current drawing space through the inverse transform.
    clip = currentState.transform.inverse().transform(currentState.clipRect);
    return clip;
}

void CDrawContext::resetClipRect()
{
    currentState.clipRect = surfaceRect;
    applyClip();
}

void CDrawContext::saveGlobalState()
{
    stateStack.push_back(currentState);
}

void CDrawContext::restoreGlobalState()
{
    if (stateStack.empty())
        return;
    // The transform is part of State, so it is restored too; transformStack is left as it is.
    currentState = std::move(stateStack.back());
    stateStack.pop_back();
    // Re-sent to cairo because cairo keeps its own antialias setting, which the restore does not
    // touch.
    cairo_set_antialias(cr, currentState.drawMode.antiAliasing() ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    applyClip();
}

void CDrawContext::pushTransform(const CGraphicsTransform& t)
{
    // The old transform is pushed even when t is rejected, so each pushTransform still pairs with
    // one popTransform.
    transformStack.push_back(currentState.transform);
    // A broken transform (NaN, or flat) would disable the cairo context for
    // the rest of the paint: it is ignored.
    if (finite(t))
        currentState.transform = currentState.transform * t;
    applyTransform();
}

void CDrawContext::popTransform()
{
    if (transformStack.empty())
        return;
    currentState.transform = transformStack.back();
    transformStack.pop_back();
    applyTransform();
}

} // namespace VSTGUI
