// Pack archives: the block functions, the vkpack tool, the built-in pack mounted from the
// program's resource 133, the pack opener in front of the disk search, and damaged packs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/vkFile.h"
#include "core/vkIFace.h"
#include "core/vkLog.h"
#include "core/vkPack.h"
#include "win32/win32.h"

namespace fs = std::filesystem;

namespace {

// Keeps its own copy of the text, so lines can be examined after the sink call has returned.
struct LogLine {
  uint32_t color;
  std::string text;
};
std::vector<LogLine> gLog;
void Capture(const VKLOGRECORD* r) { gLog.push_back({r->color, r->text}); }

// Counts the error lines whose text contains the given string; lines of other colors are ignored.
int RedLines(const std::string& mentioning = "") {
  int n = 0;
  for (const LogLine& l : gLog)
    if (l.color == VKLOG_ERROR && l.text.find(mentioning) != std::string::npos) ++n;
  return n;
}

// A file that cannot be opened gives an empty string, not a failure. Callers that must tell a
// missing file from an empty one check for existence separately.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so the
// file is flushed and closed when the statement ends, before a tool started afterwards reads it.
void WriteAll(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

// Runs a command line; its exit status and what it printed on stdout (and on stderr).
int RunTool(const std::string& command, std::string* output = nullptr, std::string* errors = nullptr) {
  // The process id keeps test programs running at the same time from sharing one error file.
  fs::path errFile = fs::temp_directory_path() / ("vkpack-stderr-" + std::to_string(getpid()));
  // popen carries a single stream, so stderr goes through a file when the caller wants it and is
  // dropped otherwise. The shell parses the command, which is why callers quote their paths.
  FILE* p = popen((command + " 2>" + (errors ? "'" + errFile.string() + "'" : std::string("/dev/null"))).c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The pipe has been read to its end before this waits for the child. Closing earlier could make
  // a tool with a long output fail while writing.
  int status = pclose(p);
  if (output) *output = out;
  if (errors) {
    *errors = ReadAll(errFile);
    fs::remove(errFile);
  }
  // -1 stands for a command that could not be started or did not exit normally; real exit statuses
  // are 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Vkpack() { return std::string(BRIVANE_BIN_DIR) + "/vkpack"; }
// Protects spaces and shell characters, but s must not contain a single quote, which would end the
// quoting.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Appends the value low byte first whatever the host's byte order: 7 becomes 07 00 00 00. Going
// through uint32_t makes negative values plain bit patterns, so -4 becomes FC FF FF FF.
void PutInt(std::string* s, int32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back((char)(((uint32_t)v >> (8 * i)) & 0xFF));
}
// Overwrites four existing bytes in the same order as PutInt. There is no range check: at + 3 must
// lie inside the string.
void SetInt(std::string* s, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = (char)(((uint32_t)v >> (8 * i)) & 0xFF);
}
// The cast to unsigned char matters: where char is signed, a byte 0xFF would otherwise widen to
// all ones and spoil the bytes above it.
int32_t GetInt(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= (uint32_t)(unsigned char)s[at + i] << (8 * i);
  return (int32_t)v;
}

// Copies the compressor's buffer into a string and releases it with free. The result starts with a
// four-byte field giving the uncompressed size; the stream follows at byte 4, which is where the
// tests below aim their damage.
std::string Block(const std::string& data) {
  int length = 0;
  char* b = vkPackCompress(data.data(), (int)data.size(), &length);
  std::string out(b, (size_t)length);
  free(b);
  return out;
}

// A pack assembled in the test, with hooks to damage it on the way: before the directory is
// compressed (edit the directory bytes, knowing where each entry lies) and after the whole pack
// is put together (edit the bytes, knowing where each block lies).
struct PackParts {
  std::string bytes;
  // Both run parallel to PackRecipe::files. Positions count from the start of the pack and point
  // at a block's size field.
  std::vector<int> blockAt, blockSize;
  std::vector<size_t> entryAt;  // position of each file entry inside the directory
  // Set after the directory is compressed, so editDirectory still sees zeros here; editPack sees
  // the real values.
  int dirAt = 0, dirSize = 0;
};
struct PackRecipe {
  std::vector<std::pair<std::string, std::string>> files;  // name, content
  // Zero bytes appended after the last entry, which a reader has to tolerate.
  int filler = 4;
  // May change the length of the directory as well as its bytes, because compression and the
  // footer come later.
  std::function<void(std::string& dir, PackParts&)> editDirectory;
  std::function<void(PackParts&)> editPack;
};

// Builds the header, the file blocks back to back, the compressed directory, and a footer of two
// integers giving the directory's position and size. The hooks run at the points where their bytes
// are final except for the damage, so a directory edit still yields a valid block and footer
// around it.
PackParts MakePack(const PackRecipe& r) {
  PackParts p;
  // Copies VKPACK_HEADER bytes by count, so a zero byte among them would not cut the header short.
  p.bytes.assign(VKPACK_MAGIC, VKPACK_HEADER);
  std::string dir;
  PutInt(&dir, 1);
  PutInt(&dir, 7);
  dir += std::string("Test") + '\0';
  // The file count lies directly before the first entry, so damage cases reach it as entryAt[0] -
  // 4. With the path name "Test" it is at byte 13 and the first entry at 17.
  PutInt(&dir, (int32_t)r.files.size());
  for (const auto& f : r.files) {
    std::string b = Block(f.second);
    p.blockAt.push_back((int)p.bytes.size());
    p.blockSize.push_back((int)b.size());
    // Recorded before the entry is appended. An entry is path index, block position and block
    // size, four bytes each, then the name and its terminator. For kFiles the entries start at 17,
    // 39 and 60: 17 + 12 + 10 = 39 for "alpha.txt".
    p.entryAt.push_back(dir.size());
    PutInt(&dir, 0);
    PutInt(&dir, p.blockAt.back());
    PutInt(&dir, p.blockSize.back());
    dir += f.first + '\0';
    p.bytes += b;
  }
  dir += std::string((size_t)r.filler, '\0');
  // Has to run before the next line; afterwards the directory is a compressed stream and the
  // recorded entry positions mean nothing in it.
  if (r.editDirectory) r.editDirectory(dir, p);
  std::string d = Block(dir);
  p.dirAt = (int)p.bytes.size();
  p.dirSize = (int)d.size();
  p.bytes += d;
  // The last eight bytes of the pack. Damage cases find them from the end, at size - 8 and size -
  // 4.
  PutInt(&p.bytes, p.dirAt);
  PutInt(&p.bytes, p.dirSize);
  if (r.editPack) r.editPack(p);
  return p;
}

// The damage cases hit the middle file and expect its two neighbors to survive. Its content has
// zero bytes, hence the explicit length 6, and its capital letter lets lookups as "beta.bin" test
// that case is ignored.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"alpha.txt", "alpha alpha alpha alpha alpha alpha\n"},
    {"Beta.bin", std::string("\x00\x01\x02\xff\xfe\x00", 6)},
    {"gamma.txt", std::string(5000, 'g')},
};

class PackTest : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vkpackXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    gLog.clear();
    // The sink is global. TearDown takes it out again, so tests without this fixture do not add to
    // gLog.
    vkLogSink = Capture;
  }
  void TearDown() override {
    vkLogSink = nullptr;
    fs::remove_all(dir);
  }
};

// ---- block functions ---------------------------------------------------------------------------

TEST(PackBlock, CompressedBlocksDecompressToTheirDataWithATerminator) {
  std::string big;
  // 7 and 26 have no common factor, so the letters repeat after 26 characters. That is what lets
  // the last check demand less than a tenth of the size.
  for (int i = 0; i < 100000; ++i) big += (char)('a' + (i * 7) % 26);
  for (const std::string& data : {std::string(), std::string("x"), big}) {
    std::string b = Block(data);
    ASSERT_GE(b.size(), 4u);
    EXPECT_EQ(GetInt(b, 0), (int32_t)data.size());
    // Starting at -1 exposes a function that returns without setting its outputs, since no
    // expected size is negative.
    int size = -1, status = -1;
    char* out = vkPackDecompress(b.data(), (int)b.size(), &size, &status);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(status, VKPACK_BLOCK_OK);
    ASSERT_EQ(size, (int)data.size());
    EXPECT_EQ(std::string(out, (size_t)size), data);
    // The terminator lies beyond the reported size, so the buffer holds at least size + 1 bytes
    // and text can be used as a C string. The caller frees it.
    EXPECT_EQ(out[size], 0);
    free(out);
  }
  // A repetitive text shrinks.
  EXPECT_LT(Block(big).size(), big.size() / 10);
}

TEST(PackBlock, DecompressionCases) {
  std::string text = "the quick brown fox jumps over the lazy dog";
  std::string good = Block(text);
  std::string raw;  // what the compressor stores when the data will not shrink
  // The stated size equals the number of bytes that follow, and those are not a zlib stream. They
  // come back unchanged with an OK status.
  PutInt(&raw, 5);
  raw += "ABCDE";
  std::string corrupt = good;
  // Only the stream is broken and the size field stays right. The result is then the stored bytes
  // after that field, not an error without data.
  corrupt[4] = 0;  // the zlib header
  corrupt[5] = 0;
  std::string shortStated = good;
  // The stated size bounds the output: with 9 the result is "the quick" and the block still counts
  // as good.
  SetInt(&shortStated, 0, 9);
  std::string hugeStated = good;
  // A stated size that cannot be right, here the largest int and below -1, must not decide the
  // allocation. The stream's own 43 characters come back, with the status reporting the cap.
  SetInt(&hugeStated, 0, 0x7FFFFFFF);
  std::string negativeStated = good;
  SetInt(&negativeStated, 0, -1);

  struct Case {
    const char* what;
    std::string block;
    int status;
    std::string content;
  } cases[] = {
      {"good", good, VKPACK_BLOCK_OK, text},
      {"stored raw", raw, VKPACK_BLOCK_OK, "ABCDE"},
      {"corrupt stream gives the stored bytes", corrupt, VKPACK_BLOCK_DAMAGED, corrupt.substr(4)},
      {"stated size shorter than the stream", shortStated, VKPACK_BLOCK_OK, text.substr(0, 9)},
      {"stated size beyond any stream", hugeStated, VKPACK_BLOCK_CAPPED, text},
      {"stated size negative", negativeStated, VKPACK_BLOCK_CAPPED, text},
      {"shorter than a size field", std::string("ab"), VKPACK_BLOCK_DAMAGED, "ab"},
  };
  // Even the damaged cases must return a terminated buffer. The two-byte block is too short for a
  // size field, so its bytes are handed back as they are.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int size = -1, status = -1;
    char* out = vkPackDecompress(c.block.data(), (int)c.block.size(), &size, &status);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(std::string(out, (size_t)size), c.content);
    EXPECT_EQ(out[size], 0);
    free(out);
  }
}

