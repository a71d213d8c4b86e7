#include "platform/gui/cfont.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace VSTGUI {

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Metric-compatible faces that Debian installs outside fontconfig's folders
// (Wine's Tahoma in fonts-wine): made known to this process once, so that
// text laid out for those faces keeps its width.
void addPrivateFaces()
{
    static bool added = false;
    if (added)
        return;
    added = true;
    static const char* const kFiles[] = {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"};
    for (const char* file : kFiles)
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file));
}

// Whether fontconfig has a face of exactly this family (after its own aliases).
std::string fontconfigFamily(const std::string& family)
{
    std::string result;
    if (!FcInit())
        return result;
    addPrivateFaces();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    if (!pattern)
        return result;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &res);
    if (match) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
            result = reinterpret_cast<const char*>(name);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return result;
}

std::string resolveFamily(const std::string& requested)
{
    // UI thread only, like the rest of the kit.
    static std::map<std::string, std::string> cache;
    auto key = lower(requested);
    if (auto it = cache.find(key); it != cache.end())
        return it->second;

    // Windows faces with metric-compatible free faces.
    static const std::map<std::string, std::string> compatible = {
        {"arial", "Liberation Sans"},          {"helvetica", "Liberation Sans"},
        {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
        {"courier new", "Liberation Mono"},     {"courier", "Liberation Mono"},
        // Without Wine's Tahoma: a face of nearly its width, not a wider one.
        {"tahoma", "Liberation Sans"},
    };
    std::string family;
    std::string matched = key.empty() ? std::string() : fontconfigFamily(requested);
    if (!matched.empty() && lower(matched) == key)
        family = matched;
    else if (auto it = compatible.find(key); it != compatible.end())
        family = it->second;
    else
        family = "DejaVu Sans";
    cache[key] = family;
    return family;
}

} // namespace

CFontDesc::CFontDesc(UTF8StringPtr n, CCoord s, int32 st) : name(n ? n : ""), size(s), style(st) {}

CFontDesc::CFontDesc(const CFontDesc& other)
    : AtomicReferenceCounted(), name(other.name), size(other.size), style(other.style)
{
}

void CFontDesc::setName(UTF8StringPtr newName)
{
    name = newName ? newName : "";
    platformFamily.clear();
}

const std::string& CFontDesc::getPlatformFamily() const
{
    if (platformFamily.empty())
        platformFamily = resolveFamily(name);
    return platformFamily;
}

namespace {
CFontDesc systemFont("Arial", 12);
CFontDesc normalFontVeryBig("Arial", 18);
CFontDesc normalFontBig("Arial", 14);
CFontDesc normalFont("Arial", 12);
CFontDesc normalFontSmall("Arial", 11);
CFontDesc normalFontSmaller("Arial", 10);
CFontDesc normalFontVerySmall("Arial", 9);
CFontDesc symbolFont("Symbol", 12);
} // namespace

const CFontRef kSystemFont = &systemFont;
const CFontRef kNormalFontVeryBig = &normalFontVeryBig;
const CFontRef kNormalFontBig = &normalFontBig;
const CFontRef kNormalFont = &normalFont;
const CFontRef kNormalFontSmall = &normalFontSmall;
const CFontRef kNormalFontSmaller = &normalFontSmaller;
const CFontRef kNormalFontVerySmall = &normalFontVerySmall;
const CFontRef kSymbolFont = &symbolFont;

} // namespace VSTGUI
