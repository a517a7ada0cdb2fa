% Equations of two to five summands whose coefficients share factors (the
% divisibility propagator beside the linear one) against enumeration: each
% random instance posts one, narrows bounds (which moves them to values the
% congruences allow, or not), fixes a summand or unifies two variables or
% neither, and labels; the solutions must be those enumeration gives. Some
% instances post the equation and a binding first and backtrack over them.
% The generator is seeded; LV_CLPFD_STRESS multiplies the count (the
% checks: linear_steps.pl).
%
% The second series fixes one or two summands after the post and
% backtracks over that, then fixes a summand or not, and narrows bounds
% last: with no two variables unified, every unfixed summand's bounds must
% then meet its congruence (a_k * x_k = the constant less the fixed terms,
% modulo the gcd of the other unfixed coefficients, repeated variables'
% coefficients summed), which a bound moved after a fixing must wake the
% propagator for.

:- ensure_loaded(linear_steps).

test(divisibility_matches_enumeration, run_instances(600, 20261215, check)).
test(divisibility_bounds_meet_congruences, run_instances(600, 20261216, check_congruences)).

check(I) :-
    instance(Vs, Doms, Steps),
    labeled_as_enumerated(I, Vs, Doms, Steps, _).

check_congruences(I) :-
    instance(Vs, Doms, Steps0),
    append(Pre, [Lin|Rest], Steps0),
    Lin = lin(_, _, _, _), !,
    partition(unification, Rest, Us, Ns),
    undone_fixing(Vs, Doms, Undone),
    append([Pre, [Lin, Undone], Us, Ns], Steps),
    labeled_as_enumerated(I, Vs, Doms, Steps, _),
    (   member(X = Y, Us), var(X), var(Y) -> true
    ;   congruent_bounds(I, Vs, Doms, Steps, Lin)
    ).

unification(_ = _).

undone_fixing(Vs, Doms, undone(both(X = A, Y = B))) :-
    length(Vs, N),
    random(N, I), random(N, J),
    nth0(I, Vs, X), nth0(I, Doms, XL..XH), random_between(XL, XH, A),
    nth0(J, Vs, Y), nth0(J, Doms, YL..YH), random_between(YL, YH, B).

congruent_bounds(I, Vs, Doms, Steps, Lin) :-
    copy_term(Vs-Steps-Lin, Ws-Steps1-lin(_, Cs, Xs, K)),
    (   post_domains(Ws, Doms), post_steps(Steps1)
    ->  merged(Cs, Xs, K, [], R, Terms),
        forall(select(A-X, Terms, Others),
               (   foldl(gcd_of, Others, 0, G),
                   fd_inf(X, L), fd_sup(X, H),
                   (   G > 1, ( (A * L - R) mod G =\= 0 ; (A * H - R) mod G =\= 0 )
                   ->  format("instance ~d: ~q~n  domains ~q~n  bounds ~q of ~q*X off the congruence modulo ~q~n",
                              [I, Vs-Steps, Doms, L..H, A, G]),
                       fail
                   ;   true
                   )
               ))
    ;   true
    ).

% The unfixed summands of a sum, a variable's coefficients summed (those
% summed to 0 left out), and the constant less the fixed terms.
merged([], [], R, Ts0, R, Ts) :- exclude(zero_coefficient, Ts0, Ts).
merged([C|Cs], [X|Xs], R0, Ts0, R, Ts) :-
    (   integer(X) -> R1 is R0 - C * X, Ts1 = Ts0
    ;   select(C0-Y, Ts0, Rest), Y == X -> C1 is C0 + C, R1 = R0, Ts1 = [C1-X|Rest]
    ;   R1 = R0, Ts1 = [C-X|Ts0]
    ),
    merged(Cs, Xs, R1, Ts1, R, Ts).

zero_coefficient(C-_) :- C =:= 0.

gcd_of(C-_, G0, G) :- G is gcd(G0, C).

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
