// multi_cumulative over a real engine: its edge cases, the filtering
// against enumeration on random small instances with cumulative and colour
// resources and precedences, and the schedule its switch builds.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

struct instance {
  values duration;
  std::vector<values> uses;  // per task, one per resource
  values limit;
  std::vector<bool> colour;
  std::vector<std::pair<int64_t, int64_t>> precedences;  // task numbers from 1
  int64_t colours = 3;
};

class MultiCumulative : public oracle::GlobalTest {
 protected:
  // The variables: O, E per task, then the switch. The propagator attaches
  // its own daemons, so it is posted without suspensions.
  void post_multi(const std::vector<lv_term_ref>& vs, const instance& in) {
    const size_t n = in.duration.size();
    std::vector<lv_term> tasks, resources, precs;
    for (size_t t = 0; t < n; t++)
      tasks.push_back(build("t", {pair(vs[2 * t]), small(in.duration[t]), pair(vs[2 * t + 1]), ints(in.uses[t])}));
    for (size_t r = 0; r < in.limit.size(); r++)
      resources.push_back(build(in.colour[r] ? "colored" : "cumulative", {small(in.limit[r])}));
    for (const auto& p : in.precedences) precs.push_back(build("p", {small(p.first), small(p.second)}));
    lv_term state = build("multi_cumulative",
                          {small(static_cast<int64_t>(n)), small(static_cast<int64_t>(in.limit.size())),
                           small(in.colours), list(tasks), list(resources), pair(vs[2 * n]),
                           small(static_cast<int64_t>(n)), small(0), list(precs), fresh(), small(0)});
    post_global(build("multi_cumulative", {fresh(), fresh(), fresh()}), state, list({}));
  }
  static bool holds(const values& t, const instance& in) {
    const size_t n = in.duration.size();
    for (size_t i = 0; i < n; i++)
      if (t[2 * i] + in.duration[i] != t[2 * i + 1]) return false;
    for (const auto& p : in.precedences)
      if (t[2 * static_cast<size_t>(p.second - 1)] < t[2 * static_cast<size_t>(p.first - 1) + 1]) return false;
    for (size_t a = 0; a < n; a++) {
      const int64_t x = t[2 * a];
      for (size_t r = 0; r < in.limit.size(); r++) {
        int64_t sum = 0;
        std::set<int64_t> colours;
        for (size_t i = 0; i < n; i++)
          if (in.duration[i] > 0 && t[2 * i] <= x && x < t[2 * i + 1]) {
            sum += in.uses[i][r];
            if (in.uses[i][r] != 0) colours.insert(in.uses[i][r]);
          }
        if (in.colour[r] ? static_cast<int64_t>(colours.size()) > in.limit[r] : sum > in.limit[r]) return false;
      }
    }
    return true;
  }
  constraint multi(const instance& in) {
    constraint c;
    c.post = [this, in](const std::vector<lv_term_ref>& vs) { post_multi(vs, in); };
    c.holds = [in](const values& t) { return t.back() == 0 && holds(t, in); };
    return c;
  }
  static instance random_instance(std::mt19937& rng, size_t n) {
    instance in;
    const size_t m = 1 + rng() % 2;
    for (size_t r = 0; r < m; r++) {
      in.colour.push_back(rng() % 3 == 0);
      in.limit.push_back(in.colour.back() ? 1 + static_cast<int64_t>(rng() % 2) : static_cast<int64_t>(rng() % 4));
    }
    for (size_t t = 0; t < n; t++) {
      in.duration.push_back(static_cast<int64_t>(rng() % 3));
      values u;
      for (size_t r = 0; r < m; r++) u.push_back(static_cast<int64_t>(rng() % 3));
      in.uses.push_back(u);
    }
    if (rng() % 2) {
      int64_t a = 1 + static_cast<int64_t>(rng() % n), b = 1 + static_cast<int64_t>(rng() % n);
      if (a != b) in.precedences.push_back({a, b});
    }
    return in;
  }
  static domains random_domains(std::mt19937& rng, const instance& in) {
    domains ds;
    for (int64_t d : in.duration) {
      values o = oracle::random_domain(rng, 0, 4);
      values e;
      for (int64_t x : o) e.push_back(x + d);
      if (rng() % 3 == 0) e = oracle::random_domain(rng, 0, 6);
      ds.push_back(o);
      ds.push_back(e);
    }
    ds.push_back({0});
    return ds;
  }
};

