// geost over a real engine: the packing test against exhaustive placement,
// edge cases as tables, and the propagator against enumeration on random
// small two-dimensional instances (objects with alternative shapes made of
// boxes, bounding-box corners, total volume, rules): no solution lost,
// fixed placements accepted exactly when they hold, and a search that
// finds exactly the solutions.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "domsolve/global_terms.h"
#include "geost/geost.h"

namespace {

using oracle::domains;
using oracle::values;

struct box {
  int64_t shape;
  values off, size;
};

// A rule: object a's origin in dimension d is not in
// [origin of b in d + lo, origin of b in d + hi].
struct rule {
  int64_t a, b, d, lo, hi;
};

struct model {
  int64_t k = 2;
  std::vector<int64_t> ids;  // per object
  std::vector<box> boxes;    // grouped by ascending shape id
  bool corners = false, volume = false, overlap = false, fixed_boxes = false, disjunctive = false,
       cumulative = false;
  std::vector<rule> rules;
  int64_t greedy = 0;
  values codes;
  int64_t flags = 0;  // further passes
  int64_t work = -1;  // work limit of the bound tables' search
  bool daemons_only = false;  // woken by its own daemons alone

  size_t n() const { return ids.size(); }
  // Variables: per object its shape then K origins; then K lower and K
  // upper corners; then the volume.
  size_t nvars() const { return n() * (k + 1) + (corners ? 2 * k : 0) + (volume ? 1 : 0); }

  // The cells of object o at the tuple, as a set of points.
  std::set<values> cells(const values& t, size_t o) const {
    std::set<values> out;
    for (const box& b : boxes) {
      if (b.shape != t[o * (k + 1)]) continue;
      values p(static_cast<size_t>(k));
      std::function<void(int64_t)> walk = [&](int64_t d) {
        if (d == k) {
          out.insert(p);
          return;
        }
        for (int64_t x = 0; x < b.size[d]; x++) {
          p[d] = t[o * (k + 1) + 1 + d] + b.off[d] + x;
          walk(d + 1);
        }
      };
      walk(0);
    }
    return out;
  }
  bool holds(const values& t) const {
    std::vector<std::set<values>> c;
    for (size_t o = 0; o < n(); o++) {
      bool known = false;
      for (const box& b : boxes) known = known || b.shape == t[o * (k + 1)];
      if (!known) return false;
      c.push_back(cells(t, o));
    }
    if (!overlap)
      for (size_t a = 0; a < n(); a++)
        for (size_t b = a + 1; b < n(); b++) {
          if (ids[a] == ids[b]) continue;
          for (const values& p : c[a])
            if (c[b].count(p)) return false;
        }
    size_t at = n() * (k + 1);
    if (corners) {
      for (int64_t d = 0; d < k; d++) {
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (const auto& s : c)
          for (const values& p : s) {
            lo = std::min(lo, p[d]);
            hi = std::max(hi, p[d] + 1);
          }
        if (t[at + d] != lo || t[at + k + d] != hi) return false;
      }
      at += 2 * k;
    }
    if (volume) {
      int64_t v = 0;
      for (const auto& s : c) v += static_cast<int64_t>(s.size());
      if (t[at] != v) return false;
    }
    for (const rule& r : rules) {
      const int64_t x = t[r.a * (k + 1) + 1 + r.d], y = t[r.b * (k + 1) + 1 + r.d];
      if (y + r.lo <= x && x <= y + r.hi) return false;
    }
    return true;
  }
};

class Geost : public oracle::GlobalTest {
 protected:
  // The rule's program: registers 2.. hold max(b, d) + lo and
  // min(b, d) + hi, the region test leaves the row in the last register.
  lv_term rule_term(const model& m, const rule& r) {
    values code = {2, 2, r.b, r.d, 0, 3, r.lo, 10, 4, 2, 3, 1, 5, r.b, r.d, 0, 6, r.hi, 10, 7, 5, 6, 15, 8};
    for (int64_t d = 0; d < m.k; d++) {
      code.push_back(d == r.d ? 4 : 0);
      code.push_back(d == r.d ? 7 : 1);
    }
    return build("rule", {small(r.a), small(8), small(9), small(0), small(static_cast<int64_t>(code.size())),
                          small(1), ints(code), ints({r.b})});
  }
  lv_term raw_rule(int64_t object, int64_t result, int64_t regs, int64_t stack, const values& code) {
    return build("rule", {small(object), small(result), small(regs), small(stack),
                          small(static_cast<int64_t>(code.size())), small(0), ints(code), ints({})});
  }

