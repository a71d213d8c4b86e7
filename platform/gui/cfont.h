// Font descriptions: a face name, a size in points and a style. The kit's
// shared fonts (kSystemFont, kNormalFont, ...) live as long as the module.
#pragma once

#include "platform/gui/vstguibase.h"

#include <atomic>
#include <string>

namespace VSTGUI {

enum CTxtFace : int32 {
    kNormalFace = 0,
    kBoldFace = 1 << 1,
    kItalicFace = 1 << 2,
    kUnderlineFace = 1 << 3,
    kStrikethroughFace = 1 << 4,
};

class CFontDesc : public AtomicReferenceCounted {
public:
    CFontDesc(UTF8StringPtr name = nullptr, CCoord size = 0, int32 style = kNormalFace);
    CFontDesc(const CFontDesc& other);
    ~CFontDesc() override = default;

    UTF8StringPtr getName() const { return name.c_str(); }
    CCoord getSize() const { return size; }
    int32 getStyle() const { return style; }
    virtual void setName(UTF8StringPtr newName);
    virtual void setSize(CCoord newSize) { size = newSize; }
    virtual void setStyle(int32 newStyle) { style = newStyle; }

    // The installed family that draws this face: the name itself when
    // fontconfig knows it (Wine's Tahoma from fonts-wine is added to it), a
    // metric-compatible face for the common Windows ones (Arial, Helvetica ->
    // Liberation Sans, Times New Roman -> Liberation Serif, Courier New ->
    // Liberation Mono; Tahoma -> Liberation Sans without Wine's), else DejaVu
    // Sans. Resolved on first use, also of a font shared by several threads.
    const std::string& getPlatformFamily() const;

    bool operator==(const CFontDesc& o) const { return name == o.name && size == o.size && style == o.style; }
    bool operator!=(const CFontDesc& o) const { return !(*this == o); }

private:
    std::string name;
    CCoord size;
    int32 style;
    // The resolved family, kept in the module's cache of families (never
    // removed); null until first asked for.
    mutable std::atomic<const std::string*> platformFamily{nullptr};
};

using CFontRef = CFontDesc*;

// The kit's shared fonts (static, never deleted). kSystemFont is "Arial" 12;
// the others are "Arial" at 18 (very big), 14 (big), 12 (normal), 11 (small),
// 10 (smaller), 9 (very small); kSymbolFont is "Symbol" 12.
extern const CFontRef kSystemFont;
extern const CFontRef kNormalFontVeryBig;
extern const CFontRef kNormalFontBig;
extern const CFontRef kNormalFont;
extern const CFontRef kNormalFontSmall;
extern const CFontRef kNormalFontSmaller;
extern const CFontRef kNormalFontVerySmall;
extern const CFontRef kSymbolFont;

} // namespace VSTGUI
