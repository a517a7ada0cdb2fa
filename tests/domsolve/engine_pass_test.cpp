// The time-tabling passes, the clique of pairwise incompatible tasks with
// its pair propagation, and energetic reasoning of the scheduling engine,
// each run alone on task records of a test owner: on random instances of 3
// to 6 tasks with heights, start sets with holes and tasks that may be left
// out, no start of a schedule is removed, a task that may be left out keeps
// all its starts and is dropped only when it runs in no schedule, the
// capacity keeps every value some schedule allows, and failure comes only
// without a schedule. Tasks the clique calls incompatible overlap in no
// schedule.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "domsolve/solver_fixture.h"
#include "domsolve/task_mock.h"
#include "kernel/dvar.h"
#include "sched/energetic.h"
#include "sched/profile.h"
#include "sched/timetable.h"
#include "sched/unary.h"

namespace {

using task_mock::mock;
using task_mock::schedule;

enum pass { HORIZON, LATEST_END, EARLIEST_START, CLIQUE, ENERGETIC, ENERGETIC_FIXED };

const char* pass_name(pass p) {
  static const char* names[] = {"whole-horizon time-tabling",
                                "time-tabling by latest end",
                                "time-tabling by earliest start",
                                "clique",
                                "energetic",
                                "energetic, fixed"};
  return names[p];
}

class EnginePass : public SolverTest {
 public:
  // Runs the pass on the mocks with the capacity in [lo, hi]; the pass's
  // answer, the capacity's new minimum and the clique.
  int run(pass which, std::vector<mock>& ms, int64_t lo, int64_t hi, int64_t* cap_min, std::vector<int32_t>* clique) {
    begin_call();
    fd_profile_init(&env);
    std::vector<fd_task> tasks = task_mock::records(ms);
    const auto n = static_cast<int32_t>(tasks.size());
    fd_scratch slot{0, nullptr};
    const int32_t flags = which == ENERGETIC_FIXED ? FD_TASK_OPT_ENERGETIC | FD_TASK_OPT_FIXED : FD_TASK_OPT_ENERGETIC;
    fd_task_state* st = fd_task_state_new(&env, tasks.data(), n, n, flags, &slot);
    int64_t first = INT64_MAX, last = INT64_MIN, energy = 0;
    for (const fd_task& t : tasks) {
      first = std::min(first, t.est);
      last = std::max(last, t.end_bound);
      if (t.kind == FD_TASK_MUST) energy += t.duration * t.height;
    }
    st->slack = hi * (last - first) - energy;
    for (int32_t i = 0; i < n; i++) {
      st->new_est[i] = tasks[static_cast<size_t>(i)].est;
      st->new_end[i] = tasks[static_cast<size_t>(i)].end_bound;
    }
    fd_task_order_ranks(st);
    dvar cap;
    dvar_init_interval(&cap, fd_make_small(lo), fd_make_small(hi));
    int r = 0;
    switch (which) {
      case HORIZON:
        r = fd_task_timetable_horizon(&env, st, &cap);
        break;
      case LATEST_END:
        r = fd_task_timetable_max(&env, st, &cap);
        break;
      case EARLIEST_START:
        r = fd_task_timetable_min(&env, st, &cap);
        break;
      case CLIQUE: {
        std::vector<fd_task*> out(static_cast<size_t>(n));
        int32_t k = 0;
        r = fd_task_disjunctive_clique(&env, st, out.data(), &cap, &k);
        for (int32_t i = 0; i < k && r < 2; i++) clique->push_back(out[static_cast<size_t>(i)]->owner);
        break;
      }
      case ENERGETIC:
      case ENERGETIC_FIXED:
        r = fd_task_energetic(&env, st, &cap, flags);
        break;
    }
    fd_task_state_release(&env, st, &slot);
    *cap_min = fd_small_value(cap.min);
    return r;
  }
};

// Starts: a random subset of a window within 0..7 (its first value kept).
mock random_mock(std::mt19937& rng, int64_t cap, bool optional) {
  mock m;
  m.d = 1 + static_cast<int64_t>(rng() % 3);
  m.h = 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(cap));
  m.kind = optional && rng() % 4 == 0 ? FD_TASK_MAYBE : FD_TASK_MUST;
  const int64_t a = rng() % 6, w = rng() % 4;
  for (int64_t s = a; s <= a + w; s++)
    if (s == a || rng() % 3) m.starts.insert(s);
  return m;
}

