// The device's fixed-function state as Direct3D sees it: the default state after creation and
// after every reset, texture-coordinate generation and texture transforms, and the viewport.
#include <cstring>

#include "dxrdev_fixture.h"

using namespace dxtest;

namespace {

// Each test starts on a newly opened device, calls one of its methods and then asks Direct3D
// itself, through RS, TSS and SS, what state it now holds. A value that only reached the wrapper's
// own fields therefore does not satisfy these checks. If Open fails, the fatal assertion in SetUp
// keeps the test body from running.
class StateTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(Open());
  }
  DWORD RS(D3DRENDERSTATETYPE s) {
    // The getters' results are not checked. This filler stays in place if a call writes nothing,
    // and it equals none of the expected values, so a failed read shows up as a mismatch.
    DWORD v = 0xDEADBEEF;
    dev->device->GetRenderState(s, &v);
    return v;
  }
  DWORD TSS(DWORD stage, D3DTEXTURESTAGESTATETYPE s) {
    DWORD v = 0xDEADBEEF;
    dev->device->GetTextureStageState(stage, s, &v);
    return v;
  }
  DWORD SS(DWORD stage, D3DSAMPLERSTATETYPE s) {
    DWORD v = 0xDEADBEEF;
    dev->device->GetSamplerState(stage, s, &v);
    return v;
  }
  // Several of these values differ from what Direct3D sets by itself: it culls counter-clockwise,
  // has lighting on, takes ambient from the material and specular from the second vertex colour,
  // and filters with point and no mipmaps. A reset restores those, so this passes afterwards only
  // if the device applies its own defaults again.
  void ExpectDefaultState() {
    EXPECT_EQ(RS(D3DRS_ZFUNC), (DWORD)D3DCMP_LESSEQUAL);
    EXPECT_EQ(RS(D3DRS_ZENABLE), (DWORD)D3DZB_TRUE);
    EXPECT_EQ(RS(D3DRS_ZWRITEENABLE), (DWORD)TRUE);
    EXPECT_EQ(RS(D3DRS_SPECULARENABLE), (DWORD)FALSE);
    EXPECT_EQ(RS(D3DRS_SHADEMODE), (DWORD)D3DSHADE_GOURAUD);
    EXPECT_EQ(RS(D3DRS_FILLMODE), (DWORD)D3DFILL_SOLID);
    EXPECT_EQ(RS(D3DRS_DITHERENABLE), (DWORD)FALSE);
    EXPECT_EQ(RS(D3DRS_CULLMODE), (DWORD)D3DCULL_CW);
    EXPECT_EQ(RS(D3DRS_LIGHTING), (DWORD)FALSE);
    EXPECT_EQ(RS(D3DRS_COLORVERTEX), (DWORD)TRUE);
    EXPECT_EQ(RS(D3DRS_DIFFUSEMATERIALSOURCE), (DWORD)D3DMCS_COLOR1);
    EXPECT_EQ(RS(D3DRS_AMBIENTMATERIALSOURCE), (DWORD)D3DMCS_COLOR1);
    EXPECT_EQ(RS(D3DRS_SPECULARMATERIALSOURCE), (DWORD)D3DMCS_MATERIAL);
    EXPECT_EQ(RS(D3DRS_EMISSIVEMATERIALSOURCE), (DWORD)D3DMCS_MATERIAL);
    EXPECT_EQ(TSS(0, D3DTSS_COLOROP), (DWORD)D3DTOP_MODULATE);
    EXPECT_EQ(TSS(0, D3DTSS_COLORARG1), (DWORD)D3DTA_TEXTURE);
    EXPECT_EQ(TSS(0, D3DTSS_COLORARG2), (DWORD)D3DTA_DIFFUSE);
    EXPECT_EQ(TSS(0, D3DTSS_ALPHAOP), (DWORD)D3DTOP_MODULATE);
    for (DWORD s = 0; s < 4; ++s) {
      EXPECT_EQ(SS(s, D3DSAMP_MINFILTER), (DWORD)D3DTEXF_LINEAR) << s;
      EXPECT_EQ(SS(s, D3DSAMP_MIPFILTER), (DWORD)D3DTEXF_LINEAR) << s;
      EXPECT_EQ(SS(s, D3DSAMP_ADDRESSW), (DWORD)D3DTADDRESS_WRAP) << s;
    }
  }
};

TEST_F(StateTest, DefaultStateAfterCreationAndAfterEveryResize) {
  ExpectDefaultState();
  // Moves render states and one sampler away from the defaults first, so that the second check
  // cannot pass on values that merely stayed as they were.
  dev->SetCullMode(VKCULL_NONE);
  dev->SetFillMode(VKFILL_WIREFRAME);
  dev->SetTextureFilter(VKFILTER_POINT, 2);
  dev->EnableLighting(true);
  dev->Resize(32, 24);
  ExpectDefaultState();
  D3DSURFACE_DESC d{};
  // Fatal, because the next line calls through the pointer.
  ASSERT_NE(dev->backBuffer, nullptr);
  dev->backBuffer->GetDesc(&d);
  EXPECT_EQ(d.Width, 32u);
  EXPECT_EQ(d.Height, 24u);
}