  // The state term over the variables; extra rule terms after the model's.
  lv_term state(const model& m, const std::vector<lv_term_ref>& vs, const std::vector<lv_term>& extra = {}) {
    const size_t k = static_cast<size_t>(m.k);
    std::vector<lv_term> objects, boxes, rules, lower, upper;
    for (size_t o = 0; o < m.n(); o++) {
      std::vector<lv_term_ref> origin(vs.begin() + static_cast<std::ptrdiff_t>(o * (k + 1) + 1),
                                      vs.begin() + static_cast<std::ptrdiff_t>(o * (k + 1) + 1 + k));
      objects.push_back(build("object", {small(m.ids[o]), pair(vs[o * (k + 1)]), pairs(origin)}));
    }
    for (const box& b : m.boxes) boxes.push_back(build("box", {small(b.shape), ints(b.off), ints(b.size)}));
    size_t at = m.n() * (k + 1);
    for (size_t d = 0; d < k; d++) {
      lower.push_back(pair(m.corners ? vs[at + d] : ref(fresh())));
      upper.push_back(pair(m.corners ? vs[at + k + d] : ref(fresh())));
    }
    if (m.corners) at += 2 * k;
    lv_term volume = pair(m.volume ? vs[at] : ref(fresh()));
    for (const rule& r : m.rules) rules.push_back(rule_term(m, r));
    for (lv_term t : extra) rules.push_back(t);
    int64_t flags = 0;
    if (m.volume) flags |= GEOST_VOLUME;
    if (!rules.empty()) flags |= GEOST_RULES;
    if (m.overlap) flags |= GEOST_OVERLAP;
    if (m.fixed_boxes) flags |= GEOST_FIXED_BOXES;
    if (m.disjunctive) flags |= GEOST_DISJUNCTIVE;
    if (m.cumulative) flags |= GEOST_CUMULATIVE;
    flags |= m.flags;
    values codes = m.codes;
    if (codes.empty()) {
      codes.push_back(-1);
      for (int64_t d = 0; d < m.k; d++) codes.push_back(-(d + 2));
    }
    return build("geost", {small(m.k), small(static_cast<int64_t>(m.n())), small(static_cast<int64_t>(m.boxes.size())),
                           small(0), small(static_cast<int64_t>(m.n())), list(objects), list(boxes),
                           pair(ref(std::to_string(m.greedy))), build("bb", {list(lower), list(upper)}), volume,
                           small(flags), ints(codes), small(0), small(m.work), list(rules), small(0), small(0), fresh(),
                           small(0)});
  }
  void post(const model& m, const std::vector<lv_term_ref>& vs, const std::vector<lv_term>& extra = {}) {
    lv_term s = state(m, vs, extra);
    post_global(build("geost", {fresh(), fresh(), fresh(), fresh()}), s, m.daemons_only ? list({}) : events(vs, "dom"));
  }
  constraint geost(const model& m) {
    constraint c;
    c.post = [this, m](const std::vector<lv_term_ref>& vs) { post(m, vs); };
    c.holds = [m](const values& t) { return m.holds(t); };
    return c;
  }
};

// The shapes of the tests: ids 1..3, one or two boxes each.
std::vector<box> random_shapes(std::mt19937& rng, int64_t count) {
  std::vector<box> out;
  for (int64_t s = 1; s <= count; s++) {
    const int64_t nb = 1 + static_cast<int64_t>(rng() % 2);
    for (int64_t i = 0; i < nb; i++) {
      box b{s, {static_cast<int64_t>(rng() % 2), static_cast<int64_t>(rng() % 2)},
            {1 + static_cast<int64_t>(rng() % 2), 1 + static_cast<int64_t>(rng() % 2)}};
      if (i == 0) b.off = {0, 0};
      out.push_back(b);
    }
  }
  return out;
}

values random_subset(std::mt19937& rng, int64_t lo, int64_t hi) { return oracle::random_domain(rng, lo, hi); }

std::string instance_text(const domains& ds) {
  std::string what;
  for (const values& d : ds) what += " " + oracle::set_text(d);
  return what;
}

TEST_F(Geost, AgainstEnumeration) {
  std::mt19937 rng(211);
  for (int round = 0; round < 300; round++) {
    model m;
    const size_t n = 2 + rng() % (round % 5 == 0 ? 3 : 2);
    const int64_t shapes = 1 + static_cast<int64_t>(rng() % 3);
    m.boxes = random_shapes(rng, shapes);
    for (size_t o = 0; o < n; o++) m.ids.push_back(round % 7 == 3 && o == 1 ? 1 : static_cast<int64_t>(o + 1));
    const int64_t span = n == 4 ? 2 : 3;
    domains ds;
    for (size_t o = 0; o < n; o++) {
      ds.push_back(random_subset(rng, 1, shapes));
      ds.push_back(random_subset(rng, 0, span));
      ds.push_back(random_subset(rng, 0, span));
    }
    if (n == 2 && round % 3 == 0) {
      m.corners = true;
      for (int d = 0; d < 2; d++) ds.push_back(random_subset(rng, -1, 1));
      for (int d = 0; d < 2; d++) ds.push_back(random_subset(rng, 2, 5));
    }
    if (n <= 3 && round % 4 == 1) {
      m.volume = true;
      ds.push_back(random_subset(rng, 2, 9));
    }
    if (round % 5 == 2) {
      const int64_t a = static_cast<int64_t>(rng() % n), b = static_cast<int64_t>(rng() % n);
      const int64_t lo = static_cast<int64_t>(rng() % 3) - 1;
      m.rules.push_back({a, b == a ? (a + 1) % static_cast<int64_t>(n) : b, static_cast<int64_t>(rng() % 2), lo,
                         lo + static_cast<int64_t>(rng() % 2)});
    }
    m.fixed_boxes = round % 2 == 0;
    m.disjunctive = round % 3 == 1;
    m.cumulative = round % 3 == 2;
    check_round(ds, geost(m), "geost" + instance_text(ds), rng, round);
  }
}

// Several objects of single-box shapes in a tight square: the counting
// test of the fixed boxes and the volume test decide early.
TEST_F(Geost, TightPackingAgainstEnumeration) {
  std::mt19937 rng(223);
  for (int round = 0; round < 80; round++) {
    model m;
    const size_t n = 3 + rng() % 2;
    for (size_t o = 0; o < n; o++) m.ids.push_back(static_cast<int64_t>(o + 1));
    m.boxes = {{1, {0, 0}, {1 + static_cast<int64_t>(rng() % 2), 1 + static_cast<int64_t>(rng() % 2)}},
               {2, {0, 0}, {2, 1}},
               {3, {0, 0}, {1, 2}}};
    m.corners = true;
    domains ds;
    for (size_t o = 0; o < n; o++) {
      ds.push_back(random_subset(rng, 1, 3));
      ds.push_back(random_subset(rng, 0, 2));
      ds.push_back(random_subset(rng, 0, 2));
    }
    for (int d = 0; d < 2; d++) ds.push_back({0});
    for (int d = 0; d < 2; d++) ds.push_back(random_subset(rng, 2, 3));
    m.fixed_boxes = round % 2 == 0;
    m.disjunctive = round % 4 < 2;
    m.cumulative = round % 4 >= 1;
    check_round(ds, geost(m), "tight" + instance_text(ds), rng, round);
  }
}

// One and three dimensions.
TEST_F(Geost, OtherDimensionsAgainstEnumeration) {
  std::mt19937 rng(227);
  for (int round = 0; round < 60; round++) {
    model m;
    m.k = round % 2 == 0 ? 1 : 3;
    const size_t n = m.k == 1 ? 3 : 2;
    for (size_t o = 0; o < n; o++) m.ids.push_back(static_cast<int64_t>(o + 1));
    for (int64_t s = 1; s <= 2; s++)
      for (int64_t i = 0; i < 1 + static_cast<int64_t>(rng() % 2); i++) {
        box b{s, {}, {}};
        for (int64_t d = 0; d < m.k; d++) {
          b.off.push_back(i == 0 ? 0 : static_cast<int64_t>(rng() % 2));
          b.size.push_back(1 + static_cast<int64_t>(rng() % 2));
        }
        m.boxes.push_back(b);
      }
    domains ds;
    for (size_t o = 0; o < n; o++) {
      ds.push_back(random_subset(rng, 1, 2));
      for (int64_t d = 0; d < m.k; d++) ds.push_back(random_subset(rng, 0, m.k == 1 ? 4 : 1));
    }
    m.fixed_boxes = round % 3 == 0;
    m.cumulative = round % 4 < 2;
    check_round(ds, geost(m), "geost k=" + std::to_string(m.k) + instance_text(ds), rng, round);
  }
}

TEST_F(Geost, EdgeCases) {
  const box unit{1, {0, 0}, {1, 1}};
  const box wide{2, {0, 0}, {2, 1}};
  const struct {
    const char* what;
    std::vector<int64_t> ids;
    std::vector<box> boxes;
    domains ds;  // shape, x, y per object
    const char* outcome;
  } cases[] = {
      {"fixed apart", {1, 2}, {unit}, {{1}, {0}, {0}, {1}, {1}, {0}}, "[[1|1]] [[0|0]] [[0|0]] [[1|1]] [[1|1]] [[0|0]]"},
      {"fixed overlapping fails", {1, 2}, {unit}, {{1}, {0}, {0}, {1}, {0}, {0}}, "fail"},
      {"same id may overlap", {1, 1}, {unit}, {{1}, {0}, {0}, {1}, {0}, {0}},
       "[[1|1]] [[0|0]] [[0|0]] [[1|1]] [[0|0]] [[0|0]]"},
      {"a fixed object pushes another", {1, 2}, {wide}, {{2}, {0}, {0}, {2}, {0, 1, 2, 3}, {0}},
       "[[2|2]] [[0|0]] [[0|0]] [[2|2]] [[2|3]] [[0|0]]"},
      {"a hole made inside the domain", {1, 2}, {unit}, {{1}, {2}, {0}, {1}, {0, 1, 2, 3, 4}, {0}},
       "[[1|1]] [[2|2]] [[0|0]] [[1|1]] [[0|1],[3|4]] [[0|0]]"},
      {"a shape that fits nowhere goes", {1, 2}, {unit, wide}, {{1}, {1}, {0}, {1, 2}, {0}, {0}},
       "[[1|1]] [[1|1]] [[0|0]] [[1|1]] [[0|0]] [[0|0]]"},
      {"an unknown shape value goes", {1, 2}, {unit}, {{1, 7}, {0}, {0}, {1}, {1}, {0}},
       "[[1|1]] [[0|0]] [[0|0]] [[1|1]] [[1|1]] [[0|0]]"},
      {"three in two cells fail", {1, 2, 3}, {unit}, {{1}, {0, 1}, {0}, {1}, {0, 1}, {0}, {1}, {0, 1}, {0}}, "fail"},
      {"compulsory parts of an unfixed shape", {1, 2}, {{1, {0, 0}, {2, 1}}, {2, {0, 0}, {2, 2}}, {3, {0, 0}, {1, 1}}},
       {{1, 2}, {0}, {0}, {3}, {0, 1, 2}, {0}},
       "[[1|2]] [[0|0]] [[0|0]] [[3|3]] [[2|2]] [[0|0]]"},
  };
  for (const auto& c : cases) {
    begin_call();
    model m;
    m.ids = c.ids;
    m.boxes = c.boxes;
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post(m, vs);
    EXPECT_EQ(outcome(vs), c.outcome) << c.what;
  }
}

// Corners, volume, the greedy placement and the rule machine.
TEST_F(Geost, OptionEdgeCases) {
  const box unit{1, {0, 0}, {1, 1}};
  const box l_shape_a{2, {0, 0}, {2, 1}};
  const box l_shape_b{2, {0, 1}, {1, 1}};
  // Greedy placement: three unit squares in a 2 x 2 box, the first code
  // naming y as the most significant dimension.
  {
    begin_call();
    model m;
    m.ids = {1, 2, 3};
    m.boxes = {unit};
    m.corners = true;
    m.greedy = 1;
    m.codes = {-1, -3, -2};
    std::vector<lv_term_ref> vs = make_vars({{1}, {0, 1}, {0, 1}, {1}, {0, 1}, {0, 1}, {1}, {0, 1}, {0, 1}, {0}, {0}, {0, 1, 2}, {0, 1, 2}});
    post(m, vs);
    EXPECT_EQ(outcome(vs), "[[1|1]] [[0|0]] [[0|0]] [[1|1]] [[1|1]] [[0|0]] [[1|1]] [[0|0]] [[1|1]] [[0|0]] [[0|0]] [[2|2]] [[2|2]]");
  }
  // Greedy placement that cannot place every object fails.
  {
    begin_call();
    model m;
    m.ids = {1, 2, 3};
    m.boxes = {unit};
    m.greedy = 1;
    std::vector<lv_term_ref> vs = make_vars({{1}, {0}, {0, 1}, {1}, {0}, {0, 1}, {1}, {0}, {0, 1}});
    post(m, vs);
    EXPECT_EQ(outcome(vs), "fail");
  }
  // The volume counts overlapping boxes of one shape once; too small a
  // volume fails, the right one is fixed.
  const struct {
    domains ds;
    const char* outcome;
  } volumes[] = {
      {{{2}, {0}, {0}, {1}, {3}, {3}, {0, 1, 2, 3, 4, 5}}, "[[2|2]] [[0|0]] [[0|0]] [[1|1]] [[3|3]] [[3|3]] [[4|4]]"},
      {{{2}, {0}, {0}, {1, 2}, {3}, {3}, {4}}, "[[2|2]] [[0|0]] [[0|0]] [[1|1]] [[3|3]] [[3|3]] [[4|4]]"},
      {{{2}, {0}, {0}, {1}, {3}, {3}, {0, 1, 2, 3}}, "fail"},
  };
  for (const auto& c : volumes) {
    begin_call();
    model m;
    m.ids = {1, 2};
    m.boxes = {unit, l_shape_a, l_shape_b, {2, {0, 0}, {1, 1}}};
    m.volume = true;
    std::vector<lv_term_ref> vs = make_vars(c.ds);
    post(m, vs);
    EXPECT_EQ(outcome(vs), c.outcome);
  }
  // Three boxes of length 2 within five cells of a row, a fourth object
  // that may lie far away (so that volumes prove nothing): only the
  // projections see that they cannot all fit (the cumulative one onto y:
  // six cells in a row of five).
  for (int flags = 0; flags < 3; flags++) {
    begin_call();
    model m;
    m.ids = {1, 2, 3, 4};
    m.boxes = {{1, {0, 0}, {2, 1}}};
    m.disjunctive = flags == 1;
    m.cumulative = flags == 2;
    std::vector<lv_term_ref> vs =
        make_vars({{1}, {0, 1, 2, 3}, {0}, {1}, {0, 1, 2, 3}, {0}, {1}, {0, 1, 2, 3}, {0}, {1}, {0}, {5, 6}});
    post(m, vs);
    EXPECT_EQ(outcome(vs) == "fail", flags != 0) << flags;
  }
  // Rule programs on one object in one dimension (origin 0..5): the
  // program's region is forbidden; programs that step wrong give nothing.
  const struct {
    const char* what;
    std::vector<values> programs;  // each: result register, registers, stack, code...
    const char* outcome;
  } programs[] = {
      {"a region [0, 2]", {{4, 5, 0, 0, 2, 0, 0, 3, 2, 15, 4, 2, 3}}, "[[3|5]]"},
      {"lower bound above the upper never holds", {{4, 5, 0, 0, 2, 3, 0, 3, 2, 15, 4, 2, 3}}, "[[0|5]]"},
      {"two rules together", {{4, 5, 0, 0, 2, 0, 0, 3, 1, 15, 4, 2, 3}, {4, 5, 0, 0, 2, 2, 0, 3, 3, 15, 4, 2, 3}},
       "[[4|5]]"},
      {"an alternative after a failed test",
       {{4, 5, 1, 19, 12, 0, 2, 9, 0, 3, 9, 15, 4, 2, 3, 0, 2, 0, 0, 3, 1, 15, 4, 2, 3}},
       "[[2|5]]"},
      {"the whole origin box below zero", {{3, 4, 0, 0, 2, -1, 16, 3, 2}}, "fail"},
      {"a bad register gives nothing", {{4, 5, 0, 0, 99, 2, 0, 3, 3, 15, 4, 2, 3}}, "[[0|5]]"},
      {"a bad opcode gives nothing", {{4, 5, 0, 77, 0, 0}}, "[[0|5]]"},
      {"a result that is no row gives nothing", {{2, 5, 0, 0, 2, 1}}, "[[0|5]]"},
      {"a loop of alternatives ends", {{4, 5, 4, 19, 0, 77}}, "[[0|5]]"},
  };
  for (const auto& c : programs) {
    begin_call();
    model m;
    m.k = 1;
    m.ids = {1};
    m.boxes = {{1, {0}, {1}}};
    std::vector<lv_term_ref> vs = make_vars({{1}, {0, 1, 2, 3, 4, 5}});
    std::vector<lv_term> extra;
    for (const values& p : c.programs)
      extra.push_back(raw_rule(0, p[0], p[1], p[2], values(p.begin() + 3, p.end())));
    lv_term s = state(m, vs, extra);
    post_global(build("geost", {fresh(), fresh(), fresh(), fresh()}), s, events(vs, "dom"));
    const std::string got = outcome(vs);
    EXPECT_EQ(got == "fail" ? got : got.substr(got.find(' ') + 1), c.outcome) << c.what;
  }
}

// A packing instance: the model and the variables' domains.
struct packing {
  model m;
  domains ds;
};

// dom with v in it, kept sorted.
values with_value(values dom, int64_t v) {
  if (!std::binary_search(dom.begin(), dom.end(), v)) {
    dom.push_back(v);
    std::sort(dom.begin(), dom.end());
  }
  return dom;
}

// The corners' domains: the window from (0, 0), w wide and h high.
void add_corner_domains(domains& ds, int64_t w, int64_t h) {
  ds.push_back({0});
  ds.push_back({0});
  ds.push_back({w});
  ds.push_back({h});
}

void add_corners(packing& p, int64_t w, int64_t h) {
  p.m.corners = true;
  add_corner_domains(p.ds, w, h);
}

// A tight packing in a window of W x H cells held by fixed corners: the
// window cut at random into rectangles, one object each (some with the
// rectangle turned as a second shape), up to `waste` cells of them left
// empty. Each origin's domain is a random subset holding the cut's
// position, so that there is a solution.
packing tight_instance(std::mt19937& rng, int64_t waste) {
  for (;;) {
    packing p;
    const int64_t w = 2 + static_cast<int64_t>(rng() % 3), h = 1 + static_cast<int64_t>(rng() % 3);
    const size_t n = 2 + rng() % 3;
    struct piece {
      int64_t x, y, a, b;
    };
    std::vector<piece> pieces = {{0, 0, w, h}};
    for (int tries = 0; pieces.size() < n && tries < 50; tries++) {
      const size_t i = rng() % pieces.size();
      piece q = pieces[i];
      const bool along_x = rng() % 2 == 0;
      const int64_t len = along_x ? q.a : q.b;
      if (len < 2) continue;
      const int64_t cut = 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(len - 1));
      piece r = q;
      if (along_x) {
        q.a = cut;
        r.x += cut;
        r.a -= cut;
      } else {
        q.b = cut;
        r.y += cut;
        r.b -= cut;
      }
      pieces[i] = q;
      pieces.push_back(r);
    }
    if (pieces.size() < 2) continue;
    // Pieces of at most `waste` cells in all may be left empty.
    int64_t left = waste;
    for (size_t i = 0; i < pieces.size() && pieces.size() > 2;) {
      if (pieces[i].a * pieces[i].b <= left && rng() % 2 == 0) {
        left -= pieces[i].a * pieces[i].b;
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        i++;
      }
    }
    std::vector<box> turned;
    double product = 1;
    for (size_t o = 0; o < pieces.size(); o++) {
      const piece& q = pieces[o];
      const int64_t id = static_cast<int64_t>(o) + 1;
      p.m.ids.push_back(id);
      p.m.boxes.push_back({id, {0, 0}, {q.a, q.b}});
      const bool second = q.a != q.b && rng() % 4 == 0;
      if (second) turned.push_back({id + 10, {0, 0}, {q.b, q.a}});
      p.ds.push_back(second ? values{id, id + 10} : values{id});
      for (int d = 0; d < 2; d++) {
        values dom = with_value(random_subset(rng, 0, (d == 0 ? w : h) - 1), d == 0 ? q.x : q.y);
        product *= static_cast<double>(dom.size());
        p.ds.push_back(dom);
      }
      product *= static_cast<double>(p.ds[3 * o].size());
    }
    if (product > 20000) continue;
    for (const box& b : turned) p.m.boxes.push_back(b);
    add_corners(p, w, h);
    return p;
  }
}

