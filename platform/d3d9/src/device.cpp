// The device: creation, presentation and reset, resources, render targets, clears, copies, and the
// state setters (state is applied to GL when drawing, draw.cpp).
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "d3d9/d3d9_test.h"
#include "internal.h"
#include "win32/win32.h"

namespace d3d {

// Returns null on failure with the reason in hr, and callers here test the pointer before using
// the surface. The two default arguments let callers that want no multisampling leave them out, as
// CreateOffscreenPlainSurface does.
Surface* NewSurface(Device* d, UINT w, UINT h, D3DFORMAT f, D3DPOOL pool, DWORD usage, HRESULT* hr,
                    D3DMULTISAMPLE_TYPE ms = D3DMULTISAMPLE_NONE, DWORD quality = 0);

namespace {
// Render states are stored as DWORDs, so a float state holds the float's bit pattern and not its
// rounded value: 1.f is stored as 0x3F800000. memcpy reads the bits without breaking the aliasing
// rules.
DWORD FBits(float f) {
  DWORD d;
  memcpy(&d, &f, 4);
  return d;
}
// The index checks of the state setters and getters, sized by the arrays the state lives in.
bool ValidSampler(DWORD s) { return s < std::extent_v<decltype(Device::ss)>; }
// Samplers 257..260 take textures and sampler state without complaint, and without effect.
bool IgnoredSampler(DWORD s) { return s >= 257 && s <= 260; }
// The second template argument picks the inner dimension of ss. The cast to DWORD turns a negative
// enum value into a huge one, so a single comparison covers both ends of the range.
bool ValidSamplerState(D3DSAMPLERSTATETYPE t) { return (DWORD)t < std::extent_v<decltype(Device::ss), 1>; }
bool ValidStage(DWORD s) { return s < std::extent_v<decltype(Device::tss)>; }
bool ValidStageState(D3DTEXTURESTAGESTATETYPE t) { return (DWORD)t < std::extent_v<decltype(Device::tss), 1>; }
bool ValidRenderState(D3DRENDERSTATETYPE s) { return (DWORD)s < std::extent_v<decltype(Device::rs)>; }
bool ValidClipPlane(DWORD i) { return i < std::extent_v<decltype(Device::clip)>; }
bool ValidTarget(DWORD i) { return i < std::extent_v<decltype(Device::rt)>; }
bool ValidStream(UINT n) { return n < std::extent_v<decltype(Device::streams)>; }
// GetTexture and SetTexture check their index with ValidSampler, which measures ss and not
// textures. This assertion is what makes that check valid for both arrays.
static_assert(std::extent_v<decltype(Device::textures)> == std::extent_v<decltype(Device::ss)>);

const D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
template <class T>
void Set(T*& slot, T* v) {
  // The new object gains its reference before the old one loses its own. If slot already holds v
  // and owns its last reference, the other order would destroy the object just before it is stored
  // again.
  if (v) v->AddRef();
  if (slot) slot->Release();
  slot = v;
}
// Resolves a multisampled colour texture into a single-sample one of the same size (w x h), through
// the two framebuffers fb (read, draw). Leaves the scissor test off and colour writes of
// attachment 0 on.
void ResolveSamples(const GLuint fb[2], GLuint multisampled, GLuint single, GLsizei w, GLsizei h) {
  // The named-framebuffer calls leave the current framebuffer binding alone, so callers need not
  // restore it. Resolving happens in the blit itself, as GL averages or picks samples when a
  // multisampled source meets a single-sample target.
  glNamedFramebufferTexture(fb[0], GL_COLOR_ATTACHMENT0, multisampled, 0);
  glNamedFramebufferTexture(fb[1], GL_COLOR_ATTACHMENT0, single, 0);
  glNamedFramebufferReadBuffer(fb[0], GL_COLOR_ATTACHMENT0);
  glNamedFramebufferDrawBuffer(fb[1], GL_COLOR_ATTACHMENT0);
  // The scissor test also applies to blits, so a rectangle left over from drawing or clearing
  // would cut off part of the resolve.
  glDisable(GL_SCISSOR_TEST);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlitNamedFramebuffer(fb[0], fb[1], 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}
// Writes the texel a sampler reads when its stage has no texture: opaque black, which is what the
// platform's reference rasteriser returns, unless a test asks for the older opaque white.
// Needs the GL context current.
void FillUnboundTexels(Device* d) {
  // The texel is uploaded as four bytes in R, G, B, A order. On a little-endian machine 0xFF000000
  // is 0, 0, 0, 255: black with full alpha.
  const uint32_t texel = StrictOn(d3dtest::kStrictUnboundSampler) ? 0xFF000000u : 0xFFFFFFFFu;
  // A device enters LiveDevices in its constructor, before Init makes these textures, and
  // SetStrict walks that set. The test of each name covers a device that has no such texture yet.
  if (d->white2D) glTextureSubImage2D(d->white2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
  // The direct-state upload addresses the faces of a cube map as layers, so the z offset f runs
  // over the six faces.
  if (d->whiteCube)
    for (int f = 0; f < 6; ++f) glTextureSubImage3D(d->whiteCube, 0, 0, 0, f, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
  if (d->white3D) glTextureSubImage3D(d->white3D, 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
}
}  // namespace

// ---- swap chains -------------------------------------------------------------------------------
static ResourceCore* ChainReg(SwapChain* c);
// The map is allocated once and never freed, so it still exists for chains that are destroyed
// during program exit. Map nodes do not move, so a ResourceCore pointer from ChainReg stays valid
// while other chains are added or removed.
static std::map<SwapChain*, ResourceCore>& ChainRegs() {
  static auto* m = new std::map<SwapChain*, ResourceCore>;
  return *m;
}
// Indexing the map creates the entry on first use. Code that only wants to know whether a chain
// has one must use find, as the destructor does.
static ResourceCore* ChainReg(SwapChain* c) { return &ChainRegs()[c]; }

// Works on its own copy of the parameters and replaces the zero or unknown fields with real
// values, which callers then copy back to the application. Each failing return comes before the
// back buffer exists or the window is acquired, so a failure leaves nothing to undo. ResetChains
// calls it again on the same object, after Destroy.
bool SwapChain::Create(Device* d, const D3DPRESENT_PARAMETERS& params, bool isImplicit) {
  device = d;
  implicit = isImplicit;
  pp = params;
  HWND w = pp.hDeviceWindow ? pp.hDeviceWindow : d->creation.hFocusWindow;
  if (!w) return false;
  pp.hDeviceWindow = w;
  int cw = 0, ch = 0;
  glplat::WindowSize(w, &cw, &ch);
  // A size of 0 means the window's client size: with an 800 x 600 client area, 0 x 0 becomes 800 x
  // 600. A window without a positive size gives 1, since a texture cannot have a zero dimension.
  if (pp.BackBufferWidth == 0) pp.BackBufferWidth = cw > 0 ? (UINT)cw : 1;
  if (pp.BackBufferHeight == 0) pp.BackBufferHeight = ch > 0 ? (UINT)ch : 1;
  if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = DisplayFormat();
  if (pp.BackBufferFormat != D3DFMT_X8R8G8B8 && pp.BackBufferFormat != D3DFMT_A8R8G8B8) return false;
  // A negative sample count marks a type and quality pair that cannot be provided; zero means a
  // plain, single-sample surface.
  if (SamplesFor(pp.MultiSampleType, pp.MultiSampleQuality) < 0) return false;
  if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
  HRESULT hr;
  back = NewSurface(d, pp.BackBufferWidth, pp.BackBufferHeight, pp.BackBufferFormat, D3DPOOL_DEFAULT,
                    D3DUSAGE_RENDERTARGET, &hr, pp.MultiSampleType, pp.MultiSampleQuality);
  if (!back) return false;
  // The chain owns this surface through its pointer and not through a reference. With the count
  // starting at 0, a count above 0 means the application still holds the surface, which is what
  // ResetChains tests.
  back->implicit = true;
  back->rc.refs = 0;
  back->container = this;
  target = glplat::AcquireWindow(w);
  // Only chains made by CreateAdditionalSwapChain are registered as default-pool resources. The
  // device's own chain is torn down and rebuilt by ResetChains itself.
  if (!implicit) ChainReg(this)->Register(d, D3DPOOL_DEFAULT, 0);
  return true;
}

// Releases everything Create and Present made and clears each member, so a second call does
// nothing. Both ResetChains and the destructor rely on that.
void SwapChain::Destroy() {
  if (back) {
    // The device pointer holds no reference, so it may be followed only while the device is still
    // listed as live.
    if (device && LiveDevices().count(device)) {
      // The device's binding of an implicit surface holds no reference: fall back to the device's
      // own back buffer when this one goes.
      for (auto*& r : device->rt)
        if (r == back) r = nullptr;
      // The comparison with this matters when the device's own chain is going away: falling back
      // to its back buffer would bind the very surface that is deleted below.
      if (!device->rt[0] && device->implicitChain && device->implicitChain != this) {
        device->rt[0] = device->implicitChain->back;
        device->fboDirty = true;
      }
    }
    delete back;
    back = nullptr;
  }
  if (target) glplat::ReleaseWindow(target);
  target = nullptr;
  // The resolve texture has the size and format of the old back buffer, so it has to go along with
  // it. Present makes a new one when it next needs it.
  if (resolved && glplat::MakeCurrent()) glDeleteTextures(1, &resolved);
  resolved = 0;
}

SwapChain::~SwapChain() {
  Destroy();
  auto it = ChainRegs().find(this);
  // Unregister has to run while the ResourceCore exists, and erase destroys it. The implicit chain
  // has no entry and skips this.
  if (it != ChainRegs().end()) {
    it->second.Unregister();
    ChainRegs().erase(it);
  }
}

ULONG SwapChain::AddRef() { return ++rc.refs; }
// The last argument is false for the device's own chain, which ~Device deletes directly whatever
// its count.
ULONG SwapChain::Release() { return DropRef(this, rc.refs, !implicit); }

// The unnamed parameters are ignored: the whole back buffer goes to the chain's own window,
// whatever rectangles, override window, dirty region or flags the caller passes.
HRESULT SwapChain::Present(const RECT*, const RECT*, HWND, const RGNDATA*, DWORD) {
  if (device->RefusesCalls()) return D3DERR_INVALIDCALL;
  if (device->Lost()) {
    // Records the loss so that it outlasts the lost switch: once the switch is off, the device
    // still asks for a Reset.
    device->needsReset = true;
    return D3DERR_DEVICELOST;
  }
  if (!back || !glplat::MakeCurrent()) return D3DERR_INVALIDCALL;
  glFlush();
  // Only the immediate interval turns waiting off. The other intervals, including those asking for
  // two or more refreshes, are treated as 1.
  int interval = pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
  GLuint shown = back->GLTex();
  if (back->Store()->samples > 0) {
    // Resolve the samples into a plain texture first.
    const GLsizei w = (GLsizei)back->Width(), h = (GLsizei)back->Height();
    // Made at the first multisampled Present and then reused. It cannot have the wrong size,
    // because Destroy drops it together with the back buffer it was made for.
    if (!resolved) {
      glCreateTextures(GL_TEXTURE_2D, 1, &resolved);
      glTextureStorage2D(resolved, 1, back->Store()->fmt->internal, w, h);
    }
    GLuint fb[2];
    glCreateFramebuffers(2, fb);
    ResolveSamples(fb, back->GLTex(), resolved, w, h);
    glDeleteFramebuffers(2, fb);
    shown = resolved;
  }
  if (!glplat::Present(target, shown, (int)back->Width(), (int)back->Height(), interval))
    return D3DERR_DRIVERINTERNALERROR;
  return D3D_OK;
}

// Copies the last frame shown in this chain's window, as kept by glplat, so nothing is read from
// GL here. If no frame is available the call fails.
HRESULT SwapChain::GetFrontBufferData(IDirect3DSurface9* dst) {
  if (device->RefusesCalls()) return D3DERR_INVALIDCALL;
  auto* s = dynamic_cast<Surface*>(dst);
  if (!s || s->Fmt() != D3DFMT_A8R8G8B8 || s->pool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  int w = 0, h = 0;
  const uint32_t* px = nullptr;
  if (!glplat::PresentedFrame(pp.hDeviceWindow, &w, &h, &px)) return D3DERR_INVALIDCALL;
  // The sizes must be equal because the pixels are copied as one block without stepping from row
  // to row. A 640 x 480 frame is 640 * 480 * 4 = 1,228,800 bytes.
  if ((UINT)w != s->Width() || (UINT)h != s->Height()) return D3DERR_INVALIDCALL;
  auto* lv = s->Store()->Level(s->face, s->level);
  memcpy(lv->data(), px, (size_t)w * h * 4);
  return D3D_OK;
}

HRESULT SwapChain::GetBackBuffer(UINT i, D3DBACKBUFFER_TYPE, IDirect3DSurface9** out) {
  if (device->RefusesCalls()) return D3DERR_INVALIDCALL;
  // One surface stands for all the back buffers: with a BackBufferCount of 3, the indices 0, 1 and
  // 2 give the same surface, and 3 is refused.
  if (!out || i >= pp.BackBufferCount || !back) return D3DERR_INVALIDCALL;
  *out = back;
  back->AddRef();
  return D3D_OK;
}
HRESULT SwapChain::GetDisplayMode(D3DDISPLAYMODE* m) { return device->d3d->GetAdapterDisplayMode(device->creation.AdapterOrdinal, m); }
HRESULT SwapChain::GetDevice(IDirect3DDevice9** p) {
  if (device->RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!p) return D3DERR_INVALIDCALL;
  *p = device;
  device->AddRef();
  return D3D_OK;
}

// ---- the device ------------------------------------------------------------------------------------
Device::Device() {
  // Membership in this set tells code holding a bare Device pointer whether it still points to a
  // device. The entry is removed in ~Device.
  LiveDevices().insert(this);
  memset(rs, 0, sizeof(rs));
  memset(tss, 0, sizeof(tss));
  memset(ss, 0, sizeof(ss));
  memset(clip, 0, sizeof(clip));
}

bool Device::Lost() const { return Test().lost || needsReset; }

// The order matters: the GL context comes first, then the swap chain, whose chosen size the depth
// surface copies, then the GL helper objects, and DefaultState last because it binds the back
// buffer and depth surface made here. On false, whatever was made so far stays in the members for
// ~Device to free.
bool Device::Init(Direct3D9* parent, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                  D3DPRESENT_PARAMETERS* pp) {
  d3d = parent;
  d3d->AddRef();
  creation = {adapter, type, focus, flags};
  if (!glplat::MakeCurrent()) return false;
  // The depth format is checked before anything is created, so a bad one fails early.
  if (pp->EnableAutoDepthStencil) {
    const FormatInfo* f = Format(pp->AutoDepthStencilFormat);
    if (!f || !f->depth || !Renderable(f)) return false;
  }
  implicitChain = new SwapChain;
  // As with the back buffer, the count covers only references handed out to the application; the
  // device owns the chain by pointer.
  implicitChain->rc.refs = 0;
  if (!implicitChain->Create(this, *pp, true)) return false;
  *pp = implicitChain->pp;  // the chosen sizes and format go back to the caller
  if (pp->EnableAutoDepthStencil) {
    HRESULT hr;
    // The depth surface takes the back buffer's size and multisampling. BindTargets leaves out a
    // depth surface whose sample count differs from that of target 0.
    autoDepth = NewSurface(this, pp->BackBufferWidth, pp->BackBufferHeight, pp->AutoDepthStencilFormat,
                           D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, &hr, pp->MultiSampleType, pp->MultiSampleQuality);
    if (!autoDepth) return false;
    autoDepth->implicit = true;
    autoDepth->rc.refs = 0;
  }
  glCreateFramebuffers(1, &fbo);
  glGenSamplers(16, samplers);
  // The 1 x 1 textures bound where a stage has no texture (the names are older than the rule):
  // their one texel is what an unbound sampler reads, filled by FillUnboundTexels.
  glCreateTextures(GL_TEXTURE_2D, 1, &white2D);
  glTextureStorage2D(white2D, 1, GL_RGBA8, 1, 1);
  glCreateTextures(GL_TEXTURE_CUBE_MAP, 1, &whiteCube);
  glTextureStorage2D(whiteCube, 1, GL_RGBA8, 1, 1);
  glCreateTextures(GL_TEXTURE_3D, 1, &white3D);
  glTextureStorage3D(white3D, 1, GL_RGBA8, 1, 1, 1);
  FillUnboundTexels(this);
  glCreateBuffers(1, &upVbo);
  glCreateBuffers(1, &upIbo);
  DefaultState();
  return true;
}

// Drops every reference the device's bindings hold. It leaves target 0 and the depth surface null,
// so a device that is to go on working needs DefaultState afterwards.
void Device::ReleaseBindings() {
  for (auto& r : rt) {
    // Implicit surfaces are bound without a reference, so releasing one here would take away a
    // reference that was never added. That is also why Set is not used for targets and depth.
    if (r && !r->implicit) r->Release();
    r = nullptr;
  }
  if (ds && !ds->implicit) ds->Release();
  ds = nullptr;
  for (auto& t : textures) Set(t, (IDirect3DBaseTexture9*)nullptr);
  for (auto& s : streams) {
    Set(s.vb, (VertexBuffer*)nullptr);
    s.offset = s.stride = 0;
  }
  Set(indices, (IndexBuffer*)nullptr);
  // After SetFVF, decl and fvfDecl point to the same declaration, each with its own reference, so
  // both have to be released.
  Set(decl, (VertexDecl*)nullptr);
  Set(fvfDecl, (VertexDecl*)nullptr);
  Set(vs, (IDirect3DVertexShader9*)nullptr);
  Set(ps, (IDirect3DPixelShader9*)nullptr);
}

// Puts all state back to the starting values of the API. Init calls it on a new device and
// ResetChains after a rebuild, and also when outstanding resources block the reset. The implicit
// chain and autoDepth must already be in their final state, as both are read here.
void Device::DefaultState() {
  memset(rs, 0, sizeof(rs));
  // Depth testing starts on only if the device made its own depth surface.
  rs[D3DRS_ZENABLE] = autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  // Float-valued states must go through FBits. A plain assignment of 1.f would store the integer
  // 1, which read back as a float is nearly zero.
  rs[D3DRS_FOGEND] = FBits(1.f);
  rs[D3DRS_FOGDENSITY] = FBits(1.f);
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_POINTSIZE] = FBits(1.f);
  rs[D3DRS_POINTSIZE_MIN] = FBits(1.f);
  rs[D3DRS_POINTSCALE_A] = FBits(1.f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
  rs[D3DRS_POINTSIZE_MAX] = FBits(64.f);
  // 0xF sets the red, green, blue and alpha write bits for each of the four targets.
  rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
      rs[D3DRS_COLORWRITEENABLE3] = 0xF;
  rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  rs[D3DRS_MINTESSELLATIONLEVEL] = rs[D3DRS_MAXTESSELLATIONLEVEL] = FBits(1.f);
  memset(tss, 0, sizeof(tss));
  // Stage 0 multiplies the texture with the current colour and takes alpha from the texture. The
  // others start disabled, so by default the stages end after the first. Each stage reads the
  // texture coordinate set of its own number.
  for (DWORD s = 0; s < 8; ++s) {
    tss[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    tss[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    tss[s][D3DTSS_COLORARG1] = tss[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    tss[s][D3DTSS_COLORARG2] = tss[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    tss[s][D3DTSS_COLORARG0] = tss[s][D3DTSS_ALPHAARG0] = tss[s][D3DTSS_RESULTARG] = D3DTA_CURRENT;
    tss[s][D3DTSS_TEXCOORDINDEX] = s;
  }
  memset(ss, 0, sizeof(ss));
  for (DWORD s = 0; s < 16; ++s) {
    ss[s][D3DSAMP_ADDRESSU] = ss[s][D3DSAMP_ADDRESSV] = ss[s][D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    ss[s][D3DSAMP_MAGFILTER] = ss[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    ss[s][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    ss[s][D3DSAMP_MAXANISOTROPY] = 1;
  }
  for (auto& m : world) m = kIdentity;
  view = proj = kIdentity;
  for (auto& m : texm) m = kIdentity;
  lights.clear();
  memset(&material, 0, sizeof(material));
  memset(clip, 0, sizeof(clip));
  clipStatus = {D3DCS_ALL, D3DCS_ALL};
  // This has to come before rt[0] and ds are assigned below, since it sets both to null.
  ReleaseBindings();
  fvf = 0;
  // Bound without AddRef because both surfaces are implicit; SetRenderTarget and
  // SetDepthStencilSurface follow the same rule when replacing them.
  rt[0] = implicitChain ? implicitChain->back : nullptr;
  ds = autoDepth;
  fboDirty = true;
  // Viewport and scissor cover the whole target. For a 1280 x 720 back buffer the viewport has
  // width 1280 and height 720, and the scissor rectangle has right 1280 and bottom 720.
  if (rt[0]) {
    viewport = {0, 0, rt[0]->Width(), rt[0]->Height(), 0.f, 1.f};
    scissor = {0, 0, (LONG)rt[0]->Width(), (LONG)rt[0]->Height()};
  }
}

Device::~Device() {
  ForgetSentGLState();
  ReleaseBindings();
  FreeShaderPrograms();
  // GL names can be deleted only with a context current. Without one, the GL deletions are skipped
  // and the rest of the teardown goes on.
  if (glplat::MakeCurrent()) {
    if (fbo) glDeleteFramebuffers(1, &fbo);
    glDeleteSamplers(16, samplers);
    // GL ignores names that are 0, so textures and buffers that Init never reached need no test
    // here.
    GLuint t[3] = {white2D, whiteCube, white3D};
    glDeleteTextures(3, t);
    GLuint b[2] = {upVbo, upIbo};
    glDeleteBuffers(2, b);
  }
  // Both objects are deleted outright, since the device owns them by pointer and their counts
  // cover only outside references.
  delete autoDepth;
  delete implicitChain;
  // Must follow the deletion of the chain: SwapChain::Destroy looks this device up in the set
  // before it touches the device's targets.
  LiveDevices().erase(this);
  // The parent is released last, giving back the reference that Init took.
  if (d3d) d3d->Release();
}

// Leads the application through a loss. While the lost switch is on, the answer is
// D3DERR_DEVICELOST and needsReset is set; once it is off, the answer is D3DERR_DEVICENOTRESET
// until a successful Reset clears needsReset; then it is D3D_OK.
HRESULT Device::TestCooperativeLevel() {
  if (Test().lost) {
    needsReset = true;
    return D3DERR_DEVICELOST;
  }
  return needsReset ? D3DERR_DEVICENOTRESET : D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** p) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!p) return D3DERR_INVALIDCALL;
  *p = d3d;
  d3d->AddRef();
  return D3D_OK;
}
HRESULT Device::GetDeviceCaps(D3DCAPS9* c) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!c) return D3DERR_INVALIDCALL;
  FillCaps(creation.DeviceType, creation.AdapterOrdinal, c);
  return D3D_OK;
}
HRESULT Device::GetDisplayMode(UINT i, D3DDISPLAYMODE* m) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (i != 0) return D3DERR_INVALIDCALL;
  return d3d->GetAdapterDisplayMode(creation.AdapterOrdinal, m);
}

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pp, IDirect3DSwapChain9** out) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!pp || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (Lost()) return D3DERR_DEVICELOST;
  auto* c = new SwapChain;
  // A chain that could not be created is dropped through its initial reference, and the caller's
  // parameters are left as they were. On success they receive the chosen size, format and window.
  if (!c->Create(this, *pp, false)) {
    c->Release();
    return D3DERR_INVALIDCALL;
  }
  *pp = c->pp;
  *out = c;
  return D3D_OK;
}

HRESULT Device::GetSwapChain(UINT i, IDirect3DSwapChain9** out) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  // Index 0 is the device's own chain and the only one found by number. Additional chains are
  // reached only through the pointer their creation returned.
  if (!out || i != 0) return D3DERR_INVALIDCALL;
  *out = implicitChain;
  implicitChain->AddRef();
  return D3D_OK;
}

// Wraps ResetChains and records its outcome in resetFailed. Unlike the other calls it does not ask
// RefusesCalls, so the application can try again after a failed Reset.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pp) {
  if (!pp) return D3DERR_INVALIDCALL;
  // The rebuild replaces GL objects, so what was remembered about the state sent to GL can no
  // longer be relied on.
  ForgetSentGLState();
  HRESULT hr = ResetChains(pp);
  resetFailed = FAILED(hr);
  if (SUCCEEDED(hr) && pp->Windowed && StrictOn(d3dtest::kStrictResetParams)) {
    // In a window the platform leaves the sizes at 0 (the client area) and the format at
    // D3DFMT_UNKNOWN (the display's); what was chosen is read from the back buffer.
    pp->BackBufferWidth = pp->BackBufferHeight = 0;
    pp->BackBufferFormat = D3DFMT_UNKNOWN;
  }
  return hr;
}

// Rebuilds the back buffer and the automatic depth surface in place. The bindings go first, then
// it looks for resources that stand in the way, and only then are the old surfaces destroyed and
// new ones made.
HRESULT Device::ResetChains(D3DPRESENT_PARAMETERS* pp) {
  Switches& s = Test();
  if (s.lost) return D3DERR_DEVICELOST;
  // Counts down one failure per call: with a value of 2, the next two resets report a lost device
  // and the third goes ahead.
  if (s.failNextReset > 0) {
    s.failNextReset--;
    needsReset = true;
    return D3DERR_DEVICELOST;
  }
  // Must come before the search for blocking resources: a resource kept alive only by being bound
  // is freed here and then no longer blocks the reset.
  ReleaseBindings();
  bool blocked = false;
  for (ResourceCore* r : defaultPool)
    if (!r->implicit) blocked = true;
  // The implicit surfaces start with a count of 0, so any positive count is a reference the
  // application still holds. Deleting the surface would leave that pointer dangling.
  if ((implicitChain->back && implicitChain->back->rc.refs > 0) || (autoDepth && autoDepth->rc.refs > 0))
    blocked = true;
  if (blocked) {
    needsReset = true;
    // The bindings are already gone at this point, so the old back buffer and depth surface, which
    // still exist, are bound again along with the default state.
    DefaultState();
    return D3DERR_INVALIDCALL;
  }
  if (pp->EnableAutoDepthStencil) {
    const FormatInfo* f = Format(pp->AutoDepthStencilFormat);
    if (!f || !f->depth) return D3DERR_INVALIDCALL;
  }
  delete autoDepth;
  // Cleared at once, because the steps below can still fail and ~Device would otherwise delete the
  // same surface twice.
  autoDepth = nullptr;
  // The SwapChain object itself is kept and only its contents are replaced, so pointers the
  // application got from GetSwapChain stay valid across a reset.
  implicitChain->Destroy();
  if (!implicitChain->Create(this, *pp, true)) {
    needsReset = true;
    return D3DERR_INVALIDCALL;
  }
  *pp = implicitChain->pp;
  if (pp->EnableAutoDepthStencil) {
    HRESULT hr;
    autoDepth = NewSurface(this, pp->BackBufferWidth, pp->BackBufferHeight, pp->AutoDepthStencilFormat,
                           D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, &hr, pp->MultiSampleType, pp->MultiSampleQuality);
    if (!autoDepth) {
      needsReset = true;
      return hr;
    }
    autoDepth->implicit = true;
    autoDepth->rc.refs = 0;
  }
  // Needs the new back buffer and depth surface, and so runs after both exist. It also marks the
  // framebuffer for re-attachment, since the old attachments are gone.
  DefaultState();
  needsReset = false;
  return D3D_OK;
}

HRESULT Device::Present(const RECT* a, const RECT* b, HWND w, const RGNDATA* r) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  // Presenting between BeginScene and EndScene is refused; the scene has to be ended first.
  if (inScene) return D3DERR_INVALIDCALL;
  return implicitChain->Present(a, b, w, r, 0);
}

HRESULT Device::GetBackBuffer(UINT chain, UINT i, D3DBACKBUFFER_TYPE t, IDirect3DSurface9** out) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (chain != 0) return D3DERR_INVALIDCALL;
  return implicitChain->GetBackBuffer(i, t, out);
}

// ---- resource creation ----------------------------------------------------------------------------
static HRESULT CheckTexture(Device* d, DWORD usage, D3DFORMAT fmt, D3DPOOL pool, D3DRESOURCETYPE rt) {
  const FormatInfo* f = Format(fmt);
  if (!f) return D3DERR_INVALIDCALL;
  // Render targets and depth surfaces may live only in the default pool.
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if (pool == D3DPOOL_MANAGED && (usage & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  // Only the two usage bits that affect format support are passed on. Whatever error the format
  // check gives is returned to the caller unchanged.
  HRESULT hr = d->d3d->CheckDeviceFormat(d->creation.AdapterOrdinal, d->creation.DeviceType, DisplayFormat(),
                                         usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL), rt, fmt);
  if (FAILED(hr)) return hr;
  // Together with the next check this ties depth formats to depth usage in both directions. The
  // one exception is the scratch pool, where a depth format may appear without the usage.
  if (f->depth && !(usage & D3DUSAGE_DEPTHSTENCIL) && pool != D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DEPTHSTENCIL) && !f->depth) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

template <class T>
static HRESULT MakeTexture(Device* d, D3DRESOURCETYPE t, UINT w, UINT h, UINT dep, UINT lv, DWORD usage,
                           D3DFORMAT fmt, D3DPOOL pool, T** out) {
  // The shared path for 2D, cube and volume textures: the output is cleared first, then sizes and
  // format are checked, and the object is built last. A texture whose Init fails is released here,
  // so the caller never sees a half-built one.
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!w || !h || !dep) return D3DERR_INVALIDCALL;
  HRESULT hr = CheckTexture(d, usage, fmt, pool, t);
  if (FAILED(hr)) return hr;
  auto* tex = new T;
  if (!tex->Init(d, t, w, h, dep, lv, usage, fmt, pool)) {
    tex->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *out = tex;
  return D3D_OK;
}

HRESULT Device::CreateTexture(UINT w, UINT h, UINT lv, DWORD usage, D3DFORMAT fmt, D3DPOOL pool,
                              IDirect3DTexture9** out, HANDLE*) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  // A local of the concrete class is needed because a Texture** does not convert to an
  // IDirect3DTexture9**. It stays null when creation fails, so the caller's pointer is cleared
  // too.
  Texture* t = nullptr;
  HRESULT hr = MakeTexture(this, D3DRTYPE_TEXTURE, w, h, 1, lv, usage, fmt, pool, &t);
  if (out) *out = t;
  return hr;
}
HRESULT Device::CreateVolumeTexture(UINT w, UINT h, UINT d, UINT lv, DWORD usage, D3DFORMAT fmt, D3DPOOL pool,
                                    IDirect3DVolumeTexture9** out, HANDLE*) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  // Volume textures are never depth-stencil buffers and, on the platform, never render targets
  // either (GL could attach a slice: the leniency is a test switch).
  if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && StrictOn(d3dtest::kStrictVolumeTargets)) return D3DERR_INVALIDCALL;
  VolumeTexture* t = nullptr;
  HRESULT hr = MakeTexture(this, D3DRTYPE_VOLUMETEXTURE, w, h, d, lv, usage, fmt, pool, &t);
  if (out) *out = t;
  return hr;
}
HRESULT Device::CreateCubeTexture(UINT e, UINT lv, DWORD usage, D3DFORMAT fmt, D3DPOOL pool,
                                  IDirect3DCubeTexture9** out, HANDLE*) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  CubeTexture* t = nullptr;
  // A cube face is square, so the edge length serves as both width and height.
  HRESULT hr = MakeTexture(this, D3DRTYPE_CUBETEXTURE, e, e, 1, lv, usage, fmt, pool, &t);
  if (out) *out = t;
  return hr;
}

