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

% 6X + 10Y + 15Z + 7W = 100: with all four open every gcd of the others is
% 1, so a bound of X moved first finds nothing to do; W fixed to 1 then
% leaves congruences (X = 3 mod 5, Y = 0 mod 3, Z odd) that the bounds must
% meet, however W comes to be fixed: [Fixing of W, bounds of X, Y, Z].
test(divisibility_after_fixing_of_last_coprime, forall(member(Case, Cases), fixing_aligns(Case))) :-
    Cases = [ case(W, (W #>= 1, W #=< 1)),
              case(W, (W #=< 1, W #>= 1)),
              case(W, (V in 1..1, W #= V)),
              case(W, (V in 0..1, W #= V, V #\= 0)),
              case(W, W = 1) ].

fixing_aligns(case(W, Fixing)) :-
    [X, Y, Z, W] ins 0..20,
    6*X + 10*Y + 15*Z + 7*W #= 100,
    X #=< 19,
    call(Fixing),
    findall(L..H, ( member(V, [X, Y, Z]), fd_inf(V, L), fd_sup(V, H) ), Got),
    (   Got == [3..13, 0..6, 1..5] -> true
    ;   format("~q: got ~q~n", [Fixing, Got]), fail
    ).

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