// The gap passes (and with them at random the bound tables, one row or a
// row per slack, with and without their search, and the cumulative
// projection, which asks the tables) on tight packings: no
// solution lost, fixed placements accepted exactly when they hold, the
// search finds exactly the solutions; and the passes do prune values the
// other reasoning keeps.
TEST_F(Geost, GapPassesAgainstEnumeration) {
  std::mt19937 rng(233);
  int stronger = 0;
  for (int round = 0; round < 200; round++) {
    packing p = tight_instance(rng, round % 3);
    p.m.flags = GEOST_GAPS;
    if (round % 2 == 1) p.m.flags |= GEOST_TABLES;
    if (round % 4 == 3) p.m.flags |= GEOST_TABLE_ROWS;
    p.m.work = round % 3 == 0 ? 200 : -1;
    p.m.fixed_boxes = round % 5 == 0;
    p.m.cumulative = round % 3 == 2;
    const std::string what = "gaps " + std::to_string(p.m.flags) + instance_text(p.ds);
    check_round(p.ds, geost(p.m), what, rng, round);
    // Against the same model without the passes.
    std::string got[2];
    for (int on = 0; on < 2; on++) {
      model m = p.m;
      if (on == 0) m.flags = 0;
      begin_call();
      terms::push_choice(w, 0);
      std::vector<lv_term_ref> vs = make_vars(p.ds);
      post(m, vs);
      got[on] = outcome(vs);
      backtrack();
    }
    if (got[0] != got[1]) stronger++;
  }
  EXPECT_GT(stronger, 10);
}

