// What the scene manager's tests share: an engine root, an offscreen view of a known size, a
// Direct3D device that counts what each frame draws into which target, an initialised scene
// manager, the log captured line by line, frames read back as 0xAARRGGBB, and models built in
// memory (a textured plane and a quad) so that every expected pixel can be computed.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pixels.h"
#include "core/vkIFace.h"
#include "core/vkInput.h"
#include "core/vkLog.h"
#include "camera/vkEnviroEditUtil.h"
#include "d3d9/d3d9.h"
#include "d3d9/d3d9_test.h"
#include "gMgr.h"
#include "model/vkMesh.h"
#include "model/vkMeshBase.h"
#include "model/vkModel.h"
#include "model/vkModelFile.h"
#include "render/d3d9/DXRDev.h"
#include "log_capture.h"
#include "presented_frame.h"
#include "test_env.h"
#include "win32/win32.h"

namespace apptest {

using testlog::Capture;
using testlog::CountLogged;
using testlog::Logged;
using testlog::LoggedPrefix;
using testlog::LogLine;
using testlog::Lines;

// The device of the tests: counts, per render target bound as target 0 (0 = back buffer), the
// rectangles drawn and the clears, and records the quad colours and world matrices set.
class CountingDev : public DXRDev {
 public:
  using DXRDev::DXRDev;
  int target0 = 0;
  std::map<int, int> rects;
  std::map<int, int> clears;
  std::vector<uint32_t> quadColors;  // every quad colour set, in order
  std::vector<VKMATRIX> worlds;      // every world matrix set, in order

  void SetQuadColor(uint32_t color) override {
    quadColors.push_back(color);
    DXRDev::SetQuadColor(color);
  }
  void SetWorld(const VKMATRIX& m) override {
    worlds.push_back(m);
    DXRDev::SetWorld(m);
  }
  void SetRenderTarget(int texture, int surface, int target) override {
    if (target == 0) target0 = texture;
    DXRDev::SetRenderTarget(texture, surface, target);
  }
  void DrawRect(const float* r) override {
    ++rects[target0];
    DXRDev::DrawRect(r);
  }
  void Clear(uint32_t flags) override {
    ++clears[target0];
    DXRDev::Clear(flags);
  }
  void ResetCounts() {
    rects.clear();
    clears.clear();
  }
  int Rects(int target) const {
    auto it = rects.find(target);
    return it == rects.end() ? 0 : it->second;
  }
  int Clears(int target) const {
    auto it = clears.find(target);
    return it == clears.end() ? 0 : it->second;
  }
  int TotalRects() const {
    int n = 0;
    for (auto& [k, v] : rects) n += v;
    return n;
  }
};

inline LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(h, m, wp, lp); }

inline int Channel(uint32_t c, int shift) { return (int)((c >> shift) & 0xFF); }

class SceneTest : public ::testing::Test {
 protected:
  static constexpr int W = 96;
  static constexpr int H = 72;
  class vkRDevice ctx;
  vkIFace* root = nullptr;
  HWND window = nullptr;
  CountingDev* dev = nullptr;
  gMgr* mgr = nullptr;

  void SetUp() override {
    d3dtest::ResetAll();
    vkInputReset();
    memset(&vkEditInput, 0, sizeof vkEditInput);
    Lines().clear();
    vkLogSink = Capture;
    root = new vkIFace();
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = "AppTestView";
      RegisterClassA(&wc);
      registered = true;
    }
    window = CreateWindowExA(0, "AppTestView", "view", WS_POPUP, 0, 0, W, H, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    dev = new CountingDev(&ctx);
    ASSERT_TRUE(dev->Create(window));
    vkSetCurrentDevice(dev);
    mgr = new gMgr();
    mgr->Init();
    mgr->Resize(window, W, H);
  }
  void TearDown() override {
    if (mgr) {
      mgr->Shutdown();
      delete mgr;
    }
    vkSetCurrentDevice(nullptr);
    delete dev;
    if (window) DestroyWindow(window);
    delete root;
    vkLogSink = nullptr;
    vkInputReset();
    memset(&vkEditInput, 0, sizeof vkEditInput);
    d3dtest::ResetAll();
  }