// ---- the vkpack tool ---------------------------------------------------------------------------

TEST_F(PackTest, ToolCreateListExtractRoundTrip) {
  std::string noise;
  uint32_t x = 12345;
  // A generator with a fixed seed, so the bytes are the same in each run, yet irregular enough to
  // shrink badly. The unsigned arithmetic wraps by definition, and the top byte is taken from each
  // step.
  for (int i = 0; i < 3000; ++i) noise += (char)((x = x * 1103515245u + 12345u) >> 24);
  std::vector<std::pair<std::string, std::string>> sources = {
      {"src/one.txt", "first file\nwith two lines\n"},
      {"src/deeper/Two.BIN", noise},
      {"src/empty.dat", ""},
  };
  std::string args;
  for (const auto& s : sources) {
    WriteAll(dir / s.first, s.second);
    args += " " + Quote((dir / s.first).string());
  }
  fs::path pack = dir / "out.pack";
  ASSERT_EQ(RunTool(Vkpack() + " create " + Quote(pack.string()) + " --path Assets" + args), 0);

  std::string listing;
  ASSERT_EQ(RunTool(Vkpack() + " list " + Quote(pack.string()), &listing), 0);
  std::istringstream lines(listing);
  std::vector<std::string> names;
  // The listing has one line per file in the order given to create: name, block size, content
  // size, state. Folders are dropped, so "src/deeper/Two.BIN" is listed as "Two.BIN".
  for (const auto& s : sources) {
    std::string name, state;
    int blockSize = 0, size = -1;
    ASSERT_TRUE(lines >> name >> blockSize >> size >> state) << listing;
    EXPECT_EQ(name, fs::path(s.first).filename().string());
    EXPECT_EQ(size, (int)s.second.size()) << name;
    // Even the empty file has a block, because the size field alone takes four bytes.
    EXPECT_GE(blockSize, 4) << name;
    EXPECT_EQ(state, "ok") << name;
  }
  std::string rest;
  // One more read must fail, which proves there is nothing after the three expected lines.
  EXPECT_FALSE(lines >> rest) << "unexpected line: " << rest;

  // The engine reads the same directory: one path, the files in order, blocks back to back.
  vkPack p;
  ASSERT_TRUE(p.LoadFile(pack.string().c_str()));
  ASSERT_EQ(p.paths.count, 1);
  EXPECT_STREQ(p.paths.items[0]->name.c_str(), "Assets");
  ASSERT_EQ(p.files.count, 3);
  // The first block follows the header directly, and the loop below checks that no gap or overlap
  // occurs between the others.
  EXPECT_EQ(p.files.items[0]->offset, VKPACK_HEADER);
  for (int i = 1; i < 3; ++i)
    EXPECT_EQ(p.files.items[i]->offset, p.files.items[i - 1]->offset + p.files.items[i - 1]->size);
  vkFile f;
  // Stored as "Two.BIN": the lookup ignores case.
  ASSERT_TRUE(p.OpenFile("TWO.bin", &f));
  EXPECT_EQ(std::string(f.data, (size_t)f.size), noise);

  fs::path out = dir / "extracted";
  ASSERT_EQ(RunTool(Vkpack() + " extract " + Quote(pack.string()) + " " + Quote(out.string())), 0);
  for (const auto& s : sources) {
    fs::path e = out / fs::path(s.first).filename();
    // Needed before comparing contents: ReadAll gives an empty string for a missing file, so a
    // lost empty.dat would pass unnoticed.
    ASSERT_TRUE(fs::exists(e)) << e;
    EXPECT_EQ(ReadAll(e), s.second) << e;
  }
  // Counts lines logged in this process by the vkPack calls above; the tool runs in its own
  // process and does not reach gLog.
  EXPECT_EQ(RedLines(), 0);
}

