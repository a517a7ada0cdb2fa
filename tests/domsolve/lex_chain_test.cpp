// lex_chain over a real engine, in its three forms (a chain, two vectors,
// two vectors of 0/1 variables): the edge cases, the two-vector daemons,
// and against enumeration on random small domains (chains of one to three
// vectors, order =< or <): no solution lost and no value kept that no
// solution uses, fixed tuples accepted exactly when they satisfy the
// relation, and a search that finds exactly the solutions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

// Side conditions of the chain on every vector: at least least and at most
// most values in set (when count), strictly increasing (when increasing).
struct sides {
  bool count = false, increasing = false;
  int64_t least = 0, most = 0;
  values set;
};

class LexChain : public oracle::GlobalTest {
 protected:
  // The variables vs as c vectors of e, in order. form: CHAIN, or for two
  // vectors PAIR or BOOLEAN (0/1 variables).
  enum { CHAIN = 0x08, PAIR = 0, BOOLEAN = 0x10 };
  // The chain's markers of its first pairs (fresh variables when empty).
  std::vector<lv_term> settled;
  // A list of markers as text, "_" for an unbound one.
  std::string marker_text(lv_term_ref list) {
    std::string out = "[";
    for (lv_term l = term(list); lv_is_list(l); l = lv_deref(lv_list_cells(l)[1])) {
      lv_term m = lv_deref(lv_list_cells(l)[0]);
      if (out.size() > 1) out += ",";
      out += lv_is_small(m) ? std::to_string(lv_small_value(m)) : std::string("_");
    }
    return out + "]";
  }
  void post_lex(const std::vector<lv_term_ref>& vs, int64_t c, int64_t e, bool strict, int form = CHAIN,
                const sides& side = {}) {
    std::vector<lv_term> vectors;
    for (int64_t k = 0; k < c; k++)
      vectors.push_back(pairs(std::vector<lv_term_ref>(vs.begin() + k * e, vs.begin() + (k + 1) * e)));
    lv_term option = small(form | static_cast<int>(strict) | (side.count ? 2 : 0) | (side.increasing ? 4 : 0));
    if (form == CHAIN) {
      std::vector<lv_term> markers;
      for (int64_t k = 0; k + 1 < c; k++) markers.push_back(k < static_cast<int64_t>(settled.size()) ? settled[k] : fresh());
      lv_term count = read("count(" + std::to_string(side.least) + "," + std::to_string(side.most) + "," +
                           oracle::set_text(side.set) + ")");
      lv_term state = build("s", {list(vectors), small(c), small(e), option, count, list(markers), fresh(), small(0)});
      post_global(build("lex_chain", {fresh(), fresh()}), state, list({}));
      return;
    }
    lv_term state = build("s", {list(vectors), small(c), small(e), option, small(0), list({}), small(1), small(0), small(0),
                                small(0), fresh(), small(0)});
    post_global(build("lex_chain", {fresh(), fresh()}), state, list({}));
  }
  void check_sides(std::mt19937& rng, int round, int64_t c, int64_t e, int kind, int64_t top, bool fixed_ends);
  constraint lex(int64_t c, int64_t e, bool strict, int form = CHAIN, const sides& side = {}) {
    constraint con;
    con.post = [this, c, e, strict, form, side](const std::vector<lv_term_ref>& vs) {
      post_lex(vs, c, e, strict, form, side);
    };
    con.holds = [c, e, strict, side](const values& t) {
      for (int64_t k = 0; k + 1 < c; k++) {
        values x(t.begin() + k * e, t.begin() + (k + 1) * e), y(t.begin() + (k + 1) * e, t.begin() + (k + 2) * e);
        if (strict ? !(x < y) : !(x <= y)) return false;
      }
      for (int64_t k = 0; k < c; k++) {
        values x(t.begin() + k * e, t.begin() + (k + 1) * e);
        int64_t in = 0;
        for (int64_t i = 0; i < e; i++) {
          in += std::find(side.set.begin(), side.set.end(), x[i]) != side.set.end();
          if (side.increasing && i > 0 && x[i] <= x[i - 1]) return false;
        }
        if (side.count && (in < side.least || in > side.most)) return false;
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
      {"no vector between its neighbours", 3, 2, true, {{1}, {0, 1, 2, 3}, {0, 1}, {0, 1, 2, 3}, {1}, {0}}, "fail"},
      {"two values at the first differing position", 3, 2, false, {{0}, {5}, {0, 2}, {0, 1, 2, 3, 4, 5, 6}, {2}, {1}},
       "[[0|0]] [[5|5]] [[0|0],[2|2]] [[0|1],[5|6]] [[2|2]] [[1|1]]"},
      {"empty vectors, <", 2, 0, true, {}, "fail"},
      {"0/1: X =< (0, 0)", 2, 2, false, {{0, 1}, {0, 1}, {0}, {0}}, "[[0|0]] [[0|0]] [[0|0]] [[0|0]]"},
      {"0/1: (1, A) < (1, B)", 2, 2, true, {{1}, {0, 1}, {1}, {0, 1}}, "[[1|1]] [[0|0]] [[1|1]] [[1|1]]"},
      {"0/1: (A, 1) =< (B, 0): A < B", 2, 2, false, {{0, 1}, {1}, {0, 1}, {0}}, "[[0|0]] [[1|1]] [[1|1]] [[0|0]]"},
  };
  for (const auto& c : cases) {
    bool booleans = true;
    for (const values& d : c.ds) booleans = booleans && d.front() >= 0 && d.back() <= 1;
    for (int form : {CHAIN, PAIR, BOOLEAN}) {
      if (form != CHAIN && (c.c != 2 || c.e == 0)) continue;
      if (form == BOOLEAN && !booleans) continue;
      begin_call();
      std::vector<lv_term_ref> vs = make_vars(c.ds);
      post_lex(vs, c.c, c.e, c.strict, form);
      EXPECT_EQ(outcome(vs), c.outcome) << c.what << " form " << form;
    }
  }
}

// The chain's markers: a pair found settled has its marker bound to 1 (and
// unbound again by backtracking); a pair whose marker is bound is taken as
// settled and never read.
TEST_F(LexChain, ChainMarkers) {
  const struct {
    const char* what;
    const char* markers;  // the first two pairs' markers as posted
    domains ds;
    const char* outcome;
    const char* after;  // the markers after propagation
  } cases[] = {
      {"first pair settled, second open", "[_,_]", {{0}, {1, 2}, {0, 1, 2, 3}}, "[[0|0]] [[1|2]] [[2|3]]", "[1,_]"},
      {"both settled: entailed", "[_,_]", {{0}, {1}, {2}}, "[[0|0]] [[1|1]] [[2|2]]", "[1,1]"},
      {"a bound marker leaves its pair alone", "[1,_]", {{2}, {0, 1, 2}, {0, 1, 2}}, "[[2|2]] [[0|1]] [[1|2]]", "[1,_]"},
      {"the second pair alone", "[_,_]", {{0, 1}, {1, 2, 3}, {3}}, "[[0|1]] [[1|2]] [[3|3]]", "[_,1]"},
  };
  for (const auto& c : cases) {
    begin_call();
    // The markers made before the choicepoint, so that their bindings are
    // trailed.
    lv_term_ref markers = ref(c.markers);
    terms::push_choice(w, 0);
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    lv_term l = term(markers);
    settled = {lv_list_cells(l)[0], lv_list_cells(lv_deref(lv_list_cells(l)[1]))[0]};
    post_lex(vs, 3, 1, true);
    settled.clear();
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
    EXPECT_EQ(marker_text(markers), c.after) << c.what;
    backtrack();
    EXPECT_EQ(marker_text(markers), c.markers) << c.what << ": after backtracking";
  }
}

// The chain's daemon leaves the propagator asleep after a change that keeps
// the bound vectors and lies after the positions their narrowing read; any
// other change wakes it (its state's stamp moves).
TEST_F(LexChain, ChainDaemon) {
  begin_call();
  values d = {0, 1, 2, 3};
  std::vector<lv_term_ref> vs = make_vars({d, d, d, d, d, d, d, d, d});
  post_lex(vs, 3, 3, false);
  ASSERT_TRUE(!call_failed() && propagate());
  const struct {
    size_t var;
    const char* set;
    bool wakes;
  } steps[] = {
      {5, "[[0|0],[2|3]]", false},  // the middle vector's last position keeps 0 and 3
      {3, "[[0|1],[3|3]]", true},   // its first position: the narrowing reads it
      {8, "[[0|2]]", true},         // the last vector loses its upper bound's 3
  };
  for (const auto& step : steps) {
    std::string before = last_state();
    fd_in_set(&env, vs[step.var], ref(step.set), 1);
    ASSERT_TRUE(!call_failed() && propagate());
    EXPECT_EQ(last_state() != before, step.wakes) << "variable " << step.var << " to " << step.set;
  }
}

// The two-vector forms wake only for a change from the first position not
// known equal to the last one the previous run looked at: their state
// (and its stamp) stays as it was after a change beyond.
TEST_F(LexChain, TwoVectorDaemons) {
  for (int form : {PAIR, BOOLEAN}) {
    begin_call();
    values d = form == PAIR ? values{0, 1, 2, 3} : values{0, 1};
    std::vector<lv_term_ref> vs = make_vars({d, d, d, d, d, d});
    post_lex(vs, 2, 3, false, form);
    ASSERT_TRUE(!call_failed() && propagate());
    std::string before = last_state();
    fd_in_set(&env, vs[2], ref("[[1|1]]"), 1);
    ASSERT_TRUE(!call_failed() && propagate());
    EXPECT_EQ(last_state(), before) << "a change after the last position looked at, form " << form;
    fd_in_set(&env, vs[1], ref("[[1|1]]"), 1);
    ASSERT_TRUE(!call_failed() && propagate());
    EXPECT_NE(last_state(), before) << "a change at a position looked at, form " << form;
  }
}

TEST_F(LexChain, AgainstEnumeration) {
  std::mt19937 rng(206);
  for (int round = 0; round < 300; round++) {
    bool strict = round % 2 == 1;
    int64_t c = 1 + static_cast<int64_t>(rng() % 3), e = 1 + static_cast<int64_t>(rng() % (c == 3 ? 2 : 3));
    domains ds;
    int64_t top = round % 4 == 1 ? 1 : 2;
    for (int64_t i = 0; i < c * e; i++) ds.push_back(oracle::random_domain(rng, 0, top));
    // Two vectors take the chain, the two-vector form and, over 0/1
    // domains, the 0/1 form in turn.
    bool booleans = true;
    for (const values& d : ds) booleans = booleans && d.back() <= 1;
    int form = c != 2 || round % 3 == 0 ? CHAIN : booleans && round % 3 == 1 ? BOOLEAN : PAIR;
    constraint con = lex(c, e, strict, form);
    // Every form keeps only values of some solution.
    std::vector<size_t> all;
    for (size_t i = 0; i < ds.size(); i++) all.push_back(i);
    con.strength = [this, &con, all](const domains& after) { return supported(after, con, all); };
    std::string what = std::to_string(c) + " vectors of " + std::to_string(e) + (strict ? " <" : " =<") + " form " +
                       std::to_string(form);
    for (const values& d : ds) what.append(" ").append(oracle::set_text(d));
    check_round(ds, con, what, rng, round);
  }
}

TEST_F(LexChain, SideConditionEdgeCases) {
  sides ones;  // at least two and at most three 1s
  ones.count = true;
  ones.least = 2;
  ones.most = 3;
  ones.set = {1};
  sides increasing;
  increasing.increasing = true;
  sides both = ones;
  both.increasing = true;
  sides no_three;  // no 3, increasing
  no_three.count = no_three.increasing = true;
  no_three.set = {3};
  sides one_high;  // exactly one of 2, 3
  one_high.count = true;
  one_high.least = one_high.most = 1;
  one_high.set = {2, 3};
  sides even_increasing;  // one to three of 0, 2, increasing
  even_increasing.count = even_increasing.increasing = true;
  even_increasing.least = 1;
  even_increasing.most = 3;
  even_increasing.set = {0, 2};
  sides two_even;  // exactly two of 0, 2
  two_even.count = true;
  two_even.least = two_even.most = 2;
  two_even.set = {0, 2};
  sides none_in;  // no value of {0} at all
  none_in.count = true;
  none_in.least = 0;
  none_in.most = 0;
  none_in.set = {0};
  sides at_most_one;  // at most one of 0, 1, 3, 4, 5
  at_most_one.count = true;
  at_most_one.most = 1;
  at_most_one.set = {0, 1, 3, 4, 5};
  sides a_two;  // one to three 2s
  a_two.count = true;
  a_two.least = 1;
  a_two.most = 3;
  a_two.set = {2};
  sides not_two_three;  // one to three of 0, 1, 4, 5
  not_two_three.count = true;
  not_two_three.least = 1;
  not_two_three.most = 3;
  not_two_three.set = {0, 1, 4, 5};
  sides three_five_increasing;  // exactly two of 3, 5, increasing
  three_five_increasing.count = three_five_increasing.increasing = true;
  three_five_increasing.least = three_five_increasing.most = 2;
  three_five_increasing.set = {3, 5};
  const struct {
    const char* what;
    int64_t c, e;
    bool strict;
    sides side;
    domains ds;
    const char* outcome;
  } cases[] = {
      {"count: below (0, 1, 1) only it", 2, 3, false, ones, {{0, 1}, {0, 1}, {0, 1}, {0}, {1}, {1}},
       "[[0|0]] [[1|1]] [[1|1]] [[0|0]] [[1|1]] [[1|1]]"},
      {"count: nothing strictly below (0, 1, 1)", 2, 3, true, ones, {{0, 1}, {0, 1}, {0, 1}, {0}, {1}, {1}}, "fail"},
      {"count: a vector alone keeps its solutions' values", 1, 3, false, ones, {{0, 1}, {0, 1}, {0, 1}},
       "[[0|1]] [[0|1]] [[0|1]]"},
      {"count: two 0s fixed leave no room", 1, 3, false, ones, {{0}, {0, 1}, {0}}, "fail"},
      {"count: the values of the set go", 1, 2, false, none_in, {{0, 1, 2}, {0, 2}}, "[[1|2]] [[2|2]]"},
      {"increasing: 1..3 three times is (1, 2, 3)", 1, 3, false, increasing, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
       "[[1|1]] [[2|2]] [[3|3]]"},
      {"increasing: 2 then 1..2 has no vector", 1, 2, false, increasing, {{2}, {1, 2}}, "fail"},
      {"increasing between vectors", 2, 2, true, increasing, {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}},
       "[[0|0]] [[1|2]] [[0|1]] [[2|2]]"},
      {"both: two 1s increasing cannot be", 1, 3, false, both, {{0, 1}, {0, 1}, {0, 1}}, "fail"},
      {"count: at the most of the set, the undecided leave it", 1, 2, false, no_three, {{0, 3, 4}, {0, 1, 2, 3, 4}},
       "[[0|0]] [[1|2],[4|4]]"},
      {"count on the vectors beginning with either bound", 1, 2, true, one_high, {{0, 1}, {0, 1, 2, 3}},
       "[[0|1]] [[2|3]]"},
      {"count: the cut keeps the two bound values first", 1, 3, true, even_increasing,
       {{0, 1, 2, 3, 4}, {0, 1, 3, 4}, {0, 1, 2, 3, 4}}, "[[0|0],[2|2]] [[1|1],[3|3]] [[2|4]]"},
      {"count repair at a position whose domain misses the set", 1, 3, false, two_even, {{1, 3, 4}, {0, 1}, {0}},
       "[[1|1],[3|4]] [[0|0]] [[0|0]]"},
      {"no vectors", 0, 2, false, ones, {}, ""},
      // One more value of the set allowed: against the upper bound (2, 4),
      // x0 in the set leaves x1 outside it, below 4.
      {"count within one of its most, against the upper bound", 2, 2, true, at_most_one,
       {{0, 1, 2, 3, 4}, {2, 3, 4, 5}, {2, 4}, {4}}, "[[0|2]] [[2|3]] [[2|2]] [[4|4]]"},
      // One more value outside the set allowed: against the lower bound
      // (2, 0), x2 = 2 asks x3 above 0, and x2 above 2 a 2 from x3.
      {"count within one of its least, against the lower bound", 2, 2, true, a_two,
       {{1, 2}, {0}, {2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}}, "[[2|2]] [[0|0]] [[2|5]] [[1|5]]"},
      // Between (1, 4) and (5, 2): x3 strictly between 2 and 4 needs x2 = 3,
      // outside the set, so x3 is in it.
      {"count within one: the values between the bounds after the first difference", 3, 2, true, not_two_three,
       {{1}, {4}, {0, 1, 3, 5}, {1, 2, 3, 4, 5}, {5}, {2}},
       "[[1|1]] [[4|4]] [[1|1],[3|3],[5|5]] [[1|1],[4|5]] [[5|5]] [[2|2]]"},
      // With x0 and x1 both in {3, 5} no increasing vector is left, so x2
      // takes 5.
      {"count within one: the last undecided position takes the set", 1, 3, false, three_five_increasing,
       {{1, 2, 3, 4}, {0, 1, 2, 3, 4, 6}, {4, 5, 6}}, "[[1|3]] [[3|4]] [[5|5]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post_lex(vs, c.c, c.e, c.strict, CHAIN, c.side);
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
  }
}

// Under side conditions the chain's daemon also wakes the propagator for a
// change after the cut that keeps the bound vectors' values, when the
// decided positions come within one of what the count allows.
TEST_F(LexChain, SideConditionDaemon) {
  const struct {
    int64_t most;  // of {0}, in a vector of three variables in 0..2
    const char* set;  // the last variable's new domain
    bool wakes;
  } cases[] = {
      {1, "[[1|2]]", true},
      {3, "[[0|0],[2|2]]", false},
  };
  for (const auto& c : cases) {
    begin_call();
    values d = {0, 1, 2};
    std::vector<lv_term_ref> vs = make_vars({d, d, d});
    sides side;
    side.count = true;
    side.most = c.most;
    side.set = {0};
    post_lex(vs, 1, 3, false, CHAIN, side);
    ASSERT_TRUE(!call_failed() && propagate());
    std::string before = last_state();
    fd_in_set(&env, vs[2], ref(c.set), 1);
    ASSERT_TRUE(!call_failed() && propagate());
    EXPECT_EQ(last_state() != before, c.wakes) << "at most " << c.most << " of {0}, last to " << c.set;
  }
}

// One round against enumeration under side conditions: c vectors of e
// values in 0..top, kind 0 a count condition, 1 the increasing one, 2
// both; with fixed ends the first and the last vector are fixed (so that
// the middle one lies between two given bounds). A vector on its own keeps
// at its first position exactly the least and the greatest value of its
// solutions.
void LexChain::check_sides(std::mt19937& rng, int round, int64_t c, int64_t e, int kind, int64_t top, bool fixed_ends) {
  bool strict = round % 2 == 1;
  sides side;
  side.count = kind != 1;
  side.increasing = kind != 0;
  if (side.count) {
    side.least = static_cast<int64_t>(rng() % (e + 1));
    side.most = side.least + static_cast<int64_t>(rng() % 3) - (round % 7 == 0 ? 1 : 0);
    for (int64_t v = 0; v <= top; v++)
      if (rng() % 2) side.set.push_back(v);
  }
  domains ds;
  for (int64_t i = 0; i < c * e; i++) ds.push_back(oracle::random_domain(rng, 0, top));
  if (fixed_ends)
    for (int64_t i = 0; i < e; i++) {
      ds[i] = {ds[i][rng() % ds[i].size()]};
      ds[(c - 1) * e + i] = {ds[(c - 1) * e + i][rng() % ds[(c - 1) * e + i].size()]};
    }
  constraint con = lex(c, e, strict, CHAIN, side);
  if (c == 1)
    con.strength = [this, &con](const domains& after) -> std::string {
      std::set<values> sols = solutions(after, con);
      if (sols.empty()) return "";
      values first = used(sols, 0);
      return first.front() == after[0].front() && first.back() == after[0].back() ? ""
                                                                                  : "first position's bounds unsupported";
    };
  std::string what = std::to_string(c) + " vectors of " + std::to_string(e) + (strict ? " <" : " =<");
  if (side.count)
    what += " count " + std::to_string(side.least) + ".." + std::to_string(side.most) + " of " + oracle::set_text(side.set);
  if (side.increasing) what += " increasing";
  for (const values& d : ds) what.append(" ").append(oracle::set_text(d));
  check_round(ds, con, what, rng, round);
}

// The side conditions inside the chain, against enumeration: chains of
// one to three vectors under a count condition, the increasing condition
// or both.
TEST_F(LexChain, SideConditionsAgainstEnumeration) {
  std::mt19937 rng(2061);
  for (int round = 0; round < 1500; round++) {
    int64_t c = 1 + static_cast<int64_t>(rng() % 3), e = 1 + static_cast<int64_t>(rng() % (c == 3 ? 3 : 4));
    int kind = round / 2 % 3;  // count, increasing, both
    check_sides(rng, round, c, e, kind, kind == 0 ? 3 : 4, false);
  }
}

// A vector between two fixed ones, and single vectors over wider values,
// where the count often comes within one of its bounds: the passes for one
// more value, the values between the bounds after their first difference
// and the probe for the last undecided position all get to prune.
TEST_F(LexChain, SideConditionsNearTheCountAgainstEnumeration) {
  std::mt19937 rng(2062);
  for (int round = 0; round < 1500; round++) {
    bool between = round % 3 != 2;
    int64_t c = between ? 3 : 1, e = 2 + static_cast<int64_t>(rng() % (between ? 2 : 3));
    int kind = round / 3 % 3;
    check_sides(rng, round, c, e, kind, kind == 0 ? 5 : 6, between);
  }
}

}  // namespace