HRESULT Device::CreateVertexBuffer(UINT len, DWORD usage, DWORD f, D3DPOOL pool, IDirect3DVertexBuffer9** out, HANDLE*) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!len || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  auto* b = new VertexBuffer;
  b->fvf = f;
  if (!b->Init(this, len, usage, pool)) {
    b->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *out = b;
  return D3D_OK;
}
HRESULT Device::CreateIndexBuffer(UINT len, DWORD usage, D3DFORMAT f, D3DPOOL pool, IDirect3DIndexBuffer9** out, HANDLE*) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  // An index buffer can hold only 16-bit or 32-bit indices, and a length of 0 is refused as for
  // vertex buffers.
  if (!len || pool > D3DPOOL_SCRATCH || (f != D3DFMT_INDEX16 && f != D3DFMT_INDEX32)) return D3DERR_INVALIDCALL;
  auto* b = new IndexBuffer;
  b->format = f;
  if (!b->Init(this, len, usage, pool)) {
    b->Release();
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  *out = b;
  return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms, DWORD q, BOOL,
                                   IDirect3DSurface9** out, HANDLE*) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!w || !h) return D3DERR_INVALIDCALL;
  const FormatInfo* fi = Format(f);
  if (!fi || fi->depth) return D3DERR_INVALIDCALL;
  // A known format that cannot be rendered to gives D3DERR_NOTAVAILABLE, while an unknown or depth
  // format above is an invalid call. Applications can tell the two apart.
  if (!Renderable(fi)) return D3DERR_NOTAVAILABLE;
  HRESULT hr;
  Surface* s = NewSurface(this, w, h, f, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, &hr, ms, q);
  *out = s;
  return hr;
}

