// Drawing on a cairo context: colours, lines, shapes, arcs, paths, text and
// bitmaps, with a stack of transforms and clip rects.
#pragma once

#include "platform/gui/cbitmap.h"
#include "platform/gui/ccolor.h"
#include "platform/gui/cfont.h"
#include "platform/gui/cgraphicstransform.h"
#include "platform/gui/crect.h"
#include "platform/gui/vstguibase.h"

#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace VSTGUI {

class CGraphicsPath;

enum CDrawStyle {
    kDrawStroked = 0,
    kDrawFilled,
    kDrawFilledAndStroked,
};

enum CDrawModeFlags : uint32 {
    kAliasing = 0,
    kAntiAliasing = 1,
    kNonIntegralMode = 0xF000000,
};

class CDrawMode {
public:
    constexpr CDrawMode(uint32 m = kAliasing) : mode(m) {}
    constexpr uint32 modeIgnoringIntegralMode() const { return mode & ~static_cast<uint32>(kNonIntegralMode); }
    constexpr bool integralMode() const { return !(mode & kNonIntegralMode); }
    constexpr bool antiAliasing() const { return modeIgnoringIntegralMode() == kAntiAliasing; }
    constexpr bool operator==(const CDrawMode& o) const { return mode == o.mode; }
    constexpr bool operator!=(const CDrawMode& o) const { return mode != o.mode; }
    constexpr uint32 get() const { return mode; }

private:
    uint32 mode;
};

enum CHoriTxtAlign {
    kLeftText = 0,
    kCenterText,
    kRightText,
};

class CLineStyle {
public:
    enum LineCap { kLineCapButt = 0, kLineCapRound, kLineCapSquare };
    enum LineJoin { kLineJoinMiter = 0, kLineJoinRound, kLineJoinBevel };
    using CoordVector = std::vector<CCoord>;

    CLineStyle(LineCap cap = kLineCapButt, LineJoin join = kLineJoinMiter, CCoord dashPhase = 0.,
               const CoordVector& dashLengths = {})
        : cap(cap), join(join), dashPhase(dashPhase), dashLengths(dashLengths)
    {
    }
    LineCap getLineCap() const { return cap; }
    LineJoin getLineJoin() const { return join; }
    CCoord getDashPhase() const { return dashPhase; }
    // Dash and gap lengths in multiples of the line width.
    const CoordVector& getDashLengths() const { return dashLengths; }
    void setLineCap(LineCap c) { cap = c; }
    void setLineJoin(LineJoin j) { join = j; }
    void setDashPhase(CCoord p) { dashPhase = p; }
    void setDashLengths(const CoordVector& d) { dashLengths = d; }
    bool operator==(const CLineStyle& o) const
    {
        return cap == o.cap && join == o.join && dashPhase == o.dashPhase && dashLengths == o.dashLengths;
    }

private:
    LineCap cap;
    LineJoin join;
    CCoord dashPhase;
    CoordVector dashLengths;
};

extern const CLineStyle kLineSolid;
extern const CLineStyle kLineOnOffDash;

class CDrawContext : public AtomicReferenceCounted {
public:
    // Draws on `context`. Its current matrix at construction defines the
    // context's base space, in which the surface covers `surfaceRect`;
    // `scaleFactor` is the number of device pixels per unit of that base space
    // (the backing scale, or an offscreen bitmap's scale factor). Transforms
    // pushed later map the drawing space into the base space.
    CDrawContext(cairo_t* context, const CRect& surfaceRect, double scaleFactor = 1.);
    ~CDrawContext() override;

    cairo_t* getCairo() const { return cr; }

    // Call around a batch of drawing (offscreen contexts flush on end).
    virtual void beginDraw() {}
    virtual void endDraw();

