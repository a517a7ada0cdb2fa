// cumulatives over a real engine: its edge cases, and the propagator in
// both modes against enumeration on random small instances with negative
// heights and several machines.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

class Cumulatives : public oracle::GlobalTest {
 protected:
  // The variables: O, D, E, H, Machine per task, then each machine's limit.
  void post_cumulatives(const std::vector<lv_term_ref>& vs, const values& ids, int64_t options) {
    const size_t n = (vs.size() - ids.size()) / 5;
    std::vector<lv_term> tasks, machines, es;
    for (size_t t = 0; t < n; t++) {
      std::vector<lv_term> args;
      for (size_t k = 0; k < 5; k++) {
        args.push_back(pair(vs[5 * t + k]));
        es.push_back(build(k == 4 ? "dom" : "minmax", {term(vs[5 * t + k])}));
      }
      tasks.push_back(build("t", args));
    }
    for (size_t j = 0; j < ids.size(); j++) {
      machines.push_back(build("m", {small(ids[j]), pair(vs[5 * n + j])}));
      es.push_back(build("minmax", {term(vs[5 * n + j])}));
    }
    lv_term state = build("cumulatives", {small(static_cast<int64_t>(n)), small(static_cast<int64_t>(ids.size())),
                                          small(options), list(tasks), list(machines),
                                          small(static_cast<int64_t>(n)), small(0), fresh(), small(0)});
    post_global(build("cumulatives", {fresh(), fresh(), fresh()}), state, list(es));
  }
  static bool holds(const values& t, const values& ids, bool at_most) {
    const size_t n = (t.size() - ids.size()) / 5;
    for (size_t i = 0; i < n; i++) {
      if (t[5 * i] + t[5 * i + 1] != t[5 * i + 2]) return false;
      if (std::find(ids.begin(), ids.end(), t[5 * i + 4]) == ids.end()) return false;
    }
    for (size_t j = 0; j < ids.size(); j++)
      for (size_t a = 0; a < n; a++) {
        // Every time task a runs on the machine.
        if (t[5 * a + 4] != ids[j] || t[5 * a + 1] <= 0) continue;
        for (int64_t x = t[5 * a]; x < t[5 * a + 2]; x++) {
          int64_t sum = 0;
          for (size_t i = 0; i < n; i++)
            if (t[5 * i + 4] == ids[j] && t[5 * i + 1] > 0 && t[5 * i] <= x && x < t[5 * i + 2]) sum += t[5 * i + 3];
          if (at_most ? sum > t[5 * n + j] : sum < t[5 * n + j]) return false;
        }
      }
    return true;
  }
  constraint cumulatives(const values& ids, int64_t options) {
    constraint c;
    c.post = [this, ids, options](const std::vector<lv_term_ref>& vs) { post_cumulatives(vs, ids, options); };
    c.holds = [ids, options](const values& t) { return holds(t, ids, (options & 1) != 0); };
    return c;
  }
};