// The volume test per dimension: three objects open along x fill the
// four cells of their hull; an object fixed in shape and x but free in y
// may lie outside that hull (at y = 5) and takes no room there.
TEST_F(Geost, DimensionVolumeTestCountsOnlyWhatMustLieInside) {
  model m;
  m.ids = {1, 2, 3, 4};
  m.boxes = {{1, {0, 0}, {2, 1}}, {2, {0, 0}, {1, 1}}};
  m.volume = true;
  const domains ds = {{1}, {0, 1, 2}, {0}, {2}, {0, 1, 2, 3}, {0}, {2}, {0, 1, 2, 3}, {0}, {2}, {3}, {0, 5}, {0, 5, 6}};
  std::mt19937 rng(257);
  for (int round = 0; round < 3; round++) check_round(ds, geost(m), "volume per dimension", rng, round);
}

// With overlaps allowed, the objects placed so far do not give the volume
// while another is still open: the volume stays open until all are placed.
TEST_F(Geost, VolumeWaitsForTheOpenObjects) {
  model m;
  m.ids = {1, 2};
  m.boxes = {{1, {0, 0}, {1, 1}}};
  m.overlap = true;
  m.volume = true;
  const domains ds = {{1}, {0}, {0}, {1}, {0, 1}, {0}, {1, 2}};
  std::mt19937 rng(263);
  for (int round = 0; round < 3; round++) check_round(ds, geost(m), "volume with overlaps", rng, round);
}

