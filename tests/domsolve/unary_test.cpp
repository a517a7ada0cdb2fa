// The unary reasoning of the scheduling engine on task records with mock
// operations: each pass (detectable precedences, not-first/not-last, edge
// finding, precedence pairs) and the whole unary filtering with its exact
// rules, against enumeration of the schedules of small instances: no
// start of a feasible schedule is removed, a task that runs in one is never
// dropped, and failure only comes without any. The passes' edge cases as
// tables.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "domsolve/solver_fixture.h"
#include "domsolve/task_mock.h"
#include "kernel/dvar.h"
#include "sched/exact_rules.h"
#include "sched/timetable.h"
#include "sched/unary.h"

namespace {

using task_mock::mock;
using task_mock::schedule;

// A precedence pair: the start of task b less the start of task a lies in
// [lo, hi].
struct pair_range {
  // Both are indices into the fixture's ms and tasks, and a schedule is read at the same
  // positions.
  int32_t a, b;
  // Both ends are allowed distances. A negative value lets b start before a, so a range such as
  // -1..1 covers both orders.
  int64_t lo, hi;
};

// Fixture shared by the tests below. A test fills ms, enumerates its schedules, builds the records
// and only then runs a pass. The order matters because the records' operations erase starts from
// ms itself, so an enumeration made afterwards would compare the filtering with its own result.
class Unary : public SolverTest {
 public:
  std::vector<mock> ms;
  // A state is built over this array's storage, so a test releases its state before the next
  // make_records replaces the vector.
  std::vector<fd_task> tasks;
  fd_scratch slot{};

  // Must follow every change to ms: the records hold bounds, durations and kinds copied from it,
  // while their operations reach back into ms through the owner index.
  void make_records() { tasks = task_mock::records(ms); }

  // Every schedule of the mocks as they are (all of height 1, so no two
  // running ones overlap) with the pairs' distances in range.
  std::vector<schedule> schedules(const std::vector<pair_range>& pairs = {}) const {
    std::vector<schedule> out;
    for (const schedule& s : task_mock::schedules(ms, 1)) {
      bool ok = true;
      for (const pair_range& p : pairs) {
        const int64_t sa = s[static_cast<size_t>(p.a)], sb = s[static_cast<size_t>(p.b)];
        // A pair binds only when both tasks run, since -1 marks a task that does not. With the
        // range 3..10, starts 0 and 5 pass, and 0 and 2 are rejected.
        ok = ok && (sa < 0 || sb < 0 || (p.lo <= sb - sa && sb - sa <= p.hi));
      }
      if (ok) out.push_back(s);
    }
    return out;
  }

  void release(fd_task_state* st) { fd_task_state_release(&env, st, &slot); }

