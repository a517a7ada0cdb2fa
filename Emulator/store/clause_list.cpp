// Clause lists and their first-argument index.
#include "store/clause_list.h"

#include <cstring>

#include "core/fd_hooks.h"
#include "core/heap_parse.h"
#include "core/memory.h"
#include "core/predefined_atoms.h"
#include "machine/insn_walk.h"
#include "machine/instructions.h"
#include "store/code_epoch.h"
#include "store/code_walk.h"
#include "store/counters.h"
#include "store/dynamic_table.h"
#include "store/reclaim.h"
#include "store/static_code.h"

namespace {

// Memory is given back with the same flags it was allocated with, so a record made under one
// category must be freed under that category too.
constexpr uint32_t LIST_FLAGS = lv_mem_flags(LV_CAT_INCORE_INFO);
constexpr uint32_t TRY_FLAGS = lv_mem_flags(LV_CAT_TRY_NODE);
constexpr uint32_t MISC_FLAGS = lv_mem_flags(LV_CAT_MISC);

// --- Chains ---------------------------------------------------------------

bool is_series(const uint32_t* chain) { return chain[0] == lv_opcode(LV_OP_TRY); }

// A chain that is a series points at the insn word inside its first record, not at the record's
// start, so the field's offset is subtracted. Valid only after is_series has said yes: on a plain
// clause entry the result would be an address in front of the code.
lv_try_record* record_of(const uint32_t* try_word) {
  return reinterpret_cast<lv_try_record*>(reinterpret_cast<char*>(const_cast<uint32_t*>(try_word)) -
                                          offsetof(lv_try_record, insn));
}

// The record comes back unlinked, with TRY as its instruction word; that word is what makes
// is_series recognise a chain that points at it. The caller sets next and last_or_end.
lv_try_record* new_record(const uint32_t* target, uint32_t cp_size) {
  lv_try_record* r = static_cast<lv_try_record*>(lv_mem_alloc(sizeof(lv_try_record), TRY_FLAGS));
  *r = {nullptr, target, nullptr, cp_size, lv_opcode(LV_OP_TRY)};
  return r;
}

// The argument count is rounded up to an even number: arity 3 and arity 4 both give 48 + 8 * 4 =
// 80 bytes. The first record of a series takes the unrounded size instead, 72 bytes for arity 3.
uint32_t later_cp_size(unsigned arity) { return 48 + 8 * ((arity + 1) & ~1u); }

const uint32_t* code_start(lv_code_block* b) { return lv_code_block_code(b); }

// Where a chain enters a clause: at its first instruction in all_chain, past
// its first-argument test elsewhere.
const uint32_t* chain_entry(lv_code_block* b, bool in_all) {
  // The class of the first instruction serves as the number of 32-bit code words to step over; 0
  // leaves the entry at the start of the code.
  const uint32_t* code = code_start(b);
  return in_all ? code : code + lv_insn_arg_class(code[0]);
}

// The block holding address: the predicate's previous clause when it holds
// it (null when there is none), else the one the tree finds. A chain mostly
// ends in the clause appended before the one being added, and a restore or a
// load appends thousands of clauses, each to several chains.
lv_code_block* block_at(const uint32_t* address, lv_code_block* previous) {
  // The range test runs from the block's header to its end, so an entry past the first-argument
  // test is found as well as one at the code's start.
  auto start = reinterpret_cast<const char*>(previous);
  auto a = reinterpret_cast<const char*>(address);
  if (previous != nullptr && a >= start && a < start + lv_code_block_size(previous)) return previous;
  return lv_find_code_block(address);
}

// The block of the last clause of a non-empty chain.
lv_code_block* last_clause(const uint32_t* chain, lv_code_block* previous) {
  // The first record of a series points at the last one through last_or_end, so the end is reached
  // without walking the records. A chain that is no series is itself an address in its single
  // clause.
  if (is_series(chain)) chain = static_cast<lv_try_record*>(record_of(chain)->last_or_end)->target;
  return block_at(chain, previous);
}

// Adds a clause to a chain with a try record (no joining).
void add_with_record(const uint32_t** chain, lv_code_block* b, unsigned arity, bool in_all) {
  // A chain has three forms: lv_fail_code when empty, a bare code address for one clause, and a
  // series of try records from two clauses on. Adding a clause moves the chain to the next form or
  // lengthens the series.
  const uint32_t* w = *chain;
  if (w == lv_fail_code) {
    *chain = chain_entry(b, in_all);
    return;
  }
  // From the second clause on, a clause is entered at its first instruction whatever the chain, so
  // it repeats its first-argument test. The entry past the test is used just for a clause that
  // starts a chain.
  lv_try_record* fresh = new_record(code_start(b), later_cp_size(arity));
  fresh->last_or_end = lv_retry_end;
  if (!is_series(w)) {
    // The bare address the chain held becomes the target of the first record, which keeps the
    // entry point chosen when that clause was added.
    lv_try_record* first = new_record(w, 48 + 8 * arity);
    first->next = fresh;
    first->last_or_end = fresh;
    *chain = &first->insn;
    return;
  }
  // In a series, last_or_end means the last record in the first one, lv_retry_end in the last one
  // and null in those between. With records 1, 2 and a new 3, record 2 is cleared and record 1 now
  // points at 3.
  lv_try_record* first = record_of(w);
  lv_try_record* last = static_cast<lv_try_record*>(first->last_or_end);
  last->next = fresh;
  if (last != first) last->last_or_end = nullptr;
  first->last_or_end = fresh;
}

// True when the clause with bits c goes into at least the groups of chains that the clause with
// bits b goes into. The keyed part is compared as a number, so a larger value counts as covering a
// smaller one.
bool covers_bits(uint32_t c, uint32_t b) {
  return ((b & LV_KEY_ALL) == 0 || (c & LV_KEY_ALL) != 0) && ((b & LV_KEY_LIST) == 0 || (c & LV_KEY_LIST) != 0) &&
         (c & LV_KEY_KEYED) >= (b & LV_KEY_KEYED);
}

// Adds clause C to a chain, joining it through the last clause's alt_entry
// when that clause continues into following clauses. previous is the
// predicate's clause before C (null when C is the first).
void chain_add(const uint32_t** chain, lv_code_block* c, unsigned arity, bool in_all, lv_code_block* previous) {
  // A joined clause has no record of its own in the chain: it is reached through the alt_entry of
  // the clause before it. The true end is therefore found in two steps, first the last recorded
  // clause, then the alt_entry links from there.
  if (*chain != lv_fail_code) {
    lv_code_block* b = last_clause(*chain, previous);
    // The last clause of a joined run may still carry LV_KEY_JOIN, so lv_fail_code in alt_entry is
    // what ends the walk.
    while (b != nullptr && (lv_code_block_key_bits(b) & LV_KEY_JOIN) != 0 && b->alt_entry != lv_fail_code)
      b = block_at(b->alt_entry, previous);
    if (b != nullptr) {
      // alt_entry belongs to the clause and is shared by the chains that reach it. When an earlier
      // chain_add for the same clause C has joined it to b, this chain already leads to C, and
      // another record would run C twice.
      if (b == c) return;
      uint32_t bb = lv_code_block_key_bits(b);
      // A clause marked LV_KEY_STOP closes the chain, and later clauses are left out. In all_chain
      // this holds only when its first instruction has argument class 0, because a first-argument
      // test there can still fail and must leave the later clauses to try.
      if ((bb & LV_KEY_STOP) != 0 && (!in_all || lv_insn_arg_class(code_start(b)[0]) == 0)) return;
      uint32_t cb = lv_code_block_key_bits(c);
      // Joining puts C behind b in all the chains that lead to b. So C must have no first-argument
      // key of its own and must belong wherever b does; otherwise some chain would run a clause
      // that is not meant for it.
      if ((bb & LV_KEY_JOIN) != 0 && lv_first_arg_key(c) == 0 && covers_bits(cb, bb)) {
        b->alt_entry = code_start(c);
        lv_code_block_end(b);
        return;
      }
      // From here this chain goes on from b by a record, so b must not be joined later through
      // another chain. A shared alt_entry set then would make this chain reach the joined clause
      // through b as well as through its own records.
      b->size_key &= ~LV_KEY_JOIN;
    }
  }
  add_with_record(chain, c, arity, in_all);
}

// A copy of a chain: its try records are duplicated.
const uint32_t* chain_copy(const uint32_t* chain) {
  // An empty chain or a single clause owns no records, so the address itself can be shared. A
  // series must be duplicated, since adding a clause to one copy changes its records.
  if (!is_series(chain)) return chain;
  lv_try_record* first = nullptr;
  lv_try_record* last = nullptr;
  for (lv_try_record* r = record_of(chain); r != nullptr; r = r->next) {
    lv_try_record* copy = new_record(r->target, r->cp_size);
    if (first == nullptr)
      first = copy;
    else
      last->next = copy;
    last = copy;
  }
  // The copies start with a null last_or_end, which is right for the middle records; just the two
  // ends need setting.
  last->last_or_end = lv_retry_end;
  if (first != last) first->last_or_end = last;
  return &first->insn;
}

// Frees the records and leaves the clauses they lead to alone. Null, lv_fail_code and a bare
// clause address own nothing and are passed over.
void free_chain(const uint32_t* chain) {
  if (chain == nullptr || !is_series(chain)) return;
  for (lv_try_record* r = record_of(chain); r != nullptr;) {
    // The link is read before the record that holds it is freed.
    lv_try_record* next = r->next;
    lv_mem_free(r, sizeof *r, TRY_FLAGS);
    r = next;
  }
}

// --- The key table --------------------------------------------------------

// The default chain: the value of any empty entry.
const uint32_t* default_chain(lv_keytab* t) {
  // The empty entries all hold the same chain, so a lookup that ends at an empty entry finds the
  // chain for unknown keys there, and the first empty one can stand for all of them here.
  lv_hash_entry* e = lv_keytab_entries(t);
  for (uint64_t i = 0; i < lv_keytab_capacity(t); i++)
    if (e[i].key == 0) return reinterpret_cast<const uint32_t*>(e[i].value);
  return lv_fail_code;
}

// All the empty entries must change together, since a lookup for an unknown key may end at any of
// them.
void set_default_chain(lv_keytab* t, const uint32_t* chain) {
  lv_hash_entry* e = lv_keytab_entries(t);
  for (uint64_t i = 0; i < lv_keytab_capacity(t); i++)
    if (e[i].key == 0) e[i].value = reinterpret_cast<uint64_t>(chain);
}

// The entry of a key, made (with a copy of the default chain) when absent.
lv_hash_entry* key_entry(lv_keytab** table, lv_term key) {
  // For an absent key the lookup returns the empty entry where the key belongs, and its value is
  // the default chain. After f(X), adding f(a) starts the entry of a with a copy that holds f(X);
  // the caller then adds f(a) behind it, which keeps the source order.
  lv_hash_entry* e = incore_gethash(*table, key);
  if (e->key == key) return e;
  uint64_t fallback = e->value;
  e->key = key;
  e->value = reinterpret_cast<uint64_t>(chain_copy(reinterpret_cast<const uint32_t*>(fallback)));
  (*table)->count++;
  // Rehashing moves the entries, so the key is looked up again and the old entry pointer must not
  // be used. The saved fallback is handed over because its former entry now holds the key's own
  // chain.
  if (lv_keyhash_over_limit(*table)) {
    lv_keyhash_rehash(table, fallback, e);
    e = incore_gethash(*table, key);
  }
  return e;
}

// --- Large-number keys ----------------------------------------------------

// Inline boxes: a 64-bit header and value words, read from code.
uint64_t box_words(const uint32_t* box) { return static_cast<uint64_t>(LargeArity_checked(lv_code_read64(box))); }

// The comparison is bit by bit and starts at the header, so boxes of different kinds differ even
// when their value words agree.
int boxes_equal(const void* stored, const void* key, void*) {
  const uint32_t* a = static_cast<const uint32_t*>(stored);
  const uint32_t* b = static_cast<const uint32_t*>(key);
  uint64_t n = box_words(a);
  return n == box_words(b) && std::memcmp(a, b, 8 * n) == 0;
}

// Each word is mixed into the hash so far, which makes the order of words count. The index steps
// by two because the box is read as pairs of 32-bit code words.
uint64_t box_hash(const uint32_t* box) {
  uint64_t h = 0;
  for (uint64_t i = 0; i < box_words(box); i++) h = lv_hash_word(h ^ lv_code_read64(box + 2 * i));
  return h;
}

// The table is made when the first large key arrives. As in key_entry, a new key starts with a
// copy of the default chain, so the clauses without a key added earlier come first. The predicate
// must be indexed already, since key_table is read.
lv_hash_gentry* large_entry(lv_clause_list* list, const uint32_t* box) {
  if (list->large_table == nullptr) list->large_table = lv_hash_new(4, boxes_equal, nullptr);
  uint64_t h = box_hash(box);
  lv_hash_gentry* e = lv_hash_lookup(list->large_table, box, h);
  if (e->key == nullptr) {
    e = lv_hash_insert(&list->large_table, box, h);
    e->value = const_cast<uint32_t*>(chain_copy(default_chain(list->key_table)));
  }
  return e;
}

// Lets an empty list have a tail: the list record is viewed as a block whose next field is the
// list's head. Appending through tail->next then sets head for the first clause without a special
// case.
lv_code_block* list_pseudo_block(lv_clause_list* list) { return reinterpret_cast<lv_code_block*>(list); }

// The instruction after CHECK_HEAPQ, and its register operand X0.
bool reads_x0(const lv_decoded_insn& d) {
  return d.operand_count > 0 && d.operands[0].kind == 'X' && d.operands[0].value == lv_x_operand(0);
}

// The heap check of a head that builds much: the first argument's test
// follows it. A check of no cells is the event check of a body goal, which
// the first argument's key does not come from.
bool head_heap_check(const lv_decoded_insn& d) {
  return (d.number == LV_OP_CHECK_HEAPQ || d.number == LV_OP_CHECK_HEAP) && d.operands[0].value != 0;
}

}  // namespace

