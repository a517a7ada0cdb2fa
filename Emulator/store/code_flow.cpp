// The flow check of clause code from outside.
#include "store/code_flow.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "core/lv_assert.h"
#include "core/memory.h"
#include "core/predefined_atoms.h"
#include "machine/insn_registers.h"
#include "machine/insn_walk.h"
#include "store/clause_list.h"
#include "store/code_bounds.h"
#include "store/static_code.h"
#include "store/try_record.h"

namespace {

// The pending list is allocated without the may-fail flag because add_pending returns nothing and
// uses the result untested. The same flags must be given again when the list is freed.
constexpr uint32_t FLOW_FLAGS = lv_mem_flags(LV_CAT_MISC);
// The site arrays may fail to allocate: lv_code_sites_reserve tests each result for null and
// reports false to its caller.
constexpr uint32_t FLOW_SITE_FLAGS = lv_mem_flags(LV_CAT_MISC, LV_MEM_MAY_FAIL);
// Rounded up to whole words, so the last word may have spare bits past LV_CODE_MAX_Y. For a
// maximum of 100 this gives (100 + 63) / 64 = 2 words with 28 bits to spare.
constexpr unsigned Y_WORDS = (LV_CODE_MAX_Y + 63) / 64;
// Heap cells a clause may build past its entry, a call or an event check
// (after which the heap top is below the limit) without a check of its own:
// half the reserve past the limit, since the code it returns to may build
// as much again before its next check.
constexpr int64_t HEAP_BUDGET = LV_HEAP_RESERVE_CELLS / 2;
// Overflow registers (above X255) a clause may keep spilled at once.
constexpr unsigned MAX_SPILLED = 8;

// GOAL moves to ARITH1 at a FIRST_ instruction and on to ARITH2 at a LATER_ one. A binary
// operation folds ARITH2 back to ARITH1, and a store or a comparison returns to GOAL. ARGS is
// entered by start_args and left by take_args when the count of cells reaches zero.
enum mode_kind : uint8_t {
  GOAL,    // between goals
  ARITH1,  // an expression with the first accumulator loaded
  ARITH2,  // and the second
  ARGS,    // arguments of a structure or list cell to come
};
// allocate moves NO_FRAME to FRAME_BUILT, and the INITCALL and FIRSTCALL families make it
// FRAME_DONE. Further calls and the instructions that drop the frame ask for FRAME_DONE.
enum frame_kind : uint8_t { NO_FRAME, FRAME_BUILT, FRAME_DONE };

// What is known just before an instruction, whichever path led there. x, y and spilled hold what
// is set on all paths, fresh what may be new on some path, and y_limit and heap the smallest value
// of any path. join must keep these directions, or a fact true on one path only would be relied
// on. The state is copied by value into the pending list at a branch.
struct flow_state {
  // False after a return, a last call or a failure. The instructions that follow are then stepped
  // over until a pending branch lands on one of them.
  bool reached;
  bool entry;  // at the first instruction of the clause entered by its predicate
  uint8_t mode;
  uint8_t frame;
  uint32_t args;     // ARGS: argument cells left
  uint32_t y_limit;  // permanent variables the frame keeps
  // Signed, because step subtracts first and check_entry tests for a value below zero afterwards.
  int64_t heap;      // heap cells left to build
  uint64_t x[LV_X_REGISTERS / 64];
  uint64_t y[Y_WORDS];
  // Permanent variables made new unbound cells of the frame since the last
  // call: registers may hold references to them, so the next call must keep
  // them.
  uint64_t fresh[Y_WORDS];
  uint32_t spilled_count;
  // Register numbers in no particular order and without duplicates; the first spilled_count
  // entries are valid.
  uint64_t spilled[MAX_SPILLED];
};

// A forward branch not yet arrived at: the word index of its target and the state at the moment of
// branching.
struct pending_state {
  uint64_t at;
  flow_state state;
};

// Neither has nor put checks i. Callers bound it first, as y_access does for permanent variables.
bool has(const uint64_t* bits, uint64_t i) { return ((bits[i / 64] >> (i % 64)) & 1) != 0; }
void put(uint64_t* bits, uint64_t i) { bits[i / 64] |= uint64_t{1} << (i % 64); }

// The sets of permanent variables, a word at a time. The first variable
// from k on in bits, LV_CODE_MAX_Y when there is none.
uint64_t first_set_from(const uint64_t* bits, uint64_t k) {
  for (uint64_t w = k / 64; w < Y_WORDS; w++) {
    // Only the word holding k is masked, to drop the variables below it. For k = 70 that is word 1
    // with its low 6 bits cleared; later words are taken whole.
    uint64_t m = w == k / 64 ? bits[w] & (~uint64_t{0} << (k % 64)) : bits[w];
    if (m != 0) return std::min<uint64_t>(w * 64 + static_cast<uint64_t>(std::countr_zero(m)), LV_CODE_MAX_Y);
  }
  return LV_CODE_MAX_Y;
}
// The first variable below limit that bits lacks, limit when it has them
// all; none at or past LV_CODE_MAX_Y is ever set.
uint64_t first_unset(const uint64_t* bits, uint64_t limit) {
  // A limit of 0 gives no words, so the result is 0, which equals the limit and means that nothing
  // is missing.
  uint64_t words = std::min<uint64_t>((limit + 63) / 64, Y_WORDS);
  for (uint64_t w = 0; w < words; w++) {
    uint64_t m = ~bits[w];
    // The minimum hides clear bits past the limit. With limit 70 and variables 0 to 69 set, word 1
    // has its first clear bit at 6, giving 70, the limit itself.
    if (m != 0) return std::min(w * 64 + static_cast<uint64_t>(std::countr_zero(m)), limit);
  }
  // Reached when each word looked at is full. A limit larger than the set then gives a result
  // below the limit, so the caller sees a missing variable.
  return std::min<uint64_t>(limit, Y_WORDS * 64);
}

// What stays the same or is reused over all entries of one block. check_entry empties the pending
// list by resetting its count but keeps the memory, which check_block frees once at the end.
struct checker {
  const uint32_t* code;
  uint64_t words;
  char* message;
  size_t size;
  // branch also compares its targets with this, so it has to be set before each step, not just for
  // messages.
  uint64_t at;  // the instruction being checked
  pending_state* pending;
  uint64_t pending_count;
  uint64_t pending_capacity;
  const lv_code_sites* sites;  // the block's instructions decoded, or null

  // The result is false in all cases, so a check can end in "return c.fail(...)" or "condition ||
  // c.fail(...)". The format attribute counts the hidden this as argument 1, which makes the
  // format argument 2.
  bool fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    lv_code_vrefuse(message, size, at, format, args);
    va_end(args);
    return false;
  }

  // Meaningful only once inside holds for the address: one below the code would wrap to a huge
  // index. Callers test inside first.
  uint64_t index_of(uint64_t address) const {
    return (address - reinterpret_cast<uint64_t>(code)) / 4;
  }
  bool inside(uint64_t address) const {
    auto start = reinterpret_cast<uint64_t>(code);
    return address >= start && address < start + 4 * words;
  }

