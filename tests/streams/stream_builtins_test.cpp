// The stream built-ins called through the emulator: opening (modes, flags,
// unique names, relative names, resources), closing, enumeration, the
// standard and current streams, properties, counters and positions,
// checked, fast and buffered reads and writes, flushing, select without
// waiting, time-outs and compression, and the errors each raises.
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <fstream>
#include <sstream>

#include "lvio/buffer.h"
#include "lvio/environment.h"
#include "streams/diagnostics.h"
#include "streams/file_names.h"
#include "streams/stream_internal.h"
#include "builtin_query.h"

namespace {

using builtin_query::StreamBuiltinTest;

// Reads back what has really reached the file, in binary so that bytes compare exactly. Text still
// in a stream's buffer does not show here, which is how the tests tell a buffered write from a
// flushed one. A file that cannot be opened gives an empty string, the same as an empty file.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Flags of $open.
constexpr int64_t INTERACTIVE = 1 << 3;
constexpr int64_t REPOSITION = 1 << 8;
constexpr int64_t END_CODE = 1 << 9;
constexpr int64_t END_RESET = 1 << 10;
constexpr int64_t BINARY = 1 << 11;
constexpr int64_t CLOSE_CLEANUP = 1 << 12;
constexpr int64_t LINE_FLUSH = 1 << 15;
// On its own this refuses a name that is taken, with error 1030. Together with UNIQUE the open
// picks a free name instead.
constexpr int64_t EXCLUSIVE = 1 << 16;
constexpr int64_t UNIQUE = 1 << 17;
// Needed for names such as "url:...", which go through the file name layer.
constexpr int64_t NAME_LAYER = 1 << 19;

// Goals go through q() as text and their outcome comes back as text: bindings such as "C=116",
// "true" for a success that binds nothing, "fail", or "error(...)" as error() below builds it. A
// wrong result therefore shows up as a plain string mismatch.
class StreamBuiltins : public StreamBuiltinTest {
 protected:
  // One test switches the current-directory option to 1. It is not held by the fixture, so it is
  // put back here before the next test runs.
  void TearDown() override {
    lv_set_current_dir_options(0);
    StreamBuiltinTest::TearDown();
  }

  // Opens a file with $open: the stream, or null (the outcome is kept).
  lv_stream* open(const std::string& path, const char* mode, int64_t flags, const char* encoding = "[]") {
    // The mode and the encoding are pasted in as Prolog text, so "[]" is the empty list and
    // "encoding('UTF-8', default, crlf)" a term. Only the path goes through A().
    last = q("'$open'(" + A(path) + ", " + mode + ", " + std::to_string(flags) + ", " + encoding + ", S)");
    // The search may match at position 0 only, so this is a test for the prefix "S=". A failure or
    // an error gives null, and the text stays in `last` for the assertion's message.
    return last.rfind("S=", 0) == 0 ? stream_of(last) : nullptr;
  }
  std::string put_codes(lv_stream* s, const std::u32string& codes) {
    for (char32_t c : codes) {
      std::string r = q("'$put_code_fail_on_interrupt'(" + S(s) + ", " + std::to_string(c) + ", 0)");
      if (r != "true") return r;
    }
    return "true";
  }
  // The result is the whole answer, "C=116" for a 't' and "C=-1" at the end of the stream, or the
  // text of an error. Option 256 peeks: the same item comes again at the next read.
  std::string get(lv_stream* s, bool bytes = false, int options = 0) {
    return q(std::string(bytes ? "'$get_byte_fail_on_interrupt'(" : "'$get_code_fail_on_interrupt'(") + S(s) +
             ", C, " + std::to_string(options) + ")");
  }
  // The options used below are 1 to force the close after a failure, 2 to replace a standard
  // stream, 4 to close the input side and 8 to close the output side. This member hides the
  // system's close(), so the tests write ::close for descriptors.
  std::string close(lv_stream* s, int options = 0) {
    return q("'$close_fail_on_interrupt'(" + S(s) + ", " + std::to_string(options) + ")");
  }
  // Builds the text an error should come back as. Code 5 with a message gives
  // "error(5/LVIO_E_TIMEOUT,prolog:$open/5,1,x)"; an empty message drops the slash too, as in
  // "error(1284,prolog:$open/5,1,x)". The argument counts from 1, and the culprit is the offending
  // term or the file's name.
  std::string error(int code, const std::string& message, const std::string& context, int argument,
                    const std::string& culprit) {
    return "error(" + std::to_string(code) + (message.empty() ? "" : "/" + message) + ",prolog:" + context + "," +
           std::to_string(argument) + "," + culprit + ")";
  }

