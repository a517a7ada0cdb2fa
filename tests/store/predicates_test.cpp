// Modules, predicate records, lookup, entry selection and imports.
#include <gtest/gtest.h>

#include "core/atom_gc.h"
#include "core/predefined_atoms.h"
#include "jit/native_stub.h"
#include "store/clause_list.h"
#include "support/store_fixture.h"
#include "support/terms.h"

namespace {

using namespace assembler;

// Checks how predicate records come into being, are found, share definitions and go away. Modules
// and records are made by lookups that ask for it, a clause list then gives a record its
// definition, and the entry kind follows from the definition type, the flags and the debug mode.
// Importers mirror the definition of their source, and the atom collector frees undefined records
// that no code refers to. The tests read the record fields directly, so they also pin down the
// layout and the chain links.
TEST_F(StoreTest, ModulesAreMadeOnDemand) {
  lv_module* prolog = lv_prolog_module();
  EXPECT_EQ(prolog->name, LV_ATOM_PROLOG);
  EXPECT_EQ(prolog->flags & LV_MODULE_SYSTEM, LV_MODULE_SYSTEM);
  EXPECT_EQ(lv_typein_module(), prolog);
  EXPECT_EQ(find_module(atom("user"), 0), nullptr);
  lv_module* user = find_module(atom("user"), 1);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(find_module(atom("user"), 0), user);
  EXPECT_EQ(user->flags, 0u);
  EXPECT_EQ(user->pred_chain, LV_CHAIN_END);
  EXPECT_EQ(user->module_info, LV_ATOM_NIL);
  EXPECT_EQ(lv_keytab_capacity(user->pred_table), 4u);
  // A small integer serves as a module name as well as an atom does.
  EXPECT_EQ(find_module(lv_make_small(3), 1) != nullptr, true);
  // An integer that needs a box is refused as a name, even though the second argument asks for the
  // module to be made.
  EXPECT_EQ(find_module(lv_make_integer_box(w, -(1ll << 61)), 1), nullptr);
}

TEST_F(StoreTest, NewRecordsAreUndefined) {
  lv_pred* p = pred("user", "foo", 3);
  EXPECT_EQ(p->kind, LV_KIND_ENTER_UNDEFINED);
  EXPECT_EQ(p->arity, 3);
  // 16 bytes plus 8 for each of the three arguments, 40 in all.
  EXPECT_EQ(p->frame_size, 16u + 24);
  EXPECT_EQ(p->continue_insn, lv_opcode(LV_OP_KONTINUE));
  EXPECT_EQ(p->flags, 0x2000u);
  EXPECT_EQ(p->home_module, p->owner_module);
  EXPECT_EQ(p->source_file, LV_ATOM_NIL);
  EXPECT_EQ(p->native_stub[15], 0x0B);
  EXPECT_EQ(p->native_stub[14], 0x0F);
  // The first 16 bytes are a continuation stub: KONTINUE steps back to the record.
  EXPECT_EQ(lv_insn_next(&p->continue_insn, nullptr), reinterpret_cast<const uint32_t*>(p));
  EXPECT_EQ(lv_lookup_predicate(p->owner_module, atom("foo"), 3, LV_LOOKUP_FIND), p);
  // The arity is part of the key: foo/2 is not found although foo/3 exists, and FIND does not make
  // it.
  EXPECT_EQ(lv_lookup_predicate(p->owner_module, atom("foo"), 2, LV_LOOKUP_FIND), nullptr);
}

TEST_F(StoreTest, CallNIsMadeInPrologOnFirstUse) {
  lv_module* user = find_module(atom("user"), 1);
  // FIND is enough here: unlike other names, call/N is made even by a lookup that creates nothing
  // else.
  lv_pred* call3 = lv_lookup_predicate(user, atom("call"), 3, LV_LOOKUP_FIND);
  ASSERT_NE(call3, nullptr);
  EXPECT_EQ(call3->owner_module, lv_prolog_module());
  EXPECT_EQ(call3->kind, LV_KIND_ENTER_COMPACTCODE);
  ASSERT_NE(call3->meta_spec, nullptr);
  // call/3 adds two arguments to its goal, so the goal's entry is 2 and the two added arguments
  // are plain "?".
  EXPECT_EQ(call3->meta_spec[0], lv_make_small(2));
  EXPECT_EQ(call3->meta_spec[1], atom("?"));
  EXPECT_EQ(call3->meta_spec[2], atom("?"));
  EXPECT_NE(call3->flags & LV_PRED_META, 0u);
  // Being at the head of the chain is what makes the record visible from other modules.
  EXPECT_EQ(lv_prolog_module()->pred_chain, call3);
  auto* list = static_cast<lv_clause_list*>(call3->definition);
  const uint32_t* code = lv_code_block_code(list->head);
  EXPECT_EQ(code[0], lv_opcode(LV_OP_EXECUTE_CALL));
  EXPECT_EQ(code[1], 3u);
  EXPECT_EQ(code[2], lv_opcode(LV_OP_END_OF_CLAUSEQ));
  // The 64-bit record address takes words 4 and 5; word 3 is skipped, which puts the address at
  // byte 16, a multiple of 8.
  EXPECT_EQ(lv_code_read64(&code[4]), reinterpret_cast<uint64_t>(call3));
  // The code ends at byte 24 (six words of 4), which leaves 48 of the 72 bytes for the rest of the
  // block.
  EXPECT_EQ(lv_code_block_size(list->head), 72u);
  // Found again, from any module.
  EXPECT_EQ(lv_lookup_predicate(find_module(atom("other"), 1), atom("call"), 3, LV_LOOKUP_CREATE), call3);
}

TEST_F(StoreTest, PrologRecordsAreVisibleOnlyWhenChained) {
  lv_module* user = find_module(atom("user"), 1);
  // Creating a record in the prolog module does not chain it, so the lookup from user below finds
  // nothing.
  lv_pred* hidden = lv_lookup_predicate(lv_prolog_module(), atom("hidden"), 1, LV_LOOKUP_CREATE);
  EXPECT_EQ(lv_lookup_predicate(user, atom("hidden"), 1, LV_LOOKUP_FIND), nullptr);
  // Links the record by hand at the front of the chain; its own link must be set first, or the
  // rest of the chain would be lost.
  hidden->next_in_module = lv_prolog_module()->pred_chain;
  lv_prolog_module()->pred_chain = hidden;
  EXPECT_EQ(lv_lookup_predicate(user, atom("hidden"), 1, LV_LOOKUP_FIND), hidden);
  // Defining it in user makes a copy there.
  lv_pred* copy = lv_lookup_predicate(user, atom("hidden"), 1, LV_LOOKUP_DEFINE);
  EXPECT_NE(copy, hidden);
  EXPECT_EQ(copy->owner_module, user);
  // The module's own record now comes before the chained one of the prolog module.
  EXPECT_EQ(lv_lookup_predicate(user, atom("hidden"), 1, LV_LOOKUP_FIND), copy);
}

TEST_F(StoreTest, GoalsAndSpecs) {
  lv_module* user = find_module(atom("user"), 1);
  lv_pred* p = lv_lookup_predicate(user, atom("g"), 2, LV_LOOKUP_CREATE);
  lv_term goal = terms::fn(w, atom("g"), {lv_make_small(1), lv_make_small(2)});
  lv_term* argument = nullptr;
  EXPECT_EQ(find_definition(user, goal, &argument, LV_LOOKUP_FIND), p);
  // The argument pointer skips the functor cell and stands at the first argument.
  EXPECT_EQ(argument, lv_struct_cells(goal) + 1);
  EXPECT_EQ(find_def_in_module(goal, atom("user")), nullptr);  // undefined
  // The record existed before, but only with a definition does find_def_in_module return it.
  lv_new_clause_list(p, LV_DEF_COMPACTCODE);
  EXPECT_EQ(find_def_in_module(goal, atom("user")), p);
  EXPECT_EQ(w->arg_vector, lv_struct_cells(goal) + 1);
  // The term is m2:(h/1). Its module overrides the user module passed as the default, and m2 is
  // made on the way.
  lv_term spec = terms::fn(w, LV_ATOM_COLON, {atom("m2"), terms::fn(w, atom("/"), {atom("h"), lv_make_small(1)})});
  lv_pred* h = parse_definition(spec, user);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->owner_module, find_module(atom("m2"), 0));
  // A bare atom has no arity, so it is not a predicate spec.
  EXPECT_EQ(parse_definition(atom("h"), user), nullptr);
}

