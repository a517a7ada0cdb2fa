// The system built-ins: MD5 against RFC 1321's suite, the dump format of the
// built-in table, and the table's order and search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "embed/md5.h"
#include "embed/system_builtins.h"

namespace {

// Hashes the text in pieces of chunk bytes, the last one cut to what is left: 80 bytes by 7 are
// eleven full pieces and one of 3. The chunk must not be 0, or the loop would never advance. An
// empty text adds nothing, so its digest comes from init and finish alone.
std::string hex_digest(const std::string& text, size_t chunk) {
  lv_md5 m;
  lv_md5_init(&m);
  for (size_t i = 0; i < text.size(); i += chunk)
    lv_md5_add(&m, reinterpret_cast<const uint8_t*>(text.data()) + i, std::min(chunk, text.size() - i));
  uint8_t d[16];
  lv_md5_finish(&m, d);
  std::string out;
  // Two hex digits and the terminating null that snprintf writes.
  char b[3];
  for (uint8_t x : d) {
    std::snprintf(b, sizeof b, "%02x", x);
    out += b;
  }
  return out;
}

TEST(Md5, RfcSuiteWholeAndInPieces) {
  struct {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto& c : cases) {
    std::string text = c.text;
    // 1000 stands for the whole text in one piece. Its size plus one is used so that the step is
    // nonzero for the empty text too. 64 is MD5's block size: the 80-digit text then arrives as
    // one full block and 16 bytes, while 1 and 7 make blocks fill up across calls.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{64}, size_t{1000}})
      EXPECT_EQ(hex_digest(text, chunk == 1000 ? text.size() + 1 : chunk), c.digest) << c.text << " by " << chunk;
  }
}

int none(lv_worker*) { return 1; }

TEST(BuiltinDump, FormatOfEachRecordAndTheLastSeparator) {
  // The flags choose what is printed. The low byte is the arity, and the bits from 20 up the
  // determinism: 0 gives PRED_DET_UNKNOWN, 7 PRED_DET_ANY and 8 PRED_DET_THROW. The record with 2
  // in the bits from 8 up is left out of the dump, and the one without a C name gets no "%% C"
  // line.
  const lv_builtin records[] = {
      {"$a", none, "prolog_a", lv_builtin_flags(0)},
      {"b", none, "prolog_b", lv_builtin_flags(2, LV_BUILTIN_ALIGNMENTS) | (7u << 20)},
      {"hidden", none, "prolog_hidden", lv_builtin_flags(1) | (2u << 8)},
      {"c", none, nullptr, lv_builtin_flags(1, LV_BUILTIN_STRUCTS) | (8u << 20)},
  };
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  lv_dump_builtin_records(f, records, 4);
  // Reading starts at the file's beginning, and C requires a repositioning between writing and
  // reading the same stream.
  std::rewind(f);
  std::string got;
  char buf[256];
  while (std::fgets(buf, sizeof buf, f) != nullptr) got += buf;
  std::fclose(f);
  // Lines of a record end in a comma except in the last record printed, where the separator is
  // dropped. The head line has no comma in either case, and shows one underscore for each
  // argument.
  EXPECT_EQ(got,
            "%% C prolog_a prolog:('$a')/0,\n"
            "%% DET PRED_DET_UNKNOWN prolog:('$a')/0,\n"
            "% prolog:('$a')/0,\n"
            "prolog:'$a'\n"
            "%% C prolog_b alignments:('b')/2,\n"
            "%% DET PRED_DET_ANY alignments:('b')/2,\n"
            "% alignments:('b')/2,\n"
            "alignments:'b'(_,_)\n"
            "%% DET PRED_DET_THROW structs:('c')/1\n"
            "% structs:('c')/1\n"
            "structs:'c'(_)\n");
}

}  // namespace

// The built-ins that need the runtime's table, in a started and booted
// runtime.
#include "embed/builtin_registry.h"
#include "embed/startup_support.h"
#include "store/code_block.h"

namespace {

using namespace startup_test;

// Each test gets a runtime of its own, so what one merges into the table does not reach the next.
class SystemBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_BOOT_FILE();
    ASSERT_TRUE(start_and_boot());
  }
  void TearDown() override { LV_deinitialize(); }
};

