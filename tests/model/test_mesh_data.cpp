// The mesh-data chunk: written, read back, written again to the same bytes; damaged chunks are
// refused with a red line and leave the cursor where it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/vkLog.h"
#include "model/vkMeshBase.h"
#include "render/vkRDevBase.h"

namespace {

// The log captured during a test. Both vectors grow together in Capture, so at the same index they
// hold the text and colour of one record. SetUp empties them, and tests that loop over cases clear
// lines again between cases.
std::vector<std::string> gLines;
std::vector<uint32_t> gColors;
void Capture(const VKLOGRECORD* r) {
  gLines.push_back(r->text);
  gColors.push_back(r->color);
}

// Assembles the value byte by byte, lowest first, so the checks pin the file's byte order whatever
// the host's order or the alignment of `at`.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t)b[at] | ((uint32_t)b[at + 1] << 8) | ((uint32_t)b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(v >> (8 * i));
}

// A level with recognisable bytes: every vertex byte and every index distinct.
void Fill(vkMeshBase& m, uint32_t format, int vertices, int indices) {
  // A fatal assertion returns from this helper alone, and the calling test would carry on.
  ASSERT_TRUE(m.Create(format, vertices, indices));
  void *v, *ix;
  m.Lock(&v, &ix);
  for (int i = 0; i < m.vertexBytes; ++i) ((uint8_t*)v)[i] = (uint8_t)(i * 7 + 3);
  // The modulo keeps every index below the vertex count, which the reader demands. A level with no
  // vertices must ask for no indices either, as the last round-trip case does, or this would
  // divide by zero.
  for (int i = 0; i < indices; ++i) m.SetIndex(i, (i * 5) % vertices);
  m.Unlock();
}

// Sizes the buffer with vkMeshDataChunkSize, which counts the 8 bytes of id and size as well, then
// expects the writer to end exactly at its end. Measured and written size are thereby compared on
// each call, even where the caller passes no `ok`.
std::vector<uint8_t> Write(vkMeshBase& m, bool* ok = nullptr) {
  std::vector<uint8_t> out((size_t)vkMeshDataChunkSize(&m));
  uint8_t* cursor = out.data();
  bool r = vkWriteMeshData(&m, &cursor, out.data() + out.size());
  if (ok) *ok = r;
  EXPECT_EQ(cursor, out.data() + out.size());
  return out;
}

class MeshDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a current device the levels might not live in memory, and these tests read and compare
    // their bytes directly.
    ASSERT_EQ(vkRDevice.device, nullptr);
    gLines.clear();
    gColors.clear();
    vkLogSink = Capture;
  }
  void TearDown() override { vkLogSink = nullptr; }
  // Reads the body of a chunk written by Write (id and size skipped).
  static bool Read(const std::vector<uint8_t>& chunk, vkMeshBase** out, const uint8_t** cursorOut = nullptr) {
    // The reader expects the id and size to be consumed already: the cursor starts at the body and
    // the size from offset 4 is passed as an argument.
    const uint8_t* cursor = chunk.data() + 8;
    bool ok = vkReadMeshData(out, &cursor, chunk.data() + chunk.size(), U32(chunk, 4), false);
    if (cursorOut) *cursorOut = cursor;
    return ok;
  }
};

