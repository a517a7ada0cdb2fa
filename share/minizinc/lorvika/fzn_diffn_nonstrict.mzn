include "lorvika_globals.mzn";
% Rectangles apart; one of size 0 in either direction lies anywhere. None
% at all holds.
predicate fzn_diffn_nonstrict(array[int] of var int: x, array[int] of var int: y,
                              array[int] of var int: dx, array[int] of var int: dy) =
    if length(x) = 0 then true
    elseif lb_array(dx) >= 0 /\ lb_array(dy) >= 0 then
        lorvika_diffn([[x[i], y[i]][k] | i in index_set(x), k in 1..2],
                      [[dx[i], dy[i]][k] | i in index_set(x), k in 1..2], 2, false)
    else
        forall(i, j in index_set(x) where i < j)(
            dx[i] = 0 \/ dy[i] = 0 \/ dx[j] = 0 \/ dy[j] = 0 \/
            x[i] + dx[i] <= x[j] \/ x[j] + dx[j] <= x[i] \/ y[i] + dy[i] <= y[j] \/ y[j] + dy[j] <= y[i])
    endif;
