// What the effect tests share: a device on an offscreen window that is also the current device
// (effect descriptions reach the device through it), files written into the test program's own
// directory, and a mesh stand-in that draws a screen rectangle so that an effect's passes can be
// counted in pixels.
#pragma once
#include <filesystem>
#include <fstream>
#include <string>

#include "../d3d9/dxrdev_fixture.h"
#include "material/vkShader.h"
#include "model/vkMeshBase.h"
#include "render/d3d9/DXEffectBase.h"

namespace fxtest {

// Writes text to a file of the test program's directory and returns its path.
inline std::string WriteFile(const std::string& name, const std::string& text) {
  std::string path = (std::filesystem::path(testenv::Dir()) / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A level that draws the whole window as the device's screen quad.
struct RectMesh : vkMeshBase {
  vkRDevBase* owner = nullptr;
  float rect[4] = {0, 0, 0, 0};
  int draws = 0;
  void Draw() override {
    ++draws;
    owner->DrawRect(rect);
  }
};

class EffectDevice : public dxtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(Open());
    vkSetCurrentDevice(dev);
  }
  void TearDown() override {
    vkSetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }
  // Compiles an effect source written to name; the device's id (or -1).
  int Effect(const std::string& name, const std::string& source) {
    return dev->CreateEffect(WriteFile(name, source).c_str());
  }
  DXEffectBase* Fx(int id) { return dev->GetEffect(id); }
};

}  // namespace fxtest
