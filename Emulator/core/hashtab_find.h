// A lookup in a keyed switch table that never inserts, inline for the
// lookups a hot loop makes (a restore's relocation table).
#pragma once

#include "core/hashtab.h"

// The entry holding key, or null: the entry incore_gethash finds when the
// table holds the key, probed the same way without a call.
inline lv_hash_entry* lv_keytab_find(lv_keytab* table, uint64_t key) {
  uint64_t mask = table->mask;
  uint64_t offset = lv_hash_word(key) & mask;
  char* entries = reinterpret_cast<char*>(lv_keytab_entries(table));
  for (uint64_t i = 1; i <= mask / 16 + 1; i++) {
    auto* e = reinterpret_cast<lv_hash_entry*>(entries + offset);
    if (e->key == key) return e;
    if (e->key == 0) return nullptr;
    offset = (offset + 16 * i) & mask;
  }
  return nullptr;
}
