// Sub-tour elimination for all_distinct over successor variables: variable
// j (0-based) is node j+1 and its value the node that follows it. Mode 1:
// one circuit through all n nodes; mode 2: one circuit through some of
// them, the others their own successors.
#pragma once

#include "global/distinct.h"
#include "kernel/memory.h"

// One round over all n variables of the block (the retired ones are
// fixed): 1 something was pruned (run the matching again), 2 nothing to
// do, 4 failure. Every domain lies within 1..n.
int fd_circuit_prune(const lv_foreign_env* env, fd_distinct_block* b, int mode, int32_t live);

// The test of one component of the value graph in a successor mode: s the
// component's values as nodes (value - 1), x the nodes of the variables
// matched to them, size of each; the component reaches no free value, so
// those variables take only its values. Mode 1: the variables closing on
// themselves form a sub-tour (failure); with one of them outside s, they
// form a chain that must not close early (a pair variable, value to remove
// is added to pending). Mode 2: a closed set is either the circuit or all
// self-loops (the variables to fix to their own number are added). mark:
// n zeroed ints, left zeroed. False on failure.
bool fd_circuit_component(const lv_foreign_env* env, fd_distinct_block* b, int mode, const int64_t* s, const int64_t* x,
                          int64_t size, fd_words* pending, int32_t* mark);
// Applies the pending list: 1 something changed, 2 nothing, 4 failure.
int fd_circuit_apply(const lv_foreign_env* env, fd_distinct_block* b, int mode, const fd_words* pending);
