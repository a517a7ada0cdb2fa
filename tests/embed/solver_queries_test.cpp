// Finite-domain models solved through queries from C: answers taken a few
// at a time and the query closed early, queries nested between the answers
// of another and inside a coroutine woken by labeling, exceptions raised in
// the search, events queued by other threads while it runs (some of which
// run queries of their own) and events that fail or raise, Ctrl-Break
// aborting it, and the runtime started again. Every answer is compared
// with the model's answers collected by findall/3 in one query. The models are the seeded ones of
// solver_models.pl. The program reaches the runtime library as an
// embedding program does: linked with it, through its dispatch record
// alone, started from the saved state beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "lorvika.h"

namespace {

#define API(name) LV_API(LV_get_dispatch_40900(nullptr)->c_interface, name)
#define LV_new_term_ref API(LV_new_term_ref)
#define LV_read_from_string API(LV_read_from_string)
#define LV_get_list API(LV_get_list)
#define LV_get_integer API(LV_get_integer)
#define LV_put_term API(LV_put_term)
#define LV_get_arg API(LV_get_arg)
#define LV_get_functor API(LV_get_functor)
#define LV_predicate API(LV_predicate)
#define LV_open_query API(LV_open_query)
#define LV_next_solution API(LV_next_solution)
#define LV_close_query API(LV_close_query)
#define LV_reset_term_refs API(LV_reset_term_refs)
#define LV_exception_term API(LV_exception_term)
#define LV_get_errno API(LV_get_errno)
#define LV_define_c_predicate API(LV_define_c_predicate)
#define LV_event API(LV_event)
#define LV_ctrlbreak_action API(LV_ctrlbreak_action)
#define LV_deinitialize API(LV_deinitialize)
#define LV_string_from_atom API(LV_string_from_atom)
#define LV_is_variable API(LV_is_variable)

// The development system started from its saved state (boot kind 1, boot
// flags: restore).
bool start() { return API(lv_glue_initialize)(0, nullptr, nullptr, nullptr, nullptr, 1, 0x10001) == 1; }

// Runs the goal once: 1, 0, or -1 for an exception.
int once(lv_term_ref goal) { return API(LV_query)(LV_predicate("call", 1, "prolog"), goal); }

// A term as text: atoms, integers and compound terms, for messages.
std::string term_text(lv_term_ref t) {
  int64_t i = 0;
  lv_term name = 0;
  int arity = 0;
  if (LV_is_variable(t)) return "_";
  if (LV_get_integer(t, &i) == 1) return std::to_string(i);
  if (LV_get_functor(t, &name, &arity) != 1) return "?";
  std::string out = LV_string_from_atom(name);
  if (arity == 0) return out;
  for (int k = 1; k <= arity; k++) {
    lv_term_ref a = LV_new_term_ref();
    LV_get_arg(k, t, a);
    out += (k > 1 ? ", " : "(") + term_text(a);
  }
  return out + ")";
}

std::string exception_text() {
  lv_term_ref e = LV_new_term_ref();
  return LV_exception_term(e) == 1 ? term_text(e) : "none";
}

using Answer = std::vector<int64_t>;
using Answers = std::vector<Answer>;

// The goal read from the text (ended by a full stop).
lv_term_ref goal_ref(const std::string& text) {
  lv_term_ref g = LV_new_term_ref();
  EXPECT_EQ(LV_read_from_string(g, (text + " .").c_str(), nullptr), 1) << text;
  return g;
}

// A list of integers, or {-1} for anything else.
Answer answer_of(lv_term_ref list) {
  Answer a;
  lv_term_ref l = LV_new_term_ref(), head = LV_new_term_ref();
  LV_put_term(l, list);
  while (LV_get_list(l, head, l) == 1) {
    int64_t v = 0;
    if (LV_get_integer(head, &v) != 1) return {-1};
    a.push_back(v);
  }
  return a;
}

Answers answers_of(lv_term_ref list) {
  Answers all;
  lv_term_ref l = LV_new_term_ref(), head = LV_new_term_ref();
  LV_put_term(l, list);
  while (LV_get_list(l, head, l) == 1) all.push_back(answer_of(head));
  return all;
}

lv_pred* call_pred() { return LV_predicate("call", 1, "prolog"); }

// A query of user:Goal open from C; Vs is the goal's last argument.
struct Query {
  lv_query_id id = 0;
  lv_term_ref goal = 0, vs = 0;
  explicit Query(const std::string& text) {
    goal = goal_ref("user:(" + text + ")");
    lv_term_ref inner = LV_new_term_ref();
    int arity = 0;
    lv_term name = 0;
    vs = LV_new_term_ref();
    EXPECT_EQ(LV_get_arg(2, goal, inner), 1);
    EXPECT_EQ(LV_get_functor(inner, &name, &arity), 1);
    EXPECT_EQ(LV_get_arg(arity, inner, vs), 1);
    id = LV_open_query(call_pred(), goal);
    EXPECT_NE(id, 0u) << text;
  }
  // 1 and the answer, 0 at the end, -1 for an exception.
  int next(Answer* a) {
    int r = LV_next_solution(id);
    if (r == 1) *a = answer_of(vs);
    return r;
  }
  void close() { EXPECT_EQ(LV_close_query(id), 1); }
};

// The model's answers, collected in one query.
Answers all_answers(int seed) {
  lv_term_ref mark = LV_new_term_ref();
  lv_term_ref g = goal_ref("user:sm_all(" + std::to_string(seed) + ", A)");
  lv_term_ref inner = LV_new_term_ref(), list = LV_new_term_ref();
  LV_get_arg(2, g, inner);
  LV_get_arg(2, inner, list);
  EXPECT_EQ(once(g), 1) << seed;
  Answers all = answers_of(list);
  LV_reset_term_refs(mark);
  return all;
}

// Takes at most max answers of the open query and compares them with the
// start of the expected ones; the number taken.
size_t take(Query& q, const Answers& expected, size_t max, const std::string& what) {
  size_t n = 0;
  Answer a;
  while (n < max) {
    int r = q.next(&a);
    if (r != 1) {
      EXPECT_EQ(r, 0) << what;
      EXPECT_EQ(n, expected.size()) << what;
      break;
    }
    if (n >= expected.size() || a != expected[n]) {
      ADD_FAILURE() << what << ": answer " << n << " is " << ::testing::PrintToString(a) << ", not "
                    << (n < expected.size() ? ::testing::PrintToString(expected[n]) : "none");
      break;
    }
    n++;
  }
  return n;
}

std::string model_file() { return std::string(LV_TEST_SOURCE_DIR) + "/solver_models.pl"; }

constexpr int SEEDS = 30;

// Each test runs as it is and with small stacks and a collection at every
// stack overflow (settings read once in a process: ctest runs each test in
// its own).
class SolverQueries : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      setenv("LV_GC_ALWAYS", "yes", 1);
      setenv("PROLOGINITSIZE", "20K", 1);
      setenv("PROLOGINCSIZE", "64K", 1);
      setenv("PROLOGKEEPSIZE", "0", 1);
    }
    ASSERT_TRUE(start());
    load();
    if (GetParam()) {  // the settings took effect: solving the models collected
      lv_term_ref g = goal_ref("statistics(garbage_collection, [N|_]), N > 0");
      ASSERT_EQ(once(g), 1);
    }
  }
  void TearDown() override {
    LV_deinitialize();
    for (const char* name : {"LV_GC_ALWAYS", "PROLOGINITSIZE", "PROLOGINCSIZE", "PROLOGKEEPSIZE"}) unsetenv(name);
  }

  // The runtime started again with native code as LV_JIT says (no: none;
  // all: every predicate native from its first call), the models loaded.
  void restart(const char* jit) {
    LV_deinitialize();
    setenv("LV_JIT", jit, 1);
    ASSERT_TRUE(start());
    unsetenv("LV_JIT");
    load();
  }

  void load() {
    ASSERT_EQ(once(goal_ref("consult('" + model_file() + "')")), 1);
    expected.clear();
    for (int s = 1; s <= SEEDS; s++) expected.push_back(all_answers(s));
  }
  // Every model's answers once more, from C, to the end.
  void all_again(const std::string& what) {
    for (int s = 1; s <= SEEDS; s++) {
      lv_term_ref mark = LV_new_term_ref();
      Query q("sm_solve(" + std::to_string(s) + ", Vs)");
      take(q, expected[s - 1], SIZE_MAX, what + ", seed " + std::to_string(s));
      q.close();
      LV_reset_term_refs(mark);
    }
  }
  std::vector<Answers> expected;  // of seeds 1..SEEDS
};