HRESULT Device::CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms, DWORD q, BOOL,
                                          IDirect3DSurface9** out, HANDLE*) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!w || !h) return D3DERR_INVALIDCALL;
  const FormatInfo* fi = Format(f);
  if (!fi || !fi->depth) return D3DERR_INVALIDCALL;
  if (!Renderable(fi)) return D3DERR_NOTAVAILABLE;
  HRESULT hr;
  Surface* s = NewSurface(this, w, h, f, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, &hr, ms, q);
  *out = s;
  return hr;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT f, D3DPOOL pool, IDirect3DSurface9** out, HANDLE*) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (!w || !h || pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  const FormatInfo* fi = Format(f);
  // Depth formats are accepted here only in the scratch pool; a depth surface for drawing comes
  // from CreateDepthStencilSurface.
  if (!fi || (fi->depth && pool != D3DPOOL_SCRATCH)) return D3DERR_INVALIDCALL;
  HRESULT hr;
  *out = NewSurface(this, w, h, f, pool, 0, &hr);
  return hr;
}

// ---- copies -----------------------------------------------------------------------------------------------
static bool RectIn(const RECT* r, UINT w, UINT h, RECT* out) {
  // A null rectangle stands for the whole surface.
  if (!r) {
    *out = {0, 0, (LONG)w, (LONG)h};
    return true;
  }
  // Rectangles are refused and not clipped. Right and bottom are exclusive: on a 256 x 256 surface
  // {0, 0, 256, 256} passes, {0, 0, 257, 256} reaches outside, and {10, 10, 10, 20} is empty.
  // Mirrored rectangles fail as well.
  if (r->left < 0 || r->top < 0 || r->right > (LONG)w || r->bottom > (LONG)h || r->left >= r->right || r->top >= r->bottom)
    return false;
  *out = *r;
  return true;
}

