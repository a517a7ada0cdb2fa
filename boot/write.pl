% Writing terms: write_term/2,3, write/1,2, writeq/1,2, print/1,2,
% write_canonical/1,2.
%
% The native side writes atomic pieces ($write/3 with the options term,
% $display_nonvar/2 plain); compound terms, operators, lists and curly
% terms are laid out here. Between two tokens a space is written when they
% would otherwise read back as one token (two letters or digits, two symbol
% characters, two quotes, a digit and a quote), after a prefix operator
% before an opening bracket, after a prefix - or + before a digit (which
% would make a negative number of it), and around operators made of
% letters. The classes of an atom's ends as written come from
% '$atom_spacing'/4, by the atom table's writing class, the one the native
% writer quotes by.
%
% An atom that is an operator is bracketed where it is the operand of an
% operator ((-) = (-), - (-)), and written bare as an argument, a list
% element or a term alone (f(;), [:-,-]), as the reader reads it. A
% prefix - before a term that starts with a number brackets it (- (1),
% - (1^2)), since - 1 reads as the number -1.
%
% A cyclic term is written in a finite form: @(Term, [_S1=Value, ...]),
% Term and the values with a variable _Si in the place of each cycle
% (@(_S1,[_S1=f(_S1)]) for X = f(X)); with max_depth the depth ends it.
%
% The options term: '$wopts'(Quoted, IgnoreOps, NumberVars, Portray,
% MaxDepth, VariableNames, VarTable, Charset, Float, OpStamp); the native writer
% reads the quoting switch (argument 1), the quoted charset (8) and the
% float format (9). VariableNames is the list of Name = Var of the
% variable_names/1 option, unbound when there is none.
%
% A variable is written _N, N taken from its address. The names of a
% term's variables are all taken at one time before it is written, into
% VarTable ('$var_table'/2), so that a collection during the write, which
% moves variables, cannot give two of them one name: the table is ordered
% by the variables' standard order, which a collection keeps.

:- module(prolog, [
    write_term/2, write_term/3, write/1, write/2, writeq/1, writeq/2, print/1, print/2,
    write_canonical/1, write_canonical/2
]).

write(T) :- current_output(S), '$write_top'(S, T, '$wopts'(false, false, true, false, 0, _, _, _, _, _), prolog:write(T)).
write(S, T) :- '$write_top'(S, T, '$wopts'(false, false, true, false, 0, _, _, _, _, _), prolog:write(S, T)).
writeq(T) :- current_output(S), '$write_top'(S, T, '$wopts'(true, false, true, false, 0, _, _, _, _, _), prolog:writeq(T)).
writeq(S, T) :- '$write_top'(S, T, '$wopts'(true, false, true, false, 0, _, _, _, _, _), prolog:writeq(S, T)).
print(T) :- current_output(S), '$write_top'(S, T, '$wopts'(true, false, true, true, 0, _, _, _, _, _), prolog:print(T)).
print(S, T) :- '$write_top'(S, T, '$wopts'(true, false, true, true, 0, _, _, _, _, _), prolog:print(S, T)).
write_canonical(T) :-
    current_output(S),
    '$write_top'(S, T, '$wopts'(true, true, false, false, 0, _, _, _, _, _), prolog:write_canonical(T)).
write_canonical(S, T) :-
    '$write_top'(S, T, '$wopts'(true, true, false, false, 0, _, _, _, _, _), prolog:write_canonical(S, T)).

write_term(T, Os) :-
    Ctx = prolog:write_term(T, Os),
    '$write_options'(Os, Ctx, 2, O),
    current_output(S),
    '$write_top'(S, T, O, Ctx).
write_term(S, T, Os) :-
    Ctx = prolog:write_term(S, T, Os),
    '$write_options'(Os, Ctx, 3, O),
    '$write_top'(S, T, O, Ctx).

% An atomic term alone needs no layout (no operator is bracketed at 1200).
% '$wr_native'/3 lays out natively what needs no Prolog code on the way (no
% portray hook, no max_depth, no cycle), as '$wr'/7 does; the rest is laid
% out here.
'$write_top'(S, T, O, Ctx) :-
    '$stream_arg'(S, output, text, Ctx, 1, A),
    (   atomic(T), arg(4, O, false) -> '$write'(A, T, O)
    ;   '$wr_ops'(O),
        (   '$wr_plain'(O, O1), '$wr_native'(A, T, O1) -> true
        ;   arg(5, O, 0), \+ '$acyclic'(T)
        ->  '$factorize'(T, [], F, Eqs),
            '$cycle_names'(Eqs, 1, Names),
            '$wopts_names'(O, Names, O1),
            '$wr_table'(@(F, Eqs), O1),
            '$wr'(@(F, Eqs), 1200, 1, O1, A, none, _)
        ;   ground(T) -> '$wr'(T, 1200, 1, O, A, none, _)
        ;   '$wr_table'(T, O),
            '$wr'(T, 1200, 1, O, A, none, _)
        )
    ).

