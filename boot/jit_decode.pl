% Reading compiled code back as instruction terms, for the native compiler.
%
% '$jit_decode'(+Address, +Words, -Insns): Words are the 32-bit words of a
% clause's code at Address (as '$jit_code_words'/2 gives them); Insns is
% one Offset-Insn per instruction, Offset counted in words from Address.
% Fails on words that are no instruction of the table (instructions.pl) or
% not laid out as the compiler lays them out.
%
% Insn is the instruction's name, or its name applied to its operands in
% storage order (the alignment word of a Q form left out):
%   X x(N)      Y y(K)      S the environment size in slots    N an integer
%   C c(Word)   F f(Word)   P p(Record)   A a(Address)   L l(Address)
%   I the signed integer    B box([Header|ValueWords]), 64-bit words
%   R a list of x(N)=Src, Src y(K), variable(y(K)), y_unsafe(K) or void
%   G a list of y(K)=x(N)
% NOP is 'NOP'(Count, SkippedWords): Count words from its operand word on,
% the words after the operand word skipped. An internal entry header is
% 'ENTER_INTERNAL'(Arity, FrameSize, Kontinue, FirstEntry, Unused, Entries),
% Entries one entry(Link, Code, RetryEnd, ChoicepointBytes, TryWord) per
% clause entry behind it ([] for a single clause).

'$jit_decode'(Address, Words, Insns) :-
    integer(Address),
    '$jit_decode'(Words, Address, 0, Insns).

'$jit_decode'([], _, _, []).
'$jit_decode'([W|Ws], Address, Off, [Off-Insn|Insns]) :-
    '$jit_decode_one'(W, Ws, Address, Off, Insn, Rest, Size),
    Off1 is Off + Size,
    '$jit_decode'(Rest, Address, Off1, Insns).

'$jit_decode_one'(3, Ws, Address, Off, 'ENTER_INTERNAL'(Arity, Frame, Kont, First, Unused, Entries), Rest, Size) :- !,
    Ws = [Arity, Frame, Kont, F0, F1, U0, U1|Ws1],
    '$jit_word64'(F0, F1, First),
    '$jit_word64'(U0, U1, Unused),
    (   First =:= Address + 4 * (Off + 8)
    ->  Entries = [], Rest = Ws1, Size = 8
    ;   '$jit_decode_entries'(Ws1, Entries, Rest, 0, N),
        Size is 8 + 8 * N
    ).
'$jit_decode_one'(Op, Ws, _, _, Insn, Rest, Size) :-
    integer(Op), Op >= 0, Op /\ 1 =:= 0,
    N is Op >> 1,
    instruction(N, Name, Format, _),
    '$jit_decode_format'(Format, Name, Ws, Insn, Rest),
    '$jit_length'(Ws, Rest, 1, Size).

'$jit_decode_entries'(Ws, [entry(Link, Code, End, Cp, Try)|Es], Rest, N0, N) :-
    Ws = [L0, L1, C0, C1, E0, E1, Cp, Try|Ws1],
    '$jit_word64'(L0, L1, Link),
    '$jit_word64'(C0, C1, Code),
    '$jit_word64'(E0, E1, End),
    N1 is N0 + 1,
    (   Link =:= 0
    ->  Es = [], Rest = Ws1, N = N1
    ;   '$jit_decode_entries'(Ws1, Es, Rest, N1, N)
    ).

'$jit_decode_format'(72, 'NOP', [Count|Ws], 'NOP'(Count, Skipped), Rest) :- !,
    Count >= 1,
    Skip is Count - 1,
    '$jit_take'(Skip, Ws, Skipped, Rest).
'$jit_decode_format'(119, _, _, _, _) :- !, fail.    % native code patched in
'$jit_decode_format'(Format, Name, Ws, Insn, Rest) :-
    format_operands(Format, Letters),
    atom_codes(Letters, Kinds),
    '$jit_decode_operands'(Kinds, Ws, Ops, Rest),
    (   Ops == [] -> Insn = Name ; Insn =.. [Name|Ops] ).