// The cumulative projection's point searches keep their outcomes in the
// block's memory, keyed on the positions, heights, capacity and idle
// bounds: on tight packings (some with the bound tables) the search finds
// exactly the solutions, and a search in a fixed order leaves at every node
// the same domains as with the memory off, while outcomes are found again.
TEST_F(Geost, ProjectionMemoryAgainstNoMemory) {
  std::mt19937 rng(241);
  const int64_t hits = geost_memo_hits;
  for (int round = 0; round < 150; round++) {
    packing p = tight_instance(rng, round % 3);
    p.m.cumulative = true;
    p.m.flags = GEOST_USABLE;
    if (round % 2 == 1) p.m.flags |= GEOST_TABLES;
    if (round % 4 == 3) p.m.flags |= GEOST_TABLE_ROWS;
    const std::string what = "memo " + std::to_string(p.m.flags) + instance_text(p.ds);
    check_round(p.ds, geost(p.m), what, rng, round);
    std::string trace[2];
    for (int off = 0; off < 2; off++) {
      geost_memo_off = off == 1;
      begin_call();
      terms::push_choice(w, 0);
      std::vector<lv_term_ref> vs = make_vars(p.ds);
      post(p.m, vs);
      trace[off] = outcome(vs);
      if (trace[off] != "fail") {
        int64_t nodes = 0;
        std::function<void()> walk = [&]() {
          if (++nodes > 3000) return;
          size_t open = vs.size();
          for (size_t i = 0; i < vs.size() && open == vs.size(); i++)
            if (domain_of(vs[i]).size() > 1) open = i;
          if (open == vs.size()) return;
          for (int64_t v : domain_of(vs[open])) {
            terms::push_choice(w, 0);
            fd_in_set(&env, vs[open], ref("[[" + std::to_string(v) + "|" + std::to_string(v) + "]]"), 1);
            const bool ok = !call_failed() && propagate();
            trace[off] += "\n" + std::to_string(open) + "=" + std::to_string(v) + ": " + (ok ? domains_text(vs) : "fail");
            if (ok) walk();
            backtrack();
          }
        };
        walk();
      }
      backtrack();
      geost_memo_off = false;
    }
    EXPECT_EQ(trace[0], trace[1]) << what;
  }
  EXPECT_GT(geost_memo_hits, hits);
}

