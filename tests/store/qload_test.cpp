// The quick-load reader: round trips of assembled code through the test
// writer, internal predicates that run, terms with atoms, functors, big
// integers and floats, registers, $qread, boot loading, and a table of
// malformed files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/atom_gc.h"
#include "core/atoms.h"
#include "core/builtins.h"
#include "core/errors.h"
#include "core/gc.h"
#include "core/numbers.h"
#include "core/predefined_atoms.h"
#include "core/stack_shift.h"
#include "machine/bignum.h"
#include "store/clause_list.h"
#include "store/code_walk.h"
#include "store/qload.h"
#include "support/emulator_fixture.h"
#include "support/ql_writer.h"
#include "lvio/initialize.h"
#include "streams/stream_api.h"
#include "support/temp_files.h"
#include "support/terms.h"

namespace {

using namespace assembler;
using qlw::QlWriter;

// The fixture shared by these tests. Each test writes items with QlWriter, opens them as an
// in-memory stream and reads them through lv_qload_items, which gives 1 for a term, 0 for an empty
// file and -1 for a fault whose text is in lv_qload_error(). Registers live in a table that
// outlasts a single read, so a test can set one in a first file and use it in a second.
class QloadTest : public EmulatorTest {
 protected:
  void SetUp() override {
    EmulatorTest::SetUp();
    ASSERT_EQ(lvio_initialize(nullptr, nullptr, nullptr, 0), 0);
    lv_builtin_table store = lv_store_builtins();
    // The low eight bits of a record's flags are handed to c_pred as the arity. Without these
    // predicates $qread could not be looked up and boot directives such as $define_predicate would
    // have nothing to run.
    for (size_t i = 0; i < store.count; i++)
      c_pred(store.records[i].name, store.records[i].flags & 0xFF, store.records[i].function, "prolog");
    // The test begins with a register table of its own. Some tests push further tables or pop this
    // one.
    lv_qload_push_registers();
  }
  void TearDown() override {
    // Streams go first, then the register tables, and the stream library last. The pop is a loop
    // rather than a single call because a test may leave more than one table, or none, behind.
    for (lv_stream* s : streams_) LV_fclose(s, 1);
    while (lv_qload_have_registers()) lv_qload_pop_registers();
    EXPECT_EQ(lvio_initialize(nullptr, nullptr, nullptr, 1), 0);
    EmulatorTest::TearDown();
  }

  // The fixture owns the stream, so callers must not close it. EXPECT is used because ASSERT
  // returns without a value and cannot stand in a function that returns one.
  lv_stream* stream(const std::string& bytes) {
    lv_stream* s = nullptr;
    EXPECT_EQ(lv_open_memory_input(bytes.data(), bytes.size(), "test.ql", &s), 0);
    streams_.push_back(s);
    return s;
  }

  // Reads one term of the bytes.
  int read(const std::string& bytes, lv_term* out) { return lv_qload_items(w, stream(bytes), LV_ATOM_NIL, out, 0); }

  // A block is returned as a small integer holding its address divided by 8, so a reference of
  // 0x1000 stands for address 0x8000. The caller must know that the term is a small integer first.
  lv_code_block* block_of(lv_term ref) {
    return reinterpret_cast<lv_code_block*>(static_cast<uintptr_t>(lv_small_value(ref)) * 8);
  }

  // The words of two blocks compared: 64-bit words that are addresses
  // inside the first block must be the same addresses inside the second.
  static void expect_same_code(lv_code_block* expected, lv_code_block* loaded) {
    // The sizes have to agree before the loop, because its bound comes from the first block and is
    // also used to index the second. A failed ASSERT leaves this function but not the test that
    // called it.
    ASSERT_EQ(lv_code_block_size(expected), lv_code_block_size(loaded));
    const uint32_t* e = lv_code_block_code(expected);
    const uint32_t* l = lv_code_block_code(loaded);
    // The block size is in bytes and includes the header, so the header is taken off before
    // dividing by the four bytes of a word.
    uint64_t words = (lv_code_block_size(expected) - sizeof(lv_code_block)) / 4;
    uint64_t e_start = reinterpret_cast<uint64_t>(e), e_end = e_start + 4 * words;
    for (uint64_t i = 0; i < words; i++) {
      // Addresses are looked for at even words, where the 64-bit operands sit, and only where a
      // second word is left to read. An odd last word is compared as a plain word.
      if (i % 2 == 0 && i + 1 < words) {
        uint64_t v = lv_code_read64(e + i);
        if (v >= e_start && v < e_end) {
          // The two blocks lie at different places, so an address is compared by its distance from
          // the start of the code: e_start + 16 in the first block must be the start of the second
          // block's code plus 16.
          EXPECT_EQ(lv_code_read64(l + i), v - e_start + reinterpret_cast<uint64_t>(l)) << "address at word " << i;
          // Steps over the upper half of the address; together with the loop's own increment this
          // moves on by two words.
          i++;
          continue;
        }
      }
      EXPECT_EQ(l[i], e[i]) << "word " << i;
    }
  }

  // Gives the atom's term, for comparing with what was read. qlw::atom, in contrast, describes an
  // atom for the writer to put in a file.
  lv_term atom(const char* text) { return StoreTest::atom(text); }

