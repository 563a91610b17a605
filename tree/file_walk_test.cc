// Tests of the walk over a tree command's operands, its globs, diff paths and copy checks.
#include "tree/file_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>

namespace zaptor {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Each test runs in a fresh folder of its own, so operands and shown paths stay short.
class FileWalk : public ::testing::Test {
 protected:
  // Creates a unique folder from the XXXXXX pattern and makes it the current folder, so every
  // relative operand and shown path in a test starts from it.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "file_walk_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Saved before the change of folder so that TearDown can return there.
    previous_ = fs::current_path();
    fs::current_path(root_);
  }
  // Returns to the saved folder first, then gives back the permissions a test removed so that
  // remove_all can enter and delete those folders; the error_code overloads keep a failed cleanup
  // from throwing.
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    for (const fs::path& folder : locked_) fs::permissions(folder, fs::perms::owner_all, ignored);
    fs::remove_all(root_, ignored);
  }

  // "x/" makes a folder, any other name a file (with its folders).
  static void make(std::initializer_list<std::string> entries) {
    // Each entry is relative to the current folder: "x/" makes a folder with its parents, any
    // other name makes its parent folders and then a file holding "int x;\n".
    for (const std::string& entry : entries) {
      if (entry.back() == '/') {
        fs::create_directories(entry);
        continue;
      }
      // A bare name such as "a.c" has an empty parent, so no folder is made for it.
      const fs::path parent = fs::path(entry).parent_path();
      if (!parent.empty()) fs::create_directories(parent);
      std::ofstream(entry) << "int x;\n";
    }
  }

  // The fresh folder's path, which tests also join with "/w/src" and the like to give absolute
  // operands.
  std::string root_;
  fs::path previous_;
  // Stored as absolute paths because TearDown returns to the saved folder before it restores their
  // permissions.
  std::vector<fs::path> locked_;
};

// The shown paths in the order the walk took them.
Strings paths_of(const WalkResult& result) {
  Strings paths;
  for (const WalkedFile& file : result.files) paths.push_back(file.path);
  return paths;
}

// Walks with default options and pairs each shown path with the path a diff would name.
Strings shown_and_patch_path(const Strings& operands) {
  Strings out;
  for (const WalkedFile& file : walk_paths(operands, {}).files) out.push_back(file.path + " -> " + file.patch_path);
  return out;
}

// Walks with default options and pairs each shown path with where a copy would place the file.
Strings shown_and_relative(const Strings& operands) {
  Strings out;
  for (const WalkedFile& file : walk_paths(operands, {}).files) out.push_back(file.path + " -> " + file.relative);
  return out;
}

// By default a name is taken for a one to three letter extension among c, h, cc, cpp, cxx, hh, hpp
// and hxx in any case: ".c" has its dot at 0 and counts as hidden, "x.cppx" has four letters and
// "x.hpp.bak" ends in "bak".
TEST_F(FileWalk, SortedDepthFirstByNameWithSourceExtensionsInAnyCase) {
  // Byte order within a folder puts "A.C" before "a.h" and "b.Hpp" before "b.c", because 'H' (72)
  // sorts before 'c' (99).
  make({"src/.c", "src/A.C", "src/Makefile", "src/a.h", "src/b.Hpp", "src/b.c", "src/d1/d2/deep.h", "src/notes.txt",
        "src/sub/z.c", "src/sub-a.c", "src/sub.c", "src/x.cc", "src/x.cpp", "src/x.cppx", "src/x.cxx", "src/x.hh",
        "src/x.hpp.bak", "src/x.hxx"});
  const WalkResult result = walk_paths({"src/"}, {});
  // "sub" sorts before "sub-a.c" as a name, though "src/sub/" sorts after "src/sub-a.c" as a path.
  const Strings expected = {"src/A.C",     "src/a.h",     "src/b.Hpp", "src/b.c",  "src/d1/d2/deep.h",
                            "src/sub/z.c", "src/sub-a.c", "src/sub.c", "src/x.cc", "src/x.cpp",
                            "src/x.cxx",   "src/x.hh",    "src/x.hxx"};
  EXPECT_EQ(paths_of(result), expected);
  // The operand "src/" adds no second "/", and its files are placed under "src" in a copy.
  EXPECT_EQ(result.files[0].relative, "src/A.C");
  EXPECT_EQ(result.notes, Strings{});
  EXPECT_EQ(result.errors, Strings{});
}

