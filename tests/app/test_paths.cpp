// Where a scene's files are found and how a saved scene names its models: the scene's own folder
// and each model's folder come before the current folder and the start-up folders, a new scene
// forgets the folders of the previous one, a saved scene loads the same models back, and a file
// that is no scene leaves the current one alone.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "app_fixture.h"
#include "model/vkMesh.h"
#include "vmd_file.h"

using namespace apptest;
namespace fs = std::filesystem;

using testenv::ReadAll;
using testenv::WriteAll;

namespace {

// A house.vmd whose one square has the given half size: the scene's bounds tell which was loaded.
void House(const std::string& folder, float half) {
  fs::create_directories(folder);
  WriteVmd(folder + "/house.vmd", {{0.0f, 0.0f, 0.0f, half}});
}

class PathsTest : public SceneTest {
 protected:
  std::string dir;
  std::string cwd;
  void SetUp() override {
    SceneTest::SetUp();
    dir = testenv::Dir() + "/paths";
    fs::remove_all(dir);
    fs::create_directories(dir);
    cwd = fs::current_path().string();
  }
  void TearDown() override {
    fs::current_path(cwd);
    SceneTest::TearDown();
  }
  // The textured duck of the demo and its texture, copied under folder.
  void CopyDuck(const std::string& folder) {
    fs::create_directories(folder);
    for (const char* f : {"duck.v", "duckCM.tga"})
      fs::copy_file(std::string(BRIVANE_SOURCE_DIR) + "/samples/models/" + f, folder + "/" + f,
                    fs::copy_options::overwrite_existing);
  }
  // Textures every mesh of the scene names but did not get.
  int MissingTextures() {
    int n = 0;
    for (int i = 0; i < mgr->models.count; ++i)
      for (int j = 0; j < mgr->models.items[i]->meshes.count; ++j) {
        const vkMesh* m = mgr->models.items[i]->meshes.items[j];
        n += m->textureName.length > 0 && m->texture <= 0;
      }
    return n;
  }
};

TEST_F(PathsTest, TwoScenesWithSameNamedModelsEachGetTheirOwn) {
  House(dir + "/a", 1.0f);
  House(dir + "/b", 3.0f);
  House(dir + "/startup", 7.0f);  // a start-up folder (the tree below the current folder)
  House(dir + "/cwd", 9.0f);      // and the current folder hold one too
  WriteAll(dir + "/a/a.ibl", "Model house.vmd\r\n");
  WriteAll(dir + "/b/b.ibl", "Model house.vmd\r\n");
  WriteAll(dir + "/junk.ibl", "not a scene\r\n");
  root->path.AddDirectoryOf((dir + "/startup/").c_str());
  fs::current_path(dir + "/cwd");

  struct Step {
    const char* what;
    std::function<bool()> act;
    float half;  // of the one model then in the scene
  };
  const Step steps[] = {
      {"a's own house", [&] { return mgr->LoadScene((dir + "/a/a.ibl").c_str()); }, 1.0f},
      {"then b's, not a's again", [&] { return mgr->LoadScene((dir + "/b/b.ibl").c_str()); }, 3.0f},
      {"a file that is no scene keeps b's folders",
       [&] {
         bool refused = !mgr->LoadScene((dir + "/junk.ibl").c_str());
         mgr->ClearScene();
         return refused && mgr->LoadModel("house.vmd") != nullptr;
       },
       3.0f},
      {"a new scene forgets b's folder: the current folder's",
       [&] {
         mgr->NewScene();
         return mgr->LoadModel("house.vmd") != nullptr;
       },
       9.0f},
      {"a scene named relative to the current folder finds its own model",
       [&] { return mgr->LoadScene("../a/a.ibl"); }, 1.0f},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(s.act()) << s.what;
    ASSERT_EQ(mgr->models.count, 1) << s.what;
    EXPECT_FLOAT_EQ(mgr->boundsMax.x, s.half) << s.what;
  }
}

TEST_F(PathsTest, AModelsTexturesAreFoundFromAnyCurrentFolder) {
  CopyDuck(dir + "/scene/models");
  WriteAll(dir + "/scene/duck.ibl", "Model models/duck.v\r\n");
  fs::create_directories(dir + "/elsewhere");
  fs::current_path(dir + "/elsewhere");
  Lines().clear();
  ASSERT_TRUE(mgr->LoadScene((dir + "/scene/duck.ibl").c_str()));
  ASSERT_EQ(mgr->models.count, 1);
  EXPECT_EQ(MissingTextures(), 0);
  EXPECT_FALSE(LoggedPrefix("File not Found:", VKLOG_ERROR));
  EXPECT_EQ(std::string(mgr->models.items[0]->fileName.c_str()), fs::canonical(dir).string() + "/scene/models/duck.v");

}

// The demo scene, loaded and saved: next to itself the file comes out byte for byte as it was;
// saved elsewhere it names the same model and loads back to the same scene.
TEST_F(PathsTest, TheDemoSceneSurvivesLoadSaveLoad) {
  const std::string demo = std::string(BRIVANE_SOURCE_DIR) + "/samples/demo.ibl";
  const std::string original = ReadAll(demo);
  ASSERT_FALSE(original.empty());
  CopyDuck(dir + "/copy/models");
  WriteAll(dir + "/copy/demo.ibl", original);

  ASSERT_TRUE(mgr->LoadScene((dir + "/copy/demo.ibl").c_str()));
  mgr->SaveScene((dir + "/copy/saved.ibl").c_str());
  EXPECT_EQ(ReadAll(dir + "/copy/saved.ibl"), original);

  fs::create_directories(dir + "/elsewhere");
  fs::current_path(dir + "/elsewhere");
  Lines().clear();
  ASSERT_TRUE(mgr->LoadScene(demo.c_str()));
  const int vertices = mgr->vertexTotal;
  ASSERT_GT(vertices, 0);
  mgr->SaveScene((dir + "/elsewhere/first.ibl").c_str());
  ASSERT_TRUE(mgr->LoadScene((dir + "/elsewhere/first.ibl").c_str()));
  ASSERT_EQ(mgr->models.count, 1);
  EXPECT_EQ(mgr->vertexTotal, vertices);
  EXPECT_EQ(MissingTextures(), 0);
  mgr->SaveScene((dir + "/elsewhere/second.ibl").c_str());
  EXPECT_EQ(ReadAll(dir + "/elsewhere/second.ibl"), ReadAll(dir + "/elsewhere/first.ibl"));
  for (const LogLine& l : Lines()) EXPECT_NE(l.color, VKLOG_ERROR) << l.text;
}

TEST_F(PathsTest, SavedModelPathsAreRelativeToTheSceneFile) {
  House(dir + "/project/models", 2.0f);
  House(dir + "/with blank", 4.0f);
  WriteAll(dir + "/project/p.ibl", "Model models/house.vmd\r\n");
  struct Case {
    const char* what;
    std::string loadFrom;  // scene or model file
    std::string saveTo;
    std::string line;      // the Model line written
    bool reloads;
  };
  const Case cases[] = {
      {"the scene's own folder", dir + "/project/p.ibl", dir + "/project/p2.ibl", "Model models/house.vmd", true},
      {"a sibling folder", dir + "/project/p.ibl", dir + "/scenes/p.ibl", "Model ../project/models/house.vmd", true},
      {"below the model's folder", dir + "/project/p.ibl", dir + "/project/models/deeper/p.ibl",
       "Model ../house.vmd", true},
      {"a folder with a blank: only the name", dir + "/with blank/house.vmd", dir + "/project/b.ibl",
       "Model house.vmd", false},
  };
  for (const Case& c : cases) {
    mgr->NewScene();
    fs::create_directories(fs::path(c.saveTo).parent_path());
    if (c.loadFrom.size() > 4 && c.loadFrom.compare(c.loadFrom.size() - 4, 4, ".ibl") == 0)
      ASSERT_TRUE(mgr->LoadScene(c.loadFrom.c_str())) << c.what;
    else
      ASSERT_NE(mgr->LoadModel(c.loadFrom.c_str()), nullptr) << c.what;
    Lines().clear();
    mgr->SaveScene(c.saveTo.c_str());
    std::string text = ReadAll(c.saveTo);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), c.line) << c.what;
    EXPECT_EQ(LoggedPrefix("Save Scene:" + c.saveTo + " Model ", VKLOG_ERROR), !c.reloads) << c.what;
    fs::current_path("/");
    mgr->NewScene();
    ASSERT_TRUE(mgr->LoadScene(c.saveTo.c_str())) << c.what;
    fs::current_path(cwd);
    EXPECT_EQ(mgr->models.count, c.reloads ? 1 : 0) << c.what;
  }
}

