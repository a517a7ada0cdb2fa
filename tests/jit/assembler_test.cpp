// The assembler driver ($jit_store), native entry switching by call kind,
// the drop of code blocks with live references, and the jit built-ins.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "embed/tool_interface.h"
#include "jit/jit_builtins.h"
#include "jit/native_fixture.h"
#include "store/clause_list.h"
#include "support/terms.h"

namespace {

using terms::show;

// Decodes the two jump forms these tests meet. For E9 the displacement counts from the end of the
// 5-byte instruction, so E9 with 0x10 at address 0x1000 gives 0x1015. Any other leading bytes give
// -1, which makes a comparison with a real address fail instead of reading garbage.
int64_t jump_target(const uint8_t* at) {
  if (at[0] == 0xE9) {
    int32_t rel;
    std::memcpy(&rel, at + 1, 4);
    return reinterpret_cast<int64_t>(at + 5) + rel;
  }
  // FF 25 jumps through memory relative to the next instruction. The displacement at bytes 2 to 5
  // is taken to be zero and is not checked, so the 8-byte absolute target is read right behind the
  // 6-byte instruction.
  if (at[0] == 0xFF && at[1] == 0x25) {
    int64_t t;
    std::memcpy(&t, at + 6, 8);
    return t;
  }
  return -1;
}

// Trace of the C predicates that ran, one letter per call in order. It is shared by all tests of
// the fixture and emptied in SetUp.
std::string seen;
int note_a(lv_worker*) {
  seen += "a";
  return 1;
}
int note_b(lv_worker*) {
  seen += "b";
  return 1;
}

// The emulator's alternative of the native choicepoint below: it succeeds.
alignas(8) lv_try_record emulated_alternative = {nullptr, lv_proceed_code, nullptr, 48, lv_opcode(LV_OP_TRY)};

// Fixture that feeds textual instruction lists to the assembler built-in and looks at the block it
// leaves in the predicate record. The accessors rely on the block layout: size word at 0, a copy
// of the first 16 code bytes at 8, the record's address at 24 and code from 32. A change of that
// layout has to be followed here.
class AssemblerTest : public NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    seen.clear();
  }

  // $jit_store(user:Name/Arity, Lines, Labels, Real, Trampolines, _).
  int jit_store(lv_pred* p, lv_term list, int64_t labels, int64_t trampolines) {
    terms::reader r(w);
    w->X[0] = r.read(spec(lv_atom_text(p->name), p->arity));
    w->X[1] = list;
    w->X[2] = terms::small(labels);
    w->X[3] = terms::small(0);
    w->X[4] = terms::small(trampolines);
    w->X[5] = LV_ATOM_NIL;
    return prolog_jit_store(w);
  }
  lv_term lines(lv_pred* p, std::vector<std::string> body) {
    // The first word of a program must be the address of the predicate it is stored for, otherwise
    // the store is refused. The body is taken by value, so the caller's vector stays as it was and
    // can be used again.
    body.insert(body.begin(), "word(" + address(p) + ")");
    return list_of(body);
  }
  static uint8_t* code_start(const lv_pred* p) { return static_cast<uint8_t*>(p->jit_block) + 32; }
  static uint64_t block_size(const lv_pred* p) { return *static_cast<const uint64_t*>(p->jit_block); }

  // p :- a.   p :- b.   (natively, a choicepoint between the two)
  lv_pred* two_clauses(const char* name) {
    lv_pred* p = pred("user", name, 0);
    c_pred("note_a", 0, note_a);
    c_pred("note_b", 0, note_b);
    // Label 0 is the alternative record and label 1 the second clause. The record pairs the native
    // label with the emulator's alternative, which merely proceeds. So a redo in native code adds
    // "b" to the trace, while a redo in the emulator succeeds and adds nothing.
    install(p,
            {prologue(), push_choicepoint(0, 0), call_to("native_entry(" + spec("note_a", 0) + ")"),
             {"align(0)", "label(0)", "try_chain([f(label(1), " + address(&emulated_alternative.insn) + ")], 0)"},
             header(1), call_to("native_entry(" + spec("note_b", 0) + ")")},
            2);
    for (const char* n : {"note_a", "note_b"}) link(pred("user", n, 0));
    return p;
  }
};

