% b holds when the automaton reads x from q0 through states 1..Q and ends in
% F. State 0 fails: it is the row added to d that every symbol keeps at 0.
predicate fzn_regular_reif(array[int] of var int: x, int: Q, int: S,
                           array[int, int] of int: d, int: q0, set of int: F, var bool: b) =
    let { array[0..(Q + 1) * S - 1] of int: e =
              array1d(0..(Q + 1) * S - 1, [if q = 0 then 0 else d[q, v] endif | q in 0..Q, v in 1..S]) } in
    b <-> (forall(i in index_set(x))(x[i] in 1..S) /\
           lorvika_regular_state(array1d(x), S, e, q0, length(x)) in F);

% The state after the first k symbols of x (indexed from 1).
function var int: lorvika_regular_state(array[int] of var int: x, int: S, array[int] of int: e,
                                        int: q0, int: k) =
    if k = 0 then q0 else e[lorvika_regular_state(x, S, e, q0, k - 1) * S + x[k] - 1] endif;
