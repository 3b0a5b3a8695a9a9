// vkfx on effect files and plain shaders: what it prints for each, the compiler's messages with
// their lines on failure, and its exit status.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "test_env.h"

namespace {

// Runs the vkfx program as a child process through the shell and checks its stdout, stderr and
// exit status separately. A test writes a small source with Write() or names one from the source
// tree, passes the arguments to Vkfx(), and searches the returned texts with Has() or compares
// them whole. The status stays -1 when the process cannot be started or does not exit normally.
struct Result {
  int status = -1;
  std::string out, err;
};

// Runs vkfx with the arguments; stdout and stderr separately.
Result Vkfx(const std::string& args) {
  // The name is the same for each call and the shell's 2> empties the file first, so it holds the
  // latest run's messages only.
  const std::string errFile = testenv::Dir() + "/vkfx_stderr.txt";
  // args goes in unquoted so that it can carry several arguments; callers put their own quotes
  // around paths.
  const std::string cmd = "BRIVANE_OFFSCREEN=1 BRIVANE_SHADER_CACHE='" + testenv::Dir() + "/vkfx_cache' '" +
                          BRIVANE_BIN_DIR + "/vkfx' " + args + " 2>'" + errFile + "'";
  Result r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // pclose waits for the command to end, so the stderr file is complete before it is read below.
  const int st = pclose(p);
  // A wait status is not the exit code itself: on Linux an exit with 2 arrives as 512, which
  // WEXITSTATUS turns back into 2.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream f(errFile);
  r.err.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return r;
}

std::string Write(const std::string& name, const std::string& text) {
  const std::string path = testenv::Dir() + "/" + name;
  // The unnamed stream is closed at the end of this statement, so the text is on disk before vkfx
  // opens the path.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

bool Has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

TEST(Vkfx, EffectListsParametersTechniquesAndPasses) {
  const Result r = Vkfx("'" + std::string(BRIVANE_SOURCE_DIR) + "/tests/d3d9/test_effect_fx/constructs.fx'");
  ASSERT_EQ(r.status, 0) << r.err;
  // Entries ending in a newline also pin the end of their line; the Bones entry stops after "= ",
  // leaving its values unchecked. The order of the lines is not checked.
  for (const char* line : {"parameters 14\n",
                           "  float4 Tint : DIFFUSE = {1, 0.5, 0.25, 1}\n",
                           "    annotation string UIName = \"Tint colour\"\n",
                           "    annotation float UIMax = 1\n",
                           "  row_major float4x3 Bones[2] : BONES = ",
                           "  int Mode = 3\n",
                           "  texture DiffuseTex : TEXTURE0\n",
                           "    annotation string ResourceName = \"stone.dds\"\n",
                           "  sampler2D DiffuseSampler\n",
                           "techniques 2\n",
                           "  technique Main: 2 passes\n",
                           "    annotation int Order = 1\n",
                           "    pass Base: vertex shader vs_2_0, pixel shader ps_2_0\n",
                           "      annotation float Weight = 0.5\n",
                           "    pass Glow: vertex shader none, pixel shader ps_2_0\n",
                           "  technique Fallback: 1 pass\n"})
    EXPECT_TRUE(Has(r.out, line)) << "missing: " << line << "\n" << r.out;
}

TEST(Vkfx, ShaderPrintsItsConstantTable) {
  // With p1 fixed at c1, the four registers of m cannot start at c0, so they take c2 to c5,
  // printed as "m c 2 4".
  const std::string path = Write("placed.hlsl",
                                 "float4 unused;\n"
                                 "float4 p1 : register(c1);\n"
                                 "float4x4 m;\n"
                                 "sampler2D img : register(s2);\n"
                                 "float4 PS(float4 v : TEXCOORD0) : COLOR { return tex2D(img, v.xy) * p1 + mul(v, m); }\n");
  const Result r = Vkfx("--entry PS --profile ps_2_0 '" + path + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  // The unused global takes nothing; the matrix goes round the placed constant.
  EXPECT_EQ(r.out, "p1 c 1 1\nm c 2 4\nimg s 2 1\n");
}

TEST(Vkfx, FailuresReportLinesAndExitNonZero) {
  // CullMode stands on the fourth line of this text, which the "(4," below depends on.
  const std::string fx = Write("bad.fx",
                               "float4 k;\n"
                               "technique T {\n"
                               "  pass P {\n"
                               "    CullMode = Sideways;\n"
                               "  }\n"
                               "}\n");
  Result r = Vkfx("'" + fx + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, fx + "(4,")) << r.err;
  EXPECT_TRUE(Has(r.err, "Sideways")) << r.err;
  // Even the valid parameter k, declared before the error, must not be printed.
  EXPECT_EQ(r.out, "");

  const std::string hlsl = Write("bad.hlsl", "float4 PS() : COLOR {\n  return nothing;\n}\n");
  r = Vkfx("--entry PS --profile ps_2_0 '" + hlsl + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "(2,")) << r.err;

  // Status 2 marks unusable arguments or an input that cannot be opened, apart from the 1 for
  // sources that fail to compile.
  r = Vkfx("--entry PS '" + hlsl + "'");  // a profile is needed with an entry
  EXPECT_EQ(r.status, 2);
  r = Vkfx("'" + testenv::Dir() + "/missing.fx'");
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Has(r.err, "cannot open")) << r.err;
}

}  // namespace