TEST_F(AssemblerTest, ProgramsWithoutLabelsTakeOnePassAndTheSmallestBlock) {
  lv_pred* p = pred("user", "small", 1);
  uint64_t one_pass = lv_jit_stats.njitted_iter[0];
  ASSERT_EQ(jit_store(p, lines(p, {"move(x(0), x(1))", "comment(here)", "add(x(1), 8, x(1))"}), 0, 0), 1);
  EXPECT_EQ(lv_jit_stats.njitted_iter[0], one_pass + 1);
  // 32 bytes precede the code and the code takes 7 (3 for the move, 4 for the add), 39 in all; the
  // block has 48, leaving room for 16 code bytes.
  EXPECT_EQ(block_size(p), 48u);
  EXPECT_EQ(p->kind, static_cast<uint32_t>(LV_KIND_JITTED));
  EXPECT_NE(p->flags & LV_PRED_JITTED, 0u);
  // The record's word, then the code; bytes 8-23 keep the code start.
  auto* block = static_cast<uint8_t*>(p->jit_block);
  uint64_t first;
  std::memcpy(&first, block + 24, 8);
  EXPECT_EQ(first, reinterpret_cast<uint64_t>(p));
  // mov r13, r12 and add r13, 8: x(0) lives in r12 and x(1) in r13.
  const uint8_t expected[] = {0x4D, 0x89, 0xE5, 0x49, 0x83, 0xC5, 0x08};
  EXPECT_EQ(std::memcmp(block + 32, expected, sizeof expected), 0);
  EXPECT_EQ(std::memcmp(block + 8, block + 32, 16), 0);
}

TEST_F(AssemblerTest, CommentsTakeNoIndexAndWriteNothing) {
  lv_pred* p = pred("user", "plain", 0);
  lv_pred* q = pred("user", "commented", 0);
  std::vector<std::string> body = {"label(0)", "move(x(0), x(1))", "branch(ne, label(1))", "jump(label(0))", "label(1)"};
  ASSERT_EQ(jit_store(p, lines(p, body), 2, 0), 1);
  std::vector<std::string> commented;
  // Each instruction gets a comment before and after it, in both the atom and the compound form,
  // so a comment that counted as an instruction would shift whatever refers to positions.
  for (const std::string& line : body) commented.insert(commented.end(), {"comment", line, "comment(x, y)"});
  ASSERT_EQ(jit_store(q, lines(q, commented), 2, 0), 1);
  ASSERT_EQ(block_size(p), block_size(q));
  // Only the code is compared: the 32 bytes before it hold the record's address, which differs
  // between the two predicates.
  EXPECT_EQ(std::memcmp(code_start(p), code_start(q), block_size(p) - 32), 0);
}

TEST_F(AssemblerTest, JumpsTakeTheShortFormOnlyWithinReach) {
  struct row {
    int moves;  // 3 bytes each between the jump and its label
    uint8_t opcode;
    int length;
  };
  // The edge is the signed byte's 127: 41 moves are 123 bytes and fit the 2-byte jump, 43 are 129
  // and need the 5-byte one.
  for (row r : {row{10, 0xEB, 2}, row{41, 0xEB, 2}, row{43, 0xE9, 5}, row{200, 0xE9, 5}}) {
    lv_pred* p = pred("user", ("jumps" + std::to_string(r.moves)).c_str(), 0);
    std::vector<std::string> body = {"jump(label(0))"};
    for (int i = 0; i < r.moves; i++) body.push_back("move(x(0), x(1))");
    body.push_back("label(0)");
    ASSERT_EQ(jit_store(p, lines(p, body), 1, 0), 1) << r.moves;
    uint8_t* at = code_start(p);
    EXPECT_EQ(at[0], r.opcode) << r.moves;
    // The short displacement is one signed byte counted from the end of the 2-byte jump. With 10
    // moves it is 30, so the target is at + 32.
    int64_t target = r.length == 2 ? reinterpret_cast<int64_t>(at + 2) + static_cast<int8_t>(at[1]) : jump_target(at);
    EXPECT_EQ(target, reinterpret_cast<int64_t>(at + r.length + 3 * r.moves)) << r.moves;
  }
}

