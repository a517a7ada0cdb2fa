// Code blocks, the tree of blocks, static code and stubs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "machine/insn_walk.h"
#include "store/code_block.h"
#include "store/static_code.h"
#include "support/memory_fixture.h"

namespace {

class CodeTest : public MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    lv_code_blocks_reset();
  }
};

// The tree holds exactly the blocks, each found at its first and last
// byte, no deeper than a balanced tree of them allows.
void expect_tree_of(const std::vector<lv_code_block*>& blocks) {
  ASSERT_EQ(lv_code_block_count(), blocks.size());
  for (lv_code_block* b : blocks) {
    const char* p = reinterpret_cast<const char*>(b);
    ASSERT_EQ(lv_find_code_block(p), b);
    ASSERT_EQ(lv_find_code_block(p + lv_code_block_size(b) - 1), b);
  }
  unsigned bound = 1;
  while ((uint64_t{1} << bound) <= blocks.size()) bound++;
  EXPECT_LE(lv_code_tree_level(), bound + 1);
}

TEST_F(CodeTest, BlockHeader) {
  lv_init_static_code();
  lv_code_block* b = lv_code_block_new(10);
  EXPECT_EQ(lv_code_block_size(b), 48u + 40);
  EXPECT_EQ(b->alt_entry, lv_fail_code);
  EXPECT_EQ(b->source_key, 7u);
  EXPECT_EQ(b->side_table, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(lv_code_block_code(b)) % 8, 0u);
  lv_code_block_free(b);
}

TEST_F(CodeTest, TreeFindsBlocksFromInteriorAddresses) {
  std::mt19937_64 rng(3);
  std::map<uintptr_t, lv_code_block*> live;
  std::vector<lv_code_block*> all;
  for (int round = 0; round < 2000; round++) {
    if (live.empty() || rng() % 3 != 0) {
      lv_code_block* b = lv_code_block_new(1 + rng() % 200);
      lv_code_block_register(b);
      live[reinterpret_cast<uintptr_t>(b)] = b;
    } else {
      auto it = live.begin();
      std::advance(it, static_cast<long>(rng() % live.size()));
      lv_code_block_unregister(it->second);
      lv_code_block_free(it->second);
      live.erase(it);
    }
    ASSERT_EQ(lv_code_block_count(), live.size());
  }
  for (const auto& [start, b] : live) {
    const char* p = reinterpret_cast<const char*>(b);
    uint64_t size = lv_code_block_size(b);
    EXPECT_EQ(lv_find_code_block(p), b);
    EXPECT_EQ(lv_find_code_block(p + size - 1), b);
    EXPECT_EQ(lv_find_code_block(p + rng() % size), b);
    lv_code_block* after = lv_find_code_block(p + size);
    EXPECT_NE(after, b);
  }
  // An AA tree stays balanced: its level is logarithmic.
  unsigned bound = 1;
  while ((uint64_t{1} << bound) <= live.size()) bound++;
  EXPECT_LE(lv_code_tree_level(), bound + 1);
  for (const auto& [start, b] : live) {
    lv_code_block_unregister(b);
    lv_code_block_free(b);
  }
  EXPECT_EQ(lv_code_block_count(), 0u);
  EXPECT_EQ(lv_find_code_block(reinterpret_cast<void*>(0x1000)), nullptr);
  EXPECT_EQ(lv_mem_category_bytes(LV_CAT_AATREE), 0u);
}

