// When predicates become native: the mode of the native-code policy, the
// call count at which a counted predicate is handed to the native compiler,
// and the built-in behind the native_code flag.
#pragma once

#include <cstdint>

#include "core/worker.h"

enum lv_native_mode : int {
  LV_NATIVE_OFF = 0,  // nothing is compiled and the emulator enters no native code
  LV_NATIVE_HOT = 1,  // predicates are compiled once their call count reaches the limit
  LV_NATIVE_ALL = 2,  // predicates are compiled at their first call
};

extern lv_native_mode lv_native_mode_now;

// Switches the policy: counting starts or stops on every predicate whose
// compiled clauses native code can take. Modes other than off need native
// code to be able to run (executable memory, the glue): false otherwise.
bool lv_native_set_mode(lv_native_mode mode);

// Sets the policy before any predicate record exists (start-up) or once
// they are all going (shutdown): whether native code can run, and the mode
// (off when it cannot).
void lv_native_policy_init(bool can_run, lv_native_mode mode);

// Whether the emulator enters the native code of a predicate.
inline bool lv_native_entry_open() { return lv_native_mode_now != LV_NATIVE_OFF; }

// The call count at which a counted predicate goes to the native compiler
// under hot when the engine's limit (LV_JIT_COUNTER_LIMIT) is 0, its
// default. Chosen by instruction counts: at 10,000 the benchmark programs
// consulted from source run 5% faster than at 100,000 (geometric mean; the
// parser 28%, its grammar rules being called a few ten thousand times) and
// as fast as at 1,000, and a session that loads the constraint library and
// solves two puzzles runs 2% faster than at 1,000, where library
// predicates called a few thousand times are compiled without paying for
// it, and 7% faster than at 100,000 (which runs it slower than emulated).
constexpr uint64_t LV_NATIVE_HOT_CALLS = 10000;

// The call count at which a counted predicate goes to the native compiler:
// 0 under all (its first call), the engine's limit under hot, or
// LV_NATIVE_HOT_CALLS when that is 0. Inline: every counted call reads it.
inline uint64_t lv_native_count_limit(const lv_worker* w) {
  if (lv_native_mode_now == LV_NATIVE_ALL) return 0;
  return w->jit_counter_limit != 0 ? w->jit_counter_limit : LV_NATIVE_HOT_CALLS;
}

// The mode a start-up setting names: "no" off, "all" all, anything else hot.
lv_native_mode lv_native_mode_of_setting(const char* text);

// $native_code(Old, New): Old the mode's name; New unbound keeps it, an
// atom off, hot or all sets it (fails for another term or when native
// code cannot run).
int prolog_native_code(lv_worker* w);
