// The Direct3D object: adapters, capabilities and format checks answered from the GL context,
// device creation, and the switches tests use to make the machine misbehave.
#include <algorithm>
#include <cstdio>

#include "d3d9/d3d9_test.h"
#include "internal.h"
#include "win32/win32.h"

namespace d3d {

// Holds the one set of switches that the checks below and the d3dtest functions share. It is
// allocated on first use and not deleted, so code that runs during static destruction can still
// read it.
Switches& Test() {
  static Switches* s = new Switches;
  return *s;
}

// Adapter numbers start at zero, so with the count at 1 only adapter 0 passes. The count is a
// switch, so the answer can change between calls.
bool ValidAdapter(UINT adapter) { return adapter < Test().adapters; }
bool ValidDevType(D3DDEVTYPE t) { return t == D3DDEVTYPE_HAL || t == D3DDEVTYPE_REF || t == D3DDEVTYPE_SW; }
D3DFORMAT DisplayFormat() { return D3DFMT_X8R8G8B8; }

namespace {
// What GL answered for one format. asked marks an entry that has been probed, which tells a format
// that supports nothing apart from one not yet looked up.
struct Support {
  bool asked = false, renderable = false, filterable = false, texture2D = false, cube = false, volume = false;
};
// Map nodes do not move on insertion, so the references Ask hands out stay valid while other
// formats are added.
std::map<D3DFORMAT, Support>& Supports() {
  static auto* m = new std::map<D3DFORMAT, Support>;
  return *m;
}
// Probes GL for a format the first time and returns the stored answer afterwards. The lock covers
// both look-up and probing, so two threads cannot fill one entry at once; after that the entry is
// only read. The test switches are deliberately left to Renderable and Filterable, since an answer
// stored here would not follow a later change.
const Support& Ask(const FormatInfo* f) {
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  Support& s = Supports()[f->format];
  if (s.asked) return s;
  // Set before the GL work, so when Init fails the entry stays all false and later calls return it
  // without another attempt.
  s.asked = true;
  if (!glplat::Init()) return s;
  auto q = [&](GLenum target, GLenum pname) {
    // The starting value GL_NONE equals GL_FALSE, so a query that writes nothing reads as
    // unsupported in the comparisons below.
    GLint v = GL_NONE;
    glGetInternalformativ(target, f->internal, pname, 1, &v);
    return v;
  };
  GLint sup = GL_FALSE;
  glGetInternalformativ(GL_TEXTURE_2D, f->internal, GL_INTERNALFORMAT_SUPPORTED, 1, &sup);
  s.texture2D = sup == GL_TRUE;
  s.cube = s.texture2D && q(GL_TEXTURE_CUBE_MAP, GL_INTERNALFORMAT_SUPPORTED) == GL_TRUE;
  // Compressed and depth formats are kept out of volumes whatever GL reports; CheckDeviceFormat
  // relies on this when it picks its answer by resource type.
  s.volume = s.texture2D && !f->compressed && !f->depth && q(GL_TEXTURE_3D, GL_INTERNALFORMAT_SUPPORTED) == GL_TRUE;
  // For compressed formats the S3TC extension decides, replacing the query results for 2D and cube
  // textures just stored. volume was already set to false.
  if (f->compressed) s.texture2D = s.cube = glplat::HasExtension("GL_EXT_texture_compression_s3tc");
  GLint rend = q(GL_TEXTURE_2D, f->depth ? GL_DEPTH_RENDERABLE : GL_COLOR_RENDERABLE);
  // Being colour or depth renderable is not enough: the framebuffer answer must be full support,
  // so a format with caveats is refused as a target. Filtering, below, does accept caveats.
  s.renderable = !f->compressed && rend == GL_TRUE && q(GL_TEXTURE_2D, GL_FRAMEBUFFER_RENDERABLE) == GL_FULL_SUPPORT;
  s.filterable = q(GL_TEXTURE_2D, GL_FILTER) != GL_NONE;  // GL_FULL_SUPPORT or GL_CAVEAT_SUPPORT
  return s;
}
}  // namespace

// Accepts the null that a format look-up can give and answers false. The float switch is tested
// ahead of the stored GL answer, so flipping it takes effect at once; floating-point depth formats
// are exempt from it.
bool Renderable(const FormatInfo* f) {
  if (!f) return false;
  if (f->isFloat && !f->depth && Test().refuseFloat) return false;
  return Ask(f).renderable;
}
// Follows the same float switch as Renderable, so refusing float targets also makes float colour
// formats report no filtering.
bool Filterable(const FormatInfo* f) {
  if (!f) return false;
  if (f->isFloat && !f->depth && Test().refuseFloat) return false;
  return Ask(f).filterable;
}

UINT Direct3D9::GetAdapterCount() { return Test().adapters; }

HRESULT Direct3D9::GetAdapterIdentifier(UINT Adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) {
  if (!id || !ValidAdapter(Adapter)) return D3DERR_INVALIDCALL;
  // Clears the whole structure first, so fields not filled in below read as zero or as empty
  // strings.
  memset(id, 0, sizeof(*id));
  glplat::Init();
  snprintf(id->Driver, sizeof(id->Driver), "OpenGL %s", glplat::Version());
  snprintf(id->Description, sizeof(id->Description), "%s", glplat::Renderer());
  // Display names count from one while adapters count from zero: adapter 0 becomes \\.\DISPLAY1.
  // The backslashes are doubled only for the C string.
  snprintf(id->DeviceName, sizeof(id->DeviceName), "\\\\.\\DISPLAY%u", Adapter + 1);
  id->VendorId = 0;
  id->DeviceId = 0;
  // Adding the adapter number gives each adapter a different identifier, 0x6C61 for adapter 0 and
  // 0x6C62 for adapter 1; the other identifier fields stay zero.
  id->DeviceIdentifier.Data1 = 0x6C61 + Adapter;
  return D3D_OK;
}

// Asks for the current desktop mode without naming a device, so all valid adapters report the same
// size. If the call fails or gives a zero width, 1024x768 at 60 Hz is reported, so callers get a
// usable mode either way.
HRESULT Direct3D9::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* m) {
  if (!m || !ValidAdapter(Adapter)) return D3DERR_INVALIDCALL;
  DEVMODEA dm{};
  // EnumDisplaySettingsA needs the structure size set before the call.
  dm.dmSize = sizeof(dm);
  if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &dm) && dm.dmPelsWidth) {
    m->Width = dm.dmPelsWidth;
    m->Height = dm.dmPelsHeight;
    m->RefreshRate = dm.dmDisplayFrequency ? dm.dmDisplayFrequency : 60;
  } else {
    m->Width = 1024, m->Height = 768, m->RefreshRate = 60;
  }
  m->Format = DisplayFormat();
  return D3D_OK;
}