// Globs without "/" compare an entry's name, and globs with "/" compare the path inside the
// operand with FNM_PATHNAME, so there "*" never crosses a "/".
TEST_F(FileWalk, IncludeAndExcludeGlobsByNameOrByPathInsideTheOperand) {
  make({"p/a.c", "p/a.h", "p/doc.txt", "p/gen/g.c", "p/sub/s.c", "p/sub/s.h", "p/sub/deep/d.c", "p/other/sub/o.c"});
  WalkOptions includes;
  includes.include = {"*.txt", "sub/*.c"};  // the defaults no longer apply; "/" anchors at "p"
  EXPECT_EQ(paths_of(walk_paths({"p"}, includes)), (Strings{"p/doc.txt", "p/sub/s.c"}));

  WalkOptions excludes;
  // "gen" matches the folder by name, "sub/deep" only the inside path sub/deep, and "*.h" only
  // file names.
  excludes.exclude = {"*.h", "gen", "sub/deep"};
  EXPECT_EQ(paths_of(walk_paths({"p"}, excludes)), (Strings{"p/a.c", "p/other/sub/o.c", "p/sub/s.c"}));

  WalkOptions by_name;
  by_name.exclude = {"sub"};  // a folder's name, at any depth
  EXPECT_EQ(paths_of(walk_paths({"p"}, by_name)), (Strings{"p/a.c", "p/a.h", "p/gen/g.c"}));

  // Files named as operands are taken whatever the filters.
  EXPECT_EQ(paths_of(walk_paths({"p/doc.txt", "p/a.h"}, excludes)), (Strings{"p/doc.txt", "p/a.h"}));
}

// A trailing "/" keeps the glob off files, so the files q/sub/build and q/sub/build.c stay while
// the folders build, build.c and src/gen/build are not walked.
TEST_F(FileWalk, ATrailingSlashTakesFoldersOnly) {
  make({"q/build/b.c", "q/build.c/x.c", "q/sub/build", "q/sub/build.c", "q/src/build/s.c", "q/src/gen/build/g.c"});
  WalkOptions options;
  options.include = {"*"};
  options.exclude = {"build/", "*.c/"};
  EXPECT_EQ(paths_of(walk_paths({"q"}, options)), (Strings{"q/sub/build", "q/sub/build.c"}));
  options.exclude = {"src/build/"};  // anchored: only that folder
  EXPECT_EQ(paths_of(walk_paths({"q"}, options)),
            (Strings{"q/build/b.c", "q/build.c/x.c", "q/src/gen/build/g.c", "q/sub/build", "q/sub/build.c"}));
  // taken() passes folder=false, so a glob that takes only folders can never include a file.
  options.include = {"build/"};  // can never choose a file
  options.exclude = {};
  EXPECT_EQ(paths_of(walk_paths({"q"}, options)), Strings{});
}

// No walk runs here; the globs are checked only for shapes that no inside path can have.
TEST_F(FileWalk, GlobsThatCanNeverMatchAreWarnedAboutOnce) {
  WalkOptions options;
  // "*.c" draws no warning, and the repeated "gen/" is reported once because each message is kept
  // in a set.
  options.include = {"*.c", "gen/", "gen/"};
  // "/" loses its trailing slash and leaves an empty pattern; "build/" and "src/gen/" can still
  // match folders, so they are not reported.
  options.exclude = {"/build", "./build", "src//gen", "src/../gen", "", "build/", "src/gen/", "/"};
  const std::string inside = "matches nothing: a glob with \"/\" is matched against the path inside each operand "
                             "(as sub/a.c), which ";
  EXPECT_EQ(glob_warnings(options),
            (Strings{"--include gen/: matches nothing: a trailing \"/\" takes folders only, and --include chooses files",
                     "--exclude /build: " + inside + "never begins with \"/\"",
                     "--exclude ./build: " + inside + "never begins with \"./\"",
                     "--exclude src//gen: " + inside + "never holds \"//\"",
                     "--exclude src/../gen: " + inside + "never holds a \"..\" part",
                     "--exclude \"\": matches nothing: an empty glob names nothing",
                     "--exclude /: matches nothing: an empty glob names nothing"}));
}

