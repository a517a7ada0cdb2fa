% Read by swipl before a program of random_raising.py, for its reference
% answers: the mutable terms this system builds in, and arg/3 with its
% first argument unbound raising an instantiation error as the standard
% asks (swipl enumerates instead).
create_mutable(V, M) :-
    (   var(V) -> throw(error(instantiation_error, create_mutable/2))
    ;   M = '$mutable'(V, 0)
    ).

get_mutable(V, M) :-
    mutable_term(M, get_mutable/2),
    arg(1, M, V).

update_mutable(V, M) :-
    (   var(V) -> throw(error(instantiation_error, update_mutable/2))
    ;   mutable_term(M, update_mutable/2),
        setarg(1, M, V)
    ).

mutable_term(M, Context) :-
    (   var(M) -> throw(error(instantiation_error, Context))
    ;   M = '$mutable'(_, _) -> true
    ;   throw(error(type_error(mutable, M), Context))
    ).

iso_arg(N, T, A) :-
    (   var(N) -> throw(error(instantiation_error, arg/3))
    ;   arg(N, T, A)
    ).

user:goal_expansion(arg(N, T, A), iso_arg(N, T, A)).