// The current desktop mode is the only one offered, and only in the display format. An invalid
// adapter gives 0, not an error.
UINT Direct3D9::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) {
  return ValidAdapter(Adapter) && Format == DisplayFormat() ? 1 : 0;
}
// Index 0 is the only valid one, in step with the count above. The adapter itself is checked by
// GetAdapterDisplayMode.
HRESULT Direct3D9::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* m) {
  if (!m || Mode != 0 || Format != DisplayFormat()) return D3DERR_INVALIDCALL;
  return GetAdapterDisplayMode(Adapter, m);
}

// Wider than DisplayFormat: the format checks take the 16-bit display formats as valid arguments,
// while CheckDeviceType turns them down as unavailable.
static bool DisplayOk(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5; }
// D3DFMT_UNKNOWN passes because Direct3D 9 lets a windowed device use it to mean the current
// display format.
static bool BackBufferOk(D3DFORMAT f) {
  return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_UNKNOWN;
}

HRESULT Direct3D9::CheckDeviceType(UINT Adapter, D3DDEVTYPE t, D3DFORMAT af, D3DFORMAT bf, BOOL) {
  // Here and in the checks that follow, a bad adapter or device type is D3DERR_INVALIDCALL, while
  // a well-formed question with a negative answer is D3DERR_NOTAVAILABLE.
  if (!ValidAdapter(Adapter) || !ValidDevType(t)) return D3DERR_INVALIDCALL;
  if (af != DisplayFormat()) return D3DERR_NOTAVAILABLE;
  return BackBufferOk(bf) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE t, D3DFORMAT af, DWORD usage, D3DRESOURCETYPE rt,
                                     D3DFORMAT cf) {
  if (!ValidAdapter(Adapter) || !ValidDevType(t)) return D3DERR_INVALIDCALL;
  if (!DisplayOk(af)) return D3DERR_INVALIDCALL;
  // Formats refused by a test are turned away before the buffer branch and before GL is asked, so
  // the switch works for vertex and index formats too and needs no context.
  for (D3DFORMAT r : Test().refused)
    if (r == cf) return D3DERR_NOTAVAILABLE;
  if (rt == D3DRTYPE_VERTEXBUFFER || rt == D3DRTYPE_INDEXBUFFER)
    return cf == D3DFMT_VERTEXDATA || cf == D3DFMT_INDEX16 || cf == D3DFMT_INDEX32 ? D3D_OK : D3DERR_NOTAVAILABLE;
  const FormatInfo* f = Format(cf);
  if (!f || !glplat::Init()) return D3DERR_NOTAVAILABLE;
  const Support& s = Ask(f);
  // Cube and volume types have their own answers; the remaining types, plain surfaces included,
  // use the 2D texture answer.
  bool ok = rt == D3DRTYPE_CUBETEXTURE ? s.cube : rt == D3DRTYPE_VOLUMETEXTURE || rt == D3DRTYPE_VOLUME ? s.volume : s.texture2D;
  if (!ok) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_DEPTHSTENCIL) && (!f->depth || rt == D3DRTYPE_VOLUMETEXTURE || !Renderable(f)))
    return D3DERR_NOTAVAILABLE;
  if (f->depth && !(usage & D3DUSAGE_DEPTHSTENCIL) && rt == D3DRTYPE_VOLUMETEXTURE) return D3DERR_NOTAVAILABLE;
  // A depth format cannot be a colour render target even when GL can render to it; it has to be
  // asked for with D3DUSAGE_DEPTHSTENCIL.
  if ((usage & D3DUSAGE_RENDERTARGET) && (f->depth || !Renderable(f))) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_QUERY_FILTER) && !Filterable(f)) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING) && !Renderable(f)) return D3DERR_NOTAVAILABLE;
  // A single one of these bits is enough to refuse the whole query, even if the other usages asked
  // for would pass.
  if (usage & (D3DUSAGE_QUERY_VERTEXTEXTURE | D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_SRGBWRITE |
               D3DUSAGE_QUERY_LEGACYBUMPMAP))
    return D3DERR_NOTAVAILABLE;
  // D3DOK_NOAUTOGEN is a success code: the format is usable but gets no generated mip levels. This
  // test therefore comes last, after every check that can still fail the call.
  if ((usage & D3DUSAGE_AUTOGENMIPMAP) && (f->compressed || f->depth || !Filterable(f) || !Renderable(f)))
    return D3DOK_NOAUTOGEN;
  return D3D_OK;
}

