// Meshes drawn through material passes on the Direct3D device: textures of the script loaded
// through the manager's cache (a missing one falls back to no texture with the cache's
// message), pass state (colour factor, blending of a second pass, alpha test) on the pixels,
// what a pass leaves behind, and a scrolling texture moving with the material clock.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../d3d9/dxrdev_fixture.h"
#include "material/vkShaderMgr.h"
#include "model/vkMesh.h"

using namespace dxtest;

namespace {

// An uncompressed 32-bit TGA, rows top first, pixels 0xAARRGGBB.
std::string WriteTGA(const std::string& name, int w, int h, const std::vector<uint32_t>& px) {
  std::string path = testenv::Dir() + "/" + name;
  uint8_t head[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, (uint8_t)w, (uint8_t)(w >> 8), (uint8_t)h, (uint8_t)(h >> 8), 32, 0x28};
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return path;
  fwrite(head, 1, sizeof head, f);
  for (uint32_t c : px) {
    uint8_t bgra[4] = {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16), (uint8_t)(c >> 24)};
    fwrite(bgra, 1, 4, f);
  }
  fclose(f);
  return path;
}

std::string WriteText(const std::string& name, const std::string& text) {
  std::string path = testenv::Dir() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (f) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  return path;
}

class MaterialPassTest : public DeviceTest {
 protected:
  vkShaderMgr* mgr = nullptr;
  std::string white, stripes, cutout;

  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(Open());
    vkSetCurrentDevice(dev);
    mgr = new vkShaderMgr;
    white = WriteTGA("white.tga", 2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF));
    // Four vertical stripes: red, green, blue, white.
    stripes = WriteTGA("stripes.tga", 4, 1, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    // Left half transparent, right half opaque yellow.
    cutout = WriteTGA("cutout.tga", 2, 1, {0x00FFFF00, 0xFFFFFF00});
  }
  void TearDown() override {
    delete mgr;  // releases the textures while the device exists
    vkSetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }

  // The first material of a script, prepared.
  vkShader* Material(const std::string& text) {
    static int n = 0;
    std::string path = WriteText("m" + std::to_string(n++) + ".shader", text);
    int before = mgr->materials.count;
    if (!mgr->LoadScript(path.c_str(), nullptr) || mgr->materials.count <= before) return nullptr;
    vkShader* m = mgr->materials.items[before];
    mgr->Prepare(m);
    return m;
  }

  // A quad covering the window in pixels (drawn under the 2D projection), texture coordinates
  // 0..1 from left to right.
  static vkMesh* Quad(bool hardware) {
    vkMesh* m = new vkMesh;
    EXPECT_TRUE(m->Create(0x2112, 4, 6, hardware));
    const float p[4][2] = {{0, 0}, {(float)W, 0}, {(float)W, (float)H}, {0, (float)H}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Counter-clockwise on screen: the front face, which the passes' default culling keeps.
    const int idx[6] = {0, 2, 1, 0, 3, 2};
    void *v = nullptr, *ix = nullptr;
    m->Lock(&v, &ix);
    EXPECT_NE(v, nullptr);
    if (v)
      for (int i = 0; i < 4; ++i) {
        const float vertex[8] = {p[i][0], p[i][1], 0.5f, 0, 0, 1, uv[i][0], uv[i][1]};
        memcpy((uint8_t*)v + i * m->current->stride, vertex, sizeof vertex);
      }
    for (int i = 0; i < 6; ++i) m->SetIndex(i, idx[i]);
    m->Unlock();
    return m;
  }

  std::vector<uint32_t> Draw(vkShader* material, bool hardware = false) {
    vkMesh* m = Quad(hardware);
    m->material = material;
    dev->SetClearColor(0xFF000000);
    EXPECT_TRUE(dev->BeginFrame());
    dev->Clear(VKCLEAR_TARGET | VKCLEAR_DEPTH);
    dev->SetOrtho((float)(W - 1), (float)(H - 1), 0, 1);
    dev->EnableLighting(false);
    m->Draw();
    std::vector<uint32_t> px = Finish();
    m->material = nullptr;
    delete m;
    return px;
  }
};