TEST_F(PackTest, ToolFailsOnMissingAndDamagedPacks) {
  fs::path missing = dir / "none.pack";
  EXPECT_NE(RunTool(Vkpack() + " list " + Quote(missing.string())), 0);
  EXPECT_NE(RunTool(Vkpack() + " extract " + Quote(missing.string()) + " " + Quote((dir / "x").string())), 0);
  // create with an unreadable input has to fail without leaving a pack, as the next line checks.
  EXPECT_NE(RunTool(Vkpack() + " create " + Quote((dir / "p.pack").string()) + " " + Quote(missing.string())), 0);
  EXPECT_FALSE(fs::exists(dir / "p.pack"));

  fs::path garbage = dir / "garbage.pack";
  WriteAll(garbage, "this is not a pack at all, just some text");
  EXPECT_NE(RunTool(Vkpack() + " list " + Quote(garbage.string())), 0);

  // A pack whose second block is corrupt: listed as damaged, and the tool says so.
  PackRecipe r;
  r.files = kFiles;
  // Skips the four-byte size field and zeroes the first byte of the stream of Beta.bin.
  r.editPack = [](PackParts& p) { p.bytes[(size_t)p.blockAt[1] + 4] = 0; };
  fs::path bad = dir / "bad.pack";
  WriteAll(bad, MakePack(r).bytes);
  std::string listing;
  // The status reports the damage, yet the listing still covers the files. The 36 expected for
  // alpha.txt is its uncompressed length.
  EXPECT_NE(RunTool(Vkpack() + " list " + Quote(bad.string()), &listing), 0);
  std::string alphaLine = "alpha.txt " + std::to_string(Block(kFiles[0].second).size()) + " 36 ok";
  EXPECT_NE(listing.find(alphaLine), std::string::npos) << listing;
  EXPECT_NE(listing.find("Beta.bin"), std::string::npos);
  EXPECT_NE(listing.find(" damaged"), std::string::npos) << listing;
}