// --- First-argument keys ----------------------------------------------------

lv_term lv_first_arg_key(const lv_code_block* block) {
  // The key is read back from the compiled code, at most two instructions deep. 0 means that the
  // code shows no first-argument test, and lv_append_clause takes such a clause as one that may
  // match any key.
  const uint32_t* code = reinterpret_cast<const uint32_t*>(block + 1);
  lv_decoded_insn d;
  if (!lv_insn_decode(code, &d)) return 0;
  switch (d.number) {
    case LV_OP_GET_CONSTANT_X0Q: case LV_OP_GET_CONSTANT_X0:
    case LV_OP_GET_STRUCTURE_X0Q: case LV_OP_GET_STRUCTURE_X0:
    case LV_OP_GET_LARGE_X0Q: case LV_OP_GET_LARGE_X0:
      return d.operands[0].value;
    case LV_OP_GET_NIL_X0: return LV_ATOM_NIL;
    case LV_OP_GET_LIST_X0: return LV_FUNCTOR_DOT_2;
    default:
      if (!head_heap_check(d)) return 0;
      break;
  }
  lv_decoded_insn next;
  // After a heap check the test comes in its general form, which names its register. A test of a
  // register other than X0 says nothing about the first argument, so the clause has no key.
  if (!lv_insn_decode(code + d.length, &next) || !reads_x0(next)) return 0;
  switch (next.number) {
    case LV_OP_GET_STRUCTURE: case LV_OP_GET_STRUCTUREQ:
    case LV_OP_GET_STRUCTURE_XVAR_XVAR: case LV_OP_GET_STRUCTURE_XVAR_XVARQ:
    case LV_OP_GET_LARGE: case LV_OP_GET_LARGEQ:
      return next.operands[1].value;
    case LV_OP_GET_LIST_XVAR_XVAR: case LV_OP_GET_LIST:
      return LV_FUNCTOR_DOT_2;
    default:
      return 0;
  }
}

