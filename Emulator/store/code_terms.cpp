// Code as terms.
#include "store/code_terms.h"

#include <cstring>

#include "core/atoms.h"
#include "core/heap_struct.h"
#include "core/memory.h"
#include "core/numbers.h"
#include "core/predefined_atoms.h"
#include "core/stack_shift.h"
#include "core/termrefs.h"
#include "core/worker.h"
#include "machine/insn_walk.h"
#include "store/clause_list.h"
#include "store/code_print.h"
#include "store/code_walk.h"
#include "store/counters.h"
#include "store/predicates.h"
#include "store/static_code.h"

namespace {

// Builds heap terms that describe compiled code: instruction lists, clause indexes, predicate
// properties and coverage counts. The small builders push cells at w->H without a check, so the
// functions that call them first make room with lv_code_terms_room for the most cells the next
// step can take. As that can end in call_overflow, partial results are kept in term refs across
// it, while C locals hold terms only between two such calls. Lists grow at the front, and lists of
// instructions and clauses are turned round at the end. lv_pred_properties_term wraps
// lv_pred_code_terms, which joins index_term with one lv_insn_to_term for each clause.
constexpr uint64_t STEP_LIMIT = uint64_t{1} << 22;

lv_term atom(const char* name) { return lv_atom_from_text(name, LV_ATOM_FIND_OR_CREATE); }

// name(args[0], ..., args[n-1]), the atom itself for n = 0.
lv_term compound_of(lv_worker* w, lv_term name, const lv_term* args, unsigned n) {
  if (n == 0) return name;
  // Takes n + 1 cells that the caller must have made room for: with n = 2 the functor goes to
  // c[0], the arguments to c[1] and c[2], and H moves up by 3.
  lv_term* c = w->H;
  c[0] = lv_make_functor(name, n);
  for (unsigned i = 0; i < n; i++) c[1 + i] = args[i];
  w->H = c + 1 + n;
  return lv_make_struct(c);
}

lv_term integer(lv_worker* w, int64_t v) { return lv_make_integer(w, v); }

// A word from code as a term: atomic words as they are (atoms only when
// live), anything else as the integer it holds. 3 cells at most.
lv_term code_word(lv_worker* w, uint64_t word) {
  // A word that is neither a small integer nor a live atom must not reach the heap as it is, since
  // it could pass for a pointer there.
  if (lv_is_small(word) || lv_atom_live(word)) return word;
  return integer(w, static_cast<int64_t>(word));
}

// A box read from code onto the heap (value words + 2 cells of room made).
lv_term box_term(lv_worker* w, const uint32_t* box) {
  lv_term header = lv_code_read64(box);
  uint64_t n = lv_box_value_words(header);
  lv_term* h = w->H;
  h[0] = header;
  // Code is addressed in 32-bit words, so the header takes two and value i starts at box + 2 + 2 *
  // i; value 1 is at box + 4.
  for (uint64_t i = 0; i < n; i++) h[1 + i] = lv_code_read64(box + 2 + 2 * i);
  // The header is repeated behind the values, which is why a box needs two cells more than its
  // value words.
  h[n + 1] = header;
  w->H = h + n + 2;
  return lv_make_struct(h);
}

// Cells an instruction's term takes at most (its pair and list cell
// included).
uint64_t insn_cells(const lv_decoded_insn& d) {
  // Counts the functor, an argument for each operand, the 3 cells of the address pair and the 2 of
  // its list cell. An instruction with two X operands comes to 1 + 2 + 3 + 2 + 2 * 2 = 12. The sum
  // must never be below what operand_term pushes, so a change to one kind there needs a change
  // here.
  uint64_t n = 1 + d.operand_count + 3 + 2;
  for (unsigned i = 0; i < d.operand_count; i++) {
    const lv_operand& o = d.operands[i];
    switch (o.kind) {
      case 'X': case 'Y': n += 2; break;
      case 'S': case 'N': case 'I': case 'C': n += 3; break;
      case 'F': n += 3; break;
      // Module:Name/Arity is two structures of 3 cells each.
      case 'P': n += 6; break;
      case 'A': case 'L': n += 3; break;
      case 'B': n += o.count + 3; break;
      // The largest entry is x(N) = variable(y(M)): 2 cells for x, 4 for the source, 3 for the
      // pair and 2 for the list cell.
      case 'R': n += 11 * uint64_t{o.count}; break;
      // 2 cells each for y and x, 3 for the pair and 2 for the list cell.
      case 'G': n += 9 * uint64_t{o.count}; break;
      default: break;
    }
  }
  return n;
}

lv_term x_term(lv_worker* w, uint32_t operand) {
  return lv_push_struct(w, atom("x"), {lv_make_small(lv_x_index(operand))});
}
lv_term y_term(lv_worker* w, uint32_t operand, const char* name = "y") {
  return lv_push_struct(w, atom(name), {lv_make_small(lv_y_index(operand))});
}

// Pushes without checking for room; insn_cells has already counted the cells by the same operand
// kinds.
lv_term operand_term(lv_worker* w, const lv_operand& o) {
  switch (o.kind) {
    case 'X': return x_term(w, static_cast<uint32_t>(o.value));
    case 'Y': return y_term(w, static_cast<uint32_t>(o.value));
    // Gives the bare slot number, where kind Y wraps it as y(N).
    case 'S': return lv_make_small(lv_y_index(static_cast<uint32_t>(o.value)));
    case 'N': return lv_make_small(static_cast<int64_t>(o.value));
    case 'I': return integer(w, static_cast<int64_t>(o.value));
    case 'C': return code_word(w, o.value);
    case 'F':
      // A functor whose atom is not live falls through to code_word and shows as an integer.
      if (lv_is_functor_word(o.value) && lv_atom_live(lv_functor_atom(o.value))) return lv_functor_spec_term(w, o.value);
      return code_word(w, o.value);
    case 'P': return lv_pred_spec_term(w, reinterpret_cast<const void*>(o.value));
    case 'A': case 'L': return lv_code_address_term(reinterpret_cast<const void*>(o.value), true);
    case 'B': return box_term(w, o.at);
    case 'R': {
      lv_term list = LV_ATOM_NIL;
      // Going from the last entry to the first lets each cons go in front, so the list ends up in
      // code order without a reversal.
      for (uint32_t j = o.count; j-- > 0;) {
        uint32_t e = o.at[1 + j];
        lv_term source;
        // The low two bits of an entry tell how the source is used, and the rest is the Y operand,
        // so they are masked off before y_term sees it.
        switch (e & 3) {
          case 0: source = y_term(w, e & ~3u); break;
          case 1: source = lv_push_struct(w, atom("variable"), {y_term(w, e & ~3u)}); break;
          case 2: source = y_term(w, e & ~3u, "y_unsafe"); break;
          default: source = atom("void"); break;
        }
        // The targets are consecutive registers from o.value on: a value of 2 with a count of 3
        // gives x(2), x(3) and x(4).
        lv_term target = lv_push_struct(w, atom("x"), {lv_make_small(static_cast<int64_t>(o.value + j))});
        list = lv_push_cons(w, lv_push_struct(w, atom("="), {target, source}), list);
      }
      return list;
    }
    case 'G': {
      lv_term list = LV_ATOM_NIL;
      for (uint32_t j = o.count; j-- > 0;) {
        // Each pair takes two words behind the first one, X before Y: pair 1 is in words 3 and 4.
        // The term puts Y on the left.
        lv_term pair = lv_push_struct(w, atom("="), {y_term(w, o.at[2 + 2 * j]), x_term(w, o.at[1 + 2 * j])});
        list = lv_push_cons(w, pair, list);
      }
      return list;
    }
    default: return LV_ATOM_NIL;
  }
}

lv_term insn_term(lv_worker* w, const lv_decoded_insn& d) {
  lv_term args[LV_MAX_OPERANDS];
  // The operand terms sit in a C array until compound_of stores them, so no room may be made
  // between these two lines.
  for (unsigned i = 0; i < d.operand_count; i++) args[i] = operand_term(w, d.operands[i]);
  return compound_of(w, atom(lv_instruction_name_table[d.number]), args, d.operand_count);
}

// 'ENTER_INTERNAL'(Arity, Entries) of a header that lies before limit.
// The room made covers the pair and list cell that hold it.
lv_term header_term(lv_worker* w, const uint32_t* header, const uint32_t* limit, unsigned live) {
  const auto* h = reinterpret_cast<const lv_internal_entry*>(header);
  // The header takes 8 words and each entry another 8, so a length of 24 gives 2 entries. The
  // caller has already made sure that the length is not 0.
  uint64_t entries = (lv_insn_length_within(header, limit) - 8) / 8;
  lv_code_terms_room(w, 2 * entries + 3 + 3 + 5, live);
  lv_term list;
  // A single clause directly behind the header gives a plain address; an entry array gives a list
  // of addresses, consed from the last entry back.
  if (h->first_entry == header + 8) {
    list = lv_code_address_term(header + 8, false);
  } else {
    list = LV_ATOM_NIL;
    const auto* first = reinterpret_cast<const lv_clause_entry*>(header + 8);
    for (uint64_t i = entries; i-- > 0;) list = lv_push_cons(w, lv_code_address_term(first[i].code, false), list);
  }
  return lv_push_struct(w, atom("ENTER_INTERNAL"), {lv_make_small(h->arity), list});
}

const uint32_t* record_target_chain_start(const uint32_t* chain) {
  // A chain pointer points at the insn field inside a record, so the offset of that field is taken
  // off to reach the record.
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(chain) - offsetof(lv_try_record, insn));
}

