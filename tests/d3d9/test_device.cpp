// The device core on llvmpipe: clears, screen-space rasterisation, culling, blending, alpha,
// depth and stencil tests, render targets, presentation, swap chains and the lost-device cycle.
#include "d3d_fixture.h"

using d3dfix::Near;

// Adds nothing to the fixture and only gives the suite its name. The coordinates in these tests
// assume a 64x64 back buffer, so changing the size in the fixture would break many of the
// expectations.
class D3DDevice : public d3dfix::Device {};

TEST_F(D3DDevice, ClearReadsBackAndHonoursRects) {
  // The back buffer pixels are compared as 24-bit colours, so the 0xFF alpha of the clear does not
  // appear in the expected values.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030, 1.f, 0), D3D_OK);
  // The fields are x1, y1, x2, y2, and the second corner is exclusive: columns 8 to 15 and rows 4
  // to 11 are filled.
  D3DRECT r = {8, 4, 16, 12};
  ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000, 1.f, 0), D3D_OK);
  auto px = ReadBack();
  EXPECT_EQ(At(px, 0, 0), 0x102030u);
  EXPECT_EQ(At(px, 8, 4), 0xFF0000u);    // top-left corner of the rect is inside
  EXPECT_EQ(At(px, 15, 11), 0xFF0000u);  // bottom-right corner
  EXPECT_EQ(At(px, 16, 11), 0x102030u);  // right edge is outside
  EXPECT_EQ(At(px, 8, 12), 0x102030u);   // bottom edge is outside
  EXPECT_EQ(At(px, 7, 4), 0x102030u);
}

TEST_F(D3DDevice, ScreenSpaceRectCoversExactlyItsPixels) {
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->BeginScene();
  Rect(10, 20, 30, 25, 0xFF00FF00);
  dev->EndScene();
  auto px = ReadBack();
  // The scan goes 2 pixels beyond the rect at the left and top and 3 at the right and bottom, so
  // an edge that is off by one pixel in any direction is caught.
  for (int y = 18; y < 28; ++y)
    for (int x = 8; x < 33; ++x) {
      const bool inside = x >= 10 && x < 30 && y >= 20 && y < 25;
      EXPECT_EQ(At(px, x, y), inside ? 0x00FF00u : 0u) << x << "," << y;
    }
}

TEST_F(D3DDevice, DefaultCullingKeepsClockwiseAndDropsCounterClockwise) {
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetFVF(d3dfix::kTVertexFVF);
  // Clockwise on screen (y goes down): top-left, top-right, bottom-left.
  d3dfix::TVertex cw[3] = {{2, 2, 0.5f, 1, 0xFFFF0000, 0, 0}, {30, 2, 0.5f, 1, 0xFFFF0000, 0, 0}, {2, 30, 0.5f, 1, 0xFFFF0000, 0, 0}};
  // The same shape moved 32 pixels to the right, listed top-left, bottom-left, top-right, which
  // reverses the winding. Its own colour and place tell it apart from the first triangle.
  d3dfix::TVertex ccw[3] = {{34, 2, 0.5f, 1, 0xFF0000FF, 0, 0}, {34, 30, 0.5f, 1, 0xFF0000FF, 0, 0}, {62, 2, 0.5f, 1, 0xFF0000FF, 0, 0}};
  dev->BeginScene();
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(d3dfix::TVertex)), D3D_OK);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(d3dfix::TVertex)), D3D_OK);
  dev->EndScene();
  auto px = ReadBack();
  // The cull mode has not been set so far, so this checks the default, D3DCULL_CCW.
  EXPECT_EQ(At(px, 6, 6), 0xFF0000u);
  EXPECT_EQ(At(px, 38, 6), 0u);
  // With D3DCULL_CW the opposite one survives.
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  // Without this clear the red triangle of the first pass would remain and hide that it is now
  // culled.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, cw, sizeof(d3dfix::TVertex));
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, ccw, sizeof(d3dfix::TVertex));
  px = ReadBack();
  EXPECT_EQ(At(px, 6, 6), 0u);
  EXPECT_EQ(At(px, 38, 6), 0x0000FFu);
}

