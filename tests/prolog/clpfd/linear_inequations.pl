% Inequations (=<, <, >=, >) of four summands or more (the scalar product's
% incremental variants, 64-bit and 192-bit) against enumeration. Each random
% instance posts one, plain or reified by a B that is 1 or 0 before the
% post (the daemons then wake on one bound of each summand) or open until
% the end, then narrows bounds without fixing, unifies two of the
% variables or not, and labels: the solutions must be those enumeration
% gives. Where the summands are distinct variables and nothing is unified,
% the bounds left after the narrowings must be those of the solutions (one
% inequation over intervals is bounds consistent exactly then). Some
% instances post the inequation and a binding first and backtrack over
% them; some take their domains at an end of the small integers. The
% generator is seeded; LV_CLPFD_STRESS multiplies the count (the checks:
% linear_steps.pl). Equations of as many summands go through the same
% instances, their solutions checked (bounds propagation need not leave the
% solutions' bounds there). Other instances of every relation narrow
% further, with choicepoints between the narrowings (a summand's terms
% change several times between two choicepoints, and backtracking brings
% back each choicepoint's).

:- ensure_loaded(linear_steps).

test(inequations_match_enumeration, run_instances(2000, 20261214, check)).
test(equations_match_enumeration, run_instances(1000, 20261213, check_equation)).
test(split_steps_match_enumeration, run_instances(600, 20261215, check_split)).

% An inequation of many summands whose every run prunes most of them at
% once: the records a run read are exported in heap order (through a mask
% of places up to 64 summands, a sort past that). After each narrowing,
% and after one undone by backtracking, every summand's maximum is the one
% the others' minima leave it.
test(many_summands_pruned_at_once, forall(member(N, [8, 63, 64, 65, 90]), many_summands(N))).

many_summands(N) :-
    numlist(1, N, Is),
    findall(A, ( member(I, Is), A is I mod 5 + 1 ), As),
    length(Xs, N),
    Xs ins 0..9,
    scalar_product(As, Xs, #=<, 12),
    maxima_left(As, Xs, 12),
    Xs = [X1, X2, X3|_],
    X1 #>= 1,
    maxima_left(As, Xs, 12),
    \+ \+ ( X3 #>= 2, maxima_left(As, Xs, 12) ),
    maxima_left(As, Xs, 12),
    X2 #>= 2,
    maxima_left(As, Xs, 12).

maxima_left(As, Xs, C) :-
    foldl(add_least, As, Xs, 0, Least),
    Slack is C - Least,
    forall(nth1(K, Xs, X),
           ( nth1(K, As, A), fd_inf(X, L), fd_sup(X, H),
             E is min(9, L + Slack // A),
             (   H =:= E -> true
             ;   length(Xs, N), format("~w summands, summand ~w: maximum ~w, expected ~w~n", [N, K, H, E]), fail
             ) )).

add_least(A, X, S0, S) :- fd_inf(X, L), S is S0 + A * L.

check(I) :-
    instance([#=<, #<, #>=, #>], Vs, Doms, Steps, Xs, Exact),
    labeled_as_enumerated(I, Vs, Doms, Steps, Expected),
    (   Exact == yes -> check_bounds(I, Vs, Doms, Steps, Xs, Expected) ; true ).

% The bounds of each summand after propagation against those of the
% solutions (none: the posts fail).
check_bounds(I, Vs, Doms, Steps, Xs, Solutions) :-
    copy_term(Vs-Steps-Xs, Ws-Steps1-Ys),
    (   post_domains(Ws, Doms), post_steps(Steps1)
    ->  findall(L..H, ( member(Y, Ys), fd_inf(Y, L), fd_sup(Y, H) ), Got)
    ;   Got = failed
    ),
    (   Solutions == []
    ->  Expected = failed
    ;   findall(L..H, ( member(Y, Xs), projection(Y, Vs, Solutions, L, H) ), Expected)
    ),
    (   Got == failed, Expected \== failed
    ->  report(I, Vs, Doms, Steps, Got, Expected)
    ;   Expected == failed
    ->  true  % bounds consistency need not find that no solution is left
    ;   Got == Expected
    ->  true
    ;   report(I, Vs, Doms, Steps, Got, Expected)
    ).

report(I, Vs, Doms, Steps, Got, Expected) :-
    format("instance ~d (bounds): ~q~n  domains ~q~n  got      ~q~n  expected ~q~n", [I, Vs-Steps, Doms, Got, Expected]),
    fail.

projection(Y, Vs, Solutions, L, H) :-
    nth0(Index, Vs, V), V == Y, !,
    findall(X, ( member(S, Solutions), nth0(Index, S, X) ), Values),
    min_list(Values, L), max_list(Values, H).

check_equation(I) :-
    instance([#=], Vs, Doms, Steps, _, _),
    labeled_as_enumerated(I, Vs, Doms, Steps, _).

check_split(I) :-
    instance([#=<, #<, #>=, #>, #=, #\=], Vs, Doms, Steps0, _, _),
    narrowings(2, 5, any, Vs, Doms, Ns),
    append(Before, [D|After], Steps0), ( D = lin(_, _, _, _) ; D = reif(_, _, _, _, _) ), !,
    append(After, Ns, Rest0),
    split_steps(Rest0, Vs, Doms, Rest),
    append(Before, [D|Rest], Steps),
    labeled_as_enumerated(I, Vs, Doms, Steps, _).

% Before each step after the post, at random, a split of a variable
% between two values of its domain.
split_steps([], _, _, []).
split_steps([S|Ss], Vs, Doms, Steps) :-
    (   random(2, 0)
    ->  length(Vs, N), random(N, J), nth0(J, Vs, X), nth0(J, Doms, L..H),
        H1 is H - 1, random_between(L, H1, K), Steps = [split(X, K), S|Steps1]
    ;   Steps = [S|Steps1]
    ),
    split_steps(Ss, Vs, Doms, Steps1).

% An instance of a relation of Rs. Vs holds B first in a reified instance
% (domain 0..1); Xs the summands' variables; Exact is yes where the bounds
% are checked too.
instance(Rs, Vs, Doms, Steps, Xs, Exact) :-
    random_between(4, 5, NV),
    random(6, Where),
    base(Where, Base),
    length(Xs0, NV),
    findall(D, ( between(1, NV, _), domain(Base, D) ), XDoms),
    (   Base =:= -2 -> Signs = [1, -1, 1, -1, 2, -3, 3] ; Signs = alternate ),
    random(2, Distinct),
    (   Distinct =:= 1 -> NS = NV ; pick([4, 6], NS) ),
    summands(Distinct, NS, Xs0, Signs, Cs, Xs),
    pick(Rs, R),
    constant(Cs, Xs, Xs0, XDoms, K),
    random(4, Kind),
    (   Kind =:= 0 -> Vs = [B|Xs0], Doms = [0..1|XDoms], D0 = reif(R, Cs, Xs, K, B), Tail = [B = 1]
    ;   Kind =:= 1 -> pick([0, 1], B), Vs = Xs0, Doms = XDoms, D0 = reif(R, Cs, Xs, K, B), Tail = []
    ;   Vs = Xs0, Doms = XDoms, D0 = lin(R, Cs, Xs, K), Tail = []
    ),
    narrowings(1, 3, inner, Xs0, XDoms, Ns),
    (   random(3, 0), Base =:= -2, Xs0 = [X, Y|_] -> Us = [X = Y] ; Us = [] ),
    (   random(3, 0)
    ->  Xs0 = [P|_], XDoms = [PL.._|_],
        Pre = [undone(both(lin(R, Cs, Xs, K), P = PL))]
    ;   Pre = []
    ),
    append([Pre, [D0], Ns, Us, Tail], Steps),
    (   Distinct =:= 1, Us == [], Kind =\= 0 -> Exact = yes ; Exact = no ).

% Mostly small values, sometimes at an end of the small integers.
base(0, B) :- !, B is 2^60 - 5.
base(1, B) :- !, B is -(2^60).
base(_, -2).

domain(Base, L..H) :-
    random_between(0, 2, A), random_between(2, 4, W),
    L is Base + A, H0 is L + W,
    H is min(H0, 2^60 - 1).

% Each variable once in a random order, or picked with repeats; the
% coefficients at random, or 1 and -1 in turn (near the ends of the small
% integers, where the sum must stay small).
summands(Distinct, N, Pool, Signs, Cs, Xs) :-
    (   Distinct =:= 1 -> shuffle(Pool, Xs) ; picks(N, Pool, Xs) ),
    coefficients(N, Signs, Cs).

shuffle([], []) :- !.
shuffle(L, [X|Xs]) :- length(L, N), random(N, I), nth0(I, L, X, Rest), shuffle(Rest, Xs).

picks(0, _, []) :- !.
picks(N, Pool, [X|Xs]) :- pick(Pool, X), N1 is N - 1, picks(N1, Pool, Xs).

coefficients(0, _, []) :- !.
coefficients(N, Signs, [C|Cs]) :-
    (   Signs == alternate -> C is 2 * (N mod 2) - 1 ; pick(Signs, C) ),
    N1 is N - 1,
    coefficients(N1, Signs, Cs).

% The constant: the sum at a point of the domains moved by -2..2, so that
% the inequation takes something out; a sum at or past an end of the small
% integers is replaced by 0 (a strict relation moves it by one).
constant(Cs, Xs, Pool, Doms, K) :-
    copy_term(Pool-Xs, Point-Ys),
    point(Point, Doms),
    sum_of(Cs, Ys, 0, K0),
    random_between(-2, 2, Shift),
    K1 is K0 + Shift,
    (   K1 > -(2^60), K1 < 2^60 - 1 -> K = K1 ; K = 0 ).