// Woken by its daemons alone (no suspension made at posting): a change of
// an origin or a shape marks its object, one of a corner every object; on
// tight packings, now and then with a volume or the gap passes, the search
// finds exactly the solutions and fixed placements are accepted exactly
// when they hold.
TEST_F(Geost, DaemonsAloneAgainstEnumeration) {
  std::mt19937 rng(239);
  for (int round = 0; round < 150; round++) {
    packing p = tight_instance(rng, 1 + round % 2);
    p.m.daemons_only = true;
    if (round % 3 == 1) p.m.flags = GEOST_GAPS;
    if (round % 4 == 2) {
      // The corners free within a cell of the window.
      const size_t at = p.ds.size() - 4;
      p.ds[at] = {-1, 0};
      p.ds[at + 1] = {0, 1};
      p.ds[at + 2] = {p.ds[at + 2][0] - 1, p.ds[at + 2][0]};
    }
    check_round(p.ds, geost(p.m), "daemons" + instance_text(p.ds), rng, round);
  }
}

// The gap passes' edge cases: a box whose gap to a side only longer boxes
// could fill loses the values that leave it; with no slack, a side that
// only one least box can touch, with nothing that can follow it, loses
// that box's flush value; slack enough to waste the gap keeps the values;
// boxes longer than both gaps beside a box must fit beside its row.
TEST_F(Geost, GapPassEdgeCases) {
  const struct {
    const char* what;
    std::vector<box> boxes;  // shape i + 1 for object i
    int64_t w, h;
    domains ds;  // x, y per object
    const char* with;  // the objects' domains with the passes
    const char* without;
  } cases[] = {
      {"a one-cell gap beside a unit box, only pairs to fill it",
       {{1, {0, 0}, {1, 1}}, {2, {0, 0}, {2, 1}}, {3, {0, 0}, {2, 1}}},
       5,
       1,
       {{0, 1, 2, 3, 4}, {0}, {0, 1, 2, 3}, {0}, {0, 1, 2, 3}, {0}},
       "[[0|0],[2|2],[4|4]] [[0|0]] [[0|3]] [[0|0]] [[0|3]] [[0|0]]",
       "[[0|4]] [[0|0]] [[0|3]] [[0|0]] [[0|3]] [[0|0]]"},
      {"a cell of slack wastes the gap",
       {{1, {0, 0}, {1, 1}}, {2, {0, 0}, {2, 1}}, {3, {0, 0}, {2, 1}}},
       6,
       1,
       {{0, 1, 2, 3, 4, 5}, {0}, {0, 1, 2, 3, 4}, {0}, {0, 1, 2, 3, 4}, {0}},
       "[[0|5]] [[0|0]] [[0|4]] [[0|0]] [[0|4]] [[0|0]]",
       "[[0|5]] [[0|0]] [[0|4]] [[0|0]] [[0|4]] [[0|0]]"},
      {"no slack, one least box at a side and nothing to follow it",
       {{1, {0, 0}, {1, 1}}, {2, {0, 0}, {2, 1}}, {3, {0, 0}, {2, 1}}},
       5,
       1,
       {{0, 2, 4}, {0}, {0, 2, 3}, {0}, {0, 2, 3}, {0}},
       "[[2|2],[4|4]] [[0|0]] [[0|0],[2|3]] [[0|0]] [[0|0],[2|3]] [[0|0]]",
       "[[0|0],[2|2],[4|4]] [[0|0]] [[0|0],[2|3]] [[0|0]] [[0|0],[2|3]] [[0|0]]"},
      {"two boxes longer than both gaps beside a unit box need more than the other row",
       {{1, {0, 0}, {2, 1}}, {2, {0, 0}, {2, 1}}, {3, {0, 0}, {1, 1}}},
       3,
       2,
       {{1}, {0, 1}, {0, 1}, {0, 1}, {0, 1, 2}, {0, 1}},
       "[[1|1]] [[0|1]] [[0|1]] [[0|1]] [[0|0],[2|2]] [[0|1]]",
       "[[1|1]] [[0|1]] [[0|1]] [[0|1]] [[0|2]] [[0|1]]"},
  };
  for (const auto& c : cases) {
    for (int on = 0; on < 2; on++) {
      begin_call();
      model m;
      m.boxes = c.boxes;
      m.corners = true;
      m.flags = on ? int64_t{GEOST_GAPS} : 0;
      domains ds;
      for (size_t o = 0; o < c.ds.size() / 2; o++) {
        m.ids.push_back(static_cast<int64_t>(o) + 1);
        ds.push_back({static_cast<int64_t>(o) + 1});
        ds.push_back(c.ds[2 * o]);
        ds.push_back(c.ds[2 * o + 1]);
      }
      add_corner_domains(ds, c.w, c.h);
      std::vector<lv_term_ref> vs = make_vars(ds);
      post(m, vs);
      const std::string got = outcome(vs);
      // The origins only.
      std::string origins;
      if (got == "fail") origins = got;
      else {
        std::istringstream in(got);
        std::string word;
        for (size_t i = 0; in >> word && i < 3 * (c.ds.size() / 2); i++)
          if (i % 3 != 0) origins += (origins.empty() ? "" : " ") + word;
      }
      EXPECT_EQ(origins, on ? c.with : c.without) << c.what;
    }
  }
}

// Every packing of n rectangles a x b (either way) into a w x h window:
// the cells left empty in some packing; false when there is none.
bool rectangle_holes(int64_t n, int64_t w, int64_t h, int64_t a, int64_t b, std::set<std::pair<int64_t, int64_t>>* holes) {
  std::vector<int> grid(static_cast<size_t>(w * h), 0);  // 0 open, 1 covered, 2 empty
  const int64_t empty = w * h - n * a * b;
  bool any = false;
  std::function<void(int64_t, int64_t)> go = [&](int64_t at, int64_t left) {
    while (at < w * h && grid[static_cast<size_t>(at)] != 0) at++;
    if (at == w * h) {
      any = true;
      for (int64_t i = 0; i < w * h; i++)
        if (grid[static_cast<size_t>(i)] == 2) holes->insert({i / h, i % h});
      return;
    }
    const int64_t x = at / h, y = at % h;
    if (left > 0) {
      grid[static_cast<size_t>(at)] = 2;
      go(at + 1, left - 1);
      grid[static_cast<size_t>(at)] = 0;
    }
    for (int turn = 0; turn < (a == b ? 1 : 2); turn++) {
      const int64_t sx = turn ? b : a, sy = turn ? a : b;
      bool fits = x + sx <= w && y + sy <= h;
      for (int64_t i = 0; i < sx && fits; i++)
        for (int64_t j = 0; j < sy && fits; j++) fits = grid[static_cast<size_t>((x + i) * h + y + j)] == 0;
      if (!fits) continue;
      for (int64_t i = 0; i < sx; i++)
        for (int64_t j = 0; j < sy; j++) grid[static_cast<size_t>((x + i) * h + y + j)] = 1;
      go(at + 1, left);
      for (int64_t i = 0; i < sx; i++)
        for (int64_t j = 0; j < sy; j++) grid[static_cast<size_t>((x + i) * h + y + j)] = 0;
    }
  };
  if (empty >= 0) go(0, empty);
  return any;
}

