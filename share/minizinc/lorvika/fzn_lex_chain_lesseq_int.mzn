include "lorvika_globals.mzn";
% The columns of a are in lexicographic order.
predicate fzn_lex_chain_lesseq_int(array[int, int] of var int: a) =
    lorvika_lex_chain(array1d(a), card(index_set_2of2(a)), false);