TEST_P(SolverQueries, SomeAnswersThenClose) {
  for (int s = 1; s <= SEEDS; s++) {
    size_t max = s % 4 == 0 ? SIZE_MAX : static_cast<size_t>(s % 7);
    lv_term_ref mark = LV_new_term_ref();
    Query q("sm_solve(" + std::to_string(s) + ", Vs)");
    take(q, expected[s - 1], max, "seed " + std::to_string(s));
    q.close();
    LV_reset_term_refs(mark);
  }
  all_again("after the closed queries");
}

TEST_P(SolverQueries, QueriesNestedBetweenTheAnswersOfAnother) {
  for (int outer = 1; outer <= 6; outer++) {
    Query q("sm_solve(" + std::to_string(outer) + ", Vs)");
    const Answers& want = expected[outer - 1];
    Answer a;
    for (size_t n = 0; n < 4; n++) {
      int r = q.next(&a);
      if (r == 0) {
        EXPECT_EQ(n, want.size());
        break;
      }
      ASSERT_EQ(r, 1);
      ASSERT_LT(n, want.size());
      EXPECT_EQ(a, want[n]) << "outer " << outer << " answer " << n;
      int inner = (outer * 7 + static_cast<int>(n)) % SEEDS + 1;
      Query partial("sm_solve(" + std::to_string(inner) + ", Ws)");
      take(partial, expected[inner - 1], n + 1, "inner " + std::to_string(inner));
      partial.close();
      Query whole("sm_solve(" + std::to_string(inner) + ", Ws)");
      take(whole, expected[inner - 1], SIZE_MAX, "inner " + std::to_string(inner));
      whole.close();
    }
    q.close();
  }
  all_again("after the nested queries");
}