// The GL limit is read once and kept; -1 means not read yet. The refusal switch is applied
// afterwards and yields 1, which is below the smallest multisample count, so it can be turned on
// and off without disturbing the kept value.
int MaxSamples() {
  static int max = -1;
  if (max < 0) {
    GLint c = 0, d = 0;
    if (glplat::Init()) {
      glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &c);
      glGetIntegerv(GL_MAX_DEPTH_TEXTURE_SAMPLES, &d);
    }
    // Takes the smaller limit so that a colour target and its depth buffer can both have the
    // chosen sample count.
    max = std::min(c, d);
  }
  return Test().refuseMultiSample ? 1 : max;
}

// Non-maskable multisampling offers one quality level per sample count 2, 4, 8 ... up to the
// maximum; numbered types ask for that many samples.
static DWORD NonMaskableLevels() {
  DWORD n = 0;
  // A maximum of 8 counts 2, 4 and 8 and gives three levels; a maximum of 0 or 1 gives none.
  for (int s = 2; s <= MaxSamples(); s *= 2) ++n;
  return n;
}

// Turns a Direct3D type and quality into a GL sample count: 0 means no multisampling and -1 means
// the combination is refused, so callers must test for -1 before using the result.
int SamplesFor(D3DMULTISAMPLE_TYPE type, DWORD quality) {
  if (type == D3DMULTISAMPLE_NONE) return 0;
  // This type has the numeric value 1, so it must be handled before the numbered types. With a
  // maximum of 8, quality 0 gives 2 samples, quality 2 gives 2 << 2 = 8, and quality 3 is refused.
  if (type == D3DMULTISAMPLE_NONMASKABLE) return quality < NonMaskableLevels() ? 2 << quality : -1;
  if ((int)type > MaxSamples() || quality > 0) return -1;
  return (int)type;
}