TEST_F(D3DDevice, TransformedGeometryFollowsProjectionAndCulling) {
  // A world-space triangle in front of an identity camera: clockwise as seen by the viewer.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  // The members must follow the order the FVF below prescribes, position and then diffuse colour,
  // 16 bytes per vertex with no gaps.
  struct V {
    float x, y, z;
    DWORD c;
  } tri[3] = {{-1, 1, 0.5f, 0xFFFFFFFF}, {1, 1, 0.5f, 0xFFFFFFFF}, {-1, -1, 0.5f, 0xFFFFFFFF}};
  // D3DFVF_XYZ sends the vertices through the world, view and projection matrices. None is set
  // here, so they are identity, and x and y from -1 to 1 span the whole viewport.
  dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V)), D3D_OK);
  auto px = ReadBack();
  EXPECT_EQ(At(px, 2, 2), 0xFFFFFFu);     // +y is up: the triangle holds the top-left corner
  // This pixel lies beyond the diagonal, in the half the triangle leaves empty.
  EXPECT_EQ(At(px, 61, 61), 0u);
  // Swapping two vertices reverses the winding but keeps the outline, so only culling can change
  // the pixel tested below.
  std::swap(tri[1], tri[2]);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(V));
  px = ReadBack();
  EXPECT_EQ(At(px, 2, 2), 0u);  // now counter-clockwise: culled
}

TEST_F(D3DDevice, TexturedModulatedQuadAndVertexColours) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(dev->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
  uint32_t* row0 = (uint32_t*)lr.pBits;
  // The second row starts Pitch bytes on, which may be more than the 8 bytes that two texels need.
  uint32_t* row1 = (uint32_t*)((uint8_t*)lr.pBits + lr.Pitch);
  // Red and green on top, blue and white below.
  row0[0] = 0xFFFF0000, row0[1] = 0xFF00FF00, row1[0] = 0xFF0000FF, row1[1] = 0xFFFFFFFF;
  ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  dev->SetTexture(0, tex);
  // Multiplies texture and vertex colour per channel: 255 * 128 / 255 = 128, so a full channel
  // comes out as 0x80 and an empty one stays 0.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  Rect(0, 0, 64, 64, 0xFF808080);  // point sampling: each texel covers a 32x32 quarter
  auto px = ReadBack();
  EXPECT_TRUE(Near(At(px, 10, 10), 0x800000, 1)) << std::hex << At(px, 10, 10);
  EXPECT_TRUE(Near(At(px, 50, 10), 0x008000, 1)) << std::hex << At(px, 50, 10);
  EXPECT_TRUE(Near(At(px, 10, 50), 0x000080, 1)) << std::hex << At(px, 10, 50);
  EXPECT_TRUE(Near(At(px, 50, 50), 0x808080, 1)) << std::hex << At(px, 50, 50);
  // Vertex colours alone (no texture) interpolate across the quad.
  dev->SetTexture(0, nullptr);
  // In strip order: top-left, top-right, bottom-left, bottom-right. The top edge is red and the
  // bottom edge blue, so the colour depends on y alone.
  d3dfix::TVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {64, 0, 0.5f, 1, 0xFFFF0000, 0, 0},
                          {0, 64, 0.5f, 1, 0xFF0000FF, 0, 0}, {64, 64, 0.5f, 1, 0xFF0000FF, 0, 0}};
  dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(d3dfix::TVertex));
  px = ReadBack();
  // One row changes a channel by 255 / 64, about 4, so the tolerance of 6 allows for roughly one
  // row of difference in where the colour is sampled.
  EXPECT_TRUE(Near(At(px, 5, 0), 0xFF0000, 6)) << std::hex << At(px, 5, 0);
  EXPECT_TRUE(Near(At(px, 5, 63), 0x0000FF, 6)) << std::hex << At(px, 5, 63);
  // Row 32 is halfway down, where both channels are about 127.
  EXPECT_TRUE(Near(At(px, 5, 32), 0x7F007F, 6)) << std::hex << At(px, 5, 32);
  tex->Release();
}

