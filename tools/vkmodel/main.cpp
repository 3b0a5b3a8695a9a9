// vkmodel info FILE: loads a `.v` or `.vmd` model with the engine's loaders (memory levels, no
// render device) and prints one line per mesh, one per bone and the bounding box. The loaders'
// messages go to stderr; a failed load exits with 1, a bad command line with 2, and a load that
// succeeded but logged a red line (something in the file was dropped, skipped or repaired)
// prints what it has and exits with 3.
//
// vkmodel render FILE --out PNG [--size WxH] [--time SECONDS]: the material preview (render.cpp).
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/vkFile.h"
#include "core/vkLog.h"
#include "model/vkModel.h"
#include "model/vkModelFile.h"
#include "render.h"

namespace {

int gRedLines = 0;

void PrintLog(const VKLOGRECORD* r) {
  if (r->color == VKLOG_ERROR) ++gRedLines;
  fprintf(stderr, "%s\n", r->text);
}

const char* Text(const VKSTR& s) { return s.text ? s.text : "-"; }

int Usage() {
  fprintf(stderr,
          "usage: vkmodel info FILE   (FILE: .v or .vmd)\n"
          "       vkmodel render FILE --out PNG [--size WxH] [--time SECONDS]   (vkmodel render --help)\n");
  return 2;
}

void PrintModel(vkModel& m) {
  printf("model %s meshes %d bones %d\n", Text(m.name), m.meshes.count, m.bones.Count());
  for (int i = 0; i < m.meshes.count; ++i) {
    vkMesh* mesh = m.meshes.items[i];
    vkMeshBase* level = mesh->current;
    printf("mesh %d %s kind %d format 0x%X texture %s bone %d levels %d vertices %d triangles %d\n", i,
           Text(mesh->name), mesh->kind, level ? level->format : 0u, Text(mesh->textureName), mesh->bone,
           mesh->levels.count, level ? level->vertexCount : 0, level ? level->triangleCount : 0);
  }
  for (int i = 0; i < m.bones.Count(); ++i) {
    const defBone& b = m.bones.bones.items[i];
    printf("bone %d %s id %d parent %d position %g %g %g\n", i, Text(b.name), b.ID, b.parent ? b.parent->index : -1,
           b.matrix.m[12], b.matrix.m[13], b.matrix.m[14]);
  }
  if (m.meshes.count > 0) {
    printf("bounds min %g %g %g max %g %g %g\n", m.boundsMin.x, m.boundsMin.y, m.boundsMin.z, m.boundsMax.x,
           m.boundsMax.y, m.boundsMax.z);
  } else {
    printf("bounds none\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "render") == 0) return RenderMain(argc - 2, argv + 2);
  if (argc != 3 || strcmp(argv[1], "info") != 0) return Usage();
  const char* path = argv[2];
  vkLogSink = PrintLog;
  const char* ext = vkFileExt(path);
  vkModel model;
  bool ok;
  if (ext && strcasecmp(ext, ".v") == 0) {
    ok = vkLoadV(path, &model, nullptr, false);
  } else if (ext && strcasecmp(ext, ".vmd") == 0) {
    ok = vkLoadVMD(path, &model, false);
  } else {
    fprintf(stderr, "%s: not a .v or .vmd file\n", path);
    return 2;
  }
  if (!ok) {
    fprintf(stderr, "Load Model:%s Failed\n", path);
    return 1;
  }
  PrintModel(model);
  if (gRedLines > 0) {
    fflush(stdout);
    fprintf(stderr, "%s: loaded with %d problem%s (see the red lines above)\n", path, gRedLines,
            gRedLines == 1 ? "" : "s");
    return 3;
  }
  return 0;
}