static void AttachTo(GLuint fb, GLenum att, Surface* s) {
  // For cube and volume textures, face holds the cube face or the depth slice. It must be named as
  // a layer, because attaching such a level without one would attach all its layers at once.
  TexCore* c = s->Store();
  if (c->type == D3DRTYPE_CUBETEXTURE || c->type == D3DRTYPE_VOLUMETEXTURE)
    glNamedFramebufferTextureLayer(fb, att, c->tex, (GLint)s->level, (GLint)s->face);
  else
    glNamedFramebufferTexture(fb, att, c->tex, (GLint)s->level);
}

// Copies between two default-pool surfaces with a framebuffer blit, scaling if the rectangles
// differ in size. All argument checks come before the test for a lost device, so bad arguments are
// reported even then, and a valid call on a lost device does nothing and succeeds.
HRESULT Device::StretchRect(IDirect3DSurface9* src, const RECT* sr, IDirect3DSurface9* dst, const RECT* dr,
                            D3DTEXTUREFILTERTYPE filter) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  auto* s = dynamic_cast<Surface*>(src);
  auto* d = dynamic_cast<Surface*>(dst);
  if (!s || !d || s == d || s->pool != D3DPOOL_DEFAULT || d->pool != D3DPOOL_DEFAULT || !s->GLTex() || !d->GLTex())
    return D3DERR_INVALIDCALL;
  if (inScene && (s->Store()->fmt->depth || d->Store()->fmt->depth)) return D3DERR_INVALIDCALL;
  RECT a, b;
  if (!RectIn(sr, s->Width(), s->Height(), &a) || !RectIn(dr, d->Width(), d->Height(), &b)) return D3DERR_INVALIDCALL;
  const bool depth = s->Store()->fmt->depth;
  if (depth != d->Store()->fmt->depth) return D3DERR_INVALIDCALL;
  if (!depth && !(d->usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  // Depth copies take whole surfaces of the same format only; even a rectangle that covers the
  // full surface is refused.
  if (depth && (sr || dr || s->Fmt() != d->Fmt())) return D3DERR_INVALIDCALL;
  if (d->Store()->samples > 0 && s->Store()->samples == 0) return D3DERR_INVALIDCALL;
  // GL cannot resolve and scale in one blit. A 1024 x 768 multisampled source copied to 512 x 384
  // is first resolved at 1024 x 768 and then scaled from that copy; with equal sizes the final
  // blit resolves directly.
  const bool resolveFirst = s->Store()->samples > 0 &&
                            (a.right - a.left != b.right - b.left || a.bottom - a.top != b.bottom - b.top);
  if (resolveFirst && depth) return D3DERR_INVALIDCALL;
  if (Lost()) return D3D_OK;
  glplat::MakeCurrent();
  GLuint fb[2];
  glCreateFramebuffers(2, fb);
  // D3DFMT_D24X8 is attached at the combined depth-stencil point as well, but the blit below
  // copies stencil only if the format really has it.
  GLenum att = depth ? (s->Store()->fmt->stencil || s->Fmt() == D3DFMT_D24X8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT)
                     : GL_COLOR_ATTACHMENT0;
  GLuint temp = 0;
  if (resolveFirst) {
    // Samples resolve at equal size only: into a plain copy of the whole source first.
    const GLsizei w = (GLsizei)s->Width(), h = (GLsizei)s->Height();
    glCreateTextures(GL_TEXTURE_2D, 1, &temp);
    glTextureStorage2D(temp, 1, s->Store()->fmt->internal, w, h);
    ResolveSamples(fb, s->GLTex(), temp, w, h);
    // ResolveSamples left the multisampled texture on fb[0]; the scaled blit has to read the
    // resolved copy instead.
    glNamedFramebufferTexture(fb[0], GL_COLOR_ATTACHMENT0, temp, 0);
  } else {
    AttachTo(fb[0], att, s);
  }
  // This also replaces the temporary texture that ResolveSamples attached to fb[1].
  AttachTo(fb[1], att, d);
  if (!depth) {
    glNamedFramebufferReadBuffer(fb[0], GL_COLOR_ATTACHMENT0);
    glNamedFramebufferDrawBuffer(fb[1], GL_COLOR_ATTACHMENT0);
  }
  glDisable(GL_SCISSOR_TEST);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // Rectangles go to GL without flipping y. Both surfaces use the same row order, so the image
  // keeps its orientation. Linear filtering is limited to colour because GL allows only nearest
  // for depth and stencil.
  glBlitNamedFramebuffer(fb[0], fb[1], a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom,
                         depth ? GLbitfield(GL_DEPTH_BUFFER_BIT | (s->Store()->fmt->stencil ? GL_STENCIL_BUFFER_BIT : 0))
                               : GLbitfield(GL_COLOR_BUFFER_BIT),
                         (!depth && filter == D3DTEXF_LINEAR) ? GL_LINEAR : GL_NEAREST);
  glDeleteFramebuffers(2, fb);
  if (temp) glDeleteTextures(1, &temp);
  TexCore* dc = d->Store();
  // A new top level makes the smaller levels out of date, so a destination with automatic mipmaps
  // has them rebuilt.
  if (dc->glLevels > 1 && (dc->usage & D3DUSAGE_AUTOGENMIPMAP)) dc->GenerateMips();
  return D3D_OK;
}

// Reads one level, face or slice into dst with tightly packed rows. dst must have room for
// LevelBytes of the surface's size; the pitch and format arguments are not used.
HRESULT Device::ReadSurface(Surface* src, uint8_t* dst, UINT, D3DFORMAT) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  TexCore* c = src->Store();
  glplat::MakeCurrent();
  // With a pixel pack buffer bound, GL would take dst as an offset into that buffer and not as a
  // memory address.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  const UINT w = src->Width(), h = src->Height();
  const GLint z = c->type == D3DRTYPE_CUBETEXTURE || c->type == D3DRTYPE_VOLUMETEXTURE ? (GLint)src->face : 0;
  glGetTextureSubImage(c->tex, (GLint)src->level, 0, 0, z, (GLsizei)w, (GLsizei)h, 1, c->fmt->glFormat, c->fmt->glType,
                       (GLsizei)LevelBytes(c->fmt, w, h, 1), dst);
  return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* rtS, IDirect3DSurface9* dstS) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  auto* s = dynamic_cast<Surface*>(rtS);
  auto* d = dynamic_cast<Surface*>(dstS);
  if (!s || !d || !s->GLTex() || d->pool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  // The pixels are copied as they are, so format and size must match exactly. Multisampled targets
  // are refused; StretchRect can resolve them into a plain one first.
  if (!(s->usage & D3DUSAGE_RENDERTARGET) || s->Fmt() != d->Fmt() || s->Width() != d->Width() ||
      s->Height() != d->Height() || s->Store()->fmt->depth || s->Store()->samples > 0)
    return D3DERR_INVALIDCALL;
  // Unlike StretchRect and ColorFill, this reports the loss, since the caller would otherwise take
  // stale memory for the target's contents.
  if (Lost()) return D3DERR_DEVICELOST;
  auto* lv = d->Store()->Level(d->face, d->level);
  return ReadSurface(s, lv->data(), 0, d->Fmt());
}

