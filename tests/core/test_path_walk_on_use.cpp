// The walk below the current folder noted at start-up and run only once the start-up folders are
// needed: a lookup settled before them walks nothing, and once it runs the start-up folders are
// exactly those, in the order, of a walk made at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/vkFile.h"

namespace fs = std::filesystem;

namespace {

class WalkOnUseTest : public ::testing::Test {
 protected:
  fs::path dir;
  std::string cwd;
  void SetUp() override {
    char tmpl[] = "/tmp/vkwalkXXXXXX";
    dir = mkdtemp(tmpl);
    cwd = fs::current_path().string();
    // A small tree below the folder the program starts in, a file at each level, and a folder
    // outside it.
    Write("start/here.txt");
    Write("start/a/in_a.txt");
    Write("start/a/deep/in_deep.txt");
    Write("start/b/in_b.txt");
    Write("elsewhere/in_elsewhere.txt");
    fs::current_path(dir / "start");
  }
  void TearDown() override {
    fs::current_path(cwd);
    fs::remove_all(dir);
  }
  void Write(const std::string& rel) {
    fs::path p = dir / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << rel;
  }
  static std::vector<std::string> Folders(const vkPath& p) {
    std::vector<std::string> out;
    for (int i = 0; i < p.directories.count; ++i) out.push_back(p.directories.items[i]->c_str());
    return out;
  }
};

// What each use leaves in the start-up folders, against the same steps with the walk made at once.
TEST_F(WalkOnUseTest, TheStartUpFoldersAreThoseOfAnImmediateWalk) {
  const std::string elsewhere = (dir / "elsewhere").string() + "/";
  struct Case {
    const char* what;
    std::function<void(vkPath&)> use;  // what happens after the walk was asked for
    bool walks;                        // whether it needs the start-up folders
  };
  const Case cases[] = {
      {"a file of the current folder", [](vkPath& p) { EXPECT_NE(p.Resolve("here.txt"), nullptr); }, false},
      {"a full path", [&](vkPath& p) { EXPECT_NE(p.Resolve((elsewhere + "in_elsewhere.txt").c_str()), nullptr); },
       false},
      {"a file only a folder below holds",
       [](vkPath& p) { EXPECT_NE(p.Resolve("in_deep.txt"), nullptr) << "found through the walk"; }, true},
      {"a file nowhere", [](vkPath& p) { EXPECT_EQ(p.Resolve("missing.txt"), nullptr); }, true},
      {"a start-up folder added", [&](vkPath& p) { EXPECT_NE(p.AddDirectoryOf(elsewhere.c_str()), nullptr); }, true},
      {"another tree walked", [&](vkPath& p) { p.AddTree(elsewhere.c_str()); }, true},
  };
  for (const Case& c : cases) {
    vkPath eager;
    eager.AddCurrentTree();
    vkPath lazy;
    lazy.AddCurrentTreeOnUse();
    EXPECT_EQ(lazy.directories.count, 0) << c.what << ": nothing is listed when the walk is asked for";
    c.use(eager);
    c.use(lazy);
    if (c.walks) {
      EXPECT_EQ(Folders(lazy), Folders(eager)) << c.what;
      EXPECT_EQ(lazy.pendingTree.length, 0) << c.what;
    } else {
      EXPECT_EQ(lazy.directories.count, 0) << c.what << ": settled before the start-up folders";
    }
  }
}

// The walk is of the folder current when it was asked for, once, and forgotten by Clear.
TEST_F(WalkOnUseTest, TheFolderIsTheOneCurrentWhenAsked) {
  vkPath eager;
  eager.AddCurrentTree();
  const std::vector<std::string> start = Folders(eager);
  ASSERT_EQ(start.size(), 4u) << "start, a, b, a/deep";

  vkPath p;
  p.AddCurrentTreeOnUse();
  p.AddCurrentTreeOnUse();  // asked again for the same folder: still one walk's folders
  fs::current_path(dir / "elsewhere");
  EXPECT_NE(p.Resolve("in_b.txt"), nullptr) << "the folders below the start folder, not the current one";
  EXPECT_EQ(Folders(p), start);

  // A second folder asked for comes after the first, as two immediate walks would list them.
  vkPath two;
  fs::current_path(dir / "start");
  two.AddCurrentTreeOnUse();
  fs::current_path(dir / "elsewhere");
  two.AddCurrentTreeOnUse();
  EXPECT_EQ(two.Resolve("missing.txt"), nullptr);
  std::vector<std::string> both = start;
  both.push_back((dir / "elsewhere").string() + "/");
  EXPECT_EQ(Folders(two), both);

  vkPath cleared;
  fs::current_path(dir / "start");
  cleared.AddCurrentTreeOnUse();
  cleared.Clear();
  EXPECT_EQ(cleared.Resolve("in_a.txt"), nullptr) << "Clear forgets the walk as it forgets its folders";
  EXPECT_EQ(cleared.directories.count, 0);
}

}  // namespace
