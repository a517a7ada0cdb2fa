// The "async" layer over files, pipes and terminals; handle kinds; the
// standard chains.
#include "lvio/async_layer.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstring>

#include "coder_test_support.h"
#include "eventually.h"
#include "failing_allocator.h"
#include "lvio/char_coder_layer.h"
#include "lvio/handles.h"
#include "lvio/operation_flags.h"
#include "lvio/options.h"
#include "lvio/std_chain.h"
#include "os_layer_fixture.h"
#include "temp_directory.h"

namespace {

// Reads into a buffer of four bytes that may not grow, until the end.
std::string read_in_fours(lvio_layer** chain, lvio_code* rc) {
  std::string s;
  char room[4];
  do {
    // The record is made anew on each pass, so used starts at 0 and the next piece again begins at
    // room[0].
    lvio_buffer b = {reinterpret_cast<uint8_t*>(room), 0, sizeof room,
                     LVIO_BUFFER_BORROWED | LVIO_BUFFER_CALLER_RECORD | LVIO_BUFFER_FIXED};
    lvio_buffer* p = &b;
    *rc = lvio_stream_read_buffer(chain, &p, 0);
    // The brackets keep the borders between reads visible: ten bytes come out as
    // "[0123][4567][89]". The code that ends the loop stays in *rc, so the caller can tell the end
    // of the data from another failure.
    if (*rc >= 0) s += "[" + std::string(room, b.used) + "]";
  } while (*rc >= 0);
  return s;
}

// Files: a temporary directory, with the layer started.
class AsyncFiles : public TempDirectory {
 protected:
  void SetUp() override {
    TempDirectory::SetUp();
    ASSERT_EQ(lvio_initialize(nullptr, nullptr, nullptr, 0), 0);
  }
  void TearDown() override {
    // A test that stopped early leaves its chain here, and it has to be closed before the layer is
    // stopped below. A successful close sets chain_ to null, so a test that closed its own chain
    // skips this.
    if (chain_ != nullptr) (void)lvio_stream_close(&chain_, LVIO_OP_ABORTIVE);
    EXPECT_EQ(lvio_initialize(nullptr, nullptr, nullptr, 1), 0);
    TempDirectory::TearDown();
  }
  lvio_code open(const std::string& name, uint32_t flags) {
    // The option holds only a pointer to these characters, so the string must live until the open
    // returns.
    std::string full = path(name);
    const lvio_option options[] = {{"pathname", {LVIO_VALUE_STRING, {full.c_str()}}}, {nullptr, {LVIO_VALUE_END, {}}}};
    return lvio_open_device_by_name("async", &chain_, options, flags);
  }
  off_t size_of(const std::string& name) const {
    struct stat st;
    // This is the size the file system sees, so it tells which bytes have left the layer's buffer.
    // A file that cannot be examined gives -1, which no real size can equal.
    return stat(path(name).c_str(), &st) == 0 ? st.st_size : -1;
  }
  lvio_layer* chain_ = nullptr;
};

TEST_F(AsyncFiles, WritesGatherUntilASyncOrAFullBuffer) {
  ASSERT_EQ(open("out", LVIO_ASYNC_WRITE), 0);
  std::string ten = "0123456789";
  lvio_buffer b = {reinterpret_cast<uint8_t*>(ten.data()), 10, 10, LVIO_BUFFER_BORROWED | LVIO_BUFFER_CALLER_RECORD};
  uint64_t at = 0;
  ASSERT_EQ(lvio_stream_write_buffer(&chain_, &b, &at, 0), 0);
  EXPECT_EQ(at, 10u);
  // The write has taken all ten bytes (at is 10), yet the file is still empty: they wait in the
  // layer's buffer.
  EXPECT_EQ(size_of("out"), 0);
  ASSERT_EQ(lvio_stream_sync_dirs(&chain_, LVIO_OP_WRITE), 0);
  EXPECT_EQ(contents("out"), ten);

  // 70,000 bytes: one full buffer is written at once, the rest waits.
  std::string big(70000, 'x');
  lvio_buffer bb = {reinterpret_cast<uint8_t*>(big.data()), big.size(), big.size(),
                    LVIO_BUFFER_BORROWED | LVIO_BUFFER_CALLER_RECORD};
  at = 0;
  ASSERT_EQ(lvio_stream_write_buffer(&chain_, &bb, &at, 0), 0);
  // Without LVIO_OP_WRITE_ALL the call may stop early and report in at how far it came: 65,536 of
  // 70,000 bytes. The file then holds those and the first ten, 65,546 in all.
  EXPECT_EQ(at, 65536u);
  EXPECT_EQ(size_of("out"), 10 + 65536);
  // The second call goes on from at and takes the remaining 4,464 bytes. They do not fill a
  // buffer, so the size of the file stays as it was.
  ASSERT_EQ(lvio_stream_write_buffer(&chain_, &bb, &at, LVIO_OP_WRITE_ALL), 0);
  EXPECT_EQ(size_of("out"), 10 + 65536);
  int64_t length;
  ASSERT_EQ(lvio_stream_get_size(&chain_, &length, 0), 0);
  EXPECT_EQ(length, 70010);  // what is buffered counts
  // A close without the abortive flag writes the buffered 4,464 bytes first, which the comparison
  // of the contents below relies on.
  ASSERT_EQ(lvio_stream_close(&chain_, 0), 0);
  EXPECT_EQ(chain_, nullptr);
  EXPECT_EQ(contents("out"), ten + big);
}

TEST_F(AsyncFiles, FlushesWriteInPlaceAndAFailedOneKeepsItsBytes) {
  // Writes without handing the bytes on.
  auto put = [this](const char* text) {
    lvio_buffer b = {reinterpret_cast<uint8_t*>(const_cast<char*>(text)), strlen(text), strlen(text),
                     LVIO_BUFFER_BORROWED | LVIO_BUFFER_CALLER_RECORD | LVIO_BUFFER_FIXED};
    uint64_t at = 0;
    return lvio_stream_write_buffer(&chain_, &b, &at, LVIO_OP_WRITE_ALL);
  };
  // True when the write event can be had and is already signalled, that is, when no write is under
  // way.
  auto nothing_pending = [this]() {
    lvio_event* event = nullptr;
    return lvio_stream_write_event(&chain_, &event) == 0 && lvio_event_wait_one(event) == 1;
  };
  const uint32_t write_at = LVIO_SEEK_ABSOLUTE | LVIO_SEEK_WRITE_SIDE;
  ASSERT_EQ(open("out", LVIO_ASYNC_WRITE), 0);
  int64_t position;
  // Each flush writes what is buffered where it goes; buffered bytes are
  // written before a seek moves the next ones elsewhere.
  ASSERT_EQ(put("hello"), 0);
  ASSERT_EQ(lvio_stream_sync_dirs(&chain_, LVIO_OP_WRITE), 0);
  EXPECT_EQ(contents("out"), "hello");
  // The next two bytes are to replace "el" at offsets 1 and 2. They stay in the buffer until the
  // seek to 5 forces them out, which is why the file reads "hello" after the write and "hELlo"
  // only after that seek.
  ASSERT_EQ(lvio_stream_seek(&chain_, 1, &position, nullptr, write_at), 0);
  ASSERT_EQ(put("EL"), 0);
  EXPECT_EQ(contents("out"), "hello");
  ASSERT_EQ(lvio_stream_seek(&chain_, 5, &position, nullptr, write_at), 0);
  // Offset 5 is the end of the file, so this byte extends it to six, and it needs the sync below
  // to get there.
  ASSERT_EQ(put("!"), 0);
  EXPECT_EQ(contents("out"), "hELlo");
  ASSERT_EQ(lvio_stream_sync_dirs(&chain_, LVIO_OP_WRITE), 0);
  EXPECT_EQ(contents("out"), "hELlo!");
  EXPECT_TRUE(nothing_pending());
  ASSERT_EQ(lvio_stream_close(&chain_, 0), 0);

  // A descriptor open for reading only: each flush reports the failure,
  // and the bytes stay buffered.
  int fd = ::open(path("out").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const lvio_class* cls;
  ASSERT_EQ(lvio_class_find("async", &cls), 0);
  // The open succeeds although the descriptor cannot be written; the mismatch shows only when a
  // flush tries to write.
  ASSERT_EQ(lvio_async_open_handle(cls, &chain_, fd, LVIO_ASYNC_WRITE), 0);
  ASSERT_EQ(put("abcdefg"), 0);
  lvio_code first = lvio_stream_sync_dirs(&chain_, LVIO_OP_WRITE);
  EXPECT_LT(first, 0);
  // The same code again shows that the second flush tried the kept bytes anew. Had the first one
  // dropped them, there would be nothing to write and nothing to fail.
  EXPECT_EQ(lvio_stream_sync_dirs(&chain_, LVIO_OP_WRITE), first);
  int64_t length;
  ASSERT_EQ(lvio_stream_get_size(&chain_, &length, 0), 0);
  EXPECT_EQ(length, 7);  // the seven bytes buffered over the file's six
  // The seek returns 0 although the seven bytes are still unwritten. The failure comes out of the
  // next write, which must send them before it can take "h" for offset 9.
  ASSERT_EQ(lvio_stream_seek(&chain_, 9, &position, nullptr, write_at), 0);
  EXPECT_EQ(put("h"), first);  // what was left is written first
  EXPECT_TRUE(nothing_pending());
  // Nothing reached the file. The chain still holds bytes it cannot write, so it is left to the
  // abortive close in TearDown().
  EXPECT_EQ(contents("out"), "hELlo!");
}

TEST_F(AsyncFiles, ReadsGoOnWhenTheFileGrows) {
  file("in", "abc");
  ASSERT_EQ(open("in", LVIO_ASYNC_READ), 0);
  lvio_code rc;
  EXPECT_EQ(read_once(&chain_, &rc), "abc");
  // This read finds the end, but the end is not final for a file: the layer must look again on the
  // next read.
  read_once(&chain_, &rc);
  EXPECT_EQ(rc, LVIO_E_END_OF_FILE);
  // The bytes are appended through a separate descriptor, so the layer can learn of them only by
  // reading the file again.
  int fd = ::open(path("in").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "def", 3), 3);
  close(fd);
  EXPECT_EQ(read_once(&chain_, &rc), "def");
  EXPECT_EQ(rc, 0);
  lvio_stream_info info;
  ASSERT_EQ(lvio_stream_get_info(&chain_, &info, 0), 0);
  EXPECT_EQ(info.kind, static_cast<uint32_t>(LVIO_HANDLE_KIND_DISK));
}

TEST_F(AsyncFiles, AReadIntoABufferThatCannotGrowTakesWhatFits) {
  file("in", "0123456789");
  ASSERT_EQ(open("in", LVIO_ASYNC_READ), 0);
  lvio_code rc;
  EXPECT_EQ(read_in_fours(&chain_, &rc), "[0123][4567][89]");
  EXPECT_EQ(rc, LVIO_E_END_OF_FILE);
}

TEST_F(AsyncFiles, OpenErrors) {
  file("exists", "x");
  directory("dir");
  // The first two rows fail for their flags alone. Writing with appending and reading with writing
  // both open in other tests here, so it is the three together that are refused, as is a set with
  // neither reading nor writing.
  struct {
    const char* name;
    uint32_t flags;
    lvio_code expected;
  } cases[] = {
      {"exists", LVIO_ASYNC_READ | LVIO_ASYNC_WRITE | LVIO_ASYNC_APPEND, LVIO_E_PARAMETER_ERROR},
      {"exists", 0, LVIO_E_PARAMETER_ERROR},
      {"exists", LVIO_ASYNC_WRITE | LVIO_ASYNC_EXCLUSIVE, LVIO_E_FILE_EXISTS},
      {"missing", LVIO_ASYNC_READ, LVIO_E_FILE_NOT_FOUND},
      {"dir", LVIO_ASYNC_READ, LVIO_E_FILE_IS_DIRECTORY},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(open(c.name, c.flags), c.expected) << c.name << " " << c.flags;
    // A failed open must leave the pointer null: the next case starts from it, and TearDown()
    // would close whatever it held.
    EXPECT_EQ(chain_, nullptr);
  }
  // Without options there is no pathname to open.
  EXPECT_EQ(lvio_open_device_by_name("async", &chain_, nullptr, LVIO_ASYNC_READ), LVIO_E_PARAMETER_ERROR);
  // None of the refused opens, some of them for writing, may have truncated the file.
  EXPECT_EQ(contents("exists"), "x");
}

TEST_F(AsyncFiles, AppendingWritesGoAtTheEnd) {
  file("log", "abc");
  ASSERT_EQ(open("log", LVIO_ASYNC_WRITE | LVIO_ASYNC_APPEND), 0);
  int64_t position;
  // A relative seek by 0 moves nothing and only asks for the position, which is 3, the end of
  // "abc", before anything is written.
  ASSERT_EQ(lvio_stream_seek(&chain_, 0, &position, nullptr, LVIO_SEEK_RELATIVE), 0);
  EXPECT_EQ(position, 3);
  ASSERT_EQ(write_text(&chain_, "def"), 0);
  ASSERT_EQ(lvio_stream_close(&chain_, 0), 0);
  EXPECT_EQ(contents("log"), "abcdef");
}

TEST_F(AsyncFiles, SeeksOnAFileReadAndWritten) {
  file("rw", "0123456789");
  ASSERT_EQ(open("rw", LVIO_ASYNC_READ | LVIO_ASYNC_WRITE), 0);
  int64_t position;
  // On a file open both ways a seek must name both sides. Naming one is an error, since the other
  // would move with it.
  const uint32_t both = LVIO_SEEK_READ_SIDE | LVIO_SEEK_WRITE_SIDE;
  lvio_code rc;
  EXPECT_EQ(read_once(&chain_, &rc), "0123456789");
  // Read and written, the file has one position to move.
  EXPECT_EQ(lvio_stream_seek(&chain_, 0, &position, nullptr, LVIO_SEEK_ABSOLUTE | LVIO_SEEK_READ_SIDE),
            LVIO_E_SEEK_ERROR);
  EXPECT_EQ(lvio_stream_seek(&chain_, 0, &position, nullptr, LVIO_SEEK_RELATIVE | both), LVIO_E_SEEK_ERROR);
  EXPECT_EQ(lvio_stream_seek(&chain_, -1, &position, nullptr, LVIO_SEEK_ABSOLUTE | both), LVIO_E_PARAMETER_ERROR);
  EXPECT_EQ(lvio_stream_seek(&chain_, -2, &position, nullptr, both), LVIO_E_PARAMETER_ERROR);  // no from-end flag
  // Ten bytes less two gives position 8, so the read that follows returns the last two bytes.
  ASSERT_EQ(lvio_stream_seek(&chain_, -2, &position, nullptr, LVIO_SEEK_FROM_END | both), 0);
  EXPECT_EQ(position, 8);
  EXPECT_EQ(read_once(&chain_, &rc), "89");
  ASSERT_EQ(lvio_stream_seek(&chain_, 2, &position, nullptr, LVIO_SEEK_ABSOLUTE | both), 0);
  ASSERT_EQ(write_text(&chain_, "XY"), 0);
  EXPECT_EQ(contents("rw"), "01XY456789");
  // The read-ahead taken before the write is not served: the read sees it.
  ASSERT_EQ(lvio_stream_seek(&chain_, 0, &position, nullptr, LVIO_SEEK_ABSOLUTE | both), 0);
  EXPECT_EQ(read_once(&chain_, &rc), "01XY456789");

  // Bytes just read can be given back and are read again.
  lvio_buffer* b = nullptr;
  ASSERT_EQ(lvio_stream_seek(&chain_, 4, &position, nullptr, LVIO_SEEK_ABSOLUTE | both), 0);
  // The read takes the six bytes from offset 4 to the end, which leaves the position at 10. Giving
  // back two makes it 8.
  ASSERT_EQ(lvio_stream_read_buffer(&chain_, &b, 0), 0);
  ASSERT_EQ(lvio_stream_seek(&chain_, -2, &position, b, LVIO_SEEK_GIVE_BACK | LVIO_SEEK_READ_SIDE), 0);
  // The buffer is an argument of the seek that gives bytes back, so it can be freed only
  // afterwards.
  lvio_buffer_free(b);
  EXPECT_EQ(position, 8);
  EXPECT_EQ(read_once(&chain_, &rc), "89");
}

TEST_F(AsyncFiles, ControlRequests) {
  ASSERT_EQ(open("c", LVIO_ASYNC_WRITE), 0);
  EXPECT_EQ(lvio_stream_control_request(&chain_, 7, nullptr, 0), LVIO_E_NOT_SUPPORTED);
  const lvio_time negative = {-1, 0};
  EXPECT_EQ(lvio_stream_set_timeout(&chain_, &negative, LVIO_OP_READ), LVIO_E_PARAMETER_ERROR);
  const lvio_time second = {1, 0};
  EXPECT_EQ(lvio_stream_set_timeout(&chain_, &second, LVIO_OP_READ | LVIO_OP_WRITE), 0);
  // A null time takes the limit away again.
  EXPECT_EQ(lvio_stream_set_timeout(&chain_, nullptr, LVIO_OP_READ | LVIO_OP_WRITE), 0);
  lvio_event* event = nullptr;
  ASSERT_EQ(lvio_stream_write_event(&chain_, &event), 0);
  EXPECT_EQ(lvio_event_wait_one(event), 1);  // nothing pending
}

TEST_F(AsyncFiles, AFifoOpensForReadingBeforeAWriterComes) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(open("fifo", LVIO_ASYNC_READ), 0);
  // The order matters in a single thread. A blocking open of a FIFO for writing returns only once
  // there is a reader, and a blocking open for reading would have waited for this writer, so the
  // layer's open must return without one.
  int writer = ::open(path("fifo").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "x", 1), 1);
  lvio_code rc;
  EXPECT_EQ(read_once(&chain_, &rc), "x");
  close(writer);
  // With the only writer closed and its byte read, the FIFO reports its end.
  read_once(&chain_, &rc);
  EXPECT_EQ(rc, LVIO_E_END_OF_FILE);
}

