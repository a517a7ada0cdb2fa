// The bounds pass of the bounds-consistent all-different propagators: every
// live variable's minimum and maximum narrowed past the Hall intervals of
// the others, with path-compressed tree and Hall links over the ranked
// bounds (linear after the sorts).
#pragma once

#include <cstdint>

#include "kernel/dvar.h"
#include "kernel/runtime.h"

// One pass over d[order[0..live)]: -1 failure, 1 a new bound fell into a
// hole of its domain (the narrowing moved further than the pass assumed:
// run it again), 0 done.
int fd_bounds_alldiff_pass(const lv_foreign_env* env, dvar* d, const int32_t* order, int32_t live);
