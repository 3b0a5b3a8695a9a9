// The engine root: created first and destroyed last. Owns the engine window, the search paths,
// the mounted packs (in the sound manager's lists) and the two locks around file access.
#pragma once
#include "core/vkFile.h"
#include "core/vkList.h"
#include "win32/win32.h"

class vkApp;
class vkPack;

// Video clips: only held and deleted here.
class vkVideo {
 public:
  virtual ~vkVideo() = default;
};

// Holds the mounted packs and the videos; there is no playback.
class vkSound {
 public:
  vk::List<vkPack*> packs;   // owned, in mount order
  vk::List<vkVideo*> videos; // owned
  virtual ~vkSound();
  void Clear();
};

class vkIFace {
 public:
  CRITICAL_SECTION pathLock;
  CRITICAL_SECTION packLock;
  vkApp* app = nullptr;
  vkPath path;
  vkSound sound;
  int value1 = 100, value2 = 100;
  float sinTable[360];
  float cosTable[360];

  vkIFace();
  vkIFace(const vkIFace&) = delete;
  vkIFace& operator=(const vkIFace&) = delete;
  virtual ~vkIFace();

  // Every sub-directory of the working directory becomes a search directory.
  void Setup();
  // Mounts the pack in the program's raw-data resource of that name; from then on vkOpenFile
  // looks in the mounted packs first. fallback is asked for files found nowhere.
  bool Mount(const char* resourceName, VKOPENFILE fallback);
  // Mounts a pack file from disk (read through the disk block reader).
  bool MountFile(const char* packPath, VKOPENFILE fallback);
  // The engine window's handle (null while there is none), the sender of log records.
  HWND Window() const;
};

// The root in use (the last one constructed), or null.
extern vkIFace* vkRoot;

// Hooks that later layers fill: the render device's colour packing (used by ParseColor) and its
// release at root destruction.
typedef uint32_t (*VKPACKCOLOR)(int r, int g, int b, int a);
extern VKPACKCOLOR vkDevicePackColor;
typedef void (*VKRELEASEDEVICE)();
extern VKRELEASEDEVICE vkDeviceRelease;
