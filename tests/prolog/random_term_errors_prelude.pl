% Read by swipl before a program of random_term_errors.py, for its reference
% answers: the built-ins run in ISO mode, and where the reference still
% does otherwise than the standard, the goal of run/2 calls a definition
% here that does as the standard says and leaves the rest to the
% reference's own built-in:
%   arg/3 with N unbound raises an instantiation error (the reference
%   enumerates); T =.. L with L neither a list nor a partial list raises
%   type_error(list, L) (the reference fails with T bound, or names the
%   tail);
%   atom_codes/2, atom_chars/2, atom_concat/3 and sub_atom/5 take atoms
%   only (the reference takes numbers too), and an element of a code list
%   that is no code is a representation error, of a character list that is
%   no character a type_error(character, E);
%   sub_atom/5 with a count past the atom's length fails (the reference
%   raises for a big integer), a negative count is a domain error as for
%   atom_length/2 (the reference fails), atom_length/2 with a negative length raises
%   domain_error(not_less_than_zero, L) (the reference fails), char_code/2
%   with an integer that is no character code raises
%   representation_error(character_code);
%   number_codes/2 and number_chars/2 read a number token after layout
%   text, comments included, and nothing else: no digit groups, no
%   exponent without a fraction, no special floats.
:- set_prolog_flag(iso, true).

user:goal_expansion(run(G, R), run(G1, R)) :- iso_goal(G, G1), G1 \== G.

iso_goal(G, G) :- var(G), !.
iso_goal((A, B), (A1, B1)) :- !, iso_goal(A, A1), iso_goal(B, B1).
iso_goal(arg(N, T, A), iso_arg(N, T, A)) :- !.
iso_goal(T =.. L, iso_univ(T, L)) :- !.
iso_goal(atom_codes(A, L), iso_atom_text(A, L, codes)) :- !.
iso_goal(atom_chars(A, L), iso_atom_text(A, L, chars)) :- !.
iso_goal(atom_concat(A, B, C), iso_atom_concat(A, B, C)) :- !.
iso_goal(sub_atom(A, B, L, F, S), iso_sub_atom(A, B, L, F, S)) :- !.
iso_goal(atom_length(A, L), iso_atom_length(A, L)) :- !.
iso_goal(char_code(C, N), iso_char_code(C, N)) :- !.
iso_goal(number_codes(N, L), iso_number_text(N, L, codes)) :- !.
iso_goal(number_chars(N, L), iso_number_text(N, L, chars)) :- !.
iso_goal(G, G).

fault(F) :- throw(error(F, iso)).

iso_arg(N, T, A) :-
    (   var(N) -> fault(instantiation_error) ; arg(N, T, A) ).

iso_univ(T, L) :-
    (   '$skip_list'(_, L, Tail), ( var(Tail) ; Tail == [] ) -> T =.. L ; fault(type_error(list, L)) ).

must_be_atom_or_var(X) :- ( var(X) -> true ; atom(X) -> true ; fault(type_error(atom, X)) ).

iso_atom_text(A, L, Kind) :-
    must_be_atom_or_var(A),
    (   var(A) -> elements_of_kind(L, Kind) ; true ),
    (   Kind == codes -> atom_codes(A, L) ; atom_chars(A, L) ).

elements_of_kind(L, _) :- var(L), !.
elements_of_kind([E|Es], Kind) :- !, element_of_kind(E, Kind), elements_of_kind(Es, Kind).
elements_of_kind(_, _).

element_of_kind(E, _) :- var(E), !.
element_of_kind(E, codes) :- !, ( integer(E), E >= 0, E =< 0x10FFFF -> true ; fault(representation_error(character_code)) ).
element_of_kind(E, chars) :- ( atom(E), atom_length(E, 1) -> true ; fault(type_error(character, E)) ).

iso_atom_concat(A, B, C) :-
    must_be_atom_or_var(A), must_be_atom_or_var(B), must_be_atom_or_var(C),
    atom_concat(A, B, C).

iso_sub_atom(Atom, B, L, F, Sub) :-
    must_be_atom_or_var(Atom), must_be_atom_or_var(Sub),
    count_arg(B), count_arg(L), count_arg(F),
    (   atom(Atom), atom_length(Atom, Len), member(X, [B, L, F]), integer(X), X > Len
    ->  fail
    ;   sub_atom(Atom, B, L, F, Sub)
    ).

% A count: unbound or a non-negative integer (a negative one as for
% atom_length/2).
count_arg(X) :-
    (   var(X) -> true
    ;   \+ integer(X) -> fault(type_error(integer, X))
    ;   X < 0 -> fault(domain_error(not_less_than_zero, X))
    ;   true
    ).

iso_atom_length(A, L) :-
    (   atom(A), integer(L), L < 0 -> fault(domain_error(not_less_than_zero, L)) ; atom_length(A, L) ).

iso_char_code(C, N) :-
    (   integer(N), \+ ( N >= 0, N =< 0x10FFFF ) -> fault(representation_error(character_code))
    ;   char_code(C, N)
    ).

iso_number_text(N, L, Kind) :-
    (   var(N) ; number(N) ), !,
    elements_of_kind(L, Kind),
    (   ground(L), is_list(L)
    ->  (   Kind == codes -> Cs = L ; atom_chars(A, L), atom_codes(A, Cs) ),
        (   phrase(layout_text, Cs, Rest), phrase(number_token, Rest) -> true ; fault(syntax_error(number)) ),
        (   Kind == codes -> number_codes(N, Rest) ; atom_codes(A1, Rest), atom_chars(A1, Rest1), number_chars(N, Rest1) )
    ;   Kind == codes -> number_codes(N, L)
    ;   number_chars(N, L)
    ).
iso_number_text(N, L, Kind) :-
    (   Kind == codes -> number_codes(N, L) ; number_chars(N, L) ).

layout_text --> [C], { C =< 32 }, !, layout_text.
layout_text --> "/*", !, comment_rest, layout_text.
layout_text --> "%", !, line_rest, layout_text.
layout_text --> [].

comment_rest --> "*/", !.
comment_rest --> [_], comment_rest.

line_rest --> "\n", !.
line_rest --> [_], line_rest.

number_token --> "-", !, unsigned_number.
number_token --> unsigned_number.

unsigned_number --> "0'", !, quoted_char.
unsigned_number --> "0x", !, digits(16).
unsigned_number --> "0o", !, digits(8).
unsigned_number --> "0b", !, digits(2).
unsigned_number --> digits(10), ( "." -> digits(10), exponent ; [] ).

quoted_char --> "''", !.
quoted_char --> [C], { C \== 0'', C \== 0'\\, C >= 32 }.

exponent --> [E], { E == 0'e ; E == 0'E }, !, ( "+" -> [] ; "-" -> [] ; [] ), digits(10).
exponent --> [].

digits(R) --> digit(R), digits_rest(R).
digits_rest(R) --> digit(R), !, digits_rest(R).
digits_rest(_) --> [].

digit(R) --> [C], { code_type(C, xdigit(W)), W < R }.
