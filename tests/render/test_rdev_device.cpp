// The device's colours, fonts, screen quad and clip rectangle, and the global device context:
// the current device, its settings, and the core hooks it installs (colour parsing and the
// engine root's release of the device).
#include <gtest/gtest.h>

#include "core/vkIFace.h"
#include "core/vkReader.h"
#include "recording_device.h"

using rectest::RecordingDevice;
using rectest::RecordingFont;

namespace {

// The packing of the OpenGL and software back ends: red and blue exchanged.
class SwappedColorDevice : public RecordingDevice {
 public:
  uint32_t ToNativeColor(uint32_t argb) override {
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
  }
  uint32_t MakeColor(int r, int g, int b, int a) override {
    return ((uint32_t)(a & 0xFF) << 24) | ((uint32_t)(b & 0xFF) << 16) | ((uint32_t)(g & 0xFF) << 8) |
           (uint32_t)(r & 0xFF);
  }
};

TEST(DeviceColor, MakeColorPacksAlphaRedGreenBlue) {
  RecordingDevice d;
  struct {
    int r, g, b, a;
    uint32_t want;
  } cases[] = {
      {255, 0, 0, 255, 0xFFFF0000u}, {0, 255, 0, 0, 0x0000FF00u},   {0, 0, 255, 128, 0x800000FFu},
      {1, 2, 3, 4, 0x04010203u},     {0, 0, 0, 0, 0u},              {255, 255, 255, 255, 0xFFFFFFFFu},
      {256, -1, 0x1AB, 0x100, 0x0000FFABu},  // each component taken as its low byte
  };
  for (const auto& c : cases) EXPECT_EQ(d.MakeColor(c.r, c.g, c.b, c.a), c.want) << c.r << "," << c.g;
  EXPECT_EQ(d.ToNativeColor(0x80112233u), 0x80112233u);
  SwappedColorDevice gl;
  EXPECT_EQ(gl.MakeColor(255, 0, 0, 255), 0xFF0000FFu);
}

TEST(DeviceFonts, TheDeviceOwnsItsFonts) {
  int destroyed = 0;
  {
    RecordingDevice d;
    auto* a = new RecordingFont("a", &d.calls, &destroyed);
    auto* b = new RecordingFont("b", &d.calls, &destroyed);
    EXPECT_EQ(d.AddFont(a), 0);
    EXPECT_EQ(d.AddFont(b), 1);
    EXPECT_EQ(d.AddFont(a), 0);  // adding again neither duplicates nor later deletes twice
    EXPECT_EQ(d.AddFont(nullptr), -1);
    EXPECT_EQ(a->device, &d);
    EXPECT_EQ(d.GetFont(1), b);
    EXPECT_EQ(d.GetFont(2), nullptr);
    EXPECT_EQ(d.GetFont(-1), nullptr);

    d.calls.clear();
    d.PrintText(1, 10.0f, 20.5f, "fps 60");
    d.PrintText(0, 0.0f, 0.0f, "");
    d.PrintText(2, 0.0f, 0.0f, "nobody");
    d.PrintText(0, 0.0f, 0.0f, nullptr);
    EXPECT_EQ(d.calls, (std::vector<std::string>{"Print b 10 20.5 fps 60 6", "Print a 0 0  0"}));

    d.ReleaseFonts();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(d.fonts.count, 0);
    EXPECT_EQ(d.GetFont(0), nullptr);

    // Fonts made by the back end are the caller's until added; the device's release frees them.
    vkFontBase* f = d.CreateTextFont(12, "Face", 0);
    static_cast<RecordingFont*>(f)->destroyed = &destroyed;
    EXPECT_EQ(d.AddFont(f), 0);
    EXPECT_EQ(f->device, &d);
    d.Release();
    EXPECT_EQ(destroyed, 3);

    d.AddFont(new RecordingFont("c", &d.calls, &destroyed));
  }
  EXPECT_EQ(destroyed, 4);  // the destructor releases the remaining fonts
}

TEST(DeviceQuad, CornersColoursAndCoordinateSets) {
  RecordingDevice d;
  // Shared by every device: bring it to its initial state first.
  d.SetQuadColor(0xFFFFFFFFu);
  for (int s = 0; s < 8; ++s) d.ResetQuadUV(s);
  const float unit[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int c = 0; c < 4; ++c)
    for (int s = 0; s < 8; ++s) {
      EXPECT_EQ(vkRDevBase::quad[c].uv[s][0], unit[c][0]);
      EXPECT_EQ(vkRDevBase::quad[c].uv[s][1], unit[c][1]);
    }

  d.SetQuadColors(1, 2, 3, 4);
  EXPECT_EQ(vkRDevBase::quad[0].color, 1u);
  EXPECT_EQ(vkRDevBase::quad[1].color, 2u);
  EXPECT_EQ(vkRDevBase::quad[2].color, 3u);
  EXPECT_EQ(vkRDevBase::quad[3].color, 4u);

  const float rect[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  d.SetQuadUVRect(rect, 3);
  const float want[4][2] = {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.75f, 1.0f}, {0.25f, 1.0f}};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(vkRDevBase::quad[c].uv[3][0], want[c][0]);
    EXPECT_EQ(vkRDevBase::quad[c].uv[3][1], want[c][1]);
    EXPECT_EQ(vkRDevBase::quad[c].uv[2][0], unit[c][0]);  // other sets untouched
  }
  const float uv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  d.SetQuadUV(uv, 7);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(vkRDevBase::quad[c].uv[7][0], uv[c * 2]);
    EXPECT_EQ(vkRDevBase::quad[c].uv[7][1], uv[c * 2 + 1]);
  }
  d.SetQuadUV(uv, 8);  // no such set
  d.SetQuadUVRect(rect, -1);
  d.ResetQuadUV(3);
  EXPECT_EQ(vkRDevBase::quad[2].uv[3][0], 1.0f);

  // Rectangles sit at z = 0 with corners in the quad's order.
  const float r[4] = {10, 20, 110, 70};
  d.DrawRect(r);
  const float pos[4][2] = {{10, 20}, {110, 20}, {110, 70}, {10, 70}};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(vkRDevBase::quad[c].x, pos[c][0]);
    EXPECT_EQ(vkRDevBase::quad[c].y, pos[c][1]);
    EXPECT_EQ(vkRDevBase::quad[c].z, 0.0f);
  }
  EXPECT_EQ(vkRDevBase::quad[2].color, 3u);  // colours stay as set
  d.SetQuadColor(0xFFFFFFFFu);
  for (int s = 0; s < 8; ++s) d.ResetQuadUV(s);
}

