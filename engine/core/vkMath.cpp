// The math operations that exist once as functions. Each computes into locals before writing its
// output, so the output may be the same object as an input.
#include "core/vkMath.h"

#include <cmath>

namespace vk {

namespace {

const float kDegree = 0.017453292f;  // radians per degree
const float kFloatMax = 3.4028235e38f;

// Determinant of the 3 × 3 minor of a 4 × 4 matrix without row r and column c.
float Minor(const float* m, int r, int c) {
  float a[3][3];
  for (int i = 0, ri = 0; i < 4; ++i) {
    if (i == r) continue;
    for (int j = 0, cj = 0; j < 4; ++j) {
      if (j == c) continue;
      // ri and cj advance only past kept rows and columns, so the nine survivors pack tightly:
      // with r = 1, rows 0, 2 and 3 land in a[0], a[1] and a[2].
      a[ri][cj++] = m[i * 4 + j];
    }
    ++ri;
  }
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

}  // namespace

// ---- matrices ---------------------------------------------------------------------------------

VKMATRIX& Multiply(VKMATRIX& out, const VKMATRIX& a, const VKMATRIX& b) {
  // Points are row vectors here (see TransformCoord), so the product applies a first and b second.
  VKMATRIX t;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      t.m[r * 4 + c] = a.m[r * 4 + 0] * b.m[0 * 4 + c] + a.m[r * 4 + 1] * b.m[1 * 4 + c] +
                       a.m[r * 4 + 2] * b.m[2 * 4 + c] + a.m[r * 4 + 3] * b.m[3 * 4 + c];
    }
  }
  out = t;
  return out;
}

VKMATRIX3& Multiply(VKMATRIX3& out, const VKMATRIX3& a, const VKMATRIX3& b) {
  VKMATRIX3 t;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      t.m[r * 3 + c] = a.m[r * 3 + 0] * b.m[0 * 3 + c] + a.m[r * 3 + 1] * b.m[1 * 3 + c] + a.m[r * 3 + 2] * b.m[2 * 3 + c];
    }
  }
  out = t;
  return out;
}

// The matrix must have a non-zero determinant; with zero the division in ScaleAll leaves no finite
// inverse.
VKMATRIX& Inverse(VKMATRIX& out, const VKMATRIX& m) {
  // The adjugate: entry (c, r) is the cofactor of (r, c).
  VKMATRIX inv;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float minor = Minor(m.m, r, c);
      inv.m[c * 4 + r] = ((r + c) & 1) ? -minor : minor;
    }
  }
  // Expansion along the first column: m[r][0] times its cofactor, which sits at inv[0][r].
  float det = m.m[0] * inv.m[0] + m.m[4] * inv.m[1] + m.m[8] * inv.m[2] + m.m[12] * inv.m[3];
  // Passes det itself, not its reciprocal, because ScaleAll divides.
  ScaleAll(inv, det);
  out = inv;
  return out;
}

// Divides every entry by s: s = 2 gives k = 0.5 and halves the matrix. s must not be zero.
VKMATRIX& ScaleAll(VKMATRIX& m, float s) {
  float k = 1.0f / s;
  for (int i = 0; i < 16; ++i) m.m[i] *= k;
  return m;
}

// Builds a right-handed view: z points from the target back to the eye, so what is looked at lies
// at negative z. eye and at must differ, and up must not be parallel to the line between them, or
// the cross product gives no x axis.
VKMATRIX& LookAt(VKMATRIX& out, const VKVEC3& eye, const VKVEC3& at, const VKVEC3& up) {
  VKVEC3 z = eye - at;
  Normalize(z);
  VKVEC3 x = Cross(up, z);
  Normalize(x);
  VKVEC3 y = Cross(z, x);
  Normalize(y);
  float* m = out.m;
  // The axes go into columns, which transposes the camera's rotation and so inverts it: a world
  // vector's dot product with each axis becomes its view coordinate.
  m[0] = x.x; m[4] = x.y; m[8] = x.z;
  m[1] = y.x; m[5] = y.y; m[9] = y.z;
  m[2] = z.x; m[6] = z.y; m[10] = z.z;
  m[3] = m[7] = m[11] = 0.0f;
  // Moves the eye to the origin: its x coordinate comes out as Dot(x, eye) + m[12] = 0, and
  // likewise for y and z.
  m[12] = -Dot(x, eye);
  m[13] = -Dot(y, eye);
  m[14] = -Dot(z, eye);
  m[15] = 1.0f;
  return out;
}

