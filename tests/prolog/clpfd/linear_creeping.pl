% Linear systems without solutions over open or half-open domains whose
% propagators would move each other's bounds, step by step or doubling, up
% to the integer limit. Where two variables of a sum are held at a fixed
% offset (X #= Y + C) they are read as one, so the sum's terms cancel or add
% up: the system fails at once, whichever is posted first, also where the
% offset is made by a later constraint, a binding or a unification. So do
% two inequations on one sum whose bounds cross, and an equation with a
% coefficient 1 or -1 beside a constraint over its variables that is left
% with one variable once that one is taken out. Their neighbours with
% solutions keep them.
%
% The seeded part (LV_CREEPING_SEED, LV_CREEPING_INSTANCES) posts 2-5
% random linear constraints of 1-5 terms over 2-5 variables with open or
% half-open domains, a variable repeated, two unified after posting, or the
% whole posted once on a failed branch first, under the flag overflow at
% error. A system is proved to have no solution when it has none with every
% domain cut to -50..50 and its rational relaxation (disequations left out,
% a strict inequation tightened by one) has none either (Fourier-Motzkin
% elimination): it must fail, also where propagation over several sums
% moves bounds on to the integer limit by steps that no sum, or pair of
% sums over the same variables, shows (the linear constraints are then
% found to have no solution where the overflow would be raised). One that
% has a solution in the window (-4..4, -2..2 for 5 variables: enumeration)
% must not fail, and what any system leaves must give exactly its
% solutions in the window when cut to it and labeled.

:- use_module(library(lists)).
:- use_module(library(apply)).
:- ensure_loaded(outcomes).

case(offset_then_sum, x, ( R #>= 0, P #= R + 2, P #= S + R, S = 0 ), []).
case(sum_then_offset, x, ( R #>= 0, P #= S + R, P #= R + 2, S = 0 ), []).
case(offset_decides_rest, [S], ( P #= R + 2, P #= S + R ), [[2]]).
case(offset_then_sum_bound_first, x, ( S = 0, R #>= 0, P #= R + 2, P #= S + R ), []).
case(doubling, x, ( D #>= 0, A #= 2*D, A + 1 #= D ), []).
case(doubling_reversed, x, ( D #>= 0, A + 1 #= D, A #= 2*D ), []).
case(doubling_solution, [A, D], ( A #= 2*D, A + 1 #= D ), [[-2, -1]]).
case(doubling_half_open, x, ( D #=< -3, A #= 3*D, A + 4 #= D ), []).
case(doubling_half_open_holds, [A, D], ( D #=< -2, A #= 3*D, A + 4 #= D ), [[-6, -2]]).
case(offset_by_unification, x, ( D #>= 0, A #= 2*D, A + 1 #= E, E = D ), []).
case(offset_by_unification_holds, [A, D], ( A #= 2*D, A + 1 #= E, E = D ), [[-2, -1]]).
case(offset_of_partners, x, ( D #>= 1, A #= 2*D, A #= U + 1, D #= W + 1, W = U ), []).
case(offset_of_partners_holds, [U], ( A #= 2*D, A #= U + 1, D #= W + 1, W = U ), [[-1]]).
case(three_terms_cancel, x, ( X #>= 0, X + Y - Z #= 5, Z #= Y + 1, X #=< 5 ), []).
case(three_terms_left, [X], ( X + Y - Z #= 5, Z #= Y + 1 ), [[6]]).
case(inequation_cancels, x, ( X #= Y + 3, X - Y #=< 2 ), []).
case(inequation_scaled, x, ( X #= Y + 3, 2*X + Y #=< 3*Y ), []).
case(disequation_cancels, x, ( X #= Y + 3, X + Z #\= Y + Z + 3 ), []).
case(offset_after_failed_branch, [S], ( ( P #= R + 2, P #= S + R, S = 0 ; true ), P #= S + R, S = 0, R = 1 ), [[0]]).
case(offset_undone, [P, S], ( P #= S + R, ( P #= R + 2 ; P #= R + 1 ), R = 0 ), [[2, 2], [1, 1]]).
case(folded_in_findall, N, ( findall(S, ( P #= R + 2, P #= S + R ), L), length(L, N) ), [1]).
case(folded_negated, x, ( \+ ( P #= R + 2, P #= _ + R ) ), []).

% Two inequations on one sum (scaled, negated, over more variables) whose
% bounds cross fail when the second is posted; where they meet, or where the
% sum's variables are unified later, they stand.
case(crossing, N-Out, ( member(N-G, [
         1-( X #< Y, Y #< X ), 2-( S1 #>= 0, S1 + 1 #=< S2, S2 + 1 #=< S1 ),
         3-( 2*X + 3*Y #=< 4, 2*X + 3*Y #>= 5 ), 4-( X + Y + Z #< 3, X + Y + Z #> 3 ),
         5-( X - Y #> 2, 2*Y - 2*X #>= -4 ), 6-( X #>= 0, X + Y #=< -1, -X - Y #=< 0 )]),
         ( G -> Out = true ; Out = false ) ),
     [1-false, 2-false, 3-false, 4-false, 5-false, 6-false]).
case(meeting, [X, Y], ( X #=< Y, Y #=< X, X = 3 ), [[3, 3]]).
case(meeting_sum, [Z], ( X + Y + Z #=< 3, X + Y + Z #>= 3, X = 1, Y = 1 ), [[1]]).
case(crossing_labeled, [X, Y], ( X - Y #=< 1, Y - X #=< -1, [X, Y] ins 0..2, label([X, Y]) ),
     [[1, 0], [2, 1]]).
case(crossing_after_failed_branch, [X], ( ( X #< Y, Y #< X ; true ), X #< Y, Y = 2, X #> 0 ), [[1]]).

% An equation over two of a constraint's variables (or all of them) with a
% coefficient 1 or -1 takes that variable out of the constraint: what is
% left on one variable is posted too, in either order.
case(eliminated, N-Out, ( member(N-G, [
         1-( Y #=< 0, 4*X + Y #= 5, 3*X + Y #>= 5 ), 2-( X #>= 0, X + 2*Y #= 1, 2*X + 3*Y #=< -1 ),
         3-( X #>= 0, 2*X + 3*Y #=< -1, X + 2*Y #= 1 ), 4-( X + Y #\= 5, X - Y #= 1, X = 3 ),
         5-( X #>= 0, X + Y #= 5, X - Y #= 2 ), 6-( X + Y + Z #= 5, X + Y + 2*Z #= 7, Z #\= 2 )]),
         ( G -> Out = true ; Out = false ) ),
     [1-false, 2-false, 3-false, 4-false, 5-false, 6-false]).
case(eliminated_holds, [X, Y], ( 2*X + 3*Y #=< -1, X + 2*Y #= 1, fd_inf(Y, Y0), Y #=< Y0 + 1, label([X, Y]) ),
     [[-7, 4], [-5, 3]]).
case(eliminated_backtracked, [X, Y], ( ( X + 2*Y #= 1, 2*X + 3*Y #=< -1, X #>= 0 ; true ), X + Y #= 1, X = 0 ), [[0, 1]]).

% Tasks over open domains whose end is held at an offset from their start
% (E #= S + 2) beside a duration that cannot be that offset: the task's
% own sum E = S + D fails at once, where it moved the bounds to the
% integer limit with the resource propagator.
case(disjunctive_open, x,
     ( S1 #>= 0, D1 #>= 3, E1 #= S1 + 2, disjunctive([task(S1, D1, E1, 1, 1), task(_, 1, _, 1, 2)]) ), []).
case(disjunctive_one_task, x, ( S #>= 0, D #>= 3, E #= S + 2, disjunctive([task(S, D, E, 1, 1)]) ), []).
case(cumulative_open, x,
     ( S1 #>= 0, D1 #>= 3, E1 #= S1 + 2, cumulative([task(S1, D1, E1, 1, 1)], [limit(1)]) ), []).
case(cumulative_offset_later, x,
     ( S1 #>= 0, D1 #>= 3, cumulative([task(S1, D1, E1, 1, 1), task(S2, 2, _, 1, 2)], [limit(2)]), E1 #= S2 + 1,
       S2 #= S1 + 1 ), []).
case(cumulative_fits, [D1], ( S1 #>= 0, E1 #= S1 + 2, cumulative([task(S1, D1, E1, 1, 1)], [limit(1)]) ), [[2]]).

% Cycles through three or more constraints, doubling steps, sums of five
% variables, inequations made one sum by a unification after posting, and
% equations whose integer combination has no solution: the bounds creep
% towards the end of the small integers, where the linear constraints
% around the overflowing one are found to have no integer solution, and
% the query fails (it raised the overflow), under either flag.
case(creeping_without_solution, N-F, ( member(N-G, [
         1-( X #>= 0, X #< Y, Y #< Z, Z #< X ),
         2-( X #=< 0, X #> Y, Y #> Z, Z #> X ),
         3-( X #>= 0, X #< Y, Y #< Z, Z #< W, W #< V, V #< X ),
         4-( X #>= 1, Y #= 2*X, Z #= 2*Y, X #= Z - 3*Y ),
         5-( X #>= 0, X - Y #> 0, A - B #< 0, A = X, B = Y ),
         6-( [A, B, C, D, E] ins 0..sup, A #> B + C + D + E, B #> A + C + D + E ),
         7-( [A, B, C, D, E, F0] ins 0..sup, A #> B + C + D + E + F0, B #> A + C + D + E + F0 ),
         8-( X #>= 0, X #< Y, 2*Y #< Z + Y, Z #< X ),
         9-( X #>= 0, X #< Y, Y #< Z, Z #< W, W = X ),
         10-( X1 #>= 1, -X2 #> -3, X1 + 4*X2 #= 5, X1 + X2 + 4*X3 #= -2, X2 - 2*X3 - 2*X1 #= 4 ),
         11-( X #>= 0, Y #= X + 1, Z #= Y + W, W #>= 1, X #= Z + 1 )]),
         flags(G, F) ),
     [1-[false, false], 2-[false, false], 3-[false, false], 4-[false, false], 5-[false, false],
      6-[false, false], 7-[false, false], 8-[false, false], 9-[false, false], 10-[false, false],
      11-[false, false]]).
% The same on a branch that backs out, under findall/3 and \+: the state
% after the failure is the one before.
case(creeping_backtracked, [D, L, N], ( X #>= 0, ( X #< Y, Y #< Z, Z #< X ; true ), fd_dom(X, D),
     findall(Y, ( X #< Y, Y #< Z, Z #< X ), L), ( \+ ( X #< Y, Y #< Z, Z #< X ) -> N = none ; N = some ) ),
     [[0..sup, [], none]]).
case(creeping_labeled_back, [X, Y], ( [X, Y] ins 0..2, ( X #< Y, Y #< Z, Z #< X ; Z = 1 ), Z #=< X + Y,
     label([X, Y]) ), [[0, 1], [0, 2], [1, 0], [1, 1], [1, 2], [2, 0], [2, 1], [2, 2]]).
% Neighbours with solutions keep them; an overflow of a system with
% integer solutions past the small integers stays the overflow.
case(creeping_neighbours, [X, Y, Z], ( X #>= 0, X #< Y, Y #< Z, Z #> X, [X, Y, Z] ins 0..2, label([X, Y, Z]) ),
     [[0, 1, 2]]).
case(doubling_neighbour, [X, Y, Z], ( Y #= 2*X, Z #= 2*Y, X #= Z - 3*Y, X #>= 0, [X, Y, Z] ins -9..9,
     label([X, Y, Z]) ), [[0, 0, 0]]).
case(doubling_neighbour_unbounded, F, flags(( X #>= 0, Y #= 2*X, Z #= 2*Y, X #= Z - 3*Y ), F), [[true, true]]).
case(five_terms_neighbour, [DA, DC], ( [A, B, C, D, E] ins 0..sup, A #>= B + C + D + E, B #>= A + C + D + E,
     fd_dom(A, DA), fd_dom(C, DC) ), [[0..sup, 0..sup]]).
case(overflow_with_solution, F, ( N is 2^59, flags(( X #> N, _ #= 4*X ), F) ), [[representation_error(max_clpfd_integer), false]]).

% Cycles whose ratios multiply to 1 (100*Y >= 99*X + 1, 99*Z >= 100*Y,
% Z =< X: 99*Z >= 99*X + 1) move their bounds by steps of 1 or 2 that vary
% from round to round, for 2^60 rounds: they fail, under either flag, also
% where the cycle is closed by a unification, a variable is repeated, one
% of the constraints is reified on a Boolean set later, or labeling decides
% the constant.
case(creeping_ratio_without_solution, N-F, ( member(N-G, [
         1-( X #>= 0, 100*Y #>= 99*X + 1, 99*Z #>= 100*Y, Z #=< X ),
         2-( X #=< 0, 100*Y #=< 99*X - 1, 99*Z #=< 100*Y, Z #>= X ),
         3-( X #>= 0, 97*Y #>= 96*X + 1, 98*Z #>= 97*Y, 96*W #>= 98*Z, W #=< X ),
         4-( X #>= 0, 100*Y #>= 99*X + 1, 99*Z #>= 100*Y, W #=< X, W = Z ),
         5-( X #>= 0, 100*Y #>= 98*X + X + 1, 99*Z #>= 100*Y, Z #=< X ),
         6-( X #>= 0, B #<==> (100*Y #>= 99*X + 1), 99*Z #>= 100*Y, Z #=< X, B = 1 ),
         7-( X #>= 0, 100*Y - 99*X #> 0, 99*Z #>= 100*Y, 99*X - 99*Z #>= 0 )]),
         flags(G, F) ),
     [1-[false, false], 2-[false, false], 3-[false, false], 4-[false, false], 5-[false, false],
      6-[false, false], 7-[false, false]]).
% The same through abs, max or min, whose bounds on their arguments the
% proof reads (Z =< abs(Z), Z =< max(Z, W), min(Z, W) =< Z); and a doubling
% through abs that reaches the limit (it raised the overflow). Their
% neighbours keep their solutions.
case(creeping_through_extrema, N-F, ( member(N-G, [
         1-( X #>= 0, 100*Y #>= 99*X + 1, 99*Z #>= 100*Y, abs(Z) #=< X ),
         2-( X #>= 0, 100*Y #>= 99*X + 1, 99*Z #>= 100*Y, max(Z, W) #=< X ),
         3-( X #=< 0, 100*Y #=< 99*X - 1, 99*Z #=< 100*Y, min(Z, W) #>= X ),
         4-( X #>= 1, Y #= 2*X, abs(Z) #= 2*Y, X #= Z - 3*Y ),
         5-( X #>= 0, 100*Y #>= 99*X + 1, 99*Z #>= 100*Y, A #= abs(Z), A = X )]),
         flags(G, F) ),
     [1-[false, false], 2-[false, false], 3-[false, false], 4-[false, false], 5-[false, false]]).
case(extrema_neighbours, N-Out, ( member(N-G, [
         1-( X #>= 0, 100*Y #>= 99*X + 1, 99*Z #>= 100*Y, abs(Z) #=< X + 1, fd_inf(X, Out) ),
         2-( X #>= 0, Y #>= X, M #= max(X, Y), M #=< 5, fd_dom(M, Out) ),
         3-( X #>= 1, Y #= 2*X, abs(Z) #= 2*Y + X, X #= Z + 3*Y, X = 1, Out = Z ),
         4-( X #=< 0, Y #=< X, min(Y, W) #>= X, X = -3, fd_dom(W, D), Out = Y-D )]), G ),
     [1-1, 2-(0..5), 3-(-5), 4-(-3-(-3..sup))]).

case(creeping_ratio_labeled, [L], ( B in 0..1, X #>= 0, 100*Y #>= 99*X + B, 99*Z #>= 100*Y, Z #=< X,
     findall(B, labeling([down], [B]), L) ), [[[0]]]).
case(creeping_ratio_backtracked, [D, L, N], ( X #>= 0, Z #=< X, ( 100*Y #>= 99*X + 1, 99*Z #>= 100*Y ; true ),
     fd_dom(X, D), findall(Y, ( 100*Y #>= 99*X + 1, 99*Z #>= 100*Y ), L),
     ( \+ ( 100*Y #>= 99*X + 1, 99*Z #>= 100*Y ) -> N = none ; N = some ) ), [[0..sup, [], none]]).
% A neighbour whose ratios multiply to less than 1 creeps as long before
% reaching its least solution, which propagation reaches.
case(creeping_ratio_neighbour, [M], ( X #>= 0, 100*Y #>= 99*X + 1, 99*Z #>= 100*Y, 100000*X #>= 99999*Z,
     fd_inf(X, L), least_creeping_solution(0, L0), ( L =:= L0 -> M = L ; M = L-L0 ) ), [[99999]]).

% The same creeping met in a labeling step: checked there, and on to the
% least solution.
case(creeping_ratio_neighbour_labeled, [R], ( B in 0..1, X #>= 0, 100*Y #>= 99*X + B, 99*Z #>= 100*Y,
     100000*X #>= 99999*Z, findall(B-L, ( labeling([down], [B]), fd_inf(X, L) ), R) ), [[[1-99999, 0-0]]]).

% The least X >= 0 with integers Y, Z meeting the neighbour's constraints
% (Y and Z as small as X lets them be).
least_creeping_solution(X0, X) :-
    Y is (99*X0 + 100) // 100,
    Z is (100*Y + 98) // 99,
    (   100000*X0 >= 99999*Z -> X = X0 ; X1 is X0 + 1, least_creeping_solution(X1, X) ).

test(random_systems, random_systems).
test(ratio_cycles, seeded_series('ratio cycles', 'LV_CREEPING_SEED'-20261218, 'LV_RATIO_INSTANCES'-10,
                                 ratio_cycle_matches)).

random_systems :-
    env_integer('LV_CREEPING_SEED', 20261218, Seed),
    env_integer('LV_CREEPING_INSTANCES', 120, Count),
    format("creeping systems: seed ~d, ~d instances~n", [Seed, Count]),
    bb_put(seed, Seed),
    bb_put(left_to_overflow, 0),
    fd_flag(overflow, Old, error),
    (   forall(between(1, Count, I), system_matches(I)) -> R = true ; R = false ),
    fd_flag(overflow, _, Old),
    bb_get(left_to_overflow, L),
    format("creeping systems without a solution left to the overflow: ~d~n", [L]),
    R == true,
    L =:= 0.

% A system: N variables, constraints c(Terms, Rel, K) over their indices,
% bounds b(I, >= or =<, L), and a unification u(I, J) or none.
system_matches(I) :-
    random_between(2, 5, N),
    random_between(2, 5, M),
    length(Cs, M),
    maplist(random_constraint(N), Cs),
    random_between(0, N, NB),
    length(Bs, NB),
    maplist(random_bound(N), Bs),
    pick([none, none, unify], U0),
    (   U0 == unify -> random_between(1, N, A), random_between(1, N, B), U = u(A, B) ; U = none ),
    pick([plain, plain, failed_branch], How),
    check_system(I, N, Cs, Bs, U, How).

random_constraint(N, c(Ts, Rel, K)) :-
    random_between(1, 5, NT),
    length(Ts, NT),
    maplist(random_term(N), Ts),
    pick([#=, #=, #=, #=<, #<, #>=, #>, #\=], Rel),
    random_between(-5, 5, K).

random_term(N, V-C) :-
    random_between(1, N, V),
    pick([-3, -2, -1, -1, 1, 1, 2, 3], C).

random_bound(N, b(V, R, L)) :-
    random_between(1, N, V),
    pick([>=, =<], R),
    random_between(-3, 3, L).

% The outcome over the open domains against the two oracles.
check_system(I, N, Cs, Bs, U, How) :-
    length(Vs, N),
    catch(( posted(How, Vs, Cs, Bs, U) -> Out = true ; Out = false ), error(E, _), Out = error(E)),
    window(N, Lo, Hi),
    window_solutions(N, Cs, Bs, U, Lo, Hi, Window),
    (   Out == false
    ->  (   Window == [], \+ bounded_solution(N, Cs, Bs, U) -> true
        ;   report(I, 'fails with a solution', Cs, Bs, U, How, Window), fail
        )
    ;   Out = error(E)
    ->  (   \+ bounded_solution(N, Cs, Bs, U), relaxation_infeasible(N, Cs, Bs, U)
        ->  % No solution, yet the overflow: counted (and must not be),
            % and under the flag overflow at fail it fails.
            bb_get(left_to_overflow, L0), L1 is L0 + 1, bb_put(left_to_overflow, L1),
            report(I, error(E), Cs, Bs, U, How, Window),
            fd_flag(overflow, _, fail),
            catch(( posted(How, Vs, Cs, Bs, U) -> Out1 = true ; Out1 = false ), error(E1, _), Out1 = error(E1)),
            fd_flag(overflow, _, error),
            (   Out1 == false -> true ; report(I, error(E)-at_fail(Out1), Cs, Bs, U, How, Window), fail )
        ;   true
        )
    ;   residual_solutions(Vs, Lo, Hi, Cs, Bs, U, How, Got),
        (   Got == Window -> true ; report(I, got(Got), Cs, Bs, U, How, Window), fail )
    ).

report(I, What, Cs, Bs, U, How, Window) :-
    format("instance ~d (~w): ~q~n  ~q ~q ~q~n  window solutions ~q~n", [I, How, What, Cs, Bs, U, Window]).

posted(plain, Vs, Cs, Bs, U) :- post_system(Vs, Cs, Bs, U).
posted(failed_branch, Vs, Cs, Bs, U) :-
    (   copy_term(Vs, Ws), catch(post_system(Ws, Cs, Bs, U), _, true), fail ; true ),
    post_system(Vs, Cs, Bs, U).

% Bounds first, then the constraints, then the unification.
post_system(Vs, Cs, Bs, U) :-
    maplist(post_bound(Vs), Bs),
    maplist(post_constraint(Vs), Cs),
    (   U = u(A, B) -> nth1(A, Vs, X), nth1(B, Vs, Y), X = Y ; true ).

post_bound(Vs, b(I, R, L)) :-
    nth1(I, Vs, X),
    (   R == (>=) -> X #>= L ; X #=< L ).

post_constraint(Vs, c(Ts, Rel, K)) :-
    expression(Ts, Vs, E),
    G =.. [Rel, E, K],
    call(G).

expression([V-C], Vs, C*X) :- !, nth1(V, Vs, X).
expression([V-C|Ts], Vs, E + C*X) :- nth1(V, Vs, X), expression(Ts, Vs, E).

% The window enumerated: narrower for more variables.
window(N, Lo, Hi) :- ( N >= 5 -> Lo = -2, Hi = 2 ; Lo = -4, Hi = 4 ).

% The solutions left, cut to the window and labeled, in order.
residual_solutions(Vs, Lo, Hi, Cs, Bs, U, How, Got) :-
    findall(Vs, ( posted(How, Vs, Cs, Bs, U), Vs ins Lo..Hi, label(Vs) ), Got0),
    msort(Got0, Got).

% Whether some solution lies in -50..50: the domains posted first, so that
% no bound moves far.
bounded_solution(N, Cs, Bs, U) :-
    length(Vs, N),
    Vs ins -50..50,
    catch(( post_system(Vs, Cs, Bs, U), once(label(Vs)) ), error(_, _), fail),
    !.

% Every assignment of Lo..Hi to the variables that satisfies the system,
% in order.
window_solutions(N, Cs, Bs, U, Lo, Hi, Sols) :-
    length(Vs, N),
    findall(Vs, ( maplist(between(Lo, Hi), Vs), satisfies(Vs, Cs, Bs, U) ), Sols0),
    msort(Sols0, Sols).

satisfies(Vs, Cs, Bs, U) :-
    forall(member(b(I, R, L), Bs), ( nth1(I, Vs, X), ( R == (>=) -> X >= L ; X =< L ) )),
    forall(member(c(Ts, Rel, K), Cs), ( value(Ts, Vs, 0, S), compare_values(Rel, S, K) )),
    (   U = u(A, B) -> nth1(A, Vs, X), nth1(B, Vs, Y), X =:= Y ; true ).

value([], _, S, S).
value([V-C|Ts], Vs, S0, S) :- nth1(V, Vs, X), S1 is S0 + C * X, value(Ts, Vs, S1, S).

% Fourier-Motzkin over the rationals: the system as rows r(Coefficients, B)
% meaning Sum(Coefficients * Vs) =< B; every variable eliminated in turn,
% the system has no rational solution when a row 0 =< B with B < 0 is left.
relaxation_infeasible(N, Cs, Bs, U) :-
    foldl(constraint_rows(N), Cs, [], R1),
    foldl(bound_rows(N), Bs, R1, R2),
    (   U = u(A, B) -> difference_rows(N, A, B, R2, R3) ; R3 = R2 ),
    eliminate_all(N, R3, Rows),
    member(r(_, B0), Rows), B0 < 0, !.

constraint_rows(N, c(Ts, Rel, K), R0, R) :-
    coefficients(N, Ts, Row),
    negated(Row, Neg),
    NK is -K, K1 is K - 1, NK1 is -K - 1,
    (   Rel == (#=<) -> R = [r(Row, K)|R0]
    ;   Rel == (#<) -> R = [r(Row, K1)|R0]
    ;   Rel == (#>=) -> R = [r(Neg, NK)|R0]
    ;   Rel == (#>) -> R = [r(Neg, NK1)|R0]
    ;   Rel == (#=) -> R = [r(Row, K), r(Neg, NK)|R0]
    ;   R = R0
    ).

bound_rows(N, b(I, R, L), R0, [Row|R0]) :-
    (   R == (=<) -> coefficients(N, [I-1], Cs), Row = r(Cs, L)
    ;   coefficients(N, [I-(-1)], Cs), NL is -L, Row = r(Cs, NL)
    ).

difference_rows(N, A, B, R0, [r(Cs, 0), r(Ns, 0)|R0]) :-
    coefficients(N, [A-1, B-(-1)], Cs),
    negated(Cs, Ns).

coefficients(N, Ts, Row) :-
    numlist(1, N, Is),
    maplist(coefficient_of(Ts), Is, Row).

coefficient_of(Ts, I, C) :- foldl(add_coefficient(I), Ts, 0, C).
add_coefficient(I, V-C0, C1, C) :- ( V =:= I -> C is C1 + C0 ; C = C1 ).

negated(Cs, Ns) :- maplist(negation, Cs, Ns).
negation(C, D) :- D is -C.

eliminate_all(N, Rows0, Rows) :-
    numlist(1, N, Is),
    foldl(eliminate, Is, Rows0, Rows).

% Rows without variable I: those where it has coefficient 0, and each pair
% of one with a positive and one with a negative coefficient, scaled so
% that it cancels; each row divided by the greatest common divisor of its
% coefficients, its bound rounded down (which every integer solution keeps).
eliminate(I, Rows0, Rows) :-
    partition(signed(I, 1), Rows0, Pos, Rest),
    partition(signed(I, -1), Rest, Neg, Zero),
    findall(R, ( member(P, Pos), member(Q, Neg), combined(I, P, Q, R) ), New),
    append(Zero, New, Rows1),
    sort(Rows1, Rows).

signed(I, S, r(Cs, _)) :- nth1(I, Cs, C), sign(C) =:= S.

combined(I, r(Ps, PB), r(Qs, QB), r(Cs, B)) :-
    nth1(I, Ps, P), nth1(I, Qs, Q0), Q is -Q0,
    maplist(scaled_sum(Q, P), Ps, Qs, Cs0),
    B0 is Q * PB + P * QB,
    foldl(gcd_step, Cs0, 0, G1),
    (   G1 =:= 0 -> Cs = Cs0, B = B0
    ;   maplist(divided(G1), Cs0, Cs), B is B0 div G1
    ).

scaled_sum(Q, P, X, Y, Z) :- Z is Q * X + P * Y.
gcd_step(X, G0, G) :- G is gcd(G0, X).
divided(G, X, Y) :- Y is X // G.

% The seeded cycles of ratios (LV_CREEPING_SEED, LV_RATIO_INSTANCES): K
% variables in a ring R2*X2 >= R1*X1 + C1, .., A*X1 >= B*XK + CK (ratios R
% in 90..110) from X1 >= 0, or the ring mirrored from X1 =< 0, the ring
% closed on X1 directly, by a unification after posting, or posted once on
% a failed branch first; the constants sum to at least 1. Where A = R1 and
% B = RK the ratios multiply to 1: no solution (the ring's rows sum to
% 0 >= 1), and the bounds creep by steps that vary, towards the integer
% limit: it must fail under either flag. Where A = 1000*R1 and
% B = 1000*RK - 1 they multiply to a little less than 1: the least solution
% lies some 10^3 to 10^4 rounds on (past the check for creeping), and
% propagation must reach it exactly (X1's bound is the one the ring gives
% X1 = T first for T from 0 on).

ratio_cycle_matches(I) :-
    random_between(2, 4, K),
    length(Rs, K), maplist(random_between(90, 110), Rs),
    length(Cs0, K), maplist(random_between(-1, 2), Cs0),
    pick([none, some], Solution),
    pick([up, down], Way),
    pick([plain, unify, failed_branch], How),
    Rs = [R1|_], last(Rs, RK),
    sum_list(Cs0, S0), append(Front, [CK0], Cs0),
    ( S0 >= 1 -> CK = CK0 ; CK is CK0 + 1 - S0 ), append(Front, [CK], Cs),
    (   Solution == none -> A = R1, B = RK ; A is 1000 * R1, B is 1000 * RK - 1 ),
    Ring = ring(Rs, Cs, A, B),
    length(Xs, K),
    catch(( ring_posted(How, Way, Ring, Xs) -> Out = true ; Out = false ), error(E, _), Out = error(E)),
    Xs = [X1|_],
    (   Solution == none
    ->  fd_flag(overflow, Old, error),
        catch(( ring_posted(How, Way, Ring, _) -> Out1 = true ; Out1 = false ), error(E1, _), Out1 = error(E1)),
        fd_flag(overflow, _, Old),
        Expected = [false, false], Got = [Out, Out1]
    ;   ring_least(Ring, 0, T),
        ( Way == up -> Bound = T ; Bound is -T ),
        Expected = Bound,
        (   Out == true -> ( Way == up -> fd_inf(X1, Got) ; fd_sup(X1, Got) ) ; Got = Out )
    ),
    (   Got == Expected -> true
    ;   format("ratio cycle ~d (~w, ~w): ~q~n  got ~q, expected ~q~n", [I, Way, How, Ring, Got, Expected]),
        fail
    ).

ring_posted(plain, Way, Ring, Xs) :- ring_post(Way, Ring, Xs, Xs).
ring_posted(unify, Way, Ring, Xs) :-
    Xs = [X1|Rest], ring_post(Way, Ring, [W|Rest], Xs), W = X1.
ring_posted(failed_branch, Way, Ring, Xs) :-
    (   copy_term(Xs, Ys), catch(ring_post(Way, Ring, Ys, Ys), _, true), fail ; true ),
    ring_post(Way, Ring, Xs, Xs).

% The ring's links over Xs, its closing one from its last variable to the
% first of Closing (X1, or one unified with it later).
ring_post(Way, ring(Rs, Cs, A, B), Xs, [X1|_]) :-
    Xs = [Y1|_],
    ( Way == up -> Y1 #>= 0 ; Y1 #=< 0 ),
    ring_links(Way, Rs, Cs, Xs, CK, XK),
    ( Way == up -> A*X1 #>= B*XK + CK ; A*X1 #=< B*XK - CK ).

ring_links(_, [_], [C], [X], C, X).
ring_links(Way, [R, R2|Rs], [C|Cs], [X, X2|Xs], CK, XK) :-
    ( Way == up -> R2*X2 #>= R*X + C ; R2*X2 #=< R*X - C ),
    ring_links(Way, [R2|Rs], Cs, [X2|Xs], CK, XK).

% The least T >= 0 from which the ring, each variable as small as the one
% before lets it be, closes.
ring_least(ring(Rs, Cs, A, B), T0, T) :-
    ring_follow(Rs, Cs, T0, XK, CK),
    (   A * T0 >= B * XK + CK -> T = T0 ; T1 is T0 + 1, ring_least(ring(Rs, Cs, A, B), T1, T) ).

ring_follow([_], [C], X, X, C).
ring_follow([R, R2|Rs], [C|Cs], X, XK, CK) :-
    X2 is -((-(R * X + C)) div R2),
    ring_follow([R2|Rs], Cs, X2, XK, CK).