TEST_F(D3DDevice, BlendingAlphaTestDepthAndStencil) {
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  struct Case {
    const char* what;
    DWORD src, dst;
    uint32_t under, over, expect;
  } cases[] = {
      {"alpha", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xFF0000FF, 0x80FF0000, 0x80007F},
      {"additive", D3DBLEND_ONE, D3DBLEND_ONE, 0xFF204060, 0xFF302010, 0x506070},
  };
  // With alpha 0x80 the red source gives 255 * 128 / 255 = 0x80 and the blue underneath keeps 255
  // * 127 / 255 = 0x7F. The additive case sums per channel: 0x20 + 0x30, 0x40 + 0x20 and 0x60 +
  // 0x10.
  for (const auto& c : cases) {
    // The colour underneath comes from the clear, which blending does not affect.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, c.under, 1.f, 0);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev->SetRenderState(D3DRS_SRCBLEND, c.src);
    dev->SetRenderState(D3DRS_DESTBLEND, c.dst);
    Rect(0, 0, 64, 64, c.over);
    auto px = ReadBack();
    EXPECT_TRUE(Near(At(px, 20, 20), c.expect, 1)) << c.what << " " << std::hex << At(px, 20, 20);
  }
  // Left on, blending would mix the colours of the checks that follow.
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  // Alpha test: GREATER than 0x80 passes 0x81 and rejects 0x80.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  // Makes the stage pass on the vertex alpha by itself, so the two values drawn below reach the
  // test unchanged.
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  Rect(0, 0, 32, 64, 0x80FFFFFF);
  Rect(32, 0, 64, 64, 0x81FFFFFF);
  auto px = ReadBack();
  EXPECT_EQ(At(px, 10, 10), 0u);
  EXPECT_EQ(At(px, 50, 10), 0xFFFFFFu);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  // Depth: the nearer rect wins whatever the order; LESSEQUAL by default.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.f, 0);
  // The nearer rect is drawn first, so the second one has to be rejected by the depth test and not
  // merely painted over.
  Rect(0, 0, 64, 64, 0xFF00FF00, 0.3f);
  Rect(0, 0, 64, 64, 0xFFFF0000, 0.6f);
  px = ReadBack();
  EXPECT_EQ(At(px, 10, 10), 0x00FF00u);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  Rect(0, 0, 32, 64, 0xFF0000FF, 0.1f);  // passes, writes colour but not depth
  // Has to be on again before the next rect, which is meant to take part in the depth test as
  // usual.
  dev->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  Rect(0, 0, 64, 64, 0xFFFFFF00, 0.2f);  // still in front of 0.3 everywhere
  px = ReadBack();
  // Had the blue rect stored its depth of 0.1, the yellow one at 0.2 would have failed here and
  // the pixel would still be blue.
  EXPECT_EQ(At(px, 10, 10), 0xFFFF00u);
  EXPECT_EQ(At(px, 50, 10), 0xFFFF00u);
  // Stencil: increment twice in the left half, decrement once in the top half, then draw where == 1.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.f, 0);
  // D3DRS_STENCILPASS applies where both the stencil and the depth test pass. With depth testing
  // off it applies to each covered pixel, however often the same depth is drawn.
  dev->SetRenderState(D3DRS_ZENABLE, FALSE);
  dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  // The counting passes may change only the stencil buffer; the target must stay black for the
  // final check.
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INCR);
  Rect(0, 0, 32, 64, 0xFFFFFFFF);
  Rect(0, 0, 32, 64, 0xFFFFFFFF);
  // DECR wraps below zero, unlike DECRSAT. The top half spans both columns, so it meets a count of
  // 2 on the left and 0 on the right.
  dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_DECR);
  Rect(0, 0, 64, 32, 0xFFFFFFFF);
  dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  // The last draw only reads the counts. Each quarter now holds its own value: 1 at the top left,
  // 2 at the bottom left, 255 at the top right and 0 at the bottom right.
  dev->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  dev->SetRenderState(D3DRS_STENCILREF, 1);
  Rect(0, 0, 64, 64, 0xFFFFFFFF);
  px = ReadBack();
  EXPECT_EQ(At(px, 10, 10), 0xFFFFFFu);  // 2 - 1
  EXPECT_EQ(At(px, 10, 50), 0u);         // 2
  EXPECT_EQ(At(px, 50, 10), 0u);         // 0 - 1 wraps to 255
  EXPECT_EQ(At(px, 50, 50), 0u);         // 0
}