HRESULT Direct3D9::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE t, D3DFORMAT sf, BOOL, D3DMULTISAMPLE_TYPE ms,
                                              DWORD* quality) {
  if (!ValidAdapter(Adapter) || !ValidDevType(t)) return D3DERR_INVALIDCALL;
  // Cleared before the format is examined, so the later failure returns leave a count of 0 behind.
  if (quality) *quality = 0;
  const FormatInfo* f = Format(sf);
  // The unsigned cast makes a negative type a huge number, so one comparison rejects both ends of
  // the range.
  if (!f || (unsigned)ms > 16) return D3DERR_INVALIDCALL;
  if (ms == D3DMULTISAMPLE_NONE) {
    if (quality) *quality = 1;
    return D3D_OK;
  }
  if (f->compressed || !Renderable(f)) return D3DERR_NOTAVAILABLE;
  // The result is a number of levels, so the highest quality to ask for is one less. Numbered
  // types have a single level, matching SamplesFor, which accepts only quality 0 for them.
  const DWORD levels = ms == D3DMULTISAMPLE_NONMASKABLE ? NonMaskableLevels() : ((int)ms <= MaxSamples() ? 1 : 0);
  if (!levels) return D3DERR_NOTAVAILABLE;
  if (quality) *quality = levels;
  return D3D_OK;
}

