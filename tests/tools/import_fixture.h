// Shared by the importer tests: Assimp's own view of a source model (imported with the
// converter's steps), and running the vkimport executable.
#pragma once
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <sys/wait.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "test_env.h"
#include "vkImport.h"

namespace importfix {

inline const std::string kModels = ASSIMP_MODELS_DIR;

// Assimp's own view of a source, imported with the converter's steps.
struct Source {
  struct Ref {
    int vertices = 0, triangles = 0;
    std::string texture;
  };
  std::vector<Ref> meshes;  // one per mesh reference of a node, in node order
  int nodes = 0;
  float min[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, max[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  // Per triangle, in order: the source's front-facing normal in model space (the local
  // geometric normal taken through the node's normal matrix).
  std::vector<aiVector3D> faceNormals;
};

inline void WalkSource(const aiScene* s, const aiNode* n, const aiMatrix4x4& parent, Source* out) {
  aiMatrix4x4 g = parent * n->mTransformation;
  aiMatrix3x3 nm = aiMatrix3x3(g);
  nm.Inverse().Transpose();
  out->nodes++;
  for (unsigned i = 0; i < n->mNumMeshes; ++i) {
    const aiMesh* m = s->mMeshes[n->mMeshes[i]];
    if (!(m->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
    Source::Ref r;
    r.vertices = int(m->mNumVertices);
    for (unsigned f = 0; f < m->mNumFaces; ++f) {
      const aiFace& face = m->mFaces[f];
      if (face.mNumIndices != 3) continue;
      r.triangles++;
      aiVector3D a = m->mVertices[face.mIndices[0]], b = m->mVertices[face.mIndices[1]],
                 c = m->mVertices[face.mIndices[2]];
      out->faceNormals.push_back(nm * ((b - a) ^ (c - a)));
    }
    aiString path;
    const aiMaterial* mat = s->mMaterials[m->mMaterialIndex];
    if (mat->GetTexture(aiTextureType_DIFFUSE, 0, &path) == AI_SUCCESS) {
      std::string p = path.C_Str();
      r.texture = p.substr(p.find_last_of("/\\") == std::string::npos ? 0 : p.find_last_of("/\\") + 1);
    }
    for (unsigned v = 0; v < m->mNumVertices; ++v) {
      aiVector3D p = g * m->mVertices[v];
      const float q[3] = {p.x, p.y, p.z};
      for (int k = 0; k < 3; ++k) out->min[k] = std::min(out->min[k], q[k]), out->max[k] = std::max(out->max[k], q[k]);
    }
    out->meshes.push_back(r);
  }
  for (unsigned i = 0; i < n->mNumChildren; ++i) WalkSource(s, n->mChildren[i], g, out);
}

inline bool ReadSource(const std::string& path, Source* out) {
  Assimp::Importer imp;
  const aiScene* s = imp.ReadFile(path, vkimport::ImportSteps());
  if (!s || !s->mRootNode) return false;
  WalkSource(s, s->mRootNode, aiMatrix4x4(), out);
  return true;
}

inline std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct ToolRun {
  int status = -1;
  std::string err;
};

// Runs the tool with its stderr captured.
inline ToolRun Tool(const std::string& args) {
  std::string errFile = testenv::Dir() + "/stderr.txt";
  std::string cmd = std::string(BRIVANE_BIN_DIR) + "/vkimport " + args + " 2>" + errFile;
  ToolRun r;
  int raw = system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::vector<uint8_t> e = Slurp(errFile);
  r.err.assign(e.begin(), e.end());
  return r;
}

inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

struct Case {
  const char* source;
  const char* texture;  // diffuse texture of every mesh, "" for none
  const char* stem;     // output file stem
};

// Six formats; three textured; a mirrored and pivoted FBX node tree; a PLY without nodes of
// its own.
inline const Case kCases[] = {
    {"OBJ/WusonOBJ.obj", "", "wuson"},
    {"PLY/cube_uv.ply", "", "cube_uv"},
    {"3DS/cube_with_diffuse_texture.3DS", "TEST.PNG", "cube3ds"},
    {"Collada/duck.dae", "duckCM.tga", "duck"},
    {"glTF2/BoxTextured-glTF/BoxTextured.gltf", "CesiumLogoFlat.png", "boxtex"},
    {"FBX/cubes_with_mirroring_and_pivot.fbx", "", "mirror"},
};
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.source; }

}  // namespace importfix
