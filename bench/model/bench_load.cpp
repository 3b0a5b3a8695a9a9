// Loading a large model: a finely tessellated sphere (about a million triangles) generated as a
// binary PLY file, converted with the importer's code to `.v` and `.vmd`, then loaded with the
// engine's loaders (memory levels, no device) against Assimp importing the PLY source, and
// against reading the converted file's bytes alone (the floor any loader stands on). A second
// input is a deep skeleton: a `.v` file holding a 100,000-bone chain stored leaf first, loaded
// and evaluated once (as a scene's first update does) against reading its bytes.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "model/vkModel.h"
#include "model/vkModelFile.h"
#include "vkImport.h"

namespace {

constexpr int kRings = 512, kSegments = 1024;  // 2 × 1024 × 511 = 1,046,528 triangles

struct Files {
  std::string dir, ply, v, vmd;
  int triangles = 0;
  bool ok = false;
};

void Put(std::vector<uint8_t>& b, const void* p, size_t n) {
  const uint8_t* c = static_cast<const uint8_t*>(p);
  b.insert(b.end(), c, c + n);
}

// A unit UV sphere with normals and texture coordinates, counter-clockwise seen from outside;
// one triangle per segment at each pole, two in every other cell.
std::vector<uint8_t> SpherePly(int* triangles) {
  int nv = (kRings + 1) * (kSegments + 1);
  std::vector<int> idx;
  auto vi = [](int r, int s) { return r * (kSegments + 1) + s; };
  for (int r = 0; r < kRings; ++r)
    for (int s = 0; s < kSegments; ++s) {
      int a = vi(r, s), b = vi(r + 1, s), c = vi(r + 1, s + 1), d = vi(r, s + 1);
      if (r != 0) idx.insert(idx.end(), {a, b, d});
      if (r != kRings - 1) idx.insert(idx.end(), {b, c, d});
    }
  *triangles = int(idx.size() / 3);
  std::string head = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(nv) +
                     "\nproperty float x\nproperty float y\nproperty float z\nproperty float nx\n"
                     "property float ny\nproperty float nz\nproperty float s\nproperty float t\n"
                     "element face " + std::to_string(*triangles) +
                     "\nproperty list uchar int vertex_indices\nend_header\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  out.reserve(out.size() + size_t(nv) * 32 + idx.size() / 3 * 13);
  const float pi = 3.14159265358979f;
  for (int r = 0; r <= kRings; ++r)
    for (int s = 0; s <= kSegments; ++s) {
      float th = pi * r / kRings, ph = 2 * pi * s / kSegments;
      // Rings run from +y down; segments turn so that (ring, segment) cells wind
      // counter-clockwise seen from outside.
      float p[8] = {std::sin(th) * std::sin(ph), std::cos(th), std::sin(th) * std::cos(ph), 0, 0, 0,
                    float(s) / kSegments, 1.0f - float(r) / kRings};
      p[3] = p[0], p[4] = p[1], p[5] = p[2];
      Put(out, p, sizeof p);
    }
  for (size_t t = 0; t < idx.size(); t += 3) {
    uint8_t three = 3;
    Put(out, &three, 1);
    Put(out, &idx[t], 12);
  }
  return out;
}

bool Save(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  return bool(f);
}

// Made once, on first use, in a fresh temporary directory that is removed at exit.
const Files& Input() {
  static Files files = [] {
    Files f;
    char tmpl[] = "/tmp/brivane_bench_load_XXXXXX";
    if (!mkdtemp(tmpl)) return f;
    f.dir = tmpl;
    f.ply = f.dir + "/sphere.ply", f.v = f.dir + "/sphere.v", f.vmd = f.dir + "/sphere.vmd";
    if (!Save(f.ply, SpherePly(&f.triangles))) return f;
    vkimport::Model model;
    std::string why;
    std::vector<uint8_t> bytes;
    if (!vkimport::ImportFile(f.ply, &model, nullptr, &why)) {
      fprintf(stderr, "bench_load: %s\n", why.c_str());
      return f;
    }
    f.ok = vkimport::WriteV(model, &bytes, &why) && Save(f.v, bytes) &&
           vkimport::WriteVmd(model, &bytes, &why) && Save(f.vmd, bytes);
    if (!f.ok) fprintf(stderr, "bench_load: %s\n", why.c_str());
    return f;
  }();
  static struct Cleanup {
    ~Cleanup() {
      std::error_code ec;
      if (!files.dir.empty()) std::filesystem::remove_all(files.dir, ec);
    }
  } cleanup;
  return files;
}

// ---- the deep skeleton ------------------------------------------------------------------------

constexpr int kChainBones = 100000;

void PutU32(std::vector<uint8_t>& b, uint32_t v) { Put(b, &v, 4); }  // the machine is little-endian

// A `.v` file of one model chunk holding a bones chunk: bone i ("Bone<i>", ID i) is the child of
// bone i + 1, the last bone is the root, each 1 along x from its parent.
std::vector<uint8_t> ChainV() {
  std::vector<uint8_t> bones;
  PutU32(bones, kChainBones);
  for (int i = 0; i < kChainBones; ++i) {
    std::vector<uint8_t> rec;
    std::string name = "Bone" + std::to_string(i);
    Put(rec, name.c_str(), name.size() + 1);
    PutU32(rec, uint32_t(i));
    PutU32(rec, i + 1 < kChainBones ? uint32_t(i + 1) : 0xFFFFFFFFu);
    const float pose[10] = {1, 0, 0, 0, 0, 0, 1, 1, 1, 1};  // position, rotation, scale
    Put(rec, pose, sizeof pose);
    PutU32(bones, 0x10021);  // V_CHUNKID_BONE
    PutU32(bones, uint32_t(rec.size()));
    Put(bones, rec.data(), rec.size());
  }
  std::vector<uint8_t> model;
  PutU32(model, 0x10020);  // V_CHUNKID_BONES
  PutU32(model, uint32_t(bones.size()));
  Put(model, bones.data(), bones.size());
  PutU32(model, 0xFFFFFFFFu);
  std::vector<uint8_t> file;
  PutU32(file, 0x10000);  // V_CHUNKID_MODEL
  PutU32(file, uint32_t(model.size()));
  Put(file, model.data(), model.size());
  PutU32(file, 0xFFFFFFFFu);
  return file;
}

const std::string& ChainFile() {
  static std::string path = [] {
    char tmpl[] = "/tmp/brivane_bench_bones_XXXXXX";
    if (!mkdtemp(tmpl)) return std::string();
    std::string p = std::string(tmpl) + "/chain.v";
    return Save(p, ChainV()) ? p : std::string();
  }();
  static struct Cleanup {
    ~Cleanup() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ec);
    }
  } cleanup;
  return path;
}