  std::string last;
};

// The built-ins take or answer these words as modes, seek origins, time-outs and end states, so a
// predefined atom with another text would break the goals in the tests below.
TEST_F(StreamBuiltins, TheWrapperAtomIsPredefined) {
  EXPECT_STREQ(lv_atom_text(LV_ATOM_STREAM_WRAPPER_), "$stream");
  // Naming std::pair in the first element settles the type of the list, which lets the others be
  // plain braces.
  for (auto [atom, text] : {std::pair{LV_ATOM_PAST_, "past"}, {LV_ATOM_APPEND_, "append"},
                            {LV_ATOM_READWRITE_, "readwrite"}, {LV_ATOM_INFINITE_, "infinite"},
                            {LV_ATOM_BOF_, "bof"}, {LV_ATOM_CURRENT_, "current"}, {LV_ATOM_EOF_, "eof"}})
    EXPECT_STREQ(lv_atom_text(atom), text);
}

// One file is built up in two encodings and then read as bytes, so a mark written by mistake or a
// wrong conversion shows as extra or different bytes.
TEST_F(StreamBuiltins, OpenWritesAppendsAndReads) {
  std::string f = dir.path("a.txt");
  lv_stream* s = open(f, "write", 0);
  ASSERT_NE(s, nullptr) << last;
  EXPECT_EQ(put_codes(s, U"h\u00e9\n"), "true");
  EXPECT_EQ(close(s), "true");
  EXPECT_EQ(file_bytes(f), "h\xe9\n");  // the default encoding, ISO-8859-1, without a mark
  // The euro sign takes three bytes in UTF-8, 226, 130 and 172, and they land after the three
  // Latin-1 bytes already there.
  s = open(f, "append", 0, "encoding('UTF-8', default, default)");
  ASSERT_NE(s, nullptr) << last;
  EXPECT_EQ(put_codes(s, U"\u20ac"), "true");
  EXPECT_EQ(close(s), "true");
  EXPECT_EQ(file_bytes(f), "h\xe9\n\xe2\x82\xac");  // no mark when appending
  s = open(f, "read", BINARY);
  ASSERT_NE(s, nullptr) << last;
  std::string bytes;
  // Each comparison appends its truth value as a character, \1 for a match and \0 for a mismatch.
  // The seventh read is the end of the stream, which is delivered once as -1 before a further read
  // raises.
  for (const char* b : {"104", "233", "10", "226", "130", "172", "-1"}) bytes += get(s, true) == std::string("C=") + b;
  EXPECT_EQ(bytes, std::string(7, '\1'));
  // Reading again past the end raises.
  EXPECT_EQ(get(s, true), error(1798, "", "$get_byte_fail_on_interrupt/3", 1, S(s)));
  EXPECT_EQ(close(s), "true");
}

// Each goal has one thing wrong. A term of the wrong type is reported with its own argument number
// and itself as culprit. Trouble met while opening, a bad encoding included, is reported against
// argument 1 with the file's name.
TEST_F(StreamBuiltins, OpenErrors) {
  // The file has to exist, or the cases about other arguments could fail for its absence instead.
  dir.file("there", "x");
  std::string there = A(dir.path("there"));
  std::string missing = A(dir.path("missing"));
  struct Case {
    std::string goal;
    std::string outcome;
  } cases[] = {
      {"'$open'(f(x), read, 0, [], S)", error(5, "LVIO_E_PARAMETER_ERROR", "$open/5", 1, "f(x)")},
      {"'$open'(" + there + ", 1, 0, [], S)", error(5, "LVIO_E_PARAMETER_ERROR", "$open/5", 2, "1")},
      {"'$open'(" + there + ", read, x, [], S)", error(5, "LVIO_E_PARAMETER_ERROR", "$open/5", 3, "x")},
      {"'$open'(" + missing + ", read, 0, [], S)", error(1284, "", "$open/5", 1, dir.path("missing"))},
      {"'$open'(" + there + ", write, " + std::to_string(EXCLUSIVE) + ", [], S)",
       error(1030, "", "$open/5", 1, dir.path("there"))},
      {"'$open'(" + there + ", read, 0, foo, S)", error(5, "internal error", "$open/5", 1, dir.path("there"))},
      {"'$open'(" + there + ", read, 0, encoding(nonesuch, default, default), S)",
       error(5, "LVIO_E_CHARSET_NOT_FOUND", "$open/5", 1, dir.path("there"))},
      {"'$open'(" + there + ", read, " + std::to_string(REPOSITION) + ", encoding('UTF-8', default, crlf), S)",
       error(1286, "", "$open/5", 1, dir.path("there"))},
      {"'$open'(" + A(dir.path("")) + ", read, 0, [], S)", error(5, "LVIO_E_FILE_IS_DIRECTORY", "$open/5", 1, dir.path(""))},
  };
  for (const Case& c : cases) EXPECT_EQ(q(c.goal), c.outcome) << c.goal;
}

// The digits go before the last dot of the last component. "b.tar.gz" keeps "b.tar" in front and
// ".gz" behind, and the dot in the directory "d.x" does not count as the start of an extension for
// "plain".
TEST_F(StreamBuiltins, UniqueNamesGoBeforeTheExtension) {
  ASSERT_EQ(mkdir(dir.path("d.x").c_str(), 0700), 0);
  struct Case {
    const char* name;
    const char* before;  // the last component is before, digits, after
    const char* after;
  } cases[] = {{"a.txt", "a", ".txt"}, {"d.x/plain", "plain", ""}, {"b.tar.gz", "b.tar", ".gz"}};
  for (const Case& c : cases) {
    dir.file(c.name, "taken");
    // The plain name was created just above, so the exclusive open cannot have it and must make up
    // another.
    lv_stream* s = open(dir.path(c.name), "write", EXCLUSIVE | UNIQUE);
    ASSERT_NE(s, nullptr) << last;
    std::string name = lv_stream_name(s);
    // Cut down to the directory with its slash, so that what follows in the stream's name is the
    // last component alone.
    std::string where = dir.path(c.name);
    where = where.substr(0, where.rfind('/') + 1);
    EXPECT_EQ(name.substr(0, where.size()), where);
    std::string component = name.substr(where.size());
    std::string before = c.before, after = c.after;
    // Asks for at least one digit, and keeps the unsigned subtraction below from wrapping round.
    ASSERT_GT(component.size(), before.size() + after.size()) << name;
    // For a component "a17.txt" with "a" before and ".txt" after, this takes 7 - 1 - 4 = 2
    // characters from index 1, "17".
    std::string digits = component.substr(before.size(), component.size() - before.size() - after.size());
    EXPECT_EQ(component.substr(0, before.size()), before) << name;
    EXPECT_EQ(component.substr(component.size() - after.size()), after) << name;
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << name;
    // The file that held the name must come through untouched.
    EXPECT_EQ(file_bytes(dir.path(c.name)), "taken");
    EXPECT_EQ(close(s), "true");
    EXPECT_EQ(access(name.c_str(), F_OK), 0);
  }
  // Without the unique-name flag the name stays taken.
  EXPECT_EQ(open(dir.path("a.txt"), "write", EXCLUSIVE), nullptr);
}

// A relative name is opened in the runtime's current directory, where its
// recorded name also puts it; other names are recorded normalised.
TEST_F(StreamBuiltins, RelativeNamesUseTheRuntimeCurrentDirectory) {
  lv_set_current_dir_options(1);  // the process's working directory stays
  ASSERT_EQ(LV_set_current_dir(dir.path("").c_str()), 0);
  lv_stream* s = open("rel.txt", "write", 0);
  ASSERT_NE(s, nullptr) << last;
  // The recorded name is absolute even though the goal gave a relative one.
  EXPECT_EQ(std::string(lv_stream_name(s)), dir.path("rel.txt"));
  EXPECT_EQ(put_codes(s, U"r"), "true");
  EXPECT_EQ(close(s), "true");
  EXPECT_EQ(file_bytes(dir.path("rel.txt")), "r");
  // This lookup goes by the process's working directory, which did not move. Finding the file here
  // would mean the open had ignored the runtime's own directory.
  EXPECT_NE(access("rel.txt", F_OK), 0);
  ASSERT_EQ(mkdir(dir.path("sub").c_str(), 0700), 0);
  // The directory "sub" really exists, so the path is valid for the system as well. The recorded
  // name has the "sub/.." step folded away.
  s = open(dir.path("sub/../b.txt"), "write", 0);
  ASSERT_NE(s, nullptr) << last;
  EXPECT_EQ(std::string(lv_stream_name(s)), dir.path("b.txt"));
  EXPECT_EQ(close(s), "true");
}

// Each flag is checked where it becomes visible, in the capabilities of the stream that comes
// back.
TEST_F(StreamBuiltins, OpenFlagsBecomeCapabilities) {
  dir.file("f", "abc");
  lv_stream* s = open(dir.path("f"), "read", END_CODE | CLOSE_CLEANUP);
  ASSERT_NE(s, nullptr) << last;
  // The mask includes the reset bit, so the comparison also proves that asking for the end code
  // does not bring the reset behaviour along.
  EXPECT_EQ(s->capabilities & (LV_CAP_END_CODE | LV_CAP_CLOSE_CLEANUP | LV_CAP_END_RESET),
            LV_CAP_END_CODE | LV_CAP_CLOSE_CLEANUP);
  s->flags &= ~LV_STREAM_CLOSE_CLEANUP;  // no Prolog side here to run it
  lv_stream* t = open(dir.path("f"), "read", END_RESET | INTERACTIVE);
  ASSERT_NE(t, nullptr) << last;
  EXPECT_EQ(t->capabilities & (LV_CAP_END_RESET | LV_CAP_INTERACTIVE), LV_CAP_END_RESET | LV_CAP_INTERACTIVE);
  lv_stream* u = open(dir.path("g"), "write", LINE_FLUSH);
  ASSERT_NE(u, nullptr) << last;
  EXPECT_NE(u->capabilities & LV_CAP_LINE_FLUSH, 0u);
  // Repositioning is accepted for a binary stream, while the UTF-8 stream with crlf line ends in
  // OpenErrors is refused with 1286.
  lv_stream* v = open(dir.path("f"), "read", REPOSITION | BINARY);
  ASSERT_NE(v, nullptr) << last;
  EXPECT_NE(v->capabilities & LV_CAP_REPOSITIONABLE, 0u);
}

TEST_F(StreamBuiltins, OpenReadsAResourceThroughTheFileNameLayer) {
  // The stream keeps the name exactly as given, since a resource has no place in the file system
  // to normalise against.
  lv_stream* s = open("url:x-lorvika-resource:/test/greeting.txt", "read", NAME_LAYER,
                      "encoding('UTF-8', default, default)");
  ASSERT_NE(s, nullptr) << last;
  EXPECT_STREQ(lv_stream_name(s), "url:x-lorvika-resource:/test/greeting.txt");
  std::string first;
  // Turns "C=72" into 72 and then 'H'. An outcome that is not a number makes stoi throw, which
  // fails the test.
  for (int i = 0; i < 5; i++) first += static_cast<char>(std::stoi(get(s).substr(2)));
  EXPECT_EQ(first, "Hello");
  // Resources can only be read, so opening one for writing is refused with the code an exclusive
  // open gives for a name that is taken.
  EXPECT_EQ(q("'$open'('url:x-lorvika-resource:/test/greeting.txt', write, " + std::to_string(NAME_LAYER) +
              ", [], S)"),
            error(1030, "", "$open/5", 1, "url:x-lorvika-resource:/test/greeting.txt"));
}

// Covers the ways a close can be refused, a standard stream's special treatment, closing one side
// at a time, and a device that fails during the close.
TEST_F(StreamBuiltins, CloseAndItsErrors) {
  dir.file("f", "abc");
  lv_stream* s = open(dir.path("f"), "read", 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(close(s), "true");
  // The handle is stale after the first close. It has to be recognised as naming no stream, with
  // an error rather than a second close.
  EXPECT_EQ(close(s), error(LV_ERROR_NO_SUCH_STREAM, "", "$close_fail_on_interrupt/2", 1, S(s)));
  // A value of the wrong type and an integer out of range have separate codes, 1025 and 1282, and
  // both point at argument 2.
  EXPECT_EQ(q("'$close_fail_on_interrupt'(user_output, x)"),
            error(1025, "integer", "$close_fail_on_interrupt/2", 2, "x"));
  EXPECT_EQ(q("'$close_fail_on_interrupt'(user_output, -1)"), error(1282, "", "$close_fail_on_interrupt/2", 2, "-1"));
  // A standard stream stays open unless it is replaced.
  lv_stream* out = lv_streams.user[LV_STD_OUTPUT];
  EXPECT_EQ(q("'$close_fail_on_interrupt'(user_output, 0)"), "true");
  EXPECT_EQ(lv_streams.user[LV_STD_OUTPUT], out);
  // Option 2 does close it, and the null stream takes its place, so that user_output still names a
  // stream afterwards.
  EXPECT_EQ(q("'$close_fail_on_interrupt'(user_output, 2)"), "true");
  EXPECT_EQ(lv_streams.user[LV_STD_OUTPUT], lv_null_stream());
  // One side of a stream that has both.
  lv_stream* both = nullptr;
  ASSERT_EQ(lv_stream_from_memory(nullptr, 0, &both, LV_FROM_MEMORY_READ | LV_FROM_MEMORY_WRITE), 0);
  // Closing the input side leaves the stream alive with its output side. Closing that as well,
  // with 8, ends the stream.
  EXPECT_EQ(close(both, 4), "true");
  EXPECT_EQ(both->flags & (LV_STREAM_INPUT | LV_STREAM_OUTPUT), LV_STREAM_OUTPUT);
  EXPECT_EQ(close(both, 8), "true");
  EXPECT_EQ(lv_stream_known(both), nullptr);
  // A write that fails at the close is raised, and a forced close then ends
  // the stream.
  lv_stream* sink = nullptr;
  // The stream is given this object's address, so the object has to outlive it. The forced close
  // at the end of the test sees to that.
  builtin_query::Sink failing;
  ASSERT_EQ(LV_create_stream(&failing, &builtin_query::sink_tag, nullptr, builtin_query::sink_write, nullptr, nullptr,
                             builtin_query::sink_close, nullptr, nullptr, nullptr, LV_CREATE_CODES, &sink),
            0);
  // The put succeeds because the code only reaches the buffer. The device is made to fail after
  // this, so the error arises when the close writes the buffer out.
  EXPECT_EQ(put_codes(sink, U"x"), "true");
  failing.fail = true;
  // The failed close leaves the stream known, which is why its handle can still be passed to the
  // forced close.
  EXPECT_EQ(close(sink), error(5, "LVIO_E_WRITE_ERROR", "$close_fail_on_interrupt/2", 1, S(sink)));
  EXPECT_EQ(close(sink, 1), "true");
}

// The fourth argument lists the streams already seen and the fifth is a mask of capabilities a
// stream must not have. With S unbound the answer is the oldest stream that passes both; with S
// bound the goal only describes or rejects that one.
TEST_F(StreamBuiltins, NextStreamEnumeratesOldestFirst) {
  dir.file("r", "x");
  lv_stream* r = open(dir.path("r"), "read", 0);
  lv_stream* a = open(dir.path("a"), "append", 0);
  lv_stream* both = nullptr;
  ASSERT_EQ(lv_stream_from_memory(nullptr, 0, &both, LV_FROM_MEMORY_READ | LV_FROM_MEMORY_WRITE), 0);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(a, nullptr);
  // The standard streams first (the hidden null stream never), then the
  // files in the order they were opened.
  EXPECT_EQ(q("'$next_stream'(F, M, S, [], 0)"), "F= M=read S=" + S(lv_streams.user[LV_STD_INPUT]));
  // Forbidding this capability skips the three standard streams, so the files opened above come
  // first.
  std::string standard = std::to_string(LV_CAP_STANDARD);
  EXPECT_EQ(q("'$next_stream'(F, M, S, [], " + standard + ")"), "F=" + dir.path("r") + " M=read S=" + S(r));
  EXPECT_EQ(q("'$next_stream'(F, M, S, [" + S(r) + "], " + standard + ")"),
            "F=" + dir.path("a") + " M=append S=" + S(a));
  // Seen streams may be given bare or inside '$stream'(...). With both files listed, the memory
  // stream is next; it has no name and is open both ways.
  EXPECT_EQ(q("'$next_stream'(F, M, S, ['$stream'(" + S(r) + "), " + S(a) + "], " + standard + ")"),
            "F= M=readwrite S=" + S(both));
  EXPECT_EQ(q("'$next_stream'(F, M, " + S(a) + ", [], 0)"), "F=" + dir.path("a") + " M=append");
  std::string err = S(lv_streams.user[LV_STD_ERROR]);
  EXPECT_EQ(q("'$next_stream'(F, M, " + err + ", [], 0)"), "F= M=write");
  // A bound stream with a forbidden capability is not taken (nor is an
  // alias: hidden streams are always forbidden, and aliases name none).
  EXPECT_EQ(q("'$next_stream'(F, M, " + err + ", [], " + standard + ")"), "fail");
  EXPECT_EQ(q("'$next_stream'(F, M, user_error, [], 0)"), "fail");
  // A mask that rules out all streams, a mask of -1 and a list with an open tail fail quietly
  // instead of raising.
  EXPECT_EQ(q("'$next_stream'(F, M, S, [], " + std::to_string(LV_CAP_STREAM) + ")"), "fail");
  EXPECT_EQ(q("'$next_stream'(F, M, S, [], -1)"), "fail");
  EXPECT_EQ(q("'$next_stream'(F, M, S, [a|T], 0)"), "fail");
}

TEST_F(StreamBuiltins, NullStreamsFlagsIdsAndCodes) {
  std::string made = q("'$open_null'(S)");
  lv_stream* n = stream_of(made);
  ASSERT_NE(lv_stream_known(n), nullptr);
  // A null stream made on request is an ordinary output stream. It lacks the hidden capability, so
  // enumeration can show it.
  EXPECT_EQ(n->capabilities & (LV_CAP_OUTPUT | LV_CAP_INPUT | LV_CAP_HIDDEN), LV_CAP_OUTPUT);
  EXPECT_EQ(put_codes(n, U"gone"), "true");
  EXPECT_EQ(q("'$stream_flags'(" + S(n) + ", F)"), "F=" + std::to_string(n->capabilities));
  EXPECT_EQ(q("'$stream_flags'(nonesuch, F)"), "fail");
  // The value 1 does not contain the clean-up bit, so the goal succeeds and that bit stays clear.
  // The next call passes the bit itself and sets it.
  EXPECT_EQ(q("'$set_stream_flags'(" + S(n) + ", 1)"), "true");
  EXPECT_EQ(n->flags & LV_STREAM_CLOSE_CLEANUP, 0u);
  EXPECT_EQ(q("'$set_stream_flags'(" + S(n) + ", " + std::to_string(LV_CAP_CLOSE_CLEANUP) + ")"), "true");
  EXPECT_NE(n->capabilities & LV_CAP_CLOSE_CLEANUP, 0u);
  // Cleared again for the same reason as in OpenFlagsBecomeCapabilities: nothing here could run
  // the clean-up.
  n->flags &= ~LV_STREAM_CLOSE_CLEANUP;
  EXPECT_EQ(q("'$set_stream_flags'(" + S(n) + ", x)"), "fail");
  EXPECT_EQ(q("'$stream_id'(" + S(n) + ", I)"), "I=" + std::to_string(n->id));
  EXPECT_EQ(q("'$stream_id'(12, I)"), "fail");
  // Works in both directions: an alias or handle on the left gives the stream's code on the right,
  // and a code on the right gives the handle on the left. A value that names no stream fails
  // without an error.
  EXPECT_EQ(q("'$stream_code'(user_error, A)"), "A=" + S(lv_streams.user[LV_STD_ERROR]));
  EXPECT_EQ(q("'$stream_code'(X, " + S(n) + ")"), "X=" + S(n));
  EXPECT_EQ(q("'$stream_code'(X, 12)"), "fail");
  EXPECT_EQ(q("'$stream_code'(nonesuch, A)"), "fail");
}

// These built-ins first match the old stream against their first argument and only then install
// the second. A mismatch or an unsuitable stream fails and leaves the current one in place.
TEST_F(StreamBuiltins, CurrentAndStandardStreams) {
  lv_stream* in = lv_streams.user[LV_STD_INPUT];
  lv_stream* out = lv_streams.user[LV_STD_OUTPUT];
  lv_stream* mem = nullptr;
  // A stream with both sides can serve as input and as output, so one is enough for all the
  // switches below.
  ASSERT_EQ(lv_stream_from_memory(nullptr, 0, &mem, LV_FROM_MEMORY_READ | LV_FROM_MEMORY_WRITE), 0);
  EXPECT_EQ(q("'$input'(Old, " + S(mem) + ")"), "Old=" + S(in));
  EXPECT_EQ(lv_streams.current_input, mem);
  EXPECT_EQ(q("'$input'(Old, user_output)"), "fail");  // not an input stream
  EXPECT_EQ(lv_streams.current_input, mem);
  EXPECT_EQ(q("'$input'(Old, user_input)"), "Old=" + S(mem));
  EXPECT_EQ(q("'$output'(Old, " + S(mem) + ")"), "Old=" + S(out));
  EXPECT_EQ(lv_streams.current_output, mem);
  // The old stream is bound and matches, so the switch goes through. The same goal fails two lines
  // on, because by then the current output is no longer the memory stream.
  EXPECT_EQ(q("'$output'(" + S(mem) + ", user)"), "true");
  EXPECT_EQ(lv_streams.current_output, out);
  EXPECT_EQ(q("'$output'(" + S(mem) + ", user)"), "fail");  // Old does not match
  // With the same variable twice, the first argument is bound to the old stream before the second
  // is looked at. The goal thus reads the current value and changes nothing.
  EXPECT_EQ(q("'$stdoutput'(Old, Old)"), "Old=" + S(out));
  EXPECT_EQ(q("'$stdoutput'(Old, " + S(mem) + ")"), "Old=" + S(out));
  EXPECT_EQ(lv_streams.user[LV_STD_OUTPUT], mem);
  EXPECT_EQ(q("'$stderror'(Old, user_input)"), "fail");
  EXPECT_EQ(q("'$stdinput'(Old, " + S(mem) + ")"), "Old=" + S(in));
  EXPECT_EQ(lv_streams.user[LV_STD_INPUT], mem);
  // From here on the original input and output go back, so the memory stream holds no standard
  // place when the test ends.
  EXPECT_EQ(q("'$stdinput'(Old, " + S(in) + ")"), "Old=" + S(mem));
  EXPECT_EQ(q("'$stdoutput'(_, " + S(out) + ")"), "true");
}

TEST_F(StreamBuiltins, StreamProperties) {
  // The first three bytes are the UTF-8 byte order mark, followed by a single 'x'.
  dir.file("marked", "\xef\xbb\xbfx");
  struct Case {
    const char* file;
    const char* mode;
    int64_t flags;
    const char* encoding;
    const char* outcome;
  } cases[] = {
      {"marked", "read", 0, "encoding('UTF-8', default, default)", "I=UTF-8 O=[] B=22"},
      {"marked", "read", 0, "encoding('ISO-8859-1', false, crlf)", "I=ISO-8859-1 O=[] B=10"},
      {"new", "write", 0, "encoding('UTF-16LE', default, crlf)", "I=[] O=UTF-16LE B=34"},
      {"new2", "write", LINE_FLUSH | INTERACTIVE, "encoding('UTF-8', default, auto)", "I=[] O=UTF-8 B=450"},
      {"marked", "read", BINARY, "[]", "I=[] O=[] B=1"},
  };
  for (const Case& c : cases) {
    lv_stream* s = open(dir.path(c.file), c.mode, c.flags, c.encoding);
    ASSERT_NE(s, nullptr) << last;
    EXPECT_EQ(q("'$stream_properties'(" + S(s) + ", I, O, B)"), c.outcome) << c.encoding;
  }
  EXPECT_EQ(q("'$stream_properties'(foo, I, O, B)"), error(2306, "", "$stream_properties/4", 1, "foo"));
}

// The hook is installed with null data, so it hands what it saw to the test through these two
// variables.
int captured_flags = 0;
std::string captured_text;
// Expands the message as a real printer would, cutting it at 63 characters.
int capture_errprintf(void*, uint32_t flags, const char* format, va_list args) {
  char text[64];
  std::vsnprintf(text, sizeof text, format, args);
  captured_flags = static_cast<int>(flags);
  captured_text = text;
  return 0;
}

TEST_F(StreamBuiltins, MessagesAndErrorNames) {
  lv_errprintf_hook previous = LV_set_errprintf_hook(capture_errprintf, nullptr);
  // The text must reach the hook as data and not as the format. Taken as a format, "% d" in it
  // would be a conversion that looks for an argument nobody passed.
  EXPECT_EQ(q("'$errprintf'('50% done')"), "true");
  EXPECT_EQ(captured_text, "50% done");
  EXPECT_EQ(captured_flags, 1);
  EXPECT_EQ(q("'$errprintf'(1)"), "fail");
  // The hook stays installed until it is replaced, so the earlier one goes back before the test
  // ends.
  LV_set_errprintf_hook(previous, nullptr);
  EXPECT_EQ(q("'$lvio_error_name'(-10004, N)"), "N=LVIO_E_PARAMETER_ERROR");
  EXPECT_EQ(q("'$lvio_error_name'(0, N)"), "N=LVIO_S_NOERR");
  EXPECT_EQ(q("'$lvio_error_name'(x, N)"), "fail");
}

TEST_F(StreamBuiltins, CountsAndLineCounts) {
  dir.file("t", "ab\ncd");
  lv_stream* s = open(dir.path("t"), "read", 0);
  ASSERT_NE(s, nullptr);
  // Reads 'a', 'b', the newline and 'c'. That makes four items, one line end passed, and a
  // position of 1 on the new line.
  for (int i = 0; i < 4; i++) get(s);
  EXPECT_EQ(q("'$stream_count'(" + S(s) + ", I, J, L, P)"), "I=4 J=4 L=1 P=1");
  EXPECT_EQ(q("'$stream_offset'(" + S(s) + ", I)"), "I=4");
  EXPECT_EQ(q("'$stream_set_line_count'(" + S(s) + ", 7)"), "true");
  // Setting the line count also moves the position back to 0, while the item counts stay at 4.
  EXPECT_EQ(q("'$stream_count'(" + S(s) + ", I, J, L, P)"), "I=4 J=4 L=7 P=0");
  std::string name = "$stream_set_line_count/2";
  EXPECT_EQ(q("'$stream_set_line_count'(" + S(s) + ", x)"), error(1025, "integer", name, 2, "x"));
  EXPECT_EQ(q("'$stream_set_line_count'(" + S(s) + ", -1)"), error(1282, "", name, 2, "-1"));
  EXPECT_EQ(q("'$stream_set_line_count'(nonesuch, 1)"), error(2306, "", name, 1, "nonesuch"));
  // Binary streams count items only.
  lv_stream* b = open(dir.path("t"), "read", BINARY);
  ASSERT_NE(b, nullptr);
  // The file has five bytes. The sixth read delivers the end, and it is counted as an item too.
  for (int i = 0; i < 6; i++) get(b, true);  // the end too
  EXPECT_EQ(q("'$stream_count'(" + S(b) + ", I, J, L, P)"), "I=6 J=6 L=0 P=0");
  // Zero is accepted on a binary stream, since it is what the count is anyway. Another value is
  // refused with the stream as culprit.
  EXPECT_EQ(q("'$stream_set_line_count'(" + S(b) + ", 0)"), "true");
  EXPECT_EQ(q("'$stream_set_line_count'(" + S(b) + ", 3)"), error(5, "LVIO_E_PARAMETER_ERROR", name, 1, S(b)));
  EXPECT_EQ(q("'$stream_count'(nonesuch, I, J, L, P)"), error(2306, "", "$stream_count/5", 1, "nonesuch"));
}

TEST_F(StreamBuiltins, PositionRecords) {
  std::string made = q("'$alloc_stream_position'(R, 1, 2, 3, 4)");
  ASSERT_EQ(made.rfind("R=", 0), 0u) << made;
  // The handle is an opaque value; its text is pasted into the goals that follow.
  std::string r = made.substr(2);
  EXPECT_EQ(q("'$load_stream_position'(" + r + ", A, B, C, D)"), "A=1 B=2 C=3 D=4");
  // Fails although 1 is the very value stored, so the outputs have to be unbound variables and are
  // not compared.
  EXPECT_EQ(q("'$load_stream_position'(" + r + ", 1, B, C, D)"), "fail");
  EXPECT_EQ(q("'$store_stream_position'(" + r + ", 5, 6, 7, 8)"), "true");
  // One bad value makes the whole store fail, and the load after it still finds the record from
  // the good store.
  EXPECT_EQ(q("'$store_stream_position'(" + r + ", 5, 6, 7, x)"), "fail");
  EXPECT_EQ(q("'$load_stream_position'(" + r + ", A, B, C, D)"), "A=5 B=6 C=7 D=8");
  EXPECT_EQ(q("'$alloc_stream_position'(1, 1, 2, 3, 4)"), "fail");
  EXPECT_EQ(q("'$free_stream_position'(" + r + ")"), "true");
  // A record that was freed, or never made, is not touched.
  for (const std::string& bogus : {r, std::string("4096"), std::string("x")}) {
    EXPECT_EQ(q("'$load_stream_position'(" + bogus + ", A, B, C, D)"), "fail") << bogus;
    EXPECT_EQ(q("'$store_stream_position'(" + bogus + ", 1, 2, 3, 4)"), "fail") << bogus;
    EXPECT_EQ(q("'$free_stream_position'(" + bogus + ")"), "fail") << bogus;
  }
  // Records still held at shutdown are freed with the stream layer.
  EXPECT_EQ(q("'$alloc_stream_position'(R, 1, 2, 3, 4)").rfind("R=", 0), 0u);
}

// The file holds "abcdef", so byte offset n reads back as code 97 + n, and each read after a move
// shows where the stream really stands.
TEST_F(StreamBuiltins, SetStreamPositionAndSeek) {
  dir.file("b", "abcdef");
  lv_stream* s = open(dir.path("b"), "read", REPOSITION | BINARY);
  ASSERT_NE(s, nullptr) << last;
  get(s, true);
  get(s, true);
  EXPECT_EQ(q("'$stream_count'(" + S(s) + ", I, _, L, P)"), "I=2 L=0 P=0");
  get(s, true);
  std::string name = "$set_stream_position/5";
  // Three bytes have been read by now. Going back to offset 2 makes 'c', 99, come a second time.
  EXPECT_EQ(q("'$set_stream_position'(" + S(s) + ", 2, 0, 0, 0)"), "true");
  EXPECT_EQ(get(s, true), "C=99");
  EXPECT_EQ(q("'$set_stream_position'(" + S(s) + ", -1, 0, 0, 0)"),
            error(5, "LVIO_E_PARAMETER_ERROR", name, 2, "-1"));
  EXPECT_EQ(q("'$set_stream_position'(" + S(s) + ", 1, 0, x, 0)"), error(5, "LVIO_E_PARAMETER_ERROR", name, 4, "x"));
  // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit position can hold.
  EXPECT_EQ(q("'$set_stream_position'(" + S(s) + ", 1, 0, 0, 4294967296)"),
            error(5, "LVIO_E_PARAMETER_ERROR", name, 5, "4294967296"));
  EXPECT_EQ(q("'$set_stream_position'(user_input, 0, 0, 0, 0)"), "fail");  // cannot be repositioned
  // Seeking.
  EXPECT_EQ(q("'$seek'(" + S(s) + ", 4, bof, N)"), "N=4");
  EXPECT_EQ(get(s, true), "C=101");
  // The read of 'e' left the stream at 5, so two back is 3, where 'd' is. From the end, 6 - 1
  // gives 5, where 'f' is.
  EXPECT_EQ(q("'$seek'(" + S(s) + ", -2, current, N)"), "N=3");
  EXPECT_EQ(get(s, true), "C=100");
  EXPECT_EQ(q("'$seek'(" + S(s) + ", -1, eof, N)"), "N=5");
  EXPECT_EQ(get(s, true), "C=102");
  // An unknown origin, an offset that is no integer, a target before the start and a stream that
  // cannot be repositioned fail without an error. Only a name that is no stream raises.
  EXPECT_EQ(q("'$seek'(" + S(s) + ", 1, middle, N)"), "fail");
  EXPECT_EQ(q("'$seek'(" + S(s) + ", x, bof, N)"), "fail");
  EXPECT_EQ(q("'$seek'(" + S(s) + ", -1, bof, N)"), "fail");
  EXPECT_EQ(q("'$seek'(user_input, 0, bof, N)"), "fail");
  EXPECT_EQ(q("'$seek'(nonesuch, 0, bof, N)"), error(2306, "", "$seek/4", 1, "nonesuch"));
}

TEST_F(StreamBuiltins, CheckedReadsPeekAndPushBack) {
  lv_stream* in = lv_streams.user[LV_STD_INPUT];  // "typed\n"
  EXPECT_EQ(get(in, false, 256), "C=116");
  EXPECT_EQ(get(in, false, 256), "C=116");  // a peek leaves it
  EXPECT_EQ(get(in), "C=116");
  EXPECT_EQ(get(in), "C=121");
  // The code just read can be put back once. A second push-back before the next read is refused
  // and leaves the first in place, as the read further down shows.
  EXPECT_EQ(q("'$unget_code'(user_input, 121, _)"), "true");
  EXPECT_EQ(q("'$unget_code'(user_input, 121, _)"),
            error(5, "LVIO_E_PARAMETER_ERROR", "$unget_code/3", 1, "user_input"));  // only one
  EXPECT_EQ(q("'$unget_code'(user_input, -2, _)"), error(5, "LVIO_E_PARAMETER_ERROR", "$unget_code/3", 2, "-2"));
  EXPECT_EQ(get(in), "C=121");
  std::string name = "$get_code_fail_on_interrupt/3";
  EXPECT_EQ(q("'$get_code_fail_on_interrupt'(user_input, C, x)"), error(1025, "integer", name, 3, "x"));
  EXPECT_EQ(q("'$get_code_fail_on_interrupt'(user_output, C, 0)"), error(262, "", name, 1, "user_output"));
  // Reading bytes from a text stream gives the same code, 262, as reading from an output stream.
  EXPECT_EQ(q("'$get_byte_fail_on_interrupt'(user_input, C, 0)"),
            error(262, "", "$get_byte_fail_on_interrupt/3", 1, "user_input"));
  EXPECT_EQ(q("'$get_code_fail_on_interrupt'(user_input, 113, 0)"), "fail");  // 'p' is next
  // A peek at the end, then the end, then past it.
  lv_stream* empty = nullptr;
  ASSERT_EQ(lv_stream_from_string("", &empty), 1);
  // A peek at the end does not use it up: the read after it still gets -1, and only the one after
  // that raises.
  EXPECT_EQ(get(empty, false, 256), "C=-1");
  EXPECT_EQ(get(empty), "C=-1");
  EXPECT_EQ(get(empty), error(1798, "", name, 1, S(empty)));
  // Bytes.
  dir.file("b", "\x01\xff");
  // The byte 0xff has to arrive as 255. Treated as a signed character it would be -1 and look like
  // the end of the stream.
  lv_stream* b = open(dir.path("b"), "read", BINARY);
  EXPECT_EQ(get(b, true, 256), "C=1");
  EXPECT_EQ(get(b, true), "C=1");
  EXPECT_EQ(get(b, true), "C=255");
  EXPECT_EQ(q("'$unget_byte'(" + S(b) + ", 255, _)"), "true");
  EXPECT_EQ(q("'$unget_byte'(" + S(b) + ", 256, _)"), error(5, "LVIO_E_PARAMETER_ERROR", "$unget_byte/3", 2, "256"));
  EXPECT_EQ(get(b, true), "C=255");
}

TEST_F(StreamBuiltins, CheckedWritesAndFlushes) {
  std::string f = dir.path("w");
  lv_stream* s = open(f, "write", 0);
  ASSERT_NE(s, nullptr);
  std::string name = "$put_code_fail_on_interrupt/3";
  // A code must lie between 0 and 2147483647, which the next call passes by one. An atom gets the
  // same error 514, unlike the byte version below, which tells a wrong type (1025) from a wrong
  // range (2).
  EXPECT_EQ(q("'$put_code_fail_on_interrupt'(" + S(s) + ", -1, 0)"), error(514, "", name, 2, "-1"));
  EXPECT_EQ(q("'$put_code_fail_on_interrupt'(" + S(s) + ", 2147483648, 0)"), error(514, "", name, 2, "2147483648"));
  EXPECT_EQ(q("'$put_code_fail_on_interrupt'(" + S(s) + ", a, 0)"), error(514, "", name, 2, "a"));
  EXPECT_EQ(q("'$put_code_fail_on_interrupt'(user_input, 97, 0)"), error(518, "", name, 1, "user_input"));
  EXPECT_EQ(q("'$put_byte_fail_on_interrupt'(" + S(s) + ", 1, 0)"),
            error(518, "", "$put_byte_fail_on_interrupt/3", 1, S(s)));
  EXPECT_EQ(put_codes(s, U"ab"), "true");
  EXPECT_EQ(file_bytes(f), "");  // buffered
  // Option 256 asks for a flush only on streams that flush at line ends. This file was opened
  // without that flag, so the call succeeds and the text stays buffered.
  EXPECT_EQ(q("'$flush_output_fail_on_interrupt'(" + S(s) + ", 256)"), "true");  // no line-end flushing here
  EXPECT_EQ(file_bytes(f), "");
  EXPECT_EQ(q("'$flush_output_fail_on_interrupt'(" + S(s) + ", 0)"), "true");
  EXPECT_EQ(file_bytes(f), "ab");
  std::string flush = "$flush_output_fail_on_interrupt/2";
  EXPECT_EQ(q("'$flush_output_fail_on_interrupt'(" + S(s) + ", x)"), error(1025, "integer", flush, 2, "x"));
  EXPECT_EQ(q("'$flush_output_fail_on_interrupt'(user_input, 0)"), error(518, "", flush, 1, "user_input"));
  // user_error flushes at line ends: a line-end write goes out at once.
  EXPECT_EQ(q("'$put_code_fail_on_interrupt'(user_error, 120, 0)"), "true");
  EXPECT_EQ(err_sink.text, "");
  // The same option on a put goes with a line end. On user_error it sends the waiting 'x' out
  // together with the newline.
  EXPECT_EQ(q("'$put_code_fail_on_interrupt'(user_error, 10, 256)"), "true");
  EXPECT_EQ(err_sink.text, "x\n");
  EXPECT_EQ(q("'$put_code_fail_on_interrupt'(user_error, 121, 0)"), "true");
  EXPECT_EQ(q("'$flush_output_fail_on_interrupt'(user_error, 256)"), "true");
  EXPECT_EQ(err_sink.text, "x\ny");
  // A failing device is an error on the stream.
  out_sink.fail = true;
  // The device already fails here, but the put still succeeds because it only fills the buffer.
  // The error comes with the flush.
  EXPECT_EQ(put_codes(lv_streams.user[LV_STD_OUTPUT], U"z"), "true");
  EXPECT_EQ(q("'$flush_output_fail_on_interrupt'(user_output, 0)"),
            error(5, "LVIO_E_WRITE_ERROR", flush, 1, "user_output"));
  // Lets the device work again, so the failure does not reach past this check.
  out_sink.fail = false;
  // Bytes.
  lv_stream* b = open(dir.path("bytes"), "write", BINARY);
  std::string put_byte = "$put_byte_fail_on_interrupt/3";
  EXPECT_EQ(q("'$put_byte_fail_on_interrupt'(" + S(b) + ", 256, 0)"), error(2, "byte", put_byte, 2, "256"));
  EXPECT_EQ(q("'$put_byte_fail_on_interrupt'(" + S(b) + ", -1, 0)"), error(2, "byte", put_byte, 2, "-1"));
  EXPECT_EQ(q("'$put_byte_fail_on_interrupt'(" + S(b) + ", x, 0)"), error(1025, "integer", put_byte, 2, "x"));
  EXPECT_EQ(q("'$put_byte_fail_on_interrupt'(" + S(b) + ", 255, 0)"), "true");
  EXPECT_EQ(close(b), "true");
  EXPECT_EQ(file_bytes(dir.path("bytes")), "\xff");
}

// The fast reads are a shortcut that works from the buffer alone. They fail, taking nothing and
// raising nothing, whenever the checked read would be needed: an empty buffer, the wrong kind of
// stream or unsuitable arguments.
TEST_F(StreamBuiltins, FastReadsTakeOnlyWhatIsBuffered) {
  // The text is a fixture member because the hook below gets its address as data. It ends in two
  // non-ASCII characters, so a char answer has to be decoded whole.
  typed = "pq\u00e9\u20ac";
  ASSERT_EQ(lv_install_user_streams(
                [](void* data, int kind) -> lv_stream* {
                  lv_stream* s = nullptr;
                  // Only the input is made anew; output and error hand back the streams already in
                  // place.
                  if (kind != LV_STD_INPUT) return kind == LV_STD_OUTPUT ? LV_get_stdout() : LV_get_stderr();
                  // This call reports success with a nonzero value, unlike most of the layer,
                  // where 0 means success.
                  return lv_stream_from_string(static_cast<std::string*>(data)->c_str(), &s) != 0 ? s : nullptr;
                },
                &typed, nullptr, nullptr),
            0);
  // Makes the new user_input the current input too, which the goal with an unbound stream further
  // down relies on.
  lv_reset_current_streams();
  lv_stream* in = lv_streams.user[LV_STD_INPUT];
  // Nothing is buffered yet: the fast read fails rather than wait.
  EXPECT_EQ(q("'$get_code_fast'(user_input, _, C)"), "fail");
  EXPECT_EQ(get(in, false, 256), "C=112");  // fills the buffer
  EXPECT_EQ(q("'$peek_code_fast'(user_input, _, C)"), "C=112");
  EXPECT_EQ(q("'$get_code_fast'(_, _, C)"), "C=112");  // the current input
  EXPECT_EQ(q("'$get_char_fast'('$stream'(" + S(in) + "), _, C)"), "C=q");
  EXPECT_EQ(q("'$get_code_fast'(user_input, x, C)"), "fail");  // the second argument must be unbound
  EXPECT_EQ(q("'$get_code_fast'(user_input, _, 1)"), "fail");  // and nothing is taken
  // The two refused goals before this took nothing, so the character after 'q' is still next.
  EXPECT_EQ(q("'$get_char_fast'(user_input, _, C)"), "C=\u00e9");
  EXPECT_EQ(q("'$get_char_fast'(user_input, _, C)"), "C=\u20ac");
  EXPECT_EQ(q("'$get_code_fast'(user_input, _, C)"), "fail");
  EXPECT_EQ(q("'$get_byte_fast'(user_input, _, C)"), "fail");  // not a binary stream
  EXPECT_EQ(q("'$get_code_fast'(nonesuch, _, C)"), "fail");
  dir.file("b", "\x07\x08");
  lv_stream* b = open(dir.path("b"), "read", BINARY);
  EXPECT_EQ(get(b, true, 256), "C=7");
  EXPECT_EQ(q("'$peek_byte_fast'(" + S(b) + ", _, C)"), "C=7");
  EXPECT_EQ(q("'$get_byte_fast'(" + S(b) + ", _, C)"), "C=7");
  EXPECT_EQ(q("'$get_byte_fast'(" + S(b) + ", _, C)"), "C=8");
  EXPECT_EQ(q("'$get_byte_fast'(" + S(b) + ", _, C)"), "fail");
}

// A fast write needs a buffer that is already there, and leaves streams that flush at line ends to
// the checked write. The checked puts in this test are what create the buffers.
TEST_F(StreamBuiltins, FastWritesNeedRoomAndNoLineFlushing) {
  EXPECT_EQ(q("'$put_code_fast'(user_output, 97)"), "fail");  // no buffer yet
  EXPECT_EQ(q("'$put_code_fail_on_interrupt'(user_output, 97, 0)"), "true");
  EXPECT_EQ(q("'$put_code_fast'(user_output, 98)"), "true");
  EXPECT_EQ(q("'$put_code_fast'(_, 99)"), "true");  // the current output
  EXPECT_EQ(q("'$put_code_fast'(user_output, -1)"), "fail");
  EXPECT_EQ(q("'$put_code_fast'(user_output, 2147483648)"), "fail");
  EXPECT_EQ(q("'$put_code_fast'(user_output, x)"), "fail");
  EXPECT_EQ(q("'$put_code_fail_on_interrupt'(user_error, 97, 0)"), "true");
  EXPECT_EQ(q("'$put_code_fast'(user_error, 98)"), "fail");  // user_error flushes at line ends
  EXPECT_EQ(q("'$put_byte_fast'(user_output, 1)"), "fail");  // not binary
  lv_stream* b = open(dir.path("b"), "write", BINARY);
  EXPECT_EQ(q("'$put_byte_fail_on_interrupt'(" + S(b) + ", 1, 0)"), "true");
  EXPECT_EQ(q("'$put_byte_fast'(" + S(b) + ", 2)"), "true");
  EXPECT_EQ(q("'$put_byte_fast'('$stream'(" + S(b) + "), 3)"), "true");
  EXPECT_EQ(q("'$put_byte_fast'(" + S(b) + ", 256)"), "fail");
  EXPECT_EQ(close(b), "true");
  // The refused 256 has left no trace, and the three accepted bytes are in order whether they came
  // by the checked or the fast route.
  EXPECT_EQ(file_bytes(dir.path("b")), "\x01\x02\x03");
  // A closed stream's handle, just used, and a wrapper around an unbound
  // variable name no stream.
  EXPECT_EQ(q("'$put_byte_fast'(" + S(b) + ", 4)"), "fail");
  EXPECT_EQ(q("'$put_code_fast'('$stream'(_), 100)"), "fail");
  EXPECT_EQ(q("'$flush_output_fail_on_interrupt'(user_output, 0)"), "true");
  // Only the three accepted puts arrive. The refused ones added nothing, not even the one through
  // a wrapper that names no stream.
  EXPECT_EQ(out_sink.text, "abc");
}

// A line end put by any writer is flushed at once on a stream that flushes
// at line ends (user_error, a file opened so), and not on a file opened
// without it, nor on a memory stream, whose text nothing outside waits for;
// a line-end flush asked for (nl/1) flushes the memory stream all the same.
TEST_F(StreamBuiltins, LineEndPutsFlushWhereTheStreamFlushesAtLineEnds) {
  using writer = void (*)(lv_stream*);
  // The writers return void because ASSERT macros return from the function they stand in without a
  // value.
  const struct {
    const char* name;
    writer put;           // puts "ab\nc"
    const char* flushed;  // what a stream that flushes at line ends has out then
  } writers[] = {
      {"lv_put_code",
       [](lv_stream* s) {
         for (char32_t c : std::u32string(U"ab\nc")) ASSERT_GE(lv_put_code(s, c), 0);
       },
       "ab\n"},
      // A bulk put flushes all of its text when it holds a line end.
      {"LV_put_codes",
       [](lv_stream* s) { ASSERT_EQ(LV_put_codes(s, reinterpret_cast<const uint32_t*>(U"ab\nc"), 4, 0), 0); },
       "ab\nc"},
      {"LV_put_encoded_string", [](lv_stream* s) { ASSERT_EQ(LV_put_encoded_string(s, "ab\nc", 0), 0); }, "ab\nc"},
  };
  // The subtraction is between uint32_t pointers, so it counts codes and not bytes. A stream that
  // has not been written to may have no buffer yet, which counts as empty.
  auto buffered = [](const lv_stream* s) {
    return s->write_buffer == nullptr ? 0 : s->code_write_cursor - reinterpret_cast<uint32_t*>(s->write_buffer->data);
  };
  int n = 0;
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    // The sink collects across rounds, and the comparisons below look at its whole text.
    err_sink.text.clear();
    w.put(lv_streams.user[LV_STD_ERROR]);
    // With single puts the newline sends "ab\n" out and 'c' stays behind for the explicit flush. A
    // bulk put leaves nothing behind.
    EXPECT_EQ(err_sink.text, w.flushed);
    EXPECT_EQ(q("'$flush_output_fail_on_interrupt'(user_error, 0)"), "true");
    EXPECT_EQ(err_sink.text, "ab\nc");
    for (int64_t flags : {LINE_FLUSH, int64_t{0}}) {
      // The counter gives each round a new file, so text from an earlier writer cannot satisfy a
      // later check.
      std::string f = dir.path("lines" + std::to_string(n++));
      lv_stream* s = open(f, "write", flags);
      ASSERT_NE(s, nullptr);
      w.put(s);
      EXPECT_EQ(file_bytes(f), flags != 0 ? w.flushed : "");
      EXPECT_EQ(close(s), "true");
      EXPECT_EQ(file_bytes(f), "ab\nc");
    }
    lv_stream* m = nullptr;
    ASSERT_EQ(lv_stream_from_memory(nullptr, 0, &m, LV_FROM_MEMORY_READ | LV_FROM_MEMORY_WRITE), 0);
    // The memory stream does carry the line-flush flag, yet all four codes are still in its buffer
    // after the put.
    EXPECT_NE(m->flags & LV_STREAM_LINE_FLUSH, 0u);
    w.put(m);
    EXPECT_EQ(buffered(m), 4);
    // Here the flush is asked for by option 256, so the newline and the four codes before it leave
    // the write buffer and become readable.
    EXPECT_EQ(q("'$put_code_fail_on_interrupt'(" + S(m) + ", 10, 256)"), "true");
    EXPECT_EQ(buffered(m), 0);
    const uint32_t* codes = nullptr;
    uint64_t count = 0;
    ASSERT_EQ(lv_memory_stream_unread_codes(m, &codes, &count), 0);
    EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(codes), count), U"ab\nc\n");
    EXPECT_EQ(close(m), "true");
  }
}

