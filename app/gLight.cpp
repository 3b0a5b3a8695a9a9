// Point lights: their render targets, light pass, helper drawing, scene-file block and
// properties.
#include "gLight.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/vkLog.h"
#include "core/vkReader.h"
#include "gMgr.h"
#include "render/d3d9/DXShader.h"
#include "render/vkRDevBase.h"

namespace {

const char* kPointNames[] = {"Type", "Name", "Pos", "Color", "Radius"};
const char* kPointLabels[] = {"燈光型態", "名稱", "位置", "顏色", "範圍"};
constexpr int kPointRows = 5;

// Reads up to n numbers separated by blanks or tabs into v; components without a number keep
// their value, text that is not a number reads as 0. False, with v untouched, when a number is
// not finite as a float (nan, inf, 1e39): such a value would poison every pixel the light reaches.
bool ReadNumbers(const char* text, float* v, int n) {
  if (!text) return true;
  float read[4];
  int got = 0;
  const char* p = text;
  for (; got < n && got < 4; ++got) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    const char* end = p;
    while (*end && *end != ' ' && *end != '\t') ++end;
    char token[64];
    size_t len = (size_t)(end - p);
    if (len >= sizeof token) len = sizeof token - 1;
    memcpy(token, p, len);
    token[len] = 0;
    read[got] = (float)atof(token);
    if (!std::isfinite(read[got])) return false;
    p = end;
  }
  for (int i = 0; i < got; ++i) v[i] = read[i];
  return true;
}

// A radius the light pass can divide by: finite and positive, also as the scene file writes it
// (four decimals: below 0.00005 it would be saved as 0 and refused when read back).
bool GoodRadius(float r) {
  if (!(r > 0.0f) || !std::isfinite(r)) return false;
  char text[64];
  snprintf(text, sizeof text, "%3.4f", r);
  return strtod(text, nullptr) > 0.0;
}

// A name as the scene file can hold it: every control character (a line break above all, which
// would end the key line and turn the rest into entries of their own) becomes a blank.
VKSTR CleanName(const char* text) {
  VKSTR name = text;
  if (name.text)
    for (char* c = name.text; *c; ++c)
      if ((unsigned char)*c < 0x20 || *c == 0x7F) *c = ' ';
  return name;
}

// Three 20-segment circles of radius r around c, parallel to the xy, xz and yz planes.
void DrawWireSphere(vkRDevBase* dev, const VKVEC3& c, float r) {
  constexpr int kSegments = 20;
  VKVEC3 points[kSegments + 1];
  for (int plane = 0; plane < 3; ++plane) {
    for (int i = 0; i <= kSegments; ++i) {
      float a = (float)i * 6.2831853f / (float)kSegments;
      float s = sinf(a) * r, k = cosf(a) * r;
      VKVEC3 p = c;
      if (plane == 0) {
        p.x += k;
        p.y += s;
      } else if (plane == 1) {
        p.x += k;
        p.z += s;
      } else {
        p.y += k;
        p.z += s;
      }
      points[i] = p;
    }
    dev->DrawLineStrip(points, kSegments + 1, 0, 1.0f);
  }
}

// A colour channel of the marker colour: × 255, truncated (the device keeps the low 8 bits).
// A colour typed into the grid or read from a scene file can be anything: a value an int cannot
// hold is not converted but taken as a full (255) or empty (0, also for NaN) channel.
int ColorChannel(float c) {
  float v = c * 255.0f;
  if (v >= 2147483520.0f) return 255;
  if (!(v > -2147483520.0f)) return 0;
  return (int)v;
}

}  // namespace

// ---- gLightBase ---------------------------------------------------------------------------------

gLightBase::~gLightBase() = default;

void gLightBase::CreateTargets() {
  vkRDevBase* dev = vkRDevice.device;
  if (!dev || !owner || target) return;
  target = dev->CreateRenderTarget(owner->width, owner->height, VKRT_TEXTURE2D, 0, 0);
}

void gLightBase::ReleaseTargets() {
  vkRDevBase* dev = vkRDevice.device;
  if (dev && target) dev->ReleaseTexture(target);
  target = 0;
}

