// The saved state linked into the running program.
#include "store/state_trust.h"

#include <cstdint>
#include <cstring>

#include "core/init_state.h"
#include "core/memory.h"
#include "streams/linked_resources.h"

namespace {

constexpr char RESOURCE_URL[] = "URL:x-lorvika-resource:";

}  // namespace

bool lv_state_linked_into_program(const char* file, const uint8_t** linked, uint64_t* linked_length) {
  if (lv_prolog_initialized() || file == nullptr ||
      std::strncmp(file, RESOURCE_URL, sizeof RESOURCE_URL - 1) != 0)
    return false;
  // The name the resource layer looks up, and what it finds under it: the
  // bytes the restore will read.
  const char* name = std::strrchr(file, ':') + 1;
  const uint8_t* bytes = nullptr;
  int64_t length = 0;
  int64_t stamp = 0;
  if (lv_find_named_resource(name, &bytes, &length, &stamp) == 0) return false;
  // They must be the payload of the main program's own table entry.
  const lv_module_resource* table = lv_program_resource_table();
  char* upper = table != nullptr ? lv_resource_name_upper(name) : nullptr;
  if (upper == nullptr) return false;
  bool own = false;
  for (const lv_module_resource* r = table; r->name != nullptr && !own; r++) {
    const uint8_t* payload = nullptr;
    int64_t n = 0;
    own = std::strcmp(r->name, upper) == 0 &&
          lv_resource_container(r->data, r->size, &payload, &n, &stamp) != 0 && payload == bytes && n == length;
  }
  LV_free(upper);
  if (own && linked != nullptr) *linked = bytes;
  if (own && linked_length != nullptr) *linked_length = static_cast<uint64_t>(length);
  return own;
}
