// Reads a tree's source file whole through its folder, and tells whether the
// name still holds that file.
#include "tree/source_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>

namespace zaptor {

namespace {

// A read or write is one block at most, so that an interruption is seen within one.
constexpr std::size_t kBlock = std::size_t{1} << 20;

bool stopped(const std::atomic<bool>* interrupted) { return interrupted != nullptr && interrupted->load(); }

std::string error_text(int error) { return std::generic_category().message(error); }

// The status change time is left out: it moves when another name of the
// file is replaced or made (a hard link converted, a backup), which is no
// change of the text.
bool same_state(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A file larger than all the memory the process may have cannot be read
// whole: refused before asking, since under a sanitizer the asking would
// end the process instead of failing.
bool may_fit_in_memory(std::uint64_t size) {
  struct sysinfo info {};
  if (::sysinfo(&info) == 0 && size > (std::uint64_t{info.totalram} + info.totalswap) * info.mem_unit) return false;
  struct rlimit limit {};
  return ::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || size < limit.rlim_cur;
}

// The path a file reached through links really has; the path itself otherwise.
bool real_path(const WalkedFile& file, std::string& path) {
  if (!file.via_link) {
    path = file.path;
    return true;
  }
  char* real = ::realpath(file.path.c_str(), nullptr);
  if (real == nullptr) return false;
  path = real;
  std::free(real);
  return true;
}

}  // namespace

SourceFile::~SourceFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool SourceFile::fail(std::string_view why) {
  error_ = why;
  return false;
}

bool SourceFile::read(const WalkedFile& file, const std::atomic<bool>* interrupted) {
  std::string path;
  if (!real_path(file, path)) return fail("cannot read it: " + error_text(errno));
  if (read_real(path, &file, interrupted)) return true;
  if (error_ != kChangedOnDisk && error_ != kInterrupted) error_ = "cannot read it: " + error_;
  return false;
}

bool SourceFile::read(const std::string& path) {
  WalkedFile file;
  file.path = path;
  file.via_link = true;
  std::string real;
  if (!real_path(file, real)) return fail(error_text(errno));
  return read_real(real, nullptr, nullptr);
}

bool SourceFile::read_real(const std::string& path, const WalkedFile* expected,
                           const std::atomic<bool>* interrupted) {
  const std::size_t slash = path.rfind('/');
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!folder_.open(slash == std::string::npos ? "" : path.substr(0, slash + 1))) {
    return fail(error_text(errno));
  }
  // Without O_NONBLOCK a FIFO swapped in would hold the run here; without
  // O_NOFOLLOW a link swapped in would be followed out of the tree.
  fd_ = ::openat(folder_.fd(), name_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) return fail(errno == ELOOP ? std::string(kChangedOnDisk) : error_text(errno));
  if (::fstat(fd_, &status_) != 0) return fail(error_text(errno));
  if (expected == nullptr && !S_ISREG(status_.st_mode)) return fail("not a regular file");
  if (expected != nullptr && (!S_ISREG(status_.st_mode) || status_.st_dev != expected->device ||
                              status_.st_ino != expected->inode)) {
    return fail(kChangedOnDisk);
  }
  if (!may_fit_in_memory(static_cast<std::uint64_t>(status_.st_size))) return fail("out of memory");
  try {
    std::size_t capacity = static_cast<std::size_t>(status_.st_size);
    data_ = std::make_unique_for_overwrite<char[]>(capacity);
    for (;;) {
      if (stopped(interrupted)) return fail(kInterrupted);
      if (size_ == capacity) {
        // The file grew since the fstat: make room for more.
        capacity = capacity + capacity / 2 + 4096;
        auto grown = std::make_unique_for_overwrite<char[]>(capacity);
        std::copy_n(data_.get(), size_, grown.get());
        data_ = std::move(grown);
      }
      const ssize_t n = ::read(fd_, data_.get() + size_, std::min(kBlock, capacity - size_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(error_text(errno));
      if (n == 0) break;
      size_ += static_cast<std::size_t>(n);
    }
  } catch (const std::bad_alloc&) {
    data_.reset();
    size_ = 0;
    return fail("out of memory");
  }
  return true;
}

bool SourceFile::unchanged_on_disk() const {
  struct stat now {};
  if (::fstatat(folder_.fd(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
  struct stat held {};
  // The file held may have changed in place (an editor writing into it).
  return ::fstat(fd_, &held) == 0 && same_state(now, status_) && same_state(held, status_);
}

bool write_all(int fd, std::string_view bytes, const std::atomic<bool>* interrupted) {
  while (!bytes.empty()) {
    if (stopped(interrupted)) {
      errno = EINTR;
      return false;
    }
    const ssize_t n = ::write(fd, bytes.data(), std::min(kBlock, bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace zaptor
