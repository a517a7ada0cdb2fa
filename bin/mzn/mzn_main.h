// The MiniZinc front end's main body and its decoding of the exception a
// restore or main/0 ended with.
#pragma once

// The exit code of a run with these arguments (the program's name first).
int mzn_main(int argc, char** argv);
// The kind of the pending reserved exception (3 abort, 4 halt), its code
// stored; -1 when there is none or it is no reserved one.
int mzn_exception_exit_code(int* code);
