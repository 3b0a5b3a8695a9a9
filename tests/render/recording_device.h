// Test doubles of the render device layer: a device that records every back-end call it gets as
// one line of text (name and arguments), a mesh and a font that record into the same log. The
// base class's own work (matrices, quad, queues, fonts) runs unchanged; only the operations a
// back end implements are recorded.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "material/vkShader.h"
#include "model/vkMesh.h"
#include "render/vkFontBase.h"
#include "render/vkRDevBase.h"

namespace rectest {

// Turns the calls made on a render device into lines of text that a test can compare. Most
// overrides pass a format string to Rec, which has Format build the line and appends it to the
// device's CallLog; Only then picks lines by their start. Meshes, and the fonts the device
// creates, hold a pointer to a log instead of owning one, so their lines fall in true order among
// the device's own, and the log has to outlive them. Overrides with state in the base class also
// forward to it or fill its quad, while those that create textures, targets or swap chains hand
// out running numbers.
typedef std::vector<std::string> CallLog;

// Consumes ap, so the caller may not read it again and still has to call va_end itself. A line
// longer than 511 characters is cut there, because vsnprintf keeps the last byte for the
// terminator.
inline std::string Format(const char* fmt, va_list ap) {
  char buf[512];
  vsnprintf(buf, sizeof buf, fmt, ap);
  return buf;
}

// Gives the 16 elements in storage order with no spaces, so identity reads
// "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1". %g keeps six significant digits: 0.1234567 becomes 0.123457,
// and matrices that differ only beyond that give the same text.
inline std::string MatrixText(const VKMATRIX& m) {
  std::string s;
  // Holds one element at a time. The longest finite float is like "-1.17549e-38", 12 characters,
  // plus a comma and the terminator.
  char buf[32];
  for (int i = 0; i < 16; ++i) {
    snprintf(buf, sizeof buf, i ? ",%g" : "%g", m.m[i]);
    s += buf;
  }
  return s;
}

// A mesh that records its own Draw as "Draw <name>".
class RecordingMesh : public vkMesh {
 public:
  std::string name;
  // Not owned, and Draw uses it without a null test, so it must point to a live log whenever the
  // mesh is drawn.
  CallLog* log;
  RecordingMesh(const char* n, CallLog* l) : name(n), log(l) {}
  void Release() override {}
  void SetLOD(int) override {}
  void AddLevel(vkMeshBase*) override {}
  bool Create(uint32_t, int, int, bool) override { return false; }
  void ConvertFormat(uint32_t) override {}
  // Hands out no memory: each output that was asked for becomes null, and a caller may pass null
  // for one it doesn't want.
  void Lock(void** v, void** i) override {
    if (v) *v = nullptr;
    if (i) *i = nullptr;
  }
  void Unlock() override {}
  int GetIndex(int) override { return 0; }
  void SetIndex(int, int) override {}
  // Returns null and leaves all the output arguments as they were, so a caller must not read them
  // afterwards.
  void* GetVertex(int, VKVEC3**, VKVEC3**, uint32_t**, float**) override { return nullptr; }
  void Draw() override { log->push_back("Draw " + name); }
};

// A font that records Print and counts its destructions.
class RecordingFont : public vkFontBase {
 public:
  std::string name;
  CallLog* log;
  // Counter owned by the test, or null for no counting. It must outlive the font, since the
  // destructor writes to it.
  int* destroyed;
  RecordingFont(const char* n, CallLog* l, int* d) : name(n), log(l), destroyed(d) {}
  ~RecordingFont() override {
    if (destroyed) ++*destroyed;
  }
  void Release() override {}
  // Goes through the virtual Create with size 12 and flags 1, so it succeeds whatever the face,
  // null included.
  bool CreateDefault(const char* face) override { return Create(face, 12, 1); }
  bool Create(const char*, int, int) override { return true; }
  void DrawGlyph(float, float, unsigned) override {}
  int MakeGlyph(unsigned) override { return 0; }
  // Takes exactly length characters, so text needs no terminator but length must not be negative:
  // the cast would turn -1 into a huge size. A font "Arial" printing "Hello" at 10, 20.5 logs
  // "Print Arial 10 20.5 Hello 5".
  void Print(float x, float y, const char* text, int length) override {
    // Limits only the part before the text. The text itself is joined as a std::string and is not
    // cut.
    char buf[64];
    snprintf(buf, sizeof buf, "Print %s %g %g ", name.c_str(), x, y);
    log->push_back(buf + std::string(text, (size_t)length) + " " + std::to_string(length));
  }
  // Reports glyph 0 with zero advance and line height, so widths summed from it come out as 0.
  // Either output may be null.
  int GetGlyph(unsigned, float* advance, float* lineHeight) override {
    if (advance) *advance = 0;
    if (lineHeight) *lineHeight = 0;
    return 0;
  }
  void ConvertGlyph(uint16_t*, const uint8_t*, int, int) override {}
  void Glow(uint16_t*, int, int) override {}
  void Preload(const char*) override {}
};

// A material whose name is what the log shows.
class TestMaterial : public vkShader {
 public:
  // Both fields are inherited, so they are assigned in the body; a member initialiser list can't
  // name them.
  TestMaterial(const char* n, uint32_t f) {
    name = n;
    flags = f;
  }
};

// The pointer leads into the material's own name, so it holds only while that name is unchanged.
// Rec copies the text before it returns, which is why the result can go straight into a call.
inline const char* NameOf(vkShader* m) { return m ? m->name.c_str() : "-"; }
// The cast is unchecked: any mesh given to this device's DrawMesh or DrawMeshMaterial must be a
// RecordingMesh or null, which shows as "-".
inline const char* NameOf(vkMesh* m) { return m ? static_cast<RecordingMesh*>(m)->name.c_str() : "-"; }

class RecordingDevice : public vkRDevBase {
 public:
  // Grows until a test clears it. Fonts from CreateTextFont keep its address, so they must not
  // print after the device is gone.
  CallLog calls;
  // Shared by textures, normal cubes, render targets and swap chains, so no two of them get the
  // same number. On a new device LoadTexture returns 1 and a following CreateRenderTarget returns
  // 2; releasing one doesn't free its number.
  int nextId = 1;
  // Set to count this device's destruction after it is gone.
  int* destroyed = nullptr;