HRESULT Device::GetFrontBufferData(UINT chain, IDirect3DSurface9* dst) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (chain != 0) return D3DERR_INVALIDCALL;
  return implicitChain->GetFrontBufferData(dst);
}

HRESULT Device::UpdateSurface(IDirect3DSurface9* src, const RECT* sr, IDirect3DSurface9* dst, const POINT* dp) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  auto* s = dynamic_cast<Surface*>(src);
  auto* d = dynamic_cast<Surface*>(dst);
  if (!s || !d || s->pool != D3DPOOL_SYSTEMMEM || d->pool != D3DPOOL_DEFAULT || s->Fmt() != d->Fmt()) return D3DERR_INVALIDCALL;
  // The source address below is worked out per texel, which does not fit formats stored in blocks.
  if (s->Store()->fmt->compressed || s->Store()->fmt->depth) return D3DERR_INVALIDCALL;
  RECT a;
  if (!RectIn(sr, s->Width(), s->Height(), &a)) return D3DERR_INVALIDCALL;
  LONG x = dp ? dp->x : 0, y = dp ? dp->y : 0;
  LONG w = a.right - a.left, h = a.bottom - a.top;
  if (x < 0 || y < 0 || x + w > (LONG)d->Width() || y + h > (LONG)d->Height()) return D3DERR_INVALIDCALL;
  const FormatInfo* f = s->Store()->fmt;
  auto* lv = s->Store()->Level(s->face, s->level);
  glplat::MakeCurrent();
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // The row length is given in texels of the full source, so GL steps over the rest of each row
  // when only part of it is copied.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)s->Width());
  // Address of the rectangle's first texel. With 4-byte texels, a width of 256 and a pitch of
  // 1024, left 8 and top 2 give 2 * 1024 + 8 * 4 = 2080.
  const uint8_t* p = lv->data() + (size_t)a.top * Pitch(f, s->Width()) + (size_t)a.left * f->bytes;
  TexCore* dc = d->Store();
  // Cube faces and volume slices are addressed by a z offset, which only the 3D call takes.
  if (dc->target == GL_TEXTURE_2D)
    glTextureSubImage2D(dc->tex, (GLint)d->level, x, y, w, h, f->glFormat, f->glType, p);
  else
    glTextureSubImage3D(dc->tex, (GLint)d->level, x, y, (GLint)d->face, w, h, 1, f->glFormat, f->glType, p);
  // The row length is context-wide state; left set, it would skew later uploads that expect packed
  // rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  TexCore* s = CoreOf(src);
  TexCore* d = CoreOf(dst);
  if (!s || !d || s->pool != D3DPOOL_SYSTEMMEM || d->pool != D3DPOOL_DEFAULT || s->type != d->type ||
      s->fmt != d->fmt)
    return D3DERR_INVALIDCALL;
  // Levels are matched from the smallest end: the source may have more levels than the destination.
  if (s->levels < d->levels && !(d->usage & D3DUSAGE_AUTOGENMIPMAP)) return D3DERR_INVALIDCALL;
  // Finds the source level that equals the destination's top level. For a 256-wide source with 9
  // levels and a 64-wide destination with 7, skip becomes 2, and source levels 2 to 8 fill
  // destination levels 0 to 6.
  UINT skip = 0;
  while (skip < s->levels && s->LevelW(skip) > d->width) ++skip;
  if (skip >= s->levels || s->LevelW(skip) != d->width || s->LevelH(skip) != d->height) return D3DERR_INVALIDCALL;
  for (UINT face = 0; face < d->faces; ++face)
    for (UINT l = 0; l < d->levels && l + skip < s->levels; ++l) {
      // Levels lie face by face: with 7 levels, face 2 level 3 is entry 2 * 7 + 3 = 17. The bytes
      // pass through the destination's own storage because Upload sends from there.
      d->data[face * d->levels + l] = s->data[face * s->levels + l + skip];
      d->Upload(face, l);
      // Swapping with an empty vector gives the memory back, which clear() need not do.
      std::vector<uint8_t>().swap(d->data[face * d->levels + l]);
    }
  if (d->usage & D3DUSAGE_AUTOGENMIPMAP) d->GenerateMips();
  return D3D_OK;
}