// Links whose targets the filters would not take (to_readme, gone) are passed by without a note,
// and skipme is excluded by its name before its target is ever entered.
TEST_F(FileWalk, SymbolicLinksNotedUnlessFollowedAndCyclesNotWalked) {
  make({"t/a.c", "t/real/r.c", "outside/o.c", "outside/readme"});
  fs::create_symlink("a.c", "t/to_file.c");
  fs::create_symlink("../outside/readme", "t/to_readme");  // a file the filters do not take
  fs::create_symlink("../outside", "t/to_outside");
  fs::create_symlink("nowhere.c", "t/gone.c");
  fs::create_symlink("nowhere", "t/gone");
  fs::create_symlink("real", "t/skipme");
  fs::create_symlink("..", "t/real/loop");
  fs::create_symlink("real", "t/zlink");
  WalkOptions options;
  options.exclude = {"skipme"};

  // The operand t/to_outside is opened through stat, which follows the link, so that folder is
  // walked although the same link inside t was only noted.
  WalkResult result = walk_paths({"t", "t/to_outside"}, options);
  EXPECT_EQ(paths_of(result), (Strings{"t/a.c", "t/real/r.c", "t/to_outside/o.c"}));
  EXPECT_EQ(result.notes, (Strings{"t/gone.c: dangling symbolic link, skipped",
                                   "t/real/loop: symbolic link, not followed (--follow follows it)",
                                   "t/to_file.c: symbolic link, not followed (--follow follows it)",
                                   "t/to_outside: symbolic link, not followed (--follow follows it)",
                                   "t/zlink: symbolic link, not followed (--follow follows it)"}));

  // With following on, loop points to t, which is still on the stack, so it is a cycle; zlink
  // points to real, which was already walked and left, so it is the same folder.
  options.follow = true;
  result = walk_paths({"t"}, options);
  EXPECT_EQ(paths_of(result), (Strings{"t/a.c", "t/real/r.c", "t/to_outside/o.c"}));
  EXPECT_EQ(result.notes, (Strings{"t/gone.c: dangling symbolic link, skipped",
                                   "t/real/loop: leads back to t, a folder cycle, not walked",
                                   "t/to_file.c: the same file as t/a.c, handled once",
                                   "t/zlink: the same folder as t/real, handled once"}));
  EXPECT_EQ(result.errors, Strings{});
}

// A hard link is a different (folder, name) entry and is taken a second time, while "./h/sub/b.c"
// resolves to an entry that was already taken.
TEST_F(FileWalk, NonRegularFilesSkippedAndEachFileOrFolderHandledOnce) {
  make({"h/a.c", "h/sub/b.c"});
  ASSERT_EQ(::mkfifo("h/pipe.c", 0600), 0);
  // The operand h/pipe is noted although its name is not a source name, because operands are not
  // filtered.
  ASSERT_EQ(::mkfifo("h/pipe", 0600), 0);  // a name the filters do not take: no note
  fs::create_hard_link("h/a.c", "h/sub/hard.c");
  // Opening a FIFO would block this test.
  const WalkResult result = walk_paths({"h", "h/sub", "./h/sub/b.c", "h/pipe", "h"}, {});
  // Two names of one file (a hard link) are two entries, each taken.
  EXPECT_EQ(paths_of(result), (Strings{"h/a.c", "h/sub/b.c", "h/sub/hard.c"}));
  EXPECT_EQ(
      result.notes,
      (Strings{"h/pipe.c: not a regular file, skipped", "h/sub: the same folder as h/sub, handled once", "h/sub/b.c: the same file as h/sub/b.c, handled once",
               "h/pipe: not a regular file, skipped", "h: the same folder as h, handled once"}));
}

// Skip folders are matched by device and inode, so "./s/out" and the absolute "s/out2/" name the
// same folders; a skip folder that does not exist is dropped without an error.
TEST_F(FileWalk, SkipFoldersRecognisedByIdentityHoweverWritten) {
  make({"s/a.c", "s/out/copied.c", "s/out2/x.c", "s/z.c"});
  WalkOptions options;
  options.skip = {"./s/out", root_ + "/s/out2/", "no/such/folder"};
  // The operand s/out is itself a skip folder, so enter returns at once and no note is added.
  const WalkResult result = walk_paths({"s", "s/out"}, options);
  EXPECT_EQ(paths_of(result), (Strings{"s/a.c", "s/z.c"}));
  EXPECT_EQ(result.notes, Strings{});
  EXPECT_EQ(result.errors, Strings{});
}

// An error for one operand does not stop the walk; "" is reported with an empty path, and "m/a.c/"
// fails with ENOTDIR.
TEST_F(FileWalk, MissingOperandsAreErrorsAndTheWalkGoesOn) {
  make({"m/a.c"});
  fs::create_symlink("nowhere.c", "dangling.c");
  const WalkResult result = walk_paths({"missing.c", "m", "", "dangling.c", "m/a.c/"}, {});
  EXPECT_EQ(paths_of(result), Strings{"m/a.c"});
  EXPECT_EQ(result.errors, (Strings{"missing.c: No such file or directory", ": No such file or directory",
                                    "dangling.c: No such file or directory", "m/a.c/: Not a directory"}));
}