TEST_F(D3DDevice, FourFloatRenderTargetsClearAndReadBack) {
  D3DCAPS9 caps;
  dev->GetDeviceCaps(&caps);
  // The loops below bind targets 0 to 3, so fewer than four would make the rest of the test
  // meaningless.
  ASSERT_GE(caps.NumSimultaneousRTs, 4u);
  ASSERT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                   D3DFMT_A32B32G32R32F),
            D3D_OK);
  IDirect3DTexture9* t[4] = {};
  IDirect3DSurface9* s[4] = {};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A32B32G32R32F, D3DPOOL_DEFAULT, &t[i], nullptr), D3D_OK);
    t[i]->GetSurfaceLevel(0, &s[i]);
    // Binding index 0 replaces the back buffer; the other three are added beside it.
    ASSERT_EQ(dev->SetRenderTarget(i, s[i]), D3D_OK);
  }
  D3DVIEWPORT9 vp;
  dev->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 16u);  // setting target 0 resets the viewport to its size
  // One clear fills all the bound targets. The colour is packed as alpha 0x40, red 0x80, green
  // 0x60, blue 0x20, and each byte becomes its value divided by 255.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x40806020, 1.f, 0), D3D_OK);
  for (int i = 0; i < 4; ++i) {
    IDirect3DSurface9* sys = nullptr;
    // Render targets in the default pool cannot be locked, so each is copied into a system memory
    // surface, which must have the same size and format.
    ASSERT_EQ(dev->CreateOffscreenPlainSurface(16, 16, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM, &sys, nullptr), D3D_OK);
    ASSERT_EQ(dev->GetRenderTargetData(s[i], sys), D3D_OK);
    D3DLOCKED_RECT lr;
    sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    // Texel (7, 5): five rows down by the pitch, then seven texels of four floats each. The floats
    // are stored red, green, blue, alpha, which is a different order from the packed clear colour.
    const float* f = (const float*)((uint8_t*)lr.pBits + 5 * lr.Pitch) + 4 * 7;
    EXPECT_FLOAT_EQ(f[0], 0x80 / 255.f);
    EXPECT_FLOAT_EQ(f[1], 0x60 / 255.f);
    EXPECT_FLOAT_EQ(f[2], 0x20 / 255.f);
    EXPECT_FLOAT_EQ(f[3], 0x40 / 255.f);
    sys->UnlockRect();
    sys->Release();
  }
  IDirect3DSurface9* bb = nullptr;
  dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  // Target 0 may not be null, so the back buffer takes its place, while the others can simply be
  // unbound. The device would otherwise go on holding the textures released below.
  dev->SetRenderTarget(0, bb);
  for (int i = 1; i < 4; ++i) dev->SetRenderTarget(i, nullptr);
  bb->Release();
  for (int i = 0; i < 4; ++i) s[i]->Release(), t[i]->Release();
  // Refusing float targets is visible to format checks and creation.
  d3dtest::RefuseFloatTargets(true);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                   D3DFMT_A32B32G32R32F),
            D3DERR_NOTAVAILABLE);
  IDirect3DTexture9* x = nullptr;
  // Another float format than the one used above, which shows that the switch covers 16-bit floats
  // as well.
  EXPECT_TRUE(FAILED(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &x, nullptr)));
  EXPECT_EQ(x, nullptr);
}

