% The native compiler: a predicate's compiled clauses, read back with
% '$jit_code_words'/2 and '$jit_decode'/3, become the machine-level
% instruction terms of '$jit_store'/6.
%
% '$jit_compile_predicate'(+Module:Name/Arity) stores native code for the
% predicate, or fails storing nothing (the predicate keeps running in the
% emulator).
%
% The code keeps the emulator's conventions, so that the two can take over
% from each other at any clause boundary:
%   - the code start: the soft-limit check, then pop (the C entry);
%   - the context's cut barrier is set at each clause's start (the B at the
%     call for the first clause, the choicepoint below the retried one for
%     the others), as the emulator sets it;
%   - a predicate of several clauses pushes a choicepoint of the emulator's
%     layout whose alternative records name each clause's native code and
%     its bytecode (where the emulator goes when it backtracks into it);
%   - a clause's internal predicates (if-then-else, disjunction, negation)
%     are compiled behind it as predicates of their own, with the same
%     conventions, and its code calls them directly;
%   - an instruction the compiler does not translate hands the clause over
%     to the emulator at that instruction (P := its address, then
%     native_subproceed), which is sound where the emulator would hold no
%     state of its own there: no environment built yet and no structure
%     being read or written.
% Declined: predicates of more than 255 arguments, chains that are neither
% a clause nor try records, clauses keyed on a large number, instructions
% that rely on first-argument indexing anywhere but first in a clause of
% several, and clauses that would be handed over at or before one.

% '$jit_compile'(Goal, Module, CallSite): the engine hands over the call of
% a predicate whose call count reached the native compiler's limit (the
% predicate is counted no more). The predicate is compiled unless it has
% too many clauses or the compiler declines it, in which case it stays with
% the emulator; then the goal runs. Under hot, the predicate the call
% returns to is compiled with it when it is still counted: it may make
% many calls of the hot one and be called itself too rarely to reach the
% limit, and every call between emulated and native code costs a switch.
% A call made while an exception is on its way (a cleanup's) is not
% compiled: the compiler's own exceptions would take the stored one's
% place.
% '$jit_caller'/1 reads the continuation this clause's environment saved,
% so it is its first call.
'$jit_compile'(Goal, Module, _) :-
    '$jit_caller'(Caller),
    (   '$load_exception'(_)
    ->  true
    ;   functor(Goal, Name, Arity),
        '$jit_compile_hot'(Module:Name/Arity),
        '$jit_compile_caller'(Caller)
    ),
    '$nodebug_call'(Goal, Module).

'$jit_compile_caller'(Caller) :-
    (   Caller \== none,
        '$native_code'(hot, _)
    ->  '$jit_compile_hot'(Caller)
    ;   true
    ).

% Events and the stacks' limit wait while the compiler runs, so that none
% raises an exception the compiler would take for a refusal, and the
% pending error is kept for a handler that waits to read it; an exception
% the compiler does not take (an abort) releases them on its way. The
% policy takes only predicates whose clauses all run natively to their
% ends (the emulator taking over on slow paths only): code that hands a
% clause over on every run would leave native code and enter it again at
% each call.
'$jit_compile_hot'(Spec) :-
    '$jit_hold_events'(on),
    catch('$jit_compile_held'(Spec), Ball, ('$jit_hold_events'(off), throw(Ball))),
    '$jit_hold_events'(off).

'$jit_compile_held'(Spec) :-
    '$jit_lvti_begin'(Spec, _),
    (   \+ '$jit_above_threshold'(Spec),
        catch('$jitc_compile'(Spec, whole), _, fail)
    ->  true
    ;   true
    ),
    '$jit_lvti_end'(Spec, _).

'$jit_compile_predicate'(Spec) :-
    '$jitc_compile'(Spec, any).

% Scope whole refuses code with a clause handed over unconditionally.
'$jitc_compile'(Spec, Scope) :-
    nonvar(Spec),
    Spec = M:N/A,
    atom(M), atom(N), integer(A), A >= 0, A =< 255,
    '$jit_code_words'(Spec, code(_, A, Chain, Clauses)),
    '$jitc_decode_clauses'(Clauses, Decoded),
    '$jitc_program'(Chain, Decoded, A, Spec, Insns, Labels, Handed),
    (   Scope == whole -> var(Handed) ; true ),
    length(Insns, Count),
    '$jit_store'(Spec, Insns, Labels, Count, Count, _).

'$jitc_decode_clauses'([], []).
'$jitc_decode_clauses'([clause(A, Ws)|Cs], [clause(A, Is)|Ds]) :-
    '$jit_decode'(A, Ws, Is),
    '$jitc_decode_clauses'(Cs, Ds).

% The whole program: the record's word, the prologue, the clauses, and
% the trampoline area behind the last label. Handed is bound when a clause
% is handed over to the emulator unconditionally somewhere.
'$jitc_program'(Chain, Clauses, Arity, Spec, Code, Labels, Handed) :-
    Code = [word(procedure(Spec)), cmps(h, w_heap_warn_soft), ccall(geu, kernel(native_event)), pop|C1],
    '$jitc_chain'(Chain, Clauses, Arity, Handed, C1, [label(T), trampolines], 0, T),
    Labels is T + 1.

% One clause: no choicepoint.
'$jitc_chain'(Chain, [clause(Chain, Is)], _, H, C0, C, L0, L) :-
    integer(Chain), !,
    '$jitc_barrier'(b, C0, C1),
    '$jitc_clause_code'(Is, Chain, H, C1, C, L0, L).
% Several clauses. Each clause's code stands behind a native-operation
% header (where a retry enters it) and sets the cut barrier from the
% choicepoint below; a chain enters its first clause past that. With
% clauses keyed on their first argument, the first argument is
% dereferenced: unbound, every clause is tried; bound, only the clauses of
% its key and those of a variable first argument, so that the emulator,
% backtracking into the choicepoint, meets each clause in the state its
% key lets it assume.
'$jitc_chain'(try(Records), Clauses, Arity, H, C0, C, L0, L) :-
    Clauses = [_, _|_],
    '$jitc_records_match'(Records, Clauses),
    '$jitc_keyed'(Clauses, Keyed, L0, L1),
    '$jitc_entry'(Keyed, Arity, C0, C1, L1, L2, Records0),
    '$jitc_clauses'(Keyed, H, C1, C2, L2, L),
    '$jitc_record_lists'(Records0, Arity, C2, C).

'$jitc_records_match'([], []).
'$jitc_records_match'([record(A, _, _)|Rs], [clause(A, _)|Cs]) :-
    '$jitc_records_match'(Rs, Cs).

% k(Key, Address, Insns, Header, Body): the clause's key (var, const(W),
% list, functor(F)) and its two labels.
'$jitc_keyed'([], [], L, L).
'$jitc_keyed'([clause(A, Is)|Cs], [k(Key, A, Is, H, B)|Ks], L0, L) :-
    '$jitc_clause_key'(Is, Key),
    H = L0, B is L0 + 1, L1 is L0 + 2,
    '$jitc_keyed'(Cs, Ks, L1, L).

'$jitc_clause_key'([_-I|Is], Key) :-
    \+ ( '$jitc_member'(_-J, Is), '$jitc_indexed'(J) ),
    (   '$jitc_indexed'(I) -> '$jitc_key_of'(I, Key) ; Key = var ).

'$jitc_key_of'('GET_CONSTANT_X0'(c(W)), const(W)).
'$jitc_key_of'('GET_CONSTANT_X0Q'(c(W)), const(W)).
'$jitc_key_of'('GET_NIL_X0', const(W)) :- '$jit_key_raw'([], W).
'$jitc_key_of'('GET_LIST_X0', list).
'$jitc_key_of'('GET_STRUCTURE_X0'(f(F)), functor(F)).
'$jitc_key_of'('GET_STRUCTURE_X0Q'(f(F)), functor(F)).

% The entry: the chains of the clauses that may match, their records
% gathered as Records (a list of R-Keyed for each choicepoint pushed). A
% first argument that is bound goes to the chain of its key by comparisons
% with the keys, or, with many keys, through a switch table (native_switch);
% a key no clause has goes to the chain of the clauses with a variable
% first argument.
'$jitc_entry'(Keyed, Arity, C0, C, L0, L, Records) :-
    \+ ( '$jitc_member'(k(K, _, _, _, _), Keyed), K \== var ), !,
    '$jitc_try'(Keyed, Arity, C0, C, L0, L, Records, []).
'$jitc_entry'(Keyed, Arity, C0, C, L0, L, Records) :-
    Deref = L0, Nonvar is L0 + 1, Unbound is L0 + 2, Var is L0 + 3,
    L1 is L0 + 4,
    C0 = [move(x(0), arg0), label(Deref), test(arg0, 3), branch(ne, label(Nonvar)),
          move(val(0), arg1), cmps(arg1, arg0), branch(e, label(Unbound)), move(arg1, arg0), jump(label(Deref)),
          label(Unbound), move(arg0, x(0))|C1],
    '$jitc_try'(Keyed, Arity, C1, [label(Nonvar), move(arg0, x(0))|C2], L1, L2, Records, R1),
    '$jitc_groups'(Keyed, Groups, Vars),
    '$jitc_group_labels'(Groups, Cases, L2, L3),
    length(Cases, N),
    (   N >= 8
    ->  Table = L3, L4 is L3 + 1,
        '$jitc_switch_cases'(Cases, Switch),
        C2 = [move(label(Table), arg1), jump(kernel(native_switch)), align(0), label(Table),
              switch(Switch, label(Var)), label(Var)|C3]
    ;   '$jitc_dispatch'(Cases, Var, C2, [label(Var)|C3], L3, L4)
    ),
    '$jitc_try'(Vars, Arity, C3, C4, L4, L5, R1, R2),
    '$jitc_cases'(Cases, Arity, C4, C, L5, L, R2, []).

% Groups: Key-Sub for each key of a clause (const(W), functor(F) or list),
% Sub its clauses and those of a variable first argument in order; Vars
% the clauses of a variable first argument.
'$jitc_groups'(Keyed, Groups, Vars) :-
    '$jitc_numbered'(Keyed, 0, Pairs, Vars0),
    keysort(Pairs, Sorted),
    '$jitc_runs'(Sorted, Vars0, Groups),
    '$jitc_unnumbered'(Vars0, Vars).

'$jitc_numbered'([], _, [], []).
'$jitc_numbered'([K|Ks], I, Pairs, Vars) :-
    K = k(Key, _, _, _, _),
    I1 is I + 1,
    (   Key == var
    ->  Vars = [I-K|Vars1], Pairs = Pairs1
    ;   Pairs = [Key-(I-K)|Pairs1], Vars = Vars1
    ),
    '$jitc_numbered'(Ks, I1, Pairs1, Vars1).

'$jitc_runs'([], _, []).
'$jitc_runs'([Key-C|Ps], Vars, [Key-Sub|Gs]) :-
    '$jitc_run'(Ps, Key, Cs, Rest),
    '$jitc_merge'([C|Cs], Vars, Sub),
    '$jitc_runs'(Rest, Vars, Gs).

'$jitc_run'([Key1-C|Ps], Key, [C|Cs], Rest) :- Key1 == Key, !, '$jitc_run'(Ps, Key, Cs, Rest).
'$jitc_run'(Rest, _, [], Rest).

% Two lists of I-Clause in order of I merged, the numbers dropped.
'$jitc_merge'([], Vs, Sub) :- !, '$jitc_unnumbered'(Vs, Sub).
'$jitc_merge'(Cs, [], Sub) :- !, '$jitc_unnumbered'(Cs, Sub).
'$jitc_merge'([I-C|Cs], [J-V|Vs], [X|Sub]) :-
    (   I < J -> X = C, '$jitc_merge'(Cs, [J-V|Vs], Sub) ; X = V, '$jitc_merge'([I-C|Cs], Vs, Sub) ).

'$jitc_unnumbered'([], []).
'$jitc_unnumbered'([_-C|Cs], [C|Rest]) :- '$jitc_unnumbered'(Cs, Rest).

% Cases: one c(Label, Key, Word, Sub) per group, Word the key's word (the
% functor word of '.'/2 for a list).
'$jitc_group_labels'([], [], L, L).
'$jitc_group_labels'([Key-Sub|Gs], [c(L0, Key, W, Sub)|Cs], L0, L) :-
    (   Key = const(W0) -> '$jitc_word'(W0, W)
    ;   Key = functor(F) -> '$jitc_word'(F, W)
    ;   '$jit_key_raw'('.', Dot), W is Dot \/ (2 << 55)
    ),
    L1 is L0 + 1,
    '$jitc_group_labels'(Gs, Cs, L1, L).

'$jitc_switch_cases'([], []).
'$jitc_switch_cases'([c(N, _, W, _)|Cs], [W-label(N)|Ss]) :- '$jitc_switch_cases'(Cs, Ss).

% Compares the first argument (dereferenced, in arg0) with each key: its
% word for a constant, the functor word of a structure (in arg1), a list
% by its tag; none: Var.
'$jitc_dispatch'(Cases, Var, C0, C, L0, L) :-
    List = L0, Struct is L0 + 1, L is L0 + 2,
    C0 = [move(arg0, arg1), and(arg1, 3, arg1), cmps(arg1, 2), branch(e, label(List)), cmps(arg1, 1),
          branch(e, label(Struct))|C1],
    '$jitc_dispatch_keys'(Cases, const, arg0, Var, C1, [label(Struct), move(val(-1), arg1)|C2]),
    '$jitc_dispatch_keys'(Cases, functor, arg1, Var, C2, [label(List)|C3]),
    (   '$jitc_member'(c(N, list, _, _), Cases) -> C3 = [jump(label(N))|C] ; C3 = [jump(label(Var))|C] ).

'$jitc_dispatch_keys'([], _, _, Var, [jump(label(Var))|C], C).
'$jitc_dispatch_keys'([c(N, Key, W, _)|Cs], Kind, Reg, Var, C0, C) :-
    (   functor(Key, Kind, 1)
    ->  C0 = [move(W, arg2), cmps(Reg, arg2), branch(e, label(N))|C1]
    ;   C1 = C0
    ),
    '$jitc_dispatch_keys'(Cs, Kind, Reg, Var, C1, C).

'$jitc_cases'([], _, C, C, L, L, R, R).
'$jitc_cases'([c(N, _, _, Sub)|Cases], Arity, [label(N)|C0], C, L0, L, R0, R) :-
    '$jitc_try'(Sub, Arity, C0, C1, L0, L1, R0, R1),
    '$jitc_cases'(Cases, Arity, C1, C, L1, L, R1, R).

% Tries the clauses in order: none fails; one runs without a choicepoint;
% more push one whose records (at label R) name the others, each record
% with a header of its own (labels H in rec(H, Address, Body, Last)).
'$jitc_try'([], _, [jump(kernel(native_fail_jit))|C], C, L, L, R, R).
'$jitc_try'([k(_, _, _, _, B)], _, C0, C, L, L, R, R) :- !,
    '$jitc_barrier'(b, C0, [jump(label(B))|C]).