// Pipes.
class AsyncPipes : public OsLayer {
 protected:
  void TearDown() override {
    // The chain is closed before the base class takes down what the layer runs on.
    if (chain_ != nullptr) (void)lvio_stream_close(&chain_, LVIO_OP_ABORTIVE);
    OsLayer::TearDown();
  }
  void open_reader() { ASSERT_EQ(lvio_open_os_handle(&chain_, pipe_.take_read(), LVIO_ASYNC_READ), 0); }
  Pipe pipe_;
  lvio_layer* chain_ = nullptr;
};

TEST_F(AsyncPipes, ReadsUntilTheWriterCloses) {
  open_reader();
  pipe_.put("hello");
  lvio_code rc;
  EXPECT_EQ(read_text(&chain_, 5, &rc), "hello");
  pipe_.close_write();
  read_once(&chain_, &rc);
  EXPECT_EQ(rc, LVIO_E_END_OF_FILE);
  // Unlike a file that may grow, a pipe whose writers are gone stays at its end, so a repeated
  // read gives the same code and does not wait.
  read_once(&chain_, &rc);
  EXPECT_EQ(rc, LVIO_E_END_OF_FILE);
  lvio_stream_info info;
  ASSERT_EQ(lvio_stream_get_info(&chain_, &info, 0), 0);
  EXPECT_EQ(info.kind, static_cast<uint32_t>(LVIO_HANDLE_KIND_PIPE));
  int64_t position;
  EXPECT_EQ(lvio_stream_seek(&chain_, 0, &position, nullptr, LVIO_SEEK_ABSOLUTE), LVIO_E_SEEK_ERROR);
}