TEST_F(StoreTest, EntrySelection) {
  lv_pred* p = pred("user", "e", 0);
  lv_new_clause_list(p, LV_DEF_COMPACTCODE);
  // The cases fix the precedence: a spypoint wins over a block, and a block over jitted code. A
  // candidate for the JIT gets its own entry only while the switch is on; otherwise it runs as
  // compact code.
  struct {
    uint32_t flags;
    bool jit_switch;
    uint32_t kind;
  } cases[] = {
      {0, false, LV_KIND_ENTER_COMPACTCODE},
      {LV_PRED_SPY | LV_PRED_BLOCK, false, LV_KIND_BREAKPOINT},
      {LV_PRED_BLOCK | LV_PRED_JITTED, false, LV_KIND_BLOCKPOINT},
      {LV_PRED_JIT_CANDIDATE, true, LV_KIND_JITTABLE},
      {LV_PRED_JIT_CANDIDATE, false, LV_KIND_ENTER_COMPACTCODE},
      {LV_PRED_JITTED, false, LV_KIND_JITTED},
  };
  for (const auto& c : cases) {
    // Replaces the low twelve flag bits, so nothing carries over from the case before, and keeps
    // the bits above them.
    p->flags = (p->flags & ~0xFFFu) | c.flags;
    lv_jit_switch = c.jit_switch;
    // A nonzero start value, so that the check for 0 shows that selecting an entry resets the
    // counter.
    p->jit_counter = 9;
    lv_select_entry(p, false);
    EXPECT_EQ(p->kind, c.kind) << c.flags;
    EXPECT_EQ(p->jit_counter, 0u);
  }
  lv_jit_switch = false;
  p->flags &= ~0xFFFu;
  // Debugging: modes 1 and 3 debug user code, not unchained system code.
  w->debug_mode = 1;
  // Storing debug_mode does not touch any record; setting the type again, even to the same one,
  // makes the entry be selected anew.
  lv_set_definition_type(p, LV_DEF_COMPACTCODE);
  EXPECT_EQ(p->kind, LV_KIND_BREAKPOINT);
  // This record is never put on the prolog chain, so it keeps its normal entry while debug mode 1
  // is on.
  lv_pred* system = lv_lookup_predicate(lv_prolog_module(), atom("sys"), 0, LV_LOOKUP_CREATE);
  lv_new_clause_list(system, LV_DEF_COMPACTCODE);
  EXPECT_EQ(system->kind, LV_KIND_ENTER_COMPACTCODE);
  w->debug_mode = 4;
  lv_set_definition_type(p, LV_DEF_COMPACTCODE);
  EXPECT_EQ(p->kind, LV_KIND_ENTER_COMPACTCODE);
}

