// Resource profiles: a step function over one integer axis, kept as an
// ascending list of disjoint segments [start, end) with a non-zero height
// (gaps have height 0). Rectangles are added with positive or negative
// heights. Segments are scratch data of one propagator run: they come from
// the engine's number stack and are recycled through the solver state's
// free list, which fd_profile_init empties at the start of every run.
#pragma once

#include <cstdint>

#include "kernel/runtime.h"

struct fd_profile_segment {
  int64_t start;  // first point covered
  int64_t end;    // first point no longer covered
  int64_t height;
  fd_profile_segment* next;
};
using fd_profile = fd_profile_segment*;

void fd_profile_init(const lv_foreign_env* env);
inline fd_profile fd_profile_empty() { return nullptr; }
fd_profile_segment* fd_profile_node_new(const lv_foreign_env* env, int64_t start, int64_t end, int64_t height,
                                        fd_profile_segment* next);
// Hands every segment of the profile back to the free list.
void fd_profile_free(const lv_foreign_env* env, fd_profile p);
// The profile plus height on [start, end) (start < end). Consumes p.
fd_profile fd_profile_add(const lv_foreign_env* env, fd_profile p, int64_t start, int64_t end, int64_t height);
fd_profile fd_profile_copy(const lv_foreign_env* env, fd_profile p);
int64_t fd_profile_height_at(fd_profile p, int64_t t);
// The largest height of a segment meeting [from, to); 0 when smaller.
int64_t fd_profile_max_height(fd_profile p, int64_t from, int64_t to);
// 1 when every height is at most limit.
int fd_profile_fits(fd_profile p, int64_t limit);
// 0 for null; otherwise the segment's fields and 1.
int fd_profile_next_segment(const fd_profile_segment* s, int64_t* start, int64_t* end, int64_t* height,
                            fd_profile_segment** next);