TEST_F(AsyncPipes, AReadIntoABufferThatCannotGrowTakesWhatFits) {
  open_reader();
  pipe_.put("abcdefghij");
  pipe_.close_write();
  lvio_code rc;
  // The pieces follow the room given, four, four and two, even if the pipe delivered all ten bytes
  // at once; the layer keeps what did not fit for the next read.
  EXPECT_EQ(read_in_fours(&chain_, &rc), "[abcd][efgh][ij]");
  EXPECT_EQ(rc, LVIO_E_END_OF_FILE);
}

TEST_F(AsyncPipes, ATimeOutOrANoWaitReadLeavesTheReadRunning) {
  open_reader();
  lvio_code rc;
  // The pipe is empty, so a read that may not wait has nothing to return.
  read_once(&chain_, &rc, LVIO_ASYNC_NO_WAIT);
  EXPECT_EQ(rc, LVIO_E_WOULD_BLOCK);
  // One nanosecond is the shortest limit that is not zero, and nobody writes meanwhile, so the
  // wait runs out.
  const lvio_time nanosecond = {0, 1};
  ASSERT_EQ(lvio_stream_set_timeout(&chain_, &nanosecond, LVIO_OP_READ), 0);
  read_once(&chain_, &rc);
  EXPECT_EQ(rc, LVIO_E_TIMEOUT);
  // The limit is lifted before the last read, which may have to wait for its bytes. Whatever the
  // read left running picks up must reach this later caller.
  ASSERT_EQ(lvio_stream_set_timeout(&chain_, nullptr, LVIO_OP_READ), 0);
  pipe_.put("late");
  EXPECT_EQ(read_text(&chain_, 4, &rc), "late");
}

