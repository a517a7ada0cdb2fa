% The native compiler: each predicate n_P below is compiled natively and
% answers every query of its table as its twin e_P (the same clauses, left
% to the emulator) does: all solutions in order, bindings, side effects,
% exceptions, cut. The table runs twice, with native code off (the stored
% code is not entered) and on.

% Facts of several clauses, the first argument unindexed.
n_fact(_, a, 1).
n_fact(X, b, X).
n_fact(_, [c, d], f(x)).
e_fact(_, a, 1).
e_fact(X, b, X).
e_fact(_, [c, d], f(x)).

% Structures and lists in the head, read and written, with shared
% variables and voids.
n_terms(f(X, g(Y, _)), [X, Y|T], T, k(a, [], 7)).
e_terms(f(X, g(Y, _)), [X, Y|T], T, k(a, [], 7)).

% A last call between native predicates, registers moved.
n_swap(X, Y, Z) :- n_fact(Z, Y, X).
e_swap(X, Y, Z) :- e_fact(Z, Y, X).

% Recursion through a last call, a choicepoint left per step (the second
% argument is not indexed), bindings trailed and undone.
n_walk(A, [], A).
n_walk(A, [_|T], R) :- n_walk(s(A), T, R).
e_walk(A, [], A).
e_walk(A, [_|T], R) :- e_walk(s(A), T, R).

% Clauses handed over to the emulator: arithmetic, environments, calls,
% cut, if-then-else, exceptions, side effects.
n_arith(X, Y) :- Y is X * 2 + 1.
e_arith(X, Y) :- Y is X * 2 + 1.
n_env(X, Y, Z) :- n_fact(X, Y, W), n_fact(W, Y, Z).
e_env(X, Y, Z) :- e_fact(X, Y, W), e_fact(W, Y, Z).
n_cut(_, Y) :- Y = 1, !.
n_cut(X, X).
e_cut(_, Y) :- Y = 1, !.
e_cut(X, X).
n_ite(X, Y) :- ( X > 1 -> Y = big ; X < -1 -> Y = small ; Y = zero ).
e_ite(X, Y) :- ( X > 1 -> Y = big ; X < -1 -> Y = small ; Y = zero ).
n_effect(_, X) :- bb_get(jit_compile_count, N), N1 is N + 1, bb_put(jit_compile_count, N1), X = N1.
n_effect(Y, Y).
e_effect(_, X) :- bb_get(jit_compile_count, N), N1 is N + 1, bb_put(jit_compile_count, N1), X = N1.
e_effect(Y, Y).

% Clauses that run natively to their ends: term order and identity,
% disjunction, negation, the inline term built-ins while the environment is
% being built.
n_order(X, Y, R) :- ( X == Y -> R = same ; X @< Y -> R = less ; R = greater ).
e_order(X, Y, R) :- ( X == Y -> R = same ; X @< Y -> R = less ; R = greater ).
n_frame(T, R) :- functor(T, N, A), ( A > 0 -> arg(1, T, X) ; X = none ), atom_length(ab, _), atom_length(ab, _), R = N/A/X.
e_frame(T, R) :- functor(T, N, A), ( A > 0 -> arg(1, T, X) ; X = none ), atom_length(ab, _), atom_length(ab, _), R = N/A/X.
n_neg(X) :- \+ X = a.
e_neg(X) :- \+ X = a.
n_disj(X, Y) :- ( X = a ; X = b ; X == c ), Y = X.
e_disj(X, Y) :- ( X = a ; X = b ; X == c ), Y = X.
% If-then-else whose test computes: steps without operands (BINOP_ADD,
% BINOP_MULTIPLY) before the comparison; the else branch is compiled behind
% the test.
n_sum_ite(X, Y) :- ( X + X > 4 -> Y = 5 ; Y = 7 ).
e_sum_ite(X, Y) :- ( X + X > 4 -> Y = 5 ; Y = 7 ).
n_float_ite(X, Y) :- ( X * X < 2.0 -> Y = 5 ; Y = 7 ).
e_float_ite(X, Y) :- ( X * X < 2.0 -> Y = 5 ; Y = 7 ).

% First-argument indexed clauses: dispatched on the first argument's key
% natively too, so that backtracking in the emulator meets them as its own
% index would.
n_app([], L, L).
n_app([H|T], L, [H|R]) :- n_app(T, L, R).
e_app([], L, L).
e_app([H|T], L, [H|R]) :- e_app(T, L, R).
n_key(a, 1).
n_key(f(X), X).
n_key(_, var).
n_key([], nil).
n_key(f(a, b), 2).
n_key(7, seven).
n_key([X|_], X).
n_key(a, 3).
e_key(a, 1).
e_key(f(X), X).
e_key(_, var).
e_key([], nil).
e_key(f(a, b), 2).
e_key(7, seven).
e_key([X|_], X).
e_key(a, 3).