// The term of an index chain; room for chain_cells(chain) made.
uint64_t chain_cells(const uint32_t* chain) {
  // An empty chain or a single target becomes an atom or a small integer and takes no cells.
  if (chain == nullptr || chain[0] != lv_opcode(LV_OP_TRY)) return 0;
  uint64_t n = 2;
  // 2 cells for try(List) and 2 for each record's list cell, so three records need 8.
  for (auto* r = reinterpret_cast<const lv_try_record*>(record_target_chain_start(chain)); r != nullptr; r = r->next) n += 2;
  return n;
}

lv_term chain_term(lv_worker* w, const uint32_t* chain) {
  if (chain == nullptr) return LV_ATOM_NIL;
  // A chain that does not begin with TRY is the code of the one clause to run, shown as its
  // address or piece name.
  if (chain[0] != lv_opcode(LV_OP_TRY)) return lv_code_address_term(chain, true);
  // The targets in order: counted first, then consed from the last.
  auto* first = reinterpret_cast<const lv_try_record*>(record_target_chain_start(chain));
  uint64_t n = 0;
  for (auto* r = first; r != nullptr; r = r->next) n++;
  lv_term* c = w->H;
  // All list cells are claimed at once and filled from front to back, each tail pointing at the
  // next pair of cells. This works because lv_code_address_term pushes nothing in between.
  w->H = c + 2 * n;
  uint64_t i = 0;
  for (auto* r = first; r != nullptr; r = r->next, i++) {
    c[2 * i] = lv_code_address_term(r->target, true);
    c[2 * i + 1] = i + 1 < n ? lv_make_list(c + 2 * i + 2) : LV_ATOM_NIL;
  }
  return lv_push_struct(w, atom("try"), {lv_make_list(c)});
}