HRESULT Direct3D9::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE t, D3DFORMAT af, D3DFORMAT rf, D3DFORMAT df) {
  if (!ValidAdapter(Adapter) || !ValidDevType(t)) return D3DERR_INVALIDCALL;
  const FormatInfo* r = Format(rf);
  const FormatInfo* d = Format(df);
  // The formats must come in their proper roles, colour for the target and depth for the other.
  // Beyond that any two renderable formats match; bit depths are not compared.
  if (!DisplayOk(af) || !r || !d || !d->depth || r->depth) return D3DERR_NOTAVAILABLE;
  return Renderable(r) && Renderable(d) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9::CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE t, D3DFORMAT s, D3DFORMAT d) {
  if (!ValidAdapter(Adapter) || !ValidDevType(t)) return D3DERR_INVALIDCALL;
  const FormatInfo* a = Format(s);
  const FormatInfo* b = Format(d);
  if (!a || !b || a->depth || b->depth || a->compressed || b->compressed) return D3DERR_NOTAVAILABLE;
  // Only the destination has to be renderable; the source needs just to be a known, uncompressed
  // colour format.
  return Renderable(b) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// Fills the capabilities from GL limits and fixed values. Everything is zeroed first, so a
// capability not named below reads as absent, and without a GL context only the adapter and device
// type fields are set.
void FillCaps(D3DDEVTYPE type, UINT adapter, D3DCAPS9* c) {
  memset(c, 0, sizeof(*c));
  c->DeviceType = type;
  c->AdapterOrdinal = adapter;
  c->MasterAdapterOrdinal = adapter;
  c->NumberOfAdaptersInGroup = 1;
  if (!glplat::Init()) return;
  GLint maxTex = 0, max3D = 0, maxCube = 0, maxLights = 0, maxClip = 0, maxUnits = 0, maxDraw = 0;
  // These starting values stand when a query is skipped: without an anisotropy extension aniso
  // stays 1, and the anisotropic bits below are left out.
  GLfloat pointRange[2] = {1, 1}, aniso = 1;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3D);
  glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &maxCube);
  glGetIntegerv(GL_MAX_LIGHTS, &maxLights);
  glGetIntegerv(GL_MAX_CLIP_PLANES, &maxClip);
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &maxUnits);
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &maxDraw);
  glGetFloatv(GL_ALIASED_POINT_SIZE_RANGE, pointRange);
  if (glplat::HasExtension("GL_EXT_texture_filter_anisotropic") || glplat::HasExtension("GL_ARB_texture_filter_anisotropic"))
    glGetFloatv(0x84FF /* GL_MAX_TEXTURE_MAX_ANISOTROPY */, &aniso);
  c->Caps2 = D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_DYNAMICTEXTURES;
  c->Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD | D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
  c->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
  c->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TLVERTEXVIDEOMEMORY |
               D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
               D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWRASTERIZATION;
  // CreateDevice tests the same switch, so hardware vertex processing is refused exactly when this
  // bit is missing.
  if (Test().hwTnL) c->DevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  c->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                         D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_INDEPENDENTWRITEMASKS |
                         D3DPMISCCAPS_SEPARATEALPHABLEND | D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS |
                         D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
  c->RasterCaps = D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                  D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ZFOG | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_COLORPERSPECTIVE |
                  D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
  if (aniso > 1) c->RasterCaps |= D3DPRASTERCAPS_ANISOTROPY;
  c->ZCmpCaps = c->AlphaCmpCaps = 0xFF;
  c->SrcBlendCaps = c->DestBlendCaps = 0x3FFF;
  c->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND |
                 D3DPSHADECAPS_FOGGOURAUD;
  c->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                   D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                   D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
  DWORD filt = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
               D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
  if (aniso > 1) filt |= D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
  c->TextureFilterCaps = c->CubeTextureFilterCaps = c->VolumeTextureFilterCaps = filt;
  c->StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                             D3DPTFILTERCAPS_MAGFLINEAR;
  c->TextureAddressCaps = c->VolumeTextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR |
                                                        D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER |
                                                        D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
  c->LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
  c->MaxTextureWidth = c->MaxTextureHeight = (DWORD)maxTex;
  c->MaxVolumeExtent = (DWORD)max3D;
  c->MaxTextureRepeat = 8192;
  // Equal to the largest texture side, so the ratio adds no limit of its own: with a maximum of
  // 4096, a 4096x1 texture is still within it.
  c->MaxTextureAspectRatio = (DWORD)maxTex;
  c->MaxAnisotropy = (DWORD)aniso;
  c->MaxVertexW = 1e10f;
  c->GuardBandLeft = c->GuardBandTop = -8192.f;
  c->GuardBandRight = c->GuardBandBottom = 8192.f;
  c->StencilCaps = 0x1FF;
  c->FVFCaps = 8 | D3DFVFCAPS_PSIZE;
  c->TextureOpCaps = D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                     D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X | D3DTEXOPCAPS_ADD |
                     D3DTEXOPCAPS_ADDSIGNED | D3DTEXOPCAPS_ADDSIGNED2X | D3DTEXOPCAPS_SUBTRACT |
                     D3DTEXOPCAPS_BLENDDIFFUSEALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHA | D3DTEXOPCAPS_BLENDFACTORALPHA |
                     D3DTEXOPCAPS_BLENDCURRENTALPHA | D3DTEXOPCAPS_DOTPRODUCT3 | D3DTEXOPCAPS_LERP;
  // Direct3D 9 has eight fixed-function texture stages, so more GL units are not reported: 4 units
  // give 4, 32 give 8. Lights and clip planes are capped in the same way below.
  DWORD units = (DWORD)(maxUnits < 8 ? maxUnits : 8);
  c->MaxTextureBlendStages = c->MaxSimultaneousTextures = units;
  c->VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                            D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER | D3DVTXPCAPS_TEXGEN_SPHEREMAP;
  c->MaxActiveLights = (DWORD)(maxLights < 8 ? maxLights : 8);
  c->MaxUserClipPlanes = (DWORD)(maxClip < 8 ? maxClip : 8);
  c->MaxPointSize = pointRange[1];
  c->MaxPrimitiveCount = 0x7FFFFFFF;
  c->MaxVertexIndex = 0x7FFFFFFF;
  c->MaxStreams = 16;
  c->MaxStreamStride = 508;
  // HLSL shaders up to model 3 (translated to GLSL, see shader_compile.cpp).
  c->VertexShaderVersion = D3DVS_VERSION(3, 0);
  c->PixelShaderVersion = D3DPS_VERSION(3, 0);
  c->MaxVertexShaderConst = 256;
  c->MaxVertexShader30InstructionSlots = 32768;
  c->MaxPixelShader30InstructionSlots = 32768;
  c->DevCaps2 = D3DDEVCAPS2_STREAMOFFSET | D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
  c->DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N |
                 D3DDTCAPS_USHORT2N | D3DDTCAPS_USHORT4N | D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;
  // Direct3D 9 allows at most four render targets at once, so a context with 8 draw buffers
  // reports 4.
  c->NumSimultaneousRTs = (DWORD)(maxDraw < 4 ? maxDraw : 4);
}

