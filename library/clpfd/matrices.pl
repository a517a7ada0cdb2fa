% library(clpfd): matrices as lists of rows.
%
% transpose(Matrix, Transpose): Matrix is a list of rows of one length (a
% proper list of proper lists); Transpose is the list of its columns. A
% matrix whose rows differ in length has no transpose: the call fails. The
% rows' elements may be anything.

transpose(Matrix, Transpose) :-
    Ctx = transpose(Matrix, Transpose),
    '$fd_must_be_list'(Matrix, Ctx, 1),
    '$fd_must_be_rows'(Matrix, Ctx),
    (   Matrix = [Row|Rows]
    ->  '$fd_same_lengths'(Rows, Row),
        '$fd_columns'(Row, Matrix, Transpose)
    ;   Transpose = []
    ).

'$fd_must_be_rows'([], _).
'$fd_must_be_rows'([Row|Rows], Ctx) :-
    '$fd_must_be_list'(Row, Ctx, 1),
    '$fd_must_be_rows'(Rows, Ctx).

'$fd_same_lengths'([], _).
'$fd_same_lengths'([Row|Rows], Row0) :-
    '$fd_same_length'(Row, Row0),
    '$fd_same_lengths'(Rows, Row0).

% A column per element of the first row: the first elements of the rows,
% then the columns of what is left of them.
'$fd_columns'([], _, []).
'$fd_columns'([_|Es], Rows, [Column|Columns]) :-
    '$fd_first_elements'(Rows, Column, Rests),
    '$fd_columns'(Es, Rests, Columns).

'$fd_first_elements'([], [], []).
'$fd_first_elements'([[X|Xs]|Rows], [X|Column], [Xs|Rests]) :-
    '$fd_first_elements'(Rows, Column, Rests).