// A key of the key table as a term (3 cells).
lv_term key_term(lv_worker* w, lv_term key) {
  if (lv_is_functor_word(key) && lv_functor_arity(key) > 0) return lv_functor_spec_term(w, key);
  return code_word(w, key);
}

// The value in the first slot with key 0 is taken as the chain for keys the table does not hold;
// without such a slot the answer is the failing code.
const uint32_t* default_chain(lv_keytab* t) {
  lv_hash_entry* e = lv_keytab_entries(t);
  for (uint64_t i = 0; i < lv_keytab_capacity(t); i++)
    if (e[i].key == 0) return reinterpret_cast<const uint32_t*>(e[i].value);
  return lv_fail_code;
}

lv_term index_term(lv_worker* w, lv_clause_list* list, unsigned live) {
  lv_term_ref keys = LV_new_term_ref();
  lv_term_ref large = LV_new_term_ref();
  lv_term_ref fixed = LV_new_term_ref();  // Var, List and Default
  lv_term_ref_cell(w, keys) = LV_ATOM_NIL;
  lv_term_ref_cell(w, large) = LV_ATOM_NIL;
  if (list->key_table != nullptr) {
    lv_keytab* t = list->key_table;
    for (uint64_t i = 0; i < lv_keytab_capacity(t); i++) {
      lv_hash_entry e = lv_keytab_entries(t)[i];
      // Slots with key 0 belong to no key; default_chain deals with them.
      if (e.key == 0) continue;
      const uint32_t* chain = reinterpret_cast<const uint32_t*>(e.value);
      // Room is made afresh for each entry, as chains differ in length; the pair built next is
      // stored in keys before the following round can make room again.
      lv_code_terms_room(w, chain_cells(chain) + 3 + 3 + 3 + 2, live);
      lv_term pair = lv_push_struct(w, atom("-"), {key_term(w, e.key), chain_term(w, chain)});
      lv_code_terms_push(w, keys, pair);
    }
  }
  if (list->large_table != nullptr) {
    lv_hash_gentry* g = lv_hash_entries(list->large_table);
    // The mask is the highest slot number, hence <= here, where the key table is counted by its
    // capacity.
    for (uint64_t i = 0; i <= list->large_table->mask; i++) {
      if (g[i].key == nullptr || g[i].value == nullptr) continue;
      const uint32_t* box = static_cast<const uint32_t*>(g[i].key);
      const uint32_t* chain = static_cast<const uint32_t*>(g[i].value);
      lv_code_terms_room(w, chain_cells(chain) + lv_box_value_words(lv_code_read64(box)) + 2 + 3 + 3 + 2, live);
      lv_term pair = lv_push_struct(w, atom("-"), {box_term(w, box), chain_term(w, chain)});
      lv_code_terms_push(w, large, pair);
    }
  }
  // Without a key table there is no default chain, and the last argument of index becomes [].
  const uint32_t* fallback = list->key_table != nullptr ? default_chain(list->key_table) : nullptr;
  // Covers all three chains and the index structure in one go, so var, lst and def can stay in C
  // locals until they are stored.
  lv_code_terms_room(w, chain_cells(list->all_chain) + chain_cells(list->list_chain) + chain_cells(fallback) + 20, live);
  lv_term var = chain_term(w, list->all_chain);
  lv_term lst = chain_term(w, list->list_chain);
  lv_term def = chain_term(w, fallback);
  lv_term_ref_cell(w, fixed) = lv_push_struct(w, atom("index"), {var, lst, lv_term_ref_cell(w, keys), lv_term_ref_cell(w, large), def});
  lv_term result = lv_term_ref_cell(w, fixed);
  // keys was made first, so resetting to it gives back large and fixed as well; the result is read
  // out before that.
  LV_reset_term_refs(keys);
  return result;
}

