// The scheduling engine's theta-lambda tree and window helpers against
// brute force: the ect of theta without a task (or with its duration cut),
// the ect bar without a task and the gray task that realises it, over
// random trees of white, gray and absent tasks; the least and most energy
// of a task in a window, its longest overlap over a start set with holes,
// whether it fits inside, and whether a start set meets an interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "domsolve/solver_fixture.h"
#include "domsolve/task_mock.h"
#include "sched/unary.h"
#include "sched/window.h"

namespace {

using task_mock::mock;

// The ect of a set of {start, duration}: the latest end of any suffix of
// it in start order run back to back.
int64_t ect_of(const std::vector<std::pair<int64_t, int64_t>>& set) {
  int64_t best = FD_TIME_MIN;
  for (const auto& [s, d] : set) {
    int64_t sum = 0;
    for (const auto& [s2, d2] : set)
      if (s2 >= s) sum += d2;
    best = std::max(best, s + sum);
  }
  return best;
}

class TaskTree : public SolverTest {};

TEST_F(TaskTree, AgainstBruteForce) {
  std::mt19937 rng(401);
  for (int round = 0; round < 600; round++) {
    const auto n = static_cast<int32_t>(1 + rng() % 8);
    std::vector<mock> ms;
    for (int32_t i = 0; i < n; i++)
      ms.push_back(mock{{static_cast<int64_t>(rng() % 10)}, 1 + static_cast<int64_t>(rng() % 5), 1, FD_TASK_MUST});
    std::vector<fd_task> tasks = task_mock::records(ms);
    fd_scratch slot{0, nullptr};
    fd_task_state* st = fd_task_state_new(&env, tasks.data(), n, n, 0, &slot);
    fd_task_order_ranks(st);
    fd_tl_clear(st);
    std::vector<int> colour(static_cast<size_t>(n));  // 0 absent, 1 white, 2 gray
    for (int32_t i = 0; i < n; i++) {
      const fd_task& t = tasks[static_cast<size_t>(i)];
      colour[static_cast<size_t>(i)] = static_cast<int>(rng() % 3);
      if (colour[static_cast<size_t>(i)] > 0)
        fd_tl_insert(st, t.est_rank, t.est, t.duration, colour[static_cast<size_t>(i)]);
    }
    for (int32_t i = 0; i < n; i++) {
      const fd_task& t = tasks[static_cast<size_t>(i)];
      // Theta with t's duration less by cut (t left out when cut is all of it).
      const int64_t cut = 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(t.duration));
      std::vector<std::pair<int64_t, int64_t>> theta;
      for (int32_t j = 0; j < n; j++) {
        const fd_task& u = tasks[static_cast<size_t>(j)];
        if (colour[static_cast<size_t>(j)] != 1) continue;
        if (j != i)
          theta.push_back({u.est, u.duration});
        else if (cut < u.duration)
          theta.push_back({u.est, u.duration - cut});
      }
      if (colour[static_cast<size_t>(i)] != 1) {
        EXPECT_EQ(fd_tl_ect_without(st, t.est_rank, t.est, cut), st->tree.nodes[1].ect);
        continue;
      }
      EXPECT_EQ(fd_tl_ect_without(st, t.est_rank, t.est, cut), ect_of(theta)) << "round " << round << " task " << i;
      if (cut != t.duration) continue;
      int64_t bar = ect_of(theta);
      for (int32_t g = 0; g < n; g++) {
        if (colour[static_cast<size_t>(g)] != 2) continue;
        auto with = theta;
        with.push_back({tasks[static_cast<size_t>(g)].est, tasks[static_cast<size_t>(g)].duration});
        bar = std::max(bar, ect_of(with));
      }
      int32_t resp = -2;
      EXPECT_EQ(fd_tl_ect_bar_without(st, t.est_rank, t.est, t.duration, &resp), bar) << "round " << round;
      if (resp >= 0) {
        const fd_task* g = st->est_list[resp];
        auto with = theta;
        with.push_back({g->est, g->duration});
        EXPECT_EQ(colour[static_cast<size_t>(g - tasks.data())], 2);
        EXPECT_EQ(ect_of(with), bar) << "the responsible gray task does not realise the ect bar";
      } else {
        EXPECT_EQ(ect_of(theta), bar);
      }
      // The tree is as it was.
      EXPECT_EQ(fd_tl_ect_without(st, t.est_rank, t.est, t.duration), ect_of(theta));
    }
    fd_task_state_release(&env, st, &slot);
  }
}

TEST_F(TaskTree, WindowHelpersAgainstBruteForce) {
  std::mt19937 rng(403);
  for (int round = 0; round < 400; round++) {
    begin_call();
    std::vector<mock> ms(1);
    mock& m = ms[0];
    m.d = static_cast<int64_t>(rng() % 4);
    m.h = 1 + static_cast<int64_t>(rng() % 3);
    m.kind = FD_TASK_MUST;
    const int64_t a0 = static_cast<int64_t>(rng() % 6), w = static_cast<int64_t>(rng() % 5);
    for (int64_t s = a0; s <= a0 + w; s++)
      if (s == a0 || s == a0 + w || rng() % 2) m.starts.insert(s);
    std::vector<fd_task> tasks = task_mock::records(ms);
    fd_task* t = &tasks[0];
    const std::string what = "round " + std::to_string(round) + task_mock::text(ms);
    for (int64_t A = -1; A <= 12; A++)
      for (int64_t B = A; B <= 13; B++) {
        auto overlap = [&](int64_t s) { return std::max<int64_t>(0, std::min(B, s + m.d) - std::max(A, s)); };
        int64_t least = INT64_MAX, most = 0, most_set = 0;
        for (int64_t s = t->est; s <= fd_task_lst(t); s++) {
          least = std::min(least, overlap(s) * m.h);
          most = std::max(most, overlap(s) * m.h);
        }
        bool inside = false, meets = false;
        for (int64_t s : m.starts) {
          most_set = std::max(most_set, overlap(s));
          inside = inside || (A <= s && s + m.d <= B);
          meets = meets || (A <= s && s <= B);
        }
        EXPECT_EQ(fd_task_min_energy_in(t, A, B), least) << what << " in " << A << ".." << B;
        EXPECT_EQ(fd_task_max_energy_in(t, A, B), most) << what << " in " << A << ".." << B;
        EXPECT_EQ(fd_task_max_overlap(t->est, t->lct, A, B, m.d), most / m.h) << what << " in " << A << ".." << B;
        EXPECT_EQ(fd_task_max_overlap_holes(&env, t, A, B), most_set) << what << " in " << A << ".." << B;
        EXPECT_EQ(fd_task_fits_inside(&env, t, A, B), inside) << what << " in " << A << ".." << B;
        EXPECT_EQ(fd_task_start_meets(task_mock::op_start_set(&env, t), A, B), meets)
            << what << " in " << A << ".." << B;
      }
  }
}

}  // namespace