% Many keys: the first argument goes to its clauses through a switch table,
% the clauses of a variable first argument among them in order.
n_many(a, 1).
n_many(b, 2).
n_many(f(X), X).
n_many(X, var(X)).
n_many(0, zero).
n_many(-5, minus).
n_many([H|_], H).
n_many(g(_, Y), Y).
n_many([], nil).
n_many(c, 3).
n_many(h(Z, Z, Z), same).
n_many(d, 4).
n_many(b, 5).
n_many(1152921504606846975, max).
e_many(a, 1).
e_many(b, 2).
e_many(f(X), X).
e_many(X, var(X)).
e_many(0, zero).
e_many(-5, minus).
e_many([H|_], H).
e_many(g(_, Y), Y).
e_many([], nil).
e_many(c, 3).
e_many(h(Z, Z, Z), same).
e_many(d, 4).
e_many(b, 5).
e_many(1152921504606846975, max).

% Calls with an environment: naive reverse over the native append; a cut
% after a call (its barrier kept in the environment); type tests choosing
% a clause with a cut at the neck; a collection while native frames are
% live.
n_nrev([], []).
n_nrev([H|T], R) :- n_nrev(T, RT), n_app(RT, [H], R).
e_nrev([], []).
e_nrev([H|T], R) :- e_nrev(T, RT), e_app(RT, [H], R).
n_first(X, Y, Z) :- n_fact(X, Y, Z), Z \== 1, !.
n_first(_, none, none).
e_first(X, Y, Z) :- e_fact(X, Y, Z), Z \== 1, !.
e_first(_, none, none).
% A cut after a call in a later clause, which the emulator backtracks into
% (its cut barrier is the choicepoint below the popped one).
n_later(a).
n_later(X) :- e_fact(_, _, X), !.
e_later(a).
e_later(X) :- e_fact(_, _, X), !.
n_type(X, T) :- atom(X), !, T = atom.
n_type(X, T) :- integer(X), !, T = int.
n_type(X, T) :- var(X), T = var.
n_type(_, other).
e_type(X, T) :- atom(X), !, T = atom.
e_type(X, T) :- integer(X), !, T = int.
e_type(X, T) :- var(X), T = var.
e_type(_, other).
n_gc(L, R) :- n_nrev(L, R0), garbage_collect, n_nrev(R0, R1), n_app(R1, [end], R).
e_gc(L, R) :- e_nrev(L, R0), garbage_collect, e_nrev(R0, R1), e_app(R1, [end], R).

% Redefined while a choicepoint of its code is live: backtracking goes on
% with the clauses the call started with.
n_redef(1).
n_redef(2).
n_redef(3).
e_redef(1).
e_redef(2).
e_redef(3).

% Keyed on large numbers: declined.
n_big(1.5, a).
n_big(2.5, b).
e_big(1.5, a).
e_big(2.5, b).
:- dynamic jc_dyn/1.

% Arithmetic on small integers, natively: sums, differences, products,
% divisions and comparisons, with a store into a new variable, into a
% bound one and into an environment's slot after a call. Results beyond
% the small integers, big integers, floats, non-numbers and unbound
% operands are left to the emulator.
n_calc(X, Y, S, D, P) :- S is X + Y, D is X - Y - 1, P is X * Y.
e_calc(X, Y, S, D, P) :- S is X + Y, D is X - Y - 1, P is X * Y.
n_div(X, Y, Q, M, R, F) :- Q is X // Y, M is X mod Y, R is X rem Y, F is X div Y.
e_div(X, Y, Q, M, R, F) :- Q is X // Y, M is X mod Y, R is X rem Y, F is X div Y.
n_cmp(X, Y, R) :- X < Y, !, R = lt.
n_cmp(X, Y, R) :- X =:= Y, !, R = eq.
n_cmp(X, Y, R) :- X >= Y + 1, X =\= 100, R = gt.
e_cmp(X, Y, R) :- X < Y, !, R = lt.
e_cmp(X, Y, R) :- X =:= Y, !, R = eq.
e_cmp(X, Y, R) :- X >= Y + 1, X =\= 100, R = gt.
n_count([], N, N).
n_count([_|T], N0, N) :- N1 is N0 + 1, n_count(T, N1, N).
e_count([], N, N).
e_count([_|T], N0, N) :- N1 is N0 + 1, e_count(T, N1, N).
n_framed(X, Y) :- n_fact(_, a, Z), W is Z * 2 - X, W > -5, Y is 7 - W mod 5.
e_framed(X, Y) :- e_fact(_, a, Z), W is Z * 2 - X, W > -5, Y is 7 - W mod 5.