// Null means that no clause has made an entry for this number. The box is viewed as 32-bit words
// so that it hashes and compares as the boxes stored in code do.
const uint32_t* lv_large_chain(lv_clause_list* list, const lv_term* box) {
  if (list->large_table == nullptr) return nullptr;
  const uint32_t* words = reinterpret_cast<const uint32_t*>(box);
  lv_hash_gentry* e = lv_hash_lookup(list->large_table, words, box_hash(words));
  return e != nullptr && e->key != nullptr ? static_cast<const uint32_t*>(e->value) : nullptr;
}

// Follows the same path as lv_first_arg_key, but returns the address of the number's box within
// the code, which box_hash and large_entry need, and null for a clause whose key is not a large
// number.
const uint32_t* lv_large_key(const lv_code_block* block) {
  const uint32_t* code = reinterpret_cast<const uint32_t*>(block + 1);
  lv_decoded_insn d;
  if (!lv_insn_decode(code, &d)) return nullptr;
  if (d.number == LV_OP_GET_LARGE_X0Q || d.number == LV_OP_GET_LARGE_X0) return d.operands[0].at;
  if (!head_heap_check(d)) return nullptr;
  lv_decoded_insn next;
  if (!lv_insn_decode(code + d.length, &next) || !reads_x0(next)) return nullptr;
  if (next.number == LV_OP_GET_LARGE || next.number == LV_OP_GET_LARGEQ) return next.operands[1].at;
  return nullptr;
}

