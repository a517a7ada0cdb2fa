// Tokens of an arithmetic expression in code.
#include "store/decompile.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

#include "core/atoms.h"
#include "core/heap_struct.h"
#include "core/kept_atoms.h"
#include "core/memory.h"
#include "core/numbers.h"
#include "core/predefined_atoms.h"
#include "core/termrefs.h"
#include "core/unify.h"
#include "core/worker.h"
#include "machine/insn_walk.h"
#include "store/code_block.h"
#include "store/code_terms.h"
#include "store/code_walk.h"

namespace {

constexpr uint64_t STEP_LIMIT = uint64_t{1} << 22;

// The atoms of the tokens, and the token name of each instruction as it is
// first met (lv_kept_atoms): an arithmetic error reads its goal back from
// the tokens, so this runs once per error.
struct token_atoms {
  lv_term anop, first, later, monop, binop, store, compare, x, y;
  // Filled by token_name through a const reference, hence mutable. A zero name marks an
  // instruction not met yet; its immediate flag means nothing until the name is set.
  mutable lv_term names[LV_INSN_TABLE_SIZE];
  mutable bool immediate[LV_INSN_TABLE_SIZE];

  token_atoms() : names(), immediate() {
    auto a = lv_kept_atom;
    anop = a("anop");
    first = a("first");
    later = a("later");
    monop = a("monop");
    binop = a("binop");
    store = a("store");
    compare = a("compare");
    x = a("x");
    y = a("y");
  }
};

int32_t flow_of(const lv_decoded_insn& d) { return lv_instruction_class_table[d.number]; }
// Relies on the expression classes being numbered without gaps from LV_FLOW_FIRST to
// LV_FLOW_STORE.
bool in_expression(int32_t flow) { return flow >= LV_FLOW_FIRST && flow <= LV_FLOW_STORE; }

// The token name of an instruction: lower case, without the prefix and the
// Q and _IMM suffixes; *immediate tells whether _IMM was there.
lv_term token_name(const token_atoms& t, const lv_decoded_insn& d, bool* immediate) {
  if (t.names[d.number] != 0) {
    *immediate = t.immediate[d.number];
    return t.names[d.number];
  }
  const char* name = lv_instruction_name_table[d.number];
  for (const char* prefix : {"MONOP_", "BINOP_", "ANOP_"})
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) name += std::strlen(prefix);
  char text[64];
  size_t n = std::strlen(name);
  // The Q follows _IMM, so it must go before the _imm test can match: BINOP_F_IMMQ loses its
  // prefix, becomes f_imm with n = 5, and is then cut at index 1 to f.
  if (lv_insn_is_q(d.number)) n--;
  if (n >= sizeof text) n = sizeof text - 1;
  for (size_t i = 0; i < n; i++) text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
  text[n] = '\0';
  *immediate = n > 4 && std::strcmp(text + n - 4, "_imm") == 0;
  if (*immediate) text[n - 4] = '\0';
  t.immediate[d.number] = *immediate;
  t.names[d.number] = lv_kept_atom(text);
  return t.names[d.number];
}

lv_term fn(lv_worker* w, lv_term name, std::initializer_list<lv_term> args) { return lv_push_struct(w, name, args); }

// An operand of an expression instruction: numbers, registers.
lv_term operand(lv_worker* w, const token_atoms& t, const lv_operand& o) {
  switch (o.kind) {
    case 'I': return lv_make_integer(w, static_cast<int64_t>(o.value));
    case 'B': {
      lv_term* copy = lv_code_box_copy(o.at);
      // The header gives the number of value words; the box takes two cells more, which
      // token_cells has to count too.
      uint64_t n = lv_box_value_words(copy[0]) + 2;
      lv_term* h = w->H;
      std::memcpy(h, copy, n * sizeof(lv_term));
      w->H = h + n;
      LV_free(copy);
      return lv_make_struct(h);
    }
    case 'X': return fn(w, t.x, {lv_make_small(lv_x_index(static_cast<uint32_t>(o.value)))});
    case 'Y': return fn(w, t.y, {lv_make_small(lv_y_index(static_cast<uint32_t>(o.value)))});
    default: return LV_ATOM_NIL;
  }
}

