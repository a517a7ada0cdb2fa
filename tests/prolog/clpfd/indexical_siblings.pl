% Constraints defined by several indexicals: one indexical whose operands
% are all fixed has told its range for good, but the constraint holds only
% once every indexical's range holds. Each case labels every variable and
% must give the assignments of an enumeration of the box.

both_copy(A, B, C) +: B in dom(A), C in dom(A).
chained(A, B, C) +: B in dom(A), C in dom(B).
fixed_and_copy(B, C) +: B in {3}, C in dom(B).
copy_and_fixed(B, C) +: C in dom(B), B in {3}.
two_constants(B, C) +: B in 3..5, C in 0..2.
window(B, C) +: B in 3..5, C in min(B)..max(B).

case(both_copies_after_binding, [A, B, C], (A in 2..4, B in 2..4, C in 2..4, both_copy(A, B, C), A = 3, label([B, C])),
     [[3, 3, 3]]).
case(both_copies_bound_first, [B, C], (B in 2..4, C in 2..4, both_copy(3, B, C), label([B, C])), [[3, 3]]).
case(chain_of_copies, [B, C], (B in 2..4, C in 2..4, chained(3, B, C), label([B, C])), [[3, 3]]).
case(fixed_then_copy, [B, C], (B in 2..5, C in 2..5, fixed_and_copy(B, C), label([B, C])), [[3, 3]]).
case(copy_then_fixed, [B, C], (B in 2..5, C in 2..5, copy_and_fixed(B, C), label([B, C])), [[3, 3]]).
case(two_constant_ranges, [B, C], (B in 2..4, C in 1..3, two_constants(B, C), label([B, C])),
     [[3, 1], [3, 2], [4, 1], [4, 2]]).
case(window_after_bound, [B, C], (B in 2..5, C in 2..5, window(B, C), B #>= 4, label([B, C])),
     [[4, 4], [5, 5]]).
case(window_domains, DB-DC, (B in 2..5, C in 2..5, window(B, C), B #>= 4, fd_dom(B, DB), fd_dom(C, DC)),
     [(4..5)-(4..5)]).
