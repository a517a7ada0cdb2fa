% The reader: read_term/2,3, read/1,2, char_conversion/2,
% current_char_conversion/2 and read_from_string_helper/3, over the native
% tokenizer: '$read_tokens'/5 reads the tokens of a clause.
%
% A clause is read in two steps. First its tokens are read up to the end
% token (or the end of the file); a lexical fault is remembered and reading
% goes on, so that after any error the next read starts after the clause.
% Then the token list is parsed by operator precedence, without
% backtracking; the place where the parse fails records what it expected.
% The native parser parses first, over the tokens as the tokenizer keeps
% them ('$read_tokens_parsed'/7, which builds no token list then); it
% follows '$parse'/2 below step for step and fails where it would find a
% fault, or on the rare clauses it leaves to it: then the token list is
% made and '$parse'/2 parses the clause again and reports the fault.
%
% A syntax error is
%     error(syntax_error(What), syntax_error(Goal, ArgNo, What, Line))
% What says what was wrong or expected (operator_expected,
% expected([',', ')']), illegal_number, ...), Line is the line of the
% token where the fault was found. Messages show the place from the
% context's further arguments, Column and Text:
%     syntax_error(Goal, ArgNo, What, Line, Column, Text)
% Column is the column of that token (from 1) and Text is
% text(Before, After), the line of the fault as it was written, cut at the
% token: 'X = f(a ' and 'b).', each part cut to a few dozen characters
% ("..." where cut). The syntax_errors option (or flag)
% decides what happens: error raises it, fail prints it and fails, quiet
% fails, dec10 prints it and reads the next term. A compound term of more
% than 255 arguments is no syntax error but one a term cannot hold:
%     error(representation_error(max_arity),
%           representation_error(Goal, ArgNo, max_arity, Name/Arity))
% and the next read, as after a syntax error, starts after the clause.

:- module(prolog, [
    read_term/2, read_term/3, read/1, read/2, char_conversion/2, current_char_conversion/2
]).

read(T) :-
    '$input'(S, S),
    '$read_plain'(S, T, prolog:read(T), 0).
read(S, T) :-
    '$read_plain'(S, T, prolog:read(S, T), 1).
read_term(T, Opts) :-
    '$input'(S, S),
    '$read_term'(S, T, Opts, prolog:read_term(T, Opts), 0).
read_term(S, T, Opts) :-
    '$read_term'(S, T, Opts, prolog:read_term(S, T, Opts), 1).

% '$read_term'(Stream, Term, Options, Ctx, StreamArg): StreamArg is the
% argument number of the stream in Ctx, 0 for the current input.
'$read_term'(S, T, Opts, Ctx, SArg) :-
    ( SArg > 0 -> OArg is SArg + 2 ; OArg = 2 ),
    '$read_options'(Opts, Ctx, OArg, o(Vars, Names, Singles, Mode0, Lines, EofEnds)),
    ( var(Mode0) -> '$syntax'(Mode, Mode) ; Mode = Mode0 ),
    ( var(EofEnds) -> End = end ; End = eof_ends ),
    (   SArg > 0 -> '$stream_arg'(S, input, text, Ctx, SArg, A) ; A = S ),
    '$input'(Old, A),
    (   var(Lines) -> Tree = none ; true ),
    catch(prolog:'$read_clause'(Mode, End, Ctx, SArg, T0, Dict, Tree), Ball, true),
    '$input'(_, Old),
    (   var(Ball) -> true ; throw(Ball) ),
    '$read_results'(Dict, T0, Vars, Names, Singles),
    (   var(Lines) -> true ; '$option_unify'(Lines, Tree) ),
    T = T0.

