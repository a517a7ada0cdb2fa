// The native-code statistics and the glue address cache.
#include "jit/jit_stats.h"

#include <cstdio>
#include <cstring>

#include "core/atoms.h"
#include "core/settings.h"
#include "jit/glue_table.h"
#include "streams/diagnostics.h"

// Holds the native-code counters and the glue addresses that other code reads directly.
// lv_jit_init_glue_refs must run before an entry stub is written, since the cached addresses are
// zero until then, and before anything is counted, since it clears the counters. Counts then
// gather in lv_jit_stats, and a table of rows ties each key and description to a counter.
// lv_jit_stat reads through that table at the moment of the call, and printing goes through
// lv_jit_stat, so the listing follows the row order.
lv_jit_counters lv_jit_stats;
lv_jit_glue_refs lv_jit_glue;
uint64_t lv_jit_clause_limit = 1024;

// A glue routine outside the table of named ones.
extern "C" void native_call_n();

namespace {

// A row finds its value in one of two ways: through the member pointer, or, when that is null,
// through the pass number, which must then be 1 to 9.
struct stat_row {
  const char* key;
  const char* description;
  uint64_t lv_jit_counters::*field;  // or null for the pass counts
  int pass;                          // 1 ... 9 for njitted_iter_N
};

// Rows and LV_JIT_STAT_COUNT must change together. With too few rows the rest would be
// zero-filled, and a null field with pass 0 makes lv_jit_stat index the pass counts at -1.
const stat_row rows[LV_JIT_STAT_COUNT] = {
    {"njitted", "Total number of procedures jitted", &lv_jit_counters::njitted, 0},
    {"njitted_iter_1", "Total number of procedures jitted, needing 1 iterations", nullptr, 1},
    {"njitted_iter_2", "Total number of procedures jitted, needing 2 iterations", nullptr, 2},
    {"njitted_iter_3", "Total number of procedures jitted, needing 3 iterations", nullptr, 3},
    {"njitted_iter_4", "Total number of procedures jitted, needing 4 iterations", nullptr, 4},
    {"njitted_iter_5", "Total number of procedures jitted, needing 5 iterations", nullptr, 5},
    {"njitted_iter_6", "Total number of procedures jitted, needing 6 iterations", nullptr, 6},
    {"njitted_iter_7", "Total number of procedures jitted, needing 7 iterations", nullptr, 7},
    {"njitted_iter_8", "Total number of procedures jitted, needing 8 iterations", nullptr, 8},
    {"njitted_iter_9", "Total number of procedures jitted, needing 9 iterations", nullptr, 9},
    {"njitted_iter_x", "Total number of procedures jitted, needing >  9 iterations", &lv_jit_counters::njitted_iter_x, 0},
    {"njitted_iter_max", "Maximum number of iterations needed for any procedures (successfully) jitted",
     &lv_jit_counters::njitted_iter_max, 0},
    {"n_jit_failures", "Total number of failures to jit (-DLV_QUIET_JIT_FAIL=no to trap).",
     &lv_jit_counters::n_jit_failures, 0},
    {"n_checkalloc_code", "Number of JIT code blocks allocated", &lv_jit_counters::n_checkalloc_code, 0},
    {"n_checkalloc_code_used", "Number of JIT code blocks in use", &lv_jit_counters::n_checkalloc_code_used, 0},
    {"jit_compile_last_start_time", "Last JIT start time", &lv_jit_counters::jit_compile_last_start_time, 0},
    {"jit_compile_total_time", "Total time in JIT compiler", &lv_jit_counters::jit_compile_total_time, 0},
    {"jit_compile_pred_entry_count", "Number of (non-recursive) calls to JIT compiler",
     &lv_jit_counters::jit_compile_pred_entry_count, 0},
    {"jit_compile_pred_exit_count", "Number of (non-recursive) returns from JIT compiler",
     &lv_jit_counters::jit_compile_pred_exit_count, 0},
};

// Gives 0 when the name has no atom, without asking the glue table.
uint64_t glue_named(const char* name) {
  lv_term atom = lv_atom_from_text(name, LV_ATOM_FIND);
  return atom != 0 ? lv_glue_address(atom) : 0;
}

}  // namespace

// The index is not checked, so the caller must keep it within the table.
lv_jit_stat_entry lv_jit_stat(int i) {
  const stat_row& r = rows[i];
  uint64_t v = r.field != nullptr ? lv_jit_stats.*r.field : lv_jit_stats.njitted_iter[r.pass - 1];
  return {r.key, r.description, v};
}

// Failed assemblies are counted by passes too: 3 passes raise njitted_iter[2], 12 raise
// njitted_iter_x, and 0 or fewer raise neither. The njitted total is left to the caller.
void lv_jit_count_passes(int64_t passes, bool succeeded) {
  if (passes >= 1 && passes <= 9)
    lv_jit_stats.njitted_iter[passes - 1]++;
  else if (passes > 9)
    lv_jit_stats.njitted_iter_x++;
  // Only a successful assembly can raise the maximum, so a failed one with many passes shows up in
  // the counts alone.
  if (succeeded && static_cast<uint64_t>(passes) > lv_jit_stats.njitted_iter_max)
    lv_jit_stats.njitted_iter_max = static_cast<uint64_t>(passes);
}

void lv_jit_print_stats() {
  for (int i = 0; i < LV_JIT_STAT_COUNT; i++) {
    lv_jit_stat_entry e = lv_jit_stat(i);
    lv_ttyprintf("%-28s %10lld\t%s\n", e.key, static_cast<long long>(e.value), e.description);
  }
  lv_ttyflush();
}

// Each address is stored as looked up, so a routine that is not found leaves 0 in its slot and the
// result is still 1.
int lv_jit_init_glue_refs() {
  char name[32];
  for (int i = 0; i < 10; i++) {
    std::snprintf(name, sizeof name, "native_retry%d", i);
    lv_jit_glue.retry[i] = glue_named(name);
    std::snprintf(name, sizeof name, "native_trust%d", i);
    lv_jit_glue.trust[i] = glue_named(name);
  }
  lv_jit_glue.retryn = glue_named("native_retryn");
  lv_jit_glue.trustn = glue_named("native_trustn");
  lv_jit_glue.c = glue_named("native_c");
  lv_jit_glue.nodebug_call = glue_named("native_nodebug_call");
  // Taken straight from the linked symbol, because a lookup by name would not find it.
  lv_jit_glue.call_n = reinterpret_cast<uint64_t>(&native_call_n);
  lv_jit_glue.nonjit = glue_named("native_nonjit");
  lv_jit_glue.shunt_link = glue_named("native_shunt_link");
  lv_jit_glue.restore_link = glue_named("native_restore_link");
  lv_jit_glue.fail_nonjit = glue_named("native_fail_nonjit");
  // Clears the counters only; the glue addresses just stored stay.
  std::memset(&lv_jit_stats, 0, sizeof lv_jit_stats);
  lv_jit_clause_limit = lv_getenv_int_suffixed("LV_JIT_CLAUSE_LIMIT", 1024, 0);
  return 1;
}

void lv_jit_print_stats_at_exit(lv_worker*) {
  if (lv_getenv_yes_no("LV_JIT_PRINT_STATS", 0) == 1) lv_jit_print_stats();
}
