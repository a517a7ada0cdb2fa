% Disequations of three and four summands with a constant right-hand
% side, whose daemons only count the open summands (at the wake-up, as
% the variable is fixed) and queue the propagator when fewer than two are
% left; against enumeration. Each random instance posts two to four of
% them over one pool of three to five variables (a variable may stand in
% two summands of one), so that several count at one fixing and one may
% be queued while another counts; then narrows, maybe unifies two
% variables, maybe fixes one under a choicepoint, and labels. Some post
% one and fix a variable first and backtrack over both. The generator is
% seeded; LV_CLPFD_STRESS multiplies the count (the checks:
% linear_steps.pl).

:- ensure_loaded(linear_steps).

test(counted_disequations_match_enumeration, run_instances(600, 20261218, check)).

% Counting after the fixings of a failed branch: the second labeling of
% each goal starts from the state the first one backed out of.
test(counted_after_failed_branch,
     ( findall([A, B, C, D], ( member(A, [0, 1, 2, 3]), member(B, [0, 1, 2, 3]), member(C, [0, 1, 2, 3]),
                               member(D, [0, 1, 2, 3]), A + B - C - D =\= 0, A + 2*B + C =\= 4, B + B - D =\= 1 ),
               Expected),
       Xs = [X, Y, Z, W], Xs ins 0..3,
       X + Y - Z - W #\= 0, X + 2*Y + Z #\= 4, Y + Y - W #\= 1,
       \+ ( X = 0, Y = 0, label([Z, W]), fail ),
       findall(Xs, label(Xs), Got),
       Got == Expected )).

% The last open summand loses its value when the one before it is fixed,
% by unification from Prolog or by another constraint, with the variables
% of the summands unified after posting in some rows: [Goal, Domain of the
% last variable after it].
test(counted_last_value, forall(member(Case, Cases), last_value(Case))) :-
    Cases = [ case([A, B, C], (A + B + C #\= 5, A = 1, B = 2), C, [0, 1, 3]),
              case([A, B, C], (A - B + C #\= 0, A = B, A = 2), C, [1, 2, 3]),
              case([A, B, C, D], (A + B - C + D #\= 2, A = C, B = 1, A = 0), D, [0, 2, 3]),
              case([A, B, C], (A + B + C #\= 4, B #= A, A = 1), C, [0, 1, 3]),
              case([A, B, C, D], (A + 2*B + C - D #\= 3, B = C, A = 0, B = 1), D, [1, 2, 3]) ].

last_value(case(Vs, Goal, Last, Expected)) :-
    Vs ins 0..3,
    call(Goal),
    fd_dom(Last, Dom),
    findall(V, ( member(V, [0, 1, 2, 3]), V in Dom ), Got),
    (   Got == Expected -> true
    ;   format("~q: got ~q, expected ~q~n", [Goal, Got, Expected]), fail
    ).

own_pool(Vs, Vs-D, D).

check(I) :-
    instance(Vs, Doms, Steps),
    labeled_as_enumerated(I, Vs, Doms, Steps, _).

instance(Vs, Doms, Steps) :-
    random_between(3, 5, NV),
    length(Vs, NV),
    findall(L..H, ( between(1, NV, _), random_between(-1, 1, L), random_between(2, 4, W), H is L + W ), Doms),
    random_between(2, 4, NC),
    % (Each disequation copied out of findall/3 with the pool, which is
    % then unified with the pool itself.)
    findall(Vs-lin(#\=, Cs, Xs, K), ( between(1, NC, _), disequation(Vs, Doms, Cs, Xs, K) ), Pairs),
    maplist(own_pool(Vs), Pairs, Ds),
    narrowings(0, 2, inner, Vs, Doms, Ns),
    (   random(3, 0), Vs = [X, Y|_] -> Us = [X = Y] ; Us = [] ),
    (   random(3, 0), last(Vs, Z), last(Doms, ZL.._) -> Fs = [split(Z, ZL)] ; Fs = [] ),
    (   random(4, 0), Ds = [D|_], Vs = [P|_], Doms = [PL.._|_] -> Pre = [undone(both(D, P = PL))] ; Pre = [] ),
    append([Pre, Ds, Ns, Us, Fs], Steps).

% Three or four summands of small coefficients, over different variables
% of the pool while it has enough, one of them sometimes repeated; the
% constant a sum at a point of the domains (so that the disequation takes
% something out) or a small random one.
disequation(Vs, Doms, Cs, Xs, K) :-
    random_between(3, 4, NS),
    shuffled(Vs, Sh),
    length(Xs0, NS),
    summand_variables(Xs0, Sh, Vs),
    (   random(4, 0) -> append(Front, [_], Xs0), pick(Vs, R), append(Front, [R], Xs) ; Xs = Xs0 ),
    length(Cs, NS),
    maplist(pick([1, -1, 2, -2, 3]), Cs),
    (   random(3, 0)
    ->  random_between(-3, 3, K)
    ;   copy_term(Vs-Xs, Point-Ys), point(Point, Doms), sum_of(Cs, Ys, 0, K)
    ).

% The variables of the summands: those of Sh in order, then any of the pool.
summand_variables([], _, _).
summand_variables([X|Xs], Sh, Vs) :-
    (   Sh = [X|Sh1] -> true ; pick(Vs, X), Sh1 = [] ),
    summand_variables(Xs, Sh1, Vs).

shuffled([], []).
shuffled([Y|Ys], [X|Xs]) :- L = [Y|Ys], pick(L, X), without(L, X, R), shuffled(R, Xs).

without([Y|Ys], X, R) :- ( Y == X -> R = Ys ; R = [Y|R1], without(Ys, X, R1) ).
