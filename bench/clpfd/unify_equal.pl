% A chain X1, ..., Xn of variables with several constraints between
% neighbours and on each, then made equal one by one with Xi #= Xi+1
% (which unifies them): the merged variable gathers every constraint.
bench :- unify_equal(200).

unify_equal(N) :-
    length(Xs, N),
    Xs ins 0..1000,
    neighbours(Xs, 1),
    equal_chain(Xs),
    Xs = [X|_],
    fd_inf(X, Min),
    Min =:= N.

neighbours([_], _).
neighbours([X,Y|Xs], I) :-
    X #=< Y + 3,
    X + Y #\= 2 * I + 1,
    X #\= I,
    X #> I,
    I1 is I + 1,
    neighbours([Y|Xs], I1).

equal_chain([_]).
equal_chain([X,Y|Xs]) :- X #= Y, equal_chain([Y|Xs]).
