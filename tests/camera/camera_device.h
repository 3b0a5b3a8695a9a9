// A small recording device for the camera, edit-camera and overlay tests: every call the tests
// care about is kept as a record with its name, its numbers, its points and the quad colour in
// effect, so the tests can check geometry rather than text. The base class's own matrix and quad
// state run unchanged; everything else a back end would do is a no-op.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "render/vkRDevBase.h"

namespace camtest {

// Keeps selected device calls in the order they arrive. Rec appends a record stamped with the
// current quad colour, and an override may then add points or text through the reference it
// returns. Only, Find and Names read the list back for the tests. The matrix and quad colour
// setters also forward to the base class, so its state stays readable beside the records.
// Constructing the device makes it the current one, so it has to exist before code that draws
// through the current device runs.
struct Call {
  std::string name;
  // Integers and switches are stored as floats too, so an enabled state reads back as 1. The list
  // is empty for calls recorded by name alone, such as SetWorld.
  std::vector<float> args;
  std::vector<VKVEC3> points;  // DrawLineStrip
  uint32_t color = 0;          // the quad colour when the call was made
  std::string text;            // PrintText
};

class CameraDevice : public vkRDevBase {
 public:
  // Nothing here empties the list, so a test clears it just before the part it checks; indices
  // from Find then count from that point.
  std::vector<Call> calls;

  CameraDevice() { vkSetCurrentDevice(this); }
  ~CameraDevice() override = default;

  // The returned reference points into the vector and is good only until the next Rec, which may
  // move the storage. Overrides therefore fill in the extra fields at once and don't keep it.
  Call& Rec(const char* name, std::vector<float> args = {}) {
    Call c;
    c.name = name;
    c.args = std::move(args);
    // One entry stands for the whole quad: corners with different colours are recorded by quad[0]
    // alone.
    c.color = quad[0].color;
    calls.push_back(c);
    return calls.back();
  }
  // The result holds copies in call order, so it stays valid after calls is cleared or grows.
  std::vector<Call> Only(const char* name) const {
    std::vector<Call> r;
    for (const Call& c : calls)
      if (c.name == name) r.push_back(c);
    return r;
  }
  // Index of the first call of that name at or after from, -1 when none.
  int Find(const char* name, int from = 0) const {
    // A start at or past the end falls straight through to -1. A negative start is not caught and
    // would index before the vector, so from must be 0 or more.
    for (int i = from; i < (int)calls.size(); ++i)
      if (calls[i].name == name) return i;
    return -1;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> r;
    for (const Call& c : calls) r.push_back(c.name);
    return r;
  }