TEST_F(AsyncPipes, AnInterruptReleasesABlockedReadWhichGoesOn) {
  open_reader();
  lvio_code rc;
  {
    // The block bounds the interrupter's life: its destructor runs at the closing brace, before
    // the code is checked and new bytes are put into the pipe.
    Interrupter interrupter;
    read_once(&chain_, &rc);
  }
  EXPECT_EQ(rc, LVIO_E_INTERRUPTED);
  pipe_.put("after");
  // The interrupter may send one more interrupt after the read returned and
  // before it stops; that one interrupts the next wait, and the read goes on.
  std::string text = read_text(&chain_, 5, &rc);
  // Only an empty result with the interrupt code is tried again, so wrong or missing bytes still
  // fail the comparison.
  if (text.empty() && rc == LVIO_E_INTERRUPTED) text = read_text(&chain_, 5, &rc);
  EXPECT_EQ(text, "after");
}

TEST_F(AsyncPipes, ClosingWithReadAheadPendingOnASilentPipeDoesNotWait) {
  open_reader();
  pipe_.put("a");
  lvio_code rc;
  ASSERT_EQ(read_once(&chain_, &rc), "a");  // and the next read is under way
  // It starts at a value other than 0, so the check below cannot pass unless the close has stored
  // its result.
  lvio_code close_rc = 1;
  EXPECT_TRUE(closes_in_time(
      &chain_, [&] { pipe_.close_write(); }, &close_rc));
  EXPECT_EQ(close_rc, 0);
  EXPECT_EQ(chain_, nullptr);
}