HRESULT Direct3D9::GetDeviceCaps(UINT Adapter, D3DDEVTYPE t, D3DCAPS9* caps) {
  if (!caps || !ValidAdapter(Adapter) || !ValidDevType(t)) return D3DERR_INVALIDCALL;
  // Checked here as well as in FillCaps, so the caller gets an error instead of a success with
  // nearly empty capabilities.
  if (!glplat::Init()) return D3DERR_NOTAVAILABLE;
  FillCaps(t, Adapter, caps);
  return D3D_OK;
}

// Records the call and applies the failures set up by tests, then checks the arguments, then
// builds the device. *out is null on each failing path once out itself is known to be valid.
HRESULT Direct3D9::CreateDevice(UINT Adapter, D3DDEVTYPE t, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* pp,
                                IDirect3DDevice9** out) {
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  Switches& s = Test();
  {
    // The lock is held for this block only and is released before the device is built. Recording
    // comes first, so refused and invalid calls are counted too.
    std::lock_guard<std::mutex> g(s.lock);
    s.createCalls++;
    s.lastType = t;
    s.lastFlags = flags;
    // pp has not been validated yet, hence the null test. D3DFMT_UNKNOWN records that no automatic
    // depth buffer was asked for.
    s.lastDepth = pp && pp->EnableAutoDepthStencil ? pp->AutoDepthStencilFormat : D3DFMT_UNKNOWN;
    // Counts down once per call: a value of 2 fails the next two calls, then creation goes on as
    // usual.
    if (s.failNextCreate > 0) {
      s.failNextCreate--;
      return D3DERR_NOTAVAILABLE;
    }
    // Flags of 0 in an entry match any flags for that device type; otherwise the whole flag word
    // must be equal, not just the vertex processing bits.
    for (auto& f : s.failCreate)
      if (f.first == t && (f.second == 0 || f.second == flags)) return D3DERR_NOTAVAILABLE;
    for (D3DFORMAT d : s.failDepth)
      if (pp && pp->EnableAutoDepthStencil && pp->AutoDepthStencilFormat == d) return D3DERR_NOTAVAILABLE;
  }
  if (!pp || !ValidAdapter(Adapter) || !ValidDevType(t)) return D3DERR_INVALIDCALL;
  // Exactly one vertex processing flag must be given. None leaves 0 and two leave a combined
  // value, and neither equals one of the three single flags.
  const DWORD vp = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                            D3DCREATE_MIXED_VERTEXPROCESSING);
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      vp != D3DCREATE_MIXED_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  if ((vp & D3DCREATE_HARDWARE_VERTEXPROCESSING) && !s.hwTnL) return D3DERR_NOTAVAILABLE;
  if (!glplat::Init()) return D3DERR_NOTAVAILABLE;
  auto* d = new Device;
  // A failed device is given up through its reference count, like any COM object, and not handed
  // to the caller.
  if (!d->Init(this, Adapter, t, focus, flags, pp)) {
    d->Release();
    return D3DERR_NOTAVAILABLE;
  }
  *out = d;
  return D3D_OK;
}

}  // namespace d3d

// Returns null for a header version mismatch or when GL cannot start. Each successful call makes a
// new object, which the caller releases.
IDirect3D9* Direct3DCreate9(UINT SDKVersion) {
  if (SDKVersion != D3D_SDK_VERSION) return nullptr;
  if (!glplat::Init()) return nullptr;
  return new d3d::Direct3D9;
}

