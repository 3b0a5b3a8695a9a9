// Windows of other processes: FindWindowA and a synchronous SendMessageA across processes.
//
// Every top-level window of a process is published as an endpoint in a per-user runtime
// directory:
//   <pid>-<serial>.sock   a listening AF_UNIX stream socket
//   <pid>-<serial>.info   what FindWindowA matches on (class name and title), written to a
//                         temporary name and renamed into place so a reader never sees half a file
// A finder reads the .info files without connecting (and keeps what it read while the directory
// stays unchanged); a sender connects to the .sock, sends one framed request and waits for the
// one reply. The window's process answers from its message loop (GetMessageA/PeekMessageA call
// ServeEndpoints), so a send behaves like the platform's: it returns when the receiver's window
// procedure has returned.
//
// Matching follows FindWindowA: the class name ignores ASCII case, the title is compared byte for
// byte; a null name matches anything.
//
// Only integer-valued messages cross (WM_COPYDATA's block is copied); a message whose
// parameters would be pointers or handles in the receiver is answered 0 without calling the
// procedure, so no peer can hand our procedures an address.
//
// Both ends check the peer's user id (SO_PEERCRED); the directory itself must be ours and not
// writable by group or others, otherwise nothing is published and nothing is found.
//
// A send does not serve this process's own endpoints while it waits, so two processes sending to
// each other at the same moment both wait out the timeout; the log only ever sends one way.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "internal.h"

namespace {

// ---- limits and wire format -------------------------------------------------------------------

constexpr uint32_t kMaxCopyData = 1u << 20;   // largest WM_COPYDATA block accepted
constexpr uint32_t kMaxName = 32u << 10;      // longest class name or title in a description
constexpr uint32_t kMaxSenderName = 64;       // longest endpoint name of a sender
constexpr int kSendTimeoutMs = 5000;          // a send gives up after this long
constexpr int kRequestTimeoutMs = 5000;       // an accepted connection must deliver its request in this time
constexpr size_t kMaxConnections = 64;        // accepted connections waiting for their request
constexpr int64_t kSnapshotLifeMs = 1000;     // the directory is read again at least this often
constexpr int64_t kStillMs = 100;             // a directory read this long after its last change is
                                              // believed until its time stamp moves
constexpr int64_t kRacySnapshotMs = 2;        // life of a snapshot of a directory that just changed

constexpr uint32_t kRequestMagic = 0x51523342;  // "B3RQ"
constexpr uint32_t kReplyMagic = 0x50523342;    // "B3RP"
constexpr uint32_t kInfoMagic = 0x464E4933;     // "3INF"
constexpr uint32_t kInfoVersion = 1;

// Request: header, then senderLen bytes of the sender's endpoint name, then cbData bytes.
struct WireRequest {
  uint32_t magic;
  uint32_t msg;
  uint64_t wParam;
  int64_t lParam;
  uint64_t dwData;     // WM_COPYDATA only
  uint32_t cbData;     // WM_COPYDATA only; 0 otherwise
  uint32_t senderLen;  // WM_COPYDATA only; 0 otherwise
};
static_assert(sizeof(WireRequest) == 40);

struct WireReply {
  uint32_t magic;
  uint32_t reserved;
  int64_t result;
};
static_assert(sizeof(WireReply) == 16);

// The .info file: header, then classLen bytes of class name, then titleLen bytes of title.
struct WireInfo {
  uint32_t magic;
  uint32_t version;
  uint32_t pid;
  uint32_t reserved;
  uint64_t startTime;  // the process's start time (clock ticks since boot) to tell a reused pid apart
  uint32_t classLen;
  uint32_t titleLen;
};
static_assert(sizeof(WireInfo) == 32);

// ---- state ----------------------------------------------------------------------------------

// A window of another process as seen from here. HWNDs of this kind are handed out by
// RemoteFind and as WM_COPYDATA senders; they live as long as the process so that a handle kept
// by a caller never dangles (one per endpoint, so repeated lookups allocate nothing).
struct RemoteWindow {
  static constexpr uint32_t kMagic = 0x454D4552;  // "REME"
  uint32_t magic = kMagic;
  std::string dir;
  std::string stem;  // "<pid>-<serial>"
  pid_t pid = 0;
  std::atomic<uint64_t> startTime{0};  // renewed when a new process took over the same name
};

// A published window of this process.
struct Endpoint {
  uint64_t id = 0;
  HWND__* window = nullptr;
  int fd = -1;
  pid_t owner = 0;  // the process that created it (a forked child must not remove it)
  std::string dir, stem;
};

// A connection accepted on one of our endpoints, collecting its request.
struct Connection {
  int fd = -1;
  uint64_t endpoint = 0;  // Endpoint::id
  HWND__* window = nullptr;
  std::string dir;
  std::vector<unsigned char> buf;
  size_t need = sizeof(WireRequest);
  int64_t deadline = 0;
  int64_t active = 0;  // when its last bytes came (or it was accepted)
};

struct State {
  std::mutex lock;
  std::vector<Endpoint*> endpoints;
  std::vector<Connection*> connections;
  std::map<std::string, RemoteWindow*> remotes;  // by directory + "/" + stem
  std::set<const void*> remoteSet;
  std::atomic<uint64_t> serial{0};
  bool exitHook = false;
};

State& S() {
  static State* s = new State;  // never destroyed: handles outlive static destruction
  return *s;
}

int64_t NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// ---- the runtime directory ---------------------------------------------------------------------

// Answers "" unless the directory is a real directory owned by us that no one else can write
// to. Publishing creates it when missing; looking things up never does.
std::string RuntimeDir(bool create, struct stat* info = nullptr) {
  std::string dir;
  const char* env = getenv("BRIVANE_RUNTIME_DIR");
  if (env && *env) {
    dir = env;
  } else {
    const char* xdg = getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg)
      dir = std::string(xdg) + "/brivane-win32";
    else
      dir = "/tmp/brivane-win32-" + std::to_string((unsigned long)geteuid());
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (create && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) return "";
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) return "";
  if (info) *info = st;
  return dir;
}