% The read of a source file's clause by the loader, as read_term(S, T,
% [singletons(Singles), syntax_errors(error), '$lines'(Tree)]) reads it
% (the same context in its errors), without taking the options apart.
'$read_source_term'(S, T, Singles, Tree) :-
    Ctx = prolog:read_term(S, T, [singletons(Singles), syntax_errors(error), '$lines'(Tree)]),
    '$stream_arg'(S, input, text, Ctx, 1, A),
    '$input'(Old, A),
    catch(prolog:'$read_clause'(error, end, Ctx, 1, T0, Dict, Tree0), Ball, true),
    '$input'(_, Old),
    (   var(Ball) -> true ; throw(Ball) ),
    '$dict_singletons'(Dict, Singles),
    Tree = Tree0,
    T = T0.

% A read with no options (read/1,2): the mode of the flag syntax_errors,
% the term alone.
'$read_plain'(S, T, Ctx, SArg) :-
    '$syntax'(Mode, Mode),
    (   SArg > 0 -> '$stream_arg'(S, input, text, Ctx, SArg, A) ; A = S ),
    '$input'(Old, A),
    catch(prolog:'$read_clause'(Mode, end, Ctx, SArg, T0, _, none), Ball, true),
    '$input'(_, Old),
    (   var(Ball) -> true ; throw(Ball) ),
    T = T0.

% The options, checked all before reading: variables(V),
% variable_names(N), singletons(S), syntax_errors(E), for the compiler
% '$lines'(Tree), the lines of the term's parts: a line for an atomic term
% or a variable, [Line|ArgumentTrees] for a compound term, Line being the
% line of the part's first token ([] at the end of the file), and for texts
% handed in from C '$eof_ends'(true): the end of the text ends a term that
% has no end dot.
'$read_options'(Opts, Ctx, A, O) :-
    '$must_be_partial_list'(Opts, Ctx, A),
    '$read_option_list'(Opts, Ctx, A, O).

'$read_option_list'(L, Ctx, A, O) :-
    (   var(L) -> '$instantiation_error'(Ctx, A)
    ;   L == [] -> true
    ;   L = [X|Xs],
        (   var(X) -> '$instantiation_error'(Ctx, A)
        ;   '$read_option'(X, O) -> true
        ;   '$domain_error'(read_option, X, Ctx, A)
        ),
        '$read_option_list'(Xs, Ctx, A, O)
    ).

'$read_option'(variables(V), o(Vs, _, _, _, _, _)) :- '$option_value'(Vs, V).
'$read_option'(variable_names(V), o(_, Vs, _, _, _, _)) :- '$option_value'(Vs, V).
'$read_option'(singletons(V), o(_, _, Vs, _, _, _)) :- '$option_value'(Vs, V).
'$read_option'('$lines'(V), o(_, _, _, _, Vs, _)) :- '$option_value'(Vs, V).
'$read_option'(syntax_errors(E), o(_, _, _, M, _, _)) :-
    atom(E), '$syntax_mode'(E), ( var(M) -> M = E ; true ).
'$read_option'('$eof_ends'(true), o(_, _, _, _, _, true)).

% The arguments of an option, kept in an open list: an option given twice
% gets the value twice.
'$option_value'(Vs, V) :- ( var(Vs) -> Vs = [V|_] ; Vs = [_|R], '$option_value'(R, V) ).

'$syntax_mode'(error).
'$syntax_mode'(fail).
'$syntax_mode'(quiet).
'$syntax_mode'(dec10).

'$read_results'(Dict, T, Vars, Names, Singles) :-
    (   var(Vars) -> true ; term_variables(T, Vs), '$option_unify'(Vars, Vs) ),
    (   var(Names) -> true ; '$dict_names'(Dict, Ns), '$option_unify'(Names, Ns) ),
    (   var(Singles) -> true ; '$dict_singletons'(Dict, Ss), '$option_unify'(Singles, Ss) ).

'$option_unify'(L, X) :- ( var(L) -> true ; L = [V|Vs], V = X, '$option_unify'(Vs, X) ).

'$dict_names'([], []).
'$dict_names'([v(N, V, _)|D], [N = V|Ns]) :- '$dict_names'(D, Ns).