  void add_pending(uint64_t target, const flow_state& s) {
    // The capacity grows 8, 16, 32 and so on. Growing can move the array, so s must not refer to
    // an entry of pending itself.
    if (pending_count == pending_capacity) {
      uint64_t capacity = pending_capacity == 0 ? 8 : 2 * pending_capacity;
      pending = static_cast<pending_state*>(
          pending == nullptr ? lv_mem_alloc(capacity * sizeof(pending_state), FLOW_FLAGS)
                             : lv_mem_realloc(pending, pending_capacity * sizeof(pending_state),
                                              capacity * sizeof(pending_state), FLOW_FLAGS));
      pending_capacity = capacity;
    }
    pending[pending_count++] = {target, s};
  }
};

// The state where two paths meet. Both must agree on what the emulator
// keeps outside the registers: the mode, the frame.
bool join(checker& c, flow_state& into, const flow_state& from) {
  // A path that has ended adds nothing, and if only the other one is live its state is taken
  // unchanged, including its heap and frame limits.
  if (!from.reached) return true;
  if (!into.reached) {
    into = from;
    return true;
  }
  // These cannot be merged into a weaker common state: one instruction cannot both follow a
  // half-built structure and stand between goals, so a difference is refused.
  if (into.mode != from.mode || into.frame != from.frame || into.args != from.args)
    return c.fail("paths that meet in different states");
  // A register or variable counts as set only if both paths set it. With X0 and X1 set on one path
  // and X1 and X2 on the other, only X1 stays readable.
  for (unsigned i = 0; i < LV_X_REGISTERS / 64; i++) into.x[i] &= from.x[i];
  for (unsigned i = 0; i < Y_WORDS; i++) into.y[i] &= from.y[i];
  // A union, unlike the sets above: a reference to a new variable on either path is enough to
  // require that the next call keeps it.
  for (unsigned i = 0; i < Y_WORDS; i++) into.fresh[i] |= from.fresh[i];
  // The tighter of the two limits holds from here on; likewise a path with 4 heap cells left
  // meeting one with 10 leaves 4.
  if (from.y_limit < into.y_limit) into.y_limit = from.y_limit;
  if (from.heap < into.heap) into.heap = from.heap;
  into.entry = false;
  uint32_t kept = 0;
  // The intersection is built in place. kept cannot pass i, so no entry is overwritten before it
  // has been compared.
  for (uint32_t i = 0; i < into.spilled_count; i++)
    for (uint32_t j = 0; j < from.spilled_count; j++)
      if (into.spilled[i] == from.spilled[j]) into.spilled[kept++] = into.spilled[i];
  into.spilled_count = kept;
  return true;
}

// A branch to the code at address (a failure continuation).
bool branch(checker& c, const flow_state& s, uint64_t address) {
  // The two shared failure codes are accepted before the bounds test, and no state is queued for
  // them, as there is nothing in the block to follow.
  if (address == reinterpret_cast<uint64_t>(lv_fail_code) || address == reinterpret_cast<uint64_t>(lv_else_fail_code))
    return true;
  // Branches must go strictly forward. That is what lets check_entry make a single pass in address
  // order: when it arrives at an instruction, all states that can lead there are already known. A
  // branch at word 12 may therefore aim at 13 or later, not at 12 itself.
  if (!c.inside(address) || c.index_of(address) <= c.at) return c.fail("a branch that goes back");
  if (c.code[c.index_of(address)] == lv_opcode(LV_OP_TRY)) return c.fail("a branch into a try record");
  // The target need not be an instruction start here. If it falls inside an instruction, no step
  // matches it, the entry stays pending, and check_entry fails at the end of the block.
  c.add_pending(c.index_of(address), s);
  return true;
}

// ---- Registers ---------------------------------------------------------------

bool spilled(const flow_state& s, uint64_t r) {
  for (uint32_t i = 0; i < s.spilled_count; i++)
    if (s.spilled[i] == r) return true;
  return false;
}

// The argument register effects of the instruction at p, decoded as d
// (the table the live-register analysis runs on).
bool registers(checker& c, flow_state& s, const uint32_t* p, const lv_decoded_insn& d) {
  lv_reg_effect effects[LV_REG_MAX_EFFECTS];
  unsigned n = lv_decoded_register_effects(nullptr, p, d, effects);
  // Effects are applied in the order the table gives them, so a read is tested against whatever
  // earlier effects of the same instruction have set or cleared.
  for (unsigned i = 0; i < n; i++) {
    const lv_reg_effect& e = effects[i];
    switch (e.kind) {
      case LV_REG_READ:
        // The end of the range is computed in 64 bits, so first plus count cannot wrap and cut the
        // loop short.
        for (uint64_t r = e.first; r < uint64_t{e.first} + e.count; r++) {
          // Registers below LV_X_REGISTERS are looked up in the bitmap; higher ones have no bit
          // there and are looked for in the spill list.
          bool set = r < LV_X_REGISTERS ? has(s.x, r) : spilled(s, r);
          if (!set) return c.fail("argument register %" PRIu64 " read before it is set", r);
        }
        break;
      case LV_REG_READ_LIST:
        for (uint32_t k = 0; k < e.count; k++) {
          // The list holds operands, not numbers, with e.stride words between them. A negative
          // result is refused like an unset register.
          int64_t r = lv_x_register_of(e.at[k * e.stride]);
          if (r < 0 || !has(s.x, static_cast<uint64_t>(r))) return c.fail("a register saved before it is set");
        }
        break;
      case LV_REG_WRITE:
        for (uint64_t r = e.first; r < uint64_t{e.first} + e.count; r++) {
          if (r < LV_X_REGISTERS) {
            // Writing a spilled register again takes no second slot, so the limit counts distinct
            // registers: the ninth one is refused.
            put(s.x, r);
          } else if (!spilled(s, r)) {
            if (s.spilled_count == MAX_SPILLED) return c.fail("too many registers spilled");
            s.spilled[s.spilled_count++] = r;
          }
        }
        break;
      case LV_REG_CLOBBER:
        // After a clobber, reading any argument register or spilled one fails until it is written
        // again.
        for (uint64_t& w : s.x) w = 0;
        s.spilled_count = 0;
        break;
      case LV_REG_BRANCH: break;  // failure continuations are followed by the instructions themselves
    }
  }
  return true;
}

// ---- Frames and permanent variables -------------------------------------------

uint64_t y_index(uint64_t operand) { return (operand - 16) / 8; }

// Starts a frame whose size is not known yet. Its cells count as unset even if another path used
// the same variables.
bool allocate(checker& c, flow_state& s) {
  if (s.frame != NO_FRAME) return c.fail("a second frame");
  s.frame = FRAME_BUILT;
  // The widest limit, until the first call states the frame's size and call_with_frame narrows it.
  s.y_limit = LV_CODE_MAX_Y;
  for (uint64_t& w : s.y) w = 0;
  for (uint64_t& w : s.fresh) w = 0;
  return true;
}

