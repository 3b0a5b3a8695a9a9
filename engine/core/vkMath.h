// The engine's math value types and the operations on them.
//
// Convention: matrices are stored row by row, m[row * 4 + column], and multiply row vectors from
// the right (p' = p × M), so the translation sits in the fourth row (m[12], m[13], m[14]) and a
// product reads left to right (world × view × projection). Cameras are right-handed: view space
// looks down its negative z axis.
//
// All types are plain aggregates of floats: no constructors, no virtual operations. They are copied
// bytewise and kept in vk::List as plain elements. Every operation that produces a value writes it
// to its first argument and returns that argument, so calls chain; the output may be the same
// object as any input.
#pragma once
#include <cmath>
#include <cstdint>
#include <type_traits>

struct VKVEC3 {
  float x, y, z;
};

// Also a colour r, g, b, a with components in 0..1.
struct VKVEC4 {
  float x, y, z, w;
};

// Rotation quaternion; w is the scalar part and (0, 0, 0, 1) is no rotation.
struct VKQUAT {
  float x, y, z, w;
};

// 4 × 4, m[row * 4 + column]; identity has 1 at m[0], m[5], m[10], m[15].
struct VKMATRIX {
  float m[16];
};

// 3 × 3 rotation / basis of the bone code, m[row * 3 + column], same row-vector convention.
struct VKMATRIX3 {
  float m[9];
};

static_assert(std::is_trivially_copyable_v<VKVEC3> && std::is_trivial_v<VKVEC3> && sizeof(VKVEC3) == 12);
static_assert(std::is_trivially_copyable_v<VKVEC4> && std::is_trivial_v<VKVEC4> && sizeof(VKVEC4) == 16);
static_assert(std::is_trivially_copyable_v<VKQUAT> && std::is_trivial_v<VKQUAT> && sizeof(VKQUAT) == 16);
static_assert(std::is_trivially_copyable_v<VKMATRIX> && std::is_trivial_v<VKMATRIX> && sizeof(VKMATRIX) == 64);
static_assert(std::is_trivially_copyable_v<VKMATRIX3> && std::is_trivial_v<VKMATRIX3> && sizeof(VKMATRIX3) == 36);

