// The engine's profile pass on its own, over tasks whose start domains a
// test owner keeps as sets: run to its fixpoint on random small instances
// of fixed durations and heights, it keeps every start of every feasible
// schedule, fails only without one, and accepts a fixed schedule exactly
// when it fits; then its edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "domsolve/solver_fixture.h"
#include "domsolve/task_mock.h"
#include "sched/bound_table.h"
#include "sched/profile.h"
#include "sched/profile_gaps.h"
#include "sched/profile_pass.h"

namespace {

using task_mock::mock;

// The owner of the records: the tasks' start domains.
std::vector<mock> ms;

std::vector<std::set<int64_t>> start_sets() {
  std::vector<std::set<int64_t>> out;
  for (const mock& m : ms) out.push_back(m.starts);
  return out;
}

// Must-run task records over the start sets, durations and heights.
std::vector<fd_task> must_run(const std::vector<std::set<int64_t>>& s, const std::vector<int64_t>& d,
                              const std::vector<int64_t>& h) {
  ms.clear();
  for (size_t i = 0; i < s.size(); i++) ms.push_back(mock{s[i], d[i], h[i], FD_TASK_MUST});
  return task_mock::records(ms);
}

// The bound tables the engine's caller would serve, or none.
std::vector<int64_t> table_first, table_second;
int64_t table_bound(const lv_foreign_env*, int64_t, int64_t level, int64_t selector) {
  if (level <= 0 || level > static_cast<int64_t>(table_first.size())) return FD_TIME_MAX;
  return (selector ? table_second : table_first)[static_cast<size_t>(level - 1)];
}

// A memory of decided time points, keyed on the three idle bounds and the
// positions each task had; forgetful, it never remembers.
std::map<std::vector<int64_t>, std::vector<int32_t>> remembered;
bool forgetful = false;
std::vector<int64_t> memo_key(const int32_t* status, int32_t n, int64_t bl, int64_t br, int64_t bt) {
  std::vector<int64_t> key = {bl, br, bt};
  for (int32_t i = 0; i < n; i++) key.push_back(status[i] >> 8);
  return key;
}
int64_t memo_op(const lv_foreign_env*, int64_t mode, int32_t* status, int32_t n, int64_t bl, int64_t br, int64_t bt) {
  if (forgetful) return 0;
  const std::vector<int64_t> key = memo_key(status, n, bl, br, bt);
  if (mode == 2) {
    remembered[key] = std::vector<int32_t>(status, status + n);
    return 0;
  }
  auto it = remembered.find(key);
  if (it == remembered.end()) return 0;
  std::copy(it->second.begin(), it->second.end(), status);
  return 1;
}

struct instance {
  std::vector<int64_t> d, h;
  std::vector<std::set<int64_t>> s;
  int64_t cap;
};

class ProfilePass : public SolverTest {
 protected:
  // Runs the pass until it changes nothing; the final answer (0 or 2).
  int fixpoint(const instance& in, int32_t flags, bool tables, fd_task_memo_fn memo = nullptr) {
    remembered.clear();
    const auto n = static_cast<int32_t>(in.d.size());
    std::vector<fd_task> tasks = must_run(in.s, in.d, in.h);
    table_first.clear();
    table_second.clear();
    if (tables) {
      std::vector<fd_bound_item> items;
      int64_t a = INT64_MAX, e = INT64_MIN, energy = 0;
      for (const fd_task& t : tasks) {
        items.push_back({t.duration, t.height, 0});
        a = std::min(a, t.est);
        e = std::max(e, t.end_bound);
        energy += t.duration * t.height;
      }
      table_first.assign(static_cast<size_t>(in.cap), 0);
      table_second.assign(static_cast<size_t>(in.cap), 0);
      if (in.cap * (e - a) - energy >= 0)
        fd_profile_task_bounds(&env, in.cap * (e - a) - energy, 0, e - a, in.cap, n, items.data(), table_first.data(),
                               table_second.data(), 1000, 2);
    }
    for (int round = 0; round < 1000; round++) {
      begin_call();
      fd_profile_init(&env);
      int64_t a = INT64_MAX, e = INT64_MIN, dmax = 0, energy = 0;
      for (const fd_task& t : tasks) {
        a = std::min(a, t.est);
        e = std::max(e, t.end_bound);
        dmax = std::max(dmax, t.duration);
        energy += t.duration * t.height;
      }
      if (in.cap * (e - a) - energy < 0) return 2;
      fd_scratch slot{0, nullptr};
      fd_task_state* st = fd_task_state_new(&env, tasks.data(), n, n, flags, &slot);
      st->slack = in.cap * (e - a) - energy;
      dvar cap;
      dvar_init_interval(&cap, fd_make_small(0), fd_make_small(in.cap));
      fd_scratch slot1{0, nullptr};
      const int r = fd_task_energetic_profile(&env, st, &cap, a, e, dmax, table_bound, flags, memo, &slot1);
      fd_task_state_release(&env, st, &slot);
      if (r != 1) return r >= 2 ? 2 : 0;
    }
    ADD_FAILURE() << "no fixpoint";
    return 2;
  }
};

// Every schedule of the instance (one start per task) that fits.
std::vector<std::vector<int64_t>> schedules(const instance& in) {
  std::vector<std::vector<int64_t>> out;
  const size_t n = in.d.size();
  std::vector<int64_t> pick(n);
  std::vector<std::set<int64_t>::const_iterator> it(n);
  for (size_t i = 0; i < n; i++) it[i] = in.s[i].begin();
  for (;;) {
    for (size_t i = 0; i < n; i++) pick[i] = *it[i];
    std::map<int64_t, int64_t> use;
    bool fits = true;
    for (size_t i = 0; i < n && fits; i++)
      for (int64_t x = pick[i]; x < pick[i] + in.d[i] && fits; x++) fits = (use[x] += in.h[i]) <= in.cap;
    if (fits) out.push_back(pick);
    size_t k = 0;
    while (k < n && ++it[k] == in.s[k].end()) {
      it[k] = in.s[k].begin();
      k++;
    }
    if (k == n) return out;
  }
}

std::string instance_text(const instance& in) {
  std::string out = "cap " + std::to_string(in.cap) + ":";
  for (size_t i = 0; i < in.d.size(); i++) {
    out += " d" + std::to_string(in.d[i]) + "h" + std::to_string(in.h[i]) + "{";
    for (int64_t x : in.s[i]) out += std::to_string(x) + ",";
    out += "}";
  }
  return out;
}

TEST_F(ProfilePass, AgainstEnumeration) {
  std::mt19937 rng(139);
  int pruned = 0, failed = 0;
  for (int round = 0; round < 4000; round++) {
    instance in;
    const size_t n = 3 + rng() % 4;
    in.cap = 1 + static_cast<int64_t>(rng() % 4);
    const int64_t horizon = 3 + static_cast<int64_t>(rng() % 6);
    for (size_t i = 0; i < n; i++) {
      in.d.push_back(1 + static_cast<int64_t>(rng() % 3));
      in.h.push_back(1 + static_cast<int64_t>(rng() % in.cap));
      std::set<int64_t> s;
      const int64_t lo = static_cast<int64_t>(rng() % static_cast<uint64_t>(horizon));
      const int64_t w = static_cast<int64_t>(rng() % 4);
      for (int64_t x = lo; x <= lo + w; x++)
        if (x == lo || rng() % 4 != 0) s.insert(x);
      in.s.push_back(s);
    }
    const int32_t flags = FD_TASK_OPT_ENERGETIC | FD_TASK_OPT_FIXED | (round % 2 ? FD_TASK_OPT_USABLE : 0);
    const std::vector<std::vector<int64_t>> sols = schedules(in);
    // Every fourth round with the memo search, its memory on and off.
    const bool memo = round % 4 == 1;
    forgetful = true;
    const int r = fixpoint(in, flags, round % 3 != 0, memo ? memo_op : nullptr);
    if (memo) {
      const std::vector<std::set<int64_t>> without = start_sets();
      forgetful = false;
      EXPECT_EQ(fixpoint(in, flags, round % 3 != 0, memo_op), r) << "memory changes the answer: " << instance_text(in);
      if (r < 2) {
        EXPECT_EQ(start_sets(), without) << "memory changes the starts: " << instance_text(in);
      }
    }
    const std::string what = instance_text(in);
    if (r >= 2) {
      EXPECT_TRUE(sols.empty()) << "failed with a schedule: " << what;
      failed++;
      continue;
    }
    for (const auto& sol : sols)
      for (size_t i = 0; i < n; i++)
        EXPECT_TRUE(ms[i].starts.count(sol[i])) << "start " << sol[i] << " of task " << i << " lost: " << what;
    for (size_t i = 0; i < n; i++) pruned += ms[i].starts.size() < in.s[i].size();
    // The same tasks fixed at a random pick of their starts.
    instance fixed = in;
    for (size_t i = 0; i < n; i++) {
      auto it = in.s[i].begin();
      std::advance(it, static_cast<long>(rng() % in.s[i].size()));
      fixed.s[i] = {*it};
    }
    EXPECT_EQ(fixpoint(fixed, flags, false) >= 2, schedules(fixed).empty()) << "fixed " << instance_text(fixed);
  }
  // The pass must have had something to do.
  EXPECT_GT(pruned, 0);
  EXPECT_GT(failed, 0);
}

TEST_F(ProfilePass, EdgeCases) {
  const int32_t flags = FD_TASK_OPT_ENERGETIC | FD_TASK_OPT_FIXED;
  const struct {
    const char* what;
    instance in;
    const char* starts;  // the start sets after the pass, or "fail"
  } cases[] = {
      {"a task without a compulsory part taller than every gap's free capacity",
       {{4, 1}, {1, 2}, {{0}, {0, 1, 2, 3}}, 2}, "fail"},
      {"every task with a compulsory part: nothing to pack", {{3, 2}, {1, 1}, {{0}, {1}}, 2}, "{0} {1}"},
      {"a fixed schedule over the capacity", {{2, 2}, {1, 1}, {{0}, {1}}, 1}, "fail"},
      {"a task that fits beside every other keeps its starts",
       {{2, 2, 1}, {1, 1, 2}, {{0}, {2}, {0, 1, 2, 3}}, 3}, "{0} {2} {0,1,2,3}"},
      {"... and fails where it fits nowhere", {{2, 2, 1}, {1, 1, 2}, {{0}, {2}, {0, 1, 2, 3}}, 2}, "fail"},
  };
  for (const auto& c : cases) {
    const int r = fixpoint(c.in, flags, true, memo_op);
    std::string got;
    for (const mock& m : ms) {
      got += got.empty() ? "{" : " {";
      for (int64_t x : m.starts) got += (got.back() == '{' ? "" : ",") + std::to_string(x);
      got += "}";
    }
    EXPECT_EQ(r >= 2 ? "fail" : got, c.starts) << c.what;
  }
}

// A task of duration 3 with starts 0..10 at T = 5: starting at 5, ending
// at 5 (start 2), straddling 5 (starts 3 and 4) or clear of it (0, 1 and
// 6..10); the positions not proven go.
TEST_F(ProfilePass, ApplyStatus) {
  const struct {
    int32_t proven;
    const char* starts;
  } cases[] = {
      {FD_POS_START, "5"},
      {FD_POS_END, "2"},
      {FD_POS_START | FD_POS_END, "2 5"},
      {FD_POS_STRADDLE, "3 4"},
      {FD_POS_START | FD_POS_STRADDLE, "3 4 5"},
      {FD_POS_END | FD_POS_STRADDLE, "2 3 4"},
      {FD_POS_START | FD_POS_END | FD_POS_STRADDLE, "2 3 4 5"},
      {FD_POS_CLEAR, "0 1 6 7 8 9 10"},
      {FD_POS_START | FD_POS_CLEAR, "0 1 5 6 7 8 9 10"},
      {FD_POS_END | FD_POS_CLEAR, "0 1 2 6 7 8 9 10"},
      {FD_POS_START | FD_POS_END | FD_POS_CLEAR, "0 1 2 5 6 7 8 9 10"},
      {FD_POS_STRADDLE | FD_POS_CLEAR, "0 1 3 4 6 7 8 9 10"},
      {FD_POS_START | FD_POS_STRADDLE | FD_POS_CLEAR, "0 1 3 4 5 6 7 8 9 10"},
      {FD_POS_END | FD_POS_STRADDLE | FD_POS_CLEAR, "0 1 2 3 4 6 7 8 9 10"},
      {15, "0 1 2 3 4 5 6 7 8 9 10"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<fd_task> one = must_run({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, {3}, {1});
    EXPECT_LT(fd_task_profile_apply_status(&env, &one[0], 5, c.proven | (15 << 8)), 2) << c.proven;
    std::string got;
    for (int64_t x : ms[0].starts) got += (got.empty() ? "" : " ") + std::to_string(x);
    EXPECT_EQ(got, c.starts) << "proven " << c.proven;
  }
}

}  // namespace
