// Scene files: the exact bytes written, reading them back, what the reader tolerates, and what
// happens when a file cannot be opened or written.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app_fixture.h"

using namespace apptest;

using testenv::ReadAll;
using testenv::WriteAll;

namespace {

// Saves and loads real files in the test folder through the scene manager, then checks the bytes
// on disk, the cameras and lights held by mgr, and the logged errors. BuildExample() makes the
// scene whose saved text is kExample, so the two must change together. A successful load replaces
// the cameras and lights, so the tests fetch their pointers again afterwards. A save goes through
// a ".tmp" file beside its target, which the failure test blocks and then cuts short.
class SceneFileTest : public SceneTest {
 protected:
  std::string dir;
  void SetUp() override {
    SceneTest::SetUp();
    dir = testenv::Dir() + "/";
  }
  // The scene of the worked example: a new scene, one model, one light.
  void BuildExample() {
    // The model has no meshes, as only its name reaches the file. A failed ASSERT leaves just this
    // helper, and the calling test goes on.
    vkModel* m = AddModel({}, "C:\\scenes\\house.vmd");
    ASSERT_STREQ(m->name.c_str(), "house.vmd") << "the file part of the path";
    ASSERT_NE(mgr->AddLight(GMGR_ADD_POINT_LIGHT), nullptr);
  }
};

// Numbers carry four decimals and lines end in CR LF. The camera is the one a new scene starts
// with. Its eye and ViewRot agree: the distance is the root of 100 + 200 + 100, which is 20, and
// the height is 20 times the sine of 45 degrees, 14.1421.
const char kExample[] =
    "Model house.vmd\r\n"
    "Camera Default\r\n"
    "{\r\n"
    "\tEye 10.0000 14.1421 -10.0000\r\n"
    "\tViewTo 0.0000 0.0000 0.0000\r\n"
    "\tViewUp 0.0000 1.0000 0.0000\r\n"
    "\tViewRot 45.0000 315.0000 20.0000\r\n"
    "\tViewNear 0.1000\r\n"
    "\tViewFar 20000.0000\r\n"
    "}\r\n"
    "PointLight Light 0\r\n"
    "{\r\n"
    "\tPos 0.0000 0.0000 0.0000\r\n"
    "\tColor 1.0000 1.0000 1.0000 1.0000\r\n"
    "\tRadius 100.0000\r\n"
    "}\r\n";

TEST_F(SceneFileTest, TheWorkedExampleIsWrittenByteForByte) {
  BuildExample();
  std::string path = dir + "example.ibl";
  mgr->SaveScene(path.c_str());
  EXPECT_EQ(ReadAll(path), std::string(kExample));
  struct stat st;
  EXPECT_NE(stat((path + ".tmp").c_str(), &st), 0) << "no temporary file is left behind";
}

TEST_F(SceneFileTest, LoadingBackGivesTheSameCamerasAndLights) {
  // The values here fit in four decimals, so writing them as text loses nothing.
  gLightPoint* l = AddPointLight({1.25f, -2.5f, 3.0f}, {0.5f, 0.25f, 1.0f, 0.75f}, 42.0f);
  // The double blank shows whether a name is kept whole or split into tokens and joined again.
  l->name = "Key light  two";
  vkCamera* c = mgr->AddCamera();
  c->name = "Side view";
  c->eye = {5.0f, 1.0f, -7.5f};
  c->target = {0.5f, 0.0f, 0.25f};
  // This orbit does not describe the eye set above, which lies about 9.02 from the target and not
  // 9, so the saved file must carry both as they are.
  c->orbit = {10.0f, 200.0f, 9.0f};
  c->viewNear = 0.5f;
  c->viewFar = 750.0f;
  AddPointLight({0, 0, 0}, {1, 1, 1, 1}, 1.0f);
  std::string path = dir + "round.ibl";
  mgr->SaveScene(path.c_str());
  const std::string written = ReadAll(path);

  ASSERT_TRUE(mgr->LoadScene(path.c_str()));
  // Default and Side view; a load that added to the scene instead of replacing it would give 4.
  ASSERT_EQ(mgr->cameras.count, 2);
  ASSERT_EQ(mgr->lights.count, 2);
  EXPECT_EQ(mgr->activeCamera, mgr->cameras.items[0]);
  EXPECT_STREQ(mgr->cameras.items[0]->name.c_str(), "Default");
  vkCamera* d = mgr->cameras.items[1];
  EXPECT_STREQ(d->name.c_str(), "Side view");
  EXPECT_FLOAT_EQ(d->eye.z, -7.5f);
  EXPECT_FLOAT_EQ(d->target.z, 0.25f);
  EXPECT_FLOAT_EQ(d->orbit.y, 200.0f);
  EXPECT_FLOAT_EQ(d->viewNear, 0.5f);
  EXPECT_FLOAT_EQ(d->viewFar, 750.0f);
  // Screen size and aspect are not in the file, so the loader has to take them from the current
  // view.
  EXPECT_FLOAT_EQ(d->screenWidth, (float)W) << "the view's size";
  EXPECT_FLOAT_EQ(d->aspect, mgr->aspect);
  // The view matrix was rebuilt from eye, look-at point and up: the target projects to the centre.
  VKVEC3 s;
  d->ProjectToScreen(s, d->target);
  EXPECT_NEAR(s.x, W / 2.0f, 0.01f);
  EXPECT_NEAR(s.y, H / 2.0f, 0.01f);

  gLightPoint* r = static_cast<gLightPoint*>(mgr->lights.items[0]);
  EXPECT_STREQ(r->name.c_str(), "Key light  two");
  EXPECT_FLOAT_EQ(r->position.x, 1.25f);
  EXPECT_FLOAT_EQ(r->position.y, -2.5f);
  EXPECT_FLOAT_EQ(r->color.w, 0.75f);
  EXPECT_FLOAT_EQ(r->radius, 42.0f);
  EXPECT_GT(r->target, 0);
  EXPECT_EQ(mgr->renderTargets.count, 6);
  EXPECT_TRUE(mgr->flags & SCENE_GEOMETRY_DIRTY);

  mgr->SaveScene(path.c_str());
  // Compares the fields not checked one by one above, as far as the file holds them.
  EXPECT_EQ(ReadAll(path), written) << "a loaded scene saves as it was read";
}

TEST_F(SceneFileTest, TheReaderToleratesCaseCommentsBlanksAndExpressions) {
  // The braces with a letter attached, "}y" and "}x", must not close their blocks, so the values
  // after them prove that reading went on. The last block ends with the file itself.
  const std::string text =
      "// a scene written by hand\n"
      "\\\\ another comment\n"
      "/* a block comment\n"
      "PointLight Hidden\n"
      "*/\n"
      "\n"
      "camera   Wide  shot \n"
      "{\r\n"
      "  EYE 2*3-1 1+1 -4/2\n"
      "  viewto 1 2 3 extra tokens\n"
      "  ViewNear 1/0\n"
      "  }y\n"
      "  ViewFar 9 // not a comment here\n"
      "  Unknown 1 2 3\n"
      "}\n"
      "Something else\n"
      "POINTLIGHT Lamp 1\n"
      "{\n"
      "\tpos 1 2\n"
      "\tCOLOR 0.5 0.5 0.5 1\n"
      "\t}x not the end of the block\n"
      "\tradius 3*3\n"
      "}\n"
      "pointlight\n"
      "{\n"
      "}\n"
      "Model missing.vmd\n"
      "Model no_extension\n"
      "Model my house.vmd\n"
      "Camera Last\n"
      "{\n"
      "\tEye 1 1 1";  // no final line break, no closing brace
  std::string path = dir + "hand.ibl";
  WriteAll(path, text);
  ASSERT_TRUE(mgr->LoadScene(path.c_str()));

  ASSERT_EQ(mgr->cameras.count, 2);
  vkCamera* c = mgr->cameras.items[0];
  // Three blanks follow the key: the first ends it and the other two belong to the name, as does
  // the one at the end.
  EXPECT_STREQ(c->name.c_str(), "  Wide  shot ") << "the whole rest after the blank that ends the key";
  // The line reads "2*3-1 1+1 -4/2": each blank ends an expression, giving 5, 2 and -2.
  EXPECT_FLOAT_EQ(c->eye.x, 5.0f);
  EXPECT_FLOAT_EQ(c->eye.y, 2.0f);
  EXPECT_FLOAT_EQ(c->eye.z, -2.0f);
  EXPECT_FLOAT_EQ(c->target.z, 3.0f);
  EXPECT_FLOAT_EQ(c->viewNear, 1.0f) << "a division by zero keeps the running value";
  EXPECT_FLOAT_EQ(c->viewFar, 9.0f);
  EXPECT_FLOAT_EQ(mgr->cameras.items[1]->eye.z, 1.0f);

  ASSERT_EQ(mgr->lights.count, 2) << "the commented light is not read";
  gLightPoint* l = static_cast<gLightPoint*>(mgr->lights.items[0]);
  EXPECT_STREQ(l->name.c_str(), "Lamp 1");
  EXPECT_FLOAT_EQ(l->position.x, 1.0f);
  EXPECT_FLOAT_EQ(l->position.z, 0.0f) << "a missing number reads as 0";
  EXPECT_FLOAT_EQ(l->color.x, 0.5f);
  EXPECT_FLOAT_EQ(l->radius, 9.0f) << "only a line whose first token is } ends the block";
  // The raw pointer is checked because a light without a name holds null here, not an empty
  // string.
  EXPECT_EQ(mgr->lights.items[1]->name.text, nullptr) << "no name on the key line";

  // Models that fail to load are only logged; LoadScene() still returned true and read the camera
  // after them.
  EXPECT_EQ(mgr->models.count, 0);
  EXPECT_TRUE(Logged("Load Model:missing.vmd Failed", VKLOG_ERROR));
  EXPECT_TRUE(Logged("Load Model:no_extension Failed", VKLOG_ERROR));
  EXPECT_TRUE(Logged("Load Model:my Failed", VKLOG_ERROR)) << "a file name ends at a blank";
}

TEST_F(SceneFileTest, AFileWithoutCamerasLeavesNoActiveCamera) {
  std::string path = dir + "nocam.ibl";
  WriteAll(path, "PointLight A\n{\n}\n");
  // Set before the load, so that finding y = 4 afterwards shows the edit camera keeps its state
  // although the scene's own cameras are gone.
  mgr->EditCamera()->eye = {3, 4, 5};
  ASSERT_TRUE(mgr->LoadScene(path.c_str()));
  EXPECT_EQ(mgr->cameras.count, 0);
  EXPECT_EQ(mgr->activeCamera, nullptr);
  EXPECT_FLOAT_EQ(mgr->EditCamera()->eye.y, 4.0f);
}

TEST_F(SceneFileTest, AFileThatCannotBeOpenedLeavesTheSceneAlone) {
  // Gives the scene something to lose, should the loader clear it before it has opened the file.
  AddPointLight({1, 2, 3}, {1, 1, 1, 1}, 5.0f);
  vkCamera* active = mgr->activeCamera;
  EXPECT_FALSE(mgr->LoadScene((dir + "no_such_scene.ibl").c_str()));
  EXPECT_EQ(mgr->lights.count, 1);
  EXPECT_EQ(mgr->cameras.count, 1);
  EXPECT_EQ(mgr->activeCamera, active);
  EXPECT_EQ(mgr->renderTargets.count, 6);
}

TEST_F(SceneFileTest, AFailedSaveKeepsTheOldFile) {
  BuildExample();
  std::string path = dir + "keep.ibl";
  const std::string old = "Camera Old\r\n{\r\n}\r\n";
  WriteAll(path, old);

  // The file cannot be created at all (its temporary name is taken by a folder).
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  // Drops earlier lines so that the error found below comes from this save.
  Lines().clear();
  mgr->SaveScene(path.c_str());
  EXPECT_EQ(ReadAll(path), old);
  EXPECT_TRUE(LoggedPrefix("Save Scene:" + path + " Failed", VKLOG_ERROR));
  // Left in place, the folder would make the next save fail for this same reason and not for the
  // size limit.
  rmdir((path + ".tmp").c_str());

  // The disk fills up in the middle of the file: writes beyond 64 bytes fail.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; once ignored, a write beyond the limit returns an error
  // instead. This must come before the limit is lowered.
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Lines().clear();
  mgr->SaveScene(path.c_str());
  // The limit holds for every file this process writes, so it is lifted before anything else is
  // checked.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(ReadAll(path), old);
  EXPECT_TRUE(LoggedPrefix("Save Scene:" + path + " Failed", VKLOG_ERROR));
  struct stat st;
  EXPECT_NE(stat((path + ".tmp").c_str(), &st), 0) << "the partial file is removed";

  // And a save that works replaces it.
  mgr->SaveScene(path.c_str());
  // The same scene and path now succeed, so the two failed saves left nothing in the way.
  EXPECT_EQ(ReadAll(path), std::string(kExample));
}

}  // namespace