% The options as the native layout takes them: portray(true) without a
% portray/1 of the user is no portray at all (no Prolog code runs during a
% native write, so none can define one on the way).
'$wr_plain'('$wopts'(Q, I, NV, P, D, VN, X, C, F, Ops), '$wopts'(Q, I, NV, P1, D, VN, X, C, F, Ops)) :-
    (   P == true, \+ '$predicate_property'(portray(_), _, _, user, _) -> P1 = false ; P1 = P ).

% The operators of a write: the native copy of the table, checked once at
% the start of the write, its stamp kept in the options (argument 10); the
% lookups below use the copy while it is the table's (op/3 during the
% write, from a portray hook, makes it out of date) and the table itself
% otherwise, for options without a stamp too.
'$wr_ops'(O) :-
    arg(10, O, Stamp),
    (   nonvar(Stamp) -> true
    ;   '$op_table_ready'(Stamp0) -> Stamp = Stamp0
    ;   true
    ).

'$wr_prefix_op'(O, F, P, Arg) :-
    (   arg(10, O, Stamp), '$op_native'(Stamp, F, 0, P0, Arg0, _) -> P0 > 0, P = P0, Arg = Arg0
    ;   '$prefix_op'(F, P, Arg)
    ).
'$wr_infix_op'(O, F, P, Left, Right) :-
    (   arg(10, O, Stamp), '$op_native'(Stamp, F, 1, P0, Left0, Right0)
    ->  P0 > 0, P = P0, Left = Left0, Right = Right0
    ;   '$infix_op'(F, P, Left, Right)
    ).
'$wr_postfix_op'(O, F, P, Left) :-
    (   arg(10, O, Stamp), '$op_native'(Stamp, F, 2, P0, Left0, _) -> P0 > 0, P = P0, Left = Left0
    ;   '$postfix_op'(F, P, Left)
    ).
'$wr_is_op'(O, A) :-
    (   arg(10, O, Stamp), '$op_native'(Stamp, A, 3, P, _, _) -> P > 0
    ;   '$is_op'(A)
    ).

% '$print_operand'(Stream, T, P, VN, Table): T as print/2 writes it, as the
% operand of an operator of priority P, its variables named by VN (a list
% of Name = Var, as variable_names/1 takes) and the others by Table when it
% is bound (a table of several terms written together), else by their own.
'$print_operand'(S, T, P, VN) :- '$print_operand'(S, T, P, VN, _).

'$print_operand'(S, T, P, VN, Table) :-
    '$stream_arg'(S, output, text, prolog:print(S, T), 1, A),
    O = '$wopts'(true, false, true, true, 0, VN, Table, _, _, _),
    '$wr_ops'(O),
    '$wr_table'(T, O),
    '$wr_operand'(T, P, 1, O, A, none, _).

% The options' variable table, for T unless they have one.
'$wr_table'(T, O) :-
    arg(7, O, Table),
    (   nonvar(Table) -> true ; '$var_table'(T, Table) ).

% '$var_table'(T, Table): the names of T's variables, taken at one time
% (by '$var_name_table'/2, natively), as a tree
% t(Var, Number, Smaller, Greater) ordered by the standard order of the
% variables, t for none; '$write_var'/3 looks a variable up in it.
'$var_table'(T, Table) :-
    '$term_variables_dfs'(T, Vs),
    '$var_name_table'(Vs, Table).

% The variables of the cycles named _S1, _S2, ... in turn.
'$cycle_names'([], _, []).
'$cycle_names'([V = _|Eqs], I, [Name = V|Ns]) :-
    number_codes(I, Ds), atom_codes(Name, [0'_, 0'S|Ds]),
    I1 is I + 1,
    '$cycle_names'(Eqs, I1, Ns).

% The options with the names added before those of variable_names/1.
'$wopts_names'('$wopts'(Q, I, NV, P, D, VN0, X, C, F, Ops), Names, '$wopts'(Q, I, NV, P, D, VN, X, C, F, Ops)) :-
    (   var(VN0) -> VN = Names ; append(Names, VN0, VN) ).