// Blocks registered while registration is deferred (a restore) answer
// lookups as registered blocks do, before and after they enter the tree:
// interior addresses, the newest and older blocks, addresses in no block,
// a block registered twice, removals meanwhile, a deferral nested inside
// (a restore during a quick load: its off leaves the blocks gathered until
// the outer off); the tree built from them stays balanced and empties as
// before.
TEST_F(CodeTest, DeferredRegistrationAnswersAsTheTree) {
  struct {
    int before;      // blocks registered before the deferral
    int during;      // blocks registered during it
    int ask_every;   // lookups after every n registrations (0: none)
    bool twice;      // each tenth block registered twice
    bool remove;     // each seventh block removed during the deferral
    bool nested;     // an inner deferral halfway
  } cases[] = {
      {0, 3000, 1, false, false, false}, {0, 3000, 0, true, false, false}, {500, 2000, 3, true, true, false},
      {4000, 100, 1, false, true, false}, {0, 1, 1, true, true, false},   {0, 3000, 1, false, false, true},
      {500, 2000, 3, true, true, true},
  };
  lv_init_static_code();
  for (const auto& c : cases) {
    lv_code_blocks_reset();
    uint64_t misc = lv_mem_category_bytes(LV_CAT_MISC);
    std::mt19937_64 rng(static_cast<uint64_t>(c.before * 7 + c.during));
    std::map<uintptr_t, lv_code_block*> live;
    std::vector<lv_code_block*> freed;
    auto add = [&](bool twice) {
      lv_code_block* b = lv_code_block_new(1 + rng() % 60);
      lv_code_block_register(b);
      if (twice) lv_code_block_register(b);
      live[reinterpret_cast<uintptr_t>(b)] = b;
      return b;
    };
    auto expect_lookups = [&](lv_code_block* newest) {
      const char* p = reinterpret_cast<const char*>(newest);
      ASSERT_EQ(lv_find_code_block(p + rng() % lv_code_block_size(newest)), newest);
      auto it = live.begin();
      std::advance(it, static_cast<long>(rng() % live.size()));
      const char* q = reinterpret_cast<const char*>(it->second);
      ASSERT_EQ(lv_find_code_block(q + rng() % lv_code_block_size(it->second)), it->second);
      ASSERT_EQ(lv_find_code_block(lv_fail_code), nullptr);
    };
    for (int i = 0; i < c.before; i++) add(false);
    lv_code_blocks_defer(true);
    for (int i = 1; i <= c.during; i++) {
      lv_code_block* b = add(c.twice && i % 10 == 0);
      if (c.ask_every != 0 && i % c.ask_every == 0) expect_lookups(b);
      if (c.nested && i == c.during / 2) {
        lv_code_blocks_defer(true);
        lv_code_blocks_defer(false);
        EXPECT_GT(lv_mem_category_bytes(LV_CAT_MISC), misc);  // still gathering
        expect_lookups(b);
      }
      if (c.remove && i % 7 == 0) {
        auto it = live.begin();
        std::advance(it, static_cast<long>(rng() % live.size()));
        lv_code_block_unregister(it->second);
        freed.push_back(it->second);
        live.erase(it);
      }
    }
    lv_code_blocks_defer(false);
    std::vector<lv_code_block*> held;
    for (const auto& [start, b] : live) held.push_back(b);
    ASSERT_NO_FATAL_FAILURE(expect_tree_of(held));
    for (lv_code_block* b : freed) lv_code_block_free(b);
    for (const auto& [start, b] : live) {
      lv_code_block_unregister(b);
      lv_code_block_free(b);
    }
    EXPECT_EQ(lv_code_block_count(), 0u);
    EXPECT_EQ(lv_mem_category_bytes(LV_CAT_AATREE), 0u);
    EXPECT_EQ(lv_mem_category_bytes(LV_CAT_MISC), misc);
  }
}