TEST_F(D3DDevice, PresentKeepsTheFrameAndSecondSwapChainPresentsItsOwn) {
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF112233, 1.f, 0);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::vector<uint32_t> frame(W * H);
  UINT fw = 0, fh = 0;
  // Reads what the window shows, not the back buffer, whose contents need not survive a Present.
  ASSERT_TRUE(d3dtest::ReadPresented(wnd, &fw, &fh, frame.data(), (UINT)frame.size()));
  EXPECT_EQ(fw, (UINT)W);
  // The clear made the frame uniform, so any index would do. The mask drops the unused top byte.
  EXPECT_EQ(frame[100] & 0xFFFFFF, 0x112233u);

  HWND second = d3dfix::MakeWindow(32, 16);
  // A copy, so that the values written back for the second chain leave the fixture's own
  // parameters alone.
  D3DPRESENT_PARAMETERS p2 = pp;
  p2.hDeviceWindow = second;
  // Zero sizes ask for the client area of the window; the resolved 32x16 is written back into p2.
  p2.BackBufferWidth = p2.BackBufferHeight = 0;
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(dev->CreateAdditionalSwapChain(&p2, &chain), D3D_OK);
  EXPECT_EQ(p2.BackBufferWidth, 32u);
  EXPECT_EQ(p2.BackBufferHeight, 16u);
  IDirect3DSurface9* back2 = nullptr;
  ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back2), D3D_OK);
  IDirect3DSurface9* ds2 = nullptr;
  // Sized like the second back buffer, to go with it when both are bound below.
  ASSERT_EQ(dev->CreateDepthStencilSurface(32, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, TRUE, &ds2, nullptr), D3D_OK);
  IDirect3DSurface9* oldRt = nullptr;
  IDirect3DSurface9* oldDs = nullptr;
  // Both getters add a reference, which is released after the originals have been bound again.
  dev->GetRenderTarget(0, &oldRt);
  dev->GetDepthStencilSurface(&oldDs);
  dev->SetRenderTarget(0, back2);
  dev->SetDepthStencilSurface(ds2);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00AA00, 1.f, 0);
  // Presents to the window named in p2, without touching the device's own chain.
  ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  std::vector<uint32_t> f2(32 * 16);
  ASSERT_TRUE(d3dtest::ReadPresented(second, &fw, &fh, f2.data(), (UINT)f2.size()));
  EXPECT_EQ(fw, 32u);
  EXPECT_EQ(fh, 16u);
  EXPECT_EQ(f2[5] & 0xFFFFFF, 0x00AA00u);
  ASSERT_TRUE(d3dtest::ReadPresented(wnd, &fw, &fh, frame.data(), (UINT)frame.size()));
  EXPECT_EQ(frame[100] & 0xFFFFFF, 0x112233u);  // the first window keeps its frame
  // The originals go back first, because a bound surface is still referenced by the device. The
  // chain's Release below can reach zero only when its back buffer is free.
  dev->SetRenderTarget(0, oldRt);
  dev->SetDepthStencilSurface(oldDs);
  oldRt->Release();
  oldDs->Release();
  back2->Release();
  ds2->Release();
  EXPECT_EQ(chain->Release(), 0u);
  // The window goes last, after the chain that presents to it.
  DestroyWindow(second);
}