// Fills by attaching the surface to a temporary framebuffer and clearing it, with the scissor
// rectangle limiting the clear to the requested area.
HRESULT Device::ColorFill(IDirect3DSurface9* surf, const RECT* r, D3DCOLOR color) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  auto* s = dynamic_cast<Surface*>(surf);
  if (!s || s->pool != D3DPOOL_DEFAULT || !s->GLTex() || s->Store()->fmt->depth || s->Store()->fmt->compressed)
    return D3DERR_INVALIDCALL;
  RECT a;
  if (!RectIn(r, s->Width(), s->Height(), &a)) return D3DERR_INVALIDCALL;
  if (Lost()) return D3D_OK;
  glplat::MakeCurrent();
  GLuint fb;
  glCreateFramebuffers(1, &fb);
  AttachTo(fb, GL_COLOR_ATTACHMENT0, s);
  glNamedFramebufferDrawBuffer(fb, GL_COLOR_ATTACHMENT0);
  // glClearBufferfv works on the bound draw framebuffer, so this one has to be bound and the
  // device's own bound again afterwards.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb);
  glEnable(GL_SCISSOR_TEST);
  glScissor(a.left, a.top, a.right - a.left, a.bottom - a.top);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  float c[4];
  ColorToFloats(color, c);
  glClearBufferfv(GL_COLOR, 0, c);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glDeleteFramebuffers(1, &fb);
  fboDirty = true;
  return D3D_OK;
}

// ---- render targets -------------------------------------------------------------------------------------------
HRESULT Device::SetRenderTarget(DWORD i, IDirect3DSurface9* surf) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!ValidTarget(i)) return D3DERR_INVALIDCALL;
  auto* s = surf ? dynamic_cast<Surface*>(surf) : nullptr;
  if (surf && !s) return D3DERR_INVALIDCALL;
  // Target 0 can be replaced but not removed, which is why the viewport code below may use s
  // without a test.
  if (i == 0 && !s) return D3DERR_INVALIDCALL;
  if (s && !(s->usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  // Only application-made surfaces are counted while bound. Counting implicit ones would make
  // ResetChains take the device's own binding for an outside reference. The new surface is
  // referenced before the old one is released, in case they are the same.
  if (s && !s->implicit) s->AddRef();
  if (rt[i] && !rt[i]->implicit) rt[i]->Release();
  rt[i] = s;
  fboDirty = true;
  // Setting target 0 resets the viewport and scissor to its full size, so an application has to
  // set its own after this call and not before.
  if (i == 0) {
    viewport = {0, 0, s->Width(), s->Height(), 0.f, 1.f};
    scissor = {0, 0, (LONG)s->Width(), (LONG)s->Height()};
  }
  return D3D_OK;
}
HRESULT Device::GetRenderTarget(DWORD i, IDirect3DSurface9** out) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!out || !ValidTarget(i)) return D3DERR_INVALIDCALL;
  *out = rt[i];
  // For an empty slot the caller's pointer has already been set to null when the error is
  // returned.
  if (!rt[i]) return D3DERR_NOTFOUND;
  rt[i]->AddRef();
  return D3D_OK;
}
HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* surf) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  auto* s = surf ? dynamic_cast<Surface*>(surf) : nullptr;
  if (surf && (!s || !s->Store()->fmt->depth)) return D3DERR_INVALIDCALL;
  if (s && !s->implicit) s->AddRef();
  if (ds && !ds->implicit) ds->Release();
  ds = s;
  fboDirty = true;
  return D3D_OK;
}
HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** out) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!out) return D3DERR_INVALIDCALL;
  *out = ds;
  if (!ds) return D3DERR_NOTFOUND;
  ds->AddRef();
  return D3D_OK;
}

void Device::BindTargets() {
  // The framebuffer is bound on each call, as other code may have changed the binding; the
  // attachments are redone only when a target or the depth surface has changed.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  if (!fboDirty) return;
  fboDirty = false;
  GLenum bufs[4];
  for (int i = 0; i < 4; ++i) {
    if (rt[i]) {
      AttachTo(fbo, GL_COLOR_ATTACHMENT0 + i, rt[i]);
      bufs[i] = GL_COLOR_ATTACHMENT0 + i;
    } else {
      glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0 + i, 0, 0);
      bufs[i] = GL_NONE;
    }
  }
  // Shader output i goes to entry i of this list, so empty slots keep their place. With targets 0
  // and 2 set, it is attachment 0, none, attachment 2, none.
  glNamedFramebufferDrawBuffers(fbo, 4, bufs);
  // Both depth points are emptied first. Otherwise, going from a combined format to a depth-only
  // one would leave the old surface attached for stencil.
  glNamedFramebufferTexture(fbo, GL_DEPTH_ATTACHMENT, 0, 0);
  glNamedFramebufferTexture(fbo, GL_STENCIL_ATTACHMENT, 0, 0);
  // A depth surface whose sampling differs from the colour targets cannot share a GL framebuffer;
  // drawing then goes on without depth, as lenient drivers of the platform do.
  if (ds && (!rt[0] || ds->Store()->samples == rt[0]->Store()->samples)) {
    const bool st = ds->Store()->fmt->internal == GL_DEPTH24_STENCIL8;
    AttachTo(fbo, st ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, ds);
  }
}

HRESULT Device::BeginScene() {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (inScene) return D3DERR_INVALIDCALL;
  inScene = true;
  // Scenes do not nest: a second BeginScene without an EndScene is refused above.
  ForgetSentGLState();  // draw state tracking (draw.cpp) starts afresh each scene
  return D3D_OK;
}
HRESULT Device::EndScene() {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!inScene) return D3DERR_INVALIDCALL;
  inScene = false;
  ForgetSentGLState();
  return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  // Asking to clear depth or stencil that is not there fails the whole call, so the colour target
  // is not cleared either.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !ds) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_STENCIL) && ds && !ds->Store()->fmt->stencil) return D3DERR_INVALIDCALL;
  if (count && !rects) return D3DERR_INVALIDCALL;
  if (Lost()) return D3D_OK;
  glplat::MakeCurrent();
  BindTargets();
  // glClear obeys the colour, depth and stencil write masks, so they are all opened first. The
  // application's write-mask render states therefore do not restrict a Clear.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  for (int i = 0; i < 4; ++i) glColorMaski((GLuint)i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  float c[4];
  ColorToFloats(color, c);
  glClearColor(c[0], c[1], c[2], c[3]);
  // GL depth runs from 0 to 1, so values outside are brought to the nearer end: -0.5 becomes 0 and
  // 2 becomes 1.
  glClearDepth(z < 0 ? 0 : z > 1 ? 1 : z);
  glClearStencil((GLint)stencil);
  GLbitfield bits = 0;
  if (flags & D3DCLEAR_TARGET) bits |= GL_COLOR_BUFFER_BIT;
  if (flags & D3DCLEAR_ZBUFFER) bits |= GL_DEPTH_BUFFER_BIT;
  if (flags & D3DCLEAR_STENCIL) bits |= GL_STENCIL_BUFFER_BIT;
  // The cleared area: the viewport, narrowed by the scissor rectangle when that test is on.
  LONG l = (LONG)viewport.X, t = (LONG)viewport.Y, r = l + (LONG)viewport.Width, b = t + (LONG)viewport.Height;
  if (rs[D3DRS_SCISSORTESTENABLE]) {
    l = std::max(l, scissor.left), t = std::max(t, scissor.top);
    r = std::min(r, scissor.right), b = std::min(b, scissor.bottom);
  }
  // glClear ignores the GL viewport, so the scissor test is what confines the clear, even when the
  // application's own scissor state is off.
  glEnable(GL_SCISSOR_TEST);
  // Cuts each rectangle to the allowed area. With a 640 x 480 viewport, the scissor at {100, 100,
  // 300, 200} and a rectangle {200, 150, 400, 400}, what remains is {200, 150, 300, 200}, passed
  // to GL as 200, 150 with size 100 x 50.
  auto clearRect = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
    x1 = std::max(x1, l), y1 = std::max(y1, t), x2 = std::min(x2, r), y2 = std::min(y2, b);
    // Skips rectangles with nothing left; a negative width or height would be a GL error.
    if (x2 <= x1 || y2 <= y1) return;
    glScissor(x1, y1, x2 - x1, y2 - y1);
    glClear(bits);
  };
  if (count == 0) clearRect(l, t, r, b);
  for (DWORD i = 0; i < count; ++i) clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  return D3D_OK;
}

