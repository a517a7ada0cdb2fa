// sorting over a real engine: its edge cases, and against enumeration on
// random small domains: no solution lost, fixed tuples accepted exactly
// when they satisfy the relation, and a search that finds exactly the
// solutions.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

class Sorting : public oracle::GlobalTest {
 protected:
  // vs: X[0..n-1], P[0..n-1], Y[0..n-1].
  void post_sorting(const std::vector<lv_term_ref>& vs) {
    size_t n = vs.size() / 3;
    auto part = [&vs, n](size_t k) { return std::vector<lv_term_ref>(vs.begin() + k * n, vs.begin() + (k + 1) * n); };
    lv_term state = build("s", {pairs(part(0)), pairs(part(1)), pairs(part(2)), small(static_cast<int64_t>(n)), small(0),
                                small(0), fresh(), small(0)});
    post_global(build("sorting", {fresh(), fresh(), fresh()}), state, events(vs));
  }
  constraint sorted() {
    constraint c;
    c.post = [this](const std::vector<lv_term_ref>& vs) { post_sorting(vs); };
    c.holds = [](const values& t) {
      size_t n = t.size() / 3;
      std::vector<bool> used(n, false);
      for (size_t i = 0; i < n; i++) {
        int64_t p = t[n + i];
        if (p < 1 || p > static_cast<int64_t>(n) || used[p - 1]) return false;
        used[p - 1] = true;
        if (t[2 * n + p - 1] != t[i]) return false;
      }
      for (size_t k = 1; k < n; k++)
        if (t[2 * n + k - 1] > t[2 * n + k]) return false;
      return true;
    };
    return c;
  }
};

TEST_F(Sorting, EdgeCases) {
  const struct {
    const char* what;
    domains ds;
    const char* outcome;
  } cases[] = {
      {"no items", {}, ""},
      {"two X items with only one Y value", {{1, 2}, {1, 2}, {1, 2}, {1, 2}, {5}, {1, 2, 3, 4, 5, 6}}, "fail"},
      {"P fixed copies X's bounds onto Y", {{2, 3, 4}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1}, {2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
       "[[2|4]] [[2|9]] [[1|1]] [[2|2]] [[2|4]] [[2|9]]"},
      {"fixed X and P", {{3}, {1}, {2}, {1}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}}, "[[3|3]] [[1|1]] [[2|2]] [[1|1]] [[1|1]] [[3|3]]"},
      {"P out of range", {{1}, {2}, {0, 1, 7}, {1, 2}, {0, 1, 2, 3}, {0, 1, 2, 3}}, "[[1|1]] [[2|2]] [[1|1]] [[2|2]] [[1|1]] [[2|2]]"},
      {"Y bounds from sorted X bounds", {{5, 6}, {1, 2}, {1, 2}, {1, 2}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
       "[[5|6]] [[1|2]] [[2|2]] [[1|1]] [[1|2]] [[5|6]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_sorting(vs);
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
  }
}

// Settled positions at the ends leave the window: the state counts the
// items gone and the first position left.
TEST_F(Sorting, Window) {
  const struct {
    const char* what;
    domains ds;
    const char* window;
  } cases[] = {
      {"all fixed", {{3}, {1}, {2}, {3}, {1}, {2}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}}, "3,3"},
      {"a separated first position", {{0}, {2, 3}, {2, 3}, {1}, {2, 3}, {2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}}, "1,1"},
      {"a tie keeps both", {{1}, {1}, {2, 3}, {1, 2}, {1, 2}, {3}, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}}, "0,0"},
      {"a separated last position", {{2, 3}, {9}, {2, 3}, {1, 2}, {3}, {1, 2}, {0, 1, 2, 3, 9}, {0, 1, 2, 3}, {9}}, "1,0"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_sorting(vs);
    ASSERT_TRUE(!call_failed() && propagate()) << c.what;
    std::string state = last_state();
    EXPECT_NE(state.find(std::string(",") + c.window + ","), std::string::npos) << c.what << ": " << state;
  }
}

TEST_F(Sorting, AgainstEnumeration) {
  std::mt19937 rng(201);
  for (int round = 0; round < 300; round++) {
    int64_t n = 1 + static_cast<int64_t>(rng() % 3);
    domains ds;
    for (int64_t i = 0; i < n; i++) ds.push_back(oracle::random_domain(rng, 0, 3));
    // Every other round, P's within 1..n and the Y's open, so that more
    // instances have solutions; every fourth, P's all of 1..n.
    bool open = round % 2 == 0, free = round % 4 == 0;
    for (int64_t i = 0; i < n; i++) {
      values all;
      for (int64_t v = 1; v <= n; v++) all.push_back(v);
      ds.push_back(free ? all : oracle::random_domain(rng, open ? 1 : 0, open ? n : n + 1));
    }
    for (int64_t i = 0; i < n; i++) ds.push_back(open ? values{0, 1, 2, 3} : oracle::random_domain(rng, 0, 3));
    constraint c = sorted();
    // With P free and X and Y over intervals, every bound left has a
    // support (bounds consistency).
    bool intervals = free;
    for (const values& d : ds) intervals = intervals && d.back() - d.front() + 1 == static_cast<int64_t>(d.size());
    if (intervals) c.strength = [this, &c](const domains& after) { return bounds_supported(after, c); };
    std::string what = "sorting";
    for (const values& d : ds) what += " " + oracle::set_text(d);
    check_round(ds, c, what, rng, round);
  }
}

}  // namespace
