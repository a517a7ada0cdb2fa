% Equalities between two variables, which unify them (reified ones once
% decided), and Boolean relations with a variable in several literals:
% tables of cases (what is unified, pruned or decided, also after
% backtracking) and seeded random tests of reified equalities and of
% bool_and/2, bool_or/2 and bool_xor/2 against enumerations written here.

:- ensure_loaded(seeded_hunt).

% X #= Y and the equations that come to X - Y = 0 unify X and Y; a
% reification does so once it is decided.
case(eq_unifies, t, ( X #= Y, X == Y, fd_var(X) ), [t]).
case(eq_then_ne, t, ( X #= Y, X #\= Y ), []).
case(ne_then_eq, t, ( X #\= Y, X #= Y ), []).
case(eq_scaled, t, ( 2*X + 1 #= 2*Y + 1, X == Y ), [t]).
case(eq_difference, t, ( Y - X #= 0, X == Y ), [t]).
case(eq_domains, D, ( X in 1..3, Y in 2..5, X #= Y, fd_dom(Y, D) ), [2..3]).
case(eq_residuals, Gs, ( X #= Y, copy_term([X, Y], _, Gs) ), [[]]).
case(eq_chain, t, ( X in 1..5, Y #\= X, Z #= Y, X #= Z ), []).
case(eq_all_different, t, ( all_different([X, Y, Z]), [X, Y, Z] ins 0..5, Z #= X ), []).
case(eq_dif, t, ( dif(X, Y), X #= Y ), []).
case(eq_freeze, V, ( freeze(X, V = woken(X)), X #= Y, Y = 3 ), [woken(3)]).
case(eq_undone, D-E, ( X in 0..3, Y in 2..6, ( X #= Y, fail ; true ), X \== Y, fd_dom(X, D), fd_dom(Y, E) ),
     [(0..3)-(2..6)]).
case(eq_labeled, X-Y, ( [X, Y] ins 0..2, ( X #= Y ; X #= Y + 1 ), label([X, Y]) ), [0-0, 1-1, 2-2, 1-0, 2-1]).
case(eq_reified_apart, B, ( B #<==> (X #= Y), X \== Y, var(B), X = Y ), [1]).
case(eq_reified_true, Y, ( B = 1, B #<==> (X #= Y), X = 1 ), [1]).
case(eq_reified_false, t, ( B #<==> (X #= Y), B = 0, X = Y ), []).
% Once its truth is known to be 1 (an equality) or 0 (a disequation), the
% reification unifies, also where B is decided by propagation.
case(eq_reified_then_ne, t, ( B #<==> (X #= Y), B = 1, X #\= Y ), []).
case(eq_reified_decided, t, ( B #<==> (X #= Y), B = 1, X == Y ), [t]).
case(eq_reified_scaled, t, ( B #<==> (3*X - 3*Y #= 0), B = 1, X == Y ), [t]).
case(eq_reified_propagated, t, ( B #<==> (X #= Y), C #<==> (Y #> 0), B #= C, C = 1, X == Y ), [t]).
case(eq_implied, t, ( B #==> (X #= Y), B = 1, X #\= Y ), []).
case(ne_reified_false, t, ( B #<==> (X #\= Y), B = 0, X #\= Y ), []).
case(ne_reified_decided, X-Y, ( B #<==> (X #\= Y), X in 0..3, B = 0, Y = 2 ), [2-2]).
case(eq_reified_first, t, ( B = 1, B #<==> (X #= Y), X == Y ), [t]).
case(eq_reified_undone, t, ( ( B #<==> (X #= Y), B = 1, fail ; true ), B #<==> (X #= Y), B = 0, X \== Y ), [t]).
case(eq_reified_open, B, ( B #<==> (X #= Y), X \== Y, fd_dom(B, D), D == 0..1, B = 0, X \== Y ), [0]).
case(eq_reified_top, X, ( Top is 2^60 - 1, B #<==> (X #= Y), Y = Top, B = 1 ), [X0]) :- X0 is 2^60 - 1.
case(eq_reified_offset_apart, t, ( B #<==> (X #= Y + 1), B = 1, X \== Y ), [t]).
case(eq_reified_residuals, N, ( B #<==> (X #= Y), copy_term([B, X, Y], _, Gs), length(Gs, N) ), [2]).
case(eq_reified_copied, t, ( B #<==> (X #= Y), copy_term([B, X, Y], [C, U, V]), C = 1, U == V ), [t]).
case(eq_reified_aliased_truth, t, ( B #<==> (X #= Y), C #<==> (X #= Z), B = C, C = 1, X == Y, X == Z ), [t]).
% A reified comparison of two variables held at an offset (Y #= X + 2) is
% decided, whichever is posted first: with its truth forced the other way,
% the propagators over unbounded domains with a hole (X #\= 2) pushed the
% hole's edges a step a round without end.
case(coref_reified_eq, B, ( X #\= 2, Y #= X + 2, B #<==> (Y #= X) ), [0]).
case(coref_reified_eq_true, t, ( X #\= 2, Y #= X + 2, B #<==> (Y #= X), B = 1 ), []).
case(coref_reified_ne_false, t, ( X #\= 2, Y #= X + 2, B #<==> (Y #\= X), B = 0 ), []).
case(coref_reified_before, B, ( X #\= 2, B #<==> (Y #= X), Y #= X + 2 ), [0]).
case(coref_reified_before_true, t, ( X #\= 2, B #<==> (Y #= X), Y #= X + 2, B = 1 ), []).
case(coref_reified_unified, B, ( Y #= Z + 2, B #<==> (Y #= X), X = Z ), [0]).
case(coref_reified_compared, B-C-D, ( Y #= X + 2, B #<==> (Y #=< X), C #<==> (2*Y #> 2*X + 3), D #<==> (Y #\= X + 2) ),
     [0-1-0]).
case(coref_reified_undone, B, ( ( Y #= X + 2, fail ; true ), B #<==> (Y #= X), var(B), Y = 5, X = 5 ), [1]).
case(coref_nvalue, t, ( X #\= 2, Y #= X + 2, N in 0..1, nvalue(N, [X, Y]) ), []).
% B #<==> (X in Dom), once B is known (given, propagated, unified with
% another truth, before or after the post), leaves X the exact domain of
% X in Dom (B = 1) or of #\ X in Dom (B = 0); the holes of Dom, and for
% B = 0 the inside of a single interval, were left before.
case(in_reified_holes, D, ( X in 0..9, B #<==> (X in 3..5\/7..8), B = 1, fd_dom(X, D) ), [3..5\/7..8]).
case(in_reified_out, D, ( X in 0..9, B #<==> (X in 3..5), B = 0, fd_dom(X, D) ), [0..2\/6..9]).
case(in_reified_out_holes, D, ( X in 0..9, B #<==> (X in 3..5\/7..8), B = 0, fd_dom(X, D) ),
     [0..2\/6\/9]).
case(in_reified_first, D, ( B = 1, B #<==> (X in 3..5\/7..8), fd_dom(X, D) ), [3..5\/7..8]).
case(in_reified_unbounded_out, D, ( B #<==> (X in inf..2\/5..sup), B = 0, fd_dom(X, D) ), [3..4]).
case(in_reified_propagated, D, ( X in 0..9, B #<==> (X in 3..5\/7..8), B #<==> (Y #> 2), Y = 1, fd_dom(X, D) ),
     [0..2\/6\/9]).
case(in_reified_disjunct, D, ( X in 0..9, (X in 3..5\/7..8) #\/ (Y #= 1), Y = 0, fd_dom(X, D) ),
     [3..5\/7..8]).
case(in_reified_aliased_truth, D, ( X in 0..9, B #<==> (X in 3..5\/7..8), C #<==> (X in 4..8), B = C, C = 1,
     fd_dom(X, D) ), [4..5\/7..8]).
case(in_reified_unified_values, t, ( [X, Y] ins 0..9, B #<==> (X in 3..5\/7..8), C #<==> (Y in 1..2\/6), B = C,
     X = Y, C = 1 ), []).
case(in_reified_own_truth, D, ( X in 0..9, X #<==> (X in 1..5\/7), fd_dom(X, D) ), [0..1]).
case(in_reified_undone, D, ( X in 0..9, B #<==> (X in 3..5\/7..8), ( B = 1, fail ; B = 0 ), fd_dom(X, D) ),
     [0..2\/6\/9]).
case(in_reified_labeled, X, ( X in 0..9, B = 0, B #<==> (X in 3..5\/7..8), label([X]) ), [0, 1, 2, 6, 9]).
% A copy made to keep a repeated variable apart stays apart.
case(repeated_all_different, t, ( all_different([X, _, X]) ), []).
case(repeated_maximum, M-X-Y, ( [X, Y] ins 0..2, maximum(M, [X, Y, X]), Y #> X, label([X, Y]) ),
     [1-0-1, 2-0-2, 2-1-2]).

% A variable in several literals of bool_and/2 and bool_or/2 and
% bool_xor/2.
case(or_repeated, X, ( bool_or([X, X], 1) ), [1]).
case(and_repeated, X, ( bool_and([X, X], 0) ), [0]).
case(or_repeated_open, X-R, ( bool_or([X, X, X], R), R = 0 ), [0-0]).
case(or_both_signs, R, ( bool_or([X, #\ X], R) ), [1]).
case(and_both_signs, R-Y, ( bool_and([Y, X, #\ X], R), fd_dom(Y, D), D == 0..1 ), [0-_]).
case(xor_pair, R, ( bool_xor([X, X], R), var(X) ), [0]).
case(xor_opposite, R, ( bool_xor([X, #\ X], R), var(X) ), [1]).
case(xor_three, R-X, ( bool_xor([X, #\ X, X], R), label([X]) ), [1-0, 0-1]).
case(or_result_repeated, X-Y, ( bool_or([X, Y], X), Y = 1 ), [1-1]).
case(or_unified_after, X, ( bool_or([X, Y], 1), X = Y ), [1]).
case(or_undone, X-Y, ( ( bool_or([X, X], 1), fail ; true ), bool_or([X, Y], 0) ), [0-0]).
% The residual goals of clauses show the literals still open only, and no
% clause that one of its literals makes true, whatever literals the
% clause's watches were moved to in a branch undone before (they used to
% show #\ 1, 0 and 1 #\/ ... as the watches happened to lie).
case(clause_shown_open, C-Gs, ( X #\/ Y #\/ Z, Z = 0, copy_term([X, Y], C, Gs) ),
     [[A, B]-[A in 0..1, A #\/ B, B in 0..1]]).
case(clause_shown_after_branch, C-Gs, ( B #<==> (X #<==> Y), ( X = 0, fail ; true ), B = 1,
     copy_term([X, B, Y], C, Gs) ), [[U, 1, V]-[U in 0..1, V #\/ #\ U, U #\/ #\ V, V in 0..1]]).
case(clause_shown_fresh, C-Gs, ( B #<==> (X #<==> Y), B = 1, copy_term([X, B, Y], C, Gs) ),
     [[U, 1, V]-[U in 0..1, V #\/ #\ U, U #\/ #\ V, V in 0..1]]).
case(clause_shown_xor_after_branch, C-Gs, ( B #<==> (X #\ Y), ( Y = 1, fail ; true ), B = 1,
     copy_term([X, B, Y], C, Gs) ), [[U, 1, V]-[U in 0..1, U #\/ V, #\ U #\/ #\ V, V in 0..1]]).

% if_then_else(C, T, T, R) is R = T whatever C. Over unbounded domains,
% with R ordered against T (the random models' hunt found the first), it
% raised both minima by one a round without end; it now fails at once.
case(ite_same_branches, Got, ( member(N-G, [1-(B #>= 0, B #< X, if_then_else(_, X, X, B)),
                                            2-(if_then_else(_, X, X, B), B #>= 0, B #< X),
                                            3-(-1 #=< B, ( A #< A #\/ B #< X ), if_then_else(_, X, X, B)),
                                            4-(B #>= 0, X #> B, C in 0..1, if_then_else(C, X, X, B))]),
                               ( G -> Got = N-true ; Got = N-false ) ),
     [1-false, 2-false, 3-false, 4-false]).
case(ite_same_branches_unifies, t, ( if_then_else(C, X, X, R), R == X, fd_dom(C, D), D == 0..1 ), [t]).
case(ite_same_integers, R, ( if_then_else(_, 3, 3, R) ), [3]).
case(ite_same_branches_labeled, C-X-R, ( [C, X, R] ins 0..1, if_then_else(C, X, X, R), label([C, X, R]) ),
     [0-0-0, 0-1-1, 1-0-0, 1-1-1]).
case(ite_same_branches_undone, D, ( X in 0..5, R in 2..3, ( if_then_else(_, X, X, R), fail ; true ), fd_dom(X, D) ),
     [0..5]).

% all_equal_reif(Xs, 1), given or decided later, unifies the elements.
% Given at the post beside X #< Y over unbounded domains, the propagator
% made the domains equal a step a round without end.
case(all_equal_reif_true, Got, ( member(N-G, [1-(X #>= 0, X #< Y, all_equal_reif([X, Y], 1)),
                                              2-(all_equal_reif([X, Y], R), X #>= 0, R = 1, X #< Y),
                                              3-(all_equal_reif([X, Y, Z], 1), X == Y, Y == Z),
                                              4-(all_equal_reif([X, Y], R), R #>= 1, X == Y),
                                              5-(all_equal_reif([1, 1, X], R), R = 1, X == 1),
                                              6-(all_equal_reif([1, 2], 1)),
                                              7-(X in 0..3, all_equal_reif([X, 5], 1)),
                                              8-(all_equal_reif([X, Y], R), ( R = 1, fail ; true ), X \== Y, var(R))]),
                                 ( G -> Got = N-true ; Got = N-false ) ),
     [1-false, 2-false, 3-true, 4-true, 5-true, 6-false, 7-false, 8-true]).
case(all_equal_reif_copied, t, ( all_equal_reif([X, Y], R), copy_term([X, Y, R], [A, B, C], Gs), maplist(call, Gs),
                                 C = 1, A == B ), [t]).

% sorting/3: once a place P is known, the X at it and the Y at P are one
% variable. With a variable in Xs, Ps and Ys, the propagator alone held X
% and Y as two and moved their bounds a step a round without end, also
% where propagation decides the place (8 to 10), before the unification
% could run.
case(sorting_places_unify, Got, ( member(N-G, [1-(sorting([C,D],[A,C],[C,B]), A in 0..1, B #< D),
                                               2-(sorting([C,D],[A,C],[C,B]), A = 1, B #< D),
                                               3-(sorting([C,D],[P,Q],[C,B]), P = 1, Q = C, B #< D),
                                               4-(sorting([X,Y],[P,Q],Ys), P = 2, Ys = [U,V], V == X, Q = 1, U == Y),
                                               5-(sorting([X,Y],[P,_],[U,V]), X in 0..6, Y in 5..9, ( P = 2, fail ; true ), var(P), X \== U, fd_dom(U, DU), DU == (0..6)),
                                               6-(sorting([X,Y],[P,Q],[U,_]), P = Q, X = U),
                                               7-(sorting([X,Y,Z],[P,Q,R],Ys), P = Q0, Q0 = 3, Ys = [_,_,W], W == X, Q = 1, R = 2, Y in 0..5, Z in 3..4),
                                               8-(sorting([C,D],[_,C],[C,B]), B #< D),
                                               9-(sorting([C,D],[A,C],[C,B]), A #==> (B #< D), D = 1),
                                               10-(sorting([C,D],[_,C],[C,B]), B #< E, E = D),
                                               11-(( sorting([C,D],[_,C],[C,B]), B #< D, fail ; true ), sorting([C,D],[P,C],[C,B]), B #=< D, P = 1, C == 2, D == B),
                                               12-(sorting([C,D],[_,C],[C,B]), B #=< D, B #>= 2, D = 3, C == 2, B == 3)]),
                                  ( G -> Got = N-true ; Got = N-false ) ),
     [1-false, 2-false, 3-false, 4-true, 5-true, 6-false, 7-true, 8-false, 9-false, 10-false, 11-true, 12-true]).
case(sorting_places_copied, t, ( sorting([X, Y], [P, Q], [U, V]), copy_term([X, Y, P, Q, U, V], [X1, Y1, P1, Q1, U1, V1], Gs),
                                 maplist(call, Gs), P1 = 2, Q1 = 1, V1 == X1, U1 == Y1 ), [t]).

% Random instances: Op over 1 to 5 literals of 1 to 3 variables (each
% negated or not, some integers), R a new variable, one of the variables
% or an integer; posted directly, after a failed branch that posts the
% same, or followed by the unification of two variables. Labeled: exactly
% the solutions of enumeration. LV_BOOL_SEED sets the seed,
% LV_BOOL_INSTANCES the number of instances (300 by default).

test(random_repeated_literals, random_repeated_literals).
test(random_decided_equalities, random_decided_equalities).

random_repeated_literals :-
    seeded_hunt('random repeated literals', 'LV_BOOL_SEED'-907, 'LV_BOOL_INSTANCES'-300,
                random_bool, bool_expected, bool_got, never).

% b(Op, NV, Lits, R, Mode): Lits a list of v(K), not(v(K)) or an integer,
% R new, v(K) or an integer; Mode direct, retry or unify(I, J).
random_bool(b(Op, NV, Lits, R, Mode)) :-
    pick([and, or, xor], Op),
    random_between(1, 3, NV),
    random_between(1, 5, NL),
    length(Lits, NL),
    maplist(random_literal(NV), Lits),
    random(5, RK),
    (   RK =:= 0 -> random(2, R)
    ;   RK =:= 1 -> random(NV, K), R = v(K)
    ;   R = new
    ),
    random(3, M),
    (   M =:= 0 -> Mode = direct
    ;   M =:= 1 -> Mode = retry
    ;   random(NV, I), random(NV, J), Mode = unify(I, J)
    ).

random_literal(NV, L) :-
    random(6, T),
    (   T =:= 0 -> random(2, L)
    ;   random(NV, K), ( T mod 2 =:= 0 -> L = not(v(K)) ; L = v(K) )
    ).

% The variables of an instance: the NV variables and R's own when new.
bool_vars(b(_, NV, Lits, R0, _), Vs, All, Ls, R) :-
    length(Vs, NV),
    maplist(bool_literal(Vs), Lits, Ls),
    (   R0 == new -> append(Vs, [R], All)
    ;   R0 = v(K) -> nth0(K, Vs, R), All = Vs
    ;   R = R0, All = Vs
    ).

bool_literal(Vs, v(K), X) :- !, nth0(K, Vs, X).
bool_literal(Vs, not(v(K)), #\ X) :- !, nth0(K, Vs, X).
bool_literal(_, N, N).

literal_value(#\ X, V) :- !, V is 1 - X.
literal_value(X, X).

op_value(and, Vs, V) :- ( memberchk(0, Vs) -> V = 0 ; V = 1 ).
op_value(or, Vs, V) :- ( memberchk(1, Vs) -> V = 1 ; V = 0 ).
op_value(xor, Vs, V) :- sum_list(Vs, S), V is S mod 2.

bool_expected(Inst, Sols) :-
    Inst = b(Op, _, _, _, Mode),
    bool_vars(Inst, Vs, All, Ls, R),
    findall(All, ( maplist(bit, All), unified(Mode, Vs),
                   maplist(literal_value, Ls, LVs), op_value(Op, LVs, R) ), Sols0),
    msort(Sols0, Sols).

bit(B) :- between(0, 1, B).

unified(unify(I, J), Vs) :- !, nth0(I, Vs, X), nth0(J, Vs, X).
unified(_, _).

bool_got(Inst, Got) :-
    Inst = b(Op, _, _, _, Mode),
    bool_vars(Inst, Vs, All, Ls, R),
    atom_concat(bool_, Op, F),
    Post =.. [F, Ls, R],
    findall(All, ( post_bool(Mode, Post, Vs), All ins 0..1, label(All) ), Got0),
    msort(Got0, Got).

post_bool(direct, Post, _) :- call(Post).
post_bool(retry, Post, _) :- ( call(Post), fail ; true ), call(Post).
post_bool(unify(I, J), Post, Vs) :- call(Post), nth0(I, Vs, X), nth0(J, Vs, Y), X = Y.

% Random instances of reified equalities and disequations between two of
% three variables (B #<==> (X #= Y), B #<==> (X #\= Y), also scaled),
% followed in a random order by bindings of the truth values, unifications
% of two variables or truth values, disequations and equalities posted
% directly, and bounds, some posted over unbounded domains and some first
% in a branch that fails. Labeled: exactly the solutions of enumeration.
% LV_DECIDED_SEED sets the seed, LV_DECIDED_INSTANCES the count (300).

random_decided_equalities :-
    seeded_hunt('random decided equalities', 'LV_DECIDED_SEED'-1213, 'LV_DECIDED_INSTANCES'-300,
                random_decided, decided_expected, decided_got, never).

% d(Reifs, Steps, Late): Reifs a list of r(Rel, I, J, C) (variable I times
% C Rel variable J times C, truth value K = index in the list), Steps a
% list of b(K, V), u(I, J), ub(K1, K2), p(Rel, I, J) and l(I, L); Late is
% 1 when the domains come after everything.
random_decided(d(Reifs, Steps, Late, Retry)) :-
    random_between(1, 3, NR),
    length(Reifs, NR),
    maplist(random_reif, Reifs),
    random_between(1, 4, NS),
    length(Steps, NS),
    maplist(random_decided_step(NR), Steps),
    random(2, Late),
    random(3, R), ( R =:= 0 -> Retry = 1 ; Retry = 0 ).

random_reif(r(Rel, I, J, C)) :-
    pick([#=, #=, #\=], Rel), random(3, I), random(3, J), pick([1, 1, 2, -1], C).

random_decided_step(NR, S) :-
    random(6, T),
    (   T =:= 0 -> random(NR, K), random(2, V), S = b(K, V)
    ;   T =:= 1 -> random(NR, K), random(2, V), S = b(K, V)
    ;   T =:= 2 -> random(3, I), random(3, J), S = u(I, J)
    ;   T =:= 3 -> random(NR, K1), random(NR, K2), S = ub(K1, K2)
    ;   T =:= 4 -> pick([#=, #\=], Rel), random(3, I), random(3, J), S = p(Rel, I, J)
    ;   random(3, I), pick([-2, -1, 0, 1, 2], L), S = l(I, L)
    ).

decided_vars(d(Reifs, _, _, _), Xs, Bs, All) :-
    length(Xs, 3), length(Reifs, NR), length(Bs, NR), append(Xs, Bs, All).

decided_domains(Xs, Bs) :- Xs ins -2..2, Bs ins 0..1.

decided_expected(Inst, Sols) :-
    Inst = d(Reifs, Steps, _, _),
    decided_vars(Inst, Xs, Bs, All),
    findall(All, ( maplist(between(-2, 2), Xs), maplist(between(0, 1), Bs),
                   reifs_hold(Reifs, Xs, Bs), decided_steps(check, Steps, Xs, Bs) ), Sols0),
    msort(Sols0, Sols).

reifs_hold([], _, []).
reifs_hold([r(Rel, I, J, C)|Rs], Xs, [B|Bs]) :-
    nth0(I, Xs, X), nth0(J, Xs, Y), A is C * X, D is C * Y,
    ( compares(Rel, A, D) -> B =:= 1 ; B =:= 0 ),
    reifs_hold(Rs, Xs, Bs).

% The steps of an instance, checked on values (check) or posted (post): a
% truth value or a unification is the same either way.
decided_steps(_, [], _, _).
decided_steps(Mode, [S|Ss], Xs, Bs) :- decided_step(Mode, S, Xs, Bs), decided_steps(Mode, Ss, Xs, Bs).

decided_step(_, b(K, V), _, Bs) :- nth0(K, Bs, V).
decided_step(_, u(I, J), Xs, _) :- nth0(I, Xs, X), nth0(J, Xs, X).
decided_step(_, ub(K1, K2), _, Bs) :- nth0(K1, Bs, B), nth0(K2, Bs, B).
decided_step(check, p(Rel, I, J), Xs, _) :- nth0(I, Xs, X), nth0(J, Xs, Y), compares(Rel, X, Y).
decided_step(post, p(Rel, I, J), Xs, _) :- nth0(I, Xs, X), nth0(J, Xs, Y), G =.. [Rel, X, Y], call(G).
decided_step(check, l(I, L), Xs, _) :- nth0(I, Xs, X), X >= L.
decided_step(post, l(I, L), Xs, _) :- nth0(I, Xs, X), X #>= L.

compares(#=, A, B) :- A =:= B.
compares(#\=, A, B) :- A =\= B.

decided_got(Inst, Got) :-
    Inst = d(Reifs, Steps, Late, Retry),
    decided_vars(Inst, Xs, Bs, All),
    findall(All, ( post_decided(Retry, Late, Reifs, Steps, Xs, Bs), label(All) ), Got0),
    msort(Got0, Got).

post_decided(1, Late, Reifs, Steps, Xs, Bs) :-
    (   post_decided(0, Late, Reifs, Steps, Xs, Bs), Xs = [X|_], X = 0, fail ; true ),
    post_decided(0, Late, Reifs, Steps, Xs, Bs).
post_decided(0, Late, Reifs, Steps, Xs, Bs) :-
    (   Late =:= 0 -> decided_domains(Xs, Bs) ; true ),
    post_reifs(Reifs, Xs, Bs),
    decided_steps(post, Steps, Xs, Bs),
    decided_domains(Xs, Bs).

post_reifs([], _, []).
post_reifs([r(Rel, I, J, C)|Rs], Xs, [B|Bs]) :-
    nth0(I, Xs, X), nth0(J, Xs, Y),
    G =.. [Rel, C * X, C * Y],
    B #<==> G,
    post_reifs(Rs, Xs, Bs).