TEST_F(AssemblerTest, FarTargetsGoThroughTheTrampolineArea) {
  lv_pred* p = pred("user", "far", 0);
  // 2^46 is far outside the 2 GB a 32-bit displacement reaches from the block.
  const int64_t far = int64_t{1} << 46;
  ASSERT_EQ(jit_store(p, lines(p, {"jump(" + std::to_string(far) + ")", "label(0)", "trampolines"}), 1, 1), 1);
  uint8_t* at = code_start(p);
  ASSERT_EQ(at[0], 0xE9);
  // The jump enters a trampoline 2 bytes in, behind its leading 0F 0B, so the 16-byte aligned
  // start lies 2 bytes before the target.
  auto area = static_cast<uint64_t>(jump_target(at)) - 2;
  EXPECT_EQ(area % 16, 0u);
  // The two trap bytes in front bring the 6-byte indirect jump to offset 8, which puts the 8-byte
  // target on an aligned address.
  const uint8_t head[] = {0x0F, 0x0B, 0xFF, 0x25, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t*>(area), head, 8), 0);
  int64_t target;
  std::memcpy(&target, reinterpret_cast<uint8_t*>(area + 8), 8);
  EXPECT_EQ(target, far);
  // The gap between the code and the area is trap fill.
  for (uint8_t* g = at + 5; g + 1 < reinterpret_cast<uint8_t*>(area); g += 2) EXPECT_EQ(g[0] == 0x0F && g[1] == 0x0B, true);
}

// Every refusal must return 0, count one failure, give back the code memory it took and leave the
// block and kind of the predicate alone. The same predicate serves all rows, so a row that damaged
// it would also show in the later ones.
TEST_F(AssemblerTest, RefusedProgramsLeaveThePreviousCodeInstalled) {
  lv_pred* p = pred("user", "kept", 0);
  ASSERT_EQ(jit_store(p, lines(p, {"move(x(0), x(1))"}), 0, 0), 1);
  void* block = p->jit_block;
  // The second address has to differ, because jumps to the same target share one trampoline and
  // would not exceed the declared count.
  const std::string far = std::to_string(int64_t{1} << 46), far2 = std::to_string((int64_t{1} << 46) + 16);
  struct row {
    const char* what;
    std::vector<std::string> body;
    int64_t labels, trampolines;
    // When false, the body is passed without the record's address in front, so its own word(0)
    // comes first.
    bool own_word = true;
  };
  const row rows[] = {
      {"an unknown term", {"move(x(0), x(1))", "frobnicate(x(0))"}, 0, 0},
      {"a trampolines term after no label", {"jump(" + far + ")", "trampolines"}, 1, 1},
      {"more trampolines than declared", {"jump(" + far + ")", "jump(" + far2 + ")", "label(0)", "trampolines"}, 1, 1},
      {"a trampoline asked for after the area", {"label(0)", "trampolines", "jump(" + far + ")"}, 1, 1},
      {"a label beyond the count", {"label(3)"}, 2, 0},
      {"a second trampolines term", {"label(0)", "trampolines", "label(1)", "trampolines"}, 2, 0},
      {"a negative label count", {"label(0)"}, -1, 0},
      {"another first word", {"word(0)"}, 0, 0, false},
  };
  for (const row& r : rows) {
    uint64_t failures = lv_jit_stats.n_jit_failures, used = lv_jit_stats.n_checkalloc_code_used;
    lv_term list = r.own_word ? lines(p, r.body) : list_of(r.body);
    EXPECT_EQ(jit_store(p, list, r.labels, r.trampolines), 0) << r.what;
    EXPECT_EQ(lv_jit_stats.n_jit_failures, failures + 1) << r.what;
    EXPECT_EQ(lv_jit_stats.n_checkalloc_code_used, used) << r.what;
    EXPECT_EQ(p->jit_block, block) << r.what;
    EXPECT_EQ(p->kind, static_cast<uint32_t>(LV_KIND_JITTED)) << r.what;
  }
  // A partial list.
  lv_term partial = terms::cons(w, terms::reader(w).read("word(" + address(p) + ")"), terms::var(w));
  EXPECT_EQ(jit_store(p, partial, 0, 0), 0);
  EXPECT_EQ(p->jit_block, block);
  // A cyclic list of comments.
  lv_term tail = terms::var(w);
  // The tail is bound to the list itself below. Comments write no bytes, so the growth of the code
  // cannot end the walk; the cycle has to be noticed for the call to return at all.
  lv_term cyclic = terms::cons(w, atom("comment"), tail);
  *lv_ref_cell(tail) = cyclic;
  EXPECT_EQ(jit_store(p, cyclic, 0, 0), 0);
  EXPECT_EQ(p->jit_block, block);
}

