// Start-up and shutdown in the test's own process: the initial options, the
// mode word, the settings, the states of the runtime and the steps that
// take it down, the installation paths and the boot-directory search, boot
// loading with its patch file, and the C interface's settings slots.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/api_error.h"
#include "core/memory.h"
#include "core/settings.h"
#include "core/thread_time.h"
#include "core/version_text.h"
#include "embed/async_events.h"
#include "embed/boot_mode.h"
#include "embed/c_predicates.h"
#include "embed/init_options.h"
#include "embed/install_paths.h"
#include "embed/load_restore.h"
#include "embed/startup.h"
#include "embed/system_properties.h"
#include "embed/text_input.h"
#include "embed/title_hooks.h"
#include "lvio/allocator.h"
#include "lvio/environment.h"
#include "store/qload.h"
#include "streams/file_names.h"
#include "streams/stream_api.h"
#include "support/env.h"
#include "support/ql_writer.h"
#include "support/temp_files.h"
#include "startup_support.h"

using namespace startup_test;

using BootLoading = RuntimeTest;
using BootMode = RuntimeTest;
using EmbeddedResources = RuntimeTest;
using InitOptions = RuntimeTest;
using InstallPaths = RuntimeTest;
using Startup = RuntimeTest;
using SystemProperties = RuntimeTest;
using Titles = RuntimeTest;

