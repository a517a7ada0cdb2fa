// Test support: runs the console program with arguments and scripted input,
// on pipes or on a pseudo-terminal, and collects what it writes and its exit
// code. Nothing waits for a duration: on a pipe the whole input is written
// and closed at once; on a terminal each line is sent once the program has
// asked for it (one more prompt has appeared), and end of file is Ctrl-D.
// A program that shows nothing more for a long while is taken as hung: it
// is killed and the test fails with what it showed until then.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace console {

// A fixture file of this process's own (the cases run in parallel, each in a
// process) in the test's temporary directory, holding the text; removed when
// the process ends. Use as a function-local static.
struct fixture_file {
  std::string path;
  fixture_file(const std::string& stem, const std::string& text)
      : path(std::string(::testing::TempDir()) + stem + std::to_string(getpid()) + ".pl") {
    std::ofstream(path) << text;
  }
  ~fixture_file() { std::remove(path.c_str()); }
  fixture_file(const fixture_file&) = delete;
  fixture_file& operator=(const fixture_file&) = delete;
};

// A bound for output that should come, never a timing assumption.
constexpr int SILENCE_LIMIT_MS = 120000;

struct result {
  std::string out;  // standard output; on a terminal everything it shows
  std::string err;  // standard error (pipes only)
  int exit_code = -1;
};

// The text without the carriage returns a terminal adds.
inline std::string without_carriage_returns(const std::string& s) {
  std::string t;
  for (char c : s)
    if (c != '\r') t += c;
  return t;
}

// Each fragment appears in the text, in this order (a test failure names
// the first that does not).
inline void expect_in_order(const std::string& text, const std::vector<std::string>& fragments) {
  size_t at = 0;
  for (const auto& f : fragments) {
    size_t found = text.find(f, at);
    ASSERT_NE(found, std::string::npos) << "missing \"" << f << "\" after offset " << at << " in:\n" << text;
    at = found + f.size();
  }
}

inline std::vector<char*> argv_of(const std::string& program, std::vector<std::string>& args) {
  std::vector<char*> v;
  v.push_back(const_cast<char*>(program.c_str()));
  for (auto& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  return v;
}

inline int wait_exit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// A home directory of this test process for the programs it starts on a
// terminal, where the line editor keeps its history: the user's own is
// never touched. Removed with what is in it when the process ends.
inline void use_private_home() {
  static bool made = [] {
    static std::string home = "/tmp/lv_terminal_home_" + std::to_string(getpid());
    mkdir(home.c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    std::atexit([] {
      unlink((home + "/lvcmd4.hst").c_str());
      rmdir(home.c_str());
    });
    return true;
  }();
  (void)made;
}

// The program running, on pipes (input, output and error apart) or on a
// pseudo-terminal (one descriptor for all three).
class child {
 public:
  child(const std::string& program, std::vector<std::string> args, bool terminal) : terminal_(terminal) {
    signal(SIGPIPE, SIG_IGN);
    auto argv = argv_of(program, args);
    if (terminal) {
      use_private_home();
      int master = -1;
      pid_ = forkpty(&master, nullptr, nullptr, nullptr);
      if (pid_ == 0) exec(program, argv);
      input_ = master;
      fds_[0] = {master, POLLIN, 0};
      open_ = pid_ > 0 ? 1 : 0;
      return;
    }
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      exec(program, argv);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    fds_[0] = {out[0], POLLIN, 0};
    fds_[1] = {err[0], POLLIN, 0};
    open_ = pid_ > 0 ? 2 : 0;
  }
  child(const child&) = delete;
  child& operator=(const child&) = delete;

  bool started() const { return pid_ > 0; }

  // What standard output and standard error showed together, in the order
  // read (on a terminal, everything it shows).
  const std::string& shown() const { return both_; }

  // Reads until the check holds for what was shown; false once the program
  // closed its output first, or fell silent too long (it is then killed).
  bool read_until(const std::function<bool(const std::string&)>& done) {
    while (!done(both_))
      if (!read_some()) return false;
    return true;
  }

  // Reads until the text shows after offset from, which then moves past
  // it; false as read_until.
  bool read_until_text(const std::string& text, size_t& from) {
    size_t found = std::string::npos;
    if (!read_until([&](const std::string& s) { return (found = s.find(text, from)) != std::string::npos; }))
      return false;
    from = found + text.size();
    return true;
  }

  bool type(const std::string& keys) {
    return write(input_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }

  void send_signal(int sig) { kill(pid_, sig); }

  // Closes standard input (on a terminal, the terminal itself is closed
  // once the rest is read), reads what is left and collects the exit code.
  result finish() {
    if (!terminal_ && input_ >= 0) close(input_);
    while (read_some()) {
    }
    if (terminal_) close(input_);
    input_ = -1;
    result_.exit_code = pid_ > 0 ? wait_exit(pid_) : -1;
    pid_ = -1;
    return result_;
  }

  ~child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      finish();
    }
  }

 private:
  // The program starts as from a shell, with a broken pipe's signal at its
  // default whatever this process does with it.
  [[noreturn]] static void exec(const std::string& program, std::vector<char*>& argv) {
    signal(SIGPIPE, SIG_DFL);
    execv(program.c_str(), argv.data());
    _exit(127);
  }

  // Reads what comes next into the result; false once every output is
  // closed, or when the program showed nothing within the bound: it is then
  // killed and the test fails with its transcript.
  bool read_some() {
    while (open_ > 0) {
      int n = poll(fds_, 2, SILENCE_LIMIT_MS);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) {
        ADD_FAILURE() << "the program showed nothing for " << SILENCE_LIMIT_MS / 1000
                      << " s and was killed; it showed:\n"
                      << both_;
        kill(pid_, SIGKILL);
      }
      if (n <= 0) {
        close_outputs();
        return false;
      }
      for (int i = 0; i < 2; i++) {
        if (fds_[i].fd < 0 || fds_[i].revents == 0) continue;
        char buffer[4096];
        ssize_t got = read(fds_[i].fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got > 0) {
          (i == 0 ? result_.out : result_.err).append(buffer, static_cast<size_t>(got));
          both_.append(buffer, static_cast<size_t>(got));
        } else if (!terminal_) {  // a terminal's descriptor is closed in finish
          close(fds_[i].fd);
          fds_[i].fd = -1;
          open_--;
        } else {
          fds_[i].fd = -1;
          open_--;
        }
      }
      return true;
    }
    return false;
  }

  void close_outputs() {
    for (auto& p : fds_) {
      if (p.fd >= 0 && !terminal_) close(p.fd);
      p.fd = -1;
    }
    open_ = 0;
  }

  bool terminal_;
  pid_t pid_ = -1;
  int input_ = -1;
  pollfd fds_[2] = {{-1, POLLIN, 0}, {-1, POLLIN, 0}};
  int open_ = 0;
  result result_;
  std::string both_;
};

