// Skin bitmaps. A skin is a folder of PNG files; one picture may come in up to
// three resolutions that share a base name:
//
//   style     1x file       1.5x file          2x file
//   infix     name.png      name_x1.5.png      name_x2.png
//   suffix    name.png      name_1.5x.png      name_2x.png
//   single    name.png      -                  -
//
// MyBitmap2 reads the 1x file as its base representation; addScaledBitmap
// offers a further file, whose scale factor is its pixel width divided by the
// bitmap's logical width (file names are never parsed). The kit keeps a
// variant only when its size divided by that scale gives the logical size
// exactly, and draws from the representation nearest to the drawing scale.
//
// A bitmap whose 1x file is missing or unreadable (broken PNG, absurd size)
// stays empty: logical width 0. Controls treat an empty bitmap as missing and
// draw their plain replacement (see isBitmapMissing in controlbase.h).
#pragma once

#include "platform/gui/cbitmap.h"

#include <string>

// A bitmap read from a skin folder, or from a "PNG" module resource when the
// folder is empty.
class MyBitmap2 : public VSTGUI::CBitmap {
public:
    // `folder` ends in "/" and is joined to `fileName` without a separator.
    // `fileName` must be one path component; any other name loads nothing.
    MyBitmap2(std::string folder, std::string fileName);
    ~MyBitmap2() override;

    // Reads one more resolution by the same folder-or-resource rule and offers
    // it with the scale factor (its pixel width / this bitmap's logical width).
    // True when the file was read, whether or not the kit kept it; false when
    // it could not be read. An empty bitmap gets no candidate and stays empty.
    bool addScaledBitmap(const std::string& folder, const std::string& fileName);
};

// A bitmap read from a "PNG" module resource (single representation).
class MyBitmap : public VSTGUI::CBitmap {
public:
    explicit MyBitmap(const std::string& resourceName);
    ~MyBitmap() override;
};

enum class SkinNameStyle {
    kInfix,  // "_x1.5.png", "_x2.png"
    kSuffix, // "_1.5x.png", "_2x.png"
    kSingle, // ".png" only
};

// The file names of one skin bitmap: [0] the 1x file, then the variants the
// style has (none for kSingle).
struct SkinFileNames {
    std::string files[3];
    int count = 1;
};
SkinFileNames skinFileNames(const std::string& baseName, SkinNameStyle style);

// A new bitmap (the caller holds its one reference) of the 1x file only.
MyBitmap2* loadSkinBitmap(const std::string& folder, const std::string& fileName);
// A new bitmap of base name `baseName` with every resolution the style names:
// the 1x file, then the 1.5x and 2x variants offered in that order.
MyBitmap2* loadSkinBitmap(const std::string& folder, const std::string& baseName, SkinNameStyle style);
// A new bitmap of the module's label image ("labels.png"), with the module's
// 1.5x and 2x label images as further resolutions when they fit.
MyBitmap* loadLabelsBitmap();

// True for a name that is exactly one path component: not empty, not "." or
// "..", and without "/", "\" or ":". Skin folder names and skin file names
// must pass it before they are joined into a path.
bool isSinglePathComponent(const std::string& name);