TEST_F(AsyncPipes, AReadSideSyncKeepsWhatWasTakenFromThePipe) {
  open_reader();
  pipe_.put("abc");
  lvio_code rc;
  ASSERT_EQ(read_text(&chain_, 3, &rc), "abc");
  pipe_.put("def");
  // The read-ahead takes "def" from the pipe...
  lvio_event* readable;
  // Waiting on the event shows that "def" has arrived in the layer without taking it out, as a
  // read would.
  ASSERT_EQ(lvio_stream_read_event(&chain_, &readable), 0);
  ASSERT_TRUE(eventually([&] { return lvio_event_wait_one(readable) == 1; }));
  // ... and a sync that gives read-ahead back must not lose it (the bound
  // only turns a loss into a failure instead of a hang).
  ASSERT_EQ(lvio_stream_sync_all(&chain_, LVIO_OP_READ), 0);
  const lvio_time bound = {GENEROUS.count(), 0};
  ASSERT_EQ(lvio_stream_set_timeout(&chain_, &bound, LVIO_OP_READ), 0);
  EXPECT_EQ(read_once(&chain_, &rc), "def");
  EXPECT_EQ(rc, 0);
}

TEST_F(AsyncPipes, BytesGivenBackAreReadAgain) {
  open_reader();
  pipe_.put("abcdef");
  lvio_buffer* b = nullptr;
  std::string got;
  while (got.size() < 6) {
    ASSERT_EQ(lvio_stream_read_buffer(&chain_, &b, 0), 0);
    // The same buffer goes into each read and keeps the bytes of the earlier ones, so the text is
    // assigned whole and not appended.
    got.assign(reinterpret_cast<char*>(b->data), b->used);
  }
  int64_t position;
  // Six bytes taken less three given back is position 3: the layer counts the bytes it hands out,
  // although a pipe cannot be moved to an absolute position.
  ASSERT_EQ(lvio_stream_seek(&chain_, -3, &position, b, LVIO_SEEK_GIVE_BACK | LVIO_SEEK_READ_SIDE), 0);
  lvio_buffer_free(b);
  EXPECT_EQ(position, 3);
  pipe_.put("gh");
  lvio_code rc;
  // The three returned bytes must come before the two newly written ones.
  EXPECT_EQ(read_text(&chain_, 5, &rc), "defgh");
}

TEST_F(AsyncPipes, ATextLayerOverAPipeGivesBackWhatItHasNotDecoded) {
  open_reader();
  // The accented letters take two bytes each in UTF-8, so the first two characters are three bytes
  // and the other ten must survive the removal of the text layer.
  pipe_.put("h\xC3\xA9llo w\xC3\xB6rld");
  const lvio_option options[] = {pointer_option(LVIO_OPTION_READ_CODER, make_coder("UTF-8", LVIO_CODER_CREATE_DECODER)),
                                 end_option()};
  ASSERT_EQ(lvio_push_layer_by_name("char-coder", &chain_, options, LVIO_PUSH_ONE_DIRECTION), 0);
  // Room for two characters: the layer decodes two and keeps the rest of
  // the bytes it read.
  uint32_t codes[2];
  // The characters come out as 32-bit codes, so room for two is eight bytes, and used counts
  // bytes, not characters.
  lvio_buffer room = {reinterpret_cast<uint8_t*>(codes), 0, sizeof codes,
                      LVIO_BUFFER_BORROWED | LVIO_BUFFER_CALLER_RECORD | LVIO_BUFFER_FIXED};
  lvio_buffer* b = &room;
  ASSERT_EQ(lvio_stream_read_buffer(&chain_, &b, 0), 0);
  ASSERT_EQ(room.used, sizeof codes);
  EXPECT_EQ(codes[0], uint32_t{'h'});
  EXPECT_EQ(codes[1], 0xE9u);
  // Taken off, it hands those bytes back to the pipe's layer.
  ASSERT_EQ(lvio_pop_layer(nullptr, &chain_, 0), 0);
  // The chain starts at the pipe's own layer again, so the next read returns undecoded UTF-8
  // bytes.
  ASSERT_EQ(chain_->cls, &lvio_async_class);
  lvio_code rc;
  EXPECT_EQ(read_text(&chain_, 10, &rc), "llo w\xC3\xB6rld");
}