TEST_F(MultiCumulative, EdgeCases) {
  const struct {
    instance in;
    domains ds;
    const char* after;
  } cases[] = {
      // Two tasks of use 2 on capacity 3: the second moves past the first.
      {{{2, 2}, {{2}, {2}}, {3}, {false}, {}}, {{0}, {2}, {0, 1, 2, 3}, {2, 3, 4, 5}, {0}},
       "[[0|0]] [[2|2]] [[2|3]] [[4|5]] [[0|0]]"},
      // A colour 0 never counts; two other colours over a limit of 1 do.
      {{{2, 2, 2}, {{0}, {1}, {2}}, {1}, {true}, {}}, {{0}, {2}, {0}, {2}, {0, 1, 2}, {2, 3, 4}, {0}},
       "[[0|0]] [[2|2]] [[0|0]] [[2|2]] [[2|2]] [[4|4]] [[0|0]]"},
      // A task of duration 0 uses nothing but still follows its predecessor.
      {{{2, 0}, {{5}, {5}}, {5}, {false}, {{1, 2}}}, {{0, 1}, {2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0}},
       "[[0|1]] [[2|3]] [[2|3]] [[2|3]] [[0|0]]"},
      // A precedence the windows cannot meet.
      {{{2, 2}, {{0}, {0}}, {1}, {false}, {{2, 1}}}, {{0}, {2}, {0, 1}, {2, 3}, {0}}, "fail"},
      // The switch fixes every task to a schedule: the third task fits in
      // before the second, which runs from its end.
      {{{2, 2, 1}, {{1}, {1}, {1}}, {1}, {false}, {{1, 3}}}, {{0, 1, 2, 3, 4}, {2, 3, 4, 5, 6}, {0, 1, 2, 3, 4},
       {2, 3, 4, 5, 6}, {0, 1, 2, 3, 4}, {1, 2, 3, 4, 5}, {1}},
       "[[0|0]] [[2|2]] [[3|3]] [[5|5]] [[2|2]] [[3|3]] [[1|1]]"},
      // Fixed tasks that fit: nothing left to do.
      {{{1, 1}, {{1}, {1}}, {1}, {false}, {}}, {{0}, {1}, {1}, {2}, {0}}, "[[0|0]] [[1|1]] [[1|1]] [[2|2]] [[0|0]]"},
      // Fixed tasks over a capacity, and fixed tasks against a precedence.
      {{{2, 2}, {{1}, {1}}, {1}, {false}, {}}, {{0}, {2}, {1}, {3}, {0}}, "fail"},
      {{{2, 2}, {{0}, {0}}, {1}, {false}, {{1, 2}}}, {{0}, {2}, {1}, {3}, {0}}, "fail"},
      // No tasks: entailed at once.
      {{{}, {}, {1}, {false}, {}}, {{0}}, "[[0|0]]"},
      // An end that does not follow from the origin.
      {{{2}, {{0}}, {1}, {false}, {}}, {{0}, {5}, {0}}, "fail"},
      // The backward sweep: a fixed task at the end pulls the latest end
      // of the other down.
      {{{2, 2}, {{1}, {1}}, {1}, {false}, {}}, {{0, 1, 2}, {2, 3, 4}, {3}, {5}, {0}},
       "[[0|1]] [[2|3]] [[3|3]] [[5|5]] [[0|0]]"},
      // A task waits for a colour to end and then for a capacity.
      {{{2, 2, 2}, {{1, 0}, {2, 1}, {0, 2}}, {1, 2}, {true, false}, {}},
       {{0}, {2}, {0, 1, 2, 3, 4}, {2, 3, 4, 5, 6}, {1}, {3}, {0}},
       "[[0|0]] [[2|2]] [[3|4]] [[5|6]] [[1|1]] [[3|3]] [[0|0]]"},
      // A use above the capacity can never run.
      {{{1}, {{4}}, {3}, {false}, {}}, {{0, 1, 2}, {1, 2, 3}, {0}}, "fail"},
      // Precedences in a cycle: only tasks of duration 0 can meet them.
      {{{0, 0}, {{1}, {1}}, {1}, {false}, {{1, 2}, {2, 1}}}, {{0, 1}, {0, 1}, {1}, {1}, {0}},
       "[[1|1]] [[1|1]] [[1|1]] [[1|1]] [[0|0]]"},
      {{{1, 0}, {{0}, {0}}, {1}, {false}, {{1, 2}, {2, 1}}}, {{0, 1, 2}, {1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0}},
       "fail"},
  };
  for (const auto& c : cases) {
    begin_call();
    terms::push_choice(w, 0);
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_multi(vs, c.in);
    EXPECT_EQ(outcome(vs), c.after);
    backtrack();
  }
}

