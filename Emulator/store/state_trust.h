// Which saved states a restore may take on trust: only the one the build
// linked into the running program, restored at start-up.
#pragma once

#include <cstdint>

// True when file names, by the resource URL start-up restores from
// ("URL:x-lorvika-resource:<name>"), a state whose bytes are the payload of
// the resource table the main program itself defines, before Prolog is
// initialised (the boot restore). Such a state is the program's own data,
// made and checked when the program was built: its body is read once and
// its code is not checked again. A state reached in any other way (a file,
// a resource appended to a file, a prelinked resource, a table of another
// module, a restore Prolog asked for) is false: fully checked. When true,
// *bytes and *length (when not null) are those bytes, the file's whole.
bool lv_state_linked_into_program(const char* file, const uint8_t** bytes = nullptr, uint64_t* length = nullptr);