// fovy is the full vertical angle in radians. Depth runs from 0 at z = -zn to 1 at z = -zf: with
// zn = 1 and zf = 3, m[10] and m[14] are both -1.5, so z = -3 gives (4.5 - 1.5) / 3 = 1.
VKMATRIX& Perspective(VKMATRIX& out, float fovy, float aspect, float zn, float zf) {
  float k = 1.0f / tanf(fovy * 0.5f);
  for (float& e : out.m) e = 0.0f;
  out.m[0] = k / aspect;
  out.m[5] = k;
  out.m[10] = zf / (zn - zf);
  // Makes w equal to -z, the distance in front of the eye, which TransformCoord then divides by.
  out.m[11] = -1.0f;
  out.m[14] = zn * zf / (zn - zf);
  return out;
}

VKMATRIX& Ortho(VKMATRIX& out, float l, float r, float b, float t, float zn, float zf) {
  for (float& e : out.m) e = 0.0f;
  // Together with m[12] this maps l to -1 and r to 1: for l = 0 and r = 800, x = 800 gives 2 - 1 =
  // 1. m[5] and m[13] do the same for b and t.
  out.m[0] = 2.0f / (r - l);
  out.m[5] = 2.0f / (t - b);
  out.m[10] = 1.0f / (zf - zn);
  out.m[12] = -(l + r) / (r - l);
  out.m[13] = -(b + t) / (t - b);
  out.m[14] = (zn + zf) / (zf - zn);
  out.m[15] = 1.0f;
  return out;
}

// Angles are in radians. r turns about x by a1, then y by a2, then z by a3, and is applied after
// whatever m already does.
VKMATRIX& RotateXYZ(VKMATRIX& m, float a1, float a2, float a3) {
  float c1 = cosf(a1), s1 = sinf(a1);
  float c2 = cosf(a2), s2 = sinf(a2);
  float c3 = cosf(a3), s3 = sinf(a3);
  VKMATRIX r;
  for (float& e : r.m) e = 0.0f;
  r.m[0] = c2 * c3;
  r.m[1] = s3 * c2;
  r.m[2] = -s2;
  r.m[4] = s1 * s2 * c3 - s3 * c1;
  r.m[5] = c1 * c3 + s1 * s2 * s3;
  r.m[6] = s1 * c2;
  r.m[8] = s2 * c1 * c3 + s1 * s3;
  r.m[9] = s2 * s3 * c1 - s1 * c3;
  r.m[10] = c1 * c2;
  r.m[15] = 1.0f;
  // m is both input and output, which works because Multiply finishes its local result before
  // writing.
  return Multiply(m, m, r);
}

// axis must have unit length, since it is not normalized here: with (2, 0, 0) the first entry
// would be co + 4t instead of 1. The turn is added after the transform already in m.
VKMATRIX& RotateAxis(VKMATRIX& m, const VKVEC3& axis, float angle) {
  float co = cosf(angle), si = sinf(angle), t = 1.0f - co;
  float x = axis.x, y = axis.y, z = axis.z;
  VKMATRIX r;
  for (float& e : r.m) e = 0.0f;
  r.m[0] = co + t * x * x;
  r.m[1] = t * x * y - si * z;
  r.m[2] = t * x * z + si * y;
  r.m[4] = t * x * y + si * z;
  r.m[5] = co + t * y * y;
  r.m[6] = t * y * z - si * x;
  r.m[8] = t * x * z - si * y;
  r.m[9] = t * y * z + si * x;
  r.m[10] = co + t * z * z;
  r.m[15] = 1.0f;
  return Multiply(m, m, r);
}

