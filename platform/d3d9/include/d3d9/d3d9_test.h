// Switches for tests: they make the Direct3D stand-in behave as a troubled machine would, so that
// the engine's fallback and recovery paths run for real. Every switch is process-wide.
#pragma once
#include <cstdint>

#include "d3d9/d3d9.h"

namespace d3dtest {

// Makes the next `count` IDirect3D9::CreateDevice calls fail with D3DERR_NOTAVAILABLE (0 clears).
void FailNextCreateDevice(int count);
// Makes CreateDevice fail for this device type with these behaviour flags (0: any flags) until
// cleared with ClearCreateDeviceFailures.
void FailCreateDevice(D3DDEVTYPE type, DWORD behaviorFlags);
// Makes CreateDevice fail whenever the presentation parameters ask for this automatic depth format.
void FailDepthFormat(D3DFORMAT format);
void ClearCreateDeviceFailures();
// Number of CreateDevice calls since the last ResetCounters, and the arguments of the last one.
int CreateDeviceCalls();
D3DDEVTYPE LastCreateDeviceType();
DWORD LastCreateDeviceFlags();
D3DFORMAT LastCreateDeviceDepthFormat();

// With true every device is lost: Present returns D3DERR_DEVICELOST and TestCooperativeLevel
// D3DERR_DEVICELOST. With false again, TestCooperativeLevel returns D3DERR_DEVICENOTRESET until
// the device was Reset.
void SetDeviceLost(bool lost);
// Makes the next `count` Reset calls fail with D3DERR_DEVICELOST.
void FailNextReset(int count);

// Floating-point formats (111..116) then report no render-target (and no filtering) support.
void RefuseFloatTargets(bool refuse);
// Makes CheckDeviceFormat refuse this format for every usage (D3DFMT_UNKNOWN clears the list).
void RefuseFormat(D3DFORMAT format);
// CheckDeviceMultiSampleType then refuses every type but D3DMULTISAMPLE_NONE.
void RefuseMultiSample(bool refuse);
// Reported by GetDeviceCaps: hardware transform and lighting (default: true).
void SetHardwareTnL(bool on);
// Reported by GetAdapterCount (default 1; adapters beyond the first describe the same GL device).
void SetAdapterCount(UINT count);

// HLSL translations done by this process (D3DXCompileShader calls the disk cache did not answer).
// The cache lives in $BRIVANE_SHADER_CACHE when set (empty: no cache), else under
// $XDG_CACHE_HOME or ~/.cache in brivane/shaders.
int ShaderTranslations();

// Rules in which the stand-in is as strict as the platform is documented to be. All are on by
// default; a test that needs the old leniency switches one off (ResetAll switches them on again).
enum StrictRule {
  kStrictDefaultPoolLock,  // default-pool textures (render targets included) cannot be locked unless dynamic
  kStrictAutoGenMips,      // GenerateMipSubLevels / SetAutoGenFilterType do nothing without D3DUSAGE_AUTOGENMIPMAP
  kStrictVolumeTargets,    // volume textures cannot be render targets
  kStrictResetParams,      // Reset in a window hands back sizes 0 and D3DFMT_UNKNOWN in the parameters
  kStrictFailedReset,      // after a failed Reset every device call but Reset/TestCooperativeLevel/Release fails
  kStrictUnboundSampler,   // a shader sampler with no texture set reads opaque black, as the reference
                           // rasteriser does (off: opaque white); switching it refills the live devices
  kStrictUndefinedTargets,  // new colour render targets (textures and surfaces) start with undefined
                            // contents, as on the platform: NaN in floating-point formats, opaque
                            // magenta in the others
  kStrictRuleCount
};
void SetStrict(StrictRule rule, bool on);
bool Strict(StrictRule rule);
// Bytes added to the pitch of every locked texture row (default 16; 0 gives tight rows), so that
// code copying a locked level in one block instead of row by row goes wrong visibly.
void SetPitchPadding(UINT bytes);
UINT PitchPadding();

// Restores every switch to its default and clears the counters.
void ResetAll();

// The last presented frame of a window (device window or additional swap chain), as rows top
// first of 0xAARRGGBB pixels. False when nothing was presented to that window.
bool ReadPresented(HWND window, UINT* width, UINT* height, uint32_t* pixels, UINT capacity);
// Number of live D3DPOOL_DEFAULT resources of a device (what blocks Reset).
int LiveDefaultPoolResources(IDirect3DDevice9* device);

}  // namespace d3dtest