// The lengths that are sums of a and b, up to n.
std::vector<uint8_t> reachable(int64_t n, int64_t a, int64_t b) {
  std::vector<uint8_t> r(static_cast<size_t>(n + 1), 0);
  r[0] = 1;
  for (int64_t x = 1; x <= n; x++) r[static_cast<size_t>(x)] = (x >= a && r[static_cast<size_t>(x - a)]) || (x >= b && r[static_cast<size_t>(x - b)]);
  return r;
}

// The hole candidates of congruent rectangles and the counting test of
// whether they fit, against every packing of small windows: a packing
// that exists is never denied, and every cell some packing leaves empty is
// a candidate.
TEST_F(Geost, CongruentRectanglesAgainstEveryPacking) {
  int listed = 0, denied = 0;
  for (int64_t a = 1; a <= 3; a++)
    for (int64_t b = a; b <= 4; b++)
      for (int64_t h = 1; h <= 6; h++)
        for (int64_t w = h; w <= 7 && w * h <= 20; w++)
          for (int64_t n = 1; n * a * b <= w * h; n++) {
            const std::string what = std::to_string(n) + " of " + std::to_string(a) + "x" + std::to_string(b) +
                                     " in " + std::to_string(w) + "x" + std::to_string(h);
            std::set<std::pair<int64_t, int64_t>> holes;
            const bool can = rectangle_holes(n, w, h, a, b, &holes);
            const std::vector<uint8_t> reach = reachable(w, a, b);
            begin_call();
            int64_t* cells = nullptr;
            const int64_t m = geost_hole_candidates(&env, n, w, h, b, a, reach.data(), w + 1, &cells);
            if (can) {
              EXPECT_GE(m, 0) << what;
            }
            if (m < 0) denied++;
            if (m > 0) {
              listed++;
              std::set<std::pair<int64_t, int64_t>> got;
              for (int64_t i = 0; i < m; i++) got.insert({cells[2 * i], cells[2 * i + 1]});
              for (const auto& c : holes) EXPECT_TRUE(got.count(c)) << what << ": hole " << c.first << "," << c.second;
              fd_free(&env, cells);
            }
            const bool fit = geost_rectangles_fit(&env, n, w, h, b, a, reach.data(), w + 1);
            if (can) {
              EXPECT_TRUE(fit) << what;
            }
            if (!fit) denied++;
          }
  EXPECT_GT(listed, 20);
  EXPECT_GT(denied, 20);
}

// Congruent rectangles a x b (shape 1) or b x a (shape 2) packed into a
// w x h window given by the corners, a packing kept within the domains.
packing congruent_instance(std::mt19937& rng) {
  for (;;) {
    packing p;
    const int64_t a = 1 + static_cast<int64_t>(rng() % 2), b = a + static_cast<int64_t>(rng() % 2);
    const int64_t h = 2 + static_cast<int64_t>(rng() % 2), w = h + static_cast<int64_t>(rng() % 3);
    const int64_t n = (w * h) / (a * b) - (rng() % 4 == 0 ? 1 : 0);
    if (n < 2 || n > 5) continue;
    // A packing at random.
    std::vector<int> grid(static_cast<size_t>(w * h), 0);
    std::vector<values> at;
    for (int tries = 0; tries < 200 && static_cast<int64_t>(at.size()) < n; tries++) {
      const int64_t turn = static_cast<int64_t>(rng() % 2), sx = turn ? b : a, sy = turn ? a : b;
      if (sx > w || sy > h) continue;
      const int64_t x = static_cast<int64_t>(rng() % static_cast<uint64_t>(w - sx + 1));
      const int64_t y = static_cast<int64_t>(rng() % static_cast<uint64_t>(h - sy + 1));
      bool free = true;
      for (int64_t i = 0; i < sx && free; i++)
        for (int64_t j = 0; j < sy && free; j++) free = grid[static_cast<size_t>((x + i) * h + y + j)] == 0;
      if (!free) continue;
      for (int64_t i = 0; i < sx; i++)
        for (int64_t j = 0; j < sy; j++) grid[static_cast<size_t>((x + i) * h + y + j)] = 1;
      at.push_back({turn + 1, x, y});
    }
    if (static_cast<int64_t>(at.size()) < n) continue;
    p.m.boxes = {{1, {0, 0}, {a, b}}};
    if (a != b) p.m.boxes.push_back({2, {0, 0}, {b, a}});
    double product = 1;
    for (int64_t o = 0; o < n; o++) {
      p.m.ids.push_back(o + 1);
      const values& q = at[static_cast<size_t>(o)];
      p.ds.push_back(a != b && rng() % 2 == 0 ? values{1, 2} : values{a != b ? q[0] : 1});
      for (int d = 0; d < 2; d++) {
        p.ds.push_back(with_value(random_subset(rng, 0, (d == 0 ? w : h) - 1), q[static_cast<size_t>(1 + d)]));
      }
      for (size_t i = p.ds.size() - 3; i < p.ds.size(); i++) product *= static_cast<double>(p.ds[i].size());
    }
    if (product > 20000) continue;
    add_corners(p, w, h);
    return p;
  }
}

// The congruent-rectangles reasoning on random packings of one rectangle
// turned or not: no solution lost, fixed placements accepted exactly when
// they hold, and the search finds exactly the solutions (through the holes
// re-checked, and the known holes kept empty, at every step).
TEST_F(Geost, CongruentRectanglesAgainstEnumeration) {
  std::mt19937 rng(251);
  for (int round = 0; round < 300; round++) {
    packing p = congruent_instance(rng);
    p.m.flags = GEOST_CONGRUENT;
    p.m.fixed_boxes = round % 3 == 0;
    p.m.daemons_only = round % 4 == 1;
    check_round(p.ds, geost(p.m), "congruent" + instance_text(p.ds), rng, round);
  }
}

