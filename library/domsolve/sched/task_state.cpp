// The engine's working state: one buffer carved into the arrays of a call.
#include "sched/task.h"

#include "kernel/quicksort.h"

namespace {

// Rounds a byte count up to whole words.
constexpr int64_t words(int64_t bytes) { return (bytes + 7) & ~int64_t{7}; }

}  // namespace

// One reservation holds the header and the fifteen arrays behind it, so no array can be released
// by itself. Of the arrays only id_pos is filled here; the others must be written before they are
// read.
fd_task_state* fd_task_state_new(const lv_foreign_env* env, fd_task* tasks, int32_t n, int32_t m, int32_t flags,
                                 fd_scratch* slot) {
  const int64_t N = n;
  // A task adds two events to a profile, so 2N + 1 steps and an end marker suffice there.
  // fd_task_others_profile may add a step at each end of its cut, which makes 2N + 4: three tasks
  // get room for 10.
  const int64_t steps = 2 * N + 4;
  int64_t size = words(sizeof(fd_task_state));
  // Sizes are rounded up to whole words, 13 bytes to 16, so that each array starts a multiple of 8
  // bytes from the start of the buffer.
  const int64_t sizes[] = {
      words(5 * N * static_cast<int64_t>(sizeof(fd_task_event))),
      words(5 * N * static_cast<int64_t>(sizeof(fd_task_event*))),
      words(steps * static_cast<int64_t>(sizeof(fd_task_profile_step))),
      words(steps * static_cast<int64_t>(sizeof(fd_task_profile_step))),
      words(steps * 8),
      words(static_cast<int64_t>(m) * 4),
      words((2 * N + 1) * static_cast<int64_t>(sizeof(fd_tl_node))),
      words(N * 8),
      words(N * 8),
      words(N * 8),
      words(N * 4),
      words(N * 8),
      words(N * 8),
      words(N * 8),
      words(N * N),
  };
  for (int64_t s : sizes) size += s;
  char* p = static_cast<char*>(fd_scratch_reserve(env, size, slot));
  auto* st = reinterpret_cast<fd_task_state*>(p);
  *st = fd_task_state{};
  st->n = n;
  st->m = m;
  st->flags = flags;
  st->tasks = tasks;
  char* q = p + words(sizeof(fd_task_state));
  int k = 0;
  // Hands out the arrays by position in sizes[]. A new array needs its size and its take() at the
  // same place in both lists, or the arrays after it get the wrong lengths.
  auto take = [&q, &k, &sizes]() {
    char* r = q;
    q += sizes[k++];
    return r;
  };
  st->events = reinterpret_cast<fd_task_event*>(take());
  st->event_ptrs = reinterpret_cast<fd_task_event**>(take());
  st->profile = reinterpret_cast<fd_task_profile_step*>(take());
  st->others = reinterpret_cast<fd_task_profile_step*>(take());
  st->times = reinterpret_cast<int64_t*>(take());
  st->id_pos = reinterpret_cast<int32_t*>(take());
  st->tree.nodes = reinterpret_cast<fd_tl_node*>(take());
  st->est_list = reinterpret_cast<fd_task**>(take());
  st->lct_list = reinterpret_cast<fd_task**>(take());
  st->scratch_list = reinterpret_cast<fd_task**>(take());
  st->tree.rank_node = reinterpret_cast<int32_t*>(take());
  st->new_est = reinterpret_cast<int64_t*>(take());
  st->new_end = reinterpret_cast<int64_t*>(take());
  st->degree = reinterpret_cast<int64_t*>(take());
  st->incompatible = reinterpret_cast<uint8_t*>(take());
  for (int32_t i = 0; i < m; i++) st->id_pos[i] = -1;
  // From the back, so that of two tasks with one id the lower position wins.
  for (int32_t i = n - 1; i >= 0; i--)
    if (tasks[i].id >= 0 && tasks[i].id < m) st->id_pos[tasks[i].id] = i;
  return st;
}