TEST(DeviceClip, ClipRectIsFourPlanesFacingInwards) {
  RecordingDevice d;
  const float r[4] = {10, 20, 300, 200};
  d.SetClipRect(r);
  std::vector<std::string> want = {"SetClipPlane 0 1 0 0 -10", "SetClipPlane 1 0 1 0 -20",
                                   "SetClipPlane 2 -1 0 0 300", "SetClipPlane 3 0 -1 0 200"};
  EXPECT_EQ(d.calls, want);
}

class Context : public ::testing::Test {
 protected:
  void TearDown() override { vkSetCurrentDevice(nullptr); }
};

TEST_F(Context, SettingsStartAtTheirInitialValues) {
  EXPECT_EQ(vkRDevice.device, nullptr);
  EXPECT_EQ(vkRDevice.multiSample, 0);
  EXPECT_EQ(vkRDevice.adapter, 0);
  EXPECT_EQ(vkRDevice.reserved1, 1);
  EXPECT_EQ(vkRDevice.reserved2, 0);
  EXPECT_EQ(vkRDevice.depthBits, 24);
  EXPECT_EQ(vkRDevice.stencilBits, 8);
  EXPECT_EQ(vkRDevice.flags, 0);
  EXPECT_EQ(vkRDevice.textureNames.Find("anything"), nullptr);
  EXPECT_EQ(vkRDevice.textureNames.BucketCount(), 17);
}

// ParseColor packs through the current device's MakeColor, and falls back to the core's byte
// order when no device is current.
TEST_F(Context, ParseColorPacksThroughTheCurrentDevice) {
  const uint32_t corePacked = ParseColor("RGB(255,0,0)");
  EXPECT_EQ(corePacked, 0xFF0000FFu);  // bytes r, g, b, a in memory order
  EXPECT_EQ(vkDevicePackColor, nullptr);

  RecordingDevice d3d;
  vkSetCurrentDevice(&d3d);
  EXPECT_EQ(vkRDevice.device, &d3d);
  EXPECT_EQ(ParseColor("RGB(255,0,0)"), 0xFFFF0000u);
  EXPECT_EQ(ParseColor("RGBA(1,2,3,4)"), 0x04010203u);
  EXPECT_EQ(ParseColor("3351057"), 0x00112233u);  // a number (0x332211) is read as bytes r, g, b, a

  SwappedColorDevice gl;
  vkSetCurrentDevice(&gl);
  EXPECT_EQ(ParseColor("RGB(255,0,0)"), 0xFF0000FFu);
  EXPECT_EQ(ParseColor("RGBA(1,2,3,4)"), 0x04030201u);

  vkSetCurrentDevice(nullptr);
  EXPECT_EQ(vkRDevice.device, nullptr);
  EXPECT_EQ(vkDevicePackColor, nullptr);
  EXPECT_EQ(vkDeviceRelease, nullptr);
  EXPECT_EQ(ParseColor("RGB(255,0,0)"), corePacked);
}

// A current device deleted by its owner stops being current (no dangling pointer, no hooks).
TEST_F(Context, DeletingTheCurrentDeviceClearsTheContext) {
  auto* d = new RecordingDevice;
  vkSetCurrentDevice(d);
  delete d;
  EXPECT_EQ(vkRDevice.device, nullptr);
  EXPECT_EQ(vkDevicePackColor, nullptr);
  EXPECT_EQ(vkDeviceRelease, nullptr);

  // Deleting a device that is not current leaves the current one alone.
  RecordingDevice current;
  vkSetCurrentDevice(&current);
  delete new RecordingDevice;
  EXPECT_EQ(vkRDevice.device, &current);
}

// The engine root, destroyed last, releases and deletes the current device.
TEST_F(Context, TheRootReleasesAndDeletesTheCurrentDevice) {
  int destroyed = 0, fontsDestroyed = 0;
  {
    vkIFace root;
    auto* d = new RecordingDevice;
    d->destroyed = &destroyed;
    d->AddFont(new RecordingFont("f", &d->calls, &fontsDestroyed));
    vkSetCurrentDevice(d);
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(fontsDestroyed, 1);
  EXPECT_EQ(vkRDevice.device, nullptr);
  EXPECT_EQ(vkDeviceRelease, nullptr);

  // Without a current device the root has nothing to release.
  { vkIFace root; }
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
