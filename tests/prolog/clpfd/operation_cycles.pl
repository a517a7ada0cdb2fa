% Propagation through min, max, abs, mod and rem that would only end at the
% solver's integer limit (each round moves a bound by a fixed step) ends at
% once, with the answer it would have reached: under the flag overflow at
% error the overflow past the small integers, at fail a failure (or the
% domains left where the part past the end is cut from a hole's far side),
% and a failure where a domain's end comes first. Where the bounds abs, max
% and min set between their arguments beside the linear constraints have
% no integer solution (X #> max(X, 0)), the overflow is a failure under
% either flag. Answers where propagation ends anyway stay the same. A seeded random series poses small models over
% min, max and negation, compared two terms at a time, with the
% constraints before the domains (so that they are posted over unbounded
% variables), and compares them with enumeration; LV_CLPFD_STRESS set to
% a number multiplies its count, LV_CYCLES_TRACE prints each model first.
% (Not in it: abs, mod and rem, whose cycles may move the edges of a hole
% around 0 rather than a bound, and sums of three variables, whose random
% models are in propagation_cycles.pl.)

:- use_module(library(lists)).
:- ensure_loaded(outcomes).

% The template after G under the flag overflow at fail, else G's outcome.
under_fail(G, T, R) :-
    fd_flag(overflow, Old, fail),
    outcome(G, O),
    fd_flag(overflow, _, Old),
    (   O == true -> R = T ; R = O ).

% The cycles: climbing and descending, through one operation or two, with
% a step of more than one, and with a bound given on one side.
% (X beside abs(X) with coefficients of one size is read as 2*min(X, 0):
% no cycle.)
case(abs_up, F, flags(X #> abs(X), F), [[false, false]]).
case(abs_below, F, flags(abs(X) #< X, F), [[false, false]]).
case(abs_step, F, flags(X #>= abs(X) + 3, F), [[false, false]]).
case(abs_two, F, flags(( X #> abs(Y), Y #> abs(X) ), F), [[false, false]]).
case(abs_down, F, flags(X #< -abs(X), F), [[false, false]]).
% Through the edges of the hole around 0 that abs leaves X: abs(X) twice,
% one above the other (each round widens X's hole by one on each side),
% and abs(-W) above abs(W) (the hole copied through -W). Both have no
% solution: |X| is one value, |-W| is |W|.
case(abs_hole, F, flags(( A #= abs(X), B #= abs(X), A #< B ), F), [U]) :- up(U).
case(abs_hole_negated, F, flags(abs(-W) #> abs(W), F), [U]) :- up(U).
case(abs_hole_bounded, F, flags(( N is 10^15, M is -N, X in M..N, A #= abs(X), B #= abs(X), A #< B ), F),
     [[false, false]]).
case(abs_hole_negated_bounded, F, flags(( N is 10^15, M is -N, X in M..N, abs(-X) #> abs(X) ), F), [[false, false]]).
case(abs_hole_one_side, F, flags(( N is 10^15, X in -5..N, A #= abs(X), B #= abs(X), A #< B ), F), [[false, false]]).
case(abs_hole_near_limit, F, flags(( L is 2^60 - 1000, A in L..sup, A #= abs(X), B #= abs(X), A #< B ), F), [U]) :-
    up(U).
case(abs_hole_shifted, F, flags(( A #= abs(X), B #= abs(X + 1), A #< B, X #< 0 ), F), [U]) :- up(U).
case(abs_hole_stops, [DX, DA], ( A #= abs(X), B #= abs(X), A #=< B, A #>= 3, fd_dom(X, DX), fd_dom(A, DA) ),
     [[inf.. -3\/3..sup, 3..sup]]).
% Through the edges of the hole that X / Y = Z (either rounding) leaves X
% where Z is at least 1: |X| >= Z * |Y|, X's edges Z's minimum times Y's
% values nearest 0. A quotient by X's own multiple above |X| has no
% solution; both ran without end.
case(quotient_hole, F, flags(X // (X * _Y) #> abs(X), F), [U]) :- up(U).
case(quotient_hole_div, F, flags(X div (X rem _W) #> abs(X), F), [U]) :- up(U).
% A remainder by a quotient above |X| (|C mod Q| < |Q| =< |X|): the
% hunt's arithmetic seed 12 model 1115, reduced, with both roundings.
case(quotient_hole_remainder, Q-F, ( member(Q, [//, div]), E =.. [Q, A, _B], flags(_C mod E #> abs(A), F) ),
     [(//)-U, (div)-U]) :- up(U).
case(quotient_hole_labeled, [Q, X, Y], ( member(Q, [//, div]), [X, Y] ins -4..4, E =.. [Q, X, Y], E #>= 2,
     E #>= abs(X) - 2, label([X, Y]) ), Answers) :-
    findall([Q, X, Y], ( member(Q, [//, div]), member(X-Y, [-4-(-2), -4-(-1), -3-(-1), -2-(-1), 2-1, 3-1, 4-1, 4-2]) ),
            Answers).
case(max_up, F, flags(X #> max(X, 0), F), [[false, false]]).
case(max_constant_first, F, flags(W #> max(-1, W), F), [[false, false]]).
case(max_left, F, flags(max(0, X) #< X, F), [[false, false]]).
case(max_two, F, flags(( X #> max(Y, 0), Y #> max(X, 0) ), F), [[false, false]]).
case(max_offset, F, flags(X #>= max(X - 1, 5) + 2, F), [[false, false]]).
case(max_from_zero, F, flags(( X in 0..sup, X #> max(X, 0) ), F), [[false, false]]).
case(min_down, F, flags(X #< min(X, 0), F), [[false, false]]).
case(min_constant_first, F, flags(X #< min(0, X), F), [[false, false]]).
case(min_two, F, flags(( X #< min(Y, 0), Y #< min(X, 0) ), F), [[false, false]]).
case(min_bounded_above, F, flags(( X in inf..10, X #< min(X, 0) ), F), [[false, false]]).
case(mod_min, F, flags(( Z #> _Y mod M, M #= min(Z, 0) ), F), [U]) :- down(U).
case(mod_min_bounded_above, F, flags(( Z in inf..10, Z #> _Y mod M, M #= min(Z, 0) ), F), [U]) :- down(U).
case(mod_min_then_zero, F, flags(( Y in -10..10, Z #> Y mod M, M #= min(Z, 0), M = 0 ), F), [U]) :- down(U).
case(mod_max, F, flags(( Z #< _Y mod M, M #= max(Z, 0) ), F), [U]) :- up(U).
% Z = Y mod Z has no solution (|Y mod Z| < |Z|): once Z and the auxiliary
% of Y mod Z are unified, the merged goal fails at once (Z's minimum
% descended before).
case(mod_itself, F, flags(( Y #\= Z, -Z #= -(Y mod Z), Y in 0..1 ), F), [[false, false]]).
% A domain's end comes first: a failure under either flag. (min and max
% take time in proportion to their domains' width at each round, so
% theirs are narrower.)
case(abs_bounded, F, flags(( N is 10^15, M is -N, X in M..N, X #> abs(X) ), F), [[false, false]]).
case(max_bounded, F, flags(( X in 0..20000, X #> max(X, 0) ), F), [[false, false]]).
case(min_bounded, F, flags(( X in -20000..0, X #< min(X, 0) ), F), [[false, false]]).
case(mod_min_bounded, F, flags(( Z in -20000..100, Z #> _Y mod M, M #= min(Z, 0) ), F), [[false, false]]).
% X mod K = Z with Z not 0 moves X off each multiple of K; beside a sum
% that moves X on to the next multiple, X's bound moves by K a round
% (1 to 4 ran without end; 4 is the hunt's model 2901, where Z lies above
% abs(max(B, A)); 2 and 3 fail before the overflow). X = 3B + 1 with
% remainder 1 has solutions and stays.
case(mod_off_multiples, N-F, ( member(N-G, [
         1-( X #= 3*B, X mod 3 #>= 1, X #>= abs(B) ), 2-( X #= -3*B, X mod 3 #>= 1, X #=< -abs(B) ),
         3-( X #= 4*B, X mod -4 #=< -1, X #>= abs(B) ),
         4-( -3*B mod 3 #> abs(max(B, A)), C #> min(B, A) rem (C // A),
             K #<==> (min(-A, D) #> max(1 mod D, min(B, A))), K = 1 ),
         5-( X #= 3*B + 1, X mod 3 #= 1, X #>= abs(B) )]), flags(G, F) ),
     [1-U, 2-[false, false], 3-[false, false], 4-U, 5-[true, true]]) :- up(U).
% X rem K = Z moves X off each multiple the same way on its side of 0
% (1 to 4 ran without end; 4 is the hunt's arithmetic seed 9901 model 440,
% where A rem 2 is -1).
case(rem_off_multiples, N-F, ( member(N-G, [
         1-( X #= 2*B, X rem 2 #= -1, X #=< -abs(B) ), 2-( X #= 2*B, X rem 2 #= 1, X #>= abs(B) ),
         3-( X #= 3*B, X rem -3 #>= 1, X #>= abs(B) ),
         4-( abs(A) div (B mod A) #>= (B-3) rem 2, C #< max(A*2, C), A rem 2 mod (A rem B) #=< -1 )]), flags(G, F) ),
     [1-D, 2-[false, false], 3-U, 4-D]) :- up(U), down(D).
% The hunt's model 2901, posted before its domains as the hunt did (under
% overflow=fail), labeled over -4..4, against enumeration.
case(mod_off_multiples_model_2901, L, ( fd_flag(overflow, Old, fail),
     findall([A, B, C, D], ( -3*B mod 3 #> abs(max(B, A)), C #> min(B, A) rem (C // A),
                             K #<==> (min(-A, D) #> max(1 mod D, min(B, A))), K = 1,
                             [A, B, C, D] ins -4..4, label([A, B, C, D]) ), L),
     fd_flag(overflow, _, Old) ), [L0]) :-
    findall([A, B, C, D], ( between(-4, 4, A), between(-4, 4, B), between(-4, 4, C), between(-4, 4, D), A =\= 0,
                            D =\= 0, Q is C // A, Q =\= 0, -3*B mod 3 > abs(max(B, A)),
                            C > min(B, A) rem Q, min(-A, D) > max(1 mod D, min(B, A)) ), L0).
case(max_two_bounded, F, flags(( [X, Y] ins 0..20000, X #> max(Y, 0), Y #> max(X, 0) ), F), [[false, false]]).
% max and min of the same two arguments, equal: both arguments' bounds
% move together, in writes whose order alternates from round to round.
% max(X, Y) = min(X, Y) holds only where X = Y.
case(max_min_together, F, flags(( N is 2^59, [X, Y] ins 0..N, Z #= max(X, Y), Z #= min(X, Y), X #< Y ), F),
     [[false, false]]).
case(max_min_apart, F, flags(( N is 10^15, M is -N, [X, Y] ins M..N, Z #= max(X, Y), Z #= min(X, Y), Y #> X + 2 ), F),
     [[false, false]]).
case(max_min_through_sum, F, flags(( N is 10^15, [X, Y] ins 0..N, W #= max(X, Y), V #= min(X, Y), W #= V + 0,
     X #< Y ), F), [[false, false]]).
case(max_min_equal, [DX, DZ], ( N is 10^15, [X, Y] ins 0..N, Z #= max(X, Y), Z #= min(X, Y), X #=< Y,
     fd_dom(X, DX), fd_dom(Z, DZ) ), [[0..1000000000000000, 0..1000000000000000]]).
case(max_min_labeled, [X, Y, Z], ( [X, Y] ins 0..2, Z #= max(X, Y), Z #= min(X, Y), label([X, Y, Z]) ),
     [[0, 0, 0], [1, 1, 1], [2, 2, 2]]).
% min(A, 0) is A's minimum while that is at most 0, and max(Y, X) at
% least X's: X's minimum climbs by one a round until A's passes 0, from
% -10^15 (and the mirror through max and min).
case(min_of_max_stops, D, ( N is 10^15, M is -N, [X, Y] ins M..N, A #= max(Y, X), X #> min(A, 0), fd_dom(X, D) ),
     [1..1000000000000000]).
case(max_of_min_stops, D, ( N is 10^15, M is -N, [X, Y] ins M..N, A #= min(Y, X), X #< max(A, 0), fd_dom(X, D) ),
     [-1000000000000000.. -1]).
% A bound within the end interval of a domain with holes: X's maximum
% descends through 2..10^15 (and the intervals above it) by one a round,
% then past the hole down to below Y.
case(hole_bound_down, D, ( N is 10^15, X in inf.. -2 \/ 2..N, Y in inf.. -10000, max(X, Y) #> X, fd_dom(X, D) ),
     [inf.. -10001]).
case(holes_bound_down, D, ( N is 10^15, N2 is N + 2, N5 is N + 5, X in inf.. -2 \/ 2..N \/ N2..N5,
     Y in inf.. -10000, max(X, Y) #> X, fd_dom(X, D) ), [inf.. -10001]).
case(hole_bound_up, D, ( N is 10^15, M is -N, X in 10000..sup, Y in M.. -2 \/ 2..sup, min(X, Y) #< Y, fd_dom(Y, D) ),
     [10001..sup]).
case(hole_bound_fails, F, flags(( N is 10^15, M is -N, L is -(2^60) + 1000, X in M.. -2 \/ 2..N, Y in inf..L,
     max(X, Y) #> X ), F), [[false, false]]).
% Beside a cycle through abs (|X| below itself), a variable that nothing
% of it reads: min(X, 2), whose domain takes the hole X's takes.
case(abs_beside_min, F, flags(( X #\= min(X, 2), A #= abs(X), B #= abs(A), B #< A ), F), [[false, false]]).
case(abs_beside_min_stops, D, ( X in 0..10, X #\= min(X, 2), A #= abs(X), B #= abs(A), B #=< A, fd_dom(X, D) ),
     [0..10]).
% mod, rem and // : Y mod X = X has no solution (|Y mod X| is below |X|):
% the posting fails at once (with X of both signs X's maximum used to
% descend by one a round, then its minimum, from -1).
% -1 mod X is X - 1 for X above 0 and -1 below: X's maximum descends by
% two a round until it passes 0, where the cycle stops. A remainder has
% its dividend's sign and at most its magnitude: (X - 3) rem Y above X
% widens Y's hole round after round as X's minimum climbs (|Y| above the
% remainder's), as does X rem Y above X where abs(Y) lies below X (there
% Y's hole passes X's maximum first). X // Y with Y above 0 lies between X
% and 0: Q below it descends with X.
case(mod_divisor_both_signs, F, flags(( N is 10^15, X in inf.. -1 \/ 1..N, _ mod X #= X ), F), [[false, false]]).
case(mod_divisor_both_signs_bounded, F, flags(( N is 10^15, X in -5.. -1 \/ 1..N, _ mod X #= X ), F),
     [[false, false]]).
case(mod_of_minus_one, D, ( N is 10^15, X in inf.. -1 \/ 1..N, X #< -1 mod X, fd_dom(X, D) ), [inf.. -1]).
case(mod_of_minus_one_bounded, D, ( N is 10^15, M is -N, X in M..N, X #< -1 mod X, fd_dom(X, D) ),
     [-1000000000000000.. -1]).
% A fixed dividend K nearer 0 than the divisor X, of the other sign: K mod X
% is K + X, which a bound of X steps by one a round beside a linear
% constraint that keeps it apart from K + X.
case(mod_fixed_dividend_down, F, flags(( M #= 1 mod X, M - X #> 1 ), F), [U]) :- down(U).
case(mod_fixed_dividend_up, F, flags(( M #= -1 mod X, M #< X - 2 ), F), [U]) :- up(U).
case(mod_fixed_dividend_three, F, flags(( M #= 3 mod X, M #> X + 3 ), F), [U]) :- down(U).
case(mod_fixed_dividend_in_sum, F, flags(( (1 mod X) - X #> 1 ), F), [U]) :- down(U).
case(mod_fixed_dividend_bounded, F, flags(( N is 10^15, L is -N, X in L..N, M #= 1 mod X, M - X #> 1 ), F),
     [[false, false]]).
% A reification whose Boolean is set after posting: while the value is
% propagated the Boolean is still a variable of one value, and the chain
% of its constraint acts as if posted.
case(reified_equality_set_later, F, flags(( B #<==> (Y #= X), M #= max(Y, 0), X #> M, B = 1 ), F), [[false, false]]).
case(reified_equality_set_later_abs, F, flags(( B #<==> (Y #= X), M #= abs(Y), X #> M, B = 1 ), F), [[false, false]]).
case(reified_equality_set_later_mod, F, flags(( B #<==> (Y #= X), M #= 1 mod Y, M - X #> 1, B = 1 ), F), [U]) :-
    down(U).
case(reified_sum_set_later_mod, F, flags(( B #<==> (Y #= X), M #= 1 mod Y, C #<==> (M - X #> 1), C = 1, B = 1 ), F),
     [U]) :- down(U).
case(reified_implication_set_later, F,
     flags(( B #<==> ((X #< (3 mod X) - abs(Y)) #==> (X #< Y)), B = 0 ), F), [U]) :- up(U).
% A reification whose Boolean is fixed before two of its variables are
% unified is posted again over the one variable, as an open one is:
% T > V - V is T > 0, which 1 // V (V above 3) does not reach (this ran
% without end, V's minimum climbing by one a round), nor X + 0 does X.
% The Boolean at 0, or the variables left apart, has answers.
case(reified_decided_then_unified, N-F, ( member(N-G, [
         1-( T #= 1 // V1, R #<==> (T #> V2 - V1), V2 #> 3, R = 1, V1 = V2 ),
         2-( R #<==> (T #> V2 - V1), R = 1, V1 = V2, T = 0, V2 #> 3 ),
         3-( R #<==> (X #> Y + Z), R #>= 1, X = Y, Z = 0 ),
         4-( R #<==> (#\ (X #=< Y + Z)), R = 1, X = Y, Z #> 3 ),
         5-( T #= 1 // V1, R #<==> (T #> V2 - V1), V2 #> 3, R = 0, V1 = V2 ),
         6-( T #= 1 // V1, R #<==> (T #> V2 - V1), V2 #> 3, R = 1, V1 #= V2 + 1 )]), flags(G, F) ),
     [1-[false, false], 2-[false, false], 3-[false, false], 4-[false, false], 5-[true, true], 6-[true, true]]).
case(reified_decided_then_unified_labeled, L, findall(V-T, ( T #= 1 // V1, R #<==> (T #> V2 - V1), R = 1,
     V1 = V2, V = V1, [V, T] ins -8..8, label([V, T]) ), L), [L0]) :-
    findall(V-T, ( between(-8, 8, V), V =\= 0, T is 1 // V, T > 0 ), L0).
% X // Y with Y fixed at 1 (or -1) is X (or -X), whose bound a comparison
% beside it moves on by one a round.
case(division_by_one, F, flags(( X #< Q, Q #= X // Y, Y in 1..1, X #< 5 ), F), [U]) :- down(U).
case(division_by_one_later, F, flags(( X #< Q, Q #= X // Y, Y in 0..1, Y #\= 0, X #< 5 ), F), [U]) :- down(U).
case(division_by_minus_one, F, flags(( X #< Q, Q #= -(X // Y), Y in -1.. -1, X #< 5 ), F), [U]) :- up(U).
% X div Y fixed at -2: -2Y =< X < -Y for Y above 0, -Y < X =< -2Y below;
% beside abs(Y) = X (or X >= -Y) the bound X >= -Y + 1 and abs's move
% both on by one a round (these ran without end; the second is the
% library hunt's model 4604550, reduced).
case(floor_quotient_minus_two_abs, F, flags(( abs(V) div V #= -2 ), F), [U]) :- up(U).
case(floor_quotient_minus_two_min, F, flags(( abs(V) div min(V, W) #= -2, V = W ), F), [U]) :- up(U).
case(floor_quotient_minus_two_sum, F, flags(( X div Y #= -2, Y #>= 1, X #>= -Y ), F), [U]) :- up(U).
case(floor_quotient_minus_two_labeled, L, findall(X-Y, ( [X, Y] ins -4..4, X div Y #= -2, label([X, Y]) ), L),
     [[-4-2, -4-3, -3-2, -2-1, 2- -1, 3- -2, 4- -3, 4- -2]]).
% X * Y with a factor that propagation fixes at 1 or -1 is the other
% factor or its negation, whose bound a comparison through min or max
% beside it moves on by two a round (these ran without end).
case(product_by_minus_one_later, F, flags(( Y in -1..0, X*Y + min(X, 1) #> 1 ), F), [U]) :- up(U).
case(product_by_minus_one_max, F, flags(( Y in -1..0, Y*X + max(X, -1) #< -1 ), F), [U]) :- down(U).
case(product_by_one_later, F, flags(( Y in 0..1, X*Y #> max(X, 0) ), F), [U]) :- up(U).
case(product_by_one_first, F, flags(( Y in 0..1, Y*X #> max(X, 0) ), F), [U]) :- up(U).
case(product_by_one_bounded, F, flags(( X #< 100, Y in 0..1, X*Y #> max(X, 0) ), F), [[false, false]]).
case(product_hunt_model, F, flags(( V0 in 1..3, V2 in -1..1, V3 in -1..0, V1*V3 + min(V1, V0) #> V2, V0 = V2 ), F),
     [U]) :- up(U).
% A factor from 0 up times one whose bound nearer 0 is 1 (or -1): the
% product is at least that factor (at most its negation), with the bound
% of the first; a comparison the other way moves both on by one a round.
% And a square beside a cycle (of max, abs and rem here) that it feeds
% nothing back to: its minimum's step grows round after round, the
% cycle's stay (these ran without end; the model beside the square is the
% hunt's).
case(product_by_at_least_one, F, flags(( X #>= 0, Y #>= 1, X*Y #< X ), F), [U]) :- up(U).
case(product_by_at_least_one_both, F, flags(( X #>= 0, Y #>= 1, Z #= X*Y, Z #> Y + 2, Y #< 5, X #> Z ), F),
     [U]) :- up(U).
case(product_by_at_most_minus_one, F, flags(( X #>= 0, Y #=< -1, Z #= X*Y, Z #> -X ), F), [U]) :- up(U).
case(product_hunt_model_602, F, flags(( D//1*max(C, 1) #< max(A, -1), min(D+D, C*D) #> -A-C,
     max(B rem B, max(C, A)) #=< D ), F), [U]) :- up(U).
case(square_beside_cycle, F, flags(( W #=< min(W*W, X), abs(W) #=< (X+_Z) rem max(-2, W) ), F), [U]) :- up(U).
% A square whose root is moved away from 0 a step a round, by the square
% itself and by relations of fixed steps, while the square's own steps
% grow: the roots are moved on and the squares written anew from them
% (these ran without end).
case(square_roots_apart, N-F, ( member(N-G, [1-(max(Y, 0)^2 #> Y*Y), 2-(min(Y, 0)^2 #> Y*Y),
         3-(X^2 div min(X, 0) #< X), 4-(X^2 div max(X, 0) #> X)]), flags(G, F) ),
     [1-U, 2-U, 3-U, 4-U]) :- up(U).
% The same where the square passes its steps on to a sum or a product
% before the root is written from it again, or the root takes both signs
% (its two intervals around 0 move apart): each ran without end.
case(square_roots_followed, N-F, ( member(N-G, [1-( Y in 2..sup, M in 0..1, P #= Z*M, Z #< P, Z #= Y*Y ),
         2-( Y #>= 1, Z #= Y*Y, P #= Z + 1, M*M #= P ),
         3-( K is 10^15, L is -K, [Y, M] ins L..K, Y #>= 1, Z #= Y*Y, P #= Z + 1, M*M #= P )]), flags(G, F) ),
     [1-U, 2-U, 3-U]) :- up(U).
% A square under a residue no square has (3 modulo 4): each round the
% residue moves the square past the next square, and the root's hole
% around 0 widens by one. The square reads that hole (its minimum is the
% square of the root's value nearest 0), so the hole moved on moves the
% square with it. No solution; the last is the hunt's model.
case(square_root_hole, D, ( X in inf.. -3 \/ 4..sup, Y #= X * X, fd_dom(Y, D) ), [9..sup]).
case(square_root_hole_bounded, D, ( X in -7.. -5 \/ 4..9, Y #= X * X, fd_dom(Y, D) ), [16..81]).
case(square_residue, N-F, ( member(N-G, [1-(A * A rem 4 #= 3), 2-(A * A mod 4 #= 3), 3-(A * A rem C #>= 3, C = -4),
         4-( -(2 mod B) #>= min(D - B, abs(D)), A * A rem C #>= 3, C #< D, C in -4..4, D in -4..4, A in -4..4,
             B in -4..4 )]), flags(G, F) ),
     [1-U, 2-U, 3-U, 4-U]) :- up(U).
% The same over small domains, where they hold, against enumeration.
case(square_roots_apart_labeled, N-L, ( member(N-G-V, [1-(max(V, 0)^2 #>= V*V)-V, 2-(V^2 div min(V, 0) #>= V)-V]),
     V in -30..30, findall(V, ( G, label([V]) ), L) ), [1-L1, 2-L2]) :-
    findall(V, ( between(-30, 30, V), max(V, 0)^2 >= V*V ), L1),
    findall(V, ( between(-30, 30, V), M is min(V, 0), M =\= 0, V^2 div M >= V ), L2).
% X div Y = 0 holds X between 0 and Y (Y excluded): beside X's own
% magnitude (Y = abs(X), or its negation) a bound climbs by one a round
% (these ran without end).
case(floor_division_by_abs, F, flags(( A #= abs(X), X div A #= 0 ), F), [U]) :- up(U).
case(floor_division_by_abs_nested, F, flags(X div abs(X) #= 0, F), [U]) :- up(U).
case(floor_division_by_negated_abs, F, flags(( A #= -abs(X), X div A #= 0 ), F), [U]) :- up(U).
case(floor_division_by_abs_bounded, F, flags(( X #< 100, A #= abs(X), X div A #= 0 ), F), [[false, false]]).
% X // Y = 0 holds |X| below |Y|: beside X kept beyond -Y or Y, both
% bounds move a step a round (these ran without end; the last is the
% hunt's model 329, whose quotient is 0 through min(0, C) // B).
case(truncated_quotient_zero, N-F, ( member(N-G, [
         1-( X // Y #= 0, Y #>= 1, X #=< -Y ), 2-( X // Y #= 0, Y #>= 1, X #>= Y ),
         3-( X // Y #= 0, Y #=< -1, X #=< Y ), 4-( X // Y #= 0, Y #=< -1, X #>= -Y ),
         5-( -2 #= min(B+C, B), _A*B div (-2 rem B) #> 2, max(C, -3+3) #=< min(0, C) // B )]), flags(G, F) ),
     [1-U, 2-U, 3-D, 4-U, 5-D]) :- up(U), down(D).
% Over small domains the same constraints keep every solution.
case(truncated_quotient_zero_labeled, L, findall([X, Y], ( [X, Y] ins -4..4, X // Y #= 0, X #=< 3 - Y,
     label([X, Y]) ), L), [L0]) :-
    findall([X, Y], ( between(-4, 4, X), between(-4, 4, Y), Y =\= 0, X // Y =:= 0, X =< 3 - Y ), L0).
% The hunt's model, posted before its domains as the hunt did, under the
% flag overflow at fail.
case(truncated_quotient_zero_model_329, L, ( fd_flag(overflow, Old, fail),
     findall([A, B, C], ( -2 #= min(B+C, B), A*B div (-2 rem B) #> 2, max(C, -3+3) #=< min(0, C) // B,
                          [A, B, C] ins -4..4, label([A, B, C]) ), L),
     fd_flag(overflow, _, Old) ), [L0]) :-
    findall([A, B, C], ( between(-4, 4, A), between(-4, 4, B), between(-4, 4, C), B =\= 0, -2 =:= min(B+C, B),
                         R is -2 rem B, R =\= 0, A*B div R > 2, max(C, 0) =< min(0, C) // B ), L0).
case(division_reified, F,
     flags(( B #<==> ((((-3) div _Z) + X #< Y) #/\ (X #< min(X, X) // Y)), Y in 0..1, B = 1 ), F), [U]) :- down(U).
% A quotient of X by X + K (coreferences) is 1 - K / (X + K) rounded: of
% magnitude at most |K| + 1, and 0 or 1 past it. Beside a comparison with
% abs(X) the two bounds moved a step a round without end where the
% propagator read X's and the divisor's bounds apart; now each fails at
% once, and a neighbour with solutions keeps them.
case(quotient_of_coreferences, N-F, ( member(N-G, [1-( Q #= X // (X + 1), Q #> abs(X) ),
         2-( Q #= X // (X + 1), Q #< -abs(X) ), 3-( Q #= X div (X + 1), Q #< -abs(X) ),
         4-( Q #= X // (X - 2), Q #> abs(X) ), 5-( Q #= X div (X - 2), Q #> abs(X) ),
         6-( Y #= X + 5, Q #= X // Y, Q #< -abs(X) ), 7-( Q #= (X + 1) // X, Q #> abs(X) ),
         8-( Y #= X + 1, Q #= X // Y, Q #> abs(Y) )]), flags(G, F) ),
     [1-[false, false], 2-[false, false], 3-[false, false], 4-[false, false], 5-[false, false],
      6-[false, false], 7-[true, true], 8-[true, true]]).
% Over unbounded X, the quotient's bounds are those of the values it takes
% (the divisor past |K| + 1 adds none), and it may take each of them;
% posted before the domains and labeled, the solutions are enumeration's.
case(quotient_of_coreferences_domains, Op-K, ( member(Op, [//, div]), between(-3, 3, K), K =\= 0,
     E =.. [Op, X, X + K], Q #= E, fd_inf(Q, L), fd_sup(Q, H),
     findall(V, ( between(-20, 20, Y), Y =\= 0, W is Y - K, T =.. [Op, W, Y], V is T ), Vs),
     \+ ( member(V, Vs), \+ Q = V ), min_list(Vs, L), max_list(Vs, H) ), Answers) :-
    findall(Op-K, ( member(Op, [//, div]), between(-3, 3, K), K =\= 0 ), Answers).
case(quotient_of_coreferences_labeled, Op-K-L, ( member(Op, [//, div]), member(K, [-2, 1, 3]), E =.. [Op, X, X + K],
     findall(X-Q, ( Q #= E, Q #>= abs(X) - 3, [X, Q] ins -8..8, label([X, Q]) ), L) ), Answers) :-
    findall(Op-K-L, ( member(Op, [//, div]), member(K, [-2, 1, 3]),
                      findall(X-Q, ( between(-8, 8, X), Y is X + K, Y =\= 0, T =.. [Op, X, Y], Q is T,
                                     Q >= abs(X) - 3, Q =< 8 ), L) ), Answers).
case(rem_hole_up, F, flags(( (X - 3) rem _ #> X, X #> 0 ), F), [U]) :- up(U).
case(rem_hole_bounded, F, flags(( N is 10^15, X in 1..N, (X - 3) rem _ #> X ), F), [[false, false]]).
case(rem_hole_below_abs, F, flags(( X #< X rem Y, abs(Y) #< X ), F), [U]) :- up(U).
case(division_down, F, flags(( Y #>= 0, X #< 0, X #> Q, Q #= X // Y ), F), [U]) :- down(U).
case(division_negative_divisor, F, flags(( Y #< 0, X #> 0, X #< Q, Q #= -(X // Y) ), F), [U]) :- up(U).
case(division_bounded, F, flags(( N is 10^15, M is -N, X in M.. -1, Y in 0..10, X #> Q, Q #= X // Y ), F),
     [[false, false]]).
% Such constraints posted over unbounded variables, then domains, labeled
% under the flag overflow at fail, against enumeration.
% Steps that vary: X // Y = Q with Y from 0 up narrows Y's maximum by a
% step that changes every round, while the writes of X and Q read only
% Y's sign. No solution (X // Y lies between X and 0).
case(division_irregular, F, flags(( N is 10^15, M is -N, X in M.. -1, Y #>= 0, X #> Q, Q #= X // Y ), F),
     [[false, false]]).
case(division_irregular_negative, F, flags(( N is 10^15, X in 1..N, Y #< 0, X #< Q, Q #= -(X // Y) ), F),
     [[false, false]]).
% X rem Y = K with K fixed and X beyond K: the quotient is not 0, so X
% lies at least |Y| beyond K, and |Y| at most |X - K| (a bound of X a step
% K from Y's, of Y from X's); beside a comparison of X and Y none has a
% solution. X = K itself (the quotient 0) is one.
case(rem_fixed_up, F, flags(( X rem Y #= 3, Y #>= X, X #> 3 ), F), [U]) :- up(U).
case(rem_fixed_down, F, flags(( X rem Y #= -3, Y #=< X, X #< -3 ), F), [[false, false]]).
case(rem_fixed_divisor, F, flags(( N is 10^15, X in 3..N, X rem Y #= 2, X #=< Y + 1 ), F), [[false, false]]).
case(rem_fixed_reified, F, flags(( B #<==> ((X rem (X + 0)) #= 3), B #= 1 ), F), [U]) :- up(U).
case(rem_fixed_quotient_zero, X, ( X rem Y #= 3, Y #>= X, X in -6..6, label([X]) ), [3]).
% X div Y (rounding down) lies between X and 0 as X // Y does, and is X
% (or -X) where Y is 1 (or -1). Beside mod with its divisor and remainder
% one variable (no solution: posted or reified, it fails at once; X div Y's
% bounds moved on by a step that varies while X's descended by one a round).
case(floor_division_by_one, F, flags(( X #< Q, Q #= X div Y, Y in 1..1, X #< 5 ), F), [U]) :- down(U).
case(floor_division_by_minus_one, F, flags(( X #< Q, Q #= -(X div Y), Y in -1.. -1, X #< 5 ), F), [U]) :- up(U).
case(floor_division_down, F, flags(( Y #>= 0, X #< 0, X #> Q, Q #= X div Y ), F), [U]) :- down(U).
case(floor_division_irregular, F, flags(( N is 10^15, M is -N, X in M.. -1, Y #>= 0, X #> Q, Q #= X div Y ), F),
     [[false, false]]).
case(floor_division_beside_mod, F, flags(( X #=< (X mod Y) div X, (X div Y) mod X #= X, Y in -3.. -1 ), F),
     [[false, false]]).
case(floor_division_beside_mod_reified, F,
     flags(( (X #=< (X mod Y) div X) #/\ ((X div Y) mod X #= X), Y in -3.. -1 ), F), [[false, false]]).
% A quotient fixed at 1 puts Y between X and 0; at -1 (rounding down) -Y
% beyond X, (truncating) X beyond -Y: bounds of X and Y a fixed step from
% each other's, which a comparison beside moves on by one a round. None
% has a solution.
case(quotient_one_truncated, F, flags(( Y #> 0, X // Y #= 1, X #< Y ), F), [U]) :- up(U).
case(quotient_one_floor, F, flags(( Y #> 0, X div Y #= 1, X #< Y ), F), [U]) :- up(U).
case(quotient_one_floor_negative, F, flags(( Y #< 0, X div Y #= 1, X #> Y ), F), [D]) :- down(D).
case(quotient_minus_one_floor, F, flags(( Y #> 0, X div Y #= -1, X #< -Y ), F), [U]) :- up(U).
case(quotient_minus_one_floor_negative, F, flags(( Y #< 0, X div Y #= -1, X #> -Y ), F), [U]) :- up(U).
case(quotient_minus_one_truncated, F, flags(( Y #> 0, X // Y #= -1, X #> -Y ), F), [U]) :- up(U).
case(quotient_minus_one_truncated_negative, F, flags(( Y #< 0, X // Y #= -1, X #< -Y ), F), [U]) :- up(U).
% A quotient of at least 1 (at most -1 truncating), not fixed, the same
% (the hunt's model: max(Y, 2) // (Z // Y) needs Z // Y >= 1).
case(quotient_positive, F, flags(( Y #> 0, Q #>= 1, Q #= X // Y, X #< Y ), F), [U]) :- up(U).
case(quotient_positive_floor, F, flags(( Y #> 0, Q #>= 1, Q #= X div Y, X #< Y ), F), [U]) :- up(U).
case(quotient_negative_truncated, F, flags(( Y #> 0, Q #=< -1, Q #= X // Y, X #> -Y ), F), [U]) :- up(U).
case(quotient_positive_nested, F, flags(( max(Y, 2) // (Z // Y) #> Z, Z #>= 3 ), F), [U]) :- up(U).
case(quotient_minus_one_beside_mod, F, flags(( M #= _ mod X, -X div M #= -1, X #=< 0 ), F), [U]) :- up(U).
% A floor quotient of at most -2, not fixed: |X| > |Y| with X and Y of
% other signs, which abs (or a sum) beside keeps one short of (the hunt's
% model: abs(A) div A #< -(A // A)). No solution.
case(quotient_below_minus_one, F, flags(abs(A) div A #< -1, F), [U]) :- up(U).
case(quotient_below_minus_one_hunt, F,
     flags(( A - -B #>= max(B, _C) - abs(3), abs(A) div A #< -(A // A), -D div abs(A) #= -D rem abs(D) ), F), [[false, false]]).
case(quotient_below_minus_one_positive, F, flags(( Y #> 0, X div Y #=< -2, X + Y #>= 0 ), F), [U]) :- up(U).
% A negative quotient keeps the dividend's hole around 0 at least as wide
% as its magnitude (times the divisor's values nearest 0): a remainder of
% its negation beside, above |Y|, widens it by one a round (the hunt's
% model, last; no solution: |Y div X| is at most |Y|).
case(quotient_negative_hole, N-F, ( member(N-G, [1-( Z #> 2 * Y, -(Y div X) rem Z #> abs(Y) ),
         2-( Z #> 2 * Y, -(Y // X) rem Z #> abs(Y) ),
         3-( Z #> max(Y, Y) + Y, -(Y div X) rem Z #> Z div Z * abs(Y) )]), flags(G, F) ), [1-U, 2-U, 3-U]) :-
    up(U).
case(quotient_below_minus_one_negative, F, flags(( Y #< 0, X div Y #=< -2, X + Y #=< 0 ), F), [U]) :- up(U).
% A factor fixed at 1 (or -1) makes the product the other factor (or its
% negation): min(X, 1) * Y once X >= 1 (the hunt's model, no solution).
case(product_by_one, F, flags(( abs(Y) #< min(X, 1) * Y, -max(X, 3) #> max(Y, -2) - X ), F), [[false, false]]).
case(product_by_minus_one, F, flags(( X #> Z, Z #= -(X * Y), Y in -1..0, Y #\= 0, X #< 5 ), F), [U]) :- up(U).
% A factor in 0..1 (or -1..0) makes the product 0 or the other factor
% (or its negation): beside Z #< P, P's maximum and Z's walk down together
% from 10^10 to 0 and -1 (the answer propagation ends at).
case(product_zero_one, DP-DZ, ( N is 10^10, P #=< N, M in 0..1, P #= Z * M, Z #< P, fd_dom(P, DP), fd_dom(Z, DZ) ),
     [(inf..0)-(inf.. -1)]).
case(product_zero_one_first, DP-DZ, ( N is 10^10, P #=< N, M in 0..1, P #= M * Z, Z #=< P - 3, fd_dom(P, DP),
                                  fd_dom(Z, DZ) ), [(inf..0)-(inf.. -3)]).
case(product_minus_one_zero, DP-DZ, ( N is -(10^10), P #>= N, M in -1..0, P #= Z * M, -Z #> P, fd_dom(P, DP),
                                  fd_dom(Z, DZ) ), [(0..sup)-(inf.. -1)]).
% A factor fixed at K (a variable that took one value after the product
% was posted): the product moves K times as far as the other factor, and
% a residue beside moves it on to the next value it allows (no solution:
% -5 * Z is no -2 modulo -5). The last is the hunt's model, with the
% domains after.
case(product_scaled, N-F, ( member(N-G, [1-( P #= Y * Z, Y = -5, M #= min(P, 0), M mod -5 #= -2 ),
         2-( P #= Y * Z, Y = -2, M #= min(P, 0), M mod -4 #= -1 )]), flags(G, F) ), [1-D, 2-D]) :- down(D).
case(product_scaled_up, N-F, ( member(N-G, [1-( P #= Y * Z, Y = 3, M #= max(P, 0), M mod 3 #= 1 ),
         2-( P #= Z * Y, Y = 3, M #= max(P, 0), M mod 3 #= 1 )]), flags(G, F) ), [1-U, 2-U]) :- up(U).
case(product_scaled_hunt, F, flags(( min(Y * Z, -1 // Z) mod (min(Y, X) rem (Z * X)) #= -2,
                                     -min(Y + 2, min(-1, -2)) #>= 3, Z #>= Y mod X - min(X, Z), X in -5..5,
                                     Y in -5..5 ), F), [D]) :- down(D).
case(product_scaled_open, F, flags(( P #= Y * _Z, Y = -2, M #= min(P, 0), M mod -3 #= -1 ), F), [[true, true]]).
% min and max with an argument held one off the value (Z - 1 for Z): the
% value is the other argument, or there is none. Posted as two
% indexicals, Z kept a wide domain, and a divisor's hole in it widened
% one value a round (Z = -2, with answers).
case(min_max_offset, N-D, ( member(N-G, [1-(Z #= max(Z - 1, -2)), 2-(Z #= min(Z + 1, 2)), 3-(Z #= max(Z + 1, 2)),
                                         4-(Z #= min(Z - 1, 2))]),
                            ( G -> fd_dom(Z, D) ; D = none ) ), [1-(-2.. -2), 2-(2..2), 3-none, 4-none]).
case(min_max_offset_divisor, F, flags(( Z #= max(Z - 1, -2), _Y div Z #\= 0 ), F), [[true, true]]).
% The same where the argument and the value become coreferences only after
% min or max is posted: through a unification, through an equation at an
% offset, and through M rem M = 0 (the hunt's model, whose max(Z - 1, -2)
% gets the value Z by the equation around it).
case(min_max_offset_after, N-D, ( member(N-G-Vs, [1-(V #= max(W, -2), V #= W + 1)-[V, W],
                                                  2-(V #= min(2, W), V #= W - 1)-[V, W],
                                                  3-(V #= max(W, -2), W #= Z - 1, V = Z)-[V, W],
                                                  4-(V #= max(-2, W), W #= Z - 1, V #= Z + 1)-[V, W, Z],
                                                  5-(V #= min(W, 2), V #= W + 1)-[V, W],
                                                  6-(V #= max(W, -2), V #= W - 1)-[V, W],
                                                  7-(V #= max(W, X), W #= Z - 1, Z = V, V == X)-[V]]),
                                  ( G -> maplist(fd_dom, Vs, D) ; D = none ) ),
     [1-[-2.. -2, -3.. -3], 2-[2..2, 3..3], 3-[-2.. -2, -3.. -3], 4-[-2.. -2, -4.. -4, -3.. -3], 5-none, 6-none,
      7-[inf..sup]]).
case(min_max_offset_after_divisor, N-F, ( member(N-G, [1-(V #= max(W, -2), W #= Z - 1, V #= Z + 1, Y div V #\= 0),
                                                       2-(M #= min(Z, X), M rem M + Z #= max(Z - 1, -2),
                                                          1 // (Y div Z) #> Y),
                                                       3-(min(Z, X) rem min(Z, X) + Z #= max(Z - 1, -2),
                                                          max(Z // (Z * Z), X // X // (Y div Z)) #> Y)]),
                                          flags(G, F) ), [1-[true, true], 2-[true, true], 3-[true, true]]).
% min(Y, X) is X + 3, where the linear equation keeps the two together: no
% solution, near the limits too. Posted alone, min widened a hole in X
% by three a round up to the limit; the value and X made coreferences at
% an offset, min is posted again and fails at once.
case(min_hole_widens, F, flags(( L is 2^60 - 1000, X in inf.. -3 \/ 3..sup, Y in L..sup, 3 + (Y + X) #= min(Y, X) + Y ),
                                F), [[false, false]]).
case(max_hole_widens, F, flags(( L is -(2^60) + 1000, X in inf.. -3 \/ 3..sup, Y in inf..L, X - 3 #= max(Y, X) ), F),
     [[false, false]]).
case(min_hole_widens_fail, R, under_fail(( L is 2^60 - 1000, X in inf.. -3 \/ 3..sup, Y in L..sup,
                                           3 + (Y + X) #= min(Y, X) + Y, fd_dom(X, DX), fd_dom(Y, DY) ), DX-DY, R),
     [false]).
case(max_hole_widens_fail, R, under_fail(( L is -(2^60) + 1000, X in inf.. -3 \/ 3..sup, Y in inf..L,
                                           X - 3 #= max(Y, X), fd_dom(X, DX), fd_dom(Y, DY) ), DX-DY, R),
     [false]).
% min(2, Y) = Z with Y = 1 - B and Z = -B one apart (the hunt's model): a
% divisor B beside takes 0 from B, and each round the hole widens by one,
% through Z's values into Y's and back through B. Z is 2 alone (B = -2):
% under fail the hole's far side is cut at the end and that answer is
% left. max alike.
case(min_hole_through_argument, F, flags(( C #>= C // B + C, min(2, 1 - B) #= -B ), F),
     [[representation_error(max_clpfd_integer), true]]).
case(max_hole_through_argument, F, flags(( C #>= C // B + C, max(-2, -1 - B) #= -B ), F),
     [[representation_error(max_clpfd_integer), true]]).
case(min_hole_through_argument_fail, R, under_fail(( C #>= C // B + C, min(2, 1 - B) #= -B, fd_dom(B, DB),
                                                     fd_dom(C, DC) ), DB-DC, R), [(-2.. -2)-(-1..sup)]).
% abs between sets that other constraints copy whole: each round takes
% one more value from X's domain, every other one out to the small
% integers' end, where abs copies an unbounded set value for value only
% near 0. The one solution is 3. A value taken out after starts a round
% that moves the start of X's far interval on by two a round.
case(abs_parity, F, flags(abs(X) #= max(2 - X, 3), F), [[true, true]]).
case(abs_parity_after, D, ( abs(X) #= max(2 - X, 3), X #\= -3, fd_dom(X, D0), fd_size(X, S),
                            D = (S, D0) ), [(sup, inf.. -1028\/3\/1028..sup)]).
% Intervals added a round, past the reach of the exact copy: the first
% has no solution, the second one.
case(abs_far_intervals, F, flags(( max(X, Z) #= abs(Z - 1531), X in 3015..3017, Z in 2131..2134 ), F),
     [[false, false]]).
case(abs_far_min, X, ( abs(min(X, 2846)) #= abs(X) - 2, X in -5000..5000, label([X]) ), [2848]).
case(abs_far_start, D, ( abs(X) #= max(5000 - X, 3), X #\= -4997, X in -4000..6000, label([X]), D = X ),
     [2500]).
% Reified comparisons whose Boolean is then fixed act as the comparison
% (or its negation) in the cycle: abs(Y) between X + 1 and X - 2 has no
% solution; beside a disequation it has.
case(reified_one, F, flags(( B #<==> (abs(Y) #< X + 1), #\ (abs(Y) #=< X + 1), X - 2 #< abs(Y), B = 1 ), F), [U]) :-
    up(U).
case(reified_zero, F, flags(( B #<==> (abs(Y) #>= X + 1), #\ (abs(Y) #=< X + 1), X - 2 #< abs(Y), B = 0 ), F), [U]) :-
    up(U).
case(reified_one_open, F,
     flags(( X + _Z #> abs(Y) + 2, B #<==> (abs(Y) #\= X - 1), B #<==> (X + 1 #=< abs(Y)), B = 1 ), F), [[true, true]]).
case(labeled(Cs), Got, labeled_against_enumeration(Vs, Cs, Got), [Expected]) :-
    member(Vs-Cs, [ [X, Y]-[Y mod X #= X], [X]-[X #< -1 mod X], [X, Y]-[(X - 3) rem Y #> X - 5],
                    [X, Y]-[X #< X rem Y + 1, abs(Y) #< X + 2], [X, Y, Q]-[X #> Q - 1, Q #= X // Y],
                    [X, Y, Q]-[X #< Q + 1, Q #= -(X // Y)], [X, Y]-[X // Y #> X - 2],
                    [X, Y]-[Y #>= -1, X mod Y #< Y - 1], [X, M]-[M #= 1 mod X, M - X #> 1],
                    [X, M]-[M #= 3 mod X, M #> X + 1],
                    [X, Y, B]-[B #<==> (abs(Y) #< X + 1), #\ (abs(Y) #=< X + 2), X - 3 #< abs(Y), B = 1],
                    [X, Y, B]-[B #<==> (abs(Y) #> X + 1), X + 2 #< abs(Y) + 1, B = 0],
                    [X, Y, Z, B]-[X + Z #> abs(Y) + 2, B #<==> (abs(Y) #\= X - 1), B #<==> (X + 1 #=< abs(Y)), B = 1],
                    [X, Y, Q]-[Y #>= 0, X #> Q, Q #= X // Y], [X]-[abs(X) #= max(2 - X, 3)],
                    [X, Y]-[abs(X) #= max(Y - X, 3), X #\= -3, Y #\= 2],
                    [X, Y]-[3 + (Y + X) #= min(Y, X) + Y, X #\= 0], [X, Y]-[X - 3 #= max(Y, X), X #\= 0],
                    [X, Y]-[X rem Y #= 1, Y #>= X - 4], [X, Y]-[X rem Y #= -2, Y #=< X + 5],
                    [X, Y]-[X rem Y #= 2, X #=< Y + 5], [X, Y, Q]-[X #> Q - 1, Q #= X div Y],
                    [X, Y, Q]-[X #< Q + 1, Q #= -(X div Y)], [X, Y]-[X div Y #> X - 2],
                    [X, Y]-[X #=< (X mod Y) div X + 1, (X div Y) mod X #= X - 1],
                    [X, Y]-[X div Y #= 1, X #< Y + 2], [X, Y]-[X // Y #= 1, X #> Y - 2],
                    [X, Y]-[X div Y #= -1, X #< 2 - Y], [X, Y]-[X // Y #= -1, X #> -Y - 2],
                    [X, Z, M]-[M #= Z mod X, -X div M #= -1, X #=< 1],
                    [X, Y]-[abs(Y) #< min(X, 1) * Y + 2, -max(X, 3) #> max(Y, -2) - X - 3],
                    [X, Y, Z]-[X #> Z - 1, Z #= -(X * Y), Y #\= 0],
                    [X, Y, Q]-[Q #>= 1, Q #= X // Y, X #< Y + 3], [X, Y, Q]-[Q #=< -1, Q #= X // Y, X #> 2 - Y],
                    [Y, Z]-[max(Y, 2) // (Z // Y) #> Z - 2, Y #\= 5],
                    [Y, Z, P, M]-[P #= Z*M, Z #< P, Z #= Y*Y], [Y, Z, P, M]-[Y #>= 1, Z #= Y*Y, P #= Z + 1, M*M #= P],
                    [Y, Z, P, M]-[Y #>= 1, Z #= Y*Y, P #= Z + 3, M*M #= P],
                    [B, C]-[C #>= C // B + C, min(2, 1 - B) #= -B], [B, C]-[C #>= C // B + C, max(-2, -1 - B) #= -B],
                    [A]-[abs(A) div A #< -1], [X, Y]-[Y #> 0, X div Y #=< -2, X + Y #>= -2],
                    [X, Y]-[Y #< 0, X div Y #=< -2, X + Y #=< 1],
                    [P, M, Z]-[M #>= 0, M #=< 1, P #= Z * M, Z #< P],
                    [P, M, Z]-[M #>= -1, M #=< 0, P #= Z * M, -Z #> P - 2],
                    [A]-[A * A rem 4 #= 3], [A, B]-[A * A rem 5 #= B, B #>= 2],
                    [A, C, D]-[A * A rem C #>= 2, C #< D, D #< -2],
                    [Y, Z, P, M]-[P #= Y * Z, Y #= -2, M #= min(P, 0), M mod -3 #= -1],
                    [Y, Z, P, M]-[P #= Y * Z, Y #= 2, M #= max(P, 0), M mod 4 #= 1],
                    [X, Y, Z]-[Z #> 2 * Y, -(Y div X) rem Z #> abs(Y) - 3],
                    [X, Y, Z]-[Z #> 2 * Y, -(Y // X) rem Z #>= abs(Y) - 2],
                    [X, Z]-[Z #= min(Z + 1, X), X #> Z - 3],
                    [X, Y, Z]-[min(Z, X) rem min(Z, X) + Z #= max(Z - 1, -2), max(Z // (Z * Z), X // X // (Y div Z)) #> Y] ]),
    length(Vs, N),
    length(Doms, N),
    maplist(=(-6..6), Doms),
    brute_force(Vs, Doms, Cs, Expected).

% Near the limits: the last rounds run one by one.
case(max_near_limit, F, flags(( L is 2^60 - 100000, X in L..sup, X #> max(X, 0) ), F), [[false, false]]).
case(min_near_limit, F, flags(( L is -(2^60) + 100000, X in inf..L, X #< min(X, 0) ), F), [[false, false]]).
% After backtracking over a cycle, propagation goes on as ever.
case(after_cycle, D, ( fd_flag(overflow, Old, fail), ( X #> max(X, 0) -> true ; true ), fd_flag(overflow, _, Old),
     Y #= max(Z, 2), Z in 0..5, fd_dom(Y, D) ), [2..5]).

% Propagation that ends anyway keeps its answers.
case(abs_nonnegative, D, ( X #>= abs(X), fd_dom(X, D) ), [0..sup]).
case(max_same, D, ( X #= max(X, Y), Y in 0..5, X in 0..9, fd_dom(X, D) ), [0..9]).
case(max_repeated, X, ( X in -3..3, X #>= max(X, X), label([X]) ), [-3, -2, -1, 0, 1, 2, 3]).
case(min_above, X, ( X in -3..3, X #> min(X, 0), label([X]) ), [1, 2, 3]).
case(abs_shifted, X, ( X in -3..3, X #> abs(X - 1), label([X]) ), [1, 2, 3]).
case(mod_sign, [Y, M], ( [Y, M] ins -3..3, 0 #> Y mod M, M #> Y, label([Y, M]) ), [[-3, -2]]).

% Constraints posted over unbounded variables, then the domains Vs in
% -6..6, labeled under the flag overflow at fail: the solutions, sorted.
labeled_against_enumeration(Vs, Cs, Got) :-
    length(Vs, N),
    length(Doms, N),
    maplist(=(-6..6), Doms),
    fd_flag(overflow, Old, fail),
    findall(Vs, ( post_all(Cs), post_domains(Vs, Doms), label(Vs) ), Got0),
    fd_flag(overflow, _, Old),
    msort(Got0, Got).

% ---------------------------------------------------------------------------
% Random models: the constraints first, over unbounded variables, then the
% domains, labeled under the flag overflow at fail (a cycle that passes the
% small integers fails, which is right: every solution lies in the
% domains), against enumeration.

test(random_models, random_models).
test(random_product_models, random_series(20261214, 300, random_model([min, max, neg, abs, *]))).

random_models :- random_series(20261213, 300, random_model([min, max, neg])).

% The operations of a series: min, max and negation, or these with abs
% and products.
random_model(Ops, I) :-
    Vars = [X, Y, Z, W],
    random_between(1, 3, NC),
    length(Cs, NC),
    maplist(random_constraint(Ops, Vars), Cs),
    length(Doms, 4),
    maplist(random_domain, Doms),
    brute_force(Vars, Doms, Cs, Expected),
    copy_term(Vars-Cs, Vs-Cs1),
    random(3, Before),
    (   getenv('LV_CYCLES_TRACE', _) -> format(user_error, "~d: ~q ~q~n", [I, Vars-Cs, Doms]), flush_output(user_error) ; true ),
    findall(Vs, ( earlier(Before, Vs, Doms, Cs1), post_all(Cs1), post_domains(Vs, Doms), label(Vs) ), Got0),
    msort(Got0, Got),
    (   Got == Expected -> true
    ;   bb_get(seed, S),
        format("model ~d (seed now ~d): ~q~n  domains ~q~n  expected ~q~n  got ~q~n",
               [I, S, [X, Y, Z, W]-Cs, Doms, Expected, Got]),
        fail
    ).

% In a third of the models the same constraints are posted with the
% domains in a branch that fails first.
earlier(0, Vs, Doms, Cs) :- !, ( post_domains(Vs, Doms), post_all(Cs), fail ; true ).
earlier(_, _, _, _).

random_domain(L..H) :- random_between(-4, 2, L), random_between(0, 5, S), H is L + S.

random_constraint(Ops, Vars, C) :-
    random_expression(Ops, 2, Vars, L),
    random_expression(Ops, 2, Vars, R),
    pick([#=, #\=, #<, #=<, #>, #>=], Op),
    C =.. [Op, L, R].

random_expression(Ops, D, Vars, E) :-
    random(10, K),
    (   ( D =:= 0 ; K < 3 )
    ->  random(4, J),
        (   J < 3 -> pick(Vars, E) ; random_between(-3, 3, E) )
    ;   D1 is D - 1,
        pick(Ops, Op),
        (   Op == abs -> random_expression(Ops, D1, Vars, A), E = abs(A)
        ;   Op == neg -> random_expression(Ops, D1, Vars, A), E = -A
        ;   random_expression(Ops, D1, Vars, A), random_expression(Ops, D1, Vars, B), E =.. [Op, A, B]
        )
    ).

% A comparison holds when both sides are defined (no mod or rem by 0).
holds(#\ C) :- !, \+ holds(C).
holds(B #<==> C) :- !, ( holds(C) -> B =:= 1 ; B =:= 0 ).
holds(B = V) :- !, B =:= V.
holds(C) :-
    C =.. [Op, L, R],
    catch(( A is L, B is R ), error(evaluation_error(_), _), fail),
    compare_values(Op, A, B).