// These goals take a run from the buffer up to a stop item, which stays unread. They answer with a
// list ending in the given tail, so a caller can go on from there.
TEST_F(StreamBuiltins, BufferedRunsStopBeforeTheStopItem) {
  typed = "ab\ncd";
  lv_stream* in = nullptr;
  ASSERT_EQ(lv_stream_from_string(typed.c_str(), &in), 1);
  EXPECT_EQ(q("'$get_buffered_codes'(" + S(in) + ", 10, L, T)"), "fail");  // nothing buffered
  EXPECT_EQ(get(in, false, 256), "C=97");
  // The newline, 10, is the stop item. 'a' and 'b' are taken, the tail stays open, and the read
  // after this still finds the newline.
  EXPECT_EQ(q("'$get_buffered_codes'(" + S(in) + ", 10, L, T)"), "L=[97,98|T] T=T");
  EXPECT_EQ(get(in), "C=10");
  // A stop value of -1 matches no item, so the run goes on to the end of the buffer.
  EXPECT_EQ(q("'$get_buffered_chars'(" + S(in) + ", -1, L, [])"), "L=[c,d]");
  EXPECT_EQ(q("'$get_buffered_chars'(" + S(in) + ", -1, L, [])"), "fail");
  lv_stream* again = nullptr;
  ASSERT_EQ(lv_stream_from_string("xy", &again), 1);
  get(again, false, 256);
  // The stop item 'x' is the first one, so the run is empty and the list is just its tail. That is
  // a success, whereas an empty buffer fails.
  EXPECT_EQ(q("'$get_buffered_codes'(" + S(again) + ", 120, L, T)"), "L=L T=L");  // the stop item is first
  for (const char* stop : {"-2", "2147483648", "x"})
    EXPECT_EQ(q("'$get_buffered_codes'(" + S(again) + ", " + stop + ", L, T)"), "fail") << stop;
  // The list cannot match [y], so the goal fails. The next goal still gets both codes, which shows
  // that the buffer was left alone.
  EXPECT_EQ(q("'$get_buffered_codes'(" + S(again) + ", -1, [y], T)"), "fail");  // nothing taken
  EXPECT_EQ(q("'$get_buffered_codes'(" + S(again) + ", -1, L, [])"), "L=[120,121]");
  // The length is given because the string holds a zero byte, at which a plain literal would end.
  dir.file("b", std::string("\x01\x02\x00\x03", 4));
  lv_stream* b = open(dir.path("b"), "read", BINARY);
  get(b, true, 256);
  EXPECT_EQ(q("'$get_buffered_bytes'(" + S(b) + ", 256, L, T)"), "fail");
  EXPECT_EQ(q("'$get_buffered_bytes'(" + S(b) + ", 0, L, [])"), "L=[1,2]");
  EXPECT_EQ(q("'$get_buffered_codes'(" + S(b) + ", 0, L, [])"), "fail");  // not a text stream
}

