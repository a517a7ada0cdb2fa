% Constraints between two domain variables that are then unified: each
% constraint that named both must behave as if it had been posted with the
% variable repeated (fail, prune and show its residual goal the same way),
% and the others go on working on the merged variable.

:- use_module(library(system), [getenv/2]).

% The answers of the unifications (swipl's library gives the same).
case(diseq_unified, x, ( X #\= Y, X = Y ), []).
case(less_unified, x, ( X #< Y, X = Y ), []).
case(less_eq_unified, X, ( X #=< Y, X = Y, X in 1..2, label([X]) ), [1, 2]).
case(sum_unified, x, ( [X, Y, Z] ins 1..3, X + Y #= Z, X = Y, Z = 3 ), []).
case(sum_unified_prunes, [D, E], ( [X, Y, Z] ins 1..3, X + Y #= Z, X = Y, fd_dom(X, D), fd_dom(Z, E) ),
     [[1..1, 2..2]]).
case(product_unified, x, ( X in 0..9, Y in 0..9, X * Y #= 7, X = Y ), []).
case(product_square, D, ( X in -5..9, Y in -5..9, X * Y #= 9, X = Y, fd_dom(X, D) ), [-3\/3]).
case(all_different_unified, x, ( all_different([X, Y, _]), X = Y ), []).
case(all_distinct_unified, x, ( all_distinct([X, Y, _]), X = Y ), []).
case(zcompare_unified, O, ( zcompare(O, X, Y), X = Y ), [=]).
case(reified_equal_unified, B, ( [X, Y] ins 0..5, B #<==> (X #= Y), X = Y ), [1]).
case(reified_less_unified, B, ( [X, Y] ins 0..5, B #<==> (X #< Y), X = Y ), [0]).
case(element_unified, [I, V], ( element(I, [3, 1, 3], V), I = V, label([I]) ), [[3, 3]]).
case(table_unified, X, ( table([[X, Y]], [[1, 2], [2, 2], [3, 1]]), X = Y ), [2]).
case(sum_list_unified, D, ( [X, Y, Z] ins 0..4, sum([X, Y, Z], #=, 7), X = Y, Z = 3, fd_dom(X, D) ), [2..2]).
case(abs_unified, x, ( [X, Y] ins 0..3, abs(X - Y) #= 1, X = Y ), []).
% 0/1 variables: clauses of two literals and sums of literals.
case(or_unified, X, ( X #\/ Y, X = Y ), [1]).
case(nand_unified, X, ( #\ X #\/ #\ Y, X = Y ), [0]).
case(xor_unified, x, ( X #\ Y, X = Y ), []).
case(implication_unified, X, ( X #==> Y, X = Y, label([X]) ), [0, 1]).
case(literal_sum_unified, [X, Z], ( [X, Y, Z] ins 0..1, X + Y + Z #\= 2, X = Y, Z = 0 ), [[0, 0]]).
case(literal_sum_retried, Z, ( [X, Y, Z] ins 0..1, X + Y + Z #\= 2, ( X = Y, fail ; true ), X = 1, Y = 1 ), [1]).
case(literal_sum_residual, Gs, ( [X, Y, Z] ins 0..1, X + Y + Z #\= 2, X = Y, copy_term([X, Z], [a, c], Gs0),
     msort(Gs0, Gs) ), [Gs]) :-
    msort([a in 0..1, a + a + c #\= 2, c in 0..1], Gs).
% Through chains of unifications and unifications made the other way.
case(chain_unified, x, ( X #\= Y, Y = Z, X = Z ), []).
case(chain_unified_reversed, x, ( X #\= Y, Z = Y, Z = X ), []).
case(three_unified, x, ( all_different([_, Y, Z]), Y = Z ), []).
% A clause, a sum and a chain of orders over variables unified one by one:
% each step posts the constraint again over the merged variable.
case(clause_chain_residual, Gs, ( Xs = [A, B, C, D, E], Xs ins 0..1, A #\/ B #\/ C #\/ D #\/ E, A = B, B = C, C = D,
     copy_term([A, E], [a, e], Gs0), msort(Gs0, Gs) ), [Gs]) :-
    msort([a in 0..1, a #\/ e, e in 0..1], Gs).
case(clause_chain_forced, Xs, ( Xs = [A, B, C, D, E], Xs ins 0..1, A #\/ B #\/ C #\/ D #\/ E, A = B, B = C, C = D,
     E = 0 ), [[1, 1, 1, 1, 0]]).
case(clause_chain_retried, Xs, ( Xs = [A, B, C, D], Xs ins 0..1, A #\/ B #\/ C #\/ D, ( A = B ; A = C ),
     ( B = C ; C = D ), D = 0, label(Xs) ), [[1, 1, 1, 0], [1, 1, 0, 0], [1, 1, 1, 0], [0, 1, 0, 0]]).
case(sum_chain_residual, Gs, ( Xs = [A, B, C, D, E], Xs ins 0..1, sum(Xs, #>=, 1), A = B, B = C, C = D,
     copy_term([A, E], [a, e], Gs0), msort(Gs0, Gs) ), [Gs]) :-
    msort([a in 0..1, sum([a, a, a, a, e], #>=, 1), e in 0..1], Gs).
case(order_chain_residual, Gs, ( Xs = [A, B, C, D], Xs ins 0..9, A #< B + 2, B #< C + 2, C #< D + 2, A #\= 3, D #\= 5,
     A #= B, B #= C, copy_term([A, D], [a, d], Gs0), msort(Gs0, Gs) ), [Gs]) :-
    msort([a in 0..2\/4..9, a #=< d + 1, d in 0..4\/6..9], Gs).
% Constraints on only one of the two keep working on the merged variable.
case(others_kept, [X, Y, Z], ( X in 0..3, X #\= Z, Z = 2, X #> 0, X = Y, X #< 3 ), [[1, 1, 2]]).
case(others_kept_label, [X, Z], ( [X, Y, Z] ins 0..2, X #< Z, Y #\= 1, X = Y, label([X, Z]) ),
     [[0, 1], [0, 2]]).
% Undone by backtracking: the constraints the unification retired work
% again, and a second unification merges them once more.
case(backtracked_unification, [X, Y], ( [X, Y] ins 0..1, X #\= Y, ( X = Y ; true ), label([X, Y]) ),
     [[0, 1], [1, 0]]).
case(second_attempt, x, ( [X, Y, Z] ins 0..2, all_different([X, Y, Z]), ( X = Y, fail ; true ), X = Y ), []).
case(second_attempt_sum, [X, Z], ( [X, Y, Z] ins 0..3, X + Y #= Z, ( X = Y, Z = 1 ; true ), X = Y,
     label([X, Z]) ), [[0, 0], [1, 2]]).
% The residual goals: the constraint as if posted with the variable
% repeated, once.
case(residual_sum, Gs, ( [X, Y, Z] ins 0..9, X + Y #= Z, X = Y, copy_term([X, Z], [A, C], Gs0), A = a, C = c,
     sort(Gs0, Gs) ), [Gs]) :-
    sort([a + a #= c, a in 0..4, c in 0..8], Gs).
case(residual_kept, Gs, ( [X, Y, Z] ins 0..9, X #< Z, X = Y, copy_term([X, Z], [A, C], Gs), A = a, C = c ),
     [[a in 0..8, a #=< c - 1, c in 1..9]]).
% Every variable of a constraint unified with another domain variable: the
% constraint is still shown, and counted by fd_degree/2.
case(residual_all_unified, Gs, ( X in 1..5, Y in 1..5, A #\= B, A = X, B = Y, copy_term([A, B], [a, b], Gs) ),
     [[a in 1..5, a #\= b, b in 1..5]]).
case(residual_all_unified_global, Gs, ( [X, Y] ins 1..5, all_different([A, B]), A #< B, [X, Y] = [A, B],
     copy_term([A, B], [a, b], Gs) ), [[a in 1..4, all_different([a, b]), a #=< b - 1, b in 2..5]]).
case(residual_all_unified_tasks, N, ( [X, Y] ins 1..5, cumulative([task(A, 2, _, 1, 1), task(B, 2, _, 1, 2)], [limit(1)]),
     A = X, B = Y, copy_term([A, B], _, Gs), findall(G, ( member(G, Gs), G = cumulative(_, _) ), Cs),
     length(Cs, N) ), [1]).
case(degree_all_unified, [D, E], ( [X, Y] ins 1..5, A #\= B, A #< B + 3, A = X, B = Y, fd_degree(A, D),
     fd_degree(X, E) ), [[2, 2]]).
case(degree_coreference, D, ( X #= _ + 2, X #\= _, fd_degree(X, D) ), [2]).
% Unbounded operands: the constraint posted again with the variable repeated
% ends what its two operands would have run on for ever (X // X is 1), and a
% merged variable left with one value is bound.
case(quotient_unified_unbounded, x, ( abs(Y) #< Q, Q #= X // Y, X = Y ), []).
case(quotient_unified_nested, x, ( abs(Y) #< X // Y, X = Y ), []).
case(merged_variable_bound, C, ( A in 2..5, B in -1..1, C in 2..3, D in 1..2,
     (D #< B - 3) #<==> (D + B + max(C, B) #>= A), C = D, integer(C) ), [2]).
% The wake-ups the intersection of the two domains queued are served before
% the constraints naming both are posted again: posting one may bind the
% merged variable another way (M #= max(X, X) unifies M with it), and the
% reified constraints on either variable were then never told its value.
case(Name, B, ( X0 in 1..4, X1 in -1..1, G, X0 = X1, label([B]) ), [1]) :-
    member(Name-G, [
        merged_value_told-( B #<==> (X1 #\= 0), M #= max(X0, X1), _ #<==> (1 #< X0 div M) ),
        merged_value_told_rem-( B #<==> (X1 #> min(X0 rem X1, 0)), _ #<==> (3 #< X0 div max(X0, X1)) )]).
case(merged_value_told_reversed, B, ( X0 in 1..4, X1 in -1..1, B #<==> (X1 #\= 0), M #= max(X0, X1),
     _ #<==> (1 #< X0 div M), X1 = X0, integer(B) ), [1]).
case(merged_value_told_full, [B0, B1], ( X0 in 1..4, X1 in -1..1, B0 #<==> (((X1 + X1) #\= X1) #==> (X0 #=< 1)),
     B1 #<==> ((X1 #> min(X0 rem X1, 0)) #<==> (X1 #= -3 div X1 + X1)),
     ((X1 + 3 #< abs(X0) div max(X0, X1)) #\/ (X1 #=< 3)) #<== (3 // X0^2 #=< X0), X0 = X1, label([B0, B1]) ),
     [[1, 0]]).
case(merged_variable_labeled, [A, B], ( A in 2..5, B in -1..1, C in 2..3, D in 1..2,
     (D #< B - 3) #<==> (D + B + max(C, B) #>= A), C = D, labeling([min(A)], [A, B, C, D]) ),
     [[4, -1], [5, -1], [5, 0]]).


% The unification itself decides a reified equality of the two, which
% unifies them again inside the first unification: the variable keeps its
% domain.
case(unified_inside_unification, D, ( B in 0..1, C in -2 \/ 0..3, (B #= C) #\/ (B #> C + 1), B = C, fd_dom(B, D) ),
     [0..1]).
case(unified_inside_unification_bound, x, ( B in 0..1, C in -2 \/ 0..3, (B #= C) #\/ (B #> C + 1), B = C, B = 7 ),
     []).

% copy_term/2 gives the copy the constraints: those kept outside the heap
% too (global constraints), each copy apart from the original and from
% other copies.
case(copy_distinct, x, ( length(L, 3), L ins 1..3, all_different(L), copy_term(L, M), M = [1, 1|_] ), []).
case(copy_distinct_prunes, [D, E], ( [X, Y] ins 1..3, all_distinct([X, Y]), copy_term([X, Y], [A, B]), A = 1,
     fd_dom(B, D), fd_dom(Y, E) ), [[2..3, 1..3]]).
case(copy_original_apart, [D, E], ( [X, Y] ins 1..3, all_different([X, Y]), copy_term([X, Y], [_, B]), X = 2,
     fd_dom(Y, D), fd_dom(B, E) ), [[1\/3, 1..3]]).
case(copy_tasks, x, ( [X, Y] ins 1..5, cumulative([task(X, 2, _, 1, 1), task(Y, 2, _, 1, 2)], [limit(1)]),
     copy_term([X, Y], [A, B]), A = 1, B = 1 ), []).
case(copy_cardinality, x, ( L = [_, _, _], L ins 0..3, global_cardinality(L, [0-1, 1-1, 2-1, 3-0]),
     copy_term(L, M), M = [0, 0, _] ), []).
case(copy_nvalue, C, ( L = [_, _], L ins 0..3, nvalue(1, L), copy_term(L, [1, C]) ), [1]).
case(copy_lex_unified, x, ( [X, Y] ins 1..5, lex_chain([[A], [B]]), [A, B] = [X, Y], copy_term([A, B], M),
     M = [2, 1] ), []).
case(copy_reified, [B1, B2], ( X in 0..3, B #<==> (X #= 2), copy_term(X-B, C-D), C = 2, B1 = D, B2 = B ),
     [[1, B]]).
case(copy_decided, x, ( B #<==> (X #= Y), copy_term(B-X-Y, C-U-V), C = 1, U \== V ), []).
case(copy_suspended, [W, D], ( X in 1..3, freeze(X, W = woke), copy_term(X-W, Y-W1), Y = 2, W = W1,
     ( integer(X) -> D = X ; fd_dom(X, D) ) ), [[woke, 1..3]]).
case(copy_dif, x, ( X in 1..3, dif(X, 2), copy_term(X, Y), Y = 2 ), []).
case(copy_unattributed, [A, B], ( copy_term(f(X, X, _), f(A, B, _)), A = 1 ), [[1, 1]]).

% Near the ends of the small integers.
case(big_unified, x, ( B is 2^60 - 4, C is B + 2, [X, Y] ins B..C, X + 1 #= Y, X = Y ), []).
case(big_distinct_unified, x, ( B is 2^60 - 3, C is B + 2, [X, Y, Z] ins B..C, all_distinct([X, Y, Z]), X = Y ),
     []).
case(big_product_unified, x, ( C is 2^30 - 1, B is -C, [X, Y] ins B..C, X * Y #= (2^30 - 1) * (2^30 - 3), X = Y ),
     []).
case(big_product_square, D, ( C is 2^30 - 1, B is -C, [X, Y] ins B..C, X * Y #= (2^30 - 3)^2, X = Y,
     fd_dom(X, D) ), [E]) :-
    H is 2^30 - 3, L is -H, E = (L \/ H).

% The domains after the unification are those of the constraints posted
% with the variable repeated: pairs of goals over X and Z (the test
% as_repeated, with the random test below).

as_repeated(( [X, Y, Z] ins 0..5, Z #= max(X, Y) + 1, X = Y, Z = 3 ), ( [X, Z] ins 0..5, Z #= max(X, X) + 1, Z = 3 )).
as_repeated(( [X, Y, Z] ins 0..5, Z #= min(X, Y) - 1, X = Y ), ( [X, Z] ins 0..5, Z #= min(X, X) - 1 )).
as_repeated(( [X, Y, Z] ins -3..5, Z #= X * Y, X = Y ), ( [X, Z] ins -3..5, Z #= X * X )).
as_repeated(( [X, Y, Z] ins -3..5, Z #= X - Y + 2, X = Y ), ( [X, Z] ins -3..5, Z #= X - X + 2 )).
as_repeated(( [X, Y, Z] ins -3..5, Z #= abs(X - Y), X = Y ), ( [X, Z] ins -3..5, Z #= abs(X - X) )).
as_repeated(( [X, Y, Z] ins 0..3, Z #= 3 * X + 2 * Y, X = Y ), ( [X, Z] ins 0..3, Z #= 3 * X + 2 * X )).
as_repeated(( [X, Y, Z] ins 0..4, all_distinct([X, Z, Y, 1]), X = Y ), ( [X, Z] ins 0..4, all_distinct([X, Z, X, 1]) )).
as_repeated(( [X, Y, Z] ins 0..4, Z #<==> (X #= Y), X = Y ), ( [X, Z] ins 0..4, Z #<==> (X #= X) )).
as_repeated(( [X, Y, Z] ins 0..4, element(X, [2, 0, 4, 3], Y), Z #= Y, X = Y ),
            ( [X, Z] ins 0..4, element(X, [2, 0, 4, 3], X), Z #= X )).

same_domains(Unified, Repeated) :-
    copy_term(Unified, U), copy_term(Repeated, R),
    term_variables(U, [XU|_]), term_variables(R, [XR|_]),
    domains_after(U, XU, DU),
    domains_after(R, XR, DR),
    (   DU == DR -> true
    ;   format("~q: ~q~n~q: ~q~n", [Unified, DU, Repeated, DR]), fail
    ).

domains_after(G, X, D) :-
    (   call(G), term_variables(G, Vs), last(Vs, Z)
    ->  ( integer(X) -> DX = X ; fd_dom(X, DX) ), ( integer(Z) -> DZ = Z ; fd_dom(Z, DZ) ), D = [DX, DZ]
    ;   D = failed
    ).

% An auxiliary variable of a constraint equal to a variable the constraint
% names, through the constraint's own last equation ((X+Y)^1 is the
% auxiliary of X+Y, made equal to Z + 0): unified, the auxiliary's
% equation, shown as the whole constraint, named Z and was posted again,
% which made a new auxiliary and unified it again, without end (also with
% every domain bounded). Answers from enumeration.
case(auxiliary_power_one, [X, Y, Z], ( [X, Y, Z] ins 0..1, (X + Y)^1 #= Z + 0, label([X, Y, Z]) ),
     [[0, 0, 0], [0, 1, 1], [1, 0, 1]]).
case(auxiliary_power_one_unbounded, Y, ( (X + Y)^1 #= Z + 0, X = 1, Z = 3 ), [2]).
case(auxiliary_power_one_reversed, [X, Y, Z], ( [X, Y, Z] ins 0..1, Z^1 #= (X + Y)^1, label([X, Y, Z]) ),
     [[0, 0, 0], [0, 1, 1], [1, 0, 1]]).
case(auxiliary_division_by_one, [X, Y], ( X in -2..4, Y in -5..5, (X - Y)//1 #= Y + 0, label([X, Y]) ),
     [[-2, -1], [0, 0], [2, 1], [4, 2]]).
case(auxiliary_min_max_same, [X, Y, Z], ( [X, Y, Z] ins 0..1, min(X + Y, X + Y) #= max(Z, Z), label([X, Y, Z]) ),
     [[0, 0, 0], [0, 1, 1], [1, 0, 1]]).
case(auxiliary_product_one, [X, Y, Z], ( [X, Y, Z] ins 0..1, (X + Y)*1 #= Z^1, label([X, Y, Z]) ),
     [[0, 0, 0], [0, 1, 1], [1, 0, 1]]).
case(auxiliary_then_unified, [X, Y], ( [X, Y, Z] ins 0..2, (X + Y)^1 #= Z + 0, Z = X, label([X, Y]) ),
     [[0, 0], [1, 0], [2, 0]]).

% The same inside a reified formula: the literal, once true, unifies a
% variable of the constraint with the auxiliary of an operation that reads
% as the auxiliary of a sum minus 0 (S^1, S//1, S div 1, min(S, S)), whose
% equation showed the whole formula and was posted again as it, without
% end. Each formula says A = C + E, A and C in 0..1.
reified_auxiliary(reified_auxiliary_power_one_or_false, A, C, E, (A #= (C+E)^1) #\/ 0).
reified_auxiliary(reified_auxiliary_power_one_or_bound_false, A, C, E, ( (A #= (C+E)^1) #\/ B, B = 0 )).
reified_auxiliary(reified_auxiliary_true_implies_power_one, A, C, E, 1 #==> (A #= (C+E)^1)).
reified_auxiliary(reified_auxiliary_power_one_implied_by_true, A, C, E, (A #= (C+E)^1) #<== 1).
reified_auxiliary(reified_auxiliary_negated_disequal_power_one, A, C, E, #\ (A #\= (C+E)^1) #\/ 0).
reified_auxiliary(reified_auxiliary_division_by_one_or_false, A, C, E, (A #= (C+E)//1) #\/ 0).
reified_auxiliary(reified_auxiliary_div_by_one_or_false, A, C, E, (A #= (C+E) div 1) #\/ 0).
reified_auxiliary(reified_auxiliary_min_same_or_false, A, C, E, (A #= min(C+E, C+E)) #\/ 0).
reified_auxiliary(reified_auxiliary_max_same_or_false, A, C, E, (A #= max(C+E, C+E)) #\/ 0).

case(Name, [A, C, E], ( [A, C] ins 0..1, F, E in -2..2, label([A, C, E]) ), [[0, 0, 0], [0, 1, -1], [1, 0, 1], [1, 1, 0]]) :-
    reified_auxiliary(Name, A, C, E, F).
% The sum over the variable itself: A = C + A, so C = 0 (also where the
% disequation is negated by #\ 1).
case(reified_auxiliary_same_or_false, [A, C], ( [A, C] ins 0..1, (A #= (C+A)^1) #\/ 0, label([A, C]) ), [[0, 0], [1, 0]]).
case(reified_auxiliary_same_false_first, [A, C], ( [A, C] ins 0..1, B #= 0, (A #= (C+A)^1) #\/ B, label([A, C]) ),
     [[0, 0], [1, 0]]).
case(reified_auxiliary_same_or_bound_false, [A, C], ( [A, C] ins 0..1, (A #= (C+A)^1) #\/ B, B = 0, label([A, C]) ),
     [[0, 0], [1, 0]]).
case(reified_auxiliary_disequal_xor_true, C, ( (A #\= (C+A)^1) #\ 1 ), [0]).
% As found (C = B = 0 makes the implication true, and true #\ 1 false).
case(reified_auxiliary_found, [A, B, C],
     ( A in 0..1, B in -1..0, C in 0..1, (B #< abs(B) #==> A #\= (C+A)^1) #\ B2, B2 #= 1, C = B, label([A, B, C]) ),
     []).
% The residual goals of a formula whose auxiliary was unified: posted on
% copies, they give the same solutions.
test(reified_auxiliary_residual_goals,
     ( [A, C] ins 0..1, (A #= (C+E)^1) #\/ 0,
       copy_term([A, C, E], [A1, C1, E1], Gs),
       maplist(call, Gs), E1 in -2..2,
       findall([A1, C1, E1], label([A1, C1, E1]), [[0, 0, 0], [0, 1, -1], [1, 0, 1], [1, 1, 0]]) )).
% A propagator made for an auxiliary that names neither unified variable
% is left as it is: abs(M) = A for M = max(X, Y) (shown as the whole
% constraint, which names X and Y) must not be read as a comparison on abs
% and posted again as abs(M) #= abs(max(X, X)), which always holds once M
% is unified with X: abs(M) = A would be lost, and [0, 0], [1, 1] come out.
case(reified_auxiliary_abs_kept, [X, Y],
     ( X in -1..1, Y in 0..3, (X rem Y #>= max(X, 1)*(Y//X)) #\ 2 #=< abs(max(X, Y)), X = Y, label([X, Y]) ),
     []).
% Two abs(Y) = X over pairs unified in turn (the residual goals of a copy
% posted and the copy unified with the original, as a hunt found it): once
% the values are one, each abs is the other's comparison on that value,
% and neither may be posted again as abs(Y) #= abs(Y1), which holds once
% Y1 = Y: X and Y were left free (all 25 pairs).
case(abs_values_unified_first, [X, Y],
     ( abs(Y) #= X, abs(Y1) #= X1, X1 = X, Y1 = Y, [X, Y] ins -2..2, label([X, Y]) ),
     [[0, 0], [1, -1], [1, 1], [2, -2], [2, 2]]).
case(abs_values_unified_together, [X, Y],
     ( X #= abs(Y), X1 #= abs(Y1), [X1, Y1] = [X, Y], [X, Y] ins -2..2, label([X, Y]) ),
     [[0, 0], [1, -1], [1, 1], [2, -2], [2, 2]]).
case(abs_copy_joined, [X, Y],
     ( X in -2..1, Y in -2..3, abs(Y) #= X, copy_term([X, Y], [X1, Y1], Gs), maplist(call, Gs),
       [X1, Y1] = [X, Y], label([X, Y]) ),
     [[0, 0], [1, -1], [1, 1]]).
% The value of abs is also the 0/1 variable of a comparison that names Y:
% that variable stays, only the comparison reads abs(Y).
case(abs_value_reifies, [X, Y],
     ( X #<==> (X #< Y), X #= abs(Y), X1 #= abs(Y1), X1 = X, Y1 = Y, label([X, Y]) ),
     [[0, 0]]).
case(abs_value_reifies_copy_joined, [X, Y],
     ( X in 0..1, Y in -1..1, X #<==> (X #< Y), X #= abs(Y), copy_term([X, Y], [X1, Y1], Gs),
       maplist(call, Gs), [X1, Y1] = [X, Y], label([X, Y]) ),
     [[0, 0]]).

% ---------------------------------------------------------------------------
% Random small constraint sets over a few variables, one unification of two
% of them (right after posting, after binding another variable, or after an
% attempt undone by backtracking), against an enumeration written here:
% - the posting fails only without solutions;
% - the unification fails only without solutions, and an attempt undone
%   behaves as the second;
% - labeled after it: exactly the solutions;
% - where there is no solution and the same constraints posted over the
%   variable repeated fail at once, the unification fails too. (For this
%   the constraints are posted before the domains in both, on -10..10, so
%   that no argument is known when a constraint is posted: what a constraint
%   posted on a known value makes of it is no matter of the unification.
%   Instances with the domains first are only counted.)
% LV_UNIFY_SEED sets the seed, LV_UNIFY_INSTANCES the number of instances
% (300 by default; more for a stress run). The seed and the instance of a
% failure are printed.

test(as_repeated, forall(as_repeated(Unified, Repeated), same_domains(Unified, Repeated))).
test(random_unifications, random_unifications).
test(random_copies, random_copies).
test(random_reified_unifications,
     seeded_series(reified_unifications, 'LV_REIFIED_UNIFY_SEED'-20261214, 'LV_REIFIED_UNIFY_INSTANCES'-400,
                   reified_unification)).

random_unifications :-
    (   getenv('LV_UNIFY_SEED', S), atom_number(S, Seed0), integer(Seed0) -> Seed = Seed0 ; Seed = 7519 ),
    (   getenv('LV_UNIFY_INSTANCES', A), atom_number(A, N0), integer(N0) -> N = N0 ; N = 300 ),
    bb_put(unify_failures, 0),
    bb_put(unify_tally, t(0, 0, 0, 0)),
    forall(between(1, N, I), ( Seed1 is Seed + I, unify_instance(Seed1) )),
    bb_get(unify_failures, F),
    bb_get(unify_tally, t(Unsat, RepFail, UniFail, Both)),
    format("random unifications: ~d instances from seed ~d, ~d failed; without solutions ~d, of which the repeated form failed at once ~d, the unification failed ~d, both ~d~n",
           [N, Seed, F, Unsat, RepFail, UniFail, Both]),
    F =:= 0.

unify_instance(Seed) :-
    bb_put(seed, Seed),
    instance(Inst),
    (   catch(check_instance(Inst, Problem), Ball, Problem = raised(Ball))
    ->  true
    ;   Problem = check_failed
    ),
    (   Problem == ok -> true
    ;   bb_get(unify_failures, F0), F is F0 + 1, bb_put(unify_failures, F),
        (   F =< 5
        ->  Before is Seed - 1,
            format("FAILED LV_UNIFY_SEED=~d LV_UNIFY_INSTANCES=1 (seed ~d): ~q~n  ~q~n", [Before, Seed, Problem, Inst])
        ;   true
        )
    ).

% inst(Domains, Constraints, I, J, Mode, Order): Mode is direct, bind(K, V)
% (K bound to V first) or retry (an attempt undone before the unification);
% Order is domains (posted first) or constraints.
instance(inst(Doms, Cs, I, J, Mode, Order)) :-
    random_between(3, 4, NV),
    length(Doms, NV),
    maplist(random_domain, Doms),
    random_between(1, 3, NC),
    length(Cs, NC),
    maplist(random_constraint(Doms), Cs),
    random(NV, I),
    random(NV, J0),
    (   J0 =:= I -> J is (I + 1) mod NV ; J = J0 ),
    random(3, M),
    (   M =:= 0 -> Mode = direct
    ;   M =:= 1 -> random(NV, K), nth0(K, Doms, DK), pick(DK, V), Mode = bind(K, V)
    ;   Mode = retry
    ),
    random(2, O),
    (   O =:= 0 -> Order = domains ; Order = constraints ).

% A domain: a few values of -2..3 with holes, or 0..1.
random_domain(D) :-
    random(4, R),
    (   R =:= 0 -> D = [0, 1]
    ;   findall(V, ( between(-2, 3, V), random(3, C), C > 0 ), D0),
        (   D0 = [_|_] -> D = D0 ; D = [0] )
    ).

% A constraint over variable numbers: c(Template) with v(K) for the K-th
% variable.
random_constraint(Doms, C) :-
    length(Doms, NV),
    random(18, T),
    constraint(T, NV, Doms, C).

var_arg(NV, v(K)) :- random(NV, K).
arg_or_int(NV, A) :- random(4, R), ( R =:= 0 -> random_between(-1, 2, A) ; var_arg(NV, A) ).
rel(R) :- pick([#=, #\=, #<, #=<, #>, #>=], R).
% A variable of domain 0..1 (there is one when the instance has one).
bool_var(Doms, v(K)) :-
    findall(K0, ( nth0(K0, Doms, D), D == [0, 1] ), Ks),
    Ks = [_|_],
    pick(Ks, K).

constraint(0, NV, _, C) :- rel(R), var_arg(NV, X), var_arg(NV, Y), random_between(-1, 1, K), C =.. [R, X, Y + K].
constraint(1, NV, _, C) :- rel(R), var_arg(NV, X), var_arg(NV, Y), arg_or_int(NV, Z), C =.. [R, X + Y, Z].
constraint(2, NV, _, C) :- pick([#=, #\=], R), var_arg(NV, X), var_arg(NV, Y), arg_or_int(NV, Z), C =.. [R, X * Y, Z].
constraint(3, NV, _, C) :- pick([#=, #\=], R), var_arg(NV, X), var_arg(NV, Y), random_between(0, 2, K),
    C =.. [R, abs(X - Y), K].
constraint(4, NV, _, Z #= E) :- var_arg(NV, X), var_arg(NV, Y), var_arg(NV, Z), pick([min(X, Y), max(X, Y)], E).
constraint(5, NV, Doms, C) :-
    (   bool_var(Doms, B) -> constraint(0, NV, Doms, P), C = (B #<==> P) ; constraint(0, NV, Doms, C) ).
constraint(6, NV, Doms, (P #\/ Q)) :- constraint(0, NV, Doms, P), constraint(0, NV, Doms, Q).
constraint(7, NV, Doms, (P #==> Q)) :- constraint(0, NV, Doms, P), constraint(0, NV, Doms, Q).
constraint(8, NV, Doms, C) :-
    (   bool_var(Doms, X)
    ->  bool_var(Doms, Y), pick([X #\/ Y, #\ X #\/ Y, #\ X #\/ #\ Y, X #==> Y, X #\ Y], C)
    ;   constraint(15, NV, Doms, C)
    ).
constraint(9, NV, _, all_different(L)) :- var_list(NV, L).
constraint(10, NV, _, all_distinct(L)) :- var_list(NV, L).
constraint(11, NV, _, element(I, L, V)) :- var_arg(NV, I), random_between(2, 3, N), length(L, N),
    maplist(arg_or_int(NV), L), var_arg(NV, V).
constraint(12, NV, _, table([[X, Y]], Ts)) :- var_arg(NV, X), var_arg(NV, Y),
    findall([A, B], ( between(-2, 3, A), between(-2, 3, B), random(4, R), R =:= 0 ), Ts).
constraint(13, NV, _, sum(L, R, K)) :- var_list(NV, L), rel(R), random_between(-1, 4, K).
constraint(14, NV, _, lex_chain([[A, B], [C, D]])) :- maplist(arg_or_int(NV), [A, B, C, D]).
constraint(15, NV, _, C) :- rel(R), var_arg(NV, X), var_arg(NV, Y), C =.. [R, X, Y].
constraint(16, NV, _, scalar_product([2, -1, 1], [X, Y, Z], R, K)) :- maplist(var_arg(NV), [X, Y, Z]), rel(R),
    random_between(-2, 2, K).

% A comparison of operations (a zero divisor leaves it false), reified on a
% 0/1 variable when there is one.
constraint(17, NV, Doms, C) :-
    rel(R), operation(NV, E), arg_or_int(NV, F), P =.. [R, E, F],
    (   bool_var(Doms, B) -> C = (B #<==> P) ; C = P ).

operation(NV, E) :-
    var_arg(NV, X), arg_or_int(NV, Y),
    pick([X div Y, X mod Y, X rem Y, X // Y, max(X, Y), min(X, Y), abs(X)], E).

var_list(NV, L) :- random_between(2, 3, N), length(L, N), maplist(var_arg(NV), L).

% The template with the K-th variable of Vs for v(K).
instantiate(v(K), Vs, X) :- !, nth0(K, Vs, X).
instantiate(T, Vs, X) :-
    (   compound(T) -> T =.. [F|As], maplist_inst(As, Vs, Bs), X =.. [F|Bs] ; X = T ).

maplist_inst([], _, []).
maplist_inst([A|As], Vs, [B|Bs]) :- instantiate(A, Vs, B), maplist_inst(As, Vs, Bs).

set_domains([], []).
set_domains([V|Vs], [D|Ds]) :- list_to_fdset(D, S), V in_set S, set_domains(Vs, Ds).

list_to_fdset(L, S) :- findall([X|X], member(X, L), S0), merge_runs(S0, S).
merge_runs([], []).
merge_runs([[A|B]], [[A|B]]) :- !.
merge_runs([[A|B], [C|D]|R], S) :- ( C =:= B + 1 -> merge_runs([[A|D]|R], S) ; S = [[A|B]|S1], merge_runs([[C|D]|R], S1) ).

post_instance(domains, Vs, Doms, Cs) :- set_domains(Vs, Doms), post_all(Cs, Vs).
post_instance(constraints, Vs, Doms, Cs) :- Vs ins -10..10, post_all(Cs, Vs), set_domains(Vs, Doms).

% A reification posted on a variable that is by then an integer other
% than 0 and 1 raises a domain error: it cannot hold, as failing.
post_all([], _).
post_all([C|Cs], Vs) :-
    instantiate(C, Vs, G),
    catch(G, error(domain_error(clpfd_reifiable_expression, _), _), fail),
    post_all(Cs, Vs).

% The solutions by enumeration: every assignment of the domains, the I-th
% and J-th values equal when Equal is true, the binding of Mode, each
% constraint true.
solutions(inst(Doms, Cs, I, J, Mode, _), Equal, Sols) :-
    findall(Vs, ( assignment(Doms, Vs),
                  ( Equal == true -> nth0(I, Vs, A), nth0(J, Vs, B), A =:= B ; true ),
                  ( Mode = bind(K, V) -> nth0(K, Vs, V) ; true ),
                  forall(member(C, Cs), ( instantiate(C, Vs, G), holds(G) )) ), Sols).

assignment([], []).
assignment([D|Ds], [V|Vs]) :- member(V, D), assignment(Ds, Vs).

holds(A #= B) :- !, ev(A, X), ev(B, Y), X =:= Y.
holds(A #\= B) :- !, ev(A, X), ev(B, Y), X =\= Y.
holds(A #< B) :- !, ev(A, X), ev(B, Y), X < Y.
holds(A #=< B) :- !, ev(A, X), ev(B, Y), X =< Y.
holds(A #> B) :- !, ev(A, X), ev(B, Y), X > Y.
holds(A #>= B) :- !, ev(A, X), ev(B, Y), X >= Y.
holds(B #<==> P) :- !, truth(B, T), truth(P, T).
holds(P #\/ Q) :- !, ( truth(P, 1) -> truth(Q, _) ; truth(P, 0), truth(Q, 1) ).
holds(P #==> Q) :- !, ( truth(P, 0) -> truth(Q, _) ; truth(P, 1), truth(Q, 1) ).
holds(P #\ Q) :- !, truth(P, A), truth(Q, B), A =\= B.
holds(P #/\ Q) :- !, truth(P, 1), truth(Q, 1).
holds(P #<== Q) :- !, holds(Q #==> P).
holds(#\ P) :- !, truth(P, 0).
holds(all_different(L)) :- !, sort(L, S), length(L, N), length(S, N).
holds(all_distinct(L)) :- !, holds(all_different(L)).
holds(element(I, L, V)) :- !, nth1(I, L, V).
holds(table([T], Ts)) :- !, memberchk(T, Ts).
holds(sum(L, R, K)) :- !, sum_list(L, S), G =.. [R, S, K], holds(G).
holds(scalar_product(Cs, Xs, R, K)) :- !, dot(Cs, Xs, 0, S), G =.. [R, S, K], holds(G).
holds(lex_chain([A, B])) :- !, A @=< B.

dot([], [], S, S).
dot([C|Cs], [X|Xs], S0, S) :- S1 is S0 + C * X, dot(Cs, Xs, S1, S).

% The truth value of a reifiable formula: a comparison's, or a 0/1 value.
truth(X, T) :- integer(X), !, ( X =:= 0 ; X =:= 1 ), T = X.
truth(#\ P, T) :- !, truth(P, T0), T is 1 - T0.
truth(P, T) :- ( holds(P) -> T = 1 ; T = 0 ).

ev(X, X) :- integer(X), !.
ev(A + B, X) :- !, ev(A, Y), ev(B, Z), X is Y + Z.
ev(A - B, X) :- !, ev(A, Y), ev(B, Z), X is Y - Z.
ev(A * B, X) :- !, ev(A, Y), ev(B, Z), X is Y * Z.
ev(abs(A), X) :- !, ev(A, Y), X is abs(Y).
ev(min(A, B), X) :- !, ev(A, Y), ev(B, Z), X is min(Y, Z).
ev(max(A, B), X) :- !, ev(A, Y), ev(B, Z), X is max(Y, Z).
ev(A div B, X) :- !, ev(A, Y), ev(B, Z), Z =\= 0, X is Y div Z.
ev(A mod B, X) :- !, ev(A, Y), ev(B, Z), Z =\= 0, X is Y mod Z.
ev(A rem B, X) :- !, ev(A, Y), ev(B, Z), Z =\= 0, X is Y rem Z.
ev(A ^ B, X) :- !, ev(A, Y), ev(B, Z), Z >= 0, X is Y ^ Z.
ev(A // B, X) :- !, ev(A, Y), ev(B, Z), Z =\= 0, Q is abs(Y) div abs(Z), ( Y * Z >= 0 -> X = Q ; X is -Q ).

% Problem: ok or what went wrong.
check_instance(Inst, Problem) :-
    Inst = inst(Doms, Cs, I, J, Mode, Order),
    solutions(Inst, false, Sols0),
    solutions(Inst, true, Sols),
    repeated_form_fails(Inst, RepFails),
    length(Doms, NV), length(Vs, NV),
    (   \+ post_instance(Order, Vs, Doms, Cs)
    ->  ( Sols0 == [] -> Problem = ok ; Problem = posting_failed(Sols0) )
    ;   post_instance(Order, Vs, Doms, Cs),
        nth0(I, Vs, X), nth0(J, Vs, Y),
        (   Mode = bind(K, V) -> nth0(K, Vs, W), ( W = V -> Bound = true ; Bound = false ) ; Bound = true ),
        (   Bound == false
        ->  ( Sols == [] -> Problem = ok ; Problem = binding_failed(Sols) )
        ;   (   Mode == retry -> ( \+ X = Y -> First = fail ; First = true ) ; First = none ),
            (   X = Y
            ->  findall(Vs, label(Vs), Found0),
                msort(Found0, Found),
                msort(Sols, Expected),
                (   Found \== Expected -> Problem = labeled(Found, Expected)
                ;   First == fail -> Problem = first_attempt_failed
                ;   Sols == [], RepFails == true, Order == constraints -> Problem = unification_succeeded
                ;   Problem = ok
                ),
                Unified = true
            ;   Unified = false,
                (   Sols \== [] -> Problem = unification_failed(Sols)
                ;   First == true -> Problem = first_attempt_succeeded
                ;   Problem = ok
                )
            ),
            tally(Sols, RepFails, Unified)
        )
    ).

tally(Sols, RepFails, Unified) :-
    (   Sols == []
    ->  bb_get(unify_tally, t(U0, R0, F0, B0)),
        U is U0 + 1,
        ( RepFails == true -> R is R0 + 1 ; R = R0 ),
        ( Unified == false -> F is F0 + 1 ; F = F0 ),
        ( RepFails == true, Unified == false -> B is B0 + 1 ; B = B0 ),
        bb_put(unify_tally, t(U, R, F, B))
    ;   true
    ).

% The same constraints posted with the J-th variable replaced by the I-th
% (its domain the intersection of both), the binding of Mode made after:
% true when that fails at once.
repeated_form_fails(inst(Doms, Cs, I, J, Mode, Order), Fails) :-
    length(Doms, NV), length(Vs, NV),
    nth0(I, Vs, X), nth0(J, Vs, X),
    (   post_instance(Order, Vs, Doms, Cs),
        ( Mode = bind(K, V) -> nth0(K, Vs, V) ; true )
    ->  Fails = false
    ;   Fails = true
    ).

% ---------------------------------------------------------------------------
% The same random instances, each variable of the constraints unified with a
% variable of its own holding the domain (made before or after the
% constraints), and the I-th with the J-th, so that every constraint names
% only variables unified after posting. The residual goals (copy_term/3),
% written and read back, and a copy (copy_term/2) must have the solutions;
% the original keeps them after its copy is bound. LV_COPY_SEED and
% LV_COPY_INSTANCES as above (300 by default).

random_copies :-
    (   getenv('LV_COPY_SEED', S), atom_number(S, Seed0), integer(Seed0) -> Seed = Seed0 ; Seed = 9143 ),
    (   getenv('LV_COPY_INSTANCES', A), atom_number(A, N0), integer(N0) -> N = N0 ; N = 300 ),
    bb_put(copy_failures, 0),
    forall(between(1, N, I), ( Seed1 is Seed + I, copy_instance(Seed1) )),
    bb_get(copy_failures, F),
    format("random copies: ~d instances from seed ~d, ~d failed~n", [N, Seed, F]),
    F =:= 0.

copy_instance(Seed) :-
    bb_put(seed, Seed),
    instance(Inst),
    random(2, Early),
    (   catch(check_copies(Inst, Early, Problem), Ball, Problem = raised(Ball)) -> true ; Problem = check_failed ),
    (   Problem == ok -> true
    ;   bb_get(copy_failures, F0), F is F0 + 1, bb_put(copy_failures, F),
        (   F =< 5
        ->  Before is Seed - 1,
            format("FAILED LV_COPY_SEED=~d LV_COPY_INSTANCES=1 (seed ~d): ~q~n  ~q~n", [Before, Seed, Problem, Inst])
        ;   true
        )
    ).

check_copies(Inst, Early, Problem) :-
    Inst = inst(Doms, Cs, I, J, _, _),
    solutions(inst(Doms, Cs, I, J, direct, domains), true, Sols0),
    msort(Sols0, Sols),
    length(Doms, NV), length(Vs, NV), length(Ws, NV),
    (   Early =:= 1 -> set_domains(Ws, Doms) ; true ),
    Vs ins -10..10,
    (   post_all(Cs, Vs),
        ( Early =:= 0 -> set_domains(Ws, Doms) ; true ),
        Vs = Ws,
        nth0(I, Vs, X), nth0(J, Vs, Y), X = Y
    ->  copy_term(Vs, Rs, Gs),
        format(atom(Text), "~q", [Rs-Gs]),
        term_to_atom(Rs1-Gs1, Text),
        labeled(( maplist(call, Gs1), label(Rs1) ), Rs1, Shown),
        % Posted again, the goals may find at once that there is no
        % solution where the original has not yet: the copy fails then.
        (   copy_term(Vs, Ks) -> labeled(label(Ks), Ks, Copied) ; Copied = [] ),
        (   Sols = [First|_] -> Ks = First ; true ),
        labeled(label(Vs), Vs, Kept),
        (   Shown \== Sols -> Problem = residual_goals(Gs, Shown, Sols)
        ;   Copied \== Sols -> Problem = copied(Copied, Sols)
        ;   Kept \== Sols -> Problem = original(Kept, Sols)
        ;   Problem = ok
        )
    ;   Sols == [] -> Problem = ok
    ;   Problem = failed(Sols)
    ).

labeled(Goal, Template, Sorted) :- findall(Template, Goal, L), msort(L, Sorted).


% Random reified arithmetic (nested operations, div, mod, rem, //, min,
% max, abs, ^, connectives, 0/1 variables reifying formulas) over two or
% three variables with their domains, two of which are unified after posting (a 0/1 variable
% sometimes bound after that): labeling everything must give exactly the
% solutions by enumeration, where a comparison with an undefined operand (a
% zero divisor) is false. LV_REIFIED_UNIFY_SEED, LV_REIFIED_UNIFY_INSTANCES.
reified_unification(I) :-
    random_between(2, 3, NV), length(Vs, NV),
    findall(L..H, ( member(_, Vs), random_between(-3, 1, L), random_between(1, 4, W), H is L + W ), Doms),
    random_between(0, 2, NB), length(Bs, NB),
    reifications(Bs, Vs, Cs0, Cs1),
    random_between(1, 2, NC),
    top_formulas(NC, Vs, Bs, Cs1),
    random_permutation2(Vs, [X, Y|_]),
    (   Bs = [_|_], random(3, 0) -> pick(Bs, B1), random(2, K), Late = [X = Y, B1 = K] ; Late = [X = Y] ),
    append(Vs, Bs, All),
    append(Cs0, Late, Checked),
    findall(0..1, member(_, Bs), BDoms),
    findall(All, ( assign(Vs, Doms), assign(Bs, BDoms), all_holds(Checked) ), Expected0),
    msort(Expected0, Expected),
    copy_term(All-Cs0-Late, All1-Cs-Late1),
    length(Vs, NV1), length(Vs1, NV1), append(Vs1, _, All1),
    findall(All1, ( post_domains(Vs1, Doms), post_all(Cs), post_all(Late1),
                    label(All1) ), Got0),
    msort(Got0, Got),
    (   Got == Expected -> true
    ;   format("instance ~d: ~q~n  domains ~q~n  expected ~q~n  got ~q~n", [I, Cs0-Late, Doms, Expected, Got]),
        fail
    ).

% (The terms share the variables: they are built in place, not collected.)
reifications([], _, Cs, Cs).
reifications([B|Bs], Vs, [B #<==> E|Cs0], Cs) :- formula(Vs, [], 1, E), reifications(Bs, Vs, Cs0, Cs).

top_formulas(0, _, _, []) :- !.
top_formulas(N, Vs, Bs, [C|Cs]) :-
    formula(Vs, Bs, 0, E),
    (   var(E) -> C = (E #= 1) ; C = E ),
    N1 is N - 1,
    top_formulas(N1, Vs, Bs, Cs).

all_holds([]).
all_holds([C|Cs]) :- ( C = (A = B) -> A =:= B ; holds(C) ), all_holds(Cs).

% The list in a random order (its first two elements are what is used).
random_permutation2(L, P) :-
    length(L, N), random(N, I), nth0(I, L, A), random(N, J0),
    (   J0 =:= I -> J is (I + 1) mod N ; J = J0 ), nth0(J, L, B),
    P = [A, B].

% A formula: a comparison of expressions, a 0/1 variable of Bs, #\ of a
% formula, or two formulas under a connective.
formula(Vs, Bs, D, F) :-
    random(20, R),
    (   ( D > 1 ; R < 7 )
    ->  (   Bs = [_|_], random(10, S), S < 3 -> pick(Bs, F)
        ;   expression(Vs, 0, A), expression(Vs, 0, B), pick([#=, #\=, #<, #=<, #>, #>=], Op), F =.. [Op, A, B]
        )
    ;   R < 9 -> D1 is D + 1, formula(Vs, Bs, D1, P), F = (#\ P)
    ;   D1 is D + 1, formula(Vs, Bs, D1, P), formula(Vs, Bs, D1, Q),
        pick([#/\, #\/, #==>, #<==, #<==>, #\], Op), F =.. [Op, P, Q]
    ).

expression(Vs, D, E) :-
    random(10, R),
    (   ( D > 1 ; R < 4 )
    ->  (   random(4, 0) -> random_between(-3, 3, E) ; pick(Vs, E) )
    ;   D1 is D + 1, expression(Vs, D1, A), expression(Vs, D1, B),
        pick([A + B, A - B, A * B, A // B, A div B, A mod B, A rem B, abs(A), min(A, B), max(A, B), A ^ 0,
              A ^ 1, A ^ 2], E)
    ).