bool SocketAddress(const std::string& path, sockaddr_un* addr) {
  memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr->sun_path)) return false;
  memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// ---- processes ------------------------------------------------------------------------------

// Field 22 of /proc/<pid>/stat; 0 when it cannot be read.
uint64_t ProcessStartTime(pid_t pid) {
  char path[64];
  snprintf(path, sizeof(path), "/proc/%d/stat", (int)pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[1024];
  ssize_t n = read(fd, buf, sizeof(buf) - 1);
  close(fd);
  if (n <= 0) return 0;
  buf[n] = 0;
  // The command name (field 2) is in parentheses and may hold anything, so count from the last ')'.
  char* p = strrchr(buf, ')');
  if (!p) return 0;
  ++p;
  int field = 2;
  while (*p && field < 22) {
    while (*p == ' ') ++p;
    ++field;
    if (field == 22) return strtoull(p, nullptr, 10);
    while (*p && *p != ' ') ++p;
  }
  return 0;
}

bool ProcessAlive(pid_t pid, uint64_t startTime) {
  if (pid <= 0) return false;
  if (kill(pid, 0) != 0) return false;  // gone, or (EPERM) a reused pid of another user
  uint64_t now = ProcessStartTime(pid);
  return !(startTime && now && now != startTime);
}

bool PeerIsUs(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) return false;
  return cred.uid == geteuid();
}

bool PeerPid(int fd, pid_t* pid) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred)) return false;
  *pid = cred.pid;
  return true;
}

// ---- endpoint names and descriptions ----------------------------------------------------------