TEST_P(SolverQueries, ClosingTheOuterQueryDiscardsTheInnerOne) {
  Query outer("sm_solve(1, Vs)");
  Answer a;
  ASSERT_EQ(outer.next(&a), 1);
  Query inner("sm_solve(3, Ws)");
  ASSERT_EQ(inner.next(&a), 1);
  EXPECT_EQ(a, expected[2][0]);
  outer.close();
  EXPECT_EQ(LV_next_solution(inner.id), -1);
  EXPECT_EQ(LV_get_errno(), 6);
  all_again("after the closed outer query");
}

// The K-th binding of the first variable raises from its coroutine: the
// answers before are the model's, the query ends with the ball, and the
// next queries are right.
TEST_P(SolverQueries, AnExceptionFromACoroutineEndsTheSearch) {
  for (int s = 1; s <= SEEDS; s++) {
    if (expected[s - 1].empty()) continue;
    int k = s % 3 + 1;
    Query q("sm_solve_raising(" + std::to_string(s) + ", " + std::to_string(k) + ", Vs)");
    Answer a;
    size_t n = 0;
    int r;
    while ((r = q.next(&a)) == 1) {
      ASSERT_LT(n, expected[s - 1].size());
      EXPECT_EQ(a, expected[s - 1][n]) << "seed " << s;
      n++;
    }
    if (r == -1) {
      EXPECT_EQ(exception_text(), "sm_ball(" + std::to_string(k) + ")") << "seed " << s;
    } else {
      EXPECT_EQ(n, expected[s - 1].size());
    }
    q.close();
  }
  all_again("after the exceptions");
}