// Must pass before a variable's bit is touched: y_limit is at most LV_CODE_MAX_Y, so an accepted k
// lies within the y and fresh bitmaps.
bool y_access(checker& c, const flow_state& s, uint64_t k) {
  if (s.frame == NO_FRAME) return c.fail("a permanent variable without a frame");
  if (k >= s.y_limit) return c.fail("permanent variable %" PRIu64 " past the frame kept", k);
  return true;
}
bool y_read(checker& c, const flow_state& s, uint64_t operand) {
  // Two link words of 8 bytes come before the variables, so operand 16 is variable 0 and operand
  // 40 is variable 3. An operand below 16 wraps to a huge index, which y_access refuses.
  uint64_t k = y_index(operand);
  if (!y_access(c, s, k)) return false;
  return has(s.y, k) || c.fail("permanent variable %" PRIu64 " read before it is set", k);
}
bool y_write(checker& c, flow_state& s, uint64_t operand) {
  uint64_t k = y_index(operand);
  if (!y_access(c, s, k)) return false;
  put(s.y, k);
  return true;
}
// A permanent variable made a new unbound cell of the frame.
bool y_new(checker& c, flow_state& s, uint64_t operand) {
  if (!y_write(c, s, operand)) return false;
  // The mark stays until a call with a frame clears it; that call, or the leaving of the frame, is
  // refused if the variable would be dropped.
  put(s.fresh, y_index(operand));
  return true;
}

// A register-load list (R): values and unsafe values read permanent
// variables, new variables set them, voids take a heap cell.
bool load_list(checker& c, flow_state& s, const lv_operand& o) {
  // Entries start at o.at[1]. They are applied in order, so a variable made new by one entry can
  // be read by a later one.
  for (uint32_t i = 1; i <= o.count; i++) {
    uint32_t word = o.at[i];
    // The low two bits of an entry say what it is, and the rest is the variable's operand. Word 33
    // has tag 1 and operand 32, so it makes variable 2 new; word 32 itself would read that
    // variable.
    switch (word & 3) {
      case 0:
        if (!y_read(c, s, word)) return false;
        break;
      case 1:
        if (!y_new(c, s, word - 1)) return false;
        break;
      case 2:
        if (!y_read(c, s, word - 2)) return false;
        // An unsafe value is charged a heap cell on top of the read, whether or not the load turns
        // out to need one.
        s.heap--;
        break;
      default: s.heap--; break;
    }
  }
  return true;
}

// A register-save list (G): pairs {X, Y}, the Y set.
bool save_list(checker& c, flow_state& s, const lv_operand& o) {
  // The pairs start at o.at[1], so the variables are at o.at[2], o.at[4] and so on. That the X
  // registers are set has already been checked by registers.
  for (uint32_t i = 0; i < o.count; i++)
    if (!y_write(c, s, o.at[2 + 2 * i])) return false;
  return true;
}

// A call with a frame of size bytes: the frame's variables are set (the
// collector reads them); afterwards no register is, the frame keeps as many
// variables, and the heap is below its limit.
bool call_with_frame(checker& c, flow_state& s, uint64_t size) {
  // The size includes the two link words: 40 bytes keep (40 - 16) / 8 = 3 variables, 0 to 2.
  uint64_t kept = (size - 16) / 8;
  uint64_t unset = first_unset(s.y, kept);
  if (unset < kept) return c.fail("permanent variable %" PRIu64 " not set at a call that keeps it", unset);
  // A new variable the call trims away would leave the callee a reference
  // into the frame cells it reuses.
  uint64_t trimmed = first_set_from(s.fresh, kept);
  if (trimmed < LV_CODE_MAX_Y)
    return c.fail("new permanent variable %" PRIu64 " past the frame kept by the call", trimmed);
  // The new variables left are all within the kept part of the frame, so references to them stay
  // valid and need no more tracking.
  for (uint64_t& w : s.fresh) w = 0;
  // The limit only shrinks while the frame lives. After a call that keeps 3 variables, variable 4
  // is out of reach even if an earlier call kept 5.
  if (kept < s.y_limit) s.y_limit = static_cast<uint32_t>(kept);
  // Assigned rather than raised, so a larger allowance from an earlier heap check ends at the
  // call.
  s.heap = HEAP_BUDGET;
  return true;
}

// Leaving the clause: a proceed or jump with no frame completed, a progress
// or last call with one. A last call must not hand on a new variable of
// the frame it takes away.
bool leave(checker& c, flow_state& s, bool deallocates) {
  if (deallocates && s.frame != FRAME_DONE) return c.fail("a frame left that was not completed");
  // Here the whole frame goes, so the search starts at variable 0: any variable still marked new
  // is refused.
  uint64_t fresh = deallocates ? first_set_from(s.fresh, 0) : LV_CODE_MAX_Y;
  if (fresh < LV_CODE_MAX_Y)
    return c.fail("new permanent variable %" PRIu64 " past the frame kept by the call", fresh);
  if (!deallocates && s.frame == FRAME_DONE) return c.fail("a completed frame left in place");
  // The path ends. check_entry goes on only if some branch is still pending.
  s.reached = false;
  return true;
}

// ---- Structure arguments --------------------------------------------------------

uint32_t functor_arity(uint64_t word) { return lv_functor_arity(static_cast<lv_term>(word)); }

// A count of zero is refused because no argument instruction would follow to bring the mode back
// to GOAL.
bool start_args(checker& c, flow_state& s, uint32_t n) {
  if (n == 0) return c.fail("a structure without arguments");
  s.mode = ARGS;
  s.args = n;
  return true;
}

// n argument cells of the structure or list cell under way.
bool take_args(checker& c, flow_state& s, uint64_t n) {
  if (s.mode != ARGS) return c.fail("a structure argument outside a structure");
  if (n > s.args) return c.fail("more arguments than the structure has");
  // For a structure of three arguments, a void of 2 leaves one cell, and the next single argument
  // brings the mode back to GOAL.
  s.args -= static_cast<uint32_t>(n);
  if (s.args == 0) s.mode = GOAL;
  return true;
}
// The last argument cell.
bool take_last(checker& c, flow_state& s) {
  // Exactly one cell must be left. Otherwise an instruction that returns or opens a nested
  // structure would leave unwritten cells behind.
  if (s.mode != ARGS || s.args != 1) return c.fail("an instruction for the last argument elsewhere");
  return take_args(c, s, 1);
}

// Two cells more than the operand's count, so a count of 1 costs 3. The sum is widened first, so
// it cannot wrap.
uint64_t box_cells(const lv_operand& o) { return uint64_t{o.count} + 2; }

// ---- One instruction ------------------------------------------------------------

bool need(checker& c, const flow_state& s, uint8_t mode) {
  // The messages follow from the mode the instruction wanted; only for GOAL does the text also
  // depend on the mode found.
  if (s.mode == mode) return true;
  switch (mode) {
    case GOAL:
      return c.fail(s.mode == ARGS ? "an instruction among structure arguments"
                                   : "an instruction inside an arithmetic expression");
    case ARITH1: return c.fail("an arithmetic instruction outside an expression with one operand");
    case ARITH2: return c.fail("an arithmetic instruction outside an expression with two operands");
    default: return c.fail("a structure argument outside a structure");
  }
}

