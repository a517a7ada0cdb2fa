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

jit_ite(X, Y) :- ( X > 1 -> Y = big ; X < -1 -> Y = small ; Y = zero ).
jit_ite_bind(X, Y) :- ( X = 1 -> Y = one ; X = 2 -> Y = two ; Y = other ).
jit_k(X, Y) :- Y is X * 2 + 1, !.
jit_m([], 0).
jit_m([X|Xs], N) :- jit_m(Xs, N0), N is N0 + X.
jit_fl(1.5, f(x, Y, Y), "ab", 123456789012345678901234567890, -3).
jit_chain(X) :- jit_g(X), jit_k(1, _), jit_chain2(X).
jit_chain2(X) :- atom(X).

% Re-encoding decoded instructions: the words they came from.
jit_encode([], _, []).
jit_encode([Off-I|Is], Off, Ws) :-
    jit_encode_insn(I, Ws, Ws1),
    jit_words_between(Ws, Ws1, 0, N),
    Off1 is Off + N,
    jit_encode(Is, Off1, Ws1).

jit_words_between(Ws, Rest, N0, N) :-
    ( Ws == Rest -> N = N0 ; Ws = [_|Ws1], N1 is N0 + 1, jit_words_between(Ws1, Rest, N1, N) ).

jit_encode_insn('ENTER_INTERNAL'(Ar, Fr, Ko, First, Unused, Es), [3, Ar, Fr, Ko|Ws0], Ws) :- !,
    jit_w64(First, Ws0, Ws1), jit_w64(Unused, Ws1, Ws2), jit_encode_entries(Es, Ws2, Ws).
jit_encode_insn('NOP'(Count, Skipped), [Op, Count|Ws0], Ws) :- !,
    prolog:instruction(N, 'NOP', _, _), Op is 2 * N, jit_append(Skipped, Ws, Ws0).
jit_encode_insn(I, [Op|Ws0], Ws) :-
    I =.. [Name|Ops], prolog:instruction(N, Name, F, _), Op is 2 * N,
    prolog:format_operands(F, L), atom_codes(L, Ks), jit_encode_ops(Ks, Ops, Ws0, Ws).

jit_encode_entries([], Ws, Ws).
jit_encode_entries([entry(L, C, E, Cp, Try)|Es], Ws0, Ws) :-
    jit_w64(L, Ws0, Ws1), jit_w64(C, Ws1, Ws2), jit_w64(E, Ws2, [Cp, Try|Ws3]), jit_encode_entries(Es, Ws3, Ws).

