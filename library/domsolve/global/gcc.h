// The block of global_cardinality, which its helper reads too.
#pragma once

#include <cstdint>

#include "kernel/dvar.h"
#include "kernel/runtime.h"

struct fd_gcc_block {
  void (*destroy)(void*);
  lv_foreign_env* env;
  fd_termref_slot* refs;  // each variable's, then each count's, then C's attribute and variable
  int32_t n, m, costs, unused;
  // The stamp of the state version the reduced costs belong to (-1: none).
  int64_t saved_stamp;
  int64_t* value;       // the m values, ascending
  int64_t* cost;        // cost[i * m + j] of Xi = vj (costs only)
  int64_t* reduced[2];  // per flow: the reduced cost of each (variable, value) pair at the last call
  int64_t best[2];      // the least and the greatest total cost at the last call
  int32_t* var_order;   // variable numbers, the active ones first
  int32_t* val_order;   // value numbers, likewise
  int32_t* assign[2];   // per flow: each variable's value number, or -1
  uint8_t* single;      // whether the variable had one value left at its last call
  dvar* x;              // n variables
  dvar* count;          // m count variables
  dvar* cost_var;       // C (costs only)
};
