// The texture cache: one texture per file name and cache (names compared ignoring case), no
// caching of failures, and every handle released exactly once.
#include <cstdio>
#include <map>

#include "bmp_fixture.h"
#include "core/vkFile.h"
#include "dxrdev_fixture.h"
#include "image/vkTexture.h"

using namespace dxtest;

namespace {

// The Direct3D device, counting what the cache asks of it.
class CountingDevice : public DXRDev {
 public:
  using DXRDev::DXRDev;
  int loads = 0;
  std::map<int, int> released;  // id -> times
  int LoadTexture(const char* name, int size, uint32_t flags, const void* data) override {
    ++loads;
    lastFlags = flags;
    return DXRDev::LoadTexture(name, size, flags, data);
  }
  void ReleaseTexture(int texture) override {
    ++released[texture];
    DXRDev::ReleaseTexture(texture);
  }
  uint32_t lastFlags = 0;
};

class TextureCacheTest : public DeviceTest {
 protected:
  CountingDevice* counting = nullptr;
  std::string dir;
  void SetUp() override {
    DeviceTest::SetUp();
    counting = new CountingDevice(&ctx);
    dev = counting;
    ASSERT_TRUE(dev->Create(window));
    vkSetCurrentDevice(dev);
    dir = testenv::Dir() + "/";
    const uint32_t px[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    Write("icon_light.bmp", MakeBMP(2, 2, px));
    Write("other.bmp", MakeBMP(1, 1, px));
  }
  void TearDown() override {
    vkSetCurrentDevice(nullptr);
    DeviceTest::TearDown();
  }
  void Write(const char* name, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen((dir + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
};

TEST_F(TextureCacheTest, LoadsEachNameOnceIgnoringCase) {
  vkTexture cache;
  std::string name = dir + "icon_light.bmp";
  long h = cache.Load(name.c_str(), 11);
  ASSERT_GT(h, 0);
  EXPECT_EQ(counting->lastFlags, 11u) << "flags pass through";
  EXPECT_EQ(cache.Load(name.c_str(), 11), h);
  std::string upper = dir + "ICON_LIGHT.BMP";
  EXPECT_EQ(cache.Load(upper.c_str(), 11), h) << "same name in other letters";
  EXPECT_EQ(counting->loads, 1);
  EXPECT_EQ(cache.handles.count, 1);
  long found = 0;
  EXPECT_TRUE(cache.Find(upper.c_str(), &found));
  EXPECT_EQ(found, h);
  // The device holds a real texture of the file's size.
  DXTexture* r = dev->textures.Get((int)h);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->width, 2);

  // A path to the same file by another directory spelling is another entry.
  std::string other = dir + "./icon_light.bmp";
  long h2 = cache.Load(other.c_str(), 11);
  EXPECT_GT(h2, 0);
  EXPECT_NE(h2, h);
  EXPECT_EQ(counting->loads, 2);

  // A second cache loads its own copy.
  vkTexture second;
  EXPECT_GT(second.Load(name.c_str(), 11), 0);
  EXPECT_EQ(counting->loads, 3);
}

TEST_F(TextureCacheTest, EmptyNamesAreNotLoaded) {
  vkTexture cache;
  Lines().clear();
  EXPECT_EQ(cache.Load(nullptr, 11), 0);
  EXPECT_EQ(cache.Load("", 11), 0);
  EXPECT_EQ(counting->loads, 0);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(TextureCacheTest, MissingFileIsReportedAndRetried) {
  vkTexture cache;
  std::string name = dir + "late.bmp";
  std::string failed = name + " 圖片檔載入失敗";
  Lines().clear();
  EXPECT_EQ(cache.Load(name.c_str(), 11), 0);
  EXPECT_TRUE(Logged("File not Found:" + name, VKLOG_ERROR));
  EXPECT_TRUE(Logged(failed, VKLOG_ERROR));
  EXPECT_EQ(counting->loads, 0) << "nothing to hand the device";
  EXPECT_EQ(cache.Load(name.c_str(), 11), 0);
  EXPECT_EQ(CountLogged(failed), 2) << "tried and reported again";

  // Once the file exists the next Load succeeds.
  const uint32_t px = 0xFF000000;
  Write("late.bmp", MakeBMP(1, 1, &px));
  EXPECT_GT(cache.Load(name.c_str(), 11), 0);
  EXPECT_EQ(cache.handles.count, 1);
}

TEST_F(TextureCacheTest, DeviceFailureIsReportedAndNotCached) {
  Write("broken.bmp", std::vector<uint8_t>{'B', 'M', 1, 2, 3});
  vkTexture cache;
  std::string name = dir + "broken.bmp";
  Lines().clear();
  EXPECT_EQ(cache.Load(name.c_str(), 11), 0);
  EXPECT_TRUE(Logged("D3D 建立2D材質失敗 " + name, VKLOG_ERROR));
  EXPECT_TRUE(Logged(name + " 圖片檔載入失敗", VKLOG_ERROR));
  EXPECT_EQ(cache.Load(name.c_str(), 11), 0);
  EXPECT_EQ(counting->loads, 2);
  EXPECT_EQ(cache.handles.count, 0);
}

TEST_F(TextureCacheTest, ReleaseAllReleasesEveryHandleOnce) {
  long a, b, again = 0;
  {
    vkTexture cache;
    a = cache.Load((dir + "icon_light.bmp").c_str(), 11);
    b = cache.Load((dir + "other.bmp").c_str(), 11);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    cache.ReleaseAll();
    EXPECT_EQ(counting->released[(int)a], 1);
    EXPECT_EQ(counting->released[(int)b], 1);
    EXPECT_EQ(cache.handles.count, 0);
    EXPECT_FALSE(cache.Find((dir + "icon_light.bmp").c_str(), nullptr));
    EXPECT_EQ(cache.names.BucketCount(), 17);
    EXPECT_EQ(dev->textures.Get((int)a), nullptr) << "the device's texture is gone";

    // A previously loaded name makes a new texture; destruction releases it, and only it.
    again = cache.Load((dir + "icon_light.bmp").c_str(), 11);
    EXPECT_GT(again, 0);
    EXPECT_EQ(counting->loads, 3);
    EXPECT_EQ(again, b) << "the device reuses the last freed id";
  }
  EXPECT_EQ(counting->released[(int)again], 2) << "the reused id, once per texture it named";
  EXPECT_EQ(counting->released[(int)a], 1);
  int total = 0;
  for (auto& kv : counting->released) total += kv.second;
  EXPECT_EQ(total, 3);
}

}  // namespace

// A name loaded with other creation flags (kind, mip chain) is another texture; how the bytes
// reach the device (from the file at the name, 0x1000) is not.
TEST_F(TextureCacheTest, CreationFlagsArePartOfTheKey) {
  vkTexture cache;
  std::string name = dir + "icon_light.bmp";
  long mipped = cache.Load(name.c_str(), VKTEX_2D | VKTEX_MIPMAP);
  long single = cache.Load(name.c_str(), VKTEX_2D);
  ASSERT_GT(mipped, 0);
  ASSERT_GT(single, 0);
  EXPECT_NE(mipped, single);
  EXPECT_EQ(counting->loads, 2);
  EXPECT_GT(dev->textures.Get((int)mipped)->texture->GetLevelCount(), 1u);
  EXPECT_EQ(dev->textures.Get((int)single)->texture->GetLevelCount(), 1u);
  EXPECT_EQ(cache.Load(name.c_str(), VKTEX_2D | VKTEX_MIPMAP | VKTEX_FILE), mipped);
  EXPECT_EQ(counting->loads, 2);
  long found = 0;
  EXPECT_TRUE(cache.Find(name.c_str(), &found, VKTEX_2D));
  EXPECT_EQ(found, single);
  EXPECT_FALSE(cache.Find(name.c_str(), &found, VKTEX_CUBE));
}
