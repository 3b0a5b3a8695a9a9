// Windows of other processes: finding them through the runtime directory, sending to them, and
// the receiving side's defences. The other process is a forked child; the parent serves its own
// endpoints while the child runs.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_env.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../platform/win32/src/internal.h"

namespace {

// Endpoint files of one process ("<pid>-...").
std::vector<std::string> EntriesOf(const std::string& dir, pid_t pid) {
  std::vector<std::string> out;
  std::string prefix = std::to_string(pid) + "-";
  for (const std::string& n : testenv::ListDir(dir))
    if (n.compare(0, prefix.size(), prefix) == 0) out.push_back(n);
  return out;
}

// What the test window's procedure saw.
struct Seen {
  int copies = 0;
  int integers = 0;
  int others = 0;
  ULONG_PTR dwData = 0;
  std::vector<unsigned char> data;
  bool dataPointerNull = false;
  HWND sender = nullptr;
  bool senderIsRemote = false;
  bool senderFoundAgain = false;
  std::vector<UINT> messages;
};
Seen gSeen;
bool gCreating = true;

// Answers WM_COPYDATA with a digest of the block and WM_USER+n with a function of its
// parameters, so the sender can tell the block and the integers arrived intact.
LRESULT CALLBACK TestProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (gCreating) return DefWindowProcA(hwnd, msg, wp, lp);
  gSeen.messages.push_back(msg);
  if (msg == WM_COPYDATA) {
    const COPYDATASTRUCT* cds = (const COPYDATASTRUCT*)lp;
    ++gSeen.copies;
    gSeen.dwData = cds->dwData;
    gSeen.dataPointerNull = cds->lpData == nullptr;
    gSeen.data.assign((const unsigned char*)cds->lpData, (const unsigned char*)cds->lpData + cds->cbData);
    gSeen.sender = (HWND)wp;
    gSeen.senderIsRemote = w32::IsRemote((HWND)wp);
    gSeen.senderFoundAgain = wp && w32::RemoteFind("IpcSender", nullptr) == (HWND)wp;
    uint32_t sum = 0;
    for (unsigned char c : gSeen.data) sum = sum * 31 + c;
    return (LRESULT)sum ^ (LRESULT)cds->dwData;
  }
  if (msg >= WM_USER) {
    ++gSeen.integers;
    return (LRESULT)(msg - WM_USER) * 1000000 + (LRESULT)wp * 1000 + lp;
  }
  ++gSeen.others;
  return DefWindowProcA(hwnd, msg, wp, lp);
}

uint32_t Digest(const std::vector<unsigned char>& v) {
  uint32_t sum = 0;
  for (unsigned char c : v) sum = sum * 31 + c;
  return sum;
}

void RegisterOnce(const char* cls) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = TestProc;
  wc.lpszClassName = cls;
  WNDCLASSA have;
  if (!GetClassInfoA(nullptr, cls, &have)) RegisterClassA(&wc);
}

HWND MakeWindow(const char* cls, const char* title) {
  RegisterOnce(cls);
  gCreating = true;
  HWND h = CreateWindowExA(0, cls, title, WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  gCreating = false;
  return h;
}

// Runs body in a child process while this one serves its endpoints. The child's exit status
// is its answer: 0 when every check passed, otherwise the number of the failed check.
int RunChild(const std::function<int()>& body, int timeoutMs = 30000) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int64_t end = testenv::NowMs() + timeoutMs;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
    if (testenv::NowMs() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return 255;
    }
    w32::ServeEndpoints(10);
  }
}

#define CHILD_CHECK(n, cond)                                               \
  do {                                                                     \
    if (!(cond)) {                                                         \
      fprintf(stderr, "child check %d failed: %s\n", n, #cond);            \
      return n;                                                            \
    }                                                                      \
  } while (0)

// A connection to an endpoint socket of pid, for talking to it byte by byte.
int RawConnect(pid_t pid) {
  const char* dir = getenv("BRIVANE_RUNTIME_DIR");
  for (const std::string& n : EntriesOf(dir, pid)) {
    if (n.size() < 5 || n.compare(n.size() - 5, 5, ".sock") != 0) continue;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof(a.sun_path), "%s/%s", dir, n.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, (sockaddr*)&a, sizeof(a)) == 0) return fd;
    close(fd);
  }
  return -1;
}

