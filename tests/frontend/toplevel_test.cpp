// The top level as a user meets it, on pipes and on a pseudo-terminal:
// every error has a text (unknown error terms, failing and raising
// directives with their file and line), syntax errors show their line,
// column and text, contexts name the user's goal, runaway recursion ends in
// a resource error at the stacks' limit, library predicates need no import,
// and on a terminal the line editor with its history, the answer prompt's
// help and Ctrl-C at the prompt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/console_run.h"

namespace {

const std::string PROGRAM = LV_CONSOLE_PROGRAM;

using console::expect_in_order;
using console::without_carriage_returns;

// A file with a syntax error, a failing and two raising directives, between
// clauses that load.
std::string faulty_file() {
  static const console::fixture_file file("lv_toplevel_faulty_",
                                         "p(1).\n"
                                         "q :- foo(a b).\n"
                                         ":- fail.\n"
                                         ":- atom_length(_, _).\n"
                                         "    :- throw(my_ball).\n"
                                         "p(2).\n");
  return file.path;
}

// Arithmetic in compiled clauses.
std::string arith_file() {
  static const console::fixture_file file("lv_toplevel_arith_",
                                         "half(X, Y) :- X is 3 // Y.\n"
                                         "small(Y) :- Y * 2 < 10.\n");
  return file.path;
}

struct session {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> lines;     // typed, one per prompt
  std::vector<std::string> messages;  // on standard error (the terminal), in order
  std::vector<std::string> answers;   // on standard output (the terminal), in order
  std::string never_shown = "";       // anywhere
};

std::vector<session> sessions() {
  const std::string file = faulty_file();
  return {
      {"unknown_errors", {"--nologo"}, {"throw(foo).", "throw(error(my_error, here)).", "X = 1."},
       {"! Unknown error: foo\n", "! Unknown error: error(my_error,here)\n"}, {"X = 1\nyes"}},
      {"syntax_error_at_the_prompt", {"--nologo"}, {"X = f(a b).", "  Y = [1,2 3].", "Z = 3."},
       {"! Syntax error: \",\" or \")\" expected\n! in line 1, column 9:\n!   X = f(a b).\n!           ^\n",
        "! Syntax error: \",\" \"|\" or \"]\" expected\n! in line 2, column 12:\n!     Y = [1,2 3].\n!              ^\n"},
       {"Z = 3\nyes"}, "read_term"},
      {"syntax_error_at_the_end_of_a_clause", {"--nologo"}, {"foo(.", "X = 1."},
       {"! Syntax error: unexpected end of clause\n! in line 1, column 5:\n!   foo(.\n!       ^\n"}, {"X = 1\nyes"}},
      {"faults_of_a_consulted_file", {"--nologo", "-l", file}, {"p(X).", ";"},
       {"! " + file + ":2:12: Syntax error: \",\" or \")\" expected\n!   q :- foo(a b).\n!              ^\n",
        "* " + file + ":3:\n* Goal (directive) failed: user:fail\n",
        "! " + file + ":4:\n! Instantiation error\n",
        "! " + file + ":5:\n! Unknown error: my_ball\n"},
       {"X = 1 ? ", "X = 2\nyes"}},
      // An arithmetic error names the user's arithmetic goal; an evaluable
      // function failing in compiled code its expression.
      {"arithmetic_context", {"--nologo"},
       {"X is foo + 1.", "X is 1 + a * 2.", "Y is _ + 1.", "assertz(q(0)), q(Z), X is 2 mod Z.", "1 + a < 2."},
       {"! Type error: evaluable expected, found foo/0\n! in argument 2 of prolog:(_", " is foo+1)\n",
        "! Type error: evaluable expected, found a/0\n! in argument 2 of prolog:(_", " is 1+a*2)\n",
        "! Instantiation error\n! in argument 2 of prolog:(_", " is _", "+1)\n", "! Evaluation error: zero_divisor\n",
        "! Type error: evaluable expected, found a/0\n! in argument 1 of prolog:(1+a<_"},
       {}, "$eval"},
      {"arithmetic_context_of_compiled_code", {"--nologo", "-l", arith_file()}, {"half(X, 0).", "small(a)."},
       {"! Evaluation error: zero_divisor\n! in the arithmetic expression 3//0\n",
        "! Type error: evaluable expected, found a/0\n! in argument 1 of prolog:(a*2<10)\n"},
       {}, "$eval"},
      {"runaway_recursion", {"--nologo"},
       {"set_prolog_flag(stack_limit, 33554432).", "assertz((r(X) :- r(f(X)), true)).",
        "catch(r(a), error(E, _), true).", "r(a).", "X = 1."},
       {"! Resource error: not enough memory\n! the stacks reached their limit of 33554432 bytes (flag stack_limit)\n"},
       {"E = resource_error(memory)\nyes", "X = 1\nyes"}},
      {"stack_limit_at_start_up", {"--nologo", "-DLV_STACK_LIMIT=16M"},
       {"current_prolog_flag(stack_limit, L).", "set_prolog_flag(stack_limit, 0)."},
       {"! Domain error: flag_value expected, found stack_limit+0\n"}, {"L = 16777216\nyes"}},
      // Library predicates are found without an import.
      {"library_predicates_without_an_import", {"--nologo"},
       {"member(X, [a,b]).", ";", "append(X, [c], [a,c]).", "", "maplist(succ, [1,2], L)."}, {},
       {"X = a ? ", "X = b\nyes", "X = [a] ? ", "L = [2,3]\nyes"}, "xistence"},
      {"answer_prompt_help", {"--nologo"}, {"between(1, 3, X).", "h", "?", ";", ""}, {},
       {"X = 1 ? ", "    ;      the next answer\n    Enter  no more answers\n    h, ?   this help\n ? ",
        "    ;      the next answer\n", " ? ", "X = 2 ? ", "yes\n"}},
  };
}

class TopLevel : public ::testing::TestWithParam<session> {};

TEST_P(TopLevel, OnPipes) {
  const session& s = GetParam();
  std::string input;
  for (const auto& l : s.lines) input += l + "\n";
  console::result r = console::run_on_pipes(PROGRAM, s.args, input);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  expect_in_order(r.err, s.messages);
  expect_in_order(r.out, s.answers);
  if (!s.never_shown.empty()) {
    EXPECT_EQ((r.out + r.err).find(s.never_shown), std::string::npos) << r.out << r.err;
  }
}

TEST_P(TopLevel, OnATerminal) {
  const session& s = GetParam();
  console::result r = console::run_on_terminal(PROGRAM, s.args, s.lines, true);
  std::string shown = without_carriage_returns(r.out);
  EXPECT_EQ(r.exit_code, 0) << shown;
  expect_in_order(shown, s.messages);
  expect_in_order(shown, s.answers);
  if (!s.never_shown.empty()) {
    EXPECT_EQ(shown.find(s.never_shown), std::string::npos) << shown;
  }
}

INSTANTIATE_TEST_SUITE_P(Sessions, TopLevel, ::testing::ValuesIn(sessions()),
                         [](const auto& info) { return std::string(info.param.name); });

// A variable of the query named as the writer names a variable that has
// no name (_N) is written as those are: a residual goal's auxiliary
// variable written with the same name would read back joined with it. The
// first run finds the auxiliary variable's name, the second names a query
// variable so (the runs lay out their stacks alike).
TEST(TopLevelNames, QueryVariableNamedAsAnAuxiliary) {
  const std::string query = "use_module(library(clpfd)).\nX #= Y*Z+1, ";
  console::result first = console::run_on_pipes(PROGRAM, {"--nologo"}, query + "_A #= Y+1.\n");
  size_t at = first.out.find("X#=_");
  ASSERT_NE(at, std::string::npos) << first.out;
  size_t end = first.out.find("+1", at);
  ASSERT_NE(end, std::string::npos) << first.out;
  const std::string aux = first.out.substr(at + 3, end - at - 3);
  console::result second = console::run_on_pipes(PROGRAM, {"--nologo"}, query + aux + " #= Y+1.\n");
  ASSERT_NE(second.out.find("X#=" + aux + "+1"), std::string::npos) << second.out;
  EXPECT_EQ(second.out.find(aux + "#=Y+1"), std::string::npos) << second.out;
}

// On a terminal the query is typed into the line editor: keys move and
// edit, the history recalls what was typed, Ctrl-D on an empty line ends.
struct editing {
  const char* name;
  std::vector<console::step> steps;
  std::vector<std::string> shown;
};

class LineEditing : public ::testing::TestWithParam<editing> {};

TEST_P(LineEditing, OnATerminal) {
  const editing& e = GetParam();
  console::result r = console::run_terminal_script(PROGRAM, {"--nologo"}, e.steps);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  expect_in_order(without_carriage_returns(r.out), e.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditing,
    ::testing::Values(
        // Left arrow, a backspace, End (Ctrl-E) for the end dot, then Home
        // (Ctrl-A) to put X in front.
        editing{"cursor_and_deletion",
                {{"| ?- ", "= f(1,2x)\x1b[D\x7f\x05.\x01X \r"}, {"| ?- ", "\x04"}},
                {"X = f(1,2)\nyes"}},
        // Up recalls the line before; Ctrl-U empties the line.
        editing{"history",
                {{"| ?- ", "Y = 7.\r"}, {"| ?- ", "junk\x15\x1b[A\r"}, {"| ?- ", "\x04"}},
                {"Y = 7\nyes", "Y = 7\nyes"}},
        // Ctrl-C at a prompt waiting for a query brings up the menu at once.
        editing{"ctrl_c_at_the_prompt_then_abort",
                {{"| ?- ", "\x03"}, {"(h for help)? ", "a\r"}, {"| ?- ", "X = 1.\r"}, {"| ?- ", "\x04"}},
                {"Prolog interruption (h for help)? ", "% Execution aborted\n", "X = 1\nyes"}},
        editing{"ctrl_c_at_the_prompt_then_continue",
                {{"| ?- ", "\x03"}, {"(h for help)? ", "c\r"}, {"c\r\n", "X = 2.\r"}, {"| ?- ", "\x04"}},
                {"Prolog interruption (h for help)? ", "X = 2\nyes"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