// --- Definitions --------------------------------------------------------------

void lv_new_clause_list(lv_pred* pred, uint32_t type) {
  lv_code_changed();
  if (type == LV_DEF_DYNAMIC) {
    pred->definition = lv_dynamic_table_new(pred);
  } else {
    lv_clause_list* list = static_cast<lv_clause_list*>(lv_mem_alloc(sizeof(lv_clause_list), LIST_FLAGS));
    *list = {nullptr, nullptr, lv_fail_code, nullptr, nullptr, nullptr};
    // The tail of an empty list is the record itself, so the first append links through it.
    list->tail = list_pseudo_block(list);
    pred->definition = list;
    pred->flags &= ~LV_PRED_CLAUSE_FLAG;
  }
  update_exports(pred, type);
}

// Links the block in as the last clause, then enters it into the chains its bits select. A clause
// with a key goes to the chain of that key; one with key 0 goes to the chains of all known keys
// and to the default chain.
void lv_append_clause(lv_pred* pred, lv_code_block* block, uint32_t bits, lv_term key) {
  lv_code_changed();
  lv_clause_list* list = static_cast<lv_clause_list*>(pred->definition);
  unsigned arity = static_cast<unsigned>(pred->arity);
  // The record standing in for an empty list is not a clause, so chain_add must see null for it.
  lv_code_block* previous = list->tail != list_pseudo_block(list) ? list->tail : nullptr;
  // The last clause keeps its clause number in next, where the others have their link. The number
  // of the old tail is read before the next line overwrites its next field with the link.
  block->next = reinterpret_cast<lv_code_block*>(lv_clause_number(list->tail) + 1);
  list->tail->next = block;
  list->tail = block;
  // The low 9 bits hold the key bits and the rest holds the size in bytes, which must survive.
  block->size_key = (block->size_key & ~0x1FFu) | (bits & 0x1FF);
  block->marks = LV_BLOCK_IN_LIST;
  if ((bits & LV_KEY_FLAG) != 0) pred->flags |= LV_PRED_CLAUSE_FLAG;
  uint32_t type = lv_definition_type(pred);
  // An even type is unindexed and the odd one after it is indexed. The first clause with something
  // to index on switches the predicate over. The copies are taken before this clause enters
  // all_chain, so they hold exactly the earlier clauses, and the steps below add it where it
  // belongs.
  if ((type & 1) == 0 && (bits & 31) != 0 && (bits & 31) != LV_KEY_NONE) {
    list->list_chain = chain_copy(list->all_chain);
    list->key_table = new_switch_on_key(2, reinterpret_cast<uint64_t>(chain_copy(list->all_chain)));
    type++;
    update_exports(pred, type);
  }
  if ((bits & LV_KEY_ALL) != 0) chain_add(&list->all_chain, block, arity, true, previous);
  if ((type & 1) == 0) return;
  if ((bits & LV_KEY_LIST) != 0) chain_add(&list->list_chain, block, arity, false, previous);
  if ((bits & LV_KEY_KEYED) == 0) return;
  if (key != 0 && !lv_heap_box_start(key)) {
    lv_hash_entry* e = key_entry(&list->key_table, key);
    // chain_add may replace the head of the chain, as when a bare address becomes a series, so the
    // chain is worked on in a local and stored back.
    const uint32_t* chain = reinterpret_cast<const uint32_t*>(e->value);
    chain_add(&chain, block, arity, false, previous);
    e->value = reinterpret_cast<uint64_t>(chain);
    return;
  }
  if (key == 0) {
    lv_keytab* t = list->key_table;
    lv_hash_entry* entries = lv_keytab_entries(t);
    for (uint64_t i = 0; i < lv_keytab_capacity(t); i++) {
      if (entries[i].key == 0) continue;
      const uint32_t* chain = reinterpret_cast<const uint32_t*>(entries[i].value);
      chain_add(&chain, block, arity, false, previous);
      entries[i].value = reinterpret_cast<uint64_t>(chain);
    }
    // The default chain is extended once and then stored in the empty entries. Extending it entry
    // by entry in the loop above would add the clause again for each empty entry, as they share
    // one chain.
    const uint32_t* fallback = default_chain(t);
    chain_add(&fallback, block, arity, false, previous);
    set_default_chain(t, fallback);
    if (list->large_table != nullptr) {
      lv_hash_gentry* g = lv_hash_entries(list->large_table);
      // mask is the highest index, not the number of entries, hence the <=.
      for (uint64_t i = 0; i <= list->large_table->mask; i++) {
        if (g[i].key == nullptr || g[i].value == nullptr) continue;
        const uint32_t* chain = static_cast<const uint32_t*>(g[i].value);
        chain_add(&chain, block, arity, false, previous);
        g[i].value = const_cast<uint32_t*>(chain);
      }
    }
    return;
  }
  const uint32_t* box = lv_large_key(block);
  if (box == nullptr) return;
  // Fetched after the chains above are done; the entry may be new, and then starts from the
  // default chain.
  lv_hash_gentry* g = large_entry(list, box);
  const uint32_t* chain = static_cast<const uint32_t*>(g->value);
  chain_add(&chain, block, arity, false, previous);
  g->value = const_cast<uint32_t*>(chain);
}