// Component arithmetic on vectors. These live beside the types (global namespace) so that
// argument-dependent lookup finds them everywhere.
inline VKVEC3 operator+(const VKVEC3& a, const VKVEC3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline VKVEC3 operator-(const VKVEC3& a, const VKVEC3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline VKVEC3 operator-(const VKVEC3& a) { return {-a.x, -a.y, -a.z}; }
inline VKVEC3 operator*(const VKVEC3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline VKVEC3 operator*(float s, const VKVEC3& a) { return {a.x * s, a.y * s, a.z * s}; }
inline VKVEC3 operator/(const VKVEC3& a, float s) { return {a.x / s, a.y / s, a.z / s}; }
inline VKVEC3& operator+=(VKVEC3& a, const VKVEC3& b) { a.x += b.x; a.y += b.y; a.z += b.z; return a; }
inline VKVEC3& operator-=(VKVEC3& a, const VKVEC3& b) { a.x -= b.x; a.y -= b.y; a.z -= b.z; return a; }
inline VKVEC3& operator*=(VKVEC3& a, float s) { a.x *= s; a.y *= s; a.z *= s; return a; }

inline VKVEC4 operator+(const VKVEC4& a, const VKVEC4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline VKVEC4 operator-(const VKVEC4& a, const VKVEC4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline VKVEC4 operator*(const VKVEC4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
inline VKVEC4 operator*(float s, const VKVEC4& a) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

namespace vk {

// ---- small helpers ----------------------------------------------------------------------------

inline float Dot(const VKVEC3& a, const VKVEC3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Dot(const VKVEC4& a, const VKVEC4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float Dot(const VKQUAT& a, const VKQUAT& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline VKVEC3 Cross(const VKVEC3& a, const VKVEC3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float LengthSq(const VKVEC3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
inline float Length(const VKVEC3& v) { return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z); }

inline VKMATRIX& Identity(VKMATRIX& out) {
  for (int i = 0; i < 16; ++i) out.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  return out;
}
inline VKMATRIX Identity() {
  VKMATRIX r;
  return Identity(r);
}
inline VKMATRIX3& Identity(VKMATRIX3& out) {
  for (int i = 0; i < 9; ++i) out.m[i] = (i % 4 == 0) ? 1.0f : 0.0f;
  return out;
}
inline VKQUAT& Identity(VKQUAT& out) {
  out = {0.0f, 0.0f, 0.0f, 1.0f};
  return out;
}

// out = Mᵀ
inline VKMATRIX& Transpose(VKMATRIX& out, const VKMATRIX& a) {
  VKMATRIX t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t.m[c * 4 + r] = a.m[r * 4 + c];
  out = t;
  return out;
}

inline VKQUAT Conjugate(const VKQUAT& q) { return {-q.x, -q.y, -q.z, q.w}; }

// The quaternion that FromQuat turns into a rotation by angle (radians) about the unit axis.
inline VKQUAT& FromAxisAngle(VKQUAT& out, const VKVEC3& axis, float angle) {
  float s = sinf(angle * 0.5f);
  out = {axis.x * s, axis.y * s, axis.z * s, cosf(angle * 0.5f)};
  return out;
}

// A colour as four bytes in memory order r, g, b, a, read as a little-endian 32-bit word (alpha in
// the top byte): each component times 255, truncated toward zero. Components outside 0..1 are
// held to the byte range.
inline uint8_t ColorByte(float c) {
  float v = c * 255.0f;
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 255.0f) return 255;
  return (uint8_t)v;
}
inline uint32_t ColorToBytes(const VKVEC4& c) {
  return (uint32_t)ColorByte(c.x) | ((uint32_t)ColorByte(c.y) << 8) | ((uint32_t)ColorByte(c.z) << 16) |
         ((uint32_t)ColorByte(c.w) << 24);
}
// The inverse direction, byte / 255 per component.
inline VKVEC4 ColorFromBytes(uint32_t rgba) {
  return {(float)(rgba & 0xFF) / 255.0f, (float)((rgba >> 8) & 0xFF) / 255.0f,
          (float)((rgba >> 16) & 0xFF) / 255.0f, (float)(rgba >> 24) / 255.0f};
}

// ---- matrices ---------------------------------------------------------------------------------

// out = a × b, all four rows and columns.
VKMATRIX& Multiply(VKMATRIX& out, const VKMATRIX& a, const VKMATRIX& b);
// 3 × 3 product, same convention.
VKMATRIX3& Multiply(VKMATRIX3& out, const VKMATRIX3& a, const VKMATRIX3& b);
// General 4 × 4 inverse by cofactors. A singular matrix gives non-finite entries (no check).
VKMATRIX& Inverse(VKMATRIX& out, const VKMATRIX& m);
// Every entry divided by s (multiplied by 1 / s).
VKMATRIX& ScaleAll(VKMATRIX& m, float s);
// Right-handed view matrix looking from eye at at.
VKMATRIX& LookAt(VKMATRIX& out, const VKVEC3& eye, const VKVEC3& at, const VKVEC3& up);
// Right-handed perspective projection; fovy in radians.
VKMATRIX& Perspective(VKMATRIX& out, float fovy, float aspect, float zn, float zf);
// Screen projection of the devices' 2D mode; called with (0, width, height, 0, ...) so that
// screen y grows downward.
VKMATRIX& Ortho(VKMATRIX& out, float l, float r, float b, float t, float zn, float zf);
// m = m × Rx(a1) × Ry(a2) × Rz(a3), angles in radians.
VKMATRIX& RotateXYZ(VKMATRIX& m, float a1, float a2, float a3);
// m = m × R(axis, angle); axis must be unit length. A row vector turns by −angle about the axis
// (the opposite of FromQuat of FromAxisAngle(axis, angle)).
VKMATRIX& RotateAxis(VKMATRIX& m, const VKVEC3& axis, float angle);
// Writes the 3 × 3 rotation part of m from q; the fourth row and column are left as they are.
VKMATRIX& FromQuat(VKMATRIX& m, const VKQUAT& q);
VKMATRIX3& FromQuat(VKMATRIX3& m, const VKQUAT& q);
// Inverse of a symmetric 3 × 3 matrix (only the upper triangle is read).
VKMATRIX3& Inverse3(VKMATRIX3& out, const VKMATRIX3& s);

// ---- transforms -------------------------------------------------------------------------------

// Point × M with the perspective divide by w'.
VKVEC3& TransformCoord(VKVEC3& out, const VKVEC3& v, const VKMATRIX& m);
// Direction × the 3 × 3 part of M, no translation and no divide.
VKVEC3& TransformNormal(VKVEC3& out, const VKVEC3& v, const VKMATRIX& m);
VKVEC3& TransformNormal(VKVEC3& out, const VKVEC3& v, const VKMATRIX3& m);
// Replaces the box (min, max) by the axis-aligned box of its eight corners transformed by M.
// Returns min.
VKVEC3& TransformBox(VKVEC3& min, VKVEC3& max, const VKMATRIX& m);

// ---- quaternions ------------------------------------------------------------------------------

// Hamilton product a ⊗ b.
VKQUAT& Multiply(VKQUAT& out, const VKQUAT& a, const VKQUAT& b);
// q ⊗ v ⊗ conjugate(q); for a unit q the same as TransformNormal by FromQuat(q).
VKVEC3& Rotate(VKVEC3& out, const VKVEC3& v, const VKQUAT& q);
// The quaternion of the rotation part of m.
VKQUAT& FromMatrix(VKQUAT& out, const VKMATRIX& m);
// Spherical interpolation along the shorter arc; the result is not renormalised.
VKQUAT& Slerp(VKQUAT& out, const VKQUAT& q1, const VKQUAT& q2, float t);

// ---- vectors ----------------------------------------------------------------------------------

// Unit vector; a zero-length vector stays as it is.
VKVEC3& Normalize(VKVEC3& out, const VKVEC3& v);
inline VKVEC3& Normalize(VKVEC3& v) { return Normalize(v, v); }
// Four-component version for quaternions, same rule.
inline VKQUAT& Normalize(VKQUAT& q) {
  float len = sqrtf(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (len > 0.0f) {
    float k = 1.0f / len;
    q.x *= k; q.y *= k; q.z *= k; q.w *= k;
  }
  return q;
}
// a + (b − a) t
VKVEC3& Lerp(VKVEC3& out, const VKVEC3& a, const VKVEC3& b, float t);
VKVEC4& Lerp(VKVEC4& out, const VKVEC4& a, const VKVEC4& b, float t);
// Component-wise minimum and maximum; a component that is not finite is ignored (the other
// argument's is taken), so a NaN or infinite point never reaches a box.
VKVEC3& Min(VKVEC3& out, const VKVEC3& a, const VKVEC3& b);
VKVEC3& Max(VKVEC3& out, const VKVEC3& a, const VKVEC3& b);
// True when x, y and z each differ by at most eps.
bool NearEqual(const VKVEC3& a, const VKVEC3& b, float eps);
// Normalised (p1 − p0) × (p2 − p1).
VKVEC3& TriangleNormal(VKVEC3& out, const VKVEC3& p0, const VKVEC3& p1, const VKVEC3& p2);
// Point on a sphere from sph = (latitude, longitude, radius) in degrees; latitude 90 points along
// +y. The latitude is first brought into (−180, 180] and stored back into sph. Returns 1 when
// the whole degrees of |latitude| are at most 90, else −1 (the sign of a camera's up vector, so
// the picture does not flip over the pole).
int FromSpherical(VKVEC3& out, VKVEC3& sph);

}  // namespace vk

// Products by value, for expressions such as world × view × projection.
inline VKMATRIX operator*(const VKMATRIX& a, const VKMATRIX& b) {
  VKMATRIX r;
  return vk::Multiply(r, a, b);
}
inline VKQUAT operator*(const VKQUAT& a, const VKQUAT& b) {
  VKQUAT r;
  return vk::Multiply(r, a, b);
}
