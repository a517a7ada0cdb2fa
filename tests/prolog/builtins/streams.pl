% Streams: open/3,4 and its options, close/1,2, the current streams,
% stream_property/2, set_stream_position/2, at_end_of_stream/0,1,
% flush_output/0,1 and the character, code and byte predicates, with their
% ISO errors. Files are made in the working directory. The x/4 cases hold
% the standard's answer where the reference system differs (its default end
% action, the errors of its wider or other checks).

:- discontiguous t/3, x/4.

file(F) :- F = 'lv_streams_table.tmp'.

make(Text) :-
    file(F), open(F, write, S), atom_codes(Text, Cs), put_all(Cs, S), close(S).

put_all([], _).
put_all([C|Cs], S) :- put_code(S, C), put_all(Cs, S).

make_bytes(Bs) :-
    file(F), open(F, write, S, [type(binary)]), put_bytes(Bs, S), close(S).

put_bytes([], _).
put_bytes([B|Bs], S) :- put_byte(S, B), put_bytes(Bs, S).

with_in(G, S) :- file(F), open(F, read, S), call(G), close(S).

t(read_codes, [A, B, C, D], (make(ab), with_in((get_code(S, A), peek_code(S, B), get_code(S, C), get_code(S, D)), S))).
t(read_chars, [A, B, C], (make('aé'), with_in((get_char(S, A), get_char(S, B), get_char(S, C)), S))).
t(peek_char, [A, B], (make(x), with_in((peek_char(S, A), get_char(S, B)), S))).
t(read_bytes, [A, B, C, D], (make_bytes([1, 255]), file(F), open(F, read, S, [type(binary)]), get_byte(S, A), peek_byte(S, B), get_byte(S, C), get_byte(S, D), close(S))).
t(get_code_check, yes, (make(a), with_in(get_code(S, 0'a), S))).
t(get_code_check_wrong, yes, (make(a), with_in(\+ get_code(S, 0'b), S))).
t(at_end, [E1, E2], (make(a), with_in(((at_end_of_stream(S) -> E1 = y ; E1 = n), get_code(S, _), (at_end_of_stream(S) -> E2 = y ; E2 = n)), S))).
% The default end action is error: reading past the end raises.
x(past_end, P-R, (make(''), file(F), open(F, read, S), get_code(S, _), catch(get_code(S, _), error(permission_error(P, R, C), _), true), C == S, close(S)),
  [input-past_end_of_stream]).
t(eof_code, [A, B, C], (make(''), file(F), open(F, read, S, [eof_action(eof_code)]), get_code(S, A), get_code(S, B), get_code(S, C), close(S))).
t(write_read_back, L, (file(F), open(F, write, S), put_char(S, h), put_code(S, 0'i), nl(S), close(S), open(F, read, R), get_code(R, A), get_code(R, B), get_code(R, C), close(R), L = [A, B, C])).
t(append_mode, L, (make(ab), file(F), open(F, append, S), put_char(S, c), close(S), with_in((get_char(R, X), get_char(R, Y), get_char(R, Z)), R), L = [X, Y, Z])).
t(alias, C, (make(q), file(F), open(F, read, _, [alias(lv_in)]), get_char(lv_in, C), close(lv_in))).
t(alias_closed, x, (make(q), file(F), open(F, read, _, [alias(lv_in2)]), close(lv_in2), get_char(lv_in2, _))).
t(current_io, yes, (current_input(I), current_output(O), stream_property(I, input), stream_property(O, output))).
t(set_input, C, (make(z), file(F), open(F, read, S), current_input(Old), set_input(S), get_char(C), set_input(Old), close(S))).
t(set_output, C, (file(F), open(F, write, S), current_output(Old), set_output(S), put_char(k), set_output(Old), close(S), with_in(get_char(R, C), R))).
t(properties, [M, T, In, Out], (make(a), with_in((stream_property(S, mode(M)), stream_property(S, type(T)), (stream_property(S, input) -> In = y ; In = n), (stream_property(S, output) -> Out = y ; Out = n)), S))).
t(property_file_name, yes, (make(a), file(F), with_in(stream_property(S, file_name(F)), S))).
x(property_eof_action, A, (make(a), with_in(stream_property(S, eof_action(A)), S)), [error]).
t(property_binary, T, (make_bytes([1]), file(F), open(F, read, S, [type(binary)]), stream_property(S, type(T)), close(S))).
t(property_enum, yes, (make(a), with_in((findall(P, stream_property(S, P), Ps), Ps \== []), S))).
t(position, [A, B], (make(abc), file(F), open(F, read, S, [reposition(true)]), get_char(S, _), stream_property(S, position(P)), get_char(S, A), set_stream_position(S, P), get_char(S, B), close(S))).
t(flush, yes, (flush_output, flush_output(user_output))).
t(close_force, yes, (make(a), file(F), open(F, read, S), close(S, [force(true)]))).
t(close_user, yes, (close(user_input), current_input(_))).

t(open_unbound_file, x, open(_, read, _)).
t(open_unbound_mode, x, (file(F), open(F, _, _))).
t(open_mode_not_atom, x, (file(F), open(F, 1, _))).
x(open_bad_mode, x, (file(F), open(F, update, _)), error(domain_error(io_mode, update))).
t(open_bound_stream, x, (file(F), open(F, read, s))).
x(open_bad_source, x, open(f(x), read, _), error(domain_error(source_sink, f(x)))).
t(open_missing, x, open('lv_no_such_file.tmp', read, _)).
t(open_options_partial, x, (file(F), open(F, read, _, [type(text)|_]))).
t(open_options_not_list, x, (file(F), open(F, read, _, foo))).
t(open_option_unbound, x, (file(F), open(F, read, _, [_]))).
% encoding(E) and bom(B): the bytes written, and the text read back.
bytes(Bs) :- file(F), open(F, read, S, [type(binary)]), get_bytes(S, Bs), close(S).

get_bytes(S, Bs) :- get_byte(S, B), ( B =:= -1 -> Bs = [] ; Bs = [B|Bs1], get_bytes(S, Bs1) ).

write_enc(Os, Cs) :- file(F), open(F, write, S, Os), put_all(Cs, S), close(S).

t(encoding_utf8, Bs, (write_enc([encoding(utf8)], [0'a, 233, 0x20AC]), bytes(Bs))).
t(encoding_latin1, Bs, (write_enc([encoding(iso_latin_1)], [0'a, 233]), bytes(Bs))).
t(encoding_octet, Bs, (write_enc([encoding(octet)], [255]), bytes(Bs))).
t(encoding_utf8_read, Cs, (make_bytes([0xC3, 0xA9, 0x78]), file(F), open(F, read, S, [encoding(utf8)]), get_code(S, A), get_code(S, B), close(S), Cs = [A, B])).
t(bom_utf8_write, Bs, (write_enc([encoding(utf8), bom(true)], [233]), bytes(Bs))).
t(bom_false_write, Bs, (write_enc([encoding(utf8), bom(false)], [233]), bytes(Bs))).
t(bom_detect_read, C, (make_bytes([0xEF, 0xBB, 0xBF, 0xC3, 0xA9]), file(F), open(F, read, S, [bom(true)]), get_code(S, C), close(S))).
x(encoding_unknown, x, (file(F), open(F, write, _, [encoding(klingon)])), error(domain_error(stream_option, encoding(klingon)))).
x(encoding_not_atom, x, (file(F), open(F, write, _, [encoding(1)])), error(domain_error(stream_option, encoding(1)))).
x(bom_not_boolean, x, (file(F), open(F, write, _, [bom(maybe)])), error(domain_error(stream_option, bom(maybe)))).
x(open_bad_option, x, (file(F), open(F, read, _, [bad])), error(domain_error(stream_option, bad))).
t(open_alias_taken, x, (make(a), file(F), open(F, read, _, [alias(user_input)]))).
t(close_unbound, x, close(_)).
t(close_not_stream, x, close(foo(bar))).
t(close_no_alias, x, close(lv_no_alias)).
x(close_bad_option, x, close(user_output, [bad]), error(domain_error(close_option, bad))).
t(close_options_partial, x, close(user_output, [force(true)|_])).
t(get_char_output, x, get_char(user_output, _)).
x(get_code_bad_item, x, (make(a), with_in(get_code(S, a), S)), error(type_error(integer, a))).
x(get_char_bad_item, x, (make(a), with_in(get_char(S, ab), S)), error(type_error(in_character, ab))).
t(get_byte_text, A-B, (make(a), file(F), open(F, read, S), catch(get_byte(S, _), error(permission_error(A, B, _), _), true), close(S))).
x(get_code_binary, A-B, (make_bytes([1]), file(F), open(F, read, S, [type(binary)]), catch(get_code(S, _), error(permission_error(A, B, _), _), true), close(S)), [input-binary_stream]).
x(get_byte_bad_item, x, (make_bytes([1]), file(F), open(F, read, S, [type(binary)]), catch(get_byte(S, a), E, (close(S), throw(E)))), error(type_error(in_byte, a))).
t(put_char_input, x, put_char(user_input, a)).
t(put_char_unbound, x, put_char(_)).
t(put_char_not_char, x, put_char(ab)).
x(put_code_not_integer, x, put_code(a), error(type_error(integer, a))).
x(put_code_negative, x, put_code(-1), error(representation_error(character_code))).
t(put_byte_text, x, put_byte(user_output, 1)).
% The alias user is user_input for input and user_output for output.
t(user_output_alias, x, (flush_output(user), write(user, ''), format(user, "", []))).
t(user_put_byte, x, put_byte(user, 1)).
t(user_set_streams, x, (current_input(I), current_output(O), set_input(user), set_output(user),
                        set_input(I), set_output(O))).
t(put_byte_bad, x, (file(F), open(F, write, S, [type(binary)]), catch(put_byte(S, 256), E, (close(S), throw(E))))).
t(put_unbound_stream, x, put_char(_, a)).
% An unbound stream argument is an instantiation error, also while the
% current input holds text read ahead.
buffered_input(Type, G) :-
    make(abc), file(F), open(F, read, S, [type(Type)]), current_input(Old), set_input(S),
    ( Type == text -> get_char(S, _) ; get_byte(S, _) ),
    catch(G, E, true), set_input(Old), close(S),
    ( nonvar(E) -> throw(E) ; true ).

t(get_char_unbound_stream, C, buffered_input(text, get_char(_, C))).
t(get_code_unbound_stream, C, buffered_input(text, get_code(_, C))).
t(peek_char_unbound_stream, C, buffered_input(text, peek_char(_, C))).
t(peek_code_unbound_stream, C, buffered_input(text, peek_code(_, C))).
t(get_byte_unbound_stream, C, buffered_input(binary, get_byte(_, C))).
t(peek_byte_unbound_stream, C, buffered_input(binary, peek_byte(_, C))).
% An integer is no stream term, also when it is the address of an open
% stream whose buffer holds text read or written (the goals name it A).
integer_stream(Type, Mode, A, Gs, Ks) :-
    file(F),
    (   Mode == read -> ( Type == text -> make(abc) ; make_bytes([1, 2, 3]) ) ; true ),
    open(F, Mode, S, [type(Type)]),
    (   Mode == write -> ( Type == text -> put_char(S, a) ; put_byte(S, 1) )
    ;   Type == text -> get_char(S, _)
    ;   get_byte(S, _)
    ),
    S = '$stream'(A),
    integer_stream_errors(Gs, A, Ks),
    close(S).

integer_stream_errors([], _, []).
integer_stream_errors([G|Gs], A, [K|Ks]) :-
    (   catch(G, error(E, _), true), nonvar(E), E = domain_error(stream_or_alias, C), C == A -> K = domain_error
    ;   K = accepted
    ),
    integer_stream_errors(Gs, A, Ks).

x(integer_stream_output, Ks,
  integer_stream(text, write, A, [put_char(A, b), put_code(A, 0'b), nl(A), flush_output(A)], Ks),
  [[domain_error, domain_error, domain_error, domain_error]]).
x(integer_stream_input, Ks,
  integer_stream(text, read, A, [get_char(A, _), peek_char(A, _), get_code(A, _), peek_code(A, _)], Ks),
  [[domain_error, domain_error, domain_error, domain_error]]).
x(integer_stream_binary, Ks,
  integer_stream(binary, read, A, [get_byte(A, _), peek_byte(A, _)], Ks),
  [[domain_error, domain_error]]).
x(integer_stream_binary_output, Ks, integer_stream(binary, write, A, [put_byte(A, 2)], Ks), [[domain_error]]).
% flush_output/1 of a stream term, an alias and the current output.
x(flush_forms, Cs,
  (file(F), open(F, write, S, [alias(lv_flushed)]), put_char(S, a), flush_output(S), put_char(lv_flushed, b),
   flush_output(lv_flushed), current_output(O), set_output(S), put_char(c), flush_output, set_output(O),
   open(F, read, R), get_char(R, C1), get_char(R, C2), get_char(R, C3), get_char(R, C4), close(R), close(S),
   Cs = [C1, C2, C3, C4]),
  [[a, b, c, end_of_file]]).
% A flush that fails (a full device) is reported in the caller's goal by
% every flush, with the text kept.
x(flush_failing_device, [E1, G1, E2, G2],
  (open('/dev/full', write, S), put_char(S, a),
   catch(flush_output(S), error(E1, system_error(G01, _, _)), true), ( G01 == prolog:flush_output(S) -> G1 = named ; G1 = G01 ),
   current_output(O), set_output(S), catch(flush_output, error(E2, system_error(G2, _, _)), true), set_output(O),
   close(S, [force(true)])),
  [[system_error, named, system_error, prolog:flush_output]]).
x(flush_closed, E, (file(F), open(F, write, S), close(S), catch(flush_output(S), error(E0, _), true), E0 = existence_error(stream, C), ( C == S -> E = existence ; E = E0 )), [existence]).

% The one-argument forms read the current input, peek_char/1 without
% taking the character.
t(read_current_input, [A, B, C, D], buffered_input(text, (peek_char(A), get_char(B), peek_code(C), get_code(D)))).
x(current_input_bad, x, current_input(foo), error(domain_error(stream, foo))).
x(current_output_bad, x, current_output(1), error(domain_error(stream, 1))).
t(set_input_output, x, set_input(user_output)).
t(set_output_unbound, x, set_output(_)).
x(stream_property_bad_stream, x, stream_property(foo, _), error(domain_error(stream, foo))).
x(stream_property_bad_prop, x, stream_property(_, bad), error(domain_error(stream_property, bad))).
t(set_position_unbound, x, set_stream_position(user_input, _)).
t(set_position_bad, x, set_stream_position(user_input, foo)).
t(at_end_unbound, x, at_end_of_stream(_)).
t(flush_input, x, flush_output(user_input)).
% A closed stream's term names no stream, also once another stream is
% opened in its place.
t(closed_stream_reused, E, (file(F), open(F, write, A), close(A), open(F, write, B), catch(put_char(A, x), error(E0, _), true), close(B), ( nonvar(E0), E0 = existence_error(stream, C), C == A -> E = existence ; E = E0 ))).
% A character the encoding has no bytes for is refused by the write that
% asks for it, and everything else is written; the same character inside
% a term written is taken out and reported by the close, which lets the
% stream go with the rest written.
x(unencodable_put, [E, N, Bs],
  (file(F), open(F, write, S, [encoding(ascii)]), put_char(S, a),
   catch(put_char(S, 'é'), error(E, C), true), arg(2, C, N), put_char(S, b), close(S), bytes(Bs)),
  [[representation_error(encoding), 2, [0'a, 0'b]]]).
x(unencodable_write, [E, Open, Bs],
  (file(F), open(F, write, S, [encoding(ascii)]), write(S, 'xéy'), catch(close(S), error(E, _), true),
   ( catch(stream_property(S, type(_)), _, fail) -> Open = open ; Open = gone ), bytes(Bs)),
  [[representation_error(encoding), gone, [0'x, 0'y]]]).
% Bytes that make no character are reported once, by the read that meets
% them; the reads after it go on with what follows.
x(invalid_input, [A, E, B, C],
  (make_bytes([0'a, 0xE9, 0'b]), file(F), open(F, read, S, [encoding(utf8)]), get_char(S, A),
   catch(get_char(S, _), error(E, _), true), get_char(S, B), get_char(S, C), close(S)),
  [[a, representation_error(encoding), b, end_of_file]]).
% close/2 with force(true) lets a stream go whose output cannot be
% written, and raises nothing.
x(close_force_unwritable, Open,
  (file(F), open(F, write, S, [encoding(ascii)]), write(S, 'é'), close(S, [force(true)]),
   ( catch(stream_property(S, type(_)), _, fail) -> Open = open ; Open = gone )),
  [gone]).
x(set_position_negative, x, set_stream_position(user_input, '$stream_position'(-1, 0, 0)),
  error(domain_error(stream_position, '$stream_position'(-1, 0, 0)))).
% The counters.
x(counters, [L0, L, P, N],
  (file(F), open(F, write, S), line_count(S, L0), write(S, 'ab\ncd'), line_count(S, L), line_position(S, P),
   character_count(S, N), close(S)),
  [[0, 1, 2, 5]]).
x(counters_read, [L, P, N],
  (make('x\nyz'), with_in((get_char(S, _), get_char(S, _), get_char(S, _), line_count(S, L), line_position(S, P),
   character_count(S, N)), S)),
  [[1, 1, 3]]).
% The counters after runs of 0 to 40 characters read or written, against
% counts kept here (none differ: the list of differences is empty).
x(counters_in_runs, [R, W],
  (counter_text(Cs), file(F), open(F, write, O), counter_runs(O, put, Cs, 1, 0, 0, 0, W), close(O),
   open(F, read, I), counter_runs(I, get, Cs, 1, 0, 0, 0, R), close(I)),
  [[[], []]]).
x(line_count_bad, x, line_count(user_output, a), error(type_error(integer, a))).
x(line_count_no_stream, x, line_count(foo, _), error(existence_error(stream, foo))).
% set_stream/2.
x(set_stream_eof_action, [A, B],
  (make(''), file(F), open(F, read, S), set_stream(S, eof_action(eof_code)), get_code(S, A), get_code(S, B), close(S)),
  [[-1, -1]]).
x(set_stream_alias, C, (make(q), file(F), open(F, read, S), set_stream(S, alias(lv_set_alias)), get_char(lv_set_alias, C), close(S)),
  [q]).
x(set_stream_alias_taken, x, set_stream(user_output, alias(user_input)), error(permission_error(create, alias, user_input))).
x(set_stream_timeout, yes, (make(q), with_in((set_stream(S, timeout(1.5)), set_stream(S, timeout(infinite))), S)), [yes]).
x(set_stream_bad, x, set_stream(user_output, colour(red)), error(domain_error(set_stream_property, colour(red)))).
x(set_stream_unbound, x, set_stream(user_output, _), error(instantiation_error)).
% Properties: the file name the stream was opened under (made absolute
% against the current directory), and a position on every stream that
% counts.
x(property_name_normalised, yes,
  (make(a), file(F), with_in((stream_property(S, file_name(N)), atom_concat(_, F, N)), S)),
  [yes]).
x(property_position_any, yes, (current_output(S), stream_property(S, position(P)), P = '$stream_position'(_, _, _)), [yes]).

counter_text(Cs) :- counter_chars(1, Cs).

counter_chars(I, []) :- I > 3000, !.
counter_chars(I, [C|Cs]) :-
    ( I * I mod 23 < 3 -> C = 0'\n ; C is 0'a + I mod 26 ),
    I1 is I + 1, counter_chars(I1, Cs).

counter_runs(_, _, [], _, _, _, _, []) :- !.
counter_runs(S, Mode, Cs, K, L0, P0, N0, Bad) :-
    Take is K * 7 mod 41,
    counter_run(Take, S, Mode, Cs, Rest, L0-P0-N0, L1-P1-N1),
    line_count(S, L), line_position(S, P), character_count(S, N),
    ( [L, P, N] == [L1, P1, N1] -> Bad = Bad1 ; Bad = [K-[L, P, N]-[L1, P1, N1]|Bad1] ),
    K1 is K + 1,
    counter_runs(S, Mode, Rest, K1, L1, P1, N1, Bad1).

counter_run(0, _, _, Cs, Cs, Counts, Counts) :- !.
counter_run(_, _, _, [], [], Counts, Counts) :- !.
counter_run(Take, S, Mode, [C|Cs], Rest, L0-P0-N0, Counts) :-
    ( Mode == put -> put_code(S, C) ; get_code(S, C) ),
    ( C =:= 0'\n -> L1 is L0 + 1, P1 = 0 ; L1 = L0, P1 is P0 + 1 ),
    N1 is N0 + 1, Take1 is Take - 1,
    counter_run(Take1, S, Mode, Cs, Rest, L1-P1-N1, Counts).