lv_term key_atoms(lv_worker* w, uint32_t bits) {
  static const char* const names[] = {"var", "number", "atom", "list", "structure", "last", "choice", "cut", "else"};
  lv_term list = LV_ATOM_NIL;
  // Bit i stands for names[i]. Running down from 8 keeps the list in the order of the table: bits
  // of 5 give [var,atom].
  for (unsigned i = 9; i-- > 0;)
    if ((bits >> i & 1) != 0) list = lv_push_cons(w, atom(names[i]), list);
  return list;
}

}  // namespace

// Makes sure that more than the asked number of cells is free below the hard limit. Callers take
// w->H only after this returns and keep unfinished terms in term refs, not in C locals, across it.
void lv_code_terms_room(lv_worker* w, uint64_t cells, unsigned live) {
  if (w->heap_hard_limit - w->H <= static_cast<int64_t>(cells))
    call_overflow(w, static_cast<int64_t>(cells) + LV_HEAP_RESERVE_CELLS + 1, live);
}

// Takes 2 cells and does not check for them.
void lv_code_terms_push(lv_worker* w, int64_t list_ref, lv_term head) {
  lv_term_ref_cell(w, list_ref) = lv_push_cons(w, head, lv_term_ref_cell(w, list_ref));
}

// Turns the list round in place by rewriting its tails, so it needs no room, but it must be used
// only on a list that was just built and that nothing else refers to. [c,b,a] becomes [a,b,c]; a
// tail that is not a list is dropped and the result ends in [].
lv_term lv_code_terms_reverse(lv_term list) {
  lv_term done = LV_ATOM_NIL;
  while (lv_is_list(list)) {
    lv_term* cell = lv_list_cells(list);
    lv_term next = cell[1];
    cell[1] = done;
    done = list;
    list = next;
  }
  return done;
}

