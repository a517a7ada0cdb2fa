% Constraints defined by indexicals, called with one variable in several
% argument places: each indexical reads its arguments as distinct
% variables, so the call must behave as the constraint over the values
% (an enumeration of the box), never accept an assignment that breaks it.

below_own_min(A, B) +: A in 4..(3 - min(B)).
one_more(A, B) +: A in dom(B) + 1.
at_most(A, B) +: A in inf..max(B).
sum_of(A, B, C) +: A in dom(B) + dom(C).

less(A, B) +: A in inf..(max(B) - 1), B in (min(A) + 1)..sup.
less(A, B) -: A in min(B)..sup, B in inf..max(A).
less(A, B) +? A in inf..(min(B) - 1).
less(A, B) -? A in max(B)..sup.

case(empty_range_on_itself, X, (X in -1..4, below_own_min(X, X), label([X])), []).
case(empty_range_bound_later, X, (X in -1..4, below_own_min(X, Y), X = Y, label([X])), []).
case(shift_of_itself, X, (X in 0..3, one_more(X, X), label([X])), []).
case(at_most_itself, X, (X in 0..2, at_most(X, X), label([X])), [0, 1, 2]).
case(sum_with_itself, X-Y, (X in 0..2, Y in -1..1, sum_of(X, Y, X), label([X, Y])), [0-0, 1-0, 2-0]).
case(sum_twice_one_place, X-Y, (X in 0..4, Y in 0..2, sum_of(X, Y, Y), label([X, Y])), [0-0, 2-1, 4-2]).
case(less_than_itself, X, (X in 0..3, less(X, X), label([X])), []).
case(less_than_itself_reified, X-B, (X in 0..2, B #<==> less(X, X), label([X, B])), [0-0, 1-0, 2-0]).
case(less_than_itself_negated, X, (X in 0..2, #\ less(X, X), label([X])), [0, 1, 2]).
case(less_distinct_places, X-Y, (X in 0..2, Y in 0..2, less(X, Y), label([X, Y])), [0-1, 0-2, 1-2]).