// Inputs a pack cannot hold are refused before anything is written: a clear message, a plain
// failure status (not an abort), no temporary file, and an earlier pack of that name untouched.
TEST_F(PackTest, ToolRefusesInputsItCannotPackAndLeavesNothingBehind) {
  fs::path good = dir / "good.txt";
  WriteAll(good, "good content\n");
  fs::path pack = dir / "out.pack";
  ASSERT_EQ(RunTool(Vkpack() + " create " + Quote(pack.string()) + " " + Quote(good.string())), 0);
  // A full copy of the earlier pack, compared byte for byte after each refused run.
  const std::string before = ReadAll(pack);

  fs::create_directories(dir / "folder");
  WriteAll(dir / "folder" / "inside.txt", "x");
  // Sparse: its size is one byte beyond the limit, and no byte of it is ever read.
  fs::path huge = dir / "huge.bin";
  { std::ofstream(huge, std::ios::binary); }
  // The limit is 1 << 30, so this makes the file 1073741825 bytes long.
  fs::resize_file(huge, (uintmax_t)VKPACK_MAX_CONTENT + 1);
  fs::path fifo = dir / "fifo";
  // Opening a FIFO for reading waits for a writer, and here there is none. A tool that opened its
  // inputs before looking at their type would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    const char* what;
    fs::path input;
    const char* message;
  } cases[] = {
      {"a directory", dir / "folder", "is a directory"},
      {"a file beyond what the reader accepts", huge, "too large"},
      {"not a regular file", fifo, "not a regular file"},
      {"missing", dir / "none.txt", "cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    // The bad input last, after a good one, so that a tool checking late would have begun.
    int rc = RunTool(Vkpack() + " create " + Quote(pack.string()) + " " + Quote(good.string()) + " " +
                         Quote(c.input.string()),
                     nullptr, &err);
    // Exactly 1, not merely nonzero, because a crash or abort gives a different value.
    EXPECT_EQ(rc, 1);
    EXPECT_NE(err.find(c.input.string()), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // A file of this name would show that writing had begun before the inputs were checked.
    EXPECT_FALSE(fs::exists(dir / "out.pack.tmp"));
    EXPECT_TRUE(ReadAll(pack) == before) << "the earlier pack was changed";
  }
}

TEST(PackLimit, ContentLimitIsOneGibibyteAndNoMore) {
  EXPECT_EQ(VKPACK_MAX_CONTENT, 1 << 30);
  struct Case {
    // 64 bits wide, so sizes of large files arrive without wrapping. 0x7FFFFFF0 would still fit an
    // int but is beyond the limit, and a negative size does not fit either.
    int64_t size;
    bool fits;
  } cases[] = {{0, true}, {VKPACK_MAX_CONTENT, true}, {(int64_t)VKPACK_MAX_CONTENT + 1, false},
               {0x7FFFFFF0, false}, {-1, false}};
  for (const Case& c : cases) EXPECT_EQ(vkPackContentFits(c.size), c.fits) << c.size;
}

TEST_F(PackTest, ExtractKeepsEveryWriteInsideTheTargetDirectory) {
  PackRecipe r;
  // The first four names hold a separator or are a parent reference and must be refused. The
  // backslash counts too, although it is an ordinary character in file names here. The good entry
  // comes last, so a refusal must not end the extraction.
  r.files = {{"../escape.txt", "x"}, {"sub/inside.txt", "x"}, {"back\\slash.txt", "x"},
             {"..", "x"},            {"fine.txt", "kept"}};
  fs::path pack = dir / "names.pack";
  WriteAll(pack, MakePack(r).bytes);
  // Two levels deep on purpose: "../escape.txt" would land in dir/a, which the walk over dir below
  // covers.
  fs::path out = dir / "a" / "b";
  // Refused names make the status a failure even though fine.txt is extracted.
  EXPECT_NE(RunTool(Vkpack() + " extract " + Quote(pack.string()) + " " + Quote(out.string())), 0);
  EXPECT_EQ(ReadAll(out / "fine.txt"), "kept");
  std::vector<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(dir)) written.push_back(e.path().string());
  std::vector<std::string> expected = {(dir / "a").string(), out.string(), (out / "fine.txt").string(),
                                       pack.string()};
  // Directory iteration has no defined order, so both lists are sorted before they are compared.
  std::sort(written.begin(), written.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(written, expected);
}

// ---- the built-in pack and the pack opener -----------------------------------------------------

class MountTest : public PackTest {
 protected:
  vkIFace* root = nullptr;
  void SetUp() override {
    PackTest::SetUp();
    root = new vkIFace;
  }
  void TearDown() override {
    // The mounts go first, while the log sink is still installed and the temporary pack files
    // still exist.
    delete root;
    PackTest::TearDown();
  }
  // Reads the source tree's own copy of a built-in file, to compare with what the pack delivers. A
  // missing one reads as empty, so a test that relies on it should check for that.
  static std::string Source(const char* name) { return ReadAll(fs::path(BRIVANE_SOURCE_DIR) / "data" / name); }
};

TEST_F(MountTest, BuiltInPackHoldsThePipelineFilesInOrder) {
  vkPack p;
  ASSERT_TRUE(p.LoadResource(MAKEINTRESOURCE(133)));
  // A pack from a resource has to use the resource reader; later reads of its blocks go through
  // it.
  EXPECT_EQ(p.reader, &vkPackResourceReader);
  ASSERT_EQ(p.paths.count, 1);
  EXPECT_STREQ(p.paths.items[0]->name.c_str(), "Data");
  const char* names[] = {"pnt.hlsl", "icon_light.png", "ibl.hlsl", "final.hlsl"};
  ASSERT_EQ(p.files.count, 4);
  // Runs along the expected block positions: the header size first, then plus each block's size,
  // so gaps, overlaps and a wrong order all show.
  int offset = VKPACK_HEADER;
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(p.files.items[i]->name.c_str(), names[i]);
    EXPECT_EQ(p.files.items[i]->offset, offset);
    offset += p.files.items[i]->size;
  }
  // The same resource by its text number; the directory's 4 filler bytes are no trouble.
  vkPack q;
  EXPECT_TRUE(q.LoadResource("#133"));
  EXPECT_EQ(q.files.count, 4);
  EXPECT_EQ(RedLines(), 0);
}