// Visits the clauses in source order. The loop ends at tail and not at null, because the last
// clause's next holds a number that must not be followed.
void lv_for_each_clause(lv_clause_list* list, void (*visit)(lv_code_block* b, void* arg), void* arg) {
  if (list->head == nullptr) return;
  // The link and the end test are read first: visit may free the block.
  for (lv_code_block* b = list->head;;) {
    bool last = b == list->tail;
    lv_code_block* next = b->next;
    visit(b, arg);
    if (last) break;
    b = next;
  }
}

// The link is read after the visit, so visit must not free the record, unlike in
// lv_for_each_clause. An empty chain or a bare clause address has no records and gives no visits.
void lv_for_each_try_record(const uint32_t* chain, void (*visit)(lv_try_record* r, void* arg), void* arg) {
  if (chain == nullptr || !is_series(chain)) return;
  for (lv_try_record* r = record_of(chain); r != nullptr; r = r->next) visit(r, arg);
}

// Replaces bare clause addresses by lv_fail_code and keeps the series, whose records belong to the
// index. Afterwards the chain heads no longer point straight into clause code, while
// lv_free_clause_index can still find the records to free.
void lv_keep_owned_chains(lv_clause_list* list) {
  auto own = [](const uint32_t* chain) { return chain == nullptr || is_series(chain) ? chain : lv_fail_code; };
  list->all_chain = own(list->all_chain);
  list->list_chain = own(list->list_chain);
  if (list->key_table != nullptr) {
    lv_hash_entry* e = lv_keytab_entries(list->key_table);
    for (uint64_t i = 0; i < lv_keytab_capacity(list->key_table); i++)
      e[i].value = reinterpret_cast<uint64_t>(own(reinterpret_cast<const uint32_t*>(e[i].value)));
  }
  if (list->large_table != nullptr) {
    lv_hash_gentry* g = lv_hash_entries(list->large_table);
    for (uint64_t i = 0; i <= list->large_table->mask; i++)
      if (g[i].key != nullptr && g[i].value != nullptr)
        g[i].value = const_cast<uint32_t*>(own(static_cast<const uint32_t*>(g[i].value)));
  }
}

