// The engine root: its tables, the input state it clears and what it leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/vkFile.h"
#include "core/vkIFace.h"
#include "core/vkInput.h"

namespace {

TEST(Root, SineTableCoversAFullTurnIn359Steps) {
  setenv("BRIVANE_OFFSCREEN", "1", 1);
  vkIFace root;
  EXPECT_EQ(vkRoot, &root);
  EXPECT_NEAR(root.sinTable[0], 0.0f, 1e-6f);
  EXPECT_NEAR(root.cosTable[0], 1.0f, 1e-6f);
  EXPECT_NEAR(root.sinTable[359], 0.0f, 1e-5f);  // sin 2 pi, not sin 359 degrees
  EXPECT_NEAR(root.cosTable[359], 1.0f, 1e-5f);
  // Neighbouring entries are 360/359 degrees apart, so entry 90 stands for about 90.25 degrees.
  // Its sine is roughly 0.00001 below 1, which the tolerance is tight enough to tell from sin 90.
  EXPECT_NEAR(root.sinTable[90], (float)std::sin(90 * 2 * M_PI / 359), 1e-6f);
  EXPECT_EQ(root.value1, 100);
  EXPECT_EQ(root.value2, 100);
  EXPECT_NE(root.app, nullptr);
  EXPECT_EQ(vkOpenFile, vkOpenDiskFile);
}

TEST(Root, ConstructionClearsInputAndDestructionRestoresTheDiskOpener) {
  setenv("BRIVANE_OFFSCREEN", "1", 1);
  // The global input state is dirtied first, so the zeros read below can only come from the
  // constructor.
  vkInput.x = 5;
  vkInput.keys[65] = 1;
  vkInput.mouseEvents = 7;
  {
    vkIFace root;
    EXPECT_EQ(vkInput.x, 0);
    EXPECT_EQ(vkInput.keys[65], 0);
    EXPECT_EQ(vkInput.mouseEvents, 0);
    vkOpenFile = [](const char*, const char*) -> vkFile* { return nullptr; };
    // Both hooks now point at the stub, so the checks after the block show the destructor
    // resetting each one.
    vkFallbackOpenFile = vkOpenFile;
  }
  EXPECT_EQ(vkRoot, nullptr);
  EXPECT_EQ(vkOpenFile, vkOpenDiskFile);
  EXPECT_EQ(vkFallbackOpenFile, nullptr);
}

}  // namespace
