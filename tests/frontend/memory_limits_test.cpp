// The memory limit through the console program: growth outside the stacks
// (the all-solutions store, text being built, big integers, a token being
// read) and runaway recursion in native code end in a resource error that
// catch/3 gets, after which the program goes on. Each case runs a goal
// under a small limit, so that no case takes much memory; outside the
// sanitizer builds the program also runs under a cap on its address space,
// so that a fault here ends the case instead of taking the machine's
// memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/console_run.h"

namespace {

const std::string PROGRAM = LV_CONSOLE_PROGRAM;

// t(Goal) prints the formal term of the error Goal raised, or ok.
const char* const FIXTURE = R"(
t(G) :- catch(G, error(E, _), true), ( var(E) -> print(ok) ; print(E) ), nl.

inf_findall :- findall(X, between(1, inf, X), _).
inf_findall4 :- findall(X, between(1, inf, X), _, []).
inf_bagof :- bagof(X, between(1, inf, X), _).
inf_setof :- setof(X-Y, (between(1, inf, X), Y = f(X)), _).
inf_count :- aggregate_all(count, between(1, inf, _), _).
% The inner collection's error is caught inside the outer one's goal.
inner_caught(L) :- findall(Y, (member(Y, [a, b]), catch(inf_findall, error(resource_error(_), _), true)), L).

dbl(A) :- atom_concat(A, A, B), dbl(B).

% A file of one clause whose atom is longer than the limit lets a token be.
read_big(File) :-
    open(File, write, W), format(W, "x('~*c').~n", [12000000, 0'a]), close(W),
    current_prolog_flag(stack_limit, Old),
    set_prolog_flag(stack_limit, 8000000),
    open(File, read, R),
    call_cleanup(catch(read(R, _), E, true), (close(R), set_prolog_flag(stack_limit, Old))),
    ( nonvar(E) -> throw(E) ; true ).

% Local stack only, and heap with it.
l(N) :- N1 is N + 1, l(N1), N1 > 0.
r(X) :- r(f(X)), X \== b.
)";

std::string fixture_path() {
  static const console::fixture_file file("lv_memory_limits_", FIXTURE);
  return file.path;
}

std::string scratch_path() {
  return std::string(::testing::TempDir()) + "lv_memory_limits_big_" + std::to_string(getpid()) + ".pl";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve address space of their own, which a cap would take.
constexpr bool CAPPED = false;
#else
constexpr bool CAPPED = true;
#endif

// The console program with the arguments, under a cap of its address space
// (kilobytes) where one can be set.
console::result run_capped(std::vector<std::string> args, const std::string& cap_kb) {
  if (!CAPPED) return console::run_on_pipes(PROGRAM, args, "");
  args.insert(args.begin(), {"-c", "ulimit -v " + cap_kb + " && exec \"$0\" \"$@\"", PROGRAM});
  return console::run_on_pipes("/bin/sh", args, "");
}

struct limit_case {
  const char* name;
  std::vector<std::string> args;
  std::string goal;  // run after the fixture is consulted, then halt
  std::string out;   // all of standard output
};

const std::string RESOURCE = "resource_error(memory)\n";

std::vector<limit_case> limit_cases() {
  std::string many = [] {
    std::string s;
    for (int i = 0; i < 5; i++) s += RESOURCE;
    return s;
  }();
  std::vector<std::string> small = {"-DLV_STACK_LIMIT=64M"};
  return {
      // Every way to collect solutions; then a collection of a million
      // fits, so the refused stores were given back.
      {"all_solutions", small,
       "t(inf_findall), t(inf_findall4), t(inf_bagof), t(inf_setof), t(inf_count), "
       "t((findall(X, between(1, 1000000, X), L), length(L, 1000000))), t((inner_caught(L2), L2 == [a, b]))",
       many + "ok\nok\n"},
      {"text", small,
       "t(format(atom(_), \"~*c\", [10000000000, 0'a])), t(format(codes(_), \"~*c\", [10000000000, 0'a])), "
       "t(format(chars(_), \"x~t~*c~20|\", [10000000000, 0'a])), t(dbl(ab)), "
       "t((format(atom(A), \"~*c\", [1000000, 0'a]), atom_length(A, 1000000)))",
       RESOURCE + RESOURCE + RESOURCE + RESOURCE + "ok\n"},
      {"big_integers", small, "t(_ is 1 << 100000000000), t(_ is 7^(10^10)), t((X is 1 << 100000, X > 0))",
       RESOURCE + RESOURCE + "ok\n"},
      {"token", {}, "t(read_big('" + scratch_path() + "')), t(atom_length(abc, 3))", RESOURCE + "ok\n"},
      // A native compilation starts at the limit or runs while an error
      // waits for its handler: the error stays what it was.
      {"native_all", {"-DLV_STACK_LIMIT=32M", "-DLV_JIT=all"},
       "t(l(0)), t(r(a)), t(atom_length(_, _)), t(inf_findall)",
       RESOURCE + RESOURCE + "instantiation_error\n" + RESOURCE},
      {"native_hot", {"-DLV_STACK_LIMIT=32M", "-DLV_JIT=hot", "-DLV_JIT_COUNTER_LIMIT=1"},
       "t(l(0)), t(r(a)), t(atom_length(_, _)), t(inf_findall)",
       RESOURCE + RESOURCE + "instantiation_error\n" + RESOURCE},
  };
}

class MemoryLimit : public ::testing::TestWithParam<limit_case> {};

TEST_P(MemoryLimit, RaisedAndCaught) {
  const limit_case& c = GetParam();
  std::vector<std::string> args = {"--noinfo", "--nologo"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.insert(args.end(), {"-l", fixture_path(), "--goal", c.goal + ", print(after), nl, halt."});
  console::result r = run_capped(args, "3000000");
  std::remove(scratch_path().c_str());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, c.out + "after\n") << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryLimit, ::testing::ValuesIn(limit_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Past a limit larger than the memory the process may take, growth outside
// the stacks that the system refuses is the same resource error.
TEST(SystemMemory, RefusedGrowthIsCaught) {
  if (!CAPPED) GTEST_SKIP() << "an address-space cap does not hold under a sanitizer";
  std::string goal =
      "set_prolog_flag(stack_limit, 100000000000), t(inf_findall), "
      "t(format(atom(_), \"~*c\", [10000000000, 0'a])), print(after), nl, halt.";
  console::result r = run_capped({"--noinfo", "--nologo", "-l", fixture_path(), "--goal", goal}, "600000");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, RESOURCE + RESOURCE + "after\n") << r.err;
}

}  // namespace
