// Replaces files through new temporary files of our own, keeping what the
// old file's owner, mode and attributes were.
#include "zaptor/replacing_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <vector>

namespace zaptor {

namespace {

// The temporary file a signal must not leave behind; one at a time. Our own
// names are short, so the array always holds them.
char g_temporary[128];
volatile std::sig_atomic_t g_temporary_dir = -1;
volatile std::sig_atomic_t g_have_temporary = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];

extern "C" void remove_temporary_and_die(int signal_number) {
  if (g_have_temporary != 0) ::unlinkat(g_temporary_dir, g_temporary, 0);
  // End as the signal would have ended the process.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void guard(int dir_fd, const std::string& name) {
  if (name.size() >= sizeof g_temporary) return;
  std::memcpy(g_temporary, name.c_str(), name.size() + 1);
  g_temporary_dir = dir_fd;
  g_have_temporary = 1;
  struct sigaction action {};
  action.sa_handler = remove_temporary_and_die;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

void unguard() {
  if (g_have_temporary == 0) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  g_have_temporary = 0;
}

// A hidden name beside `name`, short enough for any folder, never the same twice in a row.
std::string temporary_name(const std::string& name) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string temporary = "." + name.substr(0, 64) + ".";
  for (int i = 0; i < 6; ++i) temporary.push_back(kLetters[random() % (sizeof kLetters - 1)]);
  return temporary;
}

// The file `path` names, through any symbolic links; a link to nothing
// names the file it would point to.
std::string resolve(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return path;
    std::string target(link.data(), static_cast<std::size_t>(n));
    if (target.empty()) return path;
    if (target.front() != '/') {
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = std::move(target);
  }
  return path;
}

mode_t default_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Copies every extended attribute the file system lets us set; the ACL is one.
void copy_extended_attributes(int from_fd, int to_fd) {
  ssize_t size = ::flistxattr(from_fd, nullptr, 0);
  if (size <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ::flistxattr(from_fd, names.data(), names.size());
  if (size <= 0) return;
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    const ssize_t length = ::fgetxattr(from_fd, name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    const ssize_t got = ::fgetxattr(from_fd, name, value.data(), value.size());
    if (got >= 0) ::fsetxattr(to_fd, name, value.data(), static_cast<std::size_t>(got), 0);
  }
}

}  // namespace

void copy_attributes(int from_fd, const struct stat& from, int to_fd) {
  mode_t mode = from.st_mode & 07777;
  if (::fchown(to_fd, from.st_uid, from.st_gid) != 0) {
    // A member of the group may still give the file its group.
    ::fchown(to_fd, static_cast<uid_t>(-1), from.st_gid);
    struct stat now {};
    if (::fstat(to_fd, &now) != 0) now.st_uid = now.st_gid = static_cast<uid_t>(-1);
    // Not ours to hand on: a setuid program of another owner would be the writer's.
    if (now.st_uid != from.st_uid) mode &= ~S_ISUID;
    if (now.st_gid != from.st_gid) mode &= ~S_ISGID;
  }
  ::fchmod(to_fd, mode);
  if (from_fd >= 0) copy_extended_attributes(from_fd, to_fd);
}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

bool Folder::open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  // O_PATH: a folder we may write in but not list is still ours to write in.
  fd_ = ::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd_ >= 0;
}

void TemporaryFile::taken(int dir_fd, std::string name) {
  dir_fd_ = dir_fd;
  name_ = std::move(name);
  if (guard_signals_) guard(dir_fd_, name_);
}

bool TemporaryFile::create(const Folder& folder, const std::string& name) {
  remove();
  for (int tries = 0; tries < 100; ++tries) {
    std::string temporary = temporary_name(name);
    fd_ = ::openat(folder.fd(), temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      taken(folder.fd(), std::move(temporary));
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool TemporaryFile::link_to(const Folder& folder, const std::string& existing) {
  remove();
  for (int tries = 0; tries < 100; ++tries) {
    std::string temporary = temporary_name(existing);
    if (::linkat(folder.fd(), existing.c_str(), folder.fd(), temporary.c_str(), 0) == 0) {
      taken(folder.fd(), std::move(temporary));
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool TemporaryFile::close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

bool TemporaryFile::rename_to(const std::string& name) {
  if (name_.empty()) {
    errno = EBADF;
    return false;
  }
  if (::renameat(dir_fd_, name_.c_str(), dir_fd_, name.c_str()) != 0) return false;
  name_.clear();
  if (guard_signals_) unguard();
  return true;
}

void TemporaryFile::remove() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!name_.empty()) {
    ::unlinkat(dir_fd_, name_.c_str(), 0);
    name_.clear();
    if (guard_signals_) unguard();
  }
}

bool ReplacingFile::open(const std::string& path) {
  abandon();
  const std::string target = resolve(path);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  direct_ = exists && !S_ISREG(st.st_mode);
  if (direct_) {
    file_ = std::fopen(path.c_str(), "wb");
    return file_ != nullptr;
  }
  // A temporary file must not let us replace what we could not have written.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return false;
  const std::size_t slash = target.rfind('/');
  name_ = slash == std::string::npos ? target : target.substr(slash + 1);
  if (!folder_.open(slash == std::string::npos ? "" : target.substr(0, slash + 1)) ||
      !temporary_.create(folder_, name_)) {
    return false;
  }
  if (exists) {
    const int original = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    copy_attributes(original, st, temporary_.fd());
    if (original >= 0) ::close(original);
  } else {
    ::fchmod(temporary_.fd(), default_mode());
  }
  file_ = ::fdopen(::dup(temporary_.fd()), "wb");
  if (file_ == nullptr) {
    const int error = errno;
    abandon();
    errno = error;
    return false;
  }
  return true;
}

bool ReplacingFile::commit() {
  if (file_ == nullptr) {
    errno = EBADF;
    return false;
  }
  errno = 0;
  const bool flushed = std::fflush(file_) == 0;
  int error = errno;
  const bool closed = std::fclose(file_) == 0;
  if (error == 0) error = errno;
  file_ = nullptr;
  if (!flushed || !closed || (!direct_ && !temporary_.close())) {
    if (error == 0) error = errno;
    abandon();
    errno = error != 0 ? error : EIO;
    return false;
  }
  if (!direct_ && !temporary_.rename_to(name_)) {
    error = errno;
    abandon();
    errno = error;
    return false;
  }
  return true;
}

void ReplacingFile::abandon() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  temporary_.remove();
}

}  // namespace zaptor