// "<digits>-<digits>", the pid first.
bool ParseStem(const std::string& stem, pid_t* pid) {
  size_t dash = stem.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 >= stem.size() || stem.size() > kMaxSenderName)
    return false;
  for (size_t i = 0; i < stem.size(); ++i)
    if (i != dash && (stem[i] < '0' || stem[i] > '9')) return false;
  long long v = 0;
  for (size_t i = 0; i < dash; ++i) {
    v = v * 10 + (stem[i] - '0');
    if (v > 0x7FFFFFFF) return false;
  }
  *pid = (pid_t)v;
  return v > 0;
}

void RemoveEntry(const std::string& dir, const std::string& stem) {
  unlink((dir + "/" + stem + ".info").c_str());
  unlink((dir + "/" + stem + ".sock").c_str());
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = (const char*)data;
  while (size) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= (size_t)n;
  }
  return true;
}

bool WriteInfo(const Endpoint* e, const HWND__* w) {
  if (w->className.size() > kMaxName || w->title.size() > kMaxName) return false;
  WireInfo h{};
  h.magic = kInfoMagic;
  h.version = kInfoVersion;
  h.pid = (uint32_t)getpid();
  h.startTime = ProcessStartTime(getpid());
  h.classLen = (uint32_t)w->className.size();
  h.titleLen = (uint32_t)w->title.size();
  std::string tmp = e->dir + "/" + e->stem + ".info.tmp";
  std::string path = e->dir + "/" + e->stem + ".info";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, &h, sizeof(h)) && WriteAll(fd, w->className.data(), w->className.size()) &&
            WriteAll(fd, w->title.data(), w->title.size());
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

struct Info {
  pid_t pid = 0;
  uint64_t startTime = 0;
  std::string cls, title;
};

// Reads one description; false for anything that is not exactly a well-formed one of ours.
bool ReadInfo(const std::string& path, Info* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            st.st_size >= (off_t)sizeof(WireInfo) && st.st_size <= (off_t)(sizeof(WireInfo) + 2 * kMaxName);
  std::vector<char> data;
  if (ok) {
    data.resize((size_t)st.st_size);
    size_t got = 0;
    while (got < data.size()) {
      ssize_t n = read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += (size_t)n;
    }
    ok = got == data.size();
  }
  close(fd);
  if (!ok) return false;
  WireInfo h;
  memcpy(&h, data.data(), sizeof(h));
  if (h.magic != kInfoMagic || h.version != kInfoVersion || h.classLen > kMaxName || h.titleLen > kMaxName)
    return false;
  if ((uint64_t)sizeof(h) + h.classLen + h.titleLen != data.size()) return false;
  out->pid = (pid_t)h.pid;
  out->startTime = h.startTime;
  out->cls.assign(data.data() + sizeof(h), h.classLen);
  out->title.assign(data.data() + sizeof(h) + h.classLen, h.titleLen);
  return true;
}

bool ClassMatches(const char* want, const std::string& have) {
  if (!want) return true;
  size_t n = strlen(want);
  if (n != have.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = (unsigned char)want[i], b = (unsigned char)have[i];
    if (a >= 'A' && a <= 'Z') a = (unsigned char)(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = (unsigned char)(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

bool TitleMatches(const char* want, const std::string& have) {
  return !want || (strlen(want) == have.size() && memcmp(want, have.data(), have.size()) == 0);
}

// The one handle of an endpoint (created on first use).
RemoteWindow* RemoteHandle(const std::string& dir, const std::string& stem, pid_t pid, uint64_t startTime) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  std::string key = dir + "/" + stem;
  auto it = s.remotes.find(key);
  if (it != s.remotes.end()) {
    if (startTime) it->second->startTime = startTime;
    return it->second;
  }
  RemoteWindow* r = new RemoteWindow;
  r->dir = dir;
  r->stem = stem;
  r->pid = pid;
  r->startTime = startTime;
  s.remotes[key] = r;
  s.remoteSet.insert(r);
  return r;
}

RemoteWindow* AsRemote(HWND hwnd) {
  if (!hwnd) return nullptr;
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.remoteSet.count((const void*)hwnd)) return nullptr;
  RemoteWindow* r = (RemoteWindow*)(void*)hwnd;
  return r->magic == RemoteWindow::kMagic ? r : nullptr;
}

// ---- sending --------------------------------------------------------------------------------

// Waits for fd to become ready for events until the deadline; false on timeout or error.
bool WaitFd(int fd, short events, int64_t deadline) {
  for (;;) {
    int64_t left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, (int)std::min<int64_t>(left, 1000));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r > 0) return (p.revents & events) != 0 || !(p.revents & (POLLERR | POLLNVAL));
  }
}