  std::vector<lv_stream*> streams_;
};

// Operands for an instruction from its format.
std::vector<Operand> operands_for(lv_insn n, lv_term constant, lv_term functor, const lv_pred* p) {
  // The format string has one letter per operand, and the operands are pushed in that order. The
  // assembler that takes them must define the label "end", since 'L' refers to it.
  std::vector<Operand> ops;
  for (const char* k = lv_format_operands[lv_instruction_format_table[n]]; *k != '\0'; k++) {
    switch (*k) {
      // A padding word has no operand to supply; the fuzzer further down counts one word for it
      // and writes no token.
      case 'p': break;
      case 'X': ops.push_back(X(3)); break;
      case 'Y': ops.push_back(Y(2)); break;
      case 'S': ops.push_back(S(4)); break;
      case 'N': ops.push_back(N(7)); break;
      case 'C': ops.push_back(C(constant)); break;
      case 'F': ops.push_back(F(functor)); break;
      case 'P': ops.push_back(P(p)); break;
      case 'L': ops.push_back(L("end")); break;
      // 300 lies above 255, the highest register refused for a spill. -12345678901 does not fit in
      // 32 bits, so both halves of the 64-bit operand carry something to compare.
      case 'I':
        // Spilled registers and heap checks are held to their bounds; other
        // immediates are any integer.
        if (n == LV_OP_SPILL || n == LV_OP_SPILLQ || n == LV_OP_UNSPILL || n == LV_OP_UNSPILLQ)
          ops.push_back(I(300));
        else if (n == LV_OP_CHECK_HEAP || n == LV_OP_CHECK_HEAPQ)
          ops.push_back(I(2000));
        else
          ops.push_back(I(-12345678901));
        break;
      // The words after the header are low first: 5 + 2^63 * 2^64.
      case 'B': ops.push_back(B({lv_box_header(2, false), 5, uint64_t{1} << 63})); break;  // 2^127 + 5
      // A list that starts at register 2 and has four entries, so registers 2 to 5 are covered,
      // with one entry of each kind.
      case 'R': ops.push_back(R(2, {{VALUE, 1}, {VARIABLE, 2}, {UNSAFE_VALUE, 3}, {VOID, 0}})); break;
      case 'G': ops.push_back(G({{1, 2}, {3, 4}})); break;
    }
  }
  return ops;
}

// Tells whether the round trip may include an instruction. It has to agree with what the loader
// refuses: an instruction wrongly admitted here makes the whole block a fault, and one wrongly
// left out goes untested or trips the check of the formats seen.
bool loadable(lv_insn n) {
  for (const char* k = lv_format_operands[lv_instruction_format_table[n]]; *k != '\0'; k++)
    if (*k == 'A') return false;
  // These are excluded by number although their format has no 'A'. TRY words reach a block through
  // entry records and NOPs through nop(), so neither is lost to the test.
  switch (n) {
    case LV_OP_KONTINUE: case LV_OP_SWITCH_ON_PRED: case LV_OP_EXIT_TOPLEVEL: case LV_OP_RETRY_INSTANCE:
    case LV_OP_RESTORE_OPERANDS_PROGRESS: case LV_OP_RESTORE_CALLER_PROGRESS: case LV_OP_TRY: case LV_OP_NOP:
      return false;
    default:
      // Excludes the run of instructions from OPEN_FOREIGN_CALLQ to RECEIVE_CODES, both ends
      // included. The test relies on the numeric order of the enumeration, so an instruction
      // inserted in that run is excluded too.
      return n < LV_OP_OPEN_FOREIGN_CALLQ || n > LV_OP_RECEIVE_CODES;
  }
}

TEST_F(QloadTest, EveryOperandFormatRoundTrips) {
  lv_term constant = atom("constant");
  lv_term functor = lv_make_functor(atom("f"), 2);
  lv_pred* callee = pred("other", "callee", 2);
  Assembler a;
  // Every loadable instruction, at both word parities, so that the plain
  // and the Q form of each format are written.
  std::vector<bool> format_seen(LV_FORMAT_COUNT, false);
  for (uint32_t n = 0; n < LV_INSN_COUNT; n++) {
    lv_insn insn = static_cast<lv_insn>(n);
    if (!loadable(insn)) continue;
    // Remembers which formats were written, so that the loop below can tell a format that is
    // refused on purpose from one that was missed.
    format_seen[lv_instruction_format_table[n]] = true;
    a.op(insn, operands_for(insn, constant, functor, callee));
    // A one-word PROCEED is put in when the next word is even, so the second copy starts at an odd
    // word. A 64-bit operand must then be padded differently if the first copy began at an even
    // one.
    if (a.size() % 2 == 0) a.op(LV_OP_PROCEED);
    a.op(insn, operands_for(insn, constant, functor, callee));
  }
  // Constants of every kind, a float box and a NOP.
  a.op(LV_OP_PUT_CONSTANT, {X(0), C(lv_make_small(-42))})
      .op(LV_OP_PUT_CONSTANT, {X(1), C(LV_ATOM_NIL)})
      .op(LV_OP_PUT_LARGE, {X(2), B({LV_BOX_FLOAT, lv_canonical_float_bits(0.1)})})
      .nop(1)
      .op(LV_OP_GET_LARGE_X0, {B({LV_BOX_FLOAT, lv_canonical_float_bits(-1.5e300)})})
      .nop(1)
      .op(LV_OP_UNIFY_LARGE, {B({lv_box_header(1, false), uint64_t{1} << 62})})
      .nop(3)
      .label("end")
      .op(LV_OP_PROCEED);
  for (int32_t f = 0; f < static_cast<int32_t>(LV_FORMAT_COUNT); f++) {
    if (!lv_format_valid(f)) continue;
    // The valid formats that no loadable instruction uses. The comparison works both ways: a
    // format missing from the block and a listed format that turns up in it both fail.
    bool refused = f == 21 || f == 22 || f == 26 || f == 27 || f == 35 || f == 65 || f == 72 || f == 119;
    EXPECT_EQ(format_seen[f], !refused) << "format " << f;
  }
  lv_code_block* assembled = a.finish(false);
  lv_code_reset_entries(assembled);

  // code() writes the block's items and returns the register that will hold the block; end()
  // closes the term and makes that register's value the result of the read.
  QlWriter q;
  int64_t r = q.code(a);
  q.end(r);
  lv_term ref = 0;
  ASSERT_EQ(read(q.bytes(), &ref), 1) << lv_qload_error();
  ASSERT_TRUE(lv_is_small(ref));
  lv_code_block* loaded = block_of(ref);
  // Looking the block up by its own address shows that the loader registered it.
  EXPECT_EQ(lv_find_code_block(loaded), loaded);
  // read() passes [] as the source, and the block takes its key from there.
  EXPECT_EQ(loaded->source_key, LV_ATOM_NIL);
  expect_same_code(assembled, loaded);
  lv_code_block_free(assembled);
}

// A predicate whose clause calls an internal predicate of two clauses in
// the same block: the header, then a try record for each clause.
Assembler two_clause_internal(lv_term a_atom, lv_term b_atom) {
  Assembler a;
  // EXECUTE takes four words, so the header starts at word 4. The header and the two records take
  // eight words each. The last argument of the first entry, 7, moves its target from the label
  // "first" to the last word of that record, where the TRY word is.
  a.op(LV_OP_EXECUTE, {P("internal")})
      .label("internal")
      .entry(1, "first", 1, 7)
      .label("first")
      .entry(0, "clause1", 1)
      .entry(0, "clause2", 1)
      .label("clause1")
      .op(LV_OP_GET_CONSTANT, {X(0), C(a_atom)})
      .op(LV_OP_PROCEED)
      .label("clause2")
      .op(LV_OP_GET_CONSTANT, {X(0), C(b_atom)})
      .op(LV_OP_PROCEED);
  return a;
}

TEST_F(QloadTest, AnInternalPredicateWithTryRecordsRuns) {
  Assembler a = two_clause_internal(atom("a"), atom("b"));
  lv_code_block* assembled = a.finish(false);
  lv_code_reset_entries(assembled);
  QlWriter q;
  q.end(q.code(a));
  lv_term ref = 0;
  ASSERT_EQ(read(q.bytes(), &ref), 1) << lv_qload_error();
  lv_code_block* loaded = block_of(ref);
  expect_same_code(assembled, loaded);
  lv_code_block_free(assembled);
  // The header is intact and its target is the first record's TRY word.
  const uint32_t* code = lv_code_block_code(loaded);
  // The header follows the four words of EXECUTE: the opcode, a padding word and the 64-bit
  // address.
  const auto* header = reinterpret_cast<const lv_internal_entry*>(code + 4);
  EXPECT_EQ(header->marker, LV_INTERNAL_HEADER_WORD);
  EXPECT_EQ(header->arity, 1u);
  // Word 4 is the header, 8 words further is the first record, and 7 more is its TRY word, so the
  // target is word 19.
  EXPECT_EQ(header->first_entry, code + 4 + 8 + 7);

  lv_pred* p = pred("user", "choose", 1);
  lv_new_clause_list(p, LV_DEF_COMPACTCODE);
  lv_append_clause(p, loaded, LV_KEY_NONE, 0);
  lv_term x = terms::var(w);
  // The call runs EXECUTE into the internal predicate, whose first record tries clause1 and binds
  // x to a. The first redo() takes the second record and gives b; after that no clause is left and
  // redo() gives 0.
  ASSERT_EQ(call(p, {x}), 1);
  EXPECT_EQ(lv_deref(x), atom("a"));
  ASSERT_EQ(redo(), 1);
  EXPECT_EQ(lv_deref(x), atom("b"));
  EXPECT_EQ(redo(), 0);
}

TEST_F(QloadTest, TermsHoldAtomsFunctorsBigIntegersAndFloats) {
  QlWriter q;
  // Eight arguments, so that argument i can be checked in cell i below. var(1) occurs twice and
  // must become one variable, while var(2) is a different one, the open tail of the list.
  q.term(qlw::fn("data", {qlw::atom("hello world"), qlw::fn("f", {qlw::var(1), qlw::var(1)}),
                          qlw::big("-123456789012345678901234567890"), qlw::big("1152921504606846975"),
                          qlw::big("000000000042"), qlw::flt("2.5e-300"), qlw::flt("0.1"),
                          qlw::list({qlw::small(1), qlw::small(-2)}, qlw::var(2))}));
  lv_term t = 0;
  ASSERT_EQ(read(q.bytes(), &t), 1) << lv_qload_error();
  ASSERT_TRUE(lv_is_struct(t));
  lv_term* c = lv_struct_cells(t);
  EXPECT_EQ(c[0], lv_make_functor(atom("data"), 8));
  EXPECT_EQ(lv_deref(c[1]), atom("hello world"));
  lv_term f = lv_deref(c[2]);
  EXPECT_EQ(lv_struct_cells(f)[0], lv_make_functor(atom("f"), 2));
  EXPECT_TRUE(lv_is_ref(lv_deref(lv_struct_cells(f)[1])));
  // Both arguments of f/2 lead to the same cell, which shows that the shared variable was not read
  // as two.
  EXPECT_EQ(lv_deref(lv_struct_cells(f)[1]), lv_deref(lv_struct_cells(f)[2]));
  // The value lies far outside the small integers, so it stays a box; printing it in base 10
  // checks its sign and its words at once.
  lv_term big = lv_deref(c[3]);
  ASSERT_TRUE(lv_is_integer_box(big));
  char* text = lv_bignum_to_text(lv_struct_cells(big), 10, 0);
  EXPECT_STREQ(text, "-123456789012345678901234567890");
  LV_free(text);
  // 1152921504606846975 is 2^60 - 1, the largest small integer. It is written as a big integer but
  // must come back as a small one, because a number has a single form and terms are compared by
  // it.
  EXPECT_EQ(lv_deref(c[4]), lv_make_small(1152921504606846975));
  // The ten leading zeros do not count towards the size: twelve digits are written and the value
  // is 42.
  EXPECT_EQ(lv_deref(c[5]), lv_make_small(42));
  // Exact comparison is right here: decimal text read correctly gives the same double as the
  // literal in this source.
  EXPECT_EQ(lv_float_value(lv_deref(c[6])), 2.5e-300);
  EXPECT_EQ(lv_float_value(lv_deref(c[7])), 0.1);
  EXPECT_EQ(terms::show(c[8]), "[1,-2|_]");
}

TEST_F(QloadTest, IntegerItemsTakeTheirOneForm) {
  // The rows sit on both sides of the limits. 2^60 - 1 is small and 2^60 is boxed; -2^60 is small
  // and -2^60 - 1 is boxed. 2^64 needs more than one word, and the shorter rows have nine and ten
  // digits.
  struct Case {
    const char* digits;
    bool boxed;
  } cases[] = {{"123456789", false},           {"-999999999", false},
               {"1234567890", false},          {"1152921504606846975", false},
               {"1152921504606846976", true},  {"-1152921504606846976", false},
               {"-1152921504606846977", true}, {"18446744073709551616", true},
               {"-0", false}};
  for (const Case& k : cases) {
    QlWriter q;
    q.heap(8).integer(0, k.digits).end(0);
    lv_term t = 0;
    ASSERT_EQ(read(q.bytes(), &t), 1) << k.digits << ": " << lv_qload_error();
    EXPECT_EQ(lv_is_box(t), k.boxed) << k.digits;
    // A small integer has no cells to print from, so it leaves text null and is converted from its
    // value instead. The boxed text is allocated by the library and released with LV_free.
    char* text = lv_is_small(t) ? nullptr : lv_bignum_to_text(lv_struct_cells(t), 10, 0);
    std::string value = text != nullptr ? text : std::to_string(lv_small_value(t));
    if (text != nullptr) LV_free(text);
    // Minus zero has no form of its own and must read as 0.
    std::string expected = std::string(k.digits) == "-0" ? "0" : k.digits;
    EXPECT_EQ(value, expected);
  }
}

TEST_F(QloadTest, LargeOperandsAreLoadedAndRun) {
  // A clause that checks its two arguments against a big integer and a float,
  // and one whose small 'L' value becomes a constant.
  lv_term big_box[8];
  ASSERT_EQ(lv_bignum_from_text("-98765432109876543210987654321", big_box, big_box + 8, 10, 0), 0);
  // The magnitude is about 9.9 * 10^28, between 2^64 and 2^128, so it takes two words. The code
  // below depends on this when it copies a header and two words.
  ASSERT_EQ(big_box[0], LV_BOX_INT2);
  Assembler a;
  a.op(LV_OP_GET_LARGE, {X(0), B({big_box[0], big_box[1], big_box[2]})})
      .op(LV_OP_GET_LARGE, {X(1), B({LV_BOX_FLOAT, lv_canonical_float_bits(3.25)})})
      .nop(1)
      .op(LV_OP_PROCEED);
  QlWriter q;
  q.end(q.code(a));
  lv_term ref = 0;
  ASSERT_EQ(read(q.bytes(), &ref), 1) << lv_qload_error();
  lv_code_block* assembled = a.finish(false);
  expect_same_code(assembled, block_of(ref));
  lv_code_block_free(assembled);
  lv_pred* p = pred("user", "numbers", 2);
  lv_new_clause_list(p, LV_DEF_COMPACTCODE);
  lv_append_clause(p, block_of(ref), LV_KEY_NONE, 0);
  // Builds the first argument by hand: the header, the two value words and the header again as the
  // closing cell, four cells in all. H is moved past them before lv_make_float_box puts the next
  // box on the heap.
  lv_term* h = w->H;
  for (int i = 0; i < 3; i++) h[i] = big_box[i];
  h[3] = big_box[0];
  w->H = h + 4;
  lv_term big = lv_make_struct(h);
  // Both arguments match the operands. In the next call the integer is unchanged, so the failure
  // comes from 3.5 not being 3.25.
  EXPECT_EQ(call(p, {big, lv_make_float_box(w, 3.25)}), 1);
  EXPECT_EQ(call(p, {big, lv_make_float_box(w, 3.5)}), 0);

  // 'L' of a value that fits a small integer: the constant form and a NOP.
  QlWriter s;
  // The tokens are written by hand to put a value that fits a small integer under 'L'. The block
  // size counts 16-bit units, so 24 means twelve words.
  int64_t r = s.fresh();
  s.block(r, 24).byte('O').number(LV_OP_PUT_LARGE).byte('X').number(1).byte('L').text("-7");
  s.byte('O').number(LV_OP_FIRST_LARGEQ).byte('L').text("99").byte(0).end(r);
  ASSERT_EQ(read(s.bytes(), &ref), 1) << lv_qload_error();
  Assembler expected;
  // The expected forms differ: PUT_CONSTANT holds the tagged term for -7, while FIRST_CONSTANTQ
  // holds the plain integer 99. The NOPs fill what the shorter instructions leave over, so the
  // block keeps its size.
  expected.op(LV_OP_PUT_CONSTANT, {X(1), C(lv_make_small(-7))}).nop(1).op(LV_OP_FIRST_CONSTANTQ, {I(99)}).nop(1);
  lv_code_block* e = expected.finish(false);
  expect_same_code(e, block_of(ref));
  lv_code_block_free(e);
}

TEST_F(QloadTest, RegistersGrowBothHalves) {
  int64_t low = 0, size = 0;
  QlWriter q;
  // The two ends of the first table, which runs from -1024 to 1023. Using both must not make it
  // grow, as the bounds below show.
  q.small(-1024, 1).small(1023, 2).push(-1024);
  q.end(1023);
  lv_term t = 0;
  ASSERT_EQ(read(q.bytes(), &t), 1) << lv_qload_error();
  lv_qload_register_bounds(&low, &size);
  EXPECT_EQ(low, 1024);
  EXPECT_EQ(size, 2048);
  QlWriter g;
  // 1024 is one past the upper end, so both halves double and the range becomes -2048 to 2047.
  // Reading register -1024 afterwards shows that the old values moved to their new places.
  g.small(1024, 3).end(-1024);
  ASSERT_EQ(read(g.bytes(), &t), 1) << lv_qload_error();
  EXPECT_EQ(t, lv_make_small(1));
  lv_qload_register_bounds(&low, &size);
  EXPECT_EQ(low, 2048);
  EXPECT_EQ(size, 4096);
  QlWriter n;
  // This time the growth starts from the lower end: -2049 is one below -2048, and the size goes
  // from 4096 to 8192. Register 1024 still holds its 3.
  n.small(-2049, 4).end(1024);
  ASSERT_EQ(read(n.bytes(), &t), 1) << lv_qload_error();
  EXPECT_EQ(t, lv_make_small(3));
  lv_qload_register_bounds(&low, &size);
  EXPECT_EQ(size, 8192);
  // A pushed table is fresh; popping gives the old one back.
  lv_qload_push_registers();
  EXPECT_EQ(read(QlWriter().end(1024).bytes(), &t), -1);
  lv_qload_pop_registers();
  ASSERT_EQ(read(QlWriter().end(1024).bytes(), &t), 1);
  EXPECT_EQ(t, lv_make_small(3));
}

// Heap words in registers end with their term, also after the table grew
// under them; atomic registers stay for the terms after.
TEST_F(QloadTest, HeapRegistersEndWithTheirTerm) {
  lv_term t = 0;
  QlWriter q;
  // Register 900 is set while the table still ends at 1023; register -3000 then makes it grow. The
  // clean-up at the end of the term must therefore find 900 in the table's new place. The two
  // pushes fill the list cell that register 40 points to.
  q.heap(8).small(5, 7).var(900).var(-3000).list_cell(40).push(900).push(-3000);
  q.end(40);
  ASSERT_EQ(read(q.bytes(), &t), 1) << lv_qload_error();
  // These three registers pointed to heap cells of the finished term. If they survived, a later
  // term could refer to cells that are gone or have moved.
  for (int64_t r : {900, -3000, 40}) {
    EXPECT_EQ(read(QlWriter().end(r).bytes(), &t), -1) << r;
    EXPECT_NE(std::strstr(lv_qload_error(), ("register " + std::to_string(r) + " is not set").c_str()), nullptr)
        << lv_qload_error();
  }
  ASSERT_EQ(read(QlWriter().end(5).bytes(), &t), 1) << lv_qload_error();
  EXPECT_EQ(t, lv_make_small(7));
}

TEST_F(QloadTest, QreadReadsTermsUntilTheEnd) {
  QlWriter q;
  q.term(qlw::fn("first", {qlw::small(1)}));
  q.term(qlw::atom("second"));
  // One stream serves the three calls, and each goes on where the one before it stopped.
  lv_stream* s = stream(q.bytes());
  lv_pred* qread = lv_lookup_predicate(lv_prolog_module(), atom("$qread"), 3, LV_LOOKUP_FIND);
  ASSERT_NE(qread, nullptr);
  lv_term t1 = terms::var(w);
  ASSERT_EQ(call(qread, {lv_stream_term(s), atom("src"), t1}), 1);
  // terms::show prints an atom as the letter a and its index, so the expected text is built from
  // the index of "first".
  EXPECT_EQ(terms::show(t1), "a" + std::to_string(lv_atom_index(atom("first"))) + "(1)");
  lv_term t2 = terms::var(w);
  ASSERT_EQ(call(qread, {lv_stream_term(s), atom("src"), t2}), 1);
  EXPECT_EQ(lv_deref(t2), atom("second"));
  lv_term t3 = terms::var(w);
  ASSERT_EQ(call(qread, {lv_stream_term(s), atom("src"), t3}), 1);
  // The end of the file is not a failure: the call succeeds and gives the integer -1.
  EXPECT_EQ(lv_deref(t3), lv_make_small(-1));
  // Not a stream: $qread fails.
  EXPECT_EQ(call(qread, {atom("nostream"), atom("src"), terms::var(w)}), 0);
}

TEST_F(QloadTest, BlocksTakeTheSourceOfTheRead) {
  Assembler a;
  a.op(LV_OP_PROCEED);
  QlWriter q;
  q.end(q.code(a));
  lv_term ref = 0;
  // Called directly rather than through read(), which would pass [] as the source.
  ASSERT_EQ(lv_qload_items(w, stream(q.bytes()), atom("file.pl"), &ref, 0), 1);
  EXPECT_EQ(block_of(ref)->source_key, atom("file.pl"));
  EXPECT_EQ(block_of(ref)->source, atom("file.pl"));
}

// A boot file: predicates defined and clauses added by directives, with
// their code blocks in the same terms; then the completeness mark.
std::string boot_file(const Assembler& clause, bool complete) {
  QlWriter q;
  q.term(qlw::fn("$define_predicate", {qlw::fn(":", {qlw::atom("user"), qlw::fn("/", {qlw::atom("choose"), qlw::small(1)})}),
                                       qlw::atom("compactcode")}));
  // The block's items come before the second term's own, and qlw::reg then refers to the register
  // that holds the block. The reference is a small integer, so it is an ordinary argument of the
  // directive.
  int64_t block = q.code(clause);
  q.term(qlw::fn("$compiled_clause",
                 {qlw::fn(":", {qlw::atom("user"), qlw::fn("/", {qlw::atom("choose"), qlw::small(1)})}), qlw::reg(block),
                  qlw::var(0), qlw::fn("info", {qlw::small(31), qlw::small(0)})}));
  if (complete) q.complete();
  return q.bytes();
}

TEST_F(QloadTest, BootLoadingRunsDirectivesAndChecksCompleteness) {
  Assembler clause = two_clause_internal(atom("a"), atom("b"));
  // The loader fills in this report while it runs the terms of the file as directives; it is used
  // again for each of the files below.
  lv_qload_boot_report report{};
  // The heap top saved in the newest choice point. Boot loading must come back to it, so that what
  // the directives built does not pile up on the heap.
  lv_term* top = reinterpret_cast<lv_term*>(w->B[LV_CP_H]);
  ASSERT_EQ(lv_qload_boot_stream(w, stream(boot_file(clause, true)), &report), 0) << lv_qload_error();
  // The three terms are $define_predicate, $compiled_clause and the completeness mark, which is
  // itself run as a directive.
  EXPECT_EQ(report.terms, 3u);
  EXPECT_EQ(report.directives_run, 3u);
  EXPECT_TRUE(report.complete);
  EXPECT_EQ(w->H, top);
  lv_pred* p = lv_lookup_predicate(find_module(atom("user"), 0), atom("choose"), 1, LV_LOOKUP_FIND);
  ASSERT_NE(p, nullptr);
  lv_term x = terms::var(w);
  ASSERT_EQ(call(p, {x}), 1);
  EXPECT_EQ(lv_deref(x), atom("a"));

  // Without the mark, a failing directive, and a term that cannot run.
  testing::internal::CaptureStderr();
  EXPECT_EQ(lv_qload_boot_stream(w, stream(boot_file(clause, false)), &report), -1);
  EXPECT_FALSE(report.complete);
  QlWriter bad;
  // 3 is not a predicate specification, so this directive fails. Loading goes on after it: the
  // next term is still reached, and so is the mark.
  bad.term(qlw::fn("$define_predicate", {qlw::small(3), qlw::atom("compactcode")}));
  bad.term(qlw::fn("not_a_builtin", {qlw::small(1)}));
  bad.complete();
  EXPECT_EQ(lv_qload_boot_stream(w, stream(bad.bytes()), &report), -1);
  // A failed directive and a term that is no C predicate are counted apart. The file is complete
  // all the same, and yet the result is -1, so a caller needs more than the complete flag.
  EXPECT_EQ(report.failed, 1u);
  EXPECT_EQ(report.not_run, 1u);
  EXPECT_TRUE(report.complete);
  // A fault ends the file.
  EXPECT_EQ(lv_qload_boot_stream(w, stream(QlWriter().end(5).bytes()), &report), -1);
  EXPECT_TRUE(report.read_error);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("ends without '$ql_complete'"), std::string::npos) << messages;
  EXPECT_NE(messages.find("directive '$define_predicate'/2 failed"), std::string::npos) << messages;
  EXPECT_NE(messages.find("'not_a_builtin'/1 is not a predicate of prolog defined in C"), std::string::npos) << messages;
  EXPECT_NE(messages.find("register 5 is not set (test.ql, offset 0)"), std::string::npos) << messages;
}

