// The translation cache on disk: a second compile of the same input is not translated again, any
// change of the input is, and damaged cache files are ignored and written anew.
#include <filesystem>
#include <fstream>

#include "shader_fixture.h"

namespace {

namespace fs = std::filesystem;
using shaderfix::Compile;
using shaderfix::Compiled;

// Two entry points share this source, so a compile can differ from another in the entry name
// alone. The tint constant gives the tests a name to look up in the table of a cached result.
const char* kSrc = R"(
float4 tint;
float4 PS(float2 uv : TEXCOORD0) : COLOR { return tint * uv.x; }
float4 PS2(float2 uv : TEXCOORD0) : COLOR { return tint * uv.y; }
)";

// With the error_code overload, a directory that cannot be opened yields an empty list instead of
// an exception, so the size checks report it. The order is unspecified, so callers take element 0
// only after asserting that there is one file.
std::vector<fs::path> Files(const std::string& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
  return out;
}
// Returns a copy, which lets the damage test keep the expected bytes after Free. It dereferences
// code, so callers assert hr first.
std::vector<uint8_t> Bytes(const Compiled& c) {
  const uint8_t* p = (const uint8_t*)c.code->GetBufferPointer();
  return std::vector<uint8_t>(p, p + c.code->GetBufferSize());
}
std::vector<uint8_t> FileBytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(ShaderCache, SecondCompileIsNotTranslatedAgain) {
  shaderfix::PrivateCache("cache_hits");
  const std::string dir = testenv::Dir() + "/cache_hits";
  // Counts are compared relative to this value, so translations made by earlier tests do not
  // matter.
  const int before = d3dtest::ShaderTranslations();
  Compiled a = Compile(kSrc, "PS", "ps_2_0");
  ASSERT_EQ(a.hr, D3D_OK) << a.errors;
  EXPECT_EQ(d3dtest::ShaderTranslations(), before + 1);
  ASSERT_EQ(Files(dir).size(), 1u);
  // The cache file holds exactly the returned shader code, with nothing added around it; the
  // damage test relies on this too.
  EXPECT_EQ(FileBytes(Files(dir)[0]), Bytes(a));
  Compiled b = Compile(kSrc, "PS", "PS_2_0");  // the same profile in other letters
  ASSERT_EQ(b.hr, D3D_OK);
  EXPECT_EQ(d3dtest::ShaderTranslations(), before + 1);
  EXPECT_EQ(Bytes(b), Bytes(a));
  ASSERT_NE(b.table, nullptr);
  EXPECT_NE(b.table->GetConstantByName(nullptr, "tint"), nullptr);
  // Everything that changes the result is part of the key.
  D3DXMACRO defs[] = {{"X", "1"}, {nullptr, nullptr}};
  Compiled c1 = Compile(kSrc, "PS2", "ps_2_0");
  Compiled c2 = Compile(kSrc, "PS", "ps_3_0");
  Compiled c3 = Compile(kSrc, "PS", "ps_2_0", defs);
  Compiled c4 = Compile(std::string(kSrc) + "\n", "PS", "ps_2_0");
  // One translation for a, none for b and one each for c1 to c4 make 1 + 4 = 5, with one file per
  // translation.
  EXPECT_EQ(d3dtest::ShaderTranslations(), before + 5);
  EXPECT_EQ(Files(dir).size(), 5u);
  for (Compiled* c : {&a, &b, &c1, &c2, &c3, &c4}) c->Free();
}

TEST(ShaderCache, DamagedFilesAreIgnoredAndRewritten) {
  shaderfix::PrivateCache("cache_damage");
  const std::string dir = testenv::Dir() + "/cache_damage";
  Compiled good = Compile(kSrc, "PS", "ps_2_0");
  ASSERT_EQ(good.hr, D3D_OK);
  const std::vector<uint8_t> want = Bytes(good);
  good.Free();
  ASSERT_EQ(Files(dir).size(), 1u);
  const fs::path file = Files(dir)[0];

  struct Damage {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> flipped = want;
  // One bit changes near the end while the length and the leading bytes stay the same, so only a
  // check that covers the contents can notice it.
  flipped[flipped.size() - 3] ^= 0x40;
  std::vector<uint8_t> bigger = want;
  bigger[8] = 0xFF, bigger[9] = 0xFF, bigger[10] = 0xFF;  // a total size far beyond the file
  std::vector<uint8_t> longer = want;
  // The valid bytes remain as a prefix, so a reader that ignored the 64 extra ones would accept
  // this file.
  longer.resize(want.size() + 64, 0xAB);
  const Damage damages[] = {{"empty", {}},
                            {"short", std::vector<uint8_t>(want.begin(), want.begin() + 10)},
                            {"half", std::vector<uint8_t>(want.begin(), want.begin() + want.size() / 2)},
                            {"flipped byte", flipped},
                            {"size claim", bigger},
                            {"trailing bytes", longer},
                            {"text", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}}};
  for (const Damage& d : damages) {
    {
      // The inner scope closes the stream, which flushes the damaged bytes to disk before the
      // compile reads them.
      std::ofstream f(file, std::ios::binary | std::ios::trunc);
      f.write((const char*)d.bytes.data(), (std::streamsize)d.bytes.size());
    }
    const int before = d3dtest::ShaderTranslations();
    Compiled c = Compile(kSrc, "PS", "ps_2_0");
    ASSERT_EQ(c.hr, D3D_OK) << d.what;
    EXPECT_EQ(d3dtest::ShaderTranslations(), before + 1) << d.what;
    EXPECT_EQ(Bytes(c), want) << d.what;
    EXPECT_EQ(FileBytes(file), want) << d.what;
    c.Free();
  }
}

TEST(ShaderCache, EmptySettingTurnsTheCacheOff) {
  setenv("BRIVANE_SHADER_CACHE", "", 1);
  const int before = d3dtest::ShaderTranslations();
  for (int i = 0; i < 2; ++i) {
    Compiled c = Compile(kSrc, "PS", "ps_2_0");
    EXPECT_EQ(c.hr, D3D_OK);
    c.Free();
  }
  // Both identical compiles must translate; a working cache would add at most one.
  EXPECT_EQ(d3dtest::ShaderTranslations(), before + 2);
}

}  // namespace