TEST_F(MeshDataTest, WrittenReadBackAndWrittenAgainGivesTheSameBytes) {
  struct Case {
    uint32_t format;
    int vertices, indices;
  };
  const Case cases[] = {{0x2112, 5, 9}, {0x0112, 4, 6}, {0x142312, 3, 3}, {0x01FE, 2, 3}, {0x0002, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "format 0x" << c.format);
    gLines.clear();
    vkMeshBase m;
    Fill(m, c.format, c.vertices, c.indices);
    bool ok = false;
    std::vector<uint8_t> chunk = Write(m, &ok);
    EXPECT_TRUE(ok);
    // The 20 bytes are five ints: format, vertex count, index count, vertex bytes and index bytes.
    // For the first case 5 * 32 + 9 * 4 + 20 = 216, and the whole chunk is 224 with id and size.
    const int size = m.vertexBytes + m.indexBytes + 20;
    ASSERT_EQ(chunk.size(), (size_t)size + 8);
    EXPECT_EQ(U32(chunk, 0), 0x10011u);
    EXPECT_EQ(U32(chunk, 4), (uint32_t)size);
    EXPECT_EQ(U32(chunk, 8), c.format);
    EXPECT_EQ(U32(chunk, 12), (uint32_t)c.vertices);
    EXPECT_EQ(U32(chunk, 16), (uint32_t)c.indices);
    EXPECT_EQ(U32(chunk, 20), (uint32_t)m.vertexBytes);
    // The index byte count follows the vertex data, so its position depends on the vertex bytes;
    // the other four ints sit at fixed offsets.
    EXPECT_EQ(U32(chunk, 24 + m.vertexBytes), (uint32_t)m.indexBytes);
    ASSERT_FALSE(gLines.empty());
    EXPECT_EQ(gLines[0], "Write Mesh Data (" + std::to_string(size) + ")");
    EXPECT_EQ(gColors[0], VKLOG_CHUNK);

    vkMeshBase* back = nullptr;
    const uint8_t* cursor = nullptr;
    ASSERT_TRUE(Read(chunk, &back, &cursor));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(cursor, chunk.data() + chunk.size());
    EXPECT_EQ(back->kind, VKMESHBASE_MEMORY);
    EXPECT_EQ(back->format, c.format);
    EXPECT_EQ(back->vertexCount, c.vertices);
    EXPECT_EQ(back->indexCount, c.indices);
    EXPECT_EQ(Write(*back), chunk);
    delete back;
  }
}

TEST_F(MeshDataTest, TheDeviceBitIsNeverTakenFromTheFile) {
  vkMeshBase m;
  // 0x6112 is 0x2112 with bit 0x4000 added, and that bit must be gone after reading.
  Fill(m, 0x6112, 3, 3);  // as a device level written to a file would carry it
  std::vector<uint8_t> chunk = Write(m);
  vkMeshBase* back = nullptr;
  ASSERT_TRUE(Read(chunk, &back));
  EXPECT_EQ(back->format, 0x2112u);
  delete back;
}

