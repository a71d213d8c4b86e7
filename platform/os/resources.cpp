/*
 * Finds blobs in the generated resource table by a linear scan, matching name and type without
 * regard to ASCII case and reading "RCDATA" as "DATA" on both sides; the first match in
 * declaration order wins.
 */
#include "platform/os/resources.h"

namespace tvk3::os {

namespace {

// Only A to Z are lowered, so other bytes must match exactly; different lengths never match.
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "RCDATA" is the conventional name of raw data resources; treat it as "DATA".
std::string_view canonicalType(std::string_view type) {
  return equalNoCase(type, "RCDATA") ? kResourceTypeData : type;
}

}  // namespace

std::span<const Resource> allResources() { return detail::resourceTable(); }

const Resource* findResource(std::string_view name, std::string_view type) {
  std::string_view wanted = canonicalType(type);
  for (const Resource& r : detail::resourceTable())
    if (equalNoCase(r.name, name) && equalNoCase(canonicalType(r.type), wanted)) return &r;
  return nullptr;
}

}  // namespace tvk3::os
