// A task's E = S + D where two of the three are kept equal up to a
// constant (coreferenced, as unifications and binary equations leave
// them): with E = S + K, D is K; with E = D + K, S is K. A resource
// propagator holds each place's domain as a record of its own, on which
// E = S + D alone moves the bounds only a step a round towards the
// contradiction or the value (up to the integer limit over unbounded
// domains). S and D kept equal give no single value and are left alone.
#pragma once

#include "kernel/dvar.h"

// Narrows the records s, d, e of one task: -1 failure, 1 a record
// changed, 0 none.
int fd_task_coreferenced_places(const lv_foreign_env* env, dvar* s, dvar* d, dvar* e);