TEST_F(MaterialPassTest, PassStateShowsInThePixels) {
  struct Case {
    const char* what;
    std::string script;
    uint32_t left, right;  // pixels at a quarter and three quarters of the width
  } cases[] = {
      {"base map", "Shader m\n{\n{\nMap " + white + "\n}\n}\n", 0xFFFFFFFF, 0xFFFFFFFF},
      {"colour factor", "Shader m\n{\n{\nMap " + white + "\nRGBGen RGB RGB(0,255,0)\n}\n}\n", 0xFF00FF00, 0xFF00FF00},
      {"second pass multiplies",
       "Shader m\n{\n{\nMap " + white + "\n}\n{\nMap " + white + "\nBlend DstColor Zero\nRGBGen RGB RGB(255,0,0)\n}\n}\n",
       0xFFFF0000, 0xFFFF0000},
      {"alpha test", "Shader m\n{\n{\nMap " + cutout + "\nNearest on\nAlpha Greater 0.5\n}\n}\n", 0xFF000000, 0xFFFFFF00},
      {"blended over the first pass",
       "Shader m\n{\n{\nMap " + white + "\nRGBGen RGB RGB(0,0,255)\n}\n{\nMap " + cutout +
           "\nNearest on\nBlend SrcAlpha InvSrcAlpha\n}\n}\n",
       0xFF0000FF, 0xFFFFFF00},
  };
  for (const Case& c : cases) {
    for (bool hardware : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (hardware ? " (device level)" : " (memory level)"));
      vkShader* m = Material(c.script);
      ASSERT_NE(m, nullptr);
      std::vector<uint32_t> px = Draw(m, hardware);
      EXPECT_TRUE(Near(At(px, W / 4, H / 2), c.left));
      EXPECT_TRUE(Near(At(px, 3 * W / 4, H / 2), c.right));
    }
  }
}

// What a pass changed is taken back at its end; a pass that sets the depth function leaves
// depth writes alone.
TEST_F(MaterialPassTest, EndPassRestoresTheStateItChanged) {
  vkShader* m = Material("Shader m\n{\n{\nMap " + stripes +
                         "\nBlend SrcAlpha One\nAlpha Greater 0.1\nTexAddress Clamp\nNearest true\n"
                         "tcMod Scroll 0.5 0\nPolyMode Line\nRGBGen RGB RGB(1,2,3)\nLightMap " + white + "\n}\n}\n");
  ASSERT_NE(m, nullptr);
  vkShaderPass* p = m->passes.items[0];
  IDirect3DDevice9* d = dev->device;
  auto rs = [&](D3DRENDERSTATETYPE s) {
    DWORD v = 0;
    d->GetRenderState(s, &v);
    return v;
  };
  auto ss = [&](DWORD st, D3DSAMPLERSTATETYPE s) {
    DWORD v = 0;
    d->GetSamplerState(st, s, &v);
    return v;
  };
  auto ts = [&](DWORD st, D3DTEXTURESTAGESTATETYPE s) {
    DWORD v = 0;
    d->GetTextureStageState(st, s, &v);
    return v;
  };
  dev->BeginPass(m, p);
  EXPECT_EQ(rs(D3DRS_ALPHABLENDENABLE), (DWORD)TRUE);
  EXPECT_EQ(rs(D3DRS_ZWRITEENABLE), (DWORD)FALSE);
  EXPECT_EQ(rs(D3DRS_FILLMODE), (DWORD)D3DFILL_WIREFRAME);
  EXPECT_EQ(ss(0, D3DSAMP_ADDRESSU), (DWORD)D3DTADDRESS_CLAMP);
  EXPECT_EQ(ss(0, D3DSAMP_MAGFILTER), (DWORD)D3DTEXF_POINT);
  EXPECT_EQ(ts(0, D3DTSS_TEXTURETRANSFORMFLAGS), (DWORD)D3DTTFF_COUNT2);
  EXPECT_EQ(ts(0, D3DTSS_COLORARG2), (DWORD)D3DTA_TFACTOR);
  EXPECT_EQ(ts(1, D3DTSS_COLOROP), (DWORD)D3DTOP_MODULATE);
  dev->EndPass(p);
  EXPECT_EQ(rs(D3DRS_ALPHABLENDENABLE), (DWORD)FALSE);
  EXPECT_EQ(rs(D3DRS_ALPHATESTENABLE), (DWORD)FALSE);
  EXPECT_EQ(rs(D3DRS_ZWRITEENABLE), (DWORD)TRUE);
  EXPECT_EQ(rs(D3DRS_FILLMODE), (DWORD)D3DFILL_SOLID);
  EXPECT_EQ(ss(0, D3DSAMP_ADDRESSU), (DWORD)D3DTADDRESS_WRAP);
  EXPECT_EQ(ss(0, D3DSAMP_MAGFILTER), (DWORD)D3DTEXF_LINEAR);
  EXPECT_EQ(ts(0, D3DTSS_TEXTURETRANSFORMFLAGS), (DWORD)D3DTTFF_DISABLE);
  EXPECT_EQ(ts(0, D3DTSS_COLORARG2), (DWORD)D3DTA_DIFFUSE);
  EXPECT_EQ(ts(1, D3DTSS_COLOROP), (DWORD)D3DTOP_DISABLE);

  vkShader* depth = Material("Shader d\n{\n{\nDepth Less\nDepthWrite false\nDepth Less\n}\n}\n");
  ASSERT_NE(depth, nullptr);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  dev->BeginPass(depth, depth->passes.items[0]);
  EXPECT_EQ(rs(D3DRS_ZWRITEENABLE), (DWORD)FALSE);
  EXPECT_EQ(rs(D3DRS_ZFUNC), (DWORD)D3DCMP_LESS);
  dev->EndPass(depth->passes.items[0]);
  EXPECT_EQ(rs(D3DRS_ZWRITEENABLE), (DWORD)FALSE);
  EXPECT_EQ(rs(D3DRS_ZFUNC), (DWORD)D3DCMP_LESSEQUAL);
}

