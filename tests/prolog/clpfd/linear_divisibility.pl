% Equations of two to five summands whose coefficients share factors (the
% divisibility propagator beside the linear one) against enumeration: each
% random instance posts one, narrows bounds (which moves them to values the
% congruences allow, or not), fixes a summand or unifies two variables or
% neither, and labels; the solutions must be those enumeration gives. Some
% instances post the equation and a binding first and backtrack over them.
% The generator is seeded; LV_CLPFD_STRESS multiplies the count (the
% checks: linear_steps.pl).

:- ensure_loaded(linear_steps).

test(divisibility_matches_enumeration, run_instances(600, 20261215, check)).

check(I) :-
    instance(Vs, Doms, Steps),
    labeled_as_enumerated(I, Vs, Doms, Steps, _).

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
    narrowings(0, 2, any, Vs, Doms, Ns),
    random(3, Way),
    (   Way =:= 0, Vs = [X, Y|_] -> Us = [X = Y]
    ;   Way =:= 1, Vs = [X|_], Doms = [XL..XH|_] -> random_between(XL, XH, V), Us = [X = V]
    ;   Us = []
    ),
    (   random(3, 0)
    ->  Vs = [P|_], Doms = [PL.._|_],
        Pre = [undone(both(lin(#=, Cs, Xs, K), P = PL))]
    ;   Pre = []
    ),
    append([Pre, [lin(#=, Cs, Xs, K)], Ns, Us], Steps).

% Coefficients with common factors, the variables picked with repeats.
summands(0, _, [], []) :- !.
summands(N, Pool, [C|Cs], [X|Xs]) :-
    pick(Pool, X),
    pick([2, -2, 3, 4, -4, 6, -6, 9, 10, -15], C),
    N1 is N - 1,
    summands(N1, Pool, Cs, Xs).