% Arithmetic beyond the small integers runs natively too: floats, 64-bit
% and big integers, every evaluable function, constants that are no small
% integers, results unified with numbers, stores into the environment's
% first slot and its unsafe ones; errors are raised as the emulator raises
% them.
n_mixed(X, Y, R) :- R is X * Y - X / 2 + abs(Y) * 1.5e3 + 12345678901234567890.
e_mixed(X, Y, R) :- R is X * Y - X / 2 + abs(Y) * 1.5e3 + 12345678901234567890.
n_fun(minus, X, R) :- R is -X.
n_fun(integer, X, R) :- R is integer(X).
n_fun(float, X, R) :- R is float(X).
n_fun(complement, X, R) :- R is \ X.
n_fun(sin, X, R) :- R is sin(X).
n_fun(cos, X, R) :- R is cos(X).
n_fun(tan, X, R) :- R is tan(X).
n_fun(cot, X, R) :- R is cot(X).
n_fun(sinh, X, R) :- R is sinh(X).
n_fun(cosh, X, R) :- R is cosh(X).
n_fun(tanh, X, R) :- R is tanh(X).
n_fun(coth, X, R) :- R is coth(X).
n_fun(asin, X, R) :- R is asin(X).
n_fun(acos, X, R) :- R is acos(X).
n_fun(atan, X, R) :- R is atan(X).
n_fun(acot, X, R) :- R is acot(X).
n_fun(asinh, X, R) :- R is asinh(X).
n_fun(acosh, X, R) :- R is acosh(X).
n_fun(atanh, X, R) :- R is atanh(X).
n_fun(acoth, X, R) :- R is acoth(X).
n_fun(sqrt, X, R) :- R is sqrt(X).
n_fun(log, X, R) :- R is log(X).
n_fun(exp, X, R) :- R is exp(X).
n_fun(abs, X, R) :- R is abs(X).
n_fun(msb, X, R) :- R is msb(X).
n_fun(round, X, R) :- R is round(X).
n_fun(truncate, X, R) :- R is truncate(X).
n_fun(floor, X, R) :- R is floor(X).
n_fun(ceiling, X, R) :- R is ceiling(X).
n_fun(sign, X, R) :- R is sign(X).
n_fun(float_integer_part, X, R) :- R is float_integer_part(X).
n_fun(float_fractional_part, X, R) :- R is float_fractional_part(X).
e_fun(minus, X, R) :- R is -X.
e_fun(integer, X, R) :- R is integer(X).
e_fun(float, X, R) :- R is float(X).
e_fun(complement, X, R) :- R is \ X.
e_fun(sin, X, R) :- R is sin(X).
e_fun(cos, X, R) :- R is cos(X).
e_fun(tan, X, R) :- R is tan(X).
e_fun(cot, X, R) :- R is cot(X).
e_fun(sinh, X, R) :- R is sinh(X).
e_fun(cosh, X, R) :- R is cosh(X).
e_fun(tanh, X, R) :- R is tanh(X).
e_fun(coth, X, R) :- R is coth(X).
e_fun(asin, X, R) :- R is asin(X).
e_fun(acos, X, R) :- R is acos(X).
e_fun(atan, X, R) :- R is atan(X).
e_fun(acot, X, R) :- R is acot(X).
e_fun(asinh, X, R) :- R is asinh(X).
e_fun(acosh, X, R) :- R is acosh(X).
e_fun(atanh, X, R) :- R is atanh(X).
e_fun(acoth, X, R) :- R is acoth(X).
e_fun(sqrt, X, R) :- R is sqrt(X).
e_fun(log, X, R) :- R is log(X).
e_fun(exp, X, R) :- R is exp(X).
e_fun(abs, X, R) :- R is abs(X).
e_fun(msb, X, R) :- R is msb(X).
e_fun(round, X, R) :- R is round(X).
e_fun(truncate, X, R) :- R is truncate(X).
e_fun(floor, X, R) :- R is floor(X).
e_fun(ceiling, X, R) :- R is ceiling(X).
e_fun(sign, X, R) :- R is sign(X).
e_fun(float_integer_part, X, R) :- R is float_integer_part(X).
e_fun(float_fractional_part, X, R) :- R is float_fractional_part(X).
n_bin(add, X, Y, R) :- R is X + Y.
n_bin(sub, X, Y, R) :- R is X - Y.
n_bin(mul, X, Y, R) :- R is X * Y.
n_bin(divide, X, Y, R) :- R is X / Y.
n_bin(idiv, X, Y, R) :- R is X // Y.
n_bin(fdiv, X, Y, R) :- R is X div Y.
n_bin(mod, X, Y, R) :- R is X mod Y.
n_bin(rem, X, Y, R) :- R is X rem Y.
n_bin(max, X, Y, R) :- R is max(X, Y).
n_bin(min, X, Y, R) :- R is min(X, Y).
n_bin(xor, X, Y, R) :- R is X xor Y.
n_bin(and, X, Y, R) :- R is X /\ Y.
n_bin(or, X, Y, R) :- R is X \/ Y.
n_bin(lsh, X, Y, R) :- R is X << Y.
n_bin(rsh, X, Y, R) :- R is X >> Y.
n_bin(atan2, X, Y, R) :- R is atan2(X, Y).
n_bin(atan, X, Y, R) :- R is atan(X, Y).
n_bin(acot2, X, Y, R) :- R is acot2(X, Y).
n_bin(log2, X, Y, R) :- R is log(X, Y).
n_bin(exp2, X, Y, R) :- R is exp(X, Y).
n_bin(power, X, Y, R) :- R is X ** Y.
n_bin(gcd, X, Y, R) :- R is gcd(X, Y).
n_bin(ipower, X, Y, R) :- R is X ^ Y.
e_bin(add, X, Y, R) :- R is X + Y.
e_bin(sub, X, Y, R) :- R is X - Y.
e_bin(mul, X, Y, R) :- R is X * Y.
e_bin(divide, X, Y, R) :- R is X / Y.
e_bin(idiv, X, Y, R) :- R is X // Y.
e_bin(fdiv, X, Y, R) :- R is X div Y.
e_bin(mod, X, Y, R) :- R is X mod Y.
e_bin(rem, X, Y, R) :- R is X rem Y.
e_bin(max, X, Y, R) :- R is max(X, Y).
e_bin(min, X, Y, R) :- R is min(X, Y).
e_bin(xor, X, Y, R) :- R is X xor Y.
e_bin(and, X, Y, R) :- R is X /\ Y.
e_bin(or, X, Y, R) :- R is X \/ Y.
e_bin(lsh, X, Y, R) :- R is X << Y.
e_bin(rsh, X, Y, R) :- R is X >> Y.
e_bin(atan2, X, Y, R) :- R is atan2(X, Y).
e_bin(atan, X, Y, R) :- R is atan(X, Y).
e_bin(acot2, X, Y, R) :- R is acot2(X, Y).
e_bin(log2, X, Y, R) :- R is log(X, Y).
e_bin(exp2, X, Y, R) :- R is exp(X, Y).
e_bin(power, X, Y, R) :- R is X ** Y.
e_bin(gcd, X, Y, R) :- R is gcd(X, Y).
e_bin(ipower, X, Y, R) :- R is X ^ Y.
% Immediate second operands, a result checked against a number, number
% constants that are no small integers, comparisons with floats.
n_imm(X, [A, B, C, D, E, F, G, H, I, J]) :-
    A is X + 5, B is X - 7, C is X * 3, D is X // 2, E is X mod 3, F is X rem 3, G is X /\ 6, H is X \/ 9,
    I is X xor 5, J is X div 4.
