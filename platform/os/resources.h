// Module resources: named binary blobs compiled into the module (the wave
// table data, the label images, ...). They are added with the CMake function
// tvk3_embed_resource(NAME .. TYPE .. FILE .. [DEPENDS target]) in
// resources/CMakeLists.txt.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tvk3::os {

struct Resource {
  const char* name;           // as declared, e.g. "WAVETABLE", "LABELS.PNG"
  const char* type;           // e.g. "DATA", "PNG"
  const unsigned char* data;  // size bytes (followed by one zero byte)
  std::size_t size;
};

// Resource types in use. "RCDATA" is accepted as a synonym of "DATA".
inline constexpr std::string_view kResourceTypeData = "DATA";
inline constexpr std::string_view kResourceTypePng = "PNG";

// Looks a resource up by name and type, both compared without regard to ASCII
// case ("labels.png" finds "LABELS.PNG"). nullptr when there is none.
const Resource* findResource(std::string_view name, std::string_view type);

// Every embedded resource, in declaration order.
std::span<const Resource> allResources();

namespace detail {
// Defined by the generated table in the tvk3_resources library.
std::span<const Resource> resourceTable();
}  // namespace detail

}  // namespace tvk3::os
