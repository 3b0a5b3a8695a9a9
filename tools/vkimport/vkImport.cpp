// Assimp scene → plain meshes → `.vmd` / `.v` file images. See vkImport.h.
#include "vkImport.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vkimport {
namespace {

// Little-endian output buffer with back-patching of chunk sizes.
class Out {
 public:
  explicit Out(std::vector<uint8_t>* b) : b_(b) {}
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b_->push_back(uint8_t(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
  void Str(const std::string& s) {
    // A string ends at its first NUL; a name with an embedded NUL is cut there.
    size_t n = strnlen(s.c_str(), s.size());
    b_->insert(b_->end(), s.begin(), s.begin() + n);
    b_->push_back(0);
  }
  size_t Pos() const { return b_->size(); }
  // Starts a chunk: writes the id and a size placeholder, returns where the body begins.
  size_t Begin(uint32_t id) {
    U32(id);
    U32(0);
    return Pos();
  }
  // Ends a chunk begun at `body`: patches its size field with the body's length.
  bool End(size_t body) {
    size_t n = Pos() - body;
    if (n > UINT32_MAX) return false;
    for (int i = 0; i < 4; ++i) (*b_)[body - 4 + i] = uint8_t(uint32_t(n) >> (8 * i));
    return true;
  }

 private:
  std::vector<uint8_t>* b_;
};

std::string FilePart(std::string p) {
  for (char& c : p)
    if (c == '\\') c = '/';
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An uncompressed embedded texture (BGRA texels, top row first) as a 32-bit TGA file.
std::vector<uint8_t> TgaFromTexels(const aiTexture* t) {
  std::vector<uint8_t> f(18, 0);
  f[2] = 2;  // uncompressed true colour
  f[12] = uint8_t(t->mWidth), f[13] = uint8_t(t->mWidth >> 8);
  f[14] = uint8_t(t->mHeight), f[15] = uint8_t(t->mHeight >> 8);
  f[16] = 32;
  f[17] = 0x28;  // 8 alpha bits, rows stored top to bottom
  size_t n = size_t(t->mWidth) * t->mHeight;
  f.reserve(18 + n * 4);
  for (size_t i = 0; i < n; ++i) {
    const aiTexel& x = t->pcData[i];
    f.push_back(x.b), f.push_back(x.g), f.push_back(x.r), f.push_back(x.a);
  }
  return f;
}

struct Importer {
  const aiScene* scene;
  std::string textureStem;
  Model* model;
  std::vector<TextureFile>* textures;
  std::vector<std::string> materialTexture;  // per material, resolved once

  std::string TextureOf(unsigned materialIndex) {
    if (materialIndex >= materialTexture.size()) return {};
    return materialTexture[materialIndex];
  }

  // The diffuse texture of each material, by file name. Embedded textures are given a file of
  // their own next to the output.
  void ResolveTextures() {
    materialTexture.assign(scene->mNumMaterials, std::string());
    for (unsigned m = 0; m < scene->mNumMaterials; ++m) {
      const aiMaterial* mat = scene->mMaterials[m];
      aiString path;
      if (mat->GetTexture(aiTextureType_DIFFUSE, 0, &path) != AI_SUCCESS &&
          mat->GetTexture(aiTextureType_BASE_COLOR, 0, &path) != AI_SUCCESS)
        continue;
      std::string p = path.C_Str();
      if (p.empty()) continue;
      const aiTexture* embedded = scene->GetEmbeddedTexture(p.c_str());
      if (!embedded) {
        materialTexture[m] = FilePart(p);
        continue;
      }
      int index = -1;
      for (unsigned t = 0; t < scene->mNumTextures; ++t)
        if (scene->mTextures[t] == embedded) index = int(t);
      TextureFile file;
      if (embedded->mHeight == 0) {
        // Compressed: the bytes are the image file itself, the hint its extension.
        std::string ext = Lower(embedded->achFormatHint);
        if (ext.empty() || ext.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
          ext = "bin";
        file.name = textureStem + "_tex" + std::to_string(index) + "." + ext;
        const uint8_t* data = reinterpret_cast<const uint8_t*>(embedded->pcData);
        file.bytes.assign(data, data + embedded->mWidth);
      } else {
        file.name = textureStem + "_tex" + std::to_string(index) + ".tga";
        file.bytes = TgaFromTexels(embedded);
      }
      materialTexture[m] = file.name;
      bool known = false;
      for (const TextureFile& f : *textures) known = known || f.name == file.name;
      if (!known) textures->push_back(std::move(file));
    }
  }

  void AddMesh(const aiMesh* src, const aiMatrix4x4& global, const aiNode* node) {
    if (!(src->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) || src->mNumVertices == 0) return;
    Mesh m;
    m.name = src->mName.length ? src->mName.C_Str() : node->mName.C_Str();
    m.texture = TextureOf(src->mMaterialIndex);
    unsigned nv = src->mNumVertices;
    m.positions.resize(size_t(nv) * 3);
    m.normals.assign(size_t(nv) * 3, 0.0f);
    m.uvs.assign(size_t(nv) * 2, 0.0f);
    aiMatrix3x3 normalMatrix = aiMatrix3x3(global);
    // A mirroring transform turns the winding around; the triangles are turned back below so
    // that front faces stay front faces.
    bool mirrored = normalMatrix.Determinant() < 0;
    normalMatrix.Inverse().Transpose();
    for (int k = 0; k < 3; ++k) m.min[k] = FLT_MAX, m.max[k] = -FLT_MAX;
    for (unsigned v = 0; v < nv; ++v) {
      aiVector3D p = global * src->mVertices[v];
      float* dst = &m.positions[size_t(v) * 3];
      dst[0] = p.x, dst[1] = p.y, dst[2] = p.z;
      for (int k = 0; k < 3; ++k) m.min[k] = std::min(m.min[k], dst[k]), m.max[k] = std::max(m.max[k], dst[k]);
      if (src->mNormals) {
        aiVector3D n = normalMatrix * src->mNormals[v];
        float len = n.Length();
        if (std::isfinite(len) && len > 0) n /= len;
        else n = aiVector3D(0, 0, 0);
        float* dn = &m.normals[size_t(v) * 3];
        dn[0] = n.x, dn[1] = n.y, dn[2] = n.z;
      }
      if (src->mTextureCoords[0]) {
        m.uvs[size_t(v) * 2] = src->mTextureCoords[0][v].x;
        m.uvs[size_t(v) * 2 + 1] = src->mTextureCoords[0][v].y;
      }
    }
    m.indices.reserve(size_t(src->mNumFaces) * 3);
    for (unsigned f = 0; f < src->mNumFaces; ++f) {
      const aiFace& face = src->mFaces[f];
      if (face.mNumIndices != 3) continue;
      unsigned a = face.mIndices[0], b = face.mIndices[1], c = face.mIndices[2];
      if (a >= nv || b >= nv || c >= nv) continue;
      if (mirrored) std::swap(b, c);
      m.indices.push_back(a), m.indices.push_back(b), m.indices.push_back(c);
    }
    if (m.indices.empty()) return;
    model->meshes.push_back(std::move(m));
  }

  void Walk(const aiNode* node, const aiMatrix4x4& parentGlobal, int parentId) {
    aiMatrix4x4 global = parentGlobal * node->mTransformation;
    Bone bone;
    bone.id = int(model->bones.size());
    bone.parent = parentId;
    bone.name = node->mName.length ? node->mName.C_Str() : "Node" + std::to_string(bone.id);
    aiVector3D s, p;
    aiQuaternion q;
    node->mTransformation.Decompose(s, q, p);
    bone.position[0] = p.x, bone.position[1] = p.y, bone.position[2] = p.z;
    bone.rotation[0] = q.x, bone.rotation[1] = q.y, bone.rotation[2] = q.z, bone.rotation[3] = q.w;
    bone.scale[0] = s.x, bone.scale[1] = s.y, bone.scale[2] = s.z;
    int id = bone.id;
    model->bones.push_back(std::move(bone));
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
      unsigned mi = node->mMeshes[i];
      if (mi < scene->mNumMeshes) AddMesh(scene->mMeshes[mi], global, node);
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i) Walk(node->mChildren[i], global, id);
  }
};

// Checks what both formats need: int counts and int byte counts.
bool CheckSizes(const Model& model, int vertexBytes, std::string* error) {
  for (const Mesh& m : model.meshes) {
    if (m.positions.size() / 3 > size_t(INT_MAX / vertexBytes) || m.indices.size() > size_t(INT_MAX / 4)) {
      if (error) *error = "mesh '" + m.name + "' is too large for the file format";
      return false;
    }
    for (uint32_t i : m.indices)
      if (i >= m.positions.size() / 3) {
        if (error) *error = "mesh '" + m.name + "' has an index past its vertices";
        return false;
      }
  }
  return true;
}

}  // namespace

unsigned ImportSteps() {
  return aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals |
         aiProcess_SortByPType | aiProcess_FlipUVs | aiProcess_FindInvalidData |
         aiProcess_ValidateDataStructure;
}

bool ImportModel(const aiScene* scene, const std::string& modelName, const std::string& textureStem,
                 Model* out, std::vector<TextureFile>* textures, std::string* error) {
  *out = Model();
  out->name = modelName;
  if (!scene || !scene->mRootNode) {
    if (error) *error = "the scene has no nodes";
    return false;
  }
  std::vector<TextureFile> scratch;
  Importer imp{scene, textureStem, out, textures ? textures : &scratch, {}};
  imp.ResolveTextures();
  imp.Walk(scene->mRootNode, aiMatrix4x4(), -1);
  if (out->meshes.empty()) {
    if (error) *error = "the scene holds no triangles";
    return false;
  }
  return true;
}

bool ImportFile(const std::string& path, Model* out, std::vector<TextureFile>* textures,
                std::string* error, const std::string& textureStem) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    if (error) *error = "cannot open '" + path + "'";
    return false;
  }
  Assimp::Importer importer;
  const aiScene* scene = importer.ReadFile(path, ImportSteps());
  if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode) {
    std::string why = scene ? "the file holds no complete scene" : importer.GetErrorString();
    if (error) *error = "cannot read '" + path + "': " + (why.empty() ? "unknown format" : why);
    return false;
  }
  std::string stem = std::filesystem::path(path).stem().string();
  std::string why;
  if (!ImportModel(scene, stem, textureStem.empty() ? stem : textureStem, out, textures, &why)) {
    if (error) *error = "cannot convert '" + path + "': " + why;
    return false;
  }
  return true;
}

