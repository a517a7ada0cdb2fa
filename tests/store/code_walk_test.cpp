// Walking code: owners, call sites, clause positions and source lines,
// operand scans, and walks that must not leave their block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "machine/insn_walk.h"
#include "store/code_walk.h"
#include "support/store_fixture.h"

namespace {

using namespace assembler;

// Each test assembles instructions into a real code block and then asks the walker about addresses
// inside it. Labels mark the interesting points, and an address taken with at() is the instruction
// that follows the label. The fixture itself adds only the table of source lines that a clause
// block can carry.
class CodeWalkTest : public StoreTest {
 protected:
  // A side table: its byte size, then the words.
  uint64_t* side_table(std::initializer_list<lv_term> words) {
    // The size word counts itself, hence the extra one: six words give 56 bytes, with 56 in t[0]
    // and the words in t[1] to t[6].
    uint64_t bytes = 8 * (words.size() + 1);
    auto* t = static_cast<uint64_t*>(lv_mem_alloc(bytes, lv_mem_flags(LV_CAT_SOURCE_INFO)));
    t[0] = bytes;
    uint64_t i = 1;
    for (lv_term v : words) t[i++] = v;
    return t;
  }
};

TEST_F(CodeWalkTest, OwnerIsTheEndOfClausePredicate) {
  lv_pred* p = pred("user", "p", 1);
  lv_pred* q = pred("user", "q", 1);
  Assembler a;
  // The calls name q and only END_OF_CLAUSE names p, so a walk that took the predicate of a call
  // for the owner would answer q and fail here. Label k is the return address of the first call.
  a.op(LV_OP_GET_CONSTANT, {X(0), C(atom("a"))})
      .op(LV_OP_INITCALL, {R(0, {{VARIABLE, 0}}), P(q), S(1)})
      .label("k")
      .op(LV_OP_LASTCALL, {R(0, {{VALUE, 0}}), P(q)})
      .label("end")
      .op(LV_OP_END_OF_CLAUSE, {P(p)})
      .label("after");
  a.finish();
  lv_pred* owner = nullptr;
  EXPECT_EQ(lv_code_owner(a.start(), &owner), 1);
  EXPECT_EQ(owner, p);
  EXPECT_EQ(lv_code_owner(a.at("k"), &owner), 1);
  EXPECT_EQ(owner, p);
  const uint32_t* end = nullptr;
  EXPECT_EQ(lv_code_block_owner(a.at("k"), &end), p);
  // The block end lies past the operand of END_OF_CLAUSE, not at its opcode, so it equals the
  // label placed after that instruction.
  EXPECT_EQ(end, a.at("after"));
  // The predicate called before a return address, and after an EXECUTE form.
  EXPECT_EQ(lv_code_pc_owner(a.at("k")), q);
  EXPECT_EQ(lv_code_pc_owner(a.at("end")), q);
  // One word in is an operand of GET_CONSTANT; no call ends there, so there is no called predicate
  // to report.
  EXPECT_EQ(lv_code_pc_owner(a.start() + 1), nullptr);
}

TEST_F(CodeWalkTest, StubsAndForeignAddressesHaveNoOwner) {
  lv_pred* p = pred("user", "p", 0);
  // Starting from p rather than null lets the next check prove that a failed lookup clears the
  // result.
  lv_pred* owner = p;
  EXPECT_EQ(lv_code_owner(lv_fail_code, &owner), 0);
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(lv_code_owner(&p->continue_insn, nullptr), 0);
  EXPECT_EQ(lv_code_owner(lv_code_stub_for_arity(3), nullptr), 0);
  // A local variable gives an address that lies in no code block at all.
  int word = 0;
  EXPECT_EQ(lv_code_owner(&word, nullptr), 0);
  // Straight-line code that ends otherwise than with END_OF_CLAUSE.
  Assembler a;
  a.op(LV_OP_PUT_NIL, {X(0)}).op(LV_OP_EXIT_TOPLEVEL).word(0);
  a.finish();
  EXPECT_EQ(lv_code_owner(a.start(), nullptr), 0);
  // A walk that would leave the block.
  Assembler b;
  // Neither instruction ends the walk, so after the second one only the block's limit can stop it.
  b.op(LV_OP_PUT_NIL, {X(0)}).op(LV_OP_PUT_NIL, {X(1)});
  b.finish();
  EXPECT_EQ(lv_code_owner(b.start(), nullptr), 0);
  // An address inside a word is no instruction.
  lv_code_position at;
  // The cast to char makes the offset count bytes: 2 falls inside the first four-byte word, where
  // no instruction can start.
  EXPECT_EQ(lv_code_owner(reinterpret_cast<const char*>(a.start()) + 2, nullptr), 0);
  EXPECT_EQ(lv_code_owner_info(reinterpret_cast<const char*>(a.start()) + 1, &at), 0);
  EXPECT_EQ(lv_code_block_of(reinterpret_cast<const char*>(a.start()) + 2), nullptr);
  EXPECT_NE(lv_code_block_of(a.start()), nullptr);
}

TEST_F(CodeWalkTest, PositionsCountClausesCallsAndLines) {
  lv_pred* p = pred("user", "p", 1);
  lv_pred* q = pred("user", "q", 1);
  lv_new_clause_list(p, LV_DEF_COMPACTCODE);
  std::vector<Assembler> as(3);
  // The repeated key shows that clauses are numbered per source key, not by place in the list: the
  // third clause is number 2 of f1, and the second is number 1 of f2.
  const char* keys[] = {"f1", "f2", "f1"};
  std::vector<lv_code_block*> blocks;
  for (int i = 0; i < 3; i++) {
    Assembler& a = as[static_cast<size_t>(i)];
    a.op(LV_OP_INITCALL, {R(0, {{VARIABLE, 0}}), P(q), S(1)})
        .label("c1")
        .op(LV_OP_CALL, {R(0, {{VALUE, 0}}), P(q), S(1)})
        .label("c2")
        .op(LV_OP_LASTCALL, {R(0, {{VALUE, 0}}), P(q)})
        .label("c3")
        .op(LV_OP_END_OF_CLAUSE, {P(p)});
    lv_code_block* b = clause(a, keys[i]);
    // Each block gets its own table. After one, two and three calls the expected lines are 11, 12
    // and 13; the clause's start, before any call, expects -1 and not 10.
    b->side_table = side_table({atom("A"), lv_make_small(10), atom("Y"), lv_make_small(11), lv_make_small(12), lv_make_small(13)});
    lv_append_clause(p, b, LV_KEY_NONE, 0);
    blocks.push_back(b);
  }
  // The call count is the number of calls that precede the address, so c1, the return address of
  // the first call, already counts 1.
  struct {
    const char* label;  // null: the clause's first instruction
    int64_t calls, line;
  } cases[] = {{nullptr, 0, -1}, {"c1", 1, 11}, {"c2", 2, 12}, {"c3", 3, 13}};
  for (const auto& c : cases) {
    lv_code_position at;
    const Assembler& a = as[2];
    ASSERT_EQ(lv_code_owner_info(c.label == nullptr ? a.start() : a.at(c.label), &at), 1) << c.label;
    EXPECT_EQ(at.pred, p);
    EXPECT_EQ(at.block, blocks[2]);
    EXPECT_EQ(at.source_key, atom("f1"));
    EXPECT_EQ(at.clause, 2);  // the second clause with source key f1
    EXPECT_EQ(at.calls, c.calls) << (c.label ? c.label : "start");
    EXPECT_EQ(at.line, c.line) << (c.label ? c.label : "start");
  }
  lv_code_position at;
  ASSERT_EQ(lv_code_owner_info(as[1].at("c1"), &at), 1);
  EXPECT_EQ(at.clause, 1);
  // No side table: no lines.
  blocks[0]->side_table = nullptr;
  ASSERT_EQ(lv_code_owner_info(as[0].at("c2"), &at), 1);
  // The count does not depend on the table, so it is still 2 when the line is unknown.
  EXPECT_EQ(at.calls, 2);
  EXPECT_EQ(at.line, -1);
}

TEST_F(CodeWalkTest, PositionsOnlyInStaticClauses) {
  lv_pred* p = pred("user", "p", 0);
  Assembler a;
  a.op(LV_OP_PROCEED).op(LV_OP_END_OF_CLAUSE, {P(p)});
  a.finish();
  lv_code_position at;
  EXPECT_EQ(lv_code_owner_info(a.start(), &at), 0);  // p has no clause list
  lv_new_clause_list(p, LV_DEF_DYNAMIC);
  // The predicate now has a list, but a dynamic one, and this block was never appended to it.
  EXPECT_EQ(lv_code_owner_info(a.start(), &at), 0);
  EXPECT_EQ(lv_code_owner_info(lv_proceed_code, &at), 0);
}

// Code read from outside (a pc given by Prolog code) is walked only within
// its block.
TEST_F(CodeWalkTest, LengthsWithinABlock) {
  Assembler a;
  a.op(LV_OP_PUT_NIL, {X(0)})
      .label("call")
      .op(LV_OP_INITCALL, {R(0, {{VALUE, 1}, {VALUE, 2}}), P(nullptr), S(0)})
      .label("box")
      .op(LV_OP_GET_LARGE_X0, {B({static_cast<uint64_t>(LV_BOX_INT1), 5})})
      .label("end");
  a.finish();
  const uint32_t* end = a.at("end");
  EXPECT_EQ(lv_insn_length_within(a.start(), end), 2u);
  uint64_t call = static_cast<uint64_t>(a.at("box") - a.at("call"));
  EXPECT_EQ(call, 7u);  // opcode, register list of two, predicate, frame size
  EXPECT_EQ(lv_insn_length_within(a.at("call"), end), call);
  EXPECT_EQ(lv_insn_length_within(a.at("call"), a.at("call") + call - 1), 0u);  // runs past
  // The box is the last instruction, so its length must be exactly what is left up to the end.
  EXPECT_EQ(lv_insn_length_within(a.at("box"), end), static_cast<uint64_t>(end - a.at("box")));
  EXPECT_EQ(lv_insn_length_within(a.at("box"), end - 1), 0u);
  // With an empty range not even the opcode lies within the limit, so the answer is 0.
  EXPECT_EQ(lv_insn_length_within(end, end), 0u);
  uint32_t words[4] = {lv_opcode(LV_OP_PUT), 0xFF000000u, 0, 0};  // a huge register list
  EXPECT_EQ(lv_insn_length_within(words, words + 4), 0u);
  // One above a real opcode is not an instruction word; it must give 0 rather than the length of
  // PUT_NIL.
  uint32_t odd[2] = {lv_opcode(LV_OP_PUT_NIL) + 1, 0};
  EXPECT_EQ(lv_insn_length_within(odd, odd + 2), 0u);
  uint32_t box[4] = {lv_opcode(LV_OP_GET_LARGE_X0), 0, 7, 0};  // not a box header
  EXPECT_EQ(lv_insn_length_within(box, box + 4), 0u);
}

// Every instruction whose operands are all of fixed size (zero words stand
// for them) has the length its decoding gives, stepped over within its
// block or not, and none when the block ends one word short.
TEST_F(CodeWalkTest, FixedLengthsAgreeWithDecoding) {
  unsigned checked = 0;
  for (uint32_t n = 0; n < LV_INSN_COUNT; n++) {
    int32_t format = lv_instruction_format_table[n];
    // Formats 72 and 119 are left out by number, whatever their operand letters are.
    if (!lv_format_valid(format) || format == 72 || format == 119) continue;
    std::string letters = lv_format_operands[format];
    if (letters.find_first_of("BRG") != std::string::npos) continue;
    // The initializer sets the opcode and zeroes the other fifteen words, which serve as operands.
    uint32_t words[16] = {lv_opcode(static_cast<lv_insn>(n))};
    lv_decoded_insn d;
    ASSERT_TRUE(lv_insn_decode(words, &d)) << lv_insn_name(words[0]);
    // This must stop the test on failure, since the limits below are formed from the decoded
    // length and have to stay inside the array.
    ASSERT_LT(d.length, 16u);
    EXPECT_EQ(lv_insn_length_within(words, words + 16), d.length) << lv_insn_name(words[0]);
    EXPECT_EQ(lv_insn_length_within(words, words + d.length), d.length) << lv_insn_name(words[0]);
    EXPECT_EQ(lv_insn_length_within(words, words + d.length - 1), 0u) << lv_insn_name(words[0]);
    EXPECT_EQ(lv_insn_length(words), d.length) << lv_insn_name(words[0]);
    checked++;
  }
  // Guards against the loop passing because its filters skipped nearly everything: more than half
  // of the instructions must have been compared.
  EXPECT_GT(checked, LV_INSN_COUNT / 2);
}

// Scan callback: arg is the vector given to the scan, and pairs are appended in visiting order.
// The address of the reference is ignored.
void collect(char kind, const uint32_t*, uint64_t value, void* arg) {
  static_cast<std::vector<std::pair<char, uint64_t>>*>(arg)->push_back({kind, value});
}

TEST_F(CodeWalkTest, ScansVisitPredicatesConstantsAndFunctors) {
  lv_pred* p = pred("user", "p", 0);
  lv_pred* q = pred("user", "q", 1);
  lv_term f = lv_make_functor(atom("f"), 2);
  Assembler a;
  a.op(LV_OP_PUT_CONSTANT, {X(0), C(atom("k"))})
      .op(LV_OP_EQUAL_TO_IMM, {I(3), L("other")})
      .op(LV_OP_PUT_STRUCTURE, {X(0), F(f)})
      .op(LV_OP_EXECUTE, {P(q)})
      .op(LV_OP_END_OF_CLAUSE, {P(p)})
      .label("other")
      .op(LV_OP_PUT_CONSTANT, {X(0), C(atom("z"))})
      .op(LV_OP_EXECUTE, {P(q)})
      .op(LV_OP_END_OF_CLAUSE, {P(p)});
  lv_code_block* b = a.finish();
  std::vector<std::pair<char, uint64_t>> seen;
  // This scan stops at the first END_OF_CLAUSE, so z is not seen. Registers, the immediate 3 and
  // the label are not reported either.
  lv_code_scan_refs(a.start(), collect, &seen);
  std::vector<std::pair<char, uint64_t>> clause = {{'C', atom("k")},
                                                   {'F', f},
                                                   {'P', reinterpret_cast<uint64_t>(q)},
                                                   {'P', reinterpret_cast<uint64_t>(p)}};
  EXPECT_EQ(seen, clause);
  // The callback only appends, so without clearing, the second scan would add to the first one's
  // pairs.
  seen.clear();
  lv_code_scan_block(b, collect, &seen);  // the failure continuation's code too
  clause.push_back({'C', atom("z")});
  clause.push_back({'P', reinterpret_cast<uint64_t>(q)});
  clause.push_back({'P', reinterpret_cast<uint64_t>(p)});
  EXPECT_EQ(seen, clause);
}

TEST_F(CodeWalkTest, KnownPredicates) {
  lv_pred* p = pred("user", "p", 0);
  EXPECT_TRUE(lv_code_known_pred(p));
  EXPECT_FALSE(lv_code_known_pred(nullptr));
  // An address inside a predicate is not that predicate; only its start counts.
  EXPECT_FALSE(lv_code_known_pred(reinterpret_cast<char*>(p) + 8));
  Assembler a;
  a.op(LV_OP_PROCEED);
  a.finish();
  EXPECT_FALSE(lv_code_is_internal_header(a.start()));
  Assembler b;
  b.word(LV_INTERNAL_HEADER_WORD).word(2).word(32).word(lv_opcode(LV_OP_KONTINUE)).word(0).word(0).word(0).word(0);
  b.op(LV_OP_PROCEED);
  b.finish();
  uint32_t* h = const_cast<uint32_t*>(b.start());
  // The header has to hold the address of the instruction after its eight words, here PROCEED,
  // which is known only once the block exists. The 64-bit write fills words 4 and 5.
  lv_code_write64(h + 4, reinterpret_cast<uint64_t>(h + 8));
  EXPECT_TRUE(lv_code_is_internal_header(h));
  // A valid internal header is accepted as a predicate too, although it is no predicate record
  // like p.
  EXPECT_TRUE(lv_code_known_pred(h));
  EXPECT_EQ(lv_code_address_compare(h, h + 1), -1);
  EXPECT_EQ(lv_code_address_compare(h + 1, h), 1);
  EXPECT_EQ(lv_code_address_compare(h, h), 0);
}

}  // namespace
