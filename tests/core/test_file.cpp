// Whole-file access, the search paths and the disk opener.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/vkFile.h"
#include "core/vkIFace.h"
#include "core/vkLog.h"

namespace fs = std::filesystem;

namespace {

// Log lines gathered by Sink. Each text is copied into its own string, so it stays readable after
// the record is gone.
std::vector<std::string> gLines;
void Sink(const VKLOGRECORD* r) { gLines.emplace_back(r->text); }

class FileTest : public ::testing::Test {
 protected:
  fs::path dir;
  // mkdtemp replaces the X characters in place, so the template has to be a writable array. gLines
  // is emptied here because tests count its entries from zero.
  void SetUp() override {
    char tmpl[] = "/tmp/vkfileXXXXXX";
    dir = mkdtemp(tmpl);
    gLines.clear();
    vkLogSink = Sink;
  }
  void TearDown() override {
    vkLogSink = nullptr;
    fs::remove_all(dir);
  }
  // Creates missing parent folders, so nested names such as "tree/a/deep/icon_light.png" work
  // directly. The temporary stream closes at the end of its statement, so the content is on disk
  // before the path is returned.
  std::string Write(const std::string& rel, const std::string& content) {
    fs::path p = dir / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
};

TEST_F(FileTest, OpenLoadsWholeFileWithTerminator) {
  std::string p = Write("a.bin", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9));
  vkFile f;
  ASSERT_TRUE(f.Open(p.c_str()));
  EXPECT_EQ(f.Size(), 9);
  EXPECT_EQ(f.data[9], 0);
  EXPECT_STREQ(f.name.text, p.c_str());
  // Values are read low byte first: 01 02 03 04 gives 0x04030201, then 05 06 gives 0x0605, which
  // leaves the position at 6.
  EXPECT_EQ(f.ReadInt(), 0x04030201);
  EXPECT_EQ(f.ReadWord(), 0x0605);
  EXPECT_EQ(f.Tell(), 6);
  // The second argument selects the origin, and its numbering differs from fseek: 1 counts from
  // the start, 0 from the current position, 2 backwards from the end. From 4, Seek(1, 0) reaches
  // offset 5, which holds 6; Seek(2, 2) reaches 9 - 2 = 7, which holds 8.
  f.Seek(4, 1);
  EXPECT_EQ(f.Tell(), 4);
  f.Seek(1, 0);
  EXPECT_EQ(f.ReadByte(), 6);
  f.Seek(0, 2);
  EXPECT_EQ(f.Tell(), 9);
  f.Seek(2, 2);
  EXPECT_EQ(f.ReadChar(), 8);
  f.Seek(-100, 0);  // stays inside the content
  EXPECT_EQ(f.Tell(), 0);
  f.Seek(100, 1);
  EXPECT_EQ(f.Tell(), 9);
  EXPECT_FALSE(f.Open((dir / "missing").c_str()));
  EXPECT_EQ(f.Size(), 9);  // a failed open keeps the old content
}

TEST_F(FileTest, ShortReadsReturnZeroAndStopAtTheEnd) {
  std::string p = Write("s.bin", "\x11\x22\x33");
  vkFile f;
  ASSERT_TRUE(f.Open(p.c_str()));
  // Three bytes cannot fill an int, so the result is 0 rather than a partial value, yet the
  // position still moves to the end.
  EXPECT_EQ(f.ReadInt(), 0);
  EXPECT_EQ(f.Tell(), 3);
  f.Seek(0, 1);
  EXPECT_EQ(f.ReadDouble(), 0.0);
  EXPECT_EQ(f.Tell(), 3);
  f.Seek(1, 1);
  char buf[8] = {};
  // From offset 1 only two of the eight requested bytes remain, and the count actually copied is
  // returned. At the end, or with a negative length, it is 0.
  EXPECT_EQ(f.Read(buf, 8), 2);
  EXPECT_EQ(buf[0], 0x22);
  EXPECT_EQ(f.Read(buf, 8), 0);
  EXPECT_EQ(f.Read(buf, -1), 0);
}

TEST_F(FileTest, AttachAndClose) {
  vkFile f;
  char* b = static_cast<char*>(malloc(4));
  memcpy(b, "abc", 4);
  EXPECT_FALSE(f.Attach(nullptr, b, 3));  // refused: the buffer stays the caller's
  EXPECT_FALSE(f.Attach("x", b, 0));
  EXPECT_FALSE(f.Attach("x", nullptr, 3));
  free(b);
  // After a successful Attach the test no longer frees the buffer, unlike after the refusals
  // above. The size passed is 3 although 4 bytes are allocated: the terminator is not counted.
  b = static_cast<char*>(malloc(4));
  memcpy(b, "abc", 4);
  ASSERT_TRUE(f.Attach("x", b, 3));
  EXPECT_EQ(f.Size(), 3);
  f.Close();
  EXPECT_EQ(f.Size(), 0);
  EXPECT_EQ(f.data, nullptr);
  EXPECT_EQ(f.name.text, nullptr);
}

TEST(FileNames, NameAndExtension) {
  EXPECT_STREQ(vkFileName("a/b\\c.png"), "c.png");
  EXPECT_STREQ(vkFileName("plain"), "plain");
  EXPECT_STREQ(vkFileName("dir/"), "");
  // The extension starts at the last dot and includes it. A name without one gives null, not an
  // empty string, so callers must test for it.
  EXPECT_STREQ(vkFileExt("a.b/c.tar.gz"), ".gz");
  EXPECT_EQ(vkFileExt("noext"), nullptr);
}

TEST_F(FileTest, ResolveOrderAndDirectories) {
  Write("one/x.txt", "first");
  Write("two/x.txt", "second");
  Write("two/only.txt", "o");
  vkPath p;
  std::string d1 = (dir / "one").string() + "/";
  std::string d2 = (dir / "two").string() + "/";
  // Only the part up to the last slash is registered, so the file name is dropped and need not
  // exist. A bare name such as "nofolder" has no directory part and is refused.
  EXPECT_NE(p.AddDirectoryOf((d1 + "ignored.txt").c_str()), nullptr);
  EXPECT_NE(p.AddDirectoryOf(d2.c_str()), nullptr);
  std::string upper = d1;
  for (auto& c : upper) c = (char)toupper((unsigned char)c);
  EXPECT_EQ(p.AddDirectoryOf(upper.c_str()), nullptr);  // same directory ignoring case
  EXPECT_EQ(p.AddDirectoryOf("nofolder"), nullptr);
  EXPECT_EQ(p.directories.count, 2);
  // Both directories hold x.txt; the one added first wins.
  const char* r = p.Resolve("x.txt");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r), d1 + "x.txt");
  ASSERT_NE(p.Resolve("only.txt"), nullptr);
  EXPECT_EQ(p.Resolve("none.txt"), nullptr);
  // A failed look-up empties the stored result, so the path found for only.txt just before does
  // not linger.
  EXPECT_EQ(p.resolved[0], 0);
  EXPECT_EQ(p.Resolve(""), nullptr);
  EXPECT_EQ(p.Resolve((dir / "one").c_str()), nullptr);  // a directory is not a file
  char dest[VK_MAX_PATH];
  EXPECT_NE(p.ResolveInto("only.txt", dest), nullptr);
  EXPECT_EQ(std::string(dest), d2 + "only.txt");
}

