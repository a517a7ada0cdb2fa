% Arithmetic: is/2 and the comparisons as predicates, the evaluation of
% operands the compiled code cannot evaluate, between/3, succ/2 and plus/3.
%
% Compiled arithmetic evaluates numbers in line. An operand that is no
% number goes to '$eval_handler'/4, which evaluates it as an expression
% term: each evaluable functor is applied by compiled code to the values of
% its arguments, so that the engine raises the evaluation errors.

:- module(prolog, [
    (is)/2, (=:=)/2, (=\=)/2, (<)/2, (>)/2, (=<)/2, (>=)/2, between/3, succ/2, plus/3
]).

X is Y :- X is Y.
X =:= Y :- X =:= Y.
X =\= Y :- X =\= Y.
X < Y :- X < Y.
X > Y :- X > Y.
X =< Y :- X =< Y.
X >= Y :- X >= Y.

% '$eval_handler'(Operand, Var, Next, Which): Var becomes the value of the
% operand. Next is the address of the instruction after the one that met
% the operand, Which 1 for an operand loaded first, 2 for one loaded later.
% An error of the evaluation names the arithmetic goal in the code, as far
% as it can be read back: is/2 or a comparison, its operands in registers
% unknown (variables) but for the one met (the operand), when the goal has
% one such operand only.
%
% A term that is no expression makes the evaluation fail (Mode check); it
% is then evaluated again in Mode raise, which throws the error from where
% it is met, so that the error is thrown once. Only the errors the engine
% raises while applying a function are caught to be named anew.
'$eval_handler'(Operand, Var, Next, Which) :-
    (   catch('$eval'(Operand, Value, check), error(Formal, Context),
              '$eval_error'(Formal, Context, Operand, Next, Which))
    ->  Var = Value
    ;   '$eval'(Operand, _, raise(Operand, Next, Which))
    ).

'$eval_error'(Formal, Context, Operand, Next, Which) :-
    (   '$arith_goal'(Next, Which, Operand, Goal, ArgNo) -> '$error'(Formal, prolog:Goal, ArgNo)
    ;   compound(Context), arg(1, Context, _:'$eval'(_)) -> '$error'(Formal, 0, 0)
    ;   throw(error(Formal, Context))
    ).

% '$eval_fault'(Mode, Formal): the operand holds a term that is no
% expression, Formal its error: the evaluation fails in Mode check.
'$eval_fault'(raise(Operand, Next, Which), Formal) :-
    (   '$arith_goal'(Next, Which, Operand, Goal, ArgNo) -> '$error'(Formal, prolog:Goal, ArgNo)
    ;   '$error'(Formal, 0, 0)
    ).

% '$arith_goal'(Next, Which, Operand, Goal, ArgNo): the goal of the
% arithmetic sequence holding the instruction before Next, read back from
% its tokens ('$decompile_tokens'/2), and the argument holding the operand.
'$arith_goal'(Next, Which, Operand, Goal, ArgNo) :-
    '$decompile_tokens'(Next, Tokens),
    (   Which =:= 1 -> Kind = first ; Kind = later ),
    '$arith_run'(Tokens, Kind, Xs, [], _, _, Goal, Rest),
    (   Xs = [X], '$arith_registers'(Rest, Kind, 1, 1), '$arith_side'(1, Goal, X, I)
    ->  ArgNo = I, X = Operand
    ;   ArgNo = 0
    ).

% The argument of the goal that holds X.
'$arith_side'(I, Goal, X, Side) :-
    I =< 2, arg(I, Goal, A),
    (   '$arith_has'(A, X) -> Side = I ; I1 is I + 1, '$arith_side'(I1, Goal, X, Side) ).

% The variable X occurs in the term (a goal read back from code: small and
% acyclic).
'$arith_has'(T, X) :-
    (   var(T) -> T == X
    ;   compound(T), functor(T, _, N), '$arith_has'(N, T, X)
    ).

