#include "files/fileio.h"

#include "platform/utf8cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>

namespace {

// Closes a descriptor on every exit.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A name beside `path` that no other writer of this process picks. The
// file name is shortened (at a UTF-8 character boundary) so that the whole
// temporary name stays within the file system's limit for one name.
std::string tempNameFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  char suffix[64];
  const int n = std::snprintf(suffix, sizeof suffix, ".%ld.%u.%llx.tmp", static_cast<long>(::getpid()),
                              counter++, static_cast<unsigned long long>(stamp));
  const size_t suffixLength = n > 0 ? std::min(size_t(n), sizeof suffix - 1) : 0;
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t keep = utf8::cutLength(std::string_view(path).substr(nameStart), size_t(NAME_MAX) - suffixLength);
  return path.substr(0, nameStart + keep) + suffix;
}

}  // namespace

bool readFileHead(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out) {
  out.clear();
  // A path with a zero byte would open a shorter path than the one asked for.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  Fd f;
  do {
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (f.fd < 0 && errno == EINTR);
  if (f.fd < 0) return false;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return false;
  // The buffer follows the file's size (one byte more shows a file that grew
  // or is larger than `maxBytes`), and grows only if the file turns out longer.
  size_t capacity = std::min(maxBytes, static_cast<size_t>(st.st_size) + 1);
  out.resize(capacity);
  size_t total = 0;
  while (total < maxBytes) {
    if (total == out.size()) {
      capacity = std::min(maxBytes, std::max<size_t>(total * 2, 4096));
      out.resize(capacity);
    }
    const ssize_t r = ::read(f.fd, out.data() + total, out.size() - total);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      out.clear();
      return false;
    }
    if (r == 0) break;
    total += static_cast<size_t>(r);
  }
  out.resize(total);
  // Only a buffer that grew past the file is copied into a smaller one: the
  // usual one byte of slack is not worth a second buffer of the file's size.
  if (out.capacity() - total > 4096) out.shrink_to_fit();
  return true;
}

bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // A zero byte would cut the path short; a trailing separator names a folder,
  // not a file.
  if (path.empty() || path.find('\0') != std::string::npos || path.back() == '/') return false;
  // An existing file keeps its permission bits.
  mode_t mode = 0666;
  bool keepMode = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    mode = st.st_mode & 07777;
    keepMode = true;
  }
  std::string temp;
  Fd f;
  for (int attempt = 0; attempt < 8 && f.fd < 0; ++attempt) {
    temp = tempNameFor(path);
    f.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keepMode ? 0600 : mode);
    if (f.fd < 0 && errno != EEXIST && errno != EINTR) return false;
  }
  if (f.fd < 0) return false;
  const bool written = writeAll(f.fd, bytes.data(), bytes.size()) &&
                       (!keepMode || ::fchmod(f.fd, mode) == 0) && ::fsync(f.fd) == 0;
  const bool closed = ::close(f.fd) == 0;
  f.fd = -1;
  if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}