lv_term lv_code_address_term(const void* address, bool named) {
  if (address == nullptr) return LV_ATOM_NIL;
  // With named set, the shared code pieces show as atoms such as failcode rather than as
  // addresses.
  if (named) {
    const char* name = lv_code_piece_name(address);
    if (name != nullptr) return atom(name);
  }
  return lv_make_small(static_cast<int64_t>(reinterpret_cast<uintptr_t>(address)));
}

// The way back from lv_code_address_term for plain addresses. The name of a code piece, [], zero
// and negative numbers all give null.
const uint32_t* lv_code_address_of(lv_term t) {
  t = lv_deref(t);
  if (!lv_is_small(t) || lv_small_value(t) <= 0) return nullptr;
  return reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(lv_small_value(t)));
}

// Takes 6 cells at most, the amount insn_cells allows for kind P. An internal header gives
// Address/Arity, and a pointer that is no known predicate gives just its address.
lv_term lv_pred_spec_term(lv_worker* w, const void* pred) {
  if (lv_code_is_internal_header(pred))
    return lv_push_struct(w, atom("/"), {lv_code_address_term(pred, false), lv_make_small(static_cast<const uint32_t*>(pred)[1])});
  if (!lv_code_known_pred(pred)) return lv_code_address_term(pred, false);
  const auto* p = static_cast<const lv_pred*>(pred);
  lv_term spec = lv_push_struct(w, atom("/"), {p->name, lv_make_small(p->arity)});
  lv_term module = p->owner_module != nullptr ? p->owner_module->name : LV_ATOM_NIL;
  return lv_push_struct(w, LV_ATOM_COLON, {module, spec});
}

lv_term lv_functor_spec_term(lv_worker* w, lv_term functor) {
  return lv_push_struct(w, atom("/"), {lv_functor_atom(functor), lv_make_small(lv_functor_arity(functor))});
}

lv_term* lv_code_box_copy(const uint32_t* box) {
  lv_term header = lv_code_read64(box);
  uint64_t n = lv_box_value_words(header);
  // The copy has the same shape as a box on the heap and belongs to the caller; null means that
  // memory ran out.
  auto* copy = static_cast<lv_term*>(LV_malloc((n + 2) * sizeof(lv_term)));
  if (copy == nullptr) return nullptr;
  copy[0] = header;
  for (uint64_t i = 0; i < n; i++) copy[1 + i] = lv_code_read64(box + 2 + 2 * i);
  copy[n + 1] = header;
  return copy;
}

