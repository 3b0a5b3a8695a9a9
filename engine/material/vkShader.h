// A material of the material scripts. The render device reads its material flags to route
// queued draws (opaque, masked, sorted, never drawn) and hands the material back to the back
// end's material drawing.
//
// This header holds the members in their order up to the material flags, which is all the
// device's queues read; the parameter block, the colours, the passes and SetDepthWrite arrive
// with the material script manager.
#pragma once
#include <cstdint>

#include "core/vkStr.h"

class vkShaderMgr;
class vkModel;

// Material flags.
#define VKSHADER_PREPARED 0x1u    // textures and effects loaded
#define VKSHADER_OPAQUE 0x2u      // the first pass writes depth: unsorted queue
#define VKSHADER_NOCOLLIDE 0x4u
#define VKSHADER_NOBLOCK 0x8u
#define VKSHADER_NODRAW 0x10u     // never queued or drawn
#define VKSHADER_BUMPCOLOR 0x20u
#define VKSHADER_NOCULL 0x40u
#define VKSHADER_NOLIGHT 0x80u
#define VKSHADER_NOFOG 0x100u
#define VKSHADER_FLAT 0x200u
#define VKSHADER_VERTEXCOLOR 0x400u
#define VKSHADER_MASK 0x1000u     // second unsorted queue
#define VKSHADER_CLAIMED 0x2000u  // bound to a mesh by a model

class vkShader {
 public:
  vkShaderMgr* owner = nullptr;
  VKSTR name;
  int index = 0;
  vkModel* model = nullptr;
  uint32_t flags = 0;  // VKSHADER_*

  virtual ~vkShader() = default;
};
