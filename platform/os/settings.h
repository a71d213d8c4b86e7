// Per-user settings store: a small hierarchical key/value store with the
// semantics of the registry hive the plug-in keeps its settings in.
//
// Keys are backslash-separated paths ("Software\\Sorvell\\Tvk3\\settings")
// under a hive; key and value names compare without regard to ASCII case.
// Values are typed byte strings. A query copies the stored bytes into the
// caller's buffer and never writes past the given size.
//
// Backend: one file, <config>/Sorvell/Tvk3/settings.store, where <config> is
// $TVK3_CONFIG_DIR, else $TVK3_TEST_ROOT/config, else $XDG_CONFIG_HOME, else
// ~/.config. The file is (re)loaded lazily whenever it changed on disk, and
// every change is written atomically (temp file + fsync + rename) under an
// advisory lock, so several processes may share it and a crash never leaves a
// half-written file. A symbolic link in place of the file stays: writes go to
// the file it points to. A file that cannot be read or parsed reads as empty
// (the defaults) and is never replaced: changes are refused (Failed) and the
// debug output says so. Tests may switch to an in-memory backend.
//
// UI thread only (never the audio thread); all calls are serialised by a mutex.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tvk3::os {

enum class Hive { CurrentUser };

// Value types; the numbers are the registry's.
enum class ValueType : uint32_t {
  None = 0,
  String = 1,  // REG_SZ: narrow text; the stored bytes are returned as written
  Binary = 3,  // REG_BINARY
  Dword = 4,   // REG_DWORD: 4 bytes, machine byte order
};

enum class SettingsStatus {
  Ok,
  NotFound,        // key or value missing
  MoreData,        // caller's buffer too small; *size holds the needed size
  InvalidArgument, // null size pointer, over-long name or value, invalid key ...
  Failed,          // backend failure (cannot create folder, write, ...)
};

// A handle to an open key. Cheap to copy; holds the key's path only, so it
// stays usable as long as the key exists.
class SettingsKey {
 public:
  SettingsKey() = default;
  bool valid() const { return valid_; }
  const std::string& path() const { return path_; }

  // Like RegQueryValueEx: *size is the buffer size on input and the stored
  // size on output. data may be null to ask only for the size (and type).
  // When the buffer is too small: MoreData, *size = needed, buffer untouched.
  // type may be null.
  SettingsStatus queryValue(std::string_view name, ValueType* type, void* data,
                            uint32_t* size) const;

  // Stores (replaces) a value; the name keeps the spelling of the first write.
  // The empty name is the key's default value. At most 1 MiB of data.
  SettingsStatus setValue(std::string_view name, ValueType type, const void* data,
                          uint32_t size);
  SettingsStatus deleteValue(std::string_view name);

  // Conveniences over setValue.
  SettingsStatus setBinary(std::string_view name, const void* data, uint32_t size) {
    return setValue(name, ValueType::Binary, data, size);
  }
  SettingsStatus setDword(std::string_view name, uint32_t value) {
    return setValue(name, ValueType::Dword, &value, sizeof value);
  }
  // Stores the text's bytes followed by one zero byte (REG_SZ as narrow text).
  SettingsStatus setString(std::string_view name, std::string_view text);

 private:
  friend class Settings;
  std::string path_;
  bool valid_ = false;
};

class Settings {
 public:
  // Opens an existing key; NotFound when it does not exist (key untouched).
  static SettingsStatus openKey(Hive hive, std::string_view path, SettingsKey& key);
  // Opens a key, creating it and its parents when missing.
  static SettingsStatus createKey(Hive hive, std::string_view path, SettingsKey& key);

  // Tests: switch to an empty in-memory store / back to the file store.
  static void useMemoryBackend();
  static void useFileBackend();
  // Drops the in-memory store and every cached state; back to the file store.
  static void reset();

  // The settings file of the current environment (empty when none can be had).
  static std::string storeFilePath();

  // Test hook: when set, called after the temp file is written and synced and
  // before it replaces the store file (a forked test child may _exit here).
  using WriteHook = void (*)();
  static void setWriteHook(WriteHook hook);
};

}  // namespace tvk3::os