'$dict_singletons'([], []).
'$dict_singletons'([v(N, V, C)|D], Ss) :-
    (   C =:= 1 -> Ss = [N = V|Ss1] ; Ss = Ss1 ),
    '$dict_singletons'(D, Ss1).

% One term from the current input, with the dictionary of its named
% variables (v(Name, Var, Count) in the order of their first occurrence)
% and the lines of its parts; Tree given as none asks for no lines (the
% native parser then builds none). End is end, or eof_ends when the end of
% the input may stand for the end dot of a term.
'$read_clause'(Mode, End, Ctx, SArg, T, Dict, Tree) :-
    '$input'(S, S),
    '$read_first_char'(S, Ctx, SArg, C),
    (   End == end, '$op_table_ready' -> ( Tree == none -> Parse = none ; Parse = lines ) ; Parse = no ),
    '$read_clause_tokens'(C, Parse, Res, Toks0, Cols, Occs, Fault),
    (   Res = term(T0, Tree0, Dict0) -> T = T0, Dict = Dict0, '$tree_result'(Tree, Tree0)
    ;   '$read_parsed'(Mode, End, Ctx, SArg, T, Dict, Tree, Toks0, Cols, Occs, Fault)
    ).

% The clause of tokens that the native read did not parse: the end of the
% input standing for the end, a fault, the end of the file, or a clause
% left to '$parse'/2.
'$read_parsed'(Mode, End, Ctx, SArg, T, Dict, Tree, Toks0, Cols, Occs, Fault) :-
    (   End == eof_ends -> '$eof_as_end'(Toks0, Toks) ; Toks = Toks0 ),
    Src = src(Toks, Cols, Occs),
    (   Fault = fault(_, _, _) -> '$syntax_error'(Mode, Ctx, SArg, Fault, Src, T, Dict, Tree)
    ;   Toks = [tk(eof, _, _)] -> T = end_of_file, Dict = [], '$tree_result'(Tree, [])
    ;   '$dict_build'(Occs, Dict0),
        (   Tree == none -> Tree1 = none ; true ),
        (   '$op_table_ready', '$parse_tokens'(Toks, T1, Tree1) -> R = term(T1, Tree1)
        ;   '$parse'(Toks, R)
        ),
        (   R = term(T0, Tree0) -> T = T0, Dict = Dict0, '$tree_result'(Tree, Tree0)
        ;   R = fault(_, _, _) -> '$syntax_error'(Mode, Ctx, SArg, R, Src, T, Dict, Tree)
        ;   R = max_arity(PI),
            throw(error(representation_error(max_arity), representation_error(Ctx, SArg, max_arity, PI)))
        )
    ).

'$tree_result'(Tree, Tree0) :- ( Tree == none -> true ; Tree = Tree0 ).

% The tokens of a clause. A read that an interrupt (Ctrl-C) ended is taken
% up again once the interrupt was handled (the call of '$read_tokens_parsed' is
% where the engine handles it), from the text read so far, which the
% tokenizer reads again before it goes on with the stream: continue at the
% interrupt menu loses nothing that was typed.
'$read_clause_tokens'(C, Parse, Res, Toks, Cols, Occs, Fault) :-
    '$read_tokens_parsed'(C, Parse, Res0, Toks0, Cols0, Occs0, Fault0),
    (   nonvar(Fault0), Fault0 = interrupted(Codes, Lines, Position)
    ->  '$read_clause_tokens'(resume(Codes, Lines, Position), Parse, Res, Toks, Cols, Occs, Fault)
    ;   Res = Res0, Toks = Toks0, Cols = Cols0, Occs = Occs0, Fault = Fault0
    ).

% Past the end of the stream the error names the stream as the caller
% gave it. A character in the stream's buffer is taken at once.
'$read_first_char'(S, _, _, C) :-
    '$get_code_fast'(S, _, C0),
    !,
    C = C0.
