/*
 * Small text routines: a case-insensitive substring search that the host-name tests build on,
 * trimming and stripping of spaces, splitting on one delimiter, taking a base file name from a
 * path, and reading a narrow text value from the per-user settings key. Each function works on its
 * arguments alone and keeps no state between calls.
 */
#include "editor/textutils.h"

#include "platform/os/settings.h"

#include <cctype>
#include <cstdint>

bool containsNoCase(std::string_view text, std::string_view needle)
{
    if (needle.empty())
        return true;
    if (needle.size() > text.size())
        return false;
    // toupper needs a value an unsigned char can hold, so each byte is widened through unsigned
    // char first and bytes above 127 never reach it as negative numbers.
    auto upper = [](char c) { return std::toupper(static_cast<unsigned char>(c)); };
    for (size_t start = 0; start + needle.size() <= text.size(); ++start) {
        size_t i = 0;
        while (i < needle.size() && upper(text[start + i]) == upper(needle[i]))
            ++i;
        if (i == needle.size())
            return true;
    }
    return false;
}

bool isPreSonusHost(std::string_view hostName) { return containsNoCase(hostName, "PreSonus"); }

bool isAbletonHost(std::string_view hostName) { return containsNoCase(hostName, "ableton"); }

bool isRenoiseHost(std::string_view hostName)
{
    // AudioPluginServer64 is a plug-in bridge process treated like Renoise.
    return containsNoCase(hostName, "renoise") || containsNoCase(hostName, "AudioPluginServer64");
}

std::string trimBlanks(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    // For "  ab c  ", first is 2 and last is 5, so the result is "ab c".
    return std::string(text.substr(first, last - first + 1));
}

std::vector<std::string> splitString(std::string_view text, char delimiter)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    // The <= lets a text that ends in a delimiter finish cleanly. For "a,,b" split on ',' the
    // pieces are "a" and "b", and an empty text gives no pieces.
    while (start <= text.size()) {
        size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::string removeBlanks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ')
            out.push_back(c);
    return out;
}

std::string baseFileName(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The dot is searched for only after the last slash, so "dir.v2/readme" gives "readme" and
    // "a/file.tar.gz" gives "file.tar".
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos)
        name = name.substr(0, dot);
    return std::string(name);
}

std::string readSettingsText(const char* name)
{
    using namespace tvk3::os;
    SettingsKey key;
    if (Settings::openKey(Hive::CurrentUser, kSettingsKeyPath, key) != SettingsStatus::Ok)
        return {};
    char buffer[2048] = {};
    // size goes in as the buffer's capacity. The loop below then reads it back as the number of
    // bytes the value filled.
    uint32_t size = sizeof buffer;
    if (key.queryValue(name, nullptr, buffer, &size) != SettingsStatus::Ok)
        return {};
    // Only the bytes the value holds count; stop at the first zero among them.
    size_t length = 0;
    while (length < size && length < sizeof buffer && buffer[length] != '\0')
        ++length;
    return std::string(buffer, length);
}

std::string readUserPresetPath()
{
    return readSettingsText("userpresetpath");
}