TEST_F(StoreTest, ImportChainsFollowTheDefinition) {
  lv_module* lib = find_module(atom("lib"), 1);
  lv_module* a = find_module(atom("a"), 1);
  lv_module* b = find_module(atom("b"), 1);
  lv_pred* source = lv_lookup_predicate(lib, atom("util"), 1, LV_LOOKUP_CREATE);
  lv_new_clause_list(source, LV_DEF_COMPACTCODE);
  lv_pred* in_a = lv_lookup_predicate(a, atom("util"), 1, LV_LOOKUP_CREATE);
  lv_pred* in_b = lv_lookup_predicate(b, atom("util"), 1, LV_LOOKUP_CREATE);
  lv_pred_chain_dependent(source, lib, in_a);
  lv_pred_chain_dependent(source, lib, in_b);
  // New importers go in at the front, and the list runs through the importers field of each
  // record: source, then in_b, then in_a.
  EXPECT_EQ(source->importers, in_b);
  EXPECT_EQ(in_b->importers, in_a);
  for (lv_pred* i : {in_a, in_b}) {
    EXPECT_EQ(i->home_module, lib);
    EXPECT_EQ(i->import_module, lib);
    EXPECT_EQ(i->definition, source->definition);
    EXPECT_EQ(i->kind, LV_KIND_ENTER_COMPACTCODE);
  }
  // A change of the definition reaches every importer.
  source->flags |= LV_PRED_DYNAMIC;
  // Only the source is changed here; the importers must pick up the definition, the entry kind and
  // the dynamic flag from it.
  lv_new_clause_list(source, LV_DEF_DYNAMIC);
  for (lv_pred* i : {in_a, in_b}) {
    EXPECT_EQ(i->definition, source->definition);
    EXPECT_EQ(i->kind, LV_KIND_ENTER_INTERPRETED);
    EXPECT_NE(i->flags & LV_PRED_DYNAMIC, 0u);
  }
  // Clearing an importer unlinks it and makes it undefined on its own.
  lv_clear_definition(in_b);
  // in_b was the head of the list, so the source must now point past it to in_a, whose definition
  // stays shared.
  EXPECT_EQ(source->importers, in_a);
  EXPECT_EQ(in_b->home_module, b);
  EXPECT_EQ(in_b->kind, LV_KIND_ENTER_UNDEFINED);
  EXPECT_EQ(in_b->definition, nullptr);
  EXPECT_EQ(in_a->definition, source->definition);
}

