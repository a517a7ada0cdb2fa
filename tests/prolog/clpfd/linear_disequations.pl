% Disequations of four summands or more (the scalar product's incremental
% variants, 64-bit and 192-bit) against enumeration: each random instance
% posts one, then narrows bounds without fixing, unifies two of the
% variables or not, and labels; the solutions must be those enumeration
% gives. Some instances post a disequation and a binding first and
% backtrack over them; some reify the disequation with B left open until
% after the narrowing; some take their domains at an end of the small
% integers (with coefficients 1 and -1 in turn, and no unification). The
% generator is seeded; LV_CLPFD_STRESS multiplies the count (the checks:
% linear_steps.pl).

:- ensure_loaded(linear_steps).

test(disequations_match_enumeration, run_instances(400, 20261213, check)).

check(I) :-
    instance(Vs, Doms, Steps),
    labeled_as_enumerated(I, Vs, Doms, Steps, _).

% B is the last variable of a reified instance (domain 0..1).
instance(Vs, Doms, Steps) :-
    random_between(3, 5, NV),
    random(6, Where),
    base(Where, Base),
    length(Xs0, NV),
    findall(D, ( between(1, NV, _), domain(Base, D) ), XDoms),
    (   Base =:= -2 -> random_between(4, 6, NS), Signs = [1, -1, 1, -1, 2, -3]
    ;   pick([4, 6], NS), Signs = alternate
    ),
    summands(NS, Xs0, Signs, Cs, Xs),
    random(4, KWay),
    constant(KWay, Cs, Xs, Xs0, XDoms, K),
    random(3, Kind),
    (   Kind =:= 0 -> Vs = [B|Xs0], Doms = [0..1|XDoms], D0 = reif(#\=, Cs, Xs, K, B)
    ;   Vs = Xs0, Doms = XDoms, D0 = lin(#\=, Cs, Xs, K)
    ),
    narrowings(1, 2, inner, Xs0, XDoms, Ns),
    % (Near the ends, unifying two variables folds the fixed summands into
    % a constant that may pass the small integers: an overflow by design.)
    (   random(3, 0), Base =:= -2, Xs0 = [X, Y|_] -> Us = [X = Y] ; Us = [] ),
    (   Kind =:= 0 -> Tail = [B = 1] ; Tail = [] ),
    (   random(3, 0)
    ->  Xs0 = [P|_], XDoms = [PL.._|_],
        Pre = [undone(both(lin(#\=, Cs, Xs, K), P = PL))]
    ;   Pre = []
    ),
    append([Pre, [D0], Ns, Us, Tail], Steps).

% Mostly small values, sometimes at an end of the small integers.
base(0, B) :- !, B is 2^60 - 5.
base(1, B) :- !, B is -(2^60).
base(_, -2).

domain(Base, L..H) :-
    random_between(0, 2, A), random_between(2, 4, W),
    L is Base + A, H0 is L + W,
    H is min(H0, 2^60 - 1).

% Coefficients at random, or 1 and -1 in turn (near the ends of the small
% integers, where the sum must stay small).
summands(0, _, _, [], []) :- !.
summands(N, Pool, Signs, [C|Cs], [X|Xs]) :-
    pick(Pool, X),
    (   Signs == alternate -> C is 2 * (N mod 2) - 1 ; pick(Signs, C) ),
    N1 is N - 1,
    summands(N1, Pool, Signs, Cs, Xs).

% The constant: the sum at a point of the domains (so that the disequation
% takes something out) or a small random one; a sum past the small
% integers is replaced by 0.
constant(0, _, _, _, _, K) :- !, random_between(-3, 3, K).
constant(_, Cs, Xs, Pool, Doms, K) :-
    copy_term(Pool-Xs, Point-Ys),
    point(Point, Doms),
    sum_of(Cs, Ys, 0, K0),
    (   K0 >= -(2^60), K0 < 2^60 -> K = K0 ; K = 0 ).