// The instruction at p, decoded as d.
bool step(checker& c, flow_state& s, const uint32_t* p, const lv_decoded_insn& d) {
  const lv_operand* o = d.operands;
  // Remembered before it is cleared, since any instruction uses up the entry position. Even a NOP
  // in front of an _X0 test makes that test fail.
  bool first = s.entry;
  s.entry = false;
  // Runs before the cases so that a state queued by branch already includes the registers this
  // instruction sets or clobbers.
  if (!registers(c, s, p, d)) return false;
  switch (d.number) {
    // Register moves and head matching.
    case LV_OP_GET_X0_X1: case LV_OP_GET_X0_X2: case LV_OP_GET_X0_X3: case LV_OP_GET_X0_Xn:
    case LV_OP_GET_X1_X0: case LV_OP_GET_X1_X2: case LV_OP_GET_X1_X3: case LV_OP_GET_X1_Xn:
    case LV_OP_GET_X2_X0: case LV_OP_GET_X2_X1: case LV_OP_GET_X2_X3: case LV_OP_GET_X2_Xn:
    case LV_OP_GET_X3_X0: case LV_OP_GET_X3_X1: case LV_OP_GET_X3_X2: case LV_OP_GET_X3_Xn:
    case LV_OP_GET_Xn_X0: case LV_OP_GET_Xn_X1: case LV_OP_GET_Xn_X2: case LV_OP_GET_Xn_X3:
    case LV_OP_GET_X_VARIABLE: case LV_OP_GET_XVAR_XVAR: case LV_OP_GET_X_VALUE:
    case LV_OP_GET_CONSTANTQ: case LV_OP_GET_CONSTANT: case LV_OP_GET_NIL:
    case LV_OP_PUT_CONSTANTQ: case LV_OP_PUT_CONSTANT: case LV_OP_PUT_NIL:
    case LV_OP_CHOICE_X: case LV_OP_CUTB_X: case LV_OP_CUTB: case LV_OP_SPILLQ: case LV_OP_SPILL:
    case LV_OP_UNSPILLQ: case LV_OP_UNSPILL:
      // Nothing but the mode is left to check; the register reads and writes of these were dealt
      // with above.
      return need(c, s, GOAL);
    case LV_OP_GET_X_VALUE_PROCEED: case LV_OP_GET_FACT_2Q: case LV_OP_GET_FACT_2: case LV_OP_GET_FACT_3Q:
    case LV_OP_GET_FACT_3: case LV_OP_GET_FACT_4Q: case LV_OP_GET_FACT_4: case LV_OP_CUTB_X_PROCEED:
    case LV_OP_CUTB_PROCEED: case LV_OP_PROCEED:
      return need(c, s, GOAL) && leave(c, s, false);
    case LV_OP_PUT_Y_FIRST_VARIABLE:
      return need(c, s, GOAL) && allocate(c, s) && y_new(c, s, o[1].value);
    case LV_OP_GET_Y_FIRST_VARIABLE: case LV_OP_CHOICE_YF:
      if (!need(c, s, GOAL) || !allocate(c, s)) return false;
      // CHOICE_YF has the variable as its first operand, GET_Y_FIRST_VARIABLE as its second. The
      // frame has to be allocated first, or y_write would refuse the access.
      return y_write(c, s, o[d.number == LV_OP_CHOICE_YF ? 0 : 1].value);
    case LV_OP_PUT_Y_VARIABLE:
      return need(c, s, GOAL) && y_new(c, s, o[1].value);
    case LV_OP_GET_Y_VARIABLE: case LV_OP_GET_Y_UNSAFE_VARIABLE:
      return need(c, s, GOAL) && y_write(c, s, o[1].value);
    case LV_OP_CHOICE_Y:
      return need(c, s, GOAL) && y_write(c, s, o[0].value);
    case LV_OP_GET_Y_VALUE: case LV_OP_PUT_Y_VALUE:
      return need(c, s, GOAL) && y_read(c, s, o[1].value);
    case LV_OP_PUT_Y_UNSAFE_VALUE:
      s.heap--;
      return need(c, s, GOAL) && y_read(c, s, o[1].value);
    case LV_OP_GET_Y_VALUE_PROGRESS:
      // The variable is read before leave, while the frame still counts as present.
      return need(c, s, GOAL) && y_read(c, s, o[1].value) && leave(c, s, true);
    case LV_OP_CUT_Y:
      return need(c, s, GOAL) && y_read(c, s, o[0].value);
    case LV_OP_CUT_Y_PROGRESS:
      return need(c, s, GOAL) && y_read(c, s, o[0].value) && leave(c, s, true);
    case LV_OP_GET_FIRST:
      return need(c, s, GOAL) && allocate(c, s) && save_list(c, s, o[0]);
    case LV_OP_GET:
      return need(c, s, GOAL) && save_list(c, s, o[0]);
    case LV_OP_PUT_FIRST:
      return need(c, s, GOAL) && allocate(c, s) && load_list(c, s, o[0]);
    case LV_OP_PUT:
      return need(c, s, GOAL) && load_list(c, s, o[0]);
    case LV_OP_PUT_X_VOID: case LV_OP_PUT_X_VARIABLE: case LV_OP_PUT_X_UNSAFE_VALUE:
      s.heap--;
      return need(c, s, GOAL);
    case LV_OP_GET_LARGEQ: case LV_OP_GET_LARGE: case LV_OP_PUT_LARGEQ: case LV_OP_PUT_LARGE:
      // The box is charged for the get forms too, since matching an unbound register has to build
      // the value.
      s.heap -= static_cast<int64_t>(box_cells(o[1]));
      return need(c, s, GOAL);

    // The first argument's test, where the index enters the clause.
    case LV_OP_GET_CONSTANT_X0Q: case LV_OP_GET_CONSTANT_X0: case LV_OP_GET_NIL_X0:
    case LV_OP_GET_LARGE_X0Q: case LV_OP_GET_LARGE_X0: case LV_OP_GET_LIST_X0:
    case LV_OP_GET_STRUCTURE_X0Q: case LV_OP_GET_STRUCTURE_X0:
      // No mode test is needed: the clause is entered in GOAL and nothing has run before this
      // instruction.
      if (!first) return c.fail("%s not at the start of its clause", lv_instruction_name_table[d.number]);
      if (d.number == LV_OP_GET_LARGE_X0Q || d.number == LV_OP_GET_LARGE_X0) s.heap -= static_cast<int64_t>(box_cells(o[0]));
      if (d.number == LV_OP_GET_LIST_X0) {
        s.heap -= 2;
        return start_args(c, s, 2);
      }
      if (d.number == LV_OP_GET_STRUCTURE_X0Q || d.number == LV_OP_GET_STRUCTURE_X0) {
        // One cell for the functor and one for each argument, so a structure of arity 3 costs 4.
        // The argument cells are paid for here and not again when they are filled.
        s.heap -= 1 + functor_arity(o[0].value);
        return start_args(c, s, functor_arity(o[0].value));
      }
      return true;

    // Structures and list cells.
    case LV_OP_GET_STRUCTUREQ: case LV_OP_GET_STRUCTURE: case LV_OP_PUT_STRUCTUREQ: case LV_OP_PUT_STRUCTURE:
      s.heap -= 1 + functor_arity(o[1].value);
      return need(c, s, GOAL) && start_args(c, s, functor_arity(o[1].value));
    case LV_OP_GET_STRUCTURE_XVAR_XVARQ: case LV_OP_GET_STRUCTURE_XVAR_XVAR: {
      uint32_t n = functor_arity(o[1].value);
      s.heap -= 1 + n;
      if (!need(c, s, GOAL)) return false;
      // The instruction handles the first two arguments itself. Arity 5 leaves 3 to come, while
      // arity 2 leaves none, so the mode stays GOAL.
      if (n < 2) return c.fail("a structure with fewer arguments than its instruction takes");
      if (n > 2) return start_args(c, s, n - 2);
      return true;
    }
    case LV_OP_GET_LIST: case LV_OP_PUT_LIST:
      s.heap -= 2;
      return need(c, s, GOAL) && start_args(c, s, 2);
    case LV_OP_GET_LIST_XVAR_XVAR:
      s.heap -= 2;
      // Both cells of the list are handled by the instruction, so unlike GET_LIST it does not
      // enter ARGS.
      return need(c, s, GOAL);

    // Structure arguments.
    case LV_OP_UNIFY_VOID: return take_args(c, s, o[0].value);
    case LV_OP_UNIFY_VOID_1: return take_args(c, s, 1);
    case LV_OP_UNIFY_VOID_2: return take_args(c, s, 2);
    case LV_OP_UNIFY_VOID_3: return take_args(c, s, 3);
    case LV_OP_UNIFY_VOID_4: return take_args(c, s, 4);
    case LV_OP_UNIFY_X_VARIABLE: case LV_OP_UNIFY_X_VALUE: case LV_OP_UNIFY_CONSTANTQ: case LV_OP_UNIFY_CONSTANT:
    case LV_OP_UNIFY_NIL:
      return take_args(c, s, 1);
    case LV_OP_UNIFY_X_LOCAL_VALUE:
      // A local value may need a cell of its own besides the argument cell already charged with
      // the structure.
      s.heap--;
      return take_args(c, s, 1);
    case LV_OP_UNIFY_X_VALUE_PROCEED: case LV_OP_UNIFY_CONSTANT_PROCEEDQ: case LV_OP_UNIFY_CONSTANT_PROCEED:
    case LV_OP_UNIFY_NIL_PROCEED:
      // take_last comes first: it ensures the structure is complete before the path ends.
      return take_last(c, s) && leave(c, s, false);
    case LV_OP_UNIFY_X_LOCAL_VALUE_PROCEED:
      s.heap--;
      return take_last(c, s) && leave(c, s, false);
    case LV_OP_UNIFY_CONSTANT_PROGRESSQ: case LV_OP_UNIFY_CONSTANT_PROGRESS: case LV_OP_UNIFY_NIL_PROGRESS:
      return take_last(c, s) && leave(c, s, true);
    case LV_OP_UNIFY_Y_FIRST_VARIABLE:
      return take_args(c, s, 1) && allocate(c, s) && y_write(c, s, o[0].value);
    case LV_OP_UNIFY_Y_VARIABLE: case LV_OP_UNIFY_Y_UNSAFE_VARIABLE:
      return take_args(c, s, 1) && y_write(c, s, o[0].value);
    case LV_OP_UNIFY_Y_VALUE: return take_args(c, s, 1) && y_read(c, s, o[0].value);
    case LV_OP_UNIFY_Y_LOCAL_VALUE:
      s.heap--;
      return take_args(c, s, 1) && y_read(c, s, o[0].value);
    case LV_OP_UNIFY_Y_VALUE_PROGRESS:
      return y_read(c, s, o[0].value) && take_last(c, s) && leave(c, s, true);
    case LV_OP_UNIFY_Y_LOCAL_VALUE_PROGRESS:
      s.heap--;
      return y_read(c, s, o[0].value) && take_last(c, s) && leave(c, s, true);
    case LV_OP_UNIFY_STRUCTUREQ: case LV_OP_UNIFY_STRUCTURE:
      s.heap -= 1 + functor_arity(o[0].value);
      // A nested structure is accepted only as the last argument, so one counter is enough and no
      // stack of open structures is kept. In f(a, g(b, c)) the outer count drops to 0 at g, and
      // the count then restarts at 2.
      return take_last(c, s) && start_args(c, s, functor_arity(o[0].value));
    case LV_OP_UNIFY_LIST:
      s.heap -= 2;
      return take_last(c, s) && start_args(c, s, 2);
    case LV_OP_UNIFY_LARGEQ: case LV_OP_UNIFY_LARGE:
      s.heap -= static_cast<int64_t>(box_cells(o[0]));
      return take_last(c, s);
    case LV_OP_U2_VOID_XVAR: case LV_OP_U2_VOID_XVAL: case LV_OP_U2_VOID_XLVAL:
      // The comparison counts as 0 or 1, so only the local-value form pays for an extra cell.
      s.heap -= d.number == LV_OP_U2_VOID_XLVAL;
      // The operand counts the voids, and the register argument adds one: 3 voids take 4 cells.
      return take_args(c, s, o[0].value + 1);
    case LV_OP_U2_XVAR_VOID: case LV_OP_U2_XVAL_VOID: case LV_OP_U2_XLVAL_VOID:
      s.heap -= d.number == LV_OP_U2_XLVAL_VOID;
      // The void count is the second operand here, because the register argument comes first.
      return take_args(c, s, 1 + o[1].value);
    case LV_OP_U2_XVAR_XVAR: case LV_OP_U2_XVAR_XVAL: case LV_OP_U2_XVAL_XVAR: case LV_OP_U2_XVAL_XVAL:
      return take_args(c, s, 2);
    case LV_OP_U2_XVAR_XLVAL: case LV_OP_U2_XLVAL_XVAR: case LV_OP_U2_XLVAL_XVAL: case LV_OP_U2_XVAL_XLVAL:
      s.heap--;
      return take_args(c, s, 2);
    case LV_OP_U2_XLVAL_XLVAL:
      s.heap -= 2;
      return take_args(c, s, 2);

    // Calls and returns.
    case LV_OP_INITCALLQ: case LV_OP_INITCALL: case LV_OP_INITCALL_CALL:
      // Allocates, loads and completes the frame in one instruction. The order matters: load_list
      // can only touch permanent variables once there is a frame.
      if (!need(c, s, GOAL) || !allocate(c, s) || !load_list(c, s, o[0])) return false;
      s.frame = FRAME_DONE;
      return call_with_frame(c, s, o[2].value);
    case LV_OP_FIRSTCALLQ: case LV_OP_FIRSTCALL: case LV_OP_FIRSTCALL_CALL:
      if (!need(c, s, GOAL)) return false;
      // Something earlier, such as GET_FIRST or PUT_FIRST, must have started the frame, and no
      // call may have completed it yet.
      if (s.frame != FRAME_BUILT) return c.fail("a first call without a frame being built");
      if (!load_list(c, s, o[0])) return false;
      s.frame = FRAME_DONE;
      return call_with_frame(c, s, o[2].value);
    case LV_OP_CALLQ: case LV_OP_CALL: case LV_OP_CALL_CALL:
      if (!need(c, s, GOAL)) return false;
      if (s.frame != FRAME_DONE) return c.fail("a call without a completed frame");
      return load_list(c, s, o[0]) && call_with_frame(c, s, o[2].value);
    case LV_OP_LASTCALLQ: case LV_OP_LASTCALL: case LV_OP_LASTCALL_CALL:
      // The list is loaded before leave, since its values come from the frame being given up. New
      // variables it creates are caught by leave.
      return need(c, s, GOAL) && (s.frame == FRAME_DONE || c.fail("a last call without a completed frame")) &&
             load_list(c, s, o[0]) && leave(c, s, true);
    case LV_OP_EXECUTEQ: case LV_OP_EXECUTE: case LV_OP_EXECUTE_CALL: case LV_OP_END_OF_CLAUSEQ:
    case LV_OP_END_OF_CLAUSE:
      // These do not drop a frame, so leave refuses them while a completed one is in place.
      return need(c, s, GOAL) && leave(c, s, false);
    case LV_OP_PROGRESS:
      return need(c, s, GOAL) && leave(c, s, true);
    case LV_OP_FAIL:
      s.reached = false;
      return need(c, s, GOAL);
    case LV_OP_CHECK_HEAPQ: case LV_OP_CHECK_HEAP: {
      if (!need(c, s, GOAL)) return false;
      // The cells asked for come on top of the usual budget: a check for 100 allows 100 +
      // HEAP_BUDGET from here. Checks do not add up, as the allowance is only raised to this
      // figure and a larger one is kept.
      int64_t budget = static_cast<int64_t>(o[0].value) + HEAP_BUDGET;
      if (s.heap < budget) s.heap = budget;
      return true;
    }
    // Accepted in any mode, even between structure arguments or inside an expression.
    case LV_OP_NOP: return true;

    // Tests and inline built-ins: an event check first, then the heap is
    // below its limit again.
    case LV_OP_ATOMQ: case LV_OP_ATOM: case LV_OP_ATOMICQ: case LV_OP_ATOMIC: case LV_OP_FLOATQ: case LV_OP_FLOAT:
    case LV_OP_INTEGERQ: case LV_OP_INTEGER: case LV_OP_NUMBERQ: case LV_OP_NUMBER: case LV_OP_VARQ: case LV_OP_VAR:
    case LV_OP_NONVARQ: case LV_OP_NONVAR: case LV_OP_SIMPLEQ: case LV_OP_SIMPLE: case LV_OP_COMPOUNDQ:
    case LV_OP_COMPOUND: case LV_OP_CALLABLEQ: case LV_OP_CALLABLE: case LV_OP_GROUNDQ: case LV_OP_GROUND:
    case LV_OP_MUTABLEQ: case LV_OP_MUTABLE: case LV_OP_DB_REFERENCEQ: case LV_OP_DB_REFERENCE:
      if (!need(c, s, GOAL)) return false;
      // Raised before the branch, so the failure path starts with the same allowance as the path
      // that goes on. A larger allowance from a heap check is kept.
      if (s.heap < HEAP_BUDGET) s.heap = HEAP_BUDGET;
      return branch(c, s, o[1].value);
    case LV_OP_ARG: case LV_OP_UNIV: case LV_OP_CREATE_MUTABLE: case LV_OP_GET_MUTABLE: case LV_OP_UPDATE_MUTABLE:
    case LV_OP_FUNCTOR: case LV_OP_APPEND: case LV_OP_LENGTH: case LV_OP_COMPARE:
      if (!need(c, s, GOAL)) return false;
      if (s.heap < HEAP_BUDGET) s.heap = HEAP_BUDGET;
      return true;

    // Arithmetic.
    case LV_OP_FIRST_CONSTANTQ: case LV_OP_FIRST_CONSTANT: case LV_OP_FIRST_LARGEQ: case LV_OP_FIRST_LARGE:
    case LV_OP_FIRST_X_VALUE: case LV_OP_FIRST_Y_VALUE: case LV_OP_ANOP_IF: case LV_OP_COMPAREOP:
      // An expression can only start between goals; these all leave one accumulator loaded.
      if (!need(c, s, GOAL)) return false;
      if (d.number == LV_OP_FIRST_Y_VALUE && !y_read(c, s, o[0].value)) return false;
      s.mode = ARITH1;
      return true;
    case LV_OP_ANOP_INF: case LV_OP_ANOP_NAN:
      // The path ends here as it does for a failure, so the code behind is followed only if a
      // branch leads to it.
      s.reached = false;
      return need(c, s, GOAL);
    case LV_OP_LATER_CONSTANTQ: case LV_OP_LATER_CONSTANT: case LV_OP_LATER_LARGEQ: case LV_OP_LATER_LARGE:
    case LV_OP_LATER_X_VALUE: case LV_OP_LATER_Y_VALUE:
      if (!need(c, s, ARITH1)) return false;
      if (d.number == LV_OP_LATER_Y_VALUE && !y_read(c, s, o[0].value)) return false;
      s.mode = ARITH2;
      return true;
    // Exchanges the accumulators, so both stay loaded and the mode does not change.
    case LV_OP_BINOP_SWAP: return need(c, s, ARITH2);
    case LV_OP_STORE_CONSTANTQ: case LV_OP_STORE_CONSTANT: case LV_OP_STORE_LARGEQ: case LV_OP_STORE_LARGE:
    case LV_OP_STORE_X_VARIABLE: case LV_OP_STORE_X_VALUE:
      if (!need(c, s, ARITH1)) return false;
      // Three cells are charged for each store, whatever the result's size or destination.
      s.heap -= 3;
      s.mode = GOAL;
      return true;
    case LV_OP_STORE_Y_FIRST_VARIABLE:
      // A store can be the first use of a permanent variable, in which case it also starts the
      // frame.
      if (!need(c, s, ARITH1) || !allocate(c, s)) return false;
      s.heap -= 3;
      s.mode = GOAL;
      return y_write(c, s, o[0].value);
    case LV_OP_STORE_Y_VARIABLE: case LV_OP_STORE_Y_UNSAFE_VARIABLE:
      if (!need(c, s, ARITH1)) return false;
      s.heap -= 3;
      s.mode = GOAL;
      return y_write(c, s, o[0].value);
    case LV_OP_STORE_Y_VALUE:
      if (!need(c, s, ARITH1)) return false;
      s.heap -= 3;
      s.mode = GOAL;
      // This form works with a variable that already has a value, so it must have been set; the
      // other Y stores set theirs.
      return y_read(c, s, o[0].value);
    case LV_OP_EQUAL_TOQ: case LV_OP_EQUAL_TO: case LV_OP_NOT_EQUAL_TOQ: case LV_OP_NOT_EQUAL_TO:
    case LV_OP_LESS_THANQ: case LV_OP_LESS_THAN: case LV_OP_NOT_LESS_THANQ: case LV_OP_NOT_LESS_THAN:
    case LV_OP_GREATER_THANQ: case LV_OP_GREATER_THAN: case LV_OP_NOT_GREATER_THANQ: case LV_OP_NOT_GREATER_THAN:
      if (!need(c, s, ARITH2)) return false;
      // Set before branch copies the state, so both outcomes of the comparison continue between
      // goals.
      s.mode = GOAL;
      return branch(c, s, o[0].value);
    case LV_OP_EQUAL_TO_IMMQ: case LV_OP_EQUAL_TO_IMM: case LV_OP_NOT_EQUAL_TO_IMMQ: case LV_OP_NOT_EQUAL_TO_IMM:
    case LV_OP_LESS_THAN_IMMQ: case LV_OP_LESS_THAN_IMM: case LV_OP_NOT_LESS_THAN_IMMQ: case LV_OP_NOT_LESS_THAN_IMM:
    case LV_OP_GREATER_THAN_IMMQ: case LV_OP_GREATER_THAN_IMM: case LV_OP_NOT_GREATER_THAN_IMMQ:
    case LV_OP_NOT_GREATER_THAN_IMM:
      if (!need(c, s, ARITH1)) return false;
      s.mode = GOAL;
      // The immediate is the first operand, so the failure address is the second; the plain
      // comparisons have it first.
      return branch(c, s, o[1].value);
    default: break;
  }
  // What is left is decided by class. An instruction that neither has a case nor is an arithmetic
  // operation is refused, so a new one has to be added here before clause code can use it.
  switch (lv_instruction_class_table[d.number]) {
    case LV_FLOW_MONOP: return need(c, s, ARITH1);
    case LV_FLOW_BINOP:
      if (d.operand_count > 0) return need(c, s, ARITH1);  // an immediate second operand
      if (!need(c, s, ARITH2)) return false;
      // The two accumulators are combined into one, ready for another LATER_ operand, a store or
      // an immediate comparison.
      s.mode = ARITH1;
      return true;
    default: return c.fail("%s cannot be checked", lv_instruction_name_table[d.number]);
  }
}