// True when the peer closes the connection (rather than answering or hanging) within ms.
bool ClosedByPeer(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return false;
  char c;
  ssize_t n = recv(fd, &c, 1, 0);  // unread bytes left behind make the close a reset
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

struct Header {  // the request as a sender frames it
  uint32_t magic, msg;
  uint64_t wParam;
  int64_t lParam;
  uint64_t dwData;
  uint32_t cbData, senderLen;
};
constexpr uint32_t kRequestMagic = 0x51523342;

class Ipc : public ::testing::Test {
 protected:
  std::string dir;
  static inline int gRuns = 0;  // a repeated test gets a new directory
  void SetUp() override {
    // One directory per test, so a test never sees another's leftovers.
    dir = testenv::Dir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + std::to_string(++gRuns);
    setenv("BRIVANE_RUNTIME_DIR", dir.c_str(), 1);
    gSeen = Seen();
  }
};

TEST_F(Ipc, FindsByClassIgnoringCaseAndByExactTitle) {
  const char* title = "日誌/視窗 \"one\"\\x";
  HWND w = MakeWindow("IpcTestClass", title);
  ASSERT_TRUE(w);
  // The description is in place, and nothing of ours is found by ourselves through it.
  EXPECT_EQ(EntriesOf(dir, getpid()).size(), 2u);
  EXPECT_EQ(w32::RemoteFind("IpcTestClass", nullptr), nullptr);

  int r = RunChild([&] {
    struct Case {
      const char* cls;
      const char* title;
      bool found;
    } cases[] = {
        {"IpcTestClass", nullptr, true}, {"ipctestCLASS", nullptr, true}, {nullptr, title, true},
        {"IPCTESTCLASS", title, true},   {nullptr, "日誌/視窗 \"ONE\"\\x", false},
        {"IpcTestClas", nullptr, false}, {"IpcTestClass", "日誌", false}, {"Other", title, false},
    };
    HWND first = w32::RemoteFind("IpcTestClass", nullptr);
    CHILD_CHECK(1, first && w32::IsRemote(first) && w32::RemoteAlive(first));
    int n = 10;
    for (const Case& c : cases) {
      HWND h = w32::RemoteFind(c.cls, c.title);
      // The same endpoint always gives the same handle.
      CHILD_CHECK(n, c.found ? h == first : h == nullptr);
      ++n;
    }
    CHILD_CHECK(2, !w32::IsRemote(nullptr) && !w32::IsRemote((HWND)&n));
    return 0;
  });
  EXPECT_EQ(r, 0);

  // A new title is seen by finders; the old one is gone.
  ASSERT_TRUE(SetWindowTextA(w, "renamed"));
  r = RunChild([] {
    CHILD_CHECK(1, w32::RemoteFind(nullptr, "renamed") != nullptr);
    CHILD_CHECK(2, w32::RemoteFind(nullptr, "日誌/視窗 \"one\"\\x") == nullptr);
    return 0;
  });
  EXPECT_EQ(r, 0);

  // Destroying the window removes its endpoint.
  DestroyWindow(w);
  EXPECT_TRUE(EntriesOf(dir, getpid()).empty());
  r = RunChild([] { return w32::RemoteFind("IpcTestClass", nullptr) ? 1 : 0; });
  EXPECT_EQ(r, 0);
}

TEST_F(Ipc, SendCarriesIntegersAndCopyDataBlocks) {
  HWND w = MakeWindow("IpcTestClass", "target");
  ASSERT_TRUE(w);
  std::vector<unsigned char> block(70000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = (unsigned char)(i * 7 + (i >> 8));
  block[5] = 0;  // binary data, zeros included
  uint32_t digest = Digest(block);

  int r = RunChild([&] {
    HWND h = w32::RemoteFind(nullptr, "target");
    CHILD_CHECK(1, h);
    CHILD_CHECK(2, w32::RemoteSend(h, WM_USER + 3, 42, -7) == 3 * 1000000 + 42 * 1000 - 7);
    COPYDATASTRUCT cds{0x1234, (DWORD)block.size(), block.data()};
    CHILD_CHECK(3, w32::RemoteSend(h, WM_COPYDATA, 0, (LPARAM)&cds) == ((LRESULT)digest ^ 0x1234));
    // Through the public entry point as well.
    CHILD_CHECK(4, SendMessageA(h, WM_COPYDATA, 0, (LPARAM)&cds) == ((LRESULT)digest ^ 0x1234));
    return 0;
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(gSeen.integers, 1);
  EXPECT_EQ(gSeen.copies, 2);
  EXPECT_EQ(gSeen.dwData, 0x1234u);
  EXPECT_TRUE(gSeen.data == block);
  EXPECT_EQ(gSeen.sender, nullptr);
  DestroyWindow(w);
}

TEST_F(Ipc, CopyDataSizeLimitsAndEmptyBlocks) {
  HWND w = MakeWindow("IpcTestClass", "target");
  ASSERT_TRUE(w);
  std::vector<unsigned char> big((1u << 20) + 1, 'b');
  int r = RunChild([&] {
    HWND h = w32::RemoteFind(nullptr, "target");
    CHILD_CHECK(1, h);
    // The largest block allowed arrives whole; one byte more is refused before sending.
    std::vector<unsigned char> max(big.begin(), big.end() - 1);
    COPYDATASTRUCT cds{1, (DWORD)max.size(), max.data()};
    CHILD_CHECK(2, w32::RemoteSend(h, WM_COPYDATA, 0, (LPARAM)&cds) == ((LRESULT)Digest(max) ^ 1));
    COPYDATASTRUCT over{2, (DWORD)big.size(), big.data()};
    CHILD_CHECK(3, w32::RemoteSend(h, WM_COPYDATA, 0, (LPARAM)&over) == 0);
    // An empty block is delivered with a null data pointer; a missing descriptor is not sent.
    COPYDATASTRUCT empty{3, 0, nullptr};
    CHILD_CHECK(4, w32::RemoteSend(h, WM_COPYDATA, 0, (LPARAM)&empty) == 3);
    CHILD_CHECK(5, w32::RemoteSend(h, WM_COPYDATA, 0, 0) == 0);
    return 0;
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(gSeen.copies, 2);
  EXPECT_TRUE(gSeen.data.empty());
  EXPECT_TRUE(gSeen.dataPointerNull);
  DestroyWindow(w);
}

TEST_F(Ipc, MessagesCarryingPointersAreNotDelivered) {
  HWND w = MakeWindow("IpcTestClass", "target");
  ASSERT_TRUE(w);
  int r = RunChild([] {
    HWND h = w32::RemoteFind(nullptr, "target");
    CHILD_CHECK(1, h);
    // Their lParam would be an address in the receiver: answered 0, never handed to the procedure.
    for (UINT m : {(UINT)WM_CREATE, (UINT)WM_WINDOWPOSCHANGED, (UINT)WM_TIMER, (UINT)WM_DROPFILES})
      CHILD_CHECK(2, w32::RemoteSend(h, m, 1, (LPARAM)0x7777) == 0);
    // A plain integer message still gets through afterwards.
    CHILD_CHECK(3, w32::RemoteSend(h, WM_USER, 0, 5) == 5);
    return 0;
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(gSeen.messages, std::vector<UINT>{WM_USER});
  DestroyWindow(w);
}

TEST_F(Ipc, SenderWindowArrivesAsAHandleOfTheSendingProcess) {
  HWND w = MakeWindow("IpcTestClass", "target");
  ASSERT_TRUE(w);
  int r = RunChild([] {
    gCreating = true;
    HWND mine = MakeWindow("IpcSender", "sender");
    CHILD_CHECK(1, mine);
    HWND h = w32::RemoteFind(nullptr, "target");
    CHILD_CHECK(2, h);
    char text[] = "x";
    COPYDATASTRUCT cds{0, 2, text};
    CHILD_CHECK(3, w32::RemoteSend(h, WM_COPYDATA, (WPARAM)mine, (LPARAM)&cds) != 0);
    return 0;
  });
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(gSeen.senderIsRemote);
  EXPECT_TRUE(gSeen.senderFoundAgain);

  // Something that is not a published window of the sender arrives as no sender at all.
  r = RunChild([] {
    HWND h = w32::RemoteFind(nullptr, "target");
    char text[] = "x";
    COPYDATASTRUCT cds{0, 2, text};
    CHILD_CHECK(1, h && w32::RemoteSend(h, WM_COPYDATA, (WPARAM)0x1234, (LPARAM)&cds) != 0);
    return 0;
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(gSeen.sender, nullptr);
  DestroyWindow(w);
}

TEST_F(Ipc, GarbageFromAPeerIsDroppedAndServingGoesOn) {
  HWND w = MakeWindow("IpcTestClass", "target");
  ASSERT_TRUE(w);
  pid_t parent = getpid();
  int r = RunChild([parent] {
    // A peer that connects and says nothing must not hold up anyone else.
    int silent = RawConnect(parent);
    CHILD_CHECK(1, silent >= 0);

    unsigned char noise[64];
    for (int i = 0; i < 64; ++i) noise[i] = (unsigned char)(i * 37 + 11);
    Header huge{kRequestMagic, WM_COPYDATA, 0, 0, 0, (1u << 20) + 1, 0};
    Header longSender{kRequestMagic, WM_COPYDATA, 0, 0, 0, 4, 65};
    Header dataOnInteger{kRequestMagic, WM_USER, 0, 0, 0, 5, 0};
    struct Case {
      const void* bytes;
      size_t size;
    } cases[] = {
        {noise, sizeof(noise)},
        {&huge, sizeof(huge)},
        {&longSender, sizeof(longSender)},
        {&dataOnInteger, sizeof(dataOnInteger)},
    };
    int n = 10;
    for (const Case& c : cases) {
      int fd = RawConnect(parent);
      CHILD_CHECK(2, fd >= 0);
      CHILD_CHECK(3, send(fd, c.bytes, c.size, MSG_NOSIGNAL) == (ssize_t)c.size);
      CHILD_CHECK(n, ClosedByPeer(fd, 3000));
      close(fd);
      ++n;
    }
    // Cut short: the header promises 100 bytes, 10 come, then the peer goes away.
    {
      int fd = RawConnect(parent);
      Header h{kRequestMagic, WM_COPYDATA, 0, 0, 0, 100, 0};
      char part[10] = {};
      CHILD_CHECK(4, fd >= 0 && send(fd, &h, sizeof(h), MSG_NOSIGNAL) == sizeof(h));
      CHILD_CHECK(5, send(fd, part, sizeof(part), MSG_NOSIGNAL) == sizeof(part));
      close(fd);
    }
    // Byte by byte is slow but well-formed: it is served.
    {
      int fd = RawConnect(parent);
      Header h{kRequestMagic, WM_USER + 1, 2, 3, 0, 0, 0};
      const char* p = (const char*)&h;
      for (size_t i = 0; i < sizeof(h); ++i) {
        CHILD_CHECK(6, send(fd, p + i, 1, MSG_NOSIGNAL) == 1);
        usleep(1000);
      }
      int64_t reply[2] = {};
      pollfd pf{fd, POLLIN, 0};
      CHILD_CHECK(7, poll(&pf, 1, 5000) == 1 && recv(fd, reply, sizeof(reply), MSG_WAITALL) == sizeof(reply));
      CHILD_CHECK(8, reply[1] == 1000000 + 2003);
      close(fd);
    }
    HWND h = w32::RemoteFind(nullptr, "target");
    CHILD_CHECK(9, h && w32::RemoteSend(h, WM_USER + 2, 0, 9) == 2000009);
    close(silent);
    return 0;
  });
  EXPECT_EQ(r, 0);
  // Only the two well-formed requests reached the procedure.
  EXPECT_EQ(gSeen.messages, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
  DestroyWindow(w);
}

TEST_F(Ipc, ConcurrentSendersAreAllAnswered) {
  HWND w = MakeWindow("IpcTestClass", "target");
  ASSERT_TRUE(w);
  int r = RunChild([] {
    HWND h = w32::RemoteFind(nullptr, "target");
    CHILD_CHECK(1, h);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 50; ++i)
          if (w32::RemoteSend(h, WM_USER + 1, t, i) != 1000000 + t * 1000 + i) ++wrong;
      });
    for (auto& t : threads) t.join();
    CHILD_CHECK(2, wrong == 0);
    return 0;
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(gSeen.integers, 200);
  DestroyWindow(w);
}

// A child that publishes a window, tells us through a pipe, then does what `after` says.
pid_t StartPeer(const char* title, const std::function<void()>& after) {
  int p[2];
  if (pipe(p) != 0) return -1;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    HWND h = MakeWindow("IpcPeer", title);
    char ok = h ? 1 : 0;
    if (write(p[1], &ok, 1) != 1) _exit(1);
    after();
    _exit(0);
  }
  close(p[1]);
  char ok = 0;
  if (read(p[0], &ok, 1) != 1 || !ok) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  close(p[0]);
  return pid;
}

TEST_F(Ipc, DeadAndHungPeersDoNotHangTheSender) {
  // Died without cleaning up: the entry is skipped and removed.
  pid_t dead = StartPeer("peer", [] { _exit(0); });
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  // Also what a process leaves when it dies half-way through publishing.
  for (const char* leftover : {"-77.sock", "-78.info.tmp"}) {
    int fd = creat((dir + "/" + std::to_string(dead) + leftover).c_str(), 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  EXPECT_EQ(EntriesOf(dir, dead).size(), 4u);
  int64_t t0 = testenv::NowMs();
  EXPECT_EQ(w32::RemoteFind(nullptr, "peer"), nullptr);
  EXPECT_LT(testenv::NowMs() - t0, 1000);
  EXPECT_TRUE(EntriesOf(dir, dead).empty());

  // Alive but nobody listening on the socket any more: the send fails at once and the entry goes.
  pid_t deaf = StartPeer("deaf", [] {
    HWND h = FindWindowA("IpcPeer", "deaf");
    const char* d = getenv("BRIVANE_RUNTIME_DIR");
    std::vector<std::string> mine = EntriesOf(d, getpid());
    for (const std::string& n : mine)
      if (n.size() > 5 && n.compare(n.size() - 5, 5, ".info") == 0) {
        // Keep a copy of the description under a name of our own with a socket file that does
        // not listen, then take the real window away.
        std::string stem = std::to_string(getpid()) + "-999";
        std::string from = std::string(d) + "/" + n, to = std::string(d) + "/" + stem + ".info";
        FILE* in = fopen(from.c_str(), "rb");
        FILE* out = fopen(to.c_str(), "wb");
        int c;
        while (in && out && (c = fgetc(in)) != EOF) fputc(c, out);
        if (in) fclose(in);
        if (out) fclose(out);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof(a.sun_path), "%s/%s.sock", d, stem.c_str());
        if (bind(fd, (sockaddr*)&a, sizeof(a)) != 0) _exit(3);
        close(fd);
      }
    DestroyWindow(h);
    pause();
  });
  ASSERT_GT(deaf, 0);
  for (int i = 0; i < 200 && EntriesOf(dir, deaf) != std::vector<std::string>{std::to_string(deaf) + "-999.info",
                                                                               std::to_string(deaf) + "-999.sock"};
       ++i)
    usleep(10000);
  HWND h = w32::RemoteFind(nullptr, "deaf");
  ASSERT_TRUE(h);
  t0 = testenv::NowMs();
  EXPECT_EQ(w32::RemoteSend(h, WM_USER, 0, 1), 0);
  EXPECT_LT(testenv::NowMs() - t0, 1000);
  EXPECT_TRUE(EntriesOf(dir, deaf).empty());
  EXPECT_EQ(w32::RemoteFind(nullptr, "deaf"), nullptr);
  kill(deaf, SIGKILL);
  waitpid(deaf, nullptr, 0);

  // Stopped: the send gives up after its timeout instead of waiting for ever.
  pid_t hung = StartPeer("hung", [] { pause(); });
  ASSERT_GT(hung, 0);
  h = w32::RemoteFind(nullptr, "hung");
  ASSERT_TRUE(h);
  kill(hung, SIGSTOP);
  // The stop takes effect asynchronously; wait until the peer really is stopped.
  int stopped = 0;
  ASSERT_EQ(waitpid(hung, &stopped, WUNTRACED), hung);
  ASSERT_TRUE(WIFSTOPPED(stopped));
  t0 = testenv::NowMs();
  EXPECT_EQ(w32::RemoteSend(h, WM_USER, 0, 1), 0);
  int64_t took = testenv::NowMs() - t0;
  EXPECT_GE(took, 4000);
  EXPECT_LT(took, 8000);
  EXPECT_TRUE(w32::RemoteAlive(h));
  kill(hung, SIGKILL);
  waitpid(hung, nullptr, 0);
  EXPECT_FALSE(w32::RemoteAlive(h));
}

// Peers that connect and then say nothing hold places among the connections collecting their
// request; a sender that delivers its request at once must still be served, however many of
// them there are.
TEST_F(Ipc, StalledPeersDoNotCrowdOutAPromptSender) {
  HWND w = MakeWindow("IpcTestClass", "target");
  ASSERT_TRUE(w);
  pid_t parent = getpid();
  std::vector<unsigned char> record = {0, 0xFF, 0, 0, 'l', 'o', 'g', 0};
  int r = RunChild([parent, &record] {
    std::vector<int> stalled;
    for (int i = 0; i < 70; ++i) {
      int fd = RawConnect(parent);
      CHILD_CHECK(1, fd >= 0);
      if (i % 2) {  // half of them stop in the middle of a header
        Header h{kRequestMagic, WM_COPYDATA, 0, 0, 0, 8, 0};
        CHILD_CHECK(2, send(fd, &h, 10, MSG_NOSIGNAL) == 10);
      }
      stalled.push_back(fd);
    }
    usleep(300000);  // the receiver has taken them all in by now
    HWND h = w32::RemoteFind(nullptr, "target");
    CHILD_CHECK(3, h);
    for (int i = 0; i < 3; ++i) {
      COPYDATASTRUCT cds{(ULONG_PTR)i, (DWORD)record.size(), record.data()};
      CHILD_CHECK(10 + i, w32::RemoteSend(h, WM_COPYDATA, 0, (LPARAM)&cds) == ((LRESULT)Digest(record) ^ i));
    }
    for (int fd : stalled) close(fd);
    return 0;
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(gSeen.copies, 3);
  EXPECT_TRUE(gSeen.data == record);
  DestroyWindow(w);
}

// Finding a window answers from the directory as it was last read while the directory stays
// unchanged (descriptions are not read again on every look-up), sees any change to it, and
// never answers with a window whose process has died since.
TEST_F(Ipc, LookupsAnswerFromTheDirectoryAsReadUntilItChanges) {
  pid_t peer = StartPeer("viewer-a", [] { pause(); });
  ASSERT_GT(peer, 0);
  std::string info;
  for (const std::string& n : EntriesOf(dir, peer))
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".info") == 0) info = dir + "/" + n;
  ASSERT_FALSE(info.empty());
  usleep(200000);  // a directory that has just changed is read again on the next look-up

  HWND a = w32::RemoteFind(nullptr, "viewer-a");
  ASSERT_TRUE(a);
  // The title rewritten inside the description, the directory itself untouched: not seen.
  {
    std::vector<char> bytes(4096);
    int fd = open(info.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ssize_t n = read(fd, bytes.data(), bytes.size());
    ASSERT_GT(n, 0);
    std::string content(bytes.data(), (size_t)n);
    size_t at = content.rfind("viewer-a");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(pwrite(fd, "viewer-b", 8, (off_t)at), 8);
    close(fd);
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(w32::RemoteFind(nullptr, "viewer-a"), a);
    EXPECT_EQ(w32::RemoteFind(nullptr, "viewer-b"), nullptr);
  }
  // Anything that changes the directory makes the next look-up read it again.
  int fd = creat((dir + "/unrelated").c_str(), 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(w32::RemoteFind(nullptr, "viewer-b"), a);
  EXPECT_EQ(w32::RemoteFind(nullptr, "viewer-a"), nullptr);

  // Killed: nothing in the directory changes, but the window is not handed out and what it
  // left is removed.
  usleep(200000);
  ASSERT_EQ(w32::RemoteFind(nullptr, "viewer-b"), a);
  kill(peer, SIGKILL);
  waitpid(peer, nullptr, 0);
  EXPECT_EQ(w32::RemoteFind(nullptr, "viewer-b"), nullptr);
  EXPECT_TRUE(EntriesOf(dir, peer).empty());
}

TEST_F(Ipc, UnsafeRuntimeDirectoryIsNotUsed) {
  // Looking for windows does not create the directory; publishing one does, private.
  struct stat st;
  EXPECT_EQ(w32::RemoteFind(nullptr, "private"), nullptr);
  EXPECT_NE(lstat(dir.c_str(), &st), 0);
  HWND w = MakeWindow("IpcTestClass", "private");
  ASSERT_TRUE(w);
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(EntriesOf(dir, getpid()).size(), 2u);

  // Once others may write to it, it is neither published in nor searched.
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  EXPECT_EQ(RunChild([] { return w32::RemoteFind(nullptr, "private") ? 1 : 0; }), 0);
  HWND second = MakeWindow("IpcTestClass", "second");
  ASSERT_TRUE(second);  // the window itself still exists, it is just not published
  EXPECT_EQ(EntriesOf(dir, getpid()).size(), 2u);
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  EXPECT_EQ(RunChild([] { return w32::RemoteFind(nullptr, "private") ? 0 : 1; }), 0);
  DestroyWindow(second);
  DestroyWindow(w);

  struct Case {
    const char* what;
    std::string path;
    std::function<bool(const std::string&)> prepare;
  } cases[] = {
      {"group-writable", dir + "/g", [](const std::string& p) { return mkdir(p.c_str(), 0770) == 0 && chmod(p.c_str(), 0770) == 0; }},
      {"symbolic link", dir + "/link", [this](const std::string& p) { return symlink(dir.c_str(), p.c_str()) == 0; }},
      {"not a directory", dir + "/file", [](const std::string& p) {
         int fd = creat(p.c_str(), 0600);
         return fd >= 0 && close(fd) == 0;
       }},
      {"path too long for a socket", dir + "/" + std::string(120, 'l'), [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }},
      {"owned by someone else", dir + "/other",
       [](const std::string& p) { return geteuid() == 0 && mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), 65534, 65534) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.prepare(c.path)) {
      if (std::string(c.what) == "owned by someone else") continue;  // needs root
      FAIL() << "cannot prepare " << c.path;
    }
    setenv("BRIVANE_RUNTIME_DIR", c.path.c_str(), 1);
    HWND x = MakeWindow("IpcTestClass", "x");
    ASSERT_TRUE(x);
    EXPECT_TRUE(EntriesOf(c.path, getpid()).empty());
    DestroyWindow(x);
    setenv("BRIVANE_RUNTIME_DIR", dir.c_str(), 1);
  }
  // The real directory behind the link was not written through it either.
  EXPECT_TRUE(EntriesOf(dir, getpid()).empty());
}

}  // namespace