// A texture the script names that does not exist: the cache's two messages, handle 0, the other
// textures of the material still load, and the pass draws without it (as untextured white).
TEST_F(MaterialPassTest, MissingTextureFallsBackToNoTexture) {
  std::string missing = testenv::Dir() + "/missing.tga";
  vkShader* m = Material("Shader m\n{\n{\nMap " + missing + "\nLightMap " + white + "\n}\n}\n");
  ASSERT_NE(m, nullptr);
  vkShaderPass* p = m->passes.items[0];
  EXPECT_TRUE(Logged("File not Found:" + missing, VKLOG_ERROR));
  EXPECT_TRUE(Logged(missing + " 圖片檔載入失敗", VKLOG_ERROR));
  EXPECT_EQ(p->baseMap->handle, 0);
  EXPECT_EQ(p->baseHandle, 0);
  EXPECT_GT(p->lightMap->handle, 0);
  std::vector<uint32_t> px = Draw(m);
  EXPECT_TRUE(Near(At(px, W / 2, H / 2), 0xFFFFFFFF));
  // Not cached: a second material asks again and reports again.
  Lines().clear();
  Material("Shader n\n{\n{\nMap " + missing + "\n}\n}\n");
  EXPECT_TRUE(Logged(missing + " 圖片檔載入失敗", VKLOG_ERROR));
}

// A texture scrolling a quarter of its width per second: the picture changes with the clock and
// comes back one period (4 s) later, on memory and device levels alike.
TEST_F(MaterialPassTest, ScrollingTextureMovesWithTheClock) {
  vkShader* m = Material("Shader m\n{\n{\nMap " + stripes + "\nNearest true\ntcMod Scroll 0.25 0\n}\n}\n");
  ASSERT_NE(m, nullptr);
  for (bool hardware : {false, true}) {
    SCOPED_TRACE(hardware ? "device level" : "memory level");
    mgr->SetTime(0.5f);
    std::vector<uint32_t> a = Draw(m, hardware);
    mgr->SetTime(1.5f);
    std::vector<uint32_t> b = Draw(m, hardware);
    mgr->SetTime(4.5f);
    std::vector<uint32_t> c = Draw(m, hardware);
    EXPECT_NE(a, b);
    EXPECT_EQ(a, c);
    // At 1.5 s the coordinates have moved 3/8 of the texture: the leftmost eighth of the quad
    // (u 0..0.125 → 0.375..0.5) shows the second stripe, green.
    EXPECT_TRUE(Near(At(b, W / 32, H / 2), 0xFF00FF00));
    EXPECT_TRUE(Near(At(a, W / 32, H / 2), 0xFFFF0000));
  }
}

}  // namespace

// A pass that names an effect file draws through the effect (here a pixel shader giving one
// colour over the fixed-function vertices), on memory and device levels alike; a pass whose effect
// does not compile keeps no effect and draws with its own state.
TEST_F(MaterialPassTest, PassesWithAnEffectDrawThroughIt) {
  const std::string fx = WriteText("orange.fx",
                                   "float4 PS() : COLOR { return float4(1.0, 0.5, 0.0, 1.0); }\n"
                                   "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n");
  const std::string broken = WriteText("broken.fx", "technique T { pass P { PixelShader = compile ps_2_0 Missing(); } }\n");
  for (bool hardware : {false, true}) {
    SCOPED_TRACE(hardware ? "device level" : "memory level");
    vkShader* m = Material("Shader m\n{\n{\nMap " + white + "\nFXFile " + fx + "\n}\n}\n");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->passes.count, 1);
    EXPECT_GT(m->passes.items[0]->effectId, 0);
    std::vector<uint32_t> px = Draw(m, hardware);
    EXPECT_TRUE(Near(At(px, W / 4, H / 2), 0xFFFF8000)) << std::hex << At(px, W / 4, H / 2);
    EXPECT_TRUE(Near(At(px, 3 * W / 4, H / 2), 0xFFFF8000));

    vkShader* plain = Material("Shader n\n{\n{\nMap " + white + "\nRGBGen RGB RGB(0,255,0)\nFXFile " + broken + "\n}\n}\n");
    ASSERT_NE(plain, nullptr);
    EXPECT_LT(plain->passes.items[0]->effectId, 1);
    px = Draw(plain, hardware);
    EXPECT_TRUE(Near(At(px, W / 2, H / 2), 0xFF00FF00)) << std::hex << At(px, W / 2, H / 2);
  }
}
