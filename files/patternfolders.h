// Fixed pattern folders under the application-data folder.
#pragma once

#include <string>

// The user default pattern file ".../Sorvell/Tvk3/Patterns/Default/userdefault.tvk3";
// empty when there is no application-data folder. No folder is created.
std::string userDefaultPatternPath();
