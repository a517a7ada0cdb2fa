% Run with the stacks moved at every overflow (LV_SHIFT_ALWAYS_MOVE=yes): a
% propagation cycle that overflows many times and then fails leaves the
% stacks no larger than one run needs, however often it is run again.

cycle :-
    [A, B] ins 0..sup, B #>= A,
    cumulative([task(A, 1, _, 1, 1), task(B, 1, _, 1, 2)], [limit(2), precedences([distance(1, 2, D)])]),
    D #>= 1.

free_global(Free) :- statistics(global_stack, [_, Free]).

test(repeated_cycle_keeps_stacks, (
    \+ cycle, free_global(F1),
    forall(between(1, 10, _), \+ cycle), free_global(F2),
    F2 =< 2 * F1 )).