TEST_F(MountTest, MountedPackAnswersByFileNameInAnyFolderAndCase) {
  // vkOpenFile is a global function pointer that earlier tests may have changed. Starting from the
  // disk opener makes the replacement by Mount visible.
  vkOpenFile = vkOpenDiskFile;
  ASSERT_TRUE(root->Mount(MAKEINTRESOURCE(133), nullptr));
  EXPECT_NE(vkOpenFile, &vkOpenDiskFile);
  ASSERT_EQ(root->sound.packs.count, 1);

  std::string pnt = Source("pnt.hlsl");
  ASSERT_FALSE(pnt.empty());
  // Only the part after the last slash or backslash counts, compared without case. The result
  // carries the name as the pack spells it, not as it was asked for.
  for (const char* path : {"pnt.hlsl", "shaders/pnt.hlsl", "C:\\x\\PNT.HLSL", "Pnt.Hlsl"}) {
    SCOPED_TRACE(path);
    vkFile* f = vkOpenFile(path, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size, (int)pnt.size());
    EXPECT_EQ(std::string(f->data, (size_t)f->size), pnt);
    EXPECT_EQ(f->data[f->size], 0);
    EXPECT_STREQ(f->name.c_str(), "pnt.hlsl");
    EXPECT_STREQ(f->path, "");  // not from the disk
    // The caller owns the opened file, so each one is deleted.
    delete f;
  }
  for (const char* name : {"icon_light.png", "ibl.hlsl", "final.hlsl"}) {
    vkFile* f = vkOpenFile(name, nullptr);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(std::string(f->data, (size_t)f->size), Source(name)) << name;
    delete f;
  }
  // The pack by its names.
  for (const char* pack : {"#133", "data", "DATA"}) {
    // The second argument picks a pack, either by its resource number as text or by the path name
    // stored in its directory, "Data", in whatever case.
    vkFile* f = vkOpenFile("pnt.hlsl", pack);
    ASSERT_NE(f, nullptr) << pack;
    EXPECT_STREQ(f->path, "") << pack;
    delete f;
  }
  EXPECT_EQ(RedLines(), 0);
}

