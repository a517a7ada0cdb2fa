#include "sched/coreferenced_places.h"

#include <algorithm>
#include <vector>

#include "kernel/attributes.h"
#include "kernel/propagation.h"
#include "sched/timetable.h"

int fd_task_coreferenced_places(const lv_foreign_env* env, dvar* s, dvar* d, dvar* e) {
  // A fixed place (or an integer's record) is kept equal to no open one.
  auto open = [](const dvar* x) { return dvar_is_fixed(x) ? lv_term{0} : dvar_attribute(x); };
  const lv_term as = open(s), ad = open(d), ae = open(e);
  if (ae == 0) return 0;
  int changed = 0;
  int64_t k;
  // E = S + K gives D; E = D + K gives S.
  const struct {
    lv_term other;
    dvar* place;
  } rules[2] = {{as, d}, {ad, s}};
  for (const auto& rule : rules) {
    if (rule.other == 0 || !fd_coreferenced(rule.other, ae, &k)) continue;
    const int r = dvar_fix_interval(env, rule.place, fd_task_tagged(k), fd_task_tagged(k));
    if (r < 0) return -1;
    if (r > 0) changed = 1;
  }
  return changed;
}

int fd_precedence_coreferenced_starts(const lv_foreign_env* env, const dvar* sb, const dvar* sc, dvar* dist) {
  if (dvar_is_fixed(sb) || dvar_is_fixed(sc)) return 0;
  int64_t k;
  if (!fd_coreferenced(dvar_attribute(sb), dvar_attribute(sc), &k)) return 0;
  return dvar_fix_interval(env, dist, fd_task_tagged(k), fd_task_tagged(k));
}

namespace {

// The tasks of cumulative/2 and ttef_cumulative/2 for the sweep: four
// records per task (S, D, E, H), heights at least 0; a task adds its
// least height where it surely runs.
struct single_resource {
  const dvar* v;
  const int32_t* order;
  int32_t n;
  int32_t count() const { return n; }
  int32_t task(int32_t p) const { return order[p]; }
  // The compulsory part [from, to), empty unless the duration is at least
  // 1 and the start's bounds are integers.
  bool core(int32_t t, int64_t* from, int64_t* to) const {
    const dvar *s = &v[4 * t], *d = &v[4 * t + 1];
    if (!fd_is_small(s->min) || !fd_is_small(s->max) || !fd_is_small(d->min) || fd_small_value(d->min) < 1)
      return false;
    *from = fd_small_value(s->max);
    *to = fd_small_value(s->min) + fd_small_value(d->min);
    return *from < *to;
  }
  int64_t least_at(int32_t u, int64_t x) const {
    const dvar* h = &v[4 * u + 3];
    int64_t from, to;
    if (!fd_is_small(h->min) || fd_small_value(h->min) <= 0 || !core(u, &from, &to) || !(from <= x && x < to))
      return 0;
    return fd_small_value(h->min);
  }
  // Each sum only grows where a compulsory part begins.
  int marks(int32_t u, int64_t* xs) const {
    int64_t to;
    return core(u, &xs[0], &to) ? 1 : 0;
  }
};

}  // namespace

bool fd_heights_within_own_limit(const dvar* limit, const dvar* v, const int32_t* order, int32_t count) {
  const lv_term la = dvar_is_fixed(limit) ? lv_term{0} : dvar_attribute(limit);
  if (la == 0) return true;
  const single_resource tasks{v, order, count};
  for (int32_t p = 0; p < count; p++) {
    const int32_t t = order[p];
    const dvar *d = &v[4 * t + 1], *h = &v[4 * t + 3];
    int64_t k;
    const lv_term ha = dvar_is_fixed(h) ? lv_term{0} : dvar_attribute(h);
    if (ha == 0 || !fd_coreferenced(la, ha, &k)) continue;
    if (k > 0 && fd_bound_compare(d->min, fd_make_small(1)) >= 0) return false;
    int64_t a, e;
    if (tasks.core(t, &a, &e) && !fd_others_within_room(tasks, t, a, e, -static_cast<__int128>(k))) return false;
  }
  return true;
}

namespace {

// The most tasks whose starts are compared pairwise (kept equal by an
// equation); beyond it only tasks sharing one start variable are weighed.
constexpr size_t LINKED_MOST = 64;

}  // namespace

bool fd_coreferenced_starts_within_limit(const dvar* limit, const dvar* v, const int32_t* order, int32_t count) {
  if (!fd_is_small(limit->max)) return true;
  const int64_t room = fd_small_value(limit->max);
  // The tasks that surely run for a while and ask for some height, by start.
  struct item {
    lv_term start;
    int64_t duration, height;
  };
  std::vector<item> items;
  for (int32_t p = 0; p < count; p++) {
    const int32_t t = order[p];
    const dvar *s = &v[4 * t], *d = &v[4 * t + 1], *h = &v[4 * t + 3];
    if (dvar_is_fixed(s) || !fd_is_small(d->min) || !fd_is_small(h->min)) continue;
    const int64_t dm = fd_small_value(d->min), hm = fd_small_value(h->min);
    const lv_term a = dvar_attribute(s);
    if (dm >= 1 && hm >= 1 && a != 0) items.push_back(item{a, dm, hm});
  }
  if (items.size() < 2) return true;
  // One start variable: the tasks all run at that start.
  std::sort(items.begin(), items.end(), [](const item& x, const item& y) { return x.start < y.start; });
  for (size_t i = 0; i < items.size();) {
    __int128 sum = 0;
    size_t j = i;
    for (; j < items.size() && items[j].start == items[i].start; j++) sum += items[j].height;
    if (sum > room) return false;
    i = j;
  }
  if (items.size() > LINKED_MOST) return true;
  // Starts kept equal up to a constant: at task t's start, task u runs
  // when it began no later (offset at most 0) and lasts past it. Only
  // starts that some equation links take part.
  std::erase_if(items, [](const item& x) {
    return !fd_is_list(fd_mutable_value(fd_struct_cells(x.start)[FD_ATTR_COREFERENCES]));
  });
  for (const item& t : items) {
    __int128 sum = t.height;
    for (const item& u : items) {
      int64_t k;
      if (&u == &t || !fd_coreferenced(t.start, u.start, &k)) continue;
      if (k <= 0 && k + u.duration > 0) sum += u.height;
    }
    if (sum > room) return false;
  }
  return true;
}