  // Runs before the base destructor. Virtual calls made from there no longer reach this class, so
  // they leave no line in the log.
  ~RecordingDevice() override {
    if (destroyed) ++*destroyed;
  }

  // The attribute lets the compiler check arguments against the format. It counts the hidden this
  // as 1, so fmt is 2 and the variable arguments start at 3.
  void Rec(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    calls.push_back(Format(fmt, ap));
    va_end(ap);
  }
  // Calls whose text starts with prefix, in order.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> r;
    // Matches the bare start of the line: "SetTexture" also finds SetTextureFilter and
    // SetTextureFactor, while "SetTexture " with the space finds that call alone. An empty prefix
    // returns every line.
    for (const auto& c : calls)
      if (c.compare(0, prefix.size(), prefix) == 0) r.push_back(c);
    return r;
  }

  bool Create(HWND) override {
    Rec("Create");
    return true;
  }
  void Release() override {
    // Logged before the base does its work, so any recorded call the base makes meanwhile comes
    // after this line.
    Rec("Release");
    vkRDevBase::Release();
  }
  const char* GetDescription() override { return "recording device"; }
  const char* GetName() override { return "REC"; }

  vkFontBase* CreateTextFont(int size, const char* face, int flags) override {
    Rec("CreateTextFont %d %s %d", size, face ? face : "-", flags);
    // Writes to this device's log and has no destruction counter. A null face gives the font the
    // name "-", though Create below still gets the null.
    auto* f = new RecordingFont(face ? face : "-", &calls, nullptr);
    f->Create(face, size, flags);
    return f;
  }

