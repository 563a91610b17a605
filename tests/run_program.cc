// Support for the end-to-end tests: temporary directories, files, and the programs run with their output captured.
#include "tests/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace zaptor_testing {

namespace {

// Builds the exception from errno as it stands when this runs, so callers invoke it right after
// the failing call, before anything else can overwrite errno.
[[noreturn]] void fail_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Marks the descriptor closed with -1, which makes repeated calls and the Pipe destructor no-ops;
// the poll loop in run also reads -1 as "this stream is finished".
void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    // O_CLOEXEC closes every pipe end in the child at execv. Only the copies dup2 makes onto 0, 1
    // and 2 survive, because dup2 does not carry the flag over.
    if (::pipe2(fds, O_CLOEXEC) != 0) fail_errno("pipe2");
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    close_fd(read_end);
    close_fd(write_end);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
};

// The parent ignores SIGPIPE so that writing to a child which closed its input fails with EPIPE
// instead of killing the test process. The static local's initializer runs only once, however
// often this is called.
void ignore_sigpipe_once() {
  static const bool done = [] {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
    return true;
  }();
  (void)done;
}

}  // namespace

namespace {

std::string read_back(std::FILE* file) {
  std::string bytes;
  // Rewinds to the start, so the caller must flush the stream first; the whole content is then
  // read back in 64 KiB blocks.
  std::rewind(file);
  char block[1 << 16];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) bytes.append(block, got);
  return bytes;
}

struct CloseStream {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

RunResult run_in_process(ProgramMain main, std::vector<std::string> argv, const std::string& cwd) {
  std::unique_ptr<std::FILE, CloseStream> out(std::tmpfile());
  std::unique_ptr<std::FILE, CloseStream> err(std::tmpfile());
  if (!out || !err) fail_errno("tmpfile");
  std::vector<char*> args;
  // The pointers point into argv's strings, so argv must outlive the call to main; the trailing
  // nullptr gives the usual argv[argc] == nullptr.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // The working directory is process-wide, so it is saved here and set back right after main
  // returns.
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(cwd);
  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  result.exit_code = main(static_cast<int>(argv.size()), args.data(), {out.get(), err.get()});
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::filesystem::current_path(previous);
  // Flushing pushes whatever the program left in the stream buffers into the temporary files
  // before read_back rewinds them.
  std::fflush(out.get());
  std::fflush(err.get());
  result.out = read_back(out.get());
  result.err = read_back(err.get());
  return result;
}

RunResult run(std::vector<std::string> argv, const std::string& cwd, std::string_view stdin_bytes) {
  return run(std::move(argv), cwd, stdin_bytes, RunOptions{});
}

RunResult run(std::vector<std::string> argv, const std::string& cwd, std::string_view stdin_bytes,
              const RunOptions& options) {
  // args[0] is the path passed to execv, so at least one word is required.
  if (argv.empty()) throw std::invalid_argument("run: empty argument vector");
  ignore_sigpipe_once();

  // Everything the child needs is prepared before fork.
  std::vector<char*> args;
  // The argument array and the directory string are built before fork, so the child needs no
  // allocation between fork and execv.
  args.reserve(argv.size() + 1);
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const char* dir = cwd.c_str();

  // The three pipes are created before fork so that parent and child share both ends of each.
  Pipe in, out, err;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) fail_errno("fork");
  if (pid == 0) {
    // Child: only async-signal-safe calls from here to execv.
    ::dup2(in.read_end, 0);
    ::dup2(out.write_end, 1);
    ::dup2(err.write_end, 2);
    // An ignored signal stays ignored across execv, so the child restores the default SIGPIPE
    // handling the parent turned off.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
    // Status 126 means chdir failed and 127 means execv failed. The parent sees these as ordinary
    // exit codes, and the execv message lands in result.err because fd 2 is already the error
    // pipe.
    if (::chdir(dir) != 0) ::_exit(126);
    ::execv(args[0], args.data());
    static const char msg[] = "run: execv failed\n";
    ssize_t ignored = ::write(2, msg, sizeof msg - 1);
    (void)ignored;
    ::_exit(127);
  }

  // The parent drops the child's ends. While the parent still held out.write_end or err.write_end,
  // read would never return 0, and the loop would never end.
  close_fd(in.read_end);
  close_fd(out.write_end);
  close_fd(err.write_end);
  // With no input the child gets EOF at once. Otherwise the write end is made nonblocking, so a
  // full pipe cannot stall the loop that also drains the outputs.
  if (stdin_bytes.empty()) {
    close_fd(in.write_end);
  } else {
    ::fcntl(in.write_end, F_SETFL, ::fcntl(in.write_end, F_GETFL) | O_NONBLOCK);
  }

