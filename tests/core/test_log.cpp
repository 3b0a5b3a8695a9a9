// The log: the record it builds, the sink, and the debug viewer tools/vkdebugwin running as a
// separate process that receives the records through WM_COPYDATA.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <printf.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_env.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/vkLog.h"
#include "win32/win32.h"

extern char** environ;

namespace {

// Returns the whole file as bytes. A file that cannot be opened gives an empty string, so a test
// expecting text fails on the comparison.
std::string ReadFile(const std::string& path) {
  std::string s;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
    fclose(f);
  }
  return s;
}

// tools/vkdebugwin in a child process, its stdout and stderr on pipes.
struct Viewer {
  // -1 means there is no child left to kill or reap. Whoever reaps the child must set it back,
  // because the destructor kills any pid above 0.
  pid_t pid = -1;
  int out = -1, err = -1;
  std::string stdoutText, stderrText;

  // Starts it and waits until it says its window can be found.
  bool Start(std::vector<std::string> args) {
    std::string exe = std::string(BRIVANE_BIN_DIR) + "/vkdebugwin";
    int o[2], e[2];
    if (pipe(o) != 0 || pipe(e) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's stdout and stderr become the write ends. It also closes the read ends it
    // inherited, which belong to the test.
    posix_spawn_file_actions_adddup2(&fa, o[1], 1);
    posix_spawn_file_actions_adddup2(&fa, e[1], 2);
    posix_spawn_file_actions_addclose(&fa, o[0]);
    posix_spawn_file_actions_addclose(&fa, e[0]);
    // argv borrows the buffers of exe and args, so both must stay unchanged until posix_spawn
    // returns. The null pointer ends the list.
    std::vector<char*> argv{exe.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Passing environ hands over the BRIVANE_RUNTIME_DIR that SetUp has set, so viewer and test
    // use the same directory.
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its copies of the write ends. Otherwise the pipes would stay open after
    // the child exits and Drain would never see end of file.
    close(o[1]);
    close(e[1]);
    out = o[0];
    err = e[0];
    // The pid is not meaningful after a failed spawn, so it is reset before the destructor can use
    // it. The read ends are already stored and get closed there.
    if (rc != 0) {
      pid = -1;
      return false;
    }
    // Waits at most about 10 s for the ready line on stderr. End of file before that line means
    // the viewer quit early, and whatever it wrote is kept in stderrText for the failure message.
    int64_t end = testenv::NowMs() + 10000;
    while (stderrText.find("vkdebugwin: listening\n") == std::string::npos) {
      if (testenv::NowMs() > end || !Drain(err, &stderrText, 100)) return false;
    }
    return true;
  }

  // Reads what is there within ms; false at end of file.
  static bool Drain(int fd, std::string* to, int ms) {
    pollfd p{fd, POLLIN, 0};
    // A timeout or a poll error also returns true, meaning "not at the end yet", so every caller
    // needs its own deadline. One call appends at most 4096 bytes.
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) return false;
    to->append(buf, (size_t)n);
    return true;
  }

  // Waits for the exit (collecting the output); the exit status, or -1 when it did not end.
  int Wait(int ms = 10000) {
    // One deadline covers both loops. The pipes are emptied before the child is reaped, because a
    // child blocked on a full pipe could not exit.
    int64_t end = testenv::NowMs() + ms;
    bool outOpen = true, errOpen = true;
    while ((outOpen || errOpen) && testenv::NowMs() < end) {
      if (outOpen) outOpen = Drain(out, &stdoutText, 20);
      if (errOpen) errOpen = Drain(err, &stderrText, 0);
    }
    int status = 0;
    // waitpid with WNOHANG returns 0 while the child still runs. Past the deadline the child is
    // killed and reaped, so no zombie remains.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (testenv::NowMs() > end) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
      }
      usleep(10000);
    }
    pid = -1;
    // Death by a signal is reported as 128 plus its number, so an unhandled SIGTERM (15) gives
    // 143. A result of 0 after SIGTERM therefore proves that the viewer caught it and exited
    // normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Covers tests that leave early through a failed ASSERT: the child is still killed and reaped,
  // and the pipe ends are closed.
  ~Viewer() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
    if (err >= 0) close(err);
  }
};

// The 24-bit terminal colour sequence, with the reset placed before the newline. Red "x" is
// ESC[38;2;255;0;0m, then x, then ESC[0m and the newline.
std::string Coloured(int r, int g, int b, const std::string& text) {
  return "\x1b[38;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b) + "m" + text +
         "\x1b[0m\n";
}