TEST_F(D3DDevice, LostDeviceCycleNeedsDefaultPoolReleased) {
  // One resource in the default pool, which blocks a Reset, and a managed one, which has to come
  // through it with its contents.
  IDirect3DTexture9* rtTex = nullptr;
  ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rtTex, nullptr), D3D_OK);
  IDirect3DTexture9* managed = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  managed->LockRect(0, &lr, nullptr, 0);
  ((uint32_t*)lr.pBits)[0] = 0xFFABCDEF;
  managed->UnlockRect(0);
  // Only the render target counts; the managed texture does not, nor do the buffers the device
  // made for itself.
  EXPECT_EQ(d3dtest::LiveDefaultPoolResources(dev), 1);
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);  // taken while still valid

  d3dtest::SetDeviceLost(true);
  // While the device is lost, these calls report just that. Once it can come back,
  // TestCooperativeLevel changes to D3DERR_DEVICENOTRESET and stays there until a Reset succeeds.
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST);
  d3dtest::SetDeviceLost(false);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);  // the render target is still alive
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // After a failed Reset nothing but Reset, TestCooperativeLevel and Release works.
  IDirect3DSurface9* refused = nullptr;
  EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &refused), D3DERR_INVALIDCALL);
  // refused started out null, so this shows that the failed call stored nothing.
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3DERR_INVALIDCALL);
  EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  rtTex->Release();
  // The render target is gone by now, so the reference taken at the start of the test is all that
  // stands in the way.
  EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);  // and so is a reference to the back buffer
  bb->Release();
  // A size different from the old one, so that the new back buffer can be told from the one it
  // replaces.
  pp.BackBufferWidth = 40;
  pp.BackBufferHeight = 24;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  // In a window the parameters come back as the platform leaves them: sizes 0, format unknown.
  EXPECT_EQ(pp.BackBufferWidth, 0u);
  EXPECT_EQ(pp.BackBufferHeight, 0u);
  EXPECT_EQ(pp.BackBufferFormat, D3DFMT_UNKNOWN);
  // pp no longer holds the size, so it is read from the back buffer itself.
  dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  D3DSURFACE_DESC d;
  bb->GetDesc(&d);
  EXPECT_EQ(d.Width, 40u);
  EXPECT_EQ(d.Height, 24u);
  bb->Release();
  DWORD cull = 0;
  dev->GetRenderState(D3DRS_CULLMODE, &cull);
  EXPECT_EQ(cull, (DWORD)D3DCULL_CCW);  // state returns to the defaults
  // Locked again without any reload by the test.
  ASSERT_EQ(managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(((uint32_t*)lr.pBits)[0], 0xFFABCDEFu);  // managed contents survive
  managed->UnlockRect(0);
  managed->Release();
  // The full cycle ends with a device that presents normally.
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST(D3DCreate, CreationSwitchesAndAdapterQueries) {
  // This test uses no fixture, so it clears switches and counters left by earlier tests itself.
  // The call count checked below depends on it.
  d3dtest::ResetAll();
  HWND w = d3dfix::MakeWindow(16, 16);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  // Any version other than D3D_SDK_VERSION, which is 32, yields no object.
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
  EXPECT_EQ(d3d->GetAdapterCount(), 1u);
  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  EXPECT_GT(strlen(id.Description), 0u);
  // Adapters are numbered from 0, so with one adapter 1 is already out of range.
  EXPECT_EQ(d3d->GetAdapterIdentifier(1, 0, &id), D3DERR_INVALIDCALL);
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  D3DCAPS9 caps;
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_GE(caps.MaxTextureWidth, 2048u);
  EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8), D3D_OK);
  DWORD q = 99;
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE, &q), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), D3D_OK);
  // Block formats can be sampled, as the check before shows for DXT5, but not rendered to.
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1),
            D3DERR_NOTAVAILABLE);

  // The back buffer size and format stay zero, leaving the device to fill them in.
  D3DPRESENT_PARAMETERS pp{};
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = w;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  IDirect3DDevice9* dev = nullptr;
  // One failure for the next attempt, then for one device type and a depth format.
  d3dtest::FailNextCreateDevice(1);
  // The parameters are good and the same adapter would accept them, so only the one-shot failure
  // explains the refusal. It is used up by this call.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(dev, nullptr);
  // These two stay in force, unlike the one-shot failure. The first needs both device type and
  // flags to match, the second looks at the depth format alone.
  d3dtest::FailCreateDevice(D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  d3dtest::FailDepthFormat(D3DFMT_D24S8);
  // Fails by type and flags; D16 is not among the refused formats.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3DERR_NOTAVAILABLE);
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  // Fails by depth format; the REF type does not match the first rule.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3DERR_NOTAVAILABLE);
  pp.AutoDepthStencilFormat = D3DFMT_D16;
  // Neither rule matches SW with D16, so this attempt goes through.
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_SW, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
  // Failed attempts count too: HAL with hardware flags, HAL with software flags, REF and SW.
  EXPECT_EQ(d3dtest::CreateDeviceCalls(), 4);
  EXPECT_EQ(d3dtest::LastCreateDeviceType(), D3DDEVTYPE_SW);
  EXPECT_EQ(d3dtest::LastCreateDeviceDepthFormat(), D3DFMT_D16);
  EXPECT_EQ(pp.BackBufferWidth, 16u);  // zero sizes take the window's client size
  EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
  D3DDEVICE_CREATION_PARAMETERS cp;
  dev->GetCreationParameters(&cp);
  EXPECT_EQ(cp.DeviceType, D3DDEVTYPE_SW);
  // A count of zero means that nothing still refers to the device.
  EXPECT_EQ(dev->Release(), 0u);
  // Without hardware T&L the caps say so and hardware vertex processing is refused.
  d3dtest::SetHardwareTnL(false);
  // The d3d object is the one created earlier; the switch affects its answers without making a new
  // one.
  d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
  EXPECT_FALSE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  // The failure set for HAL above was for software vertex processing, so it does not apply; the
  // flag for hardware processing is what is refused.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3DERR_NOTAVAILABLE);
  d3dtest::SetAdapterCount(2);
  EXPECT_EQ(d3d->GetAdapterCount(), 2u);
  // Without this the second adapter and the failure rules would carry over into later tests.
  d3dtest::ResetAll();
  d3d->Release();
  DestroyWindow(w);
}

