% Linear constraints whose summands are fixed or unified after posting,
% with values near the ends of the small integers (-2^60 .. 2^60-1): the
% constant that the fixed summands fold into may lie past the small
% integers while the constraint still has solutions among them. Tables of
% cases with the answers found by enumeration, and a seeded random test
% against an enumeration written here.

:- ensure_loaded(seeded_hunt).

lo(L) :- L is -(2^60).
hi(H) :- H is 2^60 - 1.

% X + Y + Z #= 0 and its kin, Z then fixed near an end and X = Y: 2X is
% the folded constant, which passes the small integers.
case(folded_equation, X, ( lo(L), X + Y + Z + W #= 0, Z = L, X = Y, W = 0 ), [X0]) :- X0 is 2^59.
case(folded_unified_first, X, ( lo(L), X + Y + Z + W #= 0, X = Y, Z = L, W = 0 ), [X0]) :- X0 is 2^59.
case(folded_open, t, ( lo(L), X + Y + Z + _ #= 0, Z = L, X = Y ), [t]).
case(folded_direct, t, ( lo(L), _ + _ + L + _ #= 0 ), [t]).
case(folded_coefficient, X-W, ( lo(L), 2*X + 3*Y + W + Z #= 0, Z = L, X = Y, W in 0..4, label([X, W]) ), [X0-1]) :-
    X0 is (2^60 - 1) // 5.
case(folded_high, X, ( hi(H), X + Y + Z + W #= -2, Z = H, X = Y, W = 1 ), [X0]) :- X0 is -(2^59) - 1.
case(folded_odd, t, ( lo(L), X + Y + Z + W #= 0, Z = L, W = 1, X = Y ), []).
case(folded_labeled, X, ( lo(L), A is 2^59, A1 is A - 1, A2 is A + 1, X + Y + Z #= 0, X in A1..A2, Z = L, X = Y,
                          label([X]) ), [X0]) :- X0 is 2^59.
case(folded_disequation, X, ( lo(L), A is 2^59, A1 is A - 1, A2 is A + 1, X + Y + Z #\= 0, Z = L, X = Y,
                              X in A1..A2, label([X]) ), [A1, A2]) :- A is 2^59, A1 is A - 1, A2 is A + 1.
case(folded_at_most, X, ( lo(L), A is 2^59, A1 is A - 1, A2 is A + 1, X + Y + Z #=< 0, Z = L, X = Y,
                          X in A1..A2, label([X]) ), [A1, A]) :- A is 2^59, A1 is A - 1.
case(folded_difference, Y, ( lo(L), hi(H), X - Y + Z #= 0, Z = L, X = H ), [-1]).
case(folded_difference_open, t, ( lo(L), X - Y + Z #= 0, Z = L, var(X), var(Y) ), [t]).
case(folded_difference_bounded, t, ( lo(L), X - Y + Z #= 0, Z = L, X in 0..3, Y in -1..3 ), []).
case(folded_after_retry, X-Y, ( lo(L), ( X + Y + Z #= 0, Z = L, X = Y, fail ; true ), X + Y #= 0, X = Y ), [0-0]).
% A propagated bound past the small integers is an overflow.
case(bound_past_end, t, ( lo(L), X + Y + Z + W #= 0, Z = L, W = L, X = Y ), error(representation_error(max_clpfd_integer))).
case(bound_past_end_difference, t, ( lo(L), _ - Y + Z #= 0, Z = L, Y = 0 ),
     error(representation_error(max_clpfd_integer))).

% Random instances: NV variables with domains of two or three values near
% an end of the small integers, near 2^59 or -2^59, or near 0; one or two
% summands fixed after posting to a value near an end; Sum(Ci*Xi) +
% Sum(Dj*Zj) Rel R with R chosen so that an assignment satisfies an
% equation where that can be. After posting: the summands fixed and two
% variables unified in either order, or all of it first tried in a branch
% that fails. Labeled: exactly the solutions found by enumeration. A
% propagated bound past the small integers (an overflow error) leaves every
% variable's domain, so it may stand for a failure only.
% LV_ALIAS_SEED sets the seed, LV_ALIAS_INSTANCES the number of instances
% (300 by default).

test(random_folded_linear, random_folded_linear).
test(edge_constants, forall(edge_instance(C, Vs, Post, Holds), edge_matches(C, Vs, Post, Holds))).

random_folded_linear :-
    seeded_hunt('random folded linear', 'LV_ALIAS_SEED'-4211, 'LV_ALIAS_INSTANCES'-300,
                random_folded, folded_expected, folded_got, overflow_for_none).

% A propagated bound past the small integers where nothing is a solution.
overflow_for_none([], raised(error(representation_error(_), _))).

% f(Doms, Cs, Ds, Zs, Rel, R, I, J, Order): Doms the variables' value
% lists, Cs their coefficients, Ds the fixed summands' coefficients, Zs
% their values, variables I and J unified.
random_folded(f(Doms, Cs, Ds, Zs, Rel, R, I, J, Order)) :-
    random_between(2, 4, NV),
    length(Doms, NV),
    maplist(random_near_domain, Doms),
    length(Cs, NV),
    maplist(random_coefficient, Cs),
    random_between(1, 2, NZ),
    length(Zs, NZ),
    maplist(random_end_value, Zs),
    length(Ds, NZ),
    maplist(random_sign, Ds),
    random(NV, I),
    random(NV, J0),
    (   J0 =:= I -> J is (I + 1) mod NV ; J = J0 ),
    pick([#=, #=, #\=, #=<, #>=], Rel),
    % The value an assignment (with variable J taking I's value) gives the
    % sum, as R when it is small.
    maplist(pick, Doms, Vs0),
    nth0(I, Vs0, VI),
    set_nth0(J, Vs0, VI, Vs),
    weighted(Cs, Vs, 0, S1),
    weighted(Ds, Zs, S1, S),
    (   S >= -(2^60), S =< 2^60 - 1, random(4, K), K > 0 -> R = S ; random_between(-2, 2, R) ),
    pick([fix_first, unify_first, retry], Order).

random_near_domain(D) :-
    pick([-(2^60), -(2^60) + 3, -(2^59), 0, 2^59, 2^60 - 4], C0),
    C is C0,
    random_between(0, 2, W),
    H is C + W,
    numlist(C, H, D).

random_coefficient(C) :- pick([-2, -1, 1, 1, 2], C).
random_sign(D) :- pick([-1, 1], D).
random_end_value(Z) :- pick([-(2^60), -(2^60) + 1, 2^60 - 1, 2^60 - 2, -(2^59), 2^59], Z0), Z is Z0.

set_nth0(0, [_|T], X, [X|T]) :- !.
set_nth0(N, [H|T], X, [H|T1]) :- N1 is N - 1, set_nth0(N1, T, X, T1).

weighted([], [], S, S).
weighted([C|Cs], [V|Vs], S0, S) :- S1 is S0 + C * V, weighted(Cs, Vs, S1, S).

holds_rel(#=, A, B) :- A =:= B.
holds_rel(#\=, A, B) :- A =\= B.
holds_rel(#=<, A, B) :- A =< B.
holds_rel(#>=, A, B) :- A >= B.

folded_expected(f(Doms, Cs, Ds, Zs, Rel, R, I, J, _), Sols) :-
    weighted(Ds, Zs, 0, SZ),
    findall(Vs, ( maplist(member, Vs, Doms), nth0(I, Vs, V), nth0(J, Vs, V),
                  weighted(Cs, Vs, SZ, S), holds_rel(Rel, S, R) ), Sols0),
    msort(Sols0, Sols).

folded_got(f(Doms, Cs, Ds, Zs, Rel, R, I, J, Order), Got) :-
    length(Doms, NV), length(Vs, NV),
    length(Zs, NZ), length(ZVs, NZ),
    nth0(I, Vs, VI), nth0(J, Vs, VJ),
    findall(Vs, ( post_folded(Order, Doms, Vs, Cs, ZVs, Ds, Rel, R, Zs, VI, VJ), label(Vs) ), Got0),
    msort(Got0, Got).

post_folded(fix_first, Doms, Vs, Cs, ZVs, Ds, Rel, R, Zs, VI, VJ) :-
    post_near(Doms, Vs, Cs, ZVs, Ds, Rel, R),
    ZVs = Zs,
    VI = VJ.
post_folded(unify_first, Doms, Vs, Cs, ZVs, Ds, Rel, R, Zs, VI, VJ) :-
    post_near(Doms, Vs, Cs, ZVs, Ds, Rel, R),
    VI = VJ,
    ZVs = Zs.
post_folded(retry, Doms, Vs, Cs, ZVs, Ds, Rel, R, Zs, VI, VJ) :-
    (   post_folded(fix_first, Doms, Vs, Cs, ZVs, Ds, Rel, R, Zs, VI, VJ), fail ; true ),
    post_folded(unify_first, Doms, Vs, Cs, ZVs, Ds, Rel, R, Zs, VI, VJ).

post_near(Doms, Vs, Cs, ZVs, Ds, Rel, R) :-
    maplist(in_list, Vs, Doms),
    append(Cs, Ds, As),
    append(Vs, ZVs, Xs),
    scalar_expression(As, Xs, E),
    C =.. [Rel, E, R],
    call(C).

in_list(V, D) :- list_to_fdset(D, S), V in_set S.

scalar_expression([A], [X], A*X) :- !.
scalar_expression([A|As], [X|Xs], A*X + E) :- scalar_expression(As, Xs, E).

% A constant at or beside an end of the small integers in a comparison of
% one or two variables (the forms that have indexicals and coreferences),
% posted and reified with B open, 1 and 0 (test edge_constants), over
% domains around the values that meet it: the answers of labeling are those
% of enumeration (or, where there are none, an overflow: -X = -2^60 gives
% X = 2^60).
edge_instance(C, Vs, Post, Holds) :-
    lo(L), hi(H), L1 is L + 1, H1 is H - 1,
    member(K, [L, L1, H, H1]),
    member(R, [#=, #\=, #=<, #<, #>=, #>]),
    member(Shape, [x, -x, z-x, x-z, x+z, -x-z]),
    edge_shape(Shape, X, Z, E, Vs),
    C =.. [R, E, K],
    member(Post, [plain, reified(_), reified(1), reified(0)]),
    Holds = edge_holds(Shape, X, Z, K).

edge_shape(x, X, _, X, [X]).
edge_shape(-x, X, _, -X, [X]).
edge_shape(z-x, X, Z, Z - X, [X, Z]).
edge_shape(x-z, X, Z, X - Z, [X, Z]).
edge_shape(x+z, X, Z, X + Z, [X, Z]).
edge_shape(-x-z, X, Z, -X - Z, [X, Z]).

% The domains: X around K or -K for one variable; else X in 0..1 and Z
% around the value that meets K.
edge_domains(Shape, K, X, Z) :-
    (   memberchk(Shape, [x, z-x, x+z]) -> M = K ; M = -K ),
    A is max(M - 2, -(2^60)), B is min(M + 2, 2^60 - 1),
    (   memberchk(Shape, [x, -x]) -> X in A..B ; X in 0..1, Z in A..B ).

edge_matches(C, Vs, Post, edge_holds(Shape, X, Z, K)) :-
    edge_shape(Shape, X, Z, _, Vs),
    (   Post = reified(B0) -> T = B-Vs ; T = 1-Vs ),
    findall(T, ( edge_domains(Shape, K, X, Z), label(Vs), ( C -> B = 1 ; B = 0 ), ( Post = reified(B0) -> B = B0 ; B = 1 ) ),
            Expected),
    catch(findall(T, ( edge_domains(Shape, K, X, Z),
                       ( Post = reified(B0) -> B #<==> C, B = B0 ; C, B = 1 ),
                       label(Vs) ), Got0), Ball, Got0 = raised(Ball)),
    (   Got0 = [_|_] -> msort(Got0, Got) ; Got = Got0 ),
    msort(Expected, Expected1),
    (   Got == Expected1 -> true
    ;   Expected1 == [], Got = raised(error(representation_error(_), _)) -> true
    ;   format("edge constant ~q (~q): expected ~q~n  got ~q~n", [C, Post, Expected1, Got]), fail
    ).
