// Decision-diagram tables over a real engine: the table compiler's results
// and refusals as tables, $fd_mddi_common's refusals, and mddi on random
// layered diagrams against enumeration (domain consistency at the
// fixpoint, fixed tuples accepted exactly when a path carries them, a
// search that finds exactly the solutions).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "domsolve/global_terms.h"
#include "store/db_results.h"

namespace {

using oracle::domains;
using oracle::values;

// Fixture for three engine calls. compile() hands tuples and domains to fd_table_compile as text
// and flattens the answer into one line. Diagrams are written as plain mdd values, turned into
// terms by common_of() and posted by post_mddi(). accepts() decides the same diagram without the
// engine, so the two can be compared. common_of() and post_mddi() do not start a call themselves:
// the test runs begin_call() first.
class Diagram : public oracle::GlobalTest {
 protected:
  // The compiler's outputs as text: Status, then Kept, Compressed, Labels,
  // ColumnDomains, OrderedVars (variables as their positions in Vars, aux
  // as "n"), or the Culprit when refused.
  std::string compile(const std::string& tuples, const std::string& domains, const char* order = "none",
                      const char* method = "none") {
    begin_call();
    lv_term_ref out[8];
    for (lv_term_ref& o : out) o = ref("_");
    lv_term_ref vars = ref("_"), culprit = ref("_");
    // order and method travel as pointers cast to int64_t, so the C strings must outlive the call.
    int64_t status = fd_table_compile(&env, ref(tuples), out[0], out[1], out[2], ref(domains), out[3], vars, out[4],
                                      reinterpret_cast<int64_t>(order), reinterpret_cast<int64_t>(method), culprit);
    // A refusal is reported through the status, so the call itself must not fail even for bad
    // input.
    EXPECT_FALSE(call_failed());
    // On a nonzero status the outputs are not read, only the culprit.
    if (status != 0) return std::to_string(status) + " " + text_of(culprit);
    std::string ordered;
    for (lv_term l = term(out[4]); lv_is_list(l); l = lv_deref(lv_list_cells(l)[1])) {
      lv_term v = lv_deref(lv_list_cells(l)[0]);
      // Variables have no stable printed name, so each ordered one is looked up in Vars by
      // identity after dereferencing. One that is not found there keeps the name "n". With the aux
      // method over one column the order reads "n,0".
      int position = 0;
      std::string name = "n";
      for (lv_term m = term(vars); lv_is_list(m); m = lv_deref(lv_list_cells(m)[1]), position++)
        if (lv_deref(lv_list_cells(m)[0]) == v) name = std::to_string(position);
      ordered += (ordered.empty() ? "" : ",") + name;
    }
    // The order comes last and holds no spaces, so a test can cut it off at the last space. When
    // no variable is ordered, the line ends in a bare space.
    return "0 " + text_of(out[0]) + " " + text_of(out[1]) + " " + text_of(out[2]) + " " + text_of(out[3]) + " " +
           ordered;
  }

