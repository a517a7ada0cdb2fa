// mzn-lorvika: the program the MiniZinc toolchain runs as a FlatZinc
// solver. It starts the runtime in its runtime form, which boots from the
// saved state linked into it as the resource "/lvrt.sav" (the system with
// the solver library and the FlatZinc driver: one restore at start-up, not
// the runtime's own state and then the driver's), finishes the restore
// (prolog:mzn_restored/0: the plug-in loaded again, the restore goals),
// passes every argument on unchanged and runs prolog:main/0. It has no
// options of its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "frontend.h"
#include "frontend_runtime.h"
#include "mzn_main.h"

namespace {

constexpr const char* STATE_PATH = "URL:x-lorvika-resource:/lvrt.sav";
constexpr int BOOT_KIND_RUNTIME = 0;
constexpr int BOOT_FLAGS_RESTORE = 1;
constexpr int ERROR_BOOT_FILE = 3;
constexpr int RESERVED_ABORT = 3;
constexpr int RESERVED_HALT = 4;

// The prelinked entry of the resource path "/lvrt.sav": its name with every
// byte other than a letter, digit or underscore written as _0x and two
// hexadecimal digits, laid out as the runtime reads a prelinked data
// resource (the container's size and address in the two words before the
// name). No data is prelinked and the value is null, which sends the lookup
// on to the resource table linked into this program.
struct prelinked_entry {
  uint64_t size;
  const void* data;
  char name[18];
};
const prelinked_entry boot_entry = {0, nullptr, "_0x2Flvrt_0x2Esav"};
const char* const prelinked_names[] = {boot_entry.name, nullptr};
void* const prelinked_values[] = {nullptr, nullptr};

void message(const char* format, const char* text) {
  std::fprintf(stderr, format, text);
  std::fflush(stderr);
}

}  // namespace

int mzn_exception_exit_code(int* code) {
  lv_term_ref t = rt::new_term_ref();
  if (rt::exception_term(t) == 0) return -1;
  int carried = 0;
  int kind = rt::decode_reserved_exception(t, &carried);
  if (kind <= 0) return -1;
  *code = carried;
  return kind;
}

int mzn_main(int argc, char** argv) {
  // The toolchain's time limits are wall-clock time: the runtime's time-out
  // clock is made the wall clock unless the environment chooses one.
  setenv("LV_TIMEOUT_RESOURCE", "walltime", 0);
  // A model is data that stays live while it is read and posted: grown from
  // the runtime's 32 KB, the heap was collected at each step of its growth,
  // marking the model read so far each time (bench/flatzinc's precedences
  // model: 634M instructions, 148M of them collecting, against 479M from a
  // heap of 16 MB; its large model 6.10G against 6.03G). Unless the
  // environment chooses a size, the heap starts at 16 MB.
  setenv("GLOBALSTKSIZE", "16M", 0);
  (void)frontend_dispatch();
  int count = argc > 0 ? argc - 1 : 0;
  const char* const* passed = argc > 0 ? argv + 1 : argv;
  int code = 1;
  if (rt::glue_initialize(nullptr, prelinked_names, prelinked_values, BOOT_KIND_RUNTIME, BOOT_FLAGS_RESTORE) != 1) {
    int error = rt::get_errno();
    if (error == ERROR_BOOT_FILE) {
      const char* path = rt::failed_bootpath();
      message("! Prolog engine initialization failed: could not find bootfile %s\n", path != nullptr ? path : "");
    } else if (error != 0) {
      message("! Prolog engine initialization failed: %s\n", rt::error_message(error));
    } else {
      message("! Prolog engine initialization failed\n%s", "");
    }
  } else if (rt::set_argv(count, passed) == 0) {
    message("! Prolog engine initialization failed. Malformed or overlong command line.\n%s", "");
  } else {
    // Without the resource (or with a damaged one) the runtime boots from
    // its own state, which has no driver.
    lv_pred* start = rt::predicate("mzn_restored", 0, "prolog");
    int restored = start != nullptr ? rt::query(start) : 0;
    int carried = 1;
    if (restored == -1 && mzn_exception_exit_code(&carried) == RESERVED_HALT) {
      code = carried;
    } else if (restored == -1 && mzn_exception_exit_code(&carried) == RESERVED_ABORT) {
      code = 1;
    } else if (restored != 1) {
      message("! Could not restore \"%s\".\n", STATE_PATH);
    } else if (lv_pred* main_pred = rt::predicate("main", 0, "prolog"); main_pred == nullptr) {
      message("! Could not find entrypoint: %s\n", rt::error_message(rt::get_errno()));
    } else {
      int result = rt::query(main_pred);
      if (result == 1) {
        code = 0;
      } else if (result == -1 && mzn_exception_exit_code(&carried) == RESERVED_HALT) {
        code = carried;
      }
    }
  }
  rt::deinitialize();
  return code;
}

int main(int argc, char** argv) {
  int count = 0;
  char** vector = nullptr;
  if (frontend_argv_from_command_line(argc, argv, &count, &vector) != 0) return 1;
  int code = mzn_main(count, vector);
  frontend_free_argv(vector);
  return code;
}