// The pass's edge cases: n rectangles a x b, free in the w x h window of
// the corners, posted with and without the pass.
TEST_F(Geost, CongruentRectanglesEdgeCases) {
  const struct {
    const char* what;
    int64_t n, a, b, w, h;
    bool turned;    // both ways (two shapes)
    bool with;      // consistent with the pass
    bool without;   // consistent without it
    int64_t first_x = -1;  // the first object's shape 1 at this x, else free
  } cases[] = {
      {"three 2x1 fill a 3x2 window: 2 divides a side", 3, 1, 2, 3, 2, false, true, true},
      {"four 1x2 in a 3x3 window: at most floor(9 / 2)", 4, 1, 2, 3, 3, true, true, true},
      {"nine 1x4 cannot fill a 6x6 window: 4 divides no side", 9, 1, 4, 6, 6, true, false, true},
      {"two 2x2 in a 4x3 window fit", 2, 2, 2, 4, 3, false, true, true},
      {"three 2x2 in a 5x3 window: floor(5/2) * floor(3/2) squares", 3, 2, 2, 5, 3, false, false, true},
      {"four 2x3 in a 5x5 window leave the centre", 4, 2, 3, 5, 5, true, true, true},
      {"four 2x3 in a 5x5 window, one over the centre", 4, 2, 3, 5, 5, true, false, true, 1},
  };
  for (const auto& c : cases) {
    for (int on = 0; on < 2; on++) {
      begin_call();
      terms::push_choice(w, 0);
      model m;
      m.boxes = {{1, {0, 0}, {c.a, c.b}}};
      if (c.turned) m.boxes.push_back({2, {0, 0}, {c.b, c.a}});
      m.corners = true;
      m.flags = on ? int64_t{GEOST_CONGRUENT} : 0;
      domains ds;
      for (int64_t o = 0; o < c.n; o++) {
        m.ids.push_back(o + 1);
        ds.push_back(c.turned && (o > 0 || c.first_x < 0) ? values{1, 2} : values{1});
        ds.push_back({});
        for (int64_t x = 0; x < c.w; x++)
          if (o > 0 || c.first_x < 0 || x == c.first_x) ds.back().push_back(x);
        ds.push_back({});
        for (int64_t y = 0; y < c.h; y++) ds.back().push_back(y);
      }
      add_corner_domains(ds, c.w, c.h);
      std::vector<lv_term_ref> vs = make_vars(ds);
      post(m, vs);
      const bool consistent = outcome(vs) != "fail";
      EXPECT_EQ(consistent, on ? c.with : c.without) << c.what << (on ? " with the pass" : " without it");
      backtrack();
    }
  }
}

// Exhaustive placement of items in their windows.
bool placeable(size_t i, const std::vector<values>& size, const std::vector<values>& lo, const std::vector<values>& hi,
               std::vector<values>& at, int64_t k) {
  if (i == size.size()) return true;
  values p(static_cast<size_t>(k));
  std::function<bool(int64_t)> walk = [&](int64_t d) -> bool {
    if (d == k) {
      for (size_t j = 0; j < i; j++) {
        bool apart = false;
        for (int64_t e = 0; e < k && !apart; e++)
          apart = p[e] + size[i][e] <= at[j][e] || at[j][e] + size[j][e] <= p[e];
        if (!apart) return false;
      }
      at[i] = p;
      return placeable(i + 1, size, lo, hi, at, k);
    }
    for (int64_t x = lo[i][d]; x + size[i][d] - 1 <= hi[i][d]; x++) {
      p[d] = x;
      if (walk(d + 1)) return true;
    }
    return false;
  };
  return walk(0);
}

TEST_F(Geost, PackingTestAgainstExhaustivePlacement) {
  std::mt19937 rng(229);
  int proved = 0;
  for (int round = 0; round < 3000; round++) {
    const int64_t k = round % 3 == 0 ? 3 : 2;
    const size_t n = 1 + rng() % 5;
    std::vector<values> size(n), lo(n), hi(n), at(n);
    values flat_size(n * k), flat_lo(n * k), flat_hi(n * k);
    const int64_t extent = 2 + static_cast<int64_t>(rng() % 3);
    for (size_t i = 0; i < n; i++)
      for (int64_t d = 0; d < k; d++) {
        const int64_t s = 1 + static_cast<int64_t>(rng() % 3);
        const int64_t a = static_cast<int64_t>(rng() % 2), z = extent - static_cast<int64_t>(rng() % 2);
        size[i].push_back(s);
        lo[i].push_back(a);
        hi[i].push_back(z);
        flat_size[d * n + i] = s;
        flat_lo[d * n + i] = a;
        flat_hi[d * n + i] = z;
      }
    const bool can = placeable(0, size, lo, hi, at, k);
    for (int refine = 0; refine < 2; refine++) {
      begin_call();
      const int r = geost_packing_infeasible(&env, static_cast<int32_t>(k), static_cast<int64_t>(n), refine,
                                             flat_size.data(), flat_lo.data(), flat_hi.data(), static_cast<int64_t>(n));
      if (can) {
        EXPECT_EQ(r, 0) << "round " << round << " refine " << refine;
      }
      proved += r;
    }
  }
  EXPECT_GT(proved, 0);
  const struct {
    int32_t k;
    values size, lo, hi;  // dimension-major, n = size / k
    int answer;
  } cases[] = {
      {3, {2, 2, 2}, {0, 0, 0}, {3, 3, 3}, 0},                    // one item that fits
      {2, {3, 3, 3, 3}, {0, 0, 0, 0}, {4, 4, 4, 4}, 1},           // two over half of the window each way
      {1, {5}, {0}, {3}, 1},                                      // larger than its window
  };
  for (const auto& c : cases) {
    begin_call();
    const int64_t n = static_cast<int64_t>(c.size.size()) / c.k;
    EXPECT_EQ(geost_packing_infeasible(&env, c.k, n, 1, c.size.data(), c.lo.data(), c.hi.data(), n), c.answer);
  }
}

}  // namespace
