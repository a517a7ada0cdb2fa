% The compiler's code generator: a normalized clause (comp_front.pl) to a
% list of instructions ins(Name, Operands) in their plain forms; the layout
% (comp_asm.pl) picks the Q forms.
%
% Operands: x(N) argument register, y(N) permanent variable, w(N) a 32-bit
% word (environment sizes, empty register-load lists, counts), c(T) an
% atomic constant, f(Name, Arity) a functor, p(Target) a predicate
% (Name/Arity or aux(Id)), i(I) a 64-bit integer, b(Number) an inline boxed
% number, l(fail) the failure continuation.
%
% Variables. A variable is temporary when all its occurrences lie in one
% chunk (the head and the goals up to the first call, or the goals after one
% call up to the next); otherwise it is permanent and lives in the
% environment. Permanent variables are numbered by their last chunk, latest
% first, so that a call's environment size S counts exactly those still
% needed after it. Every slot S counts is initialised before the call and
% before any point where an event can look at the frame: a permanent variable
% first met after the head is set to a fresh variable at the start of the
% body, unless it first occurs in the arguments of the first call and nothing
% comes before that call. Its later first real occurrence then uses the
% trailing (UNSAFE) form, since a choicepoint may protect the slot.
%
% Temporary variables stay in the argument register they arrive in or get a
% register above every argument register the clause uses; loading a call's
% arguments moves a variable out of a register about to be overwritten while
% a later argument still needs it.
%
% Heap: every call checks that a reserve of free cells remains (the
% runtime's figure, heap_reserve/1 of the instruction facts). A straight-line
% segment (clause entry or return from a call, to the next call or return)
% that may build more than half of that starts with CHECK_HEAP for its need
% plus the reserve, so that a callee's last segment and its caller's next one
% together stay within the reserve.

lvc_heap_reserve(R) :- heap_reserve(R).

% Frames. A clause's environment frame is written above the local-stack top
% before the call that makes it current checks the stack, so it must fit the
% runtime's local reserve (local_reserve/1 of the instruction facts): two
% link words and the permanent variables. A clause with more permanent
% variables is refused with their count and the limit.
lvc_check_frame(Perms) :-
    lvc_length(Perms, N),
    local_reserve(R),
    Max is R - 2,
    (   N > Max -> throw(lvc_error(frame_too_large(permanent_variables(N), limit(Max)))) ; true ).

% lvc_gen_clause(+NClause, +Main, -Code, ?Tail, -Key)
% Main is true for a predicate's clause (first-argument test first, key
% returned as key(Bits, KeyTerm)), false for a clause of an internal
% predicate. Code-Tail is the clause's code as a difference list.
lvc_gen_clause(nclause(Head, Items), Main, Code, Tail, Key) :-
    Head =.. [_|Args],
    lvc_analyse(Args, Items, Tab0, Ctx),
    S0 = st(Tab0, regs(0, []), false),
    Ctx = cx(TempBase, _, _, _, Pre, Needs),
    lvc_set_next(TempBase, S0, S1),
    Needs = [Need1|_],
    lvc_segment_check(Need1, Check),
    lvc_gen_head(Args, Main, Check, Key, S1, S2, Code, C1),
    lvc_gen_items(Items, 1, Ctx, Pre, S2, _, C1, Tail).

% Static analysis: the variable table and the clause context
% cx(TempBase, Env, NCalls, SizesByCall, PreInit, HeapNeedsBySegment); the
% body's walk passes on the sizes from the next call on and the needs from
% the next segment on.
lvc_analyse(Args, Items, Tab, cx(TempBase, Env, NCalls, Sizes, Pre, Needs)) :-
    lvc_var_analysis(Args, Items, Tab, Perms, Pre, NCalls, Needs),
    lvc_check_frame(Perms),
    lvc_length(Args, Arity),
    lvc_call_arities(Items, Arities),
    lvc_max_list([Arity|Arities], 0, TempBase),
    lvc_env_needed(Items, NCalls, Perms, Env),
    lvc_call_sizes(NCalls, Perms, Sizes).

% The variable table, the permanent variables p(Var, LastChunk) in their
% order, those set at the start of the body, the number of calls and the
% heap needs of the segments. The runtime's $code_vars/7 gives the same in
% C; the compiler run on another host (where it fails), or a clause the
% built-in leaves alone, takes the steps here.
lvc_var_analysis(Args, Items, Tab, Perms, Pre, NCalls, Needs) :-
    '$code_vars'(Args, Items, Tab, Perms, Pre, NCalls, Needs), !.
lvc_var_analysis(Args, Items, Tab, Perms, Pre, NCalls, Needs) :-
    lvc_occurrences(Args, Items, Occs, NCalls, Needs),
    term_variables(o(Args, Items), Vars),
    lvc_var_infos(Vars, Occs, Infos),
    lvc_perm_order(Infos, PermInfos, Perms),
    lvc_var_table(Infos, Tab),
    lvc_preinit(PermInfos, Items, Pre).

lvc_call_arities([], []).
lvc_call_arities([call(_, As)|Is], [N|Ns]) :- !, lvc_length(As, N), lvc_call_arities(Is, Ns).
lvc_call_arities([_|Is], Ns) :- lvc_call_arities(Is, Ns).

% Occurrences in order: occ(Var, Chunk, Where), Where being head, barrier,
% call(K) (the arguments of call K) or body; and the heap cells each
% segment may build, at most (the head's and the items' up to a call, then
% each call's and the items' after it up to the next), taken in the same
% walk.
lvc_occurrences(Args, Items, Occs, NCalls, [N1|Ns]) :-
    lvc_walk_list(Args, HVs, [], 0, H),
    lvc_tag_occs(HVs, 1, head, Occs, Rest),
    lvc_item_occs(Items, 1, Rest, [], 0, NCalls, H, N1, Ns).

lvc_tag_occs([], _, _, L, L).
lvc_tag_occs([V|Vs], C, W, [occ(V, C, W)|L0], L) :- lvc_tag_occs(Vs, C, W, L0, L).

lvc_item_occs([], _, L, L, N, N, S, S, []).
lvc_item_occs([I|Is], C, L0, L, N0, N, S0, S, Ss) :-
    lvc_item_terms(I, T, W0),
    lvc_term_walk(T, Vs, [], TC),
    (   W0 == call -> W = call(C) ; W = W0 ),
    lvc_tag_occs(Vs, C, W, L0, L1),
    S1 is S0 + TC,
    (   I = call(_, _)
    ->  C1 is C + 1, N1 is N0 + 1, S = S1, Ss = [S2|Ss1],
        lvc_item_occs(Is, C1, L1, L, N1, N, 0, S2, Ss1)
    ;   lvc_item_occs(Is, C, L1, L, N0, N, S1, S, Ss)
    ).

lvc_item_terms(call(_, As), As, call).
lvc_item_terms(inline(G), G, body).
lvc_item_terms(cutto(V), V, body).
lvc_item_terms(getbarrier(V), V, barrier).
lvc_item_terms(cut, [], body).
lvc_item_terms(fail, [], body).

% lvc_term_walk(+Term, -L0, +L, -Cells): every variable occurrence of Term,
% left to right, with repetitions, as the difference list L0-L, and the heap
% cells building Term may take: 1 for a variable, a box's cells for a
% number that is no small integer, a compound's arguments and cells and 5
% more. The arguments are walked from the last, each one's occurrences
% put before those of the arguments after it.
lvc_term_walk(T, [T|L], L, 1) :- var(T), !.
lvc_term_walk(T, L, L, C) :- atomic(T), !,
    (   lvc_large(T) -> lvc_box_cells(T, C) ; C = 0 ).
lvc_term_walk(T, L0, L, C) :-
    functor(T, _, A),
    lvc_walk_args(A, T, L0, L, 0, S),
    C is S + A + 1 + 4.