TEST(D3DLifetime, ResourcesMayOutliveTheirDevice) {
  d3dtest::ResetAll();
  HWND w = d3dfix::MakeWindow(8, 8);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  // EnableAutoDepthStencil stays FALSE, which the D3DRS_ZENABLE check below relies on.
  D3DPRESENT_PARAMETERS pp{};
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = w;
  pp.Windowed = TRUE;
  IDirect3DDevice9* dev = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr), D3D_OK);
  IDirect3DSurface9* ds = nullptr;
  ASSERT_EQ(dev->CreateDepthStencilSurface(4, 4, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, TRUE, &ds, nullptr), D3D_OK);
  // Starts at a value other than the expected one, so a read that stores nothing cannot pass.
  DWORD z = 1;
  dev->GetRenderState(D3DRS_ZENABLE, &z);
  EXPECT_EQ(z, (DWORD)D3DZB_FALSE);  // no automatic depth buffer: depth testing starts off
  // The count reaches zero although two resources are alive: they do not show in the device's
  // public count. Both are then released after the device, in either kind, texture and bare
  // surface.
  EXPECT_EQ(dev->Release(), 0u);
  EXPECT_EQ(rt->Release(), 0u);
  EXPECT_EQ(ds->Release(), 0u);
  d3d->Release();
  DestroyWindow(w);
}