// Blocks registered during a deferral in any address order (in order, in
// order with a few out of place above or below, reversed, shuffled, some
// twice, with blocks already in the tree) enter the tree once each, found
// at every address, and the tree stays balanced.
TEST_F(CodeTest, DeferredBlocksInAnyAddressOrderEnterTheTree) {
  enum shape { ASCENDING, FEW_HIGH, FEW_LOW, DESCENDING, SHUFFLED };
  struct {
    shape order;
    int before;  // blocks registered before the deferral
    int during;
    bool twice;  // each ninth block registered again at once and at the end
  } cases[] = {
      {ASCENDING, 0, 2000, false}, {FEW_HIGH, 0, 2000, false}, {FEW_LOW, 0, 2000, false},
      {FEW_HIGH, 300, 2000, true}, {FEW_LOW, 5000, 200, true}, {DESCENDING, 0, 1500, false},
      {SHUFFLED, 0, 3000, true},   {SHUFFLED, 1000, 3000, false}, {FEW_HIGH, 0, 2, false},
  };
  lv_init_static_code();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.order) + " " + std::to_string(c.before) + " " + std::to_string(c.during));
    lv_code_blocks_reset();
    std::mt19937_64 rng(static_cast<uint64_t>(c.order * 31 + c.during));
    std::vector<lv_code_block*> blocks(static_cast<size_t>(c.before + c.during));
    for (auto& b : blocks) b = lv_code_block_new(1 + rng() % 40);
    std::sort(blocks.begin(), blocks.end());
    for (int i = 0; i < c.before; i++) lv_code_block_register(blocks[static_cast<size_t>(i)]);
    std::vector<lv_code_block*> during(blocks.begin() + c.before, blocks.end());
    switch (c.order) {
      case ASCENDING:
        break;
      case FEW_HIGH:  // a few blocks moved towards the front
      case FEW_LOW:   // a few moved towards the back
        for (size_t k = 0; k < during.size() / 50 + 1; k++) {
          size_t from = rng() % during.size(), to = rng() % during.size();
          if ((c.order == FEW_HIGH) != (from > to)) std::swap(from, to);
          lv_code_block* b = during[from];
          during.erase(during.begin() + static_cast<long>(from));
          during.insert(during.begin() + static_cast<long>(to), b);
        }
        break;
      case DESCENDING:
        std::reverse(during.begin(), during.end());
        break;
      case SHUFFLED:
        std::shuffle(during.begin(), during.end(), rng);
        break;
    }
    lv_code_blocks_defer(true);
    for (size_t i = 0; i < during.size(); i++) {
      lv_code_block_register(during[i]);
      if (c.twice && i % 9 == 0) lv_code_block_register(during[i]);
    }
    if (c.twice)
      for (size_t i = 0; i < during.size(); i += 9) lv_code_block_register(during[i]);
    lv_code_blocks_defer(false);
    ASSERT_NO_FATAL_FAILURE(expect_tree_of(blocks));
    for (lv_code_block* b : blocks) {
      lv_code_block_unregister(b);
      lv_code_block_free(b);
    }
    EXPECT_EQ(lv_code_block_count(), 0u);
  }
}

