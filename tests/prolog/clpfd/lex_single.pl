% The order of vectors whose places hold two variables at a fixed offset
% from each other (X #= Y + K, a coreference): that place compares the
% same way in every solution, which decides the order there, as X #=< Y
% decides it, over any domains and whichever is posted first. Cases as a
% table, and seeded random problems whose solutions through labeling must
% equal those of enumerating the domains.

% Each way of ordering X before Y, and K in X #= Y + K, posted after the
% order and before it, over unbounded, half-bounded and bounded domains:
% the order holds only for K < 0 (strict or not), when the order itself is
% left out of the residual goals (its place decided).
test(offset_table, forall(offset_case(Order, Domain, K, When), offset_holds(Order, Domain, K, When))).
% Seeded random problems (below).
test(random_offsets, random_offsets(300)).

offset_case(Order, Domain, K, When) :-
    member(Order, [lex, lex_op, lex_strict, chain, chain_down, long, long_strict, keysort, sorting]),
    member(Domain, [none, x_from_0, y_to_0, x_to_limit, both_0_5]),
    member(K, [-2, -1, 1, 3]),
    member(When, [before, after]).

offset_holds(Order, Domain, K, When) :-
    catch(findall(Gs, offset_instance(Order, Domain, K, When, Gs), Answers), _, Answers = raised),
    (   K < 0 -> Answers = [Residual], \+ ( member(G, Residual), order_goal(G) )
    ;   Answers == []
    ),
    !.
offset_holds(Order, Domain, K, When) :-
    format("  offset_table: ~q ~q ~q ~q~n", [Order, Domain, K, When]),
    fail.

offset_instance(Order, Domain, K, When, Gs) :-
    domain(Domain, X, Y),
    (   When == before -> X #= Y + K, order(Order, X, Y)
    ;   order(Order, X, Y), X #= Y + K
    ),
    copy_term([X, Y], _, Gs).

domain(none, _, _).
domain(x_from_0, X, _) :- X #>= 0.
domain(y_to_0, _, Y) :- Y #=< 0.
domain(x_to_limit, X, _) :- X #>= 1152921504606846970.
domain(both_0_5, X, Y) :- [X, Y] ins 0..5.

order(lex, X, Y) :- lex_chain([[X], [Y]]).
order(lex_op, X, Y) :- lex_chain([[X], [Y]], [op(#=<)]).
order(lex_strict, X, Y) :- lex_chain([[X], [Y]], [op(#<)]).
order(chain, X, Y) :- chain([X, Y], #=<).
order(chain_down, X, Y) :- chain([Y, X], #>=).
% Every other column fixed equal.
order(long, X, Y) :- lex_chain([[1, X, 4], [1, Y, 3]]).
order(long_strict, X, Y) :- lex_chain([[1, X], [1, Y]], [op(#<)]).
% Fixed places: the tuples' neighbours are posted as orders of their keys.
order(keysort, X, Y) :- keysorting([[X, 1], [Y, 2]], _, [permutation([1, 2])]).
order(sorting, X, Y) :- sorting([X, Y], [1, 2], _).

order_goal(G) :- functor(G, F, _), memberchk(F, [lex_chain, chain, keysorting, sorting]).

% The faults as they were found: answered yes with the order in the
% residual goals, or a representation error where X #=< Y fails.
case(one_after, x, ( lex_chain([[X], [Y]]), X #= Y + 1 ), []).
case(one_before, x, ( X #= Y + 1, lex_chain([[X], [Y]]) ), []).
case(one_half_bounded, x, ( X #>= 0, lex_chain([[X], [Y]]), X #= Y + 1 ), []).
case(one_comparison, x, ( X #=< Y, X #= Y + 1 ), []).
case(one_holds, Gs, ( lex_chain([[X], [Y]]), X #= Y - 1, copy_term([X, Y], [A, B], Gs) ), [[A #= B - 1]]).
case(one_strict_equal, x, ( lex_chain([[X], [Y]], [op(#<)]), X #= Y + 0 ), []).
% The places before the decided one still order the vectors: strictly
% where the decided place has X > Y.
case(prefix_strict, [A, B], ( [A, B] ins 0..2, lex_chain([[A, X], [B, Y]]), X #= Y + 1, label([A, B]) ),
     [[0, 1], [0, 2], [1, 2]]).
case(prefix_loose, [A, B], ( [A, B] ins 0..2, lex_chain([[A, X], [B, Y]], [op(#<)]), X #= Y - 1, A #>= B,
     label([A, B]) ),
     [[0, 0], [1, 1], [2, 2]]).
case(prefix_residual, Gs, ( lex_chain([[A, X], [B, Y]]), X #= Y + 1, copy_term([A, B, X, Y], [A1, B1, X1, Y1], Gs) ),
     [[lex_chain([[A1, X1], [B1, Y1]]), X1 #= Y1 + 1]]).
% The other columns made equal after the offset.
case(prefix_unified, x, ( lex_chain([[A, X, 5], [B, Y, 6]]), X #= Y + 1, A = B ), []).
case(prefix_bound, x, ( lex_chain([[A, X, 5], [B, Y, 6]]), X #= Y + 1, A = 1, B = 1 ), []).
case(prefix_bound_holds, x, ( lex_chain([[A, X, 5], [B, Y, 4]]), X #= Y - 1, A = 1, B = 1 ), [x]).
% The offset made by unifying variables held at offsets from others.
case(alias_after, x, ( X #= P + 1, Y #= Q + 2, lex_chain([[X], [Y]]), P = Q ), [x]).
case(alias_after_fails, x, ( X #= P + 2, Y #= Q + 1, lex_chain([[X], [Y]]), P = Q ), []).
case(alias_through, x, ( lex_chain([[X], [Y]]), Y #= Z + 1, Z #= X - 2 ), []).
case(alias_copies, x, ( lex_chain([[X, X], [Y, _]]), Y #= X - 1 ), []).
% A chain of three: each neighbouring pair decided at its place; X and Z,
% not neighbours, left to the bounds.
case(chain_neighbours, x, ( lex_chain([[X], [Y], [_]]), Y #= X - 1 ), []).
case(chain_last, x, ( lex_chain([[_], [Y], [Z]]), Z #= Y - 1 ), []).
case(chain_labels, [X, Y, Z], ( [X, Y, Z] ins 0..3, lex_chain([[X], [Y], [Z]]), Z #= X + 1, label([X, Y, Z]) ),
     [[0, 0, 1], [0, 1, 1], [1, 1, 2], [1, 2, 2], [2, 2, 3], [2, 3, 3]]).
% Backtracking: the order stays after a branch that failed on it, and the
% offset goes with its branch.
case(branches, K, ( lex_chain([[X], [Y]]), member(K, [1, -1, 2, -2, 0]), X #= Y + K ), [-1, -2, 0]).
case(branch_undone, [X, Y], ( [X, Y] ins 0..1, lex_chain([[X], [Y]], [op(#<)]), ( X #= Y + 1 ; true ), label([X, Y]) ),
     [[0, 1]]).
% The end of the small integers: still a failure, no representation error.
case(limit_strict, x, lex_chain([[_], [-1152921504606846976]], [op(#<)]), []).
case(limit_offset, x, ( X #>= 1152921504606846974, lex_chain([[X], [Y]]), Y #= X - 1 ), []).
case(limit_holds, x, ( X #>= 1152921504606846974, lex_chain([[X], [Y]], [op(#<)]), Y #= X + 1 ), [x]).
% Side conditions keep their chain whole; bounded domains end the order.
case(sides_bounded, x, ( [X, Y] ins 0..9, lex_chain([[X], [Y]], [increasing]), X #= Y + 1 ), []).

% Seeded random problems: C vectors of E places from a pool of variables
% (a variable in several places) and integers, offsets X #= Y + K between
% pool variables (K = 0 unifies them) posted before the order, after it, or some of each, all
% domains -2..2; the solutions by labeling equal those by enumeration.
random_offsets(N) :-
    bb_put(seed, 4242),
    random_offsets(N, 0, F),
    F =:= 0.

random_offsets(0, F, F) :- !.
random_offsets(N, F0, F) :-
    random_problem(P),
    (   problem_agrees(P) -> F1 = F0 ; F1 is F0 + 1, format("  random_offsets: ~q~n", [P]) ),
    N1 is N - 1,
    random_offsets(N1, F1, F).

random_problem(p(Pool, Vectors, Op, Before, After)) :-
    random_between(2, 4, NV),
    length(Pool, NV),
    random_between(2, 3, C),
    random_between(1, 3, E),
    length(Vectors, C),
    maplist(random_vector(E, Pool), Vectors),
    pick([#=<, #<], Op),
    random_between(0, 2, NO),
    length(Offsets, NO),
    maplist(random_offset(Pool), Offsets),
    random_split(Offsets, Before, After).

random_vector(E, Pool, V) :- length(V, E), maplist(random_place(Pool), V).

random_place(Pool, X) :-
    random(4, R),
    (   R =:= 0 -> random_between(-2, 2, X) ; pick(Pool, X) ).

random_offset(Pool, off(I, J, K)) :-
    length(Pool, NV),
    random_between(1, NV, I),
    random_between(1, NV, J0),
    (   J0 =:= I -> J is I mod NV + 1 ; J = J0 ),
    random_between(-2, 2, K).

random_split([], [], []).
random_split([O|Os], B, A) :-
    random(2, R),
    (   R =:= 0 -> B = [O|B1], A = A1 ; B = B1, A = [O|A1] ),
    random_split(Os, B1, A1).

problem_agrees(P) :-
    copy_term(P, p(Pool, Vectors, Op, Before, After)),
    findall(Pool, ( Pool ins -2..2, offsets(Before, Pool), lex_chain(Vectors, [op(Op)]), offsets(After, Pool),
                    label(Pool) ), Got),
    copy_term(P, p(Pool1, Vectors1, Op1, Before1, After1)),
    findall(Pool1, ( enumerate(Pool1), offsets_hold(Before1, Pool1), offsets_hold(After1, Pool1),
                     ordered(Vectors1, Op1) ), Expected),
    msort(Got, G), msort(Expected, G).

offsets([], _).
offsets([off(I, J, K)|Os], Pool) :- nth1(I, Pool, X), nth1(J, Pool, Y), X #= Y + K, offsets(Os, Pool).

offsets_hold([], _).
offsets_hold([off(I, J, K)|Os], Pool) :- nth1(I, Pool, X), nth1(J, Pool, Y), X =:= Y + K, offsets_hold(Os, Pool).

enumerate([]).
enumerate([X|Xs]) :- between(-2, 2, X), enumerate(Xs).

ordered([_], _) :- !.
ordered([V, W|Vs], Op) :-
    compare(O, V, W),
    (   Op == (#<) -> O == (<) ; O \== (>) ),
    ordered([W|Vs], Op).