'$jitc_try'([k(_, _, _, _, B)|Ks], Arity, C0, C, L0, L, [L0-Recs|R], R) :-
    L1 is L0 + 1,
    '$jitc_recs'(Ks, Recs, L1, L),
    '$jitc_barrier'(b, C0, C1),
    '$jitc_push_choicepoint'(L0, Arity, C1, [jump(label(B))|C]).

'$jitc_recs'([], [], L, L).
'$jitc_recs'([k(_, A, _, _, B)|Ks], [rec(L0, A, B, Last)|Rs], L0, L) :-
    ( Ks == [] -> Last = true ; Last = false ),
    L1 is L0 + 1,
    '$jitc_recs'(Ks, Rs, L1, L).

% The clauses' code, each entered at its body label.
'$jitc_clauses'([], _, C, C, L, L).
'$jitc_clauses'([k(_, A, Is, _, B)|Ks], H, [label(B)|C1], C, L0, L) :-
    '$jitc_clause_code'(Is, A, H, C1, C2, L0, L1),
    '$jitc_clauses'(Ks, H, C2, C, L1, L).

% The records of each choicepoint and their headers: a native retry or
% trust routine, and the emulator backtracking, enter a header with B
% restored (a retry) or popped (a trust, the last record), so the clause's
% cut barrier, the choicepoint below, follows from B.
'$jitc_record_lists'([], _, C, C).
'$jitc_record_lists'([R-Recs|Rs], Arity, [align(0), label(R), try_chain(Fs, Arity)|C0], C) :-
    '$jitc_record_list'(Recs, Fs),
    Size is ((48 + 8 * Arity) + 15) // 16 * 16,
    '$jitc_headers'(Recs, Size, C0, C1),
    '$jitc_record_lists'(Rs, Arity, C1, C).

'$jitc_record_list'([], []).
'$jitc_record_list'([rec(H, A, _, _)|Rs], [f(label(H), A)|Fs]) :-
    '$jitc_record_list'(Rs, Fs).

'$jitc_headers'([], _, C, C).
'$jitc_headers'([rec(H, A, B, Last)|Rs], Size, [align(1), label(H), half(native_op), word(A)|C0], C) :-
    (   Last == true
    ->  '$jitc_barrier'(b, C0, C1)
    ;   C0 = [move(b, arg1), add(arg1, Size, arg1), move(gpr(3), arg0), move(arg1, val(40))|C1]
    ),
    C1 = [jump(label(B))|C2],
    '$jitc_headers'(Rs, Size, C2, C).

% The context's cut barrier (its word 5) := the choicepoint From names.
'$jitc_barrier'(From, [move(From, arg1), move(gpr(3), arg0), move(arg1, val(40))|C], C).

% A choicepoint of the emulator's layout saving Arity registers (an odd
% count gets one more, []), its alternative the first record at label R;
% the choice stack is grown first when the trail would come within 4096
% bytes of it.
'$jitc_push_choicepoint'(R, Arity, C0, C) :-
    Size is ((48 + 8 * Arity) + 15) // 16 * 16,
    Reach is Size + 4096,
    C0 = [move(b, arg0), sub(arg0, Reach, arg0), cmpu(tr, arg0), ccall(gu, kernel(native_choice_overflow)),
          sub(b, Size, b), move(label(R), arg1), add(arg1, 28, arg1), move(arg1, b(0)),
          move(a, b(8)), move(h, b(16)), move(tr, b(24)), move(e, b(32)), move(cp, b(40))|C1],
    '$jitc_save_args'(0, Arity, C1, C2),
    (   Arity mod 2 =:= 1
    ->  Pad is 48 + 8 * Arity, C2 = [move(nil, b(Pad))|C]
    ;   C2 = C
    ).

'$jitc_save_args'(I, N, C, C) :- I >= N, !.
'$jitc_save_args'(I, N, [move(x(I), arg0), move(arg0, b(D))|C0], C) :-
    D is 48 + 8 * I,
    I1 is I + 1,
    '$jitc_save_args'(I1, N, C0, C).

% The instructions that, run by the emulator in the state it enters a
% clause by a first-argument key, take the first argument as matched.
'$jitc_indexed'(I) :-
    functor(I, Name, _),
    '$jitc_indexed_name'(Name).

'$jitc_indexed_name'('GET_CONSTANT_X0Q').
'$jitc_indexed_name'('GET_CONSTANT_X0').
'$jitc_indexed_name'('GET_NIL_X0').
'$jitc_indexed_name'('GET_LIST_X0').
'$jitc_indexed_name'('GET_STRUCTURE_X0Q').
'$jitc_indexed_name'('GET_STRUCTURE_X0').
'$jitc_indexed_name'('GET_LARGE_X0Q').
'$jitc_indexed_name'('GET_LARGE_X0').

% ---- Clause bodies ----------------------------------------------------------

% '$jitc_body'(+Insns, +Address-End, +Mode, -Code, ?Tail, +L0, -L): the
% clause's code from its instructions, up to its last (a proceed or a last
% call) or up to the first one handed over to the emulator. Mode is
%   noframe   no environment yet;
%   building  an environment is filled at the local top (its Y(K) at
%             a(16 + 8K)) before the first call makes it E, as the emulator
%             builds it: the emulator takes over here with E the frame at
%             the local top, which is how it knows a frame being built;
%   framed    E is the clause's environment (after its first call).
% The words of the clause at A end before End; within them lie the headers
% of its internal predicates (if-then-else, disjunction, negation), each
% compiled behind the clause's code as a predicate of its own that only
% this code calls: its entry (label E) stands behind the header's address,
% which native_event reads there as the called predicate's record, so that
% the emulator takes pending events at its call as it would itself. The
% range is A-scope(End, Internals, Handed), Internals one i(Header, E,
% Arity, Entries) per header, Handed bound by a hand-over.
'$jitc_clause_code'(Is, A, H, C0, C, L0, L) :-
    '$jitc_last_element'(Is, Off-_),
    End is A + 4 * (Off + 4),
    '$jitc_internals'(Is, A, Ints, L0, L1),
    R = A-scope(End, Ints, H),
    '$jitc_body'(Is, R, noframe, C0, C1, L1, L2),
    '$jitc_internal_code'(Ints, Is, R, C1, C, L2, L).

'$jitc_internals'([], _, [], L, L).
'$jitc_internals'([Off-I|Is], A, Ints, L0, L) :-
    (   I = 'ENTER_INTERNAL'(Arity, _, _, _, _, Entries)
    ->  integer(Arity), Arity >= 0, Arity =< 255,
        P is A + 4 * Off,
        Ints = [i(P, L0, Arity, Entries)|Ints1], L1 is L0 + 1
    ;   Ints = Ints1, L1 = L0
    ),
    '$jitc_internals'(Is, A, Ints1, L1, L).

% An internal predicate's code: the entry's prologue, then its one clause
% (the code behind the header) or its clauses tried as a predicate's are,
% each record naming the clause's code in the emulator.
'$jitc_internal_code'([], _, _, C, C, L, L).
'$jitc_internal_code'([i(P, E, Arity, Entries)|Ints], Is, R, C0, C, L0, L) :-
    C0 = [align(0), word(P), label(E), cmps(h, w_heap_warn_soft), ccall(geu, kernel(native_event)), pop|C1],
    R = A-_,
    (   Entries == []
    ->  Code is P + 32,
        '$jitc_barrier'(b, C1, C2),
        '$jitc_code_at'(Is, A, Code, Body),
        '$jitc_one_clause'(Body, Is, R, C2, C3, L0, L1)
    ;   '$jitc_entry_keys'(Entries, Is, A, Keyed, L0, L2),
        '$jitc_try'(Keyed, Arity, C1, C2, L2, L3, Records, []),
        '$jitc_alternatives'(Keyed, R, C2, C4, L3, L1),
        '$jitc_record_lists'(Records, Arity, C4, C3)
    ),
    '$jitc_internal_code'(Ints, Is, R, C3, C, L1, L).

% An internal predicate's one clause. When its tests go to a second
% clause where they fail (an if-then-else of tests only), that clause is
% compiled behind it and the tests jump to it rather than hand the clause
% over to the emulator there.
'$jitc_one_clause'(Body, Is, R, C0, C, L0, L) :-
    '$jitc_else_target'(Body, Else), !,
    R = A-_,
    N = L0, L1 is L0 + 1,
    '$jitc_body'(Body, R, noframe, C1, T1, L1, L2),
    '$jitc_else_jumps'(C1, T1, Else, N, C0, [label(N)|C2]),
    '$jitc_code_at'(Is, A, Else, EBody),
    '$jitc_body'(EBody, R, noframe, C2, C, L2, L).
'$jitc_one_clause'(Body, _, R, C0, C, L0, L) :-
    '$jitc_body'(Body, R, noframe, C0, C, L0, L).

% The failure label of the clause's first test, up to its last instruction.
% The operand-less steps of a test's arithmetic (BINOP_MULTIPLY) are passed
% over; any other instruction without operands ends the search.
'$jitc_else_target'([_-I|Is], Else) :-
    atom(I), !,
    (   '$jitc_op_insn'(I, _) -> true ; I == 'BINOP_SWAP' ),
    '$jitc_else_target'(Is, Else).
'$jitc_else_target'([_-I|Is], Else) :-
    functor(I, Name, _),
    (   '$jitc_class'(Name, last) -> fail
    ;   I =.. [_|Os], '$jitc_last_element'(Os, l(E)), integer(E), \+ '$jit_fail_code'(E)
    ->  Else = E
    ;   '$jitc_else_target'(Is, Else)
    ).

% The code C0-T with each hand-over at Else made a jump to label N.
'$jitc_else_jumps'(C0, T, _, _, C, C1) :- C0 == T, !, C = C1.
'$jitc_else_jumps'([move(P, w_insn), jump(kernel(native_subproceed))|C0], T, Else, N, [jump(label(N))|C], C1) :-
    P == Else, !,
    '$jitc_else_jumps'(C0, T, Else, N, C, C1).
'$jitc_else_jumps'([X|C0], T, Else, N, [X|C], C1) :-
    '$jitc_else_jumps'(C0, T, Else, N, C, C1).

% The instructions from the one at address Code on.
'$jitc_code_at'([Off-I|Is], A, Code, Body) :-
    (   Code =:= A + 4 * Off
    ->  Body = [Off-I|Is]
    ;   Code > A + 4 * Off,
        '$jitc_code_at'(Is, A, Code, Body)
    ).

'$jitc_entry_keys'([], _, _, [], L, L).
'$jitc_entry_keys'([entry(_, Code, _, _, _)|Es], Is, A, [k(var, Code, Body, H, B)|Ks], L0, L) :-
    integer(Code),
    '$jitc_code_at'(Is, A, Code, Body),
    H = L0, B is L0 + 1, L1 is L0 + 2,
    '$jitc_entry_keys'(Es, Is, A, Ks, L1, L).

'$jitc_alternatives'([], _, C, C, L, L).
'$jitc_alternatives'([k(_, _, Body, _, B)|Ks], R, [label(B)|C1], C, L0, L) :-
    '$jitc_body'(Body, R, noframe, C1, C2, L0, L1),
    '$jitc_alternatives'(Ks, R, C2, C, L1, L).

'$jitc_last_element'([X], X) :- !.
'$jitc_last_element'([_|Xs], X) :- '$jitc_last_element'(Xs, X).

% Each instruction by its class (a table on its name): an arithmetic
% sequence, a term comparison, a list or structure with its arguments, a
% call, the clause's last instruction, or one of its own. An instruction
% that makes the environment commits only once the rest of the clause
% translates; otherwise, and for an instruction not translated, the clause
% is handed over to the emulator at it.
'$jitc_body'([Off-I|Is], R, M, C0, C, L0, L) :-
    functor(I, Name, _),
    (   '$jitc_class'(Name, Class) -> true ; Class = simple ),
    '$jitc_body'(Class, Off, I, Is, R, M, C0, C, L0, L).

'$jitc_body'(arith, Off, I, Is, A-S, M0, C0, C, L0, L) :-
    '$jitc_arith'(I, Is, Rest, A, Off, M0, M1, C0, C1, L0, L1),
    (   M0 == noframe, M1 \== noframe
    ->  '$jitc_body'(Rest, A-S, M1, C1, C, L1, L), !
    ;   !, '$jitc_body'(Rest, A-S, M1, C1, C, L1, L)
    ).
'$jitc_body'(compare, Off, I, Is, A-S, M, C0, C, L0, L) :-
    '$jitc_term_compare'(I, Is, Rest, A, Off, M, C0, C1, L0, L1), !,
    '$jitc_body'(Rest, A-S, M, C1, C, L1, L).
'$jitc_body'(group, _, I, Is, R, M0, C0, C, L0, L) :-
    '$jitc_group'(I, Is, Rest, M0, M1, C0, C1, L0, L1),
    (   M0 == noframe, M1 \== noframe
    ->  '$jitc_body'(Rest, R, M1, C1, C, L1, L), !
    ;   !, '$jitc_body'(Rest, R, M1, C1, C, L1, L)
    ).
'$jitc_body'(call, _, I, Is, R, M0, C0, C, L0, L) :-
    '$jitc_call'(I, Is, R, M0, C0, C1, L0, L1),
    (   M0 == noframe
    ->  '$jitc_body'(Is, R, framed, C1, C, L1, L), !
    ;   !, '$jitc_body'(Is, R, framed, C1, C, L1, L)
    ).
'$jitc_body'(last, Off, I, _, R, M, C0, C, L0, L) :-
    '$jitc_last'(I, Off, R, M, C0, C, L0, L), !.
'$jitc_body'(simple, Off, I, Is, R, M0, C0, C, L0, L) :-
    '$jitc_simple'(I, Off, R, M0, M1, C0, C1, L0, L1),
    (   M0 == noframe, M1 \== noframe
    ->  '$jitc_body'(Is, R, M1, C1, C, L1, L), !
    ;   !, '$jitc_body'(Is, R, M1, C1, C, L1, L)
    ).
'$jitc_body'(_, Off, I, Is, A-scope(_, _, handed), M, C0, C, L, L) :-
    \+ '$jitc_indexed'(I),
    \+ ( '$jitc_member'(_-J, Is), '$jitc_indexed'(J) ),
    \+ '$jitc_unify_item'(I, _),
    functor(I, Name, _),
    Name \== 'END_OF_CLAUSE', Name \== 'END_OF_CLAUSEQ',
    P is A + 4 * Off,
    C0 = [comment(handed_over)|C1],
    '$jitc_hand_over'(M, P, C1, C).