TEST_F(FileWalk, UnreadableFolderIsAnError) {
  // root can open a folder even with no permissions, so the error would never occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any folder";
  make({"u/a.c", "u/locked/x.c", "u/z.c"});
  locked_.push_back(fs::absolute("u/locked"));
  fs::permissions("u/locked", fs::perms::none);
  const WalkResult result = walk_paths({"u"}, {});
  EXPECT_EQ(paths_of(result), (Strings{"u/a.c", "u/z.c"}));
  EXPECT_EQ(result.errors, Strings{"u/locked: Permission denied"});
}

// A shown path keeps the operand as it was written, while the copy place comes from its parts with
// "" and "." dropped, so "src//" and "src/./" both give "src/a.c".
TEST_F(FileWalk, ShownPathsKeepTheOperandAndRelativePathsStayInsideTheCopy) {
  make({"w/src/a.c", "w/y.c", "w/inner/i.c"});
  fs::current_path("w");
  EXPECT_EQ(shown_and_relative({"."}), (Strings{"inner/i.c -> inner/i.c", "src/a.c -> src/a.c", "y.c -> y.c"}));
  EXPECT_EQ(shown_and_relative({"./src"}), Strings{"src/a.c -> src/a.c"});
  EXPECT_EQ(shown_and_relative({"src//"}), Strings{"src//a.c -> src/a.c"});
  EXPECT_EQ(shown_and_relative({"src/./"}), Strings{"src/./a.c -> src/a.c"});
  EXPECT_EQ(shown_and_relative({"./y.c"}), Strings{"y.c -> y.c"});

  fs::current_path("inner");
  EXPECT_EQ(shown_and_relative({"../src"}), Strings{"../src/a.c -> src/a.c"});
  EXPECT_EQ(shown_and_relative({"../y.c"}), Strings{"../y.c -> y.c"});
  EXPECT_EQ(shown_and_relative({"../inner/../src"}), Strings{"../inner/../src/a.c -> src/a.c"});
  // ".." has no name of its own: the folder's real name is taken.
  EXPECT_EQ(shown_and_relative({".."}),
            (Strings{"../inner/i.c -> w/inner/i.c", "../src/a.c -> w/src/a.c", "../y.c -> w/y.c"}));
  // An absolute operand lies outside the current folder, so only its last name "src" goes into the
  // copy.
  EXPECT_EQ(shown_and_relative({root_ + "/w/src"}), Strings{root_ + "/w/src/a.c -> src/a.c"});
  EXPECT_EQ(shown_and_relative({root_ + "/w/y.c"}), Strings{root_ + "/w/y.c -> y.c"});
}

// Below the current folder a diff names each file by its normalised path from
// there, so that git apply and patch -p1 take the diff where it was made.
TEST_F(FileWalk, PatchPathsStartAtTheCurrentFolderWhateverTheOperandsForm) {
  // When the operand resolves to a folder below the current one, patch paths are taken from the
  // real path, so "link", "src/." and an absolute operand all give "src/...".
  make({"w/src/a.c", "w/src/sub/b.c", "w/y.c", "outside/o.c"});
  fs::create_symlink("src", "w/link");
  fs::create_symlink("../outside", "w/out");
  fs::create_symlink("../outside/o.c", "w/link.c");
  fs::current_path("w");
  const Strings src = {"src/a.c", "src/sub/b.c"};
  for (const std::string& operand : Strings{"src", root_ + "/w/src", "src/.", "src/../src", "./src//", "link",
                                            "sub/.." /* no such folder */}) {
    Strings patch_paths;
    for (const WalkedFile& file : walk_paths({operand}, {}).files) patch_paths.push_back(file.patch_path);
    EXPECT_EQ(patch_paths, operand == "sub/.." ? Strings{} : src) << operand;
  }
  // "link.c" keeps its own name because only its parent is resolved; "." is walked last and
  // repeats no file, since src was already handled.
  EXPECT_EQ(shown_and_patch_path({"./src//sub/./b.c", "./y.c", "link.c", "."}),
            (Strings{"src//sub/./b.c -> src/sub/b.c", "y.c -> y.c", "link.c -> link.c", "src/a.c -> src/a.c"}));
  // Outside it, from the folder that holds the operand, as copy places them.
  EXPECT_EQ(shown_and_patch_path({"../outside", "out"}), (Strings{"../outside/o.c -> outside/o.c"}));
  // The parent "out" resolves outside w, so the diff uses the copy path "out/o.c".
  EXPECT_EQ(shown_and_patch_path({"out/o.c"}), (Strings{"out/o.c -> out/o.c"}));
  // From src, ".." resolves to w, which is not below src, so its files take the folder's real name
  // "w"; the later "sub/." repeats a folder that was already walked and adds nothing.
  fs::current_path("src");
  EXPECT_EQ(shown_and_patch_path({"../y.c", "..", "sub/."}),
            (Strings{"../y.c -> y.c", "../src/a.c -> w/src/a.c", "../src/sub/b.c -> w/src/sub/b.c"}));
  EXPECT_EQ(shown_and_patch_path({"sub/."}), Strings{"sub/./b.c -> sub/b.c"});
}

