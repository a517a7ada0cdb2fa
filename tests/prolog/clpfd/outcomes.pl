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