TEST_F(MeshDataTest, DamagedChunksAreRefused) {
  vkMeshBase m;
  Fill(m, 0x2112, 3, 6);  // 96 vertex bytes, 24 index bytes, size 140
  const std::vector<uint8_t> good = Write(m);
  // The header's 8 bytes and four ints come first, then 96 vertex bytes, which puts the index byte
  // count at 120.
  const size_t iBytesAt = 24 + 96;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    int trim;  // bytes cut from the end of the data (negative: zeros appended)
  };
  const Case cases[] = {
      {"size past the data", [](std::vector<uint8_t>& b) { PutU32(b, 4, 141); }, 0},
      {"data cut short", [](std::vector<uint8_t>&) {}, 1},
      {"size below the five ints", [](std::vector<uint8_t>& b) { PutU32(b, 4, 19); }, 0},
      {"size smaller than its contents", [](std::vector<uint8_t>& b) { PutU32(b, 4, 139); }, 0},
      {"size larger than its contents", [](std::vector<uint8_t>& b) { PutU32(b, 4, 141); }, -1},
      {"vertex count against the vertex bytes", [](std::vector<uint8_t>& b) { PutU32(b, 12, 4); }, 0},
      {"format word against the vertex bytes", [](std::vector<uint8_t>& b) { PutU32(b, 8, 0x2212); }, 0},
      {"negative vertex count", [](std::vector<uint8_t>& b) { PutU32(b, 12, 0xFFFFFFFF); }, 0},
      {"vertex count wrapping in 32 bits",
       [](std::vector<uint8_t>& b) {
         // 0x10000000 vertices of 32 bytes make 2^33, which is 0 in 32 bits. A product taken in 32
         // bits would match the stored byte count and let the huge vertex count through.
         PutU32(b, 12, 0x10000000);
         PutU32(b, 20, 0x10000000 * 32u);  // 0 in 32 bits
       },
       0},
      {"vertex bytes past the chunk",
       [](std::vector<uint8_t>& b) {
         // Count and bytes agree here (100 * 32 = 3200), so only a comparison with the chunk's own
         // size can refuse it.
         PutU32(b, 12, 100);
         PutU32(b, 20, 3200);
       },
       0},
      {"huge vertex bytes", [](std::vector<uint8_t>& b) { PutU32(b, 20, 0x7FFFFFF0); }, 0},
      {"index count against the index bytes", [](std::vector<uint8_t>& b) { PutU32(b, 16, 7); }, 0},
      {"index width against the index bytes", [](std::vector<uint8_t>& b) { PutU32(b, 8, 0x0112); }, 0},
      {"index bytes", [=](std::vector<uint8_t>& b) { PutU32(b, iBytesAt, 28); }, 0},
      {"index past the vertices", [=](std::vector<uint8_t>& b) { PutU32(b, iBytesAt + 4 + 8, 3); }, 0},
      {"nine texture sets", [](std::vector<uint8_t>& b) { PutU32(b, 8, 0x2912); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gLines.clear();
    gColors.clear();
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    bad.resize((size_t)((int)bad.size() - c.trim));
    // Starts non-null so that the check below proves the reader sets it to null on failure.
    vkMeshBase* out = (vkMeshBase*)&m;  // must be cleared
    const uint8_t* cursor = bad.data() + 8;
    EXPECT_FALSE(vkReadMeshData(&out, &cursor, bad.data() + bad.size(), U32(bad, 4), false));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(cursor, bad.data() + 8);
    ASSERT_FALSE(gLines.empty());
    EXPECT_EQ(gColors.back(), VKLOG_ERROR);
    EXPECT_NE(gLines.back().find("V_CHUNKID_MESH_DATA"), std::string::npos) << gLines.back();
  }
  // The undamaged chunk still reads.
  vkMeshBase* out = nullptr;
  ASSERT_TRUE(Read(good, &out));
  delete out;
}

TEST_F(MeshDataTest, WriterRefusesAChunkThatDoesNotFit) {
  vkMeshBase m;
  Fill(m, 0x2112, 3, 3);
  // One byte too small, and filled with a pattern so that even a partly written header would show.
  // The writer has to check the room before it stores anything.
  std::vector<uint8_t> out((size_t)vkMeshDataChunkSize(&m) - 1, 0xAB);
  uint8_t* cursor = out.data();
  EXPECT_FALSE(vkWriteMeshData(&m, &cursor, out.data() + out.size()));
  EXPECT_EQ(cursor, out.data());
  for (uint8_t b : out) ASSERT_EQ(b, 0xAB);
  EXPECT_EQ(gColors.back(), VKLOG_ERROR);
}

// A level whose lock hands out no vertices: the writer reports it and the measured size.
class NoLockLevel : public vkMeshBase {
 public:
  void Lock(void** v, void** ix) override {
    // The base lock still runs, so the index pointer stays valid and only the vertex pointer is
    // withheld.
    vkMeshBase::Lock(v, ix);
    if (v) *v = nullptr;
  }
};

TEST_F(MeshDataTest, WriterReportsASizeMismatch) {
  NoLockLevel m;
  ASSERT_TRUE(m.Create(0x2112, 2, 3));
  std::vector<uint8_t> out((size_t)vkMeshDataChunkSize(&m));
  uint8_t* cursor = out.data();
  EXPECT_FALSE(vkWriteMeshData(&m, &cursor, out.data() + out.size()));
  // Measured are 2 * 32 + 3 * 4 + 20 = 96 bytes. Without the vertices only the five ints and the
  // 12 index bytes are written, which gives 32.
  const std::vector<std::string> want = {"Write Mesh Data (96)", "Lock Vertex Buffer Failed!!!",
                                         "V_CHUNKID_MESH_DATA Size Error!", "Measure Size:96", "Real Size:32"};
  EXPECT_EQ(gLines, want);
  // Unlike the chunk that does not fit, this failure leaves the cursor advanced past what was
  // really written.
  EXPECT_EQ(cursor, out.data() + 8 + 32);
}

}  // namespace