// sm_inner(Seed, V): runs a query of the model Seed from C and takes V+1
// of its answers, comparing them with the model's.
const Answers* inner_expected = nullptr;  // of seeds 1.., indexed from 0
std::atomic<int> inner_runs{0};
int sm_inner(lv_term_ref goal, void*) {
  lv_term_ref seed_ref = LV_new_term_ref(), v_ref = LV_new_term_ref();
  int64_t seed = 0, v = 0;
  if (LV_get_arg(1, goal, seed_ref) != 1 || LV_get_integer(seed_ref, &seed) != 1) return 0;
  if (LV_get_arg(2, goal, v_ref) != 1 || LV_get_integer(v_ref, &v) != 1) return 0;
  Query q("sm_solve(" + std::to_string(seed) + ", Ws)");
  take(q, inner_expected[seed - 1], static_cast<size_t>(v) + 1, "coroutine's query of " + std::to_string(seed));
  q.close();
  inner_runs++;
  return 1;
}

TEST_P(SolverQueries, ACoroutineWokenByLabelingRunsAQuery) {
  inner_expected = expected.data();
  inner_runs = 0;
  ASSERT_EQ(LV_define_c_predicate("sm_inner", 2, "user", sm_inner, nullptr), 1);
  for (int s = 1; s <= SEEDS; s++) {
    int inner = (s * 11) % SEEDS + 1;
    Query q("sm_with_inner(" + std::to_string(s) + ", " + std::to_string(inner) + ", Vs)");
    size_t n = take(q, expected[s - 1], SIZE_MAX, "seed " + std::to_string(s));
    EXPECT_EQ(n, expected[s - 1].size());
    q.close();
  }
  EXPECT_GT(inner_runs, 0);
  all_again("after the coroutines' queries");
}

// Events queued by other threads while the engine searches: plain ones,
// and ones that run a query of a model (on the engine thread, wherever the
// search was when it checked for events).
std::atomic<int> plain_runs{0}, query_runs{0};
int plain_event(void*) {
  plain_runs++;
  return 1;
}
// An event's query checks for events too; the events that come in
// meanwhile wait until its function returns (one run inside another would
// nest without end while events keep coming): the deepest nesting seen is
// one.
int query_depth = 0, deepest = 0;
void enter_event() { deepest = std::max(deepest, ++query_depth); }
int query_event(void* user) {
  enter_event();
  int seed = static_cast<int>(reinterpret_cast<intptr_t>(user));
  lv_term_ref mark = LV_new_term_ref();
  Query q("sm_solve(" + std::to_string(seed) + ", Ws)");
  take(q, inner_expected[seed - 1], 3, "event's query of " + std::to_string(seed));
  q.close();
  LV_reset_term_refs(mark);
  query_runs++;
  query_depth--;
  return 1;
}

TEST_P(SolverQueries, EventsFromOtherThreadsWhileTheEngineSearches) {
  inner_expected = expected.data();
  plain_runs = 0;
  query_runs = 0;
  deepest = 0;
  constexpr int THREADS = 4, EACH = 400;
  std::atomic<int> done{0};
  std::atomic<int> queued{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < EACH; i++) {
        bool runs_query = i % 8 == 0;
        void* user = reinterpret_cast<void*>(static_cast<intptr_t>((t * EACH + i) % SEEDS + 1));
        while (LV_event(runs_query ? query_event : plain_event, user) == 0) std::this_thread::yield();
        queued++;
      }
      done++;
    });
  int rounds = 0;
  while (done < THREADS || rounds == 0) {
    all_again("with events");
    rounds++;
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(once(goal_ref("true")), 1);  // runs what is still queued
  EXPECT_EQ(plain_runs + query_runs, THREADS * EACH);
  EXPECT_EQ(query_runs, THREADS * EACH / 8);
  EXPECT_EQ(deepest, 1);
  all_again("after the events");
}