  RunResult result;
  std::size_t written = 0;
  std::vector<char> chunk(1 << 16);
  bool killed = false;

  // The loop ends when both outputs reach EOF; an input end still open at that point is closed
  // afterwards.
  while (out.read_end >= 0 || err.read_end >= 0) {
    struct pollfd fds[3];
    // owners points at the Pipe fields themselves, so closing through it sets the field to -1, and
    // the next round leaves that descriptor out of poll.
    int* owners[3];
    nfds_t n = 0;
    if (out.read_end >= 0) {
      fds[n] = {out.read_end, POLLIN, 0};
      owners[n++] = &out.read_end;
    }
    if (err.read_end >= 0) {
      fds[n] = {err.read_end, POLLIN, 0};
      owners[n++] = &err.read_end;
    }
    if (in.write_end >= 0) {
      fds[n] = {in.write_end, POLLOUT, 0};
      owners[n++] = &in.write_end;
    }

    // After the kill the wait is a fixed 200 ms. Before it, the wait is the time left plus 1 ms,
    // capped at 1000. Example: a 60000 ms timeout with 59500 ms elapsed waits 501 ms, and with 10
    // s elapsed it waits 1000.
    int wait_ms = 200;
    if (!killed) {
      const auto elapsed = std::chrono::steady_clock::now() - start;
      // After SIGKILL the loop goes on: it drains the outputs until they close, and the continue
      // rebuilds fds without the input end.
      if (elapsed >= options.timeout) {
        ::kill(pid, SIGKILL);
        killed = true;
        result.timed_out = true;
        close_fd(in.write_end);
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(options.timeout - elapsed);
      wait_ms = static_cast<int>(std::min<long long>(left.count() + 1, 1000));
    }

    const int ready = ::poll(fds, n, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      fail_errno("poll");
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      int& fd = *owners[i];
      if (owners[i] == &in.write_end) {
        // POLLERR or POLLHUP on the write end means the reader has gone, so feeding stops.
        if (fds[i].revents & (POLLERR | POLLHUP)) {
          close_fd(fd);
          continue;
        }
        // A nonblocking write may take only part of the rest; written keeps the position, so the
        // next POLLOUT resumes there.
        const ssize_t w = ::write(fd, stdin_bytes.data() + written, stdin_bytes.size() - written);
        if (w < 0) {
          if (errno == EAGAIN || errno == EINTR) continue;
          close_fd(fd);  // EPIPE: the program does not read its input
          continue;
        }
        written += static_cast<std::size_t>(w);
        if (written == stdin_bytes.size()) close_fd(fd);
        continue;
      }
      // A hang-up with no data left shows as a read of 0, which closes that stream.
      const ssize_t r = ::read(fd, chunk.data(), chunk.size());
      if (r < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        fail_errno("read");
      }
      if (r == 0) {
        close_fd(fd);
        continue;
      }
      const std::string_view piece(chunk.data(), static_cast<std::size_t>(r));
      if (owners[i] == &out.read_end) {
        if (options.on_out) {
          options.on_out(piece);
        } else {
          result.out.append(piece);
        }
      } else {
        result.err.append(piece);
      }
    }
  }
  close_fd(in.write_end);

  int status = 0;
  // Reaps the child and retries on EINTR.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail_errno("waitpid");
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A normal exit gives 0 to 255 and a signal gives -N, e.g. -9 after a timeout kill; -1000 stands
  // for any other status.
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exit_code = -WTERMSIG(status);
  } else {
    result.exit_code = -1000;
  }
  return result;
}

std::string program(const char* name) {
  const char* dir = std::getenv("ZAPTOR_BIN_DIR");
  // An empty value counts as unset. For example, a directory d and the name "zaptor" give
  // "d/zaptor".
  if (dir == nullptr || *dir == '\0') {
    throw std::runtime_error("ZAPTOR_BIN_DIR is not set; run the tests through ctest");
  }
  return std::string(dir) + "/" + name;
}

// ---------------------------------------------------------------- files

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR falls back to /tmp like an unset one.
  std::string templ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zaptor-e2e-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so it needs a writable NUL-terminated copy of the
  // template.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) fail_errno("mkdtemp " + templ);
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot create " + path);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check also catches failures while flushing the last bytes.
  f.close();
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot open " + path);
  std::ostringstream s;
  s << f.rdbuf();
  if (f.bad()) throw std::runtime_error("cannot read " + path);
  // An empty file yields an empty string; only a bad input stream is treated as an error.
  return std::move(s).str();
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void make_dir(const std::string& path) {
  // Fails when the path already exists; the 0777 is reduced by the process umask.
  if (::mkdir(path.c_str(), 0777) != 0) fail_errno("mkdir " + path);
}

