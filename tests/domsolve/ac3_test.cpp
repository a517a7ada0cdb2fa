// The AC-3 extensional propagators over a real engine. ac3intervals:
// random relations (columns of single values, dense or not, or of wider
// intervals; tuples pairing them) against enumeration, both domains pruned
// to exactly the supported values, searches that backtrack over the
// daemon's pending bits, fixed pairs accepted exactly when allowed.
// ac3element: random value lists, X pruned to exactly its supports and Y's
// bounds supported. ac3intervals over the relation $fd_ac3pairs_common makes
// of pairs as given. Then edge cases, sharing and malformed relations.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "domsolve/global_terms.h"

namespace {

using oracle::domains;
using oracle::values;

using intervals = std::vector<std::pair<int64_t, int64_t>>;

class Ac3 : public oracle::GlobalTest {
 protected:
  // A relation: intervals per column and tuples (interval numbers within
  // each column).
  struct relation {
    intervals cols[2];
    std::set<std::pair<int64_t, int64_t>> tuples;
  };

  // $fd_ac3intervals_common's arguments; the Common term, or 0 when it
  // raised.
  lv_term intervals_common(const relation& r, int64_t users) {
    std::vector<lv_term> triples, by_x, by_y;
    int64_t n0 = static_cast<int64_t>(r.cols[0].size());
    for (int c = 0; c < 2; c++)
      for (auto [lo, hi] : r.cols[c]) triples.push_back(build("t", {small(c), small(lo), small(hi)}));
    std::set<std::pair<int64_t, int64_t>> ys;
    for (auto [a, b] : r.tuples) {
      by_x.push_back(ints({a, n0 + b}));
      ys.insert({n0 + b, a});
    }
    for (auto [b, a] : ys) by_y.push_back(ints({b, a}));
    return call_common(list(by_x), list(by_y), list(triples), users);
  }
  lv_term call_common(lv_term by_x, lv_term by_y, lv_term triples, int64_t users) {
    lv_term_ref out = ref(fresh());
    fd_ac3intervals_common(&env, ref(by_x), ref(by_y), ref(triples), users, out);
    return call_failed() ? 0 : term(out);
  }
  // $fd_ac3pairs_common over pairs as given; the Common term, or 0 when it
  // raised.
  lv_term pairs_common(lv_term pairs, int64_t users) {
    lv_term_ref out = ref(fresh());
    fd_ac3pairs_common(&env, ref(pairs), users, out);
    return call_failed() ? 0 : term(out);
  }
  static bool allowed(const relation& r, int64_t x, int64_t y) {
    for (auto [a, b] : r.tuples) {
      auto [xl, xh] = r.cols[0][a];
      auto [yl, yh] = r.cols[1][b];
      if (xl <= x && x <= xh && yl <= y && y <= yh) return true;
    }
    return false;
  }

  // The value list's groups: t(V-V, Lo-Hi) per run of indexes holding V.
  lv_term element_common(const values& vs, int64_t users) {
    std::map<int64_t, std::vector<std::pair<int64_t, int64_t>>> runs;
    for (int64_t i = 1; i <= static_cast<int64_t>(vs.size()); i++) {
      auto& r = runs[vs[i - 1]];
      if (!r.empty() && r.back().second == i - 1) r.back().second = i;
      else r.push_back({i, i});
    }
    std::vector<lv_term> ts;
    for (auto& [v, rs] : runs)
      for (auto [lo, hi] : rs) ts.push_back(build("t", {build("-", {small(v), small(v)}), build("-", {small(lo), small(hi)})}));
    return element_call(ints(vs), list(ts), users);
  }
  lv_term element_call(lv_term vs, lv_term ts, int64_t users) {
    lv_term_ref out = ref(fresh());
    fd_ac3element_common(&env, ref(vs), ref(ts), users, out);
    return call_failed() ? 0 : term(out);
  }

