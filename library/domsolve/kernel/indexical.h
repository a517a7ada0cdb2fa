// Indexicals: compiled range expressions kept as definition records (C
// memory owned by a chain of records, four chains per predicate), attached
// to the variables they read and evaluated by a small stack machine.
//
// A definition comes from Prolog, so it is checked whole when it is
// installed: every opcode's operands (register numbers, variable
// positions, jump targets at instruction starts, stored-term indexes of the
// right kind) are in range, and stored terms are copies in C memory whose
// atoms are held against atom collection. What can only be known while
// evaluating (variable positions against the posted tuple, the value
// stack's depth, return addresses) is checked then.
#pragma once

#include <cstdint>

#include "kernel/runtime.h"
#include "kernel/terms.h"

// Registers of the evaluation context: the target's dvar (words 0-6: 0 min,
// 1 max, 2 set) and loop registers after it.
constexpr int64_t FD_IX_FIRST_LOOP_REGISTER = 7;
constexpr int64_t FD_IX_REGISTERS = 23;
// The value stack's depth, in argument registers above the live ones.
constexpr int64_t FD_IX_STACK = 64;
constexpr int64_t FD_IX_LAST_OPCODE = 86;

// Flag bits of a record.
enum : uint32_t {
  FD_IX_TARGET_MASK = 0xff,
  FD_IX_WAIT16 = 0x100,  // wait mark 16 in use (else 8)
  FD_IX_TRUE = 0x200,    // the truth value written on entailment is 1
  FD_IX_CHECKING = FD_IX_WAIT16,  // a checking indexical (only those wait on mark 16)
  // One of several records of a definition whose records need not say the
  // whole relation each: its end (operands fixed) entails only itself.
  FD_IX_SIBLINGS = 0x400,
  // A propagating record that reads its own target's domain or bounds: its
  // own write changes what it reads, so a write queues it again.
  FD_IX_SELF_READ = 0x800,
  // A record of the library's own definitions (module clpfd), which other
  // parts of the solver know by their goal's name; a user's definition of
  // the same name is none of them.
  FD_IX_LIBRARY = 0x1000,
};

// A stored term: an atomic word, a copy of a term in one C block (the word
// points into it), or a keyed hash table.
enum : uint32_t { FD_STORED_ATOMIC, FD_STORED_COPY, FD_STORED_HASH };
struct fd_stored_term {
  uint32_t kind;
  uint32_t words;  // of a copy
  lv_term term;    // the word (atomic or copy), or the hash table's address
};

// Forms of code the evaluator runs without its machine: X in \{A + B} and
// X in \{A - B}, each of A and B an argument's value or a small integer
// (the two-variable disequations, X #\= Y + C). Woken once A and B are
// fixed, such an indexical takes one value out of X and is entailed.
enum : uint32_t { FD_IX_FORM_NONE, FD_IX_FORM_NOT_SUM, FD_IX_FORM_NOT_DIFFERENCE };
struct fd_ix_operand {
  int64_t position;  // of the argument (1 = the tuple's first), or 0: the constant
  lv_term constant;
};

// A variable entry of a record: the argument position it reads (1 = the
// tuple's first) above its mark byte, whose low three bits index the event
// templates of its suspension (even: val/min/max/minmax, odd: dom) and
// whose values 8 and 16 are the wait marks.
inline uint64_t fd_ix_entry(int64_t position, int64_t mark) { return static_cast<uint64_t>(position << 8 | mark); }
inline int64_t fd_ix_entry_position(uint64_t e) { return static_cast<int64_t>(e >> 8); }
inline unsigned fd_ix_entry_event(uint64_t e) { return static_cast<unsigned>(e & 7); }

struct fd_definition {
  void* owner;
  uint64_t* entries;  // fd_ix_entry(position, mark)
  int32_t entry_count;
  int32_t code_length;
  int64_t stored_count;
  uint32_t flags;
  uint32_t form;  // FD_IX_FORM_*, found when the record is built
  uint64_t* code;
  uint8_t* starts;  // 1 at every instruction start (and at code_length)
  fd_stored_term* stored;
  lv_term* atoms;  // the atoms its stored terms hold, registered
  int64_t atom_count;
  fd_definition* next;
  fd_ix_operand form_operands[2];  // A and B of the form
  int64_t form_reach;              // the greatest position they read, at least 1
};

// Whether a record is one of the library's own (FD_IX_LIBRARY); null is not.
// The caller has made sure the address is a record.
inline bool fd_library_definition(const fd_definition* def) {
  return def != nullptr && (def->flags & FD_IX_LIBRARY) != 0;
}

// Builds count records from the compiled list and stores the chain in
// table[slot] (the chain there before is freed). 1 done; 0 a malformed
// definition: nothing is stored and *why says what was wrong.
int fd_build_definition_chain(const lv_foreign_env* env, lv_term list, int64_t slot, int64_t count, void** table,
                              const char** why);
// Takes the chain whose head is in *head out of its table and empties the
// head. Posted indexicals hold their record's address in a heap term that
// nothing tracks, so the records are not freed then: they are kept with the
// solver state until the plug-in is unloaded (fd_free_retired_definitions).
void fd_release_definition_chain(const lv_foreign_env* env, void** head);
void fd_free_retired_definitions(const lv_foreign_env* env);

// Adds the posted indexical (a $indexical/8 term) to every variable it
// waits on for domain changes.
void fd_attach_indexical(const lv_foreign_env* env, const fd_definition* def, lv_term indexical, int live_registers);

// Evaluates the indexical in term reference indexical: 0 failure, 1 waiting
// for a value, otherwise the overflow report's verdict (1 go on, 0 failed).
int fd_eval_indexical_code(lv_foreign_env* env, lv_term_ref actions, lv_term_ref indexical, int live_registers);
