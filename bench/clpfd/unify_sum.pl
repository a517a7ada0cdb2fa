% sum(Xs, #>=, 1) over n 0/1 variables, which are then unified one by one
% (X1 = X2, X2 = X3, ...): the sum over the merged variable is n*X >= 1.
bench :- unify_sum(400).

unify_sum(N) :-
    length(Xs, N),
    Xs ins 0..1,
    sum(Xs, #>=, 1),
    unify_chain(Xs),
    Xs = [1|_].

unify_chain([_]).
unify_chain([X,Y|Xs]) :- X = Y, unify_chain([Y|Xs]).