void lv_free_clause_index(lv_clause_list* list) {
  free_chain(list->all_chain);
  free_chain(list->list_chain);
  if (list->key_table != nullptr) {
    lv_hash_entry* e = lv_keytab_entries(list->key_table);
    // The empty entries share the default chain, so they are skipped here and that chain is freed
    // once after the loop; freeing it per entry would release its records repeatedly.
    for (uint64_t i = 0; i < lv_keytab_capacity(list->key_table); i++)
      if (e[i].key != 0) free_chain(reinterpret_cast<const uint32_t*>(e[i].value));
    free_chain(default_chain(list->key_table));
    dispose_switch_on_key(list->key_table);
  }
  if (list->large_table != nullptr) {
    lv_hash_gentry* g = lv_hash_entries(list->large_table);
    for (uint64_t i = 0; i <= list->large_table->mask; i++)
      if (g[i].key != nullptr && g[i].value != nullptr) free_chain(static_cast<const uint32_t*>(g[i].value));
    lv_hash_free(list->large_table);
  }
  // Leaves the chain fields as in a new list, so a second call finds nothing to free. The clause
  // blocks and their links are untouched.
  list->all_chain = lv_fail_code;
  list->list_chain = nullptr;
  list->key_table = nullptr;
  list->large_table = nullptr;
}