jit_encode_ops([], [], Ws, Ws).
jit_encode_ops([0'p|Ks], Ops, [0|Ws0], Ws) :- !, jit_encode_ops(Ks, Ops, Ws0, Ws).
jit_encode_ops([K|Ks], [O|Os], Ws0, Ws) :- jit_encode_op(K, O, Ws0, Ws1), jit_encode_ops(Ks, Os, Ws1, Ws).

jit_encode_op(0'X, x(N), [W|Ws], Ws) :- W is 320 + 8 * N.
jit_encode_op(0'Y, y(K), [W|Ws], Ws) :- W is 16 + 8 * K.
jit_encode_op(0'S, K, [W|Ws], Ws) :- W is 16 + 8 * K.
jit_encode_op(0'N, W, [W|Ws], Ws).
jit_encode_op(K, T, Ws0, Ws) :- jit_member(K-F, [0'C-c, 0'F-f, 0'P-p, 0'A-a, 0'L-l]), !, T =.. [F, V], jit_w64(V, Ws0, Ws).
jit_encode_op(0'I, V, Ws0, Ws) :- U is V /\ ((1 << 64) - 1), jit_w64(U, Ws0, Ws).
jit_encode_op(0'B, box(Vs), Ws0, Ws) :- jit_w64s(Vs, Ws0, Ws).
jit_encode_op(0'R, Loads, [W|Ws0], Ws) :-
    jit_length(Loads, M), ( Loads = [x(F)=_|_] -> true ; F = 0 ), W is F \/ (M << 8), jit_encode_loads(Loads, Ws0, Ws).
jit_encode_op(0'G, Saves, [M|Ws0], Ws) :- jit_length(Saves, M), jit_encode_saves(Saves, Ws0, Ws).

jit_encode_loads([], Ws, Ws).
jit_encode_loads([_=S|Ls], [W|Ws0], Ws) :- jit_load_word(S, W), jit_encode_loads(Ls, Ws0, Ws).
jit_load_word(void, 3).
jit_load_word(y(K), W) :- W is 16 + 8 * K.
jit_load_word(variable(y(K)), W) :- W is 16 + 8 * K + 1.
jit_load_word(y_unsafe(K), W) :- W is 16 + 8 * K + 2.
jit_encode_saves([], Ws, Ws).
jit_encode_saves([y(K)=x(N)|Ss], [X, Y|Ws0], Ws) :- X is 320 + 8 * N, Y is 16 + 8 * K, jit_encode_saves(Ss, Ws0, Ws).

jit_w64(V, [Lo, Hi|Ws], Ws) :- Lo is V /\ 0xFFFFFFFF, Hi is V >> 32.
jit_w64s([], Ws, Ws).
jit_w64s([V|Vs], Ws0, Ws) :- jit_w64(V, Ws0, Ws1), jit_w64s(Vs, Ws1, Ws).
jit_append([], L, L).
jit_append([X|Xs], L, [X|Ys]) :- jit_append(Xs, L, Ys).
jit_length(L, N) :- jit_length(L, 0, N).
jit_length([], N, N).
jit_length([_|L], N0, N) :- N1 is N0 + 1, jit_length(L, N1, N).
jit_last_insn(Is, Name) :- jit_last(Is, _-I), functor(I, Name, _).

% Every clause of a predicate decodes, ends with END_OF_CLAUSE and
% re-encodes to its words.
jit_round_trip(P) :-
    prolog:'$jit_code_words'(P, code(_, _, _, Cs)),
    \+ ( jit_member(clause(A, Ws), Cs),
          \+ ( prolog:'$jit_decode'(A, Ws, Is), jit_last_insn(Is, E), jit_member(E, ['END_OF_CLAUSE', 'END_OF_CLAUSEQ']),
                jit_encode(Is, 0, Ws2), Ws2 == Ws ) ).

jit_decoded(P, Is) :- prolog:'$jit_code_words'(P, code(_, _, _, [clause(A, Ws)|_])), prolog:'$jit_decode'(A, Ws, Is).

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
% Events wait between a hold and its release; a release without a hold
% and another argument fail.
x(jit_hold_events, R,
  (jit_member(G-R, [(prolog:'$jit_hold_events'(on), prolog:'$jit_hold_events'(off))-held,
                    (prolog:'$jit_hold_events'(on), prolog:'$jit_hold_events'(on), prolog:'$jit_hold_events'(off),
                     prolog:'$jit_hold_events'(off))-nested,
                    prolog:'$jit_hold_events'(off)-unheld,
                    prolog:'$jit_hold_events'(maybe)-other,
                    prolog:'$jit_hold_events'(_)-unbound]),
   G),
  [held, nested]).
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
x(jit_decode_round_trip, P,
  (jit_member(P, [user:jit_f/1, user:jit_g/1, user:jit_ite/2, user:jit_k/2, user:jit_m/2, user:jit_fl/5, user:jit_chain/1]),
   jit_round_trip(P)),
  [user:jit_f/1, user:jit_g/1, user:jit_ite/2, user:jit_k/2, user:jit_m/2, user:jit_fl/5, user:jit_chain/1]).
x(jit_decode_fact, yes,
  (jit_decoded(user:jit_f/1, [0-'GET_CONSTANT_X0Q'(c(C)), 4-'PROCEED', 5-'END_OF_CLAUSE'(p(_))]),
   prolog:'$jit_key_raw'(a, K), K =:= C),
  [yes]).
x(jit_decode_arith, N,
  (jit_decoded(user:jit_k/2, Is), jit_member(_-I, Is), functor(I, N, _)),
  ['FIRST_X_VALUE', 'BINOP_MULTIPLY_IMMQ', 'BINOP_ADD_IMMQ', 'STORE_X_VALUE', 'CUTB', 'PROCEED', 'END_OF_CLAUSEQ']).
x(jit_decode_internal, N,
  (jit_decoded(user:jit_ite_bind/2, Is), jit_member(_-'ENTER_INTERNAL'(2, _, _, _, _, Es), Is), jit_length(Es, N)),
  [2, 2]).
% A condition of tests only: one entry, the first clause, whose tests go to
% the second where they fail.
x(jit_decode_shallow, Es-N,
  (jit_decoded(user:jit_ite/2, Is),
   findall(E, jit_member(_-'ENTER_INTERNAL'(2, _, _, _, _, E), Is), Es),
   findall(L, (jit_member(_-T, Is), compound(T), arg(2, T, l(L)), integer(L)), Ls), jit_length(Ls, N)),
  [[[], []]-2]).
x(jit_decode_refused, Ws,
  (jit_member(Ws, [[1], [720], [2, 7], [66, 0, 2303], [66]]), prolog:'$jit_decode'(8, Ws, _)),
  []).