TEST_F(SystemBuiltins, TheTableIsSortedWithOneRecordPerPredicate) {
  size_t count;
  const lv_builtin* table = lv_builtin_registry(&count);
  ASSERT_GT(count, 100u);
  // The table's order: name, then arity, then module. The names are copied into strings so that
  // the text is compared and not the pointers, and so that a key does not depend on the table it
  // came from.
  auto key = [](const lv_builtin& r) {
    return std::make_tuple(std::string(r.name), r.flags & 0xff, std::string(lv_builtin_module_name(r.flags)));
  };
  // Strictly less, so this catches a duplicate as well as a wrong order.
  for (size_t i = 1; i < count; i++) EXPECT_LT(key(table[i - 1]), key(table[i])) << table[i].name;

  // A batch naming predicates the table holds replaces their records.
  const lv_builtin again[] = {table[0], table[count - 1]};
  // The array holds copies of the first and last records, the two ends of the search. Both keys
  // are present already, so the count must not change.
  ASSERT_TRUE(lv_builtin_registry_merge({again, 2}));
  size_t after;
  table = lv_builtin_registry(&after);  // a new table: the merge frees the old one
  EXPECT_EQ(after, count);

  // A batch out of order, of records new and held, is merged in order: each
  // new one once in its place, each held one replacing the table's.
  std::vector<decltype(key(table[0]))> expected;
  for (size_t i = 0; i < count; i++) expected.push_back(key(table[i]));
  lv_builtin_function f = table[0].function;
  // Records 0, 2 and 5 are held already and the other four are new. The three named $registry_test
  // have different keys: arity 2, arity 1, and arity 1 in another module, whose number sits in the
  // flags from bit 17. The records are copied here before the merge frees the table they come
  // from.
  const lv_builtin batch[] = {
      table[count / 2], {"zz_registry_test", f, "f", 1}, table[count / 3], {"$registry_test", f, "f", 2},
      {"$registry_test", f, "f", 1}, table[0], {"$registry_test", f, "f", 1 | LV_BUILTIN_USER << 17},
  };
  // The positions of the new records in the batch, so the merged table must have count + 4
  // entries.
  for (size_t i : {1, 3, 4, 6}) expected.push_back(key(batch[i]));
  std::sort(expected.begin(), expected.end());
  ASSERT_TRUE(lv_builtin_registry_merge({batch, std::size(batch)}));
  table = lv_builtin_registry(&after);
  ASSERT_EQ(after, expected.size());
  for (size_t i = 0; i < after; i++) EXPECT_EQ(key(table[i]), expected[i]) << i;
}

TEST_F(SystemBuiltins, SearchAndEntriesOfTheTable) {
  // The last three rows miss by arity, by module and by range. An arity of 256 does not fit the
  // eight bits a record has for it, and must fail instead of being cut to 0.
  struct {
    const char* name;
    int64_t arity;
    const char* module;
    const char* found_module;  // null: not found
  } cases[] = {
      {"$statistics", 2, "prolog", "prolog"},
      {"endianness", 1, "alignments", "alignments"},
      {"calloc", 3, "structs", "structs"},
      {"$fd_labeling", 7, "domsolve", "domsolve"},
      {"$statistics", 3, "prolog", nullptr},
      {"endianness", 1, "prolog", nullptr},
      {"foo", 256, "prolog", nullptr},
  };
  for (auto& c : cases) {
    lv_term_ref index = var_ref();
    // The search binds index, which is then handed to $pred_table_entry to read the same record
    // back.
    int r = query("prolog", "$pred_table_search", {atom_ref(c.name), int_ref(c.arity), atom_ref(c.module), index});
    ASSERT_EQ(r, c.found_module != nullptr ? 1 : 0) << c.name << "/" << c.arity;
    if (r != 1) continue;
    lv_term_ref name = var_ref(), arity = var_ref(), module = var_ref(), det = var_ref();
    ASSERT_EQ(query("prolog", "$pred_table_entry", {index, name, arity, module, det}), 1);
    EXPECT_EQ(term_text(name), c.name);
    EXPECT_EQ(term_text(arity), std::to_string(c.arity));
    EXPECT_EQ(term_text(module), c.found_module);
    EXPECT_EQ(term_text(det), "PRED_DET_UNKNOWN");
  }
  size_t count;
  lv_builtin_registry(&count);
  lv_term_ref v = var_ref();
  // The number of records is itself not an index, so this fails without an exception. One variable
  // can serve for all four outputs because none gets bound.
  EXPECT_EQ(query("prolog", "$pred_table_entry", {int_ref(static_cast<int64_t>(count)), v, v, v, v}), 0);
}

