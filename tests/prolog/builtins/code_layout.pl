% The compiler's layout in C ($code_layout/3) against its Prolog layout
% (lvc_peephole/2 then lvc_layout/3): the same words and size for every
% clause, and where the built-in declines, the Prolog layout's answer or
% error through lvc_assemble/3. The item list of the words in C
% ($code_items/2) against lvc_items/3, and the block written from the
% words against the one written from the items.

% Random clauses (fixed seeds): heads and goals of variables met once, in
% one chunk or across calls, atoms, small and boxed integers, floats,
% lists and structures (runs of void arguments among them); bodies of
% calls, unifications, arithmetic, comparisons, type tests, cuts,
% if-then-else, disjunction and negation (internal predicates of one or
% several clauses). Bad holds each clause whose layouts or item lists
% differ, or that the layout built-in declines although the clause holds
% no integer of more than 64 bits (the one case it leaves to Prolog).
x(code_layout_random, Seed-Bad, (member(Seed, [5, 83, 2026]), random_layouts(Seed, 1500, Bad)),
  [5-[], 83-[], 2026-[]]).

% The block written from a layout's words ($make_bytecode_object/6) against
% the one written from their items (/5), for random clauses (fixed seeds):
% both added to one predicate, the same code words but for the addresses
% within the block, which lie as far into each. Bad holds each clause whose
% blocks differ.
x(object_words_random, Seed-Bad, (member(Seed, [11, 2027]), random_objects(Seed, 400, Bad)), [11-[], 2027-[]]).
% A word that is none of the layout's, or a block too small for the words:
% no block.
x(object_words_declined, Case-R,
  ( member(Case-Size-Words, [word-4-[op(3), bogus], small-2-[op(3), i(5)]]),
    ( prolog:'$make_bytecode_object'(Size, Words, [], k, [], _) -> R = made ; R = none ) ),
  [word-none, small-none]).

% The variable analysis in C ($code_vars/7) against the Prolog steps
% (lvc_occurrences/5 to lvc_preinit/3) on the normalized clauses and
% internal predicates' clauses of random clauses over 5 variables (each
% variable's occurrences scanned), 12 (the occurrences sorted) and 40 (the
% built-in's variables found by a map). Bad holds each clause whose analyses
% differ, or that the built-in declines although it holds no integer of
% more than 64 bits.
x(code_vars_random, NV-Seed-Bad,
  (member(NV-Seed, [5-7, 12-91, 40-2026]), random_analyses(NV, Seed, 700, Bad)),
  [5-7-[], 12-91-[], 40-2026-[]]).
% What the built-in leaves to Prolog: a two-limb integer (the Prolog
% analysis answers), a variable in a call's target and an item of another
% form (the Prolog analysis fails too).
x(code_vars_declined, Case-R,
  ( member(Case-Args-Items, [wide-[X]-[call(p/1, [X, 36893488147419103232])],
                             target-[X]-[call(_/1, [X])],
                             item-[X]-[goal(X)]]),
    \+ prolog:'$code_vars'(Args, Items, _, _, _, _, _),
    (   prolog:lvc_var_analysis(Args, Items, T, P, Pr, N, Ne)
    ->  analysis_steps(Args, Items, R0), ( R0 == r(T, P, Pr, N, Ne) -> R = same ; R = differ )
    ;   R = failed
    ) ),
  [wide-same, target-failed, item-failed]).

% The cases the built-in leaves to the Prolog layout: its answer, failure
% or error stands.
x(code_layout_unknown, E, catch(prolog:lvc_assemble([ins('NO_SUCH', [])], _, _), lvc_error(E), true),
  [unknown_instruction('NO_SUCH')]).
x(code_layout_operands, E,
  catch(prolog:lvc_assemble([ins('GET_NIL', [y(0)])], _, _), lvc_error(E), true),
  [operands('GET_NIL', [y(0)])]).
x(code_layout_unlaid, W, prolog:lvc_assemble([ins('EXECUTE', [p(aux(0))])], W, _), []).
x(code_items_declined, E, catch(prolog:lvc_unit_items(cunit(a/0, 31, _, [op(3), ref(x)], 3), _, _), error(E, _), true),
  [type_error(evaluable, x/0)]).
x(code_layout_two_limbs, Z, ( X is 1 << 70, Stream = [ins('PUT_LARGE', [x(0), b(X)]), ins('PROCEED', [])],
                              \+ prolog:'$code_layout'(Stream, _, _),
                              prolog:lvc_peephole(Stream, S1), prolog:lvc_layout(S1, W, Z),
                              prolog:lvc_assemble(Stream, W1, Z1), W1-Z1 == W-Z ),
  [9]).
% A run of void arguments becomes one.
x(code_layout_voids, A-K-B-Z, ( prolog:'$code_layout'([ins('UNIFY_VOID', [w(1)]), ins('UNIFY_VOID', [w(2)]),
                                                ins('UNIFY_VOID', [w(3)]), ins('PROCEED', [])],
                                               [op(NA), w(K), op(NB)], Z),
                                prolog:instruction(NA, A, _, _), prolog:instruction(NB, B, _, _) ),
  ['UNIFY_VOID'-6-'PROCEED'-3]).

