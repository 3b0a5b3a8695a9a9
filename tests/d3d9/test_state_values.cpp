// Values the Direct3D enumerations do not name, and indices past the device's state arrays. An
// unknown render or sampler state value draws exactly as one particular named value does, an
// unknown primitive or vertex type is refused at the draw, and an index past the arrays is refused,
// except for the four samplers after 256 that are accepted and have no effect.
#include <algorithm>
#include <functional>
#include <string>

#include "d3d_fixture.h"

namespace {

using d3dfix::kTVertexFVF;
using d3dfix::TVertex;

DWORD Bits(float f) {
  DWORD d;
  memcpy(&d, &f, 4);
  return d;
}

// Adds to the device fixture what a picture comparison needs: a frame that starts from known
// state, a textured rectangle and a texture with chosen texels in each level.
class D3DStateValues : public d3dfix::Device {
 protected:
  // A frame drawn from the device's initial state: Reset brings every state back to its default.
  std::vector<uint32_t> Frame(const std::function<void()>& draw) {
    // Reset takes a non-const pointer and may write to the structure, so it gets a copy and `pp`
    // stays as it was for the next frame.
    D3DPRESENT_PARAMETERS p = pp;
    EXPECT_EQ(dev->Reset(&p), D3D_OK);
    // The scenes count on these values: grey 0x40 per channel is the destination the blend cases
    // add to, depth 1 lets the first rectangle pass the default test, and stencil 0 differs from
    // the reference value 1.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF404040, 1.f, 0);
    dev->BeginScene();
    // Runs after the Reset, so a scene must set each state and texture it needs itself; nothing
    // carries over from an earlier frame.
    draw();
    dev->EndScene();
    return ReadBack();
  }
  // The rectangle of Rect with u running 0..u1 and v 0..1.
  void UvRect(float x0, float y0, float x1, float y1, float u1) {
    // The vertices are already transformed (w is 1), so x and y are pixels. They are white so that
    // the default modulation with the diffuse colour leaves the texels unchanged.
    TVertex v[4] = {{x0, y0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                    {x1, y0, 0.5f, 1, 0xFFFFFFFF, u1, 0},
                    {x0, y1, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                    {x1, y1, 0.5f, 1, 0xFFFFFFFF, u1, 1}};
    // A failed ASSERT here returns from this helper only; the calling scene goes on and its frame
    // is still read back.
    ASSERT_EQ(dev->SetFVF(kTVertexFVF), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex)), D3D_OK);
  }
  // A managed A8R8G8B8 texture whose level l is filled by texel(l, x, y).
  IDirect3DTexture9* Texture(UINT size, UINT levels, const std::function<uint32_t(UINT, UINT, UINT)>& texel) {
    // The caller owns the returned reference and must release it. The managed pool matters: Frame
    // calls Reset, which fails while default-pool textures exist, and managed ones keep their
    // contents across it.
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(dev->CreateTexture(size, size, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    if (!t) return nullptr;
    for (UINT l = 0; l < levels; ++l) {
      D3DLOCKED_RECT lr;
      EXPECT_EQ(t->LockRect(l, &lr, nullptr, 0), D3D_OK);
      // Each level halves the side but never drops below one texel: size 64 gives 64 for level 0
      // and 32 for level 1.
      const UINT n = std::max(1u, size >> l);
      // Rows are found through Pitch, which counts bytes and may exceed n * 4, hence the step
      // through a byte pointer before the cast to texels.
      for (UINT y = 0; y < n; ++y)
        for (UINT x = 0; x < n; ++x) ((uint32_t*)((uint8_t*)lr.pBits + y * lr.Pitch))[x] = texel(l, x, y);
      t->UnlockRect(l);
    }
    return t;
  }
};

// Each case draws a scene with one state set to a value; unknown values must give the picture of
// `same`, and `other` (a named value) a different one, so that the scene can tell them apart.
struct ValueCase {
  const char* name;
  // Receives the value under test and makes the whole drawing; it runs inside Frame, between
  // BeginScene and EndScene.
  std::function<void(DWORD)> scene;
  DWORD same, other;
  std::vector<DWORD> unknown;
};

// Draws each scene with `same` and `other` first, then with every unknown value, and compares
// those frames with the one from `same`.
TEST_F(D3DStateValues, UnknownStateValuesDrawAsTheirFallback) {
  // One level with a red left column and a blue right one, so repeating and clamping along u give
  // different pictures.
  IDirect3DTexture9* stripes = Texture(2, 1, [](UINT, UINT x, UINT) { return x == 0 ? 0xFFFF0000u : 0xFF0000FFu; });
  // Level 0 is all red and level 1 all blue, so a pixel's colour tells which levels were sampled
  // and in what proportion.
  IDirect3DTexture9* levels = Texture(64, 2, [](UINT l, UINT, UINT) { return l == 0 ? 0xFFFF0000u : 0xFF0000FFu; });
  ASSERT_TRUE(stripes && levels);
  const ValueCase cases[] = {
      {"cull mode",
       [&](DWORD v) {
         // The strip's second vertex lies below the first, not to its right, which winds it
         // counterclockwise on screen. D3DCULL_CCW therefore removes it and D3DCULL_NONE keeps it.
         dev->SetRenderState(D3DRS_CULLMODE, v);
         TVertex ccw[4] = {{8, 8, 0.5f, 1, 0xFFFF0000, 0, 0}, {8, 56, 0.5f, 1, 0xFFFF0000, 0, 0},
                           {56, 8, 0.5f, 1, 0xFFFF0000, 0, 0}, {56, 56, 0.5f, 1, 0xFFFF0000, 0, 0}};
         dev->SetFVF(kTVertexFVF);
         EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, ccw, sizeof(TVertex)), D3D_OK);
       },
       D3DCULL_NONE, D3DCULL_CCW, {0, 4, 0xFFFFFFFF}},
      {"depth function",
       [&](DWORD v) {
         // This rectangle is drawn before ZFUNC changes, so it always lays down depth 0.25. The
         // green one at 0.75 is farther away: LESS rejects it, ALWAYS draws it.
         Rect(0, 0, 64, 64, 0xFFFF0000, 0.25f);
         dev->SetRenderState(D3DRS_ZFUNC, v);
         Rect(16, 16, 48, 48, 0xFF00FF00, 0.75f);
       },
       D3DCMP_ALWAYS, D3DCMP_LESS, {0, 9, 0x100}},
      {"source blend factor",
       [&](DWORD v) {
         // With destination factor ONE, source factor ONE adds 0x806040 to the grey 0x404040 and
         // gives 0xC0A080, while ZERO leaves the grey. The alpha of 0x80 makes a factor based on
         // source alpha show up as well.
         dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
         dev->SetRenderState(D3DRS_SRCBLEND, v);
         dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
         Rect(8, 8, 56, 56, 0x80806040);
       },
       D3DBLEND_ONE, D3DBLEND_ZERO, {0, 16, 0xFFFFFFFF}},
      {"destination blend factor (the two 'both' factors included)",
       [&](DWORD v) {
         // Source factor ONE with destination ONE gives 0xC0A080; destination ZERO gives the plain
         // 0x806040. The two "both" factors have names but are meant for the source side, so as
         // destination factors they count as unknown.
         dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
         dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
         dev->SetRenderState(D3DRS_DESTBLEND, v);
         Rect(8, 8, 56, 56, 0x80806040);
       },
       D3DBLEND_ONE, D3DBLEND_ZERO, {0, 16, D3DBLEND_BOTHSRCALPHA, D3DBLEND_BOTHINVSRCALPHA}},
      {"blend operation",
       [&](DWORD v) {
         // Both factors are ONE, so only the operation decides: ADD gives 0xC0A080 over the grey,
         // SUBTRACT gives source minus destination, 0x402000.
         dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
         dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
         dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
         dev->SetRenderState(D3DRS_BLENDOP, v);
         Rect(8, 8, 56, 56, 0xFF806040);
       },
       D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, {0, 6, 0xFFFFFFFF}},
      {"stencil pass operation",
       [&](DWORD v) {
         // The first rectangle covers only the left half. REPLACE writes the reference 1 there and
         // the second rectangle turns that half green; KEEP leaves the cleared 0, so the equality
         // test fails everywhere and the half stays red.
         dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
         dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
         dev->SetRenderState(D3DRS_STENCILREF, 1);
         dev->SetRenderState(D3DRS_STENCILPASS, v);
         Rect(0, 0, 32, 64, 0xFFFF0000);
         // Green where the first rectangle left a 1 in the stencil buffer.
         dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
         // Put back to KEEP so that the value under test acts on the first rectangle only.
         dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
         Rect(0, 0, 64, 64, 0xFF00FF00);
       },
       D3DSTENCILOP_KEEP, D3DSTENCILOP_REPLACE, {0, 9, 0xFFFFFFFF}},
      {"fill mode",
       [&](DWORD v) {
         // Wireframe draws just the triangle edges, so the inside of the rectangle keeps the
         // background colour.
         dev->SetRenderState(D3DRS_FILLMODE, v);
         Rect(8, 8, 56, 56, 0xFFFF0000);
       },
       D3DFILL_SOLID, D3DFILL_WIREFRAME, {0, 4, 0xFFFFFFFF}},
      {"table fog mode",
       [&](DWORD v) {
         // Linear fog from 0 to 1 and exponential fog of density 1 differ between the ends: at
         // depth 0.5 the first keeps 0.5 of the red, the second about 0.61. Zero is missing from
         // the unknown values because it is D3DFOG_NONE.
         dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
         dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
         dev->SetRenderState(D3DRS_FOGSTART, Bits(0.f));
         dev->SetRenderState(D3DRS_FOGEND, Bits(1.f));
         dev->SetRenderState(D3DRS_FOGDENSITY, Bits(1.f));
         dev->SetRenderState(D3DRS_FOGTABLEMODE, v);
         Rect(8, 8, 56, 56, 0xFFFF0000);
       },
       D3DFOG_LINEAR, D3DFOG_EXP, {4, 0x100}},
      {"texture address mode",
       [&](DWORD v) {
         // With u running to 2 over 64 pixels, WRAP shows red, blue, red, blue in bands of 16
         // pixels; CLAMP shows one red band and then blue to the right edge.
         dev->SetTexture(0, stripes);
         dev->SetSamplerState(0, D3DSAMP_ADDRESSU, v);
         UvRect(0, 0, 64, 64, 2.f);
       },
       D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, {0, 6, 0xFFFFFFFF}},
      {"mip filter (anisotropic included)",
       [&](DWORD v) {
         // 64 texels on 42 pixels: between level 0 (red) and level 1 (blue), nearer level 1.
         dev->SetTexture(0, levels);
         // The level of detail is log2(64 / 42), about 0.61. POINT rounds that to level 1 and
         // draws pure blue, while LINEAR mixes about 39% red with 61% blue.
         dev->SetSamplerState(0, D3DSAMP_MIPFILTER, v);
         UvRect(0, 0, 42, 42, 1.f);
       },
       D3DTEXF_LINEAR, D3DTEXF_POINT, {D3DTEXF_ANISOTROPIC, 4, 5, 0xFFFFFFFF}},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto same = Frame([&] { c.scene(c.same); });
    const auto other = Frame([&] { c.scene(c.other); });
    // Without this check, a scene that ignores its state would match for every unknown value and
    // prove nothing.
    EXPECT_NE(same, other) << "the scene does not tell the named values apart";
    for (DWORD v : c.unknown) {
      const auto got = Frame([&] { c.scene(v); });
      EXPECT_TRUE(testpix::SameFrame(got.data(), same.data(), W, H, 0, std::string(c.name) + " " + std::to_string(v)))
          << "value " << v;
    }
  }
  // Frame resets before drawing, not after, so the last scene's texture is still bound here; it is
  // unbound before the references are given up.
  dev->SetTexture(0, nullptr);
  stripes->Release();
  levels->Release();
}

TEST_F(D3DStateValues, UnknownPrimitiveAndVertexTypesAreRefusedAtTheDraw) {
  TVertex v[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {64, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {0, 64, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  const WORD idx[3] = {0, 1, 2};
  ASSERT_EQ(dev->SetFVF(kTVertexFVF), D3D_OK);
  // The named primitive types run from 1 to 6, so 0 and 7 are the nearest values outside and 0x100
  // is far beyond. The vertices, indices and FVF are valid, which leaves the type as the reason
  // for refusal.
  for (DWORD t : {0u, 7u, 0x100u}) {
    const auto type = (D3DPRIMITIVETYPE)t;
    EXPECT_EQ(dev->DrawPrimitiveUP(type, 1, v, sizeof(TVertex)), D3DERR_INVALIDCALL) << t;
    EXPECT_EQ(dev->DrawIndexedPrimitiveUP(type, 0, 3, 1, idx, D3DFMT_INDEX16, v, sizeof(TVertex)), D3DERR_INVALIDCALL)
        << t;
    EXPECT_EQ(dev->DrawPrimitive(type, 0, 1), D3DERR_INVALIDCALL) << t;
  }
  // A position of a type the fixed-function arrays do not read leaves the draw without one.
  struct Packed {
    // The padding brings the vertex to 16 bytes, the size of a FLOAT4, so the same array and
    // stride serve all four position types without reading past a vertex.
    DWORD position;
    float pad[3];
  } packed[3] = {};
  // FLOAT4 is the control that must draw; it shows that the declaration and the call are otherwise
  // sound when the other three are refused.
  for (BYTE type : {BYTE(D3DDECLTYPE_FLOAT4), BYTE(D3DDECLTYPE_UDEC3), BYTE(D3DDECLTYPE_DEC3N),
                    BYTE(D3DDECLTYPE_UBYTE4N)}) {
    const D3DVERTEXELEMENT9 elems[] = {{0, 0, type, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* decl = nullptr;
    // Creating and setting the declaration must succeed for every type, since the refusal is
    // expected only from the draw.
    ASSERT_EQ(dev->CreateVertexDeclaration(elems, &decl), D3D_OK);
    ASSERT_EQ(dev->SetVertexDeclaration(decl), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, packed, sizeof(Packed)),
              type == D3DDECLTYPE_FLOAT4 ? D3D_OK : D3DERR_INVALIDCALL)
        << int(type);
    dev->SetVertexDeclaration(nullptr);
    decl->Release();
  }
}

// Mostly pairs the last accepted index or type with the first refused one, then checks that the
// accepted calls left stage and sampler 0 alone.
TEST_F(D3DStateValues, IndicesPastTheStateArraysAreRefused) {
  IDirect3DTexture9* sysmem = nullptr;
  ASSERT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &sysmem, nullptr), D3D_OK);
  // A real surface, so that refusing render target 4 can only be due to the index.
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  IDirect3DBaseTexture9* tex = nullptr;
  IDirect3DSurface9* surf = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;
  DWORD value = 0;
  float plane[4] = {0, 0, 0, 0};
  UINT offset = 0, stride = 0;
  // Returns the result of creating a declaration whose one element reads from `stream`; a
  // declaration that does get created is released at once.
  auto decl = [&](WORD stream) {
    const D3DVERTEXELEMENT9 e[] = {
        {stream, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* d = nullptr;
    const HRESULT hr = dev->CreateVertexDeclaration(e, &d);
    if (d) d->Release();
    return hr;
  };
  // These casts let the table pass numbers that the enumerations have no name for.
  const auto sampler = [](DWORD t) { return (D3DSAMPLERSTATETYPE)t; };
  const auto stage = [](DWORD t) { return (D3DTEXTURESTAGESTATETYPE)t; };
  const auto render = [](DWORD t) { return (D3DRENDERSTATETYPE)t; };
  // The calls run while the table is being built, in row order, as a braced list guarantees. The
  // loop below only compares stored results, so a row inserted here acts on the state left by the
  // rows above it.
  const struct {
    const char* what;
    HRESULT got, want;
  } cases[] = {
      {"SetTexture 15", dev->SetTexture(15, nullptr), D3D_OK},
      {"SetTexture 16", dev->SetTexture(16, nullptr), D3DERR_INVALIDCALL},
      {"SetTexture 256", dev->SetTexture(256, nullptr), D3DERR_INVALIDCALL},
      {"SetTexture 257", dev->SetTexture(257, nullptr), D3D_OK},
      // Accepted without the checks a real stage makes: a system-memory texture is refused on 0.
      {"SetTexture 0, system memory", dev->SetTexture(0, sysmem), D3DERR_INVALIDCALL},
      {"SetTexture 260, system memory", dev->SetTexture(260, sysmem), D3D_OK},
      {"SetTexture 261", dev->SetTexture(261, nullptr), D3DERR_INVALIDCALL},
      {"GetTexture 15", dev->GetTexture(15, &tex), D3D_OK},
      {"GetTexture 16", dev->GetTexture(16, &tex), D3DERR_INVALIDCALL},
      {"GetTexture 257", dev->GetTexture(257, &tex), D3DERR_INVALIDCALL},
      {"SetSamplerState 15", dev->SetSamplerState(15, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), D3D_OK},
      {"SetSamplerState 16", dev->SetSamplerState(16, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), D3DERR_INVALIDCALL},
      {"SetSamplerState 258", dev->SetSamplerState(258, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), D3D_OK},
      {"SetSamplerState 258, type 99", dev->SetSamplerState(258, sampler(99), 0), D3D_OK},
      {"SetSamplerState 261", dev->SetSamplerState(261, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), D3DERR_INVALIDCALL},
      {"SetSamplerState type 13", dev->SetSamplerState(0, sampler(13), 0), D3D_OK},
      {"SetSamplerState type 14", dev->SetSamplerState(0, sampler(14), 0), D3DERR_INVALIDCALL},
      {"GetSamplerState 15", dev->GetSamplerState(15, D3DSAMP_ADDRESSU, &value), D3D_OK},
      {"GetSamplerState 16", dev->GetSamplerState(16, D3DSAMP_ADDRESSU, &value), D3DERR_INVALIDCALL},
      {"GetSamplerState 258", dev->GetSamplerState(258, D3DSAMP_ADDRESSU, &value), D3DERR_INVALIDCALL},
      {"GetSamplerState type 14", dev->GetSamplerState(0, sampler(14), &value), D3DERR_INVALIDCALL},
      {"SetTextureStageState 7", dev->SetTextureStageState(7, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK},
      {"SetTextureStageState 8", dev->SetTextureStageState(8, D3DTSS_COLOROP, D3DTOP_DISABLE), D3DERR_INVALIDCALL},
      {"SetTextureStageState type 32", dev->SetTextureStageState(0, stage(32), 0), D3D_OK},
      {"SetTextureStageState type 33", dev->SetTextureStageState(0, stage(33), 0), D3DERR_INVALIDCALL},
      {"GetTextureStageState 8", dev->GetTextureStageState(8, D3DTSS_COLOROP, &value), D3DERR_INVALIDCALL},
      {"GetTextureStageState type 33", dev->GetTextureStageState(0, stage(33), &value), D3DERR_INVALIDCALL},
      {"SetRenderState 255", dev->SetRenderState(render(255), 0), D3D_OK},
      {"SetRenderState 256", dev->SetRenderState(render(256), 0), D3DERR_INVALIDCALL},
      {"GetRenderState 256", dev->GetRenderState(render(256), &value), D3DERR_INVALIDCALL},
      {"SetClipPlane 7", dev->SetClipPlane(7, plane), D3D_OK},
      {"SetClipPlane 8", dev->SetClipPlane(8, plane), D3DERR_INVALIDCALL},
      {"GetClipPlane 8", dev->GetClipPlane(8, plane), D3DERR_INVALIDCALL},
      {"SetRenderTarget 3", dev->SetRenderTarget(3, nullptr), D3D_OK},
      {"SetRenderTarget 4", dev->SetRenderTarget(4, bb), D3DERR_INVALIDCALL},
      {"GetRenderTarget 3", dev->GetRenderTarget(3, &surf), D3DERR_NOTFOUND},
      {"GetRenderTarget 4", dev->GetRenderTarget(4, &surf), D3DERR_INVALIDCALL},
      {"SetStreamSource 15", dev->SetStreamSource(15, nullptr, 0, 0), D3D_OK},
      {"SetStreamSource 16", dev->SetStreamSource(16, nullptr, 0, 0), D3DERR_INVALIDCALL},
      {"GetStreamSource 16", dev->GetStreamSource(16, &vb, &offset, &stride), D3DERR_INVALIDCALL},
      {"declaration on stream 15", decl(15), D3D_OK},
      {"declaration on stream 16", decl(16), D3DERR_INVALIDCALL},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // The accepted samplers past 256 change nothing a real one reads.
  EXPECT_EQ(dev->GetTexture(0, &tex), D3D_OK);
  // Still null because the system-memory texture was refused on stage 0, and accepting it on 260
  // must not have bound it here.
  EXPECT_EQ(tex, nullptr);
  EXPECT_EQ(dev->GetSamplerState(0, D3DSAMP_ADDRESSU, &value), D3D_OK);
  // WRAP is the default; the CLAMP written to samplers 15 and 258 must not have reached sampler 0.
  EXPECT_EQ(value, (DWORD)D3DTADDRESS_WRAP);
  // GetBackBuffer added a reference, and one left outstanding would make a later Reset fail.
  bb->Release();
  sysmem->Release();
}

}  // namespace
