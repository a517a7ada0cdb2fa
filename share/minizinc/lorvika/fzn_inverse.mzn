include "lorvika_globals.mzn";
% Inverse functions are bijections: index sets of different sizes admit none.
predicate fzn_inverse(array[int] of var int: f, array[int] of var int: invf) =
    if length(f) != length(invf) then false
    elseif length(f) = 0 then true
    else forall(i in index_set(f))(f[i] in index_set(invf)) /\
         forall(j in index_set(invf))(invf[j] in index_set(f)) /\
         lorvika_inverse(f, min(index_set(f)), invf, min(index_set(invf)))
    endif;