TEST_F(Cumulatives, EdgeCases) {
  const struct {
    domains ds;
    values ids;
    int64_t options;
    const char* after;
  } cases[] = {
      // Two tasks of height 2 on a machine of limit 3: apart.
      {{{0}, {2}, {2}, {2}, {1}, {0, 1, 2}, {2}, {2, 3, 4}, {2}, {1}, {3}}, {1}, 1,
       "[[0|0]] [[2|2]] [[2|2]] [[2|2]] [[1|1]] [[2|2]] [[2|2]] [[4|4]] [[2|2]] [[1|1]] [[3|3]]"},
      // The second task may take the other machine only.
      {{{0}, {2}, {2}, {2}, {1}, {0, 1}, {2}, {2, 3}, {2}, {1, 2}, {3}, {9}}, {1, 2}, 1,
       "[[0|0]] [[2|2]] [[2|2]] [[2|2]] [[1|1]] [[0|1]] [[2|2]] [[2|3]] [[2|2]] [[2|2]] [[3|3]] [[9|9]]"},
      // A duration that can be 0 is never counted; every other duration
      // would meet the first task over [0, 2), so it goes.
      {{{0}, {2}, {2}, {4}, {1}, {0, 1}, {0, 1, 2}, {0, 1, 2, 3}, {4}, {1}, {5}}, {1}, 1,
       "[[0|0]] [[2|2]] [[2|2]] [[4|4]] [[1|1]] [[0|1]] [[0|0]] [[0|1]] [[4|4]] [[1|1]] [[5|5]]"},
      // At least 2 wherever a task runs: a task of height 1 needs one of 1
      // beside it, which must cover it.
      {{{1}, {1}, {2}, {1}, {1}, {0, 1, 2}, {1}, {1, 2, 3}, {1}, {1}, {2}}, {1}, 0,
       "[[1|1]] [[1|1]] [[2|2]] [[1|1]] [[1|1]] [[1|1]] [[1|1]] [[2|2]] [[1|1]] [[1|1]] [[2|2]]"},
      // A negative height keeps the sum under the limit: it must be there.
      {{{0}, {2}, {2}, {3}, {1}, {0, 1, 2, 3}, {2}, {2, 3, 4, 5}, {-1}, {1, 2}, {2}, {2}}, {1, 2}, 1,
       "[[0|0]] [[2|2]] [[2|2]] [[3|3]] [[1|1]] [[0|0]] [[2|2]] [[2|2]] [[-1|-1]] [[1|1]] [[2|2]] [[2|2]]"},
      // Limit 0 at most: no positive height anywhere.
      {{{0}, {1}, {1}, {1}, {1}, {0}}, {1}, 1, "fail"},
      // Option 8: in the first call only tasks up to the first unfixed one
      // (task 1) are pruned; task 2 keeps the starts the fixed task 0
      // forbids, which without the option go.
      {{{0}, {2}, {2}, {1}, {1}, {5, 6}, {1}, {6, 7}, {1}, {1}, {0, 1, 2, 3}, {2}, {2, 3, 4, 5}, {1}, {1}, {1}},
       {1}, 9,
       "[[0|0]] [[2|2]] [[2|2]] [[1|1]] [[1|1]] [[5|6]] [[1|1]] [[6|7]] [[1|1]] [[1|1]] [[0|3]] [[2|2]] [[2|5]] [[1|1]] "
       "[[1|1]] [[1|1]]"},
      {{{0}, {2}, {2}, {1}, {1}, {5, 6}, {1}, {6, 7}, {1}, {1}, {0, 1, 2, 3}, {2}, {2, 3, 4, 5}, {1}, {1}, {1}},
       {1}, 1,
       "[[0|0]] [[2|2]] [[2|2]] [[1|1]] [[1|1]] [[5|6]] [[1|1]] [[6|7]] [[1|1]] [[1|1]] [[2|3]] [[2|2]] [[4|5]] [[1|1]] "
       "[[1|1]] [[1|1]]"},
      // Fixed tasks over a limit fail with option 8 too.
      {{{0}, {2}, {2}, {1}, {1}, {1}, {2}, {3}, {1}, {1}, {1}}, {1}, 9, "fail"},
      // The first task runs at some time of [1, 2]: the second, of length
      // 3 beside it under limit 1, may not start where it covers [1, 2];
      // the same mirrored in at-least mode.
      {{{0, 1, 2}, {2}, {2, 3, 4}, {1}, {1}, {0, 1, 2, 3, 4}, {3}, {3, 4, 5, 6, 7}, {1}, {1}, {1}}, {1}, 1,
       "[[0|2]] [[2|2]] [[2|4]] [[1|1]] [[1|1]] [[2|4]] [[3|3]] [[5|7]] [[1|1]] [[1|1]] [[1|1]]"},
      {{{0, 1, 2}, {2}, {2, 3, 4}, {-1}, {1}, {0, 1, 2, 3, 4}, {3}, {3, 4, 5, 6, 7}, {-1}, {1}, {-1}}, {1}, 0,
       "[[0|2]] [[2|2]] [[2|4]] [[-1|-1]] [[1|1]] [[2|4]] [[3|3]] [[5|7]] [[-1|-1]] [[1|1]] [[-1|-1]]"},
      // The second task, a gap task of [1, 2] at first, is fixed at 2 by
      // the segment over [1, 2) within the same walk; its own height then
      // counts over [2, 3) and must not be taken for the others' there
      // (else the first task loses its start 1).
      {{{1, 2, 3}, {2}, {3, 4, 5}, {1}, {1}, {1, 2}, {1}, {2, 3}, {2}, {1}, {0}, {2}, {2}, {2}, {1}, {3}}, {1}, 1,
       "[[1|3]] [[2|2]] [[3|5]] [[1|1]] [[1|1]] [[2|2]] [[1|1]] [[3|3]] [[2|2]] [[1|1]] [[0|0]] [[2|2]] [[2|2]] [[2|2]] "
       "[[1|1]] [[3|3]]"},
      // No time is checked where nothing surely runs.
      {{{0}, {1}, {1}, {5}, {1, 2}, {0}, {1}, {1}, {-5}, {1, 2}, {0}, {0}}, {1, 2}, 1,
       "[[0|0]] [[1|1]] [[1|1]] [[5|5]] [[1|2]] [[0|0]] [[1|1]] [[1|1]] [[-5|-5]] [[1|2]] [[0|0]] [[0|0]]"},
      // A task that can last 0 only is never counted.
      {{{0}, {2}, {2}, {1}, {1}, {0, 1}, {0}, {0, 1}, {5}, {1}, {1}}, {1}, 1,
       "[[0|0]] [[2|2]] [[2|2]] [[1|1]] [[1|1]] [[0|1]] [[0|0]] [[0|1]] [[5|5]] [[1|1]] [[1|1]]"},
      // Both machines are full over [0, 2): with option 2 the third task's
      // starts there go; without it the task keeps them.
      {{{0}, {2}, {2}, {2}, {1}, {0}, {2}, {2}, {2}, {2}, {0, 1, 2, 3}, {1}, {1, 2, 3, 4}, {1}, {1, 2}, {2}, {2}},
       {1, 2}, 3,
       "[[0|0]] [[2|2]] [[2|2]] [[2|2]] [[1|1]] [[0|0]] [[2|2]] [[2|2]] [[2|2]] [[2|2]] [[2|3]] [[1|1]] [[3|4]] "
       "[[1|1]] [[1|2]] [[2|2]] [[2|2]]"},
      {{{0}, {2}, {2}, {2}, {1}, {0}, {2}, {2}, {2}, {2}, {0, 1, 2, 3}, {1}, {1, 2, 3, 4}, {1}, {1, 2}, {2}, {2}},
       {1, 2}, 1,
       "[[0|0]] [[2|2]] [[2|2]] [[2|2]] [[1|1]] [[0|0]] [[2|2]] [[2|2]] [[2|2]] [[2|2]] [[0|3]] [[1|1]] [[1|4]] "
       "[[1|1]] [[1|2]] [[2|2]] [[2|2]]"},
      // A task surely over [0, 2) on machine 1 (room 1 left) or 2 (room 2):
      // with option 2 its height is at most 2; the same in at-least mode.
      {{{0}, {2}, {2}, {2}, {1}, {0}, {2}, {2}, {1}, {2}, {0}, {2}, {2}, {0, 1, 2, 3}, {1, 2}, {3}, {3}}, {1, 2}, 3,
       "[[0|0]] [[2|2]] [[2|2]] [[2|2]] [[1|1]] [[0|0]] [[2|2]] [[2|2]] [[1|1]] [[2|2]] [[0|0]] [[2|2]] [[2|2]] "
       "[[0|2]] [[1|2]] [[3|3]] [[3|3]]"},
      {{{0}, {2}, {2}, {2}, {1}, {0}, {2}, {2}, {1}, {2}, {0}, {2}, {2}, {0, 1, 2, 3}, {1, 2}, {3}, {3}}, {1, 2}, 1,
       "[[0|0]] [[2|2]] [[2|2]] [[2|2]] [[1|1]] [[0|0]] [[2|2]] [[2|2]] [[1|1]] [[2|2]] [[0|0]] [[2|2]] [[2|2]] "
       "[[0|3]] [[1|2]] [[3|3]] [[3|3]]"},
      {{{0}, {2}, {2}, {-2}, {1}, {0}, {2}, {2}, {-1}, {2}, {0}, {2}, {2}, {-3, -2, -1, 0}, {1, 2}, {-3}, {-3}},
       {1, 2}, 2,
       "[[0|0]] [[2|2]] [[2|2]] [[-2|-2]] [[1|1]] [[0|0]] [[2|2]] [[2|2]] [[-1|-1]] [[2|2]] [[0|0]] [[2|2]] [[2|2]] "
       "[[-2|0]] [[1|2]] [[-3|-3]] [[-3|-3]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    terms::push_choice(w, 0);
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_cumulatives(vs, c.ids, c.options);
    EXPECT_EQ(outcome(vs), c.after);
    backtrack();
  }
}

// Fixing variables one by one in branches, and back to the state after
// posting: a call after backtracking sorts the tasks again and starts from
// the bounds of that state, not those of the branch left.
TEST_F(Cumulatives, BacktrackingToAnEarlierState) {
  const values ids{1, 2};
  begin_call();
  terms::push_choice(w, 0);
  std::vector<lv_term_ref> vs = make_vars({{0, 1, 2, 3, 4}, {2}, {2, 3, 4, 5, 6}, {1}, {1, 2},
                                           {0, 1, 2, 3, 4}, {2}, {2, 3, 4, 5, 6}, {1}, {1, 2},
                                           {0, 1, 2, 3, 4}, {2}, {2, 3, 4, 5, 6}, {1}, {1}, {1}, {1}});
  post_cumulatives(vs, ids, 1 | 2);
  ASSERT_EQ(outcome(vs),
            "[[0|4]] [[2|2]] [[2|6]] [[1|1]] [[1|2]] [[0|4]] [[2|2]] [[2|6]] [[1|1]] [[1|2]] "
            "[[0|4]] [[2|2]] [[2|6]] [[1|1]] [[1|1]] [[1|1]] [[1|1]]");
  run_steps(vs, {
                    {10, 2, true,
                     "[[0|4]] [[2|2]] [[2|6]] [[1|1]] [[1|2]] "
                     "[[0|4]] [[2|2]] [[2|6]] [[1|1]] [[1|2]] "
                     "[[2|2]] [[2|2]] [[4|4]] [[1|1]] [[1|1]] "
                     "[[1|1]] [[1|1]]"},
                    {4, 1, false,
                     "[[0|4]] [[2|2]] [[2|6]] [[1|1]] [[1|1]] "
                     "[[0|4]] [[2|2]] [[2|6]] [[1|1]] [[1|2]] "
                     "[[2|2]] [[2|2]] [[4|4]] [[1|1]] [[1|1]] "
                     "[[1|1]] [[1|1]]"},
                    {9, 1, false,
                     "[[0|4]] [[2|2]] [[2|6]] [[1|1]] [[1|1]] "
                     "[[0|4]] [[2|2]] [[2|6]] [[1|1]] [[1|1]] "
                     "[[2|2]] [[2|2]] [[4|4]] [[1|1]] [[1|1]] "
                     "[[1|1]] [[1|1]]"},
                    {0, 4, false,
                     "[[4|4]] [[2|2]] [[6|6]] [[1|1]] [[1|1]] "
                     "[[0|0]] [[2|2]] [[2|2]] [[1|1]] [[1|1]] "
                     "[[2|2]] [[2|2]] [[4|4]] [[1|1]] [[1|1]] "
                     "[[1|1]] [[1|1]]"},
                    {0, 0, true,
                     "[[0|0]] [[2|2]] [[2|2]] [[1|1]] [[1|2]] "
                     "[[0|4]] [[2|2]] [[2|6]] [[1|1]] [[1|2]] "
                     "[[0|4]] [[2|2]] [[2|6]] [[1|1]] [[1|1]] "
                     "[[1|1]] [[1|1]]"},
                    {4, 1, false,
                     "[[0|0]] [[2|2]] [[2|2]] [[1|1]] [[1|1]] "
                     "[[0|4]] [[2|2]] [[2|6]] [[1|1]] [[1|2]] "
                     "[[2|4]] [[2|2]] [[4|6]] [[1|1]] [[1|1]] "
                     "[[1|1]] [[1|1]]"},
                    {9, 2, true,
                     "[[0|4]] [[2|2]] [[2|6]] [[1|1]] [[1|2]] "
                     "[[0|4]] [[2|2]] [[2|6]] [[1|1]] [[2|2]] "
                     "[[0|4]] [[2|2]] [[2|6]] [[1|1]] [[1|1]] "
                     "[[1|1]] [[1|1]]"},
                    {5, 1, false,
                     "[[0|4]] [[2|2]] [[2|6]] [[1|1]] [[1|2]] "
                     "[[1|1]] [[2|2]] [[3|3]] [[1|1]] [[2|2]] "
                     "[[0|4]] [[2|2]] [[2|6]] [[1|1]] [[1|1]] "
                     "[[1|1]] [[1|1]]"},
                });
  backtrack();
}

TEST_F(Cumulatives, AgainstEnumeration) {
  std::mt19937 rng(401);
  for (int round = 0; round < 400; round++) {
    const size_t n = 2 + (round % 4 == 0);
    const values ids = rng() % 2 ? values{1} : values{1, 3};
    const int64_t options = static_cast<int64_t>(rng() % 8);
    domains ds;
    for (size_t t = 0; t < n; t++) {
      values o = oracle::random_domain(rng, 0, n == 3 ? 2 : 3);
      values d = n == 3 || rng() % 2 ? values{static_cast<int64_t>(rng() % 3)} : oracle::random_domain(rng, 0, 2);
      std::set<int64_t> ends;
      for (int64_t x : o)
        for (int64_t y : d) ends.insert(x + y);
      values e(ends.begin(), ends.end());
      if (rng() % 3 == 0 && e.size() > 1) e.pop_back();
      values h = n == 3 || rng() % 2 ? values{static_cast<int64_t>(rng() % 5) - 2} : oracle::random_domain(rng, -2, 2);
      values m = ids.size() == 1 || rng() % 2 ? values{ids[rng() % ids.size()]} : ids;
      ds.insert(ds.end(), {o, d, e, h, m});
    }
    for (size_t j = 0; j < ids.size(); j++)
      ds.push_back(rng() % 3 ? values{static_cast<int64_t>(rng() % 5) - 1} : oracle::random_domain(rng, -1, 3));
    check_round(ds, cumulatives(ids, options), "round " + std::to_string(round), rng, round);
  }
}

// Four tasks spread over a longer horizon, so that the candidates of a
// window come from the sorted order and its suffix minima and skip tasks
// on both sides; every option, one or two machines per task.
TEST_F(Cumulatives, SpreadTasksAgainstEnumeration) {
  std::mt19937 rng(431);
  for (int round = 0; round < 200; round++) {
    const values ids{1, 2};
    const int64_t options = static_cast<int64_t>(rng() % 16);
    const int64_t sign = options & 1 ? 1 : -1;
    domains ds;
    for (size_t t = 0; t < 4; t++) {
      const int64_t base = static_cast<int64_t>(rng() % 9);
      values o{base, base + 1 + static_cast<int64_t>(rng() % 2)};
      const int64_t d = 1 + static_cast<int64_t>(rng() % 3);
      values h = rng() % 4 ? values{sign * (static_cast<int64_t>(rng() % 4) - 1)} : values{std::min<int64_t>(0, sign), std::max<int64_t>(0, sign)};
      values m = rng() % 2 ? values{ids[rng() % 2]} : ids;
      ds.insert(ds.end(), {o, {d}, {o[0] + d, o[1] + d}, h, m});
    }
    for (size_t j = 0; j < ids.size(); j++)
      ds.push_back(rng() % 4 ? values{sign * static_cast<int64_t>(rng() % 3)} : values{std::min<int64_t>(0, sign), std::max<int64_t>(0, sign)});
    check_round(ds, cumulatives(ids, options), "round " + std::to_string(round), rng, round);
  }
}

// Negating every height and limit turns at-most into at-least: both modes
// prune the mirror images of the same values, on random instances with
// every other option.
TEST_F(Cumulatives, ModesMirrorEachOther) {
  std::mt19937 rng(433);
  const values ids{1, 2};
  auto negated = [](const values& vs) {
    values out;
    for (auto it = vs.rbegin(); it != vs.rend(); ++it) out.push_back(-*it);
    return out;
  };
  for (int round = 0; round < 200; round++) {
    const int64_t options = 2 * static_cast<int64_t>(rng() % 8);
    domains ds;
    for (size_t t = 0; t < 3; t++) {
      values o = oracle::random_domain(rng, 0, 4);
      values d = rng() % 2 ? values{1 + static_cast<int64_t>(rng() % 3)} : values{0, 1, 2};
      std::set<int64_t> ends;
      for (int64_t x : o)
        for (int64_t y : d) ends.insert(x + y);
      values h = oracle::random_domain(rng, -2, 3);
      values m = rng() % 2 ? values{ids[rng() % 2]} : ids;
      ds.insert(ds.end(), {o, d, values(ends.begin(), ends.end()), h, m});
    }
    for (size_t j = 0; j < ids.size(); j++) ds.push_back(oracle::random_domain(rng, -1, 3));
    domains mirrored = ds;
    for (size_t t = 0; t < 3; t++) mirrored[5 * t + 3] = negated(ds[5 * t + 3]);
    for (size_t j = 0; j < ids.size(); j++) mirrored[15 + j] = negated(ds[15 + j]);
    std::string after[2];
    for (int mode = 0; mode < 2; mode++) {
      begin_call();
      terms::push_choice(w, 0);
      std::vector<lv_term_ref> vs = make_vars(mode == 0 ? ds : mirrored);
      post_cumulatives(vs, ids, options | (mode == 0 ? 1 : 0));
      if (!call_failed() && propagate()) {
        for (size_t i = 0; i < vs.size(); i++) {
          const values v = domain_of(vs[i]);
          const bool flip = mode == 1 && (i >= 15 || i % 5 == 3);
          for (int64_t x : flip ? negated(v) : v) after[mode] += std::to_string(x) + " ";
          after[mode] += "| ";
        }
      } else {
        after[mode] = "fail";
      }
      backtrack();
    }
    EXPECT_EQ(after[0], after[1]) << "round " << round << " options " << options;
  }
}

// The energy of the tasks' windows (option 4) in both modes, with and
// without the machine-count profiles and the leading tasks (option 8): tasks of fixed duration and height
// mostly, several of them negative, over one or two machines.
TEST_F(Cumulatives, EnergyAgainstEnumeration) {
  std::mt19937 rng(409);
  for (int round = 0; round < 300; round++) {
    const size_t n = 2 + (round % 3 == 0);
    const values ids = rng() % 2 ? values{1} : values{1, 2};
    const int64_t options = 4 | static_cast<int64_t>(rng() % 4) | (round % 2 ? 8 : 0);
    domains ds;
    for (size_t t = 0; t < n; t++) {
      const bool plain = n == 3 || rng() % 3 != 0;  // duration and height fixed
      values o = oracle::random_domain(rng, 0, 3);
      values d = plain ? values{1 + static_cast<int64_t>(rng() % 3)} : values{0, 1, 2, 3};
      std::set<int64_t> ends;
      for (int64_t x : o)
        for (int64_t y : d) ends.insert(x + y);
      values h = plain ? values{static_cast<int64_t>(rng() % 7) - 3} : values{-2, -1, 0, 1, 2};
      values m = ids.size() == 1 || plain ? values{ids[rng() % ids.size()]} : ids;
      ds.insert(ds.end(), {o, d, values(ends.begin(), ends.end()), h, m});
    }
    for (size_t j = 0; j < ids.size(); j++) ds.push_back({static_cast<int64_t>(rng() % 5) - 2});
    check_round(ds, cumulatives(ids, options), "round " + std::to_string(round), rng, round);
  }
}

// Tasks fixed on one machine without a part they surely run in (the gap
// reasoning's ground): wide origin windows, fixed durations and heights,
// in at-most mode and mirrored in at-least mode.
TEST_F(Cumulatives, GapsAgainstEnumeration) {
  std::mt19937 rng(419);
  for (int round = 0; round < 200; round++) {
    const bool at_most = round % 2 == 0;
    const int64_t sign = at_most ? 1 : -1;
    domains ds;
    for (size_t t = 0; t < 3; t++) {
      values o = oracle::random_domain(rng, 0, 4);
      const int64_t d = 1 + static_cast<int64_t>(rng() % 3);
      values e;
      for (int64_t x : o) e.push_back(x + d);
      ds.insert(ds.end(), {o, {d}, e, {sign * (1 + static_cast<int64_t>(rng() % 2))}, {1}});
    }
    ds.push_back({sign * (1 + static_cast<int64_t>(rng() % 3))});
    check_round(ds, cumulatives({1}, at_most ? 1 : 0), "round " + std::to_string(round), rng, round);
  }
}

}  // namespace
