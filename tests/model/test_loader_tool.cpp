// vkmodel info: the loaders' view of a file as text, and a failing exit with the loader's
// messages for a file that does not load. Runs on the fuzz seeds, which are small valid files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "model_builder.h"
#include "test_env.h"

namespace {

struct ToolRun {
  int status;
  std::string out;
};

ToolRun Vkmodel(const std::string& args) {
  std::string cmd = std::string(BRIVANE_BIN_DIR) + "/vkmodel " + args + " 2>&1";
  ToolRun r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.out += buf;
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Seed(const char* name) { return std::string(BRIVANE_SOURCE_DIR) + "/fuzz/model/" + name; }

TEST(VkmodelInfo, ChunkFile) {
  ToolRun r = Vkmodel("info " + Seed("corpus_v/crate.v"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("mesh 0 Box kind 0 format 0x2112 texture crate.png bone 1 levels 1 vertices 3 triangles 1\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("mesh 1 Free kind 0 format 0x2112 texture - bone -1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bone 1 Arm id 1 parent 0 position 0 2 0\n"), std::string::npos) << r.out;
  // Box on Arm (2 up), Free at the origin: 0..1 × 0..3.
  EXPECT_NE(r.out.find("bounds min 0 0 0 max 1 3 0\n"), std::string::npos) << r.out;
}

TEST(VkmodelInfo, FlatFile) {
  ToolRun r = Vkmodel("info " + Seed("corpus_vmd/two_v3.vmd"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("mesh 1 - kind 0 format 0x2212 texture - bone -1 levels 1 vertices 4 triangles 1\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("bounds min 0 0 -1 max 2 3 0\n"), std::string::npos) << r.out;
}

TEST(VkmodelInfo, FailuresExitNonZeroWithTheLoaderMessages) {
  modelfile::Bytes bad;
  bad.Raw("VMD", 4).I32(9).I32(0);
  std::string path = testenv::Dir() + "/bad.vmd";
  ASSERT_TRUE(modelfile::WriteFile(path, bad));
  ToolRun r = Vkmodel("info " + path);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("VMD version 9 is not read"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Load Model:" + path + " Failed"), std::string::npos) << r.out;

  r = Vkmodel("info " + testenv::Dir() + "/missing.v");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("File not Found"), std::string::npos) << r.out;

  EXPECT_EQ(Vkmodel("info model.obj").status, 2);
  EXPECT_EQ(Vkmodel("list").status, 2);
}

// A file that loads with a loss: the model is printed as far as it was read, the red line says
// what went missing, and the exit status tells a script the file was not read whole.
TEST(VkmodelInfo, ALoadThatDroppedSomethingExitsNonZero) {
  using modelfile::Bytes;
  const float zero[3] = {0, 0, 0}, one[3] = {1, 1, 1}, noTurn[4] = {0, 0, 0, 1};
  Bytes boneChunk;
  boneChunk.Chunk(0x10021, modelfile::BoneBody("Root", 1, -1, zero, noTurn, one));
  Bytes bones;
  bones.I32(2).Append(boneChunk);  // two announced, one held
  Bytes model;
  model.Chunk(0x10020, bones).End();
  Bytes file;
  file.Chunk(0x10000, model).End();
  std::string path = testenv::Dir() + "/short_bones.v";
  ASSERT_TRUE(modelfile::WriteFile(path, file));
  ToolRun r = Vkmodel("info " + path);
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("announces 2 bones but holds 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bone 0 Root id 1 parent -1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("loaded with 1 problem"), std::string::npos) << r.out;
}

}  // namespace
