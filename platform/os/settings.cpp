#include "platform/os/settings.h"
#include "platform/forksafe.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "platform/os/debug.h"
#include "platform/os/paths.h"

namespace tvk3::os {

namespace {

constexpr size_t kMaxNameLength = 16383;      // value names
constexpr size_t kMaxKeyPartLength = 255;     // one key path component
constexpr uint32_t kMaxValueSize = 1u << 20;  // one value's data
constexpr off_t kMaxFileSize = 16 << 20;      // larger files are refused
constexpr const char* kHeader = "tvk3-settings 1";

struct Value {
  std::string name;  // as first written
  ValueType type = ValueType::None;
  std::string bytes;
};

struct Key {
  std::string path;                    // as first created
  std::map<std::string, Value> values; // by folded name
};

// By folded path ("software\sorvell\tvk3\settings"); the root is "".
using Store = std::map<std::string, Key>;

std::string fold(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Normalises a key path: components split at backslashes, empty ones dropped.
std::optional<std::string> normaliseKeyPath(std::string_view path) {
  std::string out;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    if (part.size() > kMaxKeyPartLength) return std::nullopt;
    if (part.find('\0') != std::string_view::npos) return std::nullopt;
    if (!part.empty()) {
      if (!out.empty()) out += '\\';
      out.append(part);
    }
    pos = end + 1;
  }
  return out;
}

// Adds a key and its parents; keeps existing spellings.
void ensureKey(Store& store, const std::string& path) {
  size_t pos = 0;
  for (;;) {
    size_t end = path.find('\\', pos);
    std::string prefix = path.substr(0, end);
    Key& key = store[fold(prefix)];
    if (key.path.empty()) key.path = prefix;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
}

// ---- file format --------------------------------------------------------
// Text lines: the header, then "K :<hex path>" for each key followed by
// "V :<hex name> <type> :<hex data>" for each of its values, and a closing
// "E <keys> <values>" line. Hex keeps any byte intact; the closing line makes a
// truncated file detectable.

void appendHex(std::string& out, std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  out += ':';
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
}

std::optional<std::string> parseHex(std::string_view token) {
  if (token.empty() || token[0] != ':' || (token.size() - 1) % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve((token.size() - 1) / 2);
  for (size_t i = 1; i < token.size(); i += 2) {
    int hi = nibble(token[i]), lo = nibble(token[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi << 4 | lo);
  }
  return out;
}

std::optional<uint64_t> parseNumber(std::string_view token) {
  if (token.empty() || token.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

std::string serialise(const Store& store) {
  std::string out = kHeader;
  out += '\n';
  size_t values = 0;
  for (const auto& [folded, key] : store) {
    out += "K ";
    appendHex(out, key.path);
    out += '\n';
    for (const auto& [vfolded, value] : key.values) {
      out += "V ";
      appendHex(out, value.name);
      out += ' ';
      out += std::to_string(static_cast<uint32_t>(value.type));
      out += ' ';
      appendHex(out, value.bytes);
      out += '\n';
      ++values;
    }
  }
  out += "E " + std::to_string(store.size()) + ' ' + std::to_string(values) + '\n';
  return out;
}

std::vector<std::string_view> splitSpaces(std::string_view line) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos <= line.size()) {
    size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    parts.push_back(line.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

// Returns nullopt for anything malformed (the caller then reads it as empty).
std::optional<Store> parse(std::string_view text) {
  Store store;
  Key* current = nullptr;
  size_t keys = 0, values = 0;
  bool first = true, ended = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) return std::nullopt;  // unterminated line
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (ended) return std::nullopt;  // nothing may follow the closing line
    if (first) {
      if (line != kHeader) return std::nullopt;
      first = false;
      continue;
    }
    auto parts = splitSpaces(line);
    if (parts[0] == "K" && parts.size() == 2) {
      auto raw = parseHex(parts[1]);
      if (!raw) return std::nullopt;
      auto path = normaliseKeyPath(*raw);
      if (!path || *path != *raw) return std::nullopt;
      std::string folded = fold(*path);
      if (store.count(folded)) return std::nullopt;
      current = &store[folded];
      current->path = *path;
      ++keys;
    } else if (parts[0] == "V" && parts.size() == 4) {
      auto name = parseHex(parts[1]);
      auto type = parseNumber(parts[2]);
      auto bytes = parseHex(parts[3]);
      if (!current || !name || !type || !bytes || *type > UINT32_MAX ||
          name->size() > kMaxNameLength || bytes->size() > kMaxValueSize)
        return std::nullopt;
      std::string folded = fold(*name);
      if (current->values.count(folded)) return std::nullopt;
      current->values[folded] = Value{*name, static_cast<ValueType>(*type), std::move(*bytes)};
      ++values;
    } else if (parts[0] == "E" && parts.size() == 3) {
      auto k = parseNumber(parts[1]);
      auto v = parseNumber(parts[2]);
      if (!k || !v || *k != keys || *v != values) return std::nullopt;
      ended = true;
    } else {
      return std::nullopt;
    }
  }
  if (!ended) return std::nullopt;
  // Every key's parents exist, as they do in a store built through createKey.
  Store complete = store;
  for (const auto& [folded, key] : store) ensureKey(complete, key.path);
  if (complete.size() != store.size()) return std::nullopt;
  return store;
}

// ---- state ---------------------------------------------------------------

struct FileStamp {
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const FileStamp& o) const {
    return present == o.present && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

FileStamp stampOf(const std::string& path) {
  FileStamp s;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    s.present = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
  }
  return s;
}

struct State {
  ForkSafeMutex mutex{LockRank::kSettings};
  bool memory = false;
  Store memoryStore;
  Store fileStore;  // the file's contents as last loaded or written
  // The file is there but cannot be read or parsed: it reads as empty (the
  // defaults) and is never replaced, so that nothing of it is lost.
  bool fileUnusable = false;
  bool loaded = false;
  std::string loadedPath;
  FileStamp loadedStamp;
  Settings::WriteHook hook = nullptr;
};

State& state() {
  static State s;
  return s;
}

std::optional<std::string> readWholeFile(const std::string& path) {
  // Non-blocking, so that a FIFO or device is refused below instead of waited
  // on; reads of a regular file are not affected.
  int fd = -1;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::string data;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
    close(fd);
    return std::nullopt;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > static_cast<size_t>(kMaxFileSize)) {
      close(fd);
      return std::nullopt;
    }
  }
  close(fd);
  return data;
}

// Brings the cached file contents up to date with the disk. Caller holds the mutex.
void refreshFileStore(State& s, const std::string& path) {
  FileStamp stamp = stampOf(path);
  if (s.loaded && s.loadedPath == path && s.loadedStamp == stamp) return;
  s.fileStore.clear();
  s.fileUnusable = false;
  if (stamp.present) {
    std::optional<Store> store;
    if (auto text = readWholeFile(path)) store = text->empty() ? Store{} : parse(*text);
    if (store) {
      s.fileStore = std::move(*store);
    } else {
      s.fileUnusable = true;
      debugPrint("Settings > the settings file %s cannot be read: it is left as it is and the defaults are used\n",
                 path.c_str());
    }
  }
  s.loaded = true;
  s.loadedPath = path;
  s.loadedStamp = stamp;
}

// The store to read from, up to date. Caller holds the mutex.
const Store& readStore(State& s) {
  if (s.memory) return s.memoryStore;
  std::string path = Settings::storeFilePath();
  if (path.empty()) {
    s.fileStore.clear();
    s.loaded = false;
    return s.fileStore;
  }
  refreshFileStore(s, path);
  return s.fileStore;
}

bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The file a write replaces: the store path itself or, when that is a
// symbolic link, the file it finally points to, so that the link stays in
// place (it may lead into a folder the user keeps elsewhere). Empty for a
// link that cannot be followed or a loop of links.
std::string writeTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    char buf[PATH_MAX];
    const ssize_t n = readlink(current.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    const std::string link(buf, static_cast<size_t>(n));
    if (link[0] == '/')
      current = link;
    else
      current = current.substr(0, current.rfind('/') + 1) + link;
  }
  return {};
}

// Replaces the store file with the given contents: temp file, fsync, rename,
// fsync of the folder. Caller holds the mutex and the file lock.
bool writeStoreFile(State& s, const std::string& storePath, const std::string& data) {
  const std::string path = writeTarget(storePath);
  if (path.empty()) return false;
  const std::string folder = path.substr(0, path.rfind('/'));
  std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = writeAll(fd, data) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  if (s.hook) s.hook();
  if (rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

// Applies a change to the store. The change returns Ok when something changed
// and must be saved, anything else to leave the store as it is.
SettingsStatus modify(const std::function<SettingsStatus(Store&)>& change) {
  State& s = state();
  std::lock_guard<ForkSafeMutex> guard(s.mutex);
  if (s.memory) return change(s.memoryStore);

  std::string path = Settings::storeFilePath();
  if (path.empty()) return SettingsStatus::Failed;
  std::string folder = path.substr(0, path.rfind('/'));
  if (!createFolders(folder)) return SettingsStatus::Failed;

  // Serialise writers of every process sharing the file; the read-modify-write
  // below then never loses another process's change.
  // The descriptor is closed (the lock released) however this ends, also
  // when the change runs out of memory.
  struct LockFile {
    int fd;
    ~LockFile() {
      if (fd >= 0) close(fd);
    }
  };
  std::string lockPath = path + ".lock";
  const LockFile lock{open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
  if (lock.fd < 0) return SettingsStatus::Failed;
  while (flock(lock.fd, LOCK_EX) != 0) {
    if (errno != EINTR) return SettingsStatus::Failed;
  }

  refreshFileStore(s, path);
  if (s.fileUnusable) {
    debugPrint("Settings > the settings file %s cannot be read: the change is not stored\n", path.c_str());
    return SettingsStatus::Failed;
  }
  Store updated = s.fileStore;
  SettingsStatus status = change(updated);
  if (status == SettingsStatus::Ok) {
    if (writeStoreFile(s, path, serialise(updated))) {
      s.fileStore = std::move(updated);
      s.loadedStamp = stampOf(path);
    } else {
      status = SettingsStatus::Failed;
    }
  }
  return status;
}

}  // namespace

// ---- Settings ----------------------------------------------------------------

std::string Settings::storeFilePath() {
  const std::string base = userBaseFolder("TVK3_CONFIG_DIR", "config", "XDG_CONFIG_HOME", ".config");
  if (base.empty()) return {};
  return joinPath(base, "Sorvell/Tvk3/settings.store");
}

SettingsStatus Settings::openKey(Hive, std::string_view path, SettingsKey& key) {
  auto normal = normaliseKeyPath(path);
  if (!normal) return SettingsStatus::InvalidArgument;
  State& s = state();
  std::lock_guard<ForkSafeMutex> guard(s.mutex);
  const Store& store = readStore(s);
  if (!normal->empty() && !store.count(fold(*normal))) return SettingsStatus::NotFound;
  key.path_ = *normal;
  key.valid_ = true;
  return SettingsStatus::Ok;
}

SettingsStatus Settings::createKey(Hive, std::string_view path, SettingsKey& key) {
  auto normal = normaliseKeyPath(path);
  if (!normal) return SettingsStatus::InvalidArgument;
  SettingsStatus status = SettingsStatus::Ok;
  bool exists = normal->empty();
  if (!exists) {
    // An existing key is only opened: nothing is written.
    State& s = state();
    std::lock_guard<ForkSafeMutex> guard(s.mutex);
    exists = readStore(s).count(fold(*normal)) > 0;
  }
  if (!exists) {
    status = modify([&](Store& store) {
      if (store.count(fold(*normal))) return SettingsStatus::NotFound;  // nothing to save
      ensureKey(store, *normal);
      return SettingsStatus::Ok;
    });
    if (status == SettingsStatus::NotFound) status = SettingsStatus::Ok;
  }
  if (status != SettingsStatus::Ok) return status;
  key.path_ = *normal;
  key.valid_ = true;
  return SettingsStatus::Ok;
}

void Settings::useMemoryBackend() {
  State& s = state();
  std::lock_guard<ForkSafeMutex> guard(s.mutex);
  s.memory = true;
  s.memoryStore.clear();
}

void Settings::useFileBackend() {
  State& s = state();
  std::lock_guard<ForkSafeMutex> guard(s.mutex);
  s.memory = false;
  s.loaded = false;
}

void Settings::reset() {
  State& s = state();
  std::lock_guard<ForkSafeMutex> guard(s.mutex);
  s.memory = false;
  s.memoryStore.clear();
  s.fileStore.clear();
  s.fileUnusable = false;
  s.loaded = false;
  s.loadedPath.clear();
  s.loadedStamp = {};
  s.hook = nullptr;
}

void Settings::setWriteHook(WriteHook hook) {
  State& s = state();
  std::lock_guard<ForkSafeMutex> guard(s.mutex);
  s.hook = hook;
}

// ---- SettingsKey ---------------------------------------------------------------

SettingsStatus SettingsKey::queryValue(std::string_view name, ValueType* type, void* data,
                                       uint32_t* size) const {
  if (!valid_) return SettingsStatus::InvalidArgument;
  if (data && !size) return SettingsStatus::InvalidArgument;
  State& s = state();
  std::lock_guard<ForkSafeMutex> guard(s.mutex);
  const Store& store = readStore(s);
  auto key = store.find(fold(path_));
  if (key == store.end()) return SettingsStatus::NotFound;
  auto value = key->second.values.find(fold(name));
  if (value == key->second.values.end()) return SettingsStatus::NotFound;
  const std::string& bytes = value->second.bytes;
  uint32_t needed = static_cast<uint32_t>(bytes.size());
  if (type) *type = value->second.type;
  if (!size) return SettingsStatus::Ok;
  if (data && *size < needed) {
    *size = needed;
    return SettingsStatus::MoreData;
  }
  if (data && needed) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return SettingsStatus::Ok;
}

SettingsStatus SettingsKey::setValue(std::string_view name, ValueType type, const void* data,
                                     uint32_t size) {
  if (!valid_ || name.size() > kMaxNameLength || size > kMaxValueSize || (size && !data))
    return SettingsStatus::InvalidArgument;
  {
    // The value stored already: nothing is written (an editor's close sets
    // the same values again and again).
    State& s = state();
    std::lock_guard<ForkSafeMutex> guard(s.mutex);
    const Store& store = readStore(s);
    auto key = store.find(fold(path_));
    if (key != store.end()) {
      auto value = key->second.values.find(fold(name));
      if (value != key->second.values.end() && value->second.type == type &&
          std::string_view(value->second.bytes) == std::string_view(static_cast<const char*>(data), size))
        return SettingsStatus::Ok;
    }
  }
  std::string bytes(static_cast<const char*>(data), size);
  return modify([&](Store& store) {
    // The key may have vanished if another process rewrote the file; a set
    // brings it back, as a live handle would keep it.
    ensureKey(store, path_);
    Key& key = store[fold(path_)];
    Value& value = key.values[fold(name)];
    if (value.name.empty()) value.name = std::string(name);
    value.type = type;
    value.bytes = std::move(bytes);
    return SettingsStatus::Ok;
  });
}

SettingsStatus SettingsKey::deleteValue(std::string_view name) {
  if (!valid_) return SettingsStatus::InvalidArgument;
  return modify([&](Store& store) {
    auto key = store.find(fold(path_));
    if (key == store.end() || key->second.values.erase(fold(name)) == 0)
      return SettingsStatus::NotFound;
    return SettingsStatus::Ok;
  });
}

SettingsStatus SettingsKey::setString(std::string_view name, std::string_view text) {
  std::string bytes(text);
  bytes += '\0';
  if (bytes.size() > kMaxValueSize) return SettingsStatus::InvalidArgument;
  return setValue(name, ValueType::String, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace tvk3::os