'$read_first_char'(S, Ctx, SArg, C) :-
    catch(prolog:'$get_code_fail_on_interrupt'(S, C0, 0), error(permission_error(input, past_end_of_stream, _), _),
          prolog:'$read_past_end'(S, Ctx, SArg)),
    !,
    C = C0.
'$read_first_char'(S, Ctx, SArg, C) :- '$read_first_char'(S, Ctx, SArg, C).

'$read_past_end'(S, Ctx, SArg) :-
    (   SArg > 0 -> Ctx = _:G, arg(SArg, G, Stream) ; Stream = '$stream'(S) ),
    '$error'(permission_error(input, past_end_of_stream, Stream), Ctx, SArg).

'$syntax_error'(Mode, Ctx, SArg, fault(What, Line0, N), Src, T, Dict, Tree) :-
    '$syntax_place'(N, Src, Line0, Line, Column, Text),
    E = error(syntax_error(What), syntax_error(Ctx, SArg, What, Line, Column, Text)),
    '$syntax_error_mode'(Mode, E, Ctx, SArg, T, Dict, Tree).

% The place of a fault at token N: its line, its column and
% text(Before, After), the text of its line as it was written, cut at the
% token. A fault at the end of the file is placed after the text before
% it.
'$syntax_place'(N, src(_, Cols, _), Line0, Line, Column, text(Before, After)) :-
    (   '$read_excerpt'(N, Back, Column0, Before0, After0)
    ->  Line is Line0 - Back, Before = Before0, After = After0
    ;   Line = Line0, Column0 = 0, Before = '', After = ''
    ),
    (   Column0 > 0 -> Column = Column0
    ;   '$nth_col'(N, Cols, Column1) -> Column = Column1
    ;   Column = 0
    ).

'$nth_col'(1, [C|_], C) :- !.
'$nth_col'(N, [_|Cs], C) :- N1 is N - 1, '$nth_col'(N1, Cs, C).

'$syntax_error_mode'(error, E, _, _, _, _, _) :- throw(E).
'$syntax_error_mode'(fail, E, _, _, _, _, _) :- '$print_syntax_error'(E), fail.
'$syntax_error_mode'(quiet, _, _, _, _, _, _) :- fail.
'$syntax_error_mode'(dec10, E, Ctx, SArg, T, Dict, Tree) :-
    '$print_syntax_error'(E),
    '$read_clause'(dec10, end, Ctx, SArg, T, Dict, Tree).

% The end of the input after at least one token ends the term.
'$eof_as_end'(Toks0, Toks) :-
    (   Toks0 = [_|_], '$last_token'(Toks0, Init, tk(eof, L, N)), Init \== []
    ->  append(Init, [tk(end, L, N)], Toks)
    ;   Toks = Toks0
    ).

'$last_token'([T|Ts], Init, Last) :-
    (   Ts == [] -> Init = [], Last = T
    ;   Init = [T|Init1], '$last_token'(Ts, Init1, Last)
    ).

'$print_syntax_error'(E) :-
    (   '$predicate_property'(print_message(_, _), _, _, prolog, _)
    ->  print_message(error, E)
    ;   true
    ).

% '$parse'(Toks, R): R is term(T, Tree), the term of the tokens and the
% lines of its parts, fault(What, Line, N), the fault found furthest into
% them (at token N), or max_arity(Name/Arity) for a compound term of more
% arguments than a term can hold. Each part's tree is built beside it (Tr below).
'$parse'(Toks, R) :-
    '$bb_put'(prolog, '$parse_fault', f(0, none, 0)),
    catch('$parse_tokens'(Toks, R), '$rd_max_arity'(PI), R = max_arity(PI)).

'$parse_tokens'(Toks, R) :-
    (   '$rd_term'(1200, T, Tr, _, Toks, Rest), '$rd_end'(Rest)
    ->  R = term(T, Tr)
    ;   '$bb_get'(prolog, '$parse_fault', f(N, What, Line)),
        R = fault(What, Line, N)
    ).