TEST_F(StoreTest, CopyModulePredicatesKeepsChainOrder) {
  lv_module* prolog = lv_prolog_module();
  lv_pred* c1 = lv_lookup_predicate(nullptr, atom("call"), 1, LV_LOOKUP_FIND);
  lv_pred* c2 = lv_lookup_predicate(nullptr, atom("call"), 2, LV_LOOKUP_FIND);
  // Each first lookup puts its record at the front, so call/2, made last, heads the chain with
  // call/1 behind it.
  ASSERT_EQ(prolog->pred_chain, c2);
  lv_copy_module_predicates();
  lv_pred* first = prolog->pred_chain;
  // The chain now holds copies in the old order, arity 2 before arity 1, and lookups in prolog
  // find the copies.
  ASSERT_NE(first, c2);
  EXPECT_EQ(first->arity, 2);
  EXPECT_EQ(first->next_in_module->arity, 1);
  EXPECT_EQ(first->next_in_module->next_in_module, LV_CHAIN_END);
  EXPECT_EQ(lv_lookup_predicate(prolog, atom("call"), 1, LV_LOOKUP_FIND), first->next_in_module);
  // The copy table still leads from the functor to the original record.
  EXPECT_EQ(incore_gethash(prolog->prolog_copy_table, lv_pred_functor(c1))->value, reinterpret_cast<uint64_t>(c1));
}

