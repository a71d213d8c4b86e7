#include "platform/gui/cfont.h"
#include "platform/forksafe.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace VSTGUI {

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Metric-compatible faces that Debian installs outside fontconfig's folders
// (Wine's Tahoma in fonts-wine): made known to this process once, so that
// text laid out for those faces keeps its width. Under the families' lock.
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

// The families resolved so far, by lowercased name, for every editor of the
// module (the UI threads of several instances draw at once). An entry is
// never removed: fonts keep pointers to the strings.
struct FamilyCache {
    ForkSafeMutex mutex{LockRank::kFontFamilies};
    std::map<std::string, std::string> families;
};

FamilyCache& familyCache()
{
    static FamilyCache cache;
    return cache;
}

const std::string& resolveFamily(const std::string& requested)
{
    FamilyCache& cache = familyCache();
    std::lock_guard<ForkSafeMutex> lock(cache.mutex);
    auto key = lower(requested);
    if (auto it = cache.families.find(key); it != cache.families.end())
        return it->second;

    // Windows faces with metric-compatible free faces.
    static const std::map<std::string, std::string> compatible = {
        {"arial", "Liberation Sans"},          {"helvetica", "Liberation Sans"},
        {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
        {"courier new", "Liberation Mono"},     {"courier", "Liberation Mono"},
        // Without Wine's Tahoma: a face of nearly its width, not a wider one.
        {"tahoma", "Liberation Sans"},
    };
    // Fontconfig is set up, with the private faces, before any family is
    // handed out: text is drawn (cairo asks fontconfig) only with a family.
    const bool fontconfig = FcInit();
    if (fontconfig)
        addPrivateFaces();
    std::string family;
    std::string matched = key.empty() || !fontconfig ? std::string() : fontconfigFamily(requested);
    if (!matched.empty() && lower(matched) == key)
        family = matched;
    else if (auto it = compatible.find(key); it != compatible.end())
        family = it->second;
    else
        family = "DejaVu Sans";
    return cache.families.emplace(key, family).first->second;
}

} // namespace

CFontDesc::CFontDesc(UTF8StringPtr n, CCoord s, int32 st) : name(n ? n : ""), size(s), style(st) {}

CFontDesc::CFontDesc(const CFontDesc& other)
    : AtomicReferenceCounted(), name(other.name), size(other.size), style(other.style),
      platformFamily(other.platformFamily.load(std::memory_order_acquire))
{
}

void CFontDesc::setName(UTF8StringPtr newName)
{
    name = newName ? newName : "";
    platformFamily.store(nullptr, std::memory_order_release);
}

const std::string& CFontDesc::getPlatformFamily() const
{
    const std::string* family = platformFamily.load(std::memory_order_acquire);
    if (!family) {
        family = &resolveFamily(name);
        platformFamily.store(family, std::memory_order_release);
    }
    return *family;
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