inline size_t count_prompts(const std::string& text) {
  size_t n = 0;
  for (const char* marker : {"| ?- ", " ? "})
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) n++;
  return n;
}

inline result run_on_pipes(const std::string& program, std::vector<std::string> args, const std::string& input) {
  child c(program, std::move(args), false);
  if (!c.started()) return {};
  c.type(input);
  return c.finish();
}

inline result run_on_terminal(const std::string& program, std::vector<std::string> args,
                              const std::vector<std::string>& lines, bool end_of_file) {
  child c(program, std::move(args), true);
  if (!c.started()) return {};
  size_t prompts = 0;
  // Waits until the terminal holds more prompts than when the last line was typed.
  auto next_prompt = [&] { return c.read_until([&](const std::string& s) { return count_prompts(s) > prompts; }); };
  bool open = true;
  for (const auto& line : lines) {
    if (!(open = next_prompt())) break;
    prompts = count_prompts(c.shown());
    if (!c.type(line + "\n")) break;
  }
  if (open && end_of_file && next_prompt()) c.type("\x04");  // Ctrl-D at the start of a line
  return c.finish();
}

// A session as steps: wait until the program shows the text (after what
// the previous step waited for), then type the keys or send the signal.
struct step {
  std::string wait_for;
  std::string keys;
  int signal = 0;  // sent to the program instead of typing, when nonzero
};

// On pipes the text is looked for in standard output and standard error
// together, and after the last step standard input is closed.
inline result run_script(const std::string& program, std::vector<std::string> args, const std::vector<step>& steps,
                         bool terminal) {
  child c(program, std::move(args), terminal);
  if (!c.started()) return {};
  size_t from = 0;
  for (const auto& s : steps) {
    if (!c.read_until_text(s.wait_for, from)) break;
    if (s.signal != 0)
      c.send_signal(s.signal);
    else if (!c.type(s.keys))
      break;
  }
  return c.finish();
}

inline result run_terminal_script(const std::string& program, std::vector<std::string> args,
                                  const std::vector<step>& steps) {
  return run_script(program, std::move(args), steps, true);
}

inline result run_pipe_script(const std::string& program, std::vector<std::string> args,
                              const std::vector<step>& steps) {
  return run_script(program, std::move(args), steps, false);
}

}  // namespace console
