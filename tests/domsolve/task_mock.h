// Test support for the scheduling engine: task records whose start domains
// a test owner keeps as sets, with the six operations over them, and the
// schedules of such tasks by enumeration.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kernel/fdset.h"
#include "sched/task.h"

namespace task_mock {

// A task of the tests: possible starts, duration, height and kind.
struct mock {
  std::set<int64_t> starts;
  int64_t d;
  int64_t h;
  int32_t kind;
};

// The mocks the records' owner indices refer to.
inline std::vector<mock>* mocks;

inline mock& of(const fd_task* t) { return (*mocks)[static_cast<size_t>(t->owner)]; }

// The record's bounds read back from the mock's starts.
inline void refresh(fd_task* t) {
  const mock& m = of(t);
  if (m.starts.empty()) return;
  t->est = *m.starts.begin();
  t->lct = t->end_bound = *m.starts.rbegin() + m.d;
}

// Keeps the starts that pass; 0 nothing removed, 1 removed, 2 none left
// of a must-run task.
inline int keep(fd_task* t, const std::function<bool(int64_t)>& ok) {
  mock& m = of(t);
  const size_t before = m.starts.size();
  for (auto i = m.starts.begin(); i != m.starts.end();) i = ok(*i) ? std::next(i) : m.starts.erase(i);
  if (m.starts.empty()) return t->kind == FD_TASK_MUST ? 2 : 1;
  if (m.starts.size() == before) return 0;
  refresh(t);
  return 1;
}

inline int op_tighten(const lv_foreign_env*, fd_task* t) {
  mock& m = of(t);
  if (t->kind == FD_TASK_NONE) {
    if (m.kind == FD_TASK_NONE) return 0;
    m.kind = FD_TASK_NONE;
    return 1;
  }
  if (t->kind != FD_TASK_MUST) return 0;
  const int64_t lo = t->est, hi = (t->lct < t->end_bound ? t->lct : t->end_bound) - m.d;
  return keep(t, [lo, hi](int64_t s) { return lo <= s && s <= hi; });
}

inline fdset op_start_set(const lv_foreign_env* env, fd_task* t) {
  fdset_builder b;
  fdset_builder_init(&b);
  for (int64_t s : of(t).starts) fdset_builder_add_value(env, &b, fd_make_small(s));
  return b.head;
}

inline int op_remove_interval(const lv_foreign_env*, fd_task* t, int64_t a, int64_t b) {
  return keep(t, [a, b](int64_t s) { return s < a || s > b; });
}

inline int op_remove_set(const lv_foreign_env*, fd_task* t, fdset set) {
  return keep(t, [set](int64_t s) { return !fdset_member(fd_make_small(s), set); });
}

inline int op_is_interval(const lv_foreign_env*, fd_task* t) {
  const mock& m = of(t);
  return m.starts.empty() || *m.starts.rbegin() - *m.starts.begin() + 1 == static_cast<int64_t>(m.starts.size());
}

// Records over ms (which must outlive them).
inline std::vector<fd_task> records(std::vector<mock>& ms) {
  mocks = &ms;
  std::vector<fd_task> tasks(ms.size(), fd_task{});
  for (size_t i = 0; i < ms.size(); i++) {
    fd_task& t = tasks[i];
    t.duration = ms[i].d;
    t.height = ms[i].h;
    t.kind = ms[i].kind;
    t.id = t.owner = static_cast<int32_t>(i);
    t.tighten = op_tighten;
    t.start_set = t.start_set_alt = op_start_set;
    t.remove_start_interval = op_remove_interval;
    t.remove_start_set = op_remove_set;
    t.start_is_interval = op_is_interval;
    refresh(&t);
  }
  return tasks;
}

// One schedule: the start of each task, or -1 when it does not run.
using schedule = std::vector<int64_t>;

// Every schedule of the mocks on a resource of the capacity: must-run
// tasks at one of their starts, the others too or not at all, the heights
// of the running tasks at no point above the capacity.
inline std::vector<schedule> schedules(const std::vector<mock>& ms, int64_t capacity) {
  std::vector<schedule> out;
  schedule s(ms.size(), -1);
  std::function<void(size_t)> walk = [&](size_t i) {
    if (i == ms.size()) {
      out.push_back(s);
      return;
    }
    if (ms[i].kind != FD_TASK_MUST) {
      s[i] = -1;
      walk(i + 1);
    }
    if (ms[i].kind == FD_TASK_NONE) return;
    for (int64_t x : ms[i].starts) {
      bool fits = ms[i].h <= capacity;
      for (int64_t y = x; y < x + ms[i].d && fits; y++) {
        int64_t use = ms[i].h;
        for (size_t j = 0; j < i; j++)
          if (s[j] >= 0 && s[j] <= y && y < s[j] + ms[j].d) use += ms[j].h;
        fits = use <= capacity;
      }
      if (!fits) continue;
      s[i] = x;
      walk(i + 1);
    }
    s[i] = -1;
  };
  walk(0);
  return out;
}

inline std::string text(const std::vector<mock>& ms) {
  std::string out;
  for (const mock& m : ms) {
    out += " {d" + std::to_string(m.d) + "h" + std::to_string(m.h) + (m.kind == FD_TASK_MUST ? "" : " opt") + ":";
    for (int64_t s : m.starts) out += " " + std::to_string(s);
    out += "}";
  }
  return out;
}

}  // namespace task_mock
