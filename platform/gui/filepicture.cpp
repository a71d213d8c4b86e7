#include "platform/gui/filepicture.h"
#include "platform/forksafe.h"

#include "platform/gui/pngrows.h"
#include "platform/os/debug.h"

#include <cairo.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace VSTGUI {

namespace {

// Room for every resolution of a skin at once (the Default skin's three sets
// take about 152 MB): a window zoomed back and forth keeps all it drew.
constexpr uint64_t kDefaultBudget = 256ull << 20;

// What identifies one version of a file: replaced or rewritten files differ.
struct FileStamp {
    dev_t dev{};
    ino_t ino{};
    off_t size{};
    int64_t mtimeNs{};
    bool operator==(const FileStamp&) const = default;
};

bool stampOf(const std::string& path, FileStamp& stamp)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp = {st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return true;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

class PictureCache {
public:
    // Decoded rows [top, bottom) of one file.
    struct Part {
        uint32_t top{0}, bottom{0};
        SharedPointer<IPlatformBitmap> pixels;
    };
    struct Entry {
        FileStamp stamp;
        uint32_t width{0}, height{0};
        SharedPointer<IPlatformBitmap> whole;
        std::vector<Part> bands;   // parts decoded while the whole was not needed
        uint64_t bandBytes{0};
        bool damaged{false};       // the pixel data cannot be decoded
        bool wholeRefused{false};  // the whole picture did not fit the budget
        bool reported{false};      // the debug output has named it
    };

    // Size of the file's current version; remembers it for later decoding.
    // With `use`, the file's folder counts one more live picture (in the same
    // step, so that no drop comes between).
    bool probe(const std::string& path, uint32_t& w, uint32_t& h, bool use)
    {
        std::lock_guard<ForkSafeMutex> lock(mutex);
        if (!probeLocked(path, w, h))
            return false;
        if (use)
            ++live[folderOf(path)];
        return true;
    }

    // The whole decoded picture of `path` at the size its header gave;
    // nullptr when it cannot be decoded or does not fit the folder's budget.
    SharedPointer<IPlatformBitmap> decode(const std::string& path, uint32_t w, uint32_t h)
    {
        std::lock_guard<ForkSafeMutex> lock(mutex);
        Entry* e = entryLocked(path, w, h);
        return e ? wholeLocked(path, *e) : nullptr;
    }

    // Pixels holding at least rows [top, bottom) of `path`: a band of its own
    // or the whole picture when that is decoded anyway; `first` is the row of
    // the picture the result starts with.
    SharedPointer<IPlatformBitmap> decodeRows(const std::string& path, uint32_t w, uint32_t h, uint32_t top,
                                              uint32_t bottom, uint32_t& first)
    {
        std::lock_guard<ForkSafeMutex> lock(mutex);
        first = 0;
        Entry* e = entryLocked(path, w, h);
        if (!e || e->damaged)
            return nullptr;
        if (e->whole)
            return e->whole;
        for (const Part& part : e->bands)
            if (part.top <= top && bottom <= part.bottom) {
                first = part.top;
                return part.pixels;
            }
        // A band counts against the budget as the rows decoded to reach it
        // (all the rows above it in a picture without row groups): what a
        // skin may cost to draw is bounded, not only what it keeps.
        const uint64_t rowBytes = uint64_t(w) * 4;
        const uint64_t bytes = rowBytes * (bottom - top);
        // Bands that together come to half the picture: decode it whole.
        if ((e->bandBytes + bytes) * 2 > rowBytes * h && !e->wholeRefused)
            if (auto whole = wholeLocked(path, *e))
                return whole;
        if (!fitsLocked(path, *e, bytes))
            return nullptr;
        const uint64_t room = budget - std::min(budget, bytesOfLocked(folderOf(path)));
        cairo_surface_t* surface = nullptr;
        uint32_t rowsDecoded = 0;
        const PngRowsResult result =
            decodePngRows(path, w, h, top, bottom, surface, uint32_t(std::min<uint64_t>(room / rowBytes, h)),
                          &rowsDecoded);
        if (result == PngRowsResult::interlaced)
            return wholeLocked(path, *e);
        if (result == PngRowsResult::overLimit) {
            fitsLocked(path, *e, rowBytes * bottom); // names it
            return nullptr;
        }
        auto pixels = result == PngRowsResult::ok ? adoptCairoSurface(surface) : nullptr;
        if (!pixels) {
            markDamagedLocked(path, *e);
            return nullptr;
        }
        const uint64_t cost = rowBytes * std::max(rowsDecoded, bottom - top);
        e->bands.push_back({top, bottom, pixels});
        e->bandBytes += cost;
        folderBytes[folderOf(path)] += cost;
        first = top;
        return pixels;
    }

    void removeLive(const std::string& folder)
    {
        std::lock_guard<ForkSafeMutex> lock(mutex);
        auto it = live.find(folder);
        if (it != live.end() && --it->second == 0)
            live.erase(it);
    }

    void dropUnused()
    {
        std::lock_guard<ForkSafeMutex> lock(mutex);
        for (auto it = entries.begin(); it != entries.end();) {
            if (live.count(folderOf(it->first)) == 0) {
                release(it->first, it->second);
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
    }

    uint64_t bytesOf(const std::string& folder)
    {
        std::lock_guard<ForkSafeMutex> lock(mutex);
        return bytesOfLocked(folder);
    }

    uint64_t getBudget()
    {
        std::lock_guard<ForkSafeMutex> lock(mutex);
        return budget;
    }
    void setBudget(uint64_t bytes)
    {
        std::lock_guard<ForkSafeMutex> lock(mutex);
        budget = bytes;
    }

private:
    uint64_t bytesOfLocked(const std::string& folder) const
    {
        auto it = folderBytes.find(folder);
        return it == folderBytes.end() ? 0 : it->second;
    }

    // Under the lock: the entry of the file's current version when it has
    // the size `w` x `h` (the picture asking was made for that version).
    Entry* entryLocked(const std::string& path, uint32_t w, uint32_t h)
    {
        auto it = entries.find(path);
        uint32_t fileW = 0, fileH = 0;
        if (it == entries.end() && probeLocked(path, fileW, fileH))
            it = entries.find(path);
        if (it == entries.end() || it->second.width != w || it->second.height != h)
            return nullptr;
        return &it->second;
    }

    // Under the lock: the whole picture, decoded now if need be; its bands
    // are dropped (pictures that drew from them keep their own).
    SharedPointer<IPlatformBitmap> wholeLocked(const std::string& path, Entry& e)
    {
        if (e.whole || e.damaged || e.wholeRefused)
            return e.whole;
        const uint64_t bytes = uint64_t(e.width) * e.height * 4;
        const std::string folder = folderOf(path);
        const uint64_t bandBytes = e.bandBytes;
        if (!fitsLocked(path, e, bytes > bandBytes ? bytes - bandBytes : 0)) {
            e.wholeRefused = true;
            return nullptr;
        }
        cairo_surface_t* surface = nullptr;
        auto pixels = decodePngRows(path, e.width, e.height, 0, e.height, surface) == PngRowsResult::ok
                          ? adoptCairoSurface(surface)
                          : nullptr;
        if (!pixels) {
            markDamagedLocked(path, e);
            return nullptr;
        }
        releaseBands(folder, e);
        e.whole = pixels;
        folderBytes[folder] += bytes;
        return e.whole;
    }

    // Under the lock: whether `bytes` more fit the folder's budget; names
    // the picture in the debug output (once) when they do not.
    bool fitsLocked(const std::string& path, Entry& e, uint64_t bytes)
    {
        auto it = folderBytes.find(folderOf(path));
        const uint64_t used = it == folderBytes.end() ? 0 : it->second;
        if (used + bytes <= budget)
            return true;
        if (!e.reported) {
            e.reported = true;
            tvk3::os::debugPrint("MyBitmap2::draw > over the skin's picture budget (%llu of %llu MB used), "
                                 "not drawn: %s\n",
                                 static_cast<unsigned long long>(used >> 20),
                                 static_cast<unsigned long long>(budget >> 20), path.c_str());
        }
        return false;
    }

    void markDamagedLocked(const std::string& path, Entry& e)
    {
        e.damaged = true;
        if (!e.reported) {
            e.reported = true;
            tvk3::os::debugPrint("MyBitmap2::draw > cannot decode, not drawn: %s\n", path.c_str());
        }
    }

    // Under the lock: the size of the file's current version, read from its
    // header when it is new or changed.
    bool probeLocked(const std::string& path, uint32_t& w, uint32_t& h)
    {
        FileStamp stamp;
        if (!stampOf(path, stamp))
            return false;
        auto it = entries.find(path);
        if (it != entries.end() && it->second.stamp == stamp) {
            w = it->second.width;
            h = it->second.height;
            return true;
        }
        if (!pngFileSize(path, w, h))
            return false;
        if (it != entries.end()) {
            release(path, it->second);
            it->second = Entry{};
        } else {
            it = entries.emplace(path, Entry{}).first;
        }
        it->second.stamp = stamp;
        it->second.width = w;
        it->second.height = h;
        return true;
    }

    void subtract(const std::string& folder, uint64_t bytes)
    {
        auto it = folderBytes.find(folder);
        if (it == folderBytes.end())
            return;
        it->second -= std::min(it->second, bytes);
        if (it->second == 0)
            folderBytes.erase(it);
    }

    void releaseBands(const std::string& folder, Entry& e)
    {
        subtract(folder, e.bandBytes);
        e.bands.clear();
        e.bandBytes = 0;
    }

    // Under the lock: forgets an entry's pixels and their share of the budget.
    void release(const std::string& path, Entry& e)
    {
        const std::string folder = folderOf(path);
        if (e.whole)
            subtract(folder, uint64_t(e.width) * e.height * 4);
        releaseBands(folder, e);
        e.whole = nullptr;
        e.damaged = e.wholeRefused = e.reported = false;
    }

    ForkSafeMutex mutex{LockRank::kPictureCache};
    std::map<std::string, Entry> entries;
    std::map<std::string, uint64_t> folderBytes;
    std::map<std::string, int> live;
    uint64_t budget{kDefaultBudget};
};

PictureCache& cache()
{
    static PictureCache instance;
    return instance;
}

// One representation backed by a file; the pixels come from the cache when
// first needed and are then held here while this representation lives. The
// first thing drawn from it may be a band of rows (one frame of a strip);
// when another part is drawn later the picture is taken whole.
class FilePicture : public IPlatformBitmap {
public:
    // The cache has counted this picture as live (probe with `use`).
    FilePicture(std::string p, uint32_t w, uint32_t h) : path(std::move(p)), folder(folderOf(path)), width(w), height(h)
    {
    }
    ~FilePicture() override { cache().removeLive(folder); }

    CPoint getSize() const override { return {CCoord(width), CCoord(height)}; }
    double getScaleFactor() const override { return scaleFactor; }
    void setScaleFactor(double f) override { scaleFactor = f; }
    cairo_surface_t* getSurface() const override
    {
        auto* p = pixels();
        return p ? p->getSurface() : nullptr;
    }
    cairo_surface_t* getSurfaceForRows(int32 top, int32 bottom, int32& firstRow) const override
    {
        firstRow = 0;
        const uint32_t t = uint32_t(std::clamp<int32>(top, 0, int32(height)));
        const uint32_t b = uint32_t(std::clamp<int32>(bottom, 0, int32(height)));
        std::lock_guard<ForkSafeMutex> lock(mutex);
        if (!decoded && t < b) {
            if (band && bandTop <= t && b <= bandBottom) {
                firstRow = int32(bandTop);
                return band->getSurface();
            }
            // Only a first band: a picture drawn in several parts (a knob
            // being turned) is taken whole.
            if (!band && uint64_t(b - t) * 2 <= height) {
                uint32_t first = 0;
                auto got = cache().decodeRows(path, width, height, t, b, first);
                if (got && got->getSize().y >= height) {
                    decoded = got;
                } else if (got) {
                    band = got;
                    bandTop = first;
                    bandBottom = first + uint32_t(got->getSize().y);
                    firstRow = int32(first);
                    return band->getSurface();
                }
            }
        }
        if (auto* whole = fetchLocked()) {
            band = nullptr;
            return whole->getSurface();
        }
        return nullptr;
    }
    CColor getPixel(int32 x, int32 y) const override
    {
        auto* p = pixels();
        return p ? p->getPixel(x, y) : CColor(0, 0, 0, 0);
    }
    // The shared pixels are never written: a change goes to a copy of our own.
    void setPixel(int32 x, int32 y, const CColor& color) override
    {
        std::lock_guard<ForkSafeMutex> lock(mutex);
        if (!fetchLocked())
            return;
        if (!privateCopy) {
            auto copy = getPlatformFactory().createBitmap(CPoint(width, height));
            if (!copy)
                return;
            cairo_t* cr = cairo_create(copy->getSurface());
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(cr, decoded->getSurface(), 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(copy->getSurface());
            decoded = copy;
            privateCopy = true;
        }
        decoded->setPixel(x, y, color);
    }
    bool createMemoryPNGRepresentation(std::vector<uint8>& png) const override
    {
        auto* p = pixels();
        return p && p->createMemoryPNGRepresentation(png);
    }
    bool savePNG(const std::string& p) const override
    {
        auto* pic = pixels();
        return pic && pic->savePNG(p);
    }

private:
    IPlatformBitmap* pixels() const
    {
        std::lock_guard<ForkSafeMutex> lock(mutex);
        return fetchLocked();
    }
    IPlatformBitmap* fetchLocked() const
    {
        if (!decoded)
            decoded = cache().decode(path, width, height);
        return decoded.get();
    }

    const std::string path;
    const std::string folder;
    const uint32_t width, height;
    double scaleFactor{1.};
    mutable ForkSafeMutex mutex{LockRank::kPicture};
    mutable SharedPointer<IPlatformBitmap> decoded;  // the whole picture
    mutable SharedPointer<IPlatformBitmap> band;     // or only rows [bandTop, bandBottom)
    mutable uint32_t bandTop{0}, bandBottom{0};
    bool privateCopy{false};
};

} // namespace

SharedPointer<IPlatformBitmap> createFilePicture(const std::string& absolutePath)
{
    if (absolutePath.empty())
        return nullptr;
    uint32_t w = 0, h = 0;
    if (!cache().probe(absolutePath, w, h, true))
        return nullptr;
    return owned<IPlatformBitmap>(new FilePicture(absolutePath, w, h));
}

bool filePictureSize(const std::string& absolutePath, CPoint& size)
{
    uint32_t w = 0, h = 0;
    if (absolutePath.empty() || !cache().probe(absolutePath, w, h, false))
        return false;
    size = CPoint(w, h);
    return true;
}

uint64_t decodedFilePictureBytes(const std::string& folder)
{
    return cache().bytesOf(folder);
}

void dropUnusedFilePictures()
{
    cache().dropUnused();
}

uint64_t filePictureBudget()
{
    return cache().getBudget();
}

void setFilePictureBudget(uint64_t bytes)
{
    cache().setBudget(bytes);
}

} // namespace VSTGUI
