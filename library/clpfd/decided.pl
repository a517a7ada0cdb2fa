% library(clpfd): unifications that wait for a truth value.
%
% X #= Y posted unifies X and Y. Reified, B #<==> (X #= Y) unifies them
% once B is 1, and B #<==> (X #\= Y) once B is 0, so that X #\= Y posted
% beside it fails at once where the two propagators over unbounded domains
% would see nothing. The waiting unifications are kept in an attribute of
% this module on B, which stands for no residual goal (the reification
% does).

:- module(fd_decided, ['$fd_unify_when'/4]).

:- prolog:'$save_attribute_info'(fd_decided).

% '$fd_unify_when'(B, V, X, Y): X = Y once B is V.
'$fd_unify_when'(B, V, X, Y) :-
    (   var(B)
    ->  '$waiting'(B, Us),
        '$put_attributes'(B, u([u(V, X, Y)|Us]))
    ;   B == V -> X = Y
    ;   true
    ).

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
'$decided'([u(V, X, Y)|Us], Value, Goals) :-
    (   Value == V -> Goals = [X = Y|Goals1] ; Goals = Goals1 ),
    '$decided'(Us, Value, Goals1).

'$carried'([], _, []).
'$carried'([u(V, X, Y)|Us], B, ['$fd_unify_when'(B, V, X, Y)|Goals]) :-
    '$carried'(Us, B, Goals).