void OursChain(benchmark::State& state) {
  const std::string& path = ChainFile();
  if (path.empty()) return state.SkipWithError("no input");
  for (auto _ : state) {
    vkModel model;
    if (!vkLoadV(path.c_str(), &model, nullptr, false) || model.bones.Count() != kChainBones)
      return state.SkipWithError("load failed");
    model.Update(0);
    if (model.bones.GetMatrix(0).m[12] != float(kChainBones)) return state.SkipWithError("wrong leaf position");
    benchmark::DoNotOptimize(model.bones.bones.items);
  }
}

void ReadChain(benchmark::State& state) {
  const std::string& path = ChainFile();
  if (path.empty()) return state.SkipWithError("no input");
  for (auto _ : state) {
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp) return state.SkipWithError("open failed");
    fseek(fp, 0, SEEK_END);
    long n = ftell(fp);
    fseek(fp, 0, SEEK_SET);
    std::vector<uint8_t> b(size_t(n > 0 ? n : 0));
    size_t got = fread(b.data(), 1, b.size(), fp);
    fclose(fp);
    if (got != b.size() || b.empty()) return state.SkipWithError("short read");
    benchmark::DoNotOptimize(b.data());
  }
}

int LoadedTriangles(vkModel& m) {
  int n = 0;
  for (int i = 0; i < m.meshes.count; ++i)
    if (m.meshes.items[i]->current) n += m.meshes.items[i]->current->indexCount / 3;
  return n;
}

