// End-to-end tests of how zaptor-tree replaces, backs up and copies files:
// links, owners, modes, races and signals, made for real in a temporary folder.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/run_program.h"
#include "tree/file_job.h"
#include "tree/source_file.h"
#include "tree/tree_main.h"
#include "tree/tree_testing.h"
#include "tree/tree_table.h"

using zaptor_testing::RunResult;
using zaptor_testing::TempDir;
using zaptor_testing::file_exists;
using zaptor_testing::macro;
using zaptor_testing::make_dir;
using zaptor_testing::read_file;
using zaptor_testing::write_file;
using zaptor_testing::write_macro_file;

namespace fs = std::filesystem;

namespace {

const char kBefore[] = "f(WinSendMsg(h, M, 0, 0));\n";
const char kAfter[] = "f(SendMessage(h, M, 0, 0));\n";

// A tree with src/ to convert, outside/ that must never change, and a table.
struct Tree {
  TempDir dir;
  Tree() {
    make_dir(dir.file("src"));
    make_dir(dir.file("outside"));
    write_macro_file(dir.file("zaptor.bin"), {macro("WinSendMsg", "SendMessage(%s,%s,%s,%s)", {0, 1, 2, 3})});
  }
  std::string path(const char* relative) const { return dir.file(relative); }
  std::string read(const char* relative) const { return read_file(path(relative)); }
  void write(const char* relative, std::string_view text = kBefore) const { write_file(path(relative), text); }
  RunResult run(std::vector<std::string> args) const { return zaptor_testing::tree(dir, std::move(args)); }
  // Starts `zaptor-tree COMMAND -q src` as a process of its own, its output discarded.
  pid_t start(const char* command) const {
    const std::string zaptor_tree = zaptor_testing::program("zaptor-tree");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::chdir(dir.path().c_str());
      std::freopen("/dev/null", "w", stdout);
      ::execl(zaptor_tree.c_str(), "zaptor-tree", command, "-q", "src", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }
  struct stat status(const char* relative) const {
    struct stat st {};
    EXPECT_EQ(::lstat(path(relative).c_str(), &st), 0) << relative;
    return st;
  }
};

bool is_root() { return ::geteuid() == 0; }

uid_t nobody() {
  const passwd* user = ::getpwnam("nobody");
  return user != nullptr ? user->pw_uid : 65534;
}

// The names in a folder that start with a dot: a temporary file left behind.
std::vector<std::string> hidden_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

TEST(TreeBackup, ReplacesWhateverStandsAtItsNameAndNeverWritesThroughIt) {
  Tree t;
  for (const char* name : {"src/a.c", "src/b.c", "src/c.c", "src/d.c"}) t.write(name);
  t.write("outside/secret", "secret\n");
  fs::create_symlink("../outside/secret", t.path("src/a.c.orig"));
  fs::create_symlink("../outside/nothing", t.path("src/b.c.orig"));
  ASSERT_EQ(::mkfifo(t.path("src/c.c.orig").c_str(), 0600), 0);  // opening it would block the run
  t.write("src/d.c.orig", "an older backup\n");
  const ino_t original = t.status("src/a.c").st_ino;

  const RunResult r = t.run({"apply", "-q", "--backup=.orig", "src"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(t.read("outside/secret"), "secret\n");
  EXPECT_FALSE(file_exists(t.path("outside/nothing")));
  for (const char* name : {"src/a.c", "src/b.c", "src/c.c", "src/d.c"}) {
    EXPECT_EQ(t.read(name), kAfter) << name;
    const std::string backup = std::string(name) + ".orig";
    EXPECT_TRUE(S_ISREG(t.status(backup.c_str()).st_mode)) << backup;
    EXPECT_EQ(t.read(backup.c_str()), kBefore) << backup;
  }
  EXPECT_EQ(t.status("src/a.c.orig").st_ino, original);  // the original itself
}

TEST(TreeBackup, KeepsTheOriginalsModeAndTimesAndAFolderAtItsNameRefusesTheFile) {
  Tree t;
  t.write("src/a.c");
  t.write("src/d.c");
  ::chmod(t.path("src/a.c").c_str(), 0640);
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, t.path("src/a.c").c_str(), times, 0);
  make_dir(t.path("src/d.c.orig"));

  const RunResult r = t.run({"apply", "-q", "--backup=.orig", "src/a.c", "src/d.c"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "src/d.c: error: cannot make its backup src/d.c.orig: Is a directory; left as it is\n");
  EXPECT_EQ(t.read("src/d.c"), kBefore);
  EXPECT_EQ(t.status("src/a.c.orig").st_mode & 07777, 0640u);
  EXPECT_EQ(t.status("src/a.c.orig").st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(t.status("src/a.c").st_mode & 07777, 0640u);
  EXPECT_EQ(hidden_names(t.path("src")), std::vector<std::string>{});
}

TEST(TreeApply, KeepsTheOwnerGroupAndModeOfAnotherUsersFile) {
  if (!is_root()) GTEST_SKIP() << "needs root to give a file to another user";
  Tree t;
  t.write("src/a.c");
  ASSERT_EQ(::chown(t.path("src/a.c").c_str(), nobody(), nobody()), 0);
  ASSERT_EQ(::chmod(t.path("src/a.c").c_str(), 04755), 0);
  EXPECT_EQ(t.run({"apply", "-q", "src"}).exit_code, 0);
  EXPECT_EQ(t.read("src/a.c"), kAfter);
  const struct stat st = t.status("src/a.c");
  EXPECT_EQ(st.st_uid, nobody());
  EXPECT_EQ(st.st_gid, nobody());
  EXPECT_EQ(st.st_mode & 07777, 04755u);
}

TEST(TreeApply, KeepsExtendedAttributesAndTheAcl) {
  Tree t;
  t.write("src/a.c");
  const std::string path = t.path("src/a.c");
  if (::setxattr(path.c_str(), "user.origin", "os2", 3, 0) != 0) GTEST_SKIP() << "no user attributes here";
  const bool acl = std::system(("setfacl -m u:nobody:rw " + path + " 2>/dev/null").c_str()) == 0;
  EXPECT_EQ(t.run({"apply", "-q", "src"}).exit_code, 0);
  EXPECT_EQ(t.read("src/a.c"), kAfter);
  char value[16] = {};
  EXPECT_EQ(::getxattr(path.c_str(), "user.origin", value, sizeof value), 3);
  EXPECT_STREQ(value, "os2");
  if (acl) {
    EXPECT_GT(::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0), 0);
  }
}

// Without the right to give the new file its owner, the setuid bit would
// make a program of the writer's: it goes.
TEST(CopyAttributes, ASetuidBitGoesWithTheOwnerThatCannotBeKept) {
  if (!is_root()) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const std::string from = dir.file("from"), to = dir.file("to");
  write_file(from, "x");
  ::chmod(from.c_str(), 06755);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(nobody()) != 0 || ::setuid(nobody()) != 0) ::_exit(2);
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    struct stat st {};
    ::stat(from.c_str(), &st);
    zaptor::copy_attributes(-1, st, fd);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(to.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody());
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(TreeApply, EachNameOfAFileWithSeveralGetsAConvertedFileOfItsOwn) {
  Tree t;
  make_dir(t.path("src/sub"));
  t.write("src/a.c");
  fs::create_hard_link(t.path("src/a.c"), t.path("src/sub/b.c"));
  fs::create_hard_link(t.path("src/a.c"), t.path("outside/keep.c"));  // a snapshot, as cp -al makes

  const RunResult r = t.run({"apply", "src"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err,
            "src/a.c: note: a name of a file with hard links; this name now has a converted file of its own\n"
            "src/sub/b.c: note: a name of a file with hard links; this name now has a converted file of its own\n"
            "zaptor-tree: 2 files walked: 2 changed, 0 unchanged, 0 failed\n"
            "zaptor-tree: calls rewritten: 2 WinSendMsg\n"
            "zaptor-tree: left as written: none\n"
            "zaptor-tree: 2 names of files with hard links now each have a converted file of their own; the other "
            "names are as they were\n");
  EXPECT_EQ(t.read("src/a.c"), kAfter);
  EXPECT_EQ(t.read("src/sub/b.c"), kAfter);
  EXPECT_EQ(t.read("outside/keep.c"), kBefore);
  EXPECT_NE(t.status("src/a.c").st_ino, t.status("src/sub/b.c").st_ino);
}

// The run reads and replaces only the file the walk saw: a link or anything
// else swapped in at its name is left alone, and so is what it points to.
TEST(TreeApply, AFileSwappedAfterTheWalkIsLeftAsItIs) {
  Tree t;
  t.write("src/z.c");
  t.write("outside/victim.c");
  zaptor::JobSettings settings;
  settings.command = zaptor::Command::apply;
  settings.table = zaptor::load_tree_table(t.path("zaptor.bin")).table;
  const zaptor::WalkResult walked = zaptor::walk_paths({t.path("src")}, {});
  ASSERT_EQ(walked.files.size(), 1u);

  fs::remove(t.path("src/z.c"));
  fs::create_symlink("../outside/victim.c", t.path("src/z.c"));
  zaptor::FileResult r = zaptor::run_file(walked.files[0], settings);
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.messages, std::vector<std::string>{t.path("src/z.c") +
                                                 ": error: changed on disk while it was converted; left as it is"});
  EXPECT_EQ(t.read("outside/victim.c"), kBefore);

  fs::remove(t.path("src/z.c"));
  ASSERT_EQ(::mkfifo(t.path("src/z.c").c_str(), 0600), 0);
  EXPECT_TRUE(zaptor::run_file(walked.files[0], settings).failed);
}

// What stands at the name at write time is checked against what was read.
TEST(SourceFile, KnowsWhenItsNameHoldsAnythingElse) {
  Tree t;
  const auto read_then = [&](const std::function<void()>& change) {
    t.write("src/a.c");
    const zaptor::WalkResult walked = zaptor::walk_paths({t.path("src/a.c")}, {});
    zaptor::SourceFile in;
    EXPECT_TRUE(in.read(walked.files.at(0), nullptr)) << in.error();
    EXPECT_TRUE(in.unchanged_on_disk());
    change();
    const bool unchanged = in.unchanged_on_disk();
    fs::remove_all(t.path("src/a.c"));
    return unchanged;
  };
  EXPECT_FALSE(read_then([&] {  // edited in place
    const int fd = ::open(t.path("src/a.c").c_str(), O_WRONLY | O_APPEND);
    EXPECT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
  }));
  EXPECT_FALSE(read_then([&] {  // a link to the very file
    fs::rename(t.path("src/a.c"), t.path("outside/a.c"));
    fs::create_symlink("../outside/a.c", t.path("src/a.c"));
  }));
  EXPECT_FALSE(read_then([&] {
    fs::remove(t.path("src/a.c"));
    make_dir(t.path("src/a.c"));
  }));
  EXPECT_FALSE(read_then([&] { fs::remove(t.path("src/a.c")); }));
  // Another name of the file made or replaced (a backup, a hard link converted) changes no text.
  EXPECT_TRUE(read_then([&] {
    fs::create_hard_link(t.path("src/a.c"), t.path("outside/other.c"));
    fs::remove(t.path("outside/other.c"));
  }));
}

TEST(TreeCopy, AFileWhoseConversionFailedIsCopiedUnchanged) {
  Tree t;
  // Each rewrite makes a longer call of itself: the growth budget stops it.
  write_macro_file(t.path("zaptor.bin"), {macro("WinA", "WinA(WinA(%s))", {0}, 1)});
  t.write("src/a.c", "WinA(x);\n");
  const RunResult r = t.run({"copy", "-q", "--to", "out", "src"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("src/a.c left unchanged"), std::string::npos) << r.err;
  EXPECT_EQ(t.read("out/src/a.c"), "WinA(x);\n");
}

TEST(TreeCopy, ReplacesALinkAtTheCopysNameInsteadOfWritingThroughIt) {
  Tree t;
  t.write("src/a.c");
  t.write("outside/victim.c", "victim\n");
  make_dir(t.path("out"));
  make_dir(t.path("out/src"));
  fs::create_symlink("../../outside/victim.c", t.path("out/src/a.c"));
  EXPECT_EQ(t.run({"copy", "-q", "--to", "out", "src"}).exit_code, 0);
  EXPECT_EQ(t.read("outside/victim.c"), "victim\n");
  EXPECT_TRUE(S_ISREG(t.status("out/src/a.c").st_mode));
  EXPECT_EQ(t.read("out/src/a.c"), kAfter);
}

// A sparse terabyte: no memory holds it, and the other files go on.
TEST(TreeApply, AFileTooLargeForMemoryFailsAlone) {
  Tree t;
  t.write("src/a.c");
  const int fd = ::open(t.path("src/f3.c").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const bool sparse = ::ftruncate(fd, off_t{1} << 40) == 0;
  ::close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse terabyte file here";
  const RunResult r = t.run({"apply", "src"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "src/f3.c: error: cannot read it: out of memory\n");
  EXPECT_NE(r.err.find("zaptor-tree: 2 files walked"), std::string::npos) << r.err;
  EXPECT_EQ(t.read("src/a.c"), kAfter);
}

// A signal gives up the file in hand while it is converted, not after.
TEST(TreeSignals, AnInterruptStopsTheConversionOfALargeFile) {
  Tree t;
  std::string text;
  for (int i = 0; i < 2000000; ++i) text += "x = WinSendMsg(h, M, 0, 0);\n";  // 56 MB
  t.write("src/big.c", text);
  const pid_t pid = t.start("apply");
  ASSERT_GE(pid, 0);
  ::usleep(100000);
  const auto start = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_LT(seconds, 5.0);  // the whole conversion takes longer under the sanitizers
  EXPECT_TRUE(t.read("src/big.c") == text);
  EXPECT_EQ(hidden_names(t.path("src")), std::vector<std::string>{});
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// The diff of a file whose every line changes is twice the file: it is
// written as it is made, so the run holds the two texts and little more.
TEST(TreeDiff, TakesLessThanFourTimesTheFileInMemory) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' own memory would be measured";
  Tree t;
  std::string text;
  for (int i = 0; i < 1000000; ++i) text += "x = WinSendMsg(h, M, 0, " + std::to_string(i) + ");\n";
  t.write("src/big.c", text);
  const pid_t pid = t.start("diff");
  ASSERT_GE(pid, 0);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const double peak = static_cast<double>(usage.ru_maxrss) * 1024;  // the program alone takes a few MB
  EXPECT_LT(peak, 4.0 * static_cast<double>(text.size()) + 8e6) << text.size();
}

}  // namespace