  // Prepares a state for calling one pass directly. The passes report through new_est and new_end,
  // so these start from the records' own bounds: a pass that derives nothing leaves 0..5 for
  // starts 0..3 and duration 2.
  fd_task_state* state_over(int32_t flags = 0) {
    fd_task_state* st = fd_task_state_new(&env, tasks.data(), static_cast<int32_t>(tasks.size()),
                                          static_cast<int32_t>(tasks.size()), flags, &slot);
    for (size_t i = 0; i < tasks.size(); i++) {
      st->new_est[i] = tasks[i].est;
      st->new_end[i] = tasks[i].end_bound;
    }
    fd_task_order_ranks(st);
    return st;
  }
};

// Starts within est..est + width, or a random subset of 0..5.
mock random_mock(std::mt19937& rng, bool holes, bool optional) {
  // With holes set, the first start is still kept, so no mock begins with an empty domain; each
  // later one is dropped with a chance of one in three. Starts lie in 0..7, as the first is at
  // most 4 and the width at most 3. Staying at or above 0 matters because -1 means absent in a
  // schedule.
  mock m;
  m.d = 1 + rng() % 3;
  m.h = 1;
  // One optional task in four may be left out. The extra random number is drawn only when optional
  // is set, so changing that argument also changes the instances that follow from the same seed.
  m.kind = optional && rng() % 4 == 0 ? FD_TASK_MAYBE : FD_TASK_MUST;
  const int64_t a = rng() % 5, w = rng() % 4;
  for (int64_t s = a; s <= a + w; s++)
    if (!holes || s == a || rng() % 3) m.starts.insert(s);
  return m;
}


// One pass over random instances of 3 to 6 tasks with interval starts:
// what it derives holds in every schedule.
void pass_against_enumeration(Unary* u, unsigned seed, const std::function<int(fd_task_state*)>& pass) {
  std::mt19937 rng(seed);
  for (int round = 0; round < 400; round++) {
    const size_t n = 3 + rng() % 4;
    u->ms.clear();
    for (size_t i = 0; i < n; i++) u->ms.push_back(random_mock(rng, false, true));
    const std::string what = task_mock::text(u->ms);
    // Taken before the pass runs, so the reference is the untouched instance.
    const std::vector<schedule> all = u->schedules();
    u->make_records();
    fd_task_state* st = u->state_over();
    const int ok = pass(st);
    // These passes return 0 on failure, unlike the precedence pass and the whole filtering, where
    // 2 or more means failure.
    if (!ok) {
      EXPECT_TRUE(all.empty()) << "failed with a schedule:" << what;
    } else {
      // Only soundness is checked. If no schedule exists and the pass still succeeds, the loop has
      // nothing to compare, since a single pass need not detect every infeasible instance.
      for (const schedule& s : all)
        for (size_t i = 0; i < n; i++) {
          // A schedule without the task says nothing about its bounds, which a pass may then
          // tighten freely.
          if (s[i] < 0) continue;
          EXPECT_NE(u->tasks[i].kind, FD_TASK_NONE) << "task " << i << " dropped though it runs:" << what;
          EXPECT_LE(st->new_est[i], s[i]) << "task " << i << " start " << s[i] << " lost:" << what;
          // The new end bounds the task's end and not its start, hence the added duration: a start
          // of 4 with duration 2 needs a bound of at least 6.
          EXPECT_GE(st->new_end[i], s[i] + u->ms[i].d) << "task " << i << " start " << s[i] << " lost:" << what;
        }
    }
    u->release(st);
  }
}

TEST_F(Unary, DetectablePrecedencesAgainstEnumeration) {
  pass_against_enumeration(this, 201, fd_task_detectable_precedences);
}

TEST_F(Unary, NotFirstNotLastAgainstEnumeration) { pass_against_enumeration(this, 203, fd_task_not_first_not_last); }

TEST_F(Unary, EdgeFindingAgainstEnumeration) {
  // Edge finding also writes two window values. The adapter drops them to fit the common pass
  // signature.
  pass_against_enumeration(this, 205, [](fd_task_state* st) {
    int64_t ls, ee;
    return fd_task_edge_finding(st, &ls, &ee);
  });
}

// The precedence pass with random pairs of ranges as the pairs'
// variables: the chain bounds and the narrowed ranges keep every
// schedule.
TEST_F(Unary, PrecedencePairsAgainstEnumeration) {
  std::mt19937 rng(207);
  for (int round = 0; round < 400; round++) {
    const size_t n = 3 + rng() % 4;
    ms.clear();
    for (size_t i = 0; i < n; i++) ms.push_back(random_mock(rng, false, true));
    std::vector<pair_range> pairs;
    std::vector<int32_t> ids;
    std::vector<dvar> vars;
    for (size_t k = 0, np = 1 + rng() % 4; k < np; k++) {
      // The offset from a is 1 to n - 1, so b differs from a. With n = 4, a = 3 and a draw of 2, b
      // is (3 + 1 + 2) % 4 = 2.
      auto a = static_cast<int32_t>(rng() % n), b = static_cast<int32_t>((a + 1 + rng() % (n - 1)) % n);
      // The lower end is in -5..3 and the upper end at most 5 above it, so the range is never
      // empty but may leave either order, both or neither possible.
      int64_t lo = static_cast<int64_t>(rng() % 9) - 5, hi = lo + static_cast<int64_t>(rng() % 6);
      pairs.push_back({a, b, lo, hi});
      // The ids lie flat, two per pair: pair k takes entries 2k and 2k + 1 and belongs to vars[k].
      // The pass is given the number of pairs, not of ids.
      ids.push_back(a);
      ids.push_back(b);
      dvar v;
      dvar_init_interval(&v, fd_make_small(lo), fd_make_small(hi));
      vars.push_back(v);
    }
    std::string what = task_mock::text(ms);
    for (const pair_range& p : pairs)
      what += " s" + std::to_string(p.b) + "-s" + std::to_string(p.a) + " in " + std::to_string(p.lo) + ".." +
              std::to_string(p.hi);
    // The reference must include the pair ranges, because the pass may use them to remove starts
    // that the resource alone would allow.
    const std::vector<schedule> all = schedules(pairs);
    make_records();
    fd_task_state* st = state_over();
    const int r = fd_task_precedence_pass(&env, st, vars.data(), ids.data(), static_cast<int32_t>(pairs.size()));
    if (r >= 2) {
      EXPECT_TRUE(all.empty()) << "failed with a schedule:" << what;
    } else {
      for (const schedule& s : all) {
        for (size_t i = 0; i < n; i++) {
          if (s[i] < 0) continue;
          EXPECT_LE(st->new_est[i], s[i]) << "task " << i << " start " << s[i] << " lost:" << what;
          EXPECT_GE(st->new_end[i], s[i] + ms[i].d) << "task " << i << " start " << s[i] << " lost:" << what;
        }
        for (size_t k = 0; k < pairs.size(); k++) {
          int64_t sa = s[static_cast<size_t>(pairs[k].a)], sb = s[static_cast<size_t>(pairs[k].b)];
          if (sa < 0 || sb < 0) continue;
          // The pass narrows the variables in place, so the distance of each schedule that runs
          // both tasks must still lie between the new ends.
          EXPECT_LE(fd_small_value(vars[k].min), sb - sa) << "pair " << k << ":" << what;
          EXPECT_GE(fd_small_value(vars[k].max), sb - sa) << "pair " << k << ":" << what;
        }
      }
    }
    fd_task_state_release(&env, st, &slot);
  }
}

// The whole unary filtering, with fixed durations (so that two, three or
// four unfixed tasks take the exact rules) and without, over starts with
// holes: every start of a schedule stays, and the window outputs hold.
TEST_F(Unary, DisjunctiveAgainstEnumeration) {
  std::mt19937 rng(209);
  for (int round = 0; round < 600; round++) {
    const size_t n = 2 + rng() % 5;
    // Three rounds in four are fixed. Their mocks are all must-run, in step with the
    // FD_TASK_OPT_FIXED flag passed below; the other rounds mix in optional tasks.
    const bool fixed = round % 4 != 0;
    ms.clear();
    for (size_t i = 0; i < n; i++) ms.push_back(random_mock(rng, true, !fixed));
    const std::string what = task_mock::text(ms) + (fixed ? " fixed" : "");
    const std::vector<schedule> all = schedules();
    make_records();
    // These are the values fd_task_set_window gives for no task at all.
    int64_t ls = FD_TIME_MAX, ee = FD_TIME_MIN;
    const int r = fd_task_disjunctive(&env, tasks.data(), static_cast<int32_t>(n), static_cast<int32_t>(n),
                                      fixed ? FD_TASK_OPT_FIXED : 0, nullptr, nullptr, 0, &ls, &ee, &slot);
    if (r >= 2) {
      EXPECT_TRUE(all.empty()) << "failed with a schedule:" << what;
      continue;
    }
    for (const schedule& s : all) {
      int64_t first = INT64_MAX, last = INT64_MIN;
      for (size_t i = 0; i < n; i++) {
        if (s[i] < 0) continue;
        // The whole filtering works through the records' operations, so its result is read from
        // the mocks' remaining starts and covers holes as well as bounds.
        EXPECT_TRUE(ms[i].starts.count(s[i])) << "task " << i << " start " << s[i] << " lost:" << what;
        EXPECT_NE(ms[i].kind, FD_TASK_NONE) << "task " << i << " dropped though it runs:" << what;
        first = std::min(first, s[i]);
        last = std::max(last, s[i] + ms[i].d);
      }
      // ls bounds the first start from above and ee the last end from below. They are checked only
      // with the flag set, and the second test skips a schedule in which nothing runs.
      if (fixed && first != INT64_MAX) {
        EXPECT_GE(ls, first) << "the latest first start" << what;
        EXPECT_LE(ee, last) << "the earliest last end" << what;
      }
    }
  }
}

// Starts as text: "{0 3 4} {1 2}".
std::string starts_text(const std::vector<mock>& ms) {
  std::string out;
  for (const mock& m : ms) {
    out += out.empty() ? "{" : " {";
    // Collected per mock so that the first start gets no leading space; a mock without starts
    // prints as {}.
    std::string in;
    for (int64_t s : m.starts) in += (in.empty() ? "" : " ") + std::to_string(s);
    out += in + "}";
  }
  return out;
}

// Both ends are included, and lo above hi gives an empty set.
std::set<int64_t> range(int64_t lo, int64_t hi) {
  std::set<int64_t> s;
  for (int64_t x = lo; x <= hi; x++) s.insert(x);
  return s;
}

TEST_F(Unary, PassEdgeCases) {
  enum { DP, NL, EF };
  // Worked rows: in the not-last case the others end no earlier than 3 + 2 + 2 = 7, past task 0's
  // latest start 6, so task 0 must end by their latest start, 7. In the last edge-finding case all
  // three tasks need 0 + 6 = 6, past the end bound 4 of the first two, so the third starts at 0 +
  // 4 = 4 or later.
  const struct {
    const char* what;
    int pass;
    std::vector<mock> ms;
    int ok;
    const char* bounds;  // new earliest start..new end bound per task
  } cases[] = {
      {"one must-run task: nothing fires", DP, {{range(0, 3), 2, 1, FD_TASK_MUST}}, 1, "0..5"},
      {"one must-run task: nothing fires", NL, {{range(0, 3), 2, 1, FD_TASK_MUST}}, 1, "0..5"},
      {"a latest start equal to an earliest end is no precedence", DP,
       {{range(0, 2), 2, 1, FD_TASK_MUST}, {range(0, 4), 2, 1, FD_TASK_MUST}}, 1, "0..4 0..6"},
      {"a latest start before an earliest end is one", DP,
       {{range(0, 1), 2, 1, FD_TASK_MUST}, {range(0, 4), 2, 1, FD_TASK_MUST}}, 1, "0..3 2..6"},
      {"an optional task that leaves a must-run one no room is dropped", DP,
       {{{2}, 2, 1, FD_TASK_MUST}, {range(0, 2), 2, 1, FD_TASK_MUST}, {{0}, 2, 1, FD_TASK_MAYBE}}, 1, "2..4 0..2 0..0 none"},
      {"not last: ends by a latest start of the others", NL,
       {{range(0, 6), 3, 1, FD_TASK_MUST}, {range(3, 7), 2, 1, FD_TASK_MUST}, {range(3, 7), 2, 1, FD_TASK_MUST}}, 1,
       "0..7 3..9 3..9"},
      {"edge finding fitting exactly", EF,
       {{range(0, 4), 2, 1, FD_TASK_MUST}, {range(0, 4), 2, 1, FD_TASK_MUST}, {range(0, 4), 2, 1, FD_TASK_MUST}}, 1,
       "0..6 0..6 0..6"},
      {"edge finding overload", EF,
       {{range(0, 3), 2, 1, FD_TASK_MUST}, {range(0, 3), 2, 1, FD_TASK_MUST}, {range(0, 3), 2, 1, FD_TASK_MUST}}, 0, ""},
      {"edge finding: the task that ends theta too late comes after it", EF,
       {{range(0, 2), 2, 1, FD_TASK_MUST}, {range(0, 2), 2, 1, FD_TASK_MUST}, {range(0, 6), 2, 1, FD_TASK_MUST}}, 1,
       "0..4 0..4 4..8"},
  };
  for (const auto& c : cases) {
    ms = c.ms;
    make_records();
    fd_task_state* st = state_over();
    int64_t ls, ee;
    const int ok = c.pass == DP   ? fd_task_detectable_precedences(st)
                   : c.pass == NL ? fd_task_not_first_not_last(st)
                                  : fd_task_edge_finding(st, &ls, &ee);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (ok) {
      std::string b;
      for (size_t i = 0; i < ms.size(); i++)
        b += (i ? " " : "") + std::to_string(st->new_est[i]) + ".." + std::to_string(st->new_end[i]);
      // The marker comes after all the bounds and not beside its task. A dropped task can show
      // bounds too narrow for its duration, as 0..0 does for duration 2.
      for (size_t i = 0; i < ms.size(); i++)
        if (tasks[i].kind == FD_TASK_NONE) b += " none";
      EXPECT_EQ(b, c.bounds) << c.what;
    }
    fd_task_state_release(&env, st, &slot);
  }
}

TEST_F(Unary, PrecedenceEdgeCases) {
  // In the contradicting row each task lasts 2, so one order needs a distance of at least 2 and
  // the other at most -2; -1..1 allows neither. In the last row the must-run task fills 0..1,
  // which moves task 0 to 1 and, with the distance of at least 3, task 1 to 4.
  const struct {
    const char* what;
    std::vector<mock> ms;
    int64_t lo, hi;  // the range of s1 - s0
    int result;
    const char* bounds;
  } cases[] = {
      {"a pair implied by the bounds records nothing", {{{0}, 2, 1, FD_TASK_MUST}, {range(0, 4), 2, 1, FD_TASK_MUST}}, 0,
       10, 0, "0..2 0..6"},
      {"the two tests contradicting each other", {{range(0, 8), 2, 1, FD_TASK_MUST}, {range(0, 8), 2, 1, FD_TASK_MUST}}, -1,
       1, 2, ""},
      {"a recorded precedence bounds both chains",
       {{range(0, 7), 3, 1, FD_TASK_MUST}, {range(0, 8), 2, 1, FD_TASK_MUST}, {{0}, 1, 1, FD_TASK_NONE}}, 3, 10, 0,
       "0..8 3..10 0..1"},
      {"a must-run predecessor joins the chain",
       {{range(0, 7), 3, 1, FD_TASK_MUST}, {range(0, 8), 2, 1, FD_TASK_MUST}, {{0}, 1, 1, FD_TASK_MUST}}, 3, 10, 0,
       "1..8 4..10 0..1"},
  };
  for (const auto& c : cases) {
    ms = c.ms;
    make_records();
    fd_task_state* st = state_over();
    // Built afresh for each case, since the pass may narrow it.
    dvar v;
    dvar_init_interval(&v, fd_make_small(c.lo), fd_make_small(c.hi));
    const int32_t ids[2] = {0, 1};
    EXPECT_EQ(fd_task_precedence_pass(&env, st, &v, ids, 1), c.result) << c.what;
    if (c.result < 2) {
      std::string b;
      for (size_t i = 0; i < ms.size(); i++)
        b += (i ? " " : "") + std::to_string(st->new_est[i]) + ".." + std::to_string(st->new_end[i]);
      EXPECT_EQ(b, c.bounds) << c.what;
    }
    fd_task_state_release(&env, st, &slot);
  }
  // Once a precedence is recorded, a pair the bounds order has its
  // variable narrowed: task 2 ends before task 3 can, so s3 - s2 >= 1.
  ms = {{range(0, 7), 3, 1, FD_TASK_MUST}, {range(0, 8), 2, 1, FD_TASK_MUST}, {{0}, 1, 1, FD_TASK_MUST},
        {range(0, 6), 2, 1, FD_TASK_MUST}};
  make_records();
  fd_task_state* st = state_over();
  dvar v[2];
  dvar_init_interval(&v[0], fd_make_small(3), fd_make_small(10));
  dvar_init_interval(&v[1], fd_make_small(-10), fd_make_small(10));
  const int32_t ids[4] = {0, 1, 2, 3};
  EXPECT_EQ(fd_task_precedence_pass(&env, st, v, ids, 2), 1);
  EXPECT_EQ(fd_small_value(v[1].min), 1);
  // The test pins the upper end at its old value, although the starts alone allow no distance
  // above 6 - 0 = 6.
  EXPECT_EQ(fd_small_value(v[1].max), 10);
  fd_task_state_release(&env, st, &slot);
}

TEST_F(Unary, ExactRuleEdgeCases) {
  // In the pair row, start 1 of task 0 would need the other task at 3 or later, or at -1 or
  // earlier, and start 2 would need 4 or 0; neither is among {1 2}, so both go. In the triple row
  // the two short tasks take 0 and 3 between them. There ls and ee are only bounds: each schedule
  // starts at 0 and ends at 4 or later, yet 2 and 3 are expected.
  const struct {
    const char* what;
    std::vector<mock> ms;
    const char* starts;
    int64_t ls, ee;
  } cases[] = {
      {"one unfixed task: only its window", {{range(0, 4), 2, 1, FD_TASK_MUST}, {{7}, 1, 1, FD_TASK_MUST}}, "{0 1 2 3 4} {7}",
       4, 8},
      {"the pair rule", {{range(0, 4), 2, 1, FD_TASK_MUST}, {{1, 2}, 2, 1, FD_TASK_MUST}}, "{0 3 4} {1 2}", 2, 4},
      {"the triple rule takes the middle out",
       {{range(0, 4), 1, 1, FD_TASK_MUST}, {{0, 3}, 1, 1, FD_TASK_MUST}, {{0, 3}, 1, 1, FD_TASK_MUST}}, "{1 2 4} {0 3} {0 3}",
       2, 3},
      {"the quad rule",
       {{range(0, 6), 1, 1, FD_TASK_MUST}, {{0, 1}, 1, 1, FD_TASK_MUST}, {{0, 1}, 1, 1, FD_TASK_MUST},
        {{5, 6}, 1, 1, FD_TASK_MUST}},
       "{2 3 4 5 6} {0 1} {0 1} {5 6}", 0, 6},
  };
  for (const auto& c : cases) {
    ms = c.ms;
    make_records();
    int64_t ls = FD_TIME_MAX, ee = FD_TIME_MIN;
    EXPECT_LT(fd_task_disjunctive(&env, tasks.data(), static_cast<int32_t>(ms.size()),
                                  static_cast<int32_t>(ms.size()), FD_TASK_OPT_FIXED, nullptr, nullptr, 0, &ls, &ee,
                                  &slot),
              2)
        << c.what;
    EXPECT_EQ(starts_text(ms), c.starts) << c.what;
    EXPECT_EQ(ls, c.ls) << c.what;
    EXPECT_EQ(ee, c.ee) << c.what;
  }
  // The window of no task, and of two.
  int64_t ls, ee;
  fd_task_set_window(nullptr, 0, &ls, &ee);
  EXPECT_EQ(ls, FD_TIME_MAX);
  EXPECT_EQ(ee, FD_TIME_MIN);
  // Plain records without mocks: est, lct and duration are all that is set, and no operation is
  // attached. Together the tasks last 3, so the set must start by 5 - 3 = 2 and cannot end before
  // 0 + 3 = 3.
  fd_task a{}, b{};
  a.est = 0, a.lct = 5, a.duration = 2;
  b.est = 1, b.lct = 4, b.duration = 1;
  fd_task* ab[2] = {&a, &b};
  fd_task_set_window(ab, 2, &ls, &ee);
  EXPECT_EQ(ls, 2);
  EXPECT_EQ(ee, 3);
}

}  // namespace