// ---- state setters --------------------------------------------------------------------------------------
static D3DMATRIX Mul(const D3DMATRIX& a, const D3DMATRIX& b) {
  // Returns the product a * b. With the row vectors of Direct3D, a acts on a vertex first and b
  // second.
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}
// Maps a transform state to the matrix that stores it, or null if there is none. The values 256 to
// 259 are the four world matrices, so 258 is world[2].
static D3DMATRIX* Slot(Device* d, D3DTRANSFORMSTATETYPE s) {
  if (s == D3DTS_VIEW) return &d->view;
  if (s == D3DTS_PROJECTION) return &d->proj;
  if (s >= D3DTS_TEXTURE0 && s <= D3DTS_TEXTURE7) return &d->texm[s - D3DTS_TEXTURE0];
  if ((DWORD)s >= 256 && (DWORD)s < 260) return &d->world[(DWORD)s - 256];
  return nullptr;
}
HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  D3DMATRIX* slot = Slot(this, s);
  if (!m) return D3DERR_INVALIDCALL;
  if (slot) *slot = *m;
  else if ((DWORD)s < 512 && (DWORD)s >= 260) return D3D_OK;  // indexed-blending matrices: indexed vertex blending is not done
  else return D3DERR_INVALIDCALL;
  return D3D_OK;
}
HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  D3DMATRIX* slot = Slot(this, s);
  // World matrices from 260 up are accepted by SetTransform but not stored, so asking for one here
  // fails.
  if (!m || !slot) return D3DERR_INVALIDCALL;
  *m = *slot;
  return D3D_OK;
}
HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  D3DMATRIX* slot = Slot(this, s);
  // The new matrix goes on the left, so it acts before the one already stored. Mul builds its
  // result in a local, so reading and writing the same slot is fine.
  if (!m || !slot) return D3DERR_INVALIDCALL;
  *slot = Mul(*m, *slot);
  return D3D_OK;
}
HRESULT Device::SetViewport(const D3DVIEWPORT9* v) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!v || !rt[0]) return D3DERR_INVALIDCALL;
  // The viewport must have an area and lie within target 0: on a 640-wide target, X 100 with width
  // 600 is refused.
  if (v->X + v->Width > rt[0]->Width() || v->Y + v->Height > rt[0]->Height() || !v->Width || !v->Height)
    return D3DERR_INVALIDCALL;
  viewport = *v;
  return D3D_OK;
}
HRESULT Device::GetViewport(D3DVIEWPORT9* v) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!v) return D3DERR_INVALIDCALL;
  *v = viewport;
  return D3D_OK;
}
HRESULT Device::SetMaterial(const D3DMATERIAL9* m) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!m) return D3DERR_INVALIDCALL;
  material = *m;
  return D3D_OK;
}
HRESULT Device::GetMaterial(D3DMATERIAL9* m) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!m) return D3DERR_INVALIDCALL;
  *m = material;
  return D3D_OK;
}
HRESULT Device::SetLight(DWORD i, const D3DLIGHT9* l) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!l || l->Type < D3DLIGHT_POINT || l->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  // Indexing creates the slot if needed, so light numbers may be sparse. Setting an existing light
  // again leaves its enabled flag as it was.
  lights[i].light = *l;
  return D3D_OK;
}
HRESULT Device::GetLight(DWORD i, D3DLIGHT9* l) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  auto it = lights.find(i);
  if (!l || it == lights.end()) return D3DERR_INVALIDCALL;
  *l = it->second.light;
  return D3D_OK;
}
HRESULT Device::LightEnable(DWORD i, BOOL on) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  auto it = lights.find(i);
  if (it == lights.end()) {
    // A light never set is the platform's default: white, directional, pointing along +z.
    LightSlot s;
    s.light.Type = D3DLIGHT_DIRECTIONAL;
    s.light.Diffuse = {1, 1, 1, 0};
    s.light.Direction = {0, 0, 1};
    // The default light is stored, even when the call switches it off, so GetLight and
    // GetLightEnable find it from then on.
    it = lights.emplace(i, s).first;
  }
  it->second.enabled = on != 0;
  return D3D_OK;
}
HRESULT Device::GetLightEnable(DWORD i, BOOL* on) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  auto it = lights.find(i);
  // An enabled light is reported as 128 and not as TRUE, so callers must test for nonzero.
  if (!on || it == lights.end()) return D3DERR_INVALIDCALL;
  *on = it->second.enabled ? 128 : 0;
  return D3D_OK;
}
HRESULT Device::SetClipPlane(DWORD i, const float* p) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!p || !ValidClipPlane(i)) return D3DERR_INVALIDCALL;
  // 16 bytes are the four float coefficients of the plane.
  memcpy(clip[i], p, 16);
  return D3D_OK;
}
HRESULT Device::GetClipPlane(DWORD i, float* p) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!p || !ValidClipPlane(i)) return D3DERR_INVALIDCALL;
  memcpy(p, clip[i], 16);
  return D3D_OK;
}
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE s, DWORD v) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!ValidRenderState(s)) return D3DERR_INVALIDCALL;
  // Only the index is checked. The value is stored as given and read back unchanged by
  // GetRenderState.
  rs[s] = v;
  return D3D_OK;
}
HRESULT Device::GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!v || !ValidRenderState(s)) return D3DERR_INVALIDCALL;
  *v = rs[s];
  return D3D_OK;
}
HRESULT Device::SetClipStatus(const D3DCLIPSTATUS9* c) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!c) return D3DERR_INVALIDCALL;
  clipStatus = *c;
  return D3D_OK;
}
HRESULT Device::GetClipStatus(D3DCLIPSTATUS9* c) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!c) return D3DERR_INVALIDCALL;
  *c = clipStatus;
  return D3D_OK;
}
HRESULT Device::GetTexture(DWORD s, IDirect3DBaseTexture9** t) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!t || !ValidSampler(s)) return D3DERR_INVALIDCALL;
  *t = textures[s];
  if (*t) (*t)->AddRef();
  return D3D_OK;
}
HRESULT Device::SetTexture(DWORD s, IDirect3DBaseTexture9* t) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!ValidSampler(s)) return IgnoredSampler(s) ? D3D_OK : D3DERR_INVALIDCALL;
  if (t) {
    TexCore* c = CoreOf(t);
    // System-memory and scratch textures cannot be sampled from. They are refused before Set, so
    // the earlier binding stays in place.
    if (!c || c->pool == D3DPOOL_SYSTEMMEM || c->pool == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  }
  Set(textures[s], t);
  return D3D_OK;
}
HRESULT Device::GetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD* v) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!v || !ValidStage(s) || !ValidStageState(t)) return D3DERR_INVALIDCALL;
  *v = tss[s][t];
  return D3D_OK;
}
HRESULT Device::SetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD v) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!ValidStage(s) || !ValidStageState(t)) return D3DERR_INVALIDCALL;
  tss[s][t] = v;
  return D3D_OK;
}
HRESULT Device::GetSamplerState(DWORD s, D3DSAMPLERSTATETYPE t, DWORD* v) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!v || !ValidSampler(s) || !ValidSamplerState(t)) return D3DERR_INVALIDCALL;
  *v = ss[s][t];
  return D3D_OK;
}
HRESULT Device::SetSamplerState(DWORD s, D3DSAMPLERSTATETYPE t, DWORD v) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!ValidSampler(s)) return IgnoredSampler(s) ? D3D_OK : D3DERR_INVALIDCALL;
  // The state type is checked only for real samplers; calls for the ignored ones have already
  // succeeded above.
  if (!ValidSamplerState(t)) return D3DERR_INVALIDCALL;
  ss[s][t] = v;
  return D3D_OK;
}
HRESULT Device::SetScissorRect(const RECT* r) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!r) return D3DERR_INVALIDCALL;
  // The rectangle is not compared with the target. Clear intersects it with the viewport when the
  // scissor test is on.
  scissor = *r;
  return D3D_OK;
}
HRESULT Device::GetScissorRect(RECT* r) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!r) return D3DERR_INVALIDCALL;
  *r = scissor;
  return D3D_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* e, IDirect3DVertexDeclaration9** out) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!e || !out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  auto* d = new VertexDecl;
  d->device = this;
  // Reads elements up to the end marker, whose stream number is 0xFF. If none of the first
  // MAXD3DDECLLENGTH entries is the marker, the loop runs out and the declaration is refused.
  for (UINT i = 0; i < MAXD3DDECLLENGTH; ++i) {
    // The marker has to be recognised before the checks below, as its type is D3DDECLTYPE_UNUSED,
    // which they reject.
    if (e[i].Stream == 0xFF) {
      *out = d;
      return D3D_OK;
    }
    if (e[i].Type >= D3DDECLTYPE_UNUSED || !ValidStream(e[i].Stream) || e[i].Usage > D3DDECLUSAGE_SAMPLE) break;
    d->elements.push_back(e[i]);
  }
  // Both a bad element and a missing end marker arrive here, and the unfinished declaration is
  // freed through its initial reference.
  d->Release();
  return D3DERR_INVALIDCALL;
}
HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* p) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  auto* d = p ? dynamic_cast<VertexDecl*>(p) : nullptr;
  if (p && !d) return D3DERR_INVALIDCALL;
  Set(decl, d);
  // Keeps GetFVF in step with the declaration: one built by SetFVF brings its code back, and a
  // null declaration gives 0.
  fvf = d ? d->fvf : 0;
  return D3D_OK;
}
HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** out) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!out) return D3DERR_INVALIDCALL;
  *out = decl;
  if (decl) decl->AddRef();
  return D3D_OK;
}
HRESULT Device::SetFVF(DWORD f) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  // The same FVF again (every draw of the quad helpers) reuses its declaration without building
  // the element list.
  if (!fvfDecl || fvfDecl->fvf != f) {
    std::vector<D3DVERTEXELEMENT9> e;
    // Nothing has been changed yet, so an FVF that cannot be translated leaves the current
    // declaration and code in force.
    if (!ElementsFromFVF(f, &e)) return D3DERR_INVALIDCALL;
    auto* d = new VertexDecl;
    d->device = this;
    d->elements = e;
    d->fvf = f;
    // Set adds the cache's reference and the Release after it drops the one from creation, leaving
    // fvfDecl as sole owner until decl takes its own reference below.
    Set(fvfDecl, d);
    d->Release();
  }
  fvf = f;
  Set(decl, fvfDecl);
  return D3D_OK;
}
HRESULT Device::GetFVF(DWORD* f) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!f) return D3DERR_INVALIDCALL;
  *f = fvf;
  return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* s) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  // The cast rejects shader objects that are not this library's own class. A null shader is
  // allowed and unbinds the current one.
  if (s && !dynamic_cast<VertexShader*>(s)) return D3DERR_INVALIDCALL;
  Set(vs, s);
  return D3D_OK;
}
HRESULT Device::GetVertexShader(IDirect3DVertexShader9** s) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!s) return D3DERR_INVALIDCALL;
  *s = vs;
  if (vs) vs->AddRef();
  return D3D_OK;
}
HRESULT Device::SetPixelShader(IDirect3DPixelShader9* s) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (s && !dynamic_cast<PixelShader*>(s)) return D3DERR_INVALIDCALL;
  Set(ps, s);
  return D3D_OK;
}
HRESULT Device::GetPixelShader(IDirect3DPixelShader9** s) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!s) return D3DERR_INVALIDCALL;
  *s = ps;
  if (ps) ps->AddRef();
  return D3D_OK;
}