// Fixing tasks one by one, then going back to the state after posting and
// fixing others: every state finds its own unfixed tasks.
TEST_F(MultiCumulative, BacktrackingToAnEarlierState) {
  instance in{{2, 2, 2}, {{1}, {1}, {1}}, {1}, {false}, {}};
  begin_call();
  terms::push_choice(w, 0);
  std::vector<lv_term_ref> vs = make_vars({{0, 1, 2, 3, 4}, {2, 3, 4, 5, 6}, {0, 1, 2, 3, 4}, {2, 3, 4, 5, 6},
                                           {0, 1, 2, 3, 4}, {2, 3, 4, 5, 6}, {0}});
  post_multi(vs, in);
  ASSERT_EQ(outcome(vs), "[[0|4]] [[2|6]] [[0|4]] [[2|6]] [[0|4]] [[2|6]] [[0|0]]");
  run_steps(vs, {
                    {0, 0, true, "[[0|0]] [[2|2]] [[2|4]] [[4|6]] [[2|4]] [[4|6]] [[0|0]]"},
                    {2, 2, false, "[[0|0]] [[2|2]] [[2|2]] [[4|4]] [[4|4]] [[6|6]] [[0|0]]"},
                    {4, 0, true, "[[2|4]] [[4|6]] [[2|4]] [[4|6]] [[0|0]] [[2|2]] [[0|0]]"},
                    {0, 4, false, "[[4|4]] [[6|6]] [[2|2]] [[4|4]] [[0|0]] [[2|2]] [[0|0]]"},
                    {2, 2, true, "[[0|4]] [[2|6]] [[2|2]] [[4|4]] [[0|4]] [[2|6]] [[0|0]]"},
                    {0, 0, false, "[[0|0]] [[2|2]] [[2|2]] [[4|4]] [[4|4]] [[6|6]] [[0|0]]"},
                    {2, 1, true, "fail"},
                });
  backtrack();
}

TEST_F(MultiCumulative, AgainstEnumeration) {
  std::mt19937 rng(503);
  for (int round = 0; round < 300; round++) {
    instance in = random_instance(rng, 2 + rng() % 2);
    domains ds = random_domains(rng, in);
    check_round(ds, multi(in), "round " + std::to_string(round), rng, round);
  }
}

// Several precedences, chains and cycles among them, with durations of 0.
TEST_F(MultiCumulative, PrecedencesAgainstEnumeration) {
  std::mt19937 rng(521);
  for (int round = 0; round < 200; round++) {
    instance in = random_instance(rng, 3);
    in.precedences.clear();
    for (size_t p = rng() % 4; p > 0; p--)
      in.precedences.push_back({1 + static_cast<int64_t>(rng() % 3), 1 + static_cast<int64_t>(rng() % 3)});
    domains ds = random_domains(rng, in);
    check_round(ds, multi(in), "round " + std::to_string(round), rng, round);
  }
}

// With the switch at 1 the call either fails or fixes every task to a
// schedule; it never fails an instance whose tasks all fit side by side.
TEST_F(MultiCumulative, SwitchBuildsASchedule) {
  std::mt19937 rng(509);
  for (int round = 0; round < 300; round++) {
    instance in = random_instance(rng, 2 + rng() % 3);
    domains ds = random_domains(rng, in);
    ds.back() = {1};
    begin_call();
    terms::push_choice(w, 0);
    std::vector<lv_term_ref> vs = make_vars(ds);
    post_multi(vs, in);
    if (!call_failed() && propagate()) {
      values t;
      for (lv_term_ref v : vs) {
        values d = domain_of(v);
        ASSERT_EQ(d.size(), 1u) << "round " << round;
        t.push_back(d[0]);
      }
      EXPECT_TRUE(holds(t, in)) << "round " << round;
    }
    backtrack();
  }
}

