// The lights of a scene. gLightBase is the abstract light the scene manager drives: it owns one
// view-sized render target that its screen-space pass draws into, knows its icon rectangle in
// the view, saves and loads its block of the scene file, and exposes its properties as texts to
// the property grid. gLightPoint is the one kind there is: a point light shining equally in all
// directions that fades quadratically to nothing at its radius.
#pragma once
#include <cstdint>
#include <cstdio>

#include "core/vkMath.h"
#include "core/vkStr.h"

class gMgr;
class vkReader;

// Light flags.
#define LIGHT_CHANGED 0x01       // the light pass must be redrawn
#define LIGHT_ICON_VISIBLE 0x02  // the icon rectangle is valid this frame

// Light type codes.
#define GLIGHT_POINT 6

// Row kinds of the property grid used by the lights.
#define GPROP_TEXT 0
#define GPROP_NUMBER 10
#define GPROP_READONLY 30
#define GPROP_POSITION 34
#define GPROP_COLOR4 40

class gLightBase {
 public:
  uint32_t flags = 0;  // LIGHT_*
  int32_t type = 0;
  VKSTR name;
  gMgr* owner = nullptr;
  int32_t target = 0;                      // the light's render target, 0 while there is none
  float iconRect[4] = {0, 0, 0, 0};        // left, top, right, bottom in view pixels

  explicit gLightBase(gMgr* mgr) : owner(mgr) {}
  gLightBase(const gLightBase&) = delete;
  gLightBase& operator=(const gLightBase&) = delete;

  virtual ~gLightBase();
  // A view-sized 2D render target of the default colour format. A light that already holds one
  // keeps it, so asking twice (a light made while a scene file is read, then the targets pass)
  // never leaks a target.
  virtual void CreateTargets();
  // Releases the target through the device; the handle becomes 0.
  virtual void ReleaseTargets();
  virtual void BeginPass() {}
  virtual void EndPass() {}
  virtual void DrawHelper() {}
  virtual void Save(FILE* file) {}
  virtual void Load(vkReader* reader) {}
  virtual const char** GetPropertyNames(int* count);
  virtual const char** GetPropertyLabels(int* count);
  // The row's text (empty for an unknown row) and its grid kind.
  virtual VKSTR GetPropertyText(int index, int* kind);
  virtual void SetPropertyText(int index, const char* text) {}
};

class gLightPoint : public gLightBase {
 public:
  VKVEC3 position = {0.0f, 0.0f, 0.0f};
  VKVEC4 color = {1.0f, 1.0f, 1.0f, 1.0f};
  float radius = 100.0f;

  explicit gLightPoint(gMgr* mgr) : gLightBase(mgr) { type = GLIGHT_POINT; }

  // Binds the owner's point-light shader with this light's parameters and clears the light's
  // target (colour) as render target 0, within the rectangle the owner sets, if any.
  void BeginPass() override;
  // Back buffer as target 0, no light shader.
  void EndPass() override;
  // The axis cross at the position, the range sphere when selected, and the icon rectangle
  // projected with the edit camera.
  void DrawHelper() override;
  // The "PointLight" block of the scene file.
  void Save(FILE* file) override;
  // Reads "Pos", "Color" and "Radius" lines up to "}" or the end of the text.
  void Load(vkReader* reader) override;
  const char** GetPropertyNames(int* count) override;
  const char** GetPropertyLabels(int* count) override;
  VKSTR GetPropertyText(int index, int* kind) override;
  void SetPropertyText(int index, const char* text) override;
};
