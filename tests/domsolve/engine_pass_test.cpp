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

// The trie of the energetic pass: over random flexible tasks (with equal
// keys on every level), a walk with one-sided tests per level visits, in
// the list's order, exactly the tasks whose keys pass every test.
TEST(EnergeticTrie, WalkAgainstFilter) {
  std::mt19937 rng(313);
  for (int round = 0; round < 400; round++) {
    const auto n = static_cast<int32_t>(1 + rng() % 9);
    std::vector<fd_task> tasks(static_cast<size_t>(n));
    std::vector<fd_task*> must;
    for (fd_task& t : tasks) {
      t = fd_task{};
      t.kind = FD_TASK_MUST;
      t.est = static_cast<int64_t>(rng() % 4);
      t.duration = 1 + static_cast<int64_t>(rng() % 3);
      t.lct = t.end_bound = t.est + t.duration + static_cast<int64_t>(rng() % 3);
      t.height = 1 + static_cast<int64_t>(rng() % 2);
      must.push_back(&t);
    }
    for (int orientation = 0; orientation < 2; orientation++) {
      std::vector<fd_task*> flex(static_cast<size_t>(n));
      std::vector<fd_task_trie_node> nodes(static_cast<size_t>(FD_TASK_TRIE_LEVELS * n));
      const int32_t nf = fd_task_energetic_trie(must.data(), n, orientation, flex.data(), nodes.data());
      int32_t flexible = 0;
      for (const fd_task& t : tasks) flexible += t.duration < t.lct - t.est;
      ASSERT_EQ(nf, flexible);
      auto keys = [orientation](const fd_task* t) {
        return std::vector<int64_t>{orientation == 1 ? t->est : t->lct, orientation == 1 ? t->lct : t->est,
                                    orientation == 1 ? fd_task_lst(t) : fd_task_ect(t), t->duration * t->height};
      };
      // Ascending on the levels tested from above, descending on the others.
      const bool ascending[2][4] = {{false, true, false, false}, {true, false, true, false}};
      for (int32_t i = 0; i + 1 < nf; i++) {
        const std::vector<int64_t> a = keys(flex[static_cast<size_t>(i)]), b = keys(flex[static_cast<size_t>(i + 1)]);
        for (int l = 0; l < 4 && a[static_cast<size_t>(l)] != b[static_cast<size_t>(l)]; l++) {
          EXPECT_EQ(a[static_cast<size_t>(l)] < b[static_cast<size_t>(l)], ascending[orientation][l]) << round;
          break;
        }
      }
      for (int probe = 0; probe < 6; probe++) {
        int64_t low[4], high[4];
        for (int l = 0; l < 4; l++) {
          const int64_t x = static_cast<int64_t>(rng() % 8) - 1;
          low[l] = ascending[orientation][l] ? INT64_MIN : x;
          high[l] = ascending[orientation][l] ? x : INT64_MAX;
        }
        std::vector<int32_t> visited, expected;
        fd_task_trie_walk(nodes.data(), nf, low, high, [&visited](int32_t i) {
          visited.push_back(i);
          return true;
        });
        for (int32_t i = 0; i < nf; i++) {
          const std::vector<int64_t> k = keys(flex[static_cast<size_t>(i)]);
          bool pass = true;
          for (size_t l = 0; l < 4; l++) pass = pass && low[l] < k[l] && k[l] < high[l];
          if (pass) expected.push_back(i);
        }
        EXPECT_EQ(visited, expected) << "round " << round << " orientation " << orientation;
      }
    }
  }
}

// The fixed tasks' profile against the sum of their heights at each point,
// and its clipped form: the step at the window's start, the steps inside,
// then the closing step.
TEST_F(EnginePass, FixedProfileAgainstHeights) {
  std::mt19937 rng(317);
  for (int round = 0; round < 300; round++) {
    const auto n = static_cast<int32_t>(1 + rng() % 6);
    std::vector<fd_task> tasks(static_cast<size_t>(n));
    for (fd_task& t : tasks) {
      t = fd_task{};
      t.kind = rng() % 5 ? FD_TASK_MUST : FD_TASK_MAYBE;
      t.est = static_cast<int64_t>(rng() % 8);
      t.duration = static_cast<int64_t>(rng() % 4);
      t.lct = t.end_bound = t.est + t.duration + (rng() % 3 == 0 ? 1 : 0);
      t.height = 1 + static_cast<int64_t>(rng() % 3);
    }
    auto height = [&tasks](int64_t x) {
      int64_t h = 0;
      for (const fd_task& t : tasks)
        if (t.kind == FD_TASK_MUST && fd_task_fixed(&t) && t.est <= x && x < t.lct) h += t.height;
      return h;
    };
    begin_call();
    fd_scratch slot{0, nullptr};
    fd_task_state* st = fd_task_state_new(&env, tasks.data(), n, n, 0, &slot);
    const int64_t a = static_cast<int64_t>(rng() % 3) - 1, b = a + 1 + static_cast<int64_t>(rng() % 10);
    EXPECT_EQ(fd_task_fixed_profile(&env, st, a, b), 1);
    const fd_task_profile_step* p = st->profile;
    ASSERT_EQ(p[0].time, FD_TIME_FIRST);
    ASSERT_EQ(p[st->profile_len - 1].time, FD_TIME_LAST);
    // Steps ascend in time and change height, up to the closing marker.
    for (int32_t k = 1; k < st->profile_len; k++) {
      EXPECT_LT(p[k - 1].time, p[k].time);
      if (k + 1 < st->profile_len) {
        EXPECT_NE(p[k - 1].height, p[k].height);
      }
    }
    for (int64_t x = -2; x < 14; x++) {
      int32_t k = 0;
      while (p[k + 1].time <= x) k++;
      EXPECT_EQ(p[k].height, a <= x && x < b ? height(x) : 0) << "round " << round << " at " << x;
    }
    // The clipped form, from a window start before every task.
    const int32_t q = fd_task_fixed_profile_clip(&env, st, -1, b);
    EXPECT_EQ(p[0].time, -1);
    EXPECT_EQ(p[q].time, b);
    EXPECT_EQ(p[q].height, 0);
    for (int64_t x = -1; x < b; x++) {
      int32_t k = 0;
      while (k < q && p[k + 1].time <= x) k++;
      EXPECT_EQ(p[k].height, height(x)) << "clipped, round " << round << " at " << x;
    }
    fd_task_state_release(&env, st, &slot);
  }
}

TEST_F(EnginePass, HorizonAgainstEnumeration) { against_enumeration(this, HORIZON, 301); }
TEST_F(EnginePass, LatestEndAgainstEnumeration) { against_enumeration(this, LATEST_END, 303); }
TEST_F(EnginePass, EarliestStartAgainstEnumeration) { against_enumeration(this, EARLIEST_START, 305); }
TEST_F(EnginePass, CliqueAgainstEnumeration) { against_enumeration(this, CLIQUE, 307); }
TEST_F(EnginePass, EnergeticAgainstEnumeration) { against_enumeration(this, ENERGETIC, 309); }
TEST_F(EnginePass, EnergeticFixedAgainstEnumeration) { against_enumeration(this, ENERGETIC_FIXED, 311); }

}  // namespace
