// The native-code statistics: counters of assemblies, passes, failures,
// code blocks and compile time, each with its key and description, and the
// glue routines that entry switching and the assembler name often.
#pragma once

#include <cstdint>

// The counters, in the order they are listed.
struct lv_jit_counters {
  uint64_t njitted;
  uint64_t njitted_iter[9];  // assemblies that took 1 ... 9 passes
  uint64_t njitted_iter_x;   // more than 9 passes
  uint64_t njitted_iter_max;
  uint64_t n_jit_failures;
  uint64_t n_checkalloc_code;
  uint64_t n_checkalloc_code_used;
  uint64_t jit_compile_last_start_time;
  uint64_t jit_compile_total_time;
  uint64_t jit_compile_pred_entry_count;
  uint64_t jit_compile_pred_exit_count;
};
extern lv_jit_counters lv_jit_stats;

constexpr int LV_JIT_STAT_COUNT = 19;
struct lv_jit_stat_entry {
  const char* key;
  const char* description;
  uint64_t value;
};
// Entry i of the statistics table (0 <= i < LV_JIT_STAT_COUNT).
lv_jit_stat_entry lv_jit_stat(int i);
// Counts an assembly of `passes` passes.
void lv_jit_count_passes(int64_t passes, bool succeeded);

// Prints the statistics, one line per entry, to the user error stream.
void lv_jit_print_stats();

// The clause count from which $jit_above_threshold holds (LV_JIT_CLAUSE_LIMIT,
// read at start-up).
extern uint64_t lv_jit_clause_limit;

// Start-up: fills the glue address cache, zeroes the counters and reads the
// clause limit. 1.
int lv_jit_init_glue_refs();
// Shutdown: frees the heads of dropped code blocks.
void lv_jit_shutdown();

// The cached glue addresses.
struct lv_jit_glue_refs {
  uint64_t retry[10], retryn, trust[10], trustn;
  uint64_t c, nodebug_call, call_n, nonjit, shunt_link, restore_link, fail_nonjit;
};
extern lv_jit_glue_refs lv_jit_glue;

struct lv_worker;
// Shutdown: the statistics when the setting LV_JIT_PRINT_STATS is yes.
void lv_jit_print_stats_at_exit(lv_worker* w);
