// ttef_cumulative over a real engine: the edge cases, and the propagator
// against enumeration on random small instances (no solution lost, fixed
// schedules accepted exactly when they fit, a search that finds exactly
// the solutions). The propagator keeps no E = S + D link: the edge cases
// give it end variables of their own, wide enough never to be emptied; the
// random instances link the ends through a cumulative whose capacity no
// task set reaches.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

class Ttef : public oracle::GlobalTest {
 protected:
  // The variables: S, D, H per task, then Limit; each task gets an end
  // variable of its own.
  void post_ttef(const std::vector<lv_term_ref>& vs, size_t n) {
    std::vector<lv_term_ref> all;
    for (size_t t = 0; t < n; t++) {
      all.insert(all.end(), {vs[3 * t], vs[3 * t + 1], make_vars({wide_end()})[0], vs[3 * t + 2]});
    }
    all.push_back(vs[3 * n]);
    post_ttef_linked(all, n, false);
  }
  // The variables: S, D, E, H per task, then Limit. Linked, a cumulative
  // of a capacity no task set can reach keeps E = S + D.
  void post_ttef_linked(const std::vector<lv_term_ref>& vs, size_t n, bool linked = true) {
    std::vector<lv_term> tasks, ctasks;
    for (size_t t = 0; t < n; t++) {
      tasks.push_back(build("task", {pair(vs[4 * t]), pair(vs[4 * t + 1]), pair(vs[4 * t + 2]), pair(vs[4 * t + 3])}));
      ctasks.push_back(build("task", {pair(vs[4 * t]), pair(vs[4 * t + 1]), pair(vs[4 * t + 2]),
                                      pair(vs[4 * t + 3]), small(static_cast<int64_t>(t + 1))}));
    }
    lv_term state = build("ttef_cumulative",
                          {list(tasks), pair(vs[4 * n]), small(static_cast<int64_t>(n)), fresh(), small(0)});
    std::vector<lv_term_ref> woken(vs.begin(), vs.begin() + static_cast<std::ptrdiff_t>(4 * n + 1));
    post_global(build("ttef_cumulative", {fresh(), fresh()}), state, events(woken, "minmax"));
    if (!linked) return;
    lv_term_ref big = make_vars({{1000}})[0], start = ref(fresh()), end = ref(fresh());
    lv_term link = build("cumulative", {small(static_cast<int64_t>(n)), list(ctasks), list({}), pair(big),
                                        pair(start), pair(end), small(0), small(static_cast<int64_t>(n)), small(0),
                                        fresh(), small(0)});
    post_global(build("cumulative", {fresh(), fresh()}), link, events(woken, "minmax"));
  }
  static values wide_end() {
    values e;
    for (int64_t x = -20; x <= 40; x++) e.push_back(x);
    return e;
  }
  // Whether (S, D, E, H per task, Limit) is a schedule.
  static bool holds(const values& t, size_t n) {
    const int64_t limit = t[4 * n];
    for (size_t i = 0; i < n; i++)
      if (t[4 * i] + t[4 * i + 1] != t[4 * i + 2]) return false;
    for (int64_t x = -10; x < 30; x++) {
      int64_t use = 0;
      for (size_t i = 0; i < n; i++)
        if (t[4 * i] <= x && x < t[4 * i + 2]) use += t[4 * i + 3];
      if (use > limit) return false;
    }
    return true;
  }
  constraint ttef(size_t n) {
    constraint c;
    c.post = [this, n](const std::vector<lv_term_ref>& vs) { post_ttef_linked(vs, n); };
    c.holds = [n](const values& t) { return holds(t, n); };
    return c;
  }
};