TEST_F(CodeTest, StaticCode) {
  lv_init_static_code();
  struct {
    const uint32_t* code;
    uint32_t frame_size;
    std::vector<uint32_t> words;
  } cases[] = {
      {lv_fail_code, 16, {lv_opcode(LV_OP_FAIL), lv_opcode(LV_OP_EXIT_TOPLEVEL)}},
      {lv_else_fail_code, 16, {lv_opcode(LV_OP_FAIL), lv_opcode(LV_OP_EXIT_TOPLEVEL)}},
      {lv_switch_code, 16, {lv_opcode(LV_OP_SWITCH_ON_PRED)}},
      {lv_proceed_code, 16, {lv_opcode(LV_OP_PROCEED), lv_opcode(LV_OP_EXIT_TOPLEVEL)}},
      {lv_progress_code, 16, {lv_opcode(LV_OP_PROGRESS), lv_opcode(LV_OP_EXIT_TOPLEVEL)}},
      {lv_exit_code, 16, {lv_opcode(LV_OP_EXIT_TOPLEVEL), 1}},
      {lv_cutb_code, 16, {lv_opcode(LV_OP_CUTB), lv_opcode(LV_OP_EXIT_TOPLEVEL), 1}},
      {lv_bottom_code, 16, {lv_opcode(LV_OP_EXIT_TOPLEVEL), 0}},
      {lv_restore_caller_code, 32, {lv_opcode(LV_OP_RESTORE_CALLER_PROGRESS)}},
      {lv_restore_operands_code, 32, {lv_opcode(LV_OP_RESTORE_OPERANDS_PROGRESS)}},
      {lv_fixed_continuation_code, 40, {lv_opcode(LV_OP_PROGRESS)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.code[-1], c.frame_size);
    for (size_t i = 0; i < c.words.size(); i++) EXPECT_EQ(c.code[i], c.words[i]);
  }
  EXPECT_NE(lv_fail_code, lv_else_fail_code);
  EXPECT_EQ(lv_static.fail_record->target, lv_fail_code);
  EXPECT_EQ(lv_static.fail_record->cp_size, 48u);
  EXPECT_EQ(lv_static.proceed_alternative.target, lv_proceed_code);
  EXPECT_EQ(lv_static.exit_stub->record.next, &lv_static.exit_stub->record);
  EXPECT_EQ(lv_static.exit_stub->record.cp_size, 80u);
  EXPECT_EQ(lv_static.exit_stub_minus->record.next, nullptr);
  EXPECT_EQ(lv_static.exit_stub_minus->code[1], 0xFFFFFFFFu);
  EXPECT_EQ(lv_alternative_cp_size(reinterpret_cast<uint64_t>(&lv_static.exit_stub->record.insn)), 80);
}

TEST_F(CodeTest, ContinuationStubsAreShared) {
  lv_init_static_code();
  for (uint64_t n : {0u, 1u, 256u, 300u}) {
    const uint32_t* stub = lv_code_stub_for_arity(n);
    EXPECT_EQ(stub, lv_code_stub_for_arity(n));
    EXPECT_EQ(stub[0], lv_opcode(LV_OP_KONTINUE));
    EXPECT_EQ(stub[-1], 8 * n + 16);
    EXPECT_EQ(lv_code_read64(stub - 3), 8 * n + 16);
  }
}

TEST_F(CodeTest, CRoutineStubs) {
  static int routine;
  lv_call_stub* s = lv_new_c_call_stub(&routine, 3);
  EXPECT_EQ(s->record.next, &s->record);
  EXPECT_EQ(s->record.target, s->code);
  EXPECT_EQ(s->record.cp_size, 32u + 48);  // (8 * 3 + 8) rounded down to 16, + 48
  EXPECT_EQ(s->record.insn, lv_opcode(LV_OP_TRY));
  EXPECT_EQ(s->code[0], lv_opcode(LV_OP_RETRY_CQ));
  EXPECT_EQ(lv_code_read64(&s->code[2]), reinterpret_cast<uint64_t>(&routine));
  EXPECT_EQ(lv_new_c_call_stub(&routine, 4)->record.cp_size, 32u + 48);
}

TEST_F(CodeTest, InlineTryRecords) {
  alignas(8) uint32_t code[64] = {};
  static const uint32_t clause1 = 0, clause2 = 0, clause3 = 0;
  // An internal entry header whose target is the first record's TRY word;
  // the first record leaves the header as it is.
  uint32_t* p = lv_code_write_entry_header(code, code + 15, 3, 1);
  EXPECT_EQ(p, code + 8);
  p = lv_code_write_entry_header(p, &clause1, 3, 0);
  auto* header = reinterpret_cast<lv_internal_entry*>(code);
  auto* first = reinterpret_cast<lv_try_record*>(code + 8);
  EXPECT_EQ(p, code + 16);
  EXPECT_EQ(header->marker, LV_INTERNAL_HEADER_WORD);
  EXPECT_EQ(header->arity, 3u);
  EXPECT_EQ(header->first_entry, &first->insn);
  EXPECT_EQ(first->target, &clause1);
  EXPECT_EQ(first->cp_size, 48u + 8 * 4);  // arity rounded up to even
  EXPECT_EQ(first->last_or_end, first);
  p = lv_code_write_entry_header(p, &clause2, 3, 0);
  auto* second = reinterpret_cast<lv_try_record*>(code + 16);
  EXPECT_EQ(first->next, second);
  // Closing a series.
  second->last_or_end = const_cast<uint32_t*>(&clause3);
  p = lv_code_write_entry_header(p, &clause1, 3, 2);
  auto* closing = reinterpret_cast<lv_try_record*>(code + 24);
  auto* after = reinterpret_cast<lv_try_record*>(code + 32);
  EXPECT_EQ(p, code + 40);
  EXPECT_EQ(closing->target, &clause3);
  EXPECT_EQ(closing->cp_size, 48u + 8 * 3);
  EXPECT_EQ(second->last_or_end, &closing->insn);
  EXPECT_EQ(closing->next, after);
  EXPECT_EQ(after->target, &clause1);
}

TEST_F(CodeTest, FirstArgumentTests) {
  EXPECT_EQ(lv_insn_arg_class(lv_opcode(LV_OP_GET_CONSTANT_X0Q)), 4);
  EXPECT_EQ(lv_insn_arg_class(lv_opcode(LV_OP_GET_STRUCTURE_X0)), 3);
  EXPECT_EQ(lv_insn_arg_class(lv_opcode(LV_OP_GET_LIST_X0)), 1);
  EXPECT_EQ(lv_insn_arg_class(lv_opcode(LV_OP_PROCEED)), 0);
  alignas(8) uint32_t code[8] = {lv_opcode(LV_OP_GET_CONSTANT_X0Q), 0, 0, 0, lv_opcode(LV_OP_PROCEED)};
  lv_code_write64(&code[2], 0x777);
  EXPECT_EQ(lv_entry_tests_key(&code[4], 0x777), -4);
  EXPECT_EQ(lv_entry_tests_key(&code[4], 0x778), 0);
  EXPECT_EQ(lv_entry_tests_key(&code[5], 0x777), -1);
}

}  // namespace
