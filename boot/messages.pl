% Messages: print_message/2 and the texts of the error terms the system
% raises, printed to user_error.
%
% user:message_hook(Message, Kind, Lines), when defined and it succeeds,
% takes the message instead. Errors print their lines after "! ",
% warnings after "* ", other kinds after "% "; silent prints nothing, nor
% does informational while the informational flag is off. A
% message without a text prints as "Unknown message: " and the term, an
% error term without one as "Unknown error: " and the term.

:- module(prolog, [print_message/2]).

print_message(Kind, Message) :-
    (   Kind == silent -> true
    ;   Kind == informational, '$informational_flag'(off, off) -> true
    ;   '$message_lines'(Message, Lines),
        (   '$message_hook'(Message, Kind, Lines) -> true
        ;   '$message_prefix'(Kind, Prefix),
            '$print_lines'(Lines, Prefix)
        )
    ),
    !.
print_message(_, _).

'$message_hook'(Message, Kind, Lines) :-
    '$predicate_property'(message_hook(_, _, _), _, _, user, _),
    catch(user:message_hook(Message, Kind, Lines), _, fail), !.

'$message_prefix'(Kind, Prefix) :-
    (   Kind == error -> Prefix = '! '
    ;   Kind == warning -> Prefix = '* '
    ;   Prefix = '% '
    ).

% Lines: a list of Format-Args pairs, one a line.
'$print_lines'([], _).
'$print_lines'([F-As|Ls], Prefix) :-
    format(user_error, '~w', [Prefix]),
    format(user_error, F, As),
    nl(user_error),
    '$print_lines'(Ls, Prefix).

'$message_lines'(Message, Lines) :-
    (   '$known_message_lines'(Message, Lines0) -> Lines = Lines0
    ;   Message = error(_, _) -> Lines = ['Unknown error: ~q'-[Message]]
    ;   Lines = ['Unknown message: ~q'-[Message]]
    ).

% The lines of an exception that nothing caught: its message's when it has
% a text, else it is an error of its own.
'$exception_lines'(Ball, Lines) :-
    (   '$known_message_lines'(Ball, Lines0) -> Lines = Lines0
    ;   Lines = ['Unknown error: ~q'-[Ball]]
    ).

'$known_message_lines'(Message, Lines) :-
    nonvar(Message),
    (   Message = error(Formal, Context)
    ->  '$error_text'(Formal, Context, Line),
        '$context_lines'(Context, Ls),
        Lines = [Line|Ls]
    ;   '$load_message_lines'(Message, Lines0) -> Lines = Lines0
    ;   '$statistics_lines'(Message, Lines0) -> Lines = Lines0
    ;   '$system_message_lines'(Message, Lines0) -> Lines = Lines0
    ;   '$error_text'(Message, 0, Line) -> Lines = [Line]
    ;   Message = format(F, As) -> Lines = [F-As]
    ).

% The system's other messages.
'$system_message_lines'(unhandled_exception(Ball), Lines) :- '$exception_lines'(Ball, Lines).
'$system_message_lines'(saved_state_clauses_held(PI, Held),
                        ['Clauses of ~q in the saved state do not fit its definition here; kept as ~q'-[PI, Held]]).

% The text of each formal error term.
'$error_text'(Formal, _, _) :- var(Formal), !, fail.
'$error_text'(instantiation_error, _, 'Instantiation error'-[]).
'$error_text'(uninstantiation_error(C), _, 'Uninstantiation error: expected an unbound variable, found ~q'-[C]).
'$error_text'(type_error(T, C), _, 'Type error: ~w expected, found ~q'-[T, C]).
'$error_text'(domain_error(D, C), _, 'Domain error: ~w expected, found ~q'-[D, C]).
'$error_text'(existence_error(procedure, PI), _, 'Existence error: procedure ~q does not exist'-[PI]).
'$error_text'(existence_error(T, C), _, 'Existence error: ~w ~q does not exist'-[T, C]).
'$error_text'(permission_error(A, T, C), _, 'Permission error: cannot ~w ~w ~q'-[A, T, C]).
'$error_text'(representation_error(R), C, Line) :-
    (   compound(C), functor(C, representation_error, 4), arg(4, C, X)
    ->  Line = 'Representation error: ~w: ~q'-[R, X]
    ;   Line = 'Representation error: ~w'-[R]
    ).
'$error_text'(evaluation_error(E), _, 'Evaluation error: ~w'-[E]).
'$error_text'(resource_error(R), _, 'Resource error: not enough ~w'-[R]).
'$error_text'(syntax_error(S), _, 'Syntax error: ~w'-[W]) :- '$syntax_words'(S, W).
'$error_text'(format(M), _, 'Format error: ~w'-[M]).
'$error_text'(system_error, Context, Line) :-
    '$system_error_message'(Context, M),
    (   atom(M), M \== '' -> Line = 'System error: ~w'-[M] ; Line = 'System error'-[] ).