TEST_F(AsyncPipes, WritingToAPipeWithoutReaderReportsItsEnd) {
  ASSERT_EQ(lvio_open_os_handle(&chain_, pipe_.take_write(), LVIO_ASYNC_WRITE), 0);
  pipe_.close_read();
  // SIGPIPE does not end the process; the write reports the end instead.
  EXPECT_EQ(write_text(&chain_, "x"), LVIO_E_END_OF_FILE);
  // An abortive close returns 0 even though the byte can no longer be delivered.
  EXPECT_EQ(lvio_stream_close(&chain_, LVIO_OP_ABORTIVE), 0);
}

TEST_F(AsyncPipes, AWriteIntoAFullPipeTimesOutAndAnAbortiveCloseLeavesIt) {
  ASSERT_EQ(lvio_open_os_handle(&chain_, pipe_.take_write(), LVIO_ASYNC_WRITE), 0);
  // The second field counts nanoseconds, so this is one millisecond.
  const lvio_time millisecond = {0, 1000000};
  ASSERT_EQ(lvio_stream_set_timeout(&chain_, &millisecond, LVIO_OP_WRITE), 0);
  // Nobody reads: more than the pipe holds cannot be written.
  EXPECT_EQ(write_text(&chain_, std::string(1 << 20, 'f')), LVIO_E_TIMEOUT);
  // A plain close would try to write the rest into a pipe that nobody empties; the abortive one
  // gives those bytes up.
  EXPECT_EQ(lvio_stream_close(&chain_, LVIO_OP_ABORTIVE), 0);
  EXPECT_EQ(chain_, nullptr);
}

TEST_F(AsyncPipes, WithoutMemoryNoLayerIsMadeAndTheHandleStaysTheCallers) {
  // The number is only looked at here, not taken, so pipe_ goes on owning the descriptor through
  // the failed opens below.
  int fd = pipe_.read_end;
  {
    // Memory is refused only inside this block, so the later failures come from their arguments
    // and not from the allocator.
    FailingAllocator refuse;
    EXPECT_EQ(lvio_open_os_handle(&chain_, fd, LVIO_ASYNC_READ), LVIO_E_OUT_OF_MEMORY);
  }
  EXPECT_EQ(chain_, nullptr);
  // The descriptor still answers as a pipe, so the failed open has not closed it.
  EXPECT_EQ(lvio_handle_kind(fd), LVIO_HANDLE_KIND_PIPE);
  EXPECT_EQ(lvio_open_os_handle(&chain_, -1, LVIO_ASYNC_READ), LVIO_E_PARAMETER_ERROR);
  EXPECT_EQ(lvio_open_os_handle(&chain_, fd, 0), LVIO_E_PARAMETER_ERROR);
  // Duplicating and closing gives a well-formed number with nothing open behind it. That is an
  // open error, while -1 and empty flags are parameter errors.
  int closed = dup(fd);
  close(closed);
  EXPECT_EQ(lvio_open_os_handle(&chain_, closed, LVIO_ASYNC_READ), LVIO_E_OPEN_ERROR);
}

TEST_F(AsyncPipes, LargeWritesArriveWhole) {
  ASSERT_EQ(lvio_open_os_handle(&chain_, pipe_.take_write(), LVIO_ASYNC_WRITE), 0);
  std::string data;
  // The pattern repeats after 23 bytes, which divides no power of two, so a lost or doubled block
  // shows: 4,096 missing bytes would shift the letters by 2.
  for (int i = 0; i < 300000; i++) data += static_cast<char>('a' + i % 23);
  std::string received;
  // The bytes are more than a pipe holds by default, so they must be drained while they are
  // written; without this thread the write would wait for good.
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_.read_end, buffer, sizeof buffer)) > 0) received.append(buffer, n);
  });
  EXPECT_EQ(write_text(&chain_, data), 0);
  // The close has to come before the join. The reader's loop ends only when read() returns 0,
  // which needs the writing end closed.
  EXPECT_EQ(lvio_stream_close(&chain_, 0), 0);
  reader.join();
  EXPECT_EQ(received, data);
}