// The states of the branches to p joined into s; they are taken off.
bool take_pending(checker& c, flow_state& s, uint64_t p) {
  for (uint64_t i = 0; i < c.pending_count;) {
    if (c.pending[i].at != p) {
      i++;
      continue;
    }
    if (!join(c, s, c.pending[i].state)) return false;
    // The last entry fills the gap and i is not advanced, so the moved entry is looked at next.
    // The order of entries does not matter.
    c.pending[i] = c.pending[--c.pending_count];
  }
  return true;
}

constexpr uint64_t NO_SITE = ~uint64_t{0};

// The index of the site at word index at, NO_SITE when none is.
uint64_t site_of(const lv_code_sites& sites, uint64_t at) {
  // The binary search needs the sites in ascending order of word index.
  const uint32_t* first = sites.at;
  const uint32_t* last = sites.at + sites.count;
  const uint32_t* found = std::lower_bound(first, last, at);
  return found != last && *found == at ? static_cast<uint64_t>(found - first) : NO_SITE;
}

// Every path from the instruction at start, entered with arity argument
// registers (main: by the predicate, where an _X0 test may stand).
bool check_entry(checker& c, uint64_t start, unsigned arity, bool main) {
  // One pass in address order carries a single state along. At each instruction the pending
  // branches to it are joined in, then step checks the instruction and updates the state, perhaps
  // queuing new branches. The entry is accepted once the current path has ended and nothing is
  // pending.
  flow_state s{};
  s.reached = true;
  s.entry = main;
  s.mode = GOAL;
  s.frame = NO_FRAME;
  s.y_limit = LV_CODE_MAX_Y;
  s.heap = HEAP_BUDGET;
  // Arguments past LV_X_REGISTERS get no bit, which keeps put inside the bitmap for any arity.
  for (unsigned r = 0; r < arity && r < LV_X_REGISTERS; r++) put(s.x, r);
  c.pending_count = 0;
  const uint32_t* end = c.code + c.words;
  // With the sites, the instructions from start on are theirs.
  uint64_t site = c.sites != nullptr ? site_of(*c.sites, start) : NO_SITE;
  for (uint64_t p = start; p < c.words;) {
    c.at = p;
    // Has to come before the test of reached, because a pending state can make the code live again
    // after a return.
    if (!take_pending(c, s, p)) return false;
    // Words after the last live path are not looked at. Clauses of internal predicates further on
    // get their own check_entry call from check_block.
    if (!s.reached && c.pending_count == 0) return true;
    uint64_t length;
    bool header;
    lv_decoded_insn own;
    const lv_decoded_insn* d = &own;
    // Decoded sites save decoding each instruction again for each entry. Without them, or if start
    // is not among them, the words are decoded here.
    if (site != NO_SITE) {
      LV_ASSERT(site < c.sites->count && c.sites->at[site] == p);
      d = &c.sites->insns[site++];
      length = d->length;
      // In the sites an internal entry header is marked by a negative format; without sites it is
      // known by its first word.
      header = d->format < 0;
    } else {
      length = lv_insn_length_within(c.code + p, end);
      if (length == 0) return c.fail("a word that starts no instruction");
      header = c.code[p] == LV_INTERNAL_HEADER_WORD;
      // Full decoding is needed only on a live path. In dead stretches the length alone is enough
      // to reach the next instruction.
      if (!header && s.reached && !lv_insn_decode(c.code + p, &own)) return c.fail("a word that starts no instruction");
    }
    if (header) {
      // The header is data between clauses, so a path may pass over it only when it has already
      // ended.
      if (s.reached) return c.fail("a path that runs into an internal entry header");
    } else if (s.reached) {
      if (!step(c, s, c.code + p, *d)) return false;
      // Tested after the whole instruction, so its charges are summed first; having exactly 0
      // cells left is still accepted.
      if (s.reached && s.heap < 0) return c.fail("heap cells built past the reserve without a heap check");
    }
    p += length;
  }
  // Moved to the end so the message names the end of the block, not the last instruction.
  c.at = c.words;
  if (s.reached || c.pending_count != 0) return c.fail("a path that runs past the end of the block");
  return true;
}

}  // namespace