  // A diagram and one propagator over it; vs in layer order.
  struct mdd {
    int64_t nodes;  // L: the terminal is node L
    // From node, to node, index into labels. Node 0 is the root.
    std::vector<std::array<int64_t, 3>> edges;
    std::vector<std::array<int64_t, 3>> labels;  // var, min, max
  };
  // Returns the node list and writes the other two through the pointers. For nodes 2, edges
  // {0,1,0},{1,2,1} and labels {0,1,2},{1,3,3} the texts are [0,0], [e(0,1,0),e(1,2,1)] and
  // [l(0,1,2),l(1,3,3)]. The terminal gets no entry in the node list.
  std::string mdd_terms(const mdd& m, std::string* edges, std::string* labels) {
    std::string nodes = "[";
    for (int64_t i = 0; i < m.nodes; i++) nodes += (i ? ",0" : "0");
    *edges = "[";
    for (size_t i = 0; i < m.edges.size(); i++)
      *edges += (i ? "," : "") + std::string("e(") + std::to_string(m.edges[i][0]) + "," +
                std::to_string(m.edges[i][1]) + "," + std::to_string(m.edges[i][2]) + ")";
    *labels = "[";
    for (size_t i = 0; i < m.labels.size(); i++)
      *labels += (i ? "," : "") + std::string("l(") + std::to_string(m.labels[i][0]) + "," +
                 std::to_string(m.labels[i][1]) + "," + std::to_string(m.labels[i][2]) + ")";
    *edges += "]";
    *labels += "]";
    return nodes + "]";
  }
  // users is the number of propagators that will be posted over the returned term; it has to match
  // the postings, since the term's hold on the diagram goes with the last of them.
  lv_term common_of(int64_t vars, const mdd& m, int64_t users) {
    std::string edges, labels;
    std::string nodes = mdd_terms(m, &edges, &labels);
    lv_term_ref common = ref("_");
    fd_mddi_common(&env, vars, ref(nodes), ref(edges), ref(labels), users, common);
    return term(common);
  }
  void post_mddi(const std::vector<lv_term_ref>& vs, lv_term common) {
    // Each propagator gets its own state; only common may be shared between several.
    lv_term state = build("s", {pairs(vs), common, small(0), fresh(), small(0)});
    post_global(build("mddi", {fresh(), fresh(), fresh(), fresh()}), state, events(vs));
  }
  // Follows the set of reachable nodes through the layers, so several edges with overlapping
  // labels need no backtracking. With edges {0,1,0},{0,1,1},{1,2,2} and labels
  // {0,1,1},{0,3,3},{1,5,6}, the tuple 3,5 goes 0 to 1 to 2 and is accepted, while 2,5 leaves no
  // node after the first layer.
  static bool accepts(const mdd& m, const values& t) {
    std::vector<bool> at(static_cast<size_t>(m.nodes + 1));
    at[0] = true;
    for (size_t layer = 0; layer < t.size(); layer++) {
      // Starts empty for each layer: a node reached earlier must not count again, or a path that
      // skips a variable would be accepted.
      std::vector<bool> next(at.size());
      for (const auto& e : m.edges) {
        const auto& l = m.labels[static_cast<size_t>(e[2])];
        if (static_cast<size_t>(l[0]) == layer && at[static_cast<size_t>(e[0])] && l[1] <= t[layer] && t[layer] <= l[2])
          next[static_cast<size_t>(e[1])] = true;
      }
      at = next;
    }
    return at[static_cast<size_t>(m.nodes)];
  }
  // A random layered diagram over a variables with values in -1..4.
  static mdd random_mdd(std::mt19937& rng, int a) {
    mdd m;
    std::vector<std::vector<int64_t>> layers(static_cast<size_t>(a + 1));
    layers[0] = {0};
    int64_t next = 1;
    // Inner layers get one to three nodes, numbered in layer order. With a = 3 and widths 2 and 1
    // the layers are {0}, {1,2}, {3} and the terminal 4, so nodes is 4.
    for (int k = 1; k < a; k++) {
      int width = 1 + static_cast<int>(rng() % 3);
      for (int i = 0; i < width; i++) layers[static_cast<size_t>(k)].push_back(next++);
    }
    m.nodes = next;
    layers[static_cast<size_t>(a)] = {next};
    for (int k = 0; k < a; k++) {
      // Disjoint labels of variable k: cut -1..4 at random points.
      std::vector<int64_t> labs;
      // If the draws are 2 and then 0, the labels are -1..1 and 3..3, and lo becomes 5 and ends
      // the loop. Values 2 and 4 then lie in no label, which gives the propagator something to
      // prune.
      for (int64_t lo = -1; lo <= 4;) {
        int64_t hi = std::min<int64_t>(4, lo + static_cast<int64_t>(rng() % 3));
        labs.push_back(static_cast<int64_t>(m.labels.size()));
        m.labels.push_back({k, lo, hi});
        lo = hi + 2;  // a gap of one value
      }
      // Each edge is kept with a chance of one in three, so one label can lead from a node to
      // several others, and some nodes end up unreachable or without a way on.
      for (int64_t from : layers[static_cast<size_t>(k)])
        for (int64_t to : layers[static_cast<size_t>(k + 1)])
          for (int64_t lab : labs)
            if (rng() % 3 == 0) m.edges.push_back({from, to, lab});
    }
    // fd_mddi_common refuses a diagram without edges. Label 0 exists and belongs to variable 0, so
    // for a = 1 this edge is a full path; for larger a accepts() finds no tuple.
    if (m.edges.empty()) m.edges.push_back({0, m.nodes, 0});
    return m;
  }
};

// Labels are numbered through all columns, and a compressed row lists label numbers per column. In
// "open ends", 1..sup and inf..5 overlap, so column 0 is cut into inf..0, 1..5 and 6..sup, labels
// 0 to 2. The tuple with inf..5 becomes [0,1] and the one with 1..sup becomes [1,2]; labels 3 and
// 4 are the values of column 1.
TEST_F(Diagram, CompilerResults) {
  const struct {
    const char* what;
    const char* tuples;
    const char* domains;
    const char* order;
    const char* method;
    const char* result;
  } cases[] = {
      {"one row from three", "[[1,1],[1,2],[1,3]]", "[[[inf|sup]],[[inf|sup]]]", "none", "none",
       "0 [[1,1],[1,2],[1,3]] [[[0],[1]]] [lit(0,1,1),lit(1,1,3)] [[[1|1]],[[1|3]]] 0,1"},
      {"duplicates leave one row", "[[2,5],[2,5]]", "[[[inf|sup]],[[inf|sup]]]", "none", "none",
       "0 [[2,5],[2,5]] [[[0],[1]]] [lit(0,2,2),lit(1,5,5)] [[[2|2]],[[5|5]]] 0,1"},
      {"open ends", "[['..'(1,sup),1],['..'(inf,5),2]]", "[[[inf|sup]],[[inf|sup]]]", "none", "none",
       "0 [[..(1,sup),1],[..(inf,5),2]] [[[0,1],[4]],[[1,2],[3]]] "
       "[lit(0,inf,0),lit(0,1,5),lit(0,6,sup),lit(1,1,1),lit(1,2,2)] [[[inf|sup]],[[1|2]]] 0,1"},
      {"one column: rows merge", "[['..'(1,sup)],['..'(inf,5)]]", "[[[inf|sup]]]", "none", "none",
       "0 [[..(1,sup)],[..(inf,5)]] [[[0]]] [lit(0,inf,sup)] [[[inf|sup]]] 0"},
      {"entries outside the domain", "[[1],[7]]", "[[[0|5]]]", "none", "none", "0 [[1]] [[[0]]] [lit(0,1,1)] [[[1|1]]] 0"},
      {"table keeps them", "[[1],[7]]", "[[[0|5]]]", "none", "table",
       "0 [[1],[7]] [[[0,1]]] [lit(0,1,1),lit(0,7,7)] [[[1|1]]] 0"},
      {"aux numbers the tuples", "[[4],[4],[6]]", "[[[inf|sup]]]", "none", "aux",
       "0 [[4],[4],[6]] [[[0],[2]],[[1],[3]]] [lit(0,1,2),lit(0,3,3),lit(1,4,4),lit(1,6,6)] "
       "[[[1|3]],[[4|4],[6|6]]] n,0"},
      {"id3 orders by distinct entries", "[[1,1,1],[1,2,2],[2,3,3],[2,4,4],[3,5,5]]",
       "[[[inf|sup]],[[inf|sup]],[[inf|sup]]]", "id3", "none", nullptr},
      {"no tuple kept", "[[9]]", "[[[0|5]]]", "none", "none", "0 [] [] [] [[[0|5]]] "},
      {"the empty set drops its tuple", "[['{}'],[1]]", "[[[inf|sup]]]", "none", "none",
       "0 [[1]] [[[0]]] [lit(0,1,1)] [[[1|1]]] 0"},
      {"the empty set adds nothing to a union", "[['\\/'('{}',2)]]", "[[[inf|sup]]]", "none", "none",
       "0 [[\\/({},2)]] [[[0]]] [lit(0,2,2)] [[[2|2]]] 0"},
      {"a set of values", "[['{}'(','(1,3))]]", "[[[inf|sup]]]", "none", "none",
       "0 [[{}(,(1,3))]] [[[0,1]]] [lit(0,1,1),lit(0,3,3)] [[[1|1],[3|3]]] 0"},
      {"complement and intersection", "[['/\\'('\\'('..'(2,3)),'..'(0,5))]]", "[[[inf|sup]]]", "none", "none",
       "0 [[/\\(\\(..(2,3)),..(0,5))]] [[[0,1]]] [lit(0,0,1),lit(0,4,5)] [[[0|1],[4|5]]] 0"},
  };
  for (const auto& c : cases) {
    std::string got = compile(c.tuples, c.domains, c.order, c.method);
    // A null result means that only the variable order is compared. In the id3 case columns 1 and
    // 2 have five distinct entries each and column 0 has three, which gives 1,2,0.
    if (c.result != nullptr) EXPECT_EQ(got, c.result) << c.what;
    else EXPECT_EQ(got.substr(got.rfind(' ') + 1), "1,2,0") << c.what << ": " << got;
  }
}

// Status 1 names a bad entry, 2 a tuple or tuple list of the wrong shape, and 3 the column
// domains.
TEST_F(Diagram, CompilerRefusals) {
  const struct {
    const char* tuples;
    const char* domains;
    const char* result;
  } cases[] = {
      {"[[foo]]", "[[[inf|sup]]]", "1 foo"},
      {"[['..'(1,a)]]", "[[[inf|sup]]]", "1 ..(1,a)"},
      {"[[1.5]]", "[[[inf|sup]]]", "1 1.5"},
      {"[[9223372036854775807]]", "[[[inf|sup]]]", "1 9223372036854775807"},
      {"[[_]]", "[[[inf|sup]]]", "1 _"},
      {"[['..'(sup,1)]]", "[[[inf|sup]]]", "1 ..(sup,1)"},
      {"[[1,2]]", "[[[inf|sup]]]", "2 [1,2]"},
      {"[[1]|_]", "[[[inf|sup]]]", "2 [[1]|_"},
      {"[a]", "[[[inf|sup]]]", "2 a"},
      {"[[1]]", "[foo]", "3 [foo]"},
      {"[[1]]", "[]", "3 []"},
      {"[[1]]", "[[[3|1]]]", "3 [[[3|1]]]"},
  };
  for (const auto& c : cases) {
    std::string got = compile(c.tuples, c.domains);
    // A variable prints as _Gn: compare up to it.
    EXPECT_EQ(got.substr(0, std::string(c.result).size()), c.result) << c.tuples << " " << c.domains;
  }
}

TEST_F(Diagram, CommonRefusals) {
  const struct {
    const char* what;
    const char* nodes;
    const char* edges;
    const char* labels;
  } cases[] = {
      {"edge to a node past the terminal", "[0]", "[e(0,2,0)]", "[l(0,1,1)]"},
      {"edge from the terminal", "[0]", "[e(1,1,0)]", "[l(0,1,1)]"},
      {"label number out of range", "[0]", "[e(0,1,3)]", "[l(0,1,1)]"},
      {"label of no variable", "[0]", "[e(0,1,0)]", "[l(4,1,1)]"},
      {"label min above max", "[0]", "[e(0,1,0)]", "[l(0,5,1)]"},
      {"node in two layers", "[0,0]", "[e(0,1,0),e(1,2,1),e(0,2,0)]", "[l(0,1,1),l(1,1,1)]"},
      {"no edges", "[0]", "[]", "[l(0,1,1)]"},
      {"edge not a term of three", "[0]", "[e(0,1)]", "[l(0,1,1)]"},
  };
  for (const auto& c : cases) {
    begin_call();
    // This case needs a label of variable 1, which would itself be out of range with one variable
    // and hide the fault under test: terminal 2 is reached both after one layer and after two.
    int64_t vars = std::string(c.what) == "node in two layers" ? 2 : 1;
    fd_mddi_common(&env, vars, ref(c.nodes), ref(c.edges), ref(c.labels), 1, ref("_"));
    EXPECT_TRUE(call_failed()) << c.what;
    lv_db_free_pending_node();
  }
}

TEST_F(Diagram, MddiEdgeCases) {
  // One variable, labels with open ends.
  mdd one{1, {{0, 1, 0}, {0, 1, 1}}, {{0, -100000, 0}, {0, 7, 100000}}};
  begin_call();
  std::vector<lv_term_ref> vs = make_vars({{-2, -1, 0, 1, 5, 7, 9}});
  post_mddi(vs, common_of(1, one, 1));
  EXPECT_EQ(outcome(vs), "[[-2|0],[7|7],[9|9]]");
  // A fixed value in no label fails.
  mdd two{2, {{0, 1, 0}, {1, 2, 1}}, {{0, 1, 2}, {1, 3, 3}}};
  begin_call();
  // 5 lies outside 1..2, the one label of variable 0, so no path leaves the root, although
  // variable 1 could still take 3.
  vs = make_vars({{5}, {3, 4}});
  post_mddi(vs, common_of(2, two, 1));
  EXPECT_EQ(outcome(vs), "fail");
  // Paths prune both layers.
  mdd cross{2, {{0, 1, 0}, {0, 1, 1}, {1, 2, 2}}, {{0, 1, 1}, {0, 3, 3}, {1, 5, 6}}};
  begin_call();
  // Variable 0 keeps 1 and 3, the values its two labels cover. Label 5..6 meets {4,5,7} in 5
  // alone.
  vs = make_vars({{0, 1, 2, 3}, {4, 5, 7}});
  post_mddi(vs, common_of(2, cross, 1));
  EXPECT_EQ(outcome(vs), "[[1|1],[3|3]] [[5|5]]");
}

TEST_F(Diagram, SharedDiagramLivesWhileUsed) {
  // Two propagators over one diagram, Users 2: the common term's hold goes
  // with the second posting; the blocks go with backtracking.
  mdd m{2, {{0, 1, 0}, {1, 2, 1}}, {{0, 1, 2}, {1, 2, 3}}};
  begin_call();
  // Counted before the choice point and before the diagram is built, so the final comparison
  // covers everything allocated in between.
  int64_t blocks = live_blocks();
  terms::push_choice(w, 0);
  lv_term_ref common = ref(common_of(2, m, 2));
  std::vector<lv_term_ref> a = make_vars({{0, 1, 2, 3}, {0, 1, 2, 3}});
  std::vector<lv_term_ref> b = make_vars({{2, 3}, {1, 2}});
  post_mddi(a, term(common));
  ASSERT_TRUE(propagate());
  post_mddi(b, term(common));
  ASSERT_TRUE(propagate());
  // The same labels 1..2 and 2..3 prune each pair from its own domains: a keeps two values per
  // variable, b is cut to 2 and 2.
  EXPECT_EQ(domains_text(a) + " " + domains_text(b), "[[1|2]] [[2|3]] [[2|2]] [[2|2]]");
  backtrack();
  EXPECT_EQ(live_blocks(), blocks);
}

TEST_F(Diagram, MddiAgainstEnumeration) {
  std::mt19937 rng(210);
  for (int round = 0; round < 300; round++) {
    int a = 1 + static_cast<int>(rng() % 4);
    mdd m = random_mdd(rng, a);
    domains ds;
    // Domains reach one value beyond the labels' range of -1..4 on both sides, so values outside
    // every label occur too.
    for (int i = 0; i < a; i++) ds.push_back(oracle::random_domain(rng, -2, 5));
    constraint c;
    // Every posting builds a new common term, used by one propagator, hence Users 1.
    c.post = [&](const std::vector<lv_term_ref>& vs) { post_mddi(vs, common_of(a, m, 1)); };
    c.holds = [&](const values& t) { return accepts(m, t); };
    std::vector<size_t> all;
    for (int i = 0; i < a; i++) all.push_back(static_cast<size_t>(i));
    // The lambdas capture m, c and all by reference, so these must live until check_round returns.
    c.strength = [&](const domains& after) { return supported(after, c, all); };
    std::string what = "mddi";
    for (const values& d : ds) what.append(" ").append(oracle::set_text(d));
    check_round(ds, c, what, rng, round);
  }
}

}  // namespace