% Records the fault at the first token of S when no fault was found
% further on; fails. Whatever was expected, the end of the file is the
% fault when it comes first.
'$rd_fault'(What0, [tk(K, Line, N)|_]) :-
    '$bb_get'(prolog, '$parse_fault', f(N0, _, _)),
    N > N0,
    ( K == eof -> What = end_of_file ; What = What0 ),
    '$bb_put'(prolog, '$parse_fault', f(N, What, Line)),
    fail.

'$rd_end'([tk(K, Line, N)|S]) :-
    (   K == end -> true
    ;   '$rd_end_fault'(K, What), '$rd_fault'(What, [tk(K, Line, N)|S])
    ).

'$rd_end_fault'(eof, end_of_file) :- !.
'$rd_end_fault'(name(A), What) :- '$is_op'(A), !, What = operator_priority_clash.
'$rd_end_fault'(p(P), end_of_clause_expected) :- '$closing'(P), !.
'$rd_end_fault'(_, operator_expected).

'$closing'(')').
'$closing'(']').
'$closing'('}').
'$closing'(',').
'$closing'('|').

% '$rd_term'(Max, T, Tr, P, S0, S): a term of priority P =< Max, or an
% atom that is an operator (priority 1201), which may stand alone as an
% argument, a list element, the term in brackets or the whole clause.
'$rd_term'(Max, T, Tr, P, S0, S) :-
    S0 = [tk(K, Line, _)|S1],
    '$rd_primary'(K, Line, Max, L, LT, LP, S1, S2, S0),
    '$rd_infix'(Max, L, LT, LP, T, Tr, P, S2, S).

% The operand of an operator: an atom that is an operator must be in
% brackets there (- = - and \+ - are errors, (-) = (-) is not).
'$rd_operand'(Max, T, Tr, S0, S) :-
    '$rd_term'(Max, T, Tr, P, S0, S),
    (   P =< Max -> true ; '$rd_fault'(operator_priority_clash, S0) ).

'$rd_primary'(num(X), L, _, X, L, 0, S, S, _).
'$rd_primary'(str(X), L, _, X, L, 0, S, S, _).
'$rd_primary'(var(X), L, _, X, L, 0, S, S, _).
'$rd_primary'(name(A), Line, Max, T, Tr, P, S1, S, S0) :-
    (   S1 = [tk(p('('), _, _)|_]
    ->  '$rd_name_term'(A, Line, T, Tr, S1, S), P = 0
    ;   A == (-), S1 = [tk(num(X), _, _)|S2]
    ->  '$rd_negate'(X, T), Tr = Line, P = 0, S = S2
    ;   \+ '$is_op'(A)
    ->  T = A, Tr = Line, S = S1, P = 0
    ;   '$prefix_op'(A, OP, Arg), \+ '$rd_prefix_atom'(S1)
    ->  (   OP =< Max
        ->  '$rd_operand'(Arg, X, XT, S1, S),
            T =.. [A, X], Tr = [Line, XT], P = OP
        ;   '$rd_fault'(operator_priority_clash, S0)
        )
    ;   T = A, Tr = Line, S = S1, P = 1201
    ).
'$rd_primary'(p(Open), Line, Max, T, Tr, P, S1, S, S0) :-
    '$rd_open'(Open, Line, Max, T, Tr, P, S1, S, S0).
'$rd_primary'(end, _, _, _, _, _, _, _, S0) :- '$rd_fault'(unexpected_end_of_clause, S0).
'$rd_primary'(eof, _, _, _, _, _, _, _, S0) :- '$rd_fault'(end_of_file, S0).
'$rd_primary'(illegal(_), _, _, _, _, _, _, _, S0) :- '$rd_fault'(illegal_character, S0).