e_imm(X, [A, B, C, D, E, F, G, H, I, J]) :-
    A is X + 5, B is X - 7, C is X * 3, D is X // 2, E is X mod 3, F is X rem 3, G is X /\ 6, H is X \/ 9,
    I is X xor 5, J is X div 4.
n_consts(X, Y, R) :- 3 is X + Y, !, R = three.
n_consts(X, Y, R) :- 1.5 is X * Y, !, R = product.
n_consts(X, _, R) :- 1180591620717411303424 is X * 2, !, R = big.
n_consts(X, _, R) :- X =:= 2.5, !, R = float.
n_consts(X, Y, R) :- X < 1.0e10, Y >= -1180591620717411303424, !, R is X + 2.0e-3 + 9007199254740993.
n_consts(_, _, other).
e_consts(X, Y, R) :- 3 is X + Y, !, R = three.
e_consts(X, Y, R) :- 1.5 is X * Y, !, R = product.
e_consts(X, _, R) :- 1180591620717411303424 is X * 2, !, R = big.
e_consts(X, _, R) :- X =:= 2.5, !, R = float.
e_consts(X, Y, R) :- X < 1.0e10, Y >= -1180591620717411303424, !, R is X + 2.0e-3 + 9007199254740993.
e_consts(_, _, other).
% The six comparisons of numbers of every kind, integers near the end of
% the ones a double holds exactly among them.
n_cmps(X, Y, [A, B, C, D, E, F]) :-
    ( X =:= Y -> A = t ; A = f ), ( X =\= Y -> B = t ; B = f ), ( X < Y -> C = t ; C = f ),
    ( X =< Y -> D = t ; D = f ), ( X > Y -> E = t ; E = f ), ( X >= Y -> F = t ; F = f ).
e_cmps(X, Y, [A, B, C, D, E, F]) :-
    ( X =:= Y -> A = t ; A = f ), ( X =\= Y -> B = t ; B = f ), ( X < Y -> C = t ; C = f ),
    ( X =< Y -> D = t ; D = f ), ( X > Y -> E = t ; E = f ), ( X >= Y -> F = t ; F = f ).
