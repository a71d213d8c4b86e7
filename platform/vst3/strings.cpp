/*
 * Converts text between UTF-16 and UTF-8 and copies it into fixed-size buffers. toUtf8 pairs each
 * high surrogate with a following low one, turns any other surrogate into U+FFFD, and encodes each
 * code point with appendUtf8. toUtf16 decodes with utf8SequenceLength and splits code points above
 * U+FFFF into surrogate pairs. Every copyString16 overload ends in the string_view one, which
 * stops at an embedded terminator, truncates to capacity minus one and writes a terminator.
 */
#include "platform/vst3/strings.h"

#include "platform/utf8cut.h"

#include <cstring>

namespace Steinberg {

int32 strlen16(const char16* s) {
    if (!s)
        return 0;
    int32 n = 0;
    while (s[n])
        ++n;
    return n;
}

int32 strcmp16(const char16* a, const char16* b) {
    // A null pointer is swapped for a one-unit empty string, so the loop below needs no null
    // checks.
    static const char16 empty[1] = {0};
    if (!a)
        a = empty;
    if (!b)
        b = empty;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // Units are unsigned and widened before subtracting, so 0xFFFF against 0x41 gives +65470, not
    // a negative result.
    return int32(*a) - int32(*b);
}

namespace {

void appendUtf8(std::string& out, uint32 cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        // Example: U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool isHigh(char16 c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16 c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Length in bytes of the UTF-8 sequence starting at s[i], or 0 when malformed.
size_t utf8SequenceLength(std::string_view s, size_t i, uint32& cp) {
    const uint8 c = uint8(s[i]);
    size_t len;
    uint32 min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input counts as malformed.
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        const uint8 cc = uint8(s[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values above U+10FFFF and
    // encoded surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

std::string toUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char16 c = s[i];
        if (isHigh(c) && i + 1 < s.size() && isLow(s[i + 1])) {
            // Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            appendUtf8(out, 0x10000 + ((uint32(c) - 0xD800) << 10) + (uint32(s[i + 1]) - 0xDC00));
            ++i;
        } else if (isHigh(c) || isLow(c)) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::string toUtf8(const char16* s) {
    if (!s)
        return {};
    return toUtf8(std::u16string_view(s, size_t(strlen16(s))));
}

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        uint32 cp = 0;
        size_t len = utf8SequenceLength(utf8, i, cp);
        // Each bad lead byte becomes one U+FFFD, and decoding resumes at the next byte.
        if (len == 0) {
            out += char16(0xFFFD);
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // Example: U+1F600 leaves 0xF600, giving 0xD800+0x3D = D83D and 0xDC00+0x200 = DE00.
            out += char16(0xD800 + (cp >> 10));
            out += char16(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16(cp);
        }
    }
    return out;
}

int32 copyString16(char16* dst, int32 capacity, std::u16string_view src) {
    if (!dst || capacity <= 0)
        return 0;
    size_t n = src.size();
    // Up to the first terminator inside the view.
    for (size_t i = 0; i < n; ++i)
        if (src[i] == 0) {
            n = i;
            break;
        }
    // Example: capacity 4, so 3 units fit; if src[2] is a high surrogate, n drops to 2.
    if (n > size_t(capacity - 1)) {
        n = size_t(capacity - 1);
        // Do not leave the first half of a surrogate pair at the end.
        if (n > 0 && isHigh(src[n - 1]))
            --n;
    }
    if (n)
        std::memcpy(dst, src.data(), n * sizeof(char16));
    dst[n] = 0;
    return int32(n);
}

int32 copyString16(char16* dst, int32 capacity, const char16* src) {
    if (!src)
        return copyString16(dst, capacity, std::u16string_view());
    return copyString16(dst, capacity, std::u16string_view(src, size_t(strlen16(src))));
}

int32 copyString16(char16* dst, int32 capacity, std::string_view utf8) {
    return copyString16(dst, capacity, std::u16string_view(toUtf16(utf8)));
}

int32 copyString16Bytes(char16* dst, uint32 sizeInBytes, std::u16string_view src) {
    const uint32 units = sizeInBytes / sizeof(char16);
    // An odd byte count rounds down, and the clamp keeps the int32 capacity from going negative.
    return copyString16(dst, int32(units > 0x7FFFFFFF ? 0x7FFFFFFF : units), src);
}

int32 copyString8(char8* dst, int32 capacity, std::string_view src) {
    // A zero or negative capacity writes nothing and returns 0.
    return capacity > 0 ? int32(utf8::copyTo(dst, size_t(capacity), src)) : 0;
}

} // namespace Steinberg
