% multi_cumulative/3: a task that can never get its resource and has a
% successor. Its successors were released a step at a time while it
% waited, which over a wide or unbounded origin did not end.

case(waiting_predecessor_unbounded, x,
     multi_cumulative([task(_, 1, _, [1]), task(2, 2, _, [1])], [cumulative(0)], [precedences([1-2])]), []).
case(waiting_predecessor_wide, x,
     ( A in -100..sup, multi_cumulative([task(A, 1, _, [1]), task(2, 2, _, [0])], [cumulative(0)],
                                        [precedences([1-2])]) ), []).
case(waiting_predecessor_second, x,
     multi_cumulative([task(2, 2, _, [0]), task(_, 1, _, [1])], [cumulative(0)], [precedences([2-1])]), []).
case(waiting_colours, x,
     multi_cumulative([task(_, 1, _, [2, 1]), task(2, 2, _, [2, 1])], [colored(1), cumulative(0)],
                      [precedences([1-2])]), []).
% A predecessor that waits for a resource and then runs: its successor
% starts after its end.
case(waiting_then_released, [A, B], ( [A, B] ins 0..6,
     multi_cumulative([task(0, 3, _, [1]), task(A, 1, _, [1]), task(B, 1, _, [0])], [cumulative(1)],
                      [precedences([2-3])]), label([A, B]) ),
     [[3, 4], [3, 5], [3, 6], [4, 5], [4, 6], [5, 6]]).