// Ctrl-Break from another thread: its handler aborts the search; the
// models are solved right after it. '$reset_ctrlc_pending' lets the next
// Ctrl-Break through.
TEST_P(SolverQueries, CtrlBreakAbortsTheSearch) {
  int aborted = 0;
  for (int round = 0; round < 3; round++) {
    std::atomic<bool> stop{false};
    std::thread sender([&] {
      while (!stop) {
        (void)LV_ctrlbreak_action();
        std::this_thread::yield();
      }
    });
    for (int s = 1; s <= SEEDS && !stop; s++) {
      Query q("sm_solve(" + std::to_string(s) + ", Vs)");
      Answer a;
      size_t n = 0;
      int r;
      while ((r = q.next(&a)) == 1) {
        ASSERT_LT(n, expected[s - 1].size());
        EXPECT_EQ(a, expected[s - 1][n]);
        n++;
      }
      if (r == -1) {
        EXPECT_EQ(exception_text(), "$reserved(3)");
        aborted++;
        stop = true;
      }
      q.close();
    }
    stop = true;
    sender.join();
    ASSERT_EQ(once(goal_ref("prolog:'$reset_ctrlc_pending'")), 1);
    all_again("after Ctrl-Break");
  }
  EXPECT_GT(aborted, 0);
}

// Events that fail or raise (-1 without an exception term), queued by
// another thread: each aborts the search where the engine checked for it
// (its answers are some of the model's, in order); the models are solved
// right after. Failing at the check let an answer through that broke a
// dif/2 of the model (seeds 8 and 12: [0,1,1,1,0] with dif on the third
// and fourth), and made the evaluation handler of arithmetic return no
// value (a fatal fault).
int failing_event(void*) { return 0; }
int raising_event(void*) { return -1; }

// The events that EventsThatFailOrRaiseInTheSearch sends at most, each kind.
constexpr int SENT_EVENTS = 5000;

TEST_P(SolverQueries, EventsThatFailOrRaiseInTheSearch) {
  for (lv_simple_event_fn f : {failing_event, raising_event}) {
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    // Up to a bound: an event check runs the queue until it is empty, so a
    // sender that kept it full for good could hold the engine there.
    std::thread sender([&] {
      while (!stop && sent < SENT_EVENTS) {
        if (LV_event(f, nullptr) == 1) sent++;
        std::this_thread::yield();
      }
    });
    for (int s = 1; s <= SEEDS; s++) {
      Query q("sm_solve(" + std::to_string(s) + ", Vs)");
      const Answers& want = expected[s - 1];
      Answer a;
      size_t at = 0;
      int r;
      while ((r = q.next(&a)) == 1) {
        size_t from = at;
        while (at < want.size() && want[at] != a) at++;
        if (at == want.size()) {
          ADD_FAILURE() << "seed " << s << ": " << ::testing::PrintToString(a) << " after answer " << from
                        << " is not among the model's answers that follow";
          break;
        }
        at++;
      }
      q.close();
    }
    stop = true;
    sender.join();
    int r = 0;
    for (int i = 0; i < 300 && r != 1; i++) r = once(goal_ref("true"));  // the events still queued
    ASSERT_EQ(r, 1);
    all_again("after failing or raising events");
  }
}

TEST_P(SolverQueries, TheRuntimeStartedAgain) {
  for (int round = 0; round < 2; round++) {
    std::vector<Answers> before = expected;
    LV_deinitialize();
    ASSERT_TRUE(start());
    load();
    EXPECT_EQ(expected, before);
    all_again("started again");
  }
}


// Queries run by events while a search runs, each posting and labeling a
// variable of its own (W in 0..3, label([W]), which always succeeds). An
// event that comes while the search propagates waits until the
// propagation has ended: run in the middle of it, its query took the open
// propagation for its own, ran the items still queued for the search, and
// failed with them; the queues were then emptied under the search, which
// gave answers the model does not have (a sum of 33 where it fixes 32).
// The sender keeps at most one event queued.
std::atomic<int> probe_runs{0}, probe_fails{0};
int probe_event(void*) {
  enter_event();
  lv_term_ref mark = LV_new_term_ref();
  if (once(goal_ref("user:(W in 0..3, label([W]))")) != 1) probe_fails++;
  LV_reset_term_refs(mark);
  probe_runs++;
  query_depth--;
  return 1;
}

// The events a flooding sender queues at most.
constexpr int FLOODED_EVENTS = 5000;

