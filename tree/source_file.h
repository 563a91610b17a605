// A source file read whole and held open with its folder, so that it is
// replaced, backed up or given its attributes only while it is still the
// very file that was read.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tree/file_walk.h"
#include "zaptor/replacing_file.h"

namespace zaptor {

class SourceFile {
 public:
  SourceFile() = default;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  ~SourceFile();

  // Reads the file the walk saw at `file`, never through a link the walk did
  // not follow, and never anything but a regular file (a FIFO or a device is
  // refused without waiting on it). `interrupted` stops a long read.
  // False, with error() telling why, when it cannot.
  bool read(const WalkedFile& file, const std::atomic<bool>* interrupted);
  // Reads whatever regular file `path` names, through any links (a table).
  bool read(const std::string& path);

  // The file's bytes, in storage that is not cleared before the read fills it.
  std::string_view bytes() const { return std::string_view(data_.get(), size_); }
  // Hands the bytes over, for use after the file is closed.
  std::unique_ptr<char[]> take_bytes() { return std::move(data_); }
  const std::string& error() const { return error_; }
  const struct stat& status() const { return status_; }
  int fd() const { return fd_; }
  const Folder& folder() const { return folder_; }
  const std::string& name() const { return name_; }  // in folder()

  // Whether the name still holds the file read, unchanged since.
  bool unchanged_on_disk() const;

 private:
  bool fail(std::string_view why);
  bool read_real(const std::string& path, const WalkedFile* expected, const std::atomic<bool>* interrupted);

  Folder folder_;
  std::string name_;
  int fd_ = -1;
  struct stat status_ {};
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::string error_;
};

// Why the file was left as it is when it was not the file read any more.
constexpr std::string_view kChangedOnDisk = "changed on disk while it was converted; left as it is";
constexpr std::string_view kInterrupted = "interrupted; left as it was";

// Writes `bytes` to `fd` a block at a time, stopping when `interrupted`; false, with errno set, when not all went.
bool write_all(int fd, std::string_view bytes, const std::atomic<bool>* interrupted);

}  // namespace zaptor
