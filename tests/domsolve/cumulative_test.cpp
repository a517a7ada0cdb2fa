// cumulative over a real engine: the resource profiles it builds on, the
// edge cases, and the propagator against enumeration on random small
// instances: no solution lost, fixed schedules accepted exactly when they
// fit, and a search that finds exactly the solutions.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "domsolve/global_terms.h"
#include "sched/bound_table.h"
#include "sched/profile.h"
#include "sched/profile_pass.h"

namespace {

using oracle::domains;
using oracle::values;

class Cumulative : public oracle::GlobalTest {
 protected:
  // The variables: S, D, E, H per task, then Limit; relations are
  // {Id1, Id2, Dist variable index}.
  struct relation {
    int64_t id1, id2;
    size_t dist;
  };
  void post_cumulative(const std::vector<lv_term_ref>& vs, size_t n, int64_t options = 0,
                       const std::vector<relation>& rels = {}) {
    std::vector<lv_term> tasks, rs;
    for (size_t t = 0; t < n; t++)
      tasks.push_back(build("task", {pair(vs[4 * t]), pair(vs[4 * t + 1]), pair(vs[4 * t + 2]),
                                     pair(vs[4 * t + 3]), small(static_cast<int64_t>(t + 1))}));
    for (const relation& r : rels) rs.push_back(build("r", {small(r.id1), small(r.id2), pair(vs[r.dist])}));
    lv_term_ref start = ref(fresh()), end = ref(fresh());
    lv_term state = build("cumulative", {small(static_cast<int64_t>(n)), list(tasks), list(rs), pair(vs[4 * n]),
                                         pair(start), pair(end), small(options), small(static_cast<int64_t>(n)),
                                         small(0), fresh(), small(0)});
    std::vector<lv_term_ref> woken(vs.begin(), vs.begin() + static_cast<std::ptrdiff_t>(4 * n + 1));
    for (const relation& r : rels) woken.push_back(vs[r.dist]);
    post_global(build("cumulative", {fresh(), fresh()}), state, events(woken, "minmax"));
  }
  // Whether the tuple (S, D, E, H per task, Limit, then the relations'
  // distances) is a schedule.
  static bool holds(const values& t, size_t n, const std::vector<relation>& rels = {}) {
    const int64_t limit = t[4 * n];
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (size_t i = 0; i < n; i++) {
      if (t[4 * i] + t[4 * i + 1] != t[4 * i + 2]) return false;
      lo = std::min(lo, t[4 * i]);
      hi = std::max(hi, t[4 * i + 2]);
    }
    for (int64_t x = lo; x < hi; x++) {
      int64_t use = 0;
      for (size_t i = 0; i < n; i++)
        if (t[4 * i] <= x && x < t[4 * i + 2]) use += t[4 * i + 3];
      if (use > limit) return false;
    }
    for (const relation& r : rels)
      if (t[4 * static_cast<size_t>(r.id1 - 1)] - t[4 * static_cast<size_t>(r.id2 - 1)] != t[r.dist]) return false;
    return true;
  }
  constraint cumulative(size_t n, int64_t options = 0, const std::vector<relation>& rels = {}) {
    constraint c;
    c.post = [this, n, options, rels](const std::vector<lv_term_ref>& vs) { post_cumulative(vs, n, options, rels); };
    c.holds = [n, rels](const values& t) { return holds(t, n, rels); };
    return c;
  }
};

// The profile's segments as text: [start,end)height ...
std::string profile_text(fd_profile p) {
  std::string out;
  int64_t s, e, h;
  fd_profile_segment* next;
  while (fd_profile_next_segment(p, &s, &e, &h, &next)) {
    out += (out.empty() ? "" : " ") + std::string("[") + std::to_string(s) + "," + std::to_string(e) + ")" +
           std::to_string(h);
    p = next;
  }
  return out;
}

TEST_F(Cumulative, ProfileEdgeCases) {
  struct rect {
    int64_t a, b, h;
  };
  const struct {
    std::vector<rect> adds;
    const char* segments;
  } cases[] = {
      {{{0, 10, 2}}, "[0,10)2"},
      {{{0, 10, 2}, {0, 10, -2}}, ""},
      {{{0, 10, 0}}, ""},
      {{{0, 5, 2}, {5, 10, 2}}, "[0,10)2"},
      {{{0, 10, 2}, {3, 6, 1}}, "[0,3)2 [3,6)3 [6,10)2"},
      {{{0, 10, 2}, {3, 6, -2}}, "[0,3)2 [6,10)2"},
      {{{2, 4, 1}, {6, 8, 1}, {0, 10, 1}}, "[0,2)1 [2,4)2 [4,6)1 [6,8)2 [8,10)1"},
      {{{0, 5, 2}, {5, 10, 3}, {10, 15, 2}, {5, 10, -1}}, "[0,10)2 [10,15)2"},
  };
  for (const auto& c : cases) {
    fd_profile_init(&env);
    fd_profile p = fd_profile_empty();
    for (const rect& r : c.adds) p = fd_profile_add(&env, p, r.a, r.b, r.h);
    EXPECT_EQ(profile_text(p), c.segments);
    fd_profile q = fd_profile_copy(&env, p);
    EXPECT_EQ(profile_text(q), c.segments);
    fd_profile_free(&env, p);
  }
  fd_profile_init(&env);
  fd_profile p = fd_profile_add(&env, fd_profile_empty(), 0, 5, 2);
  p = fd_profile_add(&env, p, 5, 8, -1);
  EXPECT_EQ(fd_profile_height_at(p, 5), -1);
  EXPECT_EQ(fd_profile_height_at(p, 8), 0);
  EXPECT_EQ(fd_profile_max_height(p, 6, 20), 0);
  EXPECT_EQ(fd_profile_max_height(p, 9, 20), 0);
  EXPECT_EQ(fd_profile_max_height(p, 4, 6), 2);
  EXPECT_EQ(fd_profile_fits(fd_profile_empty(), 0), 1);
  EXPECT_EQ(fd_profile_fits(p, 2), 1);
  EXPECT_EQ(fd_profile_fits(p, 1), 0);
  int64_t s, e, h;
  fd_profile_segment* next;
  EXPECT_EQ(fd_profile_next_segment(nullptr, &s, &e, &h, &next), 0);
}

// Random sequences of rectangles against an array of heights.
TEST_F(Cumulative, ProfileAgainstArray) {
  std::mt19937 rng(101);
  for (int round = 0; round < 200; round++) {
    fd_profile_init(&env);
    fd_profile p = fd_profile_empty();
    int64_t dense[20] = {};
    for (int k = 0; k < 8; k++) {
      int64_t a = rng() % 19, b = a + 1 + rng() % (19 - a), h = static_cast<int64_t>(rng() % 7) - 3;
      p = fd_profile_add(&env, p, a, b, h);
      for (int64_t x = a; x < b; x++) dense[x] += h;
    }
    int64_t last_end = INT64_MIN;
    for (fd_profile_segment* q = p; q != nullptr; q = q->next) {
      EXPECT_LT(q->start, q->end);
      EXPECT_NE(q->height, 0);
      EXPECT_LE(last_end, q->start);
      last_end = q->end;
    }
    int64_t top = 0;
    for (int64_t x = 0; x < 20; x++) {
      EXPECT_EQ(fd_profile_height_at(p, x), dense[x]) << round << " at " << x;
      top = std::max(top, dense[x]);
    }
    EXPECT_EQ(fd_profile_max_height(p, 0, 20), top);
    EXPECT_EQ(fd_profile_fits(p, top), 1);
  }
}

TEST_F(Cumulative, EdgeCases) {
  const struct {
    const char* what;
    size_t n;
    domains ds;  // S, D, E, H per task, Limit
    const char* outcome;
  } cases[] = {
      {"no task", 0, {{0, 1, 2}}, "[[0|2]]"},
      {"a full task pushes another", 2, {{0}, {3}, {3}, {2}, {0, 1, 2, 3, 4, 5}, {2}, {2, 3, 4, 5, 6, 7}, {1}, {2}},
       "[[0|0]] [[3|3]] [[3|3]] [[2|2]] [[3|5]] [[2|2]] [[5|7]] [[1|1]] [[2|2]]"},
      {"zero duration fits beside a full task", 2, {{0}, {3}, {3}, {2}, {1}, {0}, {1}, {5}, {2}},
       "[[0|0]] [[3|3]] [[3|3]] [[2|2]] [[1|1]] [[0|0]] [[1|1]] [[5|5]] [[2|2]]"},
      {"a duration that may be 0 under an overload is 0", 2,
       {{0}, {4}, {4}, {2}, {1, 2}, {0, 1, 2}, {1, 2, 3, 4}, {1}, {2}},
       "[[0|0]] [[4|4]] [[4|4]] [[2|2]] [[1|2]] [[0|0]] [[1|2]] [[1|1]] [[2|2]]"},
      {"zero heights never conflict", 2, {{0}, {3}, {3}, {0}, {0, 1}, {3}, {3, 4}, {0}, {0}},
       "[[0|0]] [[3|3]] [[3|3]] [[0|0]] [[0|1]] [[3|3]] [[3|4]] [[0|0]] [[0|0]]"},
      {"limit 0 forbids a positive height and duration", 1, {{0, 1}, {1}, {1, 2}, {1}, {0}}, "fail"},
      {"limit 0 with a duration that may be 0", 1, {{0, 1}, {0, 1}, {0, 1, 2}, {1}, {0}},
       "[[0|1]] [[0|0]] [[0|1]] [[1|1]] [[0|0]]"},
      {"a height above every limit makes the duration 0", 1, {{0, 1}, {0, 2}, {0, 1, 2, 3}, {3}, {1, 2}},
       "[[0|1]] [[0|0]] [[0|1]] [[3|3]] [[1|2]]"},
      {"the limit rises to a compulsory part", 2, {{0}, {2}, {2}, {3}, {1}, {2}, {3}, {2}, {0, 1, 2, 3, 4, 5, 6}},
       "[[0|0]] [[2|2]] [[2|2]] [[3|3]] [[1|1]] [[2|2]] [[3|3]] [[2|2]] [[5|6]]"},
      {"overload of three unit tasks in two slots", 3,
       {{0, 1}, {1}, {1, 2}, {1}, {0, 1}, {1}, {1, 2}, {1}, {0, 1}, {1}, {1, 2}, {1}, {1}},
       "fail"},
      {"tasks beyond the horizon of the others", 2, {{0}, {2}, {2}, {1}, {10, 11}, {2}, {12, 13}, {1}, {1}},
       "[[0|0]] [[2|2]] [[2|2]] [[1|1]] [[10|11]] [[2|2]] [[12|13]] [[1|1]] [[1|1]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_cumulative(vs, c.n);
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
  }
}

// A random instance of n tasks: starts within 0..horizon, durations and
// heights fixed or of two values, ends the sums, a limit of one to three
// values.
domains random_instance(std::mt19937& rng, size_t n, int64_t horizon, bool variable) {
  domains ds;
  for (size_t t = 0; t < n; t++) {
    values s = oracle::random_domain(rng, 0, horizon);
    int64_t d0 = rng() % 4, h0 = 1 + rng() % 3;
    values d = {d0}, h = {h0};
    if (variable && rng() % 2) d.push_back(d0 + 1 + rng() % 2);
    if (variable && rng() % 2) h = {h0 - 1, h0};
    std::set<int64_t> e;
    for (int64_t a : s)
      for (int64_t b : d) e.insert(a + b);
    if (rng() % 3 == 0) e.erase(e.begin());
    if (e.empty()) e.insert(s[0] + d[0]);
    ds.push_back(s);
    ds.push_back(d);
    ds.push_back(values(e.begin(), e.end()));
    ds.push_back(h);
  }
  int64_t l = 1 + rng() % 3;
  ds.push_back(rng() % 2 ? values{l} : values{l, l + 1});
  return ds;
}

std::string instance_text(const domains& ds) {
  std::string what;
  for (const values& d : ds) what += " " + oracle::set_text(d);
  return what;
}

TEST_F(Cumulative, AgainstEnumeration) {
  std::mt19937 rng(107);
  for (int round = 0; round < 240; round++) {
    const bool variable = round % 2 == 1;
    const size_t n = variable ? 2 + rng() % 2 : 3 + rng() % 2;
    domains ds = random_instance(rng, n, variable ? 3 : 4, variable);
    check_round(ds, cumulative(n, round % 3 == 0 ? 2 : 0), "cumulative" + instance_text(ds), rng, round);
  }
}

// Five and six tasks of fixed durations and heights on narrow windows,
// every other round with energetic reasoning.
TEST_F(Cumulative, AgainstEnumerationManyTasks) {
  std::mt19937 rng(109);
  for (int round = 0; round < 40; round++) {
    const size_t n = 5 + rng() % 2;
    domains ds;
    for (size_t t = 0; t < n; t++) {
      int64_t a = rng() % 5, d = 1 + rng() % 3;
      values s = {a, a + 1};
      ds.push_back(s);
      ds.push_back({d});
      ds.push_back({a + d, a + d + 1});
      ds.push_back({static_cast<int64_t>(1 + rng() % 2)});
    }
    ds.push_back({static_cast<int64_t>(2 + rng() % 2)});
    check_round(ds, cumulative(n, round % 2 == 0 ? 2 : 0), "cumulative" + instance_text(ds), rng, round);
  }
}

// The unary case (every height the limit): the clique of all tasks and
// its edge finding, with fixed and variable durations.
TEST_F(Cumulative, UnaryAgainstEnumeration) {
  std::mt19937 rng(127);
  for (int round = 0; round < 120; round++) {
    const size_t n = 3 + rng() % 3;
    domains ds;
    for (size_t t = 0; t < n; t++) {
      int64_t a = rng() % 6, w = 1 + rng() % 3, d = 1 + rng() % 3;
      values s, dd = {d};
      for (int64_t x = a; x <= a + w; x++) s.push_back(x);
      if (n == 3 && rng() % 2) dd = {d - 1, d};
      std::set<int64_t> e;
      for (int64_t x : s)
        for (int64_t y : dd) e.insert(x + y);
      ds.push_back(s);
      ds.push_back(dd);
      ds.push_back(values(e.begin(), e.end()));
      ds.push_back({2});
    }
    ds.push_back({2});
    check_round(ds, cumulative(n, round % 2 == 0 ? 2 : 0), "unary" + instance_text(ds), rng, round);
  }
}

// Start-distance relations between tasks.
TEST_F(Cumulative, RelationsAgainstEnumeration) {
  std::mt19937 rng(113);
  for (int round = 0; round < 60; round++) {
    const size_t n = 2 + rng() % 2;
    domains ds = random_instance(rng, n, 3, false);
    std::vector<relation> rels;
    size_t nr = 1 + rng() % 2;
    for (size_t r = 0; r < nr; r++) {
      int64_t a = 1 + static_cast<int64_t>(rng() % n), b = 1 + static_cast<int64_t>(rng() % n);
      rels.push_back({a, b, ds.size()});
      ds.push_back(oracle::random_domain(rng, -3, 3));
    }
    check_round(ds, cumulative(n, 0, rels), "cumulative with relations" + instance_text(ds), rng, round);
  }
}

// Fixed durations and heights on tight windows, where the profile pass
// runs (with and without its usable-height step): start domains with
// holes, limits fixed or of two values.
TEST_F(Cumulative, ProfilePassAgainstEnumeration) {
  std::mt19937 rng(131);
  for (int round = 0; round < 300; round++) {
    const size_t n = 3 + rng() % (round % 4 == 0 ? 4 : 2);
    const int64_t limit = 2 + static_cast<int64_t>(rng() % 3);
    domains ds;
    for (size_t t = 0; t < n; t++) {
      const int64_t d = 1 + static_cast<int64_t>(rng() % 3), h = 1 + static_cast<int64_t>(rng() % limit);
      values s = oracle::random_domain(rng, 0, n < 5 ? 5 : 4);
      values e;
      for (int64_t x : s) e.push_back(x + d);
      ds.push_back(s);
      ds.push_back({d});
      ds.push_back(e);
      ds.push_back({h});
    }
    ds.push_back(rng() % 3 ? values{limit} : values{limit, limit + 1});
    check_round(ds, cumulative(n, round % 2 ? 2 : 6), "profile pass" + instance_text(ds), rng, round);
  }
}

TEST_F(Cumulative, LeastIdleAndUsableHeight) {
  // A bound that grows with the idle energy: length idle / 2 at level 3.
  fd_task_bound_fn half = [](const lv_foreign_env*, int64_t idle, int64_t, int64_t) { return idle / 2; };
  fd_task_bound_fn none = [](const lv_foreign_env*, int64_t, int64_t, int64_t) { return int64_t{3}; };
  const struct {
    fd_task_bound_fn bound;
    int64_t length, lo, hi, answer;
  } cases[] = {
      {half, 4, 0, 20, 8}, {half, 4, 9, 20, 9}, {half, 11, 0, 20, 21}, {half, 0, 5, 5, 5}, {none, 3, 2, 9, 2},
      {none, 4, 2, 9, 21},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fd_task_profile_least_idle(&env, c.length, c.lo, c.hi, 3, 20, c.bound, 0), c.answer)
        << c.length << " " << c.lo << " " << c.hi;
  // Heights 3, 3 and 5 that can start inside (0, 10), one of 4 that cannot.
  fd_task tasks[4] = {};
  const int64_t shape[4][3] = {{2, 3, 3}, {0, 4, 3}, {5, 3, 5}, {20, 2, 4}};  // est, duration, height
  for (int i = 0; i < 4; i++) {
    tasks[i].est = shape[i][0];
    tasks[i].duration = shape[i][1];
    tasks[i].lct = shape[i][0] + 2 + shape[i][1];
    tasks[i].end_bound = tasks[i].lct;
    tasks[i].height = shape[i][2];
    tasks[i].kind = FD_TASK_MUST;
  }
  fd_task_state st{};
  st.n = 4;
  st.tasks = tasks;
  const struct {
    int64_t c, answer;
  } heights[] = {{7, 6}, {10, 8}, {11, 11}, {2, 0}, {4, 3}, {30, 11}};
  for (const auto& h : heights) {
    begin_call();
    EXPECT_EQ(fd_task_profile_usable_height(&env, &st, 0, 10, h.c), h.answer) << h.c;
  }
}

// The bound tables: the longest band of k units that a brute-force
// packing of the items covers with the slack is never above an entry, and
// the packing search only lowers the closed forms.
struct band_case {
  std::vector<fd_bound_item> items;
  int64_t slack, horizon, cap;
};

// Whether the items can cover [0, len) at level k with at most slack idle,
// items left out or starting in [lowest(d), len): a band's end is open (an
// item may run on after it), its start only when cut_left.
bool coverable(const std::vector<fd_bound_item>& items, size_t i, std::vector<int64_t>& use, int64_t k,
               int64_t slack, bool cut_left) {
  const auto len = static_cast<int64_t>(use.size());
  if (i == items.size()) {
    int64_t idle = 0;
    for (int64_t u : use) idle += k - u;
    return idle <= slack;
  }
  if (coverable(items, i + 1, use, k, slack, cut_left)) return true;
  const int64_t d = items[i].duration, h = items[i].height;
  for (int64_t x = cut_left ? 1 - d : 0; x < len; x++) {
    const int64_t a = std::max<int64_t>(x, 0), b = std::min(x + d, len);
    bool fits = true;
    for (int64_t y = a; y < b; y++) fits = fits && use[static_cast<size_t>(y)] + h <= k;
    if (!fits) continue;
    for (int64_t y = a; y < b; y++) use[static_cast<size_t>(y)] += h;
    const bool ok = coverable(items, i + 1, use, k, slack, cut_left);
    for (int64_t y = a; y < b; y++) use[static_cast<size_t>(y)] -= h;
    if (ok) return true;
  }
  return false;
}

TEST_F(Cumulative, BoundTablesEdgeCases) {
  const struct {
    band_case c;
    std::vector<int64_t> first, second;
  } cases[] = {
      {{{}, 7, 5, 3}, {5, 3, 2}, {5, 3, 2}},                      // no items: min(S / k, L)
      {{{{3, 2, 0}}, 0, 9, 1}, {0}, {0}},                         // taller than the level: no part
      {{{{2, 2, 0}, {3, 2, 0}}, 1, 10, 2}, {1, 5}, {1, 5}},       // height k: the duration counts
  };
  for (const auto& t : cases) {
    std::vector<fd_bound_item> items = t.c.items;
    std::vector<int64_t> first(static_cast<size_t>(t.c.cap), -1), second(static_cast<size_t>(t.c.cap), -1);
    fd_profile_task_bounds(&env, t.c.slack, 0, t.c.horizon, t.c.cap, static_cast<int32_t>(items.size()), items.data(),
                           first.data(), second.data(), 1000, 2);
    EXPECT_EQ(first, t.first);
    EXPECT_EQ(second, t.second);
  }
  int64_t untouched[2] = {-1, -1};
  fd_profile_task_bounds(&env, 5, 0, 5, 0, 0, nullptr, untouched, untouched + 1, 1000, 2);
  EXPECT_EQ(untouched[0], -1);
}

// The tables of one case against the brute-force packing: the longest band
// covered, never above the horizon, and the search never above the closed
// forms.
void check_band_case(const lv_foreign_env* env, const band_case& c, int round) {
  const auto n = static_cast<int32_t>(c.items.size());
  std::vector<fd_bound_item> items = c.items;
  std::vector<int64_t> first(static_cast<size_t>(c.cap)), second(static_cast<size_t>(c.cap));
  fd_profile_task_bounds(env, c.slack, 0, c.horizon, c.cap, n, items.data(), first.data(), second.data(), 1000, 2);
  // Without the search (a negative work limit), the closed forms: never
  // below what the search leaves.
  std::vector<int64_t> first0(first.size()), second0(second.size());
  fd_profile_task_bounds(env, c.slack, 0, c.horizon, c.cap, n, items.data(), first0.data(), second0.data(), -1, 2);
  for (size_t k = 0; k < first.size(); k++) {
    EXPECT_LE(first[k], first0[k]);
    EXPECT_LE(second[k], second0[k]);
  }
  for (int64_t k = 1; k <= c.cap; k++) {
    for (int table = 0; table < 2; table++) {
      const int64_t entry = (table == 0 ? first : second)[static_cast<size_t>(k - 1)];
      EXPECT_LE(entry, c.horizon);
      int64_t truth = 0;
      for (int64_t len = 1; len <= c.horizon; len++) {
        std::vector<int64_t> use(static_cast<size_t>(len), 0);
        if (coverable(c.items, 0, use, k, c.slack, table == 0)) truth = len;
      }
      // On cases this small the search finishes within its work and finds
      // the longest band itself.
      EXPECT_EQ(entry, truth) << "round " << round << " level " << k << " table " << table;
    }
  }
}

TEST_F(Cumulative, BoundTablesAgainstPacking) {
  std::mt19937 rng(137);
  for (int round = 0; round < 150; round++) {
    band_case c;
    const size_t n = 1 + rng() % 3;
    c.cap = 1 + static_cast<int64_t>(rng() % 4);
    for (size_t i = 0; i < n; i++)
      c.items.push_back({1 + static_cast<int64_t>(rng() % 3), 1 + static_cast<int64_t>(rng() % c.cap), 0});
    c.slack = static_cast<int64_t>(rng() % 5);
    c.horizon = 2 + static_cast<int64_t>(rng() % 6);
    check_band_case(&env, c, round);
  }
}

// Four or five items on capacities of 6 to 9 units, where heights fall
// into blocks of a third of the level and the three-class bound can be the
// least of the closed forms.
TEST_F(Cumulative, BoundTablesAgainstPackingWide) {
  std::mt19937 rng(139);
  for (int round = 0; round < 3000; round++) {
    band_case c;
    const size_t n = 4 + rng() % 2;
    c.cap = 6 + static_cast<int64_t>(rng() % 4);
    for (size_t i = 0; i < n; i++)
      c.items.push_back({1 + static_cast<int64_t>(rng() % 3), 1 + static_cast<int64_t>(rng() % c.cap), 0});
    c.slack = static_cast<int64_t>(rng() % 7);
    c.horizon = 3 + static_cast<int64_t>(rng() % 5);
    check_band_case(&env, c, round);
  }
}

// Three or four tall items (more than half the capacity, so that no two of
// them run at once) and one or two short ones, with little slack, so that
// several tall ones are cut to the band the others can keep beside them.
TEST_F(Cumulative, BoundTablesAgainstPackingTall) {
  std::mt19937 rng(141);
  for (int round = 0; round < 6000; round++) {
    band_case c;
    const size_t tall = 3 + rng() % 2, n = tall + 1 + rng() % 2;
    c.cap = 5 + static_cast<int64_t>(rng() % 5);
    const int64_t half = c.cap / 2;
    for (size_t i = 0; i < n; i++)
      c.items.push_back({1 + static_cast<int64_t>(rng() % 4),
                         i < tall ? half + 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(c.cap - half))
                                  : 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(half)),
                         0});
    c.slack = static_cast<int64_t>(rng() % 6);
    c.horizon = 3 + static_cast<int64_t>(rng() % 6);
    check_band_case(&env, c, round);
  }
}