template <class T>
static HRESULT SetConst(std::vector<T>& v, UINT r, const T* p, UINT n, UINT width, UINT limit) {
  // r is the first register, n the number of registers, and width the values in each: 4 for float
  // and integer registers, 1 for booleans. A range that runs past limit is refused whole, with
  // nothing written.
  if (!p || r + n > limit) return D3DERR_INVALIDCALL;
  // The storage grows only as far as registers are used, and new values start at zero. Writing
  // registers 10 and 11 of width 4 needs (10 + 2) * 4 = 48 values and copies 8 of them to position
  // 40.
  if (v.size() < (size_t)(r + n) * width) v.resize((size_t)(r + n) * width, T());
  memcpy(v.data() + (size_t)r * width, p, sizeof(T) * n * width);
  return D3D_OK;
}
template <class T>
static HRESULT GetConst(std::vector<T>& v, UINT r, T* p, UINT n, UINT width, UINT limit) {
  if (!p || r + n > limit) return D3DERR_INVALIDCALL;
  // Reading grows the storage too, so registers never written read as zero and the copy stays
  // within the vector.
  if (v.size() < (size_t)(r + n) * width) v.resize((size_t)(r + n) * width, T());
  memcpy(p, v.data() + (size_t)r * width, sizeof(T) * n * width);
  return D3D_OK;
}
// Vertex shaders have 256 float registers here and pixel shaders 224; integer and boolean
// registers number 16 for both.
HRESULT Device::SetVertexShaderConstantF(UINT r, const float* p, UINT n) { return RefusesCalls() ? D3DERR_INVALIDCALL : SetConst(vsConstF, r, p, n, 4, 256); }
HRESULT Device::GetVertexShaderConstantF(UINT r, float* p, UINT n) { return RefusesCalls() ? D3DERR_INVALIDCALL : GetConst(vsConstF, r, p, n, 4, 256); }
HRESULT Device::SetVertexShaderConstantI(UINT r, const int* p, UINT n) { return RefusesCalls() ? D3DERR_INVALIDCALL : SetConst(vsConstI, r, p, n, 4, 16); }
HRESULT Device::GetVertexShaderConstantI(UINT r, int* p, UINT n) { return RefusesCalls() ? D3DERR_INVALIDCALL : GetConst(vsConstI, r, p, n, 4, 16); }
HRESULT Device::SetVertexShaderConstantB(UINT r, const BOOL* p, UINT n) { return RefusesCalls() ? D3DERR_INVALIDCALL : SetConst(vsConstB, r, p, n, 1, 16); }
HRESULT Device::GetVertexShaderConstantB(UINT r, BOOL* p, UINT n) { return RefusesCalls() ? D3DERR_INVALIDCALL : GetConst(vsConstB, r, p, n, 1, 16); }
HRESULT Device::SetPixelShaderConstantF(UINT r, const float* p, UINT n) { return RefusesCalls() ? D3DERR_INVALIDCALL : SetConst(psConstF, r, p, n, 4, 224); }
HRESULT Device::GetPixelShaderConstantF(UINT r, float* p, UINT n) { return RefusesCalls() ? D3DERR_INVALIDCALL : GetConst(psConstF, r, p, n, 4, 224); }
HRESULT Device::SetPixelShaderConstantI(UINT r, const int* p, UINT n) { return RefusesCalls() ? D3DERR_INVALIDCALL : SetConst(psConstI, r, p, n, 4, 16); }
HRESULT Device::GetPixelShaderConstantI(UINT r, int* p, UINT n) { return RefusesCalls() ? D3DERR_INVALIDCALL : GetConst(psConstI, r, p, n, 4, 16); }
HRESULT Device::SetPixelShaderConstantB(UINT r, const BOOL* p, UINT n) { return RefusesCalls() ? D3DERR_INVALIDCALL : SetConst(psConstB, r, p, n, 1, 16); }
HRESULT Device::GetPixelShaderConstantB(UINT r, BOOL* p, UINT n) { return RefusesCalls() ? D3DERR_INVALIDCALL : GetConst(psConstB, r, p, n, 1, 16); }

HRESULT Device::SetStreamSource(UINT n, IDirect3DVertexBuffer9* p, UINT off, UINT stride) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!ValidStream(n)) return D3DERR_INVALIDCALL;
  auto* b = p ? dynamic_cast<VertexBuffer*>(p) : nullptr;
  if (p && !b) return D3DERR_INVALIDCALL;
  // A null buffer unbinds the stream, but the offset and stride are stored all the same. Neither
  // is compared with the buffer's length here.
  Set(streams[n].vb, b);
  streams[n].offset = off;
  streams[n].stride = stride;
  return D3D_OK;
}
HRESULT Device::GetStreamSource(UINT n, IDirect3DVertexBuffer9** p, UINT* off, UINT* stride) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!ValidStream(n) || !p || !off || !stride) return D3DERR_INVALIDCALL;
  *p = streams[n].vb;
  if (*p) (*p)->AddRef();
  *off = streams[n].offset;
  *stride = streams[n].stride;
  return D3D_OK;
}
HRESULT Device::SetIndices(IDirect3DIndexBuffer9* p) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  auto* b = p ? dynamic_cast<IndexBuffer*>(p) : nullptr;
  if (p && !b) return D3DERR_INVALIDCALL;
  Set(indices, b);
  return D3D_OK;
}
HRESULT Device::GetIndices(IDirect3DIndexBuffer9** p) {
  if (RefusesCalls()) return D3DERR_INVALIDCALL;
  if (!p) return D3DERR_INVALIDCALL;
  *p = indices;
  if (indices) indices->AddRef();
  return D3D_OK;
}

}  // namespace d3d

namespace d3dtest {
void SetStrict(StrictRule rule, bool on) {
  if (rule >= 0 && rule < kStrictRuleCount) d3d::Test().strict[rule] = on;
  // This rule is the one that lives in texture contents and not in a test at call time, so
  // changing it means rewriting the texels of every live device. That needs a GL context, and
  // nothing is rewritten if none can be made current.
  if (rule == kStrictUnboundSampler && !d3d::LiveDevices().empty() && glplat::MakeCurrent())
    for (d3d::Device* d : d3d::LiveDevices()) d3d::FillUnboundTexels(d);
}
// A rule number outside the table counts as off.
bool Strict(StrictRule rule) { return rule >= 0 && rule < kStrictRuleCount && d3d::Test().strict[rule]; }
void SetPitchPadding(UINT bytes) { d3d::Test().pitchPadding = bytes; }
UINT PitchPadding() { return d3d::Test().pitchPadding; }
}  // namespace d3dtest