lv_term lv_code_box_to_heap(lv_worker* w, const uint32_t* box, unsigned live) {
  // The box is read from code, not from the heap, so its address can be kept across making room.
  lv_code_terms_room(w, lv_box_value_words(lv_code_read64(box)) + 2, live);
  return box_term(w, box);
}

lv_term lv_insn_to_term(lv_worker* w, const uint32_t* address, const uint64_t* source, int arity, unsigned live) {
  lv_code_block* block = lv_code_block_of(address);
  if (block == nullptr) return LV_ATOM_NIL;
  lv_term_ref acc = LV_new_term_ref();
  lv_term_ref_cell(w, acc) = LV_ATOM_NIL;
  if (source != nullptr) {
    uint64_t words = source[0] / 8;
    // Room for HEAD with its arguments, 3 cells for the pair and 2 for the list cell.
    lv_code_terms_room(w, static_cast<uint64_t>(arity) + 1 + 3 + 2, live);
    lv_term* args = w->H;
    // For arity 0 no cells are claimed, and HEAD stays a plain atom.
    w->H += arity > 0 ? arity + 1 : 0;
    for (int i = 0; i < arity; i++) {
      uint64_t k = 1 + static_cast<uint64_t>(i);
      // An argument without a live atom in the table, or beyond its end, shows as 0. The bound k <
      // words keeps the read inside the table.
      args[1 + i] = k < words && lv_atom_live(source[k]) ? source[k] : lv_make_small(0);
    }
    lv_term head = atom("HEAD");
    if (arity > 0) {
      args[0] = lv_make_functor(head, static_cast<unsigned>(arity));
      head = lv_make_struct(args);
    }
    lv_term pair = lv_push_struct(w, atom("="), {lv_code_address_term(address, false), head});
    lv_term_ref_cell(w, acc) = lv_push_cons(w, pair, LV_ATOM_NIL);
  }
  const uint32_t* limit = lv_code_block_limit(block);
  const uint32_t* p = address;
  for (uint64_t steps = 0; steps < STEP_LIMIT && p >= lv_code_block_code(block) && p < limit; steps++) {
    lv_term t;
    const uint32_t* next;
    bool end = false;
    if (p[0] == LV_INTERNAL_HEADER_WORD) {
      // An entry header that does not fit before limit ends the walk, as does an instruction that
      // cannot be decoded; what was gathered so far is still returned.
      if (lv_insn_length_within(p, limit) == 0) break;
      t = header_term(w, p, limit, live);
      next = lv_insn_next(p, nullptr);
    } else {
      lv_decoded_insn d;
      if (!lv_insn_decode_within(p, limit, &d)) break;
      // Must come before insn_term, which pushes unchecked, and covers the pair and list cell
      // added further down as well.
      lv_code_terms_room(w, insn_cells(d), live);
      t = insn_term(w, d);
      int classification;
      next = lv_insn_next(p, &classification);
      end = classification == LV_STEP_END;
    }
    lv_term pair = lv_push_struct(w, atom("="), {lv_code_address_term(p, false), t});
    lv_code_terms_push(w, acc, pair);
    // Tested after the push, so the instruction that ends the code is part of the list.
    if (end) break;
    if (next < lv_code_block_code(block) || next >= limit) {
      block = lv_code_block_of(next);  // a NATIVE_OP's operand
      if (block == nullptr) break;
      limit = lv_code_block_limit(block);
    }
    p = next;
  }
  lv_term result = lv_code_terms_reverse(lv_term_ref_cell(w, acc));
  LV_reset_term_refs(acc);
  return result;
}