% The result's first place is the environment's first slot (made by the
% store); an unsafe slot; a comparison in a condition.
n_slots(X, R) :- Y is X * 2.5, n_fact(_, a, _), Z is Y - 1, ( Z > 3 -> R = Y-Z ; R = small(Y) ).
e_slots(X, R) :- Y is X * 2.5, e_fact(_, a, _), Z is Y - 1, ( Z > 3 -> R = Y-Z ; R = small(Y) ).
n_unsafe(X, R) :- n_fact(_, a, _), n_unsafe_(X, Y), R = Y.
n_unsafe_(X, Y) :- Y is X / 3.
e_unsafe(X, R) :- e_fact(_, a, _), e_unsafe_(X, Y), R = Y.
e_unsafe_(X, Y) :- Y is X / 3.

% Handed to the compiler's entry as a counted call is.
n_pol(X, Y) :- n_fact(X, Y, _).

% A call handed over to the compiler's entry from a predicate still counted.
n_calls_leaf(X) :- prolog:'$jit_compile'(n_leaf(X), user, _), atom(X).
n_leaf(leaf).

% The answers of a goal: each solution as its argument list, then ex(Ball)
% for an exception that ends it.
jc_answers(G, As) :- findall(A, jc_answer(G, A), As).
jc_answer(G, A) :- G =.. [_|Args], catch((call(G), A = Args), E, A = ex(E)).

% The native and the emulated predicate give the same answers for each
% argument list (copied fresh for each).
jc_same(N, E, Queries) :-
    \+ ( jc_member(Args, Queries),
         \+ ( copy_term(Args, A1), copy_term(Args, A2),
              Gn =.. [N|A1], Ge =.. [E|A2],
              bb_put(jit_compile_count, 0), jc_answers(Gn, Rn),
              bb_put(jit_compile_count, 0), jc_answers(Ge, Re),
              variant(Rn, Re) ) ).

jc_member(X, [X|_]).
jc_member(X, [_|L]) :- jc_member(X, L).

jc_jitted(G) :- prolog:'$predicate_property'(G, _, Bits, user, _), Bits /\ 256 =\= 0.

jc_njitted(N) :- prolog:'$jit_stats'(S), jc_member(njitted(N, _), S).

% One more predicate stored; with every predicate compiled at its first
% call, those the compiler and the test call for the first time count too.
jc_one_more(C0, C1) :- current_prolog_flag(native_code, all), !, C1 > C0.
jc_one_more(C0, C1) :- C1 =:= C0 + 1.

% Compiles the predicates Name/Arity natively (each one stored) and
% compares the first one's answers.
jc_check(Preds, Queries) :-
    \+ ( jc_member(Name/Arity, Preds),
         \+ ( atom_concat(n_, Name, N),
              jc_njitted(C0),
              prolog:'$jit_compile_predicate'(user:N/Arity),
              jc_njitted(C1), jc_one_more(C0, C1) ) ),
    Preds = [Name/_|_],
    atom_concat(n_, Name, N), atom_concat(e_, Name, E),
    jc_same(N, E, Queries).

% The solutions of P(X), P redefined (by loading a file of one clause) at
% the first.
jc_redefined(P, Xs) :-
    atom_concat(P, '.pl', File),
    Clause =.. [P, new],
    open(File, write, S), portray_clause(S, Clause), close(S),
    findall(X, (call(P, X), ( X == 1 -> load_files(File, [silent(true)]) ; true )), Xs).

% The queries of the general arithmetic tables.
jc_arith_value(V) :-
    Max is (1 << 60) - 1, Min is -(1 << 60), Big is 1 << 70, I64 is (1 << 63) - 1, N64 is -(1 << 63), NBig is -Big,
    jc_member(V, [0, 1, -3, 7, Max, Min, Big, NBig, I64, N64, 0.0, -0.0, 0.5, -2.5, 1.0e300, 3, a, _]).

jc_arith_query(mixed, [X, Y, _]) :-
    Big is 1 << 70,
    jc_arith_value(X), jc_member(Y, [2, -3, 0, 2.5, Big, 1.0e300, a]).
jc_arith_query(fun, [F, X, _]) :-
    jc_member(F, [minus, integer, float, complement, sin, cos, tan, cot, sinh, cosh, tanh, coth, asin, acos, atan, acot,
                  asinh, acosh, atanh, acoth, sqrt, log, exp, abs, msb, round, truncate, floor, ceiling, sign,
                  float_integer_part, float_fractional_part]),
    jc_arith_value(X).
