#include "sched/coreferenced_places.h"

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

bool fd_heights_within_own_limit(const dvar* limit, const dvar* v, const int32_t* order, int32_t count) {
  const lv_term la = dvar_is_fixed(limit) ? lv_term{0} : dvar_attribute(limit);
  if (la == 0) return true;
  // A task's compulsory part [from, to), empty unless its duration is at
  // least 1 and its start bounds are integers.
  auto core = [v](int32_t t, int64_t* from, int64_t* to) {
    const dvar *s = &v[4 * t], *d = &v[4 * t + 1];
    if (!fd_is_small(s->min) || !fd_is_small(s->max) || !fd_is_small(d->min) || fd_small_value(d->min) < 1)
      return false;
    *from = fd_small_value(s->max);
    *to = fd_small_value(s->min) + fd_small_value(d->min);
    return *from < *to;
  };
  for (int32_t p = 0; p < count; p++) {
    const int32_t t = order[p];
    const dvar *d = &v[4 * t + 1], *h = &v[4 * t + 3];
    int64_t k;
    const lv_term ha = dvar_is_fixed(h) ? lv_term{0} : dvar_attribute(h);
    if (ha == 0 || !fd_coreferenced(la, ha, &k)) continue;
    if (k > 0 && fd_bound_compare(d->min, fd_make_small(1)) >= 0) return false;
    int64_t a, e;
    if (!core(t, &a, &e)) continue;
    // The others' sum over [a, e) is largest at a or where another's
    // compulsory part begins.
    for (int32_t q = -1; q < count; q++) {
      int64_t x = a, from, to;
      if (q >= 0) {
        if (order[q] == t || !core(order[q], &from, &to) || from <= a || from >= e) continue;
        x = from;
      }
      int64_t sum = 0;
      for (int32_t j = 0; j < count; j++) {
        const int32_t u = order[j];
        const dvar* hu = &v[4 * u + 3];
        if (u == t || !fd_is_small(hu->min) || fd_small_value(hu->min) <= 0 || !core(u, &from, &to) ||
            !(from <= x && x < to))
          continue;
        sum += fd_small_value(hu->min);
        if (sum > -k) return false;
      }
    }
  }
  return true;
}