// The state moves from "not" to "at" once the last item is read, and to "past" only after the end
// itself has been delivered.
TEST_F(StreamBuiltins, EndOfStreamStates) {
  lv_stream* s = nullptr;
  ASSERT_EQ(lv_stream_from_string("x", &s), 1);
  EXPECT_EQ(q("'$end_of_stream'(" + S(s) + ", E)"), "E=not");
  get(s);
  EXPECT_EQ(q("'$end_of_stream'(" + S(s) + ", E)"), "E=at");
  get(s);
  EXPECT_EQ(q("'$end_of_stream'(" + S(s) + ", E)"), "E=past");
  // A terminal and a pipe with nothing in them: no waiting.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  lv_stream* tty = nullptr;
  ASSERT_EQ(LV_create_os_stream(slave, &tty, 0, LV_OS_READ | LV_OS_BINARY), 0);
  // Asking for the state must not block: nothing has been typed, so the end has not been seen and
  // the answer is "not".
  EXPECT_EQ(q("'$end_of_stream'(" + S(tty) + ", E)"), "E=not");
  close(tty, 1);
  ::close(master);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  lv_stream* p = nullptr;
  ASSERT_EQ(LV_create_os_stream(fds[0], &p, 0, LV_OS_READ | LV_OS_BINARY), 0);
  EXPECT_EQ(q("'$end_of_stream'(" + S(p) + ", E)"), "E=not");
  close(p, 1);
  ::close(fds[1]);
  // The error names $eof/2 as its context, not the built-in that was called.
  EXPECT_EQ(q("'$end_of_stream'(user_output, E)"), error(262, "", "$eof/2", 1, "user_output"));
}