  void Clear(uint32_t flags) override { Rec("Clear %u", flags); }
  void Resize(int w, int h) override { Rec("Resize %d %d", w, h); }
  bool BeginFrame() override {
    Rec("BeginFrame");
    return true;
  }
  void EndFrame() override { Rec("EndFrame"); }
  bool Present() override {
    Rec("Present");
    return true;
  }
  // Colours are padded to eight hex digits, so 0xFF reads 000000FF; masks and flags printed with
  // %X have no padding.
  void SetClearColor(uint32_t c) override { Rec("SetClearColor %08X", c); }
  void SetViewport(int x, int y, int w, int h) override { Rec("SetViewport %d %d %d %d", x, y, w, h); }
  void SetRenderTarget(int t, int s, int i) override { Rec("SetRenderTarget %d %d %d", t, s, i); }
  void SetColorWriteMask(uint32_t m) override { Rec("SetColorWriteMask %X", m); }

  // What a back end sends to its fixed-function transforms.
  void SetProjection(const VKMATRIX& m) override {
    Rec("SetProjection %s", MatrixText(m).c_str());
    // The base must still get the matrix, since it keeps the matrix state; the log is only a copy
    // in text. The view, world and texture matrix overrides follow the same pattern.
    vkRDevBase::SetProjection(m);
  }
  void SetView(const VKMATRIX& m) override {
    Rec("SetView %s", MatrixText(m).c_str());
    vkRDevBase::SetView(m);
  }
  void SetWorld(const VKMATRIX& m) override {
    Rec("SetWorld %s", MatrixText(m).c_str());
    vkRDevBase::SetWorld(m);
  }
  void ResetTextureMatrix(int stage) override {
    Rec("ResetTextureMatrix %d", stage);
    vkRDevBase::ResetTextureMatrix(stage);
  }
  void SetTextureMatrix(const VKMATRIX& m, int stage) override {
    Rec("SetTextureMatrix %d %s", stage, MatrixText(m).c_str());
    vkRDevBase::SetTextureMatrix(m, stage);
  }

  void TexGenOff() override { Rec("TexGenOff"); }
  void TexGenSphereMap() override { Rec("TexGenSphereMap"); }
  void TexGenCameraPosition() override { Rec("TexGenCameraPosition"); }
  void TexGenReflection() override { Rec("TexGenReflection"); }
  void TexGenNormal() override { Rec("TexGenNormal"); }
  // The matrix is not logged, so a test can tell that the call came but not with what.
  void TexGenProjective(const VKMATRIX&) override { Rec("TexGenProjective"); }

  int CreateEffect(const char* f) override {
    Rec("CreateEffect %s", f ? f : "-");
    // Takes no number from nextId, so creating effects doesn't shift the ids of later textures.
    return -1;
  }
  void ReleaseEffect(int e) override { Rec("ReleaseEffect %d", e); }
  // The value behind the pointer is never read; only its name and the two integers reach the log.
  // The name must not be null.
  void SetEffectValue(int e, const char* n, const void*, int b) override { Rec("SetEffectValue %d %s %d", e, n, b); }
  void BindEffectSemantic(int e, const char* n, const char* s) override { Rec("BindEffectSemantic %d %s %s", e, n, s); }
  void SetEffectTexture(int e, const char* n, int t) override { Rec("SetEffectTexture %d %s %d", e, n, t); }
  void PrepareMaterialEffects(vkShader* m) override { Rec("PrepareMaterialEffects %s", NameOf(m)); }
  void UpdateEffectMatrices(vkShader* m) override { Rec("UpdateEffectMatrices %s", NameOf(m)); }

  // A bool is promoted to int when passed through the variable arguments, so %d prints 0 or 1 here
  // and in the other switches.
  void EnableMaterials(bool on) override { Rec("EnableMaterials %d", on); }
  void EndShadowVolume() override { Rec("EndShadowVolume"); }
  void BeginShadowVolume() override { Rec("BeginShadowVolume"); }
  void DrawShadowVolume(vkShadowMesh*) override { Rec("DrawShadowVolume"); }
  void DrawShadowOverlay() override { Rec("DrawShadowOverlay"); }