const char** gLightBase::GetPropertyNames(int* count) {
  if (count) *count = 0;
  return nullptr;
}

const char** gLightBase::GetPropertyLabels(int* count) {
  if (count) *count = 0;
  return nullptr;
}

VKSTR gLightBase::GetPropertyText(int index, int* kind) {
  if (kind) *kind = GPROP_TEXT;
  return VKSTR();
}

// ---- gLightPoint --------------------------------------------------------------------------------

void gLightPoint::BeginPass() {
  vkRDevBase* dev = vkRDevice.device;
  DXShader* shader = owner ? owner->pointLightShader : nullptr;
  if (shader) {
    shader->Bind();
    VKVEC4 p = {position.x - owner->boundsMin.x, position.y - owner->boundsMin.y,
                position.z - owner->boundsMin.z, 1.0f};
    shader->SetVector("lightPos", &p);
    shader->SetVector("lightColor", &color);
    // A radius so small that its square is 0 would give an infinite factor and NaN at the light
    // itself; the largest float keeps the light to its own point.
    float r2 = radius * radius;
    float inv = r2 > 0.0f ? 1.0f / r2 : FLT_MAX;
    shader->SetFloat("lightRadius", std::isfinite(inv) ? inv : FLT_MAX);
    shader->SetFloat("maxWidth", owner->sceneDiagonal);
    shader->SetVector("offset", &owner->texelOffset);
  }
  if (dev) {
    dev->SetRenderTarget(target, 0, 0);
    if (owner) owner->LimitLightPass();
    // A pass that overwrites its whole rectangle (the view-filling quad, no blending, no depth
    // test, no discarded pixels) leaves nothing of what the target held where the sum reads it:
    // a clear would only cost the rasteriser a write of every pixel.
    // Otherwise colour only: the target has no depth surface of its own, so the one bound with
    // it is the back buffer's, which the frame clears whole before anything is drawn on it (and
    // clearing the depth half of a depth-stencil surface costs the rasteriser twice the colour
    // clear).
    if (!owner || !owner->passOverwrites) dev->Clear(VKCLEAR_TARGET);
  }
}

void gLightPoint::EndPass() {
  vkRDevBase* dev = vkRDevice.device;
  if (dev) dev->SetRenderTarget(0, 0, 0);
  if (owner && owner->pointLightShader) owner->pointLightShader->Unbind();
}

void gLightPoint::DrawHelper() {
  vkRDevBase* dev = vkRDevice.device;
  if (!dev || !owner) return;
  dev->SetTexture(0, 0);
  dev->SetQuadColor(
      dev->MakeColor(ColorChannel(color.x), ColorChannel(color.y), ColorChannel(color.z), ColorChannel(color.w)));
  for (int axis = 0; axis < 3; ++axis) {
    VKVEC3 seg[2] = {position, position};
    float* a = &seg[0].x;
    float* b = &seg[1].x;
    a[axis] -= 1.0f;
    b[axis] += 1.0f;
    dev->DrawLineStrip(seg, 2, 0, 1.0f);
  }
  if (owner->selectedLight == this) DrawWireSphere(dev, position, radius);
  dev->SetQuadColor(dev->MakeColor(255, 255, 255, 255));

  vkCamera* cam = owner->EditCamera();
  if (!cam) {
    flags &= ~LIGHT_ICON_VISIBLE;
    return;
  }
  VKVEC3 s;
  cam->ProjectToScreen(s, position);
  if (s.z >= 0.0f && s.z <= 1.0f) {
    iconRect[0] = s.x;
    iconRect[1] = s.y;
    iconRect[2] = s.x + 16.0f;
    iconRect[3] = s.y + 16.0f;
    flags |= LIGHT_ICON_VISIBLE;
  } else {
    flags &= ~LIGHT_ICON_VISIBLE;
  }
}

void gLightPoint::Save(FILE* file) {
  if (!file) return;
  fprintf(file, "PointLight %s\r\n{\r\n", name.c_str());
  fprintf(file, "\tPos %3.4f %3.4f %3.4f\r\n", position.x, position.y, position.z);
  fprintf(file, "\tColor %3.4f %3.4f %3.4f %3.4f\r\n", color.x, color.y, color.z, color.w);
  fprintf(file, "\tRadius %3.4f\r\n", radius);
  fprintf(file, "}\r\n");
}