namespace {

void free_fd_definition(lv_fd_definition* d) {
  for (uint64_t& chain : d->chains) lv_call_fd_free_hook(&chain);
  lv_checkdealloc(d, sizeof *d, 0);
}

void free_block_decls(lv_pred* pred) {
  for (lv_block_decl* d = pred->block_decls; d != nullptr;) {
    lv_block_decl* next = d->next;
    // The size is worked out again from the text, so the text must keep its length while the
    // declaration lives: 10 characters give 26 bytes.
    lv_mem_free(d, 16 + std::strlen(d->text), MISC_FLAGS);
    d = next;
  }
  pred->block_decls = nullptr;
}

}  // namespace

// Makes the predicate undefined. A predicate that owns its definition has it freed or queued; one
// that imports it is taken off the source's list of importers and its shared fields are dropped.
void lv_clear_definition(lv_pred* pred) {
  uint32_t type = lv_definition_type(pred);
  if (pred->import_module == pred->owner_module) {
    // Types above LV_DEF_FD_CONSTRAINT are left exactly as they are, flags included.
    if (type > LV_DEF_FD_CONSTRAINT) return;
    if (type != LV_DEF_UNDEFINED) {
      // With the Prolog module as type-in module, the counters, block declarations, meta
      // specification and source file outlive the definition.
      if (lv_typein_module() != lv_prolog_module()) {
        lv_free_predicate_counters(pred);
        free_block_decls(pred);
        pred->flags &= ~LV_PRED_BLOCK;
        if (pred->meta_spec != nullptr)
          lv_mem_free(pred->meta_spec, sizeof(lv_term) * (static_cast<unsigned>(pred->arity) + 1), MISC_FLAGS);
        pred->meta_spec = nullptr;
        pred->flags &= ~LV_PRED_META;
        pred->source_file = LV_ATOM_NIL;
      }
      if (type == LV_DEF_DYNAMIC && pred->definition != nullptr) lv_dynamic_table_free(pred);
      if (type == LV_DEF_FD_CONSTRAINT && pred->definition != nullptr)
        free_fd_definition(static_cast<lv_fd_definition*>(pred->definition));
      // Static clauses are handed to the queue of erased code and not freed on the spot.
      if ((type == LV_DEF_COMPACTCODE || type == LV_DEF_COMPACTCODE_INDEXED) && pred->definition != nullptr)
        lv_queue_erased_code(type, static_cast<lv_clause_list*>(pred->definition));
      pred->definition = nullptr;
    }
  } else {
    lv_pred* source = lv_lookup_predicate(pred->import_module, pred->name, static_cast<unsigned>(pred->arity), LV_LOOKUP_FIND);
    if (source != nullptr) {
      // Unlink this record and the importers chained behind it that import
      // through it; the next record importing from the source's module
      // directly stays.
      lv_pred* last = pred;
      while (last->importers != nullptr && last->importers->import_module != pred->import_module) last = last->importers;
      // With source -> A -> B -> C, where B imports through A and C imports directly, clearing A
      // makes last B. The link that led to A then leads to C, and A -> B is left as a separate
      // chain.
      for (lv_pred** link = &source->importers; *link != nullptr; link = &(*link)->importers) {
        if (*link == pred) {
          *link = last->importers;
          break;
        }
      }
      last->importers = nullptr;
      if ((source->flags & LV_PRED_JITTED) != 0) {
        source->flags = (source->flags & ~LV_PRED_JITTED) | LV_PRED_JIT_CANDIDATE;
        lv_select_entry(source, lv_debugging_condition(source));
      }
    }
    // The record becomes its own owner again. The fields below are cleared without being freed,
    // unlike in the branch above, because an importing record does not own them.
    pred->home_module = pred->import_module = pred->owner_module;
    pred->block_decls = nullptr;
    pred->meta_spec = nullptr;
    pred->counters = nullptr;
    pred->source_file = LV_ATOM_NIL;
    pred->jit_block = nullptr;  // the source's block, shared
    pred->definition = nullptr;
    pred->flags &= ~LV_PRED_META;
  }
  pred->flags &= ~0xc32u;
  update_exports(pred, LV_DEF_UNDEFINED);
}