% A cyclic or partial stream, or cyclic words: no layout, no items (the
% walks end).
x(code_layout_cyclic, Case-R,
  ( member(Case, [stream, partial, items]),
    S = [ins('PROCEED', [])|S],
    (   Case == stream -> G = prolog:'$code_layout'(S, _, _)
    ;   Case == partial -> G = prolog:'$code_layout'([ins('PROCEED', [])|_], _, _)
    ;   W = [op(3)|W], G = prolog:'$code_items'(W, _)
    ),
    ( G -> R = made ; R = none ) ),
  [stream-none, partial-none, items-none]).

random_layouts(Seed, N, Bad) :- random_clauses_bad(N, layout_agrees, Seed, Bad, []).

% The clauses among N random ones for which Check fails.
random_clauses_bad(0, _, _, B, B) :- !.
random_clauses_bad(N, Check, S0, B0, B) :-
    random_clause(C, S0, S1),
    (   call(Check, C) -> B0 = B1 ; B0 = [C|B1] ),
    N1 is N - 1,
    random_clauses_bad(N1, Check, S1, B1, B).

% The clause's stream laid out both ways.
layout_agrees(C) :-
    catch(clause_stream(C, Stream), lvc_error(_), fail), !,
    prolog:lvc_peephole(Stream, S1),
    prolog:lvc_layout(S1, W, Z),
    (   prolog:'$code_layout'(Stream, W1, Z1)
    ->  W1-Z1 == W-Z
    ;   has_wide_integer(C)
    ),
    prolog:lvc_items(W, Items, []),
    prolog:'$code_items'(W, Items1),
    Items1 == Items.
layout_agrees(_).

clause_stream(C, Stream) :-
    prolog:lvc_clause_parts(C, H0, B),
    prolog:lvc_unqualified_head(H0, H, Spec),
    prolog:lvc_normalize((H :- B), NC, Auxes),
    prolog:lvc_gen_clause(NC, true, Stream, AuxCode, _),
    prolog:lvc_gen_auxes(Auxes, AuxCode, [ins('END_OF_CLAUSE', [p(Spec)])]).

random_objects(Seed, N, Bad) :- random_clauses_bad(N, objects_agree, Seed, Bad, []).

objects_agree(C) :-
    (   catch(prolog:lvc_compile_clause(C, U), lvc_error(_), fail)
    ->  blocks_agree(U)
    ;   true
    ).

blocks_agree(cunit(Spec, Bits, Key, W, W32)) :-
    Size is 2 * W32,
    prolog:lvc_items(W, Items, []),
    prolog:'$define_predicate'(user:Spec, compactcode),
    prolog:'$make_bytecode_object'(Size, Items, k, [], R1),
    prolog:'$compiled_clause'(Spec, R1, _, k(Bits, Key)),
    prolog:'$make_bytecode_object'(Size, W, [], k, [], R2),
    prolog:'$compiled_clause'(Spec, R2, _, k(Bits, Key)),
    prolog:'$jit_code_words'(user:Spec, code(_, _, _, [clause(A1, Ws1), clause(A2, Ws2)])),
    D is A2 - A1,
    same_words(Ws1, Ws2, D).

% Equal words, or a 64-bit word (two 32-bit ones) D further on.
same_words([], [], _).
same_words([X|Xs], [X|Ys], D) :- !, same_words(Xs, Ys, D).
same_words([L1, H1|Xs], [L2, H2|Ys], D) :-
    (L2 + (H2 << 32)) - (L1 + (H1 << 32)) =:= D,
    same_words(Xs, Ys, D).

random_analyses(NV, Seed, N, Bad) :- random_analyses(N, NV, Seed, Bad, []).

random_analyses(0, _, _, B, B) :- !.
random_analyses(N, NV, S0, B0, B) :-
    random_clause(NV, C, S0, S1),
    (   analyses_agree(C) -> B0 = B1 ; B0 = [C|B1] ),
    N1 is N - 1,
    random_analyses(N1, NV, S1, B1, B).

analyses_agree(C) :-
    prolog:lvc_clause_parts(C, H0, B),
    prolog:lvc_unqualified_head(H0, H, _),
    catch(prolog:lvc_normalize((H :- B), NC, Auxes), lvc_error(_), fail), !,
    analysis_agrees(NC, C),
    \+ ( member(auxdef(_, _, NCs), Auxes), member(NC1, NCs), \+ analysis_agrees(NC1, C) ).
analyses_agree(_).

analysis_agrees(nclause(Hd, Items), C) :-
    Hd =.. [_|Args],
    analysis_steps(Args, Items, R),
    (   prolog:'$code_vars'(Args, Items, T, P, Pr, N, Ne)
    ->  r(T, P, Pr, N, Ne) == R
    ;   has_wide_integer(C)
    ).