namespace {

// The check of every entry of the block: the clause, then each clause of
// each internal predicate.
bool check_block(checker& c, unsigned arity) {
  // An empty block must not reach check_entry, which would report a path past the end; it gets its
  // own message instead.
  bool ok = c.words > 0 && check_entry(c, 0, arity, true);
  if (c.words == 0) std::snprintf(c.message, c.size, "a block without code");
  const uint32_t* end = c.code + c.words;
  // A second walk over the whole block finds the internal headers. It stops at the first failure,
  // so that entry's message is the one kept.
  for (uint64_t p = 0, site = 0; ok && p < c.words;) {
    uint64_t length;
    if (c.sites != nullptr) {
      if (site == c.sites->count) break;
      LV_ASSERT(c.sites->at[site] == p);
      length = c.sites->insns[site++].length;
    } else {
      length = lv_insn_length_within(c.code + p, end);
      if (length == 0) break;
    }
    if (c.code[p] == LV_INTERNAL_HEADER_WORD) {
      const auto* header = reinterpret_cast<const lv_internal_entry*>(c.code + p);
      // The header takes 8 words. If the entry points right behind it, there is a single clause
      // there; otherwise try records of 8 words each follow up to the header's length. A length of
      // 32 holds records at p + 8, p + 16 and p + 24.
      if (header->first_entry == c.code + p + 8) {
        ok = check_entry(c, p + 8, header->arity, false);
      } else {
        for (uint64_t q = p + 8; ok && q < p + length; q += 8) {
          const auto* record = reinterpret_cast<const lv_try_record*>(c.code + q);
          // Set so that a refused target is reported at its try record.
          c.at = q;
          auto target = reinterpret_cast<uint64_t>(record->target);
          ok = c.inside(target) ? check_entry(c, c.index_of(target), header->arity, false)
                                : c.fail("a try record aimed outside its block");
        }
      }
    }
    p += length;
  }
  // Runs after a failure too, so the list is released once however the check ends.
  if (c.pending != nullptr) lv_mem_free(c.pending, c.pending_capacity * sizeof(pending_state), FLOW_FLAGS);
  return ok;
}

// The code starts directly after the block header, so the header's size is taken off before
// counting words of 4 bytes. Clearing the rest leaves the pending list empty and sites null, which
// means decoding on the way.
checker checker_of(const lv_code_block* block, char* message, size_t size) {
  checker c{};
  c.code = reinterpret_cast<const uint32_t*>(block + 1);
  c.words = (lv_code_block_size(block) - sizeof(lv_code_block)) / 4;
  c.message = message;
  c.size = size;
  return c;
}

}  // namespace

