// Clauses typed at the console program ([user], consult(user)) and library
// predicates called at the prompt without use_module, on pipes and on a
// pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "frontend/console_run.h"

namespace {

const std::string PROGRAM = LV_CONSOLE_PROGRAM;

TEST(ConsultUser, ClausesUpToEndOfFileTermOnPipes) {
  console::result r = console::run_on_pipes(
      PROGRAM, {"--nologo"},
      "[user].\nfoo(1).\nfoo(2) :- true.\n:- X = 1, X > 0.\nend_of_file.\nfoo(X).\n;\nconsult(user).\nbar.\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "| ?- yes\n| ?- X = 1 ? X = 2\nyes\n| ?- yes\n| ?- \n") << r.err;
}

TEST(ConsultUser, ConsultingUserAgainReplacesItsClauses) {
  console::result r = console::run_on_pipes(
      PROGRAM, {"--nologo"}, "[user].\nbaz(1).\nend_of_file.\n[user].\nbaz(2).\nend_of_file.\nfindall(X, baz(X), L).\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "| ?- yes\n| ?- yes\n| ?- L = [2]\nyes\n| ?- \n") << r.err;
}

TEST(ConsultUser, PromptsOnATerminal) {
  console::child c(PROGRAM, {"--nologo"}, true);
  ASSERT_TRUE(c.started());
  size_t from = 0;
  ASSERT_TRUE(c.read_until_text("| ?- ", from));
  ASSERT_TRUE(c.type("[user].\n"));
  ASSERT_TRUE(c.read_until_text("|: ", from));
  ASSERT_TRUE(c.type("colour(red).\n"));
  ASSERT_TRUE(c.read_until_text("|: ", from));
  ASSERT_TRUE(c.type("\x04"));  // end of file ends the clauses, not the session
  ASSERT_TRUE(c.read_until_text("| ?- ", from));
  ASSERT_TRUE(c.type("colour(C).\n"));
  ASSERT_TRUE(c.read_until_text("C = red", from)) << c.shown();
  ASSERT_TRUE(c.type("halt.\n"));
  console::result r = c.finish();
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

// Library predicates need no use_module at the prompt; an own definition
// typed in before wins.
TEST(Autoload, LibraryPredicatesAtThePrompt) {
  console::result r = console::run_on_pipes(
      PROGRAM, {"--nologo"},
      "member(X, [a]).\nappend([b], [c], X).\nmaplist(succ, [1, 2], L).\n"
      "[user].\nlast(_, mine).\nend_of_file.\nlast([1, 2], Y).\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "| ?- X = a\nyes\n| ?- X = [b,c]\nyes\n| ?- L = [2,3]\nyes\n| ?- yes\n| ?- Y = mine\nyes\n| ?- \n")
      << r.err;
}

}  // namespace
