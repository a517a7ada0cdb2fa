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