TEST_F(SystemBuiltins, ForeignTypesAndMemory) {
  // For each known type the size is also the alignment. The type opaque answers with the atom
  // opaque for both, and a name that is not known fails without raising.
  struct {
    const char* type;
    const char* size;  // null: fails
  } cases[] = {{"atom", "8"},         {"unsigned_64", "8"}, {"float_32", "4"},      {"integer_16", "2"},
               {"unsigned_8", "1"},   {"opaque", "opaque"}, {"char", nullptr},      {"integer_128", nullptr}};
  for (auto& c : cases) {
    lv_term_ref size = var_ref(), align = var_ref();
    int r = query("alignments", "primitive_type_size", {atom_ref(c.type), size, align});
    ASSERT_EQ(r, c.size != nullptr ? 1 : 0) << c.type;
    if (r == 1) {
      EXPECT_EQ(term_text(size), c.size);
      EXPECT_EQ(term_text(align), c.size);
    }
  }
  lv_term_ref p = var_ref();
  ASSERT_EQ(query("structs", "calloc", {int_ref(3), int_ref(16), p}), 1);
  // The memory comes back as an integer holding its address. 3 elements of 16 bytes make the 48
  // bytes checked for zero, and the same term is passed on to free.
  int64_t address = 0;
  ASSERT_EQ(LV_get_integer(p, &address), 1);
  const char* bytes = reinterpret_cast<const char*>(address);
  for (int i = 0; i < 48; i++) EXPECT_EQ(bytes[i], 0);
  EXPECT_EQ(query("structs", "free", {p}), 1);
  lv_term_ref e = var_ref();
  ASSERT_EQ(query("alignments", "endianness", {e}), 1);
  EXPECT_EQ(term_text(e), "little_endian");
}

TEST_F(SystemBuiltins, CallbackRunsAGoalAsANestedQuery) {
  struct {
    const char* goal;
    int expected;
  } cases[] = {{"true", 1}, {"fail", 0}, {"no_such_predicate_here", -1}};
  // A goal that raises answers -1, apart from the 0 of one that fails. The undefined predicate
  // comes last so that its exception is still there to be read after the loop.
  for (auto& c : cases) {
    EXPECT_EQ(query("prolog", "$callback", {atom_ref(c.goal), int_ref(4)}), c.expected) << c.goal;
  }
  lv_term_ref ball = LV_new_term_ref();
  ASSERT_EQ(LV_exception_term(ball), 1);
  EXPECT_NE(term_text(ball).find("existence_error"), std::string::npos);
  lv_term_ref v = var_ref();
  EXPECT_EQ(query("prolog", "$pc_info", {int_ref(8), v, v, v, v, v, v, v}), 0);  // no code there
}

TEST_F(SystemBuiltins, PcHiddenCallReadsTheMarkOfTheBlockHoldingTheAddress) {
  lv_code_block* block = lv_code_block_new(8);
  // Registering is what lets an address be traced to its block. The block is unregistered before
  // it is freed, so that no lookup can reach freed memory.
  lv_code_block_register(block);
  auto at = [](const void* p) { return int_ref(static_cast<int64_t>(reinterpret_cast<uintptr_t>(p))); };
  const uint32_t* code = lv_code_block_code(block);
  EXPECT_EQ(query("prolog", "$pc_hidden_call", {at(code + 3)}), 0);  // not marked
  block->marks |= LV_BLOCK_HIDDEN_CALL;
  EXPECT_EQ(query("prolog", "$pc_hidden_call", {at(code + 3)}), 1);
  EXPECT_EQ(query("prolog", "$pc_hidden_call", {at(block)}), 1);  // the header is the block's too
  EXPECT_EQ(query("prolog", "$pc_hidden_call", {at(code + 8)}), 0);  // past the block's end
  EXPECT_EQ(query("prolog", "$pc_hidden_call", {int_ref(8)}), 0);    // no code there
  // An argument that is no integer fails with 0 and does not raise.
  EXPECT_EQ(query("prolog", "$pc_hidden_call", {atom_ref("a")}), 0);
  lv_code_block_unregister(block);
  lv_code_block_free(block);
}

// This does not use the fixture because the runtime has to start inside the death test's child
// process. If booting fails, the abort ends the child without the expected message, and if the
// version is accepted, the exit with 0 does not count as a death. Either way the test fails.
TEST(SystemBuiltinsDeath, AWrongSavedStateVersionIsFatal) {
  REQUIRE_BOOT_FILE();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        if (!start_and_boot()) std::abort();
        (void)query("prolog", "$version", {int_ref(7)});
        std::exit(0);
      },
      "Wrong version number in saved state.  Found 7, expected 1040900.");
}

}  // namespace
