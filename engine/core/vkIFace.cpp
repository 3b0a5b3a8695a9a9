#include "core/vkIFace.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "core/vkApp.h"
#include "core/vkInput.h"
#include "core/vkMsgMgr.h"
#include "core/vkPack.h"

vkIFace* vkRoot = nullptr;
VKPACKCOLOR vkDevicePackColor = nullptr;
VKRELEASEDEVICE vkDeviceRelease = nullptr;

vkSound::~vkSound() { Clear(); }

void vkSound::Clear() {
  packs.DeleteAll();
  videos.DeleteAll();
}

vkIFace::vkIFace() {
  InitializeCriticalSection(&pathLock);
  InitializeCriticalSection(&packLock);
  app = new vkApp;
  srand((unsigned)time(nullptr));
  vkOpenFile = vkOpenDiskFile;
  vkFallbackOpenFile = nullptr;
  vkInputReset();
  // 360 entries over a full turn: entry 359 is the sine of 2 pi, not of 359 degrees.
  for (int i = 0; i < 360; ++i) {
    double a = i * 2.0 * M_PI / 359.0;
    sinTable[i] = (float)sin(a);
    cosTable[i] = (float)cos(a);
  }
  vkRoot = this;
}

vkIFace::~vkIFace() {
  sound.Clear();
  if (vkDeviceRelease) vkDeviceRelease();
  vkMsg.Clear();
  // Files opened after the root is gone go straight to the disk.
  vkOpenFile = vkOpenDiskFile;
  vkFallbackOpenFile = nullptr;
  delete app;
  app = nullptr;
  path.Clear();
  DeleteCriticalSection(&packLock);
  DeleteCriticalSection(&pathLock);
  if (vkRoot == this) vkRoot = nullptr;
}

void vkIFace::Setup() {
  EnterCriticalSection(&pathLock);
  path.AddCurrentTree();
  LeaveCriticalSection(&pathLock);
}

HWND vkIFace::Window() const { return app ? app->hWnd : nullptr; }