    // Shapes. Stroked rects keep their stroke inside the rect; in aliased
    // (integral) mode lines and rect edges are aligned to device pixels.
    void drawLine(const CPoint& start, const CPoint& end);
    void drawLine(CCoord x1, CCoord y1, CCoord x2, CCoord y2) { drawLine({x1, y1}, {x2, y2}); }
    using LinePair = std::pair<CPoint, CPoint>;
    void drawLines(const std::vector<LinePair>& lines);
    void drawPolygon(const std::vector<CPoint>& points, const CDrawStyle drawStyle = kDrawStroked);
    void drawRect(const CRect& rect, const CDrawStyle drawStyle = kDrawStroked);
    // Arc of the ellipse inside `rect` from `startAngle` to `endAngle` in
    // degrees; 0 is at three o'clock and angles grow clockwise.
    void drawArc(const CRect& rect, const float startAngle, const float endAngle,
                 const CDrawStyle drawStyle = kDrawStroked);
    void drawEllipse(const CRect& rect, const CDrawStyle drawStyle = kDrawStroked);
    void drawPoint(const CPoint& point, const CColor& color);
    void drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset = CPoint(0, 0), float alpha = 1.f);
    // Draws the whole bitmap scaled into `dest`.
    void drawBitmapScaled(CBitmap* bitmap, const CRect& dest, float alpha = 1.f);
    void clearRect(const CRect& rect);

    // Paths
    CGraphicsPath* createGraphicsPath();
    CGraphicsPath* createRoundRectGraphicsPath(const CRect& rect, CCoord radius);
    enum PathDrawMode { kPathFilled = 0, kPathFilledEvenOdd, kPathStroked };
    void drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode = kPathFilled,
                          const CGraphicsTransform* transformation = nullptr);

    // Text (UTF-8). The point form puts the baseline's start at `point`; the
    // rect form aligns horizontally and centres vertically in `rect`.
    void drawString(UTF8StringPtr string, const CPoint& point, bool antialias = true);
    void drawString(UTF8StringPtr string, const CRect& rect, const CHoriTxtAlign hAlign = kCenterText,
                    bool antialias = true);
    void drawString(const std::string& string, const CRect& rect, const CHoriTxtAlign hAlign = kCenterText,
                    bool antialias = true)
    {
        drawString(string.c_str(), rect, hAlign, antialias);
    }
    CCoord getStringWidth(UTF8StringPtr string);

    // State
    void setLineStyle(const CLineStyle& style);
    const CLineStyle& getLineStyle() const { return currentState.lineStyle; }
    void setLineWidth(CCoord width);
    CCoord getLineWidth() const { return currentState.lineWidth; }
    void setDrawMode(CDrawMode mode);
    CDrawMode getDrawMode() const { return currentState.drawMode; }
    void setFillColor(const CColor& color);
    CColor getFillColor() const { return currentState.fillColor; }
    void setFrameColor(const CColor& color);
    CColor getFrameColor() const { return currentState.frameColor; }
    void setFontColor(const CColor& color);
    CColor getFontColor() const { return currentState.fontColor; }
    void setFont(const CFontRef font, const CCoord& size = 0, const int32& style = -1);
    CFontRef getFont() const { return currentState.font; }
    void setGlobalAlpha(float newAlpha);
    float getGlobalAlpha() const { return currentState.globalAlpha; }

    // Clip rect in the current drawing coordinates. Setting replaces the clip
    // (it is still limited to the surface); nested views narrow it with
    // `getClipRect` + `bound` + `setClipRect`.
    void setClipRect(const CRect& clip);
    CRect& getClipRect(CRect& clip) const;
    void resetClipRect();

    void saveGlobalState();
    void restoreGlobalState();

    // Transforms: `t` maps the new drawing space into the current one.
    void pushTransform(const CGraphicsTransform& t);
    void popTransform();
    const CGraphicsTransform& getCurrentTransform() const { return currentState.transform; }

    // Scoped transform.
    struct Transform {
        Transform(CDrawContext& c, const CGraphicsTransform& t) : context(c)
        {
            context.pushTransform(t);
        }
        ~Transform() { context.popTransform(); }
        CDrawContext& context;
    };

    // Backing scale factor (device pixels per unit without transforms).
    double getScaleFactor() const { return scaleFactor; }
    // Device pixels per unit of the current drawing space (backing scale x the
    // scale of the current transform): the bitmap resolution that fits.
    double getDrawingScaleFactor() const;

    const CRect& getSurfaceRect() const { return surfaceRect; }

protected:
    struct State {
        CColor fillColor{kWhiteCColor};
        CColor frameColor{kBlackCColor};
        CColor fontColor{kWhiteCColor};
        CCoord lineWidth{1.};
        CLineStyle lineStyle{kLineSolid};
        CDrawMode drawMode{kAliasing};
        SharedPointer<CFontDesc> font;
        float globalAlpha{1.f};
        CRect clipRect;                 // base space
        CGraphicsTransform transform;   // drawing space -> base space
    };

    void applyTransform() const;
    void setSourceColor(const CColor& c) const;
    void applyLineStyle() const;
    void applyFont() const;
    void fillOrStroke(CDrawStyle style) const;
    // In integral mode: moves a point of a stroked line onto the centre of a
    // device pixel (odd device line widths) or onto a pixel edge (even ones).
    CPoint alignStrokePoint(const CPoint& p) const;
    // In integral mode: snaps a rect's edges to device pixel edges.
    CRect alignRect(const CRect& r) const;
    bool integral() const { return currentState.drawMode.integralMode() && !currentState.drawMode.antiAliasing(); }
    void setBaseMatrix() const;
    void applyClip() const;

    cairo_t* cr;
    double baseMatrix[6];
    CRect surfaceRect;
    double scaleFactor;
    State currentState;
    std::vector<State> stateStack;
    std::vector<CGraphicsTransform> transformStack;
};

} // namespace VSTGUI
