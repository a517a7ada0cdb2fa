// Reading a static predicate's compiled code for the native compiler.
#pragma once

struct lv_worker;

// $jit_code_words(+Module:Name/Arity, -Code): the code the system compiled
// for a static predicate, as Code = code(Kind, Arity, Chain, Clauses):
//   Kind    the call-kind name of its definition type;
//   Chain   the entry with the first argument unbound: a clause's code
//           address, the name of a shared code piece (failcode), or
//           try(Records), one record(Target, ChoicepointBytes, TryWord) per
//           try record of the series;
//   Clauses one clause(Address, Words) per clause in order, Words the
//           32-bit words of its straight-line code up to and including the
//           instruction that ends it.
// Fails for an unknown, undefined, dynamic, foreign or otherwise non-static
// predicate, and for code it cannot read whole (native operations patched
// in, words that are no instruction).
int prolog_jit_code_words(lv_worker* w);
