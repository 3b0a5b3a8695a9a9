// The binary model files: the chunked `.v` file (a tree of tagged chunks) and the flat `.vmd`
// file (a list of static meshes), both little-endian.
//
// A chunk is an id (u32), the byte size of its body (u32) and the body; a chunk list ends with
// the id V_CHUNK_END, which has no size. Readers parse the chunks they know and step over the
// others by their size.
//
// Every count and size read from a file is checked against the bytes that remain: a chunk whose
// size runs past its container fails the load (inside a bone table: ends the table); a known
// chunk whose contents do not fit its size is skipped; neither ever reads outside the file's
// buffer. What can still be read is kept: the bones a table holds when it announces more, a
// level followed by padding inside its chunk, the chunks that follow a model chunk whose size
// was left at 0. Everything dropped, skipped or repaired is named in a red log line, so a load
// that logged no red line read the whole file.
#pragma once
#include <cstdint>

#include "core/vkFile.h"  // VK_MAX_PATH

class vkModel;
class vkShaderMgr;
class vkTexture;

#define V_CHUNK_END 0xFFFFFFFFu
#define V_CHUNKID_MODEL 0x10000u
#define V_CHUNKID_MODEL_INFO 0x10001u
#define V_CHUNKID_MESH 0x10010u
// V_CHUNKID_MESH_DATA 0x10011 is in model/vkMeshBase.h
#define V_CHUNKID_MESH_INFO 0x10013u
#define V_CHUNKID_MESH_INFO2 0x10014u
#define V_CHUNKID_BONES 0x10020u
#define V_CHUNKID_BONE 0x10021u
#define V_CHUNKID_BONE2 0x10022u
#define V_CHUNKID_ANIMATION 0x10030u
#define V_CHUNKID_TRACK 0x10031u
#define V_CHUNKID_TRACK_POS 0x10032u
#define V_CHUNKID_TRACK_ROT 0x10033u
#define V_CHUNKID_TRACK_SCALE 0x10034u
#define V_CHUNKID_ANIMATION2 0x10035u
#define V_CHUNKID_SKIN_MESH 0x10040u
#define V_CHUNKID_SKIN_GROUP 0x10041u
#define V_CHUNKID_SKIN_GROUP2 0x10042u
#define V_CHUNKID_BONE_INFO 0x10043u
#define V_CHUNKID_MORPH_MESH 0x10050u
#define V_CHUNKID_MORPH_TRACK 0x10051u
#define V_CHUNKID_MORPH_TIME 0x10052u
#define V_CHUNKID_MORPH_KEYS 0x10053u
#define V_CHUNKID_MORPH_KEYS2 0x10054u
#define V_CHUNKID_SHADOW_MESH 0x10070u
#define V_CHUNKID_SHADOW_MAP 0x10072u

// The vertex layouts of `.vmd` meshes: position, normal, one (or two) 2-float sets, 32-bit
// indices.
#define VMD_FORMAT 0x2112u
#define VMD_FORMAT_UV2 0x2212u

// The chunk loader. Opens path through vkOpenFile, reads the first V_CHUNKID_MODEL chunk among
// the top-level chunks (the others are skipped) into model, which should be empty. Levels are
// device buffers when device is set, memory levels otherwise. Ends with level 0 selected in
// every mesh, the world matrix set to identity (which applies the model's scale) and the
// bounding box. materials may be null; textures are bound separately (vkBindTextures).
bool vkLoadV(const char* path, vkModel* model, vkShaderMgr* materials, bool device);
// A composition file (.vxp): a .v model with material scripts ("Shader"), a scale, hit spheres and
// attached compositions (at most eight deep). The keywords that need animation playback, particle
// emitters or beams are reported in red with their line and skipped, blocks included. Binds the
// materials of the scripts it names, or else the textures by name. materials may be null. False
// only when the file cannot be opened.
bool vkLoadVxp(const char* path, vkModel* model, vkShaderMgr* materials);
// A model file by its extension (.vxp, .v, .vmd; others fail), as the editor and the tools load
// one: read from the place the search path finds, whose folder (as a full path) is searched first
// for everything the model names while it loads; the textures of .v and .vmd models are bound
// from materials' texture cache. full, when not null, receives that place (empty when the search
// found nothing: the loaders then get the name as written, so a mounted pack can still supply
// it). A .vxp whose model did not load fails too: it has nothing to draw.
bool vkLoadModelFile(const char* path, vkModel* model, vkShaderMgr* materials, char full[VK_MAX_PATH]);
// The same on a file already in memory; name is used in messages only.
bool vkLoadVMemory(const void* data, int size, const char* name, vkModel* model, vkShaderMgr* materials,
                   bool device);

// The flat loader: magic "VMD" with its NUL, version 2 (index order kept) or 3 (the winding of
// every triangle reversed), then the meshes. A mesh with a second coordinate set gets layout
// VMD_FORMAT_UV2 with those coordinates in texture set 1. Levels are device buffers unless
// device is clear (a memory level is made anyway when there is no render device).
bool vkLoadVMD(const char* path, vkModel* model, bool device = true);
bool vkLoadVMDMemory(const void* data, int size, const char* name, vkModel* model, bool device = true);

// Texture binding by name: every mesh of model and of its attached sub-models takes the handle
// of its texture name from the cache (load flags 11), 0 when it has none or the file is missing.
void vkBindTextures(vkModel* model, vkTexture* textures);
