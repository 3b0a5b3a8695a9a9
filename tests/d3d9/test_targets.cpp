// Render-target textures, copies between surfaces, scissor, colour masks, clip planes and
// two-sided stencil.
#include "d3d_fixture.h"

// Drives a Direct3D 9 device through render-target, raster and stencil states, then checks the
// result by reading single pixels back. The class adds nothing to its fixture, whose Rect draws a
// quad in pixel coordinates and whose Read and ReadBack return the pixels. Within a test the steps
// share one device, so each state set for one check is put back before the next draw that it would
// spoil.
class D3DTargets : public d3dfix::Device {};

TEST_F(D3DTargets, RenderToTextureThenSampleAndStretch) {
  IDirect3DTexture9* rtTex = nullptr;
  ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rtTex, nullptr), D3D_OK);
  IDirect3DSurface9* rtSurf = nullptr;
  rtTex->GetSurfaceLevel(0, &rtSurf);
  IDirect3DSurface9* bb = nullptr;
  // This reference is the only way back to the back buffer once another surface is bound; it is
  // released at the end.
  dev->GetRenderTarget(0, &bb);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  // Top half red, bottom half blue in the texture.
  ASSERT_EQ(dev->SetRenderTarget(0, rtSurf), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.f, 0);
  Rect(0, 0, 16, 8, 0xFFFF0000);
  auto tpx = Read(rtSurf);
  // Read's result is indexed as row * 16 + column, so these two probes are column 1 of rows 1 and
  // 12, on either side of the edge at row 8.
  EXPECT_EQ(tpx[1 * 16 + 1], 0xFFFF0000u);
  EXPECT_EQ(tpx[12 * 16 + 1], 0xFF0000FFu);
  // Sampled onto the back buffer the top stays on top.
  dev->SetRenderTarget(0, bb);
  // The texture is bound for sampling only after it stops being the render target, since Direct3D
  // 9 leaves reading and writing the same surface undefined.
  dev->SetTexture(0, rtTex);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  Rect(0, 0, 64, 64, 0xFFFFFFFF);
  auto px = ReadBack();
  EXPECT_EQ(At(px, 30, 5), 0xFF0000u);
  EXPECT_EQ(At(px, 30, 60), 0x0000FFu);
  dev->SetTexture(0, nullptr);
  // StretchRect: the texture's top-left quarter scaled to the back buffer's right half.
  RECT src = {0, 0, 8, 8}, dst = {32, 0, 64, 64};
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
  // The 8 x 8 source holds only red. Pixel (40, 60) comes from texel (2, 7); if the source
  // rectangle were ignored, row 60 would come from the blue half.
  ASSERT_EQ(dev->StretchRect(rtSurf, &src, bb, &dst, D3DTEXF_POINT), D3D_OK);
  px = ReadBack();
  EXPECT_EQ(At(px, 10, 10), 0u);
  EXPECT_EQ(At(px, 40, 60), 0xFF0000u);
  // The right edge, 80, lies outside the 16-pixel-wide source.
  RECT bad = {0, 0, 80, 8};
  EXPECT_EQ(dev->StretchRect(rtSurf, &bad, bb, nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
  // A cube render target binds face by face.
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(dev->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &cube, nullptr), D3D_OK);
  for (int f = 0; f < 6; ++f) {
    IDirect3DSurface9* face = nullptr;
    cube->GetCubeMapSurface((D3DCUBEMAP_FACES)f, 0, &face);
    dev->SetRenderTarget(0, face);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000 | (uint32_t)(f * 40), 1.f, 0);
    // The device keeps its own reference to a bound target, so the face can be released here.
    face->Release();
  }
  IDirect3DSurface9* face3 = nullptr;
  cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &face3);
  auto fpx = Read(face3);
  // Face 3 was cleared to 3 * 40 = 120. The mask drops the unused X byte.
  EXPECT_EQ(fpx[0] & 0xFFFFFF, 120u);
  face3->Release();
  dev->SetRenderTarget(0, bb);
  cube->Release();
  bb->Release();
  rtSurf->Release();
  rtTex->Release();
}

