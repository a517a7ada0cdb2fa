// The console program's entry. When it talks with a terminal (standard
// input and output both one), its input goes through the windowed
// program's line editor, with its history, on the terminal in raw mode:
// Ctrl-D on an empty line ends the input as a terminal's end of file does,
// and error output not sent to the terminal stays where it was sent.
#include <unistd.h>

#include "frontend.h"
#include "frontend_runtime.h"
#include "lvcon/lvcon.h"
#include "lvwin.h"
#include "lvwin_runtime.h"

int main(int argc, char** argv) {
  if (isatty(0) != 1 || isatty(1) != 1) return frontend_entry(argc, argv);
  (void)frontend_dispatch();
  static lvwin_console_options options = {true, isatty(2) != 1};
  rt::set_user_stream_hook(lvwin_console_stream_hook, &options);
  rlc_instance instance = {argc, argv};
  return rlc_mainW(&instance, nullptr, nullptr, 0, frontend_entry, nullptr);
}