lv_term lv_definition_type_atom(uint32_t type) {
  // A type outside the name table is answered with an atom instead of being used as an index.
  return atom(type < LV_CALL_KIND_COUNT ? lv_call_kind_name_table[type] : "INVALID_PREDTYPE");
}

lv_term lv_pred_code_terms(lv_worker* w, lv_pred* pred, unsigned live) {
  uint32_t type = lv_definition_type(pred);
  // Only these two types are taken to have a clause list as their definition; any other gives the
  // atom INVALID_PREDTYPE.
  if ((type != LV_DEF_COMPACTCODE && type != LV_DEF_COMPACTCODE_INDEXED) || pred->definition == nullptr)
    return atom("INVALID_PREDTYPE");
  auto* list = static_cast<lv_clause_list*>(pred->definition);
  lv_term_ref index = LV_new_term_ref();
  lv_term_ref clauses = LV_new_term_ref();
  lv_term_ref code = LV_new_term_ref();
  lv_term_ref_cell(w, index) = index_term(w, list, live);
  lv_term_ref_cell(w, clauses) = LV_ATOM_NIL;
  if (list->head != nullptr) {
    // The clause at list->tail ends the loop, not a null next, and an empty list is kept out by
    // the test on head.
    for (lv_code_block* b = list->head;; b = b->next) {
      // The instruction list goes into a term ref at once, because room is made again before the
      // clause term can hold it.
      lv_term_ref_cell(w, code) =
          lv_insn_to_term(w, lv_code_block_code(b), b->side_table, pred->arity, live);
      // 4 cells for clause/3, 2 for each of up to 9 key atoms, 3 to spare and 2 for the list cell.
      lv_code_terms_room(w, 4 + 2 * 9 + 3 + 2, live);
      // The clause reference is the block's address divided by 8, so a block at 4096 has the
      // reference 512.
      lv_term ref = lv_make_small(static_cast<int64_t>(reinterpret_cast<uintptr_t>(b) / 8));
      lv_term clause = lv_push_struct(w, atom("clause"), {ref, key_atoms(w, lv_code_block_key_bits(b)), lv_term_ref_cell(w, code)});
      lv_code_terms_push(w, clauses, clause);
      if (b == list->tail) break;
    }
  }
  lv_code_terms_room(w, 3, live);
  lv_term result =
      lv_push_struct(w, atom("code"), {lv_term_ref_cell(w, index), lv_code_terms_reverse(lv_term_ref_cell(w, clauses))});
  LV_reset_term_refs(index);
  return result;
}

lv_term lv_pred_properties_term(lv_worker* w, lv_module* asked, lv_pred* pred, unsigned live) {
  lv_term_ref code = LV_new_term_ref();
  uint32_t type = lv_definition_type(pred);
  bool has_code = (type == LV_DEF_COMPACTCODE || type == LV_DEF_COMPACTCODE_INDEXED) && pred->definition != nullptr;
  // The code comes first because it makes its own room many times over; the rest is then built
  // within the 64 cells asked for below.
  lv_term_ref_cell(w, code) = has_code ? lv_pred_code_terms(w, pred, live) : LV_ATOM_NIL;
  lv_code_terms_room(w, 64, live);
  static const struct {
    const char* name;
    uint32_t bit;  // 0: exported (on its module's chain)
  } properties[] = {{"exported", 0},          {"meta_predicate", LV_PRED_META}, {"volatile", LV_PRED_VOLATILE},
                    {"multifile", LV_PRED_MULTIFILE}, {"block", LV_PRED_BLOCK}, {"dynamic", LV_PRED_DYNAMIC},
                    {"spy", LV_PRED_SPY}};
  lv_term props = LV_ATOM_NIL;
  // Walking the table backwards leaves the properties in table order: at most 7 list cells, or 14
  // cells on the heap.
  for (size_t i = sizeof properties / sizeof properties[0]; i-- > 0;) {
    bool has = properties[i].bit == 0 ? pred->next_in_module != nullptr : (pred->flags & properties[i].bit) != 0;
    if (has) props = lv_push_cons(w, atom(properties[i].name), props);
  }
  // The module that was asked for goes first in the result, and the owner stands in when none is
  // given.
  lv_module* module = asked != nullptr ? asked : pred->owner_module;
  lv_term args[11] = {
      module != nullptr ? module->name : LV_ATOM_NIL,
      pred->name,
      lv_make_small(pred->arity),
      lv_code_address_term(pred, false),
      lv_pred_spec_term(w, pred),
      pred->home_module != nullptr ? pred->home_module->name : LV_ATOM_NIL,
      lv_is_atomic(pred->source_file) ? pred->source_file : LV_ATOM_NIL,
      props,
      lv_definition_type_atom(type),
      lv_code_address_term(pred->definition, false),
      lv_term_ref_cell(w, code),
  };
  lv_term result = compound_of(w, atom("predicate"), args, 11);
  LV_reset_term_refs(code);
  return result;
}

