// The device's transform state: the sixteen derived matrices, which change invalidates which of
// them, what the applied transforms send to the back end, and the two projection builders.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "recording_device.h"

using rectest::MatrixText;
using rectest::RecordingDevice;

namespace {

// Pointer to a getter of the device. Each getter fills the caller's matrix and returns a reference
// to it, so one loop can call all sixteen through the table.
typedef VKMATRIX& (vkRDevBase::*Getter)(VKMATRIX&);
typedef std::function<VKMATRIX(const VKMATRIX&, const VKMATRIX&, const VKMATRIX&)> Direct;

// Returns by value, so calls can be nested as in Tr(Inv(w * v)) without naming the intermediate
// matrices.
VKMATRIX Inv(const VKMATRIX& m) {
  VKMATRIX r;
  return vk::Inverse(r, m);
}
VKMATRIX Tr(const VKMATRIX& m) {
  VKMATRIX r;
  return vk::Transpose(r, m);
}

// Ties one derived matrix to its cache bit, its getter and an independent formula. The formula
// never touches the device's cache, so a stale slot shows up as a difference.
struct DerivedCase {
  const char* name;
  uint32_t bit;
  Getter get;
  Direct direct;  // from world, view, projection
};

// The tests loop over this table. A new derived matrix needs a row here, its bit in kAllBits, and
// a change to the bounds of 16 in the slot comparison.
const DerivedCase kDerived[] = {
    {"V^-1", VKMAT_VI, &vkRDevBase::GetViewInverse, [](auto&, auto& v, auto&) { return Inv(v); }},
    {"(V^-1)^T", VKMAT_VIT, &vkRDevBase::GetViewInverseTranspose, [](auto&, auto& v, auto&) { return Tr(Inv(v)); }},
    {"VP", VKMAT_VP, &vkRDevBase::GetViewProjection, [](auto&, auto& v, auto& p) { return v * p; }},
    {"(VP)^-1", VKMAT_VPI, &vkRDevBase::GetViewProjectionInverse, [](auto&, auto& v, auto& p) { return Inv(v * p); }},
    {"((VP)^-1)^T", VKMAT_VPIT, &vkRDevBase::GetViewProjectionInverseTranspose,
     [](auto&, auto& v, auto& p) { return Tr(Inv(v * p)); }},
    {"WV", VKMAT_WV, &vkRDevBase::GetWorldView, [](auto& w, auto& v, auto&) { return w * v; }},
    {"(WV)^-1", VKMAT_WVI, &vkRDevBase::GetWorldViewInverse, [](auto& w, auto& v, auto&) { return Inv(w * v); }},
    {"((WV)^-1)^T", VKMAT_WVIT, &vkRDevBase::GetWorldViewInverseTranspose,
     [](auto& w, auto& v, auto&) { return Tr(Inv(w * v)); }},
    {"WVP", VKMAT_WVP, &vkRDevBase::GetWorldViewProjection, [](auto& w, auto& v, auto& p) { return w * (v * p); }},
    {"(WVP)^T", VKMAT_WVPT, &vkRDevBase::GetWorldViewProjectionTranspose,
     [](auto& w, auto& v, auto& p) { return Tr(w * (v * p)); }},
    {"(WVP)^-1", VKMAT_WVPI, &vkRDevBase::GetWorldViewProjectionInverse,
     [](auto& w, auto& v, auto& p) { return Inv(w * (v * p)); }},
    {"((WVP)^-1)^T", VKMAT_WVPIT, &vkRDevBase::GetWorldViewProjectionInverseTranspose,
     [](auto& w, auto& v, auto& p) { return Tr(Inv(w * (v * p))); }},
    {"W^-1", VKMAT_WI, &vkRDevBase::GetWorldInverse, [](auto& w, auto&, auto&) { return Inv(w); }},
    {"(W^-1)^T", VKMAT_WIT, &vkRDevBase::GetWorldInverseTranspose, [](auto& w, auto&, auto&) { return Tr(Inv(w)); }},
    {"P^-1", VKMAT_PI, &vkRDevBase::GetProjectionInverse, [](auto&, auto&, auto& p) { return Inv(p); }},
    {"(P^-1)^T", VKMAT_PIT, &vkRDevBase::GetProjectionInverseTranspose,
     [](auto&, auto&, auto& p) { return Tr(Inv(p)); }},
};
// Union of the sixteen bits in the table: bit 1 and bits 4 to 18. Bits 0, 2 and 3 belong to no
// derived matrix.
constexpr uint32_t kAllBits = 0x7FFF2u;

void ExpectNear(const VKMATRIX& got, const VKMATRIX& want, const char* what) {
  for (int i = 0; i < 16; ++i) {
    // The tolerance is absolute near zero and relative for large entries: 0.0001 where 0 is
    // wanted, about 0.0101 where 100 is wanted.
    float tol = 1e-4f * (1.0f + fabsf(want.m[i]));
    EXPECT_NEAR(got.m[i], want.m[i], tol) << what << " entry " << i << "\n got  " << MatrixText(got)
                                          << "\n want " << MatrixText(want);
  }
}

// Exact comparison, without tolerance: a marker served from the cache must come back bit for bit,
// and a recomputed matrix must not pass for it.
bool Same(const VKMATRIX& a, const VKMATRIX& b) {
  for (int i = 0; i < 16; ++i)
    if (a.m[i] != b.m[i]) return false;
  return true;
}

// Well-conditioned, non-symmetric matrices so that every product, inverse and transpose differs.
VKMATRIX MakeWorld(float s) {
  VKMATRIX m = vk::Identity();
  vk::RotateXYZ(m, 0.3f * s, -0.7f, 1.1f * s);
  // Scaling one entry breaks the orthogonality of the rotation. With a pure rotation the inverse
  // of the 3x3 part equals its transpose, and a getter that mixed up the two could go unnoticed.
  m.m[0] *= 1.5f;
  // Entries 12 to 14 hold the translation. The y entry does not depend on s, but the others do, so
  // different values of s give different worlds.
  m.m[12] = 2.0f * s;
  m.m[13] = -1.0f;
  m.m[14] = 0.5f * s;
  return m;
}
VKMATRIX MakeView(float s) {
  VKMATRIX m;
  return vk::LookAt(m, {3.0f * s, 2.0f, 5.0f}, {0.0f, 0.5f * s, 0.0f}, {0.0f, 1.0f, 0.0f});
}
VKMATRIX MakeProjection(float fov) {
  VKMATRIX m;
  return vkRDevBase::PerspectiveMatrix(m, fov, 1.25f, 0.5f, 200.0f);
}

class Matrices : public ::testing::Test {
 protected:
  RecordingDevice d;
  // Also called directly inside a test to return to a known state. The three setters together
  // invalidate all sixteen matrices, so the cache is empty afterwards, and being the cached
  // variants they log no back-end calls.
  void SetUp() override {
    d.SetWorldCached(MakeWorld(1.0f));
    d.SetViewCached(MakeView(1.0f));
    d.SetProjectionCached(MakeProjection(60.0f));
  }
  // Calls every getter once so that each slot is valid. Tests of invalidation start from here,
  // since a bit that was never set could not be seen to clear.
  void FillAll() {
    VKMATRIX out;
    for (const auto& c : kDerived) (d.*c.get)(out);
    ASSERT_EQ(d.cacheFlags, kAllBits);
  }
};

TEST_F(Matrices, EveryDerivedMatrixMatchesItsDefinitionAndIsCached) {
  EXPECT_EQ(d.cacheFlags, 0u);
  for (const auto& c : kDerived) {
    VKMATRIX out;
    // The result must be the caller's own matrix and not the cache slot, otherwise writing to it
    // would corrupt the cached value.
    VKMATRIX& r = (d.*c.get)(out);
    EXPECT_EQ(&r, &out) << c.name;
    ExpectNear(out, c.direct(d.world, d.view, d.projection), c.name);
    EXPECT_TRUE(d.cacheFlags & c.bit) << c.name;
  }
  EXPECT_EQ(d.cacheFlags, kAllBits);
  // Sixteen distinct slots.
  for (size_t i = 0; i < 16; ++i)
    for (size_t j = i + 1; j < 16; ++j)
      EXPECT_NE(vkRDevBase::DerivedSlot(kDerived[i].bit), vkRDevBase::DerivedSlot(kDerived[j].bit));
  // Bits 2 and 0 lie outside kAllBits, so they have no slot and the lookup gives -1.
  EXPECT_EQ(vkRDevBase::DerivedSlot(0x4u), -1);
  EXPECT_EQ(vkRDevBase::DerivedSlot(0x1u), -1);
}

// A derived matrix computed from others goes through their getters, so their caches fill too.
TEST_F(Matrices, DerivedMatricesFillTheMatricesTheyAreBuiltFrom) {
  // The masks show the chain of getters. The inverse transpose of WVP asks for the inverse, that
  // for WVP, and that for VP, which makes four bits. WV stays unset because WVP is built as W x
  // (VP).
  struct {
    Getter get;
    uint32_t filled;
  } cases[] = {
      {&vkRDevBase::GetWorldViewProjectionInverseTranspose, VKMAT_WVPIT | VKMAT_WVPI | VKMAT_WVP | VKMAT_VP},
      {&vkRDevBase::GetWorldViewProjectionTranspose, VKMAT_WVPT | VKMAT_WVP | VKMAT_VP},
      {&vkRDevBase::GetWorldViewInverseTranspose, VKMAT_WVIT | VKMAT_WVI | VKMAT_WV},
      {&vkRDevBase::GetViewProjectionInverseTranspose, VKMAT_VPIT | VKMAT_VPI | VKMAT_VP},
      {&vkRDevBase::GetViewInverseTranspose, VKMAT_VIT | VKMAT_VI},
      {&vkRDevBase::GetWorldInverseTranspose, VKMAT_WIT | VKMAT_WI},
      {&vkRDevBase::GetProjectionInverseTranspose, VKMAT_PIT | VKMAT_PI},
  };
  for (const auto& c : cases) {
    d.SetWorldCached(MakeWorld(2.0f));  // a fresh state: nothing cached
    d.SetViewCached(MakeView(2.0f));
    d.SetProjectionCached(MakeProjection(45.0f));
    ASSERT_EQ(d.cacheFlags, 0u);
    VKMATRIX out;
    (d.*c.get)(out);
    // Equality rather than a bit test: a getter that cached something beyond its chain fails too.
    EXPECT_EQ(d.cacheFlags, c.filled);
  }
}

// For every operation that changes the state: exactly the bits of its mask are cleared, the
// cleared matrices come back recomputed from the new state, and the others are served from the
// cache without recomputation (a marker written into their slots comes back unchanged).
TEST_F(Matrices, ChangeRecomputesExactlyWhatItInvalidates) {
  // Parameters differ from those in SetUp (1, 1 and 60 degrees), so a matrix left over from the
  // old state cannot match the new one.
  const VKMATRIX a = MakeWorld(-0.5f), v2 = MakeView(-1.5f), p2 = MakeProjection(75.0f);
  const uint32_t W = VKMAT_WORLD_MASK, V = VKMAT_VIEW_MASK, P = VKMAT_PROJECTION_MASK;
  // Nine matrices contain the world, twelve the view and nine the projection. The masks overlap: W
  // & V is 0xFC2, the seven matrices built from both.
  ASSERT_EQ(W, 0xFF2u);
  ASSERT_EQ(V, 0x1FFC2u);
  ASSERT_EQ(P, 0x79F00u);
  // A mask of 0 for the texture operations means that no derived matrix depends on a texture
  // stage. The operations that also reset world and view clear all three masks.
  struct {
    const char* name;
    std::function<void(vkRDevBase&)> change;
    uint32_t cleared;
  } changes[] = {
      {"SetWorld", [&](vkRDevBase& x) { x.SetWorld(a); }, W},
      {"MulWorld", [&](vkRDevBase& x) { x.MulWorld(a); }, W},
      {"ResetWorld", [&](vkRDevBase& x) { x.ResetWorld(); }, W},
      {"SetWorldCached", [&](vkRDevBase& x) { x.SetWorldCached(a); }, W},
      {"MulWorldCached", [&](vkRDevBase& x) { x.MulWorldCached(a); }, W},
      {"ResetWorldCached", [&](vkRDevBase& x) { x.ResetWorldCached(); }, W},
      {"SetView", [&](vkRDevBase& x) { x.SetView(v2); }, V},
      {"MulView", [&](vkRDevBase& x) { x.MulView(a); }, V},
      {"ResetView", [&](vkRDevBase& x) { x.ResetView(); }, V},
      {"SetViewCached", [&](vkRDevBase& x) { x.SetViewCached(v2); }, V},
      {"MulViewCached", [&](vkRDevBase& x) { x.MulViewCached(a); }, V},
      {"ResetViewCached", [&](vkRDevBase& x) { x.ResetViewCached(); }, V},
      {"SetProjection", [&](vkRDevBase& x) { x.SetProjection(p2); }, P},
      {"SetProjectionCached", [&](vkRDevBase& x) { x.SetProjectionCached(p2); }, P},
      {"SetPerspective", [&](vkRDevBase& x) { x.SetPerspective(30.0f, 2.0f, 1.0f, 50.0f); }, P},
      {"SetPerspectiveCached", [&](vkRDevBase& x) { x.SetPerspectiveCached(30.0f, 2.0f, 1.0f, 50.0f); }, P},
      {"SetOrtho", [&](vkRDevBase& x) { x.SetOrtho(639.0f, 479.0f, 0.0f, 1.0f); }, W | V | P},
      {"SetScreenProjection", [&](vkRDevBase& x) { x.SetScreenProjection(p2); }, W | V | P},
      {"SetTextureMatrix", [&](vkRDevBase& x) { x.SetTextureMatrix(a, 3); }, 0},
      {"MulTextureMatrix", [&](vkRDevBase& x) { x.MulTextureMatrix(a, 0); }, 0},
      {"ResetTextureMatrix", [&](vkRDevBase& x) { x.ResetTextureMatrix(0); }, 0},
  };
  VKMATRIX marker;
  // A value that none of the test matrices produces, so finding it in a result proves that the
  // slot was read and not recomputed.
  for (float& e : marker.m) e = 12345.0f;
  for (const auto& ch : changes) {
    SCOPED_TRACE(ch.name);
    SetUp();
    FillAll();
    ch.change(d);
    // For SetWorld this leaves 0x7FFF2 & ~0xFF2 = 0x7F000: the matrices made of view and
    // projection alone. For SetOrtho nothing is left.
    EXPECT_EQ(d.cacheFlags, kAllBits & ~ch.cleared);
    for (const auto& c : kDerived) {
      VKMATRIX out;
      (d.*c.get)(out);
      ExpectNear(out, c.direct(d.world, d.view, d.projection), c.name);
    }
    EXPECT_EQ(d.cacheFlags, kAllBits);

    // The change is repeated from a full cache, because the getters above have refilled the
    // cleared slots and the flags no longer tell which ones survived.
    SetUp();
    FillAll();
    ch.change(d);
    for (const auto& c : kDerived)
      if (d.cacheFlags & c.bit) d.derived[vkRDevBase::DerivedSlot(c.bit)] = marker;
    for (const auto& c : kDerived) {
      // Cleared matrices are skipped: they may be rebuilt from slots that now hold the marker.
      // After SetWorld, for example, WVP would multiply the new world by a marked VP.
      if (ch.cleared & c.bit) continue;
      VKMATRIX out;
      (d.*c.get)(out);
      EXPECT_TRUE(Same(out, marker)) << c.name << " was recomputed";
    }
  }
}

TEST_F(Matrices, AppliedTransformsReachTheBackEndCachedOnesDoNot) {
  const VKMATRIX a = MakeWorld(0.25f), b = MakeWorld(-2.0f);
  d.calls.clear();
  d.SetWorldCached(b);
  d.MulWorldCached(a);
  d.SetViewCached(b);
  d.MulViewCached(a);
  d.ResetViewCached();
  d.SetProjectionCached(a);
  d.SetPerspectiveCached(60.0f, 1.0f, 1.0f, 10.0f);
  EXPECT_TRUE(d.calls.empty());
  // The new factor goes on the left, so a acts before b, just as the world comes first in W x V x
  // P.
  ExpectNear(d.world, a * b, "world := m x world (cached)");

  d.SetWorld(b);
  d.MulWorld(a);
  d.SetView(b);
  d.MulView(a);
  d.SetTextureMatrix(b, 5);
  d.MulTextureMatrix(a, 5);
  d.ResetWorld();
  const VKMATRIX ab = a * b;
  // The back end receives the finished product, not the factor: MulWorld and MulView arrive as
  // SetWorld and SetView with a x b. ResetWorld likewise arrives as SetWorld with the identity.
  std::vector<std::string> want = {
      "SetWorld " + MatrixText(b),          "SetWorld " + MatrixText(ab),
      "SetView " + MatrixText(b),           "SetView " + MatrixText(ab),
      "SetTextureMatrix 5 " + MatrixText(b), "SetTextureMatrix 5 " + MatrixText(ab),
      "SetWorld " + MatrixText(vk::Identity()),
  };
  EXPECT_EQ(d.calls, want);
  ExpectNear(d.view, ab, "view := m x view");
  ExpectNear(d.textureMatrix[5], ab, "texture := m x texture");
  VKMATRIX out;
  ExpectNear(d.GetTextureMatrix(out, 5), ab, "GetTextureMatrix");
  ExpectNear(d.GetWorld(out), vk::Identity(), "GetWorld");
  ExpectNear(d.GetView(out), ab, "GetView");

  // Stages outside 0..7 are ignored and read as identity.
  d.calls.clear();
  d.MulTextureMatrix(a, 8);
  EXPECT_TRUE(d.calls.empty());
  d.SetTextureMatrix(a, -1);
  d.ResetTextureMatrix(9);
  ExpectNear(d.GetTextureMatrix(out, 8), vk::Identity(), "bad stage");
  // A bad stage must not be wrapped onto a real one: modulo 8, stage 8 would hit stage 0, 9 would
  // hit 1 and -1 would hit 7.
  for (int s = 0; s < 8; ++s)
    if (s != 5) ExpectNear(d.textureMatrix[s], vk::Identity(), "untouched stage");
}

TEST_F(Matrices, PerspectiveIsRightHandedWithDepthZeroToOne) {
  d.calls.clear();
  d.SetPerspective(90.0f, 2.0f, 1.0f, 101.0f);
  // f = 1 / tan(45 degrees) = 1
  VKMATRIX want;
  for (float& e : want.m) e = 0.0f;
  // Entry 0 is f / aspect = 1 / 2, while entry 5 is f itself: the angle is the vertical one.
  want.m[0] = 0.5f;
  want.m[5] = 1.0f;
  // far / (near - far) = 101 / -100 = -1.01. Entry 14 is near times this, also -1.01. Entry 11
  // makes w = -z, so z = -1 gives (1.01 - 1.01) / 1 = 0 and z = -101 gives (102.01 - 1.01) / 101 =
  // 1.
  want.m[10] = 101.0f / (1.0f - 101.0f);
  want.m[11] = -1.0f;
  want.m[14] = 1.0f * 101.0f / (1.0f - 101.0f);
  ExpectNear(d.projection, want, "perspective");
  ASSERT_EQ(d.calls.size(), 1u);
  EXPECT_EQ(d.calls[0], "SetProjection " + MatrixText(d.projection));

  // A point on the near plane maps to depth 0, on the far plane to depth 1, in front of a
  // right-handed camera (negative z).
  VKVEC3 nearP, farP;
  vk::TransformCoord(nearP, {0.0f, 0.0f, -1.0f}, d.projection);
  vk::TransformCoord(farP, {0.0f, 0.0f, -101.0f}, d.projection);
  EXPECT_NEAR(nearP.z, 0.0f, 1e-5f);
  EXPECT_NEAR(farP.z, 1.0f, 1e-5f);

  // The angle is in degrees and is halved before the tangent: 1 / tan(30 degrees) is about 1.732.
  // With aspect 1 both scales are equal.
  d.SetPerspective(60.0f, 1.0f, 0.1f, 10.0f);
  EXPECT_NEAR(d.projection.m[5], 1.0f / tanf(30.0f * 0.017453292f), 1e-5f);
  EXPECT_NEAR(d.projection.m[0], d.projection.m[5], 1e-6f);
}

TEST_F(Matrices, OrthoMapsPixelsAndResetsTheOtherTransforms) {
  // World, view and two texture stages are made non-identity first, so that the resets below have
  // something to undo.
  d.SetWorld(MakeWorld(1.0f));
  d.SetView(MakeView(1.0f));
  d.SetTextureMatrix(MakeWorld(3.0f), 0);
  d.SetTextureMatrix(MakeWorld(3.0f), 1);
  d.calls.clear();
  // The first two arguments are the last pixel's coordinates, not the size: 639 and 479 stand for
  // a window of 640 by 480.
  d.SetOrtho(639.0f, 479.0f, 0.0f, 1.0f);
  VKMATRIX o;
  vkRDevBase::OrthoMatrix(o, 639.0f, 479.0f, 0.0f, 1.0f);
  const std::string id = MatrixText(vk::Identity());
  // The whole log is compared, so the order counts too: projection, world, view, then texture
  // stage 0.
  std::vector<std::string> want = {"SetProjection " + MatrixText(o), "SetWorld " + id, "SetView " + id,
                                   "ResetTextureMatrix 0"};
  EXPECT_EQ(d.calls, want);
  ExpectNear(d.world, vk::Identity(), "world");
  ExpectNear(d.view, vk::Identity(), "view");
  ExpectNear(d.textureMatrix[0], vk::Identity(), "texture 0");
  EXPECT_FALSE(Same(d.textureMatrix[1], vk::Identity()));  // only stage 0 is reset

  // x grows right and y grows down: the top-left pixel is clip (-1, 1), the bottom-right (1, -1).
  VKVEC3 tl, br;
  vk::TransformCoord(tl, {0.0f, 0.0f, 0.0f}, d.projection);
  vk::TransformCoord(br, {639.0f, 479.0f, 0.0f}, d.projection);
  EXPECT_NEAR(tl.x, -1.0f, 1e-6f);
  EXPECT_NEAR(tl.y, 1.0f, 1e-6f);
  EXPECT_NEAR(br.x, 1.0f, 1e-6f);
  EXPECT_NEAR(br.y, -1.0f, 1e-6f);
  // z from near to far lands on the device's depth 0..1: the 2D passes at z = 0 on the near
  // side, not on the far boundary where anything in front of them would be cut away.
  const float depths[][2] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}};
  // Unlike the perspective case, depth here grows with positive z.
  for (const auto& k : depths) {
    VKVEC3 q;
    vk::TransformCoord(q, {320.0f, 240.0f, k[0]}, d.projection);
    EXPECT_NEAR(q.z, k[1], 1e-6f) << "z " << k[0];
  }
  VKVEC3 q;
  // A near value other than 0 checks that it is subtracted: (15 - 10) / (20 - 10) = 0.5.
  vk::TransformCoord(q, {0.0f, 0.0f, 15.0f}, vkRDevBase::OrthoMatrix(o, 10.0f, 10.0f, 10.0f, 20.0f));
  EXPECT_NEAR(q.z, 0.5f, 1e-6f);
  // A one-pixel window (right = bottom = 0) and an empty depth range stay finite.
  vkRDevBase::OrthoMatrix(o, 0.0f, 0.0f, 1.0f, 1.0f);
  // Here right, bottom and far - near are all 0, so dividing by them directly would give
  // infinities or NaN.
  for (float e : o.m) EXPECT_TRUE(std::isfinite(e));

  d.calls.clear();
  const VKMATRIX s = MakeProjection(50.0f);
  d.SetScreenProjection(s);
  // Only the projection line differs from SetOrtho's log. World and view are already identity at
  // this point, yet both are sent again.
  want[0] = "SetProjection " + MatrixText(s);
  EXPECT_EQ(d.calls, want);
}

}  // namespace
