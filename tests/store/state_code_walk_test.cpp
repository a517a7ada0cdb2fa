// The saved-state code walker's refusal of instructions a restored block may
// not hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "machine/insn_walk.h"
#include "store/code_block.h"
#include "store/code_bounds.h"
#include "store/state_code_walk.h"
#include "store/state_format.h"
#include "support/store_fixture.h"

namespace {

class StateCodeWalkTest : public StoreTest {};

bool accept_operand(int, char, uint64_t*, void*) { return true; }

// Every instruction number, and the numbers past the last, at the start of a
// block of zero words as a restored block of this runtime's own archmask:
// the walk refuses as "cannot be restored" exactly the instructions refused
// when loaded and the native ones, and as naming no instruction the numbers
// past the last; any other opcode is never refused as such (its zero
// operands may be refused for what they are).
TEST_F(StateCodeWalkTest, RefusesExactlyTheInstructionsARestoreMayNotHold) {
  constexpr int32_t FORMAT_NATIVE = 119;
  uint32_t mask = lv_emulator_archmask(LV_STATE_ALL);
  unsigned shift = lv_archmask_opcode_shift(mask);
  constexpr uint64_t WORDS = 64;
  for (uint32_t n = 0; n < LV_INSN_COUNT + 2; n++) {
    lv_code_block* block = lv_code_block_new(WORDS);
    ASSERT_NE(block, nullptr);
    uint32_t* code = lv_code_block_code(block);
    std::memset(code, 0, 4 * WORDS);
    code[0] = n << shift;
    char message[256] = "";
    lv_code_walk walk = {block, 0, 0, mask, mask, false, accept_operand, nullptr, message, sizeof message, true};
    bool ok = lv_walk_code(&walk);
    std::string said = message;
    if (n >= LV_INSN_COUNT) {
      EXPECT_FALSE(ok) << n;
      EXPECT_NE(said.find("names no instruction"), std::string::npos) << n << ": " << said;
    } else if (lv_insn_refused_when_loaded(n) || lv_instruction_format_table[n] == FORMAT_NATIVE) {
      EXPECT_FALSE(ok) << lv_instruction_name_table[n];
      EXPECT_NE(said.find("cannot be restored"), std::string::npos) << lv_instruction_name_table[n] << ": " << said;
    } else {
      EXPECT_EQ(said.find("cannot be restored"), std::string::npos) << lv_instruction_name_table[n] << ": " << said;
    }
    lv_code_block_free(block);
  }
}

// The walk of one block holding the given words, as stored in this
// runtime's byte order or (swapped) in the other: whether it was accepted,
// its message and the code after it.
struct WalkResult {
  bool ok;
  std::string said;
  std::vector<uint32_t> after;
};

WalkResult walk_words(const std::vector<uint32_t>& words, bool swapped) {
  uint32_t own = lv_emulator_archmask(LV_STATE_ALL);
  lv_code_block* block = lv_code_block_new(words.size());
  uint32_t* code = lv_code_block_code(block);
  std::copy(words.begin(), words.end(), code);
  char message[256] = "";
  uint32_t file = swapped ? own ^ LV_ARCH_BIG_ENDIAN : own;
  lv_code_walk walk = {block, 0, 0, file, own, swapped, accept_operand, nullptr, message, sizeof message, true};
  WalkResult r{lv_walk_code(&walk), message, std::vector<uint32_t>(code, code + words.size())};
  lv_code_block_free(block);
  return r;
}

// An instruction whose operands are all 32-bit words (registers, counts,
// small numbers), whole and cut short by a word, as the last thing in a
// block: walked as of this runtime's byte order (which passes over it
// whole) and of the other (which swaps each operand), the result, the
// message and the code are the same.
TEST_F(StateCodeWalkTest, InstructionsOfWordOperandsWalkTheSameInEitherByteOrder) {
  uint32_t own = lv_emulator_archmask(LV_STATE_ALL);
  unsigned shift = lv_archmask_opcode_shift(own);
  int tried = 0;
  for (uint32_t n = 0; n < LV_INSN_COUNT; n++) {
    int32_t format = lv_instruction_format_table[n];
    if (lv_insn_refused_when_loaded(n) || format == 72 || !lv_format_valid(format)) continue;
    const char* k = lv_format_operands[format];
    uint64_t length = 1 + std::strlen(k);
    if (std::strspn(k, "pYSNX") != length - 1) continue;
    tried++;
    for (uint64_t words : {length, length - 1}) {
      if (words == 0) continue;
      std::vector<uint32_t> code(words);
      for (uint64_t i = 0; i < words; i++) code[i] = i == 0 ? n << shift : 0x100 + static_cast<uint32_t>(i);
      WalkResult mine = walk_words(code, false);
      for (uint32_t& c : code) c = __builtin_bswap32(c);
      WalkResult other = walk_words(code, true);
      const char* name = lv_instruction_name_table[n];
      EXPECT_EQ(mine.ok, words == length) << name << " in " << words << " words: " << mine.said;
      EXPECT_EQ(mine.ok, other.ok) << name;
      EXPECT_EQ(mine.said, other.said) << name;
      EXPECT_EQ(mine.after, other.after) << name;
    }
  }
  EXPECT_GT(tried, 50);
}

// Every other instruction whose format fixes its length, with 64-bit
// operands (constants, addresses, labels, integers): placed at word 0 and
// at word 1 (after a one-word instruction, which puts its 64-bit operands
// off their 8-byte boundary), whole and cut short by a word, walked as of
// this runtime's byte order (which passes over its 32-bit operands and
// relocates only its 64-bit ones) and of the other (which swaps and walks
// every operand): the result and the message are the same, and the code
// too when it is accepted.
TEST_F(StateCodeWalkTest, FixedLengthInstructionsWalkTheSameInEitherByteOrder) {
  uint32_t own = lv_emulator_archmask(LV_STATE_ALL);
  unsigned shift = lv_archmask_opcode_shift(own);
  auto walkable = [](uint32_t n) {
    int32_t format = lv_instruction_format_table[n];
    return !lv_insn_refused_when_loaded(n) && format != 72 && format != 119 && lv_format_valid(format);
  };
  uint32_t bare = LV_INSN_COUNT;  // an instruction of no operands
  for (uint32_t n = 0; n < LV_INSN_COUNT && bare == LV_INSN_COUNT; n++)
    if (walkable(n) && lv_format_operands[lv_instruction_format_table[n]][0] == '\0') bare = n;
  ASSERT_LT(bare, LV_INSN_COUNT);
  int tried = 0, misplaced = 0;
  for (uint32_t n = 0; n < LV_INSN_COUNT; n++) {
    if (!walkable(n)) continue;
    const char* k = lv_format_operands[lv_instruction_format_table[n]];
    if (std::strpbrk(k, "RGB") != nullptr || k[std::strspn(k, "pYSNX")] == '\0') continue;
    tried++;
    // wide[i]: word i of the instruction starts a 64-bit operand.
    std::vector<bool> wide(1, false);
    for (; *k != '\0'; k++) {
      bool w = std::strchr("pYSNX", *k) == nullptr;
      wide.push_back(w);
      if (w) wide.push_back(false);
    }
    uint64_t length = wide.size();
    for (uint64_t start : {0, 1})
      for (uint64_t words : {start + length, start + length - 1}) {
        std::vector<uint32_t> code(words);
        if (start == 1) code[0] = bare << shift;
        for (uint64_t i = 0; start + i < words; i++) code[start + i] = i == 0 ? n << shift : 0x100 + static_cast<uint32_t>(i);
        WalkResult mine = walk_words(code, false);
        for (uint32_t& c : code) c = __builtin_bswap32(c);
        // A 64-bit operand is stored byte-reversed as one value.
        for (uint64_t i = 0; start + i + 1 < words; i++)
          if (wide[i]) std::swap(code[start + i], code[start + i + 1]);
        WalkResult other = walk_words(code, true);
        const char* name = lv_instruction_name_table[n];
        if (mine.said.find("misplaced") != std::string::npos) misplaced++;
        EXPECT_EQ(mine.ok, other.ok) << name << " at " << start << " in " << words << " words";
        EXPECT_EQ(mine.said, other.said) << name << " at " << start << " in " << words << " words";
        // A refused operand is left as stored, so the code is compared when accepted.
        if (mine.ok) {
          EXPECT_EQ(mine.after, other.after) << name << " at " << start << " in " << words << " words";
        }
      }
  }
  EXPECT_GT(tried, 50);
  EXPECT_GT(misplaced, 50);
}

}  // namespace
