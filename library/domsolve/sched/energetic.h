// Energetic reasoning of the task-filtering engine: over time windows
// bounded by earliest starts and latest ends, the energy the must-run tasks
// are bound to spend inside against the capacity; 0, 1 or 2.
#pragma once

#include <functional>

#include "kernel/dvar.h"
#include "sched/task.h"

int fd_task_energetic(const lv_foreign_env* env, fd_task_state* st, dvar* capacity, int32_t flags);
// Forces the task to spend at least q time units inside [t1, t2).
int fd_task_energetic_overlap(const lv_foreign_env* env, fd_task* t, int64_t q, int64_t t1, int64_t t2);

// The trie over the flexible must-run tasks: one level per sort key, each
// level listing the distinct keys under its parent node in sort order, the
// last level the tasks themselves (their positions in the sorted list).
// Nodes are level-major: node (l, i) at l * nf + i; -1 ends a list.
constexpr int FD_TASK_TRIE_LEVELS = 5;
struct fd_task_trie_node {
  int64_t key;
  int32_t child;
  int32_t next;
};
// The flexible tasks of must[0..nm) into flex, sorted for the end pass
// (orientation 1: keys earliest start, latest end, latest start, energy)
// or the start pass (0: latest end, earliest start, earliest end, energy),
// and the trie over them into nodes (FD_TASK_TRIE_LEVELS x nm); the number
// of flexible tasks.
int32_t fd_task_energetic_trie(fd_task** must, int32_t nm, int orientation, fd_task** flex, fd_task_trie_node* nodes);
// Visits, in list order, the tasks whose key of each level l < 4 lies
// strictly between low[l] and high[l]; each level's list is cut at its
// first key outside, which the sort order makes exact when every level
// tests one side only. Stops when visit answers false.
void fd_task_trie_walk(const fd_task_trie_node* nodes, int32_t nf, const int64_t* low, const int64_t* high,
                       const std::function<bool(int32_t)>& visit);