// The highest use of the resource in the schedule.
int64_t peak(const std::vector<mock>& ms, const schedule& s) {
  int64_t top = 0;
  for (int64_t x = 0; x < 16; x++) {
    int64_t use = 0;
    for (size_t i = 0; i < ms.size(); i++)
      if (s[i] >= 0 && s[i] <= x && x < s[i] + ms[i].d) use += ms[i].h;
    top = std::max(top, use);
  }
  return top;
}

void against_enumeration(EnginePass* test, pass which, unsigned seed) {
  std::mt19937 rng(seed);
  int narrowed = 0, failed = 0;
  for (int round = 0; round < 500; round++) {
    const size_t n = 3 + rng() % 4;
    const int64_t hi = 1 + static_cast<int64_t>(rng() % 3), lo = static_cast<int64_t>(rng() % (hi + 1));
    const bool optional = which != ENERGETIC_FIXED && which != CLIQUE;
    std::vector<mock> ms;
    for (size_t i = 0; i < n; i++) ms.push_back(random_mock(rng, hi, optional));
    const std::vector<mock> before = ms;
    const std::string what = std::string(pass_name(which)) + ", capacity " + std::to_string(lo) + ".." +
                             std::to_string(hi) + ":" + task_mock::text(before);
    const std::vector<schedule> all = task_mock::schedules(before, hi);
    int64_t cap_min = 0;
    std::vector<int32_t> clique;
    const int r = test->run(which, ms, lo, hi, &cap_min, &clique);
    if (r >= 2) {
      EXPECT_TRUE(all.empty()) << "failed with a schedule: " << what;
      failed++;
      continue;
    }
    int64_t least = hi;
    for (const schedule& s : all) {
      least = std::min(least, std::max(lo, peak(before, s)));
      for (size_t i = 0; i < n; i++) {
        if (s[i] < 0) continue;
        EXPECT_NE(ms[i].kind, FD_TASK_NONE) << "task " << i << " dropped though it runs: " << what;
        EXPECT_TRUE(ms[i].starts.count(s[i])) << "task " << i << " start " << s[i] << " lost: " << what;
      }
      for (size_t a = 0; a < clique.size(); a++)
        for (size_t b = a + 1; b < clique.size(); b++) {
          const auto i = static_cast<size_t>(clique[a]), j = static_cast<size_t>(clique[b]);
          EXPECT_TRUE(s[i] + before[i].d <= s[j] || s[j] + before[j].d <= s[i])
              << "tasks " << i << " and " << j << " of the clique overlap: " << what;
        }
    }
    if (!all.empty()) {
      EXPECT_LE(cap_min, least) << "capacity " << least << " lost: " << what;
    }
    for (size_t i = 0; i < n; i++) {
      if (before[i].kind != FD_TASK_MUST) {
        EXPECT_EQ(ms[i].starts, before[i].starts) << "task " << i << " may be left out, lost starts: " << what;
      }
      narrowed += ms[i].starts != before[i].starts;
    }
  }
  // The pass must have had something to do.
  EXPECT_GT(narrowed, 0) << pass_name(which);
  EXPECT_GT(failed, 0) << pass_name(which);
}

TEST_F(EnginePass, HorizonAgainstEnumeration) { against_enumeration(this, HORIZON, 301); }
TEST_F(EnginePass, LatestEndAgainstEnumeration) { against_enumeration(this, LATEST_END, 303); }
TEST_F(EnginePass, EarliestStartAgainstEnumeration) { against_enumeration(this, EARLIEST_START, 305); }
TEST_F(EnginePass, CliqueAgainstEnumeration) { against_enumeration(this, CLIQUE, 307); }
TEST_F(EnginePass, EnergeticAgainstEnumeration) { against_enumeration(this, ENERGETIC, 309); }
TEST_F(EnginePass, EnergeticFixedAgainstEnumeration) { against_enumeration(this, ENERGETIC_FIXED, 311); }

}  // namespace