namespace {
// The nine rotation entries of q, row by row.
void QuatRows(const VKQUAT& q, float r[9]) {
  // Needs a unit quaternion. A quarter turn about z, (0, 0, 0.7071, 0.7071), gives r[0] = 0 and
  // r[1] = 1, so the row vector (1, 0, 0) becomes (0, 1, 0).
  float x = q.x, y = q.y, z = q.z, w = q.w;
  r[0] = 1.0f - 2.0f * (y * y + z * z);
  r[1] = 2.0f * x * y + 2.0f * z * w;
  r[2] = 2.0f * x * z - 2.0f * y * w;
  r[3] = 2.0f * x * y - 2.0f * z * w;
  r[4] = 1.0f - 2.0f * (x * x + z * z);
  r[5] = 2.0f * y * z + 2.0f * x * w;
  r[6] = 2.0f * x * z + 2.0f * y * w;
  r[7] = 2.0f * y * z - 2.0f * x * w;
  r[8] = 1.0f - 2.0f * (x * x + y * y);
}
}  // namespace

// Writes only the upper 3 × 3 part; the translation row and the last column keep what m held, so a
// fresh matrix needs them set by the caller.
VKMATRIX& FromQuat(VKMATRIX& m, const VKQUAT& q) {
  float r[9];
  QuatRows(q, r);
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) m.m[row * 4 + c] = r[row * 3 + c];
  return m;
}

VKMATRIX3& FromQuat(VKMATRIX3& m, const VKQUAT& q) {
  QuatRows(q, m.m);
  return m;
}

// For symmetric matrices only: entries 3, 6 and 7 are never read but taken to mirror 1, 2 and 5.
// The determinant must not be zero.
VKMATRIX3& Inverse3(VKMATRIX3& out, const VKMATRIX3& s) {
  float s00 = s.m[0], s01 = s.m[1], s02 = s.m[2];
  float s11 = s.m[4], s12 = s.m[5], s22 = s.m[8];
  float det = 2.0f * s01 * s02 * s12 - (s02 * s02 * s11 + s22 * s01 * s01) + s00 * (s11 * s22 - s12 * s12);
  float o00 = (s11 * s22 - s12 * s12) / det;
  float o11 = (s00 * s22 - s02 * s02) / det;
  float o22 = (s00 * s11 - s01 * s01) / det;
  float o01 = (s02 * s12 - s22 * s01) / det;
  float o02 = (s12 * s01 - s11 * s02) / det;
  float o12 = (s02 * s01 - s00 * s12) / det;
  out.m[0] = o00; out.m[1] = o01; out.m[2] = o02;
  out.m[3] = o01; out.m[4] = o11; out.m[5] = o12;
  out.m[6] = o02; out.m[7] = o12; out.m[8] = o22;
  return out;
}

// ---- transforms -------------------------------------------------------------------------------

VKVEC3& TransformCoord(VKVEC3& out, const VKVEC3& v, const VKMATRIX& m) {
  float x = v.x, y = v.y, z = v.z;
  const float* e = m.m;
  // w stays 1 for affine matrices. Under Perspective a point in the eye's plane gets w = 0 and the
  // division yields non-finite values, which TransformBox's Min and Max skip.
  float w = x * e[3] + y * e[7] + z * e[11] + e[15];
  float rx = (x * e[0] + y * e[4] + z * e[8] + e[12]) / w;
  float ry = (x * e[1] + y * e[5] + z * e[9] + e[13]) / w;
  float rz = (x * e[2] + y * e[6] + z * e[10] + e[14]) / w;
  out = {rx, ry, rz};
  return out;
}

VKVEC3& TransformNormal(VKVEC3& out, const VKVEC3& v, const VKMATRIX& m) {
  float x = v.x, y = v.y, z = v.z;
  const float* e = m.m;
  // Leaves out the translation and the division by w, as suits a direction. The result is not
  // normalized, so any scale in m shows in its length.
  out = {x * e[0] + y * e[4] + z * e[8], x * e[1] + y * e[5] + z * e[9], x * e[2] + y * e[6] + z * e[10]};
  return out;
}

VKVEC3& TransformNormal(VKVEC3& out, const VKVEC3& v, const VKMATRIX3& m) {
  float x = v.x, y = v.y, z = v.z;
  const float* e = m.m;
  out = {x * e[0] + y * e[3] + z * e[6], x * e[1] + y * e[4] + z * e[7], x * e[2] + y * e[5] + z * e[8]};
  return out;
}