// What the sink received.
std::vector<std::pair<uint32_t, std::string>> gSunk;
// Copies colour and text, so nothing depends on the record after the call. There is no lock: use
// it where a single thread logs.
void Sink(const VKLOGRECORD* r) { gSunk.push_back({r->color, r->text}); }

class Log : public ::testing::Test {
 protected:
  std::string dir;
  static inline int gRuns = 0;  // a repeated test gets a new directory
  void SetUp() override {
    // The counter is shared by all tests of the fixture, so the suffix is a running number, not a
    // count per test. The directory is only named here, not created.
    dir = testenv::Dir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + std::to_string(++gRuns);
    setenv("BRIVANE_RUNTIME_DIR", dir.c_str(), 1);
    gSunk.clear();
    // The sink is a global, cleared before and after each test so that none receives records
    // through a sink an earlier test installed.
    vkLogSink = nullptr;
  }
  void TearDown() override { vkLogSink = nullptr; }
};

TEST_F(Log, ViewerPrintsTheRecordInItsColourAndAppendsToTheFile) {
  // The output file lies beside the directory, not in it, so it does not disturb the check that
  // the directory ends up empty.
  std::string file = dir + "-out.txt";
  Viewer v;
  ASSERT_TRUE(v.Start({"--once", "--file", file})) << v.stderrText;
  vkLog(VKLOG_ERROR, "File not Found:%s (%d)", "模型/檔案.vxp", 42);
  ASSERT_EQ(v.Wait(), 0) << v.stderrText;
  std::string text = "File not Found:模型/檔案.vxp (42)";
  EXPECT_EQ(ReadFile(file), text + "\n");
  // stdout carries the colour sequence, while the file gets the plain text.
  EXPECT_EQ(v.stdoutText, Coloured(255, 0, 0, text));
  // The viewer took its endpoint with it.
  EXPECT_TRUE(testenv::ListDir(dir).empty());
}

TEST_F(Log, ViewerKeepsEveryColourUntilTerminated) {
  std::string file = dir + "-out.txt";
  Viewer v;
  ASSERT_TRUE(v.Start({"--file", file})) << v.stderrText;
  struct Case {
    uint32_t color;
    int r, g, b;
    const char* text;
  } cases[] = {
      {VKLOG_ERROR, 255, 0, 0, "%s Line %d Error!"},   {VKLOG_STEP, 0, 255, 0, "Load Model:%s"},
      {VKLOG_COMPUTE, 0, 200, 0, "vkMesh[%s].ComputeNormal()"}, {VKLOG_DEVICE, 0, 155, 0, "AdapterCount %d"},
      {VKLOG_CHUNK, 55, 155, 0, "Write Mesh Data (%d)"},  {VKLOG_MODEL, 0, 200, 200, "vkModel[%s]"},
      {0x00FFFFFFu, 255, 255, 255, "白"},
  };
  std::string expectOut, expectFile;
  for (const Case& c : cases) {
    // Every text is a format; what arrives is the formatted one.
    char formatted[256];
    snprintf(formatted, sizeof(formatted), c.text, "場景.ibl", 7);
    vkLog(c.color, c.text, "場景.ibl", 7);
    // Both expectations grow in sending order, so the comparisons below check the order of the
    // records as well as their content.
    expectOut += Coloured(c.r, c.g, c.b, formatted);
    expectFile += std::string(formatted) + "\n";
  }
  // The sends are synchronous: everything is printed by now.
  EXPECT_EQ(ReadFile(file), expectFile);
  kill(v.pid, SIGTERM);
  EXPECT_EQ(v.Wait(), 0) << v.stderrText;
  EXPECT_EQ(v.stdoutText, expectOut);
  EXPECT_TRUE(testenv::ListDir(dir).empty());
}

TEST_F(Log, ViewerFoundOnlyByItsTitleStillReceives) {
  std::string file = dir + "-out.txt";
  Viewer v;
  ASSERT_TRUE(v.Start({"--title-only", "--once", "--file", file})) << v.stderrText;
  // Class is the first argument and title the second, null matching anything. The class lookup has
  // to fail here, or the record could arrive without the title being used.
  EXPECT_EQ(FindWindowA("VKDebugWin", nullptr), nullptr);
  EXPECT_NE(FindWindowA(nullptr, "VKDebugWin"), nullptr);
  vkLog(VKLOG_STEP, "Create Render Target");
  ASSERT_EQ(v.Wait(), 0) << v.stderrText;
  EXPECT_EQ(ReadFile(file), "Create Render Target\n");
  EXPECT_EQ(v.stdoutText, Coloured(0, 255, 0, "Create Render Target"));
}

