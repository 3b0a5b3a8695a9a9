// Point lights as the property grid and the scene manager see them: defaults and names, the
// property rows as texts, edits through texts, and the targets a scene creates and releases.
#include "app_fixture.h"

using namespace apptest;

namespace {

// Adds nothing to SceneTest. What matters is that the fixture builds a new device and scene
// manager for every test, so a test starts with no lights, a 96 x 72 view and an empty log, and
// the names and target counts expected below start from zero.
class LightTest : public SceneTest {};

// Cameras and lights number differently: the scene already holds "Default", so the next camera is
// "Camera 2", while the first light is "Light 0".
TEST_F(LightTest, NewLightsAndCamerasAreNamedAndPlacedByTheScene) {
  ASSERT_EQ(mgr->cameras.count, 1);
  EXPECT_STREQ(mgr->cameras.items[0]->name.c_str(), "Default");
  EXPECT_EQ(mgr->activeCamera, mgr->cameras.items[0]);
  EXPECT_STREQ(mgr->AddCamera()->name.c_str(), "Camera 2");

  // Set before the lights are added, because a light takes its place from this point at creation;
  // y = 2 is then looked for in the light's position.
  mgr->EditCamera()->target = {1.0f, 2.0f, 3.0f};
  gLightPoint* a = static_cast<gLightPoint*>(mgr->AddLight(GMGR_ADD_POINT_LIGHT));
  gLightPoint* b = static_cast<gLightPoint*>(mgr->AddLight(GMGR_ADD_POINT_LIGHT));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(a->name.c_str(), "Light 0");
  EXPECT_STREQ(b->name.c_str(), "Light 1");
  EXPECT_EQ(a->type, GLIGHT_POINT);
  EXPECT_FLOAT_EQ(a->position.y, 2.0f) << "at the edit camera's look-at point";
  EXPECT_FLOAT_EQ(a->color.x, 1.0f);
  EXPECT_FLOAT_EQ(a->color.w, 1.0f);
  EXPECT_FLOAT_EQ(a->radius, 100.0f);
  EXPECT_TRUE(a->flags & LIGHT_CHANGED);
  EXPECT_GT(a->target, 0) << "its own target at the view's size";
  EXPECT_NE(a->target, b->target);

  // A type the manager doesn't accept must give null and leave the list alone, so the count stays
  // at the two lights added above.
  for (int type : {0, 6, 8, -1}) EXPECT_EQ(mgr->AddLight(type), nullptr) << type;
  EXPECT_EQ(mgr->lights.count, 2);
}

// The values are exact binary fractions, so the texts don't depend on rounding: position and
// radius print three decimals, colour channels two.
TEST_F(LightTest, PropertiesReadAsTexts) {
  gLightPoint* l = static_cast<gLightPoint*>(mgr->AddLight(GMGR_ADD_POINT_LIGHT));
  l->position = {1.5f, -2.0f, 0.25f};
  l->color = {1.0f, 0.5f, 0.25f, 1.0f};
  l->radius = 12.5f;
  int n = 0;
  const char** names = l->GetPropertyNames(&n);
  ASSERT_EQ(n, 5);
  const char** labels = l->GetPropertyLabels(&n);
  ASSERT_EQ(n, 5);
  struct Row {
    const char* name;
    const char* label;
    int kind;
    const char* text;
  };
  const Row rows[] = {
      {"Type", "燈光型態", 30, "Point Light"},
      {"Name", "名稱", 0, "Light 0"},
      {"Pos", "位置", 34, "1.500 -2.000 0.250"},
      {"Color", "顏色", 40, "1.00 0.50 0.25 1.00"},
      {"Radius", "範圍", 10, "12.500"},
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ(names[i], rows[i].name);
    EXPECT_STREQ(labels[i], rows[i].label);
    // Starts at a value no row has, so a kind that was never written fails the comparison.
    int kind = -1;
    EXPECT_STREQ(l->GetPropertyText(i, &kind).c_str(), rows[i].text) << i;
    EXPECT_EQ(kind, rows[i].kind) << i;
  }
  // Just below, just past and far past the five rows: the text is null and the kind is still
  // written, as 0 in place of the -1 it held.
  for (int i : {-1, 5, 100}) {
    int kind = -1;
    EXPECT_EQ(l->GetPropertyText(i, &kind).text, nullptr) << i;
    EXPECT_EQ(kind, 0) << i;
  }
}

// Numbers fill components from the left and those without a number keep their value: "1 2" on (4,
// 5, 6) gives (1, 2, 6). Tabs and repeated spaces separate alike, and a fourth number is ignored.
// A word that is no number counts as 0 but still takes its place, so "x 3" gives (0, 3, 6).
TEST_F(LightTest, EditsThroughTextsChangeOnlyWhatTheyName) {
  gLightPoint* l = static_cast<gLightPoint*>(mgr->AddLight(GMGR_ADD_POINT_LIGHT));
  struct Case {
    int index;
    const char* text;
    const char* row2;  // position row afterwards
    const char* row3;  // colour row afterwards
    const char* row4;  // radius row afterwards
    bool gizmo;
  };
  // Starting from position (4, 5, 6), colour (1, 1, 1, 1), radius 100.
  const Case cases[] = {
      {2, "1 2", "1.000 2.000 6.000", "1.00 1.00 1.00 1.00", "100.000", true},
      {2, "7\t8  9 10", "7.000 8.000 9.000", "1.00 1.00 1.00 1.00", "100.000", true},
      {2, "x 3", "0.000 3.000 6.000", "1.00 1.00 1.00 1.00", "100.000", true},
      {3, "0.5 0.25", "4.000 5.000 6.000", "0.50 0.25 1.00 1.00", "100.000", false},
      {4, "2.5", "4.000 5.000 6.000", "1.00 1.00 1.00 1.00", "2.500", false},
      {4, "0.75 9", "4.000 5.000 6.000", "1.00 1.00 1.00 1.00", "0.750", false},  // the first number
      {0, "Spot Light", "4.000 5.000 6.000", "1.00 1.00 1.00 1.00", "100.000", false},
      {9, "1 1 1", "4.000 5.000 6.000", "1.00 1.00 1.00 1.00", "100.000", false},
  };
  // Position, colour and radius are put back for each case, so a case never sees the previous edit
  // and all three rows can be checked for side effects.
  for (const Case& c : cases) {
    l->position = {4, 5, 6};
    l->color = {1, 1, 1, 1};
    l->radius = 100;
    // Cleared so that LIGHT_CHANGED, tested below, can only come from the edit itself.
    l->flags = 0;
    // Set beforehand so that a false in the table proves the edit cleared it: an edit of any row
    // tried here but the position hides the move overlay, even with index 9, which names no row.
    mgr->flags |= SCENE_SHOW_GIZMO;
    l->SetPropertyText(c.index, c.text);
    EXPECT_STREQ(l->GetPropertyText(2, nullptr).c_str(), c.row2) << c.index << " " << c.text;
    EXPECT_STREQ(l->GetPropertyText(3, nullptr).c_str(), c.row3) << c.index << " " << c.text;
    EXPECT_STREQ(l->GetPropertyText(4, nullptr).c_str(), c.row4) << c.index << " " << c.text;
    EXPECT_TRUE(l->flags & LIGHT_CHANGED) << "every edit marks the light, even of the type row";
    EXPECT_EQ((mgr->flags & SCENE_SHOW_GIZMO) != 0, c.gizmo) << c.index << " " << c.text;
    // The overlay must sit at the position just parsed, not at the one the light had before the
    // edit.
    if (c.gizmo) {
      EXPECT_EQ(mgr->gizmos.mode, VKGIZMO_MOVE);
      EXPECT_FLOAT_EQ(mgr->gizmos.position.x, l->position.x);
      EXPECT_FLOAT_EQ(mgr->gizmos.position.z, l->position.z);
    }
  }
  l->SetPropertyText(1, "Key light");
  EXPECT_STREQ(l->GetPropertyText(1, nullptr).c_str(), "Key light");
  EXPECT_STREQ(l->GetPropertyText(0, nullptr).c_str(), "Point Light");
}

// The manager's list holds six shared targets: four for geometry, the light sum and the scene. A
// light's own target isn't counted there, so the count stays six with a light present.
TEST_F(LightTest, TargetsFollowTheViewAndTheScene) {
  gLightBase* l = mgr->AddLight(GMGR_ADD_POINT_LIGHT);
  ASSERT_EQ(mgr->renderTargets.count, 6);
  const int first = l->target;
  mgr->CreateRenderTargets();  // asked again, as after a scene file: the light keeps its target
  EXPECT_EQ(l->target, first);
  EXPECT_EQ(mgr->renderTargets.count, 6);

  Lines().clear();
  // Releasing also zeroes the ids held by the light and the manager, so none of them still names a
  // freed texture.
  mgr->ReleaseRenderTargets();
  EXPECT_TRUE(Logged("Release Render Target", VKLOG_STEP));
  EXPECT_EQ(l->target, 0);
  EXPECT_EQ(mgr->renderTargets.count, 0);
  EXPECT_EQ(mgr->colorTarget, 0);

  // Before the view has a size nothing is created.
  mgr->width = 0;
  // Drops the lines logged so far, so the check for "Create Render Target" sees only this call.
  Lines().clear();
  mgr->CreateRenderTargets();
  EXPECT_EQ(mgr->renderTargets.count, 0);
  EXPECT_FALSE(Logged("Create Render Target", VKLOG_STEP));

  // Gives the view a size again, which creates the shared targets and the light's own. With 40 x
  // 20 the aspect is 40 / 20 = 2 and the half texel in x is 0.5 / 40 = 0.0125.
  mgr->Resize(window, 40, 20);
  EXPECT_TRUE(Logged("Create Render Target", VKLOG_STEP));
  ASSERT_EQ(mgr->renderTargets.count, 6);
  DXTexture* t = dev->textures.Get(l->target);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 40);
  EXPECT_EQ(t->height, 20);
  EXPECT_FLOAT_EQ(mgr->aspect, 2.0f);
  EXPECT_FLOAT_EQ(mgr->texelOffset.x, 0.5f / 40.0f);
  EXPECT_FLOAT_EQ(mgr->texelOffset.w, 20.0f);
  EXPECT_TRUE(mgr->flags & SCENE_GEOMETRY_DIRTY);
  EXPECT_NE(dev->textures.Get(mgr->colorTarget)->depthSurface, nullptr) << "the geometry pass's depth";
}

