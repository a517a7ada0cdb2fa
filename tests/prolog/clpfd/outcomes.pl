% The outcome of a goal, shared by the tests of propagation that would
% only end at the solver's integer limit.

% F: true, false, or the error's formal term.
outcome(G, F) :- catch(( G -> F = true ; F = false ), error(F0, _), F = F0).

% The outcome under the flag overflow at error, then at fail.
flags(G, [E, F]) :-
    outcome(G, E),
    fd_flag(overflow, Old, fail),
    outcome(G, F),
    fd_flag(overflow, _, Old).

% The outcomes of a cycle that climbs, or descends, to the limit.
up([representation_error(max_clpfd_integer), false]).
down([representation_error(min_clpfd_integer), false]).

% Satisfiable neighbours of a cycle: the constraints Cs over Vs posted by
% Post over unbounded variables (plain, after a branch that posted them
% and failed, or with the first two variables unified), then given the
% box -3..3 and labeled; and the same box enumerated, each constraint
% checked by Check.
box_solutions(Post, Vs, Cs, Way, L) :-
    findall(Vs, ( way(Way, Post, Vs, Cs), maplist(Post, Cs), Vs ins -3..3, label(Vs) ), L).

box_enumeration(Check, Vs, Cs, Way, L) :-
    findall(Vs, ( ( Way == unified -> Vs = [V, V|_] ; true ), maplist(between(-3, 3), Vs), maplist(Check, Cs) ), L).

way(plain, _, _, _).
way(failed, Post, Vs, Cs) :- ( maplist(Post, Cs), Vs ins -3..3, fail ; true ).
way(unified, _, [V, V|_], _).

% A comparison the constraints name, between two integers.
compare_op(#<, A, B) :- A < B.
compare_op(#=<, A, B) :- A =< B.
compare_op(#>=, A, B) :- A >= B.
compare_op(#>, A, B) :- A > B.
compare_op(#=, A, B) :- A =:= B.
compare_op(#\=, A, B) :- A =\= B.