'$arith_has'(I, T, X) :-
    I > 0, arg(I, T, A),
    (   '$arith_has'(A, X) -> true ; I1 is I - 1, '$arith_has'(I1, T, X) ).

% The operands of the kind in registers, added to N0 (in the tokens after
% the goal's, which the sequence may hold).
'$arith_registers'([], _, N, N).
'$arith_registers'([T|Ts], Kind, N0, N) :-
    (   functor(T, Kind, 1), arg(1, T, R), compound(R) -> N1 is N0 + 1 ; N1 = N0 ),
    '$arith_registers'(Ts, Kind, N1, N).

% The tokens run on the two accumulators A0 and A1 up to the goal; Xs are
% the variables standing for the register operands of the kind, Rest the
% tokens after the goal.
'$arith_run'([T|Ts], Kind, Xs0, Xs, A0, A1, Goal, Rest) :-
    '$arith_step'(T, Kind, Xs0, Xs1, A0, A1, B0, B1, Goal),
    (   nonvar(Goal) -> Xs1 = Xs, Rest = Ts ; '$arith_run'(Ts, Kind, Xs1, Xs, B0, B1, Goal, Rest) ).

'$arith_step'(first(O), Kind, Xs0, Xs, _, A1, B0, A1, _) :- '$arith_operand'(O, first, Kind, Xs0, Xs, B0).
'$arith_step'(later(O), Kind, Xs0, Xs, A0, _, A0, B1, _) :- '$arith_operand'(O, later, Kind, Xs0, Xs, B1).
'$arith_step'(anop(A), _, Xs, Xs, _, A1, B0, A1, _) :- ( A == if -> true ; B0 = A ).
'$arith_step'(monop(Name), _, Xs, Xs, A0, A1, B0, A1, _) :-
    '$arith_insn'('MONOP_', Name, '', I), lvc_monop(F, I), !, B0 =.. [F, A0].
'$arith_step'(binop(swap), _, Xs, Xs, A0, A1, A1, A0, _) :- !.
'$arith_step'(binop(Name), _, Xs, Xs, A0, A1, B0, A1, _) :-
    '$arith_insn'('BINOP_', Name, '', I), lvc_binop(F, I), !, B0 =.. [F, A0, A1].
'$arith_step'(binop(Name, Imm), _, Xs, Xs, A0, A1, B0, A1, _) :-
    '$arith_insn'('BINOP_', Name, '_IMM', I), lvc_binop_imm(F, I), !, B0 =.. [F, A0, Imm].
'$arith_step'(store(T), _, Xs, Xs, A0, _, _, _, (X is A0)) :- ( number(T) -> X = T ; true ).
'$arith_step'(compare(Name), _, Xs, Xs, A0, A1, _, _, Goal) :-
    '$arith_insn'('', Name, '', I), lvc_arith_compare(F, I), !, Goal =.. [F, A0, A1].
'$arith_step'(compare(Name, Imm), _, Xs, Xs, A0, _, _, _, Goal) :-
    '$arith_insn'('', Name, '', I), lvc_arith_compare(F, I), !, Goal =.. [F, A0, Imm].

% An operand: a register of the kind is a new variable of Xs.
'$arith_operand'(O, Kind, Kind, [X|Xs], Xs, X) :- compound(O), !.
'$arith_operand'(O, _, _, Xs, Xs, X) :- ( number(O) -> X = O ; true ).

% The instruction name of a token name.
'$arith_insn'(Prefix, Name, Suffix, I) :-
    upcase_atom(Name, Upper),
    atom_concat(Prefix, Upper, I0),
    atom_concat(I0, Suffix, I).

% '$eval'(Expression, Value, Mode)
'$eval'(X, V, M) :-
    (   number(X) -> V = X
    ;   var(X) -> '$eval_fault'(M, instantiation_error)
    ;   atom(X) -> '$eval_constant'(X, V, M)
    ;   '$eval_compound'(X, V, M)
    ).

'$eval_constant'(pi, V, _) :- !, V is pi.
'$eval_constant'(e, V, _) :- !, V is e.
'$eval_constant'(A, _, M) :- '$eval_fault'(M, type_error(evaluable, A/0)).

% One clause per evaluable functor: its arguments are evaluated, then the
% function is applied to their values.
'$eval_compound'(+(A), V, M) :- !, '$eval'(A, A1, M), V is A1.
'$eval_compound'(-(A), V, M) :- !, '$eval'(A, A1, M), V is -A1.
'$eval_compound'(integer(A), V, M) :- !, '$eval'(A, A1, M), V is integer(A1).
'$eval_compound'(float(A), V, M) :- !, '$eval'(A, A1, M), V is float(A1).
'$eval_compound'(\(A), V, M) :- !, '$eval'(A, A1, M), V is \A1.
'$eval_compound'(sin(A), V, M) :- !, '$eval'(A, A1, M), V is sin(A1).
'$eval_compound'(cos(A), V, M) :- !, '$eval'(A, A1, M), V is cos(A1).
'$eval_compound'(tan(A), V, M) :- !, '$eval'(A, A1, M), V is tan(A1).
'$eval_compound'(cot(A), V, M) :- !, '$eval'(A, A1, M), V is cot(A1).
'$eval_compound'(sinh(A), V, M) :- !, '$eval'(A, A1, M), V is sinh(A1).
'$eval_compound'(cosh(A), V, M) :- !, '$eval'(A, A1, M), V is cosh(A1).
'$eval_compound'(tanh(A), V, M) :- !, '$eval'(A, A1, M), V is tanh(A1).
'$eval_compound'(coth(A), V, M) :- !, '$eval'(A, A1, M), V is coth(A1).
'$eval_compound'(asin(A), V, M) :- !, '$eval'(A, A1, M), V is asin(A1).
'$eval_compound'(acos(A), V, M) :- !, '$eval'(A, A1, M), V is acos(A1).
'$eval_compound'(atan(A), V, M) :- !, '$eval'(A, A1, M), V is atan(A1).
'$eval_compound'(acot(A), V, M) :- !, '$eval'(A, A1, M), V is acot(A1).
'$eval_compound'(asinh(A), V, M) :- !, '$eval'(A, A1, M), V is asinh(A1).
'$eval_compound'(acosh(A), V, M) :- !, '$eval'(A, A1, M), V is acosh(A1).
'$eval_compound'(atanh(A), V, M) :- !, '$eval'(A, A1, M), V is atanh(A1).
'$eval_compound'(acoth(A), V, M) :- !, '$eval'(A, A1, M), V is acoth(A1).
'$eval_compound'(sqrt(A), V, M) :- !, '$eval'(A, A1, M), V is sqrt(A1).
'$eval_compound'(log(A), V, M) :- !, '$eval'(A, A1, M), V is log(A1).
'$eval_compound'(exp(A), V, M) :- !, '$eval'(A, A1, M), V is exp(A1).
'$eval_compound'(abs(A), V, M) :- !, '$eval'(A, A1, M), V is abs(A1).
'$eval_compound'(msb(A), V, M) :- !, '$eval'(A, A1, M), V is msb(A1).
'$eval_compound'(round(A), V, M) :- !, '$eval'(A, A1, M), V is round(A1).
'$eval_compound'(truncate(A), V, M) :- !, '$eval'(A, A1, M), V is truncate(A1).
'$eval_compound'(floor(A), V, M) :- !, '$eval'(A, A1, M), V is floor(A1).
'$eval_compound'(ceiling(A), V, M) :- !, '$eval'(A, A1, M), V is ceiling(A1).
'$eval_compound'(sign(A), V, M) :- !, '$eval'(A, A1, M), V is sign(A1).
'$eval_compound'(float_integer_part(A), V, M) :- !, '$eval'(A, A1, M), V is float_integer_part(A1).
'$eval_compound'(float_fractional_part(A), V, M) :- !, '$eval'(A, A1, M), V is float_fractional_part(A1).
'$eval_compound'(+(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is A1 + B1.
'$eval_compound'(-(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is A1 - B1.
'$eval_compound'(*(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is A1 * B1.
'$eval_compound'(/(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is A1 / B1.
'$eval_compound'(//(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is A1 // B1.
'$eval_compound'(mod(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is A1 mod B1.
'$eval_compound'(rem(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is A1 rem B1.
'$eval_compound'(div(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is A1 div B1.
'$eval_compound'(max(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is max(A1, B1).
'$eval_compound'(min(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is min(A1, B1).
'$eval_compound'(xor(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is xor(A1, B1).
'$eval_compound'(/\(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is A1 /\ B1.
'$eval_compound'(\/(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is A1 \/ B1.
'$eval_compound'(<<(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is A1 << B1.
'$eval_compound'(>>(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is A1 >> B1.
'$eval_compound'(atan2(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is atan2(A1, B1).
'$eval_compound'(atan(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is atan(A1, B1).
'$eval_compound'(acot2(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is acot2(A1, B1).
'$eval_compound'(log(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is log(A1, B1).
'$eval_compound'(exp(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is exp(A1, B1).
'$eval_compound'(**(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is A1 ** B1.
'$eval_compound'(^(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is A1 ^ B1.
'$eval_compound'(gcd(A, B), V, M) :- !, '$eval'(A, A1, M), '$eval'(B, B1, M), V is gcd(A1, B1).
'$eval_compound'(X, _, M) :-
    (   compound(X) -> functor(X, F, N), Culprit = F/N ; Culprit = X ),
    '$eval_fault'(M, type_error(evaluable, Culprit)).

between(L, H, X) :-
    Ctx = prolog:between(L, H, X),
    '$must_be_integer'(L, Ctx, 1),
    (   ( H == inf ; H == infinite ) -> true ; '$must_be_integer'(H, Ctx, 2) ),
    '$may_be_integer'(X, Ctx, 3),
    (   integer(X) -> X >= L, ( integer(H) -> X =< H ; true )
    ;   integer(H) -> L =< H, '$between'(L, H, X)
    ;   '$between_up'(L, X)
    ).

'$between'(L, H, X) :-
    (   L < H -> '$between_next'(L, H, X) ; X = L ).

'$between_next'(L, _, L).
'$between_next'(L, H, X) :- L1 is L + 1, '$between'(L1, H, X).

'$between_up'(L, L).
'$between_up'(L, X) :- L1 is L + 1, '$between_up'(L1, X).

succ(X, Y) :-
    Ctx = prolog:succ(X, Y),
    (   integer(X)
    ->  (   X < 0 -> '$domain_error'(not_less_than_zero, X, Ctx, 1) ; true ),
        '$may_be_integer'(Y, Ctx, 2),
        Y is X + 1
    ;   nonvar(X) -> '$type_error'(integer, X, Ctx, 1)
    ;   var(Y) -> '$instantiation_error'(Ctx, 1)
    ;   \+ integer(Y) -> '$type_error'(integer, Y, Ctx, 2)
    ;   Y < 0 -> '$domain_error'(not_less_than_zero, Y, Ctx, 2)
    ;   Y > 0, X is Y - 1
    ).

% plus(X, Y, Z): X + Y = Z for integers, any two of them given.
plus(X, Y, Z) :-
    Ctx = prolog:plus(X, Y, Z),
    '$may_be_integer'(X, Ctx, 1),
    '$may_be_integer'(Y, Ctx, 2),
    '$may_be_integer'(Z, Ctx, 3),
    (   integer(X), integer(Y) -> Z is X + Y
    ;   integer(X), integer(Z) -> Y is Z - X
    ;   integer(Y), integer(Z) -> X is Z - Y
    ;   var(X) -> '$instantiation_error'(Ctx, 1)
    ;   '$instantiation_error'(Ctx, 2)
    ).