// Logging with nobody but the sink listening, long enough for the window directory to have
// settled: a viewer that starts then still gets the very next message.
TEST_F(Log, ViewerStartedWhileLoggingGetsTheNextMessage) {
  // No viewer is running yet to create the directory, so the test does it. Success also shows that
  // the directory is new.
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  vkLogSink = Sink;
  usleep(200000);
  vkLog(VKLOG_STEP, "before");
  vkLog(VKLOG_STEP, "before again");
  Viewer v;
  ASSERT_TRUE(v.Start({"--once"})) << v.stderrText;
  vkLog(VKLOG_STEP, "after");
  ASSERT_EQ(v.Wait(), 0) << v.stderrText;
  // The two earlier messages went to the sink alone: a viewer gets nothing that was logged before
  // it started.
  EXPECT_EQ(v.stdoutText, Coloured(0, 255, 0, "after"));
  ASSERT_EQ(gSunk.size(), 3u);
  EXPECT_EQ(gSunk[2].second, "after");
}

TEST_F(Log, DeadViewerIsSkippedWithoutHanging) {
  Viewer v;
  ASSERT_TRUE(v.Start({})) << v.stderrText;
  pid_t dead = v.pid;
  kill(dead, SIGKILL);
  waitpid(dead, nullptr, 0);
  // The child is already reaped above, so Viewer must not signal that pid again.
  v.pid = -1;
  EXPECT_FALSE(testenv::ListDir(dir).empty());  // killed: it could not clean up

  vkLogSink = Sink;
  int64_t t0 = testenv::NowMs();
  vkLog(VKLOG_ERROR, "after the viewer died");
  // The leftover endpoint must not make the sender wait for an answer. After this one call the
  // directory is empty again.
  EXPECT_LT(testenv::NowMs() - t0, 1000);
  ASSERT_EQ(gSunk.size(), 1u);
  EXPECT_EQ(gSunk[0].second, "after the viewer died");
  EXPECT_TRUE(testenv::ListDir(dir).empty());
}

TEST_F(Log, ConcurrentLoggersReachTheViewerWhole) {
  std::string file = dir + "-out.txt";
  Viewer v;
  ASSERT_TRUE(v.Start({"--file", file})) << v.stderrText;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) vkLog(VKLOG_STEP, "thread %d record %d 紀錄", t, i);
    });
  for (auto& t : threads) t.join();
  kill(v.pid, SIGTERM);
  EXPECT_EQ(v.Wait(), 0);
  std::string got = ReadFile(file);
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 50; ++i) {
      std::string line = "thread " + std::to_string(t) + " record " + std::to_string(i) + " 紀錄\n";
      // Threads may interleave, so each line is searched for without regard to order. The text
      // after the number keeps "record 1" from matching "record 10".
      EXPECT_NE(got.find(line), std::string::npos) << line;
    }
  // 4 threads times 50 records. With each line found above, exactly 200 newlines rule out
  // duplicates and split records.
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 200);
}

// A printf conversion of our own that counts how often it is formatted.
std::atomic<int> gFormatted{0};
int PrintW(FILE* stream, const printf_info*, const void* const*) {
  ++gFormatted;
  return fprintf(stream, "<W>");
}
// Tells printf that %W consumes one int. types has room for n entries, hence the check before
// writing.
int ArgW(const printf_info*, size_t n, int* types, int*) {
  if (n > 0) types[0] = PA_INT;
  return 1;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
TEST_F(Log, NothingIsFormattedWithoutAReceiver) {
  ASSERT_EQ(register_printf_specifier('W', PrintW, ArgW), 0);
  char probe[8];
  snprintf(probe, sizeof(probe), "%W", 1);
  // Proves that %W works at all, since otherwise a count of 0 below would mean nothing. The probe
  // itself raised the counter, so it is reset afterwards.
  ASSERT_STREQ(probe, "<W>");
  gFormatted = 0;

  vkLog(VKLOG_ERROR, "%W", 1);
  EXPECT_EQ(gFormatted, 0);

  vkLogSink = Sink;
  vkLog(VKLOG_ERROR, "%W", 1);
  // Exactly one: the text is not formatted a second time, for instance to measure its length.
  EXPECT_EQ(gFormatted, 1);
  ASSERT_EQ(gSunk.size(), 1u);
  EXPECT_EQ(gSunk[0], (std::pair<uint32_t, std::string>{VKLOG_ERROR, "<W>"}));

  // No format, no record.
  const char* none = nullptr;
  const char* empty = "";
  vkLog(VKLOG_ERROR, none);
  vkLog(VKLOG_ERROR, empty);
  EXPECT_EQ(gSunk.size(), 1u);
}
#pragma GCC diagnostic pop

// A viewer window inside this process, to look at the descriptor itself.
struct Received {
  int count = 0;
  // sender and dwData start at 1 because the test expects 0, so a field that was not filled in
  // shows up.
  WPARAM sender = 1;
  ULONG_PTR dwData = 1;
  DWORD cbData = 0;
  uint32_t color = 0;
  size_t textLength = 0;
  bool terminated = false;
};
Received gReceived;

LRESULT CALLBACK LocalViewer(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_COPYDATA) return DefWindowProcA(hwnd, msg, wp, lp);
  const COPYDATASTRUCT* cds = (const COPYDATASTRUCT*)lp;
  ++gReceived.count;
  gReceived.sender = wp;
  gReceived.dwData = cds->dwData;
  gReceived.cbData = cds->cbData;
  const char* p = (const char*)cds->lpData;
  memcpy(&gReceived.color, p, 4);
  // The data is 4 bytes of colour, the text and a zero byte. The size check keeps cbData - 4 from
  // wrapping around.
  const char* end = cds->cbData >= 5 ? (const char*)memchr(p + 4, 0, cds->cbData - 4) : nullptr;
  // The first zero must be the last byte. For "a", cbData is 6 and the zero sits at offset 5,
  // which gives a textLength of 1.
  gReceived.terminated = end == p + cds->cbData - 1;
  gReceived.textLength = end ? (size_t)(end - p - 4) : 0;
  return TRUE;
}