'$jitc_class'('FIRST_X_VALUE', arith).
'$jitc_class'('FIRST_Y_VALUE', arith).
'$jitc_class'('FIRST_CONSTANT', arith).
'$jitc_class'('FIRST_CONSTANTQ', arith).
'$jitc_class'('FIRST_LARGE', arith).
'$jitc_class'('FIRST_LARGEQ', arith).
'$jitc_class'('COMPAREOP', compare).
'$jitc_class'('GET_LIST', group).
'$jitc_class'('GET_LIST_X0', group).
'$jitc_class'('GET_LIST_XVAR_XVAR', group).
'$jitc_class'('GET_STRUCTURE', group).
'$jitc_class'('GET_STRUCTUREQ', group).
'$jitc_class'('GET_STRUCTURE_X0', group).
'$jitc_class'('GET_STRUCTURE_X0Q', group).
'$jitc_class'('GET_STRUCTURE_XVAR_XVAR', group).
'$jitc_class'('GET_STRUCTURE_XVAR_XVARQ', group).
'$jitc_class'('PUT_LIST', group).
'$jitc_class'('PUT_STRUCTURE', group).
'$jitc_class'('PUT_STRUCTUREQ', group).
'$jitc_class'('INITCALL', call).
'$jitc_class'('INITCALLQ', call).
'$jitc_class'('FIRSTCALL', call).
'$jitc_class'('FIRSTCALLQ', call).
'$jitc_class'('CALL', call).
'$jitc_class'('CALLQ', call).
'$jitc_class'('PROCEED', last).
'$jitc_class'('PROGRESS', last).
'$jitc_class'('EXECUTE', last).
'$jitc_class'('EXECUTEQ', last).
'$jitc_class'('EXECUTE_CALL', last).
'$jitc_class'('LASTCALL', last).
'$jitc_class'('LASTCALLQ', last).
'$jitc_class'('GET_X_VALUE_PROCEED', last).
'$jitc_class'('GET_FACT_2', last).
'$jitc_class'('GET_FACT_2Q', last).
'$jitc_class'('GET_FACT_3', last).
'$jitc_class'('GET_FACT_3Q', last).
'$jitc_class'('GET_FACT_4', last).
'$jitc_class'('GET_FACT_4Q', last).
'$jitc_class'('CUTB_PROCEED', last).
'$jitc_class'('CUTB_X_PROCEED', last).
'$jitc_class'('FAIL', last).

% The emulator continues at the instruction at P; at a shared fail code
% the code backtracks itself.
'$jitc_hand_over'(P, [jump(kernel(native_fail_jit))|C], C) :- '$jit_fail_code'(P), !.
'$jitc_hand_over'(P, [move(P, w_insn), jump(kernel(native_subproceed))|C], C).
% The same from code of Mode: a frame being built becomes E.
'$jitc_hand_over'(building, P, C0, C) :- \+ '$jit_fail_code'(P), !,
    C0 = [move(a, e)|C1],
    '$jitc_hand_over'(P, C1, C).
'$jitc_hand_over'(_, P, C0, C) :-
    '$jitc_hand_over'(P, C0, C).