// The values of a line replace the light's only when the light pass can use them (finite numbers,
// a positive radius); a line that cannot is reported with its number and leaves them as they were.
void gLightPoint::Load(vkReader* reader) {
  if (!reader) return;
  while (char* key = reader->NextLine()) {
    if (strcmp(key, "}") == 0) break;
    float v[4];
    int n = !strcasecmp(key, "Pos") ? 3 : !strcasecmp(key, "Color") ? 4 : !strcasecmp(key, "Radius") ? 1 : 0;
    if (!n) continue;
    bool good = true;
    for (int i = 0; i < n; ++i) {
      v[i] = EvalFloat(reader->Token(" \t"));
      good = good && std::isfinite(v[i]);
    }
    if (n == 1) good = GoodRadius(v[0]);
    if (!good) {
      vkLog(VKLOG_ERROR, "%s Line %d Error!", reader->name ? reader->name : "", reader->line);
      continue;
    }
    if (n == 3)
      position = {v[0], v[1], v[2]};
    else if (n == 4)
      color = {v[0], v[1], v[2], v[3]};
    else
      radius = v[0];
  }
}

const char** gLightPoint::GetPropertyNames(int* count) {
  if (count) *count = kPointRows;
  return kPointNames;
}

const char** gLightPoint::GetPropertyLabels(int* count) {
  if (count) *count = kPointRows;
  return kPointLabels;
}

VKSTR gLightPoint::GetPropertyText(int index, int* kind) {
  int k = GPROP_TEXT;
  VKSTR text;
  switch (index) {
    case 0:
      k = GPROP_READONLY;
      text = "Point Light";
      break;
    case 1:
      k = GPROP_TEXT;
      text = name;
      break;
    case 2:
      k = GPROP_POSITION;
      text = vkFormat("%3.3f %3.3f %3.3f", position.x, position.y, position.z);
      break;
    case 3:
      k = GPROP_COLOR4;
      text = vkFormat("%3.2f %3.2f %3.2f %3.2f", color.x, color.y, color.z, color.w);
      break;
    case 4:
      k = GPROP_NUMBER;
      text = vkFormat("%3.3f", radius);
      break;
    default:
      break;
  }
  if (kind) *kind = k;
  return text;
}

// A text that would leave the light unusable (a number that is not finite, a radius that is not
// positive) is refused: the light and the scene's flags stay as they were and the refusal is
// logged. Anything else applies as the grid gives it.
void gLightPoint::SetPropertyText(int index, const char* text) {
  float v[4] = {position.x, position.y, position.z, 0.0f};
  bool good = true;
  if (index == 2) {
    good = ReadNumbers(text, v, 3);
  } else if (index == 3) {
    v[0] = color.x;
    v[1] = color.y;
    v[2] = color.z;
    v[3] = color.w;
    good = ReadNumbers(text, v, 4);
  } else if (index == 4) {
    v[0] = text ? (float)atof(text) : 0.0f;
    good = GoodRadius(v[0]);
  }
  if (!good) {
    vkLog(VKLOG_ERROR, "%s %s:%s Error!", name.c_str(), kPointNames[index], text ? text : "");
    return;
  }

  if (owner) owner->flags &= ~SCENE_SHOW_GIZMO;
  switch (index) {
    case 1:
      name = CleanName(text);
      break;
    case 2: {
      position = {v[0], v[1], v[2]};
      if (owner) {
        owner->gizmos.mode = VKGIZMO_MOVE;
        VKMATRIX m = vk::Identity();
        m.m[12] = position.x;
        m.m[13] = position.y;
        m.m[14] = position.z;
        owner->gizmos.SetMatrix(m);
        owner->flags |= SCENE_SHOW_GIZMO;
      }
      break;
    }
    case 3:
      color = {v[0], v[1], v[2], v[3]};
      break;
    case 4:
      radius = v[0];
      break;
    default:
      break;
  }
  flags |= LIGHT_CHANGED;
}