TEST_F(StreamBuiltins, DumpOfEmbeddedResources) {
  // The trailer says the resource is 0x5 bytes long. That covers "bytes" from offset 0, without
  // the newline that separates it from the trailer.
  dir.file("app", "bytes\n# META_INFO_SUFFIX 1\n# size=\"0x5\"\n# name=\"/x\"\n# META_INFO_SUFFIX END\n");
  // The dump looks for resources in the file this setting names, so the test needs no real program
  // with resources.
  ASSERT_EQ(lvio_setting_set("LV_APP_PATH", dir.path("app").c_str()), 0);
  EXPECT_EQ(q("'$dump_embedded_resources'"), "true");
  EXPECT_EQ(out_sink.text, "Embedded resource @0, length 5\n  name=/x\n");
}

TEST_F(StreamBuiltins, SelectWithoutWaiting) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  lv_stream* p = nullptr;
  ASSERT_EQ(LV_create_os_stream(fds[0], &p, 0, LV_OS_READ | LV_OS_BINARY), 0);
  std::string ps = S(p);
  // Nothing ready with a zero time-out.
  EXPECT_EQ(q("'$select'([], R, [], _, [" + ps + "], RR, [], W, 0.0, Res)"), "R=R RR=RR W=W Res=-10018");
  // user_input holds a text; user_output has room.
  EXPECT_EQ(q("'$select'([], R, [1, 2], _, [" + ps + ", user_input], RR, [user_output], W, 0.0, Res)"),
            "R=[] RR=[user_input] W=[user_output] Res=0");
  // No limit is set, but user_input is ready, so the call returns at once. The pipe is given in
  // its wrapped form and is correctly left out of the answer.
  EXPECT_EQ(q("'$select'([], R, [], _, ['$stream'(" + ps + "), user_input], RR, [], W, -1.0, Res)"),
            "R=[] RR=[user_input] W=[] Res=0");
  // A socket with data waiting.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ASSERT_EQ(write(pair[1], "s", 1), 1);
  // The byte written to pair[1] can be read at pair[0] only, so the first socket in the list must
  // be dropped from the result.
  std::string sockets = "[" + std::to_string(pair[1]) + ", " + std::to_string(pair[0]) + "]";
  EXPECT_EQ(q("'$select'(" + sockets + ", R, [], _, [], RR, [], W, 0.0, Res)"),
            "R=[" + std::to_string(pair[0]) + "] RR=[] W=[] Res=0");
  ::close(pair[0]);
  ::close(pair[1]);
  // Arguments that are wrong give a code; a stream that is not one raises.
  for (const char* bad : {"'$select'([], R, [], _, [], RR, [], W, 1, Res)",
                          "'$select'([], R, [x], _, [], RR, [], W, 0.0, Res)",
                          "'$select'([x], R, [], _, [], RR, [], W, 0.0, Res)",
                          "'$select'([], R, [], _, [f(x)], RR, [], W, 0.0, Res)",
                          "'$select'([], R, [], _, [a|T], RR, [], W, 0.0, Res)"})
  {
    std::string answer = q(bad);
    // The last goal has a variable T of its own, which the answer prints as well. Its four
    // characters are cut out so that one expected text fits all the goals.
    if (size_t at = answer.find(" T=T"); at != std::string::npos) answer.erase(at, 4);
    EXPECT_EQ(answer, "R=R RR=RR W=W Res=-10004") << bad;
  }
  EXPECT_EQ(q("'$select'([], R, [], _, [nonesuch], RR, [], W, 0.0, Res)"),
            error(2306, "", "$select/10", 5, "nonesuch"));
  // user_input is a stream but cannot be written, so it is reported by its position in the list of
  // writers, argument 7.
  EXPECT_EQ(q("'$select'([], R, [], _, [], RR, [user_input], W, 0.0, Res)"),
            error(518, "", "$select/10", 7, "user_input"));
  close(p, 1);
  ::close(fds[1]);
}

