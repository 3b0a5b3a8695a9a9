// The box around a run of points, built by the rule of vk::Min and vk::Max (a component that is
// not finite, NaN or an infinity, takes no part) with every bound kept in a register: the
// loaders and vkMesh::ComputeBound run it over every vertex they touch.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/vkMath.h"

namespace vkbox {

// Starts as the empty box (minimum above maximum), which is what a mesh without points keeps.
struct PointBox {
  float loX = FLT_MAX, loY = FLT_MAX, loZ = FLT_MAX;
  float hiX = -FLT_MAX, hiY = -FLT_MAX, hiZ = -FLT_MAX;

  // Three floats at p, which need not be aligned. The bounds are finite from the start and only
  // ever take finite values, so the rule reduces to one test of the new value.
  void Add(const uint8_t* p) {
    float x, y, z;
    memcpy(&x, p, 4);
    memcpy(&y, p + 4, 4);
    memcpy(&z, p + 8, 4);
    if (std::isfinite(x)) {
      loX = loX < x ? loX : x;
      hiX = hiX > x ? hiX : x;
    }
    if (std::isfinite(y)) {
      loY = loY < y ? loY : y;
      hiY = hiY > y ? hiY : y;
    }
    if (std::isfinite(z)) {
      loZ = loZ < z ? loZ : z;
      hiZ = hiZ > z ? hiZ : z;
    }
  }
  VKVEC3 Min() const { return VKVEC3{loX, loY, loZ}; }
  VKVEC3 Max() const { return VKVEC3{hiX, hiY, hiZ}; }
};

}  // namespace vkbox
