// The search order of the path list (the scene's folders before the current folder and the
// start-up folders), full paths, the bounded walk of the tree below the current folder, and that
// walk put off until a lookup needs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "core/vkFile.h"

namespace fs = std::filesystem;

namespace {

class PathTest : public ::testing::Test {
 protected:
  fs::path dir;
  std::string cwd;
  void SetUp() override {
    char tmpl[] = "/tmp/vkpathXXXXXX";
    dir = mkdtemp(tmpl);
    cwd = fs::current_path().string();
  }
  void TearDown() override {
    fs::current_path(cwd);
    fs::remove_all(dir);
  }
  std::string Write(const std::string& rel, const std::string& content) {
    fs::path p = dir / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string Folder(const std::string& rel) { return (dir / rel).string() + "/"; }
  static std::string Content(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
};

// One same-named file in each kind of place: the first place of the order that holds it wins.
TEST_F(PathTest, TheScenesFoldersComeBeforeTheCurrentFolderAndTheStartUpFolders) {
  for (const char* where : {"first", "scene", "model", "cwd", "startup"}) Write(std::string(where) + "/house.vmd", where);
  Write("scene/only_scene.txt", "s");
  fs::current_path(dir / "cwd");

  vkPath p;
  p.AddDirectoryOf(Folder("startup").c_str());
  ASSERT_NE(p.AddSceneDirectoryOf((dir / "scene" / "a.ibl").c_str()), nullptr);
  ASSERT_NE(p.AddSceneDirectoryOf((dir / "model" / "house.vmd").c_str()), nullptr);
  EXPECT_EQ(p.AddSceneDirectoryOf((dir / "SCENE" / "b.ibl").c_str()), p.sceneDirectories.items[0]->text)
      << "a folder listed already (in any letter case) is not added twice";
  EXPECT_EQ(p.sceneDirectories.count, 2);
  EXPECT_EQ(p.directories.count, 1) << "scene folders are kept apart from the start-up folders";

  struct Step {
    const char* what;
    std::function<void()> change;
    const char* found;
  };
  const Step steps[] = {
      {"a model being loaded searches its own folder first", [&] { p.SetFirst(Folder("first").c_str()); }, "first"},
      {"then the scene's folders in the order added", [&] { p.SetFirst(nullptr); }, "scene"},
      {"then the name as given, from the current folder", [&] { p.ClearScene(); }, "cwd"},
      {"then the start-up folders", [&] { fs::remove(dir / "cwd" / "house.vmd"); }, "startup"},
  };
  for (const Step& s : steps) {
    s.change();
    const char* r = p.Resolve("house.vmd");
    ASSERT_NE(r, nullptr) << s.what;
    EXPECT_EQ(Content(r), s.found) << s.what;
  }
  EXPECT_EQ(p.sceneDirectories.count, 0);
  EXPECT_EQ(p.Resolve("only_scene.txt"), nullptr) << "a dropped scene folder is not searched";

  // A full path is tried as it stands and nowhere else.
  std::string full = Write("elsewhere/house.vmd", "elsewhere");
  EXPECT_STREQ(p.Resolve(full.c_str()), full.c_str());
  EXPECT_EQ(p.Resolve((dir / "missing" / "house.vmd").c_str()), nullptr);
}

TEST_F(PathTest, ScenesFoldersAreFullPathsWhereverTheyWereWrittenFrom) {
  Write("s/models/duck.v", "d");
  fs::current_path(dir);
  vkPath p;
  const char* added = p.AddSceneDirectoryOf("s/./models//duck.v");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(std::string(added), fs::canonical(dir).string() + "/s/models/");
  fs::current_path(cwd);
  ASSERT_NE(p.Resolve("duck.v"), nullptr) << "the folder is still found from another current folder";
}

TEST_F(PathTest, FullPathsFoldTheirComponents) {
  fs::current_path(dir);
  std::string here = fs::current_path().string();
  struct Case {
    const char* in;
    std::string want;
  };
  const Case cases[] = {
      {"/a/b/../c/./d.v", "/a/c/d.v"},
      {"/a//b\\c.v", "/a/b/c.v"},
      {"/../../x", "/x"},
      {"/a/b/", "/a/b/"},
      {"/", "/"},
      {"m/duck.v", here + "/m/duck.v"},
      {"../up.v", fs::path(here).parent_path().string() + "/up.v"},
      {".", here},
  };
  for (const Case& c : cases) {
    char out[VK_MAX_PATH];
    ASSERT_TRUE(vkFullPath(c.in, out)) << c.in;
    EXPECT_EQ(std::string(out), c.want) << c.in;
  }
  char out[VK_MAX_PATH];
  EXPECT_FALSE(vkFullPath("", out));
  EXPECT_FALSE(vkFullPath(nullptr, out));
  EXPECT_FALSE(vkFullPath(("/" + std::string(VK_MAX_PATH, 'n')).c_str(), out));
  std::string deep;
  for (int i = 0; i < 60; ++i) deep += "abcd/";
  EXPECT_FALSE(vkFullPath(deep.c_str(), out)) << "too long once the current folder is put in front";
}

// A current folder with a large tree below it: far more folders, and far deeper, than the walk
// takes. The walk lists a bounded number of folders and registers a bounded number; the shallow
// folders are found, the deep end and hidden folders are not.
TEST_F(PathTest, TheWalkBelowTheCurrentFolderIsBounded) {
  for (int i = 0; i < 3 * VKPATH_TREE_FOLDERS; ++i) fs::create_directories(dir / "wide" / ("f" + std::to_string(i)));
  std::string chain = "deep";
  for (int i = 0; i < 2 * VKPATH_TREE_DEPTH; ++i) chain += "/d" + std::to_string(i);
  fs::create_directories(dir / chain);
  Write("a_near/near.txt", "n");
  Write(".hidden/sub/hidden.txt", "h");
  Write("deep/d0/shallow.txt", "s");
  Write(chain + "/bottom.txt", "b");
  fs::current_path(dir);

  vkPath p;
  p.AddCurrentTree();
  EXPECT_LE(p.treeFolders, VKPATH_TREE_FOLDERS);
  EXPECT_GT(p.treeFolders, 0);
  EXPECT_LE(p.directories.count, VKPATH_TREE_FOLDERS);
  fs::current_path(cwd);
  EXPECT_NE(p.Resolve("near.txt"), nullptr) << "folders just below are searched";
  EXPECT_NE(p.Resolve("shallow.txt"), nullptr) << "breadth first: the wide folder does not hide its later siblings' folders";
  EXPECT_EQ(p.Resolve("bottom.txt"), nullptr) << "nothing deeper than the bound";
  EXPECT_EQ(p.Resolve("hidden.txt"), nullptr) << "hidden folders are not entered";

  // Walking again starts the count again.
  p.Clear();
  p.AddTree(Folder("a_near").c_str());
  EXPECT_EQ(p.treeFolders, 1);
  EXPECT_EQ(p.directories.count, 1);
}

// The walk below the current folder noted at start-up and run only once the start-up folders are
// needed: a lookup settled before them walks nothing, and once it runs the start-up folders are
// exactly those, in the order, of a walk made at once.
class WalkOnUseTest : public PathTest {
 protected:
  void SetUp() override {
    PathTest::SetUp();
    // A small tree below the folder the program starts in, a file at each level, and a folder
    // outside it.
    for (const char* rel : {"start/here.txt", "start/a/in_a.txt", "start/a/deep/in_deep.txt", "start/b/in_b.txt",
                            "elsewhere/in_elsewhere.txt"})
      Write(rel, rel);
    fs::current_path(dir / "start");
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