namespace {

// Keys are compared as single words, which suits the atomic source keys. A list that ends in
// something other than [] is searched up to that point.
bool key_listed(lv_term keys, lv_term key) {
  for (lv_term t = lv_deref(keys); lv_is_list(t); t = lv_deref(lv_list_cells(t)[1]))
    if (lv_deref(lv_list_cells(t)[0]) == key) return true;
  return false;
}

}  // namespace

// Keys of 0 erases all clauses. Otherwise the clauses are split: with source keys a, b, a and the
// list [a], clauses 1 and 3 go to the old record and clause 2 alone is appended to a new one.
void lv_erase_clauses(lv_pred* pred, lv_term keys) {
  uint32_t type = lv_definition_type(pred);
  if (type != LV_DEF_COMPACTCODE && type != LV_DEF_COMPACTCODE_INDEXED) return;
  lv_clause_list* old = static_cast<lv_clause_list*>(pred->definition);
  if (old == nullptr || old->head == nullptr) return;
  // The first pass sizes the array below and finds out whether anything matches; without a match
  // the predicate keeps its list and index as they are.
  uint64_t count = 0;
  bool any = false;
  for (lv_code_block* b = old->head;; b = b->next) {
    count++;
    if (keys == 0 || key_listed(keys, b->source_key)) any = true;
    if (b == old->tail) break;
  }
  if (!any) return;
  // The type goes back to unindexed because the new list starts without an index; lv_append_clause
  // turns indexing on again when a remaining clause calls for it.
  if ((type & 1) != 0) lv_set_definition_type(pred, type & ~1u);
  // The blocks are noted in an array first, since both relinking the erased ones and appending the
  // others overwrite the next fields that a walk would follow.
  lv_code_block** blocks = static_cast<lv_code_block**>(lv_mem_alloc(count * sizeof(lv_code_block*), MISC_FLAGS));
  uint64_t n = 0;
  for (lv_code_block* b = old->head;; b = b->next) {
    blocks[n++] = b;
    if (b == old->tail) break;
  }
  // The old record keeps the erased blocks, and its index, for reclamation.
  old->head = nullptr;
  old->tail = list_pseudo_block(old);
  for (uint64_t i = 0; i < n; i++) {
    lv_code_block* b = blocks[i];
    if (keys != 0 && !key_listed(keys, b->source_key)) continue;
    // Same linking as in lv_append_clause: the number goes into next, then the old tail gets its
    // link. The erased clauses are thus renumbered among themselves.
    b->next = reinterpret_cast<lv_code_block*>(lv_clause_number(old->tail) + 1);
    old->tail->next = b;
    old->tail = b;
  }
  lv_queue_erased_code(type & ~1u, old);
  // Replaces pred->definition, so the old record must be queued by now; afterwards the predicate
  // no longer leads to it.
  lv_new_clause_list(pred, type & ~1u);
  for (uint64_t i = 0; i < n; i++) {
    lv_code_block* b = blocks[i];
    if (keys == 0 || key_listed(keys, b->source_key)) continue;
    // The remaining clauses are appended in their old order, with the key bits kept in the block
    // and the key read again from the code.
    lv_append_clause(pred, b, lv_code_block_key_bits(b), lv_first_arg_key(b));
  }
  lv_mem_free(blocks, count * sizeof(lv_code_block*), MISC_FLAGS);
}
