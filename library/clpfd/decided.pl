% library(clpfd): unifications and domains that wait for a truth value.
%
% X #= Y posted unifies X and Y. Reified, B #<==> (X #= Y) unifies them
% once B is 1, and B #<==> (X #\= Y) once B is 0, so that X #\= Y posted
% beside it fails at once where the two propagators over unbounded domains
% would see nothing. Likewise B #<==> (X in Dom), read as comparisons with
% the bounds of Dom's intervals, restricts X to Dom once B is 1 and to the
% values outside Dom once B is 0, as X in Dom and #\ X in Dom posted do
% (the comparisons alone would leave the holes, and a single interval's
% inside for B = 0). A place P of sorting/3 (or keysorting/3) makes X (a
% tuple) the P-th of Ys once it is known, so that X and that Y are one. A
% variable decided by propagation is bound, and what waits for it runs,
% once propagation has nothing else to run: the propagators of sorting/3,
% keysorting/3 and all_equal_reif/2 leave the domains of two variables to be
% unified to the unification. What
% waits is kept in an attribute of this module on B, which stands for no
% residual goal (the reification does).

:- module(fd_decided, ['$fd_unify_when'/4, '$fd_restrict_when'/4, '$fd_place_when'/3]).

:- prolog:'$save_attribute_info'(fd_decided).

% '$fd_unify_when'(B, V, X, Y): X = Y once B is V.
'$fd_unify_when'(B, V, X, Y) :-
    (   var(B)
    ->  '$waiting'(B, Us),
        '$put_attributes'(B, u([u(V, X, Y)|Us]))
    ;   B == V -> X = Y
    ;   true
    ).

% '$fd_restrict_when'(B, V, X, Set): X is restricted to the fdset Set once
% B is V.
'$fd_restrict_when'(B, V, X, Set) :-
    (   var(B)
    ->  '$waiting'(B, Us),
        '$put_attributes'(B, u([r(V, X, Set)|Us]))
    ;   B == V -> '$restrict'(X, Set)
    ;   true
    ).

% '$fd_place_when'(P, X, Ys): X = Y, Y the P-th of Ys, once P is an integer
% (from 1; one outside Ys waits for the failure its domain gives).
'$fd_place_when'(P, X, Ys) :-
    (   var(P)
    ->  '$waiting'(P, Us),
        '$put_attributes'(P, u([p(X, Ys)|Us]))
    ;   '$place'(P, X, Ys)
    ).

'$place'(P, X, Ys) :-
    (   integer(P), nth1(P, Ys, Y) -> X = Y ; true ).

'$restrict'(X, Set) :-
    clpfd:'$fd_restrict'(X, Set),
    domsolve:'$fd_propagate'.

'$waiting'(B, Us) :-
    '$get_attributes'(B, A, _),
    (   nonvar(A), A = u(Us0) -> Us = Us0 ; Us = [] ).

% B bound: to an integer, the unifications waiting for it run; to another
% variable, they wait on that one.
verify_attributes(B, Value, Goals) :-
    '$waiting'(B, Us),
    (   var(Value) -> '$carried'(Us, Value, Goals)
    ;   '$decided'(Us, Value, Goals)
    ).

'$decided'([], _, []).
'$decided'([U|Us], Value, Goals) :-
    (   U = u(V, X, Y), Value == V -> Goals = [X = Y|Goals1]
    ;   U = r(V, X, Set), Value == V -> Goals = ['$restrict'(X, Set)|Goals1]
    ;   U = p(X, Ys) -> Goals = ['$place'(Value, X, Ys)|Goals1]
    ;   Goals = Goals1
    ),
    '$decided'(Us, Value, Goals1).

'$carried'([], _, []).
'$carried'([U|Us], B, [G|Goals]) :-
    (   U = u(V, X, Y) -> G = '$fd_unify_when'(B, V, X, Y)
    ;   U = r(V, X, Set) -> G = '$fd_restrict_when'(B, V, X, Set)
    ;   U = p(X, Ys), G = '$fd_place_when'(B, X, Ys)
    ),
    '$carried'(Us, B, Goals).