bool lv_code_flow_check(const lv_code_block* block, unsigned arity, char* message, size_t size) {
  checker c = checker_of(block, message, size);
  return check_block(c, arity);
}

bool lv_code_flow_check_sites(const lv_code_block* block, unsigned arity, const lv_code_sites* sites, char* message,
                              size_t size) {
  // The sites are used in place of the code words, so a list filled for another block would have
  // the wrong instructions checked.
  LV_ASSERT(sites->block == block);
  checker c = checker_of(block, message, size);
  c.sites = sites;
  return check_block(c, arity);
}

// Makes room for one site per word, which is enough because an instruction takes at least one
// word. Earlier contents are dropped, not copied. On failure the old arrays and their capacity
// remain in place.
bool lv_code_sites_reserve(lv_code_sites* sites, uint64_t words) {
  sites->block = nullptr;
  sites->count = 0;
  if (words <= sites->capacity) return true;
  // At least doubles, so a run of slowly growing blocks does not allocate each time. From capacity
  // 100, a need of 120 gives 200 and a need of 500 gives 500.
  uint64_t capacity = std::max<uint64_t>(words, 2 * sites->capacity);
  auto* at = static_cast<uint32_t*>(lv_mem_alloc(capacity * sizeof(uint32_t), FLOW_SITE_FLAGS));
  auto* insns = static_cast<lv_decoded_insn*>(lv_mem_alloc(capacity * sizeof(lv_decoded_insn), FLOW_SITE_FLAGS));
  auto* marks = static_cast<uint8_t*>(lv_mem_alloc(capacity, FLOW_SITE_FLAGS));
  // All three arrays or none: whatever was obtained is given back before reporting failure.
  if (at == nullptr || insns == nullptr || marks == nullptr) {
    if (at != nullptr) lv_mem_free(at, capacity * sizeof(uint32_t), FLOW_SITE_FLAGS);
    if (insns != nullptr) lv_mem_free(insns, capacity * sizeof(lv_decoded_insn), FLOW_SITE_FLAGS);
    if (marks != nullptr) lv_mem_free(marks, capacity, FLOW_SITE_FLAGS);
    return false;
  }
  // The old arrays go only after all new ones exist. This call also clears the structure, so the
  // new pointers must be stored after it.
  lv_code_sites_free(sites);
  sites->at = at;
  sites->insns = insns;
  sites->marks = marks;
  sites->capacity = capacity;
  return true;
}