jc_arith_query(bin, [F, X, Y, _]) :-
    Max is (1 << 60) - 1, Min is -(1 << 60), Big is 1 << 70, N64 is -(1 << 63),
    jc_member(F, [add, sub, mul, divide, idiv, fdiv, mod, rem, max, min, xor, and, or, lsh, rsh, atan2, atan, acot2,
                  log2, exp2, power, gcd, ipower]),
    jc_member(X, [0, 7, -7, Max, Min, Big, N64, 2.5, -0.0, a]),
    jc_member(Y, [0, 1, -1, 2, -3, 64, 70, Big, 0.5, 1.0e300, 1 + 0.5, b, _]).
jc_arith_query(imm, [X, _]) :- jc_arith_value(X).
jc_arith_query(consts, [X, Y, _]) :-
    jc_member(X-Y, [1-2, 0.5-3, 3.0-0.5, 590295810358705651712-1, 2.5-0, 7-8, 7.0-_, 1.0e11-0,
                    3-(-1180591620717411303425), 1-2.0, a-1]).
jc_arith_query(cmps, [X, Y, _]) :-
    P is 1 << 53, P1 is P + 1, Big is 1 << 70,
    jc_member(X, [3, 3.0, -0.5, P, P1, 9007199254740992.0, 1.0e300, Big]),
    jc_member(Y, [3, 2.5, P1, 9007199254740992.0, Big, -1.0e300, a]).
jc_arith_query(slots, [X, _]) :- Big is 1 << 70, jc_member(X, [1, 2, 0.5, Big, -3, a]).
jc_arith_query(unsafe, [X, _]) :- Big is 1 << 70, jc_member(X, [1, 3, 2.5, Big, 0, a]).

jc_strip([], []).
jc_strip([_-A|Ps], [A|As]) :- jc_strip(Ps, As).

jc_list(0, []) :- !.
jc_list(N, [N|L]) :- N1 is N - 1, jc_list(N1, L).

x(jit_compile_facts, yes,
  jc_check([fact/3], [[_, _, _], [q, b, Z], [_, b, 9], [_, [c, d], f(_)], [_, a, 2], [_, z, _]]), [yes]).
x(jit_compile_terms, yes,
  jc_check([terms/4],
           [[_, _, _, _], [f(1, g(2, 3)), L, [], K], [f(1, _), [1, 2, 3], T, k(A, B, C)], [f(1, g(2, 3)), [1, 3], _, _],
            [f(1), _, _, _], [g(1, 2), _, _, _], [_, _, _, k(a, [x], 7)], [_, x, _, _]]),
  [yes]).
x(jit_compile_last_call, yes,
  jc_check([swap/3, fact/3], [[_, _, _], [1, a, _], [X, b, X], [_, [c|T], _], [_, c, _]]), [yes]).
x(jit_compile_recursion, yes,
  (jc_list(20000, L), jc_check([walk/3], [[z, L, _], [z, [a, b, c], s(s(s(z)))], [z, [a, b], z]])),
  [yes]).
x(jit_compile_handed_over, Name,
  (jc_member(Name-Arity-Queries,
             [arith-2-[[3, _], [a, _], [_, _], [3, 7], [3, 8]],
              env-3-[[_, _, _], [1, b, _], [_, [c, d], _]],
              cut-2-[[_, _], [2, 2], [3, _], [_, 1]],
              ite-2-[[5, _], [-5, _], [0, _], [0, zero], [_, _]],
              effect-2-[[a, _], [_, 1], [b, b]]]),
   jc_check([Name/Arity], Queries)),
  [arith, env, cut, ite, effect]).
x(jit_compile_control, Name,
  (jc_member(Name-Arity-Queries,
             [order-3-[[a, a, _], [a, b, _], [b, a, _], [1, 1.0, _], [f(X), f(X), _], [f(_), f(_), _], [X, Y, _],
                       [1, 1, same], [2, 1, less]],
              frame-2-[[f(a, b), _], [foo, _], [_, _], [f(x), f(y)/1/y], [1.5, _]],
              neg-1-[[a], [b], [_]],
              disj-2-[[_, _], [a, _], [c, _], [d, _], [b, b]]]),
   jc_check([Name/Arity], Queries)),
  [order, frame, neg, disj]).
% Declining any of these would leave them to the emulator unnoticed.
x(jit_compile_whole, Name,
  (jc_member(Name-Arity, [cut-2, ite-2, order-3, frame-2, neg-1, disj-2]),
   atom_concat(n_, Name, N), prolog:'$jitc_compile'(user:N/Arity, whole)),
  [cut, ite, order, frame, neg, disj]).