TEST_F(AssemblerTest, StubsFollowTheCallKind) {
  lv_pred* p = pred("user", "stubbed", 0);
  ASSERT_EQ(jit_store(p, lines(p, {"move(x(0), x(1))"}), 0, 0), 1);
  struct row {
    uint32_t kind;
    const char* glue;
  };
  for (row r : {row{LV_KIND_JITTED, "native_shunt_link"}, row{LV_KIND_ENTER_C, "native_c"},
                row{LV_KIND_BUILTIN_NODEBUG_CALL, "native_nodebug_call"}, row{LV_KIND_ENTER_COMPACTCODE, "native_nonjit"},
                row{LV_KIND_BREAKPOINT, "native_nonjit"}}) {
    // The kind is written directly into the record, so the stub must be set again before its jump
    // is read.
    p->kind = r.kind;
    lv_set_native_entry(p);
    EXPECT_EQ(jump_target(p->native_stub), static_cast<int64_t>(glue(r.glue))) << r.glue;
  }
  // Native callers of a record marked native without code reach the emulator.
  lv_pred* bare = pred("user", "bare", 0);
  // The kind says native, but no program was ever stored for this predicate, so there is no block
  // to enter.
  bare->kind = LV_KIND_JITTED;
  lv_set_native_entry(bare);
  EXPECT_EQ(jump_target(bare->native_stub), static_cast<int64_t>(glue("native_nonjit")));
  lv_native_code_on = false;
  lv_set_native_entry(p);
  // Decimal 15 is 0F, so the stub is fifteen 0F bytes and a final 0B; its last two bytes form ud2.
  const uint8_t trap[16] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 0x0B};
  EXPECT_EQ(std::memcmp(p->native_stub, trap, 16), 0);
}

TEST_F(AssemblerTest, LeavingNativeCodePatchesTheHeadAndComingBackRestoresIt) {
  lv_pred* p = pred("user", "toggled", 0);
  ASSERT_EQ(jit_store(p, lines(p, {"move(x(0), x(1))", "move(x(1), x(2))"}), 0, 0), 1);
  // 16 bytes are what the block keeps a copy of, and they cover either jump form that can be
  // patched in: 5 bytes for the relative one, 14 for the indirect one with its target.
  uint8_t assembled[16];
  std::memcpy(assembled, code_start(p), 16);
  // The spy flag alone changes nothing in the code; choosing the entry again is what patches the
  // head, and after the flag is cleared, what restores it.
  p->flags |= LV_PRED_SPY;
  lv_select_entry(p, false);
  EXPECT_EQ(jump_target(code_start(p)), static_cast<int64_t>(glue("native_restore_link")));
  p->flags &= ~LV_PRED_SPY;
  lv_select_entry(p, false);
  EXPECT_EQ(std::memcmp(code_start(p), assembled, 16), 0);
}

TEST_F(AssemblerTest, ADroppedBlockLetsALiveChoicepointBacktrackInTheEmulator) {
  lv_pred* p = two_clauses("choices");
  ASSERT_EQ(call(p), 1);
  EXPECT_EQ(seen, "a");
  ASSERT_EQ(redo(), 1);
  EXPECT_EQ(seen, "ab");
  ASSERT_EQ(call(p), 1);
  // Kept because clearing the definition sets the record's pointer to null, while the start of the
  // block is still read afterwards.
  void* block = p->jit_block;
  // The definition goes while the native choicepoint is live: the
  // choicepoint's alternative becomes the emulator's, the body is freed.
  lv_clear_definition(p);
  EXPECT_EQ(p->jit_block, nullptr);
  // What remains is the 32 bytes before the code and 16 bytes of code, enough to hold the jump at
  // the head.
  EXPECT_EQ(*static_cast<uint64_t*>(block), 48u);
  EXPECT_EQ(jump_target(static_cast<uint8_t*>(block) + 32), static_cast<int64_t>(glue("native_restore_link")));
  EXPECT_EQ(redo(), 1);
  // The trace has not grown: the redo went through the emulator's record, not to the second native
  // clause, which would have added "b".
  EXPECT_EQ(seen, "aba");
}