void Engine(benchmark::State& state, bool chunked) {
  const Files& f = Input();
  if (!f.ok) return state.SkipWithError("no input");
  for (auto _ : state) {
    vkModel model;
    bool ok = chunked ? vkLoadV(f.v.c_str(), &model, nullptr, false) : vkLoadVMD(f.vmd.c_str(), &model, false);
    if (!ok || LoadedTriangles(model) != f.triangles) return state.SkipWithError("load failed");
    benchmark::DoNotOptimize(model.meshes.items);
  }
}

void AssimpSource(benchmark::State& state) {
  const Files& f = Input();
  if (!f.ok) return state.SkipWithError("no input");
  for (auto _ : state) {
    Assimp::Importer imp;
    // The source already holds triangles with normals and coordinates: the lightest import a
    // renderer could use as it stands.
    const aiScene* s = imp.ReadFile(f.ply, aiProcess_Triangulate);
    if (!s || s->mNumMeshes != 1 || int(s->mMeshes[0]->mNumFaces) != f.triangles)
      return state.SkipWithError("assimp failed");
    benchmark::DoNotOptimize(s);
  }
}

void ReadBytes(benchmark::State& state, bool chunked) {
  const Files& f = Input();
  if (!f.ok) return state.SkipWithError("no input");
  const std::string& path = chunked ? f.v : f.vmd;
  for (auto _ : state) {
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp) return state.SkipWithError("open failed");
    fseek(fp, 0, SEEK_END);
    long n = ftell(fp);
    fseek(fp, 0, SEEK_SET);
    std::vector<uint8_t> b(size_t(n > 0 ? n : 0));
    size_t got = fread(b.data(), 1, b.size(), fp);
    fclose(fp);
    if (got != b.size()) return state.SkipWithError("short read");
    benchmark::DoNotOptimize(b.data());
  }
}

void OursV(benchmark::State& s) { Engine(s, true); }
void OursVmd(benchmark::State& s) { Engine(s, false); }
void ReadV(benchmark::State& s) { ReadBytes(s, true); }
void ReadVmd(benchmark::State& s) { ReadBytes(s, false); }

}  // namespace

BENCHMARK(OursV)->Name("Ours/.v load vs Assimp PLY import")->Unit(benchmark::kMillisecond);
BENCHMARK(AssimpSource)->Name("Peer/.v load vs Assimp PLY import")->Unit(benchmark::kMillisecond);
BENCHMARK(OursVmd)->Name("Ours/.vmd load vs Assimp PLY import")->Unit(benchmark::kMillisecond);
BENCHMARK(AssimpSource)->Name("Peer/.vmd load vs Assimp PLY import")->Unit(benchmark::kMillisecond);
BENCHMARK(OursV)->Name("Ours/.v load vs reading its bytes")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadV)->Name("Peer/.v load vs reading its bytes")->Unit(benchmark::kMillisecond);
BENCHMARK(OursVmd)->Name("Ours/.vmd load vs reading its bytes")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadVmd)->Name("Peer/.vmd load vs reading its bytes")->Unit(benchmark::kMillisecond);

BENCHMARK(OursChain)->Name("Ours/100k-bone chain .v load vs reading its bytes")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadChain)->Name("Peer/100k-bone chain .v load vs reading its bytes")->Unit(benchmark::kMillisecond);

BRIVANE_BENCH_MAIN();