TEST_F(MountTest, NamesOutsideThePacksGoToTheDisk) {
  ASSERT_TRUE(root->Mount(MAKEINTRESOURCE(133), nullptr));
  fs::path onDisk = dir / "notpacked.txt";
  WriteAll(onDisk, "from the disk");
  vkFile* f = vkOpenFile(onDisk.string().c_str(), nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::string(f->data, (size_t)f->size), "from the disk");
  // A file from the disk reports its path, while a packed one has an empty path. The tests use
  // this to tell which search answered.
  EXPECT_STREQ(f->path, onDisk.string().c_str());
  delete f;

  // A pack name that no mounted pack has: the packs are skipped, even for a packed name.
  std::string source = (fs::path(BRIVANE_SOURCE_DIR) / "data" / "pnt.hlsl").string();
  // The file name is in the mounted pack, so a path that is not empty proves the pack was passed
  // over.
  f = vkOpenFile(source.c_str(), "nosuch");
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->path, source.c_str());
  delete f;
  // Leaves just the messages of the failing open below to be counted.
  gLog.clear();
  EXPECT_EQ(vkOpenFile("shaders/pnt.hlsl", "nosuch"), nullptr);
  EXPECT_EQ(RedLines("File not Found:shaders/pnt.hlsl"), 1);
}

vkFile* gFallbackFile = nullptr;
std::string gFallbackAsked;
// Records the path it was asked for and hands out the prepared object, so the test can recognize
// both.
vkFile* Fallback(const char* path, const char* pack) {
  gFallbackAsked = path;
  return gFallbackFile;
}

TEST_F(MountTest, MissingResourceChangesNothingAndFallbackEndsTheSearch) {
  vkOpenFile = vkOpenDiskFile;
  // A failed mount must leave the opener, the fallback and the list of packs as they were, even
  // though a fallback was passed.
  EXPECT_FALSE(root->Mount("no such resource", Fallback));
  EXPECT_EQ(vkOpenFile, &vkOpenDiskFile);
  EXPECT_EQ(vkFallbackOpenFile, nullptr);
  EXPECT_EQ(root->sound.packs.count, 0);

  ASSERT_TRUE(root->Mount(MAKEINTRESOURCE(133), Fallback));
  EXPECT_EQ(vkFallbackOpenFile, &Fallback);
  gFallbackFile = new vkFile;
  // Neither the pack nor the disk has this path, so the fallback is asked with the full original
  // path. f is the same object as gFallbackFile, so it is deleted once, through the global.
  vkFile* f = vkOpenFile("nowhere/at/all.txt", nullptr);
  EXPECT_EQ(f, gFallbackFile);
  EXPECT_EQ(gFallbackAsked, "nowhere/at/all.txt");
  delete gFallbackFile;
  gFallbackFile = nullptr;
}

TEST_F(MountTest, PacksAreSearchedInMountOrderUnlessOneIsNamed) {
  PackRecipe first, second;
  // Both packs hold the shared name, spelled in different case, so the contents show which pack
  // answered.
  first.files = {{"shared.txt", "from the first"}, {"only1.txt", "1"}};
  second.files = {{"SHARED.TXT", "from the second"}, {"only2.txt", "2"}};
  fs::path a = dir / "first.pack", b = dir / "second.pack";
  WriteAll(a, MakePack(first).bytes);
  WriteAll(b, MakePack(second).bytes);
  ASSERT_TRUE(root->MountFile(a.string().c_str(), nullptr));
  ASSERT_TRUE(root->MountFile(b.string().c_str(), nullptr));
  // The failed mount must not be counted: the list stays at two packs.
  EXPECT_FALSE(root->MountFile((dir / "missing.pack").string().c_str(), nullptr));
  EXPECT_EQ(root->sound.packs.count, 2);

  // The table stores a pointer into this string, so it has to outlive the loop.
  std::string secondPath = b.string();
  struct Case {
    const char* path;
    const char* pack;
    const char* content;  // null: not found
  } cases[] = {
      {"shared.txt", nullptr, "from the first"},
      {"dir/Shared.txt", secondPath.c_str(), "from the second"},
      {"shared.txt", "SECOND.PACK", "from the second"},
      {"only2.txt", nullptr, "2"},
      {"only1.txt", "second.pack", nullptr},
  };
  // Without a pack name the first mounted pack wins. A pack can be named by its full path or by
  // its file name in any case. Naming one excludes the others: only1.txt is not found in
  // second.pack although the first pack holds it.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + (c.pack ? c.pack : "any pack"));
    vkFile* f = vkOpenFile(c.path, c.pack);
    if (!c.content) {
      EXPECT_EQ(f, nullptr);
    } else {
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(std::string(f->data, (size_t)f->size), c.content);
    }
    delete f;
  }
}

// ---- damaged packs -----------------------------------------------------------------------------

enum Outcome {
  kLoads,        // loads and every file opens with its content
  kRejected,     // the pack does not load
  kSkipped,      // loads without the damaged entry (file 1)
  kStoredBytes,  // file 1 opens with the bytes stored in its block
  kCapped,       // file 1 states an impossible size and opens with what its stream holds
};