// The chain's answers, some rounds, with the events' queries run meanwhile;
// a flooding sender stops after bound events.
void chain_with_probes(bool flood = false, int rounds = 5, int bound = FLOODED_EVENTS) {
  lv_term_ref mark = LV_new_term_ref();
  lv_term_ref g = goal_ref("user:findall(Vs, sm_chain(8, Vs), A)");
  lv_term_ref inner = LV_new_term_ref(), list = LV_new_term_ref();
  LV_get_arg(2, g, inner);
  LV_get_arg(3, inner, list);
  ASSERT_EQ(once(g), 1);
  Answers want = answers_of(list);
  probe_runs = probe_fails = 0;
  deepest = 0;
  std::atomic<bool> stop{false};
  // One queued at a time, the next after a pause of some yields; flooding,
  // two queued at a time without a pause, up to a bound: an event check runs
  // the queue until it is empty, so a sender that kept it full for good
  // could hold the engine in its event runs.
  std::thread sender([&] {
    int sent = 0;
    while (!stop) {
      if (flood ? sent - probe_runs < 2 && sent < bound : sent == probe_runs) {
        for (int i = 0; i < (flood ? 0 : 50); i++) std::this_thread::yield();
        if (LV_event(probe_event, nullptr) == 1) sent++;
      } else {
        std::this_thread::yield();
      }
    }
  });
  for (int round = 0; round < rounds; round++) {
    Query q("sm_chain(8, Vs)");
    take(q, want, SIZE_MAX, "the chain, with events");
    q.close();
  }
  stop = true;
  sender.join();
  ASSERT_EQ(once(goal_ref("true")), 1);  // runs what is still queued
  LV_reset_term_refs(mark);
  EXPECT_GT(probe_runs, 0);
  EXPECT_EQ(probe_fails, 0) << "of " << probe_runs;
  EXPECT_EQ(deepest, 1);
}

// With native code off; the test below runs it natively.
TEST_P(SolverQueries, QueriesRunByEventsWhileASearchPropagates) {
  ASSERT_NO_FATAL_FAILURE(restart("no"));
  chain_with_probes();
}

// The same with every predicate native from its first call and the sender
// keeping two events queued without a pause. Native code building an
// environment at the local top checks for events before it calls a type
// test; when another thread forced an event check in between, the type
// test handed the code over to the emulator with the caller's environment
// as E: the events' frame went over the one being built and the code went
// on in its caller's frame (a segmentation fault in native_var, in most
// runs, once the events had run queries).
TEST_P(SolverQueries, QueriesRunByEventsWhileASearchPropagatesInNativeCode) {
  ASSERT_NO_FATAL_FAILURE(restart("all"));
#ifdef __SANITIZE_THREAD__
  chain_with_probes(true, 3);  // each round takes a minute or more there
#else
  chain_with_probes(true, 20);
#endif
}

// The same with a sender that floods until the rounds are done: each check
// that runs events runs those queued when it began, and the search goes on
// before the next check runs more, so the rounds end however fast the
// sender is.
TEST_P(SolverQueries, AnEndlessFloodOfQueriesInNativeCode) {
  ASSERT_NO_FATAL_FAILURE(restart("all"));
#ifdef __SANITIZE_THREAD__
  chain_with_probes(true, 1, INT32_MAX);
#else
  chain_with_probes(true, 3, INT32_MAX);
#endif
}

// An event that queues itself again at every run, flood_left times at
// most, so that every event check of the search that is not let pass runs
// one. The plug-in's labeling step gave way to a forced check before its
// first choice; the check that had let the step's call run on left the
// check forced, as events stayed queued: the step made no choice between
// two runs of events, and the search stood still until the events stopped
// coming (the endless flood above ran for minutes whenever its sender kept
// up). Each step now makes a choice before it gives way.
constexpr int FLOOD_RUNS = 50000;
std::atomic<int> flood_left{0};
int flood_left_at_end = 0;
int flooding_probe(void*) {
  int r = probe_event(nullptr);
  if (flood_left > 0) {
    flood_left--;
    EXPECT_EQ(LV_event(flooding_probe, nullptr), 1);
  }
  return r;
}
int flood_start(lv_term_ref, void*) {
  flood_left = FLOOD_RUNS;
  return LV_event(flooding_probe, nullptr);
}
int flood_stop(lv_term_ref, void*) {
  flood_left_at_end = flood_left.exchange(0);
  return 1;
}