'$rd_negate'(X, T) :- T is -X.

'$rd_open'('(', _, _, T, Tr, 0, S1, S, _) :- '$rd_paren'(T, Tr, S1, S).
'$rd_open'(' (', _, _, T, Tr, 0, S1, S, _) :- '$rd_paren'(T, Tr, S1, S).
'$rd_open'('[', Line, _, T, Tr, 0, S1, S, _) :-
    (   S1 = [tk(p(']'), _, _)|S2]
    ->  '$rd_name_term'('[]', Line, T, Tr, S2, S)
    ;   '$rd_arg'(X, XT, S1, S2), T = [X|Xs], Tr = [Line, XT, XsT],
        '$rd_list'(Xs, XsT, S2, S)
    ).
'$rd_open'('{', Line, _, T, Tr, 0, S1, S, _) :-
    (   S1 = [tk(p('}'), _, _)|S2]
    ->  '$rd_name_term'('{}', Line, T, Tr, S2, S)
    ;   '$rd_term'(1200, X, XT, _, S1, S2), T = {X}, Tr = [Line, XT],
        '$rd_expect'('}', S2, S)
    ).
'$rd_open'(C, _, _, _, _, _, _, _, S0) :- '$closing'(C), '$rd_fault'(cannot_start_term, S0).

% A name as a term: a compound term when an argument list follows at
% once ([] and {} too: {}(X)), else the atom.
'$rd_name_term'(A, Line, T, Tr, S1, S) :-
    (   S1 = [tk(p('('), _, _)|S2]
    ->  '$rd_arg'(A1, T1, S2, S3),
        '$rd_args'(As, Ts, S3, S),
        '$rd_compound'(A, [A1|As], T), Tr = [Line, T1|Ts]
    ;   T = A, Tr = Line, S = S1
    ).

'$rd_compound'(A, As, T) :-
    '$list_info'(As, N, _),
    (   N > 255 -> throw('$rd_max_arity'(A/N)) ; T =.. [A|As] ).

'$rd_paren'(T, Tr, S1, S) :-
    '$rd_term'(1200, T, Tr, _, S1, S2),
    '$rd_expect'(')', S2, S).

'$rd_expect'(P, [tk(K, L, N)|S1], S) :-
    (   K == p(P) -> S = S1
    ;   '$rd_fault'(expected([P]), [tk(K, L, N)|S1])
    ).

% A prefix operator is an atom when it closes the term (f(-), [-]) or when
% an infix or postfix operator that is no prefix operator follows (then
% the atom is an operand without brackets, - = a, which '$rd_operand' and
% '$rd_end' refuse); otherwise it applies to the term that follows, and a
% - before a number makes the negative number (- 1 is -1). The choice is
% made here once, so that parsing never backtracks.
'$rd_prefix_atom'(S1) :- '$rd_terminator'(S1), !.
'$rd_prefix_atom'([tk(name(B), _, _)|S2]) :-
    \+ S2 = [tk(p('('), _, _)|_],
    (   '$current_op'(B, infix, _, _) ; '$current_op'(B, postfix, _, _) ),
    \+ '$current_op'(B, prefix, _, _), !.

'$rd_terminator'([tk(K, _, _)|_]) :-
    (   K = p(C) -> '$closing'(C)
    ;   K == end
    ;   K == eof
    ).

'$rd_arg'(X, Tr, S0, S) :- '$rd_term'(999, X, Tr, _, S0, S).

% The punctuation after an argument or a list element, dispatched by
% first-argument indexing on the token and then on the character, so that
% no choicepoint is left and no term is built to compare with.
'$rd_args'(As, Ts, [tk(K, L, N)|S1], S) :- '$rd_args'(K, As, Ts, L, N, S1, S).

'$rd_args'(p(C), As, Ts, L, N, S1, S) :- !, '$rd_args_p'(C, As, Ts, L, N, S1, S).
'$rd_args'(K, _, _, L, N, S1, _) :- '$rd_fault'(expected([',', ')']), [tk(K, L, N)|S1]).

