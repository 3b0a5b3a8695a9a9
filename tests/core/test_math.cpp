// The math types: matrix products and inverses, camera matrices, rotations in all their forms,
// quaternion interpolation and the small vector operations with their thresholds.
#include "core/vkMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace vk;

namespace {

// Rounded to float, so cosf(kPi / 2) is tiny but not 0. Tests that turn by these angles therefore
// compare with a tolerance.
const float kPi = 3.14159265358979f;

// Takes the entries row by row. The list must hold 16 values, because the loop follows the list's
// length, not the matrix's.
VKMATRIX Mat(std::initializer_list<float> v) {
  VKMATRIX m;
  int i = 0;
  for (float f : v) m.m[i++] = f;
  return m;
}

// An eps of 0 demands equal values, and a NaN entry fails at any eps.
void ExpectMatNear(const VKMATRIX& a, const VKMATRIX& b, float eps, const char* what = "") {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << what << " entry " << i;
}

void ExpectVecNear(const VKVEC3& a, const VKVEC3& b, float eps, const char* what = "") {
  EXPECT_NEAR(a.x, b.x, eps) << what;
  EXPECT_NEAR(a.y, b.y, eps) << what;
  EXPECT_NEAR(a.z, b.z, eps) << what;
}

// q and −q are the same rotation.
void ExpectSameRotation(const VKQUAT& a, const VKQUAT& b, float eps, const char* what = "") {
  // A negative dot product means the two lie on opposite sides, so b is flipped before comparing.
  // (0,0,0,1) against (0,0,0,-1) gives -1 and then matches.
  float s = Dot(a, b) < 0.0f ? -1.0f : 1.0f;
  EXPECT_NEAR(a.x, s * b.x, eps) << what;
  EXPECT_NEAR(a.y, s * b.y, eps) << what;
  EXPECT_NEAR(a.z, s * b.z, eps) << what;
  EXPECT_NEAR(a.w, s * b.w, eps) << what;
}

// The axis is a copy and is normalised here, so callers can write {1, 2, 3} directly.
VKQUAT AxisAngle(VKVEC3 axis, float angle) {
  Normalize(axis);
  VKQUAT q;
  return FromAxisAngle(q, axis, angle);
}

VKMATRIX Translation(float x, float y, float z) {
  VKMATRIX m = Identity();
  // Row vectors are multiplied from the left, so the translation sits in the last row, entries 12
  // to 14.
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  return m;
}

// The elementary rotations as the row-vector convention writes them.
VKMATRIX Rx(float a) {
  // A positive angle turns y towards z: (0,1,0) picks out the second row and becomes (0,c,s).
  float c = cosf(a), s = sinf(a);
  return Mat({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1});
}
// The minus sign is in the first row here because a positive angle turns z towards x: (0,0,1)
// becomes (s,0,c).
VKMATRIX Ry(float a) {
  float c = cosf(a), s = sinf(a);
  return Mat({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1});
}
// A positive angle turns x towards y: (1,0,0) becomes (c,s,0).
VKMATRIX Rz(float a) {
  float c = cosf(a), s = sinf(a);
  return Mat({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

}  // namespace

// ---- matrix products and inverses -------------------------------------------------------------

TEST(MathMatrix, MultiplyUsesAllFourColumnsAndAllowsAliasing) {
  VKMATRIX a = Mat({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  VKMATRIX b = Mat({17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32});
  // The first entry is 1*17 + 2*21 + 3*25 + 4*29 = 250. These whole numbers are exact in float, so
  // the comparisons allow no error.
  VKMATRIX want = Mat({250, 260, 270, 280, 618, 644, 670, 696, 986, 1028, 1070, 1112, 1354, 1412, 1470, 1528});
  VKMATRIX out;
  ExpectMatNear(Multiply(out, a, b), want, 0.0f, "separate");
  VKMATRIX a2 = a;
  // Writing results straight into an operand would spoil entries that later sums still need. The
  // cases cover out as a, as b and as both at once.
  ExpectMatNear(Multiply(a2, a2, b), want, 0.0f, "out is a");
  VKMATRIX b2 = b;
  ExpectMatNear(Multiply(b2, a, b2), want, 0.0f, "out is b");
  VKMATRIX sq = a;
  Multiply(sq, sq, sq);
  EXPECT_EQ(sq.m[0], 90.0f);   // 1 + 10 + 27 + 52
  EXPECT_EQ(sq.m[15], 600.0f);  // 52 + 112 + 180 + 256
  ExpectMatNear(a * b, want, 0.0f, "operator");
}

TEST(MathMatrix, ProductsReadLeftToRightForRowVectors) {
  // p × (A × B) = (p × A) × B: first the rotation, then the translation.
  VKMATRIX r = Identity();
  RotateXYZ(r, 0.0f, 0.0f, kPi / 2);
  VKMATRIX t = Translation(10, 0, 0);
  VKVEC3 p{1, 0, 0}, out;
  TransformCoord(out, p, r * t);
  ExpectVecNear(out, {10, 1, 0}, 1e-5f);
  // The other order moves first: (1,0,0) goes to (11,0,0), and the quarter turn takes that to
  // (0,11,0). In the first product the turn gives (0,1,0) and the move then adds 10 to x.
  TransformCoord(out, p, t * r);
  ExpectVecNear(out, {0, 11, 0}, 1e-5f);
}

TEST(MathMatrix, InverseTimesMatrixIsIdentity) {
  VKMATRIX persp;
  Perspective(persp, 1.0f, 1.5f, 0.5f, 200.0f);
  VKMATRIX rigid = Translation(3, -4, 7);
  RotateXYZ(rigid, 0.3f, -1.1f, 2.0f);
  // Unequal scales, one of them negative, so the matrix also mirrors.
  VKMATRIX scaled = Mat({2, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, -3, 0, 1, 2, 3, 1});
  VKMATRIX general = Mat({4, 7, 2, 3, 0, 5, 1, 1, 3, 6, 9, 2, 1, 0, 2, 8});
  // A zero first entry, which trips elimination that does not pivot.
  VKMATRIX zeroCorner = Mat({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0});
  const VKMATRIX cases[] = {Identity(), persp, rigid, scaled, general, zeroCorner};
  VKMATRIX id = Identity();
  for (const VKMATRIX& m : cases) {
    VKMATRIX inv, prod;
    Inverse(inv, m);
    // Both orders are checked, since each product exposes errors in different entries.
    ExpectMatNear(Multiply(prod, inv, m), id, 2e-5f, "inv x m");
    ExpectMatNear(Multiply(prod, m, inv), id, 2e-5f, "m x inv");
    VKMATRIX same = m;
    // The same input must give exactly the same result when out is the input, hence a tolerance of
    // 0.
    ExpectMatNear(Inverse(same, same), inv, 0.0f, "in place");
  }
  // A known inverse: a pure translation.
  VKMATRIX inv;
  ExpectMatNear(Inverse(inv, Translation(1, 2, 3)), Translation(-1, -2, -3), 1e-6f, "translation");
}

TEST(MathMatrix, SingularInverseIsNotFinite) {
  VKMATRIX m = Mat({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 1, 0});  // rows 0 and 1 dependent
  VKMATRIX inv;
  // Nothing here signals failure: a matrix without an inverse shows itself by infinite or NaN
  // entries. Callers that may meet one have to test the result, and a single bad entry is all that
  // is promised.
  Inverse(inv, m);
  bool anyNonFinite = false;
  for (float f : inv.m) anyNonFinite |= !std::isfinite(f);
  EXPECT_TRUE(anyNonFinite);
}

TEST(MathMatrix, ScaleAllDividesEveryEntry) {
  VKMATRIX m = Mat({2, 4, 6, 8, 10, 12, 14, 16, -2, -4, -6, -8, 1, 0, 0, 1});
  // The factor is a divisor, so 2 becomes 1. The fourth column and the last entry are divided too:
  // m[15] goes from 1 to 0.5.
  ScaleAll(m, 2.0f);
  ExpectMatNear(m, Mat({1, 2, 3, 4, 5, 6, 7, 8, -1, -2, -3, -4, 0.5f, 0, 0, 0.5f}), 0.0f);
}

TEST(MathMatrix, Inverse3OfSymmetricMatrix) {
  VKMATRIX3 s{{4, 1, 2, 1, 3, 0.5f, 2, 0.5f, 5}};
  VKMATRIX3 inv, prod;
  Inverse3(inv, s);
  Multiply(prod, s, inv);
  // In a 3x3 array the diagonal is at 0, 4 and 8, the indices divisible by 4.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(prod.m[i], (i % 4 == 0) ? 1.0f : 0.0f, 1e-5f) << i;
  // The inverse of a symmetric matrix is symmetric, and here mirrored entries must be equal to the
  // last bit, not merely close.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(inv.m[r * 3 + c], inv.m[c * 3 + r]);
  VKMATRIX3 same = s;
  Inverse3(same, same);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(same.m[i], inv.m[i]);
}

// ---- camera matrices --------------------------------------------------------------------------

TEST(MathCamera, LookAtDownNegativeZIsIdentityRotation) {
  VKMATRIX v;
  // The eye sits at z = 5 looking at the origin, so the origin must land 5 units in front, at z =
  // -5, without any turn.
  LookAt(v, {0, 0, 5}, {0, 0, 0}, {0, 1, 0});
  ExpectMatNear(v, Translation(0, 0, -5), 1e-6f);
}

TEST(MathCamera, LookAtPutsEyeAtOriginAndTargetOnNegativeZ) {
  // The third eye looks almost straight down. Its 0.01 keeps the view direction from being
  // parallel to up, where the cross product of the two would vanish and leave no sideways axis.
  struct Case {
    VKVEC3 eye, at, up;
  } cases[] = {
      {{10, 5, -3}, {1, 2, 3}, {0, 1, 0}},
      {{-4, 0, 0}, {0, 0, 0}, {0, 1, 0}},
      {{0, 8, 0.01f}, {0, 0, 0}, {0, 1, 0}},
      {{2, 2, 2}, {0, 0, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    VKMATRIX v;
    LookAt(v, c.eye, c.at, c.up);
    VKVEC3 p;
    ExpectVecNear(TransformCoord(p, c.eye, v), {0, 0, 0}, 1e-4f, "eye");
    // The target lies straight ahead at its true distance. For the eye at (2,2,2) that is z =
    // -√12, about -3.46.
    ExpectVecNear(TransformCoord(p, c.at, v), {0, 0, -Length(c.eye - c.at)}, 1e-4f, "at");
    // The up vector stays in the upper half of the picture and points neither left nor right.
    TransformNormal(p, c.up, v);
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_GT(p.y, 0.0f);
    // Right-handed orthonormal basis: x × y = z.
    VKVEC3 x{v.m[0], v.m[4], v.m[8]}, y{v.m[1], v.m[5], v.m[9]}, z{v.m[2], v.m[6], v.m[10]};
    // The camera axes are read from the columns, because the view matrix multiplies row vectors.
    ExpectVecNear(Cross(x, y), z, 1e-5f, "handedness");
    // The fourth column must be exactly (0,0,0,1), so that the divide in TransformCoord changes
    // nothing for a view matrix.
    EXPECT_EQ(v.m[3], 0.0f);
    EXPECT_EQ(v.m[7], 0.0f);
    EXPECT_EQ(v.m[11], 0.0f);
    EXPECT_EQ(v.m[15], 1.0f);
  }
}

TEST(MathCamera, PerspectiveEntriesAndDepthRange) {
  VKMATRIX p;
  Perspective(p, kPi / 2, 1.0f, 1.0f, 100.0f);
  // A field of view of 90 degrees gives a scale of 1 / tan(45°) = 1.
  EXPECT_NEAR(p.m[0], 1.0f, 1e-6f);
  EXPECT_NEAR(p.m[5], 1.0f, 1e-6f);
  // far / (near - far) = 100 / (1 - 100). Entry 14 is that times near, and the two are equal here
  // only because near is 1.
  EXPECT_NEAR(p.m[10], -100.0f / 99.0f, 1e-6f);
  EXPECT_NEAR(p.m[14], -100.0f / 99.0f, 1e-6f);
  // Puts -z into w, so the divide is by the distance in front of the camera. At z = -100 the depth
  // is (10000/99 - 100/99) / 100 = 1.
  EXPECT_EQ(p.m[11], -1.0f);
  for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) EXPECT_EQ(p.m[i], 0.0f) << i;
  // The near plane maps to depth 0, the far plane to 1 (view looks down −z).
  VKVEC3 out;
  EXPECT_NEAR(TransformCoord(out, {0, 0, -1}, p).z, 0.0f, 1e-6f);
  EXPECT_NEAR(TransformCoord(out, {0, 0, -100}, p).z, 1.0f, 1e-6f);
  // Aspect 2 halves the horizontal scale only.
  Perspective(p, kPi / 2, 2.0f, 1.0f, 100.0f);
  EXPECT_NEAR(p.m[0], 0.5f, 1e-6f);
  EXPECT_NEAR(p.m[5], 1.0f, 1e-6f);
}

TEST(MathCamera, OrthoMapsScreenCornersWithYDown) {
  VKMATRIX o;
  // Garbage first: every entry the builder does not name must come out 0.
  for (float& f : o.m) f = 7.0f;
  // Bottom is 600 and top is 0, which turns y over: screen y = 0 comes out at +1 and y = 600 at
  // -1.
  Ortho(o, 0, 800, 600, 0, 0, 1);
  VKVEC3 p;
  // A point at z = 0 comes out at depth 1, not 0. The three points all have z = 0, so they fix the
  // offset in depth but not its scale.
  ExpectVecNear(TransformCoord(p, {0, 0, 0}, o), {-1, 1, 1}, 1e-6f, "top left");
  ExpectVecNear(TransformCoord(p, {800, 600, 0}, o), {1, -1, 1}, 1e-6f, "bottom right");
  ExpectVecNear(TransformCoord(p, {400, 300, 0}, o), {0, 0, 1}, 1e-6f, "centre");
  for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 11}) EXPECT_EQ(o.m[i], 0.0f) << i;
  EXPECT_EQ(o.m[15], 1.0f);
}

// ---- rotations --------------------------------------------------------------------------------

TEST(MathRotation, RotateXYZEqualsRxRyRzAppliedAfterM) {
  const float angles[][3] = {{0.3f, 0, 0}, {0, 0.7f, 0}, {0, 0, -1.2f}, {0.5f, -0.8f, 2.1f}, {kPi, kPi / 2, -kPi / 3}};
  VKMATRIX start = Translation(1, 2, 3);
  start.m[0] = 2.0f;  // a scale as well, so the order of the product shows
  for (const auto& a : angles) {
    VKMATRIX m = start;
    RotateXYZ(m, a[0], a[1], a[2]);
    // The rotation is multiplied on the right, so a point passes through the existing matrix first
    // and then turns about x, y and z in that order. The old translation is turned along with it.
    VKMATRIX want = start * Rx(a[0]) * Ry(a[1]) * Rz(a[2]);
    ExpectMatNear(m, want, 1e-5f);
  }
}

TEST(MathRotation, RotateAxisTurnsOppositeToQuaternion) {
  const struct {
    VKVEC3 axis;
    float angle;
  } cases[] = {{{1, 0, 0}, 0.5f}, {{0, 1, 0}, -1.3f}, {{0, 0, 1}, 2.5f}, {{1, 2, 3}, 0.9f}, {{-1, 1, 0.5f}, kPi}};
  for (const auto& c : cases) {
    VKVEC3 axis = c.axis;
    // RotateAxis is given a unit axis here, so it is normalised first and the same vector serves
    // for both results.
    Normalize(axis);
    VKMATRIX m = Translation(5, 6, 7);
    RotateAxis(m, axis, c.angle);
    VKMATRIX q = Identity();
    // The angle is negated because RotateAxis turns the other way from FromAxisAngle. Code
    // switching between the two has to change the sign.
    FromQuat(q, AxisAngle(axis, -c.angle));
    // The turn comes after the translation, so the offset (5,6,7) is rotated as well.
    ExpectMatNear(m, Translation(5, 6, 7) * q, 1e-5f);
    // The axis itself does not move.
    VKVEC3 out;
    ExpectVecNear(TransformNormal(out, axis, m), axis, 1e-5f, "axis");
  }
  // About x it is the elementary rotation by the negative angle.
  VKMATRIX m = Identity();
  ExpectMatNear(RotateAxis(m, {1, 0, 0}, 0.4f), Rx(-0.4f), 1e-6f);
}

TEST(MathRotation, FromQuatWritesOnlyTheRotationPart) {
  VKMATRIX m;
  // Each entry gets its own value, so an overwritten or swapped one is noticed.
  for (int i = 0; i < 16; ++i) m.m[i] = 100.0f + i;
  VKQUAT q = AxisAngle({1, 1, 0}, 0.8f);
  FromQuat(m, q);
  // The fourth column and the last row stay as they were. To get a complete matrix, start from
  // Identity(), as the other tests do.
  for (int i : {3, 7, 11, 12, 13, 14, 15}) EXPECT_EQ(m.m[i], 100.0f + i) << i;
  VKMATRIX3 m3;
  FromQuat(m3, q);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m3.m[r * 3 + c], m.m[r * 4 + c]);
  // Quaternion about z by +90 degrees turns x into y.
  VKMATRIX z = Identity();
  FromQuat(z, AxisAngle({0, 0, 1}, kPi / 2));
  VKVEC3 out;
  ExpectVecNear(TransformNormal(out, {1, 0, 0}, z), {0, 1, 0}, 1e-6f);
  VKMATRIX3 z3;
  FromQuat(z3, AxisAngle({0, 0, 1}, kPi / 2));
  ExpectVecNear(TransformNormal(out, {1, 0, 0}, z3), {0, 1, 0}, 1e-6f, "3x3");
}

TEST(MathRotation, RotateByQuaternionMatchesMatrix) {
  // Covers the identity, a half turn where w is almost 0, and a negative angle.
  const VKQUAT qs[] = {{0, 0, 0, 1}, AxisAngle({0, 1, 0}, 0.7f), AxisAngle({1, -2, 0.5f}, 2.9f),
                       AxisAngle({0, 0, 1}, kPi), AxisAngle({3, 1, 1}, -1.9f)};
  const VKVEC3 vs[] = {{1, 0, 0}, {0, 1, 0}, {0.3f, -2, 5}, {-7, 0.1f, 0.2f}};
  for (const VKQUAT& q : qs) {
    VKMATRIX m = Identity();
    FromQuat(m, q);
    for (const VKVEC3& v : vs) {
      VKVEC3 a, b;
      Rotate(a, v, q);
      TransformNormal(b, v, m);
      ExpectVecNear(a, b, 1e-5f);
      VKVEC3 same = v;
      // Each output component depends on all the input ones, so v has to be read completely before
      // it is overwritten.
      ExpectVecNear(Rotate(same, same, q), b, 1e-5f, "in place");
    }
  }
}

TEST(MathQuaternion, HamiltonProduct) {
  VKQUAT i{1, 0, 0, 0}, j{0, 1, 0, 0}, k{0, 0, 1, 0}, out;
  ExpectSameRotation(Multiply(out, i, j), k, 0.0f);
  EXPECT_EQ(Multiply(out, i, j).z, 1.0f);
  // Swapping the factors flips the sign: i times j is k, but j times i is -k. ExpectSameRotation
  // would accept either, so the component is checked directly.
  EXPECT_EQ(Multiply(out, j, i).z, -1.0f);
  EXPECT_EQ(Multiply(out, j, k).x, 1.0f);
  EXPECT_EQ(Multiply(out, k, i).y, 1.0f);
  // i times i is -1, a quaternion with w = -1 and nothing else.
  Multiply(out, i, i);
  EXPECT_EQ(out.w, -1.0f);
  EXPECT_EQ(out.x, 0.0f);
  // a ⊗ b rotates by b first, then by a.
  VKQUAT a = AxisAngle({0, 0, 1}, 0.6f), b = AxisAngle({1, 0, 0}, 1.1f);
  VKVEC3 v{0.2f, 0.9f, -0.4f}, r1, r2;
  // Quaternion products read from right to left, the opposite of the matrix products above, where
  // the left factor acts first.
  Rotate(r1, v, a * b);
  Rotate(r2, v, b);
  Rotate(r2, r2, a);
  ExpectVecNear(r1, r2, 1e-5f);
  VKQUAT alias = a;
  Multiply(alias, alias, b);
  ExpectSameRotation(alias, a * b, 0.0f, "out is a");
  alias = b;
  Multiply(alias, a, alias);
  ExpectSameRotation(alias, a * b, 0.0f, "out is b");
}

TEST(MathQuaternion, FromMatrixRoundTripsIncludingHalfTurns) {
  struct Case {
    VKVEC3 axis;
    float angle;
  } cases[] = {
      {{1, 0, 0}, 0.0f},         {{0, 1, 0}, 0.4f},         {{1, 2, 3}, 1.5f},        {{0, 0, 1}, kPi / 2},
      // Half turns and more: the trace is not positive, each axis picks a different pivot.
      {{1, 0, 0}, kPi},          {{0, 1, 0}, kPi},          {{0, 0, 1}, kPi},         {{1, 1, 0}, kPi},
      {{0, 1, 1}, kPi},          {{1, 1, 1}, 2.9f},         {{-1, 0.2f, 0.1f}, 3.0f}, {{0.1f, -0.2f, 1}, 2.5f},
      {{0.3f, 1, -0.1f}, -2.8f}, {{1, 0, 0}, 3.5f},
  };
  // The trace of a rotation is 1 + 2 cos(angle), which is no longer positive from 120 degrees on.
  // At a half turn w is close to 0, so dividing by it would fail and a larger component has to
  // lead.
  for (const Case& c : cases) {
    VKQUAT q = AxisAngle(c.axis, c.angle);
    VKMATRIX m = Identity();
    FromQuat(m, q);
    VKQUAT back;
    FromMatrix(back, m);
    // The sign may come back reversed, which is the same rotation. At 3.5 radians, for example, w
    // is cos(1.75), about -0.18.
    ExpectSameRotation(back, q, 1e-5f);
    EXPECT_TRUE(std::isfinite(back.x) && std::isfinite(back.y) && std::isfinite(back.z) && std::isfinite(back.w));
  }
}

TEST(MathQuaternion, SlerpShortestPathAndParallelInputs) {
  VKQUAT q1 = AxisAngle({1, 2, -1}, 0.8f);
  // The same rotation with a dot product of -1. Slerp has to flip the second input, so the result
  // stays at q1 for every t, even at t = 1, where neg itself would be the plain answer.
  VKQUAT neg{-q1.x, -q1.y, -q1.z, -q1.w};
  for (float t : {0.0f, 0.25f, 0.5f, 0.9f, 1.0f}) {
    VKQUAT out;
    Slerp(out, q1, neg, t);
    // Compared component by component, since ExpectSameRotation would also accept the unflipped
    // sign.
    EXPECT_NEAR(out.x, q1.x, 1e-6f) << t;
    EXPECT_NEAR(out.y, q1.y, 1e-6f) << t;
    EXPECT_NEAR(out.z, q1.z, 1e-6f) << t;
    EXPECT_NEAR(out.w, q1.w, 1e-6f) << t;
  }
  // Equal inputs, including ones whose dot product is exactly 1 (sin θ would be 0).
  const VKQUAT same[] = {q1, {0, 0, 0, 1}, {0, 1, 0, 0}, {-1, 0, 0, 0}};
  for (const VKQUAT& q : same) {
    for (float t : {0.0f, 0.3f, 1.0f}) {
      VKQUAT out;
      // Dividing by sin θ = 0 would give NaN, which fails each of the comparisons below.
      Slerp(out, q, q, t);
      EXPECT_NEAR(out.x, q.x, 1e-6f) << t;
      EXPECT_NEAR(out.y, q.y, 1e-6f) << t;
      EXPECT_NEAR(out.z, q.z, 1e-6f) << t;
      EXPECT_NEAR(out.w, q.w, 1e-6f) << t;
    }
  }
}

TEST(MathQuaternion, SlerpFollowsTheArc) {
  VKQUAT id{0, 0, 0, 1};
  VKQUAT q90 = AxisAngle({0, 0, 1}, kPi / 2);
  VKQUAT out;
  ExpectSameRotation(Slerp(out, id, q90, 0.5f), AxisAngle({0, 0, 1}, kPi / 4), 1e-6f, "half way");
  ExpectSameRotation(Slerp(out, id, q90, 0.25f), AxisAngle({0, 0, 1}, kPi / 8), 1e-6f, "quarter");
  // out still holds the quarter step. A plain linear blend there would have a squared length of
  // about 0.89.
  EXPECT_NEAR(Dot(out, out), 1.0f, 1e-6f);  // unit on the arc, unlike a linear blend
  ExpectSameRotation(Slerp(out, id, q90, 0.0f), id, 1e-6f, "t = 0");
  ExpectSameRotation(Slerp(out, id, q90, 1.0f), q90, 1e-6f, "t = 1");
  // The same end rotation given with the opposite sign still goes the short way.
  VKQUAT q90neg{-q90.x, -q90.y, -q90.z, -q90.w};
  ExpectSameRotation(Slerp(out, id, q90neg, 0.5f), AxisAngle({0, 0, 1}, kPi / 4), 1e-6f, "negated end");
  VKQUAT alias = id;
  ExpectSameRotation(Slerp(alias, alias, q90, 0.5f), AxisAngle({0, 0, 1}, kPi / 4), 1e-6f, "in place");
}

// ---- transforms -------------------------------------------------------------------------------

TEST(MathTransform, CoordDividesNormalIgnoresTranslation) {
  VKMATRIX m = Translation(1, 2, 3);
  m.m[3] = 1.0f;  // w' = x + 1
  VKVEC3 out;
  // w' is 1 + 1 = 2, so (2,2,3) is divided down to (1,1,1.5). TransformNormal uses neither w nor
  // the last row, and the vector comes back unchanged.
  ExpectVecNear(TransformCoord(out, {1, 0, 0}, m), {1.0f, 1.0f, 1.5f}, 1e-6f);
  ExpectVecNear(TransformNormal(out, {1, 0, 0}, m), {1, 0, 0}, 0.0f);
  VKVEC3 same{2, 1, 1};
  ExpectVecNear(TransformCoord(same, same, Translation(1, 1, 1)), {3, 2, 2}, 0.0f, "in place");
}

TEST(MathTransform, BoxUnderRotationContainsAllCorners) {
  VKMATRIX rot = Identity();
  RotateXYZ(rot, 0.0f, kPi / 4, 0.0f);
  VKMATRIX moved = rot * Translation(50, -20, 10);
  const VKMATRIX cases[] = {rot, moved};
  const float s = sqrtf(2.0f);
  for (const VKMATRIX& m : cases) {
    VKVEC3 lo{-1, -2, -1}, hi{1, 3, 1};
    VKVEC3 bmin = lo, bmax = hi;
    // The box is both input and output, so lo and hi keep the original corners for the checks
    // below.
    TransformBox(bmin, bmax, m);
    for (int i = 0; i < 8; ++i) {
      // The three bits of i choose low or high for x, y and z: i = 5 is (hi.x, lo.y, hi.z).
      VKVEC3 c{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z}, p;
      TransformCoord(p, c, m);
      EXPECT_TRUE(p.x >= bmin.x - 1e-5f && p.y >= bmin.y - 1e-5f && p.z >= bmin.z - 1e-5f) << i;
      EXPECT_TRUE(p.x <= bmax.x + 1e-5f && p.y <= bmax.y + 1e-5f && p.z <= bmax.z + 1e-5f) << i;
    }
    // Tight: x and z widen to ±√2, y is unchanged; the old box is not kept.
    VKVEC3 t{m.m[12], m.m[13], m.m[14]};
    // At 45 degrees about y the corner with x = z = 1 reaches x = cos + sin = √2. The translation
    // is added afterwards.
    ExpectVecNear(bmin, VKVEC3{-s, -2, -s} + t, 1e-5f, "min");
    ExpectVecNear(bmax, VKVEC3{s, 3, s} + t, 1e-5f, "max");
  }
}

// ---- vectors ----------------------------------------------------------------------------------

TEST(MathVector, NormalizeLeavesZeroAlone) {
  VKVEC3 z{0, 0, 0};
  // A zero vector has no direction. It stays zero instead of becoming NaN through a division by 0.
  Normalize(z);
  EXPECT_EQ(z.x, 0.0f);
  EXPECT_EQ(z.y, 0.0f);
  EXPECT_EQ(z.z, 0.0f);
  VKVEC3 v{3, 0, -4}, out;
  ExpectVecNear(Normalize(out, v), {0.6f, 0, -0.8f}, 1e-6f);
  ExpectVecNear(v, {3, 0, -4}, 0.0f, "input untouched");
  // Its square, 1e-30, still fits in a float. Treating short vectors as zero below some larger
  // threshold would break this case.
  VKVEC3 tiny{1e-15f, 0, 0};
  ExpectVecNear(Normalize(tiny), {1, 0, 0}, 1e-6f, "tiny but positive length");
  VKQUAT q{0, 0, 2, 0};
  Normalize(q);
  EXPECT_EQ(q.z, 1.0f);
}

TEST(MathVector, TriangleNormalFollowsWinding) {
  VKVEC3 n;
  // The edges (2,0,0) and (0,3,0) have the cross product (0,0,6), which is scaled to length 1.
  // Swapping the last two points reverses it.
  ExpectVecNear(TriangleNormal(n, {0, 0, 0}, {2, 0, 0}, {0, 3, 0}), {0, 0, 1}, 1e-6f, "ccw");
  ExpectVecNear(TriangleNormal(n, {0, 0, 0}, {0, 3, 0}, {2, 0, 0}), {0, 0, -1}, 1e-6f, "cw");
  ExpectVecNear(TriangleNormal(n, {5, 1, 1}, {5, 1, 4}, {5, 2, 1}), {-1, 0, 0}, 1e-6f, "offset");
  // The points lie on one line, so the cross product is zero and the result is the zero vector,
  // not NaN.
  ExpectVecNear(TriangleNormal(n, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}), {0, 0, 0}, 0.0f, "degenerate");
}

TEST(MathVector, LerpMinMaxNearEqual) {
  VKVEC3 out;
  // A quarter of the way: 0 + 1, 10 + 2.5 and -2 + 1.
  ExpectVecNear(Lerp(out, {0, 10, -2}, {4, 20, 2}, 0.25f), {1, 12.5f, -1}, 1e-6f);
  VKVEC4 c;
  Lerp(c, {0, 0, 0, 0}, {1, 2, 4, 8}, 0.5f);
  EXPECT_EQ(c.w, 4.0f);
  // Min and Max work on each component, so the result can mix both inputs and equal neither.
  ExpectVecNear(Min(out, {1, -5, 3}, {2, -6, 3}), {1, -6, 3}, 0.0f);
  ExpectVecNear(Max(out, {1, -5, 3}, {2, -6, 3}), {2, -5, 3}, 0.0f);
  const struct {
    VKVEC3 a, b;
    float eps;
    bool want;
  } cases[] = {
      {{1, 2, 3}, {1, 2, 3}, 0.0f, true},
      {{1, 2, 3}, {1.5f, 2, 3}, 0.5f, true},  // exactly eps apart counts as equal
      {{1, 2, 3}, {1, 2.5f, 3}, 0.25f, false},
      {{1, 2, 3}, {1, 2, 2.0f}, 0.5f, false},
      {{-1, -2, -3}, {-1.25f, -1.75f, -3.25f}, 0.25f, true},
  };
  // The comparison is by component, not by distance. The last pair differs by 0.25 on each axis,
  // about 0.43 in a straight line, and still counts as equal.
  for (const auto& k : cases) EXPECT_EQ(NearEqual(k.a, k.b, k.eps), k.want) << k.a.x << " " << k.b.x;
}

TEST(MathVector, FromSphericalRangeAndPole) {
  // Radians in one degree. The latitude and longitude in the table are in degrees.
  const float d = 0.017453292f;
  struct Case {
    float lat, lon, radius;
    float latAfter;
    int sign;
  } cases[] = {
      {0, 0, 2, 0, 1},          {45, 90, 1, 45, 1},     {90, 0, 3, 90, 1},      {-90, 30, 1, -90, 1},
      {90.7f, 0, 1, 90.7f, 1},  {91, 0, 1, 91, -1},     {120, 0, 1, 120, -1},   {200, 10, 1, -160, -1},
      {-200, 0, 1, 160, -1},    {540, 0, 1, 180, -1},   {-180, 0, 1, 180, -1},  {720 + 30, 0, 1, 30, 1},
  };
  for (const Case& c : cases) {
    VKVEC3 sph{c.lat, c.lon, c.radius}, out;
    // The latitude is wrapped into -180 (excluded) to 180 (included) and written back to sph: 200
    // becomes -160 and -180 becomes 180. The sign is -1 once the wrapped latitude has passed a
    // pole.
    int sign = FromSpherical(out, sph);
    EXPECT_EQ(sign, c.sign) << c.lat;
    EXPECT_NEAR(sph.x, c.latAfter, 1e-4f) << c.lat;
    EXPECT_EQ(sph.y, c.lon);
    EXPECT_EQ(sph.z, c.radius);
    float lat = c.latAfter;
    // The pole test drops the fraction, so 90.7 still counts as 90 and 91 does not. There 0.001
    // replaces the cosine, which keeps the longitude visible: latitude 90 with radius 3 gives
    // (0.003, 3, 0).
    float cl = ((int)fabsf(lat) == 90) ? 0.001f : cosf(lat * d);
    ExpectVecNear(out, {cl * cosf(c.lon * d) * c.radius, sinf(lat * d) * c.radius, cl * sinf(c.lon * d) * c.radius},
                  1e-5f, "point");
  }
  // Straight up is never exactly on the axis.
  VKVEC3 up{90, 0, 1}, out;
  FromSpherical(out, up);
  EXPECT_TRUE(out.x != 0.0f || out.z != 0.0f);
  EXPECT_NEAR(out.y, 1.0f, 1e-6f);
  // A huge latitude ends in range without hanging.
  VKVEC3 huge{1e30f, 0, 1};
  // At this size subtracting 360 does not change a float, so wrapping by repeated subtraction
  // would not end.
  FromSpherical(out, huge);
  EXPECT_GT(huge.x, -180.0f);
  EXPECT_LE(huge.x, 180.0f);
}

TEST(MathColor, BytesTruncateInMemoryOrderRGBA) {
  uint32_t w = ColorToBytes({1.0f, 0.5f, 0.0f, 0.999f});
  // r is the lowest byte of the word and a the highest. The fraction is cut off, not rounded.
  EXPECT_EQ(w, 0xFE007FFFu);  // 127.5 -> 127, 254.7 -> 254
  uint8_t bytes[4];
  memcpy(bytes, &w, 4);
  EXPECT_EQ(bytes[0], 255);  // r first in memory (little-endian word)
  EXPECT_EQ(bytes[1], 127);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 254);
  // Values are limited to 0 to 1 and NaN counts as 0, so the bytes are 0, 255, 0 and 255.
  EXPECT_EQ(ColorToBytes({-0.5f, 2.0f, NAN, 1.0f}), 0xFF00FF00u);
  // Read from the low end, the bytes are r = 0x40, g = 0, b = 0xFF and a = 0x80, each divided by
  // 255.
  VKVEC4 back = ColorFromBytes(0x80FF0040u);
  EXPECT_NEAR(back.x, 64 / 255.0f, 1e-6f);
  EXPECT_NEAR(back.z, 1.0f, 1e-6f);
  EXPECT_NEAR(back.w, 128 / 255.0f, 1e-6f);
}
