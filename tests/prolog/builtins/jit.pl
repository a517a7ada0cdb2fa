% The native-code built-ins: the statistics, keys of terms, and the
% assembler's answers to good and bad programs (native code stays off here:
% an installed predicate still runs, through its clauses).

jit_p.

jit_f(a).
jit_f(b).
jit_f(c).
jit_g(X) :- jit_f(X), X \== a.
:- dynamic jit_dyn/1.

jit_member(X, [X|_]).
jit_member(X, [_|L]) :- jit_member(X, L).

% The try records of a chain lead to the clauses in order.
jit_chain_targets([], []).
jit_chain_targets([record(T, _, _)|Rs], [clause(T, _)|Cs]) :- jit_chain_targets(Rs, Cs).

jit_last([X], X) :- !.
jit_last([_|L], X) :- jit_last(L, X).

jit_count(Key, N) :- prolog:'$jit_stats'(S), jit_entry(S, Key, N).
jit_entry([E|_], Key, N) :- functor(E, Key, 2), !, arg(1, E, N).
jit_entry([_|S], Key, N) :- jit_entry(S, Key, N).

x(jit_stats_entries, N, (prolog:'$jit_stats'(L), length(L, N)), [19]).
x(jit_stats_order, F-La, (prolog:'$jit_stats'([E|L]), jit_last(L, EL), functor(E, F, 2), functor(EL, La, 2)),
  [jit_compile_pred_exit_count-njitted]).
x(jit_key_raw_var, yes, prolog:'$jit_key_raw'(_, _), []).
x(jit_key_raw_list, yes, prolog:'$jit_key_raw'([a], _), []).
x(jit_key_raw_float, yes, prolog:'$jit_key_raw'(1.5, _), []).
x(jit_key_raw_functor, yes, (prolog:'$jit_key_raw'(f(1), K), prolog:'$jit_key_raw'(f(2), K), integer(K)), [yes]).
x(jit_key_raw_differ, yes, (prolog:'$jit_key_raw'(a, K), prolog:'$jit_key_raw'(b, K)), []).
x(jit_da_not_code, yes, prolog:'$jit_da'(4096, 8, x, _), []).
x(jit_da_not_integer, yes, prolog:'$jit_da'(a, 8, x, _), []).
x(jit_disassemble, yes, prolog:'$jit_disassemble_native'(_), []).
x(jit_pred_profile, P, prolog:'$jit_pred_profile'(user:jit_p/0, _, P), [[]]).
x(jit_above_threshold_small, yes, prolog:'$jit_above_threshold'(user:jit_p/0), []).
x(jit_store_unknown_term, yes, prolog:'$jit_store'(user:jit_p/0, [frob], 0, 1, 0, _), []).
x(jit_store_not_a_count, yes, prolog:'$jit_store'(user:jit_p/0, [], a, 0, 0, _), []).
x(jit_store_installs, yes,
  (jit_count(njitted, N0), jit_count(n_jit_failures, F0),
   prolog:'$jit_store'(user:jit_p/0, [word(procedure(user:jit_p/0)), move(x(0), x(1))], 0, 1, 0, _),
   jit_count(njitted, N1), N1 =:= N0 + 1, jit_count(n_jit_failures, F0),
   jit_p),
  [yes]).
x(jit_lvti_pair, yes, (prolog:'$jit_lvti_begin'(user:jit_p/0, _), prolog:'$jit_lvti_end'(user:jit_p/0, _)), [yes]).
x(jit_code_words_facts, yes,
  (prolog:'$jit_code_words'(user:jit_f/1, code(_, 1, try(Rs), Cs)), length(Cs, 3), jit_chain_targets(Rs, Cs),
   Rs = [record(_, _, Try)|_], prolog:instruction(N, 'TRY', _, _), Try =:= 2 * N),
  [yes]).
x(jit_code_words_single, yes,
  (prolog:'$jit_code_words'(user:jit_g/1, code('ENTER_COMPACTCODE', 1, A, [clause(A, Ws)])),
   forall(jit_member(W, Ws), (integer(W), W >= 0, W < 1 << 32))),
  [yes]).
x(jit_code_words_refused, P, (jit_member(P, [user:jit_nope/0, user:jit_dyn/1, prolog:'$jit_stats'/1, jit_f/1, nope:jit_f/1, 7]),
                              \+ prolog:'$jit_code_words'(P, _)),
  [user:jit_nope/0, user:jit_dyn/1, prolog:'$jit_stats'/1, jit_f/1, nope:jit_f/1, 7]).
x(jit_code_words_unbound, yes, prolog:'$jit_code_words'(_, _), []).