TEST_F(StateTest, FillModesSetFillAndShading) {
  struct Case {
    int mode;
    DWORD fill, shade;
  };
  const Case cases[] = {{VKFILL_GOURAUD, D3DFILL_SOLID, D3DSHADE_GOURAUD},
                        {VKFILL_FLAT, D3DFILL_SOLID, D3DSHADE_FLAT},
                        {VKFILL_PHONG, D3DFILL_SOLID, D3DSHADE_PHONG}};
  for (const Case& c : cases) {
    dev->SetFillMode(c.mode);
    EXPECT_EQ(RS(D3DRS_FILLMODE), c.fill) << c.mode;
    EXPECT_EQ(RS(D3DRS_SHADEMODE), c.shade) << c.mode;
  }
  // For wireframe and points only the fill mode is checked; the shading is left open.
  dev->SetFillMode(VKFILL_WIREFRAME);
  EXPECT_EQ(RS(D3DRS_FILLMODE), (DWORD)D3DFILL_WIREFRAME);
  dev->SetFillMode(VKFILL_POINT);
  EXPECT_EQ(RS(D3DRS_FILLMODE), (DWORD)D3DFILL_POINT);
}

TEST_F(StateTest, CoordinateGenerationModes) {
  struct Case {
    void (DXRDev::*op)();
    DWORD index, flags;
  };
  // The order matters: TexGenOff comes last, when the stage still holds the camera-space normal
  // mode with three coordinates, so its row shows that both settings are really undone.
  const Case cases[] = {
      {&DXRDev::TexGenSphereMap, D3DTSS_TCI_SPHEREMAP, D3DTTFF_COUNT3},
      {&DXRDev::TexGenCameraPosition, D3DTSS_TCI_CAMERASPACEPOSITION, D3DTTFF_COUNT3},
      {&DXRDev::TexGenReflection, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR, D3DTTFF_COUNT3},
      {&DXRDev::TexGenNormal, D3DTSS_TCI_CAMERASPACENORMAL, D3DTTFF_COUNT3},
      {&DXRDev::TexGenOff, 0, D3DTTFF_DISABLE},
  };
  for (const Case& c : cases) {
    (dev->*c.op)();
    EXPECT_EQ(TSS(0, D3DTSS_TEXCOORDINDEX), c.index);
    EXPECT_EQ(TSS(0, D3DTSS_TEXTURETRANSFORMFLAGS), c.flags);
  }
  VKMATRIX m;
  vk::Identity(m);
  // Element 12 is row 4, column 1, the x translation, which Direct3D names _41. The unequal layout
  // of a transposed matrix would put the 0.5 in _14 instead.
  m.m[12] = 0.5f;
  dev->TexGenProjective(m);
  EXPECT_EQ(TSS(0, D3DTSS_TEXCOORDINDEX), (DWORD)D3DTSS_TCI_CAMERASPACEPOSITION);
  EXPECT_EQ(TSS(0, D3DTSS_TEXTURETRANSFORMFLAGS), (DWORD)(D3DTTFF_COUNT4 | D3DTTFF_PROJECTED));
  EXPECT_EQ(SS(0, D3DSAMP_ADDRESSU), (DWORD)D3DTADDRESS_CLAMP);
  EXPECT_EQ(SS(0, D3DSAMP_ADDRESSW), (DWORD)D3DTADDRESS_CLAMP);
  D3DMATRIX sent;
  dev->device->GetTransform(D3DTS_TEXTURE0, &sent);
  EXPECT_FLOAT_EQ(sent._41, 0.5f);
  VKMATRIX kept;
  EXPECT_FLOAT_EQ(dev->GetTextureMatrix(kept, 0).m[12], 0.5f);
}