// One way to damage a pack and what must come of it. An edit that is not used is null, which
// MakePack skips.
struct Damage {
  const char* what;
  std::function<void(std::string&, PackParts&)> dir;
  std::function<void(PackParts&)> pack;
  Outcome outcome;
};

// The offsets assume kFiles in a pack built by MakePack. Within an entry, +0 is the path index, +4
// the block position and +8 the block size. Cutting five directory bytes removes the four of
// filler and the terminator of the last name. The block size 0x7FFFFFFF - 20 targets a bounds
// check that adds position and size in 32 bits, where the sum could overflow.
std::vector<Damage> Damages() {
  return {
      {"extra trailing directory bytes", [](std::string& d, PackParts&) { d += std::string(100, 'z'); }, nullptr,
       kLoads},
      {"shorter than a header", nullptr, [](PackParts& p) { p.bytes.resize(8); }, kRejected},
      {"header and footer only", nullptr, [](PackParts& p) { p.bytes = p.bytes.substr(0, 12) + std::string(8, 0); },
       kRejected},
      {"wrong magic", nullptr, [](PackParts& p) { p.bytes[0] = 'X'; }, kRejected},
      {"truncated", nullptr, [](PackParts& p) { p.bytes.resize(p.bytes.size() / 2); }, kRejected},
      {"footer offset past the end", nullptr,
       [](PackParts& p) { SetInt(&p.bytes, p.bytes.size() - 8, (int32_t)p.bytes.size() + 100); }, kRejected},
      {"footer offset negative", nullptr, [](PackParts& p) { SetInt(&p.bytes, p.bytes.size() - 8, -4); },
       kRejected},
      {"footer size huge", nullptr, [](PackParts& p) { SetInt(&p.bytes, p.bytes.size() - 4, 0x7FFFFFF0); },
       kRejected},
      {"path count too large", [](std::string& d, PackParts&) { SetInt(&d, 0, 0x10000000); }, nullptr, kRejected},
      {"path count negative", [](std::string& d, PackParts&) { SetInt(&d, 0, -1); }, nullptr, kRejected},
      {"file count too large",
       [](std::string& d, PackParts& p) { SetInt(&d, p.entryAt[0] - 4, 0x7FFFFFFF); }, nullptr, kRejected},
      {"file count one beyond the entries",
       [](std::string& d, PackParts& p) {
         // Claims four entries where three exist.
         SetInt(&d, p.entryAt[0] - 4, 4);
         d.resize(d.size() - 4);  // no filler to be taken for an entry
       },
       nullptr, kRejected},
      {"name without terminator",
       [](std::string& d, PackParts&) { d.resize(d.size() - 5); }, nullptr, kRejected},
      {"directory ends inside an entry",
       [](std::string& d, PackParts& p) { d.resize(p.entryAt[2] + 6); }, nullptr, kRejected},
      {"directory stream corrupt", nullptr, [](PackParts& p) { p.bytes[(size_t)p.dirAt + 4] = 0; }, kRejected},
      {"directory states a huge size", nullptr, [](PackParts& p) { SetInt(&p.bytes, (size_t)p.dirAt, 0x40000000); },
       kRejected},
      {"entry offset outside the pack",
       [](std::string& d, PackParts& p) { SetInt(&d, p.entryAt[1] + 4, 0x7FFFFF00); }, nullptr, kSkipped},
      {"entry offset inside the header",
       [](std::string& d, PackParts& p) { SetInt(&d, p.entryAt[1] + 4, 2); }, nullptr, kSkipped},
      {"entry block size negative",
       [](std::string& d, PackParts& p) { SetInt(&d, p.entryAt[1] + 8, -100); }, nullptr, kSkipped},
      {"entry block runs past the end",
       [](std::string& d, PackParts& p) { SetInt(&d, p.entryAt[1] + 8, 0x7FFFFFFF - 20); }, nullptr, kSkipped},
      {"entry path index unknown",
       [](std::string& d, PackParts& p) { SetInt(&d, p.entryAt[1], 3); }, nullptr, kSkipped},
      {"corrupt block stream", nullptr, [](PackParts& p) { p.bytes[(size_t)p.blockAt[1] + 4] = 0; }, kStoredBytes},
      {"block states a huge size", nullptr, [](PackParts& p) { SetInt(&p.bytes, (size_t)p.blockAt[1], 0x7FFFFFFF); },
       kCapped},
  };
}

// Keeps the damaged packs registered as resources alive for the rest of the run.
std::deque<std::string> gResourceBytes;
// Deques, because push_back leaves existing elements where they are. The registered entries point
// into these strings and are themselves registered by address; a growing vector would move them
// and leave those pointers dangling.
std::deque<std::string> gResourceNames;
std::deque<w32res::Entry> gResources;