VKVEC3& TransformBox(VKVEC3& min, VKVEC3& max, const VKMATRIX& m) {
  // Both corners are copied first because min and max are overwritten before the loop that
  // transforms the corners.
  VKVEC3 lo = min, hi = max;
  VKVEC3 corners[8];
  for (int i = 0; i < 8; ++i) {
    // Each bit of i picks one axis's bound: i = 5 (binary 101) gives hi.x, lo.y, hi.z.
    corners[i] = {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
  }
  // Starts inverted so that the first finite corner replaces both bounds; an axis with no finite
  // value stays inverted, min above max.
  min = {kFloatMax, kFloatMax, kFloatMax};
  max = {-kFloatMax, -kFloatMax, -kFloatMax};
  for (const VKVEC3& c : corners) {
    VKVEC3 p;
    TransformCoord(p, c, m);
    Min(min, min, p);
    Max(max, max, p);
  }
  return min;
}

// ---- quaternions ------------------------------------------------------------------------------

VKQUAT& Multiply(VKQUAT& out, const VKQUAT& a, const VKQUAT& b) {
  // With Rotate's q v q* form, the product applies b first and then a, the reverse of the matrix
  // Multiply.
  float x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
  float y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
  float z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
  float w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
  out = {x, y, z, w};
  return out;
}

VKVEC3& Rotate(VKVEC3& out, const VKVEC3& v, const VKQUAT& q) {
  VKQUAT t;
  Multiply(t, q, VKQUAT{v.x, v.y, v.z, 0.0f});
  VKQUAT r;
  // The conjugate stands in for the inverse, which holds only for unit q; a quaternion of length 2
  // would also scale v by 4.
  Multiply(r, t, VKQUAT{-q.x, -q.y, -q.z, q.w});
  out = {r.x, r.y, r.z};
  return out;
}

// The reverse of FromQuat, up to sign; the upper 3 × 3 part must be a pure rotation without scale.
VKQUAT& FromMatrix(VKQUAT& out, const VKMATRIX& mat) {
  const float* m = mat.m;
  float trace = m[0] + m[5] + m[10];
  if (trace > 0.0f) {
    // For a rotation trace + 1 is 4w², so k is 2w, and after the inversion below 1 / (4w). The
    // identity has trace 3, giving k = 2 and w = 1.
    float k = sqrtf(trace + 1.0f);
    float w = k * 0.5f;
    k = 0.5f / k;
    out = {(m[6] - m[9]) * k, (m[8] - m[2]) * k, (m[1] - m[4]) * k, w};
    return out;
  }
  // The largest diagonal entry decides which component is computed from the square root; the
  // others follow from sums and differences of the off-diagonal pairs.
  int i = 0;
  if (m[5] > m[0]) i = 1;
  if (m[10] > m[i * 5]) i = 2;
  // The other two axes in cyclic order, which keeps the signs of the differences right: i = 2
  // gives j = 0 and k3 = 1.
  int j = (i + 1) % 3, k3 = (j + 1) % 3;
  auto M = [m](int r, int c) { return m[r * 4 + c]; };
  float q[3];
  // The root is twice q[i]. A half turn about x has diagonal (1, -1, -1), so i = 0, the root is 2,
  // q[0] = 1 and w = 0.
  float k = sqrtf(M(i, i) - M(j, j) - M(k3, k3) + 1.0f);
  q[i] = k * 0.5f;
  k = 0.5f / k;
  float w = (M(j, k3) - M(k3, j)) * k;
  q[j] = (M(i, j) + M(j, i)) * k;
  q[k3] = (M(i, k3) + M(k3, i)) * k;
  out = {q[0], q[1], q[2], w};
  return out;
}

VKQUAT& Slerp(VKQUAT& out, const VKQUAT& q1, const VKQUAT& q2, float t) {
  float d = Dot(q1, q2);
  // The absolute value measures the angle along the shorter way. Rounding that lifts it above 1
  // falls into the linear case, so acosf never sees a value outside its range.
  float a = fabsf(d);
  float w2 = t, w1 = 1.0f - t;
  // Nearly parallel quaternions blend linearly; sin θ would be too small to divide by.
  if (1.0f - a >= 0.00001f) {
    float theta = acosf(a);
    float s = sinf(theta);
    w2 = sinf(t * theta) / s;
    w1 = sinf((1.0f - t) * theta) / s;
  }
  // q and −q are the same rotation: go the short way.
  if (d < 0.0f) w2 = -w2;
  out = {w1 * q1.x + w2 * q2.x, w1 * q1.y + w2 * q2.y, w1 * q1.z + w2 * q2.z, w1 * q1.w + w2 * q2.w};
  return out;
}

// ---- vectors ----------------------------------------------------------------------------------

VKVEC3& Normalize(VKVEC3& out, const VKVEC3& v) {
  float len = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
  // A zero vector is passed through unchanged instead of being divided by zero.
  if (len > 0.0f) {
    float k = 1.0f / len;
    out = {v.x * k, v.y * k, v.z * k};
  } else {
    out = v;
  }
  return out;
}

// t is not clamped: between 0 and 10, t = 1.5 gives 15.
VKVEC3& Lerp(VKVEC3& out, const VKVEC3& a, const VKVEC3& b, float t) {
  out = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
  return out;
}

VKVEC4& Lerp(VKVEC4& out, const VKVEC4& a, const VKVEC4& b, float t) {
  out = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
  return out;
}

// A component that is not finite (NaN or an infinity) takes no part: the other one is the
// result. Bounds built with these helpers therefore ignore such values wherever they come.
static inline float MinFinite(float a, float b) {
  // b is tested first, so when neither is finite a is returned; TransformBox passes its running
  // bound as a and thus keeps it.
  if (!std::isfinite(b)) return a;
  if (!std::isfinite(a)) return b;
  return a < b ? a : b;
}

static inline float MaxFinite(float a, float b) {
  if (!std::isfinite(b)) return a;
  if (!std::isfinite(a)) return b;
  return a > b ? a : b;
}

VKVEC3& Min(VKVEC3& out, const VKVEC3& a, const VKVEC3& b) {
  out = {MinFinite(a.x, b.x), MinFinite(a.y, b.y), MinFinite(a.z, b.z)};
  return out;
}

VKVEC3& Max(VKVEC3& out, const VKVEC3& a, const VKVEC3& b) {
  out = {MaxFinite(a.x, b.x), MaxFinite(a.y, b.y), MaxFinite(a.z, b.z)};
  return out;
}

bool NearEqual(const VKVEC3& a, const VKVEC3& b, float eps) {
  // Compared per axis with the limit included, so points may lie further apart than eps in a
  // straight line. A NaN component makes the result false.
  return fabsf(a.x - b.x) <= eps && fabsf(a.y - b.y) <= eps && fabsf(a.z - b.z) <= eps;
}

VKVEC3& TriangleNormal(VKVEC3& out, const VKVEC3& p0, const VKVEC3& p1, const VKVEC3& p2) {
  // Taking e2 from p1 rather than p0 leaves the cross product the same. Points (0,0,0), (1,0,0),
  // (0,1,0) give (0, 0, 1): counter-clockwise corners face the viewer.
  VKVEC3 e1 = p1 - p0, e2 = p2 - p1;
  out = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
  return Normalize(out);
}

int FromSpherical(VKVEC3& out, VKVEC3& sph) {
  // Into (−180, 180]. fmodf gives what repeated steps of 360 give, also for huge inputs that a
  // stepping loop would never bring down.
  float lat = fmodf(sph.x, 360.0f);
  // For example 270 becomes -90, and -200 becomes 160. The folded latitude is stored back into
  // sph.x for the caller.
  if (lat > 180.0f) lat -= 360.0f;
  else if (lat <= -180.0f) lat += 360.0f;
  sph.x = lat;
  float lon = sph.y, radius = sph.z;
  float whole = truncf(fabsf(lat));
  // Straight over the pole the point would sit on the axis, where a camera's look direction and
  // up vector meet; keep it a hair off.
  float cl = (whole == 90.0f) ? 0.001f : cosf(lat * kDegree);
  out = {cl * cosf(lon * kDegree) * radius, sinf(lat * kDegree) * radius, cl * sinf(lon * kDegree) * radius};
  // The sign matches that of cl: -1 means the latitude has passed over a pole. Whole degrees are
  // compared, so 90.7 still counts as 90 and returns 1.
  return whole <= 90.0f ? 1 : -1;
}

}  // namespace vk
