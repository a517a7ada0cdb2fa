// bool_channel over a real engine: its edge cases, and each relation against
// enumeration on random small domains: every value left is used by some
// solution (the propagator is domain-consistent), fixed tuples are accepted
// exactly when they satisfy the relation, and a search finds exactly the
// solutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

class BoolChannel : public oracle::GlobalTest {
 protected:
  // X = vs[0], the Booleans vs[1..] with the polarities ps, item 1 at a;
  // or with x_last, the Booleans first and X last (a search that fixes the
  // variables in order then fixes Booleans while X is open).
  void post_channel(const std::vector<lv_term_ref>& vs, const values& ps, int64_t code, int64_t a, bool x_last = false) {
    std::vector<lv_term_ref> bs(vs.begin() + (x_last ? 0 : 1), vs.end() - (x_last ? 1 : 0));
    lv_term_ref x = x_last ? vs.back() : vs[0];
    int64_t n = static_cast<int64_t>(bs.size());
    lv_term state = build("s", {pairs(bs), ints(ps), pair(x), small(code), small(a), small(1), small(n + 1),
                                fresh(), small(0)});
    post_global(build("bool_channel", {fresh(), fresh(), fresh(), fresh()}), state, list({}));
  }
  constraint channel(const values& ps, int64_t code, int64_t a, bool x_last = false) {
    constraint c;
    c.post = [this, ps, code, a, x_last](const std::vector<lv_term_ref>& vs) { post_channel(vs, ps, code, a, x_last); };
    c.holds = [ps, code, a, x_last](const values& t) {
      int64_t x = x_last ? t.back() : t[0];
      for (size_t j = 1; j < t.size(); j++) {
        int64_t cj = a + static_cast<int64_t>(j) - 1, bj = t[x_last ? j - 1 : j];
        bool r = code == 0 ? x <= cj : code == 1 ? x >= cj : code == 2 ? x == cj : code == 3 ? x != cj : code == 4 ? x < cj : x > cj;
        if ((bj ^ ps[j - 1]) != (r ? 1 : 0)) return false;
      }
      return true;
    };
    return c;
  }
};

TEST_F(BoolChannel, EdgeCases) {
  const domains seven = {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}};
  auto with_x = [&seven](values x) {
    domains ds = {x};
    ds.insert(ds.end(), seven.begin(), seven.end());
    return ds;
  };
  const values p7(7, 0);
  const struct {
    const char* what;
    int64_t code, a;
    values ps;
    domains ds;
    const char* outcome;
  } cases[] = {
      {"=<: X in 3..5 fixes the items outside", 0, 1, p7, with_x({3, 4, 5}),
       "[[3|5]] [[0|0]] [[0|0]] [[0|1]] [[0|1]] [[1|1]] [[1|1]] [[1|1]]"},
      {"=: X fixed sets its item, the others off", 2, 1, p7, with_x({4}),
       "[[4|4]] [[0|0]] [[0|0]] [[0|0]] [[1|1]] [[0|0]] [[0|0]] [[0|0]]"},
      {"=: values left X switch their items off", 2, 1, {0, 0, 0}, {{1, 3, 9}, {0, 1}, {0, 1}, {0, 1}},
       "[[1|1],[3|3],[9|9]] [[0|1]] [[0|0]] [[0|1]]"},
      {"=: an item on fixes X", 2, 5, {0, 0}, {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}, {1}}, "[[6|6]] [[0|0]] [[1|1]]"},
      {"\\=: an item at 0 fixes X", 3, 1, {0, 0}, {{0, 1, 2, 3}, {0, 1}, {0}}, "[[2|2]] [[1|1]] [[0|0]]"},
      {">=: items fixed bound X", 1, 1, {0, 0, 0, 0}, {{0, 1, 2, 3, 4, 5}, {0, 1}, {1}, {0, 1}, {0}},
       "[[2|3]] [[1|1]] [[1|1]] [[0|1]] [[0|0]]"},
      {"<: a negated item", 4, 1, {1, 0}, {{2, 3}, {0, 1}, {0, 1}}, "[[2|3]] [[1|1]] [[0|0]]"},
      {">: X above every item", 5, 1, {0, 0}, {{5, 6}, {0, 1}, {0, 1}}, "[[5|6]] [[1|1]] [[1|1]]"},
      {"=<: contradicting items", 0, 1, {0, 0}, {{0, 1, 2, 3}, {1}, {0}}, "fail"},
      {"no items", 0, 1, {}, {{0, 1}}, "[[0|1]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_channel(vs, c.ps, c.code, c.a);
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
  }
}

// The domain relations read only the Booleans changed since their last
// call: each change reaches X at once, in a branch and after backtracking
// out of it.
TEST_F(BoolChannel, ChangedBooleans) {
  begin_call();
  std::vector<lv_term_ref> vs = make_vars({{0, 1, 2, 3, 4, 5}, {0, 1}, {0, 1}, {0, 1}});
  post_channel(vs, {0, 0, 0}, 2, 1);
  ASSERT_EQ(outcome(vs), "[[0|5]] [[0|1]] [[0|1]] [[0|1]]");
  run_steps(vs, {
      {2, 1, true, "[[2|2]] [[0|0]] [[1|1]] [[0|0]]"},
      {1, 0, true, "[[0|0],[2|5]] [[0|0]] [[0|1]] [[0|1]]"},
      {3, 0, false, "[[0|0],[2|2],[4|5]] [[0|0]] [[0|1]] [[0|0]]"},
      {0, 3, false, "fail"},
  });
}

TEST_F(BoolChannel, AgainstEnumeration) {
  std::mt19937 rng(205);
  for (int round = 0; round < 300; round++) {
    int64_t code = round % 6, a = static_cast<int64_t>(rng() % 4) - 2;
    int n = static_cast<int>(rng() % 5);
    bool x_last = round / 6 % 2 == 1;
    domains ds = {oracle::random_domain(rng, -3, 4)};
    values ps;
    for (int j = 0; j < n; j++) {
      ps.push_back(static_cast<int64_t>(rng() % 2));
      ds.push_back(oracle::random_domain(rng, 0, 1));
    }
    if (x_last) std::rotate(ds.begin(), ds.begin() + 1, ds.end());
    constraint c = channel(ps, code, a, x_last);
    std::string what = "code " + std::to_string(code) + " A " + std::to_string(a) + " polarities " + oracle::set_text(ps) +
                       (x_last ? " X last" : "");
    for (const values& d : ds) what.append(" ").append(oracle::set_text(d));
    std::vector<size_t> all;
    for (size_t i = 0; i < ds.size(); i++) all.push_back(i);
    c.strength = [this, &c, all](const domains& after) { return supported(after, c, all); };
    check_round(ds, c, what, rng, round);
  }
}

}  // namespace