// Shared by the file and the resource test, so both readers must behave alike. A failed ASSERT
// returns from this function only, and the caller goes on with its next case.
void CheckDamagedPack(vkPack& p, bool loaded, const Damage& d, const std::string& packName) {
  const std::string& good0 = kFiles[0].second;
  const std::string& good2 = kFiles[2].second;
  switch (d.outcome) {
    case kRejected:
      EXPECT_FALSE(loaded);
      // A refused pack must not keep entries it had read before the fault was found.
      EXPECT_EQ(p.files.count, 0);
      break;
    case kLoads:
    case kSkipped:
    case kStoredBytes:
    case kCapped: {
      ASSERT_TRUE(loaded);
      vkFile f;
      // The files on both sides of the damaged one have to open intact. The same vkFile is reused,
      // so opening must also replace what it held before.
      ASSERT_TRUE(p.OpenFile("alpha.txt", &f));
      EXPECT_EQ(std::string(f.data, (size_t)f.size), good0);
      ASSERT_TRUE(p.OpenFile("gamma.txt", &f));
      EXPECT_EQ(std::string(f.data, (size_t)f.size), good2);
      bool opened = p.OpenFile("beta.bin", &f);
      if (d.outcome == kSkipped) {
        EXPECT_FALSE(opened);
        // The bad entry was dropped while loading, not merely refused when opened.
        EXPECT_EQ(p.files.count, 2);
      } else {
        ASSERT_TRUE(opened);
        if (d.outcome == kLoads || d.outcome == kCapped) {
          EXPECT_EQ(std::string(f.data, (size_t)f.size), kFiles[1].second);
        } else {
          // Repeats the damage on a fresh block of the same content. What the pack delivers is
          // that block without its four-byte size field.
          std::string block = Block(kFiles[1].second);
          block[4] = 0;
          EXPECT_EQ(std::string(f.data, (size_t)f.size), block.substr(4));
          EXPECT_EQ(f.data[f.size], 0);
        }
      }
      break;
    }
  }
  if (d.outcome == kLoads) {
    EXPECT_EQ(RedLines(), 0);
  } else {
    // The message has to name the pack, so that a user with several packs can find the damaged
    // one.
    EXPECT_GE(RedLines(packName), 1) << "no red line naming " << packName;
  }
}

TEST_F(PackTest, DamagedPackFilesAreRefusedOrTrimmedWithARedLine) {
  int n = 0;
  for (const Damage& d : Damages()) {
    SCOPED_TRACE(d.what);
    PackRecipe r;
    r.files = kFiles;
    r.editDirectory = d.dir;
    r.editPack = d.pack;
    fs::path file = dir / ("damaged" + std::to_string(n++) + ".pack");
    WriteAll(file, MakePack(r).bytes);
    // Cleared for each case, so a red line from an earlier pack cannot satisfy this one.
    gLog.clear();
    vkPack p;
    bool loaded = p.LoadFile(file.string().c_str());
    CheckDamagedPack(p, loaded, d, file.string());
  }
}

TEST_F(PackTest, DamagedPackResourcesAreRefusedOrTrimmedWithARedLine) {
  int n = 0;
  for (const Damage& d : Damages()) {
    SCOPED_TRACE(d.what);
    PackRecipe r;
    r.files = kFiles;
    r.editDirectory = d.dir;
    r.editPack = d.pack;
    // The bytes and the name are stored first, because the entry below takes pointers into both.
    gResourceBytes.push_back(MakePack(r).bytes);
    gResourceNames.push_back("DamagedPack" + std::to_string(n++));
    gResources.push_back({gResourceNames.back().c_str(), 0, nullptr, 10,
                          (const unsigned char*)gResourceBytes.back().data(), (unsigned)gResourceBytes.back().size()});
    w32res::Register(&gResources.back(), 1);
    gLog.clear();
    vkPack p;
    // Resource names are compared ignoring case.
    std::string asked = gResourceNames.back();
    // The message is expected to show the name as it was asked for, in capitals. The cast is
    // needed because toupper is undefined for negative char values.
    for (char& c : asked) c = (char)toupper((unsigned char)c);
    bool loaded = p.LoadResource(asked.c_str());
    CheckDamagedPack(p, loaded, d, asked);
  }
}

TEST_F(PackTest, PackFileChangedAfterLoadingIsReadSafely) {
  PackRecipe r;
  r.files = kFiles;
  fs::path file = dir / "shrinks.pack";
  // Kept after writing, since the shortened file is cut from the same bytes at a known block
  // position.
  PackParts parts = MakePack(r);
  WriteAll(file, parts.bytes);
  vkPack p;
  ASSERT_TRUE(p.LoadFile(file.string().c_str()));
  // The file loses its last blocks after the directory was read.
  WriteAll(file, parts.bytes.substr(0, (size_t)parts.blockAt[2] + 3));
  vkFile f;
  // The directory in memory still lists the three files. The block of alpha.txt is before the cut
  // and opens normally.
  EXPECT_TRUE(p.OpenFile("alpha.txt", &f));
  // Three bytes of this block are left, fewer than its size field, so the open must fail with a
  // red line instead of using a partial read.
  EXPECT_FALSE(p.OpenFile("gamma.txt", &f));
  EXPECT_GE(RedLines(file.string()), 1);
  fs::remove(file);
  // It opened a moment ago and fails now that the file is gone, so blocks are read at each open
  // and not kept from loading.
  EXPECT_FALSE(p.OpenFile("alpha.txt", &f));
}

}  // namespace