// A terminal: the slave side of a pseudo-terminal.
class AsyncTerminal : public OsLayer {
 protected:
  void SetUp() override {
    OsLayer::SetUp();
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    // openpty() has no flag for close-on-exec, so it is set on both descriptors afterwards.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
  }
  void TearDown() override {
    if (chain_ != nullptr) (void)lvio_stream_close(&chain_, LVIO_OP_ABORTIVE);
    // Only the master is closed here; the slave was given to the chain and goes with it.
    close(master_);
    OsLayer::TearDown();
  }
  int master_ = -1;
  int slave_ = -1;
  lvio_layer* chain_ = nullptr;
};

TEST_F(AsyncTerminal, ReadsLinesAndIsInterruptible) {
  ASSERT_EQ(lvio_open_os_handle(&chain_, slave_, LVIO_ASYNC_READ | LVIO_ASYNC_NO_READ_AHEAD), 0);
  lvio_stream_info info;
  ASSERT_EQ(lvio_stream_get_info(&chain_, &info, 0), 0);
  EXPECT_EQ(info.kind, LVIO_DEVICE_CONSOLE);
  int64_t position;
  EXPECT_EQ(lvio_stream_seek(&chain_, 0, &position, nullptr, LVIO_SEEK_RELATIVE), LVIO_E_SEEK_ERROR);

  // A terminal in its usual line mode hands over input only when the line is complete, so the
  // newline is needed for the read to return.
  ASSERT_EQ(write(master_, "first line\n", 11), 11);
  lvio_code rc;
  EXPECT_EQ(read_text(&chain_, 11, &rc), "first line\n");
  {
    // The first line has been read and nothing more was typed, so this read can end only by the
    // interrupt.
    Interrupter interrupter;
    read_once(&chain_, &rc);
  }
  EXPECT_EQ(rc, LVIO_E_INTERRUPTED);
  ASSERT_EQ(write(master_, "second\n", 7), 7);
  EXPECT_EQ(read_text(&chain_, 7, &rc), "second\n");
}

