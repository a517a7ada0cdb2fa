% Models without solutions over unbounded domains whose propagation would
% only end at the solver's integer limit, a bound moving a step a round:
% a product beside its factor (Y #< Y*X with X from 1, Y below 0), the
% result of if_then_else/4 or element/3 below every choice,
% all_equal_reif/2 decided true beside X #< Y, and sorting/3 whose places,
% decided by propagation, make an X and a Y held apart one variable,
% keysorting/3 whose Ys a constraint keeps out of order or whose places make
% two tuples held apart one, and a bitwise operation whose fixed value's
% bits a linear constraint keeps missing (X /\ Y = 1, Y = 2X). Each
% ends at once: under the flag overflow at error the overflow past the
% small integers where the bounds truly move there, at fail a failure, and
% a plain failure where the unification all_equal_reif/2 or a known place
% waits for comes first (or the bitwise propagator finds no value past the
% end). Their
% satisfiable neighbours (one constraint relaxed), posted over unbounded
% variables and given domains last, keep the solutions of enumeration,
% also after a failed branch that posted them and after unifications.

:- use_module(library(lists)).
:- ensure_loaded(outcomes).

% The product: Y*X =< Y (X >= 1, Y =< 0) or Y*X >= -Y (X =< -1, Y =< 0),
% with either order of the factors, a wider factor, an offset, the product
% named, and both factors' signs mirrored.
case(product, N-F, ( member(N-G, [
         1-( X in 1..4, Y #=< -1, Y #< Y*X ), 2-( X in 1..4, Y #=< -1, Y #< X*Y ),
         3-( X in 2..4, Y #=< -1, Y #< Y*X ), 4-( X in 1..sup, Y #=< -1, Y #< X*Y ),
         5-( X in 1..4, Y #=< -1, Y + 1 #< Y*X ), 6-( X in 1..4, Y #=< -1, Z #= Y*X, Y #< Z, Z #< 0 ),
         7-( X in -4.. -1, Y #=< -1, Y*X #< -Y ), 8-( X in 1..4, Y #>= 1, Y #> Y*X ),
         9-( X in 1..4, Y #>= 1, Y*Y*X #< Y )]), flags(G, F) ),
     [1-D, 2-D, 3-D, 4-D, 5-D, 6-D, 7-U, 8-U, 9-U]) :- up(U), down(D).
% A power whose exponent is fixed at 1 (bound, or left 1 by propagation)
% copies its base's bounds: beside abs(A) + X < 0 the base descends while
% abs(A) climbs; beside A < X both climb; an exponent in 0..2 is left 1.
case(power, N-F, ( member(N-G, [
         1-( A #< -1, X #= A^B, abs(A) + X #< 0, B in 0..1 ),
         2-( A #< -1, X #= A^B, B = 1, abs(A) + X #< 0 ),
         3-( A #< -1, X #= A^B, B in 0..2, abs(A) + X #< 0 ),
         4-( B in 0..1, A #< -1, X #= A^B, abs(A) + X #< 0 ),
         5-( A #> 1, X #= A^B, B = 1, A #< X ),
         6-( A #> 1, X #= A^B, B in -1..1, B #\= 0, B #\= -1, A #< X )]), flags(G, F) ),
     [1-U, 2-U, 3-U, 4-U, 5-U, 6-U]) :- up(U).
% A quotient by a fixed K beside a sum that scales it back: X = 2*(X div
% 2) + 4 has no solution (X is even, so the quotient is X/2), but each
% round moves X's minimum on by 4 and the quotient's by 2; truncating
% where X has one sign, a divisor of -2 and 3, named, the quotient's
% offset below 0.
case(quotient, N-F, ( member(N-G, [
         1-( X #= (X div 2 + 2) * 2, X #>= 0 ), 2-( X #= (X // 2 + 2) * 2, X #>= 0 ),
         3-( X #= (X // 2 - 2) * 2, X #=< 0 ), 4-( X #= (X div 3 + 1) * 3, X #>= 0 ),
         5-( Q #= X div 2, X #= 2*Q + 4, X #>= 0 ), 6-( X #= (X div -2 - 2) * -2, X #=< 0 ),
         7-( X #= (X div 2 - 2) * 2, X #>= -5 )]), flags(G, F) ),
     [1-U, 2-U, 3-D, 4-U, 5-U, 6-D, 7-U]) :- up(U), down(D).
% The result below (above) every choice, through if_then_else (nested),
% element of two or three entries (one index excluded), the condition
% fixed later.
case(choice, N-F, ( member(N-G, [
         1-( B #>= 0, B #< C, B #< E, if_then_else(_, C, E, B) ),
         2-( B #=< 0, B #> C, B #> E, if_then_else(_, C, E, B) ),
         3-( B #>= 0, B #< C, B #< E, B #< H, if_then_else(_, C, M, B), if_then_else(_, E, H, M) ),
         4-( B #>= 0, B #< C, B #< E, I in 0..1, if_then_else(I, C, E, B), I = 1 ),
         5-( B #>= 0, B #< C, B #< E, element(_, [C, E], B) ),
         6-( B #=< 0, B #> C, B #> E, element(_, [C, E], B) ),
         7-( B #>= 0, B #< C, B #< E, B #< H, element(_, [C, E, H], B) ),
         8-( B #>= 0, B #< C, B #< H, element(I, [C, E, H], B), I #\= 2 )]), flags(G, F) ),
     [1-U, 2-D, 3-U, 4-U, 5-U, 6-D, 7-U, 8-U]) :- up(U), down(D).
% all_equal_reif/2 made true by binding its truth (unifying first), by a
% constraint, or through a reification; three variables.
case(all_equal, N-F, ( member(N-G, [
         1-( all_equal_reif([X, Y], R), X #>= 0, X #< Y, R = 1 ),
         2-( all_equal_reif([X, Y], R), X #>= 0, X #< Y, R #>= 1 ),
         3-( all_equal_reif([X, Y], R), X #>= 0, X #< Y, R #<==> (Q #> 0), Q = 5 ),
         4-( all_equal_reif([X, Y, Z], R), X #>= 0, X #< Z, R = 1 ),
         5-( all_equal_reif([X, Y, Z], R), Y #>= 0, Y #< X, R #= 1 ),
         6-( all_equal_reif([X, Y], R), X #>= 0, X #< Y, R = 0 ),
         7-( all_equal_reif([X, Y], R), X #>= 0, X #=< Y, R = 1, X = 3, Y == 3 ),
         8-( all_equal_reif([X, Y], R), X #= Y + 1, R #= 1 ),
         9-( X #= Y + 1, all_equal_reif([X, Y, Z], R), R #>= 1 ),
         10-( all_equal_reif([X, Y, Z], R), Y #>= 0, Y #< X, R #= 1 ; X = 1 ),
         11-( all_equal_reif([X, Y, Z], R), Y #>= 0, Y #=< X, R #= 1, Y = 2, X == 2, Z == 2 )]), flags(G, F) ),
     [1-[false, false], 2-[false, false], 3-[false, false], 4-[false, false], 5-[false, false],
      6-[true, true], 7-[true, true], 8-[false, false], 9-[false, false], 10-[true, true], 11-[true, true]]).
% sorting/3 with a variable that is an X, a place and a Y, its places
% decided by propagation, so that another X is the Y that a constraint
% keeps below it (or a reified one once its truth, a place too, is
% decided); the constraint posted before or after, the Xs in either order.
case(sorting, N-F, ( member(N-G, [
         1-( sorting([C, D], [_, C], [C, B]), B #< D ),
         2-( sorting([C, D], [A, C], [C, B]), A #==> (B #< D), D = 1 ),
         3-( B #< D, sorting([C, D], [_, C], [C, B]) ),
         4-( sorting([D, C], [C, _], [C, B]), B #< D ),
         5-( sorting([C, D], [A, C], [C, B]), A #==> (B #< D) ),
         6-( sorting([C, D], [_, C], [C, B]), B #< D ; C = 1 ),
         7-( sorting([C, D], [A, C], [C, B]), B #=< D, A #=< 1, C == 2, D == B )]), flags(G, F) ),
     [1-[false, false], 2-[false, false], 3-[false, false], 4-[false, false], 5-[false, false],
      6-[true, true], 7-[true, true]]).

% sorting/3 whose Ys a constraint keeps out of order (a later Y below an
% earlier one), with a bound to start from: the propagator raises the later
% one to the earlier one's minimum, the constraint the earlier above the
% later, up to the limit; with a place in Xs too; lists of 40 and 100 items
% (a round moves every X and Y); satisfiable neighbours.
case(sorting_order, N-F, ( member(N-G, [
         1-( sorting([_, _], [_, _], [V, W]), V #>= 1, W #< V ),
         2-( sorting([X, _, _], [_, _, X], [V, W, _]), W #< V ),
         3-( sorting([_, _, _], [_, _, _], [V, _, W]), V #>= 1, W #< V ),
         4-( sorting([_, _], [_, _], [V, W]), V #>= 1, W #=< V + 1, W = 5, fd_dom(V, 4..5) ),
         5-( sorting([A, B], [_, _], [V, W]), V #>= 1, W #=< V + 1, A = 3, B = 2, V == 2, W == 3 ),
         6-( length(Xs, 100), length(Ps, 100), length(Zs, 98), sorting(Xs, Ps, [V, W|Zs]), V #>= 1, W #< V ),
         7-( length(Xs, 40), length(Ps, 40), length(Zs, 38), sorting(Xs, Ps, [V, W|Zs]), V #>= 1, W #< V ),
         8-( length(Xs, 100), length(Ps, 100), length(Zs, 98), sorting(Xs, Ps, [V, W|Zs]), V #>= 1,
             W #=< V, W = 5, V == 5 ),
         9-( sorting([A, _, B], [C, _, _], [A, A, C]), A #> B ),
         10-( sorting([S, E, E], [S, _, _], [_, _, H]), E #> H ),
         11-( sorting([E, S, E], [_, S, _], [H, _, _]), E #< H, E #=< 0 )]),
         flags(G, F) ),
     [1-U, 2-D, 3-U, 4-[true, true], 5-[true, true], 6-U, 7-U, 8-[true, true], 9-D, 10-U, 11-D]) :- up(U), down(D).
% keysorting/3 whose Ys a constraint keeps out of order (the later tuple's
% key below the earlier one's), with a bound to start from: the key of
% one tuple or of two, further columns, the constraint posted first. Its
% places decided by propagation, so that a tuple is the Ys' one that a
% constraint keeps below it (posted before or after); a place bound, and
% a branch that leaves the place open.
case(keysorting, N-F, ( member(N-G, [
         1-( keysorting([[B], [A]], [[A], [B]], []), A #>= B + 2, B in 2..sup ),
         2-( keysorting([[B], [A]], [[A], [B]]), A #>= B + 2, B #=< 0 ),
         3-( keysorting([[B, 1], [A, 2]], [[A, _], [B, _]]), A #>= B + 2, B #>= 0 ),
         4-( keysorting([[B, 1], [A, 1]], [[A, 1], [B, 1]], [keys(2)]), A #>= B + 2, B #>= 0 ),
         5-( A #>= B + 2, B #>= 2, keysorting([[B], [A]], [[A], [B]]) ),
         6-( keysorting([[C, 1], [W, 2]], [[C, _], [B, _]], [permutation([_, C])]), B #< W ),
         7-( B #< W, keysorting([[C, 1], [W, 2]], [[C, _], [B, _]], [permutation([_, C])]) ),
         8-( keysorting([[C, 1], [W, 2]], [[C, E], [B, H]], [permutation([P, C])]), B #=< W, C = 2,
             W == B, E == 1, H == 2, P == 1 ),
         9-( keysorting([[C, 1], [W, 2]], [[C, _], [B, _]], [permutation([_, C])]), B #< W ; C = 1 )]),
         flags(G, F) ),
     [1-U, 2-D, 3-U, 4-U, 5-U, 6-[false, false], 7-[false, false], 8-[true, true], 9-[true, true]]) :-
    up(U), down(D).
% A place or a truth decided in a propagation long enough for the cycle
% watch to be on (a chain of 6000 comparisons moved by the same binding):
% the variables are unified all the same, satisfiable models keep their
% answers, the others fail, and backtracking undoes it all.
case(long_propagation, N-R, ( member(N-G, [
         1-( long_chain(X1), sorting([C, D], [A, C], [C, B]), B #=< D, D #=< B + 3, Z in 0..1, A #= 2 - Z,
             X1 #>= 10*Z, B #>= X1, Z = 1, C == 2, D == B, fd_dom(B, 10..sup) ),
         2-( long_chain(X1), all_equal_reif([P, Q, S], T), P #=< Q, Q #=< S + 2, P #>= X1, Z in 0..1, T #= Z,
             X1 #>= 10*Z, Z = 1, P == Q, Q == S, fd_dom(P, 10..sup) ),
         3-( long_chain(X1), all_equal_reif([P, Q, _], T), P #< Q, P #>= X1, Z in 0..1, T #= Z, X1 #>= 10*Z, Z = 1 ),
         4-( long_chain(X1), sorting([C, D], [A, C], [C, B]), B #< D, Z in 0..1, A #= 2 - Z, X1 #>= 10*Z,
             B #>= X1, Z = 1 ),
         5-( ( long_chain(X1), sorting([C, D], [A, C], [C, B]), B #=< D, Z in 0..1, A #= 2 - Z, X1 #>= 10*Z,
               Z = 1, fail ; true ), var(D), D \== B ),
         6-( long_chain(X1), keysorting([[C, 1], [D, 2]], [[C, E], [B, H]], [permutation([P, C])]), B #=< D,
             Z in 0..1, C #= 1 + Z, X1 #>= 10*Z, B #>= X1, Z = 1, D == B, E == 1, H == 2, P == 1,
             fd_dom(B, 10..sup) ),
         7-( long_chain(X1), keysorting([[C, 1], [D, 2]], [[C, _], [B, _]], [permutation([_, C])]), B #< D,
             Z in 0..1, C #= 1 + Z, X1 #>= 10*Z, B #>= X1, Z = 1 )]), outcome(G, R) ),
     [1-true, 2-true, 3-false, 4-false, 5-true, 6-true, 7-false]).

% Bitwise and, or and xor beside a linear constraint: the fixed value's
% bits make X and Y odd (X /\ Y = 1) where Y = 2X is even; each round the
% bitwise propagator moves a minimum to the next odd value, the sum the
% other on, by a multiple of 2 (1 to 8 ran without end). The same with bit
% 1 (X /\ Y = 2, Y = 4X) and bits 0 and 1 (X /\ Y = 3), through or
% (Z = X \/ 1 odd, Z = 2X even, and X \/ Y = -2 even where Y = 2X + 1 is
% odd, descending), with the fixed value and the other operand swapped,
% with two variables of the sum unified later (or an operand with X),
% after a branch that failed, and posted before X's bound. Each ends
% where propagation from near the small integers' end ends (9 and 10, a
% few rounds from it): in a failure under either flag, as the bitwise
% propagator finds no value past the end. xor with one
% fixed argument forces no bit (X xor 1 = X + 2 has no solution, but no
% bound moves), and X \/ Y = 5 bounds X and Y within 0..7 at once.
case(bitwise, N-F, ( member(N-G, [
         1-( X /\ Y #= 1, Y #= X + X, X #>= 0 ), 2-( X /\ Y #= 2, Y #= 4*X, X #>= 0 ),
         3-( Z #= X \/ 1, Z #= 2*X, X #>= 0 ), 4-( X \/ Y #= -2, Y #= 2*X + 1, X #=< -1 ),
         5-( 1 #= Y /\ X, Y #= X + X, X #>= 0 ), 6-( X #>= 0, Y #= 2*X, Z #= 2*X, Y /\ Z #= 1 ),
         7-( Y /\ Z #= 1, Y #= A + B, Z #= A + B, A #>= 0, A = B ),
         8-( X /\ Y #= 3, Y #= 4*X + 1, X #>= 5 ),
         9-( L is 2^59 - 10, X /\ Y #= 1, Y #= X + X, X #>= L ),
         10-( L is -(2^59) + 10, X \/ Y #= -2, Y #= 2*X + 1, X #=< L ),
         11-( X xor 1 #= Y, Y #= X + 2, X #>= 0 ), 12-( X \/ Y #= 5, Y #= X + X + 1, X #>= 0 ),
         13-( ( X /\ Y #= 1, Y #= X + X, X in 0..5, X = 3 ; X /\ Y #= 1, Y #= X + X, X #>= 0 ) ),
         14-( X /\ Y #= 1, Y #= Z + Z, Z #>= 0, X = Z )]), flags(G, F) ),
     [1-E, 2-E, 3-E, 4-E, 5-E, 6-E, 7-E, 8-E, 9-E, 10-E, 11-[true, true], 12-E, 13-E, 14-E]) :- E = [false, false].
% Where the other operand or the moving variable itself has a finite far
% bound, the bits of that bound are read too: no cycle is taken, and
% propagation ends at the domain's end.
case(bitwise_bounded, N-F, ( member(N-G, [
         1-( X in 0..20000, X /\ Y #= 1, Y #= X + X ),
         2-( Y in 0..20000, X /\ Y #= 2, Y #= 4*X, X #>= 0 ),
         3-( X in -20000.. -1, X \/ Y #= -2, Y #= 2*X + 1 )]), flags(G, F) ),
     [1-[false, false], 2-[false, false], 3-[false, false]]).

% A domain's end comes first: a failure under either flag.
case(bounded, N-F, ( K is 10^15, M is -K, member(N-G, [
         1-( X in 1..4, Y in M .. -1, Y #< Y*X ),
         2-( B in 0..K, B #< C, B #< E, if_then_else(_, C, E, B) ),
         3-( C in 0..K, B #>= 0, B #< C, B #< E, if_then_else(_, C, E, B) ),
         4-( E in 0..K, B #>= 0, B #< C, B #< E, element(_, [C, E], B) ),
         5-( all_equal_reif([X, Y, Z], R), Z in 0..K, Y #>= 0, Y #< X, R #= 1 ),
         6-( B in 0..K, sorting([C, D], [_, C], [C, B]), B #< D ),
         7-( V in 0..K, sorting([_, _], [_, _], [V, W]), V #>= 1, W #< V ),
         8-( A in M .. -2, X #= A^B, B = 1, abs(A) + X #< 0 ),
         9-( A in M .. -2, X #= A^B, B in 0..1, abs(A) + X #< 0 ),
         10-( B in 2..K, keysorting([[B], [A]], [[A], [B]]), A #>= B + 2 ),
         11-( B in 0..K, keysorting([[C, 1], [D, 2]], [[C, _], [B, _]], [permutation([_, C])]), B #< D ),
         12-( H in -1..K, sorting([D, E, E], [D, _, _], [_, _, H]), E #> H )]), flags(G, F) ),
     [1-[false, false], 2-[false, false], 3-[false, false], 4-[false, false], 5-[false, false],
      6-[false, false], 7-[false, false], 8-[false, false], 9-[false, false], 10-[false, false],
      11-[false, false], 12-[false, false]]).

% Satisfiable neighbours: the constraints posted over unbounded variables
% (after a branch that posted them and failed, and with two variables
% unified), then the domains -3..3, labeled, against enumeration.
case(satisfiable, N-W-Same, ( model(N, Vs, Cs), member(W, [plain, failed, unified]),
     copy_term(Vs-Cs, Vs1-Cs1), box_solutions(post, Vs, Cs, W, L), box_enumeration(check, Vs1, Cs1, W, L0),
     ( L == L0, L \== [] -> Same = true ; W == unified, L == L0 -> Same = true ; Same = L-L0 ) ), Expected) :-
    findall(N-W-true, ( model(N, _, _), member(W, [plain, failed, unified]) ), Expected).

% The models: variables and constraints (ite, el, aer and srt standing for
% if_then_else/4, element/3, all_equal_reif/2, sorting/3 and keysorting/3).
model(product_relaxed, [X, Y], [X in 1..4, Y #=< Y*X]).
model(product_offset, [X, Y, Z], [Z #= Y*X, Y #=< Z + 2, Y #=< -1, X #>= 1]).
model(power_relaxed, [X, A, B], [A #< -1, B in 0..1, X #= A^B, abs(A) + X #=< 0]).
model(power_square, [A, X, B], [B in 0..2, A #< -1, X #= A^B, abs(A) + X #=< 0]).
model(power_above, [A, X, B], [A #>= 2, B in 0..2, X #= A^B, A #=< X]).
model(ite_relaxed, [C, B, T, E], [B #>= 0, B #=< T, B #< E, ite(C, T, E, B)]).
model(ite_nested, [C, K, B, T, E, D], [B #>= 0, B #< T, B #=< E, ite(C, T, D, B), ite(K, E, T, D)]).
model(element_relaxed, [I, B, P, Q, S], [B #>= 0, B #=< P, B #< Q, B #< S, el(I, [P, Q, S], B)]).
model(element_other, [I, B, P, Q], [B #>= 1, B #< P, el(I, [P, Q], B)]).
model(all_equal_relaxed, [R, X, Y], [X #>= 0, X #=< Y, aer([X, Y], R)]).
model(all_equal_three, [R, X, Y, Z], [X #< Z, aer([X, Y, Z], R)]).
model(all_equal_decided, [X, Y, Z, R], [Y #>= 0, Y #=< X, aer([X, Y, Z], R), R #>= 1]).
model(sorting_relaxed, [C, D, B, P], [srt([C, D], [P, C], [C, B]), B #=< D]).
model(sorting_other, [D, B, C, P], [srt([C, D], [P, C], [C, B]), B #< D + 1, B #>= 1]).
model(sorting_order, [V, W, A, P, Q], [srt([A, 1], [P, Q], [V, W]), V #>= 0, W #=< V + 1]).
model(sorting_repeated, [E, H, Y, P, Q], [srt([E, E], [P, Q], [Y, H]), E #=< H]).
model(keysorting_relaxed, [A, B], [ks([[B], [A]], [[A], [B]], []), A #>= B]).
model(keysorting_columns, [A, B, E], [ks([[B, 1], [A, E]], [[A, 1], [B, 2]], []), A #>= B]).
model(keysorting_placed, [C, D, B, P, E, H], [ks([[C, 1], [D, 2]], [[C, E], [B, H]], [permutation([P, C])]), B #=< D]).
model(bitwise_odd, [X, Y], [X /\ Y #= 1, Y #= X + X + 1, X #>= 0]).
model(bitwise_bit_one, [X, Y], [X /\ Y #= 2, Y #= 2*X - 4]).
model(bitwise_or, [X, Z], [Z #= X \/ 1, Z #= 2*X + 1]).
model(bitwise_or_negative, [X, Y], [X \/ Y #= -2, Y #= X + X - 2, X #=< 0]).
model(bitwise_xor, [X, Y], [X xor Y #= 1, Y #= X + 1]).
model(bitwise_free, [X, Y, Z], [X /\ Y #= Z, Y #= X + X, X #>= 0]).
model(quotient_odd, [X, Y], [X #= (Y div 2 + 1) * 2 - 1, Y #>= X]).
model(quotient_truncated, [X, Y], [X #= (Y // 2) * 2 + 1, X #>= 0]).

% 6000 unbounded variables in a row, each below the next.
long_chain(X1) :- length(Xs, 6000), below_next(Xs), Xs = [X1|_].

below_next([_]).
below_next([X, Y|Xs]) :- X #< Y, below_next([Y|Xs]).

post(ite(C, T, E, R)) :- !, if_then_else(C, T, E, R).
post(el(I, Xs, V)) :- !, element(I, Xs, V).
post(aer(Xs, R)) :- !, all_equal_reif(Xs, R).
post(srt(Xs, Ps, Ys)) :- !, sorting(Xs, Ps, Ys).
post(ks(Xs, Ys, Os)) :- !, keysorting(Xs, Ys, Os).
post(C) :- call(C).

check(ite(C, T, E, R)) :- !, C >= 0, C =< 1, ( C =:= 1 -> R =:= T ; R =:= E ).
check(el(I, Xs, V)) :- !, I >= 1, nth1(I, Xs, X), V =:= X.
check(aer([X|Xs], R)) :- !, R >= 0, R =< 1, ( maplist(=:=(X), Xs) -> R =:= 1 ; R =:= 0 ).
check(srt(Xs, Ps, Ys)) :- !, msort(Xs, Ys0), Ys0 == Ys, length(Xs, N), numlist(1, N, Is),
    msort(Ps, Is), maplist(at_place(Ys), Xs, Ps).
check(ks(Xs, Ys, Os)) :- !, ( memberchk(keys(K), Os) -> true ; K = 1 ),
    findall(Key-I-X, ( nth1(I, Xs, X), length(Key, K), append(Key, _, X) ), Keyed), msort(Keyed, Sorted),
    findall(X, member(_-_-X, Sorted), Ys0), Ys0 == Ys,
    (   memberchk(permutation(Ps), Os)
    ->  findall(I, member(_-I-_, Sorted), Is), length(Is, N), numlist(1, N, Js), maplist(placed_at(Ps), Is, Js)
    ;   true
    ).
check(X in L..H) :- !, X >= L, X =< H.
check(C) :- C =.. [Op, L, R], A is L, B is R, compare_op(Op, A, B).

at_place(Ys, X, P) :- nth1(P, Ys, Y), Y =:= X.

placed_at(Ps, I, J) :- nth1(I, Ps, P), P =:= J.