TEST_F(D3DTargets, ScissorColourMaskAndClipPlanes) {
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  // Right and bottom are exclusive: columns 8 to 23 and rows 40 to 47 are drawn.
  RECT sc = {8, 40, 24, 48};
  dev->SetScissorRect(&sc);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  Rect(0, 0, 64, 64, 0xFFFFFFFF);
  dev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  auto px = ReadBack();
  EXPECT_EQ(At(px, 8, 40), 0xFFFFFFu);
  EXPECT_EQ(At(px, 23, 47), 0xFFFFFFu);
  EXPECT_EQ(At(px, 8, 39), 0u);
  EXPECT_EQ(At(px, 24, 47), 0u);
  EXPECT_EQ(At(px, 8, 16), 0u);  // the mirrored place stays empty
  // Only green is written.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF404040, 1.f, 0);
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_GREEN);
  Rect(0, 0, 64, 64, 0xFFFFFFFF);
  // Without this the red quad of the clip-plane check would leave no red.
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  px = ReadBack();
  EXPECT_EQ(At(px, 30, 30), 0x40FF40u);
  // A world-space clip plane x >= 0 keeps the right half of a transformed quad.
  D3DMATRIX id{};
  // With identity matrices the vertices are already in clip space, so x = 0 falls on column 32,
  // between the probes at 10 and 50.
  id._11 = id._22 = id._33 = id._44 = 1;
  dev->SetTransform(D3DTS_WORLD, &id);
  dev->SetTransform(D3DTS_VIEW, &id);
  dev->SetTransform(D3DTS_PROJECTION, &id);
  const float plane[4] = {1, 0, 0, 0};
  dev->SetClipPlane(0, plane);
  dev->SetRenderState(D3DRS_CLIPPLANEENABLE, D3DCLIPPLANE0);
  // The field order must match the FVF below: position, then diffuse colour.
  struct V {
    float x, y, z;
    DWORD c;
  } q[4] = {{-1, 1, 0.5f, 0xFFFF0000}, {1, 1, 0.5f, 0xFFFF0000}, {-1, -1, 0.5f, 0xFFFF0000}, {1, -1, 0.5f, 0xFFFF0000}};
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
  dev->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
  px = ReadBack();
  EXPECT_EQ(At(px, 10, 30), 0u);
  EXPECT_EQ(At(px, 50, 30), 0xFF0000u);
}

TEST_F(D3DTargets, TwoSidedStencilCountsFacesByWinding) {
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  // Starting at 5 leaves room to see both a step up and a step down.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0, 1.f, 5);
  dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  dev->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
  dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
  dev->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_DECR);
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  dev->SetFVF(d3dfix::kTVertexFVF);
  // A clockwise quad over the left half, a counter-clockwise quad over the top half.
  d3dfix::TVertex cw[4] = {{0, 0, 0, 1, 0, 0, 0}, {32, 0, 0, 1, 0, 0, 0}, {0, 64, 0, 1, 0, 0, 0}, {32, 64, 0, 1, 0, 0, 0}};
  d3dfix::TVertex ccw[4] = {{0, 0, 0, 1, 0, 0, 0}, {0, 32, 0, 1, 0, 0, 0}, {64, 0, 0, 1, 0, 0, 0}, {64, 32, 0, 1, 0, 0, 0}};
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, cw, sizeof(d3dfix::TVertex));
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, ccw, sizeof(d3dfix::TVertex));
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  // The probes must test the counts without changing them, hence one-sided mode and KEEP.
  dev->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
  dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  // Outside both quads the count stays 5, the clockwise quad alone gives 6, the counter-clockwise
  // one alone 4, and their overlap 5 + 1 - 1 = 5.
  const struct {
    DWORD ref;
    int x, y;
  } probes[] = {{5, 40, 40}, {6, 10, 40}, {4, 40, 10}, {5, 10, 10}};
  for (const auto& p : probes) {
    // Only colour is cleared, because every probe needs the same stencil counts.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.f, 0);
    dev->SetRenderState(D3DRS_STENCILREF, p.ref);
    Rect(0, 0, 64, 64, 0xFFFFFFFF);
    auto px = ReadBack();
    EXPECT_EQ(At(px, p.x, p.y), 0xFFFFFFu) << p.ref;
  }
}