TEST_F(StoreTest, AtomCollectionFreesUnreferencedUndefinedRecords) {
  lv_module* user = find_module(atom("user"), 1);
  lv_pred* loose = lv_lookup_predicate(user, atom("loose_pred"), 1, LV_LOOKUP_CREATE);
  lv_pred* called = lv_lookup_predicate(user, atom("called_pred"), 1, LV_LOOKUP_CREATE);
  lv_pred* caller = lv_lookup_predicate(user, atom("caller_pred"), 0, LV_LOOKUP_CREATE);
  lv_new_clause_list(caller, LV_DEF_COMPACTCODE);
  Assembler a;
  // This call in the caller's code is the only thing that keeps the undefined called_pred;
  // loose_pred has no such reference.
  a.op(LV_OP_EXECUTE, {P(called)});
  lv_append_clause(caller, clause(a), LV_KEY_NONE, 0);
  (void)loose;
  // Taken before the collection, because the record is freed by it and must not be read
  // afterwards.
  lv_term loose_key = lv_pred_functor(loose);
  lv_garbage_collect_atoms(w);
  EXPECT_EQ(lv_atom_from_text("loose_pred", LV_ATOM_FIND), 0u);
  lv_hash_entry* e = incore_gethash(user->pred_table, loose_key);
  // The slot the search ends at may belong to another key or be left without a value; either means
  // the record is gone.
  EXPECT_TRUE(e->key != loose_key || e->value == 0);
  EXPECT_EQ(lv_lookup_predicate(user, atom("called_pred"), 1, LV_LOOKUP_FIND), called);
  EXPECT_EQ(called->flags & LV_PRED_REFERENCED, 0u);  // the sweep clears the mark
  // Nothing calls caller_pred, but it has a definition, so its record and name stay.
  EXPECT_NE(lv_atom_from_text("caller_pred", LV_ATOM_FIND), 0u);
}

// Collections mark from a summary of what the code refers to for as long as
// the code stays the same: a clause added after one collection keeps its
// atoms and its callee's record through the next ones, and an atom that
// code no longer needs once the summary is made again goes.
TEST_F(StoreTest, AtomCollectionSeesCodeAddedSinceTheLastOne) {
  lv_module* user = find_module(atom("user"), 1);
  lv_pred* holder = lv_lookup_predicate(user, atom("holder_pred"), 0, LV_LOOKUP_CREATE);
  lv_new_clause_list(holder, LV_DEF_COMPACTCODE);
  Assembler a0;
  a0.op(LV_OP_PUT_CONSTANT, {X(0), C(atom("kept_first"))});
  a0.op(LV_OP_PROCEED);
  lv_append_clause(holder, clause(a0), LV_KEY_NONE, 0);
  lv_garbage_collect_atoms(w);
  // The second collection runs over unchanged code, so it has to keep the atom from the summary
  // alone.
  lv_garbage_collect_atoms(w);
  EXPECT_NE(lv_atom_from_text("kept_first", LV_ATOM_FIND), 0u);

  lv_pred* later = lv_lookup_predicate(user, atom("later_pred"), 0, LV_LOOKUP_CREATE);
  lv_pred* callee = lv_lookup_predicate(user, atom("callee_pred"), 1, LV_LOOKUP_CREATE);
  lv_new_clause_list(later, LV_DEF_COMPACTCODE);
  Assembler a1;
  a1.op(LV_OP_PUT_CONSTANT, {X(0), C(atom("kept_later"))});
  // callee_pred is undefined, so it lives only as long as this reference is seen.
  a1.op(LV_OP_EXECUTE, {P(callee)});
  lv_append_clause(later, clause(a1), LV_KEY_NONE, 0);
  // The first round meets the changed code, the later ones the same code again; the new clause
  // must count in all of them.
  for (int i = 0; i < 3; i++) {
    lv_garbage_collect_atoms(w);
    EXPECT_NE(lv_atom_from_text("kept_later", LV_ATOM_FIND), 0u);
    EXPECT_NE(lv_atom_from_text("kept_first", LV_ATOM_FIND), 0u);
    EXPECT_EQ(lv_lookup_predicate(user, atom("callee_pred"), 1, LV_LOOKUP_FIND), callee);
  }

  // A new, empty clause list drops the clause that held kept_first, the atom's last use.
  lv_new_clause_list(holder, LV_DEF_COMPACTCODE);
  lv_garbage_collect_atoms(w);
  EXPECT_EQ(lv_atom_from_text("kept_first", LV_ATOM_FIND), 0u);
  EXPECT_NE(lv_atom_from_text("kept_later", LV_ATOM_FIND), 0u);
}

}  // namespace