  // Records just the size from the description; a test that cares about its other fields won't see
  // them in the log.
  int CreateTexture(const VKIMAGEDESC& d) override {
    Rec("CreateTexture %d %d", d.width, d.height);
    return nextId++;
  }
  int LoadTexture(const char* n, int size, uint32_t flags, const void*) override {
    Rec("LoadTexture %s %d %X", n ? n : "-", size, flags);
    return nextId++;
  }
  void ReleaseTexture(int t) override { Rec("ReleaseTexture %d", t); }
  void SetTexture(int t, int s) override { Rec("SetTexture %d %d", t, s); }
  // The pixel pointer is ignored, so a test may pass null.
  void UpdateTexture(int t, const void*, int bpp, int l, int f, int fmt) override {
    Rec("UpdateTexture %d %d %d %d %d", t, bpp, l, f, fmt);
  }
  void CopyTexture(int s, int d) override { Rec("CopyTexture %d %d", s, d); }
  int CreateNormalCube(int size) override {
    Rec("CreateNormalCube %d", size);
    return nextId++;
  }
  int CreateRenderTarget(int w, int h, uint32_t f, int d, int fmt) override {
    Rec("CreateRenderTarget %d %d %X %d %d", w, h, f, d, fmt);
    return nextId++;
  }

  void SetTextureFilter(int f, int s) override { Rec("SetTextureFilter %d %d", f, s); }
  void SetTextureAddress(int m, int s) override { Rec("SetTextureAddress %d %d", m, s); }
  void SetBorderColor(uint32_t c, int s) override { Rec("SetBorderColor %08X %d", c, s); }
  void SetAlphaOp(int s, int op, int a, int b) override { Rec("SetAlphaOp %d %d %d %d", s, op, a, b); }
  void SetColorOp(int s, int op, int a, int b) override { Rec("SetColorOp %d %d %d %d", s, op, a, b); }
  void DisableStage(int s) override { Rec("DisableStage %d", s); }
  void SetTextureFactor(uint32_t c) override { Rec("SetTextureFactor %08X", c); }
  void SetTexCoordIndex(int s, int i) override { Rec("SetTexCoordIndex %d %d", s, i); }

  vkMeshBase* CreateMesh(bool hw) override {
    Rec("CreateMesh %d", hw);
    // No mesh is ever made, so code that calls this under test has to cope with null.
    return nullptr;
  }
  vkHWShader* CreateShader() override {
    Rec("CreateShader");
    return nullptr;
  }

  void DrawMeshMaterial(vkMesh* mesh, vkShader* m) override { Rec("DrawMeshMaterial %s %s", NameOf(mesh), NameOf(m)); }
  void DrawMeshImmediate(vkMeshBase*) override { Rec("DrawMeshImmediate"); }
  void DrawMesh(vkMesh* mesh) override { Rec("DrawMesh %s", NameOf(mesh)); }
  void DrawQuad(const VKVEC3& a, const VKVEC3& b, const VKVEC3& c, const VKVEC3& d, uint32_t col) override {
    // The corners are not in the log line. They go into the base's quad along with the colour, and
    // that is where a test can check them.
    SetQuadPositions(a, b, c, d);
    SetQuadColor(col);
    Rec("DrawQuad %08X", col);
  }
  void DrawQuadColors(const VKVEC3& a, const VKVEC3& b, const VKVEC3& c, const VKVEC3& d, uint32_t c0, uint32_t c1,
                      uint32_t c2, uint32_t c3) override {
    SetQuadPositions(a, b, c, d);
    // The four colours are kept only in the quad; the log line carries just the name.
    SetQuadColors(c0, c1, c2, c3);
    Rec("DrawQuadColors");
  }
  void DrawRectMaterial(const float* r, vkShader* m) override {
    // Reads four floats without a null test and, unlike DrawRect, leaves the base's quad as it
    // was.
    Rec("DrawRectMaterial %g %g %g %g %s", r[0], r[1], r[2], r[3], NameOf(m));
  }
  void DrawRect(const float* r) override {
    SetQuadRect(r);
    Rec("DrawRect %g %g %g %g", r[0], r[1], r[2], r[3]);
  }
  void DrawTriangle(const VKVEC3&, const VKVEC3&, const VKVEC3&) override { Rec("DrawTriangle"); }
  // The vertices are never read, only their count, stride and the width, so the log can't show
  // which points were drawn.
  void DrawLineStrip(const void*, int n, int stride, float w) override { Rec("DrawLineStrip %d %d %g", n, stride, w); }
  void DrawLines(const void*, int n, int stride) override { Rec("DrawLines %d %d", n, stride); }
  void DrawPolyline(const void*, int n, int stride) override { Rec("DrawPolyline %d %d", n, stride); }
  void DrawPoints(const void*, int n, int stride, float size) override { Rec("DrawPoints %d %d %g", n, stride, size); }

