#include "files/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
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

// A name beside `path` that no other writer of this process picks.
std::string tempNameFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%ld.%u.%llx.tmp", static_cast<long>(::getpid()), counter++,
                static_cast<unsigned long long>(stamp));
  return path + suffix;
}

}  // namespace

bool readFileHead(const std::string& path, size_t maxBytes, std::vector<uint8_t>& out) {
  out.clear();
  if (path.empty()) return false;
  Fd f;
  do {
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (f.fd < 0 && errno == EINTR);
  if (f.fd < 0) return false;
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out.resize(maxBytes);
  size_t total = 0;
  while (total < maxBytes) {
    const ssize_t r = ::read(f.fd, out.data() + total, maxBytes - total);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      out.clear();
      return false;
    }
    if (r == 0) break;
    total += static_cast<size_t>(r);
  }
  out.resize(total);
  return true;
}

bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (path.empty()) return false;
  std::string temp;
  Fd f;
  for (int attempt = 0; attempt < 8 && f.fd < 0; ++attempt) {
    temp = tempNameFor(path);
    f.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f.fd < 0 && errno != EEXIST && errno != EINTR) return false;
  }
  if (f.fd < 0) return false;
  const bool written = writeAll(f.fd, bytes.data(), bytes.size()) && ::fsync(f.fd) == 0;
  const bool closed = ::close(f.fd) == 0;
  f.fd = -1;
  if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}
