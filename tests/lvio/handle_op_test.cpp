// Handle operations on worker threads: a take waits for a worker that is
// ending, so that nothing of the operation reaches the completion event
// after the take has returned.
#include "lvio/handle_op.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "eventually.h"
#include "lvio/allocator.h"
#include "os_layer_fixture.h"

namespace {

std::atomic<int> completions_set{0};

// A completion setter that dawdles, so that the worker is still between the
// end of its operation and its event when the engine thread takes it.
lvio_code slow_set(lvio_event* event) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  lvio_code rc = lvio_event_set(event);
  completions_set.fetch_add(1);
  return rc;
}

class HandleOps : public OsLayer {
 protected:
  void SetUp() override {
    OsLayer::SetUp();
    ASSERT_EQ(lvio_event_create(0, &completion_), 0);
    completions_set.store(0);  // counted per test, also when the tests share a process
    lvio_handle_op_set_completion.store(slow_set);
  }
  void TearDown() override {
    if (op_ != nullptr) (void)lvio_handle_op_take(&op_, nullptr, nullptr);
    // Every worker has set its event before the setter goes back.
    EXPECT_TRUE(eventually([] { return completions_set.load() == 1; }));
    lvio_handle_op_set_completion.store(lvio_event_set);
    lvio_event_release(completion_);
    OsLayer::TearDown();
  }
  // Starts a read of the pipe, feeds it a byte, waits until the worker has
  // ended the read (its event not yet set) and takes the operation.
  void read_one_byte_and_take() {
    ASSERT_EQ(lvio_handle_read_start(&op_, 0, pipe_.read_end, completion_, LVIO_HANDLE_PIPE), 0);
    pipe_.put("x");
    lvio_code code = 0;
    ASSERT_TRUE(eventually([&] { return lvio_handle_op_status(op_, &code) != LVIO_E_AIO_INPROGRESS; }));
    int64_t transferred = -1;
    EXPECT_EQ(lvio_handle_op_take(&op_, nullptr, &transferred), 0);
    EXPECT_EQ(transferred, 1);
  }
  Pipe pipe_;
  lvio_event* completion_ = nullptr;
  lvio_handle_op* op_ = nullptr;
};

TEST_F(HandleOps, AfterATakeTheCompletionDescriptorMayNameAnotherFile) {
  read_one_byte_and_take();
  // The chain closes its event and its number goes to a file opened next.
  int file = memfd_create("after-the-take", MFD_CLOEXEC);
  ASSERT_GE(file, 0);
  ASSERT_EQ(dup3(file, completion_->fd, O_CLOEXEC), completion_->fd);
  close(file);
  ASSERT_TRUE(eventually([] { return completions_set.load() == 1; }));
  struct stat st;
  ASSERT_EQ(fstat(completion_->fd, &st), 0);
  EXPECT_EQ(st.st_size, 0);  // nothing was written into the file
}

TEST_F(HandleOps, TheNextReadOnASilentPipeIsNotSignalledByTheLastOne) {
  read_one_byte_and_take();
  ASSERT_EQ(lvio_handle_read_start(&op_, 0, pipe_.read_end, completion_, LVIO_HANDLE_PIPE), 0);
  ASSERT_TRUE(eventually([] { return completions_set.load() == 1; }));
  // Nothing comes: a wait times out rather than returning at once.
  const lvio_time zero = {0, 0};
  EXPECT_EQ(lvio_handle_wait(&op_, 1, &zero), LVIO_E_TIMEOUT);
  EXPECT_EQ(lvio_event_wait_one(completion_), 0);
}

