// lex_chain over a real engine: its edge cases, and against enumeration on
// random small domains (chains of one to three vectors, order =< or <): no
// solution lost, fixed tuples accepted exactly when they satisfy the
// relation, and a search that finds exactly the solutions.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

class LexChain : public oracle::GlobalTest {
 protected:
  // The variables vs as c vectors of e, in order.
  void post_lex(const std::vector<lv_term_ref>& vs, int64_t c, int64_t e, bool strict) {
    std::vector<lv_term> vectors;
    for (int64_t k = 0; k < c; k++)
      vectors.push_back(pairs(std::vector<lv_term_ref>(vs.begin() + k * e, vs.begin() + (k + 1) * e)));
    lv_term state = build("s", {list(vectors), small(c), small(e), small(strict), small(0), list({}), fresh(), small(0)});
    post_global(build("lex_chain", {fresh(), fresh()}), state, events(vs, "minmax"));
  }
  constraint lex(int64_t c, int64_t e, bool strict) {
    constraint con;
    con.post = [this, c, e, strict](const std::vector<lv_term_ref>& vs) { post_lex(vs, c, e, strict); };
    con.holds = [c, e, strict](const values& t) {
      for (int64_t k = 0; k + 1 < c; k++) {
        values x(t.begin() + k * e, t.begin() + (k + 1) * e), y(t.begin() + (k + 1) * e, t.begin() + (k + 2) * e);
        if (strict ? !(x < y) : !(x <= y)) return false;
      }
      return true;
    };
    return con;
  }
};

TEST_F(LexChain, EdgeCases) {
  const struct {
    const char* what;
    int64_t c, e;
    bool strict;
    domains ds;
    const char* outcome;
  } cases[] = {
      {"no vectors", 0, 2, false, {}, ""},
      {"equal fixed vectors, =<", 2, 2, false, {{1}, {2}, {1}, {2}}, "[[1|1]] [[2|2]] [[1|1]] [[2|2]]"},
      {"equal fixed vectors, <", 2, 2, true, {{1}, {2}, {1}, {2}}, "fail"},
      {"equal first, then ordered", 2, 2, false, {{1}, {0, 1, 2, 3}, {1}, {0, 1, 2, 3}},
       "[[1|1]] [[0|3]] [[1|1]] [[0|3]]"},
      {"(1, A) against (1, B) with A above", 2, 2, false, {{1}, {2, 3}, {1}, {0, 1, 2}},
       "[[1|1]] [[2|2]] [[1|1]] [[2|2]]"},
      {"(A, 2) against (B, 1): A < B", 2, 2, false, {{0, 1, 2, 3}, {2}, {0, 1, 2, 3}, {1}},
       "[[0|2]] [[2|2]] [[1|3]] [[1|1]]"},
      {"x >= y certain becomes equality", 2, 2, false, {{2, 3}, {0, 1}, {1, 2}, {0, 1}},
       "[[2|2]] [[0|1]] [[2|2]] [[0|1]]"},
      {"three vectors pass bounds along", 3, 1, true, {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}}, "[[0|0]] [[1|1]] [[2|2]]"},
      {"empty vectors, <", 2, 0, true, {}, "fail"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_lex(vs, c.c, c.e, c.strict);
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
  }
}

TEST_F(LexChain, AgainstEnumeration) {
  std::mt19937 rng(206);
  for (int round = 0; round < 300; round++) {
    bool strict = round % 2 == 1;
    int64_t c = 1 + static_cast<int64_t>(rng() % 3), e = 1 + static_cast<int64_t>(rng() % (c == 3 ? 2 : 3));
    domains ds;
    for (int64_t i = 0; i < c * e; i++) ds.push_back(oracle::random_domain(rng, 0, 2));
    constraint con = lex(c, e, strict);
    std::string what = std::to_string(c) + " vectors of " + std::to_string(e) + (strict ? " <" : " =<");
    for (const values& d : ds) what += " " + oracle::set_text(d);
    check_round(ds, con, what, rng, round);
  }
}

}  // namespace
