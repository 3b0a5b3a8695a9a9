/*
 * Keeps the state every render device shares: transforms, fonts, a textured quad and the stacks of
 * queued draws. Setting the projection, view or world matrix clears the validity bits of the
 * matrices derived from it, and each getter recomputes its matrix on the next request. Queued
 * draws become nodes in the current stack, sorted into three lists by material flags and key; a
 * flush walks those lists but does not empty them, so a stack must be cleared before it is filled
 * for the next pass. The functions at the end choose the current device and install the hooks
 * through which other code packs colours and releases it.
 */
#include "render/vkRDevBase.h"

#include <cstring>

#include "core/vkIFace.h"
#include "material/vkShader.h"
#include "model/vkMesh.h"
#include "render/vkFontBase.h"

// The object has the same name as its class and hides it, so the type can only be named with the
// class keyword from here on.
class vkRDevice vkRDevice;

// Colour 0xFFFFFFFF at every corner and every coordinate set spanning the unit rectangle.
defQuadVertex vkRDevBase::quad[4] = {
    {0, 0, 0, 0xFFFFFFFFu, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    {0, 0, 0, 0xFFFFFFFFu, {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}},
    {0, 0, 0, 0xFFFFFFFFu, {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}},
    {0, 0, 0, 0xFFFFFFFFu, {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}},
};

namespace {

// Guards texture stages and also the quad's coordinate sets, since both run from 0 to 7.
bool ValidStage(int stage) { return stage >= 0 && stage < 8; }

// The derived matrix of a validity bit: the cached value when its bit is set, else computed,
// stored and marked valid.
template <class Compute>
VKMATRIX& Derived(vkRDevBase& d, uint32_t bit, VKMATRIX& out, Compute compute) {
  // DerivedSlot returns -1 for anything but a single known bit and that is not checked here, so
  // callers must pass exactly one VKMAT_ constant.
  VKMATRIX& slot = d.derived[vkRDevBase::DerivedSlot(bit)];
  if (!(d.cacheFlags & bit)) {
    // The result is built in a local and stored only when complete. The compute function may call
    // other getters, which fill their own slots and set their own bits on the way.
    VKMATRIX value;
    compute(value);
    slot = value;
    d.cacheFlags |= bit;
  }
  out = slot;
  return out;
}

// The fixed-function material of queued draws without a material.
const float kQueuedAmbient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
const float kQueuedDiffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kQueuedSpecular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kQueuedEmissive[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float kQueuedPower = 40.0f;

}  // namespace

// ---- draw stacks ---------------------------------------------------------------------------------

defDrawStack::defDrawStack() : nodes(kNodeCapacity), sorted(kSortedCapacity) {}

// Both pools take the source's capacities before the assignment, so the copied nodes fit without a
// further Reserve.
defDrawStack::defDrawStack(const defDrawStack& o) : nodes(o.nodes.capacity), sorted(o.sorted.capacity) {
  *this = o;
}

defDrawStack& defDrawStack::operator=(const defDrawStack& o) {
  if (this == &o) return *this;
  Clear();
  // If the storage cannot be had, the stack stays empty, because Clear has already run.
  if (nodes.capacity < o.nodes.count && !nodes.Reserve(o.nodes.capacity)) return *this;
  for (int i = 0; i < o.nodes.count; ++i) nodes.Add(o.nodes.items[i]);
  // List entries point into the source's node array, so each one is moved to the same position in
  // this array: a pointer to o.nodes.items + 3 becomes nodes.items + 3. The nodes must all be
  // copied before this is used, as growing the array would change its base.
  auto map = [&](defRenderNode* p) { return nodes.items + (p - o.nodes.items); };
  for (int i = 0; i < o.unsorted.count; ++i) unsorted.Add(map(o.unsorted.items[i]));
  for (int i = 0; i < o.unsorted2.count; ++i) unsorted2.Add(map(o.unsorted2.items[i]));
  // Walking in order and adding again keeps equal keys in their order.
  for (auto* n = o.sorted.head; n; n = n->next) sorted.AddSorted(map(n->value), n->key);
  return *this;
}

void defDrawStack::Clear() {
  // Only the counts go back to zero and the node array is reused, so node pointers obtained
  // earlier must not be used after this.
  nodes.count = 0;
  unsorted.count = 0;
  unsorted2.count = 0;
  sorted.Clear();
}

defRenderNode* defDrawStack::AddNode(vkShader* material, vkMesh* mesh) {
  if (nodes.count == nodes.capacity) {
    // The storage is about to move: remember every list entry as a position and point the lists
    // into the new storage afterwards.
    vk::List<int> at(unsorted.count + unsorted2.count + sorted.count);
    // Positions are saved in the order unsorted, unsorted2, sorted, and the loops below must read
    // them back in that same order. An entry pointing to nodes.items + 5 is saved as 5.
    for (int i = 0; i < unsorted.count; ++i) at.Add((int)(unsorted.items[i] - nodes.items));
    for (int i = 0; i < unsorted2.count; ++i) at.Add((int)(unsorted2.items[i] - nodes.items));
    for (auto* n = sorted.head; n; n = n->next) at.Add((int)(n->value - nodes.items));
    // A short position list means an Add failed. Giving up here is harmless because no node has
    // moved yet.
    if (at.count != unsorted.count + unsorted2.count + sorted.count) return nullptr;
    defRenderNode blank{};
    // Adding a blank node forces the array to grow. The count is then taken back, so the real node
    // below lands in the room just gained.
    if (nodes.Add(blank) < 0) return nullptr;
    nodes.count--;
    int k = 0;
    for (int i = 0; i < unsorted.count; ++i) unsorted.items[i] = nodes.items + at.items[k++];
    for (int i = 0; i < unsorted2.count; ++i) unsorted2.items[i] = nodes.items + at.items[k++];
    for (auto* n = sorted.head; n; n = n->next) n->value = nodes.items + at.items[k++];
  }
  defRenderNode node{};
  node.material = material;
  node.mesh = mesh;
  // The returned pointer holds only until the array next grows: the lists are corrected then, but
  // a pointer kept by a caller is not.
  int i = nodes.Add(node);
  return i < 0 ? nullptr : &nodes.items[i];
}

// ---- the device ----------------------------------------------------------------------------------

vkRDevBase::vkRDevBase() {
  vk::Identity(projection);
  vk::Identity(world);
  vk::Identity(view);
  for (VKMATRIX& t : textureMatrix) vk::Identity(t);
  for (VKMATRIX& d : derived) vk::Identity(d);
  // With no validity bit set, the identity matrices in the derived slots are never handed out; the
  // first request for each one computes it.
  cacheFlags = 0;
  SetDrawStackCount(2);
}

vkRDevBase::~vkRDevBase() {
  // The qualified call runs just this class's Release, since the derived part of the object is
  // already destroyed at this point.
  vkRDevBase::Release();
  if (vkRDevice.device == this) vkSetCurrentDevice(nullptr);
}

// Runs twice when ReleaseCurrentDevice takes the device down, once directly and once from the
// destructor, so it has to tolerate a second call.
void vkRDevBase::Release() { ReleaseFonts(); }

uint32_t vkRDevBase::ToNativeColor(uint32_t argb) { return argb; }

uint32_t vkRDevBase::MakeColor(int r, int g, int b, int a) {
  // Each component keeps only its low eight bits, so 256 becomes 0 and -1 becomes 255 rather than
  // being clamped. (255, 128, 0, 255) gives 0xFFFF8000.
  return ((uint32_t)(a & 0xFF) << 24) | ((uint32_t)(r & 0xFF) << 16) | ((uint32_t)(g & 0xFF) << 8) |
         (uint32_t)(b & 0xFF);
}

// ---- fonts ----

int vkRDevBase::AddFont(vkFontBase* font) {
  if (!font) return -1;
  for (int i = 0; i < fonts.count; ++i)
    if (fonts.items[i] == font) return i;  // already ours: adding twice must not delete twice
  int i = fonts.Add(font);
  // The device owns the font from the moment of the call, so one that cannot be stored is deleted
  // here and the caller must not touch it after -1.
  if (i < 0) {
    delete font;
    return -1;
  }
  font->device = this;
  return i;
}

vkFontBase* vkRDevBase::GetFont(int index) {
  if (index < 0 || index >= fonts.count) return nullptr;
  return fonts.items[index];
}

void vkRDevBase::ReleaseFonts() { fonts.DeleteAll(); }

void vkRDevBase::PrintText(int font, float x, float y, const char* text) {
  vkFontBase* f = GetFont(font);
  if (!f || !text) return;
  f->Print(x, y, text, (int)strlen(text));
}

// ---- transforms ----

void vkRDevBase::StoreProjection(const VKMATRIX& m) {
  projection = m;
  // The matrix and its validity bits must change together; a write to projection that skipped this
  // would leave getters returning results of the old one. The view and world versions below follow
  // the same rule.
  cacheFlags &= ~VKMAT_PROJECTION_MASK;
}

void vkRDevBase::StoreView(const VKMATRIX& m) {
  view = m;
  cacheFlags &= ~VKMAT_VIEW_MASK;
}

void vkRDevBase::StoreWorld(const VKMATRIX& m) {
  world = m;
  cacheFlags &= ~VKMAT_WORLD_MASK;
}

VKMATRIX& vkRDevBase::PerspectiveMatrix(VKMATRIX& out, float fovDegrees, float aspect, float zn, float zf) {
  // Converts degrees to radians: 90 × 0.017453292 is about 1.5708.
  return vk::Perspective(out, fovDegrees * 0.017453292f, aspect, zn, zf);
}

VKMATRIX& vkRDevBase::OrthoMatrix(VKMATRIX& out, float right, float bottom, float zn, float zf) {
  // A zero extent is replaced by 1 to avoid dividing by zero.
  auto extent = [](float e) { return e != 0.0f ? e : 1.0f; };
  // The height is negated so that y grows downwards from the top. With right 800 and bottom 600, x
  // runs from 0 to 800 onto -1 to 1, while y = 0 gives 1 and y = 600 gives 2 × 600 / -600 + 1 =
  // -1. Depth maps zn to 0 and zf to 1.
  float w = extent(right), h = extent(-bottom), d = extent(zf - zn);
  for (float& e : out.m) e = 0.0f;
  out.m[0] = 2.0f / w;
  out.m[5] = 2.0f / h;
  out.m[10] = 1.0f / d;
  out.m[12] = -1.0f;
  out.m[13] = 1.0f;
  out.m[14] = (0.0f - zn) / d;  // +0, not -0, for zn = 0
  out.m[15] = 1.0f;
  return out;
}

void vkRDevBase::SetProjection(const VKMATRIX& m) { StoreProjection(m); }

void vkRDevBase::SetPerspective(float fovDegrees, float aspect, float zn, float zf) {
  VKMATRIX p;
  SetProjection(PerspectiveMatrix(p, fovDegrees, aspect, zn, zf));
}

void vkRDevBase::SetScreenProjection(const VKMATRIX& m) {
  SetProjection(m);
  // World and view go back to identity so that vertex coordinates reach the screen projection
  // unchanged.
  ResetWorld();
  ResetView();
  ResetTextureMatrix(0);
}

void vkRDevBase::SetOrtho(float right, float bottom, float zn, float zf) {
  VKMATRIX p;
  SetProjection(OrthoMatrix(p, right, bottom, zn, zf));
  ResetWorld();
  ResetView();
  ResetTextureMatrix(0);
}

void vkRDevBase::ResetView() { SetView(vk::Identity()); }
void vkRDevBase::SetView(const VKMATRIX& m) { StoreView(m); }
// Vectors are rows here, so the left factor acts first: m is applied before the view already set.
// MulWorld and MulTextureMatrix follow the same order.
void vkRDevBase::MulView(const VKMATRIX& m) { SetView(m * view); }
void vkRDevBase::ResetWorld() { SetWorld(vk::Identity()); }
void vkRDevBase::SetWorld(const VKMATRIX& m) { StoreWorld(m); }
void vkRDevBase::MulWorld(const VKMATRIX& m) { SetWorld(m * world); }

void vkRDevBase::ResetTextureMatrix(int stage) {
  if (ValidStage(stage)) vk::Identity(textureMatrix[stage]);
}

void vkRDevBase::SetTextureMatrix(const VKMATRIX& m, int stage) {
  if (ValidStage(stage)) textureMatrix[stage] = m;
}

void vkRDevBase::MulTextureMatrix(const VKMATRIX& m, int stage) {
  // The stage is checked here as well because textureMatrix[stage] is read before SetTextureMatrix
  // can reject it.
  if (ValidStage(stage)) SetTextureMatrix(m * textureMatrix[stage], stage);
}

// The Cached setters go straight to the Store functions and bypass SetView, SetWorld and
// SetProjection, so only the stored matrix and the validity bits change.
void vkRDevBase::ResetViewCached() { StoreView(vk::Identity()); }
void vkRDevBase::SetViewCached(const VKMATRIX& m) { StoreView(m); }
void vkRDevBase::MulViewCached(const VKMATRIX& m) { StoreView(m * view); }
void vkRDevBase::ResetWorldCached() { StoreWorld(vk::Identity()); }
void vkRDevBase::SetWorldCached(const VKMATRIX& m) { StoreWorld(m); }
void vkRDevBase::MulWorldCached(const VKMATRIX& m) { StoreWorld(m * world); }
void vkRDevBase::SetProjectionCached(const VKMATRIX& m) { StoreProjection(m); }

void vkRDevBase::SetPerspectiveCached(float fovDegrees, float aspect, float zn, float zf) {
  VKMATRIX p;
  StoreProjection(PerspectiveMatrix(p, fovDegrees, aspect, zn, zf));
}

// ---- transform queries ----

int vkRDevBase::DerivedSlot(uint32_t bit) {
  // VKMAT_WV lies outside the run of the other bits and takes slot 0. The rest follow in order,
  // from 0x10 in slot 1 to 0x40000 in slot 15.
  if (bit == VKMAT_WV) return 0;
  // The other fifteen bits are 0x10 .. 0x40000, one each.
  for (int b = 4; b <= 18; ++b)
    if (bit == (1u << b)) return b - 3;
  return -1;
}

VKMATRIX& vkRDevBase::GetProjection(VKMATRIX& out) { return out = projection; }
VKMATRIX& vkRDevBase::GetWorld(VKMATRIX& out) { return out = world; }
VKMATRIX& vkRDevBase::GetView(VKMATRIX& out) { return out = view; }

VKMATRIX& vkRDevBase::GetTextureMatrix(VKMATRIX& out, int stage) {
  // An invalid stage yields identity, so the caller still gets a usable matrix.
  if (!ValidStage(stage)) return vk::Identity(out);
  return out = textureMatrix[stage];
}

VKMATRIX& vkRDevBase::GetViewInverse(VKMATRIX& out) {
  return Derived(*this, VKMAT_VI, out, [&](VKMATRIX& r) { vk::Inverse(r, view); });
}

VKMATRIX& vkRDevBase::GetViewInverseTranspose(VKMATRIX& out) {
  // The inner getter writes its result into r and returns r, so source and destination are the
  // same matrix and vk::Transpose must allow that. The other chained getters depend on this too,
  // including those using vk::Inverse.
  return Derived(*this, VKMAT_VIT, out, [&](VKMATRIX& r) { vk::Transpose(r, GetViewInverse(r)); });
}

VKMATRIX& vkRDevBase::GetViewProjection(VKMATRIX& out) {
  return Derived(*this, VKMAT_VP, out, [&](VKMATRIX& r) { vk::Multiply(r, view, projection); });
}

VKMATRIX& vkRDevBase::GetViewProjectionInverse(VKMATRIX& out) {
  return Derived(*this, VKMAT_VPI, out, [&](VKMATRIX& r) { vk::Inverse(r, GetViewProjection(r)); });
}

VKMATRIX& vkRDevBase::GetViewProjectionInverseTranspose(VKMATRIX& out) {
  return Derived(*this, VKMAT_VPIT, out, [&](VKMATRIX& r) { vk::Transpose(r, GetViewProjectionInverse(r)); });
}

VKMATRIX& vkRDevBase::GetWorldView(VKMATRIX& out) {
  return Derived(*this, VKMAT_WV, out, [&](VKMATRIX& r) { vk::Multiply(r, world, view); });
}

VKMATRIX& vkRDevBase::GetWorldViewInverse(VKMATRIX& out) {
  return Derived(*this, VKMAT_WVI, out, [&](VKMATRIX& r) { vk::Inverse(r, GetWorldView(r)); });
}

VKMATRIX& vkRDevBase::GetWorldViewInverseTranspose(VKMATRIX& out) {
  return Derived(*this, VKMAT_WVIT, out, [&](VKMATRIX& r) { vk::Transpose(r, GetWorldViewInverse(r)); });
}

VKMATRIX& vkRDevBase::GetWorldViewProjection(VKMATRIX& out) {
  return Derived(*this, VKMAT_WVP, out, [&](VKMATRIX& r) {
    VKMATRIX vp;
    // Going through GetViewProjection reuses its slot: while that bit is set, a new world matrix
    // costs one multiplication here.
    vk::Multiply(r, world, GetViewProjection(vp));
  });
}

VKMATRIX& vkRDevBase::GetWorldViewProjectionTranspose(VKMATRIX& out) {
  return Derived(*this, VKMAT_WVPT, out, [&](VKMATRIX& r) { vk::Transpose(r, GetWorldViewProjection(r)); });
}

VKMATRIX& vkRDevBase::GetWorldViewProjectionInverse(VKMATRIX& out) {
  return Derived(*this, VKMAT_WVPI, out, [&](VKMATRIX& r) { vk::Inverse(r, GetWorldViewProjection(r)); });
}

VKMATRIX& vkRDevBase::GetWorldViewProjectionInverseTranspose(VKMATRIX& out) {
  return Derived(*this, VKMAT_WVPIT, out,
                 [&](VKMATRIX& r) { vk::Transpose(r, GetWorldViewProjectionInverse(r)); });
}

VKMATRIX& vkRDevBase::GetWorldInverse(VKMATRIX& out) {
  return Derived(*this, VKMAT_WI, out, [&](VKMATRIX& r) { vk::Inverse(r, world); });
}

VKMATRIX& vkRDevBase::GetWorldInverseTranspose(VKMATRIX& out) {
  return Derived(*this, VKMAT_WIT, out, [&](VKMATRIX& r) { vk::Transpose(r, GetWorldInverse(r)); });
}

VKMATRIX& vkRDevBase::GetProjectionInverse(VKMATRIX& out) {
  return Derived(*this, VKMAT_PI, out, [&](VKMATRIX& r) { vk::Inverse(r, projection); });
}

VKMATRIX& vkRDevBase::GetProjectionInverseTranspose(VKMATRIX& out) {
  return Derived(*this, VKMAT_PIT, out, [&](VKMATRIX& r) { vk::Transpose(r, GetProjectionInverse(r)); });
}

// ---- screen quad ----

void vkRDevBase::SetQuadColors(uint32_t topLeft, uint32_t topRight, uint32_t bottomRight, uint32_t bottomLeft) {
  // The corners run clockwise from the top left. The quad is static, so colours, coordinates and
  // positions stay set for later draws, on whichever device they are made.
  quad[0].color = topLeft;
  quad[1].color = topRight;
  quad[2].color = bottomRight;
  quad[3].color = bottomLeft;
}

void vkRDevBase::SetQuadColor(uint32_t color) { SetQuadColors(color, color, color, color); }

void vkRDevBase::ResetQuadUV(int set) {
  const float unit[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  SetQuadUVRect(unit, set);
}

void vkRDevBase::SetQuadUVRect(const float* rect, int set) {
  if (!rect) return;
  // Expands two opposite corners into four in quad order: {0, 0, 1, 1} becomes (0,0), (1,0),
  // (1,1), (0,1).
  const float uv[8] = {rect[0], rect[1], rect[2], rect[1], rect[2], rect[3], rect[0], rect[3]};
  SetQuadUV(uv, set);
}

void vkRDevBase::SetQuadUV(const float* uv, int set) {
  if (!uv || !ValidStage(set)) return;
  for (int c = 0; c < 4; ++c) {
    quad[c].uv[set][0] = uv[c * 2];
    quad[c].uv[set][1] = uv[c * 2 + 1];
  }
}

void vkRDevBase::SetQuadPositions(const VKVEC3& topLeft, const VKVEC3& topRight, const VKVEC3& bottomRight,
                                  const VKVEC3& bottomLeft) {
  const VKVEC3* p[4] = {&topLeft, &topRight, &bottomRight, &bottomLeft};
  for (int c = 0; c < 4; ++c) {
    quad[c].x = p[c]->x;
    quad[c].y = p[c]->y;
    quad[c].z = p[c]->z;
  }
}

void vkRDevBase::SetQuadRect(const float* rect) {
  if (!rect) return;
  SetQuadPositions({rect[0], rect[1], 0.0f}, {rect[2], rect[1], 0.0f}, {rect[2], rect[3], 0.0f},
                   {rect[0], rect[3], 0.0f});
}

// ---- render state ----

void vkRDevBase::SetClipRect(const float* rect) {
  if (!rect) return;
  // Each plane is zero on one edge and positive towards the inside. For {10, 20, 110, 70} and x =
  // 30, the first gives 30 - 10 = 20 and the third -30 + 110 = 80. Planes 0 to 3 are overwritten.
  const float planes[4][4] = {
      {1.0f, 0.0f, 0.0f, -rect[0]},
      {0.0f, 1.0f, 0.0f, -rect[1]},
      {-1.0f, 0.0f, 0.0f, rect[2]},
      {0.0f, -1.0f, 0.0f, rect[3]},
  };
  for (int i = 0; i < 4; ++i) SetClipPlane(i, planes[i]);
}

// ---- draw stacks ----

defDrawStack* vkRDevBase::Stack(int index) {
  // Null for a bad index, which callers treat as nothing to do. The pointer must not be kept
  // across SetDrawStackCount.
  if (index < 0 || index >= drawStacks.count) return nullptr;
  return &drawStacks.items[index];
}

void vkRDevBase::ClearDrawStack(int stack) {
  if (defDrawStack* s = Stack(stack)) s->Clear();
}

void vkRDevBase::Queue(vkMesh* mesh, vkShader* material, float key, bool forceSorted) {
  if (material && (material->flags & VKSHADER_NODRAW)) return;
  defDrawStack* s = Stack(currentDrawStack);
  if (!s) return;
  vk::List<defRenderNode*>* list = nullptr;
  // Draws that need no ordering go to a plain list. The mask flag is tested first, so a material
  // with both flags lands in unsorted2, which is flushed after unsorted. A material with neither
  // flag leaves list null and is sorted by key.
  if (!forceSorted) {
    if (!material) list = &s->unsorted;
    else if (material->flags & VKSHADER_MASK) list = &s->unsorted2;
    else if (material->flags & VKSHADER_OPAQUE) list = &s->unsorted;
  }
  // A full sorted pool drops the draw before it takes storage.
  if (!list && s->sorted.count >= s->sorted.capacity) return;
  defRenderNode* node = s->AddNode(material, mesh);
  if (!node) return;
  // Without a material, DrawQueued sets the world matrix itself, so the one in force now has to be
  // saved with the node.
  if (!material) node->world = world;
  bool queued = list ? list->Add(node) >= 0 : s->sorted.AddSorted(node, key) != nullptr;
  // The node just added is the last in the array, so lowering the count is enough to take it back.
  if (!queued) s->nodes.count--;
}

void vkRDevBase::QueueMesh(vkMesh* mesh, vkShader* material, float key) {
  // Done at queue time, while the transforms for this mesh are still current; by the flush they
  // may have changed.
  if (material) UpdateEffectMatrices(material);
  Queue(mesh, material, key, false);
}

void vkRDevBase::QueueSortedMesh(vkMesh* mesh, vkShader* material, float key) {
  // Leaves the material's matrices alone; UpdateQueuedEffects can refresh them for a whole stack
  // before it is flushed.
  Queue(mesh, material, key, true);
}

// By position, reading the list again each time: a draw may queue further draws.
void vkRDevBase::FlushList(vk::List<defRenderNode*>& list) {
  for (int i = 0; i < list.count; ++i) DrawQueued(list.items[i]);
}

void vkRDevBase::FlushLinked(defDrawStack& stack) {
  // The next link is read after the draw, so an entry that the draw itself inserts further down is
  // still reached in this pass.
  for (auto* n = stack.sorted.head; n; n = n->next) DrawQueued(n->value);
}

void vkRDevBase::FlushDrawStack(int stack) {
  defDrawStack* s = Stack(stack);
  if (!s) return;
  FlushList(s->unsorted);
  FlushList(s->unsorted2);
  // Lighting and fog colour are changed for the sorted draws only after both plain lists are
  // finished, and they are not restored afterwards.
  EnableLighting(false);
  SetFogColor(0);
  FlushLinked(*s);
}

void vkRDevBase::FlushUnsorted(int stack) {
  defDrawStack* s = Stack(stack);
  if (!s) return;
  // Draws the first half of FlushDrawStack; with FlushSortedLit or FlushSorted for the rest, a
  // caller can do other drawing in between.
  FlushList(s->unsorted);
  FlushList(s->unsorted2);
}

void vkRDevBase::FlushSortedLit(bool lighting, int stack) {
  defDrawStack* s = Stack(stack);
  if (!s) return;
  EnableLighting(lighting);
  SetFogColor(0);
  FlushLinked(*s);
}

void vkRDevBase::FlushSorted(int stack) { FlushSortedLit(false, stack); }

void vkRDevBase::UpdateQueuedEffects(int stack) {
  defDrawStack* s = Stack(stack);
  if (!s) return;
  for (int i = 0; i < s->unsorted.count; ++i)
    if (s->unsorted.items[i]->material) UpdateEffectMatrices(s->unsorted.items[i]->material);
  for (int i = 0; i < s->unsorted2.count; ++i)
    if (s->unsorted2.items[i]->material) UpdateEffectMatrices(s->unsorted2.items[i]->material);
  for (auto* n = s->sorted.head; n; n = n->next)
    if (n->value->material) UpdateEffectMatrices(n->value->material);
}

void vkRDevBase::SetDrawStackCount(int count) {
  drawStacks.SetCount(0);
  // For a count of zero or less no stack exists, Stack returns null and Queue drops every draw.
  if (count > 0) drawStacks.SetCount(count);
  currentDrawStack = 0;
}

void vkRDevBase::DrawQueued(defRenderNode* node) {
  if (!node) return;
  // A node with a material is left wholly to DrawMeshMaterial, and its world field is not used.
  if (node->material) {
    DrawMeshMaterial(node->mesh, node->material);
    return;
  }
  // The node's world matrix stays set on the device after the draw.
  SetWorld(node->world);
  SetMaterialColors(0, kQueuedAmbient, kQueuedDiffuse, kQueuedSpecular, kQueuedEmissive, kQueuedPower);
  if (node->mesh) node->mesh->Draw();
}

// ---- the current device ----------------------------------------------------------------------------

namespace {

uint32_t PackThroughDevice(int r, int g, int b, int a) {
  if (vkRDevBase* d = vkRDevice.device) return d->MakeColor(r, g, b, a);
  // Without a device red goes in the lowest byte, unlike MakeColor above: (255, 128, 0, 255) gives
  // 0xFF0080FF.
  return (uint32_t)(r & 0xFF) | (uint32_t)(g & 0xFF) << 8 | (uint32_t)(b & 0xFF) << 16 |
         (uint32_t)(a & 0xFF) << 24;
}

// The engine root's last act for the device: release it and delete it.
void ReleaseCurrentDevice() {
  vkRDevBase* d = vkRDevice.device;
  if (!d) return;
  // Release is called while the object is still whole, because the destructor runs only the
  // vkRDevBase part of it.
  d->Release();
  delete d;  // its destructor clears the current device
  vkSetCurrentDevice(nullptr);
}

}  // namespace

void vkSetCurrentDevice(vkRDevBase* dev) {
  // The previous device is neither released nor deleted. Both hooks look up vkRDevice.device when
  // called, so they follow a switch from one device to another.
  vkRDevice.device = dev;
  vkDevicePackColor = dev ? PackThroughDevice : nullptr;
  vkDeviceRelease = dev ? ReleaseCurrentDevice : nullptr;
}