// A pipe that is ready for writing takes the write at once on the calling
// thread: the operation is done when its start returns.
class ReadyPipes : public OsLayer {
 protected:
  void SetUp() override {
    OsLayer::SetUp();
    ASSERT_EQ(lvio_event_create(0, &completion_), 0);
  }
  void TearDown() override {
    if (op_ != nullptr) (void)lvio_handle_op_take(&op_, nullptr, nullptr);
    lvio_event_release(completion_);
    OsLayer::TearDown();
  }
  // Starts a write of text to the pipe.
  void start_write(const std::string& text) {
    lvio_buffer buffer = {reinterpret_cast<uint8_t*>(const_cast<char*>(text.data())), text.size(), text.size(),
                          LVIO_BUFFER_BORROWED | LVIO_BUFFER_CALLER_RECORD | LVIO_BUFFER_FIXED};
    ASSERT_EQ(lvio_handle_write_start(&op_, &buffer, 0, 0, pipe_.write_end, completion_, LVIO_HANDLE_PIPE), 0);
  }
  // Starts a write of text and takes it once done: the bytes written, or
  // the error.
  int64_t write_and_take(const std::string& text) {
    start_write(text);
    if (op_ == nullptr) return LVIO_E_INTERNAL_ERROR;
    lvio_code code = 0;
    EXPECT_TRUE(eventually([&] { return lvio_handle_op_status(op_, &code) != LVIO_E_AIO_INPROGRESS; }));
    int64_t transferred = -1;
    lvio_code rc = lvio_handle_op_take(&op_, nullptr, &transferred);
    return rc < 0 ? rc : transferred;
  }
  Pipe pipe_;
  lvio_event* completion_ = nullptr;
  lvio_handle_op* op_ = nullptr;
};

TEST_F(ReadyPipes, AWriteWithRoomIsDoneAtOnce) {
  ASSERT_NO_FATAL_FAILURE(start_write("0123456789"));
  lvio_code code = LVIO_E_AIO_INPROGRESS;
  EXPECT_EQ(lvio_handle_op_status(op_, &code), 0);
  EXPECT_EQ(lvio_event_wait_one(completion_), 1);
  int64_t transferred = -1;
  ASSERT_EQ(lvio_handle_op_take(&op_, nullptr, &transferred), 0);
  EXPECT_EQ(transferred, 10);
  char back[16] = {};
  EXPECT_EQ(read(pipe_.read_end, back, sizeof back), 10);
}

TEST_F(ReadyPipes, AWriteAtOnceTakesNoMoreThanAPipeTakesWithoutBlocking) {
  // The layer writes the rest with further operations.
  EXPECT_EQ(write_and_take(std::string(3 * PIPE_BUF, 'x')), PIPE_BUF);
}

// A descriptor that does not block and polls writable can still refuse a
// write: an eventfd whose counter the value would overflow. The write goes
// to a worker with its own copy of the bytes, and ends once there is room.
// Meanwhile the completion event is not signalled; once the operation is
// taken running, a write done at once signals it again.
TEST_F(ReadyPipes, AWriteRefusedAtOnceGoesToAWorker) {
  int counter = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
  ASSERT_GE(counter, 0);
  for (bool taken_running : {false, true}) {
    SCOPED_TRACE(taken_running);
    EXPECT_EQ(write_and_take("w"), 1);  // done at once: the event is set
    uint64_t value = UINT64_MAX - 1;
    lvio_buffer buffer = {reinterpret_cast<uint8_t*>(&value), sizeof value, sizeof value,
                          LVIO_BUFFER_BORROWED | LVIO_BUFFER_CALLER_RECORD | LVIO_BUFFER_FIXED};
    ASSERT_EQ(lvio_handle_write_start(&op_, &buffer, 0, 0, counter, completion_, LVIO_HANDLE_PIPE), 0);
    value = 7;  // the caller's bytes may change once the start has returned
    lvio_code code = 0;
    EXPECT_EQ(lvio_handle_op_status(op_, &code), LVIO_E_AIO_INPROGRESS);
    EXPECT_EQ(lvio_event_wait_one(completion_), 0);
    if (taken_running) {
      EXPECT_EQ(lvio_handle_op_take(&op_, nullptr, nullptr), LVIO_E_AIO_INPROGRESS);
      EXPECT_EQ(write_and_take("x"), 1);
      EXPECT_EQ(lvio_event_wait_one(completion_), 1);
      const lvio_time zero = {0, 0};
      ASSERT_NO_FATAL_FAILURE(start_write("y"));
      EXPECT_EQ(lvio_handle_wait(&op_, 1, &zero), 0);
      EXPECT_EQ(lvio_handle_op_take(&op_, nullptr, nullptr), 0);
      continue;
    }
    uint64_t count = 0;
    ASSERT_EQ(read(counter, &count, sizeof count), static_cast<ssize_t>(sizeof count));
    EXPECT_EQ(lvio_handle_op_wait(op_, nullptr, 0), 0);
    EXPECT_EQ(lvio_event_wait_one(completion_), 1);
    int64_t transferred = -1;
    EXPECT_EQ(lvio_handle_op_take(&op_, nullptr, &transferred), 0);
    EXPECT_EQ(transferred, 8);
    ASSERT_EQ(read(counter, &count, sizeof count), static_cast<ssize_t>(sizeof count));
    EXPECT_EQ(count, UINT64_MAX - 1);
    ASSERT_EQ(write(counter, &(count = 1), sizeof count), static_cast<ssize_t>(sizeof count));
  }
  close(counter);
}

