// Reading installation values from the configuration files.
#include "core/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "core/host.h"
#include "core/memory.h"

namespace {

// Files larger than this are not configuration files: they hold no values.
constexpr size_t MAX_FILE_BYTES = 1 << 20;
constexpr const char* FILE_TAIL = "lorvika/" LV_HOST_VERSION ".conf";

bool join(char* buffer, size_t size, const char* a, const char* b, const char* c) {
  int n = std::snprintf(buffer, size, "%s%s%s", a, b, c);
  return n > 0 && static_cast<size_t>(n) < size;
}

// The whole file as a NUL-terminated text from the C heap (the settings
// readers run before the memory manager starts), or null.
char* read_file(const char* path, size_t* length) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
  char* text = nullptr;
  if (size >= 0 && static_cast<size_t>(size) <= MAX_FILE_BYTES && std::fseek(f, 0, SEEK_SET) == 0)
    text = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
  if (text != nullptr) {
    *length = std::fread(text, 1, static_cast<size_t>(size), f);
    text[*length] = 0;
  }
  std::fclose(f);
  return text;
}

// What a root's file held when it was last read: a start-up looks up some
// thirty settings, each in both files, and reading the files again for each
// was two failed opens (or two reads) a lookup. A file is read again when
// its root names another path (the environment changed) or after
// lv_registry_reload.
struct snapshot {
  bool taken;
  char path[4096];
  char* text;  // null: no file
  size_t length;
};

std::mutex snapshots_lock;
snapshot snapshots[2];  // the current user's, the machine's

// The snapshot of the root's file, or null when the root has none; called
// with snapshots_lock held.
const snapshot* snapshot_of(int root) {
  char file[sizeof snapshot::path];
  if (!lv_registry_file(root, file, sizeof file)) return nullptr;
  snapshot& s = snapshots[root == LV_ROOT_CURRENT_USER ? 0 : 1];
  if (s.taken && std::strcmp(s.path, file) == 0) return &s;
  std::free(s.text);
  std::memcpy(s.path, file, sizeof file);
  s.length = 0;
  s.text = read_file(file, &s.length);
  s.taken = true;
  return &s;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Whether [start, end) with blanks dropped equals the key: components, then
// the name, joined by '/'.
bool key_matches(const char* start, const char* end, const char* const* path, const char* name) {
  while (start < end && blank(*start)) start++;
  while (end > start && blank(end[-1])) end--;
  const char* p = start;
  for (const char* const* c = path; *c != nullptr; c++) {
    size_t n = std::strlen(*c);
    if (static_cast<size_t>(end - p) < n + 1 || std::memcmp(p, *c, n) != 0 || p[n] != '/') return false;
    p += n + 1;
  }
  size_t n = std::strlen(name);
  return static_cast<size_t>(end - p) == n && std::memcmp(p, name, n) == 0;
}

// The value of the key in the file's text: its start, with its length in
// *n; null when the file has no line for the key.
const char* find_value(char* text, size_t length, const char* const* path, const char* name, size_t* n) {
  for (char* line = text; line < text + length;) {
    char* end = static_cast<char*>(std::memchr(line, '\n', static_cast<size_t>(text + length - line)));
    if (end == nullptr) end = text + length;
    char* first = line;
    while (first < end && blank(*first)) first++;
    char* equals = static_cast<char*>(std::memchr(first, '=', static_cast<size_t>(end - first)));
    if (first < end && *first != '#' && equals != nullptr && key_matches(first, equals, path, name)) {
      char* v = equals + 1;
      char* v_end = end;
      while (v < v_end && blank(*v)) v++;
      while (v_end > v && blank(v_end[-1])) v_end--;
      *n = static_cast<size_t>(v_end - v);
      return v;
    }
    line = end + 1;
  }
  return nullptr;
}

// The installation key of this version.
const char* const INSTALLATION_KEY[] = {"SOFTWARE", "VESK", "Lorvika", LV_HOST_VERSION, nullptr};

}  // namespace

bool lv_registry_file(int root, char* buffer, size_t size) {
  if (root == LV_ROOT_LOCAL_MACHINE) return join(buffer, size, "/etc/", FILE_TAIL, "");
  if (root != LV_ROOT_CURRENT_USER) return false;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return join(buffer, size, config, "/", FILE_TAIL);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == 0) return false;
  return join(buffer, size, home, "/.config/", FILE_TAIL);
}

char* lv_registry_get_by_root(int root, const char* const* path, const char* name) {
  if (path == nullptr || name == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(snapshots_lock);
  const snapshot* s = snapshot_of(root);
  if (s == nullptr || s->text == nullptr) return nullptr;
  size_t n = 0;
  const char* v = find_value(s->text, s->length, path, name, &n);
  char* value = v != nullptr ? static_cast<char*>(LV_malloc(n + 1)) : nullptr;
  if (value != nullptr) {
    std::memcpy(value, v, n);
    value[n] = 0;
  }
  return value;
}

char* lv_registry_value(const char* name, char* buffer, size_t size) {
  if (name == nullptr || buffer == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(snapshots_lock);
  for (int root : {LV_ROOT_CURRENT_USER, LV_ROOT_LOCAL_MACHINE}) {
    const snapshot* s = snapshot_of(root);
    if (s == nullptr || s->text == nullptr) continue;
    size_t n = 0;
    const char* v = find_value(s->text, s->length, INSTALLATION_KEY, name, &n);
    if (v == nullptr) continue;
    if (n + 1 > size) return nullptr;
    std::memcpy(buffer, v, n);
    buffer[n] = 0;
    return buffer;
  }
  return nullptr;
}

void lv_registry_reload() {
  std::lock_guard<std::mutex> hold(snapshots_lock);
  for (snapshot& s : snapshots) {
    std::free(s.text);
    s = snapshot{};
  }
}
