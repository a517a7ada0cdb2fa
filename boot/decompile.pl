% Clauses read back from compiled code, for listing/1 of static predicates.
%
% '$decompile_clauses'(+Head, +Module, -Clauses): Clauses lists one
% (Head :- Body) per clause of the static predicate Module:Head, in order,
% rebuilt from the instruction terms of '$disassemble_predicate'/3. The
% instructions are run on terms: argument registers and environment slots
% hold the terms they would hold, the head's unifications bind the head's
% arguments, and the body's instructions make goals. Internal predicates
% (the compiler's if-then-else, disjunction, negation and call/1) become
% those constructs again. A clause holding an instruction this does not
% read back is (Head :- '$undecompiled').
%
% The state of a clause is
%     dc(Xs, Ys, Args, Fresh, Acc, Later, Mode)
% Xs and Ys the registers and slots as N-Term pairs, Args the arguments of
% the term being read or built that the next UNIFY instructions take,
% Fresh the variables made by the unification under way (bound where they
% stand), Acc and Later the arithmetic accumulators, Mode head or body. A
% cut is '$dc_cut'(Level) until its construct is known; a cut barrier is
% '$dc_barrier'(Level), Level 0 being the clause and each internal
% predicate one deeper.

:- module(prolog, []).

'$decompile_clauses'(Head, M, Clauses) :-
    '$disassemble_predicate'(Head, M, P),
    arg(11, P, code(_, Cs)),
    functor(Head, N, A),
    '$dc_clauses'(Cs, N, A, M, Clauses).

'$dc_clauses'([], _, _, _, []).
'$dc_clauses'([clause(_, _, Is)|Cs], N, A, M, [C|Clauses]) :-
    functor(H, N, A),
    (   '$dc_clause'(Is, H, M, B) -> C = (H :- B) ; C = (H :- '$undecompiled') ),
    '$dc_clauses'(Cs, N, A, M, Clauses).

'$dc_clause'(Is0, H, M, Body) :-
    '$dc_plain'(Is0, Is),
    '$dc_bounds'(Is, Bounds),
    Is = [Start=_|_],
    Ctx = ctx(Is, Bounds, M),
    H =.. [_|Args],
    '$dc_numbered'(Args, 0, Xs),
    '$dc_code'(Start, Ctx, Code),
    '$dc_run'(Code, Ctx, 0, dc(Xs, [], [], [], none, none, head), Gs, []),
    '$dc_top_cuts'(Gs, Gs1),
    '$dc_conj'(Gs1, Body).

% The instructions with their Q forms named as the plain ones.
'$dc_plain'([], []).
'$dc_plain'([A=I0|Is0], [A=I|Is]) :-
    (   atom(I0) -> '$dc_plain_name'(I0, I)
    ;   I0 =.. [N0|Os], '$dc_plain_name'(N0, N), I =.. [N|Os]
    ),
    '$dc_plain'(Is0, Is).

'$dc_plain_name'(N0, N) :-
    (   sub_atom(N0, B, 1, 0, 'Q'), B > 0 -> sub_atom(N0, 0, B, 1, N) ; N = N0 ).

% Where straight-line code stops: each internal entry header, each clause
% of an internal predicate and the end of the block.
'$dc_bounds'([], []).
'$dc_bounds'([A=I|Is], Bs) :-
    (   I = 'ENTER_INTERNAL'(_, Es) -> '$dc_entries'(Es, L), Bs = [A|Bs1], '$dc_append'(L, Bs2, Bs1)
    ;   '$dc_else_test'(I, E) -> Bs = [E|Bs2]
    ;   functor(I, 'END_OF_CLAUSE', _) -> Bs = [A|Bs2]
    ;   Bs = Bs2
    ),
    '$dc_bounds'(Is, Bs2).

'$dc_entries'(Es, L) :- ( integer(Es) -> L = [Es] ; L = Es ).

% The straight-line code from Start to the next bound.
'$dc_code'(Start, ctx(Is, Bounds, _), Code) :-
    '$dc_from'(Is, Start, [_=I|Rest]),
    '$dc_take'(Rest, Bounds, Code0),
    Code = [I|Code0].

'$dc_from'([A=I|Is], Start, L) :- ( A =:= Start -> L = [A=I|Is] ; '$dc_from'(Is, Start, L) ).

'$dc_take'([], _, []).
'$dc_take'([A=I|Is], Bounds, Code) :-
    (   '$dc_memberchk_num'(A, Bounds) -> Code = []
    ;   Code = [I|Code1], '$dc_take'(Is, Bounds, Code1)
    ).

'$dc_memberchk_num'(X, [Y|Ys]) :- ( X =:= Y -> true ; '$dc_memberchk_num'(X, Ys) ).

% '$dc_run'(Code, Ctx, Level, State, Goals, Goals0)
'$dc_run'([], _, _, _, Gs, Gs).
'$dc_run'([I|Is], Ctx, L, S0, Gs0, Gs) :-
    (   I = 'STORE_X_VARIABLE'(x(R)), '$dc_spill'(Is, R)
    ->  S0 = dc(_, _, _, _, E, _, _), '$dc_set_x'(S0, R, E, S), Gs1 = Gs0, Stop = false
    ;   '$dc_step'(I, Ctx, L, S0, S, Gs0, Gs1, Stop)
    ),
    (   Stop == true -> Gs1 = Gs ; '$dc_run'(Is, Ctx, L, S, Gs1, Gs) ).

% The accumulator put aside while the other operand of a binary operation
% is worked out: the register is read back once as that operand, then
% only written again. Its expression goes into the operation.
'$dc_spill'(Is, R) :-
    '$dc_next_use'(Is, R, 'LATER_X_VALUE'(x(R)), Rest),
    \+ ( '$dc_next_use'(Rest, R, I, _), \+ '$dc_writes'(I, R) ).

'$dc_next_use'([I|Is], R, U, Rest) :-
    (   I \= 'ENTER_INTERNAL'(_, _), '$dc_mentions'(I, R) -> U = I, Rest = Is
    ;   '$dc_next_use'(Is, R, U, Rest)
    ).

'$dc_mentions'(I, R) :-
    compound(I), I =.. [_|As], '$dc_member'(A, As),
    ( A == x(R) ; A = [_|_], '$dc_member'(x(N)=_, A), N == R ), !.

'$dc_writes'(I, R) :-
    (   I = 'GET_X_VARIABLE'(x(Q), x(D)) -> D == R, Q \== R
    ;   arg(1, I, x(R0)), R0 == R,
        functor(I, N, _),
        (   sub_atom(N, 0, _, _, 'PUT_') ; N == 'STORE_X_VARIABLE' ; N == 'UNIFY_X_VARIABLE' )
    ).

% Instructions that end the code.
'$dc_step'('PROCEED', _, _, S, S, Gs, Gs, true).
'$dc_step'('PROGRESS', _, _, S, S, Gs, Gs, true).
'$dc_step'('END_OF_CLAUSE'(_), _, _, S, S, Gs, Gs, true).
'$dc_step'('EXECUTE'(P), Ctx, L, S0, S, Gs0, Gs, true) :-
    '$dc_call'([], P, Ctx, L, S0, S, Gs0, Gs).
'$dc_step'('LASTCALL'(Loads, P), Ctx, L, S0, S, Gs0, Gs, true) :-
    '$dc_call'(Loads, P, Ctx, L, S0, S, Gs0, Gs).
% Calls.
'$dc_step'(I, Ctx, L, S0, S, Gs0, Gs, false) :-
    '$dc_call_insn'(I, Loads, P), !,
    '$dc_call'(Loads, P, Ctx, L, S0, S, Gs0, Gs).
% Control.
'$dc_step'('CHECK_HEAP'(_), _, _, S0, S, Gs, Gs, false) :- '$dc_body'(S0, S).
'$dc_step'('NOP'(_), _, _, S, S, Gs, Gs, false).
'$dc_step'('CUTB', _, L, S0, S, ['$dc_cut'(L)|Gs], Gs, false) :- '$dc_body'(S0, S).
'$dc_step'('CUTB_X'(x(R)), _, _, S0, S, ['$dc_cut'(B)|Gs], Gs, false) :-
    '$dc_x'(S0, R, '$dc_barrier'(B0)), B = B0, '$dc_body'(S0, S).
'$dc_step'('CUT_Y'(y(K)), _, _, S0, S, ['$dc_cut'(B)|Gs], Gs, false) :-
    '$dc_y'(S0, K, '$dc_barrier'(B0)), B = B0, '$dc_body'(S0, S).
'$dc_step'('CHOICE_X'(x(R)), _, L, S0, S, Gs, Gs, false) :- '$dc_set_x'(S0, R, '$dc_barrier'(L), S).
'$dc_step'(I, _, L, S0, S, Gs, Gs, false) :-
    ( I = 'CHOICE_Y'(y(K)) ; I = 'CHOICE_YF'(y(K)) ), !,
    '$dc_set_y'(S0, K, '$dc_barrier'(L), S).
'$dc_step'('FAIL', _, _, S0, S, [fail|Gs], Gs, false) :- '$dc_body'(S0, S).
% Head unification and moves.
'$dc_step'(I, _, _, S0, S, Gs0, Gs, false) :-
    '$dc_get'(I, S0, S, Gs0, Gs), !.
'$dc_step'(I, _, _, S0, S, Gs, Gs, false) :-
    '$dc_put'(I, S0, S), !.
'$dc_step'(I, _, _, S0, S, Gs, Gs, false) :-
    '$dc_unify'(I, S0, S), !.
'$dc_step'(I, _, _, S0, S, Gs0, Gs, false) :-
    '$dc_body'(S0, S1),
    '$dc_inline'(I, S1, S, Gs0, Gs).

'$dc_call_insn'('CALL'(Loads, P, _), Loads, P).
'$dc_call_insn'('FIRSTCALL'(Loads, P, _), Loads, P).
'$dc_call_insn'('INITCALL'(Loads, P, _), Loads, P).

% Any instruction but a unification ends the head.
'$dc_body'(dc(Xs, Ys, As, _, Acc, Lt, _), dc(Xs, Ys, As, [], Acc, Lt, body)).

% A call: the goal of the argument registers; registers are lost after it.
'$dc_call'(Loads, P, Ctx, L, S0, S, [G|Gs], Gs) :-
    '$dc_body'(S0, S1),
    '$dc_loads'(Loads, S1, S2),
    (   P = M:N/A, atom(N)
    ->  '$dc_args'(0, A, S2, Args),
        G0 =.. [N|Args],
        Ctx = ctx(_, _, CM),
        '$dc_qualify'(M, G0, CM, G)
    ;   P = Address/A, integer(Address)
    ->  '$dc_args'(0, A, S2, Args),
        '$dc_internal'(Address, Args, Ctx, L, G)
    ),
    S2 = dc(_, Ys, _, _, _, _, Mode),
    S = dc([], Ys, [], [], none, none, Mode).

'$dc_loads'([], S, S).
'$dc_loads'([x(N)=Src|Ls], S0, S) :-
    (   Src = y(K) -> '$dc_y'(S0, K, T), S1 = S0
    ;   Src = y_unsafe(K) -> '$dc_y'(S0, K, T), S1 = S0
    ;   Src = variable(y(K)) -> '$dc_set_y'(S0, K, T, S1)
    ;   Src == void -> S1 = S0
    ),
    '$dc_set_x'(S1, N, T, S2),
    '$dc_loads'(Ls, S2, S).

'$dc_args'(I, A, S, Args) :-
    (   I >= A -> Args = []
    ;   '$dc_x'(S, I, T), Args = [T|Args1], I1 is I + 1, '$dc_args'(I1, A, S, Args1)
    ).

% A goal is written without its module when the clause's module sees the
% same predicate under its name.
'$dc_qualify'(M, G0, CM, Q) :-
    '$dc_meta_args'(G0, M, CM, G),
    (   ( M == CM ; M == prolog ) -> Q = G
    ;   predicate_property(CM:G, imported_from(M0)), M0 == M -> Q = G
    ;   Q = M:G
    ).

% The compiler names the clause's module in the goal arguments of a
% meta-predicate; they are written without it.
'$dc_meta_args'(G0, M, CM, G) :-
    (   predicate_property(M:G0, meta_predicate(Spec))
    ->  G0 =.. [N|As0], Spec =.. [_|Ss],
        '$dc_unqualified'(As0, Ss, CM, As),
        G =.. [N|As]
    ;   G = G0
    ).

'$dc_unqualified'([], _, _, []).
'$dc_unqualified'([A0|As0], [S|Ss], CM, [A|As]) :-
    (   ( integer(S) ; S == (:) ; S == (^) ), nonvar(A0), A0 = M:A1, M == CM -> A = A1 ; A = A0 ),
    '$dc_unqualified'(As0, Ss, CM, As).

% The unifications of the head (Mode head) bind the arguments; in the body
% each is a goal, except on the variables the unification under way made.
'$dc_get'('GET_X_VARIABLE'(x(R), x(Q)), S0, S, Gs, Gs) :- '$dc_x'(S0, R, T), '$dc_set_x'(S0, Q, T, S).
'$dc_get'(I, S0, S, Gs, Gs) :-
    ( I = 'GET_Y_VARIABLE'(x(R), y(K)) ; I = 'GET_Y_FIRST_VARIABLE'(x(R), y(K)) ; I = 'GET_Y_UNSAFE_VARIABLE'(x(R), y(K)) ), !,
    '$dc_x'(S0, R, T), '$dc_set_y'(S0, K, T, S).
'$dc_get'('GET_X_VALUE'(x(R), x(Q)), S0, S, Gs0, Gs) :-
    '$dc_x'(S0, R, A), '$dc_x'(S0, Q, B), '$dc_equal'(A, B, S0, Gs0, Gs), '$dc_keep'(S0, S).
'$dc_get'('GET_Y_VALUE'(x(R), y(K)), S0, S, Gs0, Gs) :-
    '$dc_x'(S0, R, A), '$dc_y'(S0, K, B), '$dc_equal'(A, B, S0, Gs0, Gs), '$dc_keep'(S0, S).
'$dc_get'('GET_CONSTANT'(x(R), C), S0, S, Gs0, Gs) :- '$dc_get_atomic'(R, C, S0, S, Gs0, Gs).
'$dc_get'('GET_CONSTANT_X0'(C), S0, S, Gs0, Gs) :- '$dc_get_atomic'(0, C, S0, S, Gs0, Gs).
'$dc_get'('GET_LARGE'(x(R), C), S0, S, Gs0, Gs) :- '$dc_get_atomic'(R, C, S0, S, Gs0, Gs).
'$dc_get'('GET_LARGE_X0'(C), S0, S, Gs0, Gs) :- '$dc_get_atomic'(0, C, S0, S, Gs0, Gs).
'$dc_get'('GET_NIL'(x(R)), S0, S, Gs0, Gs) :- '$dc_get_atomic'(R, [], S0, S, Gs0, Gs).
'$dc_get'('GET_NIL_X0', S0, S, Gs0, Gs) :- '$dc_get_atomic'(0, [], S0, S, Gs0, Gs).
'$dc_get'('GET_LIST'(x(R)), S0, S, Gs0, Gs) :- '$dc_get_compound'(R, '[|]'/2, S0, S, Gs0, Gs).
'$dc_get'('GET_LIST_X0', S0, S, Gs0, Gs) :- '$dc_get_compound'(0, '[|]'/2, S0, S, Gs0, Gs).
'$dc_get'('GET_STRUCTURE'(x(R), F), S0, S, Gs0, Gs) :- '$dc_get_compound'(R, F, S0, S, Gs0, Gs).
'$dc_get'('GET_STRUCTURE_X0'(F), S0, S, Gs0, Gs) :- '$dc_get_compound'(0, F, S0, S, Gs0, Gs).

'$dc_keep'(dc(Xs, Ys, As, Fr, Acc, Lt, M), dc(Xs, Ys, As, Fr, Acc, Lt, M)).

'$dc_get_atomic'(R, C, S0, S, Gs0, Gs) :-
    '$dc_x'(S0, R, T), '$dc_equal'(T, C, S0, Gs0, Gs), '$dc_keep'(S0, S).

'$dc_get_compound'(R, F, S0, S, Gs0, Gs) :-
    '$dc_x'(S0, R, T),
    '$dc_skeleton'(F, C, As),
    '$dc_equal'(T, C, S0, Gs0, Gs),
    S0 = dc(Xs, Ys, _, Fr, Acc, Lt, M),
    S = dc(Xs, Ys, As-read, Fr, Acc, Lt, M).

'$dc_skeleton'('[|]'/2, [A|B], [A, B]) :- !.
'$dc_skeleton'(N/Ar, C, As) :- functor(C, N, Ar), C =.. [_|As].
'$dc_skeleton'(N, N, []) :- atom(N).

% A = B, bound at once in the head and on the unification's own
% variables, else a goal.
'$dc_equal'(A, B, dc(_, _, _, Fr, _, _, Mode), Gs0, Gs) :-
    (   Mode == head -> A = B, Gs0 = Gs
    ;   var(A), '$dc_memberchk_eq'(A, Fr) -> A = B, Gs0 = Gs
    ;   Gs0 = [A = B|Gs]
    ).

'$dc_memberchk_eq'(X, [Y|Ys]) :- ( X == Y -> true ; '$dc_memberchk_eq'(X, Ys) ).

% Loading registers.
'$dc_put'('PUT_X_VARIABLE'(x(R), x(Q)), S0, S) :- '$dc_body'(S0, S1), '$dc_set_x'(S1, R, V, S2), '$dc_set_x'(S2, Q, V, S).
'$dc_put'('PUT_X_VOID'(x(R)), S0, S) :- '$dc_body'(S0, S1), '$dc_set_x'(S1, R, _, S).
'$dc_put'(I, S0, S) :-
    ( I = 'PUT_Y_VARIABLE'(x(R), y(K)) ; I = 'PUT_Y_FIRST_VARIABLE'(x(R), y(K)) ), !,
    '$dc_body'(S0, S1), '$dc_set_y'(S1, K, V, S2), '$dc_set_x'(S2, R, V, S).
'$dc_put'(I, S0, S) :-
    ( I = 'PUT_Y_VALUE'(x(R), y(K)) ; I = 'PUT_Y_UNSAFE_VALUE'(x(R), y(K)) ), !,
    '$dc_body'(S0, S1), '$dc_y'(S1, K, T), '$dc_set_x'(S1, R, T, S).
'$dc_put'(I, S0, S) :-
    ( I = 'PUT_CONSTANT'(x(R), C) ; I = 'PUT_LARGE'(x(R), C) ; I = 'PUT_NIL'(x(R)), C = [] ), !,
    '$dc_body'(S0, S1), '$dc_set_x'(S1, R, C, S).
'$dc_put'(I, S0, S) :-
    ( I = 'PUT_LIST'(x(R)), F = '[|]'/2 ; I = 'PUT_STRUCTURE'(x(R), F) ), !,
    '$dc_body'(S0, S1),
    '$dc_skeleton'(F, C, As),
    '$dc_set_x'(S1, R, C, dc(Xs, Ys, _, Fr, Acc, Lt, M)),
    S = dc(Xs, Ys, As-write, Fr, Acc, Lt, M).

% The arguments of the term being read or built, in turn.
'$dc_unify'('UNIFY_VOID'(N), dc(Xs, Ys, As0-W, Fr, Acc, Lt, M), dc(Xs, Ys, As-W, Fr, Acc, Lt, M)) :-
    '$dc_drop'(N, As0, As).
'$dc_unify'(I, S0, S) :-
    '$dc_unify_var'(I, Reg), !,
    '$dc_next_arg'(S0, P, S1),
    S1 = dc(Xs, Ys, As-W, Fr, Acc, Lt, M),
    ( W == read -> Fr1 = [P|Fr] ; Fr1 = Fr ),
    '$dc_set'(Reg, dc(Xs, Ys, As-W, Fr1, Acc, Lt, M), P, S).
'$dc_unify'(I, S0, S) :-
    '$dc_unify_value'(I, Reg), !,
    '$dc_next_arg'(S0, P, S),
    '$dc_get_reg'(Reg, S0, P).
'$dc_unify'(I, S0, S) :-
    ( I = 'UNIFY_CONSTANT'(C) ; I = 'UNIFY_LARGE'(C) ; I == 'UNIFY_NIL', C = [] ), !,
    '$dc_next_arg'(S0, P, S), P = C.
'$dc_unify'(I, S0, S) :-
    ( I == 'UNIFY_LIST', F = '[|]'/2 ; I = 'UNIFY_STRUCTURE'(F) ), !,
    '$dc_next_arg'(S0, P, dc(Xs, Ys, []-W, Fr, Acc, Lt, M)),
    '$dc_skeleton'(F, P, As),
    S = dc(Xs, Ys, As-W, Fr, Acc, Lt, M).

'$dc_unify_var'('UNIFY_X_VARIABLE'(x(R)), x(R)).
'$dc_unify_var'('UNIFY_Y_VARIABLE'(y(K)), y(K)).
'$dc_unify_var'('UNIFY_Y_FIRST_VARIABLE'(y(K)), y(K)).
'$dc_unify_var'('UNIFY_Y_UNSAFE_VARIABLE'(y(K)), y(K)).

'$dc_unify_value'('UNIFY_X_VALUE'(x(R)), x(R)).
'$dc_unify_value'('UNIFY_X_LOCAL_VALUE'(x(R)), x(R)).
'$dc_unify_value'('UNIFY_Y_VALUE'(y(K)), y(K)).
'$dc_unify_value'('UNIFY_Y_LOCAL_VALUE'(y(K)), y(K)).

'$dc_next_arg'(dc(Xs, Ys, [P|As]-W, Fr, Acc, Lt, M), P, dc(Xs, Ys, As-W, Fr, Acc, Lt, M)).

'$dc_drop'(N, As0, As) :- ( N =< 0 -> As = As0 ; As0 = [_|As1], N1 is N - 1, '$dc_drop'(N1, As1, As) ).

'$dc_set'(x(R), S0, T, S) :- '$dc_set_x'(S0, R, T, S).
'$dc_set'(y(K), S0, T, S) :- '$dc_set_y'(S0, K, T, S).

'$dc_get_reg'(x(R), S, T) :- '$dc_x'(S, R, T).
'$dc_get_reg'(y(K), S, T) :- '$dc_y'(S, K, T).

% Goals compiled in place: arithmetic, comparisons, type tests and the
% term built-ins.
'$dc_inline'(I, S0, S, Gs, Gs) :-
    '$dc_operand_insn'(I, Which, Src), !,
    '$dc_operand'(Src, S0, T),
    '$dc_set_acc'(Which, T, S0, S).
'$dc_inline'('ANOP_INF', S0, S, Gs, Gs) :- '$dc_set_acc'(first, inf, S0, S).
'$dc_inline'('ANOP_NAN', S0, S, Gs, Gs) :- '$dc_set_acc'(first, nan, S0, S).
'$dc_inline'('BINOP_SWAP', dc(Xs, Ys, As, Fr, A, B, M), dc(Xs, Ys, As, Fr, B, A, M), Gs, Gs).
'$dc_inline'(I, S0, S, Gs, Gs) :-
    atom(I), lvc_monop(F, I), !,
    S0 = dc(_, _, _, _, A, _, _), E =.. [F, A], '$dc_set_acc'(first, E, S0, S).
'$dc_inline'(I, S0, S, Gs, Gs) :-
    atom(I), lvc_binop(F, I), !,
    S0 = dc(_, _, _, _, A, B, _), E =.. [F, A, B], '$dc_set_acc'(first, E, S0, S).
'$dc_inline'(I, S0, S, Gs, Gs) :-
    I =.. [N, Imm], integer(Imm), lvc_binop_imm(F, N), !,
    S0 = dc(_, _, _, _, A, _, _), E =.. [F, A, Imm], '$dc_set_acc'(first, E, S0, S).
'$dc_inline'(I, S0, S, [G|Gs], Gs) :-
    '$dc_store_insn'(I, Dst), !,
    S0 = dc(_, _, _, _, E, _, _),
    (   Dst = new(Reg) -> '$dc_set'(Reg, S0, V, S)
    ;   Dst = old(Reg) -> '$dc_get_reg'(Reg, S0, V), S = S0
    ;   Dst = value(V), S = S0
    ),
    G = (V is E).
'$dc_inline'('COMPAREOP'(x(R), x(Q)), S0, S, Gs, Gs) :-
    '$dc_x'(S0, R, A), '$dc_x'(S0, Q, B), '$dc_set_acc'(first, '$dc_compare'(A, B), S0, S).
'$dc_inline'(I, S0, S0, [G|Gs], Gs) :-
    I =.. [N|Os], '$dc_last'(Os, Fail), '$dc_fail_target'(Fail),
    S0 = dc(_, _, _, _, A, B, _),
    (   Os = [Imm, _], nonvar(A), A = '$dc_compare'(X, Y), Imm == 0, lvc_term_compare(F, N)
    ->  G =.. [F, X, Y]
    ;   Os = [Imm, _], integer(Imm), atom_concat(Base, '_IMM', N), lvc_arith_compare(F, Base)
    ->  G =.. [F, A, Imm]
    ;   Os = [_], lvc_arith_compare(F, N)
    ->  G =.. [F, A, B]
    ;   Os = [x(R), _], lvc_type_test(F, N)
    ->  '$dc_x'(S0, R, X), G =.. [F, X]
    ).
'$dc_inline'(I, S0, S0, [G|Gs], Gs) :-
    I =.. [N|Os], Os \== [], lvc_builtin_insn(F, N), !,
    '$dc_regs'(Os, S0, Args),
    G =.. [F|Args].

'$dc_last'([X], X) :- !.
'$dc_last'([_|Xs], X) :- '$dc_last'(Xs, X).

'$dc_fail_target'(failcode).
'$dc_fail_target'(E) :- integer(E).

'$dc_operand_insn'(I, Which, Src) :-
    I =.. [N, Src],
    (   atom_concat('FIRST_', K, N) -> Which = first
    ;   atom_concat('LATER_', K, N) -> Which = later
    ),
    '$dc_operand_kind'(K).

'$dc_operand_kind'('X_VALUE').
'$dc_operand_kind'('Y_VALUE').
'$dc_operand_kind'('CONSTANT').
'$dc_operand_kind'('LARGE').

'$dc_operand'(x(R), S, T) :- !, '$dc_x'(S, R, T).
'$dc_operand'(y(K), S, T) :- !, '$dc_y'(S, K, T).
'$dc_operand'(N, _, N) :- number(N).

'$dc_set_acc'(first, T, dc(Xs, Ys, As, Fr, _, B, M), dc(Xs, Ys, As, Fr, T, B, M)).
'$dc_set_acc'(later, T, dc(Xs, Ys, As, Fr, A, _, M), dc(Xs, Ys, As, Fr, A, T, M)).

'$dc_store_insn'('STORE_X_VARIABLE'(x(R)), new(x(R))).
'$dc_store_insn'('STORE_Y_VARIABLE'(y(K)), new(y(K))).
'$dc_store_insn'('STORE_Y_FIRST_VARIABLE'(y(K)), new(y(K))).
'$dc_store_insn'('STORE_Y_UNSAFE_VARIABLE'(y(K)), new(y(K))).
'$dc_store_insn'('STORE_X_VALUE'(x(R)), old(x(R))).
'$dc_store_insn'('STORE_Y_VALUE'(y(K)), old(y(K))).
'$dc_store_insn'('STORE_CONSTANT'(N), value(N)).
'$dc_store_insn'('STORE_LARGE'(N), value(N)).

'$dc_regs'([], _, []).
'$dc_regs'([x(R)|Os], S, [T|Ts]) :- '$dc_x'(S, R, T), '$dc_regs'(Os, S, Ts).

% Registers and slots.
'$dc_x'(dc(Xs, _, _, _, _, _, _), R, T) :- '$dc_lookup'(Xs, R, T).
'$dc_y'(dc(_, Ys, _, _, _, _, _), K, T) :- '$dc_lookup'(Ys, K, T).

'$dc_lookup'([N-T0|Ps], K, T) :- ( N =:= K -> T = T0 ; '$dc_lookup'(Ps, K, T) ).

'$dc_set_x'(dc(Xs0, Ys, As, Fr, A, B, M), R, T, dc([R-T|Xs], Ys, As, Fr, A, B, M)) :- '$dc_remove'(Xs0, R, Xs).
'$dc_set_y'(dc(Xs, Ys0, As, Fr, A, B, M), K, T, dc(Xs, [K-T|Ys], As, Fr, A, B, M)) :- '$dc_remove'(Ys0, K, Ys).

'$dc_remove'([], _, []).
'$dc_remove'([N-T|Ps], K, Rest) :-
    (   N =:= K -> Rest = Ps ; Rest = [N-T|Rest1], '$dc_remove'(Ps, K, Rest1) ).

'$dc_numbered'([], _, []).
'$dc_numbered'([A|As], I, [I-A|Ps]) :- I1 is I + 1, '$dc_numbered'(As, I1, Ps).

% An internal predicate called with Args: the construct its clauses make.
'$dc_internal'(Address, Args, Ctx, L, G) :-
    Ctx = ctx(Is, _, _),
    '$dc_from'(Is, Address, [_='ENTER_INTERNAL'(_, Es0)|_]),
    '$dc_entries'(Es0, Es1),
    L1 is L + 1,
    '$dc_numbered'(Args, 0, Xs),
    '$dc_shallow'(Es1, Ctx, Es, K),
    '$dc_bodies'(Es, Ctx, L1, Xs, Bodies0),
    '$dc_else_cut'(K, L1, Bodies0, Bodies),
    '$dc_construct'(Bodies, L1, G).

% An if-then-else without a choicepoint: one entry, whose first K tests go
% to the else clause where they fail; the cut after them is implied.
'$dc_shallow'([E1], Ctx, [E1, E2], K) :-
    '$dc_code'(E1, Ctx, Code),
    '$dc_else_tests'(Code, E2, 0, K),
    K > 0, !.
'$dc_shallow'(Es, _, Es, 0).

'$dc_else_tests'([], _, K, K).
'$dc_else_tests'([I|Is], E, K0, K) :-
    (   '$dc_else_test'(I, E0) -> ( var(E) -> E = E0 ; E0 =:= E ), K1 is K0 + 1 ; K1 = K0 ),
    '$dc_else_tests'(Is, E, K1, K).

'$dc_else_test'(I, E) :-
    compound(I), I =.. [N|Os], '$dc_last'(Os, E), integer(E),
    (   lvc_type_test(_, N) -> true
    ;   lvc_arith_compare(_, N) -> true
    ;   lvc_term_compare(_, N) -> true
    ;   atom_concat(B, '_IMM', N), lvc_arith_compare(_, B)
    ).

'$dc_else_cut'(0, _, Bs, Bs) :- !.
'$dc_else_cut'(K, L, [B0|Bs], [B|Bs]) :- '$dc_after'(K, B0, '$dc_cut'(L), B).

'$dc_after'(0, Gs, X, [X|Gs]) :- !.
'$dc_after'(K, [G|Gs], X, [G|Gs1]) :- K1 is K - 1, '$dc_after'(K1, Gs, X, Gs1).

'$dc_bodies'([], _, _, _, []).
'$dc_bodies'([E|Es], Ctx, L, Xs, [B|Bs]) :-
    '$dc_code'(E, Ctx, Code),
    '$dc_run'(Code, Ctx, L, dc(Xs, [], [], [], none, none, body), B, []),
    '$dc_bodies'(Es, Ctx, L, Xs, Bs).

% The constructs of the compiler: \+ G, (C -> T ; E), (C *-> T ; E),
% disjunctions and call/1. A cut local to the construct marks the end of
% a condition.
'$dc_construct'([B1, B2], L, G) :-
    '$dc_split_cut'(B1, L, C, T), \+ '$dc_has_cut'(C, L), \+ '$dc_has_cut'(T, L), !,
    '$dc_conj'(C, CG),
    (   T == [fail], ( B2 == [] ; B2 == [true] ) -> G = (\+ CG)
    ;   '$dc_conj'(T, TG),
        (   B2 == [fail] -> G = (CG -> TG)
        ;   \+ '$dc_has_cut'(B2, L), '$dc_conj'(B2, EG), G = (CG -> TG ; EG)
        )
    ).
'$dc_construct'([['$nth_choicepoint'(0, R)|B1], ['$dc_cut'(L)|B2], [fail]], L, G) :-
    '$dc_append'(C, ['$zap_chpt'(R0)|T], B1), R0 == R, !,
    \+ '$dc_has_cut'(C, L), \+ '$dc_has_cut'(T, L), \+ '$dc_has_cut'(B2, L),
    '$dc_conj'(C, CG), '$dc_conj'(T, TG),
    (   B2 == [fail] -> G = (CG *-> TG) ; '$dc_conj'(B2, EG), G = (CG *-> TG ; EG) ).
'$dc_construct'([B], L, call(G)) :- !,
    '$dc_local_cuts'(B, L, B1),
    '$dc_conj'(B1, G).
'$dc_construct'(Bs, L, G) :-
    \+ ( '$dc_member'(B, Bs), '$dc_has_cut'(B, L) ),
    '$dc_disj'(Bs, G).

'$dc_split_cut'(['$dc_cut'(L0)|T], L, [], T) :- L0 == L, !.
'$dc_split_cut'([G|Gs], L, [G|C], T) :- '$dc_split_cut'(Gs, L, C, T).

'$dc_has_cut'(Gs, L) :- '$dc_member'(G, Gs), G == '$dc_cut'(L), !.

% Cuts inside call/1 are its own.
'$dc_local_cuts'([], _, []).
'$dc_local_cuts'([G|Gs], L, [G1|Gs1]) :-
    ( G == '$dc_cut'(L) -> G1 = ! ; G1 = G ),
    '$dc_local_cuts'(Gs, L, Gs1).

% The clause's own cuts; any other left means the code was not read back.
'$dc_top_cuts'([], []).
'$dc_top_cuts'([G|Gs], [G1|Gs1]) :-
    (   G = '$dc_cut'(L) -> L == 0, G1 = ! ; G1 = G ),
    '$dc_top_cuts'(Gs, Gs1).

'$dc_conj'([], true).
'$dc_conj'([G], G1) :- !, '$dc_goal'(G, G1).
'$dc_conj'([G|Gs], (G1, C)) :- '$dc_goal'(G, G1), '$dc_conj'(Gs, C).

'$dc_goal'(G, G1) :- ( G = '$dc_cut'(0) -> G1 = ! ; G1 = G ).

'$dc_disj'([B], G) :- !, '$dc_conj'(B, G).
'$dc_disj'([B|Bs], (G ; Gs)) :- '$dc_conj'(B, G), '$dc_disj'(Bs, Gs).

'$dc_member'(X, [Y|Ys]) :- ( X = Y ; '$dc_member'(X, Ys) ).

'$dc_append'([], L, L).
'$dc_append'([X|Xs], L, [X|Ys]) :- '$dc_append'(Xs, L, Ys).
