// Model import: reads any model Assimp understands and writes it as one of the engine's own
// model files, the flat `.vmd` list of static meshes or the chunked `.v` model.
//
// The converter works in two steps so that tests and benchmarks can use either half:
// ImportModel flattens an Assimp scene into plain meshes (every node's meshes moved into model
// space, triangles only) plus the node tree; WriteVmd / WriteV lay those out byte for byte.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/vkMeshBase.h"
#include "model/vkModelFile.h"

struct aiScene;

namespace vkimport {

// Vertex format word of every mesh the converter writes: position, normal, one 2-float
// texture set, 32-bit indices (32 bytes per vertex).
constexpr uint32_t kFormatPosNormalTex = VMD_FORMAT;
static_assert(kFormatPosNormalTex == (VKFVF_POSITION | VKFVF_NORMAL | (1u << VKFVF_TEXCOUNT_SHIFT) |
                                      VKFVF_TEXSIZE(0, VKFVF_TEX2) | VKFVF_INDEX32));
constexpr int kStridePosNormalTex = 32;

// The `.vmd` version written: the loader turns the winding of version 3 files around, so the
// writer stores every triangle reversed and the loaded mesh keeps the source's front faces.
constexpr int kVmdVersion = 3;
constexpr int kVmdVertexBytes = 36;

// Assimp post-processing steps the converter asks for. Anyone comparing a converted file with
// its source (tests, benchmarks) imports the source with the same steps.
unsigned ImportSteps();

struct Mesh {
  std::string name;
  std::string texture;           // diffuse texture file name, no directory; empty for none
  std::vector<float> positions;  // 3 per vertex, model space
  std::vector<float> normals;    // 3 per vertex, unit length (zero where the source had none)
  std::vector<float> uvs;        // 2 per vertex, first texture set (zero where none)
  std::vector<uint32_t> indices; // 3 per triangle, counter-clockwise front faces
  float min[3] = {0, 0, 0}, max[3] = {0, 0, 0};
  int VertexCount() const { return int(positions.size() / 3); }
  int TriangleCount() const { return int(indices.size() / 3); }
};

// One node of the source's hierarchy: local transform relative to the parent.
struct Bone {
  std::string name;
  int id = 0;
  int parent = -1;               // id of the parent, -1 for the root
  float position[3] = {0, 0, 0};
  float rotation[4] = {0, 0, 0, 1};  // x y z w
  float scale[3] = {1, 1, 1};
};

struct Model {
  std::string name;
  std::vector<Mesh> meshes;
  std::vector<Bone> bones;
};

// An embedded texture of the source that has to be written next to the output so that the
// texture name recorded in a mesh finds it.
struct TextureFile {
  std::string name;            // file name as recorded in the meshes
  std::vector<uint8_t> bytes;  // the file's contents
};

// Flattens an imported scene (imported with ImportSteps()). Each mesh reference of each node
// becomes its own mesh, moved by the node's accumulated transform. Point and line meshes are
// left out. `textureStem` names embedded textures: "<stem>_tex<N>.<ext>".
bool ImportModel(const aiScene* scene, const std::string& modelName, const std::string& textureStem,
                 Model* out, std::vector<TextureFile>* textures, std::string* error);

// Reads a source file with Assimp and flattens it (ImportModel). Embedded textures are named
// after `textureStem`, or after the source file when it is empty.
bool ImportFile(const std::string& path, Model* out, std::vector<TextureFile>* textures,
                std::string* error, const std::string& textureStem = std::string());

// The file images. Both report false (with a reason) for meshes they cannot represent.
bool WriteVmd(const Model& model, std::vector<uint8_t>* out, std::string* error);
bool WriteV(const Model& model, std::vector<uint8_t>* out, std::string* error);

// The whole conversion: the output kind follows OUT's extension (".vmd" or ".v", any case).
// Embedded textures land next to OUT.
bool ConvertFile(const std::string& in, const std::string& out, std::string* error);

}  // namespace vkimport
