// minimum_arg and maximum_arg over a real engine: the edge cases, and both
// against enumeration on random small domains: no solution lost, every
// value left in I used by some solution, fixed tuples accepted exactly when
// they satisfy the relation, and a search that finds exactly the solutions.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

class ExtremumArg : public oracle::GlobalTest {
 protected:
  // I = vs[0], the items vs[1..].
  void post_arg(const std::vector<lv_term_ref>& vs, bool maximum, int64_t variant = 0) {
    std::vector<lv_term_ref> items(vs.begin() + 1, vs.end());
    lv_term state = build("s", {pairs(items), pair(vs[0]), small(variant), fresh(), small(0)});
    std::vector<lv_term> es = {build("dom", {term(vs[0])})};
    for (lv_term_ref x : items) es.push_back(build("minmax", {term(x)}));
    post_global(build(maximum ? "maximum_arg" : "minimum_arg", {fresh(), fresh()}), state, list(es));
  }
  constraint arg(bool maximum, int64_t variant) {
    constraint c;
    c.post = [this, maximum, variant](const std::vector<lv_term_ref>& vs) { post_arg(vs, maximum, variant); };
    c.holds = [maximum](const values& t) {
      size_t best = 1;
      for (size_t k = 2; k < t.size(); k++)
        if (maximum ? t[k] > t[best] : t[k] < t[best]) best = k;
      return t[0] == static_cast<int64_t>(best);
    };
    return c;
  }
};

TEST_F(ExtremumArg, EdgeCases) {
  const struct {
    const char* what;
    bool maximum;
    domains ds;  // I, items
    const char* outcome;
  } cases[] = {
      {"fixed items: the first smallest", false, {{1, 2, 3}, {2}, {1}, {1}}, "[[2|2]] [[2|2]] [[1|1]] [[1|1]]"},
      {"a later item would have to lie below 1", false, {{1, 2, 3}, {1, 2, 3, 4, 5}, {1}, {1, 2, 3, 4}},
       "[[1|2]] [[1|5]] [[1|1]] [[1|4]]"},
      {"0/1 items, the second fixed at 0", false, {{1, 2, 3}, {0, 1}, {0}, {0, 1}}, "[[1|2]] [[0|1]] [[0|0]] [[0|1]]"},
      {"I fixed: the item lies below the earlier, not above the later", false, {{2}, {3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6, 7}, {2, 3}},
       "[[2|2]] [[3|6]] [[0|3]] [[2|3]]"},
      {"not I: at or above the candidates", false, {{2, 3}, {0, 1, 2, 3, 4, 5}, {2, 3}, {2, 4}},
       "[[2|3]] [[3|5]] [[2|3]] [[2|2],[4|4]]"},
      {"maximum: the first largest", true, {{1, 2, 3}, {5}, {7}, {7}}, "[[2|2]] [[5|5]] [[7|7]] [[7|7]]"},
      {"maximum, I fixed", true, {{3}, {0, 1, 2, 3, 4}, {1, 2}, {0, 1, 2, 3, 4, 5}}, "[[3|3]] [[0|4]] [[1|2]] [[2|5]]"},
      {"no index can be first", false, {{2}, {1}, {1}}, "fail"},
      {"one item", true, {{1, 2}, {0, 1, 2}}, "[[1|1]] [[0|2]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    // The variant stays 0 here, even for the row with 0/1 items; a nonzero variant is posted by
    // the enumeration test.
    post_arg(vs, c.maximum);
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
  }
}

TEST_F(ExtremumArg, AgainstEnumeration) {
  std::mt19937 rng(2041);
  for (int round = 0; round < 300; round++) {
    // Rounds cycle through four kinds: minimum, maximum, then both again with 0/1 items. booleans
    // is also handed to arg as the variant, so variant 1 is posted with 0/1 items alone.
    bool maximum = round % 2 == 1, booleans = round % 4 >= 2;
    int n = 1 + static_cast<int>(rng() % 5);
    domains ds = {oracle::random_domain(rng, 0, n + 1)};
    for (int i = 0; i < n; i++) ds.push_back(booleans ? oracle::random_domain(rng, 0, 1) : oracle::random_domain(rng, -3, 3));
    constraint c = arg(maximum, booleans);
    std::string what = maximum ? "maximum_arg" : "minimum_arg";
    for (const values& d : ds) what += " " + oracle::set_text(d);
    // The lambda refers to the c it is stored in, so c must stay alive until check_round returns.
    c.strength = [this, &c](const domains& after) { return supported(after, c, {0}); };
    check_round(ds, c, what, rng, round);
  }
}

}  // namespace