% '$factorize'(T, Named, F, Eqs): F is the cyclic term T with a variable in
% the place of each subterm that equals (==) one of its ancestors, and Eqs
% the list V = Value for those variables, Value written the same way; a
% subterm equal to one cut before is that one's variable. Named is a list
% of Value-Var: a subterm below the top that equals a Value becomes its Var
% (the top level's named variables). A subterm is compared with each of
% its first 32 ancestors and, further down, with those at the depths 32,
% 64, 128, ...: past the start of a cycle and its length, a path meets one
% of them again within that length, so the walk ends, and a cycle near the
% top is cut at its first repetition.
'$factorize'(T, Named, F, Eqs) :- '$cyc_walk'(T, 0, [], Named, F, Eqs, [], [], _).

'$cyc_walk'(T, D, As, Named, F, E0, E, Cut0, Cut) :-
    (   \+ compound(T) -> F = T, E0 = E, Cut = Cut0
    ;   D > 0, '$cyc_named'(Named, T, V) -> F = V, E0 = E, Cut = Cut0
    ;   '$cyc_ancestor'(As, T, V) -> F = V, E0 = E, Cut = Cut0
    ;   '$cyc_named'(Cut0, T, V) -> F = V, E0 = E, Cut = Cut0
    ;   D1 is D + 1,
        (   ( D < 32 ; D /\ (D - 1) =:= 0 ) -> As1 = [a(T, V1, U1)|As] ; As1 = As ),
        functor(T, Name, N), functor(F0, Name, N),
        '$cyc_args'(1, N, T, F0, D1, As1, Named, E0, E1, Cut0, Cut1),
        (   U1 == true -> F = V1, E1 = [V1 = F0|E], Cut = [T-V1|Cut1]
        ;   F = F0, E1 = E, Cut = Cut1
        )
    ).

'$cyc_args'(I, N, T, F, D, As, Named, E0, E, Cut0, Cut) :-
    (   I > N -> E0 = E, Cut = Cut0
    ;   arg(I, T, X), arg(I, F, Y),
        '$cyc_walk'(X, D, As, Named, Y, E0, E1, Cut0, Cut1),
        I1 is I + 1,
        '$cyc_args'(I1, N, T, F, D, As, Named, E1, E, Cut1, Cut)
    ).

% An ancestor equal to the term: its variable, which its value now needs.
'$cyc_ancestor'([a(A, V0, Used)|As], T, V) :-
    (   T == A -> V = V0, Used = true ; '$cyc_ancestor'(As, T, V) ).

'$cyc_named'([Value-Var|Named], T, V) :-
    (   T == Value -> V = Var ; '$cyc_named'(Named, T, V) ).

% The options of write_term/2,3; unset switches are false.
'$write_options'(Os, Ctx, ArgNo, O) :-
    '$list_skip'(Os, N, Tail),
    (   var(Tail) -> '$instantiation_error'(Ctx, ArgNo)
    ;   ( Tail \== [] ; N < 0 ) -> '$type_error'(list, Os, Ctx, ArgNo)
    ;   true
    ),
    O = '$wopts'(Q, I, NV, P, D, _, _, _, _, _),
    '$write_options_'(Os, Ctx, ArgNo, O),
    '$default_false'(Q), '$default_false'(I), '$default_false'(NV), '$default_false'(P),
    (   var(D) -> D = 0 ; true ).

'$default_false'(X) :- ( var(X) -> X = false ; true ).

'$write_options_'([], _, _, _).
'$write_options_'([Opt|Os], Ctx, ArgNo, O) :-
    (   var(Opt) -> '$instantiation_error'(Ctx, ArgNo)
    ;   Opt = variable_names(VN), \+ '$variable_names'(VN, Ctx, ArgNo)
    ->  '$domain_error'(write_option, Opt, Ctx, ArgNo)
    ;   '$write_option'(Opt, O) -> true
    ;   '$domain_error'(write_option, Opt, Ctx, ArgNo)
    ),
    '$write_options_'(Os, Ctx, ArgNo, O).

'$write_option'(quoted(B), O) :- '$bool'(B), '$set_once'(1, O, B).
'$write_option'(ignore_ops(B), O) :- '$bool'(B), '$set_once'(2, O, B).
'$write_option'(numbervars(B), O) :- '$bool'(B), '$set_once'(3, O, B).
'$write_option'(portray(B), O) :- '$bool'(B), '$set_once'(4, O, B).
'$write_option'(max_depth(D), O) :- integer(D), D >= 0, '$set_once'(5, O, D).
'$write_option'(variable_names(VN), O) :- '$set_once'(6, O, VN).

'$bool'(B) :- nonvar(B), ( B == true ; B == false ), !.

% A list of Name = Term, each Name an atom; fails for another term, raises
% the instantiation error for a partial list or an unbound element or name.
'$variable_names'(VN, Ctx, ArgNo) :-
    (   var(VN) -> '$instantiation_error'(Ctx, ArgNo)
    ;   VN == [] -> true
    ;   VN = [E|Es],
        (   var(E) -> '$instantiation_error'(Ctx, ArgNo)
        ;   E = (Name = _),
            (   var(Name) -> '$instantiation_error'(Ctx, ArgNo)
            ;   atom(Name)
            )
        ),
        '$variable_names'(Es, Ctx, ArgNo)
    ).

% The first occurrence of an option holds.
'$set_once'(I, O, V) :- arg(I, O, X), ( var(X) -> X = V ; true ).

% '$wr'(Term, Priority, Depth, Options, Stream, Last0, Last): Last is the
% class of the last token written (none, alnum, digit, symbol, quote,
% punct, or prefix(Class) after a prefix operator).
'$wr'(T, _, _, O, S, L0, L) :-
    var(T), !,
    (   arg(6, O, VN), nonvar(VN), '$var_given_name'(VN, T, Name)
    ->  '$atom_spacing'(Name, false, First, L),
        '$wr_space'(L0, First, S),
        '$display_nonvar'(S, Name)
    ;   '$wr_space'(L0, alnum, S),
        '$write_var'(S, T, O),
        L = alnum
    ).
'$wr'(_, _, D, O, S, L0, L) :-
    arg(5, O, Max), Max > 0, D > Max, !,
    '$wr_token'('...', symbol, symbol, S, L0, L).
'$wr'(T, _, _, O, S, _, L) :-
    arg(4, O, true), '$portray'(T), !,
    L = punct.
'$wr'(T, _, _, O, S, L0, L) :-
    number(T), !,
    % A negative number (or a float special) starts with a sign.
    '$atomic_mode'(T, Sign, _),
    (   Sign =:= 4 -> C = symbol ; C = digit ),
    '$wr_space'(L0, C, S), '$write'(S, T, O), L = digit.
'$wr'(T, _, _, O, S, L0, L) :-
    atom(T), !,
    '$wr_name'(T, O, S, L0, L).
'$wr'(T, _, _, O, S, L0, L) :-
    arg(3, O, true), T = '$VAR'(N), '$var_name'(N, Name), !,
    '$wr_space'(L0, alnum, S),
    '$display_nonvar'(S, Name), L = alnum.
'$wr'([H|T], _, D, O, S, L0, L) :- !,
    '$wr_punct'('[', S, L0, L1),
    '$wr'(H, 999, D, O, S, L1, L2),
    '$wr_tail'(T, 2, D, O, S, L2, L3),
    '$wr_punct'(']', S, L3, L).
'$wr'({}(X), _, D, O, S, L0, L) :-
    arg(2, O, false), !,
    D1 is D + 1,
    '$wr_punct'('{', S, L0, L1),
    '$wr'(X, 1200, D1, O, S, L1, L2),
    '$wr_punct'('}', S, L2, L).
'$wr'(T, Prec, D, O, S, L0, L) :-
    arg(2, O, false), '$wr_op'(T, Prec, D, O, S, L0, L), !.
'$wr'(T, _, D, O, S, L0, L) :-
    functor(T, F, N),
    '$wr_name'(F, O, S, L0, _),
    '$display_nonvar'(S, '('),
    D1 is D + 1,
    '$wr_args'(1, N, T, D1, O, S, punct, L1),
    '$wr_punct'(')', S, L1, L).

'$wr_args'(I, N, T, D, O, S, L0, L) :-
    arg(I, T, A),
    '$wr'(A, 999, D, O, S, L0, L1),
    (   I < N
    ->  '$wr_punct'(',', S, L1, L2),
        I1 is I + 1,
        '$wr_args'(I1, N, T, D, O, S, L2, L)
    ;   L = L1
    ).

% The rest of a list, element K; a deep list ends in |... past the depth.
'$wr_tail'(T, _, _, _, _, L, L) :- T == [], !.
'$wr_tail'(T, K, D, O, S, L0, L) :-
    nonvar(T), T = [H|R], !,
    (   arg(5, O, Max), Max > 0, K >= Max
    ->  '$wr_token'('|...', punct, symbol, S, L0, L)
    ;   '$wr_punct'(',', S, L0, L1),
        '$wr'(H, 999, D, O, S, L1, L2),
        K1 is K + 1,
        '$wr_tail'(R, K1, D, O, S, L2, L)
    ).
'$wr_tail'(T, _, D, O, S, L0, L) :-
    '$wr_punct'('|', S, L0, L1),
    '$wr'(T, 999, D, O, S, L1, L).

% Operator terms; fails for a term that is none. The infix operators ','
% and '|' are written as the bare characters; an operator made of letters
% gets a blank on each side.
'$wr_op'(T, Prec, D, O, S, L0, L) :-
    functor(T, F, 2),
    '$wr_infix_op'(O, F, P, LP, RP), !,
    arg(1, T, X), arg(2, T, Y),
    D1 is D + 1,
    '$wr_bracket'(P, Prec, S, L0, L1, Inner),
    '$wr_open_max'(right, X, P, LP, O, XP),
    '$wr_open_max'(left, Y, P, RP, O, YP),
    '$wr_operand'(X, XP, D1, O, S, L1, L2),
    (   ( F == (',') ; F == ('|') )
    ->  '$wr_punct'(F, S, L2, L3)
    ;   arg(1, O, Q), '$atom_spacing'(F, Q, alnum, _)
    ->  '$display_nonvar'(S, ' '), '$write'(S, F, O), '$display_nonvar'(S, ' '), L3 = none
    ;   '$wr_name'(F, O, S, L2, L3)
    ),
    '$wr_operand'(Y, YP, D1, O, S, L3, L4),
    '$wr_unbracket'(Inner, S, L4, L).
'$wr_op'(T, Prec, D, O, S, L0, L) :-
    functor(T, F, 1),
    '$wr_prefix_op'(O, F, P, AP), !,
    arg(1, T, X),
    D1 is D + 1,
    '$wr_bracket'(P, Prec, S, L0, L1, Inner),
    '$wr_name'(F, O, S, L1, C),
    % After a prefix - or +, a digit would make a signed number.
    (   ( F == (-) ; F == (+) ) -> L2 = prefix(sign) ; L2 = prefix(C) ),
    (   F == (-), '$wr_number_first'(X, AP, O)
    ->  '$wr_open'(S, L2), '$wr'(X, 1200, D1, O, S, punct, _), '$wr_close'(S, L3)
    ;   '$wr_open_max'(left, X, P, AP, O, XP),
        '$wr_operand'(X, XP, D1, O, S, L2, L3)
    ),
    '$wr_unbracket'(Inner, S, L3, L).
'$wr_op'(T, Prec, D, O, S, L0, L) :-
    functor(T, F, 1),
    '$wr_postfix_op'(O, F, P, AP), !,
    arg(1, T, X),
    D1 is D + 1,
    '$wr_bracket'(P, Prec, S, L0, L1, Inner),
    '$wr_open_max'(right, X, P, AP, O, XP),
    '$wr_operand'(X, XP, D1, O, S, L1, L2),
    '$wr_name'(F, O, S, L2, L3),
    '$wr_unbracket'(Inner, S, L3, L).

% An operand of an operator (of priority P at most): an atom that is an
% operator is bracketed, so that it cannot be read as the operator of the
% term around it.
'$wr_operand'(X, P, D, O, S, L0, L) :-
    (   atom(X), '$wr_is_op'(O, X)
    ->  '$wr_open'(S, L0), '$wr_name'(X, O, S, punct, _), '$wr_close'(S, L)
    ;   '$wr'(X, P, D, O, S, L0, L)
    ).

% '$wr_open_max'(Side, X, P, Max0, O, Max): the priority X may have as an
% operand, on the Side (left or right) of an operator of priority P, to be
% written bare. An operator term open towards that operator (a prefix or
% infix operator's last operand on the right, a postfix or infix
% operator's first operand on the left) whose own operand there may be of
% priority P could take that operator in as part of its operand when read
% back: yf(fy(1)) is (fy 1)yf, fy 1 yf being fy(yf(1)) too. Such a term
% is bracketed (Max 0); it can only be of priority P itself.
'$wr_open_max'(Side, X, P, Max0, O, Max) :-
    (   '$wr_open_towards'(Side, X, O, A), A >= P -> Max = 0 ; Max = Max0 ).

% The priority the operand on that side of X's operator may have, for an
% operator term X written without brackets of its own there.
'$wr_open_towards'(Side, X, O, A) :-
    compound(X), arg(2, O, false), X \= [_|_], X \= {}(_),
    \+ ( arg(3, O, true), X = '$VAR'(N), integer(N), N >= 0 ),
    functor(X, F, N),
    (   N =:= 2, '$wr_infix_op'(O, F, _, LA, RA) -> ( Side == left -> A = LA ; A = RA )
    ;   N =:= 1, '$wr_prefix_op'(O, F, _, PA)
    ->  Side == right, arg(1, X, Y),
        \+ ( F == (-), '$wr_number_first'(Y, PA, O) ),
        \+ ( atom(Y), '$wr_is_op'(O, Y) ),
        A = PA
    ;   N =:= 1, '$wr_postfix_op'(O, F, _, A) -> Side == left
    ).

% Does the term, written at priority P, start with a number that is not
% negative? (Its first token, for a term of operators that needs no
% brackets there.)
'$wr_number_first'(X, P, O) :-
    (   number(X) -> '$atomic_mode'(X, Sign, _), Sign =\= 4
    ;   compound(X), arg(2, O, false), X \= [_|_], X \= {}(_),
        \+ ( arg(3, O, true), X = '$VAR'(N), integer(N) ),
        functor(X, F, A),
        (   A =:= 2, '$wr_infix_op'(O, F, OP, LP, _) -> true
        ;   A =:= 1, \+ '$wr_prefix_op'(O, F, _, _), '$wr_postfix_op'(O, F, OP, LP)
        ),
        OP =< P,
        arg(1, X, Y),
        '$wr_number_first'(Y, LP, O)
    ).

'$wr_bracket'(P, Prec, S, L0, L, Inner) :-
    (   P > Prec -> '$wr_open'(S, L0), L = punct, Inner = true
    ;   L = L0, Inner = false
    ).
'$wr_unbracket'(true, S, _, L) :- '$wr_close'(S, L).
'$wr_unbracket'(false, _, L, L).

'$wr_open'(S, L0) :- '$wr_token'('(', open, punct, S, L0, _).
'$wr_close'(S, L) :- '$display_nonvar'(S, ')'), L = punct.

% An atom as a name: its first and last classes decide the spacing
% ('$wr_atom'/5 glues natively as '$glue'/2 does).
'$wr_name'(A, O, S, L0, L) :-
    '$wr_atom'(S, A, O, L0, L).

'$wr_token'(Text, First, Last, S, L0, L) :-
    '$wr_space'(L0, First, S),
    '$display_nonvar'(S, Text),
    L = Last.

% A token that starts with punctuation (a comma, a bracket but the opening
% one, a bar) never glues to the one before it: no blank.
'$wr_punct'(Text, S, _, punct) :-
    '$display_nonvar'(S, Text).

'$wr_space'(L0, First, S) :-
    (   '$glue'(L0, First) -> '$display_nonvar'(S, ' ') ; true ).

% '$glue'(Last, First): the two tokens would read back as one (or a
% prefix operator and a bracket as a compound term), so a blank goes
% between them. A digit before a quote would start a character code (0'c).
% '$wr_atom'/5 follows the same table natively.
'$glue'(prefix(_), open).
'$glue'(prefix(C), F) :- '$glue'(C, F).
'$glue'(sign, digit).
'$glue'(sign, symbol).
'$glue'(alnum, alnum).
'$glue'(alnum, digit).
'$glue'(digit, alnum).
'$glue'(digit, digit).
'$glue'(digit, quote).
'$glue'(symbol, symbol).
'$glue'(quote, quote).
'$glue'(digit, open).

% '$VAR'(N), N an integer from 0: a capital letter, then N // 26 when
% above 0. Any other '$VAR' term is written as it is.
'$var_name'(N, Name) :-
    integer(N), N >= 0,
    L is 0'A + N mod 26, K is N // 26,
    (   K =:= 0 -> atom_codes(Name, [L])
    ;   number_codes(K, Ks), atom_codes(Name, [L|Ks])
    ).

% The name variable_names/1 gives the variable: the first Name = V with V
% the variable itself.
'$var_given_name'([Name = V|VN], X, N) :-
    (   V == X -> N = Name ; '$var_given_name'(VN, X, N) ).

% portray/1 of the user, when defined.
'$portray'(T) :-
    '$predicate_property'(portray(_), _, _, user, _),
    catch(user:portray(T), _, fail), !.
