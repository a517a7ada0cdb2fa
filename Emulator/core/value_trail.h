// Value-trail entries: three trail words {term, old value, stamp} that put a
// heap cell's old contents back on backtracking. Plain entries are
// references or 0, so an entry's first word, a structure or a list pointer,
// tells it from them, and its last word, a small integer, tells it when the
// trail is read downwards.
//   A mutable's entry: the '$mutable'/2 structure, its old value and old
//   stamp (the trail position of the mutable's previous entry, >= 0).
//   An argument entry (setarg/3): the compound term, the argument's old
//   value and minus the argument's number (< 0).
#pragma once

#include <cstdint>

#include "core/term.h"

inline bool lv_value_entry_start(lv_term v) { return lv_is_struct(v) || lv_is_list(v); }

inline bool lv_argument_entry(const lv_term* entry) { return lv_small_value(entry[2]) < 0; }

// The cell of argument i (from 1) of a compound term.
inline lv_term* lv_argument_cell(lv_term compound, int64_t i) {
  return lv_is_list(compound) ? lv_list_cells(compound) + (i - 1) : lv_struct_cells(compound) + i;
}

// The cell an argument entry restores.
inline lv_term* lv_argument_entry_cell(const lv_term* entry) {
  return lv_argument_cell(entry[0], -lv_small_value(entry[2]));
}