// Handles and the standard chains.
TEST(Handles, Kinds) {
  char name[] = "/tmp/lvio-kind-XXXXXX";
  int file = mkstemp(name);
  ASSERT_GE(file, 0);
  // The name goes at once, but the file lives on until its descriptor is closed, so nothing is
  // left behind even if a check stops the test.
  unlink(name);
  int ends[2], pair[2], master, slave;
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int dir = ::open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory counts as a character device here, not as a disk file. The last two rows have no
  // open descriptor behind them, one negative and one far above the numbers in use.
  struct {
    int fd;
    int32_t kind;
  } cases[] = {
      {file, LVIO_HANDLE_KIND_DISK},     {ends[0], LVIO_HANDLE_KIND_PIPE},    {pair[0], LVIO_HANDLE_KIND_SOCKET},
      {slave, LVIO_HANDLE_KIND_CONSOLE}, {null, LVIO_HANDLE_KIND_CHARACTER},  {dir, LVIO_HANDLE_KIND_CHARACTER},
      {-1, LVIO_HANDLE_KIND_INVALID},    {1 << 20, LVIO_HANDLE_KIND_INVALID},
  };
  for (const auto& c : cases) EXPECT_EQ(lvio_handle_kind(c.fd), c.kind) << c.fd;

  ASSERT_EQ(write(file, "12345", 5), 5);
  int64_t value;
  ASSERT_EQ(lvio_file_size(file, &value), 0);
  EXPECT_EQ(value, 5);
  // Writing five bytes moved the offset to 5, so size and position agree.
  ASSERT_EQ(lvio_file_position(file, &value), 0);
  EXPECT_EQ(value, 5);
  EXPECT_EQ(lvio_file_size(ends[0], &value), LVIO_E_NOT_SUPPORTED);
  int copy;
  // The standard descriptors are 0 to 2, so 3 is refused.
  EXPECT_EQ(lvio_dup_std_handle(3, &copy), LVIO_E_PARAMETER_ERROR);
  ASSERT_EQ(lvio_dup_std_handle(2, &copy), 0);
  // A copy below 3 would itself take the place of a standard descriptor.
  EXPECT_GE(copy, 3);
  EXPECT_EQ(fcntl(copy, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  for (int fd : {file, ends[0], ends[1], pair[0], pair[1], master, slave, null, dir, copy})
    EXPECT_EQ(lvio_handle_close(fd, 0), 0);
  // The loop above has closed this descriptor, so a second close has nothing to work on and fails
  // unless it is abortive.
  EXPECT_NE(lvio_handle_close(file, 0), 0);
  EXPECT_EQ(lvio_handle_close(file, 1), 0);  // abortive: a failure is ignored
}

TEST_F(OsLayer, StandardChainsComeFromTheStart) {
  lvio_layer* out = nullptr;
  ASSERT_EQ(lvio_get_std_chain(&out, LVIO_STD_OUTPUT), 0);
  EXPECT_EQ(out->cls, &lvio_async_class);
  lvio_layer* taken = nullptr;
  // Getting a chain takes it out of its slot, so the second request finds the slot empty.
  EXPECT_EQ(lvio_get_std_chain(&taken, LVIO_STD_OUTPUT), LVIO_E_NOT_FOUND);
  // An empty slot can give a null device instead.
  lvio_layer* null_out = nullptr;
  ASSERT_EQ(lvio_get_std_chain(&null_out, LVIO_STD_OUTPUT | LVIO_STD_MAKE_NULL), 0);
  EXPECT_EQ(write_text(&null_out, "dropped"), 0);
  EXPECT_EQ(lvio_stream_close(&null_out, 0), 0);
  lvio_layer* in = nullptr;
  (void)lvio_get_std_chain(&in, LVIO_STD_INPUT);  // absent when the test runs without standard input
  lvio_layer* null_in = nullptr;
  ASSERT_EQ(lvio_get_std_chain(&null_in, LVIO_STD_INPUT | LVIO_STD_MAKE_NULL), 0);
  lvio_code rc;
  read_once(&null_in, &rc);
  EXPECT_EQ(rc, LVIO_E_END_OF_FILE);
  EXPECT_EQ(lvio_stream_close(&null_in, 0), 0);
  // Only the spare slot has no null device to stand in for it among those asked for here.
  EXPECT_EQ(lvio_get_std_chain(&taken, LVIO_STD_SPARE | LVIO_STD_MAKE_NULL), LVIO_E_PARAMETER_ERROR);
  // Back in their slots, for the stop to close.
  EXPECT_EQ(lvio_set_std_chain(&out, LVIO_STD_OUTPUT | LVIO_STD_CLOSE_WRITE), 0);
  if (in != nullptr) {
    EXPECT_EQ(lvio_set_std_chain(&in, LVIO_STD_INPUT | LVIO_STD_CLOSE_READ), 0);
  }
  struct {
    uint32_t kind_flags;
    int64_t slot;
  } slots[] = {{LVIO_STD_INPUT, 1}, {LVIO_STD_OUTPUT, 2}, {LVIO_STD_ERROR, 3}, {LVIO_STD_SPARE, 4}, {9, 1}, {21, 3}};
  for (const auto& s : slots) EXPECT_EQ(lvio_std_slot_number(s.kind_flags), s.slot) << s.kind_flags;
}

TEST_F(OsLayer, AReplacedStandardChainIsClosedForItsDirection) {
  Pipe first, second;
  lvio_layer* a = nullptr;
  lvio_layer* b = nullptr;
  ASSERT_EQ(lvio_open_os_handle(&a, first.take_write(), LVIO_ASYNC_WRITE), 0);
  ASSERT_EQ(lvio_open_os_handle(&b, second.take_write(), LVIO_ASYNC_WRITE), 0);
  EXPECT_EQ(lvio_set_std_chain(&a, LVIO_STD_SPARE | LVIO_STD_CLOSE_WRITE), 0);
  // Storing the chain that is already there must not count as a replacement, or the close flag
  // would close the very chain being stored.
  EXPECT_EQ(lvio_set_std_chain(&a, LVIO_STD_SPARE | LVIO_STD_CLOSE_WRITE), 0);  // the same chain again
  lvio_layer* none = nullptr;
  // A pointer to a null chain is an error. Emptying the slot takes a null address instead, as
  // further down.
  EXPECT_EQ(lvio_set_std_chain(&none, LVIO_STD_SPARE), LVIO_E_PARAMETER_ERROR);
  ASSERT_EQ(lvio_set_std_chain(&b, LVIO_STD_SPARE), 0);
  // The first chain is gone: its pipe has no writer left.
  char c;
  // read() returns 0 only when the last writing descriptor is closed, so this shows that replacing
  // the chain closed it.
  EXPECT_EQ(read(first.read_end, &c, 1), 0);
  // The second was stored without close flags: emptying the slot leaves it open.
  ASSERT_EQ(lvio_set_std_chain(nullptr, LVIO_STD_SPARE), 0);
  ASSERT_EQ(write_text(&b, "y"), 0);
  EXPECT_EQ(read(second.read_end, &c, 1), 1);
  // The slot never had the right to close this chain, so the test closes it.
  EXPECT_EQ(lvio_stream_close(&b, 0), 0);
}

TEST_F(OsLayer, StoppingTheStandardHandlesClosesAChainWhoseFlushFails) {
  Pipe pipe;
  // The number is noted before the descriptor is taken, for the check after the stop.
  int fd = pipe.write_end;
  lvio_layer* out = nullptr;
  ASSERT_EQ(lvio_open_os_handle(&out, pipe.take_write(), LVIO_ASYNC_WRITE | LVIO_ASYNC_OWN_POSITION), 0);
  // Written but not yet handed to the pipe, whose reader then goes.
  lvio_buffer b = {reinterpret_cast<uint8_t*>(const_cast<char*>("unsent")), 6, 6,
                   LVIO_BUFFER_BORROWED | LVIO_BUFFER_CALLER_RECORD | LVIO_BUFFER_FIXED};
  uint64_t at = 0;
  // The write succeeds because six bytes fit in the layer's buffer; the missing reader is noticed
  // only at the flush.
  ASSERT_EQ(lvio_stream_write_buffer(&out, &b, &at, LVIO_OP_WRITE_ALL), 0);
  pipe.close_read();
  ASSERT_EQ(lvio_set_std_chain(&out, LVIO_STD_OUTPUT | LVIO_STD_CLOSE_WRITE), 0);
  EXPECT_EQ(lvio_std_handles_module(1), LVIO_E_END_OF_FILE);  // the flush fails
  // The chain is closed all the same, and its descriptor with it.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  lvio_layer* left = nullptr;
  // The slot is empty too, so a failed flush leaves no closed chain behind to be handed out.
  EXPECT_EQ(lvio_get_std_chain(&left, LVIO_STD_OUTPUT), LVIO_E_NOT_FOUND);
}

}  // namespace