TEST_F(StreamBuiltins, StreamTimeOuts) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  lv_stream* p = nullptr;
  ASSERT_EQ(LV_create_os_stream(fds[0], &p, 0, LV_OS_READ | LV_OS_BINARY), 0);
  std::string ps = S(p);
  // The sides are 1 for reading, 2 for writing and 3 for both, and other values are refused. A
  // time-out may be "infinite", a float or an integer, zero included but not negative.
  struct Case {
    const char* timeout;
    const char* sides;
    const char* result;
  } cases[] = {
      {"infinite", "1", "0"}, {"2.5", "3", "0"},        {"3", "2", "0"},         {"0.0", "1", "0"},
      {"-1.0", "1", "-10004"}, {"-1", "1", "-10004"},   {"x", "1", "-10004"},    {"1", "0", "-10004"},
      {"1", "4", "-10004"},    {"1", "-1", "-10004"},   {"1", "x", "-10004"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(q("'$set_stream_timeout'(" + ps + ", " + c.timeout + ", " + c.sides + ", R)"),
              std::string("R=") + c.result)
        << c.timeout << " " << c.sides;
  // With a zero read time-out, a read that would wait ends at once.
  EXPECT_EQ(q("'$set_stream_timeout'(" + ps + ", 0.0, 1, R)"), "R=0");
  // The write end is still open, so the empty pipe is not at its end. The read would have to wait,
  // and it raises a time-out error instead.
  EXPECT_EQ(get(p, true), error(5, "LVIO_E_TIMEOUT", "$get_byte_fail_on_interrupt/3", 1, ps));
  // A stream without a device has nothing to set.
  std::string null_stream = q("'$open_null'(S)").substr(2);
  // The setting is accepted without effect, and the answer is 0 as for a real device.
  EXPECT_EQ(q("'$set_stream_timeout'(" + null_stream + ", 1, 1, R)"), "R=0");
  EXPECT_EQ(q("'$set_stream_timeout'(nonesuch, 1, 1, R)"), error(2306, "", "$set_stream_timeout/4", 1, "nonesuch"));
  close(p, 1);
  ::close(fds[1]);
}

// Writes a text through compression, looks at the raw file, then reads it back through the same
// built-in on an input stream.
TEST_F(StreamBuiltins, CompressionOnBinaryStreams) {
  std::string f = dir.path("z");
  lv_stream* out = open(f, "write", BINARY);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(q("'$set_stream_zlib'(" + S(out) + ", 0)"), "true");
  // The repetition matters: a short text without it could come out longer than it went in.
  std::string text = "squeeze squeeze squeeze squeeze";
  for (char c : text) q("'$put_byte_fail_on_interrupt'(" + S(out) + ", " + std::to_string(c) + ", 0)");
  // The compressed data is complete in the file only after the close, so the file is not looked at
  // before.
  EXPECT_EQ(close(out), "true");
  std::string stored = file_bytes(f);
  EXPECT_LT(stored.size(), text.size());
  EXPECT_EQ(static_cast<uint8_t>(stored[0]), 0x78);  // a zlib header
  lv_stream* in = open(f, "read", BINARY);
  EXPECT_EQ(q("'$set_stream_zlib'(" + S(in) + ", 0)"), "true");
  std::string back;
  // Each answer such as "C=115" gives one character, 's', and the loop ends at the -1 that marks
  // the end.
  for (std::string c; (c = get(in, true)) != "C=-1";) back += static_cast<char>(std::stoi(c.substr(2)));
  EXPECT_EQ(back, text);
  EXPECT_EQ(q("'$set_stream_zlib'(" + S(in) + ", 1)"), "true");
  std::string name = "$set_stream_zlib/2";
  // Compression works on bytes, so a text stream is refused as being in the wrong state.
  EXPECT_EQ(q("'$set_stream_zlib'(user_output, 0)"), error(5, "LVIO_E_INVALID_STATE", name, 1, "user_output"));
  EXPECT_EQ(q("'$set_stream_zlib'(" + S(in) + ", x)"), error(5, "LVIO_E_PARAMETER_ERROR", name, 2, "x"));
  EXPECT_EQ(q("'$set_stream_zlib'(nonesuch, 0)"), error(2306, "", name, 1, "nonesuch"));
}

}  // namespace
