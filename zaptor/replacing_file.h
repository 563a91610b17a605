// A file written so that a failure leaves whatever stood at its name before.
//
// A regular file, or a name that names nothing yet, is written to a new
// temporary file in the same directory, which replaces it only when it is
// complete; a symbolic link has the file it points to replaced, and an
// existing file's permission bits are kept. Anything else (a device, a
// FIFO, /dev/stdout) cannot be replaced and is written to directly. A
// temporary file never outlives a failed run, also not one ended by SIGINT,
// SIGTERM or SIGHUP.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zaptor {

class ReplacingFile {
 public:
  // Without `guard_signals` the caller sees to the temporary file when a
  // signal comes (the guard keeps one file at a time, for one thread).
  explicit ReplacingFile(bool guard_signals = true);
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  // Opens `path` for writing; false, with errno set, when it cannot.
  bool open(const std::string& path);
  std::FILE* stream() const { return file_; }
  // Has what is written handed to the disk as the file grows, by a thread
  // of its own, when the file replaces one and `expected` bytes make that
  // worth a thread: a file system may otherwise write all of it out while
  // it takes the old one's place (ext4 does), and the run waits for that.
  void write_out_as_it_grows(std::uint64_t expected);
  // Closes the file and puts it in place; false, with errno set, when
  // anything failed (and the old file stays).
  bool commit();
  // Closes the file; a temporary file is removed.
  void abandon();

 private:
  class WriteOut;
  void stop_writing_out();

  std::FILE* file_ = nullptr;
  bool replaces_ = false;  // a file stands at the name
  std::unique_ptr<WriteOut> write_out_;
  std::string target_;     // the file to replace
  std::string temporary_;  // empty when written directly
  bool guard_signals_;
};

}  // namespace zaptor