lv_term lv_code_coverage_terms(lv_worker* w, lv_pred* pred, lv_term tail, unsigned live) {
  uint32_t type = lv_definition_type(pred);
  auto* counters = static_cast<lv_counter_object*>(pred->counters);
  // Without a clause list or a counter table there is nothing to add, and tail is returned as it
  // came.
  if ((type != LV_DEF_COMPACTCODE && type != LV_DEF_COMPACTCODE_INDEXED) || pred->definition == nullptr ||
      counters == nullptr || counters->table == nullptr)
    return tail;
  auto* list = static_cast<lv_clause_list*>(pred->definition);
  lv_term_ref acc = LV_new_term_ref();
  // The list grows in front of tail, so a caller can chain the counts of several predicates. tail
  // is kept in the ref because room is made in the loop.
  lv_term_ref_cell(w, acc) = tail;
  if (list->head != nullptr) {
    int64_t number = 1;
    for (lv_code_block* b = list->head;; b = b->next, number++) {
      const void* start = lv_code_block_code(b);
      const void* limit = lv_code_block_limit(b);
      // The table is keyed by code address and not ordered by clause, so it is scanned in full for
      // each clause, picking the keys from start up to but not including limit.
      for (uint64_t i = 0; i < lv_keytab_capacity(counters->table); i++) {
        lv_hash_entry e = lv_keytab_entries(counters->table)[i];
        const void* key = reinterpret_cast<const void*>(e.key);
        if (e.key == 0 || e.value == 0 || key < start || key >= limit) continue;
        lv_code_position position;
        // A line of -1 stands for an address without source information.
        int64_t line = lv_code_owner_info(key, &position) != 0 ? position.line : -1;
        // 5 cells for counter/4, 6 for the predicate, 3 for the line, 5 for the count structure
        // and the pair, 3 for the count and 2 for the list cell.
        lv_code_terms_room(w, 5 + 6 + 3 + 5 + 3 + 2, live);
        lv_term file = lv_is_atomic(b->source_key) ? b->source_key : LV_ATOM_NIL;
        lv_term counter =
            lv_push_struct(w, atom("counter"), {file, lv_pred_spec_term(w, pred), lv_make_small(number), integer(w, line)});
        // The lowest bit of the value is the nondet mark and the rest is the count: 7 gives
        // nondet(3) and 6 gives det(3).
        lv_term count = lv_push_struct(w, atom((e.value & 1) != 0 ? "nondet" : "det"),
                                 {integer(w, static_cast<int64_t>(e.value >> 1))});
        lv_term pair = lv_push_struct(w, atom("-"), {counter, count});
        lv_code_terms_push(w, acc, pair);
      }
      if (b == list->tail) break;
    }
  }
  lv_term result = lv_term_ref_cell(w, acc);
  LV_reset_term_refs(acc);
  return result;
}