TEST_F(AssemblerTest, ABlockDroppedWhileNativeCodeRunsIsFreedOnlyAfterwards) {
  lv_pred* p = pred("user", "busy", 0);
  ASSERT_EQ(jit_store(p, lines(p, {"move(x(0), x(1))"}), 0, 0), 1);
  void* first = p->jit_block;
  uint64_t size = block_size(p);
  // Pretends that native code is running, so the replaced block has to wait on the retired list.
  // It is reclaimed only once the depth is back at 0 and the reclaim is called.
  lv_native_depth = 1;
  // A new block replaces the old one while native code may run in it.
  ASSERT_EQ(jit_store(p, lines(p, {"move(x(1), x(2))"}), 0, 0), 1);
  EXPECT_NE(p->jit_block, first);
  EXPECT_EQ(lv_jit_retired_pending(), 1);
  EXPECT_EQ(*static_cast<uint64_t*>(first), size);
  lv_native_depth = 0;
  lv_jit_reclaim_retired();
  EXPECT_EQ(lv_jit_retired_pending(), 0);
  EXPECT_EQ(*static_cast<uint64_t*>(first), 48u);
}

TEST_F(AssemblerTest, StatisticsListInReverseAndCompilationsNest) {
  w->X[0] = terms::var(w);
  lv_term stats = w->X[0];
  ASSERT_EQ(prolog_jit_stats(w), 1);
  std::string text = terms::reader(w).write(stats);
  // Searching backwards from position 0 can match only there, so this tests the prefix; the next
  // check looks for the first counter within the last 60 characters.
  EXPECT_EQ(text.rfind("[jit_compile_pred_exit_count(", 0), 0u) << text;
  EXPECT_NE(text.find("njitted(", text.size() - 60), std::string::npos) << text;
  int entries = 0;
  for (lv_term l = lv_deref(stats); lv_is_list(l); l = lv_deref(lv_list_cells(l)[1])) entries++;
  EXPECT_EQ(entries, LV_JIT_STAT_COUNT);

  // Zeroed so that a nonzero value shows the outermost begin set it. The inner begin and the inner
  // end must leave that time alone, and the outermost end sets it back to 0.
  lv_jit_stats.jit_compile_last_start_time = 0;
  w->X[0] = terms::reader(w).read(":(user, /(f, 1))");
  ASSERT_EQ(prolog_jit_lvti_begin(w), 1);
  uint64_t start = lv_jit_stats.jit_compile_last_start_time;
  EXPECT_NE(start, 0u);
  ASSERT_EQ(prolog_jit_lvti_begin(w), 1);
  EXPECT_EQ(lv_jit_stats.jit_compile_last_start_time, start);
  ASSERT_EQ(prolog_jit_lvti_end(w), 1);
  EXPECT_EQ(lv_jit_stats.jit_compile_last_start_time, start);
  ASSERT_EQ(prolog_jit_lvti_end(w), 1);
  EXPECT_EQ(lv_jit_stats.jit_compile_last_start_time, 0u);
  EXPECT_EQ(lv_jit_stats.jit_compile_pred_entry_count, lv_jit_stats.jit_compile_pred_exit_count);
  // An end without a begin leaves the counts equal.
  ASSERT_EQ(prolog_jit_lvti_end(w), 1);
  EXPECT_EQ(lv_jit_stats.jit_compile_pred_entry_count, lv_jit_stats.jit_compile_pred_exit_count);
}

