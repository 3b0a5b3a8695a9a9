// Four floating-point render targets written in one draw by a pixel shader with four colour
// outputs, read back exactly.
#include "shader_fixture.h"

namespace {

class MRT : public shaderfix::ShaderDevice {};

// One constant feeds four different formulas, one per colour output, so a target that is missing,
// swapped or has its channels reordered differs from its expected row.
TEST_F(MRT, FourFloatTargetsInOneDraw) {
  D3DCAPS9 caps;
  ASSERT_EQ(dev->GetDeviceCaps(&caps), D3D_OK);
  ASSERT_GE(caps.NumSimultaneousRTs, 4u);
  const char* src = R"(
float4 base;
struct O { float4 c0 : COLOR0; float4 c1 : COLOR1; float4 c2 : COLOR2; float4 c3 : COLOR3; };
O PS(float4 c : COLOR0) {
  O o;
  o.c0 = base;
  o.c1 = base.wzyx;
  o.c2 = base * 2.0;
  o.c3 = float4(base.x + 1.0, -base.y, 0.125, 7.0);
  return o;
}
)";
  ID3DXConstantTable* table = nullptr;
  IDirect3DPixelShader9* ps = MakePS(src, "PS", &table);
  ASSERT_TRUE(ps && table);
  IDirect3DTexture9* tex[4] = {};
  IDirect3DSurface9* surf[4] = {};
  for (int i = 0; i < 4; ++i) {
    // Float targets keep negative values and values above 1 unclamped, which the exact comparison
    // relies on.
    ASSERT_EQ(dev->CreateTexture(W, H, 1, D3DUSAGE_RENDERTARGET, (D3DFORMAT)116, D3DPOOL_DEFAULT, &tex[i], nullptr),
              D3D_OK);
    ASSERT_EQ(tex[i]->GetSurfaceLevel(0, &surf[i]), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(i, surf[i]), D3D_OK);
  }
  // The components differ and are exact in binary, as are the results: base.wzyx gives 0.5, 1000,
  // -3.5, 0.25, and doubling gives 0.5, -7, 2000, 1.
  const D3DXVECTOR4 base = {0.25f, -3.5f, 1000.f, 0.5f};
  ASSERT_EQ(table->SetVector(dev, "base", &base), D3D_OK);
  ASSERT_EQ(dev->SetPixelShader(ps), D3D_OK);
  // Clear covers every bound target, and no expected value is 0, so a pixel the draw misses fails.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0);
  dev->BeginScene();
  Rect(0, 0, W, H, 0xFFFFFFFF);
  dev->EndScene();
  dev->SetPixelShader(nullptr);
  IDirect3DSurface9* bb = nullptr;
  dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  // Slot 0 cannot be set to null, so it gets the back buffer back; slots 1 to 3 are simply
  // unbound.
  dev->SetRenderTarget(0, bb);
  for (int i = 1; i < 4; ++i) dev->SetRenderTarget(i, nullptr);
  bb->Release();

  // A32B32G32R32F holds red, green, blue, alpha as four floats.
  const float want[4][4] = {{0.25f, -3.5f, 1000.f, 0.5f},
                            {0.5f, 1000.f, -3.5f, 0.25f},
                            {0.5f, -7.f, 2000.f, 1.f},
                            {1.25f, 3.5f, 0.125f, 7.f}};
  for (int i = 0; i < 4; ++i) {
    IDirect3DSurface9* sys = nullptr;
    // Default-pool targets cannot be locked directly, and GetRenderTargetData needs a
    // system-memory surface of the same size and format.
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(W, H, (D3DFORMAT)116, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    ASSERT_EQ(dev->GetRenderTargetData(surf[i], sys), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(sys->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y : {0, H / 2, H - 1})
      for (int x : {0, W / 3, W - 1}) {
        // Pitch counts bytes, so the row is found before the cast; each pixel is then four floats.
        const float* p = (const float*)((const uint8_t*)lr.pBits + (size_t)y * lr.Pitch) + 4 * x;
        for (int c = 0; c < 4; ++c) EXPECT_EQ(p[c], want[i][c]) << "target " << i << " at " << x << "," << y << " c" << c;
      }
    sys->UnlockRect();
    sys->Release();
    surf[i]->Release();
    tex[i]->Release();
  }
  table->Release();
  ps->Release();
}

}  // namespace
