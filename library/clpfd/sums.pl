% library(clpfd): the linear equations posted on a variable.
%
% An equation Sum(Ts) = K posted (not reified) holds for good on the branch
% it was posted on. It is noted on each of its variables, in an attribute of
% this module, so that a later constraint on the same sum is decided when
% posted (X #= 2*Y + 3, X #\= 2*Y + 3 fails at once, where two propagators
% over unbounded domains saw nothing) without a look at the variables'
% other constraints. The notes show in no residual goal and move with a
% variable unified with another.

:- module(fd_sums, ['$fd_note_sum'/3, '$fd_noted_sums'/2]).

:- prolog:'$save_attribute_info'(fd_sums).

% '$fd_note_sum'(Vs, Ts, K): Sum(Ts) = K noted on each variable of Vs.
'$fd_note_sum'([], _, _).
'$fd_note_sum'([V|Vs], Ts, K) :-
    (   var(V)
    ->  '$fd_noted_sums'(V, Ns),
        '$put_attributes'(V, s([Ts-K|Ns]))
    ;   true
    ),
    '$fd_note_sum'(Vs, Ts, K).

% The equations Ts-K noted on V (as they were posted: a variable may have
% been bound or unified with another since); none on an integer.
'$fd_noted_sums'(V, Ns) :-
    (   var(V), '$get_attributes'(V, A, _), nonvar(A), A = s(Ns0) -> Ns = Ns0 ; Ns = [] ).

% V bound: to another variable, which its notes move to.
verify_attributes(V, Value, Goals) :-
    (   var(Value)
    ->  '$fd_noted_sums'(V, Ns),
        Goals = ['$fd_carried'(Ns, Value)]
    ;   Goals = []
    ).

'$fd_carried'([], _).
'$fd_carried'([Ts-K|Ns], V) :-
    '$fd_note_sum'([V], Ts, K),
    '$fd_carried'(Ns, V).