'$rd_args_p'(',', As, Ts, _, _, S1, S) :- !, As = [A|As1], Ts = [T|Ts1], '$rd_arg'(A, T, S1, S2), '$rd_args'(As1, Ts1, S2, S).
'$rd_args_p'(')', As, Ts, _, _, S1, S) :- !, As = [], Ts = [], S = S1.
'$rd_args_p'(C, _, _, L, N, S1, _) :- '$rd_fault'(expected([',', ')']), [tk(p(C), L, N)|S1]).

'$rd_list'(Xs, Tr, [tk(K, L, N)|S1], S) :- '$rd_list'(K, Xs, Tr, L, N, S1, S).

'$rd_list'(p(C), Xs, Tr, L, N, S1, S) :- !, '$rd_list_p'(C, Xs, Tr, L, N, S1, S).
'$rd_list'(K, _, _, L, N, S1, _) :- '$rd_fault'(expected([',', '|', ']']), [tk(K, L, N)|S1]).

'$rd_list_p'(',', Xs, Tr, L, _, S1, S) :- !,
    Xs = [X|Xs1], Tr = [L, XT, T1], '$rd_arg'(X, XT, S1, S2), '$rd_list'(Xs1, T1, S2, S).
'$rd_list_p'('|', Xs, Tr, _, _, S1, S) :- !, '$rd_arg'(Xs, Tr, S1, S2), '$rd_expect'(']', S2, S).
'$rd_list_p'(']', Xs, Tr, L, _, S1, S) :- !, Xs = [], Tr = L, S = S1.
'$rd_list_p'(C, _, _, L, N, S1, _) :- '$rd_fault'(expected([',', '|', ']']), [tk(p(C), L, N)|S1]).

% The operators after a left operand L of priority LP; an operator term
% starts on the line of its left operand. The token's kind is dispatched
% by first-argument indexing: only a name, the comma and the bar can be an
% operator there.
'$rd_infix'(Max, L, LT, LP, T, Tr, P, S0, S) :-
    S0 = [tk(K, _, _)|S1],
    '$rd_infix'(K, Max, L, LT, LP, T, Tr, P, S0, S1, S).

'$rd_infix'(name(A), Max, L, LT, LP, T, Tr, P, S0, S1, S) :- !,
    (   '$infix_op'(A, OP, LA, RA), OP =< Max, LP =< LA
    ->  '$rd_infix_right'(A, OP, RA, Max, L, LT, T, Tr, P, S1, S)
    ;   '$postfix_op'(A, OP, LA), OP =< Max, LP =< LA
    ->  T1 =.. [A, L], '$rd_line'(LT, Line),
        '$rd_infix'(Max, T1, [Line, LT], OP, T, Tr, P, S1, S)
    ;   T = L, Tr = LT, P = LP, S = S0
    ).
'$rd_infix'(p(C), Max, L, LT, LP, T, Tr, P, S0, S1, S) :- !,
    '$rd_infix_p'(C, Max, L, LT, LP, T, Tr, P, S0, S1, S).
'$rd_infix'(_, _, L, LT, LP, L, LT, LP, S0, _, S0).

% The comma is always xfy 1000: op/3 may not change it.
'$rd_infix_p'(',', Max, L, LT, LP, T, Tr, P, S0, S1, S) :- !,
    (   Max >= 1000, LP =< 999
    ->  '$rd_infix_right'(',', 1000, 1000, Max, L, LT, T, Tr, P, S1, S)
    ;   T = L, Tr = LT, P = LP, S = S0
    ).
'$rd_infix_p'('|', Max, L, LT, LP, T, Tr, P, S0, S1, S) :- !,
    (   '$infix_op'('|', OP, LA, RA), OP =< Max, LP =< LA
    ->  '$rd_infix_right'('|', OP, RA, Max, L, LT, T, Tr, P, S1, S)
    ;   T = L, Tr = LT, P = LP, S = S0
    ).