TEST_F(Ttef, EdgeCases) {
  const struct {
    const char* what;
    size_t n;
    domains ds;  // S, D, H per task, Limit
    const char* outcome;
  } cases[] = {
      {"a compulsory part pushes a task later", 2, {{0}, {3}, {2}, {0, 1, 2, 3, 4, 5}, {2}, {1}, {2}},
       "[[0|0]] [[3|3]] [[2|2]] [[3|5]] [[2|2]] [[1|1]] [[2|2]]"},
      {"no compulsory part: the windows still fail an overload", 3,
       {{0, 1, 2, 3}, {2}, {1}, {0, 1, 2, 3}, {2}, {1}, {0, 1, 2, 3}, {2}, {1}, {1}}, "fail"},
      {"no compulsory part: a window moves a task", 3,
       {{0, 1, 2}, {2}, {1}, {0, 1, 2}, {2}, {1}, {0, 1, 2, 3, 4, 5, 6}, {2}, {1}, {1}},
       "[[0|2]] [[2|2]] [[1|1]] [[0|2]] [[2|2]] [[1|1]] [[4|6]] [[2|2]] [[1|1]] [[1|1]]"},
      {"a height above the capacity with a duration that may be 0", 1, {{0, 1}, {0, 1}, {3}, {1, 2}},
       "[[0|1]] [[0|0]] [[3|3]] [[1|2]]"},
      {"a height above the capacity with a positive duration", 1, {{0, 1}, {1, 2}, {3}, {1, 2}}, "fail"},
      {"the limit rises to the compulsory parts", 2, {{0}, {2}, {3}, {1}, {2}, {2}, {0, 1, 2, 3, 4, 5, 6}},
       "[[0|0]] [[2|2]] [[3|3]] [[1|1]] [[2|2]] [[2|2]] [[5|6]]"},
      {"limit 0 with zero heights and durations", 2, {{0, 1}, {0}, {1}, {0, 1}, {2}, {0}, {0}},
       "[[0|1]] [[0|0]] [[1|1]] [[0|1]] [[2|2]] [[0|0]] [[0|0]]"},
      {"tasks beyond the others' horizon", 2, {{0}, {2}, {1}, {10, 11}, {2}, {1}, {1}},
       "[[0|0]] [[2|2]] [[1|1]] [[10|11]] [[2|2]] [[1|1]] [[1|1]]"},
      {"negative times", 2, {{-5}, {3}, {1}, {-6, -5, -4, -3, -2}, {2}, {1}, {1}},
       "[[-5|-5]] [[3|3]] [[1|1]] [[-2|-2]] [[2|2]] [[1|1]] [[1|1]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_ttef(vs, c.n);
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
  }
}

// n tasks: starts a random subset of 0..horizon, durations and heights
// fixed or of two values, ends the sums (now and then one fewer), a limit
// of one or two values.
domains random_instance(std::mt19937& rng, size_t n, int64_t horizon, bool variable) {
  domains ds;
  for (size_t t = 0; t < n; t++) {
    values s = oracle::random_domain(rng, 0, horizon);
    int64_t d0 = rng() % 4, h0 = rng() % 3;
    values d = {d0}, h = {h0};
    if (variable && rng() % 2) d.push_back(d0 + 1 + rng() % 2);
    if (variable && rng() % 2) h.push_back(h0 + 1);
    std::set<int64_t> e;
    for (int64_t a : s)
      for (int64_t b : d) e.insert(a + b);
    if (rng() % 3 == 0 && e.size() > 1) e.erase(e.begin());
    ds.insert(ds.end(), {s, d, values(e.begin(), e.end()), h});
  }
  int64_t l = 1 + rng() % 3;
  ds.push_back(rng() % 4 ? values{l} : values{l - 1, l});
  return ds;
}

std::string instance_text(const domains& ds) {
  std::string what;
  for (const values& d : ds) what += " " + oracle::set_text(d);
  return what;
}

TEST_F(Ttef, AgainstEnumeration) {
  std::mt19937 rng(301);
  for (int round = 0; round < 300; round++) {
    const bool variable = round % 2 == 1;
    const size_t n = variable ? 3 + rng() % 2 : 3 + rng() % 4;
    domains ds = random_instance(rng, n, variable ? 3 : 5, variable);
    check_round(ds, ttef(n), "ttef" + instance_text(ds), rng, round);
  }
}

}  // namespace