% The else branch of a test that computes runs natively: its constant 7
% (the word 59) is in the code, and both answer as the emulator does.
x(jit_compile_test_else, Name,
  (jc_member(Name-Queries, [sum_ite-[[3, _], [2, _], [2.5, _], [1.5, 7], [a, _], [_, _]],
                            float_ite-[[1, _], [1.0, _], [2, _], [-3.0, _], [2.0, 7], [2.0, 5], [a, _]]]),
   jc_check([Name/2], Queries),
   atom_concat(n_, Name, N),
   prolog:'$jit_code_words'(user:N/2, code(_, A, Chain, Cs)),
   prolog:'$jitc_decode_clauses'(Cs, D),
   prolog:'$jitc_program'(Chain, D, A, user:N/2, Insns, _, _),
   once(( jc_member(I, Insns), compound(I), I =.. [_|Os], jc_member(59, Os) ))),
  [sum_ite, float_ite]).
x(jit_compile_indexed, yes,
  (jc_check([app/3], [[[1, 2], [3], _], [_, _, [1, 2]], [a, _, _], [[], a, a], [[1], [], [2]]]),
   jc_check([key/2], [[_, _], [a, _], [a, 3], [f(1), _], [f(a, b), _], [f(_, _), _], [[], _], [[q], _], [7, _], [8, _],
                       [g(1), _], [1.5, _], ["s", _], [_, var]]),
   Max is (1 << 60) - 1, Big is 1 << 70,
   jc_check([many/2], [[_, _], [a, _], [b, _], [b, 5], [c, _], [d, _], [e, _], [f(1), _], [f(1, 2), _], [g(1, 2), _],
                        [g(1), _], [h(1, 1, 1), _], [h(1, 2, 1), _], [0, _], [-5, _], [5, _], [[], _], [[x, y], _],
                        [Max, _], [Big, _], [1.5, _], [_, zero], [_, var(q)], ["s", _]])),
  [yes]).
x(jit_compile_environments, yes,
  (jc_list(300, L),
   jc_check([nrev/2, app/3], [[[1, 2, 3], _], [L, _], [[], X], [[1, 2], [2, 1]], [[1, 2], [1, 2]], [a, _]]),
   jc_check([first/3, fact/3], [[_, _, _], [_, b, _], [_, a, _], [_, c, _], [7, b, 7], [_, _, 1]]),
   jc_check([later/1], [[_], [a], [1], [f(x)], [z]]),
   jc_check([type/2], [[a, _], [1, _], [_, _], [f(x), _], [1.5, _], [a, int], [[], T]]),
   jc_check([gc/2, nrev/2, app/3], [[L, _], [[a, B], _], [[1], [1]]])),
  [yes]).
x(jit_compile_arithmetic, Name,
  (Max is (1 << 60) - 1, Min is -(1 << 60), Big is 1 << 70,
   jc_member(Name-Arity-Queries,
             [calc-5-[[3, 4, _, _, _], [3, 4, 7, _, _], [3, 4, 8, _, _], [3, 4, 7.0, _, _], [-3, 4, _, -8, -12],
                      [Max, 0, _, _, _], [Max, 1, _, _, _], [Min, 0, _, _, _], [Min, -1, _, _, _], [Min, 1, _, _, _],
                      [Max, Max, _, _, _], [Big, 1, _, _, _], [1, Big, _, _, _], [2.5, 1, _, _, _], [a, 1, _, _, _],
                      [_, 1, _, _, _], [1, f(x), _, _, _], [Min, Max, _, _, _]],
              div-6-[[7, 2, _, _, _, _], [-7, 2, _, _, _, _], [7, -2, _, _, _, _], [-7, -2, _, _, _, _],
                     [0, 5, _, _, _, _], [10, 5, _, _, _, _], [7, 0, _, _, _, _], [Min, -1, _, _, _, _],
                     [Max, -1, _, _, _, _], [Min, 7, _, _, _, _], [Big, 3, _, _, _, _], [7, 2.0, _, _, _, _],
                     [7, 2, 4, _, _, _], [7, 2, 3, 1, 1, 3]],
              cmp-3-[[1, 2, _], [2, 2, _], [3, 2, _], [100, 2, _], [Max, Min, _], [Min, Max, _], [Big, 1, _],
                     [1, Big, _], [2.0, 2, _], [1.5, 2, _], [a, 1, _], [_, 1, _], [3, 2, gt], [3, 2, lt]],
              count-3-[[[a, b, c], 0, _], [[a, b], Max, _], [[a], Min, _], [[], x, _], [[a], x, _], [[a, b], 1, 3],
                       [[a, b], 1, 4], [[a], 2.5, _]],
              framed-2-[[0, _], [1, _], [-3, _], [7, _], [Max, _], [Min, _], [a, _], [_, _], [2, 4]]]),
   jc_check([Name/Arity], Queries)),
  [calc, div, cmp, count, framed]).