% What a syntax error says, in words: the tokens the reader expected are
% named; other faults are their names with blanks.
'$syntax_words'(S, W) :-
    (   nonvar(S), S = expected(Ts), Ts = [_|_]
    ->  '$token_names'(Ts, W0), atom_concat(W0, ' expected', W)
    ;   atom(S), '$syntax_fault_words'(S, W0) -> W = W0
    ;   atom(S) -> atom_codes(S, Cs0), '$underscores_blank'(Cs0, Cs), atom_codes(W, Cs)
    ;   W = S
    ).

'$syntax_fault_words'(end_of_file, 'unexpected end of file').
'$syntax_fault_words'(cannot_start_term, 'illegal start of a term').
'$syntax_fault_words'(end_of_file_in_block_comment, 'end of file in a block comment').
'$syntax_fault_words'(end_of_file_in_quoted, 'end of file in a quoted item').
'$syntax_fault_words'(layout_in_quoted, 'layout character in a quoted item').
'$syntax_fault_words'(unassigned_character_in_quoted, 'unassigned character in a quoted item').

% "," or ")", and "," "|" or "]".
'$token_names'([T], W) :- !, '$token_name'(T, W).
'$token_names'([T, U], W) :- !,
    '$token_name'(T, A), '$token_name'(U, B), atom_concat(A, ' or ', AO), atom_concat(AO, B, W).
'$token_names'([T|Ts], W) :-
    '$token_name'(T, A), '$token_names'(Ts, B), atom_concat(A, ' ', AS), atom_concat(AS, B, W).

'$token_name'(T, W) :- atom_concat('"', T, Q), atom_concat(Q, '"', W).

'$underscores_blank'([], []).
'$underscores_blank'([C|Cs], [B|Bs]) :- ( C =:= 0'_ -> B = 32 ; B = C ), '$underscores_blank'(Cs, Bs).

% The goal in whose context the error arose, and the argument at fault;
% for a syntax error the place in the text instead. Goals of the system's
% own that the user did not call are not shown: an arithmetic expression
% that compiled code evaluated is named as such. The stacks' limit passed
% is a memory error whose context names the user's goal (or none) with an
% argument number.
'$context_lines'(Context, Lines) :-
    (   '$syntax_place_lines'(Context, Line, Column, Ls)
    ->  Lines = ['in line ~w, column ~w:'-[Line, Column]|Ls]
    ;   nonvar(Context), Context = resource_error(Goal, 0, memory),
        ( Goal == 0 ; nonvar(Goal), Goal = M:_, M \== prolog )
    ->  '$stack_limit'(Limit, _),
        Line = 'the stacks reached their limit of ~w bytes (flag stack_limit)'-[Limit],
        (   Goal == 0 -> Lines = [Line] ; Lines = [Line, 'in ~q'-[Goal]] )
    ;   compound(Context), arg(1, Context, Goal), nonvar(Goal), Goal \== 0,
        Context \= system_error(_)
    ->  (   Goal = prolog:E, '$arith_expression'(E), arg(2, Context, 0)
        ->  Lines = ['in the arithmetic expression ~q'-[E]]
        ;   '$system_goal'(Goal) -> Lines = []
        ;   arg(2, Context, N), integer(N), N > 0
        ->  Lines = ['in argument ~w of ~q'-[N, Goal]]
        ;   Lines = ['in ~q'-[Goal]]
        )
    ;   Lines = []
    ).

% A term of an arithmetic function.
'$arith_expression'(E) :-
    compound(E), functor(E, F, N),
    (   N =:= 1 -> lvc_monop(F, _) ; N =:= 2 -> lvc_binop(F, _) ), !.

% A goal of a predicate whose name starts with "$".
'$system_goal'(Goal) :-
    ( Goal = _:G -> true ; G = Goal ),
    callable(G), functor(G, Name, _), sub_atom(Name, 0, 1, _, '$').

% The line and column of a syntax error's context, and the lines that
% show its text with a mark under the place: the text before it with each
% character a blank, but a tab a tab, so that the mark lines up.
'$syntax_place_lines'(Context, Line, Column, ['  ~w~w'-[Before, After], '  ~w^'-[Blanks]]) :-
    compound(Context),
    Context = syntax_error(_, _, _, Line, Column, text(Before, After)),
    atom_codes(Before, Cs),
    '$mark_pad'(Cs, Bs),
    atom_codes(Blanks, Bs).

'$mark_pad'([], []).
'$mark_pad'([C|Cs], [B|Bs]) :- ( C =:= 0'\t -> B = C ; B = 32 ), '$mark_pad'(Cs, Bs).