TEST_P(SolverQueries, ALabelingStepMakesAChoiceBetweenTwoRunsOfEvents) {
  for (const char* jit : {"no", "all"}) {
    SCOPED_TRACE(std::string("LV_JIT=") + jit);
    ASSERT_NO_FATAL_FAILURE(restart(jit));
    ASSERT_EQ(LV_define_c_predicate("sm_flood_start", 0, "user", flood_start, nullptr), 1);
    ASSERT_EQ(LV_define_c_predicate("sm_flood_stop", 0, "user", flood_stop, nullptr), 1);
    lv_term_ref mark = LV_new_term_ref();
    Answers want, got;
    for (const char* goal : {"findall(Vs, sm_chain(6, Vs), A)", "sm_chain_flooded(6, A)"}) {
      probe_runs = probe_fails = 0;
      deepest = 0;
      lv_term_ref g = goal_ref(std::string("user:") + goal);
      lv_term_ref inner = LV_new_term_ref(), list = LV_new_term_ref();
      LV_get_arg(2, g, inner);
      int arity = 0;
      lv_term name = 0;
      ASSERT_EQ(LV_get_functor(inner, &name, &arity), 1);
      LV_get_arg(arity, inner, list);
      ASSERT_EQ(once(g), 1) << goal << ": " << exception_text();
      (want.empty() ? want : got) = answers_of(list);
    }
    ASSERT_EQ(once(goal_ref("true")), 1);  // the last event queued runs
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got, want);
    EXPECT_GT(flood_left_at_end, 0) << "the search stood still while the events came (" << probe_runs << " ran)";
    EXPECT_EQ(probe_fails, 0);
    EXPECT_EQ(deepest, 1);
    LV_reset_term_refs(mark);
  }
}

// An event that queues the next one and then runs a query, 50 in a chain:
// the query's event checks run none of them (each ran inside the query of
// the one before, 50 deep, and with events coming without end the C stack
// overflowed); they run one after the other, in order.
constexpr int CHAIN = 50;
std::vector<int> chain_order;
int chained_event(void* user) {
  int k = static_cast<int>(reinterpret_cast<intptr_t>(user));
  enter_event();
  chain_order.push_back(k);
  if (k < CHAIN) {
    EXPECT_EQ(LV_event(chained_event, reinterpret_cast<void*>(static_cast<intptr_t>(k + 1))), 1);
  }
  lv_term_ref mark = LV_new_term_ref();
  Query q("sm_solve(" + std::to_string(k % SEEDS + 1) + ", Ws)");
  take(q, inner_expected[k % SEEDS], 2, "chained event " + std::to_string(k));
  q.close();
  LV_reset_term_refs(mark);
  query_depth--;
  return 1;
}

TEST_P(SolverQueries, AnEventsQueryRunsNoFurtherEvents) {
  inner_expected = expected.data();
  chain_order.clear();
  deepest = 0;
  ASSERT_EQ(LV_event(chained_event, reinterpret_cast<void*>(static_cast<intptr_t>(1))), 1);
  ASSERT_EQ(once(goal_ref("true")), 1);
  std::vector<int> want;
  for (int k = 1; k <= CHAIN; k++) want.push_back(k);
  EXPECT_EQ(chain_order, want);
  EXPECT_EQ(deepest, 1);
  all_again("after the chain of events");
}

// An event that fails, queued by the goal just before the test of an
// if-then-else calls on: failing where the check lies would make the test
// fail and the else branch run, as a dif/2 or a when/2 woken in the search
// took such a failure for its answer and gave up its check; the query is
// aborted instead.
int queue_failing(lv_term_ref, void*) { return LV_event(failing_event, nullptr); }

TEST_P(SolverQueries, AnEventThatFailsInTheTestOfAnIfThenElse) {
  ASSERT_EQ(LV_define_c_predicate("sm_queue_failing", 0, "user", queue_failing, nullptr), 1);
  lv_term_ref mark = LV_new_term_ref();
  lv_term_ref g = goal_ref("user:(( sm_queue_failing, atom_length(abc, _) -> R = then ; R = else ))");
  EXPECT_EQ(once(g), -1);
  EXPECT_EQ(exception_text(), "$reserved(3)");
  LV_reset_term_refs(mark);
  all_again("after the abort");
}