  // One frame as the 3D view draws it; returns the back buffer as it was presented.
  std::vector<uint32_t> Frame() {
    EXPECT_TRUE(dev->BeginFrame());
    mgr->Render(window);
    dev->EndFrame();
    EXPECT_TRUE(dev->Present());
    return testframe::Presented(window, W, H);
  }
  static uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[(size_t)y * W + x]; }

  // The frames of an editing sequence: a full redraw, light 0 moved (directly, or through its
  // "Pos" text with the light selected, which also shows the move overlay), the last light
  // recoloured, the camera turned a little (a geometry pass again), a still frame; then
  // everything back as it was, so that a second run draws the same frames.
  std::vector<std::vector<uint32_t>> EditSequence(bool throughPosText) {
    std::vector<std::vector<uint32_t>> frames;
    mgr->flags |= SCENE_GEOMETRY_DIRTY;
    frames.push_back(Frame());
    gLightPoint* first = static_cast<gLightPoint*>(mgr->lights.items[0]);
    gLightPoint* last = static_cast<gLightPoint*>(mgr->lights.items[mgr->lights.count - 1]);
    const VKVEC3 firstPos = first->position;
    const VKVEC4 lastColor = last->color;
    if (throughPosText) {
      mgr->selectedLight = first;
      const std::string moved = std::to_string(firstPos.x + 0.8f) + " " + std::to_string(firstPos.y) + " " +
                                std::to_string(firstPos.z - 0.5f);
      first->SetPropertyText(2, moved.c_str());
    } else {
      first->position.x += 1.5f;
      first->flags |= LIGHT_CHANGED;
    }
    frames.push_back(Frame());
    last->color = {0.2f, 1.0f, 0.4f, 1.0f};
    last->flags |= LIGHT_CHANGED;
    frames.push_back(Frame());
    vkCamera* cam = mgr->activeCamera;
    const VKVEC3 eye = cam->eye;
    cam->eye.x += 0.7f;
    cam->LookAt();
    mgr->flags |= SCENE_GEOMETRY_DIRTY;
    frames.push_back(Frame());
    frames.push_back(Frame());
    first->position = firstPos;
    first->flags |= LIGHT_CHANGED;
    last->color = lastColor;
    last->flags |= LIGHT_CHANGED;
    if (throughPosText) {
      mgr->selectedLight = nullptr;
      mgr->flags &= ~SCENE_SHOW_GIZMO;
    }
    cam->eye = eye;
    cam->LookAt();
    return frames;
  }

  // A 2 x 2 texture of one colour (0xAARRGGBB).
  int SolidTexture(uint32_t argb) {
    const uint32_t px[4] = {argb, argb, argb, argb};
    return Texture2x2(px);
  }

  // A 2 x 2 texture of four pixels (0xAARRGGBB, rows top first).
  int Texture2x2(const uint32_t* px) {
    VKIMAGEDESC d{};
    d.size = 52;
    d.width = 2;
    d.height = 2;
    d.bytesPerPixel = 4;
    d.pixels = px;
    d.flags = VKRT_TEXTURE2D;
    d.mipLevels = 1;
    d.format = D3DFMT_A8R8G8B8;
    d.pool = D3DPOOL_MANAGED;
    return dev->CreateTexture(d);
  }

  // A horizontal square facing up (+y), centre (cx, y, cz), half size h, in device buffers.
  static vkMesh* Quad(float cx, float y, float cz, float h, long texture) {
    vkMesh* mesh = new vkMesh();
    EXPECT_TRUE(mesh->Create(VMD_FORMAT, 4, 6, true));
    const float xs[4] = {cx - h, cx + h, cx + h, cx - h};
    const float zs[4] = {cz - h, cz - h, cz + h, cz + h};
    const float us[4] = {0, 1, 1, 0};
    const float vs[4] = {0, 0, 1, 1};
    void* v = nullptr;
    void* ix = nullptr;
    mesh->Lock(&v, &ix);
    for (int i = 0; i < 4; ++i) {
      VKVEC3* p = nullptr;
      VKVEC3* n = nullptr;
      uint32_t* c = nullptr;
      float* uv = nullptr;
      EXPECT_NE(mesh->GetVertex(i, &p, &n, &c, &uv), nullptr);
      if (p) *p = {xs[i], y, zs[i]};
      if (n) *n = {0.0f, 1.0f, 0.0f};
      if (uv) {
        uv[0] = us[i];
        uv[1] = vs[i];
      }
    }
    const int idx[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) mesh->SetIndex(i, idx[i]);
    mesh->Unlock();
    mesh->ComputeBound();
    mesh->texture = texture;
    return mesh;
  }

  // A model of the given meshes, added to the scene as if loaded from path.
  vkModel* AddModel(std::vector<vkMesh*> meshes, const char* path = "plane.vmd") {
    vkModel* m = new vkModel();
    for (vkMesh* mesh : meshes) EXPECT_TRUE(m->AddMesh(mesh));
    mgr->AddModel(m, path);
    return m;
  }

  // The scene camera looks straight down on the origin from the given height (screen up is −z).
  void LookDown(float height) {
    vkCamera* cam = mgr->activeCamera;
    ASSERT_NE(cam, nullptr);
    cam->eye = {0.0f, height, 0.0f};
    cam->target = {0.0f, 0.0f, 0.0f};
    cam->up = {0.0f, 0.0f, -1.0f};
    cam->LookAt();
    mgr->flags |= SCENE_GEOMETRY_DIRTY;
  }

  // The world point on the plane y = 0 seen at the centre of pixel (x, y), for a LookDown camera.
  VKVEC3 GroundAt(int x, int y) {
    VKVEC3 p;
    vkCamera* cam = mgr->activeCamera;
    cam->UnprojectFromScreen(p, (float)x + 0.5f, (float)y + 0.5f, cam->eye.y);
    return p;
  }

  gLightPoint* AddPointLight(VKVEC3 pos, VKVEC4 color, float radius) {
    gLightPoint* l = static_cast<gLightPoint*>(mgr->AddLight(GMGR_ADD_POINT_LIGHT));
    EXPECT_NE(l, nullptr);
    if (l) {
      l->position = pos;
      l->color = color;
      l->radius = radius;
    }
    return l;
  }
};

// Two runs of the same frames compared pixel for pixel, every frame, alpha included; a frame that
// differs names its first differing pixel, and both frames are written as PNG files (a as "got",
// b as "want") under the build tree's failed-frames/ folder.
inline void ExpectSameFrames(const std::vector<std::vector<uint32_t>>& a, const std::vector<std::vector<uint32_t>>& b,
                             size_t pixels, int width, const char* what, const char* labelA, const char* labelB) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t f = 0; f < a.size(); ++f) {
    ASSERT_EQ(a[f].size(), pixels);
    ASSERT_EQ(b[f].size(), pixels);
    const std::string name = std::string(what) + "-frame" + std::to_string(f);
    EXPECT_TRUE(testpix::SameFrame(a[f].data(), b[f].data(), width, (int)(pixels / width), 0, name))
        << what << ", frame " << f << " (got: " << labelA << ", want: " << labelB << ")";
  }
}

}  // namespace apptest
