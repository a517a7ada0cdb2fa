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

% '$fd_note_sum'(Vs, Ts, K): Sum(Ts) = K noted on each variable of Vs,
% unless it is spent (below).
'$fd_note_sum'(Vs, Ts, K) :-
    (   '$fd_open_sum'(Ts) -> '$fd_note_on'(Vs, Ts-K) ; true ).

'$fd_note_on'([], _).
'$fd_note_on'([V|Vs], N) :-
    (   var(V)
    ->  '$fd_noted_sums'(V, Ns),
        '$put_attributes'(V, s([N|Ns]))
    ;   true
    ),
    '$fd_note_on'(Vs, N).

% Sum(Ts) still names two variables. A note that names fewer decides no
% sum of two or more terms, now or later (bindings and unifications only
% ever take variables away), and is not kept: X #= Y unifies the two and
% would note X - X = 0 on X, a note each later unification of X carried
% along again.
'$fd_open_sum'([X-_|Ts]) :-
    (   var(X) -> '$fd_other_var'(Ts, X) ; '$fd_open_sum'(Ts) ).

'$fd_other_var'([Y-_|Ts], X) :-
    (   var(Y), Y \== X -> true ; '$fd_other_var'(Ts, X) ).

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

% The open ones of Ns noted on V, put once: each goes in front of those
% before it, as noting them one by one would leave them.
'$fd_carried'(Ns, V) :-
    (   var(V)
    ->  '$fd_noted_sums'(V, Ns0),
        '$fd_open_notes'(Ns, Ns0, Ns1),
        (   Ns1 == Ns0 -> true ; '$put_attributes'(V, s(Ns1)) )
    ;   true
    ).

'$fd_open_notes'([], Ns, Ns).
'$fd_open_notes'([N|Ns], Ns0, Ns1) :-
    N = Ts-_,
    (   '$fd_open_sum'(Ts) -> '$fd_open_notes'(Ns, [N|Ns0], Ns1) ; '$fd_open_notes'(Ns, Ns0, Ns1) ).