// `.vmd`: magic, version, mesh count, then per mesh: reserved int, name, vertices (position,
// normal, an unused word, texture coordinate), indices, an empty second texture set and no
// extra blocks. The format has no texture field; the name field, which its reader passes over,
// carries the diffuse texture's file name when the mesh has one, else the mesh name.
bool WriteVmd(const Model& model, std::vector<uint8_t>* out, std::string* error) {
  out->clear();
  if (!CheckSizes(model, kVmdVertexBytes, error)) return false;
  if (model.meshes.size() > size_t(INT_MAX)) {
    if (error) *error = "too many meshes";
    return false;
  }
  Out o(out);
  const char magic[4] = {'V', 'M', 'D', 0};
  out->insert(out->end(), magic, magic + 4);
  o.I32(kVmdVersion);
  o.I32(int32_t(model.meshes.size()));
  for (const Mesh& m : model.meshes) {
    o.I32(0);
    o.Str(m.texture.empty() ? m.name : m.texture);
    int nv = m.VertexCount();
    o.I32(nv);
    out->reserve(out->size() + size_t(nv) * kVmdVertexBytes + m.indices.size() * 4 + 16);
    for (int v = 0; v < nv; ++v) {
      for (int k = 0; k < 3; ++k) o.F32(m.positions[size_t(v) * 3 + k]);
      for (int k = 0; k < 3; ++k) o.F32(m.normals[size_t(v) * 3 + k]);
      o.U32(0xFFFFFFFFu);
      o.F32(m.uvs[size_t(v) * 2]);
      o.F32(m.uvs[size_t(v) * 2 + 1]);
    }
    o.I32(int32_t(m.indices.size()));
    // Stored reversed: the reader exchanges the first and third index of every triple.
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
      o.I32(int32_t(m.indices[t + 2]));
      o.I32(int32_t(m.indices[t + 1]));
      o.I32(int32_t(m.indices[t]));
    }
    o.I32(0);  // no second texture set
    o.I32(0);  // no extra blocks
  }
  return true;
}