// The copy folder is resolved through its deepest existing folder, and it and each folder above it
// are compared by identity with every operand.
TEST_F(FileWalk, CopyFolderMayBeNoOperandNorLieInsideOne) {
  make({"c/src/a.c", "c/other/b.c", "c/a.c"});
  fs::create_symlink("src", "c/alias");
  fs::current_path("c");
  EXPECT_EQ(copy_folder_error("out", {"src", "other"}), "");
  EXPECT_EQ(copy_folder_error("../c-out", {"."}), "");
  // other/.. resolves to c and "out" is added after it, which is no operand.
  EXPECT_EQ(copy_folder_error("other/../out", {"src", "other"}), "");
  EXPECT_EQ(copy_folder_error("src", {"other", "src"}), "--to src is the operand src");
  EXPECT_EQ(copy_folder_error("./alias/", {"src"}), "--to ./alias/ is the operand src");
  EXPECT_EQ(copy_folder_error(root_ + "/c/src/new/deeper", {"src"}),
            "--to " + root_ + "/c/src/new/deeper lies inside the operand src");
  // alias resolves to c/src, "new" is added and then removed by "..", and "x" is added; the search
  // then goes up to c/src and names the operand as it was written, "./src".
  EXPECT_EQ(copy_folder_error("alias/new/../x", {"other", "./src"}), "--to alias/new/../x lies inside the operand ./src");
  EXPECT_EQ(copy_folder_error("out", {"."}), "--to out lies inside the operand .");
  EXPECT_EQ(copy_folder_error("a.c", {"a.c"}), "--to a.c is the operand a.c");
}

// Every clash is found from the relative paths and from stat calls alone, before any file is
// copied.
TEST_F(FileWalk, CopyClashesFoundBeforeAnythingIsWritten) {
  make({"p1/src/a.c", "p1/src/b.c", "p2/src/a.c", "p3/src/a.c", "p3/src/c.c", "q/src/b.c/x.c", "top/src/z.c",
        "top/out/src/old.c", "top/a.c"});
  fs::current_path("top");
  const Strings operands = {"../p1/src", "../p2/src", "../p3/src"};
  // Each operand climbs with "..", so each file goes under its last name "src" and all three a.c
  // files fall on src/a.c.
  EXPECT_EQ(copy_clashes("out", operands, walk_paths(operands, {}).files),
            Strings{"../p1/src/a.c, ../p2/src/a.c and ../p3/src/a.c would all be copied to out/src/a.c"});
  const Strings file_and_folder = {"../p1/src", "../q/src"};
  // The file src/b.c from p1 takes the place that q's src/b.c/x.c needs as a folder.
  EXPECT_EQ(copy_clashes("out", file_and_folder, walk_paths(file_and_folder, {}).files),
            Strings{"../p1/src/b.c would be copied to out/src/b.c, the folder of the copy of ../q/src/b.c/x.c"});

  EXPECT_EQ(copy_clashes("out", {"src"}, walk_paths({"src"}, {}).files), Strings{});
  EXPECT_EQ(copy_clashes(".", {"src"}, walk_paths({"src"}, {}).files),
            Strings{"the copy of src/z.c would be written at ./src/z.c, inside the operand src"});
  // old.c yields places under out/out that do not exist, but z.c's place out/src is the operand
  // out/src, and the search stops at that first such copy.
  EXPECT_EQ(copy_clashes("out", {"out/src", "src"}, walk_paths({"out/src", "src"}, {}).files),
            Strings{"the copy of src/z.c would be written at out/src/z.c, inside the operand out/src"});
  EXPECT_EQ(copy_clashes(".", {"a.c"}, walk_paths({"a.c"}, {}).files),
            Strings{"the copy of a.c would be written at ./a.c, the operand a.c"});
}

}  // namespace
}  // namespace zaptor
