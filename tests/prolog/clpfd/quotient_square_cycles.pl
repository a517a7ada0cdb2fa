% A cycle through a square whose growing steps pass through a quotient
% and a remainder: X #>= ((-1) mod (X*X)) // X with X at most -1. Each
% round lowers X's maximum by one (the quotient's bound with it), the
% dividend's minimum by the product of the two, and the divisor's (X*X)
% minimum with that: the square's root moves by a fixed step, the others
% by growing ones, written anew from it. It ends at once with the answer
% it would have reached: X*X past the small integers (the overflow, a
% failure under the flag overflow at fail), or the end of X's domain.
% With div, (k*k - 1) div -k is -k: every X from -2 down holds.

:- ensure_loaded(outcomes).

case(quotient_mod_square, F, flags(( X #=< -1, X #>= ((-1) mod (X*X)) // X ), F), [U]) :- up(U).
% X's end before |X| reaches 2^30, where X*X would pass the small integers.
case(quotient_mod_square_bounded, F, flags(( N is -(10^9), X in N.. -1, X #>= ((-1) mod (X*X)) // X ), F),
     [[false, false]]).
case(quotient_mod_square_parts, F, flags(( X #=< -1, S #= X*X, M #= (-1) mod S, Q #= M // X, X #>= Q ), F), [U]) :-
    up(U).
case(floor_mod_square, Xs, ( X in -6.. -1, X #>= ((-1) mod (X*X)) div X, findall(X, label([X]), Xs) ),
     [[-6, -5, -4, -3, -2]]).
case(floor_mod_square_open, D, ( X #=< -1, X #>= ((-1) mod (X*X)) div X, fd_dom(X, D) ), [inf.. -2]).
% Near the end of the small integers: the last rounds meet the overflow.
case(quotient_mod_square_near_end, F, flags(( L is -(2^30) + 5000, X in inf..L,
                                              X #>= ((-1) mod (X*X)) // X ), F), [U]) :- up(U).
% The same model over a box, labeled, against an enumeration.
case(quotient_mod_square_box, Same, ( findall(X, ( X in -9..9, X #>= ((-1) mod (X*X)) // X, label([X]) ), L1),
                                      findall(X, ( between(-9, 9, X), X =\= 0, S is X*X, X >= ((-1) mod S) // X ), L2),
                                      ( L1 == L2 -> Same = true ; Same = L1-L2 ) ), [true]).