namespace {

// The record keeps the two pointers, so the texts must live as long as the options are used.
lv_init_option setting_item(const char* name, const char* value) { return {LV_INIT_OPTION_SETTING, name, value}; }

// Null and empty text both come out as "", so a test that must tell them apart checks the pointer
// as well. The text is not freed here.
std::string copy_of(const char* text) {
  std::string s = text != nullptr ? text : "";
  return s;
}

// The result of the C call belongs to the caller, so it is copied and freed here; a refused name
// gives "".
std::string normalised(const std::string& path, uint32_t flags = 0) {
  char* p = lv_normalize_file_name(path.c_str(), nullptr, flags);
  std::string s = p != nullptr ? p : "";
  LV_free(p);
  return s;
}

// The target's directory is made first because copying a file does not create it.
void copy_file(const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(to).parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

// ---------------------------------------------------------------------------
// The initial options.

TEST_F(InitOptions, ValidityOfRecords) {
  // A record of the ignored kind may have a null name and value, while a setting needs both.
  lv_init_option good[] = {setting_item("A", "1"), {LV_INIT_OPTION_IGNORED, nullptr, nullptr}};
  lv_init_option no_value[] = {setting_item("A", nullptr)};
  lv_init_option no_name[] = {setting_item(nullptr, "1")};
  lv_init_option bad_kind[] = {{3, "A", "1"}};
  struct {
    lv_init_options options;
    bool valid;
  } cases[] = {
      {{LV_INIT_OPTIONS_FORMAT, 2, good}, true},
      {{LV_INIT_OPTIONS_FORMAT, 0, nullptr}, true},
      {{LV_INIT_OPTIONS_FORMAT, 1, nullptr}, false},
      {{LV_INIT_OPTIONS_FORMAT + 1, 2, good}, false},
      {{LV_INIT_OPTIONS_FORMAT, 1, no_value}, false},
      {{LV_INIT_OPTIONS_FORMAT, 1, no_name}, false},
      {{LV_INIT_OPTIONS_FORMAT, 1, bad_kind}, false},
  };
  // A null item list is accepted with a count of 0 but refused with a count of 1, and one bad
  // record makes the whole set invalid.
  for (const auto& c : cases) EXPECT_EQ(lv_init_options_valid(&c.options), c.valid) << c.options.count;
  EXPECT_FALSE(lv_init_options_valid(nullptr));
}

TEST_F(InitOptions, OptionFlagsAndTheIoStartFlags) {
  // Reading F with default 1 goes: "no" gives 0, "maybe" changes nothing, and the record of the
  // ignored kind is passed over although it says yes, so the result is 0.
  lv_init_option items[] = {setting_item("F", "no"), setting_item("F", "maybe"), {LV_INIT_OPTION_IGNORED, "F", "yes"},
                            setting_item("G", "yes"), setting_item("G", "no"), setting_item("H", "YES")};
  lv_init_options o{LV_INIT_OPTIONS_FORMAT, 6, items};
  EXPECT_EQ(lv_init_option_flag(&o, "F", 1), 0);   // "maybe" keeps the no before it
  EXPECT_EQ(lv_init_option_flag(&o, "G", 1), 0);   // the last one wins
  EXPECT_EQ(lv_init_option_flag(&o, "H", 0), 0);   // exactly "yes"
  EXPECT_EQ(lv_init_option_flag(&o, "absent", 1), 1);
  EXPECT_EQ(lv_init_option_flag(nullptr, "F", 1), 1);

  EXPECT_EQ(lv_init_io_start_flags(nullptr), 4u);
  // Without options the flags are 4; these two settings together turn them into 8.
  lv_init_option off[] = {setting_item("LVRM_21178", "no"), setting_item("LVRM_21329_NO_STDIN_", "yes")};
  lv_init_options o2{LV_INIT_OPTIONS_FORMAT, 2, off};
  EXPECT_EQ(lv_init_io_start_flags(&o2), 8u);
}

TEST_F(InitOptions, StoredOptionsOnlyBeforeStartUp) {
  lv_init_option items[] = {setting_item("LVTEST_STORED", "from the stored options")};
  lv_init_options o{LV_INIT_OPTIONS_FORMAT, 1, items};
  lv_init_options bad{LV_INIT_OPTIONS_FORMAT, 1, nullptr};
  // A count of 1 with a null item list is invalid, and storing it is refused with 0, so nothing
  // unusable waits for the next start.
  EXPECT_EQ(LV_set_initial_options(&bad), 0);
  EXPECT_EQ(LV_set_initial_options(&o), 1);
  // Start-up takes the stored options when given none, and forgets them.
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(setting("LVTEST_STORED"), "from the stored options");
  EXPECT_EQ(lv_stored_init_options(), nullptr);
  // The record is as valid as before; it is refused because the runtime is now started. After
  // shutdown storing works again, and null is accepted too.
  EXPECT_EQ(LV_set_initial_options(&o), 0);
  LV_deinitialize();
  EXPECT_EQ(LV_set_initial_options(nullptr), 1);
}

// ---------------------------------------------------------------------------
// The mode word and the settings.

TEST_F(BootMode, ModeWordFromFlagsOptionsAndSettings) {
  constexpr uint32_t D = LV_MODE_DEVSYS, I = LV_MODE_ATTACH_IDE, S = LV_MODE_SETTINGS, N = LV_MODE_DEVSYS_DENIED,
                     T = LV_MODE_NO_TRACE;
  // The fields are in the order allow, attach, use, no-trace, each -1 for unset, 0 for no and 1
  // for yes.
  const lv_devsys_settings unset{-1, -1, -1, -1};
  struct {
    uint32_t flags, options;
    lv_devsys_settings s;
    uint32_t mode;
  } cases[] = {
      {1, 0, unset, 1 | S},
      {0, 0, unset, S},
      {1, 0x10, unset, 1 | S | D},
      {0, 0x10, unset, S},                         // boot flags bit 0 clear: no development system
      {1, 0x20, unset, 1 | S | I | D},             // attaching implies the development system
      {1, 0x100, unset, 1 | S | T},
      {1, 0x80, {-1, -1, 1, -1}, 1 | N},           // not allowed: the settings are not consulted
      {1, 0, {0, 1, 1, 1}, 1 | N},                 // LV_ALLOW_DEVSYS=no wins over LV_USE_DEVSYS
      {1, 0, {-1, -1, 1, -1}, 1 | S | D},
      {1, 0x10, {-1, -1, 0, -1}, 1 | S},           // no clears what the options set
      {1, 0, {-1, 1, 0, -1}, 1 | S | I},           // attach set, then use=no clears the system again
      {1, 0x10, {-1, -1, -1, 1}, 1 | S | D | T},
      {1, 0x110, {-1, -1, -1, 0}, 1 | S | D},
      {1, 0x100, {-1, -1, -1, 0}, 1 | S | T},      // no-trace is consulted only with the system chosen
      {0x2001, 0, unset, 0x2001 | S},              // other boot-flag bits pass through
  };
  for (const auto& c : cases)
    EXPECT_EQ(lv_boot_mode_word(c.flags, c.options, c.s), c.mode) << std::hex << c.flags << " " << c.options;
  EXPECT_STREQ(lv_boot_base_name(LV_BOOT_RUNTIME), "lvrt");
  EXPECT_STREQ(lv_boot_base_name(LV_BOOT_DEVSYS), "lvds");
  EXPECT_STREQ(lv_boot_base_name(LV_BOOT_EXTENDED), "lvre");
  EXPECT_EQ(lv_boot_base_name(LV_BOOT_INVALID), nullptr);
}

TEST_F(BootMode, YesNoAndSizeSettingsFallBackOnInstallationValues) {
  TempFiles dir;
  std::filesystem::create_directories(dir.path("lorvika"));
  // The file lies under XDG_CONFIG_HOME in a directory of its own, and its keys carry a path
  // before the setting's name. Blanks around the equals sign are allowed, as the first entry
  // shows.
  dir.file("lorvika/4.9.0.conf",
           "# installation values\n"
           "SOFTWARE/VESK/Lorvika/4.9.0/LV_DEVSYS_NO_TRACE = no\n"
           "SOFTWARE/VESK/Lorvika/4.9.0/LV_ATTACH_KETCH=yes\n"
           "SOFTWARE/VESK/Lorvika/4.9.0/LV_DCGC_MARGIN=3k\n"
           "Other/LV_USE_DEVSYS=yes\n");
  // Names given as null are meant to be absent from the environment, so that the installation
  // value shows through whatever the machine running the test has set.
  ScopedEnv env{{"XDG_CONFIG_HOME", dir.path("").c_str()},
                {"LV_USE_DEVSYS", "YeS"},
                {"LV_ALLOW_DEVSYS", "1"},
                {"LV_ATTACH_KETCH", "no"},
                {"LV_DEVSYS_NO_TRACE", nullptr},
                {"LV_DCGC_MARGIN", nullptr},
                {"LVTEST_SIZE", "2k"}};
  ASSERT_EQ(start(), 1);
  lv_devsys_settings s = lv_read_devsys_settings();
  EXPECT_EQ(s.use_devsys, 1);        // any case of yes
  EXPECT_EQ(s.allow_devsys, -1);     // "1" is neither yes nor no
  EXPECT_EQ(s.attach_ide, 0);        // the setting comes before the installation value
  EXPECT_EQ(s.devsys_no_trace, 0);   // the installation value, blanks dropped
  // The suffix k multiplies by 1024, so "2k" gives 2048. The last argument 1 also consults the
  // installation values, where "3k" gives 3072; the default 512 is returned when neither place has
  // the name.
  EXPECT_EQ(lv_getenv_int_suffixed("LVTEST_SIZE", 7, 0), 2048u);
  EXPECT_EQ(lv_getenv_int_suffixed("LV_DCGC_MARGIN", 512, 1), 3072u);
  EXPECT_EQ(lv_getenv_int_suffixed("LVTEST_ABSENT", 512, 1), 512u);
  LV_deinitialize();
}

// ---------------------------------------------------------------------------
// States.

TEST_F(Startup, WithoutBootFlagsItEndsStartedWithTheStandardStreams) {
  // With boot flags 0 the start loads no boot file, so the runtime has streams, paths and an
  // engine but stays short of initialised.
  ASSERT_EQ(start(), 1) << LV_get_errno();
  EXPECT_EQ(lv_runtime_state(), LV_RUNTIME_STARTED);
  EXPECT_EQ(lv_prolog_initialized(), 0);
  EXPECT_NE(LV_get_stdout(), nullptr);
  EXPECT_NE(LV_get_stderr(), nullptr);
  EXPECT_NE(lv_get_boot_path(), nullptr);
  EXPECT_EQ(lv_get_engine_global()->main_thread, lv_thread_id());
  EXPECT_EQ(lv_get_engine_global()->engine, get_current_worker());
  // Not initialised: queries are refused.
  lv_pred* p = LV_predicate("true", 0, "prolog");
  // The handle can be had before any boot file is loaded; it is opening the query that is refused.
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(LV_open_query(p), 0u);
  EXPECT_EQ(LV_get_errno(), LV_ERR_NOT_INITIALIZED);
  // A runtime that was only started shuts down.
  LV_deinitialize();
  EXPECT_EQ(lv_runtime_state(), LV_RUNTIME_NOT_STARTED);
  EXPECT_FALSE(lv_mem_started());
  // The boot path belongs to the running runtime and is forgotten with it, so a caller that needs
  // it later has to copy it.
  EXPECT_EQ(lv_get_boot_path(), nullptr);
}

// The threads of the process.
static size_t thread_count() {
  // On Linux this directory has one entry for each thread of the process.
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n++;
  return n;
}

TEST_F(Startup, StartStopAndStartAgainLeaveNothingBehind) {
  const lvio_allocator_counts* counts = lvio_default_allocator_counts();
  // The difference is taken before the first start and compared at the end, not held against zero,
  // since earlier tests in this process may have left allocations of their own.
  uint64_t outstanding = counts->allocations - counts->frees;
  size_t threads = thread_count();
  // Later rounds start on memory that earlier ones gave back, which brings out state kept across a
  // shutdown.
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    ASSERT_EQ(start(), 1) << LV_get_errno();
    // Without a boot file the rounds still check plain start and stop.
    if (have_boot_file()) {
      ASSERT_EQ(lv_qload_or_restore(boot_file().c_str(), 1), 1);
      EXPECT_EQ(lv_prolog_initialized(), 1);
      lv_term_ref list = LV_new_term_ref();
      lv_term_ref n = var_ref();
      // A new reference starts as the empty list, and each step puts an element in front: [0], [1,
      // 0], [2, 1, 0], hence length 3.
      for (int i = 0; i < 3; i++) LV_cons_list(list, int_ref(i), list);
      EXPECT_EQ(query("prolog", "length", {list, n}), 1);
      EXPECT_EQ(int_of(n), 3);
      // The reader keeps the last clause's text and tokens between reads:
      // the next start must not find them in the memory this one gives back.
      const lv_term_ref none[] = {0};
      lv_term_ref t = LV_new_term_ref();
      // The unfinished term must be refused with -1, and the reader must then take the next text
      // from a clean beginning.
      EXPECT_EQ(LV_read_from_string(t, "foo(", none), -1);
      EXPECT_EQ(LV_read_from_string(t, "f(X, [a, b | Y], \"text\", 'q x', 0'c).", none), 1);
      // Double-quoted text reads as a list of character codes (t is 116, e is 101, x is 120), and
      // 0'c is the code 99.
      EXPECT_EQ(term_text(t), "f(_, .(a, .(b, _)), .(116, .(101, .(120, .(116, [])))), q x, 99)");
    }
    LV_deinitialize();
    EXPECT_FALSE(lv_mem_started());
    EXPECT_EQ(lv_prolog_initialized(), 0);
  }
  // The I/O layer's memory has all gone back, and its threads have ended.
  EXPECT_EQ(counts->allocations - counts->frees, outstanding);
  // The count is compared at once, with no waiting, so shutdown must not return before the threads
  // it stops have ended.
  EXPECT_EQ(thread_count(), threads);
}

TEST_F(Startup, SecondCallWhileInitialisedDoesNothing) {
  REQUIRE_BOOT_FILE();
  ASSERT_TRUE(start_and_boot());
  // The engine and boot path are compared by address: equal pointers show that nothing was torn
  // down and built again.
  lv_worker* engine = get_current_worker();
  const char* boot_path = lv_get_boot_path();
  // This kind is refused with 0 on a stopped runtime, so the 1 shows that the call returns before
  // it checks anything.
  EXPECT_EQ(start(LV_BOOT_INVALID), 1);  // not even its arguments are looked at
  EXPECT_EQ(get_current_worker(), engine);
  EXPECT_EQ(lv_get_boot_path(), boot_path);
  EXPECT_EQ(lv_runtime_state(), LV_RUNTIME_INITIALISED);
  LV_deinitialize();
}

TEST_F(Startup, SecondCallWhileOnlyStartedStartsAfresh) {
  ASSERT_EQ(start(LV_BOOT_RUNTIME), 1);
  // The first start loaded no boot file, so it does not count as initialised: the second call
  // replaces it and its kind wins.
  ASSERT_EQ(start(LV_BOOT_DEVSYS), 1);
  EXPECT_EQ(lv_runtime_state(), LV_RUNTIME_STARTED);
  EXPECT_EQ(lv_get_engine_global()->boot_kind, LV_BOOT_DEVSYS);
  EXPECT_EQ(lv_is_development_system(), 1);
  LV_deinitialize();
  // One shutdown is enough, because the second start has already taken down the first.
  EXPECT_FALSE(lv_mem_started());
}

TEST_F(Startup, RefusedStartsTakeBackWhatTheyDid) {
  lv_init_option no_value[] = {setting_item("A", nullptr)};
  // Both option sets are refused, but with different errors: a wrong format number gives
  // LV_ERR_UNKNOWN, while the right format with a setting that has no value gives LV_ERR_SYSTEM.
  lv_init_options invalid{LV_INIT_OPTIONS_FORMAT, 1, no_value};
  lv_init_options wrong_format{0x40000, 0, nullptr};
  struct {
    int kind, flags;
    const lv_init_options* options;
    int error;
  } cases[] = {
      {LV_BOOT_INVALID, 0, nullptr, LV_ERR_BAD_VALUE},
      {LV_BOOT_RUNTIME, -1, nullptr, LV_ERR_BAD_VALUE},
      {LV_BOOT_RUNTIME, 0, &wrong_format, LV_ERR_UNKNOWN},
      {LV_BOOT_RUNTIME, 0, &invalid, LV_ERR_SYSTEM},
  };
  for (const auto& c : cases) {
    // No shutdown is called between the cases, so each one also relies on the refusal before it
    // having taken back its work.
    EXPECT_EQ(start(c.kind, c.options, c.flags), 0);
    EXPECT_EQ(LV_get_errno(), c.error) << c.kind << " " << c.flags;
    EXPECT_EQ(lv_runtime_state(), LV_RUNTIME_NOT_STARTED);
    EXPECT_FALSE(lv_mem_started());
    EXPECT_EQ(lv_get_boot_path(), nullptr);  // kind 3 is refused before any search
  }
  // A failed start may leave the I/O layer running: a retry uses it, and
  // shutdown stops it.
  ASSERT_EQ(start(), 1);
  LV_deinitialize();
  LV_deinitialize();  // nothing left: does nothing
}

TEST_F(Startup, SavedStateBootFailureKeepsItsPath) {
  // The saved-state reader is not part of this build: the boot fails with
  // error 3 and the runtime stays started.
  for (int kind : {LV_BOOT_RUNTIME, LV_BOOT_EXTENDED}) {
    // Boot flag 1 makes loading the saved state part of the start. The call returns 0, yet the
    // runtime stays started, so each round needs its own shutdown.
    EXPECT_EQ(start(kind, nullptr, 1), 0);
    EXPECT_EQ(LV_get_errno(), LV_ERR_BOOT_FAILED);
    std::string failed = copy_of(lv_get_failed_bootpath());
    // The boot path ends in a slash, so the kind's base name and .sav can follow directly, as in
    // lvrt.sav for the runtime kind.
    std::string expected = copy_of(lv_get_boot_path()) + lv_boot_base_name(kind) + ".sav";
    EXPECT_EQ(failed, expected);
    EXPECT_EQ(lv_runtime_state(), LV_RUNTIME_STARTED);
    EXPECT_EQ(lv_version_text(), std::string(LV_VERSION_BANNER));
    LV_deinitialize();
    // The failed path lasts until shutdown, which is why it was copied above.
    EXPECT_EQ(lv_get_failed_bootpath(), nullptr);
  }
}

TEST_F(Startup, ShutdownRunsThePrologSideOnlyWhenInitialised) {
  REQUIRE_BOOT_FILE();
  ASSERT_TRUE(start_and_boot());
  // The error is cleared first so that a 0 after shutdown tells about the shutdown alone; a lookup
  // that found no predicate would have left its error there.
  lv_set_api_error(0);
  LV_deinitialize();
  EXPECT_EQ(LV_get_errno(), 0);  // prolog:lv_deinitialize/0 is there
}

// What shutdown has done when each of its steps runs.
namespace shutdown_order {

// Both callbacks append here, so the order of the entries is the order of the shutdown steps. The
// list outlives a run and must be cleared before use.
std::vector<std::string> steps;

int event(lv_async_event* e, int reason) {
  // 0x80 is the reason given when shutdown closes the event. An event run in the normal way
  // records nothing, and the comparison at the end of the test then fails.
  if (reason == 0x80) steps.push_back(LV_get_stdout() != nullptr ? "event closed" : "event closed after the streams");
  // The callback gives the event back itself, whatever the reason, so the code that scheduled it
  // must not free it again.
  LV_free_async_event(e);
  return 0;
}

// Stands in for prolog:lv_deinitialize/0: is the time-out timer still armed?
int prolog_side(lv_term_ref, void*) {
  // Stopping the timer reports the state it was in: "off" means that shutdown had already disarmed
  // it. The query also shows that Prolog can still run at this step.
  lv_term_ref result = var_ref();
  bool stopped = query("prolog", "$timer_stop", {result}) == 1 && text_of(result) == "off";
  steps.push_back(stopped ? "prolog side" : "prolog side, timer armed");
  return 1;
}

}  // namespace shutdown_order

TEST_F(Startup, ShutdownClosesEventsAndTheTimerBeforeThePrologSideAndTheStreams) {
  REQUIRE_BOOT_FILE();
  ASSERT_TRUE(start_and_boot());
  shutdown_order::steps.clear();
  // The definition comes after the boot so that it takes the place of the predicate the boot file
  // brought; shutdown then calls this one.
  ASSERT_EQ(LV_define_c_predicate("lv_deinitialize", 0, "prolog", shutdown_order::prolog_side, nullptr), 1);
  lv_term_ref error = var_ref();
  // The interval is long so that the timer is still armed when shutdown begins. The third argument
  // returns an error code, 0 for success.
  ASSERT_EQ(query("prolog", "$timer_start", {atom_ref("off"), int_ref(100000), error}), 1);
  ASSERT_EQ(int_of(error), 0);
  // Queued last: no query runs it before shutdown.
  lv_async_event* e = nullptr;
  ASSERT_EQ(LV_alloc_async_event(&e, shutdown_order::event, nullptr), 0);
  ASSERT_EQ(LV_schedule_async_event(e), 0);
  LV_deinitialize();
  // The comparison is exact: an extra step, one left out, or the other order all fail.
  EXPECT_EQ(shutdown_order::steps, (std::vector<std::string>{"event closed", "prolog side"}));
}

// ---------------------------------------------------------------------------
// Paths.

TEST_F(InstallPaths, ProgramRuntimeAndLibraryDirectories) {
  ASSERT_EQ(start(), 1);
  char program[PATH_MAX];
  // The link is resolved to a real path because the setting is expected to hold one.
  ASSERT_NE(realpath("/proc/self/exe", program), nullptr);
  std::string app = setting("LV_APP_PATH");
  EXPECT_EQ(app, program);
  // The directory keeps its final slash: /a/b/prog gives /a/b/.
  EXPECT_EQ(setting("LV_APP_DIR"), app.substr(0, app.rfind('/') + 1));
  // Linked into the program, the runtime has the program's paths.
  EXPECT_EQ(setting("LV_RT_PATH"), app);
  EXPECT_EQ(setting("LV_RT_DIR"), setting("LV_APP_DIR"));
  std::string boot = copy_of(lv_get_boot_path());
  // Asserted, not just expected, because back() on an empty string is undefined.
  ASSERT_FALSE(boot.empty());
  EXPECT_EQ(boot.back(), '/');
  // The library directory lies beside the boot directory: /x/bin/ gives /x/library/. The flag asks
  // for the directory form of the name.
  std::string library = normalised(boot + "../library/", LV_NAME_DIRECTORY);
  EXPECT_EQ(setting("LV_LIBRARY_DIR"), library);
  // The name is resolved against the parent of the boot directory, and the caller frees the
  // result.
  char* relative = lv_parent_relative_path("library/x.pl");
  EXPECT_EQ(copy_of(relative), library + "x.pl");
  LV_free(relative);
  EXPECT_EQ(copy_of(lv_get_classpath()), normalised(boot + "../bin/corvid.jar"));
  // $lorvika_path/2.
  lv_term_ref abs = var_ref();
  // Queries are refused until the runtime counts as initialised, and no boot file is loaded here,
  // so the mark is set by hand for this one query. It is taken back at once, since shutdown would
  // otherwise run the Prolog side, which is not there.
  lv_set_prolog_initialized(true);
  EXPECT_EQ(query("prolog", "$lorvika_path", {atom_ref("library/"), abs}), 1);
  lv_set_prolog_initialized(false);
  EXPECT_EQ(text_of(abs), library);
  LV_deinitialize();
}

TEST_F(InstallPaths, BootDirectorySearchInOrder) {
  ASSERT_EQ(start(), 1);
  TempFiles rt, path;
  // Pointing the runtime directory at an empty temporary one keeps the real installation out of
  // the search.
  ASSERT_GE(lvio_setting_set("LV_RT_DIR", rt.path("").c_str()), 0);
  auto found = [] {
    // The search reads the settings and the disk anew on each call, so the same lambda gives a new
    // answer after each step. The steps go from the last choice to the first, each adding a
    // candidate that beats those already there.
    char* dir = lv_boot_file_path("lvds.ql");
    std::string s = copy_of(dir);
    LV_free(dir);
    return s;
  };
  std::string rt_dir = normalised(rt.path(""), LV_NAME_DIRECTORY);
  // 4: nothing anywhere.
  ASSERT_GE(lvio_setting_set("LV_PATH", path.path("").c_str()), 0);
  // With no candidate the runtime directory is returned anyway, so a result does not mean that the
  // boot file exists.
  EXPECT_EQ(found(), rt_dir);
  // 3: $LV_PATH/bin/ is a directory.
  std::filesystem::create_directories(path.path("bin"));
  // An empty bin directory is enough; the boot file is not looked for in it.
  EXPECT_EQ(found(), normalised(path.path("bin"), LV_NAME_DIRECTORY));
  // 2: the boot file beside the runtime comes first.
  rt.file("lvds.ql", "");
  EXPECT_EQ(found(), rt_dir);
  // 1: the versioned directory comes before everything.
  std::filesystem::create_directories(rt.path("lv-4.9.0"));
  // The versioned directory alone decides: neither the bin below it nor a boot file in it has been
  // made.
  EXPECT_EQ(found(), rt_dir + "lv-4.9.0/bin/");
  LV_deinitialize();
}

// ---------------------------------------------------------------------------
// Boot loading.

TEST_F(BootLoading, QuickLoadFileThenItsPatchFile) {
  REQUIRE_BOOT_FILE();
  TempFiles dir;
  // The boot file is copied so that a patch file can lie beside it without touching the build's
  // own directory.
  copy_file(boot_file(), dir.path("lvds.ql"));
  qlw::QlWriter patch;
  // The patch holds a single goal that stores 7 under a key. Finding 7 afterwards shows that the
  // patch was run, and that the load completed with it.
  patch.term(qlw::fn("$bb_put", {qlw::atom("prolog"), qlw::atom("lvtest_patched"), qlw::small(7)})).complete();
  dir.file("lvdsp.ql", patch.bytes());
  ASSERT_EQ(start(), 1);
  ASSERT_EQ(lv_qload_or_restore(dir.path("lvds.ql").c_str(), 1), 1);
  EXPECT_EQ(lv_runtime_state(), LV_RUNTIME_INITIALISED);
  lv_term_ref v = var_ref();
  EXPECT_EQ(query("prolog", "$bb_get", {atom_ref("prolog"), atom_ref("lvtest_patched"), v}), 1);
  EXPECT_EQ(int_of(v), 7);
  LV_deinitialize();
}

TEST_F(BootLoading, OnlyAQuickLoadFileNameHasAPatchFile) {
  REQUIRE_BOOT_FILE();
  TempFiles dir;
  // Cutting three characters from boot.bin and adding p.ql would give boot.p.ql, so that name is
  // filled with garbage: the load succeeds only if the name's ending is checked first.
  copy_file(boot_file(), dir.path("boot.bin"));
  // What replacing the last three characters would read: no complete file.
  dir.file("boot.p.ql", "garbage");
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(lv_qload_or_restore(dir.path("boot.bin").c_str(), 1), 1);
  LV_deinitialize();

  struct {
    const char* path;
    const char* patch;
  } names[] = {{"/a/lvds.ql", "/a/lvdsp.ql"}, {"x.ql", "xp.ql"}, {".ql", "p.ql"}, {"/a/lvds.sav", nullptr},
               {"/a/b.qlx", nullptr}, {"ql", nullptr}, {"", nullptr}};
  // The patch name is allocated from the core memory, which went down with the runtime above, so
  // the memory alone is started for this loop and stopped after it.
  ASSERT_EQ(lv_mem_init(0), 0);
  for (const auto& n : names) {
    char* patch = lv_qload_patch_name(n.path);
    EXPECT_EQ(copy_of(patch), copy_of(n.patch)) << n.path;
    EXPECT_EQ(patch == nullptr, n.patch == nullptr) << n.path;
    // This memory is freed with its size, which must match the allocation: the text and its
    // closing NUL, in the same category.
    if (patch != nullptr) lv_mem_free(patch, std::strlen(patch) + 1, lv_mem_flags(LV_CAT_MISC));
  }
  lv_mem_deinit();
}

TEST_F(BootLoading, RefusedWithoutAStartedRuntimeAndForABrokenFile) {
  lv_set_api_error(0);
  // The path does not exist either, but the error names the runtime, so its state is checked
  // before the file is opened.
  EXPECT_EQ(lv_qload_or_restore("/nonexistent/lvds.ql", 1), 0);
  EXPECT_EQ(LV_get_errno(), LV_ERR_NOT_INITIALIZED);
  TempFiles dir;
  // The length is given because the text ends in a NUL that would otherwise be dropped.
  dir.file("broken.ql", std::string("A1\0", 3));
  dir.file("broken.sav", "not a saved state");
  ASSERT_EQ(start(), 1);
  // Each refusal says why, for the message of the program that asked.
  struct {
    std::string path;
    int flags;
    int error;
  } cases[] = {{dir.path("absent.ql"), 1, LV_ERR_BOOT_FAILED},
               {dir.path("broken.ql"), 1, LV_ERR_BOOT_FAILED},
               {dir.path("absent.sav"), 0, LV_ERR_BOOT_FAILED},
               {dir.path("broken.sav"), 0, LV_ERR_BOOT_FAILED}};
  for (const auto& c : cases) {
    // The error is cleared for each case, so one left by the case before cannot satisfy the check.
    lv_set_api_error(0);
    EXPECT_EQ(lv_qload_or_restore(c.path.c_str(), c.flags), 0) << c.path;
    EXPECT_EQ(LV_get_errno(), c.error) << c.path;
  }
  lv_set_api_error(0);
  EXPECT_EQ(lv_qload_or_restore(nullptr, 1), 0);
  EXPECT_EQ(LV_get_errno(), LV_ERR_NULL_TEXT);
  // None of the refusals takes the runtime down, so a caller may try another file without a new
  // start.
  EXPECT_EQ(lv_runtime_state(), LV_RUNTIME_STARTED);
  LV_deinitialize();
}

TEST_F(BootLoading, LoadAndRestoreFromC) {
  // Before a boot file, neither load_files/1 nor restore/1 is there.
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(LV_load("x.pl"), -1);
  EXPECT_EQ(LV_get_errno(), LV_ERR_NO_PREDICATE);
  EXPECT_EQ(LV_restore("x.sav"), -1);
  EXPECT_EQ(LV_get_errno(), LV_ERR_NO_PREDICATE);
  EXPECT_EQ(LV_load(nullptr), -1);
  EXPECT_EQ(LV_get_errno(), LV_ERR_NULL_TEXT);
  EXPECT_EQ(LV_restore(nullptr), -1);
  EXPECT_EQ(LV_get_errno(), LV_ERR_NULL_TEXT);
  // The byte 0xff is not valid UTF-8, so no atom can be made of it. The error differs from the one
  // for x.pl above, so the text is turned into an atom before the predicate is looked up.
  EXPECT_EQ(LV_load("\xff"), -1);
  EXPECT_EQ(LV_get_errno(), LV_ERR_NO_ATOM);
  LV_deinitialize();
  // Booted: restore/1 runs, and a state that is not there is its error.
  REQUIRE_BOOT_FILE();
  ASSERT_TRUE(start_and_boot());
  EXPECT_EQ(LV_restore("/nonexistent/state.sav"), -1);
  // The runtime is left running here; the fixture shuts it down.
  EXPECT_EQ(LV_get_errno(), LV_ERR_EXCEPTION);
}

// ---------------------------------------------------------------------------
// The settings slots.

TEST_F(SystemProperties, ReadWriteAndList) {
  char* value = nullptr;
  // Before start-up a property cannot be read, even one the environment usually has.
  EXPECT_EQ(LV_get_system_property("HOME", &value, 0), -10016);
  ScopedEnv env{{"LVTEST_PROCESS", "from the environment"}};
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(LV_set_system_property("LVTEST_PROPERTY", "a value longer than twenty bytes"), 0);
  ASSERT_EQ(LV_get_system_property("LVTEST_PROPERTY", &value, 0), 0);
  EXPECT_STREQ(value, "a value longer than twenty bytes");
  LV_free(value);
  ASSERT_EQ(LV_get_system_property("LVTEST_PROCESS", &value, 0), 0);
  LV_free(value);
  // Bit 0 of the flags leaves out the process environment and bit 1 the runtime's own settings, so
  // each name is found just through its own source.
  EXPECT_LT(LV_get_system_property("LVTEST_PROCESS", &value, 1), 0);  // the process environment skipped
  EXPECT_LT(LV_get_system_property("LVTEST_PROPERTY", &value, 2), 0); // the runtime's settings skipped

  // In the NUL-separated form an entry is a name, a NUL, a value and a NUL. The string compared
  // runs from the name to the end of the value: for "AB" and "cde" that is 2 + 1 + 3 = 6 bytes.
  auto has = [](char** block, const std::string& entry) {
    for (char** p = block; *p != nullptr; p++)
      if (std::string(*p, std::strlen(*p) + 1 + std::strlen(*p + std::strlen(*p) + 1)) == entry) return true;
    return false;
  };
  // In the other form an entry is one NAME=value string. In both forms a null pointer ends the
  // block.
  auto has_text = [](char** block, const std::string& entry) {
    for (char** p = block; *p != nullptr; p++)
      if (entry == *p) return true;
    return false;
  };
  char** block = nullptr;
  ASSERT_EQ(LV_system_properties(&block, 0), 0);
  EXPECT_TRUE(has_text(block, "LVTEST_PROPERTY=a value longer than twenty bytes"));
  EXPECT_FALSE(has_text(block, "LVTEST_PROCESS=from the environment"));
  // The block and its strings are given back with one call.
  LV_free(block);
  ASSERT_EQ(LV_system_properties(&block, 1 | 2), 0);  // merged, NUL separated
  // The length is needed because of the NUL inside: 14 for the name, 1 for the NUL and 20 for the
  // value make 35. The next entry is 15 + 1 + 32 = 48.
  EXPECT_TRUE(has(block, std::string("LVTEST_PROCESS\0from the environment", 35)));
  EXPECT_TRUE(has(block, std::string("LVTEST_PROPERTY\0a value longer than twenty bytes", 48)));
  LV_free(block);
  // The flags here differ from those of LV_get_system_property: 1 asks for the NUL form, 2 adds
  // the environment and 4 leaves out the runtime's settings.
  ASSERT_EQ(LV_system_properties(&block, 2 | 4), 0);  // the environment only
  EXPECT_TRUE(has_text(block, "LVTEST_PROCESS=from the environment"));
  EXPECT_FALSE(has_text(block, "LVTEST_PROPERTY=a value longer than twenty bytes"));
  LV_free(block);
  // The copy merges the runtime's settings into the environment, in the NAME=value form, and
  // belongs to the caller.
  block = LV_copy_environ();
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(has_text(block, "LVTEST_PROPERTY=a value longer than twenty bytes"));
  LV_free(block);
  LV_deinitialize();
}

TEST_F(SystemProperties, PropertyTextForms) {
  ASSERT_EQ(start(), 1);
  ASSERT_EQ(LV_set_system_property("LVTEST_TEXT", "0123456789"), 0);
  EXPECT_EQ(lv_get_property_text("LVTEST_TEXT", nullptr, nullptr, 0), nullptr);  // neither bit 0 nor 1
  // Without a buffer the text is allocated, and the caller frees it.
  char* text = lv_get_property_text("LVTEST_TEXT", nullptr, nullptr, 1);
  EXPECT_STREQ(text, "0123456789");
  LV_free(text);
  char small[4];
  size_t size = sizeof small;
  // The text needs 11 bytes with its NUL and the buffer has 4, so the call returns null and puts
  // the size needed into size.
  EXPECT_EQ(lv_get_property_text("LVTEST_TEXT", small, &size, 1), nullptr);
  EXPECT_EQ(size, 11u);
  char big[32];
  // The size is both input and output, so it is set again before each call.
  size = sizeof big;
  EXPECT_EQ(lv_get_property_text("LVTEST_TEXT", big, &size, 2), big);
  EXPECT_STREQ(big, "0123456789");
  size = sizeof big;
  // The flags for the property lookup sit two bits higher in this word, so 2 << 2 means what 2
  // means to LV_get_system_property.
  EXPECT_EQ(lv_get_property_text("LVTEST_TEXT", big, &size, 2 | (2 << 2)), nullptr);  // the runtime's skipped
  LV_deinitialize();
}

// ---------------------------------------------------------------------------
// Titles.

namespace {

std::string title_set_to;
const char* get_title(void* data) { return static_cast<const char*>(data); }
// The data is put before the text, so a hook called with the other hook's data would show in the
// result.
void set_title(void* data, const char* text) { title_set_to = std::string(static_cast<const char*>(data)) + text; }

}  // namespace

TEST_F(Titles, HooksEachWithItsOwnData) {
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(std::string(lv_version_text()), LV_VERSION_BANNER);
  lv_set_version_atom("stored title");
  EXPECT_EQ(std::string(lv_version_text()), "stored title");
  char get_data[] = "from the hook";
  char set_data[] = "set: ";
  // Setting a hook returns the one it replaces, null the first time, so a caller can put the old
  // one back.
  EXPECT_EQ(LV_set_get_window_title_hook(get_title, get_data), nullptr);
  EXPECT_EQ(LV_set_set_window_title_hook(set_title, set_data), nullptr);
  // While the get hook is set its answer comes before the stored title.
  EXPECT_EQ(std::string(lv_version_text()), "from the hook");
  lv_set_version_atom("new");
  EXPECT_EQ(title_set_to, "set: new");
  EXPECT_EQ(LV_set_get_window_title_hook(nullptr, nullptr), get_title);
  EXPECT_EQ(LV_set_set_window_title_hook(nullptr, nullptr), set_title);
  // The title "new" went to the set hook and was not stored, so the older title shows again once
  // the hooks are gone.
  EXPECT_EQ(std::string(lv_version_text()), "stored title");
  LV_deinitialize();
  // The stored title does not outlive its atom table.
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(std::string(lv_version_text()), LV_VERSION_BANNER);
  LV_deinitialize();
}

// ---------------------------------------------------------------------------
// Embedded resources in start-up.

namespace {

// One resource appended to a file, with its trailer.
std::string appended(const std::string& bytes, const std::vector<std::string>& properties) {
  char size[32];
  // The size covers the resource's bytes alone, in hexadecimal: 17 bytes give size="0x11". The
  // newline that opens the trailer is not counted.
  std::snprintf(size, sizeof size, "size=\"0x%zx\"", bytes.size());
  std::string t = bytes + "\n# META_INFO_SUFFIX 1\n# " + size;
  for (const std::string& p : properties) t += "\n# " + p;
  return t + "\n# META_INFO_SUFFIX END\n";
}

// Binary mode keeps each byte as it is, so the size in the trailer agrees with the bytes. A file
// that cannot be opened gives an empty string.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(EmbeddedResources, TheDevelopmentSystemStateIsLookedForAsAResourceFirst) {
  TempFiles dir;
  // The bytes in front stand for a real program, so the resource does not begin at the start of
  // the file.
  dir.file("program", "program bytes" + appended("not a saved state", {"name=\"/lvds.sav\""}));
  // The options point into this string, so it must outlive the starts below.
  std::string program = dir.path("program");
  lv_init_option items[] = {setting_item("LV_EMBEDDED_RESOURCES_PATH", program.c_str()),
                            setting_item("LV_USE_DEVSYS", "yes")};
  lv_init_options options{LV_INIT_OPTIONS_FORMAT, 2, items};
  // Found as a resource: the development system's state is chosen. It is no
  // saved state, so the boot fails, with its path kept.
  EXPECT_EQ(start(LV_BOOT_RUNTIME, &options, 1), 0);
  EXPECT_EQ(LV_get_errno(), LV_ERR_BOOT_FAILED);
  EXPECT_EQ(lv_is_development_system(), 1);
  EXPECT_EQ(lv_get_engine_global()->boot_kind, LV_BOOT_DEVSYS);
  EXPECT_EQ(copy_of(lv_get_failed_bootpath()), copy_of(lv_get_boot_path()) + "lvds.sav");
  LV_deinitialize();
  // Not there: the runtime's own boot file, and the development system off.
  options.count = 1;
  // The options still point at this array, so writing its first item and lowering the count drops
  // the resource path. The wish for the development system stays, but it is not enough without its
  // state.
  items[0] = setting_item("LV_USE_DEVSYS", "yes");
  EXPECT_EQ(start(LV_BOOT_RUNTIME, &options, 1), 0);
  EXPECT_EQ(lv_is_development_system(), 0);
  EXPECT_EQ(lv_get_engine_global()->boot_kind, LV_BOOT_RUNTIME);
  EXPECT_EQ(copy_of(lv_get_failed_bootpath()), copy_of(lv_get_boot_path()) + "lvrt.sav");
  LV_deinitialize();
}

TEST_F(EmbeddedResources, BootFromAQuickLoadFileCarriedAsAResource) {
  REQUIRE_BOOT_FILE();
  TempFiles dir;
  // The whole boot file is carried as one resource, and its name property is the path used in the
  // URL below.
  dir.file("program", "program bytes" + appended(file_bytes(boot_file()), {"name=\"/lvds.ql\""}));
  std::string program = dir.path("program");
  lv_init_option items[] = {setting_item("LV_EMBEDDED_RESOURCES_PATH", program.c_str())};
  lv_init_options options{LV_INIT_OPTIONS_FORMAT, 1, items};
  // The second round shows that shutdown lets go of the carried file and that a new start can find
  // the resource again.
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(start(LV_BOOT_DEVSYS, &options), 1);
    ASSERT_EQ(lv_qload_or_restore("URL:x-lorvika-resource:/lvds.ql", 1), 1);
    lv_term_ref n = var_ref();
    EXPECT_EQ(query("prolog", "length", {LV_new_term_ref(), n}), 1);  // [] has length 0
    LV_deinitialize();
  }
}

TEST_F(EmbeddedResources, AnyEmbeddedSavedState) {
  TempFiles dir;
  // Two resources follow each other. The first is no saved state and is passed over; the second is
  // recognised by its file property, not by its name /x, and that property's text goes into the
  // URL unchanged.
  dir.file("program", "program bytes" + appended("a", {"name=\"/notes.txt\""}) +
                          appended("b", {"name=\"/x\"", "file=\"states/main.sav\""}));
  std::string program = dir.path("program");
  for (bool with_resource : {true, false}) {
    lv_init_option items[] = {setting_item("LV_EMBEDDED_RESOURCES_PATH", with_resource ? program.c_str() : "")};
    lv_init_options options{LV_INIT_OPTIONS_FORMAT, 1, items};
    ASSERT_EQ(start(LV_BOOT_DEVSYS, &options), 1);
    // When no saved state is carried, the result is main.sav in the program's directory, as a
    // normalised path. In both cases the caller frees it.
    char* state = lv_any_embedded_state();
    EXPECT_EQ(copy_of(state), with_resource ? "URL:x-lorvika-resource:states/main.sav"
                                            : normalised(setting("LV_APP_DIR") + "main.sav"));
    LV_free(state);
    LV_deinitialize();
  }
}
