% Reading and writing while every new atom starts an atom collection
% (margin 1): the atoms a syntax error's excerpt is made of, the atoms of
% the terms read and the atoms the writer makes must all survive it. The
% excerpt's two atoms were made one after the other in C, and making the
% second reclaimed the first: writing the error then crashed.

run :- catch(run_, E, (print_message(error, E), halt(1))).

run_ :-
    prolog:'$agc_margin'(Old, 1),
    findall(I, (between(1, 60, I), \+ case(I)), Bad),
    prolog:'$agc_margin'(_, Old),
    (   Bad == [] -> writeln('atom collection: 60 texts read and written'), halt(0)
    ;   format("atom collection: wrong for ~w~n", [Bad]), halt(1)
    ).

case(I) :-
    format(atom(Src), "foo(~w, uniq_before_~w bar_after_~w).", [I, I, I]),
    catch(term_to_atom(_, Src), error(syntax_error(_), Ctx), true),
    arg(6, Ctx, Excerpt),
    format(atom(Written), "~q", [Excerpt]),
    format(atom(Expected0), "text('foo(~w, uniq_before_~w ','bar_after_~w).')", [I, I, I]),
    Written == Expected0,
    format(atom(Good), "g(a_~w, 'b ~w', [c_~w|d_~w]).", [I, I, I, I]),
    term_to_atom(T, Good),
    with_output_to_atom(T, Text),
    format(atom(Expected), "g(a_~w,'b ~w',[c_~w|d_~w])", [I, I, I, I]),
    Text == Expected.

with_output_to_atom(T, Text) :- format(atom(Text), "~q", [T]).