% Every function and operation on tagged small integers at their ends,
% 64-bit and big integers, floats (signed zeros, non-finite results),
% non-numbers and unbound operands, natively and emulated alike.
x(jit_compile_arithmetic_general, Name,
  (jc_member(Name-Preds, [mixed-[mixed/3], fun-[fun/3], bin-[bin/4], imm-[imm/2], consts-[consts/3], cmps-[cmps/3],
                          slots-[slots/2], unsafe-[unsafe/2, unsafe_/2]]),
   findall(Q, jc_arith_query(Name, Q), Qs),
   jc_check(Preds, Qs)),
  [mixed, fun, bin, imm, consts, cmps, slots, unsafe]).
% A float result unified with a bound term, and bound to a variable that
% wakes a goal.
x(jit_compile_float_store, R,
  (prolog:'$jit_compile_predicate'(user:n_mixed/3),
   e_mixed(1, 2.5, V), ( n_mixed(1, 2.5, V) -> R1 = yes ; R1 = no ), ( n_mixed(1, 2.5, 0.5) -> R2 = yes ; R2 = no ),
   freeze(W, ( W > 1.0 -> R3 = woken ; R3 = small )), n_mixed(1, 2.5, W), R = R1-R2-R3),
  [yes-no-woken]).
% call/N compiled natively: native, emulated and C predicates, control
% constructs with a cut local to the call, a module-qualified goal, closures
% with added arguments, and the errors of a non-callable, an unknown and an
% unbound goal.
x(jit_compile_meta_call, As,
  (\+ ( jc_member(N, [1, 2, 4]), \+ prolog:'$jit_compile_predicate'(prolog:call/N) ),
   findall(G-A, ( jc_member(G, [call(n_fact(_, a, X)), call(atom_length(abc), X), call(e_fact(7, b), X),
                                call(e_fact, 7, b, X), call((X = 1 ; X = 2)),
                                call((jc_member(X, [1, 2, 3]), X > 1, !)), call(user:n_fact(_, [c, d], X)),
                                call(1), call(jc_undefined_goal), call(_)]),
                  catch(( call(G), A = X ), error(F, _), A = ex(F)) ),
          As0),
   jc_strip(As0, As)),
  [[1, 3, 7, 7, 1, 2, 2, f(x), ex(type_error(callable, 1)),
    ex(existence_error(procedure, jc_undefined_goal/0)), ex(instantiation_error)]]).
x(jit_compile_redefined, P-Xs,
  (jc_member(P, [e_redef, n_redef]),
   ( P == n_redef -> prolog:'$jit_compile_predicate'(user:P/1) ; true ),
   jc_redefined(P, Xs)),
  [e_redef-[1, 2, 3], n_redef-[1, 2, 3]]).
x(jit_compile_declined, yes,
  (\+ prolog:'$jit_compile_predicate'(user:n_big/2), jc_same(n_big, e_big, [[_, _], [1.5, _], [2.5, b], [3, _]])),
  [yes]).
x(jit_compile_refused, P,
  (jc_member(P, [user:nope/2, user:n_app/7, 3, foo, user:n_fact/a, user:jc_dyn/1]), \+ prolog:'$jit_compile_predicate'(P)),
  [user:nope/2, user:n_app/7, 3, foo, user:n_fact/a, user:jc_dyn/1]).

% The entry the engine hands a counted call to: the predicate is compiled
% (or declined) and the call runs, with all its solutions.
x(jit_compile_entry, As,
  (jc_njitted(C0),
   findall(X-Y, prolog:'$jit_compile'(n_pol(X, Y), user, _), As),
   jc_njitted(C1), C1 >= C0 + 1),
  [[_-a, _-b, _-[c, d]]]).
x(jit_compile_entry_declined, As,
  (findall(X-Y, prolog:'$jit_compile'(n_big(X, Y), user, _), As), \+ prolog:'$jit_compile_predicate'(user:n_big/2)),
  [[1.5-a, 2.5-b]]).
% Under hot, the predicate a handed-over call returns to is compiled with
% the called one when it is still counted (here called for the first time).
% Where native code cannot run the flag stays off.
x(jit_compile_caller, R,
  (   current_prolog_flag(native_code, M0), catch(set_prolog_flag(native_code, hot), _, fail)
  ->  ( n_calls_leaf(X), jc_jitted(n_calls_leaf(_)), jc_jitted(n_leaf(_)) -> R = X ; R = no ),
      set_prolog_flag(native_code, off), set_prolog_flag(native_code, M0)
  ;   R = leaf
  ),
  [leaf]).
% The policy's flag: off, hot or all; another value is refused and leaves it.
x(native_code_flag, yes,
  (current_prolog_flag(native_code, M), jc_member(M, [off, hot, all]),
   catch(set_prolog_flag(native_code, warm), error(domain_error(flag_value, _), _), true),
   current_prolog_flag(native_code, M), set_prolog_flag(native_code, M)),
  [yes]).