TEST_F(ReadyPipes, AWriteToAPipeWithoutReaderIsAnErrorNotASignal) {
  pipe_.close_read();
  EXPECT_EQ(write_and_take("lost"), LVIO_E_END_OF_FILE);
}

// A fault signal whose handler leaves by a non-local exit (the console's
// restart) can come while a write is being started, its record in no slot
// yet. Here the completion setter stands in for the handler: it leaves the
// start of a write done at once, with the record's lock held. Recovering
// disposes of the record, and the next write starts afresh.
std::jmp_buf exit_point;

lvio_code leave_at_once(lvio_event*) { std::longjmp(exit_point, 1); }

TEST_F(ReadyPipes, AWriteLeftInHandIsDisposedOf) {
  const lvio_allocator_counts* counts = lvio_default_allocator_counts();
  uint64_t allocations = counts->allocations, frees = counts->frees;
  static std::string text = "go\n";
  static lvio_buffer buffer;
  buffer = {reinterpret_cast<uint8_t*>(text.data()), text.size(), text.size(),
            LVIO_BUFFER_BORROWED | LVIO_BUFFER_CALLER_RECORD | LVIO_BUFFER_FIXED};
  lvio_handle_op_set_completion.store(leave_at_once);
  if (setjmp(exit_point) == 0) {
    (void)lvio_handle_write_start(&op_, &buffer, 0, 0, pipe_.write_end, completion_, LVIO_HANDLE_PIPE);
    ADD_FAILURE() << "the write's end did not leave";
  }
  lvio_handle_op_set_completion.store(lvio_event_set);
  EXPECT_EQ(op_, nullptr);
  EXPECT_NE(counts->allocations - allocations, counts->frees - frees);
  lvio_handle_op_recover();
  EXPECT_EQ(counts->allocations - allocations, counts->frees - frees);
  lvio_handle_op_recover();  // nothing in hand any more
  EXPECT_EQ(write_and_take("x"), 1);
  char back[8] = {};
  EXPECT_EQ(read(pipe_.read_end, back, sizeof back), 4);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The bytes of address space the process has mapped.
uint64_t mapped_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// Where no thread can be made (the address space a thread's stack takes is
// out), a read that would go to a worker runs on the calling thread and
// completes; it was an error, and a console at the end of its memory read
// no more input. The child process runs under the cap (the sanitizers keep
// address space of their own, which a cap would take).
TEST_F(ReadyPipes, AReadWithoutAThreadRunsHere) {
  pipe_.put("x");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    uint64_t cap = mapped_bytes() + (uint64_t{2} << 20);
    rlimit limit = {cap, cap};
    if (cap <= (uint64_t{2} << 20) || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    // Threads that wait for ever take the stacks the C library keeps for
    // reuse, until no more fit.
    int never[2];
    if (pipe(never) != 0) _exit(2);
    int made = 0;
    for (;; made++) {
      try {
        std::thread([fd = never[0]] {
          char c;
          (void)read(fd, &c, 1);
        }).detach();
      } catch (...) {
        break;
      }
      if (made == 256) _exit(3);
    }
    if (lvio_handle_read_start(&op_, 0, pipe_.read_end, completion_, LVIO_HANDLE_PIPE) != 0) _exit(4);
    int64_t transferred = -1;
    if (lvio_handle_op_take(&op_, nullptr, &transferred) != 0 || transferred != 1) _exit(5);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