  void post(const char* name, lv_term_ref x, lv_term_ref y, lv_term common_term) {
    lv_term state = build("s", {pairs({x, y}), common_term, fresh(), small(0)});
    post_global(build(name, {list({term(x), term(y)}), common_term}), state, read("[]"));
  }

  // The domains after posting the propagator over fresh variables.
  std::string one_case(const char* name, const domains& ds, const std::function<lv_term()>& common_term) {
    begin_call();
    terms::push_choice(w, 0);
    std::vector<lv_term_ref> vs = make_vars(ds);
    post(name, vs[0], vs[1], common_term());
    std::string out = outcome(vs);
    backtrack();
    return out;
  }

  // A random column of count intervals from lo on: single values (a run
  // from lo, or with gaps) or wider intervals.
  static intervals column(std::mt19937& rng, int kind, int64_t lo, int count) {
    intervals c;
    for (int i = 0; i < count; i++) {
      int64_t width = kind == 2 ? static_cast<int64_t>(rng() % 3) : 0;
      c.push_back({lo, lo + width});
      lo += width + 1 + (kind == 1 ? static_cast<int64_t>(rng() % 2) : 0);
    }
    return c;
  }
};

TEST_F(Ac3, IntervalsAgainstEnumeration) {
  std::mt19937 rng(102);
  for (int round = 0; round < 400; round++) {
    relation r;
    for (int c = 0; c < 2; c++) r.cols[c] = column(rng, static_cast<int>(rng() % 3), -2, 1 + static_cast<int>(rng() % 5));
    int count = static_cast<int>(rng() % 12);
    for (int i = 0; i < count; i++)
      r.tuples.insert({rng() % r.cols[0].size(), rng() % r.cols[1].size()});
    domains ds{oracle::random_domain(rng, -3, 10), oracle::random_domain(rng, -3, 10)};
    std::string what = "relation of " + std::to_string(r.tuples.size()) + " tuples over " +
                       oracle::set_text(ds[0]) + " " + oracle::set_text(ds[1]);
    constraint con;
    con.post = [this, &r](const std::vector<lv_term_ref>& vs) { post("ac3intervals", vs[0], vs[1], intervals_common(r, 1)); };
    con.holds = [&r](const values& t) { return allowed(r, t[0], t[1]); };
    con.strength = [this, &con](const domains& after) { return supported(after, con, {0, 1}); };
    check_round(ds, con, what, rng, round);
  }
}

// Pairs given out of order and repeated, values far apart and at the ends
// of the small integers among them: the relation numbers each column's
// distinct values itself.
TEST_F(Ac3, PairsAgainstEnumeration) {
  std::mt19937 rng(104);
  const int64_t far[] = {int64_t{1} << 40, -(int64_t{1} << 60), (int64_t{1} << 60) - 1};
  for (int round = 0; round < 400; round++) {
    std::vector<std::pair<int64_t, int64_t>> given;
    int count = 1 + static_cast<int>(rng() % 14);
    for (int i = 0; i < count; i++) {
      auto value = [&rng, &far]() { return rng() % 9 == 0 ? far[rng() % 3] : static_cast<int64_t>(rng() % 8) - 2; };
      given.push_back({value(), value()});
      if (rng() % 4 == 0) given.push_back(given[rng() % given.size()]);
    }
    domains ds{oracle::random_domain(rng, -3, 10), oracle::random_domain(rng, -3, 10)};
    if (rng() % 3 == 0) ds[rng() % 2].push_back(far[rng() % 3]);
    for (auto& d : ds) std::sort(d.begin(), d.end());
    std::string what = std::to_string(given.size()) + " pairs over " + oracle::set_text(ds[0]) + " " + oracle::set_text(ds[1]);
    constraint con;
    con.post = [this, &given](const std::vector<lv_term_ref>& vs) {
      std::vector<lv_term> ps;
      for (auto [x, y] : given) ps.push_back(ints({x, y}));
      post("ac3intervals", vs[0], vs[1], pairs_common(list(ps), 1));
    };
    con.holds = [&given](const values& t) {
      return std::find(given.begin(), given.end(), std::make_pair(t[0], t[1])) != given.end();
    };
    con.strength = [this, &con](const domains& after) { return supported(after, con, {0, 1}); };
    check_round(ds, con, what, rng, round);
  }
}

TEST_F(Ac3, ElementAgainstEnumeration) {
  std::mt19937 rng(103);
  for (int round = 0; round < 400; round++) {
    values vs;
    int n = 1 + static_cast<int>(rng() % 7);
    for (int i = 0; i < n; i++) vs.push_back(static_cast<int64_t>(rng() % 6) - 2);
    domains ds{oracle::random_domain(rng, 0, 8), oracle::random_domain(rng, -3, 5)};
    std::string what = "element over " + oracle::set_text(vs) + " " + oracle::set_text(ds[0]) + " " + oracle::set_text(ds[1]);
    constraint con;
    con.post = [this, &vs](const std::vector<lv_term_ref>& xs) { post("ac3element", xs[0], xs[1], element_common(vs, 1)); };
    con.holds = [&vs](const values& t) { return t[0] >= 1 && t[0] <= static_cast<int64_t>(vs.size()) && vs[t[0] - 1] == t[1]; };
    con.strength = [this, &con](const domains& after) { return supported(after, con, {0}, {1}); };
    check_round(ds, con, what, rng, round);
  }
}

TEST_F(Ac3, EdgeCases) {
  struct row {
    const char* what;
    domains ds;
    std::string expect;
  };
  // X in 0..9 pairs with Y: X in 0..4 allows Y in {1} or 7..8; X in 5..9
  // allows Y in 3..4.
  relation r{{{{0, 4}, {5, 9}}, {{1, 1}, {3, 4}, {7, 8}}}, {{0, 0}, {0, 2}, {1, 1}}};
  for (const row& c : std::vector<row>{
           {"inside one interval: partners, entailed", {{1, 2, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, "[[1|3]] [[1|1],[7|8]]"},
           {"across intervals", {{4, 5}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}, "[[4|5]] [[1|1],[3|4],[7|8]]"},
           {"Y prunes X", {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {2, 3}}, "[[5|9]] [[3|3]]"},
           {"no support", {{0, 1}, {3, 4}}, "fail"},
           {"outside the columns", {{-5, 2, 20}, {0, 1, 2}}, "[[2|2]] [[1|1]]"},
       }) {
    EXPECT_EQ(one_case("ac3intervals", c.ds, [&] { return intervals_common(r, 1); }), c.expect) << c.what;
  }
  // Dense columns: an unfixed X never takes the one-interval shortcut; a
  // fixed one does.
  relation dense{{{{1, 1}, {2, 2}, {3, 3}}, {{1, 1}, {2, 2}, {3, 3}}}, {{0, 1}, {1, 2}, {2, 0}}};
  for (const row& c : std::vector<row>{{"dense, open", {{1, 2}, {1, 2, 3}}, "[[1|2]] [[2|3]]"},
                                       {"dense, fixed", {{3}, {1, 2, 3}}, "[[3|3]] [[1|1]]"}}) {
    EXPECT_EQ(one_case("ac3intervals", c.ds, [&] { return intervals_common(dense, 1); }), c.expect) << c.what;
  }
  // Element: X fixed fixes Y; Y inside one group gives X its indexes.
  values list{5, 7, 5, 9};
  for (const row& c : std::vector<row>{{"X fixed", {{3}, {0, 5, 6, 7, 8, 9}}, "[[3|3]] [[5|5]]"},
                                       {"Y in one group", {{1, 2, 3, 4}, {5}}, "[[1|1],[3|3]] [[5|5]]"},
                                       {"Y's bounds", {{2, 3, 4}, {0, 1, 2, 3, 4, 5, 6, 7, 8}}, "[[2|3]] [[5|5],[7|7]]"},
                                       {"index out of range", {{0, 9}, {5, 6, 7}}, "fail"}}) {
    EXPECT_EQ(one_case("ac3element", c.ds, [&] { return element_common(list, 1); }), c.expect) << c.what;
  }
}

// X < Y over 1..3 shared by [A, B] and [B, C]: A = 1, B = 2, C = 3.
TEST_F(Ac3, SharedRelation) {
  relation r{{{{1, 1}, {2, 2}, {3, 3}}, {{1, 1}, {2, 2}, {3, 3}}}, {{0, 1}, {0, 2}, {1, 2}}};
  auto common = [&](int64_t users) { return intervals_common(r, users); };
  auto post_one = [this](lv_term_ref x, lv_term_ref y, lv_term c) { post("ac3intervals", x, y, c); };
  check_shared_common(common, post_one);
  check_unused_common(common, post_one);
}

TEST_F(Ac3, MalformedRelations) {
  auto t = [this](int64_t c, int64_t lo, int64_t hi) { return build("t", {small(c), small(lo), small(hi)}); };
  begin_call();
  lv_term cols = list({t(0, 1, 1), t(0, 2, 2), t(1, 5, 5)});
  struct row {
    const char* what;
    lv_term by_x, by_y, triples;
  };
  for (const row& c : std::vector<row>{
           {"interval out of range", read("[[0,3]]"), read("[[3,0]]"), cols},
           {"ByX not ascending", read("[[1,2],[0,2]]"), read("[[2,0],[2,1]]"), cols},
           {"ByY not ByX", read("[[0,2]]"), read("[[2,1]]"), cols},
           {"ByY short", read("[[0,2],[1,2]]"), read("[[2,0]]"), cols},
           {"overlapping intervals", read("[[0,2]]"), read("[[2,0]]"), list({t(0, 1, 3), t(0, 2, 4), t(1, 5, 5)})},
           {"no column 1", read("[]"), read("[]"), list({t(0, 1, 1)})},
       }) {
    begin_call();
    EXPECT_EQ(call_common(c.by_x, c.by_y, c.triples, 1), 0u) << c.what;
    EXPECT_EQ(text(w->X[0]).rfind("error(type_error(relation_", 0), 0u) << c.what << ": " << text(w->X[0]);
  }
  for (auto [what, pairs] : std::vector<std::pair<const char*, const char*>>{
           {"no pairs", "[]"},
           {"a triple", "[[1,2],[1,2,3]]"},
           {"an atom", "[[1,a]]"},
           {"past the small integers", "[[1,1152921504606846976]]"},
           {"a partial pair", "[[1|_]]"},
           {"a partial list", "[[1,2]|_]"},
       }) {
    begin_call();
    EXPECT_EQ(pairs_common(read(pairs), 1), 0u) << what;
    EXPECT_EQ(text(w->X[0]).rfind("error(type_error(relation_tuples", 0), 0u) << what << ": " << text(w->X[0]);
  }
  auto g = [this](int64_t v, int64_t lo, int64_t hi) {
    return build("t", {build("-", {small(v), small(v)}), build("-", {small(lo), small(hi)})});
  };
  for (auto [what, groups] : std::vector<std::pair<const char*, lv_term>>{
           {"index holds another value", list({g(5, 1, 2)})},
           {"an index left out", list({g(5, 1, 1)})},
           {"an index twice", list({g(5, 1, 1), g(6, 1, 2)})},
           {"a group of several values", list({build("t", {build("-", {small(5), small(6)}), build("-", {small(1), small(2)})})})},
       }) {
    begin_call();
    EXPECT_EQ(element_call(ints({5, 6}), groups, 1), 0u) << what;
    EXPECT_EQ(text(w->X[0]).rfind("error(type_error(relation_groups", 0), 0u) << what << ": " << text(w->X[0]);
  }
}

}  // namespace
