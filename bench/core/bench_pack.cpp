// Opening a packed file (directory lookup, block read from the pack file, zlib decompression into
// the file's buffer) against the least the same work can cost: reading the block's bytes from
// the same file and zlib's uncompress into a buffer of the known size.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/vkFile.h"
#include "core/vkPack.h"

namespace {

// Both timed functions ask Fixture for a pack of the requested size; the first request generates
// the text, compresses it and writes the file under /tmp, and later ones reuse it, so the two
// sides read identical bytes. The offset and sizes recorded here let the zlib side seek straight
// to the block, while the other side finds it through the pack's directory.
struct PackFixture {
  std::string path;
  int blockOffset = 12, blockSize = 0, rawSize = 0;
};

// Text-like content: compresses about as well as shader sources and scripts do.
std::vector<char> Content(int n) {
  std::vector<char> v;
  v.reserve((size_t)n);
  // A fixed seed repeats the same word sequence for a given size, so compressed sizes stay
  // comparable between runs.
  srand(11);
  static const char* words[] = {"float4 ", "position ", "normal ", "light ", "return ", "mul(", "); ",
                                "\n", "0.5 ", "texcoord ", "sampler ", "{ ", "} "};
  while ((int)v.size() < n) {
    const char* w = words[rand() % 13];
    v.insert(v.end(), w, w + strlen(w));
  }
  // The last word may overshoot n, so the excess is cut off.
  v.resize((size_t)n);
  return v;
}

// Entries are heap-allocated and never freed, so returned references stay valid as the list grows.
PackFixture& Fixture(int n) {
  static std::vector<PackFixture*> made;
  for (PackFixture* f : made)
    if (f->rawSize == n) return *f;
  PackFixture* fx = new PackFixture;
  fx->rawSize = n;
  fx->path = "/tmp/bench_pack_" + std::to_string(n) + ".pack";
  std::vector<char> data = Content(n);
  int blockLength = 0;
  char* block = vkPackCompress(data.data(), n, &blockLength);
  fx->blockSize = blockLength;
  FILE* out = fopen(fx->path.c_str(), "wb");
  fwrite(VKPACK_MAGIC, 1, 12, out);
  fwrite(block, 1, (size_t)blockLength, out);
  free(block);
  std::vector<char> dir;
  auto put32 = [&dir](int32_t v) { dir.insert(dir.end(), (char*)&v, (char*)&v + 4); };
  auto putText = [&dir](const char* s) { dir.insert(dir.end(), s, s + strlen(s) + 1); };
  put32(1);
  put32(0);
  putText("Data");
  put32(1);
  put32(0);
  // Offset 12 is the block's position right after the 12 magic bytes written above.
  put32(fx->blockOffset);
  put32(blockLength);
  putText("big.txt");
  vkPack writer;
  writer.WriteDirectory(dir.data(), (int)dir.size(), out);
  fclose(out);
  made.push_back(fx);
  return *fx;
}

void OursOpen(benchmark::State& state) {
  PackFixture& fx = Fixture((int)state.range(0));
  // Loading happens once before the loop, leaving only the open, the size check and the vkFile's
  // destruction timed.
  vkPack pack;
  if (!pack.LoadFile(fx.path.c_str())) {
    state.SkipWithError("pack did not load");
    return;
  }
  for (auto _ : state) {
    vkFile f;
    if (!pack.OpenFile("shaders/BIG.TXT", &f) || f.Size() != fx.rawSize) {
      state.SkipWithError("open failed");
      break;
    }
    benchmark::DoNotOptimize(f.data);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * fx.rawSize);
}

void PeerUncompress(benchmark::State& state) {
  PackFixture& fx = Fixture((int)state.range(0));
  for (auto _ : state) {
    FILE* in = fopen(fx.path.c_str(), "rb");
    fseek(in, fx.blockOffset, SEEK_SET);
    std::vector<unsigned char> block((size_t)fx.blockSize);
    size_t got = fread(block.data(), 1, block.size(), in);
    fclose(in);
    // Holds the buffer's capacity going in and the byte count produced coming out.
    uLongf outLen = (uLongf)fx.rawSize;
    unsigned char* out = static_cast<unsigned char*>(malloc((size_t)fx.rawSize + 1));
    // The zlib stream starts 4 bytes into the block, so both pointer and length skip them.
    int rc = uncompress(out, &outLen, block.data() + 4, (uLong)(got - 4));
    if (rc != Z_OK || (int)outLen != fx.rawSize) {
      free(out);
      state.SkipWithError("uncompress failed");
      break;
    }
    benchmark::DoNotOptimize(out);
    free(out);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * fx.rawSize);
}

}  // namespace

// The text after the first slash must match on both sides for the ratio table to pair them: 4 <<
// 10 gives the key "open packed file/4096" to each.
BENCHMARK(OursOpen)->Name("Ours/open packed file")->Arg(4 << 10)->Arg(256 << 10)->Arg(8 << 20);
BENCHMARK(PeerUncompress)->Name("Peer/open packed file")->Arg(4 << 10)->Arg(256 << 10)->Arg(8 << 20);

BRIVANE_BENCH_MAIN()
