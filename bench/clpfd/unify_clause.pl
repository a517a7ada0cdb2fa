% One clause X1 #\/ ... #\/ Xn over n 0/1 variables, which are then
% unified one by one (X1 = X2, X2 = X3, ...): each unification posts the
% clause again over the merged variable; the last leaves X #\/ X ... = 1.
bench :- unify_clause(400).

unify_clause(N) :-
    length(Xs, N),
    Xs ins 0..1,
    Xs = [X|Rest],
    foldl(disjoin, Rest, X, F),
    F,
    unify_chain(Xs),
    Xs = [1|_].

disjoin(X, F0, F0 #\/ X).

unify_chain([_]).
unify_chain([X,Y|Xs]) :- X = Y, unify_chain([Y|Xs]).