TEST_F(LightTest, TheMarkerTakesTheColourInTruncatedEightBitChannels) {
  gLightPoint* l = static_cast<gLightPoint*>(mgr->AddLight(GMGR_ADD_POINT_LIGHT));
  ASSERT_NE(l, nullptr);
  struct Case {
    VKVEC4 color;
    uint32_t argb;
  };
  const Case cases[] = {
      {{1.0f, 1.0f, 1.0f, 1.0f}, 0xFFFFFFFFu},
      {{0.5f, 0.25f, 1.0f, 1.0f}, 0xFF7F3FFFu},
      {{0.999f, 0.0039f, 0.0f, 1.0f}, 0xFFFE0000u},  // 254.7 and 0.99: truncated, not rounded
      // Out of any sensible range, as a scene file or the grid may give them: far beyond an int
      // reads as a full or an empty channel, NaN as empty; 2 gives 510, of which the device
      // keeps the low 8 bits.
      {{1e30f, -1e30f, NAN, 2.0f}, 0xFEFF0000u},
  };
  for (const Case& c : cases) {
    l->color = c.color;
    // Emptied for each case so that the first recorded colour is the marker's own and not one left
    // from the case before.
    dev->quadColors.clear();
    ASSERT_TRUE(dev->BeginFrame());
    l->DrawHelper();
    dev->EndFrame();
    // One colour for the marker and one for the reset to white; it also keeps front() and back()
    // off an empty vector.
    ASSERT_GE(dev->quadColors.size(), 2u);
    EXPECT_EQ(dev->quadColors.front(), c.argb) << std::hex << c.argb;
    EXPECT_EQ(dev->quadColors.back(), 0xFFFFFFFFu) << "opaque white again afterwards";
  }
}

