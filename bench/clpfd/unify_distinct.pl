% all_distinct over n variables and all_distinct over n others, each of
% the first then unified with its partner among the second, pair by pair:
% the merged variables carry both constraints.
bench :- unify_distinct(200).

unify_distinct(N) :-
    length(Xs, N),
    length(Ys, N),
    Xs ins 1..N,
    Ys ins 1..N,
    all_distinct(Xs),
    all_distinct(Ys),
    reverse(Ys, Zs),
    pairs_offset(Xs, Zs),
    maplist(=, Xs, Ys),
    Xs = [X|_],
    fd_size(X, S),
    S =:= N.

% Xi #\= Zi: each pair unified later is also named by a common constraint.
pairs_offset([], []).
pairs_offset([X|Xs], [Z|Zs]) :- X #\= Z + 1, pairs_offset(Xs, Zs).