TEST(D3DMultisample, NonMaskableBackBufferResolvesOnPresentAndStretch) {
  d3dtest::ResetAll();
  HWND w = d3dfix::MakeWindow(32, 32);
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  DWORD levels = 0;
  // levels receives the number of quality levels for this format; usable values run from 0 to
  // levels - 1.
  ASSERT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONMASKABLE, &levels), D3D_OK);
  ASSERT_GE(levels, 1u);
  // The depth buffer has to be multisampled like the target it is used with, so its format is
  // checked as well.
  ASSERT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_D24S8, TRUE, D3DMULTISAMPLE_NONMASKABLE, nullptr), D3D_OK);
  // Compares two truth values: 16 samples must be available exactly when at least four quality
  // levels are reported, so both directions are checked.
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_16_SAMPLES, nullptr) == D3D_OK,
            levels >= 4);
  D3DPRESENT_PARAMETERS pp{};
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.hDeviceWindow = w;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  pp.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
  // The highest quality level, since they count from 0. The assertion on levels above keeps this
  // from wrapping around.
  pp.MultiSampleQuality = levels - 1;
  IDirect3DDevice9* dev = nullptr;
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
  dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.f, 0);
  dev->SetRenderState(D3DRS_LIGHTING, FALSE);
  // A triangle whose long edge is the diagonal: pixels on it get partial coverage.
  d3dfix::TVertex v[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {32, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {0, 32, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
  dev->SetFVF(d3dfix::kTVertexFVF);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(d3dfix::TVertex)), D3D_OK);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  std::vector<uint32_t> px(32 * 32);
  UINT fw, fh;
  // The window holds one colour per pixel, so the samples have been resolved by the time this
  // reads them.
  ASSERT_TRUE(d3dtest::ReadPresented(w, &fw, &fh, px.data(), (UINT)px.size()));
  // Pixel (2, 2) lies well inside the triangle, as 2 + 2 is below 32, while (29, 29) lies well
  // outside it.
  EXPECT_EQ(px[2 * 32 + 2] & 0xFF, 0xFFu);
  EXPECT_EQ(px[29 * 32 + 29] & 0xFF, 0u);
  int partial = 0;
  for (int i = 1; i < 32; ++i) {  // pixel centres on the edge x + y = 32 (centres sit on integers)
    // Row i, column 32 - i, which gives 31 pixels along the long edge. A value strictly between 0
    // and 0xFF means that some samples were covered and others not.
    const uint32_t c = px[i * 32 + (32 - i)] & 0xFF;
    if (c > 0 && c < 0xFF) ++partial;
  }
  // Without multisampling each of these pixels would be either black or white and the count would
  // be 0. The bound is well below 31 because the exact sample positions are not fixed.
  EXPECT_GT(partial, 8);  // the diagonal is smoothed
  // The samples resolve into a plain render target of another size as well.
  IDirect3DSurface9* bb = nullptr;
  IDirect3DSurface9* rt = nullptr;
  dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  D3DSURFACE_DESC d;
  bb->GetDesc(&d);
  EXPECT_EQ(d.MultiSampleType, D3DMULTISAMPLE_NONMASKABLE);
  // Half the size of the back buffer, so the copy has to resolve and shrink at once.
  ASSERT_EQ(dev->CreateRenderTarget(16, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &rt, nullptr), D3D_OK);
  ASSERT_EQ(dev->StretchRect(bb, nullptr, rt, nullptr, D3DTEXF_POINT), D3D_OK);
  IDirect3DSurface9* sys = nullptr;
  dev->CreateOffscreenPlainSurface(16, 16, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr);
  EXPECT_EQ(dev->GetRenderTargetData(bb, sys), D3DERR_INVALIDCALL);  // multisampled surfaces are not read directly
  sys->Release();
  dev->CreateOffscreenPlainSurface(16, 16, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &sys, nullptr);
  // The resolved copy has one sample per pixel and the same size and format as sys, so it can be
  // read back.
  ASSERT_EQ(dev->GetRenderTargetData(rt, sys), D3D_OK);
  D3DLOCKED_RECT lr;
  sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
  // Texel (1, 0) comes from around (2, 0) in the back buffer, inside the triangle; (15, 15) comes
  // from near the opposite corner, which stayed black.
  EXPECT_EQ(((uint32_t*)lr.pBits)[1] & 0xFF, 0xFFu);
  EXPECT_EQ(((uint32_t*)((uint8_t*)lr.pBits + 15 * lr.Pitch))[15] & 0xFF, 0u);
  sys->UnlockRect();
  sys->Release();
  rt->Release();
  bb->Release();
  // Refused multisampling is reported by the check and by device creation.
  d3dtest::RefuseMultiSample(true);
  EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONMASKABLE, nullptr),
            D3DERR_NOTAVAILABLE);
  // The existing device is released normally; the switch bears on checks and new devices.
  EXPECT_EQ(dev->Release(), 0u);
  IDirect3DDevice9* dev2 = nullptr;
  // pp still asks for the multisampling that worked at the start, so only the switch has changed
  // the outcome.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev2), D3DERR_NOTAVAILABLE);
  // Clears the refusal so that later tests can use multisampling again.
  d3dtest::ResetAll();
  d3d->Release();
  DestroyWindow(w);
}