analysis_steps(Args, Items, r(T, P, Pr, N, Ne)) :-
    prolog:lvc_occurrences(Args, Items, Occs, N, Ne),
    term_variables(o(Args, Items), Vars),
    prolog:lvc_var_infos(Vars, Occs, Infos),
    prolog:lvc_perm_order(Infos, PermInfos, P),
    prolog:lvc_var_table(Infos, T),
    prolog:lvc_preinit(PermInfos, Items, Pr).

has_wide_integer(T) :- integer(T), !, ( T > 9223372036854775807 ; T < -9223372036854775808 ).
has_wide_integer(T) :- compound(T), T =.. [_|As], member(A, As), has_wide_integer(A), !.

% A linear congruential generator threads the seed.
rnd(K, X, S0, S) :- S is (S0 * 1103515245 + 12345) mod 2147483648, X is (S >> 8) mod K.

pick(L, X, S0, S) :- length(L, N), rnd(N, I, S0, S), nth0(I, L, X).

random_clause(C, S0, S) :- random_clause(5, C, S0, S).

% A clause over NV variables: more arguments and goals the more there are.
random_clause(NV, C, S0, S) :-
    length(Vs, NV),
    More is NV // 8,
    rnd(5, A0, S0, S1), A is A0 + More,
    random_args(A, Vs, 2, As, S1, S2),
    H =.. [h|As],
    rnd(6, G0, S2, S3), G is G0 + 2 * More,
    random_goals(G, Vs, 2, Gs, S3, S),
    conj(Gs, B),
    C = (H :- B).

random_args(0, _, _, [], S, S) :- !.
random_args(N, Vs, D, [A|As], S0, S) :-
    random_term(Vs, D, A, S0, S1),
    N1 is N - 1,
    random_args(N1, Vs, D, As, S1, S).

random_term(Vs, D, T, S0, S) :-
    rnd(12, K, S0, S1),
    (   K < 4 -> pick(Vs, T, S1, S)
    ;   ( K < 8 ; D =:= 0 ) -> pick([a, [], 0, 7, -3, 1.5, 1152921504606846976, -9223372036854775808, 'b c'],
                                T, S1, S)
    ;   D1 is D - 1,
        rnd(4, A, S1, S2),
        Ar is A + 1,
        random_args(Ar, Vs, D1, As, S2, S3),
        (   K < 10 -> pick([f, g, '.'], F, S3, S), ( F == '.' -> As = [X|Y0], ( Y0 = [Y|_] -> true ; Y = [] ), T = [X|Y] ; T =.. [F|As] )
        ;   T =.. [k|As], S = S3
        )
    ).

random_goals(0, _, _, [], S, S) :- !.
random_goals(N, Vs, D, [G|Gs], S0, S) :-
    random_goal(Vs, D, G, S0, S1),
    N1 is N - 1,
    random_goals(N1, Vs, D, Gs, S1, S).

random_goal(Vs, D, G, S0, S) :-
    rnd(12, K, S0, S1),
    (   K < 3 -> rnd(4, A, S1, S2), random_args(A, Vs, 2, As, S2, S), G =.. [p|As]
    ;   K =:= 3 -> pick(Vs, X, S1, S2), random_term(Vs, 2, T, S2, S), G = (X = T)
    ;   K =:= 4 -> pick(Vs, X, S1, S2), pick(Vs, Y, S2, S3), pick([1, 2.5, 4611686018427387904, 1180591620717411303424], C, S3, S),
                  G = (X is Y * 2 + C mod 7 - (-3))
    ;   K =:= 5 -> pick(Vs, X, S1, S2), pick(Vs, Y, S2, S), G = (X =< Y)
    ;   K =:= 6 -> pick(Vs, X, S1, S2), pick([atom(X), integer(X), var(X), functor(X, _, _), X == a], G, S2, S)
    ;   K =:= 7 -> pick([!, true, fail], G, S1, S)
    ;   D =:= 0 -> G = true, S = S1
    ;   D1 is D - 1,
        rnd(2, N1, S1, S2), N2 is N1 + 1,
        random_goals(N2, Vs, D1, As, S2, S3), conj(As, A),
        random_goals(N2, Vs, D1, Bs, S3, S4), conj(Bs, B),
        random_goals(1, Vs, D1, Cs, S4, S), conj(Cs, C0),
        (   K =:= 8 -> G = (A -> B ; C0)
        ;   K =:= 9 -> G = (A ; B ; C0)
        ;   K =:= 10 -> G = (\+ A)
        ;   G = (A, B)
        )
    ).

conj([], true).
conj([G], G) :- !.
conj([G|Gs], (G, C)) :- conj(Gs, C).

member(X, [X|_]).
member(X, [_|T]) :- member(X, T).

nth0(0, [X|_], X) :- !.
nth0(I, [_|Xs], X) :- I1 is I - 1, nth0(I1, Xs, X).