'$jit_decode_operands'([], Ws, [], Ws).
'$jit_decode_operands'([0'p|Ks], [0|Ws], Ops, Rest) :- !,
    '$jit_decode_operands'(Ks, Ws, Ops, Rest).
'$jit_decode_operands'([K|Ks], Ws, [Op|Ops], Rest) :-
    '$jit_decode_operand'(K, Ws, Op, Ws1),
    '$jit_decode_operands'(Ks, Ws1, Ops, Rest).

'$jit_decode_operand'(0'X, [W|Ws], x(N), Ws) :- '$jit_slot'(W, 320, N).
'$jit_decode_operand'(0'Y, [W|Ws], y(K), Ws) :- '$jit_slot'(W, 16, K).
'$jit_decode_operand'(0'S, [W|Ws], K, Ws) :- '$jit_slot'(W, 16, K).
'$jit_decode_operand'(0'N, [W|Ws], W, Ws).
'$jit_decode_operand'(0'C, [W0, W1|Ws], c(V), Ws) :- '$jit_word64'(W0, W1, V).
'$jit_decode_operand'(0'F, [W0, W1|Ws], f(V), Ws) :- '$jit_word64'(W0, W1, V).
'$jit_decode_operand'(0'P, [W0, W1|Ws], p(V), Ws) :- '$jit_word64'(W0, W1, V).
'$jit_decode_operand'(0'A, [W0, W1|Ws], a(V), Ws) :- '$jit_word64'(W0, W1, V).
'$jit_decode_operand'(0'L, [W0, W1|Ws], l(V), Ws) :- '$jit_word64'(W0, W1, V).
'$jit_decode_operand'(0'I, [W0, W1|Ws], V, Ws) :-
    '$jit_word64'(W0, W1, U),
    '$jit_signed64'(U, V).
'$jit_decode_operand'(0'B, [W0, W1|Ws], box([H|Vs]), Rest) :-
    '$jit_word64'(W0, W1, H),
    '$jit_signed64'(H, S),
    Cells is -(S >> 4),         % header and value words
    Cells >= 2,
    Values is Cells - 1,
    '$jit_take64'(Values, Ws, Vs, Rest).
'$jit_decode_operand'(0'R, [W|Ws], Loads, Rest) :-
    First is W /\ 255,
    Count is W >> 8,
    ( Count =:= 0 -> First =:= 0 ; true ),
    '$jit_take'(Count, Ws, Es, Rest),
    '$jit_decode_loads'(Es, First, Loads).
'$jit_decode_operand'(0'G, [Count|Ws], Saves, Rest) :-
    '$jit_decode_saves'(Count, Ws, Saves, Rest).

'$jit_decode_loads'([], _, []).
'$jit_decode_loads'([E|Es], N, [x(N)=Src|Ls]) :-
    '$jit_load_source'(E, Src),
    N1 is N + 1,
    '$jit_decode_loads'(Es, N1, Ls).

'$jit_load_source'(3, void) :- !.
'$jit_load_source'(E, Src) :-
    Tag is E /\ 3,
    Tag < 3,
    '$jit_slot'(E - Tag, 16, K),
    '$jit_load_tag'(Tag, K, Src).

'$jit_load_tag'(0, K, y(K)).
'$jit_load_tag'(1, K, variable(y(K))).
'$jit_load_tag'(2, K, y_unsafe(K)).

'$jit_decode_saves'(0, Ws, [], Ws) :- !.
'$jit_decode_saves'(Count, [X, Y|Ws], [y(K)=x(N)|Ss], Rest) :-
    Count > 0,
    '$jit_slot'(X, 320, N),
    '$jit_slot'(Y, 16, K),
    Count1 is Count - 1,
    '$jit_decode_saves'(Count1, Ws, Ss, Rest).

% A register or slot operand: Base + 8 x N.
'$jit_slot'(W, Base, N) :-
    V is W,
    V >= Base, (V - Base) mod 8 =:= 0,
    N is (V - Base) // 8.

'$jit_word64'(Lo, Hi, V) :-
    integer(Lo), integer(Hi),
    V is Lo \/ (Hi << 32).

'$jit_signed64'(U, V) :-
    (   U >= 1 << 63 -> V is U - (1 << 64) ; V = U ).

'$jit_take'(0, Ws, [], Ws) :- !.
'$jit_take'(N, [W|Ws], [W|Ts], Rest) :-
    N > 0,
    N1 is N - 1,
    '$jit_take'(N1, Ws, Ts, Rest).

'$jit_take64'(0, Ws, [], Ws) :- !.
'$jit_take64'(N, [W0, W1|Ws], [V|Vs], Rest) :-
    N > 0,
    '$jit_word64'(W0, W1, V),
    N1 is N - 1,
    '$jit_take64'(N1, Ws, Vs, Rest).

% The words between two suffixes of a list.
'$jit_length'(Ws, Rest, N0, N) :-
    (   Ws == Rest -> N = N0
    ;   Ws = [_|Ws1], N1 is N0 + 1, '$jit_length'(Ws1, Rest, N1, N)
    ).