TEST_F(Log, LongMessagesAreCutTo4089Characters) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = LocalViewer;
  // vkLog has to find this window the way it finds the real viewer, so the class name must match.
  wc.lpszClassName = "VKDebugWin";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND w = CreateWindowExA(0, "VKDebugWin", "viewer", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(w);
  vkLogSink = Sink;
  struct Case {
    size_t length, arrives;
  } cases[] = {{1, 1}, {4088, 4088}, {4089, 4089}, {4090, 4089}, {5000, 4089}, {20000, 4089}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    gReceived = Received();
    gSunk.clear();
    std::string text(c.length, 'x');
    text[0] = 'a';
    vkLog(VKLOG_MODEL, "%s", text.c_str());
    ASSERT_EQ(gReceived.count, 1);
    EXPECT_EQ(gReceived.textLength, c.arrives);
    // 4 bytes of colour and the terminator come on top of the text: 4089 characters make 4094
    // bytes.
    EXPECT_EQ(gReceived.cbData, c.arrives + 5);
    EXPECT_TRUE(gReceived.terminated);
    EXPECT_EQ(gReceived.color, VKLOG_MODEL);
    EXPECT_EQ(gReceived.dwData, 0u);
    EXPECT_EQ(gReceived.sender, (WPARAM)0);  // no engine window exists
    ASSERT_EQ(gSunk.size(), 1u);
    EXPECT_EQ(gSunk[0].second, text.substr(0, c.arrives));
  }
  DestroyWindow(w);
  // The window goes first, since a class in use cannot be unregistered. Left registered, the class
  // would make RegisterClassA fail when the test is repeated.
  UnregisterClassA("VKDebugWin", nullptr);
}

std::atomic<int> gBadRecords{0};
std::atomic<int> gRecords{0};
void CheckingSink(const VKLOGRECORD* r) {
  // Each thread logs its own colour; a record must never mix two threads' data.
  char expect[64];
  snprintf(expect, sizeof(expect), "colour %u", (unsigned)r->color);
  // Compares the prefix only, as the item number follows it. The counters are atomic, so the sink
  // does not rely on its calls being serialised.
  if (strncmp(r->text, expect, strlen(expect)) != 0) ++gBadRecords;
  ++gRecords;
}

TEST_F(Log, AnyThreadMayLog) {
  gRecords = 0;
  gBadRecords = 0;
  vkLogSink = CheckingSink;
  std::vector<std::thread> threads;
  for (uint32_t t = 1; t <= 8; ++t)
    threads.emplace_back([t] {
      // Colour and text carry the same number, 1000 to 8000 by thread, so a record mixing two
      // threads contradicts itself.
      for (int i = 0; i < 500; ++i) vkLog(t * 1000, "colour %u item %d", (unsigned)(t * 1000), i);
    });
  for (auto& t : threads) t.join();
  // 8 threads times 500 records: none lost and none delivered twice.
  EXPECT_EQ(gRecords, 4000);
  EXPECT_EQ(gBadRecords, 0);
}

}  // namespace