namespace d3dtest {
using d3d::Test;
// Replaces the remaining count instead of adding to it; 0 cancels pending failures.
void FailNextCreateDevice(int count) {
  std::lock_guard<std::mutex> g(Test().lock);
  Test().failNextCreate = count;
}
// Entries add up over several calls and stay until cleared, unlike the countdown above.
void FailCreateDevice(D3DDEVTYPE type, DWORD flags) {
  std::lock_guard<std::mutex> g(Test().lock);
  Test().failCreate.push_back({type, flags});
}
// Matters only to creations that ask for an automatic depth buffer in this format.
void FailDepthFormat(D3DFORMAT f) {
  std::lock_guard<std::mutex> g(Test().lock);
  Test().failDepth.push_back(f);
}
// Removes the planned failures but keeps the call count and the last recorded arguments; ResetAll
// clears those as well.
void ClearCreateDeviceFailures() {
  std::lock_guard<std::mutex> g(Test().lock);
  Test().failNextCreate = 0;
  Test().failCreate.clear();
  Test().failDepth.clear();
}
int CreateDeviceCalls() { return Test().createCalls; }
D3DDEVTYPE LastCreateDeviceType() { return Test().lastType; }
DWORD LastCreateDeviceFlags() { return Test().lastFlags; }
D3DFORMAT LastCreateDeviceDepthFormat() { return Test().lastDepth; }
void SetDeviceLost(bool lost) { Test().lost = lost; }
void FailNextReset(int count) { Test().failNextReset = count; }
void RefuseFloatTargets(bool refuse) { Test().refuseFloat = refuse; }
// D3DFMT_UNKNOWN empties the list; any other format is added to those already refused.
void RefuseFormat(D3DFORMAT f) {
  if (f == D3DFMT_UNKNOWN) Test().refused.clear();
  else Test().refused.push_back(f);
}
void RefuseMultiSample(bool refuse) { Test().refuseMultiSample = refuse; }
void SetHardwareTnL(bool on) { Test().hwTnL = on; }
// A count of 0 is raised to 1, so adapter 0 stays valid.
void SetAdapterCount(UINT count) { Test().adapters = count ? count : 1; }
void ResetAll() {
  // Takes the lock itself, so it must be called without holding it: std::mutex cannot be locked
  // twice by one thread.
  ClearCreateDeviceFailures();
  auto& s = Test();
  s.createCalls = 0;
  s.lastType = D3DDEVTYPE_HAL;
  s.lastFlags = 0;
  s.lastDepth = D3DFMT_UNKNOWN;
  s.lost = false;
  s.failNextReset = 0;
  s.refuseFloat = false;
  s.refused.clear();
  s.refuseMultiSample = false;
  s.hwTnL = true;
  s.adapters = 1;
  s.ResetStrict();
}
// Copies the window's last presented frame; false means there is none and the outputs are
// untouched. Each output may be null, so a first call can ask for just the size.
bool ReadPresented(HWND window, UINT* width, UINT* height, uint32_t* pixels, UINT capacity) {
  int w = 0, h = 0;
  const uint32_t* p = nullptr;
  if (!glplat::PresentedFrame(window, &w, &h, &p)) return false;
  if (width) *width = (UINT)w;
  if (height) *height = (UINT)h;
  if (pixels) {
    size_t n = (size_t)w * (size_t)h;
    // capacity counts pixels, not bytes. A 640x480 frame has 307200 pixels; with room for 1000
    // only the first 1000 are copied, while width and height still report the full frame.
    if (n > capacity) n = capacity;
    memcpy(pixels, p, n * 4);
  }
  return true;
}
int LiveDefaultPoolResources(IDirect3DDevice9* device) {
  // A null pointer or a device of another class gives null here and counts as no resources.
  auto* d = dynamic_cast<d3d::Device*>(device);
  if (!d) return 0;
  int n = 0;
  // Resources marked implicit are skipped, so the count covers only the others in the default pool
  // list.
  for (auto* r : d->defaultPool)
    if (!r->implicit) n++;
  return n;
}
}  // namespace d3dtest
