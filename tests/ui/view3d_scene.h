// What the 3D view's tests share: an engine root, a view hosted in a top-level widget with the
// scene manager wired to it as the main frame wires it, and a lit scene that can be checked pixel
// by pixel: a white square filling the view, seen from straight above, lit by one red point light
// whose range ends well inside the view (lit centre, black corners).
#pragma once

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <cstdint>
#include <cstring>
#include <string>

#include "CVK3dView.h"
#include "camera/vkEnviroEditUtil.h"
#include "core/vkIFace.h"
#include "core/vkInput.h"
#include "core/vkLog.h"
#include "d3d9/d3d9_test.h"
#include "gMgr.h"
#include "model/vkMesh.h"
#include "model/vkModel.h"
#include "model/vkModelFile.h"
#include "render/vkRDevBase.h"
#include "ui_fixture.h"

namespace view3dtest {

struct Counts {
  int resizes = 0, ticks = 0, draws = 0, moves = 0, destroys = 0;
  int lastW = -1, lastH = -1;
};

// The scene manager behind the view, reached through the callbacks with their user pointers.
inline void OnResize(void* user, CVK3dView* v, int w, int h) { static_cast<gMgr*>(user)->Resize(v, w, h); }
inline void OnTick(void* user, CVK3dView* v, float dt) { static_cast<gMgr*>(user)->Update(v, dt); }
inline void OnDraw(void* user, CVK3dView* v) { static_cast<gMgr*>(user)->Render(v); }

inline int Channel(QRgb c, int shift) { return (int)((c >> shift) & 0xFF); }

// A horizontal square facing up, centre (0, 0, 0), half size h, textured with `texture`.
inline vkMesh* Square(float h, long texture) {
  vkMesh* mesh = new vkMesh();
  EXPECT_TRUE(mesh->Create(VMD_FORMAT, 4, 6, true));
  const float xs[4] = {-h, h, h, -h};
  const float zs[4] = {-h, -h, h, h};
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
    if (p) *p = {xs[i], 0.0f, zs[i]};
    if (n) *n = {0.0f, 1.0f, 0.0f};
    if (uv) uv[0] = us[i], uv[1] = vs[i];
  }
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) mesh->SetIndex(i, idx[i]);
  mesh->Unlock();
  mesh->ComputeBound();
  mesh->texture = texture;
  return mesh;
}

inline int WhiteTexture(vkRDevBase* dev) {
  const uint32_t px[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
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

class ViewTest : public uitest::UiTest {
 protected:
  vkIFace* root = nullptr;
  QWidget* host = nullptr;
  CVK3dView* view = nullptr;
  gMgr* mgr = nullptr;

  void SetUp() override {
    d3dtest::ResetAll();
    vkInputReset();
    memset(&vkEditInput, 0, sizeof vkEditInput);
    root = new vkIFace();
    host = new QWidget();
    host->setWindowTitle("Brivane");
    view = new CVK3dView();
  }

  void TearDown() override {
    if (mgr && view->GetDevice()) {
      vkSetCurrentDevice(view->GetDevice());
      mgr->Shutdown();
    }
    delete view;  // destroys the device before the scene manager and the root go
    delete mgr;
    delete host;
    delete root;
    vkLogSink = nullptr;
    vkInputReset();
    memset(&vkEditInput, 0, sizeof vkEditInput);
    d3dtest::ResetAll();
  }

  // Creates the view in the host as the main frame does: Create, the scene's callbacks, Init,
  // then the layout gives the view its size.
  void CreateWithScene(int w, int h, QWidget* beside = nullptr) {
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (beside) layout->addWidget(beside);
    ASSERT_TRUE(view->Create(host));
    layout->addWidget(view);
    mgr = new gMgr();
    view->SetResizeCallback(mgr, OnResize);
    view->SetTickCallback(mgr, OnTick);
    view->SetDrawCallback(mgr, OnDraw);
    ASSERT_NE(view->GetDevice(), nullptr);
    mgr->Init();
    view->setFixedSize(w, h);
    host->adjustSize();
    host->show();
    uitest::Pump();
  }

  // The lit square of the header comment, seen by the scene's camera from 10 units above.
  void BuildLitScene() {
    vkSetCurrentDevice(view->GetDevice());
    vkModel* m = new vkModel();
    EXPECT_TRUE(m->AddMesh(Square(10.0f, WhiteTexture(view->GetDevice()))));
    mgr->AddModel(m, "square.vmd");
    vkCamera* cam = mgr->activeCamera;
    ASSERT_NE(cam, nullptr);
    cam->eye = {0.0f, 10.0f, 0.0f};
    cam->target = {0.0f, 0.0f, 0.0f};
    cam->up = {0.0f, 0.0f, -1.0f};
    cam->LookAt();
    auto* light = static_cast<gLightPoint*>(mgr->AddLight(GMGR_ADD_POINT_LIGHT));
    ASSERT_NE(light, nullptr);
    light->position = {0.0f, 2.0f, 0.0f};
    light->color = {1.0f, 0.0f, 0.0f, 1.0f};
    light->radius = 3.0f;
    mgr->flags |= SCENE_GEOMETRY_DIRTY;
  }

  // Lets the view's timer draw at least `frames` more frames (a few seconds at most).
  int RunFrames(int frames, int* counter) {
    const int until = *counter + frames;
    for (int i = 0; i < 500 && *counter < until; ++i) uitest::Pump(5);
    return *counter;
  }
};

// Counts draws through the draw callback while still drawing the scene.
struct DrawCounter {
  gMgr* mgr;
  int draws = 0;
  static void Draw(void* user, CVK3dView* v) {
    auto* self = static_cast<DrawCounter*>(user);
    ++self->draws;
    self->mgr->Render(v);
  }
};

inline std::string ShotPath(const char* name) {
  std::string dir = std::string(BRIVANE_BIN_DIR) + "/../ui-shots";
  QDir().mkpath(QString::fromStdString(dir));
  return dir + "/" + name + ".png";
}

}  // namespace view3dtest