// Low items beside one or two of more than half the level, so that the
// low ones all fit beside the first of those and the band is followed in
// time; and items that pair up to the level exactly, past a run of ones
// that exclude each other.
TEST_F(Cumulative, BoundTablesAgainstPackingLow) {
  std::mt19937 rng(143);
  for (int round = 0; round < 4000; round++) {
    band_case c;
    const size_t n = 3 + rng() % 3;
    c.cap = 4 + static_cast<int64_t>(rng() % 5);
    const int64_t half = c.cap / 2;
    for (size_t i = 0; i < n; i++) {
      const bool tall = i < 1 + rng() % 2;
      c.items.push_back({1 + static_cast<int64_t>(rng() % 4),
                         tall ? half + 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(c.cap - half))
                              : 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(half > 1 ? half - 1 : 1)),
                         0});
    }
    c.slack = static_cast<int64_t>(rng() % 9);
    c.horizon = 3 + static_cast<int64_t>(rng() % 6);
    check_band_case(&env, c, round);
  }
}

// Start distances between tasks that cannot overlap: the unary reasoning's
// precedence pairs.
TEST_F(Cumulative, UnaryRelationsAgainstEnumeration) {
  std::mt19937 rng(131);
  for (int round = 0; round < 80; round++) {
    const size_t n = 3 + rng() % 2;
    domains ds;
    for (size_t t = 0; t < n; t++) {
      int64_t a = rng() % 4, d = 1 + rng() % 2;
      values s;
      for (int64_t x = a; x <= a + 2 + static_cast<int64_t>(rng() % 2); x++) s.push_back(x);
      values e;
      for (int64_t x : s) e.push_back(x + d);
      ds.insert(ds.end(), {s, {d}, e, {1}});
    }
    ds.push_back({1});
    std::vector<relation> rels;
    for (size_t r = 0, nr = 1 + rng() % 2; r < nr; r++) {
      int64_t a = 1 + static_cast<int64_t>(rng() % n), b = 1 + static_cast<int64_t>((a + rng() % (n - 1)) % n);
      rels.push_back({a, b, ds.size()});
      ds.push_back(oracle::random_domain(rng, -4, 4));
    }
    check_round(ds, cumulative(n, 0, rels), "unary with relations" + instance_text(ds), rng, round);
  }
}

}  // namespace