// An event queued while a propagation is open waits until the propagation
// ends. A propagator run at the Prolog level can end it by failing, which
// backtracks out of the propagation without closing it: the event waited
// on until some other event or solver call forced a check. The propagator
// of prolog_propagator.pl queues the event and fails; the goal then runs
// on with event checks, by which the event has run.
std::atomic<int> waited_runs{0}, waited_queued{0};
int waited_event(void*) {
  waited_runs++;
  return 1;
}
int queue_waited(lv_term_ref, void*) {
  waited_queued++;
  return LV_event(waited_event, nullptr);
}

TEST_P(SolverQueries, AnEventQueuedByAPropagatorThatFailsAtThePrologLevel) {
  ASSERT_EQ(LV_define_c_predicate("sm_queue_waited", 0, "user", queue_waited, nullptr), 1);
  std::string file = std::string(LV_TEST_SOURCE_DIR) + "/prolog_propagator.pl";
  ASSERT_EQ(once(goal_ref("consult('" + file + "')")), 1);
  // X #>= 2 wakes the propagator, which fails.
  const char* goals[] = {
      "X in 0..5, sm_post_waits(X), ( X #>= 2 -> R = yes ; R = no ), R == no",
      "X in 0..5, sm_post_waits(X), \\+ X #>= 2",
      "findall(X, ( X in 0..5, sm_post_waits(X), ( X #>= 2 ; true ) ), [_])",
      "X in 0..5, sm_post_waits(X), ( X #>= 2 ; true ), fd_dom(X, 0..5)",
      "X in 0..5, Y in 0..5, sm_post_waits(X), \\+ ( X #= Y, Y #>= 2 )",
  };
  for (const char* goal : goals) {
    SCOPED_TRACE(goal);
    lv_term_ref mark = LV_new_term_ref();
    waited_runs = waited_queued = 0;
    int r = once(goal_ref(std::string("user:(") + goal + ", ( between(1, 100, _), atom_length(abc, _), fail ; true ))"));
    EXPECT_EQ(r, 1) << exception_text();
    EXPECT_GT(waited_queued, 0);
    EXPECT_EQ(waited_runs, waited_queued);
    EXPECT_EQ(once(goal_ref("true")), 1);
    EXPECT_EQ(waited_runs, waited_queued);
    LV_reset_term_refs(mark);
  }
  all_again("after the events waited");
}

// The event check finds a propagation open while a propagator runs at the
// Prolog level, also when it was made for something other than an event
// (a woken goal, a collection, the heap at its limit) and none is queued.
// Such a check must let the propagator run on: forced again, it made every
// call run the event handler, which ended in a resource error.
TEST_P(SolverQueries, APropagatorAtThePrologLevelMakesEventChecksWithNoEventQueued) {
  std::string file = std::string(LV_TEST_SOURCE_DIR) + "/prolog_propagator.pl";
  ASSERT_EQ(once(goal_ref("consult('" + file + "')")), 1);
  const char* goals[] = {
      "X in 0..5, sm_post_checks(K, X), X #>= 2, X #=< 4, findall(X, label([X]), [2, 3, 4])",
      "X in 0..5, Y in 0..5, sm_post_checks(K, X), \\+ ( X #= Y, Y #> 5 ), X #= Y, Y #>= 3, fd_dom(X, 3..5)",
  };
  for (const char* kind : {"wake", "collect", "heap"}) {
    for (const char* goal : goals) {
      std::string text = std::string("user:(K = ") + kind + ", " + goal + ", pp_check_runs(N), N >= 2)";
      SCOPED_TRACE(text);
      lv_term_ref mark = LV_new_term_ref();
      EXPECT_EQ(once(goal_ref(text)), 1) << exception_text();
      LV_reset_term_refs(mark);
    }
  }
  all_again("after the propagators ran");
}

INSTANTIATE_TEST_SUITE_P(Stacks, SolverQueries, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "SmallCollected" : "Plain"; });

}  // namespace
