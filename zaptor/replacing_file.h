// A file written so that a failure leaves whatever stood at its name before.
//
// What is written goes to a new temporary file of our own in the folder of
// the file it replaces, which takes that file's place only when complete
// and keeps its owner and group (or, where they cannot be kept, loses any
// setuid and setgid bit), its mode, its ACL and its other extended
// attributes. Nothing else at the name is ever opened for writing, except
// what zaptor writes to directly: a device or a FIFO named as its
// destination. A temporary file never outlives a failed run, also not one
// ended by SIGINT, SIGTERM or SIGHUP.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>

namespace zaptor {

// Gives `to` what can be given of `from`'s owner, group, mode and extended
// attributes (the ACL among them), as far as the process and the file
// system allow; a setuid or setgid bit is kept only with the owner.
void copy_attributes(int from_fd, const struct stat& from, int to_fd);

// A folder held open, so that every name looked up, made or replaced in it
// is in that one folder even if its path is moved or swapped meanwhile.
class Folder {
 public:
  Folder() = default;
  Folder(Folder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Folder& operator=(Folder&& other) noexcept;
  ~Folder();
  // The folder at `path` ("" is the current one); false, with errno set, when it cannot be opened.
  bool open(const std::string& path);
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// A new file of our own in a folder, removed unless it is renamed.
class TemporaryFile {
 public:
  // Without `guard_signals` the caller sees to the file when a signal comes
  // (the guard keeps one file at a time, for one thread).
  explicit TemporaryFile(bool guard_signals) : guard_signals_(guard_signals) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { remove(); }

  // Makes the file in `folder`, named after `name`; false, with errno set, when it cannot.
  bool create(const Folder& folder, const std::string& name);
  // As `create`, the file holding another name of the file `existing` in the same folder.
  bool link_to(const Folder& folder, const std::string& existing);
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }  // in its folder
  // Closes the descriptor; false, with errno set, when what was written could not all be kept.
  bool close();
  // Puts the file in place of `name` in its folder; false, with errno set, when it cannot.
  bool rename_to(const std::string& name);
  void remove();

 private:
  void taken(int dir_fd, std::string name);

  int dir_fd_ = -1;  // not owned
  std::string name_;
  int fd_ = -1;
  bool guard_signals_;
};

class ReplacingFile {
 public:
  explicit ReplacingFile(bool guard_signals = true) : temporary_(guard_signals) {}
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile() { abandon(); }

  // Opens `path` for writing: a symbolic link has the file it points to
  // replaced, a device or a FIFO is written to directly. An existing file
  // the process may not write, or a folder it may not write in, is refused
  // as opening the file for writing would refuse it. False, with errno
  // set, when it cannot.
  bool open(const std::string& path);
  std::FILE* stream() const { return file_; }
  // Closes the file and puts it in place; false, with errno set, when
  // anything failed (and the old file stays).
  bool commit();
  // Closes the file; a temporary file is removed.
  void abandon();

 private:
  std::FILE* file_ = nullptr;
  Folder folder_;
  std::string name_;  // of the file to replace, in folder_
  TemporaryFile temporary_;
  bool direct_ = false;  // written to directly
};

}  // namespace zaptor
