% labeling/2 with variable(Sel): what the selection predicate may give
% back. Each case labels three 0..1 variables (or two) and lists the
% assignments in order; an error or a thrown ball is the outcome where Sel
% breaks its contract. After an error the domains are as before.

% The leftmost, the last, and one that binds the chosen variable itself.
sel_first([V|Vs], V, Vs).
sel_last(Vs, X, Rest) :- append(Rest, [X], Vs).
sel_binds([V|Vs], V, Vs) :- V = 1.
% Rest keeps the chosen variable, or drops all the others.
sel_keep([V|Vs], V, [V|Vs]).
sel_drop([V|_], V, []).
% Answers on backtracking: only the first is taken.
sel_many([V|Vs], X, Rest) :- ( X = V, Rest = Vs ; sel_last([V|Vs], X, Rest) ).
% A bound element passed over, before the variables.
sel_integer([V|Vs], 7, [V|Vs]) :- \+ nb_seen, assertz(nb_seen).
sel_integer(Vs, X, Rest) :- sel_first(Vs, X, Rest).
% Contract breaches: a new variable, with or without a finite domain, a
% term that is no integer, failure, a throw.
sel_fresh([_|Vs], _, Vs).
sel_fresh_finite([_|Vs], X, Vs) :- X in 0..3.
sel_atom(Vs, foo, Vs).
sel_fails(_, _, _) :- fail.
sel_throws(_, _, _) :- throw(sel_ball).

:- dynamic nb_seen/0.

three(Sel, Opts, Vs) :-
    Vs = [_, _, _], Vs ins 0..1,
    labeling([variable(Sel)|Opts], Vs).

all3([[0,0,0],[0,0,1],[0,1,0],[0,1,1],[1,0,0],[1,0,1],[1,1,0],[1,1,1]]).

case(sel_first, Vs, three(sel_first, [], Vs), L) :- all3(L).
case(sel_first_down, Vs, three(sel_first, [down], Vs),
     [[1,1,1],[1,1,0],[1,0,1],[1,0,0],[0,1,1],[0,1,0],[0,0,1],[0,0,0]]).
case(sel_last, Vs, three(sel_last, [], Vs),
     [[0,0,0],[1,0,0],[0,1,0],[1,1,0],[0,0,1],[1,0,1],[0,1,1],[1,1,1]]).
case(sel_binds, Vs, three(sel_binds, [], Vs), [[1,1,1]]).
case(sel_keep, Vs, three(sel_keep, [], Vs), L) :- all3(L).
case(sel_drop, Vs, three(sel_drop, [], Vs), L) :- all3(L).
case(sel_many, Vs, three(sel_many, [], Vs), L) :- all3(L).
case(sel_integer, Vs, ( retractall(nb_seen), three(sel_integer, [], Vs) ), L) :- all3(L).
case(sel_bisect, Vs, three(sel_last, [bisect], Vs),
     [[0,0,0],[1,0,0],[0,1,0],[1,1,0],[0,0,1],[1,0,1],[0,1,1],[1,1,1]]).
case(sel_minimize, Vs, ( Vs = [A, B, C], three(sel_drop, [minimize(A - B + C)], Vs) ), [[0,1,0]]).
case(sel_max_order, S, ( Vs = [A, B, C], three(sel_last, [max(A - B + C)], Vs), S is A - B + C ),
     [2,1,1,1,0,0,0,-1]).
case(sel_constrained, Vs, ( Vs = [A, B, C], A #< B, B #=< C, three(sel_last, [], Vs) ), [[0,1,1]]).
case(sel_fresh, x, three(sel_fresh, [], _), error(instantiation_error)).
case(sel_fresh_finite, x, three(sel_fresh_finite, [], _), error(domain_error(labeling_variable, _))).
case(sel_atom, x, three(sel_atom, [], _), error(type_error(integer, foo))).
case(sel_fails, Vs, three(sel_fails, [], Vs), []).
case(sel_throws, x, three(sel_throws, [], _), ball(sel_ball)).
% The search is undone by the error: the variables keep their domains.
case(sel_error_undone, S, ( Vs = [A|_], Vs = [_, _, _], Vs ins 0..1, A #=< 0,
                            catch(labeling([variable(sel_fresh)], Vs), error(_, _), true),
                            maplist(fd_size, Vs, S) ),
     [[1, 2, 2]]).
% Aliased: the same variable twice in the list is labeled once.
case(sel_aliased, [A, B], ( [A, B] ins 0..1, labeling([variable(sel_last)], [A, B, A]) ),
     [[0,0],[0,1],[1,0],[1,1]]).