  void SetFillMode(int m) override { Rec("SetFillMode %d", m); }
  void EnableAlphaTest(bool on) override { Rec("EnableAlphaTest %d", on); }
  void SetAlphaTest(int f, int r) override { Rec("SetAlphaTest %d %d", f, r); }
  void EnableBlend(bool on) override { Rec("EnableBlend %d", on); }
  void SetBlend(int s, int d) override { Rec("SetBlend %d %d", s, d); }
  void SetCullMode(int m) override { Rec("SetCullMode %d", m); }
  void EnableDepthTest(bool on) override { Rec("EnableDepthTest %d", on); }
  void EnableDepthWrite(bool on) override { Rec("EnableDepthWrite %d", on); }
  void SetDepthFunc(int f) override { Rec("SetDepthFunc %d", f); }
  void SetDepthBias(float b, float s) override { Rec("SetDepthBias %g %g", b, s); }
  void EnableClipPlanes(bool on) override { Rec("EnableClipPlanes %d", on); }
  void SetClipPlane(int i, const float* p) override {
    // A null plane means off and must be caught before its floats are read. Plane 1 with 0, 1, 0,
    // -2 logs "SetClipPlane 1 0 1 0 -2".
    if (p) Rec("SetClipPlane %d %g %g %g %g", i, p[0], p[1], p[2], p[3]);
    else Rec("SetClipPlane %d off", i);
  }
  void EnableLighting(bool on) override { Rec("EnableLighting %d", on); }
  void SetLightColors(int l, const VKVEC4&, const VKVEC4&, const VKVEC3&) override { Rec("SetLightColors %d", l); }
  void SetLight(int l, const vkVLight&) override { Rec("SetLight %d", l); }
  void SetLightDirection(int l, const VKVEC3&) override { Rec("SetLightDirection %d", l); }
  void DisableLight(int l) override { Rec("DisableLight %d", l); }
  void EnableFog(bool on) override { Rec("EnableFog %d", on); }
  void SetFog(const vkFog&) override { Rec("SetFog"); }
  void SetFogColor(uint32_t c) override { Rec("SetFogColor %08X", c); }
  void SetMaterialColors(int, const float* a, const float* d, const float* s, const float* e, float p) override {
    // All four pointers must lead to four floats each, as none is tested for null. The first
    // argument of the call is left out of the line.
    Rec("SetMaterialColors a=%g,%g,%g,%g d=%g,%g,%g,%g s=%g,%g,%g,%g e=%g,%g,%g,%g p=%g", a[0], a[1], a[2], a[3], d[0],
        d[1], d[2], d[3], s[0], s[1], s[2], s[3], e[0], e[1], e[2], e[3], p);
  }
  void EnableSpecular(bool on) override { Rec("EnableSpecular %d", on); }

  int CreateSwapChain(HWND) override {
    Rec("CreateSwapChain");
    return nextId++;
  }
  void SetSwapChain(int c) override { Rec("SetSwapChain %d", c); }
  void ReleaseSwapChain(int c) override { Rec("ReleaseSwapChain %d", c); }

  void SetVSync(bool on) override { Rec("SetVSync %d", on); }
  // A plain query: it returns a fixed 0 and adds no line, so asking doesn't disturb an expected
  // sequence of calls.
  uint32_t GetTextureMemory() override { return 0; }
};

}  // namespace rectest
