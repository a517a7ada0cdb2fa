% setarg/3: an argument changed in place, the old one put back on
% backtracking, in terms older than the choicepoints and younger ones, with
% garbage made between the changes (the corpus runs again with small stacks
% and a collection at every overflow, which moves and collects the terms).
% garbage(1500) makes more than the heap holds at the start: a collection
% runs inside it.
range(N, N, [N]) :- !.
range(I, N, [I|T]) :- I < N, I1 is I + 1, range(I1, N, T).
rev([], A, A).
rev([H|T], A, R) :- rev(T, [H|A], R).
sum([], 0).
sum([X|T], S) :- sum(T, S0), S is S0 + X.
len([], 0).
len([_|T], N) :- len(T, N0), N is N0 + 1.
garbage(0) :- !.
garbage(K) :- range(1, 40, L), rev(L, [], _), K1 is K - 1, garbage(K1).
alt(1).
alt(2).
alt(3).
% counts argument 1 of T up N times, with garbage now and then
count(_, 0) :- !.
count(T, N) :-
    arg(1, T, V), V1 is V + 1, setarg(1, T, V1),
    ( N mod 500 =:= 0 -> garbage(500) ; true ),
    N1 is N - 1, count(T, N1).

answer(simple, T) :- T = f(a, b), setarg(1, T, x).
answer(undone, T) :- T = f(a, b), ( setarg(2, T, y), fail ; true ).
answer(list_pair, T-U) :- T = [a|b], setarg(2, T, c), U = [1, 2], ( setarg(1, U, z), fail ; true ).
answer(fresh_variable, T) :- T = f(a, b), setarg(1, T, V), setarg(2, T, V).
answer(beyond_arity, x) :- \+ setarg(3, f(a, b), c), \+ setarg(0, f(a), c).
answer(nested, Vs-Last) :-
    T = g(0), setarg(1, T, 1),
    findall(V, ( alt(K), setarg(1, T, K), ( setarg(1, T, x(K)), arg(1, T, V) ; arg(1, T, V) ) ), Vs),
    arg(1, T, Last).
answer(collected_between, Obs-T) :-
    T = t(a, b),
    findall(S, ( alt(K), garbage(1500), range(1, K, L), setarg(1, T, L), garbage(1500),
                 arg(1, T, A), len(A, S) ), Obs).
answer(many_changes, Vs-T) :- T = c(0), findall(V, ( alt(_), count(T, 2000), arg(1, T, V) ), Vs).
answer(young_term, T) :- T = c(0), count(T, 1000).
answer(old_to_young, Xs-T) :-
    T = h(none),
    findall(X, ( alt(A), garbage(1500), range(1, 30, L), setarg(1, T, L-A), garbage(1500),
                 arg(1, T, L1-A1), sum(L1, S1), X = S1-A1 ), Xs).
% the choicepoint the change was made under is cut: the change stays, and
% an older choicepoint undoes it
answer(after_cut, T) :- T = k(0), set_once(T), garbage(1500).
answer(cut_then_undone, T) :- T = k(0), ( set_once(T), garbage(1500), fail ; true ).
set_once(T) :- alt(_), setarg(1, T, one), !.