lv_term token(lv_worker* w, const lv_decoded_insn& d) {
  const token_atoms& t = lv_kept_atoms<token_atoms>();
  bool immediate = false;
  lv_term name = token_name(t, d, &immediate);
  lv_term first = d.operand_count > 0 ? operand(w, t, d.operands[0]) : LV_ATOM_NIL;
  switch (flow_of(d)) {
    case LV_FLOW_FIRST:
      if (d.operand_count == 0) return fn(w, t.anop, {name});
      return fn(w, t.first, {first});
    case LV_FLOW_LATER: return fn(w, t.later, {first});
    case LV_FLOW_MONOP: return fn(w, t.monop, {name});
    case LV_FLOW_BINOP: return immediate ? fn(w, t.binop, {name, first}) : fn(w, t.binop, {name});
    default:
      // One flow class covers both storing and comparing instructions, so the name's prefix has to
      // tell them apart.
      if (std::strncmp(lv_instruction_name_table[d.number], "STORE_", 6) == 0) return fn(w, t.store, {first});
      return immediate ? fn(w, t.compare, {name, first}) : fn(w, t.compare, {name});
  }
}

uint64_t token_cells(const lv_decoded_insn& d) {
  // The fixed part covers the small cells, for instance 2 for first(...), 2 for x(N) and 2 for the
  // list cell. A boxed number is copied whole and adds its own length.
  uint64_t n = 12;
  for (unsigned i = 0; i < d.operand_count; i++)
    if (d.operands[i].kind == 'B') n += d.operands[i].count + 2;
  return n;
}

// The instruction that starts the expression holding pc, or null.
const uint32_t* expression_start(const uint32_t* pc, const uint32_t* code, const uint32_t* limit) {
  lv_decoded_insn d;
  if (!lv_insn_decode_within(pc, limit, &d) || !in_expression(flow_of(d))) return nullptr;
  if (flow_of(d) == LV_FLOW_FIRST) return pc;
  const uint32_t* start = nullptr;
  // Instructions differ in length, so there is no stepping back from pc. The walk goes forward
  // from the block's first instruction and remembers the latest one that opens an expression.
  const uint32_t* p = code;
  for (uint64_t steps = 0; p < pc && steps < STEP_LIMIT; steps++) {
    if (p[0] == LV_INTERNAL_HEADER_WORD || !lv_insn_decode_within(p, limit, &d)) return nullptr;
    if (flow_of(d) == LV_FLOW_FIRST) start = p;
    int classification;
    const uint32_t* next = lv_insn_next(p, &classification);
    if (classification == LV_STEP_END || next <= p) return nullptr;
    p = next;
  }
  // Stepping past pc means it pointed inside an instruction: with instructions at words 0, 3 and
  // 5, a pc at 4 ends the walk at 5 and gives null. Running out of steps before pc does the same.
  return p == pc ? start : nullptr;
}

}  // namespace

int prolog_decompile_tokens(lv_worker* w) {
  const uint32_t* pc = lv_code_address_of(w->X[0]);
  lv_code_block* block = lv_code_block_of(pc);
  if (block == nullptr) return 0;
  const uint32_t* limit = lv_code_block_limit(block);
  const uint32_t* p = expression_start(pc, lv_code_block_code(block), limit);
  if (p == nullptr) return 0;
  lv_term_ref acc = LV_new_term_ref();
  lv_term_ref_cell(w, acc) = LV_ATOM_NIL;
  for (uint64_t steps = 0; steps < STEP_LIMIT; steps++) {
    lv_decoded_insn d;
    if (!lv_insn_decode_within(p, limit, &d) || !in_expression(flow_of(d))) break;
    // Room comes before the token is built, because operand copies a box to the heap top without
    // checking for space.
    lv_code_terms_room(w, token_cells(d), 2);
    lv_code_terms_push(w, acc, token(w, d));
    if (flow_of(d) == LV_FLOW_STORE) break;
    p += d.length;
  }
  lv_term list = lv_code_terms_reverse(lv_term_ref_cell(w, acc));
  LV_reset_term_refs(acc);
  return cunify(w, w->X[1], list);
}