  // ---- recorded ----
  void SetProjection(const VKMATRIX& m) override {
    // All sixteen floats are kept as passed, which lets a test compare them exactly with a matrix
    // it builds itself.
    Rec("SetProjection", std::vector<float>(m.m, m.m + 16));
    vkRDevBase::SetProjection(m);
  }
  void SetView(const VKMATRIX& m) override {
    Rec("SetView", std::vector<float>(m.m, m.m + 16));
    vkRDevBase::SetView(m);
  }
  void SetWorld(const VKMATRIX& m) override {
    // The matrix is not put in the record; a test that needs it reads the base class's world after
    // the call.
    Rec("SetWorld");
    vkRDevBase::SetWorld(m);
  }
  void SetQuadColors(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override {
    // The base runs first here, the reverse of the matrix setters, because Rec reads
    // quad[0].color; swapped, the record would carry the previous colour. The recorded name has no
    // final s, so lookups must ask for "SetQuadColor".
    vkRDevBase::SetQuadColors(a, b, c, d);
    Rec("SetQuadColor");  // the new colour is the call's colour
  }
  void PrintText(int font, float x, float y, const char* text) override {
    Call& c = Rec("PrintText", {(float)font, x, y});
    // A null pointer becomes an empty string, since assigning null to std::string is undefined.
    c.text = text ? text : "";
  }
  void SetTexture(int t, int s) override { Rec("SetTexture", {(float)t, (float)s}); }
  void SetTextureFilter(int f, int s) override { Rec("SetTextureFilter", {(float)f, (float)s}); }
  void DrawRect(const float* r) override { Rec("DrawRect", {r[0], r[1], r[2], r[3]}); }
  void DrawLineStrip(const void* points, int n, int stride, float w) override {
    // The stride is recorded as passed, so 0 stays 0 in the record even though the loop below
    // replaces it.
    Call& c = Rec("DrawLineStrip", {(float)n, (float)stride, w});
    // A stride of 0 means tightly packed points: three 4-byte floats, 12 bytes apart.
    int step = stride ? stride : 12;
    for (int i = 0; i < n; ++i) {
      VKVEC3 p;
      // Only the leading position of each vertex is read, whatever follows it. With a stride of
      // 20, point 2 comes from byte 40. The offset is worked out in size_t so that a large strip
      // can't overflow int, and memcpy asks no alignment of the source.
      memcpy(&p, (const char*)points + (size_t)i * (size_t)step, sizeof p);
      c.points.push_back(p);
    }
  }
  void EnableBlend(bool on) override { Rec("EnableBlend", {(float)on}); }
  void SetBlend(int s, int d) override { Rec("SetBlend", {(float)s, (float)d}); }
  void SetCullMode(int m) override { Rec("SetCullMode", {(float)m}); }
  void EnableDepthTest(bool on) override { Rec("EnableDepthTest", {(float)on}); }
  void EnableLighting(bool on) override { Rec("EnableLighting", {(float)on}); }
  void EnableFog(bool on) override { Rec("EnableFog", {(float)on}); }

  // ---- not used by these tests ----
  bool Create(HWND) override { return true; }
  const char* GetDescription() override { return "camera test device"; }
  const char* GetName() override { return "TEST"; }
  vkFontBase* CreateTextFont(int, const char*, int) override { return nullptr; }
  void Clear(uint32_t) override {}
  void Resize(int, int) override {}
  bool BeginFrame() override { return true; }
  void EndFrame() override {}
  bool Present() override { return true; }
  void SetClearColor(uint32_t) override {}
  void SetViewport(int, int, int, int) override {}
  void SetRenderTarget(int, int, int) override {}
  void SetColorWriteMask(uint32_t) override {}
  void TexGenOff() override {}
  void TexGenSphereMap() override {}
  void TexGenCameraPosition() override {}
  void TexGenReflection() override {}
  void TexGenNormal() override {}
  void TexGenProjective(const VKMATRIX&) override {}
  int CreateEffect(const char*) override { return -1; }
  void ReleaseEffect(int) override {}
  void SetEffectValue(int, const char*, const void*, int) override {}
  void BindEffectSemantic(int, const char*, const char*) override {}
  void SetEffectTexture(int, const char*, int) override {}
  void PrepareMaterialEffects(vkShader*) override {}
  void UpdateEffectMatrices(vkShader*) override {}
  void EnableMaterials(bool) override {}
  void EndShadowVolume() override {}
  void BeginShadowVolume() override {}
  void DrawShadowVolume(vkShadowMesh*) override {}
  void DrawShadowOverlay() override {}
  // Textures made or loaded here share the number 0, so tests can't tell them apart by handle.
  int CreateTexture(const VKIMAGEDESC&) override { return 0; }
  int LoadTexture(const char*, int, uint32_t, const void*) override { return 0; }
  void ReleaseTexture(int) override {}
  void UpdateTexture(int, const void*, int, int, int, int) override {}
  void CopyTexture(int, int) override {}
  int CreateNormalCube(int) override { return 0; }
  int CreateRenderTarget(int, int, uint32_t, int, int) override { return 0; }
  void SetTextureAddress(int, int) override {}
  void SetBorderColor(uint32_t, int) override {}
  void SetAlphaOp(int, int, int, int) override {}
  void SetColorOp(int, int, int, int) override {}
  void DisableStage(int) override {}
  void SetTextureFactor(uint32_t) override {}
  void SetTexCoordIndex(int, int) override {}
  // Meshes, shaders and fonts come back null, so code under test must not use them without a check
  // while this device is current.
  vkMeshBase* CreateMesh(bool) override { return nullptr; }
  vkHWShader* CreateShader() override { return nullptr; }
  void DrawMeshMaterial(vkMesh*, vkShader*) override {}
  void DrawMeshImmediate(vkMeshBase*) override {}
  void DrawMesh(vkMesh*) override {}
  void DrawQuad(const VKVEC3&, const VKVEC3&, const VKVEC3&, const VKVEC3&, uint32_t) override {}
  void DrawQuadColors(const VKVEC3&, const VKVEC3&, const VKVEC3&, const VKVEC3&, uint32_t, uint32_t, uint32_t,
                      uint32_t) override {}
  void DrawRectMaterial(const float*, vkShader*) override {}
  void DrawTriangle(const VKVEC3&, const VKVEC3&, const VKVEC3&) override {}
  // These lines leave no record. A test that counts lines sees DrawLineStrip only.
  void DrawLines(const void*, int, int) override {}
  void DrawPolyline(const void*, int, int) override {}
  void DrawPoints(const void*, int, int, float) override {}
  void SetFillMode(int) override {}
  void EnableAlphaTest(bool) override {}
  void SetAlphaTest(int, int) override {}
  void EnableDepthWrite(bool) override {}
  void SetDepthFunc(int) override {}
  void SetDepthBias(float, float) override {}
  void EnableClipPlanes(bool) override {}
  void SetClipPlane(int, const float*) override {}
  void SetLightColors(int, const VKVEC4&, const VKVEC4&, const VKVEC3&) override {}
  void SetLight(int, const vkVLight&) override {}
  void SetLightDirection(int, const VKVEC3&) override {}
  void DisableLight(int) override {}
  void SetFog(const vkFog&) override {}
  void SetFogColor(uint32_t) override {}
  void SetMaterialColors(int, const float*, const float*, const float*, const float*, float) override {}
  void EnableSpecular(bool) override {}
  int CreateSwapChain(HWND) override { return 0; }
  void SetSwapChain(int) override {}
  void ReleaseSwapChain(int) override {}
  void SetVSync(bool) override {}
  uint32_t GetTextureMemory() override { return 0; }
};

}  // namespace camtest