// ---------------------------------------------------------------- macro files

MacroEntry macro(std::string name, std::string format, std::initializer_list<int32_t> order, int32_t cParms) {
  // strlen stops at the first NUL: the name "AB\0C" has size 4 but cb 2.
  const auto cb = static_cast<int32_t>(std::strlen(name.c_str()));
  MacroEntry e = macro_cb(std::move(name), cb, std::move(format), order);
  // macro_cb always sets cParms to 4, so the caller's value is written over it here.
  e.cParms = cParms;
  return e;
}

MacroEntry macro_cb(std::string name, int32_t cb, std::string format, std::initializer_list<int32_t> order) {
  // order has eight slots; slots after the given values keep their default of -1.
  if (order.size() > 8) throw std::invalid_argument("macro: more than eight parameter slots");
  MacroEntry e;
  e.name = std::move(name);
  e.format = std::move(format);
  e.cb = cb;
  e.cParms = 4;
  std::size_t k = 0;
  for (int32_t v : order) e.order[k++] = v;
  return e;
}

std::string le32(int32_t value) {
  const auto u = static_cast<uint32_t>(value);
  std::string s(4, '\0');
  // Little-endian bytes of the two's-complement value: 0x01020304 gives 04 03 02 01, and -2 gives
  // FE FF FF FF.
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFFu);
  return s;
}

namespace {
std::string field256(const std::string& text, const char* what) {
  if (text.size() > 256) throw std::invalid_argument(std::string("macro record: ") + what + " longer than 256 bytes");
  std::string f = text;
  // Up to 256 bytes, padded with NULs; a text of exactly 256 bytes has no terminator.
  f.resize(256, '\0');
  return f;
}
}  // namespace

std::string encode_record(const MacroEntry& entry) {
  std::string r;
  // 552 bytes = two 256-byte fields + cb + cParms + eight 4-byte slots.
  r.reserve(552);
  r += field256(entry.name, "name");
  r += field256(entry.format, "format");
  r += le32(entry.cb);
  r += le32(entry.cParms);
  for (int32_t v : entry.order) r += le32(v);
  if (r.size() != 552) throw std::logic_error("macro record is not 552 bytes");
  return r;
}

std::string encode_macro_file(const std::vector<MacroEntry>& entries) {
  return encode_macro_file(static_cast<int32_t>(entries.size()), entries);
}

std::string encode_macro_file(int32_t announced, const std::vector<MacroEntry>& entries) {
  // announced is never checked against entries.size(), so any count, including a negative one, is
  // written as given.
  std::string file = le32(announced);
  file.reserve(4 + 552 * entries.size());
  for (const MacroEntry& e : entries) file += encode_record(e);
  return file;
}

void write_macro_file(const std::string& path, const std::vector<MacroEntry>& entries) {
  write_file(path, encode_macro_file(entries));
}

// ---------------------------------------------------------------- checks

std::string escaped(std::string_view bytes, std::size_t limit) {
  std::string s;
  std::size_t n = 0;
  for (unsigned char c : bytes) {
    // limit counts input bytes, not output characters: with limit 3, "abcd" gives "abc...", while
    // "abc" gives no "...".
    if (n++ == limit) {
      s += "...";
      break;
    }
    switch (c) {
      case '\n': s += "\\n"; break;
      case '\t': s += "\\t"; break;
      case '\r': s += "\\r"; break;
      case '\\': s += "\\\\"; break;
      case '"': s += "\\\""; break;
      default:
        // Control bytes without a named escape, and all bytes from 0x7F up, become two uppercase
        // hex digits, e.g. byte 0x1B becomes \x1B.
        if (c < 0x20 || c >= 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          s += hex;
        } else {
          s += static_cast<char>(c);
        }
    }
  }
  return s;
}

::testing::AssertionResult same_bytes(std::string_view expected, std::string_view actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  // The context starts up to 60 bytes before the difference: with i = 100, from is 40 and up to
  // 200 bytes from offset 40 are shown. A string shorter than from shows "<end>".
  const std::size_t from = i > 60 ? i - 60 : 0;
  auto around = [&](std::string_view s) {
    if (from >= s.size()) return std::string("<end>");
    return escaped(s.substr(from, 200), 200);
  };
  return ::testing::AssertionFailure()
         << "byte strings differ\n  expected size " << expected.size() << ", actual size " << actual.size()
         << "\n  first difference at offset " << i << " (context from offset " << from << ")"
         << "\n  expected: \"" << around(expected) << "\""
         << "\n  actual:   \"" << around(actual) << "\"";
}

}  // namespace zaptor_testing