// The four geometry targets take the best floating-point format the adapter filters as a
// render target; the sum, the scene and the lights' targets keep the default colour format.
TEST_F(LightTest, GeometryTargetsTakeTheBestFilterableFloatFormat) {
  gLightBase* l = mgr->AddLight(GMGR_ADD_POINT_LIGHT);
  struct Case {
    const char* what;
    D3DFORMAT refused;
    bool noFloat;
    int format;  // 0: the back buffer's
    const char* log;
  };
  const Case cases[] = {
      {"all accepted", D3DFMT_UNKNOWN, false, D3DFMT_A32B32G32R32F, "HDR Select A32B32G32R32F Format"},
      {"128-bit refused", D3DFMT_A32B32G32R32F, false, D3DFMT_A16B16G16R16F, "HDR Select A16B16G16R16F Format"},
      {"no float targets", D3DFMT_UNKNOWN, true, 0, "HDR Select RGBA8 Format"},
  };
  // Read from the device, not written as a constant, so the expectation follows whatever format
  // the back buffer was created with.
  const int back = (int)dev->params.BackBufferFormat;
  for (const Case& c : cases) {
    // Lifts the refusal left by the previous case before this case's own is set; otherwise the
    // refusals would add up.
    d3dtest::RefuseFormat(D3DFMT_UNKNOWN);
    if (c.refused != D3DFMT_UNKNOWN) d3dtest::RefuseFormat(c.refused);
    d3dtest::RefuseFloatTargets(c.noFloat);
    Lines().clear();
    // The size is unchanged, yet the targets are made anew and the format is chosen again, which
    // is what lets one scene go through all the cases.
    mgr->Resize(window, W, H);
    EXPECT_TRUE(Logged(c.log, VKLOG_COMPUTE)) << c.what;
    const int f = c.format ? c.format : back;
    struct Target {
      int id;
      int format;
      bool depth;
    };
    // Built inside the loop, after the resize, because the ids may differ once the targets are
    // recreated. Only the first geometry target and the scene target carry a depth surface.
    const Target targets[] = {
        {mgr->colorTarget, f, true},         {mgr->positionTarget, f, false}, {mgr->normalTarget, f, false},
        {mgr->diffuseTarget, f, false},      {mgr->lightAccumTarget, back, false},
        {mgr->sceneTarget, back, true},      {l->target, back, false},
    };
    // Seven entries: the manager's six targets and the light's own.
    for (int i = 0; i < 7; ++i) {
      DXTexture* t = dev->textures.Get(targets[i].id);
      ASSERT_NE(t, nullptr) << c.what << " target " << i;
      EXPECT_EQ(t->format, targets[i].format) << c.what << " target " << i;
      EXPECT_EQ(t->depthSurface != nullptr, targets[i].depth) << c.what << " target " << i;
      EXPECT_EQ(t->width, W);
    }
  }
  d3dtest::RefuseFormat(D3DFMT_UNKNOWN);
  d3dtest::RefuseFloatTargets(false);
}

}  // namespace
