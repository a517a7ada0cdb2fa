// Reading a static predicate's compiled code for the native compiler.
#include "jit/code_words.h"

#include "core/atoms.h"
#include "core/heap_struct.h"
#include "core/unify.h"
#include "core/worker.h"
#include "jit/jit_atoms.h"
#include "machine/insn_walk.h"
#include "machine/instructions.h"
#include "store/clause_list.h"
#include "store/code_print.h"
#include "store/code_terms.h"
#include "store/code_walk.h"
#include "store/predicates.h"
#include "store/static_code.h"
#include "store/try_record.h"

namespace {

lv_term atom(const char* name) { return lv_atom_from_text(name, LV_ATOM_FIND_OR_CREATE); }

// The existing record of Module:Name/Arity, or null.
lv_pred* find_indicator(lv_term t) {
  t = lv_deref(t);
  if (!lv_is_struct(t) || lv_struct_cells(t)[0] != lv_make_functor(jit_atoms::COLON, 2)) return nullptr;
  lv_term m = lv_deref(lv_struct_cells(t)[1]);
  lv_term pi = lv_deref(lv_struct_cells(t)[2]);
  if (!lv_is_atom(m) || !lv_is_struct(pi) || lv_struct_cells(pi)[0] != lv_make_functor(jit_atoms::SLASH, 2)) return nullptr;
  lv_term n = lv_deref(lv_struct_cells(pi)[1]), a = lv_deref(lv_struct_cells(pi)[2]);
  if (!lv_is_atom(n) || !lv_is_small(a) || lv_small_value(a) < 0 || lv_small_value(a) > 255) return nullptr;
  lv_module* module = find_module(m, 0);
  if (module == nullptr) return nullptr;
  return lv_lookup_predicate(module, n, static_cast<unsigned>(lv_small_value(a)), LV_LOOKUP_FIND);
}

// The end of a clause's straight-line code (past the instruction that ends
// it) inside its block, or null when the code is not plain instructions.
const uint32_t* clause_end(lv_code_block* b) {
  const uint32_t* p = lv_code_block_code(b);
  const uint32_t* limit = lv_code_block_limit(b);
  while (p < limit) {
    if (p[0] == lv_opcode(LV_OP_NATIVE_OP) || p[0] == lv_opcode(LV_OP_KONTINUE))
      return nullptr;
    uint64_t length = lv_insn_length_within(p, limit);
    if (length == 0) return nullptr;
    int classification;
    lv_insn_next(p, &classification);
    p += length;
    if (classification == LV_STEP_END) return p;
  }
  return nullptr;
}

// Counts the clauses and their words; false when one cannot be read.
bool count_clauses(lv_clause_list* list, uint64_t* count, uint64_t* words) {
  uint64_t n = 0, total = 0;
  if (list->head != nullptr) {
    for (lv_code_block* b = list->head;; b = b->next) {
      const uint32_t* end = clause_end(b);
      if (end == nullptr) return false;
      n++;
      total += static_cast<uint64_t>(end - lv_code_block_code(b));
      if (b == list->tail) break;
    }
  }
  *count = n;
  *words = total;
  return true;
}

// Cells for the chain's term.
uint64_t chain_cells(const uint32_t* chain) {
  uint64_t n = 2;
  if (chain[0] == lv_opcode(LV_OP_TRY))
    for (auto* r = lv_alternative_record(reinterpret_cast<uint64_t>(chain)); r != nullptr; r = r->next) n += 2 + 4;
  return n;
}

// Whether a is the start of one of pred's clauses (a system predicate's
// clauses name its original record).
bool is_clause_start(lv_pred* pred, const uint32_t* a) {
  lv_code_block* b = lv_code_block_of(a);
  if (b == nullptr || lv_code_block_code(b) != a) return false;
  lv_pred* owner = lv_code_block_owner(a, nullptr);
  return owner == pred || (owner != nullptr && owner == lv_prolog_original(pred));
}

// Appends cell (a fresh list cell) to the list whose first and last cells
// are given.
void append(lv_term cell, lv_term** first, lv_term** last) {
  if (*first == nullptr)
    *first = lv_list_cells(cell);
  else
    (*last)[1] = cell;
  *last = lv_list_cells(cell);
}

// The chain's term, or 0 for one that leads nowhere known.
lv_term chain_term(lv_worker* w, const uint32_t* chain, lv_pred* pred) {
  if (chain[0] != lv_opcode(LV_OP_TRY)) {
    if (is_clause_start(pred, chain)) return lv_code_address_term(chain, false);
    const char* name = lv_code_piece_name(chain);
    return name != nullptr ? atom(name) : 0;
  }
  lv_term records = LV_ATOM_NIL;
  lv_term* first = nullptr;
  lv_term* last = nullptr;
  for (auto* r = lv_alternative_record(reinterpret_cast<uint64_t>(chain)); r != nullptr; r = r->next) {
    if (!is_clause_start(pred, r->target) && lv_code_piece_name(r->target) == nullptr) return 0;
    lv_term rec = lv_push_struct(w, atom("record"), {lv_code_address_term(r->target, true), lv_make_small(r->cp_size),
                                                  lv_make_small(r->insn)});
    append(lv_push_cons(w, rec, LV_ATOM_NIL), &first, &last);
  }
  if (first != nullptr) records = lv_make_list(first);
  return lv_push_struct(w, atom("try"), {records});
}

}  // namespace

int prolog_jit_code_words(lv_worker* w) {
  lv_pred* pred = find_indicator(w->X[0]);
  if (pred == nullptr) return 0;
  uint32_t type = lv_definition_type(pred);
  if ((type != LV_DEF_COMPACTCODE && type != LV_DEF_COMPACTCODE_INDEXED) || pred->definition == nullptr) return 0;
  auto* list = static_cast<lv_clause_list*>(pred->definition);
  uint64_t n, words;
  if (!count_clauses(list, &n, &words)) return 0;
  const uint32_t* chain = list->all_chain != nullptr ? list->all_chain : lv_fail_code;
  // One room check for every cell: nothing moves while the term is built.
  lv_code_terms_room(w, 2 * words + 6 * n + chain_cells(chain) + 8, 2);
  lv_term chain_t = chain_term(w, chain, pred);
  if (chain_t == 0) return 0;
  lv_term* first = nullptr;
  lv_term* last = nullptr;
  if (list->head != nullptr) {
    for (lv_code_block* b = list->head;; b = b->next) {
      const uint32_t* p = lv_code_block_code(b);
      const uint32_t* end = clause_end(b);
      lv_term* wfirst = nullptr;
      lv_term* wlast = nullptr;
      for (const uint32_t* q = p; q < end; q++) append(lv_push_cons(w, lv_make_small(*q), LV_ATOM_NIL), &wfirst, &wlast);
      lv_term ws = wfirst != nullptr ? lv_make_list(wfirst) : LV_ATOM_NIL;
      lv_term clause = lv_push_struct(w, atom("clause"), {lv_code_address_term(p, false), ws});
      append(lv_push_cons(w, clause, LV_ATOM_NIL), &first, &last);
      if (b == list->tail) break;
    }
  }
  lv_term clauses = first != nullptr ? lv_make_list(first) : LV_ATOM_NIL;
  lv_term code = lv_push_struct(w, atom("code"), {lv_definition_type_atom(type), lv_make_small(pred->arity), chain_t, clauses});
  return cunify(w, w->X[1], code);
}