// A directive that raises an error while no error handler exists.
int raises(lv_worker* w) {
  // The error is made pending first and then raised in the name of raises/0. No error handler is
  // defined here, so nothing in Prolog can take it.
  lv_set_pending_error(5, "raised on purpose", LV_ATOM_NIL);
  return lv_raise_builtin_error(w, LV_ATOM_PROLOG, lv_atom_from_text("raises", LV_ATOM_FIND_OR_CREATE), 0, 0);
}

TEST_F(QloadTest, BootDirectivesThatRaiseAreReported) {
  // The directive has to be registered in module prolog as a C predicate, or it would be counted
  // as not run instead of failing.
  c_pred("raises", 0, raises, "prolog");
  QlWriter q;
  q.term(qlw::atom("raises")).complete();
  lv_qload_boot_report report{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(lv_qload_boot_stream(w, stream(q.bytes()), &report), -1);
  std::string messages = testing::internal::GetCapturedStderr();
  // An error counts as a failed directive and does not stop the file, because the mark after it is
  // still seen.
  EXPECT_EQ(report.failed, 1u);
  EXPECT_TRUE(report.complete);
  EXPECT_NE(messages.find("raised an error"), std::string::npos) << messages;
}

TEST_F(QloadTest, BootLoadingReadsTheFileAndItsPatchFile) {
  TempFiles dir;
  Assembler clause = two_clause_internal(atom("a"), atom("b"));
  // Only the path of lvds.ql is passed to lv_qload_boot; it finds the patch file beside it by the
  // extra p before the extension.
  dir.file("lvds.ql", boot_file(clause, true));
  QlWriter patch;
  patch.term(qlw::fn("$define_predicate", {qlw::fn(":", {qlw::atom("user"), qlw::fn("/", {qlw::atom("patched"), qlw::small(0)})}),
                                           qlw::atom("compactcode")}));
  patch.complete();
  dir.file("lvdsp.ql", patch.bytes());
  EXPECT_EQ(lv_qload_boot(w, dir.path("lvds.ql").c_str()), 0);
  EXPECT_EQ(lv_typein_module(), find_module(atom("user"), 0));
  lv_module* user = find_module(atom("user"), 0);
  EXPECT_NE(lv_lookup_predicate(user, atom("choose"), 1, LV_LOOKUP_FIND), nullptr);
  // patched/0 is defined in the patch file alone, so finding it proves that the second file was
  // loaded.
  lv_pred* patched = lv_lookup_predicate(user, atom("patched"), 0, LV_LOOKUP_FIND);
  ASSERT_NE(patched, nullptr);
  EXPECT_EQ(lv_definition_type(patched), LV_DEF_COMPACTCODE);
  testing::internal::CaptureStderr();
  EXPECT_EQ(lv_qload_boot(w, dir.path("absent.ql").c_str()), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be opened"), std::string::npos);
}

TEST_F(QloadTest, CompletenessFollowsTheLastTerm) {
  EXPECT_FALSE(lv_qload_file_complete());
  // Sets the flag by hand. The read that follows must clear it, since a file counts as complete
  // only when the mark is the last term read.
  EXPECT_EQ(prolog_ql_complete(w), 1);
  EXPECT_TRUE(lv_qload_file_complete());
  lv_term t = 0;
  ASSERT_EQ(read(QlWriter().small(0, 1).end(0).bytes(), &t), 1);
  EXPECT_FALSE(lv_qload_file_complete());
  // Pops the fixture's own table. Without a table there is nowhere to keep the flag and the
  // predicate fails; TearDown copes with having none left to pop.
  lv_qload_pop_registers();
  EXPECT_EQ(prolog_ql_complete(w), 0);
}

// Item 64 inside a term whose cells are already on the heap: the stacks are
// moved (or collected) and the term built so far comes through.
TEST_F(QloadTest, AHeapOverflowInsideATermKeepsItsCells) {
  // The first round makes the stacks move and the second makes the heap be collected. Both must
  // correct the register that holds the part already built.
  for (int collect = 0; collect < 2; collect++) {
    QlWriter q;
    // build() writes the items of f/4 without ending the term, so its cells are on the heap when
    // the reservation of 5000 follows.
    int64_t part = q.build(qlw::fn("f", {qlw::flt("1.5"), qlw::var(0), qlw::big("123456789012345678901234567890"),
                                         qlw::list({qlw::atom("x")})}));
    q.heap(5000);
    int64_t g = q.fresh(), name = q.fresh(), r = q.fresh();
    q.atom(name, "g").functor(g, name, 2).structure(r).push(g).push(part).push(part).end(r);
    lv_shift_set_always_move(collect == 0 ? 1 : 0);
    int64_t margin = lv_gc_setting.margin;
    // With no margin the overflow is met by a collection, as the counter below checks.
    if (collect == 1) lv_gc_setting.margin = 0;
    // A heap nearly full of garbage, so that the reservation overflows.
    while (w->heap_hard_limit - w->H > 200) *w->H++ = lv_make_small(0);
    // Taken after the heap is filled, so the differences belong to the read. About 200 cells are
    // left: enough for f/4, far too few for the 5000.
    uint64_t shifts = lv_shift_stats.heap_overflows, collections = lv_shift_stats.collections;
    lv_term t = 0;
    int result = read(q.bytes(), &t);
    // Both settings are global, so they are put back before the first ASSERT, which could leave
    // the test and let them reach the tests after it.
    lv_shift_set_always_move(-1);
    lv_gc_setting.margin = margin;
    ASSERT_EQ(result, 1) << lv_qload_error();
    // Exactly one overflow in both rounds; the collection count goes up by 0 in the first and by 1
    // in the second.
    EXPECT_EQ(lv_shift_stats.heap_overflows, shifts + 1);
    EXPECT_EQ(lv_shift_stats.collections, collections + static_cast<uint64_t>(collect));
    ASSERT_TRUE(lv_is_struct(t));
    lv_term* c = lv_struct_cells(t);
    EXPECT_EQ(c[0], lv_make_functor(atom("g"), 2));
    // part was pushed twice, so both arguments must still be the same term. A move that copied it
    // twice would break this.
    EXPECT_EQ(c[1], c[2]);
    lv_term* f = lv_struct_cells(lv_deref(c[1]));
    EXPECT_EQ(f[0], lv_make_functor(atom("f"), 4));
    EXPECT_EQ(lv_float_value(lv_deref(f[1])), 1.5);
    EXPECT_TRUE(lv_is_ref(lv_deref(f[2])));
    char* text = lv_bignum_to_text(lv_struct_cells(lv_deref(f[3])), 10, 0);
    EXPECT_STREQ(text, "123456789012345678901234567890");
    LV_free(text);
    EXPECT_EQ(terms::show(f[4]), "[a" + std::to_string(lv_atom_index(atom("x"))) + "]");
  }
}

// Pushes beyond the heap reserved are faults, not overruns.
TEST_F(QloadTest, PushesStayInsideTheHeap) {
  // The limit is lowered to four cells above H and put back at the end. The checks in between are
  // EXPECTs, so a failing one cannot skip the restoring line.
  lv_term* limit = w->heap_hard_limit;
  w->heap_hard_limit = w->H + 4;
  lv_term t = 0;
  // The sixty digits need four 64-bit words, as the value lies between 2^192 and 2^256. With a
  // header at each end the box takes six cells, two more than there are.
  EXPECT_EQ(read(QlWriter().integer(0, "-123456789012345678901234567890123456789012345678901234567890").end(0).bytes(), &t), -1);
  EXPECT_NE(std::strstr(lv_qload_error(), "miscalculated heap usage"), nullptr) << lv_qload_error();
  // Four pushes fill the heap that is left and the fifth is the fault.
  EXPECT_EQ(read(QlWriter().small(0, 1).push(0).push(0).push(0).push(0).push(0).end(0).bytes(), &t), -1);
  EXPECT_NE(std::strstr(lv_qload_error(), "miscalculated heap usage"), nullptr) << lv_qload_error();
  w->heap_hard_limit = limit;
}

// Atoms that only the registers hold survive atom collection between terms.
TEST_F(QloadTest, TheRegisterTableIsARootOfAtomCollection) {
  lv_term t = 0;
  // The term itself is 0, so the atom does not get into the result and stays behind in register 5.
  ASSERT_EQ(read(QlWriter().atom(5, "held only by register five").small(0, 0).end(0).bytes(), &t), 1);
  // Looks the atom up without creating it, so a result other than 0 means that the reader made it.
  lv_term held = lv_atom_from_text("held only by register five", LV_ATOM_FIND);
  ASSERT_NE(held, 0u);
  lv_garbage_collect_atoms(w);
  ASSERT_TRUE(lv_atom_live(held));
  ASSERT_EQ(read(QlWriter().end(5).bytes(), &t), 1);
  EXPECT_EQ(t, held);
  EXPECT_STREQ(lv_atom_text(t), "held only by register five");
}

// ---- Malformed files ----------------------------------------------------------

// The items of a valid term with a code block, cut at every byte: every cut
// is a fault (or the empty file), and nothing is left behind.
TEST_F(QloadTest, AFileCutAnywhereIsAFault) {
  Assembler clause = two_clause_internal(atom("a"), atom("b"));
  QlWriter q;
  int64_t block = q.code(clause);
  q.term(qlw::fn("t", {qlw::reg(block), qlw::big("123456789012345678901234567890"), qlw::flt("1.5"), qlw::var(0),
                       qlw::list({qlw::atom("x")})}));
  std::string whole = q.bytes();
  // Some cuts fall after the block has been finished and others in the middle of it. The count
  // must be back to this value in both cases, so a failed term gives up its finished blocks too.
  uint64_t blocks = lv_code_block_count();
  lv_term* top = w->H;
  for (size_t cut = 0; cut < whole.size(); cut++) {
    lv_term t = 0;
    int r = read(whole.substr(0, cut), &t);
    // Nothing at all is a clean end of file and gives 0. One byte is already the start of a term,
    // so from there on the end is a fault.
    EXPECT_EQ(r, cut == 0 ? 0 : -1) << "cut at " << cut;
    if (cut > 0) {
      EXPECT_NE(std::strstr(lv_qload_error(), "ends inside"), nullptr) << cut << ": " << lv_qload_error();
    }
    EXPECT_EQ(w->H, top);
    EXPECT_EQ(lv_code_block_count(), blocks);
  }
  lv_term t = 0;
  ASSERT_EQ(read(whole, &t), 1) << lv_qload_error();
}

// Damaged files: bytes changed at random in a valid one are read without
// harm, and a read that fails leaves nothing behind.
TEST_F(QloadTest, DamagedFilesAreReadWithoutHarm) {
  Assembler clause = two_clause_internal(atom("a"), atom("b"));
  QlWriter q;
  int64_t block = q.code(clause);
  q.term(qlw::fn("t", {qlw::reg(block), qlw::big("-123456789012345678901234567890"), qlw::flt("1.5"), qlw::var(0),
                       qlw::list({qlw::atom("x"), qlw::var(0)})}));
  const std::string whole = q.bytes();
  uint64_t seed = 12345;
  auto next = [&seed] {
    // A linear congruential step modulo 2^64, of which the upper 31 bits are used. With the fixed
    // seed a failing round comes back in the next run, and its number is in the message.
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return seed >> 33;
  };
  // Mostly bytes that mean something to the reader: NUL ends numbers and text, digits and signs
  // alter numbers, and letters such as O, X, Y, L and T are code tokens.
  const char replacements[] = {0, '0', '1', '4', '9', '-', '+', 'A', 'J', 'K', 'L', 'M', 'O', 'R', 'T', 'X', 'Y', 'e', 'f', '\xff'};
  for (int round = 0; round < 3000; round++) {
    std::string damaged = whole;
    for (uint64_t k = 0, changes = 1 + next() % 3; k < changes; k++)
      damaged[next() % damaged.size()] = replacements[next() % sizeof replacements];
    // A fresh table for each round, so that a register set by an earlier round cannot fill in for
    // one that the damage removed.
    lv_qload_pop_registers();
    lv_qload_push_registers();
    uint64_t blocks = lv_code_block_count();
    lv_term* top = w->H;
    lv_term t = 0;
    testing::internal::CaptureStderr();
    int r = read(damaged, &t);
    testing::internal::GetCapturedStderr();
    // Damage may leave a file that still reads, for example with another digit in a number, so
    // success is allowed. The checks for leftovers apply to the other outcomes.
    if (r != 1) {
      EXPECT_EQ(w->H, top) << round;
      EXPECT_EQ(lv_code_block_count(), blocks) << round;
    }
    // Drops the cells of a term that was read, or 3000 rounds would fill the heap.
    w->H = top;
  }
}

// One row of a table of bad files: a label for the failure message, the file, and a part of the
// error text that must appear. The file is a std::string because it contains NUL bytes.
struct Malformed {
  const char* what;
  std::string bytes;
  const char* error;
};

// A block of one instruction word written by the given tokens.
std::string block_with(const std::string& tokens, int64_t size = 8) {
  // The size is in 16-bit units, two to a word: 10 stands for the five words of PUT_CONSTANT, its
  // register, a 64-bit constant and PROCEED. The NUL after the tokens ends the block.
  QlWriter q;
  q.block(0, size).raw(tokens).byte(0).end(0);
  return q.bytes();
}

// Numbers are decimal text ended by NUL. The NUL is built with a count because a plain "\0" would
// be taken as an empty string.
std::string n(int64_t v) { return std::to_string(v) + std::string(1, '\0'); }
std::string op(lv_insn i) { return "O" + n(i); }

TEST_F(QloadTest, MalformedFilesAreFaultsThatLeaveTheRuntimeUsable) {
  std::string proceed = op(LV_OP_PROCEED);
  // PUT_CONSTANT x(0), '+' link: a constant fix-up chain of one link at word 2.
  std::string put_constant = op(LV_OP_PUT_CONSTANT) + "X" + n(0) + "+" + n(0);
  // Fix-up offsets are also in 16-bit units. The constant of the first PUT_CONSTANT is at word 2,
  // offset 4; offset 6 is word 3 and not on an 8-byte boundary. In the two-link cycle the link at
  // offset 4 holds 12, word 6, which is the second constant, and that one holds 4 again. A link of
  // 0 ends a chain. In the 'T' rows the three numbers are the target, the arity and the form,
  // where 1 is a header and 0 a try record.
  std::vector<Malformed> table = {
      {"unknown item code", "Z", "Unknown quick load code 90"},
      {"wrong version", QlWriter().block(0, 4, 3).byte(0).end(0).bytes(), "Wrong version number"},
      {"register not set", QlWriter().end(7).bytes(), "register 7 is not set"},
      {"register out of bounds", QlWriter().small(int64_t{1} << 40, 1).end(0).bytes(), "out of bounds"},
      {"number overflow", "C" + n(0) + "99999999999999999999" + std::string(1, '\0'), "out of range"},
      {"not a number", "C" + n(0) + "12a" + std::string(1, '\0'), "is not a number"},
      {"empty number", "C" + n(0) + std::string(1, '\0'), "is not a number"},
      {"lone minus", "C" + n(0) + "-" + std::string(1, '\0'), "is not a number"},
      {"19 digits out of range", "C" + n(0) + "9999999999999999999" + std::string(1, '\0'), "out of range"},
      {"number without its end", "C" + n(0) + "12", "ends inside"},
      {"small integer out of range", QlWriter().small(0, int64_t{1} << 61).end(0).bytes(), "is not a small integer"},
      {"huge heap reservation", QlWriter().heap(int64_t{1} << 40).bytes(), "heap reservation"},
      {"huge block", QlWriter().block(0, int64_t{1} << 40).bytes(), "code block size"},
      {"odd block size", QlWriter().block(0, 3).bytes(), "code block size"},
      {"too many digits", QlWriter().heap(100).integer(0, std::string(200000, '7')).end(0).bytes(), "too long"},
      {"integer text", QlWriter().heap(100).integer(0, "12e5").end(0).bytes(), "is not a decimal integer"},
      {"arity out of range", QlWriter().atom(0, "f").functor(1, 0, 256).end(1).bytes(), "arity 256 out of range"},
      {"functor of a non-atom", QlWriter().small(0, 1).functor(1, 0, 2).end(1).bytes(), "does not hold an atom"},
      {"nan float", QlWriter().heap(8).float_item(0, "nan").end(0).bytes(), "is not float text"},
      {"infinite float", QlWriter().heap(8).float_item(0, "1e999").end(0).bytes(), "float is not finite"},
      {"negative zero", QlWriter().heap(8).float_item(0, "-0.0").end(0).bytes(), "negative zero"},
      {"float text", QlWriter().heap(8).float_item(0, "1.5x").end(0).bytes(), "is not float text"},
      {"float after a space", QlWriter().heap(8).float_item(0, " 1.5").end(0).bytes(), "is not float text"},
      {"float with a plus", QlWriter().heap(8).float_item(0, "+1.5").end(0).bytes(), "is not float text"},
      {"hexadecimal float", QlWriter().heap(8).float_item(0, "0x1p3").end(0).bytes(), "is not float text"},
      {"unfinished structure", QlWriter().heap(8).structure(0).end(0).bytes(), "points outside the cells"},
      {"structure missing arguments", QlWriter().heap(8).atom(1, "f").functor(2, 1, 2).structure(0).push(2).end(0).bytes(),
       "missing arguments"},
      {"functor word as an argument",
       QlWriter().heap(8).atom(1, "f").functor(2, 1, 1).structure(0).push(2).push(2).push(1).end(0).bytes(), "functor word or a box"},
      {"reservation inside a structure",
       QlWriter().heap(8).atom(1, "f").functor(2, 1, 1).structure(0).push(2).heap(int64_t{1} << 27).bytes(), "missing arguments"},
      {"fix-up with a heap term", QlWriter().heap(8).var(1).block(0, 10).raw(put_constant + proceed).byte(0).fixup(1, 4).end(0).bytes(),
       "fix-up with a heap term"},
      {"fix-up without a block", QlWriter().small(1, 1).fixup(1, 4).end(1).bytes(), "without a code block"},
      {"fix-up offset outside the block", QlWriter().small(1, 1).block(0, 10).raw(put_constant + proceed).byte(0).fixup(1, 400).end(0).bytes(),
       "outside the block"},
      {"fix-up offset not aligned", QlWriter().small(1, 1).block(0, 10).raw(put_constant + proceed).byte(0).fixup(1, 6).end(0).bytes(),
       "not on an 8-byte boundary"},
      {"fix-up chain at offset 0", QlWriter().small(1, 1).block(0, 10).raw(put_constant + proceed).byte(0).fixup(1, 0).end(0).bytes(),
       "starts at offset 0"},
      {"fix-up link not a '+' word",
       QlWriter().small(1, 1).block(0, 14).raw(proceed + proceed + put_constant + proceed).byte(0).fixup(1, 4).end(0).bytes(),
       "is not a '+' word"},
      {"cyclic fix-up chain",
       QlWriter().small(1, 1).block(0, 10).raw(op(LV_OP_PUT_CONSTANT) + "X" + n(0) + "+" + n(4) + proceed).byte(0).fixup(1, 4).end(0).bytes(),
       "a second time (a cycle)"},
      {"two-link cycle",
       QlWriter().small(1, 1).block(0, 18)
           .raw(op(LV_OP_PUT_CONSTANT) + "X" + n(0) + "+" + n(12) + op(LV_OP_PUT_CONSTANT) + "X" + n(1) + "+" + n(4) + proceed)
           .byte(0).fixup(1, 4).end(0).bytes(),
       "a second time (a cycle)"},
      {"predicate fix-up of a non-spec", QlWriter().small(1, 1).block(0, 10).raw(op(LV_OP_EXECUTEQ) + "+" + n(0) + proceed).byte(0).pred_fixup(1, 4).end(0).bytes(),
       "does not hold Name/Arity"},
      {"odd opcode", block_with("7" + std::string(1, '\0') + proceed, 4), "odd opcode word 7"},
      {"opcode out of range", block_with("712" + std::string(1, '\0') + proceed, 4), "opcode word 712 out of range"},
      {"instruction number out of range", block_with("O" + n(356), 4), "instruction number 356 out of range"},
      {"refused instruction", block_with(op(LV_OP_NATIVE_OP) + "+" + n(0), 8), "NATIVE_OP cannot be loaded"},
      {"argument register out of range", block_with(op(LV_OP_PUT_NIL) + "X" + n(256), 4), "argument register 256 out of range"},
      {"register operand out of range", block_with(op(LV_OP_PUT_NIL) + "9" + std::string(1, '\0') + proceed + proceed, 8),
       "argument register operand 9 of PUT_NIL out of range"},
      {"tokens overrun the block", block_with(proceed + proceed + proceed, 4), "overrun the block"},
      {"operand past the end", block_with(proceed + op(LV_OP_PUT_NIL), 4), "runs past the end"},
      {"invalid token", block_with("?", 4), "invalid bytecode token 63"},
      {"raw constant", block_with(op(LV_OP_PUT_CONSTANT) + "X" + n(0) + "+" + n(0x1000) + proceed, 10), "is not an atomic term"},
      {"raw predicate", block_with(op(LV_OP_EXECUTEQ) + "+" + n(0x1000) + proceed, 10), "neither a fixed-up predicate"},
      {"failure continuation outside", block_with(op(LV_OP_EQUAL_TOQ) + "+" + n(0x1000) + proceed, 10), "neither a fail code"},
      {"address inside an operand", block_with(op(LV_OP_EQUAL_TOQ) + "R" + n(4) + proceed, 10), "neither a fail code"},
      {"'R' outside the block", block_with(op(LV_OP_EQUAL_TOQ) + "R" + n(100) + proceed, 10), "is not a word of the block"},
      {"64-bit operand from 32-bit tokens", block_with(op(LV_OP_EQUAL_TOQ) + "1" + std::string(1, '\0') + "2" + std::string(1, '\0') + proceed, 10),
       "is not a 64-bit token"},
      {"box outside its operand", block_with(op(LV_OP_PROCEED) + "F" + "1.5" + std::string(1, '\0'), 16), "outside the box operand"},
      {"'T' form 2", block_with("T" + n(0) + n(1) + n(2), 16), "form 2 is not used"},
      {"'T' off the 8-byte boundary", block_with(proceed + "T" + n(0) + n(1) + n(0), 16), "not on an 8-byte boundary"},
      {"record after code", block_with(proceed + proceed + proceed + proceed + proceed + proceed + proceed + proceed + "T" + n(0) + n(1) + n(0), 32),
       "follows neither an entry header"},
      {"header without its clause", block_with("T" + n(16) + n(1) + n(1) + "T" + n(32) + n(1) + n(1), 34), "without its clause"},
      {"header target elsewhere", block_with("T" + n(2) + n(1) + n(1) + proceed + proceed, 20), "neither its clause nor its first try record"},
      {"NOP leaving the block", block_with(op(LV_OP_NOP) + n(9), 4), "NOP whose skip leaves the block"},
      {"file ends inside a term", QlWriter().small(0, 1).bytes(), "ends inside a term"},
  };
  uint64_t blocks = lv_code_block_count();
  for (const Malformed& m : table) {
    lv_term* top = w->H;
    lv_term t = 0;
    testing::internal::CaptureStderr();
    int r = read(m.bytes, &t);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, -1) << m.what;
    EXPECT_NE(std::strstr(lv_qload_error(), m.error), nullptr) << m.what << ": " << lv_qload_error();
    // Besides its own text, each message must name the stream and the offset of the fault.
    EXPECT_NE(std::strstr(lv_qload_error(), "(test.ql, offset "), nullptr) << m.what;
    EXPECT_EQ(w->H, top) << m.what;
    EXPECT_EQ(lv_code_block_count(), blocks) << m.what;
  }
  // The runtime is usable: a term reads and a loaded predicate runs.
  Assembler clause = two_clause_internal(atom("a"), atom("b"));
  // The same register table and heap are used after all those faults, so anything they had left in
  // a bad state would show here.
  QlWriter q;
  q.end(q.code(clause));
  lv_term ref = 0;
  ASSERT_EQ(read(q.bytes(), &ref), 1) << lv_qload_error();
  lv_pred* p = pred("user", "choose", 1);
  lv_new_clause_list(p, LV_DEF_COMPACTCODE);
  lv_append_clause(p, block_of(ref), LV_KEY_NONE, 0);
  lv_term x = terms::var(w);
  ASSERT_EQ(call(p, {x}), 1);
  EXPECT_EQ(lv_deref(x), atom("a"));
}

// Operands the emulator trusts are held to the engine's bounds when a block
// is loaded: spilled registers from X256 on, void counts within one
// structure, call/N register counts 1..256, heap checks of what the block
// can build, frames within the local reserve (528 cells: two link words and
// at most 526 permanent variables).
TEST_F(QloadTest, OperandsBeyondTheEngineBoundsAreRefused) {
  const std::string proceed = op(LV_OP_PROCEED);
  // A '+' token is a 64-bit value taken as it stands, which lets a row supply operands that the
  // assembler would not write.
  const auto wide = [](int64_t v) { return "+" + n(v); };
  // The token holds the variable's index times 4, leaving the two low bits for the kind of entry.
  // In the loaded word, variable k is the byte offset 16 + 8 * k, so 525 gives 4216, the last cell
  // of the 528.
  const auto y = [](int64_t k) { return "Y" + n(4 * k); };
  const auto x = [](int64_t r) { return "X" + n(r); };
  const auto spill = [&](lv_insn i, int64_t r) { return block_with(op(i) + wide(r) + x(0) + proceed, 12); };
  // The count and the environment size are written as raw words. The size in bytes is 16 for the
  // two link words and 8 for each permanent variable.
  const auto frame_call = [&](int64_t count, int64_t env) {
    return block_with(op(LV_OP_FIRSTCALL_CALL) + n(0) + n(count) + n(env) + proceed, 10);
  };
  // Gives UNIFY_VOID a structure to work on, so that the count is the one thing wrong with the
  // block.
  const std::string put_list = op(LV_OP_PUT_LIST) + x(0);
  // Many rows sit one step past a limit. A frame of 527 variables is 16 + 8 * 527 = 4232 bytes,
  // more than the 4224 of the reserve. The two-argument forms use one argument themselves, so 255
  // voids are one too many there although UNIFY_VOID takes 255. In the PUT row, 1 << 8 means a
  // list of one entry from register 0.
  std::vector<Malformed> refused = {
      {"spill below X256", spill(LV_OP_SPILLQ, 255), "spilled register 255 of SPILLQ out of range"},
      {"negative spill", spill(LV_OP_SPILLQ, -1), "spilled register -1 of SPILLQ out of range"},
      {"spill far up", spill(LV_OP_SPILLQ, int64_t{1} << 40), "out of range"},
      {"unspill below X256", spill(LV_OP_UNSPILLQ, 0), "spilled register 0 of UNSPILLQ out of range"},
      {"unspill past the term references", spill(LV_OP_UNSPILLQ, (int64_t{1} << 31) + 256), "out of range"},
      {"no voids", block_with(put_list + op(LV_OP_UNIFY_VOID) + n(0) + proceed, 12), "count 0 of UNIFY_VOID out of range"},
      {"voids beyond any structure", block_with(put_list + op(LV_OP_UNIFY_VOID) + n(2147483647) + proceed, 12),
       "count 2147483647 of UNIFY_VOID out of range"},
      {"two-argument voids", block_with(op(LV_OP_U2_VOID_XVAR) + n(255) + x(1) + proceed, 10), "of U2_VOID_XVAR out of range"},
      {"two-argument voids after", block_with(op(LV_OP_U2_XVAL_VOID) + x(1) + n(0) + proceed, 10), "of U2_XVAL_VOID out of range"},
      {"call/N of 1000", block_with(op(LV_OP_EXECUTE_CALL) + n(1000) + proceed, 8), "count 1000 of EXECUTE_CALL out of range"},
      {"call/N of 0", block_with(op(LV_OP_EXECUTE_CALL) + n(0) + proceed, 8), "count 0 of EXECUTE_CALL out of range"},
      {"call/N of 257 in a frame", frame_call(257, 16), "count 257 of FIRSTCALL_CALL out of range"},
      {"negative heap check", block_with(op(LV_OP_CHECK_HEAPQ) + wide(-1) + proceed, 10), "heap check -1 of CHECK_HEAPQ"},
      {"unbounded heap check", block_with(op(LV_OP_CHECK_HEAPQ) + wide(int64_t{1} << 40) + proceed, 10), "of CHECK_HEAPQ"},
      {"permanent variable past the reserve", block_with(op(LV_OP_GET_Y_VARIABLE) + x(0) + y(526) + proceed, 8),
       "permanent variable 526 out of range"},
      {"permanent variable far out", block_with(op(LV_OP_PUT_Y_VALUE) + x(0) + y(60000) + proceed, 8), "out of range"},
      {"raw permanent variable word", block_with(op(LV_OP_UNIFY_Y_VALUE) + n(16 + 8 * 526) + proceed, 6),
       "permanent variable operand 4224 of UNIFY_Y_VALUE out of range"},
      {"frame past the reserve", frame_call(1, 16 + 8 * 527), "environment size operand 4232 of FIRSTCALL_CALL out of range"},
      {"register list entry", block_with(op(LV_OP_PUT) + n(1 << 8) + n(16 + 8 * 526) + proceed, 8), "register list entry of PUT"},
      {"register save list entry", block_with(op(LV_OP_GET) + n(1) + x(0) + n(16 + 8 * 526) + proceed, 10), "register save list entry of GET"},
  };
  uint64_t blocks = lv_code_block_count();
  for (const Malformed& m : refused) {
    lv_term t = 0;
    EXPECT_EQ(read(m.bytes, &t), -1) << m.what;
    EXPECT_NE(std::strstr(lv_qload_error(), m.error), nullptr) << m.what << ": " << lv_qload_error();
    EXPECT_EQ(lv_code_block_count(), blocks) << m.what;
  }
  // The bounds themselves load.
  const std::string at_bounds[] = {
      spill(LV_OP_SPILLQ, 256),
      spill(LV_OP_UNSPILLQ, 65535),
      block_with(put_list + op(LV_OP_UNIFY_VOID) + n(255) + proceed, 12),
      block_with(op(LV_OP_U2_VOID_XVAR) + n(254) + x(1) + proceed, 10),
      block_with(op(LV_OP_EXECUTE_CALL) + n(256) + proceed, 8),
      frame_call(1, 16 + 8 * 526),
      block_with(op(LV_OP_CHECK_HEAPQ) + wide(LV_HEAP_RESERVE_CELLS) + proceed, 10),
      block_with(op(LV_OP_GET_Y_VARIABLE) + x(0) + y(525) + proceed, 8),
  };
  // The accepted neighbours of refused values: 256 against 255 for a spill, 254 against 255 for
  // two-argument voids, 525 against 526 for a variable, 4224 against 4232 for a frame.
  for (const std::string& bytes : at_bounds) {
    lv_term t = 0;
    EXPECT_EQ(read(bytes, &t), 1) << lv_qload_error();
  }
}

// Random operands for every instruction of the table, in every format: each
// block loads or is refused, never more; what loads keeps every operand the
// emulator trusts within the engine's bounds, and lists. Fixed seeds.
class OperandFuzzer {
 public:
  explicit OperandFuzzer(uint64_t seed) : rng_(seed) {}

  // Tokens of one instruction with random operands, and their word count.
  std::string instruction(lv_insn insn, uint64_t* words) {
    // The word count is an estimate from which the caller sizes the block. It starts at 1 for the
    // opcode and need not match what the loader writes.
    std::string t = op(insn);
    *words = 1;
    for (const char* k = lv_format_operands[lv_instruction_format_table[insn]]; *k != '\0'; k++) {
      switch (*k) {
        case 'p': *words += 1; break;
        // One time in four a raw word, otherwise a register token: 0, 1 and 255 are in range, 256,
        // -1 and 70000 are not.
        case 'X': t += pick(4) == 0 ? n(word()) : "X" + n(among({0, 1, 255, 256, -1, 70000})); *words += 1; break;
        case 'Y': t += pick(4) == 0 ? n(word()) : "Y" + n(4 * among({0, 1, 525, 526, 60000}) + pick(4)); *words += 1; break;
        case 'S': case 'N': t += n(word()); *words += 1; break;
        case 'B':
          t += pick(2) == 0 ? "F" + std::string(pick(2) ? "1.5" : "-2.0e300") + std::string(1, '\0')
                            : "L" + std::string(pick(2) ? "-7" : "123456789012345678901234567890") + std::string(1, '\0');
          *words += 8;
          break;
        case 'R': {
          // One time in six the count is 255 or 2^20 while at most eight entries are written, so
          // the loader meets a list longer than its tokens. The count sits above the low eight
          // bits, which hold the first register: register 3 with two entries is 3 + 2 * 256 = 515.
          uint64_t m = pick(6) == 0 ? among({255, 1 << 20}) : pick(4);
          t += n(static_cast<int64_t>(among({0, 3, 250, 255}) | (m << 8)));
          for (uint64_t i = 0; i < m && i < 8; i++) t += pick(2) ? n(word()) : "Y" + n(4 * among({0, 2, 525, 526}) + pick(4));
          *words += 1 + m;
          break;
        }
        case 'G': {
          uint64_t m = pick(6) == 0 ? among({255, 1 << 20}) : pick(3);
          t += n(static_cast<int64_t>(m));
          for (uint64_t i = 0; i < m && i < 8; i++) t += "X" + n(among({0, 5, 256})) + "Y" + n(4 * among({0, 3, 526}));
          *words += 1 + 2 * m;
          break;
        }
        // Addresses are written as even offsets, words 0 to 23. The literals are limits of the
        // operand kinds, the extremes of 64 bits and two real atomic terms, so that constants are
        // sometimes valid. The value takes two words and is counted as three.
        default: {  // the 64-bit operands
          switch (pick(6)) {
            case 0: t += "R" + n(2 * pick(24)); break;
            case 1: t += pick(2) ? "e" : "f"; break;
            default:
              t += "+" + std::to_string(among({0, 1, -1, 255, 256, 65535, 65536, 1152, int64_t{1} << 40, INT64_MIN, INT64_MAX,
                                               static_cast<int64_t>(lv_make_small(3)), static_cast<int64_t>(LV_ATOM_NIL)})) +
                   std::string(1, '\0');
          }
          *words += 3;
        }
      }
    }
    return t;
  }

  // Gives 0 to n - 1. n must be at least 1, because 0 - 1 wraps around to the largest unsigned
  // value.
  uint64_t pick(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }
  int64_t among(std::initializer_list<int64_t> values) { return values.begin()[pick(values.size())]; }
  // A 32-bit word: the bounds of counts, registers and frames, or any.
  int64_t word() {
    // The listed words are limits. Register r is the byte offset 320 + 8 * r, so 320 and 2360 are
    // the first and last argument register and 2368 is one past them. 4216 is the last frame cell,
    // 4224 the largest frame size and 4232 too large for either.
    return pick(3) == 0 ? static_cast<int64_t>(rng_() & 0xFFFFFFFF)
                        : among({0, 1, 2, 16, 24, 254, 255, 256, 257, 320, 2360, 2368, 4216, 4224, 4232, 2147483647});
  }

 private:
  // The single source of randomness. An added or removed draw changes the blocks that come after
  // it, and with them the counts checked at the end of the test.
  std::mt19937_64 rng_;
};

// The bounds the emulator relies on, read off a loaded instruction.
void expect_within_engine_bounds(const lv_decoded_insn& d) {
  // The checks are EXPECTs, so one bad operand does not hide the next, and the name tells which
  // instruction it belongs to.
  const char* name = lv_instruction_name_table[d.number];
  for (unsigned i = 0; i < d.operand_count; i++) {
    const lv_operand& o = d.operands[i];
    int64_t v = static_cast<int64_t>(o.value);
    switch (o.kind) {
      case 'X': EXPECT_TRUE(v >= 320 && v < 320 + 8 * 256 && v % 8 == 0) << name; break;
      // A variable must be a cell inside the reserve, so the limit itself is excluded.
      case 'Y': EXPECT_TRUE(v >= 16 && v < 8 * LV_LOCAL_RESERVE_CELLS && v % 8 == 0) << name; break;
      // A size may equal the limit: 8 * 528 = 4224 covers the frame up to its last cell.
      case 'S': EXPECT_TRUE(v >= 16 && v <= 8 * LV_LOCAL_RESERVE_CELLS && v % 8 == 0) << name; break;
      case 'N':
        if (d.number == LV_OP_UNIFY_VOID) {
          EXPECT_TRUE(v >= 1 && v <= 255) << name;
        }
        if (d.number == LV_OP_EXECUTE_CALL || d.number == LV_OP_CALL_CALL || d.number == LV_OP_FIRSTCALL_CALL ||
            d.number == LV_OP_LASTCALL_CALL || d.number == LV_OP_INITCALL_CALL) {
          EXPECT_TRUE(v >= 1 && v <= 256) << name;
        }
        break;
      case 'I':
        if (d.number == LV_OP_SPILL || d.number == LV_OP_SPILLQ || d.number == LV_OP_UNSPILL || d.number == LV_OP_UNSPILLQ) {
          EXPECT_TRUE(v >= 256 && v < 65536) << name;
        }
        if (d.number == LV_OP_CHECK_HEAP || d.number == LV_OP_CHECK_HEAPQ) {
          EXPECT_GE(v, 0) << name;
        }
        break;
      case 'R':
        // The operand's value is its first register. 250 with three entries ends at 253 and is
        // fine; 255 with two gives 257 and must have been refused.
        EXPECT_LE(o.value + o.count, 256u) << name;
        for (uint32_t k = 1; k <= o.count; k++) {
          // at[0] is the word with the count, so entries start at 1. Those whose low two bits are
          // 3 are not held to the frame; for the others these bits are masked off to get the byte
          // offset.
          if ((o.at[k] & 3) != 3) {
            EXPECT_LT(o.at[k] & ~3u, 8u * LV_LOCAL_RESERVE_CELLS) << name;
          }
        }
        break;
      case 'G':
        // After the count word the entries come in pairs, an argument register and then a frame
        // offset, so the offsets are at[2], at[4] and so on.
        for (uint32_t k = 0; k < o.count; k++) EXPECT_LT(o.at[2 + 2 * k], 8u * LV_LOCAL_RESERVE_CELLS) << name;
        break;
      default: break;
    }
  }
}

TEST_F(QloadTest, RandomOperandsOfEveryInstructionLoadOrAreRefused) {
  OperandFuzzer fuzz(20261210);
  const std::string proceed = op(LV_OP_PROCEED);
  uint64_t loaded = 0, refused = 0;
  for (int round = 0; round < 24; round++) {
    for (uint32_t number = 0; number < LV_INSN_COUNT; number++) {
      lv_insn insn = static_cast<lv_insn>(number);
      uint64_t words = 0;
      std::string tokens = fuzz.instruction(insn, &words);
      if (fuzz.pick(2) == 0) tokens += proceed, words += 1;
      // A block of about the words written, now and then too small or large.
      int64_t size = 2 * static_cast<int64_t>(words + fuzz.pick(4)) - (fuzz.pick(8) == 0 ? 4 : 0);
      QlWriter q;
      // Register 1 is set first so that a fix-up has an atomic value to put in. The size is held
      // to at least 2, one word, since an estimate of a single word less two would be negative.
      q.small(1, 5).block(0, std::max<int64_t>(size, 2)).raw(tokens).byte(0);
      // The offsets 0, 4, up to 20 all lie on 8-byte boundaries, but 0 is refused as the start of
      // a chain and others may miss the operand.
      if (fuzz.pick(4) == 0) q.fixup(1, 4 * static_cast<int64_t>(fuzz.pick(6)));
      q.end(0);
      lv_term* top = w->H;
      lv_term ref = 0;
      testing::internal::CaptureStderr();
      int r = read(q.bytes(), &ref);
      testing::internal::GetCapturedStderr();
      w->H = top;
      // 0 would mean an empty file, which this cannot be.
      ASSERT_TRUE(r == 1 || r == -1) << lv_instruction_name_table[number];
      if (r == -1) {
        refused++;
        continue;
      }
      loaded++;
      lv_code_block* b = block_of(ref);
      const uint32_t* p = lv_code_block_code(b);
      const uint32_t* end = reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(b) + lv_code_block_size(b));
      // Walks the block by decoded lengths. A block that loaded must decode from its first word to
      // its last, padding included.
      while (p < end) {
        lv_decoded_insn d;
        ASSERT_TRUE(lv_insn_decode(p, &d)) << lv_instruction_name_table[number];
        expect_within_engine_bounds(d);
        char line[512];
        lv_insn_print_options none = {};
        // The text is not looked at; the point is that listing a loaded instruction works with no
        // options set.
        lv_insn_print_with(p, end, line, sizeof line, &none);
        p += d.length;
      }
      // Unregistered before it is freed, so that no later lookup by address finds a block that is
      // gone.
      lv_code_block_unregister(b);
      lv_code_block_free(b);
    }
  }
  // Both outcomes are met often enough to mean something.
  EXPECT_GT(loaded, 500u);
  EXPECT_GT(refused, 500u);
}

TEST_F(QloadTest, QreadRaisesFaultsAsErrors) {
  lv_pred* qread = lv_lookup_predicate(lv_prolog_module(), atom("$qread"), 3, LV_LOOKUP_FIND);
  // Static because the handler below is a lambda without captures, which can reach a static but
  // not a local. It is cleared on the next line because its initialisation happens once per
  // process.
  static lv_term culprit;
  culprit = 0;
  // The handler keeps its third argument, the culprit, and returns 1. That is why the call below
  // succeeds although the read was a fault.
  role("$error_handler", 4, [](lv_worker* w) {
    culprit = lv_deref(w->X[2]);
    return 1;
  });
  lv_stream* s = stream(QlWriter().end(3).bytes());
  EXPECT_EQ(call(qread, {lv_stream_term(s), atom("src"), terms::var(w)}), 1);
  EXPECT_EQ(lv_pending_error_code(), 5);
  EXPECT_NE(std::strstr(lv_pending_error_message(), "register 3 is not set (test.ql, offset 0)"), nullptr)
      << lv_pending_error_message();
  EXPECT_EQ(culprit, lv_stream_term(s));
}

}  // namespace