void fd_task_state_release(const lv_foreign_env* env, fd_task_state* s, const fd_scratch* slot) {
  fd_scratch_release(env, s, slot);
}

// Ties on the key go by the word read as unsigned, so addresses sort upward and a negative height
// change comes after a positive one.
void fd_task_sort_events(fd_task_event** events, int64_t n) {
  fd_quicksort(events, n, [](const fd_task_event* a, const fd_task_event* b) {
    if (a->key != b->key) return a->key < b->key ? -1 : 1;
    auto x = static_cast<uint64_t>(a->word), y = static_cast<uint64_t>(b->word);
    return x < y ? -1 : x > y ? 1 : 0;
  });
}

namespace {

// Two distinct tasks never compare equal, so the orders that end with this test are total and do
// not depend on how the quicksort treats ties.
int by_address(const fd_task* a, const fd_task* b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace

void fd_task_sort_by_est(fd_task** tasks, int64_t n) {
  fd_quicksort(tasks, n, [](const fd_task* a, const fd_task* b) {
    if (a->est != b->est) return a->est < b->est ? -1 : 1;
    return by_address(a, b);
  });
}

void fd_task_sort_by_latest_end(fd_task** tasks, int64_t n) {
  fd_quicksort(tasks, n, [](const fd_task* a, const fd_task* b) {
    if (a->lct != b->lct) return a->lct > b->lct ? -1 : 1;
    return by_address(a, b);
  });
}

void fd_task_sort_by_height(fd_task** tasks, int64_t n) {
  fd_quicksort(tasks, n, [](const fd_task* a, const fd_task* b) {
    if (a->height != b->height) return a->height > b->height ? -1 : 1;
    return by_address(a, b);
  });
}

// Energy d x h, saturated.
static int64_t energy_of(const fd_task* t) {
  const __int128 e = static_cast<__int128>(t->duration) * t->height;
  return e > INT64_MAX ? INT64_MAX : static_cast<int64_t>(e);
}

// Of tasks with one est the wider window comes first: est 2 with lct 9 goes before est 2 with lct
// 7. Then the earlier latest start and the larger energy decide.
void fd_task_sort_est_window(fd_task** tasks, int64_t n) {
  fd_quicksort(tasks, n, [](const fd_task* a, const fd_task* b) {
    if (a->est != b->est) return a->est < b->est ? -1 : 1;
    if (a->lct != b->lct) return a->lct > b->lct ? -1 : 1;
    if (fd_task_lst(a) != fd_task_lst(b)) return fd_task_lst(a) < fd_task_lst(b) ? -1 : 1;
    if (energy_of(a) != energy_of(b)) return energy_of(a) > energy_of(b) ? -1 : 1;
    return by_address(a, b);
  });
}

// The mirror of fd_task_sort_est_window: latest lct first, and on a tie the earlier est, so the
// wider window again leads.
void fd_task_sort_lct_window(fd_task** tasks, int64_t n) {
  fd_quicksort(tasks, n, [](const fd_task* a, const fd_task* b) {
    if (a->lct != b->lct) return a->lct > b->lct ? -1 : 1;
    if (a->est != b->est) return a->est < b->est ? -1 : 1;
    if (fd_task_ect(a) != fd_task_ect(b)) return fd_task_ect(a) > fd_task_ect(b) ? -1 : 1;
    if (energy_of(a) != energy_of(b)) return energy_of(a) > energy_of(b) ? -1 : 1;
    return by_address(a, b);
  });
}

// Call after est or end_bound has moved. With est 4, duration 3 and end_bound 6, lct becomes 6,
// less than 7, and a task that must run fails with 2. Other kinds are left to tighten.
int fd_task_narrowed(const lv_foreign_env* env, fd_task* t) {
  if (t->lct > t->end_bound) t->lct = t->end_bound;
  if (t->kind == FD_TASK_MUST && t->lct < t->est + t->duration) return 2;
  return t->tighten(env, t);
}