% Instructions that end the clause's code. A proceed takes the events its
% unifications raised (woken goals run before the caller's next goal): with
% one pending the emulator proceeds, from the instruction at P, which
% unifies again what is unified already.
'$jitc_last'('PROCEED', Off, A-_, noframe, C0, C, L, L) :-
    '$jitc_proceed'(A, Off, C0, C).
'$jitc_last'('EXECUTE'(p(P)), _, R, noframe, C0, C, L, L) :- '$jitc_last_call'(P, R, C0, C).
% call/N as a last call: the closure in X0 and N - 1 added arguments, P the
% code behind the instruction (the call site an error names).
'$jitc_last'('EXECUTE_CALL'(N), Off, A-_, noframe, C0, C, L, L) :-
    integer(N), N >= 1, N =< 255,
    P is A + 4 * (Off + 2),
    C0 = [move(P, w_insn), move(x(0), arg0), move(N, arg1), call(kernel(native_metacall)), align(0), word(0),
          word(0)|C].
'$jitc_last'('EXECUTEQ'(p(P)), _, R, noframe, C0, C, L, L) :- '$jitc_last_call'(P, R, C0, C).
'$jitc_last'('GET_X_VALUE_PROCEED'(X, Y), Off, A-_, noframe, C0, C, L, L) :-
    '$jitc_unify'(Y, X, C0, C1),
    '$jitc_proceed'(A, Off, C1, C).
'$jitc_last'(I, Off, A-_, noframe, C0, C, L0, L) :-
    '$jitc_fact'(I, Cs),
    '$jitc_fact_args'(Cs, 1, C0, C1, L0, L),
    '$jitc_proceed'(A, Off, C1, C).
'$jitc_last'(I, _, R, framed, C0, C, L, L) :-
    '$jitc_lastcall_insn'(I, Loads, P),
    '$jitc_loads'(Loads, framed, C0, C1),
    '$jitc_deallocate'(C1, C2),
    '$jitc_last_call'(P, R, C2, C).
% Proceeds after the events the unifications raised (the emulator takes
% them at this instruction).
'$jitc_last'('PROGRESS', Off, A-_, framed, C0, C, L, L) :-
    P is A + 4 * Off,
    C0 = [move(P, w_insn), cmpu(h, w_heap_warn_soft), branch(geu, kernel(native_subproceed))|C1],
    '$jitc_deallocate'(C1, [jump(kernel(native_proceed))|C]).
'$jitc_last'(I, Off, A-_, noframe, C0, C, L0, L) :-
    '$jitc_cutb_insn'(I, proceed),
    P is A + 4 * Off,
    C0 = [move(P, w_insn)|C1],
    '$jitc_cut_barrier'(C1, C2),
    L is L0 + 1,
    '$jitc_cut_then'(noframe, kernel(native_proceed), L0, C2, [jump(kernel(native_proceed))|C]).
'$jitc_last'('CUTB_X_PROCEED'(X), Off, A-_, noframe, C0, C, L0, L) :-
    '$jitc_reg'(X),
    P is A + 4 * Off,
    '$jitc_cut_target'(X, P, C0, C1),
    L is L0 + 1,
    '$jitc_cut_then'(noframe, kernel(native_proceed), L0, C1, [jump(kernel(native_proceed))|C]).
% Failure: the newest choicepoint restores every register the code holds.
% Goals woken by the bindings before it run first: with events pending the
% emulator takes them, then fails at P.
'$jitc_last'('FAIL', Off, A-_, M, C0, C, L, L) :-
    P is A + 4 * Off,
    C0 = [cmpu(h, w_heap_warn_soft), branch(lu, kernel(native_fail_jit)), move(P, w_insn)|C1],
    (   M == building -> C1 = [move(a, e)|C2] ; C2 = C1 ),
    C2 = [jump(kernel(native_progress))|C].

'$jitc_proceed'(A, Off, C0, C) :-
    P is A + 4 * Off,
    C0 = [move(P, w_insn), cmpu(h, w_heap_warn_soft), branch(geu, kernel(native_subproceed)),
          jump(kernel(native_proceed))|C].

'$jitc_lastcall_insn'('LASTCALL'(Loads, p(P)), Loads, P).
'$jitc_lastcall_insn'('LASTCALLQ'(Loads, p(P)), Loads, P).

'$jitc_fact'('GET_FACT_2'(c(A)), [A]).
'$jitc_fact'('GET_FACT_2Q'(c(A)), [A]).
'$jitc_fact'('GET_FACT_3'(c(A), c(B)), [A, B]).
'$jitc_fact'('GET_FACT_3Q'(c(A), c(B)), [A, B]).
'$jitc_fact'('GET_FACT_4'(c(A), c(B), c(D)), [A, B, D]).
'$jitc_fact'('GET_FACT_4Q'(c(A), c(B), c(D)), [A, B, D]).

'$jitc_fact_args'([], _, C, C, L, L).
'$jitc_fact_args'([W|Ws], I, C0, C, L0, L) :-
    '$jitc_get_constant'(x(I), W, C0, C1, L0, L1),
    I1 is I + 1,
    '$jitc_fact_args'(Ws, I1, C1, C, L1, L).

% A last call: CP stays; the call-site word 0 tells the emulator so.
'$jitc_last_call'(P, R, [plcall(Target), align(0), word(0), word(0)|C], C) :-
    '$jitc_callable'(P, R, Target).

% A predicate outside the clause, or one of its internal predicates.
'$jitc_callable'(P, A-scope(End, Ints, _), Target) :-
    integer(P),
    (   ( P < A ; P >= End )
    ->  Target = native_entry(P)
    ;   '$jitc_member'(i(P, E, _, _), Ints)
    ->  Target = label(E)
    ).

% The environment goes: CP and E back, the local top down to it unless a
% choicepoint protects it.
'$jitc_deallocate'([move(e(8), cp), cmpu(ab, e), cmove(leu, e, a), move(e(0), e)|C], C).

% ---- Calls ----------------------------------------------------------------------

% A call that returns: the argument loads, the environment made E (by the
% first call) or the local top trimmed to it (by a later one unless a
% choicepoint protects it), CP the return point: a native-operation header
% standing for the bytecode after the call, behind the frame size the
% collector reads there.
'$jitc_call'(I, [Next-_|_], A-Scope, M0, C0, C, L0, L) :-
    '$jitc_call_insn'(I, Kind, Loads, P, S),
    '$jitc_callable'(P, A-Scope, Target),
    '$jitc_call_mode'(Kind, M0, M1, C0, C1),
    '$jitc_loads'(Loads, M1, C1, C2),
    Bytes is 16 + 8 * S,
    Ret = L0, Ok is L0 + 1, L is L0 + 2,
    (   M1 == building
    ->  C2 = [move(cp, a(8)), move(a, e), add(a, Bytes, a)|C3]
    ;   C2 = [add(e, Bytes, arg0), cmpu(ab, e), cmove(leu, arg0, a)|C3]
    ),
    Cont is A + 4 * Next,
    C3 = [cmpu(a, w_stack_warn), branch(lu, label(Ok)), move(0, w_heap_warn_soft), label(Ok),
          move(label(Ret), cp), plcall(Target), align(0), word(0), word(label(Ret)),
          half(Bytes), align(1), label(Ret), half(native_op), word(Cont)|C].

'$jitc_call_insn'('INITCALL'(R, p(P), S), init, R, P, S).
'$jitc_call_insn'('INITCALLQ'(R, p(P), S), init, R, P, S).
'$jitc_call_insn'('FIRSTCALL'(R, p(P), S), first, R, P, S).
'$jitc_call_insn'('FIRSTCALLQ'(R, p(P), S), first, R, P, S).
'$jitc_call_insn'('CALL'(R, p(P), S), call, R, P, S).
'$jitc_call_insn'('CALLQ'(R, p(P), S), call, R, P, S).

'$jitc_call_mode'(init, noframe, building, C0, C) :- '$jitc_allocate'(C0, C).
'$jitc_call_mode'(first, building, building, C, C).
'$jitc_call_mode'(call, framed, framed, C, C).

% A new environment at the local top, its E word written.
'$jitc_allocate'([move(e, a(0))|C], C).

% The argument loads of a call (x(N)=Source in order).
'$jitc_loads'([], _, C, C).
'$jitc_loads'([X=S|Ls], M, C0, C) :-
    '$jitc_reg'(X),
    '$jitc_load'(S, X, M, C0, C1),
    '$jitc_loads'(Ls, M, C1, C).

'$jitc_load'(y(K), X, M, C0, C) :-
    '$jitc_y'(M, K, Y),
    '$jitc_move'(Y, X, C0, C).
'$jitc_load'(variable(y(K)), X, M, C0, C) :-
    '$jitc_y'(M, K, Y),
    '$jitc_init'(Y, X, C0, C).
'$jitc_load'(y_unsafe(K), X, framed, [move(y(K), arg0), call(kernel(native_make_safe)), move(arg0, X)|C], C).
'$jitc_load'(void, X, _, C0, C) :-
    '$jitc_init'(h(0), X, C0, [add(h, 8, h)|C]).

% A permanent variable's cell by the mode.
'$jitc_y'(building, K, a(D)) :- integer(K), K >= 0, D is 16 + 8 * K.
'$jitc_y'(framed, K, y(K)) :- integer(K), K >= 0.

% ---- Cuts -------------------------------------------------------------------------

'$jitc_cutb_insn'('CUTB', next).
'$jitc_cutb_insn'('CUTB_PROCEED', proceed).

% arg0 := the cut barrier (the context's word 5).
'$jitc_cut_barrier'([move(gpr(3), arg0), move(val(40), arg0)|C], C).

% Cuts to the choicepoint in arg0 when it is older than B, then goes on at
% Done (the label Done0 behind the cut, or a target); where the cut cannot
% be made natively (events pending, cleanups guarded) the emulator makes it
% at P, the cut instruction, which the caller has stored first (storing a
% 64-bit word uses arg0). With events pending the emulator takes them
% before the cut even when there is nothing to cut, so that the choicepoints
% of the goals they wake are cut too.
'$jitc_cut'(C0, C, L0) :-
    '$jitc_cut'(noframe, C0, C, L0).
'$jitc_cut'(M, C0, C, L0) :-
    Done is L0 + 1,
    '$jitc_cut_then'(M, label(Done), L0, C0, [label(Done)|C]).
'$jitc_cut_then'(M, Done, Call, [cmpu(h, w_heap_warn_soft), branch(geu, label(Call)), cmpu(arg0, b), branch(leu, Done),
                                 label(Call)|C0], C) :-
    '$jitc_glue_call'(M, native_cut, C0, C).

% Calls a glue routine that may hand the instruction over to the emulator
% or read E: while an environment is being built, E is that frame during
% the call (as the emulator has it there) and the caller's E, which the
% frame holds, again afterwards.
'$jitc_glue_call'(building, Routine, [move(a, e), call(kernel(Routine)), move(a(0), e)|C], C) :- !.
'$jitc_glue_call'(_, Routine, [call(kernel(Routine))|C], C).

% arg0 := the choicepoint a cut barrier kept in Src names (the byte offset
% from the choice-stack base as a small integer, '$jitc_choice_offset');
% another term hands the cut at P over to the emulator.
'$jitc_cut_target'(Src, P, C0, C) :-
    C0 = [move(P, w_insn), move(Src, arg1), move(arg1, arg0), and(arg0, 7, arg0), cmps(arg0, 3),
          branch(ne, kernel(native_subproceed)), sh(arg1, -3, arg1), move(gpr(3), arg0), move(val(184), arg0),
          sub(arg0, arg1, arg0)|C].

% The cut barrier as the emulator keeps it in a register: its byte offset
% from the choice-stack base as a small integer.
'$jitc_choice_offset'(Dst, C0, C) :-
    C0 = [move(gpr(3), arg0), move(val(184), arg1), sub(arg1, val(40), arg1), sh(arg1, 3, arg1), or(arg1, 3, arg1)|C1],
    '$jitc_move'(arg1, Dst, C1, C).

% ---- Instructions of their own ----------------------------------------------------

% '$jitc_simple'(+Insn, +Offset, +Range, +Mode0, -Mode, -Code, ?Tail, +L0, -L)
'$jitc_simple'(I, _, _, M, M, C0, C, L, L) :-
    '$jitc_move_insn'(I, Moves), !,
    '$jitc_moves'(Moves, C0, C).
'$jitc_simple'(I, _, _, M, M, C0, C, L0, L) :-
    '$jitc_head_insn'(I, C0, C, L0, L), !.
'$jitc_simple'(I, _, _, M0, M, C0, C, L, L) :-
    '$jitc_y_insn'(I, Alloc, Op, X, K),
    '$jitc_alloc_mode'(Alloc, M0, M, C0, C1),
    '$jitc_reg'(X),
    '$jitc_y_op'(Op, X, K, M, C1, C).
'$jitc_simple'(I, _, _, M0, M, C0, C, L, L) :-
    '$jitc_saves_insn'(I, Alloc, Saves),
    '$jitc_alloc_mode'(Alloc, M0, M, C0, C1),
    '$jitc_saves'(Saves, M, C1, C).
'$jitc_simple'(I, _, _, M0, M, C0, C, L, L) :-
    '$jitc_put_insn'(I, Alloc, Loads),
    '$jitc_alloc_mode'(Alloc, M0, M, C0, C1),
    '$jitc_loads'(Loads, M, C1, C).
'$jitc_simple'(I, _, _, M0, M, C0, C, L, L) :-
    '$jitc_choice_insn'(I, Alloc, Dst0),
    '$jitc_alloc_mode'(Alloc, M0, M, C0, C1),
    (   Dst0 = y(K) -> '$jitc_y'(M, K, Dst) ; '$jitc_reg'(Dst0), Dst = Dst0 ),
    '$jitc_choice_offset'(Dst, C1, C).
'$jitc_simple'(I, Off, A-_, M, M, C0, C, L0, L) :-
    M \== framed,
    '$jitc_cutb_insn'(I, next),
    P is A + 4 * Off,
    C0 = [move(P, w_insn)|C1],
    '$jitc_cut_barrier'(C1, C2),
    L is L0 + 2,
    '$jitc_cut'(M, C2, C, L0).
'$jitc_simple'('CUT_Y'(y(K)), Off, A-_, framed, framed, C0, C, L0, L) :-
    integer(K),
    P is A + 4 * Off,
    L is L0 + 2,
    '$jitc_cut_target'(y(K), P, C0, C1),
    '$jitc_cut'(C1, C, L0).
'$jitc_simple'('CUTB_X'(X), Off, A-_, M, M, C0, C, L0, L) :-
    M \== building,
    '$jitc_reg'(X),
    P is A + 4 * Off,
    L is L0 + 2,
    '$jitc_cut_target'(X, P, C0, C1),
    '$jitc_cut'(C1, C, L0).
% A type test decides on the register's tag (and a structure's first word)
% where it can without the glue routine, which dereferences: pending events
% are taken first here, as the routine would take them.
'$jitc_simple'(I, Off, A-_, M, M, C0, C, L0, L) :-
    '$jitc_type_test'(I, X, Routine, l(Else)),
    '$jitc_reg'(X),
    P is A + 4 * Off,
    Ok = L0, No is L0 + 1, Glue is L0 + 2, L1 is L0 + 3,
    '$jitc_events_here'(M, P, C0, C1, L1, L),
    C1 = [move(P, w_insn), move(X, arg0)|C2],
    '$jitc_type_by_tag'(Routine, Ok, No, Glue, C2, C3),
    C3 = [label(Glue), call(kernel(Routine)), branch(ne, label(Ok)), label(No)|C4],
    '$jitc_hand_over'(M, Else, C4, [label(Ok)|C]).

% The answer of a type test for the word in arg0 (arg1 changed) from its
% primary tag: 0 a reference (left to the glue routine), 1 a structure, a
% number box when its first word is negative, 2 a list cell, 3 an atomic
% word (7 in the low three bits an atom, 3 a small integer).
'$jitc_type_by_tag'(native_var, _, No, Glue, C0, C) :- !,
    C0 = [move(arg0, arg1), and(arg1, 3, arg1), cmps(arg1, 0), branch(e, label(Glue)), jump(label(No))|C].
'$jitc_type_by_tag'(native_nonvar, Ok, _, Glue, C0, C) :- !,
    C0 = [move(arg0, arg1), and(arg1, 3, arg1), cmps(arg1, 0), branch(e, label(Glue)), jump(label(Ok))|C].
'$jitc_type_by_tag'(native_atom, Ok, No, Glue, C0, C) :- !,
    C0 = [move(arg0, arg1), and(arg1, 7, arg1), cmps(arg1, 7), branch(e, label(Ok)),
          and(arg1, 3, arg1), cmps(arg1, 0), branch(e, label(Glue)), jump(label(No))|C].
'$jitc_type_by_tag'(native_callable, Ok, No, Glue, C0, C) :- !,
    C0 = [move(arg0, arg1), and(arg1, 7, arg1), cmps(arg1, 7), branch(e, label(Ok))|C1],
    '$jitc_compound_by_tag'(Ok, No, Glue, C1, C).
'$jitc_type_by_tag'(native_compound, Ok, No, Glue, C0, C) :- !,
    C0 = [move(arg0, arg1)|C1],
    '$jitc_compound_by_tag'(Ok, No, Glue, C1, C).
'$jitc_type_by_tag'(_, _, _, _, C, C).

% A list cell or a structure that is no number box (arg1 holds the word).
'$jitc_compound_by_tag'(Ok, No, Glue, C0, C) :-
    C0 = [and(arg1, 3, arg1), cmps(arg1, 2), branch(e, label(Ok)), cmps(arg1, 0), branch(e, label(Glue)),
          cmps(arg1, 3), branch(e, label(No)), move(val(-1), arg1), cmps(arg1, 0), branch(ge, label(Ok)),
          jump(label(No))|C].

'$jitc_simple'(I, Off, A-_, M, M, C0, C, L, L) :-
    '$jitc_inline_builtin'(I, Routine, Xs, Bytes),
    P is A + 4 * Off + Bytes,
    C0 = [move(P, w_insn)|C1],
    '$jitc_arg_regs'(Xs, [arg0, arg1, arg2], C1, C2),
    '$jitc_glue_call'(M, Routine, C2, C).

% While an environment is being built the glue routines cannot hand the
% instruction at P over themselves (the emulator must find the frame as E):
% pending events hand it over here first, so that they do not.
'$jitc_events_first'(building, P, C0, C, L0, L) :- !,
    '$jitc_events_here'(building, P, C0, C, L0, L).
'$jitc_events_first'(_, _, C, C, L, L).

% Pending events hand the instruction at P over (code that goes on without
% calling a glue routine that would).
'$jitc_events_here'(M, P, C0, C, L0, L) :-
    Go = L0, L is L0 + 1,
    C0 = [cmpu(h, w_heap_warn_soft), branch(lu, label(Go))|C1],
    '$jitc_hand_over'(M, P, C1, [label(Go)|C]).

% A heap check without cells to reserve: the emulator takes the events
% at the instruction.
'$jitc_simple'(I, Off, A-_, M, M, C0, C, L0, L) :-
    ( I = 'CHECK_HEAP'(0) ; I = 'CHECK_HEAPQ'(0) ), !,
    P is A + 4 * Off,
    Ok = L0, L is L0 + 1,
    C0 = [cmpu(h, w_heap_warn_soft), branch(lu, label(Ok))|C1],
    '$jitc_hand_over'(M, P, C1, [label(Ok)|C]).

% Head instructions without an environment of their own.
'$jitc_head_insn'('GET_X_VALUE'(X, Y), C0, C, L, L) :- '$jitc_unify'(Y, X, C0, C).
'$jitc_head_insn'('GET_CONSTANT'(X, c(W)), C0, C, L0, L) :- '$jitc_get_constant'(X, W, C0, C, L0, L).
'$jitc_head_insn'('GET_CONSTANTQ'(X, c(W)), C0, C, L0, L) :- '$jitc_get_constant'(X, W, C0, C, L0, L).
'$jitc_head_insn'('GET_CONSTANT_X0'(c(W)), C0, C, L0, L) :- '$jitc_get_constant'(x(0), W, C0, C, L0, L).
'$jitc_head_insn'('GET_CONSTANT_X0Q'(c(W)), C0, C, L0, L) :- '$jitc_get_constant'(x(0), W, C0, C, L0, L).
'$jitc_head_insn'('GET_NIL'(X), C0, C, L0, L) :- '$jitc_get_nil'(X, C0, C, L0, L).
'$jitc_head_insn'('GET_NIL_X0', C0, C, L0, L) :- '$jitc_get_nil'(x(0), C0, C, L0, L).
'$jitc_head_insn'('PUT_CONSTANT'(X, c(W)), C0, C, L, L) :- '$jitc_put_word'(W, X, C0, C).
'$jitc_head_insn'('PUT_CONSTANTQ'(X, c(W)), C0, C, L, L) :- '$jitc_put_word'(W, X, C0, C).
'$jitc_head_insn'('PUT_NIL'(X), C0, C, L, L) :- '$jitc_reg'(X), '$jitc_move'(nil, X, C0, C).
'$jitc_head_insn'('PUT_X_VOID'(X), C0, C, L, L) :-
    '$jitc_reg'(X),
    '$jitc_init'(h(0), X, C0, [add(h, 8, h)|C]).
'$jitc_head_insn'('PUT_X_VARIABLE'(X, Y), C0, C, L, L) :-
    '$jitc_reg'(X), '$jitc_reg'(Y),
    '$jitc_init'(h(0), X, C0, C1),
    '$jitc_move'(X, Y, C1, [add(h, 8, h)|C]).

% Instructions on one permanent variable: alloc (the first, which makes the
% environment) or plain, the operation, X and K.
'$jitc_y_insn'('GET_Y_FIRST_VARIABLE'(X, y(K)), alloc, get_var, X, K).
'$jitc_y_insn'('GET_Y_VARIABLE'(X, y(K)), plain, get_var, X, K).
'$jitc_y_insn'('GET_Y_VALUE'(X, y(K)), plain, get_val, X, K).
'$jitc_y_insn'('GET_Y_UNSAFE_VARIABLE'(X, y(K)), plain, get_unsafe, X, K).
'$jitc_y_insn'('PUT_Y_FIRST_VARIABLE'(X, y(K)), alloc, put_var, X, K).
'$jitc_y_insn'('PUT_Y_VARIABLE'(X, y(K)), plain, put_var, X, K).
'$jitc_y_insn'('PUT_Y_VALUE'(X, y(K)), plain, put_val, X, K).
'$jitc_y_insn'('PUT_Y_UNSAFE_VALUE'(X, y(K)), plain, put_unsafe, X, K).

'$jitc_alloc_mode'(alloc, noframe, building, C0, C) :- '$jitc_allocate'(C0, C).
'$jitc_alloc_mode'(plain, M, M, C, C) :- M \== noframe.
'$jitc_alloc_mode'(none, M, M, C, C).

'$jitc_y_op'(get_var, X, K, M, C0, C) :- '$jitc_y'(M, K, Y), '$jitc_move'(X, Y, C0, C).
'$jitc_y_op'(get_val, X, K, M, C0, C) :- '$jitc_y'(M, K, Y), '$jitc_unify_ops'(X, Y, C0, C).
% The slot is trailed when a choicepoint made since the environment's
% creation could see its old content.
'$jitc_y_op'(get_unsafe, X, K, M, C0, C) :-
    '$jitc_y'(M, K, Y),
    '$jitc_move'(X, Y, C0, C1),
    '$jitc_trail_unsafe'(Y, C1, C).

'$jitc_trail_unsafe'(Y, [add(Base, D, arg0), call(kernel(native_trail_unsafe))|C], C) :-
    (   Y = y(K) -> Base = e, D is 16 + 8 * K ; Y = a(D), Base = a ).
'$jitc_y_op'(put_var, X, K, M, C0, C) :- '$jitc_y'(M, K, Y), '$jitc_init'(Y, X, C0, C).
'$jitc_y_op'(put_val, X, K, M, C0, C) :- '$jitc_y'(M, K, Y), '$jitc_move'(Y, X, C0, C).
'$jitc_y_op'(put_unsafe, X, K, framed, C0, C) :- '$jitc_load'(y_unsafe(K), X, framed, C0, C).
% While the environment is being built, native_make_safe moves what lies in
% that frame.
'$jitc_y_op'(put_unsafe, X, K, building, C0, C) :-
    '$jitc_y'(building, K, Y),
    C0 = [move(Y, arg0)|C1],
    '$jitc_glue_call'(building, native_make_safe, C1, [move(arg0, X)|C]).

'$jitc_saves_insn'('GET_FIRST'(G), alloc, G).
'$jitc_saves_insn'('GET'(G), plain, G).
'$jitc_saves'([], _, C, C).
'$jitc_saves'([y(K)=X|Ss], M, C0, C) :-
    '$jitc_reg'(X),
    '$jitc_y'(M, K, Y),
    '$jitc_move'(X, Y, C0, C1),
    '$jitc_saves'(Ss, M, C1, C).

'$jitc_put_insn'('PUT_FIRST'(R), alloc, R).
'$jitc_put_insn'('PUT'(R), plain, R).

'$jitc_choice_insn'('CHOICE_X'(X), none, X).
'$jitc_choice_insn'('CHOICE_YF'(y(K)), alloc, y(K)).
'$jitc_choice_insn'('CHOICE_Y'(y(K)), plain, y(K)).

% Type tests: the register, the glue routine, and where the emulator goes
% when the test fails.
'$jitc_type_test'(I, X, Routine, Else) :-
    functor(I, Name, 2),
    '$jitc_type_test_name'(Name, Routine),
    arg(1, I, X),
    arg(2, I, Else).

'$jitc_type_test_name'('ATOM', native_atom).
'$jitc_type_test_name'('ATOMQ', native_atom).
'$jitc_type_test_name'('ATOMIC', native_atomic).
'$jitc_type_test_name'('ATOMICQ', native_atomic).
'$jitc_type_test_name'('FLOAT', native_float).
'$jitc_type_test_name'('FLOATQ', native_float).
'$jitc_type_test_name'('INTEGER', native_integer).
'$jitc_type_test_name'('INTEGERQ', native_integer).
'$jitc_type_test_name'('NUMBER', native_number).
'$jitc_type_test_name'('NUMBERQ', native_number).
'$jitc_type_test_name'('VAR', native_var).
'$jitc_type_test_name'('VARQ', native_var).
'$jitc_type_test_name'('NONVAR', native_nonvar).
'$jitc_type_test_name'('NONVARQ', native_nonvar).
'$jitc_type_test_name'('SIMPLE', native_simple).
'$jitc_type_test_name'('SIMPLEQ', native_simple).
'$jitc_type_test_name'('COMPOUND', native_compound).
'$jitc_type_test_name'('COMPOUNDQ', native_compound).
'$jitc_type_test_name'('CALLABLE', native_callable).
'$jitc_type_test_name'('CALLABLEQ', native_callable).
'$jitc_type_test_name'('GROUND', native_ground).
'$jitc_type_test_name'('GROUNDQ', native_ground).
'$jitc_type_test_name'('MUTABLE', native_mutable).
'$jitc_type_test_name'('MUTABLEQ', native_mutable).
'$jitc_type_test_name'('DB_REFERENCE', native_db_reference).
'$jitc_type_test_name'('DB_REFERENCEQ', native_db_reference).

% Register moves: Dst := Src in the order given.
'$jitc_move_insn'('GET_X_VARIABLE'(X, Y), [X-Y]).
'$jitc_move_insn'('GET_XVAR_XVAR'(X1, Y1, X2, Y2), [X1-Y1, X2-Y2]).
'$jitc_move_insn'('GET_X0_X1', [x(1)-x(0)]).
'$jitc_move_insn'('GET_X0_X2', [x(2)-x(0)]).
'$jitc_move_insn'('GET_X0_X3', [x(3)-x(0)]).
'$jitc_move_insn'('GET_X1_X0', [x(0)-x(1)]).
'$jitc_move_insn'('GET_X1_X2', [x(2)-x(1)]).
'$jitc_move_insn'('GET_X1_X3', [x(3)-x(1)]).
'$jitc_move_insn'('GET_X2_X0', [x(0)-x(2)]).
'$jitc_move_insn'('GET_X2_X1', [x(1)-x(2)]).
'$jitc_move_insn'('GET_X2_X3', [x(3)-x(2)]).
'$jitc_move_insn'('GET_X3_X0', [x(0)-x(3)]).
'$jitc_move_insn'('GET_X3_X1', [x(1)-x(3)]).
'$jitc_move_insn'('GET_X3_X2', [x(2)-x(3)]).
'$jitc_move_insn'('GET_X0_Xn'(X), [X-x(0)]).
'$jitc_move_insn'('GET_X1_Xn'(X), [X-x(1)]).
'$jitc_move_insn'('GET_X2_Xn'(X), [X-x(2)]).
'$jitc_move_insn'('GET_X3_Xn'(X), [X-x(3)]).
'$jitc_move_insn'('GET_Xn_X0'(X), [x(0)-X]).
'$jitc_move_insn'('GET_Xn_X1'(X), [x(1)-X]).
'$jitc_move_insn'('GET_Xn_X2'(X), [x(2)-X]).
'$jitc_move_insn'('GET_Xn_X3'(X), [x(3)-X]).

'$jitc_moves'([], C, C).
'$jitc_moves'([X-Y|Ms], C0, C) :-
    '$jitc_reg'(X), '$jitc_reg'(Y),
    '$jitc_move'(X, Y, C0, C1),
    '$jitc_moves'(Ms, C1, C).

% An argument register the code can name: X0 .. X255.
'$jitc_reg'(x(N)) :- integer(N), N >= 0, N < 256.

% Operands in memory (a move between two goes through arg0).
'$jitc_memory'(x(N)) :- N >= 4.
'$jitc_memory'(s(_)).
'$jitc_memory'(h(_)).
'$jitc_memory'(b(_)).
'$jitc_memory'(y(_)).
'$jitc_memory'(a(_)).

% An operand of a unify item: an argument register or a permanent
% variable's cell.
'$jitc_opnd'(X) :- '$jitc_reg'(X), !.
'$jitc_opnd'(y(_)).
'$jitc_opnd'(a(_)).

'$jitc_move'(X, X, C, C) :- !.
'$jitc_move'(S, D, [move(S, arg0), move(arg0, D)|C], C) :-
    '$jitc_memory'(S), '$jitc_memory'(D), !.
'$jitc_move'(S, D, [move(S, D)|C], C).

% A term word as a signed immediate.
'$jitc_word'(W, I) :- W >= 1 << 63, !, I is W - (1 << 64).
'$jitc_word'(W, W).

'$jitc_put_word'(W, X, [move(I, arg0), move(arg0, X)|C], C) :-
    '$jitc_reg'(X),
    '$jitc_word'(W, I).

% A new unbound cell at Cell, its reference in X.
'$jitc_init'(Cell, X, [init(Cell, X)|C], C) :- \+ '$jitc_memory'(X), !.
'$jitc_init'(Cell, X, [init(Cell, arg0), move(arg0, X)|C], C).

'$jitc_get_constant'(X, W, [move(X, arg0)|C0], C, L0, L) :-
    '$jitc_reg'(X),
    '$jitc_word'(W, I),
    '$jitc_constant'(I, C0, C, L0, L).
'$jitc_get_nil'(X, [move(X, arg0)|C0], C, L0, L) :-
    '$jitc_reg'(X),
    '$jitc_constant'(nil, C0, C, L0, L).

% Dereferences the term in arg0 (arg1 changed): falls through with a
% non-variable in arg0, jumps to label(Unbound) with an unbound variable's
% cell in arg0.
'$jitc_deref'(Unbound, C0, C, L0, L) :-
    D = L0, N is L0 + 1, L is L0 + 2,
    C0 = [label(D), test(arg0, 3), branch(ne, label(N)), move(val(0), arg1), cmps(arg1, arg0),
          branch(e, label(Unbound)), move(arg1, arg0), jump(label(D)), label(N)|C].

% Matches the term in arg0 with the constant (an immediate): an unbound
% variable is bound to it, another term fails.
'$jitc_constant'(I, C0, C, L0, L) :-
    U = L0, Done is L0 + 1, L1 is L0 + 2,
    '$jitc_deref'(U, C0, [cmps(arg0, I), branch(ne, kernel(native_fail_jit)), jump(label(Done)),
                          label(U), move(I, arg1), move(arg1, val(0)), call(kernel(native_bind)),
                          label(Done)|C], L1, L).
% General unification of two registers.
'$jitc_unify'(X, Y, C0, C) :-
    '$jitc_reg'(X), '$jitc_reg'(Y),
    '$jitc_unify_ops'(X, Y, C0, C).
'$jitc_unify_ops'(X, Y, [move(X, arg0), move(Y, arg1), call(kernel(native_get_value))|C], C).

% ---- Arithmetic ----------------------------------------------------------------

% '$jitc_arith'(+Insn, +Insns, -Rest, +Address, +Offset, +Mode0, -Mode,
%               -Code, ?Tail, +L0, -L)
% A sequence (a first operand, operands and operations, then a store or a
% comparison) runs on one of two paths.
%   The fast path computes on tagged small integers, ac0 in arg2 and ac1 in
%   arg1, for the operations it has (adding and subtracting tagged words,
%   their tag taken off one of them, overflows exactly when the result
%   leaves the small integers). An operand that is not a small integer, an
%   overflow or a result beyond the small integers goes to the general
%   path, which computes the sequence again: nothing is bound before the
%   sequence's end.
%   The general path keeps tagged numbers in the frame's slots ac0 and ac1
%   (boxes on the number stack, emptied at its start) and calls the glue's
%   evaluable functions, as the emulator computes floats and big integers.
%   An operand that is no number (the emulator evaluates it) is handed over
%   by the glue routine that meets it, with P the sequence's first
%   instruction; an error is raised by the function that meets it.
% Pending events (the emulator takes woken goals at a sequence's start)
% hand the sequence over to the emulator at its first instruction. A
% comparison that does not hold goes where the emulator would go. A store
% into a first permanent variable makes the environment (Mode building).
'$jitc_arith'(I, Is, Rest, A, Off, M0, M, C0, C, L0, L) :-
    '$jitc_arith_seq'(I, Is, A, Off, M0, M, Seq, Rest, L0, L1),
    P is A + 4 * Off,
    Ho = L1, Slow is L1 + 1, Done is L1 + 2, L2 is L1 + 3,
    C0 = [cmpu(h, w_heap_warn_soft), branch(geu, label(Ho))|C1],
    (   '$jitc_fast'(Seq, M0, Slow, Done, C1, C2, L2, L3)
    ->  true
    ;   C2 = C1, L3 = L2
    ),
    C2 = [label(Slow), move(P, w_insn)|C20],
    '$jitc_numstack_reset'(C20, C3, L3, L30),
    '$jitc_general'(Seq, M0, Done, C3, [label(Ho)|C4], L30, L),
    '$jitc_hand_over'(M0, P, C4, C5),
    '$jitc_cmp_out'(Seq, M0, C5, [label(Done)|C]).

% The number stack emptied: its top back at the start of its current
% chunk (the chunk's header {previous, next, bytes} ends it; the top is the
% context's word 28). Without a chunk the first push takes the first one.
'$jitc_numstack_reset'(C0, C, L0, L) :-
    Skip = L0, L is L0 + 1,
    C0 = [move(w_numstack_end, arg0), test(arg0, arg0), branch(e, label(Skip)), add(arg0, 24, arg1),
          sub(arg1, val(16), arg1), move(gpr(3), arg0), move(arg1, val(224)), label(Skip)|C].

% seq(First, Steps, End): First and each later operand reg(Cell), int(V)
% (a 64-bit integer) or large(T) (T the tagged box the instruction holds);
% the steps later(Operand), swap, op(Op) and imm(Op, V); End var(Cell),
% unsafe(Cell), first(K), val(Cell), const(V), large(T) or cmp(Relation,
% Fails, Operand, Else, Label) (Operand ac1 or int(V), Label the code that
% goes to Else).
'$jitc_arith_seq'(I, Is, A, Off, M0, M, seq(First, Steps, End), Rest, L0, L) :-
    '$jitc_arith_first'(I, A, Off, M0, First),
    '$jitc_arith_steps'(Is, A, M0, M, Steps, End, Rest, L0, L).

'$jitc_arith_first'('FIRST_X_VALUE'(X), _, _, _, reg(X)) :- '$jitc_reg'(X).
'$jitc_arith_first'('FIRST_Y_VALUE'(y(K)), _, _, M, reg(Y)) :- M \== noframe, '$jitc_y'(M, K, Y).
'$jitc_arith_first'(I, A, Off, _, Operand) :-
    functor(I, Name, 1),
    '$jitc_imm_insn'(Name, first, Skip),
    arg(1, I, V),
    '$jitc_arith_const'(Skip, V, A, Off, Operand).

% An immediate operand: a 64-bit integer, or the box in the instruction at
% A + 4 Off (Skip bytes in, behind an alignment word in a Q form) as a
% tagged term.
'$jitc_arith_const'(_, V, _, _, int(V)) :- integer(V), !.
'$jitc_arith_const'(Skip, box(_), A, Off, large(T)) :-
    T is A + 4 * Off + Skip + 1.

% The instructions with an immediate operand: the first operand, a later
% one, a store; and where the operand starts.
'$jitc_imm_insn'('FIRST_CONSTANT', first, 4).
'$jitc_imm_insn'('FIRST_CONSTANTQ', first, 8).
'$jitc_imm_insn'('FIRST_LARGE', first, 4).
'$jitc_imm_insn'('FIRST_LARGEQ', first, 8).
'$jitc_imm_insn'('LATER_CONSTANT', later, 4).
'$jitc_imm_insn'('LATER_CONSTANTQ', later, 8).
'$jitc_imm_insn'('LATER_LARGE', later, 4).
'$jitc_imm_insn'('LATER_LARGEQ', later, 8).
'$jitc_imm_insn'('STORE_CONSTANT', store, 4).
'$jitc_imm_insn'('STORE_CONSTANTQ', store, 8).
'$jitc_imm_insn'('STORE_LARGE', store, 4).
'$jitc_imm_insn'('STORE_LARGEQ', store, 8).

'$jitc_arith_steps'([Off-I|Is], A, M0, M, Steps, End, Rest, L0, L) :-
    (   I = 'NOP'(_, _)
    ->  '$jitc_arith_steps'(Is, A, M0, M, Steps, End, Rest, L0, L)
    ;   '$jitc_arith_end'(I, A, Off, M0, M, End, L0, L)
    ->  Steps = [], Rest = Is
    ;   '$jitc_arith_step'(I, A, Off, M0, Step)
    ->  Steps = [Step|Steps1],
        '$jitc_arith_steps'(Is, A, M0, M, Steps1, End, Rest, L0, L)
    ).

'$jitc_arith_step'('LATER_X_VALUE'(X), _, _, _, later(reg(X))) :- '$jitc_reg'(X).
'$jitc_arith_step'('LATER_Y_VALUE'(y(K)), _, _, M, later(reg(Y))) :- M \== noframe, '$jitc_y'(M, K, Y).
'$jitc_arith_step'('BINOP_SWAP', _, _, _, swap).
'$jitc_arith_step'(I, A, Off, _, Step) :-
    functor(I, Name, N),
    (   N =:= 1, '$jitc_imm_insn'(Name, later, Skip)
    ->  arg(1, I, V), '$jitc_arith_const'(Skip, V, A, Off, Operand), Step = later(Operand)
    ;   N =:= 0, '$jitc_op_insn'(Name, Op)
    ->  Step = op(Op)
    ;   N =:= 1, '$jitc_op_imm_insn'(Name, Op)
    ->  arg(1, I, V), integer(V), Step = imm(Op, V)
    ).

% The operations: unary and binary, and binary with an immediate.
'$jitc_op_insn'('BINOP_ADD', add).
'$jitc_op_insn'('BINOP_SUBTRACT', sub).
'$jitc_op_insn'('BINOP_MULTIPLY', mul).
'$jitc_op_insn'('BINOP_DIVIDE', divide).
'$jitc_op_insn'('BINOP_IDIVIDE', idiv).
'$jitc_op_insn'('BINOP_FDIVIDE', fdiv).
'$jitc_op_insn'('BINOP_MODULUS', (mod)).
'$jitc_op_insn'('BINOP_REMAINDER', (rem)).
'$jitc_op_insn'('BINOP_MAXIMUM', max).
'$jitc_op_insn'('BINOP_MINIMUM', min).
'$jitc_op_insn'('BINOP_XOR', (xor)).
'$jitc_op_insn'('BINOP_AND', and).
'$jitc_op_insn'('BINOP_OR', or).
'$jitc_op_insn'('BINOP_LEFT_SHIFT', lsh).
'$jitc_op_insn'('BINOP_RIGHT_SHIFT', rsh).
'$jitc_op_insn'('BINOP_ATAN2', atan2).
'$jitc_op_insn'('BINOP_ACOT2', acot2).
'$jitc_op_insn'('BINOP_LOG', log2).
'$jitc_op_insn'('BINOP_EXP', exp2).
'$jitc_op_insn'('BINOP_POWER', power).
'$jitc_op_insn'('BINOP_GCD', gcd).
'$jitc_op_insn'('BINOP_IPOWER', ipower).
'$jitc_op_insn'('MONOP_MINUS', minus).
'$jitc_op_insn'('MONOP_INTEGER', integer).
'$jitc_op_insn'('MONOP_FLOAT', float).
'$jitc_op_insn'('MONOP_COMPLEMENT', complement).
'$jitc_op_insn'('MONOP_SIN', sin).
'$jitc_op_insn'('MONOP_COS', cos).
'$jitc_op_insn'('MONOP_TAN', tan).
'$jitc_op_insn'('MONOP_COT', cot).
'$jitc_op_insn'('MONOP_SINH', sinh).
'$jitc_op_insn'('MONOP_COSH', cosh).
'$jitc_op_insn'('MONOP_TANH', tanh).
'$jitc_op_insn'('MONOP_COTH', coth).
'$jitc_op_insn'('MONOP_ASIN', asin).
'$jitc_op_insn'('MONOP_ACOS', acos).
'$jitc_op_insn'('MONOP_ATAN', atan).
'$jitc_op_insn'('MONOP_ACOT', acot).
'$jitc_op_insn'('MONOP_ASINH', asinh).
'$jitc_op_insn'('MONOP_ACOSH', acosh).
'$jitc_op_insn'('MONOP_ATANH', atanh).
'$jitc_op_insn'('MONOP_ACOTH', acoth).
'$jitc_op_insn'('MONOP_SQRT', sqrt).
'$jitc_op_insn'('MONOP_LOG', log).
'$jitc_op_insn'('MONOP_EXP', exp).
'$jitc_op_insn'('MONOP_ABS', abs).
'$jitc_op_insn'('MONOP_MSB', msb).
'$jitc_op_insn'('MONOP_ROUND', round).
'$jitc_op_insn'('MONOP_TRUNCATE', truncate).
'$jitc_op_insn'('MONOP_FLOOR', floor).
'$jitc_op_insn'('MONOP_CEILING', ceiling).
'$jitc_op_insn'('MONOP_SIGN', sign).
'$jitc_op_insn'('MONOP_FLOAT_INTEGER_PART', float_integer_part).
'$jitc_op_insn'('MONOP_FLOAT_FRACTIONAL_PART', float_fractional_part).

'$jitc_op_imm_insn'('BINOP_ADD_IMM', add).
'$jitc_op_imm_insn'('BINOP_ADD_IMMQ', add).
'$jitc_op_imm_insn'('BINOP_SUBTRACT_IMM', sub).
'$jitc_op_imm_insn'('BINOP_SUBTRACT_IMMQ', sub).
'$jitc_op_imm_insn'('BINOP_MULTIPLY_IMM', mul).
'$jitc_op_imm_insn'('BINOP_MULTIPLY_IMMQ', mul).
'$jitc_op_imm_insn'('BINOP_IDIVIDE_IMM', idiv).
'$jitc_op_imm_insn'('BINOP_IDIVIDE_IMMQ', idiv).
'$jitc_op_imm_insn'('BINOP_FDIVIDE_IMM', fdiv).
'$jitc_op_imm_insn'('BINOP_FDIVIDE_IMMQ', fdiv).
'$jitc_op_imm_insn'('BINOP_MODULUS_IMM', (mod)).
'$jitc_op_imm_insn'('BINOP_MODULUS_IMMQ', (mod)).
'$jitc_op_imm_insn'('BINOP_REMAINDER_IMM', (rem)).
'$jitc_op_imm_insn'('BINOP_REMAINDER_IMMQ', (rem)).
'$jitc_op_imm_insn'('BINOP_XOR_IMM', (xor)).
'$jitc_op_imm_insn'('BINOP_XOR_IMMQ', (xor)).
'$jitc_op_imm_insn'('BINOP_AND_IMM', and).
'$jitc_op_imm_insn'('BINOP_AND_IMMQ', and).
'$jitc_op_imm_insn'('BINOP_OR_IMM', or).
'$jitc_op_imm_insn'('BINOP_OR_IMMQ', or).

% The call-out of each operation.
'$jitc_callout'(add, native_add).
'$jitc_callout'(sub, native_subtract).
'$jitc_callout'(mul, native_multiply).
'$jitc_callout'(divide, native_divide).
'$jitc_callout'(idiv, native_idivide).
'$jitc_callout'(fdiv, native_fdivide).
'$jitc_callout'((mod), native_modulus).
'$jitc_callout'((rem), native_remainder).
'$jitc_callout'(max, native_maximum).
'$jitc_callout'(min, native_minimum).
'$jitc_callout'((xor), native_xor).
'$jitc_callout'(and, native_and).
'$jitc_callout'(or, native_or).
'$jitc_callout'(lsh, native_left_shift).
'$jitc_callout'(rsh, native_right_shift).
'$jitc_callout'(atan2, native_atan2).
'$jitc_callout'(acot2, native_acot2).
'$jitc_callout'(log2, native_log2).
'$jitc_callout'(exp2, native_exp2).
'$jitc_callout'(power, native_power2).
'$jitc_callout'(gcd, native_gcd).
'$jitc_callout'(ipower, native_ipower2).
'$jitc_callout'(minus, native_minus).
'$jitc_callout'(integer, native_integer1).
'$jitc_callout'(float, native_float1).
'$jitc_callout'(complement, native_complement).
'$jitc_callout'(sin, native_sin).
'$jitc_callout'(cos, native_cos).
'$jitc_callout'(tan, native_tan).
'$jitc_callout'(cot, native_cot).
'$jitc_callout'(sinh, native_sinh).
'$jitc_callout'(cosh, native_cosh).
'$jitc_callout'(tanh, native_tanh).
'$jitc_callout'(coth, native_coth).
'$jitc_callout'(asin, native_asin).
'$jitc_callout'(acos, native_acos).
'$jitc_callout'(atan, native_atan).
'$jitc_callout'(acot, native_acot).
'$jitc_callout'(asinh, native_asinh).
'$jitc_callout'(acosh, native_acosh).
'$jitc_callout'(atanh, native_atanh).
'$jitc_callout'(acoth, native_acoth).
'$jitc_callout'(sqrt, native_sqrt).
'$jitc_callout'(log, native_log).
'$jitc_callout'(exp, native_exp).
'$jitc_callout'(abs, native_abs).
'$jitc_callout'(msb, native_msb).
'$jitc_callout'(round, native_round).
'$jitc_callout'(truncate, native_truncate).
'$jitc_callout'(floor, native_floor).
'$jitc_callout'(ceiling, native_ceiling).
'$jitc_callout'(sign, native_sign).
'$jitc_callout'(float_integer_part, native_float_integer_part).
'$jitc_callout'(float_fractional_part, native_float_fractional_part).

% The end of a sequence: a store into a new register or slot, a
% unification, or a comparison.
'$jitc_arith_end'('STORE_X_VARIABLE'(X), _, _, M, M, var(X), L, L) :- '$jitc_reg'(X).
'$jitc_arith_end'('STORE_Y_VARIABLE'(y(K)), _, _, M, M, var(Y), L, L) :- M \== noframe, '$jitc_y'(M, K, Y).
'$jitc_arith_end'('STORE_Y_UNSAFE_VARIABLE'(y(K)), _, _, M, M, unsafe(Y), L, L) :-
    M \== noframe, '$jitc_y'(M, K, Y).
'$jitc_arith_end'('STORE_Y_FIRST_VARIABLE'(y(K)), _, _, noframe, building, first(K), L, L) :- integer(K), K >= 0.
'$jitc_arith_end'('STORE_X_VALUE'(X), _, _, M, M, val(X), L, L) :- '$jitc_reg'(X).
'$jitc_arith_end'('STORE_Y_VALUE'(y(K)), _, _, M, M, val(Y), L, L) :- M \== noframe, '$jitc_y'(M, K, Y).
'$jitc_arith_end'(I, A, Off, M, M, End, L0, L) :-
    functor(I, Name, 1),
    '$jitc_imm_insn'(Name, store, Skip), !,
    arg(1, I, V),
    '$jitc_arith_const'(Skip, V, A, Off, Operand),
    (   Operand = int(W) -> End = const(W) ; Operand = large(T), End = large(T) ),
    L = L0.
'$jitc_arith_end'(I, _, _, M, M, cmp(Rel, Fails, Operand, Else, N), L0, L) :-
    functor(I, Name, _),
    '$jitc_compare_insn'(Name, Imm, Fails), !,
    I =.. [_|Args],
    (   Imm == i -> Args = [V, l(Else)], integer(V), Operand = int(V) ; Args = [l(Else)], Operand = ac1 ),
    integer(Else),
    '$jitc_relation'(Fails, Rel),
    N = L0, L is L0 + 1.

% The relation a comparison tests (by the condition under which it does
% not hold) as the evaluator numbers it: =:=, =\=, <, =<, >, >=.
'$jitc_relation'(ne, 0).
'$jitc_relation'(e, 1).
'$jitc_relation'(ge, 2).
'$jitc_relation'(g, 3).
'$jitc_relation'(le, 4).
'$jitc_relation'(l, 5).

% The out-of-line code of a comparison that does not hold.
'$jitc_cmp_out'(seq(_, _, cmp(_, _, _, Else, N)), M, [label(N)|C0], C) :- !,
    '$jitc_hand_over'(M, Else, C0, C).
'$jitc_cmp_out'(_, _, C, C).

% ---- The fast path -------------------------------------------------------------

% '$jitc_fast'(+Seq, +Mode, +Slow, +Done, -Code, ?Tail, +L0, -L): fails for
% a sequence the fast path cannot compute (it is left to the general path).
'$jitc_fast'(seq(First, Steps, End), M, Slow, Done, C0, C, L0, L) :-
    '$jitc_fast_operand'(First, arg2, Slow, C0, C1, L0, L1),
    '$jitc_fast_steps'(Steps, Slow, C1, C2, L1, L2),
    '$jitc_fast_end'(End, M, Slow, Done, C2, C, L2, L).

% The tagged word of a small integer.
'$jitc_small'(V, T) :-
    integer(V), V >= -(1 << 60), V < 1 << 60,
    T is V << 3 \/ 3.

% Loads an operand into Reg as a tagged small integer (arg0 and arg1
% changed before Reg is written).
'$jitc_fast_operand'(int(V), Reg, _, [move(T, Reg)|C], C, L, L) :-
    '$jitc_small'(V, T).
'$jitc_fast_operand'(reg(X), Reg, Slow, [move(X, arg0)|C0], C, L0, L) :-
    '$jitc_deref'(Slow, C0, [move(arg0, arg1), and(arg1, 7, arg1), cmps(arg1, 3), branch(ne, label(Slow)),
                             move(arg0, Reg)|C], L0, L).

'$jitc_fast_steps'([], _, C, C, L, L).
'$jitc_fast_steps'([S|Ss], Slow, C0, C, L0, L) :-
    '$jitc_fast_step'(S, Slow, C0, C1, L0, L1),
    '$jitc_fast_steps'(Ss, Slow, C1, C, L1, L).

'$jitc_fast_step'(later(O), Slow, C0, C, L0, L) :- '$jitc_fast_operand'(O, arg1, Slow, C0, C, L0, L).
'$jitc_fast_step'(swap, _, [move(arg2, arg0), move(arg1, arg2), move(arg0, arg1)|C], C, L, L).
'$jitc_fast_step'(imm(Op, V), Slow, C0, C, L0, L) :-
    '$jitc_fast_operand'(int(V), arg1, Slow, C0, C1, L0, L0),
    '$jitc_fast_op'(Op, Slow, C1, C, L0, L).
'$jitc_fast_step'(op(Op), Slow, C0, C, L0, L) :- '$jitc_fast_op'(Op, Slow, C0, C, L0, L).

% ac0 := ac0 Op ac1 (or Op ac0) on tagged words. The tag bits survive and,
% or, min and max as they are; xor clears them.
'$jitc_fast_op'(and, _, [and(arg2, arg1, arg2)|C], C, L, L).
'$jitc_fast_op'(or, _, [or(arg2, arg1, arg2)|C], C, L, L).
'$jitc_fast_op'((xor), _, [xor(arg2, arg1, arg2), or(arg2, 3, arg2)|C], C, L, L).
'$jitc_fast_op'(add, Slow, [sub(arg1, 3, arg1), addo(arg2, arg1, arg2, label(Slow))|C], C, L, L).
'$jitc_fast_op'(sub, Slow, [sub(arg1, 3, arg1), subo(arg2, arg1, arg2, label(Slow))|C], C, L, L).
'$jitc_fast_op'(mul, Slow,
                [sub(arg2, 3, arg2), sh(arg1, -3, arg1), mulo(arg2, arg1, arg2, label(Slow)), add(arg2, 3, arg2)|C],
                C, L, L).
'$jitc_fast_op'(max, _, [cmps(arg1, arg2), cmove(g, arg1, arg2)|C], C, L, L).
'$jitc_fast_op'(min, _, [cmps(arg1, arg2), cmove(l, arg1, arg2)|C], C, L, L).
% -ac0: the tagged word of -V is 6 minus that of V.
'$jitc_fast_op'(minus, Slow, [move(6, arg0), subo(arg0, arg2, arg0, label(Slow)), move(arg0, arg2)|C], C, L, L).
'$jitc_fast_op'(abs, Slow, [cmps(arg2, 0), branch(ge, label(Ok)), move(6, arg0), subo(arg0, arg2, arg0, label(Slow)),
                            move(arg0, arg2), label(Ok)|C], C, L0, L) :-
    Ok = L0, L is L0 + 1.
% \ac0: every bit but the tag's flipped.
'$jitc_fast_op'(complement, _, [xor(arg2, -8, arg2)|C], C, L, L).
% An integer is its own integer part and rounding.
'$jitc_fast_op'(integer, _, C, C, L, L).
'$jitc_fast_op'(round, _, C, C, L, L).
'$jitc_fast_op'(truncate, _, C, C, L, L).
'$jitc_fast_op'(floor, _, C, C, L, L).
'$jitc_fast_op'(ceiling, _, C, C, L, L).
% The divisions, shifts and gcd through their glue routines on the untagged
% values in the frame's slots; a case the routine leaves to the call-out
% (a zero divisor, -1 for the most negative integer, a shift that loses
% bits) goes to the general path, and so does a result beyond the small
% integers.
'$jitc_fast_op'(Op, Slow, C0, C, L, L) :-
    '$jitc_unboxed'(Op, Routine),
    C0 = [sh(arg2, -3, arg2), move(arg2, ac0), sh(arg1, -3, arg1), move(arg1, ac1), call(kernel(Routine)),
          branch(e, label(Slow)), move(ac0, arg2), mulo(arg2, 8, arg2, label(Slow)), add(arg2, 3, arg2)|C].

'$jitc_unboxed'(idiv, native_idivide_unboxed).
'$jitc_unboxed'(fdiv, native_fdivide_unboxed).
'$jitc_unboxed'((mod), native_modulus_unboxed).
'$jitc_unboxed'((rem), native_remainder_unboxed).
'$jitc_unboxed'(lsh, native_lsh_unboxed).
'$jitc_unboxed'(rsh, native_rsh_unboxed).
'$jitc_unboxed'(gcd, native_gcd_unboxed).

% The end: stores of the small integer in arg2.
'$jitc_fast_end'(var(X), _, _, Done, C0, C, L, L) :-
    '$jitc_move'(arg2, X, C0, [jump(label(Done))|C]).
'$jitc_fast_end'(unsafe(Y), _, _, Done, [move(arg2, Y), jump(label(Done))|C], C, L, L).
'$jitc_fast_end'(first(K), _, _, Done, C0, C, L, L) :-
    '$jitc_allocate'(C0, C1),
    '$jitc_y'(building, K, Y),
    C1 = [move(arg2, Y), jump(label(Done))|C].
'$jitc_fast_end'(val(X), _, Slow, Done, C0, C, L0, L) :-
    U = L0, L1 is L0 + 1,
    C0 = [move(X, arg0)|C1],
    '$jitc_deref'(U, C1, [cmps(arg0, arg2), branch(ne, label(Slow)), jump(label(Done)),
                          label(U), move(arg2, val(0)), call(kernel(native_bind)), jump(label(Done))|C], L1, L).
'$jitc_fast_end'(const(V), _, _, Done, C0, C, L, L) :-
    (   '$jitc_small'(V, T)
    ->  C0 = [move(T, arg0), cmps(arg2, arg0), branch(ne, kernel(native_fail_jit)), jump(label(Done))|C]
    ;   C0 = [jump(kernel(native_fail_jit))|C]
    ).
'$jitc_fast_end'(cmp(_, Fails, Operand, _, N), _, Slow, Done, C0, C, L0, L) :-
    (   Operand = int(V) -> '$jitc_fast_operand'(int(V), arg1, Slow, C0, C1, L0, L) ; C1 = C0, L = L0 ),
    C1 = [cmps(arg2, arg1), branch(Fails, label(N)), jump(label(Done))|C].

% ---- The general path ------------------------------------------------------------

% '$jitc_general'(+Seq, +Mode, +Done, -Code, ?Tail, +L0, -L)
'$jitc_general'(seq(First, Steps, End), M, Done, C0, C, L0, L) :-
    '$jitc_gen_first'(First, M, C0, C1, L0, L1),
    '$jitc_gen_steps'(Steps, M, C1, C2, L1, L2),
    '$jitc_gen_end'(End, M, Done, C2, C, L2, L).

% ac0 := the first operand, tagged.
'$jitc_gen_first'(reg(X), M, C0, C, L0, L) :-
    C0 = [move(X, arg0)|C1],
    '$jitc_glue_call'(M, native_first_value, C1, C2),
    '$jitc_gen_tagged'(M, C2, C, L0, L).
'$jitc_gen_first'(int(V), M, [move(V, ac0)|C0], C, L, L) :-
    '$jitc_glue_call'(M, native_first_long, C0, C).
'$jitc_gen_first'(large(T), _, [move(T, ac0)|C], C, L, L).

% The result in ac0 tagged: an untagged integer (zero flag clear) is boxed.
'$jitc_gen_tagged'(M, [branch(e, label(T))|C0], C, L0, L) :-
    T = L0, L is L0 + 1,
    '$jitc_glue_call'(M, native_first_long, C0, [label(T)|C]).

% ac1 := a later operand, tagged.
'$jitc_gen_later'(reg(X), M, [move(X, arg0)|C0], C) :-
    '$jitc_glue_call'(M, native_later_value_boxed, C0, C).
'$jitc_gen_later'(int(V), M, [move(V, ac1)|C0], C) :-
    '$jitc_glue_call'(M, native_later_long, C0, C).
'$jitc_gen_later'(large(T), _, [move(T, ac1)|C], C).

'$jitc_gen_steps'([], _, C, C, L, L).
'$jitc_gen_steps'([later(O), op(Op)|Ss], M, C0, C, L0, L) :-
    '$jitc_float_op'(Op), !,
    '$jitc_gen_ac1'(O, M, C0, C1, L0, L1),
    '$jitc_gen_step'(op(Op), M, C1, C2, L1, L2),
    '$jitc_gen_steps'(Ss, M, C2, C, L2, L).
'$jitc_gen_steps'([S|Ss], M, C0, C, L0, L) :-
    '$jitc_gen_step'(S, M, C0, C1, L0, L1),
    '$jitc_gen_steps'(Ss, M, C1, C, L1, L).

% The operations whose call-outs take a second operand that is any term:
% they compute floats themselves, and hand the sequence over to the
% emulator for a second operand that is no number.
'$jitc_float_op'(add).
'$jitc_float_op'(sub).
'$jitc_float_op'(mul).
'$jitc_float_op'(divide).

% ac1 := the second operand of such an operation, dereferenced (a small
% integer stays tagged), without a glue call.
'$jitc_gen_ac1'(reg(X), _, C0, C, L0, L) :-
    D = L0, N is L0 + 1, L is L0 + 2,
    C0 = [move(X, arg0), label(D), test(arg0, 3), branch(ne, label(N)), move(val(0), arg1), cmps(arg1, arg0),
          branch(e, label(N)), move(arg1, arg0), jump(label(D)), label(N), move(arg0, ac1)|C].
'$jitc_gen_ac1'(int(V), M, C0, C, L, L) :-
    (   '$jitc_small'(V, T) -> C0 = [move(T, ac1)|C] ; '$jitc_gen_later'(int(V), M, C0, C) ).
'$jitc_gen_ac1'(large(T), M, C0, C, L, L) :-
    '$jitc_gen_later'(large(T), M, C0, C).

'$jitc_gen_step'(later(O), M, C0, C, L, L) :- '$jitc_gen_later'(O, M, C0, C).
'$jitc_gen_step'(swap, _, [move(ac0, arg0), move(ac1, arg1), move(arg1, ac0), move(arg0, ac1)|C], C, L, L).
'$jitc_gen_step'(imm(Op, V), M, C0, C, L0, L) :-
    '$jitc_gen_steps'([later(int(V)), op(Op)], M, C0, C, L0, L).
'$jitc_gen_step'(op(Op), M, C0, C, L0, L) :-
    '$jitc_callout'(Op, Glue),
    '$jitc_glue_call'(M, Glue, C0, C1),
    '$jitc_gen_tagged'(M, C1, C, L0, L).

% The end, the result tagged in ac0.
'$jitc_gen_end'(var(X), M, Done, C0, C, L, L) :-
    '$jitc_glue_call'(M, native_store_variable_boxed, C0, C1),
    '$jitc_move'(arg0, X, C1, [jump(label(Done))|C]).
'$jitc_gen_end'(unsafe(Y), M, Done, C0, C, L, L) :-
    '$jitc_glue_call'(M, native_store_variable_boxed, C0, [move(arg0, Y)|C1]),
    '$jitc_trail_unsafe'(Y, C1, [jump(label(Done))|C]).
'$jitc_gen_end'(first(K), M, Done, C0, C, L, L) :-
    '$jitc_glue_call'(M, native_store_variable_boxed, C0, C1),
    '$jitc_allocate'(C1, C2),
    '$jitc_y'(building, K, Y),
    C2 = [move(arg0, Y), jump(label(Done))|C].
'$jitc_gen_end'(val(X), M, Done, [move(X, arg0)|C0], C, L, L) :-
    '$jitc_glue_call'(M, native_store_value_boxed, C0, [jump(label(Done))|C]).
'$jitc_gen_end'(const(V), M, Done, C0, C, L, L) :-
    (   '$jitc_small'(V, T)
    ->  C0 = [move(T, arg0)|C1]
    ;   C0 = [move(V, ac1)|C01],
        '$jitc_glue_call'(M, native_later_long, C01, [move(ac1, arg0)|C1])
    ),
    '$jitc_glue_call'(M, native_store_value_boxed, C1, [jump(label(Done))|C]).
'$jitc_gen_end'(large(T), M, Done, [move(T, arg0)|C0], C, L, L) :-
    '$jitc_glue_call'(M, native_store_value_boxed, C0, [jump(label(Done))|C]).
% native_compare_numbers takes the relation (for an error to name) in arg0.
'$jitc_gen_end'(cmp(Rel, Fails, Operand, _, N), M, Done, C0, C, L, L) :-
    (   Operand = int(V) -> '$jitc_gen_later'(int(V), M, C0, C1) ; C1 = C0 ),
    C1 = [move(Rel, arg0)|C2],
    '$jitc_glue_call'(M, native_compare_numbers, C2, [branch(Fails, label(N)), jump(label(Done))|C]).

% The comparisons: an immediate (i) or ac1 (n) as the second operand, and
% the condition under which the comparison does not hold.
'$jitc_compare_insn'('EQUAL_TO', n, ne).
'$jitc_compare_insn'('EQUAL_TOQ', n, ne).
'$jitc_compare_insn'('EQUAL_TO_IMM', i, ne).
'$jitc_compare_insn'('EQUAL_TO_IMMQ', i, ne).
'$jitc_compare_insn'('NOT_EQUAL_TO', n, e).
'$jitc_compare_insn'('NOT_EQUAL_TOQ', n, e).
'$jitc_compare_insn'('NOT_EQUAL_TO_IMM', i, e).
'$jitc_compare_insn'('NOT_EQUAL_TO_IMMQ', i, e).
'$jitc_compare_insn'('LESS_THAN', n, ge).
'$jitc_compare_insn'('LESS_THANQ', n, ge).
'$jitc_compare_insn'('LESS_THAN_IMM', i, ge).
'$jitc_compare_insn'('LESS_THAN_IMMQ', i, ge).
'$jitc_compare_insn'('NOT_LESS_THAN', n, l).
'$jitc_compare_insn'('NOT_LESS_THANQ', n, l).
'$jitc_compare_insn'('NOT_LESS_THAN_IMM', i, l).
'$jitc_compare_insn'('NOT_LESS_THAN_IMMQ', i, l).
'$jitc_compare_insn'('GREATER_THAN', n, le).
'$jitc_compare_insn'('GREATER_THANQ', n, le).
'$jitc_compare_insn'('GREATER_THAN_IMM', i, le).
'$jitc_compare_insn'('GREATER_THAN_IMMQ', i, le).
'$jitc_compare_insn'('NOT_GREATER_THAN', n, g).
'$jitc_compare_insn'('NOT_GREATER_THANQ', n, g).
'$jitc_compare_insn'('NOT_GREATER_THAN_IMM', i, g).
'$jitc_compare_insn'('NOT_GREATER_THAN_IMMQ', i, g).

% A term comparison: native_compareop leaves the standard order of the two
% terms in the flags, which the comparison with 0 behind it tests. At the
% heap's soft limit the routine hands over 16 bytes before the address it
% is given, which must be the comparison's own.
'$jitc_term_compare'('COMPAREOP'(XA, XB), [_-J|Rest], Rest, A, Off, M, C0, C, L0, L) :-
    '$jitc_reg'(XA), '$jitc_reg'(XB),
    J =.. [Name, 0, l(Else)],
    '$jitc_compare_insn'(Name, i, Fails),
    integer(Else),
    P0 is A + 4 * Off,
    P is P0 + 16,
    N = L0, Done is L0 + 1, L1 is L0 + 2,
    (   ( Fails == ne ; Fails == e )
    ->  '$jitc_events_here'(M, P0, C0, C1, L1, L2)
    ;   '$jitc_events_first'(M, P0, C0, C1, L1, L2)
    ),
    C1 = [move(P, w_insn)|C2],
    (   Fails == ne
    ->  '$jitc_identity'(XA, XB, label(Done), label(N), C2, C3, L2, L)
    ;   Fails == e
    ->  '$jitc_identity'(XA, XB, label(N), label(Done), C2, C3, L2, L)
    ;   C2 = [move(XA, arg0), move(XB, arg1)|C3], L = L2
    ),
    C3 = [call(kernel(native_compareop)), branch(Fails, label(N)), jump(label(Done)), label(N)|C4],
    '$jitc_hand_over'(M, Else, C4, [label(Done)|C]).

% == and \==: two dereferenced words that are equal are identical terms
% (go to Same), and an atom or a small integer is identical to no other
% word (go to Other); compound terms, boxed numbers and two unbound
% variables go on to the comparison, with arg0 and arg1 loaded.
'$jitc_identity'(XA, XB, Same, Other, C0, C, L0, L) :-
    U1 = L0, U2 is L0 + 1, L1 is L0 + 2,
    C0 = [move(XA, arg0)|C1],
    '$jitc_deref'(U1, C1, [label(U1), move(arg0, arg2), move(XB, arg0)|C2], L1, L2),
    '$jitc_deref'(U2, C2, [label(U2), cmps(arg0, arg2), branch(e, Same),
                           move(arg0, arg1), and(arg1, 3, arg1), cmps(arg1, 3), branch(e, Other),
                           move(arg2, arg1), and(arg1, 3, arg1), cmps(arg1, 3), branch(e, Other),
                           move(arg0, arg1), move(arg2, arg0)|C], L2, L).

% The term built-ins compiled inline: their glue routine and the size of
% the instruction in bytes. The routine takes the arguments in order in
% arg0 to arg2 with the address behind the instruction in w_insn; it
% returns where the built-in succeeded, fails into the newest choicepoint,
% or hands over to the emulator (at the instruction when the heap is at its
% soft limit, at the error's handler for an error).
'$jitc_inline_builtin'(I, Routine, Xs, Bytes) :-
    functor(I, Name, N),
    '$jitc_inline_name'(Name, Routine),
    I =.. [_|Xs],
    Bytes is 4 + 4 * N.

'$jitc_inline_name'('FUNCTOR', native_functor).
'$jitc_inline_name'('ARG', native_arg).
'$jitc_inline_name'('UNIV', native_univ).
'$jitc_inline_name'('COMPARE', native_compare).
'$jitc_inline_name'('LENGTH', native_length).
'$jitc_inline_name'('CREATE_MUTABLE', native_create_mutable).
'$jitc_inline_name'('GET_MUTABLE', native_get_mutable).
'$jitc_inline_name'('UPDATE_MUTABLE', native_update_mutable).

'$jitc_arg_regs'([], _, C, C).
'$jitc_arg_regs'([X|Xs], [R|Rs], [move(X, R)|C0], C) :-
    '$jitc_reg'(X),
    '$jitc_arg_regs'(Xs, Rs, C0, C).

% ---- Structures and lists in the head ---------------------------------------

% A GET of a list or a structure with the unify instructions that follow
% it (the last of which may be a list or structure of its own): read mode
% with S at the term's arguments, write mode building them at H.
% A first permanent variable among the items makes the environment first.
'$jitc_group'(I, Is, Rest, M0, M, C0, C, L0, L) :-
    '$jitc_get_compound'(I, X, Kind, First),
    '$jitc_reg'(X),
    '$jitc_compound'(Kind, First, Is, Spec0, Rest),
    (   '$jitc_has_first'(Spec0)
    ->  M0 == noframe, M = building, '$jitc_allocate'(C0, C1)
    ;   M = M0, C1 = C0
    ),
    '$jitc_map_spec'(Spec0, M, Spec),
    C1 = [move(X, arg0)|C2],
    '$jitc_match'(Spec, C2, C, L0, L).

% A PUT of a list or a structure: built at H in write mode. A first
% permanent variable among the items makes the environment first.
'$jitc_group'(I, Is, Rest, M0, M, C0, C, L, L) :-
    '$jitc_put_compound'(I, X, Kind),
    '$jitc_reg'(X),
    '$jitc_compound'(Kind, [], Is, Spec0, Rest),
    (   '$jitc_has_first'(Spec0)
    ->  M0 == noframe, M = building, '$jitc_allocate'(C0, C01)
    ;   M = M0, C01 = C0
    ),
    '$jitc_map_spec'(Spec0, M, c(Kind, Items)),
    '$jitc_item_count'(Items, 0, N),
    '$jitc_compound_layout'(Kind, N, Base, Size, _),
    (   Kind = structure(F)
    ->  '$jitc_word'(F, FI),
        C01 = [move(FI, arg0), move(arg0, h(0)), add(h, 1, arg0)|C1]
    ;   C01 = [add(h, 2, arg0)|C1]
    ),
    '$jitc_move'(arg0, X, C1, C2),
    '$jitc_write_items'(Items, Base, Size, C2, C).

'$jitc_put_compound'('PUT_LIST'(X), X, list).
'$jitc_put_compound'('PUT_STRUCTURE'(X, f(F)), X, structure(F)).
'$jitc_put_compound'('PUT_STRUCTUREQ'(X, f(F)), X, structure(F)).

'$jitc_has_first'(c(_, Items)) :-
    '$jitc_member'(I, Items),
    (   I = yfirst(_) -> true ; I = nested(S), '$jitc_has_first'(S) ), !.

% Permanent variables of the items as cells by the mode.
'$jitc_map_spec'(c(K, Items0), M, c(K, Items)) :-
    '$jitc_map_items'(Items0, M, Items).
'$jitc_map_items'([], _, []).
'$jitc_map_items'([I0|Is0], M, [I|Is]) :-
    '$jitc_map_item'(I0, M, I),
    '$jitc_map_items'(Is0, M, Is).
'$jitc_map_item'(nested(S0), M, nested(S)) :- !, '$jitc_map_spec'(S0, M, S).
'$jitc_map_item'(yfirst(y(K)), M, var(Y)) :- !, '$jitc_y'(M, K, Y).
'$jitc_map_item'(I0, M, I) :-
    I0 =.. [F, y(K)], !,
    M \== noframe,
    '$jitc_y'(M, K, Y),
    I =.. [F, Y].
'$jitc_map_item'(I, _, I).

% c(Kind, Items): the items cover the arguments exactly; a last item
% nested(Spec) is the last argument's own list or structure.
'$jitc_compound'(Kind, First, Is, c(Kind, Items), Rest) :-
    '$jitc_unify_items'(Is, Items0, Rest0),
    '$jitc_append'(First, Items0, Items1),
    (   Rest0 = [_-N|Is1], '$jitc_nested'(N, Kind1)
    ->  '$jitc_compound'(Kind1, [], Is1, Spec1, Rest),
        '$jitc_append'(Items1, [nested(Spec1)], Items)
    ;   Items = Items1, Rest = Rest0
    ),
    '$jitc_item_count'(Items, 0, Count),
    '$jitc_compound_layout'(Kind, Count, _, _, _).

'$jitc_nested'('UNIFY_LIST', list).
'$jitc_nested'('UNIFY_STRUCTURE'(f(F)), structure(F)).
'$jitc_nested'('UNIFY_STRUCTUREQ'(f(F)), structure(F)).

% Matches the term in arg0: read mode with S at the list cell or the
% structure's functor cell; write mode (an unbound variable) with the
% functor written at H and the variable bound to the new term. Another
% term fails.
'$jitc_match'(c(Kind, Items), C0, C, L0, L) :-
    '$jitc_item_count'(Items, 0, N),
    '$jitc_compound_layout'(Kind, N, Base, Size, _),
    W = L0, D is L0 + 1, L1 is L0 + 2,
    '$jitc_deref'(W, C0, C1, L1, L2),
    C1 = [move(arg0, arg1), and(arg1, 3, arg1)|C2],
    (   Kind = structure(F)
    ->  '$jitc_word'(F, FI),
        C2 = [cmps(arg1, 1), branch(ne, kernel(native_fail_jit)), move(val(-1), arg1), cmps(arg1, FI),
              branch(ne, kernel(native_fail_jit)), sub(arg0, 1, s)|C3],
        Bind = [move(FI, arg1), move(arg1, h(0)), add(h, 1, arg1), move(arg1, val(0)), call(kernel(native_bind))|C4]
    ;   C2 = [cmps(arg1, 2), branch(ne, kernel(native_fail_jit)), sub(arg0, 2, s)|C3],
        Bind = [add(h, 2, arg1), move(arg1, val(0)), call(kernel(native_bind))|C4]
    ),
    '$jitc_read_items'(Items, Base, C3, [jump(label(D)), label(W)|Bind], L2, L),
    '$jitc_write_items'(Items, Base, Size, C4, [label(D)|C]).

'$jitc_get_compound'('GET_LIST'(X), X, list, []).
'$jitc_get_compound'('GET_LIST'(X), X, list, []).
'$jitc_get_compound'('GET_LIST_X0', x(0), list, []).
'$jitc_get_compound'('GET_LIST_XVAR_XVAR'(X, A, B), X, list, [var(A), var(B)]).
'$jitc_get_compound'('GET_STRUCTURE'(X, f(F)), X, structure(F), []).
'$jitc_get_compound'('GET_STRUCTUREQ'(X, f(F)), X, structure(F), []).
'$jitc_get_compound'('GET_STRUCTURE_X0'(f(F)), x(0), structure(F), []).
'$jitc_get_compound'('GET_STRUCTURE_X0Q'(f(F)), x(0), structure(F), []).
'$jitc_get_compound'('GET_STRUCTURE_XVAR_XVAR'(X, f(F), A, B), X, structure(F), [var(A), var(B)]).
'$jitc_get_compound'('GET_STRUCTURE_XVAR_XVARQ'(X, f(F), A, B), X, structure(F), [var(A), var(B)]).

% The offset of the first argument from S (read) and H (write), the bytes
% of the term's cells, and the loading of the functor into arg1.
'$jitc_compound_layout'(list, 2, 0, 16, []).
'$jitc_compound_layout'(structure(F), N, 8, Size, [move(I, arg1)]) :-
    N =:= (F >> 55) /\ 511,
    Size is 8 * (N + 1),
    '$jitc_word'(F, I).

'$jitc_unify_items'([_-I|Is], Items, Rest) :-
    '$jitc_unify_item'(I, Item), !,
    '$jitc_append'(Item, Items1, Items),
    '$jitc_unify_items'(Is, Items1, Rest).
'$jitc_unify_items'(Is, [], Is).

% The unify instructions as items var(X), val(X), void(N), const(Word):
% fails for those not translated.
'$jitc_unify_item'('UNIFY_VOID'(N), [void(N)]).
'$jitc_unify_item'('UNIFY_VOID_1', [void(1)]).
'$jitc_unify_item'('UNIFY_VOID_2', [void(2)]).
'$jitc_unify_item'('UNIFY_VOID_3', [void(3)]).
'$jitc_unify_item'('UNIFY_VOID_4', [void(4)]).
'$jitc_unify_item'('UNIFY_X_VARIABLE'(X), [var(X)]).
'$jitc_unify_item'('UNIFY_X_VALUE'(X), [val(X)]).
'$jitc_unify_item'('UNIFY_X_LOCAL_VALUE'(X), [local(X)]).
'$jitc_unify_item'('UNIFY_Y_FIRST_VARIABLE'(Y), [yfirst(Y)]).
'$jitc_unify_item'('UNIFY_Y_VARIABLE'(Y), [var(Y)]).
'$jitc_unify_item'('UNIFY_Y_UNSAFE_VARIABLE'(Y), [uvar(Y)]).
'$jitc_unify_item'('UNIFY_Y_VALUE'(Y), [val(Y)]).
'$jitc_unify_item'('UNIFY_Y_LOCAL_VALUE'(Y), [local(Y)]).
'$jitc_unify_item'('UNIFY_CONSTANT'(c(W)), [const(W)]).
'$jitc_unify_item'('UNIFY_CONSTANTQ'(c(W)), [const(W)]).
'$jitc_unify_item'('UNIFY_NIL', [const(nil)]).
'$jitc_unify_item'('U2_VOID_XVAR'(A, B), [void(A), var(B)]).
'$jitc_unify_item'('U2_VOID_XVAL'(A, B), [void(A), val(B)]).
'$jitc_unify_item'('U2_XVAR_VOID'(A, B), [var(A), void(B)]).
'$jitc_unify_item'('U2_XVAR_XVAR'(A, B), [var(A), var(B)]).
'$jitc_unify_item'('U2_XVAR_XVAL'(A, B), [var(A), val(B)]).
'$jitc_unify_item'('U2_XVAL_VOID'(A, B), [val(A), void(B)]).
'$jitc_unify_item'('U2_XVAL_XVAR'(A, B), [val(A), var(B)]).
'$jitc_unify_item'('U2_XVAL_XVAL'(A, B), [val(A), val(B)]).
'$jitc_unify_item'('U2_VOID_XLVAL'(A, B), [void(A), local(B)]).
'$jitc_unify_item'('U2_XVAR_XLVAL'(A, B), [var(A), local(B)]).
'$jitc_unify_item'('U2_XLVAL_VOID'(A, B), [local(A), void(B)]).
'$jitc_unify_item'('U2_XLVAL_XVAR'(A, B), [local(A), var(B)]).
'$jitc_unify_item'('U2_XLVAL_XVAL'(A, B), [local(A), val(B)]).
'$jitc_unify_item'('U2_XVAL_XLVAL'(A, B), [val(A), local(B)]).
'$jitc_unify_item'('U2_XLVAL_XLVAL'(A, B), [local(A), local(B)]).

'$jitc_item_count'([], N, N).
'$jitc_item_count'([I|Is], N0, N) :-
    (   I = void(K) -> integer(K), K >= 1, N1 is N0 + K ; N1 is N0 + 1 ),
    '$jitc_item_count'(Is, N1, N).

% Read mode: S at the arguments.
'$jitc_read_items'([], _, C, C, L, L).
'$jitc_read_items'([nested(Spec)], Off, [move(s(Off), arg0)|C0], C, L0, L) :- !,
    '$jitc_match'(Spec, C0, C, L0, L).
'$jitc_read_items'([const(W)|Is], Off, [move(s(Off), arg0)|C0], C, L0, L) :- !,
    (   W == nil -> I = nil ; '$jitc_word'(W, I) ),
    '$jitc_constant'(I, C0, C1, L0, L1),
    Off1 is Off + 8,
    '$jitc_read_items'(Is, Off1, C1, C, L1, L).
'$jitc_read_items'([I|Is], Off, C0, C, L0, L) :-
    '$jitc_item'(read, I, Off, Off1, C0, C1),
    '$jitc_read_items'(Is, Off1, C1, C, L0, L).

% Write mode: the arguments written at H from Off, then H moved past the
% term's Size bytes; a nested last argument follows its cell directly.
'$jitc_write_items'([], _, Size, [add(h, Size, h)|C], C).
'$jitc_write_items'([nested(c(Kind, Items))], Off, _, C0, C) :- !,
    Past is Off + 8,
    C0 = [add(h, Past, h)|C1],
    '$jitc_item_count'(Items, 0, N),
    '$jitc_compound_layout'(Kind, N, Base, Size, _),
    (   Kind = structure(F)
    ->  '$jitc_word'(F, I),
        C1 = [move(I, arg0), move(arg0, h(0)), add(h, 1, arg0), move(arg0, h(-8))|C2]
    ;   C1 = [add(h, 2, arg0), move(arg0, h(-8))|C2]
    ),
    '$jitc_write_items'(Items, Base, Size, C2, C).
'$jitc_write_items'([I|Is], Off, Size, C0, C) :-
    '$jitc_item'(write, I, Off, Off1, C0, C1),
    '$jitc_write_items'(Is, Off1, Size, C1, C).

'$jitc_item'(read, var(X), Off, Off1, C0, C) :-
    '$jitc_opnd'(X), Off1 is Off + 8,
    '$jitc_move'(s(Off), X, C0, C).
'$jitc_item'(write, var(X), Off, Off1, C0, C) :-
    '$jitc_opnd'(X), Off1 is Off + 8,
    '$jitc_init'(h(Off), X, C0, C).
% A permanent variable's slot that a choicepoint may see (trailed).
'$jitc_item'(Mode, uvar(X), Off, Off1, C0, C) :-
    '$jitc_item'(Mode, var(X), Off, Off1, C0, C1),
    '$jitc_trail_unsafe'(X, C1, C).
'$jitc_item'(read, val(X), Off, Off1, [move(s(Off), arg0), move(X, arg1), call(kernel(native_get_value))|C], C) :-
    '$jitc_opnd'(X), Off1 is Off + 8.
'$jitc_item'(write, val(X), Off, Off1, C0, C) :-
    '$jitc_opnd'(X), Off1 is Off + 8,
    '$jitc_move'(X, h(Off), C0, C).
'$jitc_item'(read, local(X), Off, Off1, C0, C) :-
    '$jitc_item'(read, val(X), Off, Off1, C0, C).
% A value that may be a local variable: made global in the cell (the last
% heap word while H stands past it).
'$jitc_item'(write, local(X), Off, Off1, [add(h, Off1, h), move(X, arg0), call(kernel(native_make_global)), sub(h, Off1, h)|C], C) :-
    '$jitc_opnd'(X), Off1 is Off + 8.
'$jitc_item'(read, void(N), Off, Off1, C, C) :-
    Off1 is Off + 8 * N.
'$jitc_item'(write, void(N), Off, Off1, C0, C) :-
    Off1 is Off + 8 * N,
    '$jitc_voids'(Off, Off1, C0, C).
'$jitc_item'(write, const(nil), Off, Off1, [move(nil, h(Off))|C], C) :- !,
    Off1 is Off + 8.
'$jitc_item'(write, const(W), Off, Off1, [move(I, arg0), move(arg0, h(Off))|C], C) :-
    Off1 is Off + 8,
    '$jitc_word'(W, I).

'$jitc_voids'(Off, End, C, C) :- Off >= End, !.
'$jitc_voids'(Off, End, [init(h(Off), arg0)|C0], C) :-
    Off1 is Off + 8,
    '$jitc_voids'(Off1, End, C0, C).

% ---- Helpers ----------------------------------------------------------------

'$jitc_member'(X, [X|_]).
'$jitc_member'(X, [_|L]) :- '$jitc_member'(X, L).

'$jitc_append'([], L, L).
'$jitc_append'([X|Xs], L, [X|Ys]) :- '$jitc_append'(Xs, L, Ys).