'$rd_infix_p'(_, _, L, LT, LP, L, LT, LP, S0, _, S0).

% The right operand of an infix operator A of priority OP, then the
% operators after the operator term.
'$rd_infix_right'(A, OP, RA, Max, L, LT, T, Tr, P, S1, S) :-
    '$rd_operand'(RA, R, RT, S1, S2),
    T1 =.. [A, L, R], '$rd_line'(LT, Line),
    '$rd_infix'(Max, T1, [Line, LT, RT], OP, T, Tr, P, S2, S).

'$rd_line'(Tr, Line) :- ( integer(Tr) -> Line = Tr ; Tr = [Line|_] ).

% read_from_string_helper(Address, Values, T): the term read from the
% stream at Address (a stream over a text from C, such as the --goal
% text), whose end dot may be left out; the variables of the term, in the
% order of their first occurrence, take the values in turn.
read_from_string_helper(Address, Values, T) :-
    read_term('$stream'(Address), T0, [variables(Vs), '$eof_ends'(true)]),
    '$bind_values'(Values, Vs),
    T = T0.

'$bind_values'([], _) :- !.
'$bind_values'(_, []) :- !.
'$bind_values'([X|Xs], [V|Vs]) :- V = X, '$bind_values'(Xs, Vs).

% Character conversion. The native table converts; its pairs are also
% kept on prolog's blackboard (under '$char_conversions', In-Out code
% pairs) for current_char_conversion/2.
char_conversion(In, Out) :-
    Ctx = prolog:char_conversion(In, Out),
    '$conversion_char'(In, Ctx, 1, I),
    '$conversion_char'(Out, Ctx, 2, O),
    (   '$add_char_conversion'(I, O) -> true
    ;   '$error'(resource_error(char_conversion_table), Ctx, 0)
    ),
    '$char_conversions'(Ps0),
    '$conversion_remove'(Ps0, I, Ps1),
    (   I =:= O -> Ps = Ps1 ; Ps = [I-O|Ps1] ),
    '$bb_put'(prolog, '$char_conversions', Ps).

'$conversion_char'(C, Ctx, A, Code) :-
    (   var(C) -> '$instantiation_error'(Ctx, A)
    ;   atom(C), atom_length(C, 1) -> char_code(C, Code)
    ;   '$error'(representation_error(character), Ctx, A)
    ).

'$char_conversions'(Ps) :- ( '$bb_get'(prolog, '$char_conversions', Ps0) -> Ps = Ps0 ; Ps = [] ).

'$conversion_remove'([], _, []).
'$conversion_remove'([I0-O|Ps], I, Rest) :-
    (   I0 =:= I -> Rest = Ps
    ;   Rest = [I0-O|Rest1], '$conversion_remove'(Ps, I, Rest1)
    ).

% A given character converts to what the table says, itself when it is
% not in the table; without one, the characters converted to another are
% enumerated.
current_char_conversion(In, Out) :-
    Ctx = prolog:current_char_conversion(In, Out),
    '$may_be_char'(In, Ctx, 1),
    '$may_be_char'(Out, Ctx, 2),
    '$char_conversions'(Ps),
    (   atom(In)
    ->  char_code(In, I),
        (   '$conversion_of'(Ps, I, O) -> char_code(Out, O) ; Out = In )
    ;   '$member'(I-O, Ps),
        char_code(In, I),
        char_code(Out, O)
    ).

'$conversion_of'([I0-O0|Ps], I, O) :-
    (   I0 =:= I -> O = O0 ; '$conversion_of'(Ps, I, O) ).

'$may_be_char'(C, Ctx, A) :-
    (   var(C) -> true
    ;   atom(C), atom_length(C, 1) -> true
    ;   '$error'(representation_error(character), Ctx, A)
    ).
