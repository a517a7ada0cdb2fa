% Equations of two to five summands whose coefficients share factors (the
% divisibility propagator beside the linear one) against enumeration: each
% random instance posts one, narrows bounds (which moves them to values the
% congruences allow, or not), fixes a summand or unifies two variables or
% neither, and labels; the solutions must be those enumeration gives. Some
% instances post the equation and a binding first and backtrack over them.
% The generator is seeded; LV_CLPFD_STRESS multiplies the count.

:- use_module(library(system), [getenv/2]).

instances(N) :-
    (   getenv('LV_CLPFD_STRESS', A), atom_number(A, F), integer(F), F > 0 -> N is 600 * F ; N = 600 ).

test(divisibility_matches_enumeration, equations).

equations :-
    instances(N),
    bb_put(seed, 20261215),
    forall(between(1, N, I), check(I)).

check(I) :-
    instance(Vs, Doms, Steps),
    findall(Vs, enumerate(Vs, Doms, Steps), Expected0),
    msort(Expected0, Expected),
    copy_term(Vs-Steps, Ws-Steps1),
    findall(Ws, ( post_domains(Ws, Doms), post_steps(Steps1), label(Ws) ), Got0),
    msort(Got0, Got),
    (   Got == Expected -> true
    ;   format("instance ~d: ~q~n  domains ~q~n  got      ~q~n  expected ~q~n", [I, Vs-Steps, Doms, Got, Expected]),
        fail
    ).

post_steps([]).
post_steps([S|Ss]) :- post(S), post_steps(Ss).

post(undone(G)) :- ( post(G), fail ; true ).
post(eq(Cs, Xs, K)) :- scalar_product(Cs, Xs, #=, K).
post(both(S1, S2)) :- post(S1), post(S2).
post(X >= L) :- X #>= L.
post(X =< H) :- X #=< H.
post(X = Y) :- X = Y.

enumerate(Vs, Doms, Steps) :-
    values(Vs, Doms),
    forall(member(S, Steps), holds(S)).

values([], []).
values([V|Vs], [L..H|Ds]) :- between(L, H, V), values(Vs, Ds).

holds(undone(_)).
holds(eq(Cs, Xs, K)) :- sum_of(Cs, Xs, 0, S), S =:= K.
holds(both(S1, S2)) :- holds(S1), holds(S2).
holds(X >= L) :- X >= L.
holds(X =< H) :- X =< H.
holds(X = Y) :- X =:= Y.

sum_of([], [], S, S).
sum_of([C|Cs], [X|Xs], S0, S) :- S1 is S0 + C * X, sum_of(Cs, Xs, S1, S).

instance(Vs, Doms, Steps) :-
    random_between(2, 4, NV),
    length(Vs, NV),
    findall(L..H, ( between(1, NV, _), random_between(-6, 3, L), random_between(3, 9, W), H is L + W ), Doms),
    random_between(2, 5, NS),
    summands(NS, Vs, Cs, Xs),
    copy_term(Vs-Xs, Point-Ys),
    point(Point, Doms),
    sum_of(Cs, Ys, 0, K0),
    random_between(-1, 1, Shift),
    K is K0 + Shift,
    narrowings(Vs, Doms, Ns),
    random(3, Way),
    (   Way =:= 0, Vs = [X, Y|_] -> Us = [X = Y]
    ;   Way =:= 1, Vs = [X|_], Doms = [XL..XH|_] -> random_between(XL, XH, V), Us = [X = V]
    ;   Us = []
    ),
    (   random(3, 0)
    ->  Vs = [P|_], Doms = [PL.._|_],
        Pre = [undone(both(eq(Cs, Xs, K), P = PL))]
    ;   Pre = []
    ),
    append([Pre, [eq(Cs, Xs, K)], Ns, Us], Steps).

% Coefficients with common factors, the variables picked with repeats.
summands(0, _, [], []) :- !.
summands(N, Pool, [C|Cs], [X|Xs]) :-
    pick(Pool, X),
    pick([2, -2, 3, 4, -4, 6, -6, 9, 10, -15], C),
    N1 is N - 1,
    summands(N1, Pool, Cs, Xs).

point([], []).
point([X|Xs], [L..H|Ds]) :- random_between(L, H, X), point(Xs, Ds).

narrowings(Xs, Doms, Ns) :-
    random_between(0, 2, N),
    findall(I, between(1, N, I), Is),
    narrowing_list(Is, Xs, Doms, Ns).

narrowing_list([], _, _, []).
narrowing_list([_|Is], Xs, Doms, [S|Ss]) :-
    length(Xs, NV), random(NV, J),
    nth0(J, Xs, X), nth0(J, Doms, L..H),
    (   random(2, 0) -> random_between(L, H, L1), S = (X >= L1) ; random_between(L, H, H1), S = (X =< H1) ),
    narrowing_list(Is, Xs, Doms, Ss).