TEST_F(StateTest, TextureMatricesSwitchTheStageTransform) {
  VKMATRIX m;
  vk::Identity(m);
  // Setting and then multiplying by the same scale tells the two calls apart: 2 * 2 gives 4 in
  // _11, whereas a multiply that merely replaced the matrix would leave 2.
  m.m[0] = 2.0f;
  dev->SetTextureMatrix(m, 3);
  EXPECT_EQ(TSS(3, D3DTSS_TEXTURETRANSFORMFLAGS), (DWORD)(D3DTTFF_COUNT4 | D3DTTFF_PROJECTED));
  dev->MulTextureMatrix(m, 3);
  D3DMATRIX sent;
  dev->device->GetTransform((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + 3), &sent);
  EXPECT_FLOAT_EQ(sent._11, 4.0f);
  // A reset has to do both: switch the stage's transform off and put the identity back, so _11
  // returns from 4 to 1.
  dev->ResetTextureMatrix(3);
  EXPECT_EQ(TSS(3, D3DTSS_TEXTURETRANSFORMFLAGS), (DWORD)D3DTTFF_DISABLE);
  dev->device->GetTransform((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + 3), &sent);
  EXPECT_FLOAT_EQ(sent._11, 1.0f);
  // Projection, view and world reach their transform slots.
  VKMATRIX w;
  vk::Identity(w);
  w.m[13] = 7.0f;
  dev->SetWorld(w);
  dev->device->GetTransform(D3DTS_WORLD, &sent);
  EXPECT_FLOAT_EQ(sent._42, 7.0f);
  dev->SetView(w);
  dev->device->GetTransform(D3DTS_VIEW, &sent);
  EXPECT_FLOAT_EQ(sent._42, 7.0f);
  dev->SetPerspective(60.0f, 1.5f, 1.0f, 10.0f);
  dev->device->GetTransform(D3DTS_PROJECTION, &sent);
  // In a right-handed projection w is -z, hence -1 here; a left-handed one would have +1. Visible
  // points thus have negative view-space z.
  EXPECT_FLOAT_EQ(sent._34, -1.0f);
}

TEST_F(StateTest, ViewportSamplerAndBlendState) {
  dev->SetViewport(4, 6, 20, 10);
  D3DVIEWPORT9 vp{};
  dev->device->GetViewport(&vp);
  EXPECT_EQ(vp.X, 4u);
  EXPECT_EQ(vp.Y, 6u);
  EXPECT_EQ(vp.Width, 20u);
  EXPECT_EQ(vp.Height, 10u);
  // The depth range is not an argument of SetViewport, yet it must come out as the full 0 to 1.
  EXPECT_FLOAT_EQ(vp.MinZ, 0.0f);
  EXPECT_FLOAT_EQ(vp.MaxZ, 1.0f);
  dev->SetTextureAddress(VKADDRESS_MIRROR, 5);
  EXPECT_EQ(SS(5, D3DSAMP_ADDRESSV), (DWORD)D3DTADDRESS_MIRROR);
  dev->SetBorderColor(0x11223344, 1);
  EXPECT_EQ(SS(1, D3DSAMP_BORDERCOLOR), 0x11223344u);
  dev->SetAlphaOp(1, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TFACTOR);
  EXPECT_EQ(TSS(1, D3DTSS_ALPHAOP), (DWORD)D3DTOP_ADD);
  EXPECT_EQ(TSS(1, D3DTSS_ALPHAARG2), (DWORD)D3DTA_TFACTOR);
  // Stage 1 still has the alpha operation set just above, so disabling must cover alpha as well as
  // colour.
  dev->DisableStage(1);
  EXPECT_EQ(TSS(1, D3DTSS_COLOROP), (DWORD)D3DTOP_DISABLE);
  EXPECT_EQ(TSS(1, D3DTSS_ALPHAOP), (DWORD)D3DTOP_DISABLE);
  dev->SetTexCoordIndex(2, 1);
  EXPECT_EQ(TSS(2, D3DTSS_TEXCOORDINDEX), 1u);
  // 0x1F0 does not fit in eight bits; keeping the low byte leaves 0xF0.
  dev->SetAlphaTest(VKCMP_GREATEREQUAL, 0x1F0);
  EXPECT_EQ(RS(D3DRS_ALPHAREF), 0xF0u) << "the reference is a byte";
  EXPECT_EQ(RS(D3DRS_ALPHATESTENABLE), (DWORD)TRUE);
  dev->SetDepthBias(0.5f, 2.0f);
  // Direct3D carries the float bias as its bit pattern in a DWORD, so the bits are copied back
  // into a float. A numeric cast would turn 0.5, stored as 0x3F000000, into a huge number.
  DWORD bias = RS(D3DRS_DEPTHBIAS);
  float f;
  memcpy(&f, &bias, 4);
  EXPECT_FLOAT_EQ(f, 0.5f);
  const float pts[3] = {1, 2, 0};
  // Direct3D draws only between the begin and end of a scene, so the point draws need an open
  // frame. The states are read after each draw, which shows what the call leaves set.
  ASSERT_TRUE(dev->BeginFrame());
  dev->DrawPoints(pts, 1, 0, 4.0f);
  EXPECT_EQ(RS(D3DRS_POINTSPRITEENABLE), (DWORD)TRUE);
  dev->DrawPoints(pts, 1, 0, 1.0f);
  EXPECT_EQ(RS(D3DRS_POINTSCALEENABLE), (DWORD)FALSE);
  dev->EndFrame();
  dev->EnableMaterials(false);
  // The flag has the opposite sense to the argument: it is set while materials are off.
  EXPECT_TRUE(dev->stateFlags & DXRDEV_NOMATERIALS);
  dev->EnableMaterials(true);
  EXPECT_FALSE(dev->stateFlags & DXRDEV_NOMATERIALS);
}

}  // namespace
