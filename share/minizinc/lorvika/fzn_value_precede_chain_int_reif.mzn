% b holds when each value of the chain precedes the next in x.
predicate fzn_value_precede_chain_int_reif(array[int] of int: t, array[int] of var int: x, var bool: b) =
    b <-> forall(i in index_set(t) where i < max(index_set(t)))(
              forall(k in index_set(x))(
                  x[k] = t[i + 1] -> exists(j in index_set(x) where j < k)(x[j] = t[i])));