// `.v`: one model chunk holding the model info, the node tree as bones and one static mesh
// chunk per mesh (info, then one mesh-data level), each chunk list closed by the end marker.
// Vertices are already in model space, so meshes name no placing bone.
bool WriteV(const Model& model, std::vector<uint8_t>* out, std::string* error) {
  out->clear();
  if (!CheckSizes(model, kStridePosNormalTex, error)) return false;
  if (model.meshes.size() > size_t(INT_MAX) || model.bones.size() > size_t(INT_MAX)) {
    if (error) *error = "too many meshes or nodes";
    return false;
  }
  Out o(out);
  bool ok = true;
  size_t modelBody = o.Begin(V_CHUNKID_MODEL);

  size_t info = o.Begin(V_CHUNKID_MODEL_INFO);
  o.Str(model.name);
  int meshCount = int(model.meshes.size());
  o.I32(0);          // animations
  o.I32(meshCount);  // all meshes
  o.I32(meshCount);  // static meshes
  o.I32(0);          // morph meshes
  o.I32(0);          // skinned meshes
  ok = o.End(info) && ok;

  if (!model.bones.empty()) {
    size_t bones = o.Begin(V_CHUNKID_BONES);
    o.I32(int32_t(model.bones.size()));
    for (const Bone& b : model.bones) {
      size_t bone = o.Begin(V_CHUNKID_BONE);
      o.Str(b.name);
      o.I32(b.id);
      o.I32(b.parent);
      for (float f : b.position) o.F32(f);
      for (float f : b.rotation) o.F32(f);
      for (float f : b.scale) o.F32(f);
      ok = o.End(bone) && ok;
    }
    ok = o.End(bones) && ok;
  }

  for (const Mesh& m : model.meshes) {
    size_t mesh = o.Begin(V_CHUNKID_MESH);
    size_t mi = o.Begin(V_CHUNKID_MESH_INFO);
    o.Str(m.name);
    o.Str(m.texture);
    o.I32(-1);  // bone index: placed by the model's world matrix
    o.I32(0);   // texture slot, filled by binding
    o.I32(1);   // one level
    for (float f : m.min) o.F32(f);
    for (float f : m.max) o.F32(f);
    ok = o.End(mi) && ok;

    int nv = m.VertexCount();
    int ni = int(m.indices.size());
    size_t vertexBytes = size_t(nv) * kStridePosNormalTex, indexBytes = size_t(ni) * 4;
    if (vertexBytes + indexBytes + 20 > UINT32_MAX) {
      if (error) *error = "mesh '" + m.name + "' is too large for one chunk";
      return false;
    }
    out->reserve(out->size() + vertexBytes + indexBytes + 32);
    size_t data = o.Begin(V_CHUNKID_MESH_DATA);
    o.U32(kFormatPosNormalTex);
    o.I32(nv);
    o.I32(ni);
    o.I32(int32_t(vertexBytes));
    for (int v = 0; v < nv; ++v) {
      for (int k = 0; k < 3; ++k) o.F32(m.positions[size_t(v) * 3 + k]);
      for (int k = 0; k < 3; ++k) o.F32(m.normals[size_t(v) * 3 + k]);
      o.F32(m.uvs[size_t(v) * 2]);
      o.F32(m.uvs[size_t(v) * 2 + 1]);
    }
    o.I32(int32_t(indexBytes));
    for (uint32_t i : m.indices) o.U32(i);
    ok = o.End(data) && ok;
    o.U32(V_CHUNK_END);
    ok = o.End(mesh) && ok;
  }
  o.U32(V_CHUNK_END);
  ok = o.End(modelBody) && ok;
  o.U32(V_CHUNK_END);
  if (!ok && error) *error = "a chunk grew past 4 GiB";
  return ok;
}

bool ConvertFile(const std::string& in, const std::string& out, std::string* error) {
  std::string ext = Lower(std::filesystem::path(out).extension().string());
  if (ext != ".vmd" && ext != ".v") {
    if (error) *error = "the output's extension must be .vmd or .v";
    return false;
  }
  Model model;
  std::vector<TextureFile> textures;
  if (!ImportFile(in, &model, &textures, error, std::filesystem::path(out).stem().string()))
    return false;
  std::string why;
  std::vector<uint8_t> bytes;
  bool written = ext == ".vmd" ? WriteVmd(model, &bytes, &why) : WriteV(model, &bytes, &why);
  if (!written) {
    if (error) *error = "cannot convert '" + in + "': " + why;
    return false;
  }
  auto save = [&](const std::filesystem::path& p, const std::vector<uint8_t>& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    f.close();
    if (!f) {
      if (error) *error = "cannot write '" + p.string() + "'";
      return false;
    }
    return true;
  };
  if (!save(out, bytes)) return false;
  std::filesystem::path dir = std::filesystem::path(out).parent_path();
  for (const TextureFile& t : textures)
    if (!save(dir / t.name, t.bytes)) return false;
  return true;
}

}  // namespace vkimport
