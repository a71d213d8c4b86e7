#include "controls/skinbitmap.h"

#include "platform/gui/filepicture.h"

using namespace VSTGUI;

namespace {

// One picture by the folder-or-resource rule; nullptr when nothing loads. A
// skin file is only sized from its header here: its pixels are decoded when it
// is first drawn, shared through the module's picture cache.
SharedPointer<IPlatformBitmap> readPicture(const std::string& folder, const std::string& fileName)
{
    if (!isSinglePathComponent(fileName))
        return nullptr;
    if (folder.empty())
        return getPlatformFactory().createBitmap(CResourceDescription(fileName.c_str()));
    return createFilePicture(folder + fileName);
}

// Offers a further resolution to `target`: its scale is its pixel width over
// the target's logical width; the kit keeps it only when it fits exactly.
// True when the picture was read.
bool addScaledRepresentation(CBitmap& target, const std::string& folder, const std::string& fileName)
{
    auto candidate = readPicture(folder, fileName);
    if (!candidate)
        return false;
    const double baseWidth = target.getWidth();
    // An empty bitmap has no logical size to derive a scale from.
    if (baseWidth > 0) {
        candidate->setScaleFactor(candidate->getSize().x / baseWidth);
        target.addBitmap(candidate);
    }
    return true;
}

} // namespace

bool isSinglePathComponent(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of("/\\:") == std::string::npos && name.find('\0') == std::string::npos;
}

MyBitmap2::MyBitmap2(std::string folder, std::string fileName)
{
    if (auto picture = readPicture(folder, fileName))
        bitmaps.push_back(picture);
}

MyBitmap2::~MyBitmap2()
{
    bitmaps.clear();
}

bool MyBitmap2::addScaledBitmap(const std::string& folder, const std::string& fileName)
{
    return addScaledRepresentation(*this, folder, fileName);
}

MyBitmap::MyBitmap(const std::string& resourceName) : CBitmap(CResourceDescription(resourceName.c_str())) {}

MyBitmap::~MyBitmap()
{
    bitmaps.clear();
}

SkinFileNames skinFileNames(const std::string& baseName, SkinNameStyle style)
{
    SkinFileNames names;
    names.files[0] = baseName + ".png";
    switch (style) {
    case SkinNameStyle::kInfix:
        names.files[1] = baseName + "_x1.5.png";
        names.files[2] = baseName + "_x2.png";
        names.count = 3;
        break;
    case SkinNameStyle::kSuffix:
        names.files[1] = baseName + "_1.5x.png";
        names.files[2] = baseName + "_2x.png";
        names.count = 3;
        break;
    case SkinNameStyle::kSingle:
        break;
    }
    return names;
}

MyBitmap2* loadSkinBitmap(const std::string& folder, const std::string& fileName)
{
    return new MyBitmap2(folder, fileName);
}

MyBitmap2* loadSkinBitmap(const std::string& folder, const std::string& baseName, SkinNameStyle style)
{
    const SkinFileNames names = skinFileNames(baseName, style);
    auto* bitmap = new MyBitmap2(folder, names.files[0]);
    for (int i = 1; i < names.count; ++i)
        bitmap->addScaledBitmap(folder, names.files[i]);
    return bitmap;
}

MyBitmap* loadLabelsBitmap()
{
    auto* labels = new MyBitmap("labels.png");
    // The module also carries the label image at 1.5x and 2x; offered like a
    // skin bitmap's variants so that the fallback background stays sharp.
    addScaledRepresentation(*labels, "", "labels_1.5x.png");
    addScaledRepresentation(*labels, "", "labels_2x.png");
    return labels;
}
