// Small text helpers shared by the editor, the controller and the pattern file
// readers: host-name tests and the blank/split/file-name helpers. Narrow text,
// no state; every function takes its text by value (string_view).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True when `needle` occurs in `text`, comparing both sides after toupper();
// an empty needle is found in every text (the empty text included).
bool containsNoCase(std::string_view text, std::string_view needle);

// Host tests on the host application's name.
bool isPreSonusHost(std::string_view hostName);
bool isAbletonHost(std::string_view hostName);
bool isRenoiseHost(std::string_view hostName);

// The text without leading and trailing ' ' (tabs, CR and LF are kept).
std::string trimBlanks(std::string_view text);

// The pieces between delimiters, in order; empty pieces are left out.
std::vector<std::string> splitString(std::string_view text, char delimiter);

// The text with every ' ' removed.
std::string removeBlanks(std::string_view text);

// The part after the last '/' or '\' and before the last '.' of that part.
std::string baseFileName(std::string_view path);

// A narrow text value of the settings key ("" when missing), read to at most
// the bytes the value holds, stopping at its first zero.
std::string readSettingsText(const char* name);

// The per-user setting "userpresetpath" (the user's pattern folder), taken up
// to its first zero byte; empty when the key or the value is missing or the
// value is longer than the 2,048 bytes it may hold.
std::string readUserPresetPath();

// Where the plug-in keeps its per-user settings.
inline constexpr std::string_view kSettingsKeyPath = "Software\\Sorvell\\Tvk3\\settings";
