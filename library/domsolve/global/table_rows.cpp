// Reading the rows of a table (a list of lists of integers) in one pass,
// for the library's checks and choices over large relations.
//
// $fd_table_small_rows(+Rows, +K, -Ok): Ok is 1 when Rows is a proper list
// of proper lists of K small integers each, else 0 (the library then walks
// the rows itself to report what is wrong).
//
// $fd_table_distinct(+Rows, +C, -N): N is the number of distinct values in
// column C (from 0) of Rows; -1 when Rows is no proper list or a row has
// no small integer there.
#include "kernel/foreign_predicates.h"
#include "kernel/memory.h"
#include "kernel/term_helpers.h"

namespace {

// The value in column c of a row of small integers, false when the row is
// shorter or holds anything else there.
bool column_value(lv_term row, int64_t c, int64_t* out) {
  row = fd_deref(row);
  for (int64_t i = 0; i < c && fd_is_list(row); i++) row = fd_deref(fd_list_cells(row)[1]);
  if (!fd_is_list(row)) return false;
  lv_term v = fd_deref(fd_list_cells(row)[0]);
  if (!fd_is_small(v)) return false;
  *out = fd_small_value(v);
  return true;
}

}  // namespace

int64_t fd_table_small_rows(lv_foreign_env* env, fd_t rows, fd_w k) {
  lv_term list = fd_termref(env, rows);
  if (k < 0 || fd_proper_length(list) < 0) return 0;
  for (list = fd_deref(list); fd_is_list(list); list = fd_deref(fd_list_cells(list)[1])) {
    lv_term row = fd_deref(fd_list_cells(list)[0]);
    for (int64_t i = 0; i < k; i++, row = fd_deref(fd_list_cells(row)[1]))
      if (!fd_is_list(row) || !fd_is_small(fd_deref(fd_list_cells(row)[0]))) return 0;
    if (row != FD_NIL) return 0;
  }
  return 1;
}

int64_t fd_table_distinct(lv_foreign_env* env, fd_t rows, fd_w c) {
  lv_term list = fd_termref(env, rows);
  int64_t n = fd_proper_length(list);
  if (c < 0 || n < 0) return -1;
  auto* values = static_cast<int64_t*>(fd_malloc(env, static_cast<size_t>(n + 1) * sizeof(int64_t)));
  int64_t j = 0;
  for (list = fd_deref(list); fd_is_list(list); list = fd_deref(fd_list_cells(list)[1]))
    if (!column_value(fd_list_cells(list)[0], c, &values[j++])) {
      fd_free(env, values);
      return -1;
    }
  int64_t distinct = 0;
  int64_t lo = n > 0 ? values[0] : 0, hi = lo;
  for (j = 1; j < n; j++) {
    lo = values[j] < lo ? values[j] : lo;
    hi = values[j] > hi ? values[j] : hi;
  }
  // Values within a span of at most 64 per row (the usual column): counted
  // on a bit set of the span, in one pass; else sorted.
  uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
  if (n > 0 && span / 64 < static_cast<uint64_t>(n)) {
    size_t words = static_cast<size_t>(span / 64 + 1);
    auto* seen = static_cast<uint64_t*>(fd_malloc(env, words * sizeof(uint64_t)));
    for (size_t k = 0; k < words; k++) seen[k] = 0;
    for (j = 0; j < n; j++) {
      uint64_t i = static_cast<uint64_t>(values[j]) - static_cast<uint64_t>(lo);
      uint64_t bit = uint64_t{1} << (i & 63);
      distinct += (seen[i >> 6] & bit) == 0;
      seen[i >> 6] |= bit;
    }
    fd_free(env, seen);
  } else {
    fd_sort_longs(env, values, n);
    for (j = 0; j < n; j++)
      if (j == 0 || values[j] != values[j - 1]) distinct++;
  }
  fd_free(env, values);
  return distinct;
}