bool SendAll(int fd, const void* data, size_t size, int64_t deadline) {
  const char* p = (const char*)data;
  while (size) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      size -= (size_t)n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFd(fd, POLLOUT, deadline)) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool RecvAll(int fd, void* data, size_t size, int64_t deadline) {
  char* p = (char*)data;
  while (size) {
    ssize_t n = recv(fd, p, size, MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      size -= (size_t)n;
      continue;
    }
    if (n == 0) return false;  // closed before the whole reply came
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!WaitFd(fd, POLLIN, deadline)) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Connects to an endpoint; -1 when it does not answer. A socket nobody listens on any more
// (its process died or closed it without cleaning up) is removed.
int ConnectEndpoint(const RemoteWindow* r, int64_t deadline) {
  sockaddr_un addr;
  if (!SocketAddress(r->dir + "/" + r->stem + ".sock", &addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  for (;;) {
    if (connect(fd, (sockaddr*)&addr, sizeof(addr)) == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN) {  // the listener's backlog is full: wait a little for it to accept
      if (NowMs() >= deadline) break;
      usleep(2000);
      continue;
    }
    if (errno == ECONNREFUSED || errno == ENOENT) {
      if (errno == ECONNREFUSED || !ProcessAlive(r->pid, r->startTime)) RemoveEntry(r->dir, r->stem);
    }
    close(fd);
    return -1;
  }
  if (!PeerIsUs(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The name under which a window of ours is published, or "".
std::string EndpointName(HWND hwnd) {
  if (!hwnd) return "";
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  for (Endpoint* e : s.endpoints)
    if ((HWND)e->window == hwnd && e->owner == getpid()) return e->stem;
  return "";
}

// ---- serving --------------------------------------------------------------------------------

// Messages whose two parameters are plain integers and may therefore come from another process.
bool IntegerMessage(UINT msg) {
  if (msg >= WM_USER) return true;
  switch (msg) {
    case WM_NULL:
    case WM_MOVE:
    case WM_SIZE:
    case WM_PAINT:
    case WM_CLOSE:
    case WM_SHOWWINDOW:
    case WM_ACTIVATEAPP:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCOMMAND:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
      return true;
    default:
      return false;
  }
}

void CloseConnection(Connection* c) {
  if (c->fd >= 0) close(c->fd);
  delete c;
}

// Checks a header as soon as it is complete; false means the peer is talking nonsense.
bool CheckHeader(Connection* c) {
  WireRequest h;
  memcpy(&h, c->buf.data(), sizeof(h));
  if (h.magic != kRequestMagic) return false;
  if (h.msg == WM_COPYDATA) {
    if (h.cbData > kMaxCopyData || h.senderLen > kMaxSenderName) return false;
  } else if (h.cbData || h.senderLen || h.dwData) {
    return false;
  }
  c->need = sizeof(h) + h.senderLen + h.cbData;
  return true;
}

// Reads what is available; 1 = request complete, 0 = more to come, -1 = drop the connection.
int ReadRequest(Connection* c) {
  for (;;) {
    size_t have = c->buf.size();
    if (have == c->need) return 1;
    c->buf.resize(c->need);
    ssize_t n = recv(c->fd, c->buf.data() + have, c->need - have, MSG_DONTWAIT);
    if (n <= 0) {
      c->buf.resize(have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
      return -1;  // closed early, or an error
    }
    c->buf.resize(have + (size_t)n);
    c->active = NowMs();
    if (c->buf.size() == sizeof(WireRequest) && c->need == sizeof(WireRequest) && !CheckHeader(c)) return -1;
  }
}

// Calls the window's procedure for a complete request and answers. Runs without the lock: the
// procedure may pump messages (and so serve further requests) or destroy the window.
void Dispatch(Connection* c, HWND__* w) {
  WireRequest h;
  memcpy(&h, c->buf.data(), sizeof(h));
  LRESULT result = 0;
  if (h.msg == WM_COPYDATA) {
    HWND sender = nullptr;
    if (h.senderLen) {
      std::string stem((const char*)c->buf.data() + sizeof(h), h.senderLen);
      pid_t namedPid = 0, peer = 0;
      // Only the connecting process may name itself as the sender.
      if (ParseStem(stem, &namedPid) && PeerPid(c->fd, &peer) && namedPid == peer)
        sender = (HWND)(void*)RemoteHandle(c->dir, stem, peer, ProcessStartTime(peer));
    }
    COPYDATASTRUCT cds;
    cds.dwData = (ULONG_PTR)h.dwData;
    cds.cbData = h.cbData;
    cds.lpData = h.cbData ? (void*)(c->buf.data() + sizeof(h) + h.senderLen) : nullptr;
    result = w32::CallProc(w, WM_COPYDATA, (WPARAM)sender, (LPARAM)&cds);
  } else if (IntegerMessage(h.msg)) {
    result = w32::CallProc(w, h.msg, (WPARAM)h.wParam, (LPARAM)h.lParam);
  }
  WireReply r{kReplyMagic, 0, (int64_t)result};
  SendAll(c->fd, &r, sizeof(r), NowMs() + 1000);
}

void UnlinkOwn(Endpoint* e) {
  if (e->owner == getpid()) RemoveEntry(e->dir, e->stem);
}

// At exit, endpoints of windows that were never destroyed are removed (finders would skip them
// anyway once the process is gone, but there is no reason to leave them behind).
void RemoveAllAtExit() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  for (Endpoint* e : s.endpoints) UnlinkOwn(e);
}

// ---- finding -------------------------------------------------------------------------------

// What the directory held when it was last read: every live description, by name. Looking a
// window up answers from it while the directory is unchanged, so a process that logs often does
// not read every other process's description on every call.
//
// The directory's modification time changes whenever a description or socket comes or goes (a
// description is only ever replaced by a rename). That time has a coarse clock behind it, so a
// change in the same tick as our read could leave it the same: a snapshot of a directory that
// changed shortly before it was read is believed only for a moment. Every snapshot is read again
// after kSnapshotLifeMs whatever the time stamp says.
struct Described {
  std::string stem;
  pid_t pid = 0;
  uint64_t startTime = 0;
  std::string cls, title;
  RemoteWindow* handle = nullptr;
};

struct Snapshot {
  std::mutex lock;
  bool valid = false;
  std::string dir;
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  int64_t readAt = 0;  // monotonic ms
  int64_t lifeMs = 0;
  std::vector<Described> entries;  // in name order
};

Snapshot& TheSnapshot() {
  static Snapshot* s = new Snapshot;  // never destroyed, like the state
  return *s;
}

bool SnapshotFresh(const Snapshot& snap, const std::string& dir, const struct stat& st) {
  return snap.valid && snap.dir == dir && snap.dev == st.st_dev && snap.ino == st.st_ino &&
         snap.mtime.tv_sec == st.st_mtim.tv_sec && snap.mtime.tv_nsec == st.st_mtim.tv_nsec &&
         NowMs() - snap.readAt < snap.lifeMs;
}

// Reads every description of the directory into the snapshot, removing what dead processes
// left behind. st is the directory as it was just before the read.
void ReadDirectory(Snapshot& snap, const std::string& dir, const struct stat& st) {
  snap.valid = false;
  snap.entries.clear();
  timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  int64_t sinceChange = ((int64_t)wall.tv_sec - (int64_t)st.st_mtim.tv_sec) * 1000 +
                        ((int64_t)wall.tv_nsec - (int64_t)st.st_mtim.tv_nsec) / 1000000;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stems;
  std::set<std::string> others;  // names of sockets and half-written descriptions
  while (dirent* ent = readdir(d)) {
    std::string name = ent->d_name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".info") == 0)
      stems.push_back(name.substr(0, name.size() - 5));
    else if (name[0] != '.')
      others.insert(name);
  }
  closedir(d);
  std::sort(stems.begin(), stems.end());
  pid_t me = getpid();
  // Leftovers of a process that died between creating its socket and its description.
  std::set<std::string> described(stems.begin(), stems.end());
  for (const std::string& name : others) {
    std::string stem = name.substr(0, name.find('.'));
    pid_t pid = 0;
    if (described.count(stem) || !ParseStem(stem, &pid) || pid == me || kill(pid, 0) == 0) continue;
    unlink((dir + "/" + name).c_str());
  }
  for (const std::string& stem : stems) {
    pid_t pid = 0;
    if (!ParseStem(stem, &pid)) continue;
    Info info;
    if (!ReadInfo(dir + "/" + stem + ".info", &info) || info.pid != pid) continue;
    if (!ProcessAlive(pid, info.startTime)) {
      RemoveEntry(dir, stem);
      continue;
    }
    // Our own windows are kept too: a forked child inherits the snapshot, and to it they are
    // another process's.
    Described e;
    e.stem = stem;
    e.pid = pid;
    e.startTime = info.startTime;
    e.cls = std::move(info.cls);
    e.title = std::move(info.title);
    e.handle = RemoteHandle(dir, stem, pid, info.startTime);
    snap.entries.push_back(std::move(e));
  }
  snap.dir = dir;
  snap.dev = st.st_dev;
  snap.ino = st.st_ino;
  snap.mtime = st.st_mtim;
  snap.readAt = NowMs();
  snap.lifeMs = sinceChange >= kStillMs ? kSnapshotLifeMs : kRacySnapshotMs;
  snap.valid = true;
}

}  // namespace

namespace w32 {

void* Publish(HWND__* w) {
  if (!w) return nullptr;
  if (w->endpoint) {
    Republish(w);
    return w->endpoint;
  }
  std::string dir = RuntimeDir(true);
  if (dir.empty()) return nullptr;
  State& s = S();
  Endpoint* e = new Endpoint;
  e->window = w;
  e->owner = getpid();
  e->dir = dir;
  e->id = ++s.serial;
  e->stem = std::to_string((long)getpid()) + "-" + std::to_string((unsigned long long)e->id);
  std::string path = dir + "/" + e->stem + ".sock";
  sockaddr_un addr;
  bool ok = SocketAddress(path, &addr);
  if (ok) {
    e->fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    unlink(path.c_str());
    ok = e->fd >= 0 && bind(e->fd, (sockaddr*)&addr, sizeof(addr)) == 0 && chmod(path.c_str(), 0600) == 0 &&
         listen(e->fd, 64) == 0;
  }
  // The description goes last: once it exists, the socket already accepts.
  if (ok) ok = WriteInfo(e, w);
  if (!ok) {
    if (e->fd >= 0) close(e->fd);
    RemoveEntry(dir, e->stem);
    delete e;
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.endpoints.push_back(e);
    if (!s.exitHook) {
      s.exitHook = true;
      atexit(RemoveAllAtExit);
    }
  }
  w->endpoint = e;
  return e;
}

void Unpublish(HWND__* w) {
  if (!w) return;
  State& s = S();
  std::vector<Connection*> drop;
  Endpoint* found = nullptr;
  {
    std::lock_guard<std::mutex> g(s.lock);
    auto it = std::find_if(s.endpoints.begin(), s.endpoints.end(), [&](Endpoint* e) { return e->window == w; });
    if (it == s.endpoints.end()) {
      w->endpoint = nullptr;
      return;
    }
    found = *it;
    s.endpoints.erase(it);
    for (auto c = s.connections.begin(); c != s.connections.end();) {
      if ((*c)->endpoint == found->id) {
        drop.push_back(*c);
        c = s.connections.erase(c);
      } else {
        ++c;
      }
    }
  }
  for (Connection* c : drop) CloseConnection(c);
  UnlinkOwn(found);
  close(found->fd);
  delete found;
  w->endpoint = nullptr;
}

void Republish(HWND__* w) {
  if (!w) return;
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  for (Endpoint* e : s.endpoints)
    if (e->window == w && e->owner == getpid()) WriteInfo(e, w);
}

bool ServeEndpoints(int timeoutMs) {
  State& s = S();
  int64_t deadline = timeoutMs < 0 ? INT64_MAX : NowMs() + timeoutMs;
  for (;;) {
    // What to wait on: every listening socket and every connection still collecting.
    std::vector<pollfd> fds;
    size_t listeners = 0;
    int64_t now = NowMs();
    int64_t wake = deadline;
    {
      std::lock_guard<std::mutex> g(s.lock);
      pid_t me = getpid();
      for (Endpoint* e : s.endpoints)
        if (e->owner == me) fds.push_back({e->fd, POLLIN, 0});
      listeners = fds.size();
      for (auto it = s.connections.begin(); it != s.connections.end();) {
        Connection* c = *it;
        if (c->deadline <= now) {  // too slow or silent: drop it
          it = s.connections.erase(it);
          CloseConnection(c);
          continue;
        }
        wake = std::min(wake, c->deadline);
        fds.push_back({c->fd, POLLIN, 0});
        ++it;
      }
    }
    if (fds.empty()) return false;  // nothing to wait for: the caller waits its own way
    int64_t wait = std::max<int64_t>(0, wake - now);
    int r = poll(fds.data(), fds.size(), (int)std::min<int64_t>(wait, 1 << 30));
    if (r < 0) return false;  // a signal ends the wait early, as it ends poll's

    std::vector<Connection*> ready;
    if (r > 0) {
      std::lock_guard<std::mutex> g(s.lock);
      // Data on connections; a complete request is taken out of the list for dispatch.
      for (size_t i = listeners; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        auto it = std::find_if(s.connections.begin(), s.connections.end(),
                               [&](Connection* c) { return c->fd == fds[i].fd; });
        if (it == s.connections.end()) continue;
        Connection* c = *it;
        int st = ReadRequest(c);
        if (st == 0) continue;
        s.connections.erase(it);
        if (st < 0)
          CloseConnection(c);
        else
          ready.push_back(c);
      }
      // New connections; their request is often there already.
      for (size_t i = 0; i < listeners; ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        Endpoint* e = nullptr;
        for (Endpoint* x : s.endpoints)
          if (x->fd == fds[i].fd) e = x;
        if (!e) continue;
        for (int k = 0; k < 16; ++k) {  // take what is waiting, a bounded number per round
          int fd = accept4(e->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (fd < 0) break;
          if (!PeerIsUs(fd)) {
            close(fd);
            continue;
          }
          Connection* c = new Connection;
          c->fd = fd;
          c->endpoint = e->id;
          c->window = e->window;
          c->dir = e->dir;
          c->active = NowMs();
          c->deadline = c->active + kRequestTimeoutMs;
          int st = ReadRequest(c);
          if (st < 0) {
            CloseConnection(c);
          } else if (st > 0) {
            ready.push_back(c);  // complete at once: it needs no place among the collecting ones
          } else {
            // All places taken: the connection that has been silent longest gives up its place.
            // A sender that delivers its request without pausing is then never turned away by
            // peers that connect and stall.
            if (s.connections.size() >= kMaxConnections) {
              auto idle = std::min_element(s.connections.begin(), s.connections.end(),
                                           [](const Connection* a, const Connection* b) { return a->active < b->active; });
              CloseConnection(*idle);
              s.connections.erase(idle);
            }
            s.connections.push_back(c);
          }
        }
      }
    }

    bool served = false;
    for (Connection* c : ready) {
      // The window may have gone while earlier requests of this round were dispatched.
      bool live = false;
      {
        std::lock_guard<std::mutex> g(s.lock);
        for (Endpoint* e : s.endpoints)
          if (e->id == c->endpoint) live = true;
      }
      if (live && LocalWindow((HWND)c->window) == c->window) {
        Dispatch(c, c->window);
        served = true;
      }
      CloseConnection(c);
    }
    if (served) return true;
    if (NowMs() >= deadline) return false;
  }
}

HWND RemoteFind(const char* cls, const char* title) {
  struct stat st;
  std::string dir = RuntimeDir(false, &st);
  if (dir.empty()) return nullptr;
  Snapshot& snap = TheSnapshot();
  std::lock_guard<std::mutex> g(snap.lock);
  if (!SnapshotFresh(snap, dir, st)) ReadDirectory(snap, dir, st);
  for (const Described& d : snap.entries) {
    if (!ClassMatches(cls, d.cls) || !TitleMatches(title, d.title) || d.pid == getpid()) continue;
    // Only the window answered is checked: its process may have died since the directory was
    // read. Removing what it left changes the directory, so the next look-up reads it again.
    if (!ProcessAlive(d.pid, d.startTime)) {
      RemoveEntry(dir, d.stem);
      continue;
    }
    return (HWND)(void*)d.handle;
  }
  return nullptr;
}

bool IsRemote(HWND hwnd) { return AsRemote(hwnd) != nullptr; }

bool RemoteAlive(HWND hwnd) {
  RemoteWindow* r = AsRemote(hwnd);
  if (!r) return false;
  struct stat st;
  return ProcessAlive(r->pid, r->startTime) && lstat((r->dir + "/" + r->stem + ".info").c_str(), &st) == 0;
}

LRESULT RemoteSend(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  RemoteWindow* r = AsRemote(hwnd);
  if (!r) return 0;
  WireRequest h{};
  h.magic = kRequestMagic;
  h.msg = msg;
  const COPYDATASTRUCT* cds = nullptr;
  std::string sender;
  if (msg == WM_COPYDATA) {
    cds = (const COPYDATASTRUCT*)lp;
    if (!cds || cds->cbData > kMaxCopyData || (cds->cbData && !cds->lpData)) return 0;
    h.dwData = (uint64_t)cds->dwData;
    h.cbData = cds->cbData;
    sender = EndpointName((HWND)wp);
    h.senderLen = (uint32_t)sender.size();
  } else {
    h.wParam = (uint64_t)wp;
    h.lParam = (int64_t)lp;
  }
  int64_t deadline = NowMs() + kSendTimeoutMs;
  int fd = ConnectEndpoint(r, deadline);
  if (fd < 0) return 0;
  WireReply reply{};
  bool ok = SendAll(fd, &h, sizeof(h), deadline) && SendAll(fd, sender.data(), sender.size(), deadline) &&
            (!cds || SendAll(fd, cds->lpData, cds->cbData, deadline)) &&
            RecvAll(fd, &reply, sizeof(reply), deadline) && reply.magic == kReplyMagic;
  close(fd);
  return ok ? (LRESULT)reply.result : 0;
}

}  // namespace w32