lvc_walk_args(0, _, L, L, S, S) :- !.
lvc_walk_args(I, T, L0, L, S0, S) :-
    arg(I, T, X),
    lvc_term_walk(X, L1, L, C),
    S1 is S0 + C,
    I1 is I - 1,
    lvc_walk_args(I1, T, L0, L1, S1, S).

% The elements of a list walked in turn.
lvc_walk_list([], L, L, S, S).
lvc_walk_list([A|As], L0, L, S0, S) :-
    lvc_term_walk(A, L0, L1, C),
    S1 is S0 + C,
    lvc_walk_list(As, L1, L, S1, S).

% vi(Var, Index, FirstChunk, LastChunk, Count, FirstWhere, Y), one per
% variable of Vars, in their order; Y is left for lvc_perm_order/3 to set for
% a permanent variable. Every variable must occur.
%
% A clause of few variables scans its occurrences for each variable, which
% builds nothing. Otherwise one sort gathers each variable's entries: first
% Var-e(0, Index, Info), then its occurrences Var-e(Seq, Chunk, Where) in
% order (Seq counts the clause's occurrences from 1), so that the variables
% and occurrences are each walked once; the walk of the sorted entries fills
% in the Info each first entry holds. (The entries differ, so sort/2 loses
% none and needs no check that they are pairs.)
lvc_var_infos(Vars, Occs, Infos) :-
    lvc_few_vars(Vars, 8), !,
    lvc_scan_infos(Vars, 0, Occs, Infos).
lvc_var_infos(Vars, Occs, Infos) :-
    lvc_index_keys(Vars, 0, Infos, Keyed, Keyed1),
    lvc_occ_keys(Occs, 1, Keyed1),
    sort(Keyed, Sorted),
    lvc_group_infos(Sorted).

% At most N elements.
lvc_few_vars([], _).
lvc_few_vars([_|Vs], N) :- N > 0, N1 is N - 1, lvc_few_vars(Vs, N1).

lvc_scan_infos([], _, _, []).
lvc_scan_infos([V|Vs], I, Occs, [vi(V, I, F, L, N, W, _)|Is]) :-
    lvc_first_occ(Occs, V, F, W, Rest),
    lvc_scan_last_count(Rest, V, F, L, 1, N),
    I1 is I + 1,
    lvc_scan_infos(Vs, I1, Occs, Is).

lvc_first_occ([occ(U, C, W0)|Os], V, F, W, Rest) :-
    (   U == V -> F = C, W = W0, Rest = Os ; lvc_first_occ(Os, V, F, W, Rest) ).

lvc_scan_last_count([], _, L, L, N, N).
lvc_scan_last_count([occ(U, C, _)|Os], V, L0, L, N0, N) :-
    (   U == V -> L1 = C, N1 is N0 + 1 ; L1 = L0, N1 = N0 ),
    lvc_scan_last_count(Os, V, L1, L, N1, N).

lvc_index_keys([], _, [], K, K).
lvc_index_keys([V|Vs], I, [Info|Is], [V-e(0, I, Info)|K0], K) :-
    I1 is I + 1,
    lvc_index_keys(Vs, I1, Is, K0, K).

lvc_occ_keys([], _, []).
lvc_occ_keys([occ(V, C, W)|Os], Seq, [V-e(Seq, C, W)|Ks]) :-
    Seq1 is Seq + 1,
    lvc_occ_keys(Os, Seq1, Ks).

lvc_group_infos([]).
lvc_group_infos([V-e(0, I, vi(V, I, F, L, N, W, _)), _-e(S, F, W)|Es0]) :-
    S > 0,
    lvc_last_count(Es0, F, L, 1, N, Es),
    lvc_group_infos(Es).

% The last chunk and the count of a variable's occurrences: its entries up
% to the next variable's first.
lvc_last_count([_-e(S, C, _)|Es0], _, L, N0, N, Es) :- S > 0, !,
    N1 is N0 + 1,
    lvc_last_count(Es0, C, L, N1, N, Es).
lvc_last_count(Es, L, L, N, N, Es).

% Permanent variables (first and last chunk differ), latest last chunk
% first, then in order of appearance: PermInfos their infos in that order,
% each with its Y set to its place there, and Perms p(Var, LastChunk) in the
% same order. (The keys differ, so sort/2 keeps every entry; a clause of
% one permanent variable or none has nothing to sort.)
lvc_perm_order(Infos, PermInfos, Perms) :-
    lvc_perm_keys(Infos, Keyed),
    (   Keyed = [_, _|_] -> sort(Keyed, Sorted) ; Sorted = Keyed ),
    lvc_perm_places(Sorted, 0, PermInfos, Perms).

lvc_perm_keys([], []).
lvc_perm_keys([Info|Is], Ks) :-
    Info = vi(_, I, F, L, _, _, _),
    (   F =\= L
    ->  NL is -L, Ks = [k(NL, I)-Info|Ks1]
    ;   Ks = Ks1
    ),
    lvc_perm_keys(Is, Ks1).

lvc_perm_places([], _, [], []).
lvc_perm_places([_-Info|Ks], Y, [Info|Is], [p(V, L)|Ps]) :-
    Info = vi(V, _, _, L, _, _, Y),
    Y1 is Y + 1,
    lvc_perm_places(Ks, Y1, Is, Ps).

lvc_strip_keys([], []).
lvc_strip_keys([_-X|Xs], [X|Ys]) :- lvc_strip_keys(Xs, Ys).

% The variable table: v(Var, Class, Loc, Seen, Global, Pre, Unsafe).
% Class: void, temp or perm(Y, LastChunk). Global: the value is known to hold
% no reference into any frame. Pre: the slot was set at the start of the
% body. Unsafe: the variable was made in this frame's slot (PUT_Y_VARIABLE);
% the first time it is loaded into a register after that, it moves to the
% heap (PUT_Y_UNSAFE_VALUE), so that no register, argument or other variable
% keeps a reference to a slot that trimming or deallocation gives up.
lvc_var_table([], []).
lvc_var_table([vi(V, _, F, L, N, _, Y)|Is], [v(V, Class, none, false, false, false, false)|Ts]) :-
    (   nonvar(Y) -> Class = perm(Y, L)
    ;   N =:= 1, F =:= L -> Class = void
    ;   Class = temp
    ),
    lvc_var_table(Is, Ts).

% An environment is needed when a call is followed by more of the body.
lvc_env_needed(_, _, Perms, true) :- Perms \== [], !.
lvc_env_needed(_, N, _, true) :- N >= 2, !.
lvc_env_needed(Items, 1, _, Env) :- !,
    lvc_last_item(Items, Last),
    (   Last = call(_, _) -> Env = false ; Env = true ).
lvc_env_needed(_, _, _, false).

lvc_last_item([I], I) :- !.
lvc_last_item([_|Is], I) :- lvc_last_item(Is, I).

% Environment size (permanent variables kept) at each call K: those whose
% last chunk is above K. Perms come latest last chunk first, so their last
% chunks reversed ascend, and each call drops those that end at it.
lvc_call_sizes(NCalls, Perms, Sizes) :-
    lvc_perm_lasts(Perms, [], Lasts),
    lvc_length(Perms, Live),
    lvc_call_sizes(1, NCalls, Lasts, Live, Sizes).

lvc_perm_lasts([], Ls, Ls).
lvc_perm_lasts([p(_, L)|Ps], Ls0, Ls) :- lvc_perm_lasts(Ps, [L|Ls0], Ls).

lvc_call_sizes(K, N, _, _, []) :- K > N, !.
lvc_call_sizes(K, N, Lasts0, Live0, [S|Ss]) :-
    lvc_drop_ended(Lasts0, K, Live0, Lasts, S),
    K1 is K + 1,
    lvc_call_sizes(K1, N, Lasts, S, Ss).

lvc_drop_ended([L|Ls0], K, S0, Ls, S) :- L =< K, !,
    S1 is S0 - 1,
    lvc_drop_ended(Ls0, K, S1, Ls, S).
lvc_drop_ended(Ls, _, S, Ls, S).

% Permanent variables set to fresh variables at the start of the body.
lvc_preinit(PermInfos, Items, Pre) :-
    (   lvc_first_call_first(Items) -> Direct = true ; Direct = false ),
    lvc_preinit_vars(PermInfos, Direct, Pre).

lvc_first_call_first([getbarrier(_)|Is]) :- !, lvc_first_call_first(Is).
lvc_first_call_first([call(_, _)|_]).

lvc_preinit_vars([], _, []).
lvc_preinit_vars([vi(V, _, _, _, _, W, _)|Ps], Direct, Pre) :-
    (   ( W == head ; W == barrier ; W == call(1), Direct == true )
    ->  Pre = Pre1
    ;   Pre = [V|Pre1]
    ),
    lvc_preinit_vars(Ps, Direct, Pre1).

lvc_box_cells(T, 3) :- float(T), !.
lvc_box_cells(T, N) :- lvc_limbs(T, L), N is L + 2.

lvc_segment_check(Need, check(I)) :-
    lvc_heap_reserve(R),
    Need * 2 > R, !,
    I is Need + R.
lvc_segment_check(_, none).

lvc_emit_check(none, C, C).
lvc_emit_check(check(I), [ins('CHECK_HEAP', [i(I)])|C], C).

% Numbers: small integers are tagged constants; other integers and floats
% are boxed.
lvc_small(T) :- integer(T), T >= -1152921504606846976, T =< 1152921504606846975.
lvc_large(T) :- float(T), !.
lvc_large(T) :- integer(T), \+ lvc_small(T).
lvc_int64(T) :- integer(T), T >= -9223372036854775808, T =< 9223372036854775807.
lvc_constant(T) :- atom(T), !.
lvc_constant(T) :- lvc_small(T).

% The number of 64-bit two's-complement limbs that hold an integer.
lvc_limbs(I, N) :- lvc_limbs(I, 1, N).
lvc_limbs(I, K, N) :-
    B is 64 * K - 1,
    (   I >= -(1 << B), I < 1 << B -> N = K ; K1 is K + 1, lvc_limbs(I, K1, N) ).

% ---------------------------------------------------------------------------
% State: st(Table, regs(NextTemp, FreeTemps), Allocated)

lvc_set_next(N, st(T, _, A), st(T, regs(N, []), A)).

lvc_fresh(R, st(T, regs(N, [R|Fs]), A), st(T, regs(N, Fs), A)) :- !.
lvc_fresh(R, st(T, regs(R, []), A), st(T, regs(R1, []), A)) :-
    R1 is R + 1,
    (   R1 > 256 -> throw(lvc_error(too_many_registers)) ; true ).

% A register that held a term only until its one use.
lvc_free(R, st(T, regs(N, Fs), A), st(T, regs(N, [R|Fs]), A)).

lvc_ventry(V, st(T, _, _), E) :- lvc_vlookup(T, V, E).

lvc_vlookup([E|Es], V, X) :-
    arg(1, E, U),
    (   U == V -> X = E ; lvc_vlookup(Es, V, X) ).

% The entries are changed in place (setarg, undone on backtracking): a state
% is used once, passed on to whatever follows, so no older state is read
% again, and an update costs no copy of the table. A variable's entry is
% looked up once where its occurrence is met and passed on to the steps
% that mark it.

lvc_allocated(st(_, _, A), A).
lvc_set_allocated(st(T, N, _), st(T, N, true)).

% Marks the variable of entry E seen at Loc.
lvc_see(E, Loc, Global, Unsafe, S, S) :-
    '$setarg'(3, E, Loc),
    '$setarg'(4, E, true),
    '$setarg'(5, E, Global),
    '$setarg'(7, E, Unsafe).

% The name of an instruction that writes a fresh value into a permanent
% variable (of entry E): the FIRST form when it allocates the frame, the
% UNSAFE form when the slot was set at the start of the body.
lvc_yvar_insn(Base, E, Name, S0, S) :-
    (   lvc_allocated(S0, false)
    ->  lvc_first_form(Base, Name), lvc_set_allocated(S0, S)
    ;   arg(6, E, true)
    ->  lvc_unsafe_form(Base, Name), S = S0
    ;   Name = Base, S = S0
    ).

lvc_first_form('GET_Y_VARIABLE', 'GET_Y_FIRST_VARIABLE').
lvc_first_form('PUT_Y_VARIABLE', 'PUT_Y_FIRST_VARIABLE').
lvc_first_form('UNIFY_Y_VARIABLE', 'UNIFY_Y_FIRST_VARIABLE').
lvc_first_form('STORE_Y_VARIABLE', 'STORE_Y_FIRST_VARIABLE').
lvc_first_form('CHOICE_Y', 'CHOICE_YF').

lvc_unsafe_form('GET_Y_VARIABLE', 'GET_Y_UNSAFE_VARIABLE').
lvc_unsafe_form('PUT_Y_VARIABLE', 'PUT_Y_VARIABLE').
lvc_unsafe_form('UNIFY_Y_VARIABLE', 'UNIFY_Y_UNSAFE_VARIABLE').
lvc_unsafe_form('STORE_Y_VARIABLE', 'STORE_Y_UNSAFE_VARIABLE').
lvc_unsafe_form('CHOICE_Y', 'CHOICE_Y').

% ---------------------------------------------------------------------------
% Head

lvc_gen_head([], _, Check, key(31, _), S, S, C0, C) :- !,
    lvc_emit_check(Check, C0, C).
lvc_gen_head([A0|As], true, Check, Key, S0, S, C0, C) :- !,
    lvc_gen_first_arg(A0, Check, Key, S0, S1, C0, C1),
    lvc_gen_get_args(As, 1, S1, S, C1, C).
lvc_gen_head(As, false, Check, key(31, _), S0, S, C0, C) :-
    lvc_emit_check(Check, C0, C1),
    lvc_gen_get_args(As, 0, S0, S, C1, C).

% The first argument's test comes first, so that the index can enter the
% clause past it; its key goes with the clause.
lvc_gen_first_arg(A, Check, key(31, _), S0, S, C0, C) :- var(A), !,
    lvc_emit_check(Check, C0, C1),
    lvc_get_term(A, 0, S0, S, C1, C).
lvc_gen_first_arg([], Check, key(23, []), S, S, [ins('GET_NIL_X0', [])|C1], C) :- !,
    lvc_emit_check(Check, C1, C).
lvc_gen_first_arg(A, Check, key(23, A), S, S, [ins('GET_CONSTANT_X0', [c(A)])|C1], C) :- lvc_constant(A), !,
    lvc_emit_check(Check, C1, C).
lvc_gen_first_arg(A, none, key(23, A), S, S, [ins('GET_LARGE_X0', [b(A)])|C], C) :- lvc_large(A), !.
lvc_gen_first_arg(A, Check, key(23, A), S, S, C0, C) :- lvc_large(A), !,
    lvc_emit_check(Check, C0, [ins('GET_LARGE', [x(0), b(A)])|C]).
lvc_gen_first_arg(A, Check, key(9, _), S0, S, C0, C) :- A = [_|_], !,
    (   Check == none
    ->  C0 = [ins('GET_LIST_X0', [])|C1]
    ;   lvc_emit_check(Check, C0, [ins('GET_LIST', [x(0)])|C1])
    ),
    lvc_get_args_chain(A, S0, S, C1, C).
lvc_gen_first_arg(A, Check, key(23, Skel), S0, S, C0, C) :-
    functor(A, N, Ar),
    functor(Skel, N, Ar),
    (   Check == none
    ->  C0 = [ins('GET_STRUCTURE_X0', [f(N, Ar)])|C1]
    ;   lvc_emit_check(Check, C0, [ins('GET_STRUCTURE', [x(0), f(N, Ar)])|C1])
    ),
    lvc_get_args_chain(A, S0, S, C1, C).

lvc_gen_get_args([], _, S, S, C, C).
lvc_gen_get_args([A|As], I, S0, S, C0, C) :-
    lvc_get_term(A, I, S0, S1, C0, C1),
    I1 is I + 1,
    lvc_gen_get_args(As, I1, S1, S, C1, C).

% lvc_get_term(+Term, +R, ...): unify register R with Term.
lvc_get_term(T, R, S0, S, C0, C) :- var(T), !,
    lvc_ventry(T, S0, E),
    E = v(_, Class, Loc, Seen, Global, _, _),
    lvc_get_var(Class, Seen, Loc, Global, E, R, S0, S, C0, C).
lvc_get_term([], R, S, S, [ins('GET_NIL', [x(R)])|C], C) :- !.
lvc_get_term(T, R, S, S, [ins('GET_CONSTANT', [x(R), c(T)])|C], C) :- lvc_constant(T), !.
lvc_get_term(T, R, S, S, [ins('GET_LARGE', [x(R), b(T)])|C], C) :- lvc_large(T), !.
lvc_get_term(T, R, S0, S, [ins('GET_LIST', [x(R)])|C1], C) :- T = [_|_], !,
    lvc_get_args_chain(T, S0, S, C1, C).
lvc_get_term(T, R, S0, S, [ins('GET_STRUCTURE', [x(R), f(N, A)])|C1], C) :-
    functor(T, N, A),
    lvc_get_args_chain(T, S0, S, C1, C).

lvc_get_var(void, _, _, _, _, _, S, S, C, C).
lvc_get_var(temp, false, _, _, E, R, S0, S, C, C) :-
    lvc_see(E, x(R), false, false, S0, S).
lvc_get_var(temp, true, x(Q), _, _, R, S, S, [ins('GET_X_VALUE', [x(R), x(Q)])|C], C).
lvc_get_var(perm(Y, _), false, _, _, E, R, S0, S, [ins(Name, [x(R), y(Y)])|C], C) :-
    lvc_yvar_insn('GET_Y_VARIABLE', E, Name, S0, S1),
    lvc_see(E, y(Y), false, false, S1, S).
lvc_get_var(perm(Y, _), true, _, _, _, R, S, S, [ins('GET_Y_VALUE', [x(R), y(Y)])|C], C).

% The arguments of a structure or list cell in read or write mode. A compound
% or boxed number that is not the last argument gets a register and is
% unified after the chain; the last one continues the chain.
%
% A long chain (a list of compound terms) is cut after every few deferred
% arguments: its rest is deferred too, after them, so that few registers
% are held at once.
lvc_get_args_chain(T, S0, S, C0, C) :-
    T =.. [_|As],
    lvc_get_unify_args(As, 0, Deferred, [], S0, S1, C0, C1),
    lvc_get_deferred(Deferred, S1, S, C1, C).

lvc_chain_cut(8).

% A deferred argument's register is read only by the first instruction of
% its unification, so it is free again for the registers of its arguments:
% a long chain, each rest deferred within the one before, holds no register
% for each of its cuts.
lvc_get_deferred([], S, S, C, C).
lvc_get_deferred([R-T|Ds], S0, S, C0, C) :-
    lvc_free(R, S0, S1),
    lvc_get_term(T, R, S1, S2, C0, C1),
    lvc_get_deferred(Ds, S2, S, C1, C).

% One choice per argument at most: a variable or constant is simple; the
% last argument may continue the chain.
lvc_get_unify_args([], _, D, D, S, S, C, C).
lvc_get_unify_args([A|As], N, D0, D, S0, S, C0, C) :-
    (   var(A) -> lvc_get_unify_simple(A, As, N, D0, D, S0, S, C0, C)
    ;   As == [] -> lvc_get_unify_last(A, N, D0, D, S0, S, C0, C)
    ;   ( lvc_large(A) ; \+ atomic(A) )
    ->  lvc_fresh(R, S0, S1),
        C0 = [ins('UNIFY_X_VARIABLE', [x(R)])|C1],
        D0 = [R-A|D1],
        N1 is N + 1,
        lvc_get_unify_args(As, N1, D1, D, S1, S, C1, C)
    ;   lvc_get_unify_simple(A, As, N, D0, D, S0, S, C0, C)
    ).

lvc_get_unify_simple(A, As, N, D0, D, S0, S, C0, C) :-
    lvc_unify_simple(A, S0, S1, C0, C1),
    lvc_get_unify_args(As, N, D0, D, S1, S, C1, C).

% The last argument, not a variable.
lvc_get_unify_last(A, N, D0, D, S0, S, C0, C) :-
    (   \+ atomic(A), lvc_chain_cut(M), N < M
    ->  C0 = [ins(Op, Ops)|C1],
        lvc_chain_functor(A, Op, Ops),
        A =.. [_|As],
        lvc_get_unify_args(As, N, D0, D, S0, S, C1, C)
    ;   lvc_large(A) -> D0 = D, S = S0, C0 = [ins('UNIFY_LARGE', [b(A)])|C]
    ;   \+ atomic(A) -> D0 = [R-A|D], C0 = [ins('UNIFY_X_VARIABLE', [x(R)])|C], lvc_fresh(R, S0, S)
    ;   lvc_get_unify_simple(A, [], N, D0, D, S0, S, C0, C)
    ).

lvc_chain_functor([_|_], 'UNIFY_LIST', []) :- !.
lvc_chain_functor(T, 'UNIFY_STRUCTURE', [f(N, A)]) :- functor(T, N, A).

% A variable or constant argument, in either mode.
lvc_unify_simple(A, S0, S, C0, C) :- var(A), !,
    lvc_ventry(A, S0, E),
    E = v(_, Class, Loc, Seen, Global, _, _),
    lvc_unify_var(Class, Seen, Loc, Global, E, S0, S, C0, C).
lvc_unify_simple('$lvc_reg'(R), S0, S, [ins('UNIFY_X_VALUE', [x(R)])|C], C) :- !,
    lvc_free(R, S0, S).
lvc_unify_simple([], S, S, [ins('UNIFY_NIL', [])|C], C) :- !.
lvc_unify_simple(A, S, S, [ins('UNIFY_CONSTANT', [c(A)])|C], C).

lvc_unify_var(void, _, _, _, _, S, S, [ins('UNIFY_VOID', [w(1)])|C], C).
lvc_unify_var(temp, false, _, _, E, S0, S, [ins('UNIFY_X_VARIABLE', [x(R)])|C], C) :-
    lvc_fresh(R, S0, S1),
    lvc_see(E, x(R), true, false, S1, S).
lvc_unify_var(temp, true, x(R), true, _, S, S, [ins('UNIFY_X_VALUE', [x(R)])|C], C).
lvc_unify_var(temp, true, x(R), false, _, S, S, [ins('UNIFY_X_LOCAL_VALUE', [x(R)])|C], C).
lvc_unify_var(perm(Y, _), false, _, _, E, S0, S, [ins(Name, [y(Y)])|C], C) :-
    lvc_yvar_insn('UNIFY_Y_VARIABLE', E, Name, S0, S1),
    lvc_see(E, y(Y), true, false, S1, S).
lvc_unify_var(perm(Y, _), true, _, true, _, S, S, [ins('UNIFY_Y_VALUE', [y(Y)])|C], C).
lvc_unify_var(perm(Y, _), true, _, false, _, S, S, [ins('UNIFY_Y_LOCAL_VALUE', [y(Y)])|C], C).

% ---------------------------------------------------------------------------
% Building terms into registers (write mode)

% lvc_put_term(+Term, +R, ...): load Term into register R.
lvc_put_term(T, R, S0, S, C0, C) :- var(T), !,
    lvc_ventry(T, S0, E),
    E = v(_, Class, Loc, Seen, Global, _, Unsafe),
    lvc_put_var(Class, Seen, Loc, Global, Unsafe, E, R, S0, S, C0, C).
lvc_put_term([], R, S, S, [ins('PUT_NIL', [x(R)])|C], C) :- !.
lvc_put_term(T, R, S, S, [ins('PUT_CONSTANT', [x(R), c(T)])|C], C) :- lvc_constant(T), !.
lvc_put_term(T, R, S, S, [ins('PUT_LARGE', [x(R), b(T)])|C], C) :- lvc_large(T), !.
lvc_put_term(T, R, S0, S, C0, C) :-
    lvc_put_compound(T, R, given, S0, S, C0, C).

% lvc_put_new(+Term, -R, ...): build a compound or boxed Term into a fresh
% register R. The register is taken once the parts built first are built,
% so that a long chain or a deep nesting, each part built before the
% structure that holds it, holds no register for each level.
lvc_put_new(T, R, S0, S, C0, C) :- \+ lvc_large(T), !,
    lvc_put_compound(T, R, fresh, S0, S, C0, C).
lvc_put_new(T, R, S0, S, C0, C) :-
    lvc_fresh(R, S0, S1),
    lvc_put_term(T, R, S1, S, C0, C).

lvc_put_compound(T, R, Reg, S0, S, C0, C) :-
    lvc_split_chain(T, 0, T0, S0, S01, C0, C01),
    lvc_prebuild(T0, T1, S01, S02, C01, C1),
    (   Reg == fresh -> lvc_fresh(R, S02, S1) ; S1 = S02 ),
    (   T1 = [_|_]
    ->  C1 = [ins('PUT_LIST', [x(R)])|C2]
    ;   functor(T1, N, A),
        C1 = [ins('PUT_STRUCTURE', [x(R), f(N, A)])|C2]
    ),
    T1 =.. [_|As],
    lvc_put_unify_args(As, S1, S, C2, C).

lvc_put_var(void, _, _, _, _, _, R, S, S, [ins('PUT_X_VOID', [x(R)])|C], C).
lvc_put_var(temp, false, _, _, _, E, R, S0, S, [ins('PUT_X_VARIABLE', [x(R), x(R)])|C], C) :-
    lvc_see(E, x(R), true, false, S0, S).
lvc_put_var(temp, true, x(Q), _, _, _, R, S, S, C0, C) :-
    (   Q =:= R -> C0 = C ; C0 = [ins('GET_X_VARIABLE', [x(Q), x(R)])|C] ).
lvc_put_var(perm(Y, _), false, _, _, _, E, R, S0, S, [ins(Name, [x(R), y(Y)])|C], C) :-
    lvc_yvar_insn('PUT_Y_VARIABLE', E, Name, S0, S1),
    lvc_see(E, y(Y), false, true, S1, S).
lvc_put_var(perm(Y, _), true, _, _, Unsafe, E, R, S, S, [ins(Name, [x(R), y(Y)])|C], C) :-
    (   Unsafe == true
    ->  Name = 'PUT_Y_UNSAFE_VALUE',
        '$setarg'(7, E, false)
    ;   Name = 'PUT_Y_VALUE'
    ).

% A long chain (a list of compound terms) is cut after every few arguments
% that must be built first: its rest is built before them, into a register
% of its own, so that few registers are held at once.
lvc_split_chain(T, N0, T1, S0, S, C0, C) :-
    T =.. [F|As],
    lvc_split_args(As, N0, As1, S0, S, C0, C),
    T1 =.. [F|As1].

lvc_split_args([A], N, [A1], S0, S, C0, C) :- !,
    (   nonvar(A), \+ atomic(A), A \= '$lvc_reg'(_)
    ->  (   lvc_chain_cut(M), N >= M
        ->  lvc_put_new(A, R, S0, S, C0, C),
            A1 = '$lvc_reg'(R)
        ;   lvc_split_chain(A, N, A1, S0, S, C0, C)
        )
    ;   A1 = A, S = S0, C0 = C
    ).
lvc_split_args([A|As], N0, [A|As1], S0, S, C0, C) :-
    (   nonvar(A), ( lvc_large(A) ; \+ atomic(A) ) -> N1 is N0 + 1 ; N1 = N0 ),
    lvc_split_args(As, N1, As1, S0, S, C0, C).

% Compound and boxed arguments that cannot follow in write mode are built
% first, each into a register of its own.
lvc_prebuild(T, T1, S0, S, C0, C) :-
    T =.. [F|As],
    lvc_prebuild_args(As, As1, S0, S, C0, C),
    T1 =.. [F|As1].

lvc_prebuild_args([], [], S, S, C, C).
lvc_prebuild_args([A], [A1], S0, S, C0, C) :- !,
    (   nonvar(A), \+ atomic(A), A \= '$lvc_reg'(_)
    ->  lvc_prebuild(A, A1, S0, S, C0, C)
    ;   A1 = A, S = S0, C0 = C
    ).
lvc_prebuild_args([A|As], [A1|As1], S0, S, C0, C) :-
    (   nonvar(A), ( lvc_large(A) ; \+ atomic(A) )
    ->  lvc_put_new(A, R, S0, S2, C0, C1),
        A1 = '$lvc_reg'(R)
    ;   A1 = A, S2 = S0, C1 = C0
    ),
    lvc_prebuild_args(As, As1, S2, S, C1, C).

lvc_put_unify_args([], S, S, C, C).
lvc_put_unify_args([A], S0, S, C0, C) :- nonvar(A), \+ atomic(A), A \= '$lvc_reg'(_), !,
    C0 = [ins(Op, Ops)|C1],
    lvc_chain_functor(A, Op, Ops),
    A =.. [_|As],
    lvc_put_unify_args(As, S0, S, C1, C).
lvc_put_unify_args([A], S, S, [ins('UNIFY_LARGE', [b(A)])|C], C) :- lvc_large(A), !.
lvc_put_unify_args([A|As], S0, S, C0, C) :-
    lvc_unify_simple(A, S0, S1, C0, C1),
    lvc_put_unify_args(As, S1, S, C1, C).

% A register holding Term, for an inline goal's operand.
lvc_reg_of(T, R, S0, S, C0, C) :- var(T), !,
    lvc_ventry(T, S0, v(_, Class, Loc, Seen, _, _, _)),
    (   Class == temp, Seen == true, Loc = x(R0)
    ->  R = R0, S = S0, C0 = C
    ;   lvc_fresh(R, S0, S1),
        lvc_put_term(T, R, S1, S, C0, C)
    ).
lvc_reg_of(T, R, S0, S, C0, C) :-
    lvc_fresh(R, S0, S1),
    lvc_put_term(T, R, S1, S, C0, C).

% ---------------------------------------------------------------------------
% Body

lvc_gen_items([], K, cx(_, Env, _, _, _, _), Pre, S0, S, C0, C) :- !,
    lvc_gen_preinit_if(K, Pre, S0, S, C0, C1),
    (   Env == true -> C1 = [ins('PROGRESS', [])|C] ; C1 = [ins('PROCEED', [])|C] ).
lvc_gen_items([getbarrier(V)|Is], K, Ctx, Pre, S0, S, C0, C) :- !,
    lvc_gen_getbarrier(V, S0, S1, C0, C1),
    lvc_gen_items(Is, K, Ctx, Pre, S1, S, C1, C).
lvc_gen_items(Is, 1, Ctx, Pre, S0, S, C0, C) :-
    Pre \== done, !,
    lvc_gen_preinit(Pre, S0, S1, C0, C1),
    lvc_gen_items(Is, 1, Ctx, done, S1, S, C1, C).
lvc_gen_items([call(T, As)|Is], K, Ctx, Pre, S0, S, C0, C) :- !,
    lvc_gen_call(T, As, Is, K, Ctx, S0, S1, C0, C1),
    K1 is K + 1,
    Ctx = cx(TempBase, Env, NCalls, [_|Sizes], Pre0, [_|Needs]),
    lvc_set_next(TempBase, S1, S2),
    (   Is == []
    ->  S = S2, C1 = C
    ;   Needs = [Need|_],
        lvc_segment_check(Need, Check),
        lvc_emit_check(Check, C1, C2),
        lvc_gen_items(Is, K1, cx(TempBase, Env, NCalls, Sizes, Pre0, Needs), Pre, S2, S, C2, C)
    ).
lvc_gen_items([I|Is], K, Ctx, Pre, S0, S, C0, C) :-
    lvc_gen_item(I, S0, S1, C0, C1),
    lvc_gen_items(Is, K, Ctx, Pre, S1, S, C1, C).

lvc_gen_preinit_if(1, Pre, S0, S, C0, C) :- Pre \== done, !, lvc_gen_preinit(Pre, S0, S, C0, C).
lvc_gen_preinit_if(_, _, S, S, C, C).

lvc_gen_preinit([], S, S, C, C).
lvc_gen_preinit([V|Vs], S0, S, [ins(Name, [x(R), y(Y)])|C1], C) :-
    lvc_ventry(V, S0, E),
    E = v(_, perm(Y, _), _, _, _, _, _),
    lvc_fresh(R, S0, S1),
    lvc_yvar_insn('PUT_Y_VARIABLE', E, Name, S1, S2),
    '$setarg'(3, E, none),
    '$setarg'(4, E, false),
    '$setarg'(5, E, false),
    '$setarg'(6, E, true),
    '$setarg'(7, E, false),
    lvc_gen_preinit(Vs, S2, S, C1, C).

% The barrier a CHOICE instruction stores is a small integer, the
% choicepoint's byte offset from the high end of the choice stack (the
% contract's rule cut_target): it stays valid when the choice stack moves and
% can be passed to internal predicates as an ordinary argument.
lvc_gen_getbarrier(V, S0, S, C0, C) :-
    lvc_ventry(V, S0, E),
    (   arg(2, E, perm(Y, _))
    ->  lvc_yvar_insn('CHOICE_Y', E, Name, S0, S1),
        C0 = [ins(Name, [y(Y)])|C],
        lvc_see(E, y(Y), true, false, S1, S)
    ;   lvc_fresh(R, S0, S1),
        C0 = [ins('CHOICE_X', [x(R)])|C],
        lvc_see(E, x(R), true, false, S1, S)
    ).

lvc_gen_call(T, As, Rest, K, cx(_, Env, _, [N|_], _, _), S0, S, C0, C) :-
    lvc_load_args(As, 0, K, S0, S, C0, C1),
    (   Rest == []
    ->  (   Env == true
        ->  C1 = [ins('LASTCALL', [w(0), p(T)])|C]
        ;   C1 = [ins('EXECUTE', [p(T)])|C]
        )
    ;   W is 16 + 8 * N,
        (   K =:= 1
        ->  lvc_allocated(S, A),
            ( A == true -> Op = 'FIRSTCALL' ; Op = 'INITCALL' )
        ;   Op = 'CALL'
        ),
        C1 = [ins(Op, [w(0), p(T), w(W)])|C]
    ).

% Loads X0.. with the arguments; a variable in a register about to be
% overwritten moves first when a later argument still needs it.
lvc_load_args([], _, _, S, S, C, C).
lvc_load_args([A|As], J, K, S0, S, C0, C) :-
    S0 = st(Tab, _, _),
    lvc_move_out(Tab, J, A, [A|As], S0, S1, C0, C1),
    lvc_put_term(A, J, S1, S2, C1, C2),
    J1 is J + 1,
    lvc_load_args(As, J1, K, S2, S, C2, C).

lvc_move_out([], _, _, _, S, S, C, C).
lvc_move_out([v(V, temp, x(Q), true, _, _, _)|_], J, A, Rest, S0, S, C0, C) :-
    Q =:= J, V \== A, lvc_occurs_in(V, Rest), !,
    lvc_fresh(R, S0, S1),
    C0 = [ins('GET_X_VARIABLE', [x(J), x(R)])|C],
    lvc_relocate(J, R, S1, S).
lvc_move_out([_|Es], J, A, Rest, S0, S, C0, C) :-
    lvc_move_out(Es, J, A, Rest, S0, S, C0, C).

lvc_relocate(J, R, S, S) :- S = st(T, _, _), lvc_relocate_list(T, J, R).
lvc_relocate_list([], _, _).
lvc_relocate_list([E|Es], J, R) :-
    (   E = v(_, temp, x(Q), _, _, _, _), Q =:= J -> '$setarg'(3, E, x(R)) ; true ),
    lvc_relocate_list(Es, J, R).


% Goals compiled in place.
lvc_gen_item(cut, S, S, [ins('CUTB', [])|C], C).
lvc_gen_item(fail, S, S, [ins('FAIL', [])|C], C).
lvc_gen_item(cutto(V), S, S, [I|C], C) :-
    lvc_ventry(V, S, v(_, _, Loc, _, _, _, _)),
    (   Loc = y(Y) -> I = ins('CUT_Y', [y(Y)]) ; Loc = x(R), I = ins('CUTB_X', [x(R)]) ).
lvc_gen_item(inline(G), S0, S, C0, C) :- lvc_gen_inline(G, S0, S, C0, C).

lvc_gen_inline(A = B, S0, S, C0, C) :- !, lvc_gen_unify(A, B, S0, S, C0, C).
lvc_gen_inline(X is E, S0, S, C0, C) :- !,
    lvc_gen_expr(E, S0, S1, C0, C1),
    lvc_gen_store(X, S1, S, C1, C).
lvc_gen_inline(G, S0, S, C0, C) :-
    G =.. [Op, A, B], lvc_arith_compare(Op, Insn), !,
    lvc_gen_compare(A, B, Insn, S0, S, C0, C).
lvc_gen_inline(G, S0, S, C0, C) :-
    G =.. [Op, A, B], lvc_term_compare(Op, Insn), !,
    lvc_reg_of(A, RA, S0, S1, C0, C1),
    lvc_reg_of(B, RB, S1, S, C1, [ins('COMPAREOP', [x(RA), x(RB)]), ins(Insn, [i(0), l(fail)])|C]).
lvc_gen_inline(G, S0, S, C0, C) :-
    G =.. [Op, A], lvc_type_test(Op, Insn), !,
    lvc_reg_of(A, R, S0, S, C0, [ins(Insn, [x(R), l(fail)])|C]).
lvc_gen_inline(G, S0, S, C0, C) :-
    G =.. [Op|As], lvc_builtin_insn(Op, Insn), !,
    lvc_regs_of(As, Rs, S0, S, C0, [ins(Insn, Xs)|C]),
    lvc_xs(Rs, Xs).

lvc_builtin_insn(functor, 'FUNCTOR').
lvc_builtin_insn(arg, 'ARG').
lvc_builtin_insn(=.., 'UNIV').
lvc_builtin_insn(compare, 'COMPARE').
lvc_builtin_insn(create_mutable, 'CREATE_MUTABLE').
lvc_builtin_insn(get_mutable, 'GET_MUTABLE').
lvc_builtin_insn(update_mutable, 'UPDATE_MUTABLE').

lvc_regs_of([], [], S, S, C, C).
lvc_regs_of([A|As], [R|Rs], S0, S, C0, C) :-
    lvc_reg_of(A, R, S0, S1, C0, C1),
    lvc_regs_of(As, Rs, S1, S, C1, C).

lvc_xs([], []).
lvc_xs([R|Rs], [x(R)|Xs]) :- lvc_xs(Rs, Xs).

lvc_unseen_var(V, S) :-
    var(V),
    lvc_ventry(V, S, v(_, _, _, false, _, _, _)).

% T holds a variable met here first that is used again: binding T to a
% void variable must still make it (_ = f(X), c(_), atom(X)).
lvc_makes_var(T, S) :-
    term_variables(T, Vs),
    lvc_some_made(Vs, S).

lvc_some_made([U|Us], S) :-
    (   lvc_ventry(U, S, v(_, Class, _, false, _, _, _)), Class \== void -> true
    ;   lvc_some_made(Us, S)
    ).

% A = B: a variable not yet met takes the other side's value, unless it
% occurs in it (X = f(X) makes a cyclic term, whose inner X is X itself);
% otherwise one side is unified with the register holding the other, as a
% head would be. A unification that may fail starts with an event check
% (CHECK_HEAP 0), so that the goals woken by the bindings of the goals
% before it run before it, as before any other goal.
lvc_gen_unify(A, B, S0, S, C0, C) :-
    lvc_unseen_var(A, S0), \+ lvc_occurs_in(A, B), !,
    lvc_bind_fresh(A, B, S0, S, C0, C).
lvc_gen_unify(A, B, S0, S, C0, C) :-
    lvc_unseen_var(B, S0), \+ lvc_occurs_in(B, A), !,
    lvc_bind_fresh(B, A, S0, S, C0, C).
lvc_gen_unify(A, B, S0, S, C0, C) :- nonvar(A), var(B), !, lvc_gen_unify(B, A, S0, S, C0, C).
lvc_gen_unify(A, B, S0, S, [ins('CHECK_HEAP', [i(0)])|C0], C) :-
    lvc_reg_of(A, R, S0, S1, C0, C1),
    lvc_get_term(B, R, S1, S, C1, C).

lvc_bind_fresh(V, T, S, S, C, C) :-
    lvc_ventry(V, S, v(_, void, _, _, _, _, _)),
    \+ lvc_makes_var(T, S), !.
lvc_bind_fresh(V, T, S0, S, C0, C) :-
    lvc_reg_of(T, R, S0, S01, C0, C01),
    lvc_globalise(T, R, S01, S1, C01, C1),
    (   var(T) -> lvc_ventry(T, S1, v(_, _, _, _, G0, _, _)), ( G0 == true -> G = true ; G = false )
    ;   G = true
    ),
    lvc_ventry(V, S1, E),
    (   arg(2, E, perm(Y, _))
    ->  lvc_yvar_insn('GET_Y_VARIABLE', E, Name, S1, S2),
        C1 = [ins(Name, [x(R), y(Y)])|C],
        lvc_see(E, y(Y), false, false, S2, S)
    ;   C1 = C,
        lvc_see(E, x(R), G, false, S1, S)
    ).

% A variable just made in this frame and loaded into register R moves to the
% heap, so that the variable taking its value holds no reference into the
% frame.
lvc_globalise(T, R, S, S, C0, C) :-
    var(T), lvc_ventry(T, S, E), E = v(_, perm(Y, _), _, true, _, _, true), !,
    C0 = [ins('PUT_Y_UNSAFE_VALUE', [x(R), y(Y)])|C],
    '$setarg'(7, E, false).
lvc_globalise(_, _, S, S, C, C).

% ---------------------------------------------------------------------------
% Arithmetic

lvc_monop(-, 'MONOP_MINUS').
lvc_monop(integer, 'MONOP_INTEGER').
lvc_monop(float, 'MONOP_FLOAT').
lvc_monop(\, 'MONOP_COMPLEMENT').
lvc_monop(sin, 'MONOP_SIN').
lvc_monop(cos, 'MONOP_COS').
lvc_monop(tan, 'MONOP_TAN').
lvc_monop(cot, 'MONOP_COT').
lvc_monop(sinh, 'MONOP_SINH').
lvc_monop(cosh, 'MONOP_COSH').
lvc_monop(tanh, 'MONOP_TANH').
lvc_monop(coth, 'MONOP_COTH').
lvc_monop(asin, 'MONOP_ASIN').
lvc_monop(acos, 'MONOP_ACOS').
lvc_monop(atan, 'MONOP_ATAN').
lvc_monop(acot, 'MONOP_ACOT').
lvc_monop(asinh, 'MONOP_ASINH').
lvc_monop(acosh, 'MONOP_ACOSH').
lvc_monop(atanh, 'MONOP_ATANH').
lvc_monop(acoth, 'MONOP_ACOTH').
lvc_monop(sqrt, 'MONOP_SQRT').
lvc_monop(log, 'MONOP_LOG').
lvc_monop(exp, 'MONOP_EXP').
lvc_monop(abs, 'MONOP_ABS').
lvc_monop(msb, 'MONOP_MSB').
lvc_monop(round, 'MONOP_ROUND').
lvc_monop(truncate, 'MONOP_TRUNCATE').
lvc_monop(floor, 'MONOP_FLOOR').
lvc_monop(ceiling, 'MONOP_CEILING').
lvc_monop(sign, 'MONOP_SIGN').
lvc_monop(float_integer_part, 'MONOP_FLOAT_INTEGER_PART').
lvc_monop(float_fractional_part, 'MONOP_FLOAT_FRACTIONAL_PART').

lvc_binop(+, 'BINOP_ADD').
lvc_binop(-, 'BINOP_SUBTRACT').
lvc_binop(*, 'BINOP_MULTIPLY').
lvc_binop(/, 'BINOP_DIVIDE').
lvc_binop(//, 'BINOP_IDIVIDE').
lvc_binop(mod, 'BINOP_MODULUS').
lvc_binop(rem, 'BINOP_REMAINDER').
lvc_binop(max, 'BINOP_MAXIMUM').
lvc_binop(min, 'BINOP_MINIMUM').
lvc_binop(xor, 'BINOP_XOR').
lvc_binop(/\, 'BINOP_AND').
lvc_binop(\/, 'BINOP_OR').
lvc_binop(<<, 'BINOP_LEFT_SHIFT').
lvc_binop(>>, 'BINOP_RIGHT_SHIFT').
lvc_binop(atan2, 'BINOP_ATAN2').
lvc_binop(atan, 'BINOP_ATAN2').
lvc_binop(acot2, 'BINOP_ACOT2').
lvc_binop(log, 'BINOP_LOG').
lvc_binop(exp, 'BINOP_EXP').
lvc_binop(**, 'BINOP_POWER').
lvc_binop(gcd, 'BINOP_GCD').
lvc_binop(^, 'BINOP_IPOWER').
lvc_binop(div, 'BINOP_FDIVIDE').

lvc_binop_imm(+, 'BINOP_ADD_IMM').
lvc_binop_imm(-, 'BINOP_SUBTRACT_IMM').
lvc_binop_imm(*, 'BINOP_MULTIPLY_IMM').
lvc_binop_imm(//, 'BINOP_IDIVIDE_IMM').
lvc_binop_imm(mod, 'BINOP_MODULUS_IMM').
lvc_binop_imm(rem, 'BINOP_REMAINDER_IMM').
lvc_binop_imm(xor, 'BINOP_XOR_IMM').
lvc_binop_imm(/\, 'BINOP_AND_IMM').
lvc_binop_imm(\/, 'BINOP_OR_IMM').
lvc_binop_imm(div, 'BINOP_FDIVIDE_IMM').

% Evaluable constants known at compile time.
lvc_arith_constant(pi, 3.141592653589793).
lvc_arith_constant(e, 2.718281828459045).

% lvc_gen_expr(+E, ...): E's value in the accumulator.
lvc_gen_expr(E, S0, S, C0, C) :- var(E), !,
    lvc_operand(E, 'FIRST', S0, S, C0, C).
lvc_gen_expr(E, S0, S, C0, C) :- number(E), !,
    lvc_operand(E, 'FIRST', S0, S, C0, C).
lvc_gen_expr(inf, S, S, [ins('ANOP_INF', [])|C], C) :- !.
lvc_gen_expr(nan, S, S, [ins('ANOP_NAN', [])|C], C) :- !.
lvc_gen_expr(E, S0, S, C0, C) :- atom(E), !,
    lvc_operand(E, 'FIRST', S0, S, C0, C).
lvc_gen_expr(+(A), S0, S, C0, C) :- !, lvc_gen_expr(A, S0, S, C0, C).
lvc_gen_expr(E, S0, S, C0, C) :-
    E =.. [F, A], lvc_monop(F, Op), !,
    lvc_gen_expr(A, S0, S, C0, [ins(Op, [])|C]).
lvc_gen_expr(E, S0, S, C0, C) :-
    E =.. [F, A, B], lvc_binop(F, Op), !,
    (   lvc_int64(B), lvc_binop_imm(F, OpI)
    ->  lvc_gen_expr(A, S0, S, C0, [ins(OpI, [i(B)])|C])
    ;   lvc_gen_two(A, B, S0, S, C0, [ins(Op, [])|C])
    ).
lvc_gen_expr(E, S0, S, C0, C) :-
    lvc_operand(E, 'FIRST', S0, S, C0, C).

% A in the accumulator and B in the second one.
lvc_gen_two(A, B, S0, S, C0, C) :- lvc_simple_operand(B), !,
    lvc_make_later(B, R, S0, S01, C0, C01),
    lvc_gen_expr(A, S01, S1, C01, C1),
    lvc_later(B, R, S1, S, C1, C).
lvc_gen_two(A, B, S0, S, C0, C) :- lvc_simple_operand(A), !,
    lvc_make_later(A, R, S0, S01, C0, C01),
    lvc_gen_expr(B, S01, S1, C01, C1),
    lvc_later(A, R, S1, S, C1, [ins('BINOP_SWAP', [])|C]).
lvc_gen_two(A, B, S0, S, C0, C) :-
    lvc_gen_expr(A, S0, S1, C0, C1),
    lvc_fresh(R, S1, S2),
    C1 = [ins('STORE_X_VARIABLE', [x(R)])|C2],
    lvc_gen_expr(B, S2, S, C2, [ins('LATER_X_VALUE', [x(R)]), ins('BINOP_SWAP', [])|C]).

% An operand loaded second that a load alone cannot read (a variable not
% met before, an atom that is no evaluable constant, as in a + (X // 9)) is
% made in register R before the expression starts: making it is an
% instruction of its own, which cannot come between the loads of an
% expression.
lvc_make_later(X, R, S0, S, C0, C) :- lvc_made_operand(X, S0), !,
    lvc_reg_of(X, R, S0, S, C0, C).
lvc_make_later(_, none, S, S, C, C).

lvc_made_operand(X, S) :- lvc_unseen_var(X, S), !.
lvc_made_operand(X, _) :- atom(X), \+ lvc_arith_constant(X, _).

lvc_later(X, none, S0, S, C0, C) :- !, lvc_operand(X, 'LATER', S0, S, C0, C).
lvc_later(_, R, S, S, [ins('LATER_X_VALUE', [x(R)])|C], C).

lvc_simple_operand(X) :- var(X), !.
lvc_simple_operand(X) :- number(X), !.
lvc_simple_operand(X) :- atom(X), X \== inf, X \== nan.

% A FIRST_ or LATER_ load of a number, a variable or any other term.
lvc_operand(E, Which, S, S, [ins(Name, [i(E)])|C], C) :- lvc_int64(E), !,
    lvc_operand_insn(Which, constant, Name).
lvc_operand(E, Which, S, S, [ins(Name, [b(E)])|C], C) :- number(E), !,
    lvc_operand_insn(Which, large, Name).
lvc_operand(E, Which, S, S, [ins(Name, [b(F)])|C], C) :- atom(E), lvc_arith_constant(E, F), !,
    lvc_operand_insn(Which, large, Name).
lvc_operand(E, Which, S, S, [ins(Name, [y(Y)])|C], C) :-
    var(E), lvc_ventry(E, S, v(_, perm(Y, _), _, true, _, _, _)), !,
    lvc_operand_insn(Which, y_value, Name).
lvc_operand(E, Which, S0, S, C0, C) :-
    lvc_reg_of(E, R, S0, S, C0, [ins(Name, [x(R)])|C]),
    lvc_operand_insn(Which, x_value, Name).

% The names of the loads, looked up rather than made with atom_concat/3
% (every operand of every arithmetic goal takes one).
lvc_operand_insn('FIRST', constant, 'FIRST_CONSTANT').
lvc_operand_insn('FIRST', large, 'FIRST_LARGE').
lvc_operand_insn('FIRST', y_value, 'FIRST_Y_VALUE').
lvc_operand_insn('FIRST', x_value, 'FIRST_X_VALUE').
lvc_operand_insn('LATER', constant, 'LATER_CONSTANT').
lvc_operand_insn('LATER', large, 'LATER_LARGE').
lvc_operand_insn('LATER', y_value, 'LATER_Y_VALUE').
lvc_operand_insn('LATER', x_value, 'LATER_X_VALUE').

lvc_gen_store(X, S0, S, C0, C) :- var(X), !,
    lvc_ventry(X, S0, E),
    E = v(_, Class, Loc, Seen, _, _, _),
    lvc_store_var(Class, Seen, Loc, E, S0, S, C0, C).
lvc_gen_store(X, S, S, [ins('STORE_CONSTANT', [i(X)])|C], C) :- lvc_int64(X), !.
lvc_gen_store(X, S, S, [ins('STORE_LARGE', [b(X)])|C], C) :- number(X), !.
lvc_gen_store(X, S0, S, C0, C) :-
    lvc_fresh(R, S0, S1),
    C0 = [ins('STORE_X_VARIABLE', [x(R)])|C1],
    lvc_get_term(X, R, S1, S, C1, C).

lvc_store_var(void, _, _, _, S0, S, [ins('STORE_X_VARIABLE', [x(R)])|C], C) :- lvc_fresh(R, S0, S).
lvc_store_var(temp, false, _, E, S0, S, [ins('STORE_X_VARIABLE', [x(R)])|C], C) :-
    lvc_fresh(R, S0, S1),
    lvc_see(E, x(R), true, false, S1, S).
lvc_store_var(temp, true, x(R), _, S, S, [ins('STORE_X_VALUE', [x(R)])|C], C).
lvc_store_var(perm(Y, _), false, _, E, S0, S, [ins(Name, [y(Y)])|C], C) :-
    lvc_yvar_insn('STORE_Y_VARIABLE', E, Name, S0, S1),
    lvc_see(E, y(Y), true, false, S1, S).
lvc_store_var(perm(Y, _), true, _, _, S, S, [ins('STORE_Y_VALUE', [y(Y)])|C], C).

lvc_gen_compare(A, B, Insn, S0, S, C0, C) :- lvc_int64(B), !,
    lvc_compare_imm(Insn, InsnI),
    lvc_gen_expr(A, S0, S, C0, [ins(InsnI, [i(B), l(fail)])|C]).
lvc_gen_compare(A, B, Insn, S0, S, C0, C) :-
    lvc_gen_two(A, B, S0, S, C0, [ins(Insn, [l(fail)])|C]).

% The comparisons with an integer on the right.
lvc_compare_imm('EQUAL_TO', 'EQUAL_TO_IMM').
lvc_compare_imm('NOT_EQUAL_TO', 'NOT_EQUAL_TO_IMM').
lvc_compare_imm('LESS_THAN', 'LESS_THAN_IMM').
lvc_compare_imm('NOT_LESS_THAN', 'NOT_LESS_THAN_IMM').
lvc_compare_imm('GREATER_THAN', 'GREATER_THAN_IMM').
lvc_compare_imm('NOT_GREATER_THAN', 'NOT_GREATER_THAN_IMM').