TEST_F(FileTest, WindowsStyleNamesAreFound) {
  Write("Models/Wood.PNG", "w");
  vkPath p;
  std::string d = dir.string() + "/";
  p.AddDirectoryOf(d.c_str());
  // Separator and letter case both differ from the disk, and the result carries the spelling found
  // there.
  const char* r = p.Resolve("models\\wood.png");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r), d + "Models/Wood.PNG");
}

TEST_F(FileTest, OverlongNamesAreNotFound) {
  std::string longName(300, 'n');
  vkPath p;
  p.AddDirectoryOf((dir.string() + "/").c_str());
  EXPECT_EQ(p.Resolve(longName.c_str()), nullptr);
  std::string longDir = "/" + std::string(270, 'd') + "/";
  EXPECT_EQ(p.AddDirectoryOf(longDir.c_str()), nullptr);
  EXPECT_EQ(vkOpenDiskFile(longName.c_str(), nullptr), nullptr);
  // The single line comes from the opener; the failed Resolve and AddDirectoryOf calls before it
  // log nothing.
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0], "File not Found:" + longName);
}

TEST_F(FileTest, AddTreeFindsNestedFilesDepthFirst) {
  Write("tree/a/deep/icon_light.png", "deep");
  Write("tree/b/icon_light.png", "b");
  Write("tree/b/other.txt", "t");
  vkPath p;
  p.AddTree((dir / "tree").string().append("/").c_str());
  EXPECT_EQ(p.directories.count, 4);  // tree, a, a/deep, b (in order of discovery)
  ASSERT_NE(p.Resolve("other.txt"), nullptr);
  ASSERT_NE(p.Resolve("icon_light.png"), nullptr);
  std::string found = p.resolved;
  // Either match is accepted, because the order in which a directory lists its entries is not
  // fixed.
  EXPECT_TRUE(found.find("/tree/a/deep/") != std::string::npos || found.find("/tree/b/") != std::string::npos);
}

TEST_F(FileTest, DiskOpenerUsesRootPathsAndFallback) {
  Write("data/sub/scene.ibl", "Camera x\n");
  std::string cwd = fs::current_path().string();
  // The working directory moves before the root is set up, so that scene.ibl, which lies one level
  // down in sub, can be found by its bare name.
  fs::current_path(dir / "data");
  {
    vkIFace root;
    root.Setup();
    vkFile* f = vkOpenFile("scene.ibl", nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Size(), 9);
    EXPECT_NE(std::string(f->path).find("/sub/scene.ibl"), std::string::npos);
    delete f;
    gLines.clear();
    EXPECT_EQ(vkOpenFile("absent.ibl", nullptr), nullptr);
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0], "File not Found:absent.ibl");
    // Static, because a lambda must capture nothing to convert to a plain function pointer.
    static int fallbackCalls = 0;
    vkFallbackOpenFile = [](const char*, const char*) -> vkFile* {
      ++fallbackCalls;
      return nullptr;
    };
    gLines.clear();
    EXPECT_EQ(vkOpenFile("absent.ibl", nullptr), nullptr);
    EXPECT_EQ(fallbackCalls, 1);
    EXPECT_TRUE(gLines.empty());  // the fallback decides what to report
    vkFallbackOpenFile = nullptr;
  }
  // The root has already gone out of scope here, so the old working directory returns only after
  // its destructor has run.
  fs::current_path(cwd);
  EXPECT_EQ(vkRoot, nullptr);
}

}  // namespace