// The switch's cases: left open it leaves the propagator filtering; at 1
// it fixes every task or fails.
TEST_F(MultiCumulative, SwitchEdgeCases) {
  const struct {
    instance in;
    domains ds;
    const char* after;
  } cases[] = {
      // An open switch: the sweeps filter and the switch stays open.
      {{{2, 2}, {{2}, {2}}, {3}, {false}, {}}, {{0}, {2}, {0, 1, 2, 3}, {2, 3, 4, 5}, {0, 1}},
       "[[0|0]] [[2|2]] [[2|3]] [[4|5]] [[0|1]]"},
      // Everything fixed already and within the resources.
      {{{1, 1}, {{1}, {1}}, {1}, {false}, {}}, {{0}, {1}, {1}, {2}, {1}}, "[[0|0]] [[1|1]] [[1|1]] [[2|2]] [[1|1]]"},
      // Fixed tasks over the capacity.
      {{{2, 2}, {{1}, {1}}, {1}, {false}, {}}, {{0}, {2}, {1}, {3}, {1}}, "fail"},
      // The first task starts at once, as it ends before the next event;
      // the second waits for it and starts when it ends.
      {{{2, 2}, {{2}, {2}}, {2}, {false}, {}}, {{0, 1, 2, 3, 4}, {2, 3, 4, 5, 6}, {0, 1, 2, 3, 4}, {2, 3, 4, 5, 6}, {1}},
       "[[0|0]] [[2|2]] [[2|2]] [[4|4]] [[1|1]]"},
      // A task running past the next event is pushed back by one that
      // starts and ends in between, runs again from its end and is late at
      // its latest start: stepping back settles it where it ran from.
      {{{2, 1}, {{1}, {1}}, {1}, {false}, {}}, {{0, 1, 2, 3}, {2, 3, 4, 5}, {1, 2, 3, 4}, {2, 3, 4, 5}, {1}},
       "[[2|2]] [[4|4]] [[1|1]] [[2|2]] [[1|1]]"},
      // Two tasks running side by side over a capacity of 1 until both are
      // late: the one that ran from earlier is settled, the other waits and
      // starts at its latest start.
      {{{2, 2}, {{1}, {1}}, {1}, {false}, {}}, {{0, 1, 2}, {2, 3, 4}, {1, 2}, {3, 4}, {1}},
       "[[0|0]] [[2|2]] [[2|2]] [[4|4]] [[1|1]]"},
      // A precedence moves the successor past its predecessor's end.
      {{{2, 1}, {{0}, {0}}, {5}, {false}, {{1, 2}}}, {{0, 1, 2}, {2, 3, 4}, {0, 1, 2, 3, 4}, {1, 2, 3, 4, 5}, {1}},
       "[[0|0]] [[2|2]] [[2|2]] [[3|3]] [[1|1]]"},
      // Two colours under a limit of 1, and a colour 0 beside them.
      {{{2, 2, 2}, {{1}, {2}, {0}}, {1}, {true}, {}},
       {{0, 1, 2}, {2, 3, 4}, {0, 1, 2}, {2, 3, 4}, {0}, {2}, {1}},
       "[[0|0]] [[2|2]] [[2|2]] [[4|4]] [[0|0]] [[2|2]] [[1|1]]"},
      // A start the construction gives that is a hole of the domain: the
      // call fails, though the task fits at 2.
      {{{1, 1}, {{1}, {1}}, {1}, {false}, {}}, {{0, 2}, {1, 3}, {0}, {1}, {1}}, "fail"},
      // A duration 0 task after its predecessor, using nothing.
      {{{2, 0}, {{1}, {4}}, {1}, {false}, {{1, 2}}}, {{0, 1}, {2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {1}},
       "[[0|0]] [[2|2]] [[2|2]] [[2|2]] [[1|1]]"},
      // A cycle of positive length cannot be scheduled.
      {{{1, 1}, {{0}, {0}}, {1}, {false}, {{1, 2}, {2, 1}}}, {{0, 1, 2, 3}, {1, 2, 3, 4}, {0, 1, 2, 3}, {1, 2, 3, 4}, {1}},
       "fail"},
  };
  for (const auto& c : cases) {
    begin_call();
    terms::push_choice(w, 0);
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_multi(vs, c.in);
    EXPECT_EQ(outcome(vs), c.after) << c.after;
    backtrack();
  }
}

// The switch at 1 on random instances of 2 to 6 tasks: the call either
// fixes every task to a schedule that is valid, or fails. A failure where
// enumeration finds a schedule is allowed (the construction never tries
// a second choice, and it places tasks by bounds, so a start in a hole of
// a domain fails the call) and counted; the counts are printed.
TEST_F(MultiCumulative, SwitchAgainstEnumeration) {
  std::mt19937 rng(547);
  int built[2] = {0, 0}, missed[2] = {0, 0}, none = 0;
  for (int round = 0; round < 600; round++) {
    const size_t n = 2 + rng() % 5;
    instance in = random_instance(rng, n);
    in.precedences.clear();
    for (size_t p = rng() % 4; p > 0; p--) {
      const int64_t a = 1 + static_cast<int64_t>(rng() % n), c = 1 + static_cast<int64_t>(rng() % n);
      if (a != c) in.precedences.push_back({a, c});
    }
    // Windows of starts, in every other round with a hole now and then;
    // the ends follow.
    const int holes = round % 2;
    domains ds;
    for (size_t t = 0; t < n; t++) {
      const int64_t lo = static_cast<int64_t>(rng() % 4), hi = lo + 1 + static_cast<int64_t>(rng() % 6);
      values o;
      for (int64_t x = lo; x <= hi; x++)
        if (x == lo || x == hi || !holes || rng() % 6 != 0) o.push_back(x);
      values e;
      for (int64_t x : o) e.push_back(x + in.duration[t]);
      ds.push_back(o);
      ds.push_back(e);
    }
    ds.push_back({1});
    // Whether some schedule exists, over every choice of starts.
    bool exists = false;
    values pick(2 * n + 1, 1);
    std::vector<size_t> at(n, 0);
    for (;;) {
      for (size_t t = 0; t < n; t++) {
        pick[2 * t] = ds[2 * t][at[t]];
        pick[2 * t + 1] = pick[2 * t] + in.duration[t];
      }
      if (holds(pick, in)) {
        exists = true;
        break;
      }
      size_t t = 0;
      while (t < n && ++at[t] == ds[2 * t].size()) at[t++] = 0;
      if (t == n) break;
    }
    begin_call();
    terms::push_choice(w, 0);
    std::vector<lv_term_ref> vs = make_vars(ds);
    post_multi(vs, in);
    if (!call_failed() && propagate()) {
      values t;
      for (lv_term_ref v : vs) {
        values d = domain_of(v);
        ASSERT_EQ(d.size(), 1u) << "round " << round;
        t.push_back(d[0]);
      }
      EXPECT_TRUE(holds(t, in)) << "round " << round;
      built[holes]++;
    } else if (exists) {
      missed[holes]++;
    } else {
      none++;
    }
    backtrack();
  }
  std::printf(
      "switch at 1: %d rounds without a schedule; with one, the call failed in %d of %d with intervals and in "
      "%d of %d with holes\n",
      none, missed[0], missed[0] + built[0], missed[1], missed[1] + built[1]);
}

// Larger instances under the switch, long enough for the construction's
// trail to be compacted and grown: whatever it builds is a schedule.
TEST_F(MultiCumulative, SwitchOnLargerInstances) {
  std::mt19937 rng(563);
  int built = 0;
  for (int round = 0; round < 40; round++) {
    const size_t n = 20 + rng() % 21;
    instance in = random_instance(rng, n);
    for (size_t r = 0; r < in.limit.size(); r++)
      if (!in.colour[r]) in.limit[r] = 2 + static_cast<int64_t>(rng() % 3);
    for (size_t p = rng() % n; p > 0; p--) {
      const int64_t a = 1 + static_cast<int64_t>(rng() % n), c = 1 + static_cast<int64_t>(rng() % n);
      if (a < c) in.precedences.push_back({a, c});
    }
    domains ds;
    for (size_t t = 0; t < n; t++) {
      const int64_t lo = static_cast<int64_t>(rng() % 10), hi = lo + 10 + static_cast<int64_t>(rng() % 40);
      values o, e;
      for (int64_t x = lo; x <= hi; x++) {
        o.push_back(x);
        e.push_back(x + in.duration[t]);
      }
      ds.push_back(o);
      ds.push_back(e);
    }
    ds.push_back({1});
    begin_call();
    terms::push_choice(w, 0);
    std::vector<lv_term_ref> vs = make_vars(ds);
    post_multi(vs, in);
    if (!call_failed() && propagate()) {
      values t;
      for (lv_term_ref v : vs) {
        values d = domain_of(v);
        ASSERT_EQ(d.size(), 1u) << "round " << round;
        t.push_back(d[0]);
      }
      EXPECT_TRUE(holds(t, in)) << "round " << round;
      built++;
    }
    backtrack();
  }
  std::printf("switch at 1 on 20 to 40 tasks: %d of 40 built\n", built);
}

}  // namespace