// A file that opens but is no scene is refused before the scene is cleared; an empty file or one
// of comments only is an empty scene.
TEST_F(PathsTest, AFileThatIsNoSceneLeavesTheSceneAlone) {
  struct Case {
    const char* what;
    std::string bytes;
    bool scene;
  };
  const Case cases[] = {
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false},
      {"zero byte after a scene line", std::string("Camera A\n{\n}\n\0Camera B\n", 23), false},
      {"text without any entry", "hello\nworld 1 2 3\n", false},
      {"empty", "", true},
      {"comments only", "// nothing yet\n\n/* later\n*/\n", true},
      {"one entry among junk", "junk\nPointLight L\n{\n}\n", true},
  };
  for (const Case& c : cases) {
    mgr->NewScene();
    AddPointLight({1, 2, 3}, {1, 1, 1, 1}, 5.0f);
    std::string path = dir + "/case.ibl";
    WriteAll(path, c.bytes);
    Lines().clear();
    EXPECT_EQ(mgr->LoadScene(path.c_str()), c.scene) << c.what;
    if (c.scene) {
      EXPECT_EQ(mgr->cameras.count, 0) << c.what;
      continue;
    }
    EXPECT_TRUE(Logged("Load Scene:" + path + " Failed (not a scene file)", VKLOG_ERROR)) << c.what;
    EXPECT_EQ(mgr->lights.count, 1) << c.what;
    ASSERT_EQ(mgr->cameras.count, 1) << c.what;
    EXPECT_STREQ(mgr->cameras.items[0]->name.c_str(), "Default") << c.what;
    EXPECT_EQ(mgr->renderTargets.count, 6) << c.what;
  }
}

}  // namespace
