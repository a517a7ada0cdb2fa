include "lorvika_globals.mzn";
% Boxes (rows) in k dimensions (columns) apart; one of size 0 in some
% dimension may not lie strictly inside another. Without dimensions, two
% boxes cannot be apart.
predicate fzn_diffn_k(array[int, int] of var int: box_posn, array[int, int] of var int: box_size) =
    if length(box_size) = 0 then card(index_set_1of2(box_posn)) <= 1
    elseif lb_array(box_size) >= 0 then
        lorvika_diffn(array1d(box_posn), array1d(box_size), card(index_set_2of2(box_posn)), true)
    else
        forall(i, j in index_set_1of2(box_posn) where i < j)(
            exists(k in index_set_2of2(box_posn))(
                box_posn[i, k] + box_size[i, k] <= box_posn[j, k] \/
                box_posn[j, k] + box_size[j, k] <= box_posn[i, k]))
    endif;