TEST_F(AssemblerTest, KeysOfTermsAndDumpsOfCodeOnly) {
  terms::reader r(w);
  struct row {
    const char* term;
    bool has_key;
  };
  for (row k : {row{"abc", true}, row{"42", true}, row{"f(a, b)", true}, row{"[a]", false}, row{"_", false},
                row{"1.5", false}, row{"123456789012345678901234567890", false}}) {
    w->X[0] = r.read(k.term);
    w->X[1] = terms::var(w);
    lv_term key = w->X[1];
    ASSERT_EQ(prolog_jit_key_raw(w), k.has_key ? 1 : 0) << k.term;
    if (!k.has_key) continue;
    lv_term t = lv_deref(r.read(k.term));
    // A compound's key is its first cell, the functor word, so the arguments play no part; an atom
    // or small integer is its own key. Lists, variables, floats and big integers have none.
    lv_term expected = lv_is_struct(t) ? lv_struct_cells(t)[0] : t;
    EXPECT_EQ(show(key), show(lv_make_integer(w, static_cast<int64_t>(expected)))) << k.term;
  }

  lv_pred* p = pred("user", "dumped", 0);
  ASSERT_EQ(jit_store(p, lines(p, {"move(x(0), x(1))"}), 0, 0), 1);
  int64_t stack_word = 0;
  struct dump {
    int64_t at, length;
    int result;
  };
  auto block = reinterpret_cast<int64_t>(p->jit_block);
  // The range must lie wholly inside a code block. This block has 48 bytes: 24 + 15 = 39 and 0 +
  // 48 fit, while 40 + 9 = 49 runs one byte over. A stack address and a negative length are
  // refused too.
  for (dump d : {dump{block + 24, 15, 1}, dump{block, 48, 1}, dump{block + 40, 9, 0},
                 dump{reinterpret_cast<int64_t>(&stack_word), 8, 0}, dump{block, -1, 0}}) {
    w->X[0] = terms::small(d.at);
    w->X[1] = terms::small(d.length);
    w->X[2] = atom("x");
    EXPECT_EQ(prolog_jit_disassemble_native_address(w), d.result) << d.at - block << " " << d.length;
  }
  w->X[2] = terms::small(1);
  EXPECT_EQ(prolog_jit_disassemble_native_address(w), 0);
}

}  // namespace

namespace {

TEST_F(AssemblerTest, TheSizeThresholdCountsThePredicatesClauses) {
  assembler::Assembler fact;
  fact.op(LV_OP_PROCEED);
  clauses("three", 0, {&fact, &fact, &fact});
  clauses("two", 0, {&fact, &fact});
  terms::reader r(w);
  // The limit is global, so it is put back at the end for the tests that follow.
  const uint64_t limit = lv_jit_clause_limit;
  lv_jit_clause_limit = 3;
  struct row {
    const char* spec;
    int result;
  };
  // A count equal to the limit already qualifies: three clauses against a limit of 3 give 1, two
  // give 0. An undefined predicate and a term that is no indicator give 0 rather than an error.
  for (row k : {row{":(user, /(three, 0))", 1}, row{":(user, /(two, 0))", 0}, row{":(user, /(none, 0))", 0},
                row{"3", 0}}) {
    w->X[0] = r.read(k.spec);
    EXPECT_EQ(prolog_jit_above_threshold(w), k.result) << k.spec;
  }
  lv_jit_clause_limit = limit;
}

}  // namespace

namespace {

std::vector<std::string> tool_events;
// Writes an event as its number, then name/arity if it carries at least three arguments, then the
// fifth argument if there is one. Shorter records are never read past their count.
void record_event(lvti_record* r, void*) {
  std::string e = std::to_string(r->event);
  if (r->argument_count >= 3)
    e += " " + std::string(reinterpret_cast<const char*>(r->arguments[0])) + "/" + std::to_string(r->arguments[1]);
  if (r->argument_count >= 5) e += " " + std::to_string(r->arguments[4]);
  tool_events.push_back(e);
}

TEST_F(AssemblerTest, TheToolHookHearsOfCodeInstalledDroppedAndOfCompilations) {
  ASSERT_EQ(LV_install_lvti_hook(record_event, nullptr, 0), 0);
  tool_events.clear();
  lv_pred* p = pred("user", "heard", 0);
  ASSERT_EQ(jit_store(p, lines(p, {"move(x(0), x(1))"}), 0, 0), 1);
  lv_clear_definition(p);
  w->X[0] = terms::reader(w).read(":(user, /(heard, 0))");
  prolog_jit_lvti_begin(w);
  prolog_jit_lvti_end(w);
  w->X[0] = atom("heard");  // not an indicator: no event
  prolog_jit_lvti_begin(w);
  prolog_jit_lvti_end(w);
  // The whole list is compared, so a missing, extra or reordered event fails. The last two entries
  // come from the begin and end with a proper indicator; the pair called with a bare atom adds
  // none.
  EXPECT_EQ(tool_events, (std::vector<std::string>{"1 heard/0 24", "2 heard/0 40", "1 heard/0 40", "5 heard/0", "6 heard/0"}));
  EXPECT_EQ(LV_install_lvti_hook(record_event, nullptr, 1), 0);
}

}  // namespace