// The capacity gives the sizes to free, so it must match the arrays. Everything is zeroed
// afterwards, which makes a second call do nothing and leaves the structure ready for another
// reserve.
void lv_code_sites_free(lv_code_sites* sites) {
  if (sites->capacity != 0) {
    lv_mem_free(sites->at, sites->capacity * sizeof(uint32_t), FLOW_SITE_FLAGS);
    lv_mem_free(sites->insns, sites->capacity * sizeof(lv_decoded_insn), FLOW_SITE_FLAGS);
    lv_mem_free(sites->marks, sites->capacity, FLOW_SITE_FLAGS);
  }
  *sites = {};
}

bool lv_code_calls_c(const lv_code_block* block) {
  const uint32_t* code = reinterpret_cast<const uint32_t*>(block + 1);
  uint64_t words = (lv_code_block_size(block) - sizeof(lv_code_block)) / 4;
  // Walks all instructions in order, whether or not a path reaches them, so one foreign
  // instruction anywhere is found.
  for (uint64_t p = 0; p < words;) {
    uint64_t length = lv_insn_length_within(code + p, code + words);
    if (length == 0) return false;
    // The instruction number is in the word above its lowest bit.
    uint32_t n = code[p] >> 1;
    // The range test relies on the foreign-call instructions being numbered without gaps between
    // these two. One added outside the range would be missed, and an unrelated one placed inside
    // it would be counted.
    if (code[p] != LV_INTERNAL_HEADER_WORD && n >= LV_OP_OPEN_FOREIGN_CALLQ && n <= LV_OP_RECEIVE_CODES) return true;
    p += length;
  }
  return false;
}

// Checks that the index chain a clause is put in agrees with its opening test, since an _X0 test
// is entered through that index. Only the first instruction is read, so the block must hold at
// least one word.
bool lv_code_key_check(const lv_code_block* block, uint32_t bits, lv_term key, char* message, size_t size) {
  const uint32_t* code = reinterpret_cast<const uint32_t*>(block + 1);
  uint32_t n = code[0] >> 1;
  bool structure = n == LV_OP_GET_STRUCTURE_X0Q || n == LV_OP_GET_STRUCTURE_X0;
  bool list = n == LV_OP_GET_LIST_X0;
  bool test = structure || list || n == LV_OP_GET_CONSTANT_X0Q || n == LV_OP_GET_CONSTANT_X0 ||
              n == LV_OP_GET_NIL_X0 || n == LV_OP_GET_LARGE_X0Q || n == LV_OP_GET_LARGE_X0;
  // A clause that does not open with such a test makes no assumption about how it was chosen, so
  // any key bits will do.
  if (!test) return true;
  const char* what = nullptr;
  // Without a key the predicate may stay unindexed, whose chain enters a
  // clause with any first argument.
  if ((bits & 31) == LV_KEY_NONE) what = "a clause tested by its first argument given no key";
  // The list chain enters with a list cell, the key chains with their key.
  else if (structure && (bits & LV_KEY_LIST) != 0) what = "a clause for a structure in the chain of lists";
  else if ((structure || list) && (bits & LV_KEY_KEYED) != 0 && key != lv_first_arg_key(block))
    what = "a clause in the chain of a key other than its own";
  // The cases above exclude one another, so at most one reason is reported, together with the key
  // bits.
  if (what == nullptr) return true;
  std::snprintf(message, size, "%s (key bits %" PRIu32 ")", what, bits);
  return false;
}
