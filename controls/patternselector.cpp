/*
 * Implements the 4-by-3 pattern grid: a top row of page tabs A to D and two rows of four cells,
 * for 32 patterns at 8 per page. The value stores the selected pattern as index / 31, while
 * shownPage tracks the visible page, which can differ from the selection's page after a tab click.
 * A left click on a cell selects it and notifies the listener, and a right click pops up a menu
 * whose tag carries the index. A drag past the threshold asks the editor for a file and starts a
 * file drag. Drawing uses one frame of a strip bitmap, or a painted grid when there is none.
 */
#include "controls/patternselector.h"

#include "editor/tarvexeditor.h"
#include "platform/gui/cframe.h"
#include "platform/gui/cgraphicspath.h"
#include "platform/gui/coffscreencontext.h"

#include <algorithm>
#include <cmath>

using namespace VSTGUI;

namespace {

// These follow a header entry naming the pattern, so the first of them sits at menu index 1.
const char* const kMenuEntries[] = {"clear notes",    "clear params", "clear automation",    "copy",
                                    "paste",          "random",       "import",              "export",
                                    "random ALL patterns", "clear ALL patterns"};

// Display style of the context menu: no text (8) and no frame (64); the
// 2-pixel transparent view shows nothing of its own.
constexpr int32_t kMenuStyle = 72;

CFontRef gridFont()
{
    static CFontDesc font("Tahoma", 11, kNormalFace);
    return &font;
}

CFontRef dragFont()
{
    static CFontDesc font("Arial", 14, kBoldFace);
    return &font;
}

// The file name of a path without folder and extension.
std::string baseName(const std::string& path)
{
    // Only '/' counts as a separator. For example, "/tmp/a.b.mid" gives "a.b", and a name without
    // a dot is kept whole.
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

} // namespace

PatternSelector::PatternSelector(const CRect& size, IControlListener* listener)
    : CControl(size, listener, kTag),
      contextMenu(owned(new COptionMenu(CRect(0, 0, 200, 2), listener, kMenuTag, nullptr, nullptr, kMenuStyle)))
{
    contextMenu->setTransparency(true);
}

PatternSelector::PatternSelector(const PatternSelector& other) = default;

PatternSelector::~PatternSelector() = default;

void PatternSelector::setBitmap(CBitmap* b)
{
    // A null bitmap keeps the previous one. The frames are stacked vertically, kFrames of them
    // over the bitmap's height.
    if (!b)
        return;
    bitmap = b;
    frameHeight = static_cast<int32_t>(b->getHeight() / kFrames);
}

// The value is a 32-bit float: a selection stores float(index) / 31, and
// these single-precision products give every index back exactly.
int32_t PatternSelector::selectedIndex() const
{
    return std::clamp(static_cast<int32_t>(value * 31.f), 0, 31);
}

int32_t PatternSelector::pageOfValue() const
{
    // This is value x 4: index 8, stored as 8/31, gives 1.03 and page 1, while index 31 gives 4,
    // clamped to the last page 3.
    return std::clamp(static_cast<int32_t>(value * 32.f * 0.125f), 0, 3);
}

void PatternSelector::setValue(float v)
{
    CControl::setValue(v);
    // A value set from outside also ends any tab browsing: the grid jumps back to the page holding
    // the selection.
    lastClickedRow = -1;
    shownPage = pageOfValue();
    invalid();
    changePending = true;
}

int32_t PatternSelector::frameIndex() const
{
    // The page frames follow the 32 pattern frames. After a tab click to a page other than the
    // selection's, frame 32 + page is shown; for example, with pattern 3 selected and tab C
    // clicked, frame 34.
    if (lastClickedRow != 0 || shownPage == pageOfValue())
        return selectedIndex();
    return 32 + shownPage;
}

void PatternSelector::draw(CDrawContext* context)
{
    if (bitmap)
        bitmap->draw(context, size, CPoint(0, frameIndex() * frameHeight), 1.f);
    if (!bitmap || !(bitmap->getWidth() > 0))
        drawFallbackGrid(context);
    setDirty(false);
}

void PatternSelector::drawFallbackGrid(CDrawContext* context) const
{
    const auto L = static_cast<int32_t>(size.left);
    const auto T = static_cast<int32_t>(size.top);
    const auto cw = static_cast<int32_t>(size.getWidth() * 0.25);
    const auto rh = static_cast<int32_t>(size.getHeight() / 3);
    static const char* const kTabs[4] = {"A", "B", "C", "D"};

    context->setDrawMode(kAntiAliasing);
    context->setFont(gridFont());
    context->setFontColor(CColor(255, 255, 255, 255));
    for (int32_t i = 0; i < 4; ++i) {
        const CRect tab(L + i * cw + 2, T + 2, L + (i + 1) * cw - 2, T + rh - 2);
        const bool shown = i == shownPage;
        fillRoundRect(context, tab, 2, CColor(255, 0, 0, shown ? 255 : 128));
        if (shown) {
            context->setFrameColor(CColor(255, 0, 0, 255));
            context->setLineWidth(1);
            context->drawRect(tab, kDrawStroked);
        }
        context->drawString(kTabs[i], tab, kCenterText, true);
    }
    const int32_t selectedNumber = selectedIndex() + 1;
    for (int32_t j = 1; j <= 2; ++j) {
        for (int32_t k = 0; k < 4; ++k) {
            const CRect cell(L + k * cw + 2, T + j * rh + 2, L + (k + 1) * cw - 2, T + (j + 1) * rh - 2);
            // Cell numbers are 1-based: on page 1, the last cell of the second row (j = 2, k = 3)
            // is 8 + 4 + 3 + 1 = 16.
            const int32_t number = 8 * shownPage + 4 * (j - 1) + k + 1;
            fillRoundRect(context, cell, 2, CColor(127, 127, 127, 255));
            if (number == selectedNumber) {
                if (auto path = owned(context->createRoundRectGraphicsPath(cell, 2))) {
                    context->setFrameColor(CColor(24, 172, 245, 255));
                    context->setLineWidth(2);
                    context->drawGraphicsPath(path, CDrawContext::kPathStroked);
                }
            }
            context->drawString(std::to_string(number), cell, kCenterText, true);
        }
    }
}

CMouseEventResult PatternSelector::onMouseDown(CPoint& where, const CButtonState& buttons)
{
    const auto cw = static_cast<int32_t>(size.getWidth() * 0.25);
    const auto rh = static_cast<int32_t>(size.getHeight() / 3.0);
    if (cw <= 0 || rh <= 0)
        return kMouseEventHandled;
    const auto x = static_cast<int32_t>(where.x - size.left);
    const auto y = static_cast<int32_t>(where.y - size.top);
    // The right and bottom edge pixels would otherwise make a fifth column
    // and a fourth row.
    const int32_t column = std::clamp(x / cw, 0, columns - 1);
    const int32_t row = std::clamp(y / rh, 0, rows - 1);
    shiftAtPress = withShift(buttons);
    ctrlAtPress = withCtrl(buttons);
    // Row 0 gives a negative sum here, clamped to 0, but a tab click returns before using it.
    // Example: page 2, row 2, column 1 gives 1 + 16 + 4 = 21, which is pattern 22.
    const int32_t index = std::clamp(column + 8 * shownPage + 4 * (row - 1), 0, 31);

    if (isLeftPress(buttons)) {
        lastClickedRow = row;
        if (row == 0) {
            // A tab only changes the visible page; the value and the listener are left untouched.
            shownPage = column;
            invalid();
            return kMouseEventHandled;
        }
        dragArmed = true;
        pressPoint = where;
        pressedIndex = index;
        // With Shift or Ctrl held, the press only arms a drag and leaves the selection as it is.
        if (!shiftAtPress && !ctrlAtPress) {
            CControl::setValue(static_cast<float>(pressedIndex) / 31.f);
            valueChanged();
            invalid();
        }
    } else if (isRightPress(buttons) && row > 0) {
        openContextMenu(where, index);
    }
    return kMouseEventHandled;
}

void PatternSelector::openContextMenu(const CPoint& where, int32_t index)
{
    CPoint at(where);
    // The popup is placed in frame coordinates, since it is shown on the frame rather than inside
    // this view.
    localToFrame(at);
    contextMenu->setViewSize(CRect(at.x, at.y, at.x + 200, at.y + 2), false);
    contextMenu->removeAllEntry();
    // The listener tells which pattern was clicked from this tag's offset from kMenuTag.
    contextMenu->setTag(kMenuTag + index);
    contextMenu->addEntry(("pattern" + std::to_string(index + 1)).c_str());
    for (const char* entry : kMenuEntries)
        contextMenu->addEntry(entry);
    if (CFrame* f = getFrame())
        contextMenu->popup(f, at);
}

CMouseEventResult PatternSelector::onMouseUp(CPoint&, const CButtonState&)
{
    dragArmed = false;
    shiftAtPress = false;
    ctrlAtPress = false;
    return kMouseEventHandled;
}

CMouseEventResult PatternSelector::onMouseMoved(CPoint& where, const CButtonState&)
{
    if (!dragArmed || !listener)
        return kMouseEventNotImplemented;
    const auto dx = static_cast<int32_t>(std::fabs(where.x - pressPoint.x));
    const auto dy = static_cast<int32_t>(std::fabs(where.y - pressPoint.y));
    // Movement of up to kDragThreshold pixels on both axes still counts as a click.
    if (dx <= kDragThreshold && dy <= kDragThreshold)
        return kMouseEventNotImplemented;

    TarvexEditor* editor = editorBehind(listener);
    // Ctrl held at the press asks for a pattern file; otherwise the editor makes a MIDI file of
    // the pressed pattern.
    const bool patternFile = ctrlAtPress;
    std::string path;
    if (editor)
        path = patternFile ? editor->makeDragPatternFile(pressedIndex) : editor->makeDragMidiFile(pressedIndex);
    // The drag stays armed, so the next move asks the editor again.
    if (path.empty())
        return kMouseEventNotHandled;

    SharedPointer<CBitmap> image = makeDragImage(baseName(path), patternFile);
    auto source = owned(new CDropSource);
    source->addFilePath(path);
    if (getFrame())
        doDrag(source, CPoint(0, 0), image);
    // One drag per press: further moves do nothing until the next press arms it again.
    dragArmed = false;
    return kMouseEventHandled;
}

SharedPointer<CBitmap> PatternSelector::makeDragImage(const std::string& name, bool patternFile) const
{
    auto context = COffscreenContext::create(CPoint(125, 24), 1.);
    if (!context)
        return nullptr;
    context->beginDraw();
    context->setDrawMode(kAntiAliasing);
    // The fill colour tells the two file kinds apart in the drag image.
    context->setFillColor(patternFile ? CColor(239, 142, 0, 252) : CColor(0, 142, 239, 252));
    context->drawRect(CRect(0, 0, 125, 24), kDrawFilled);
    context->setFont(dragFont());
    context->setFontColor(CColor(220, 220, 220, 255));
    context->drawString(name, CRect(2, 0, 123, 24), kCenterText, true);
    context->endDraw();
    return context->getBitmap();
}
