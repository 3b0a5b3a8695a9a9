// The image decoder D3DX uses for every texture file: the engine's own readers (vkImage for BMP,
// TGA, JPG and PNG, VKDDS for DDS). Installed when a Direct3D device is created.
#include <cstring>
#include <new>

#include "d3d9/d3dx9.h"
#include "image/vkDDS.h"
#include "image/vkImage.h"

namespace {

// Owns everything a DecodedImage points at: the level table, and the reader object whose pixels
// the levels refer to without copying. The pointers start null, so deleting a half-filled holder
// on a failure path is valid.
struct DecodedHolder {
  vkImage* image = nullptr;
  VKDDS* dds = nullptr;
  d3dx::DecodedLevel* levels = nullptr;
  ~DecodedHolder() {
    delete image;
    delete dds;
    delete[] levels;
  }
};

// Stored in out->release by both decoders. The level and pixel pointers are dead after it;
// clearing owner makes a second call delete null.
void ReleaseDecoded(d3dx::DecodedImage* out) {
  delete static_cast<DecodedHolder*>(out->owner);
  out->owner = nullptr;
  out->levels = nullptr;
}

// The size test comes first so that memcmp never reads past a file shorter than the magic.
bool StartsWith(const void* data, UINT size, const char* magic, UINT n) {
  return size >= n && memcmp(data, magic, n) == 0;
}

bool DecodeDDS(const void* data, UINT size, const char* name, d3dx::DecodedImage* out) {
  DecodedHolder* h = new (std::nothrow) DecodedHolder;
  if (!h) return false;
  h->dds = new (std::nothrow) VKDDS;
  if (!h->dds || !h->dds->Load(data, name ? name : "", (int)size) || h->dds->images.count < 1) {
    delete h;
    return false;
  }
  VKDDS& d = *h->dds;
  bool cube = (d.kind & VKDDS_CUBE) != 0;
  bool volume = (d.kind & VKDDS_VOLUME) != 0;
  bool compressed = (d.kind & VKDDS_COMPRESSED) != 0;
  int faces = cube ? 6 : 1;
  // The loops below index one top image per face, so a cube needs all six before they run.
  if (d.images.count < faces) {
    delete h;
    return false;
  }
  D3DFORMAT format;
  UINT blockBytes = 0;
  if (compressed) {
    format = (D3DFORMAT)d.format;  // the four-character code is the format number
    // Bytes per 4x4 block: 8 for DXT1, 16 for the other compressed formats.
    blockBytes = d.format == VKDDS_DXT1 ? 8 : 16;
  } else if (d.d3dFormat) {
    format = (D3DFORMAT)d.d3dFormat;
  } else if (d.bpp == 1) {
    // 8-bit data: alpha only when the file says alpha without luminance.
    format = ((d.format & 0x2u) && !(d.format & 0x20000u)) ? D3DFMT_A8 : D3DFMT_L8;
  } else {
    delete h;
    return false;
  }
  // Every face must carry the same chain as the first.
  int levels = 1 + d.images.items[0]->mips.count;
  for (int f = 1; f < faces; ++f)
    if (1 + d.images.items[f]->mips.count != levels) {
      delete h;
      return false;
    }
  // One flat table, face after face: in a cube with 3 levels, level 1 of face 2 sits at 2 * 3 + 1
  // = 7 of 18 entries.
  h->levels = new (std::nothrow) d3dx::DecodedLevel[(size_t)(levels * faces)];
  if (!h->levels) {
    delete h;
    return false;
  }
  for (int f = 0; f < faces; ++f) {
    vkDDSImage* top = d.images.items[f];
    for (int l = 0; l < levels; ++l) {
      // The top image is level 0 and mips begins at level 1, hence the l - 1.
      vkDDSImage* img = l == 0 ? top : &top->mips.items[l - 1];
      d3dx::DecodedLevel& o = h->levels[f * levels + l];
      o.pixels = img->data;
      o.width = (UINT)img->width;
      o.height = (UINT)img->height;
      o.depth = (UINT)(img->depth > 0 ? img->depth : 1);
      if (compressed) {
        // Rows count whole blocks, rounded up: a DXT1 level 10 pixels wide has 3 blocks, 24 bytes
        // per row, and a 2x2 level still takes one full block.
        o.rowPitch = (UINT)((img->width + 3) / 4) * blockBytes;
        o.slicePitch = o.rowPitch * (UINT)((img->height + 3) / 4);
      } else {
        // bpp is bytes per pixel here, and rows follow each other without padding.
        o.rowPitch = (UINT)img->width * (UINT)d.bpp;
        o.slicePitch = o.rowPitch * (UINT)img->height;
      }
      // A negative size becomes 0 instead of wrapping to a huge unsigned value.
      o.size = (UINT)(img->size > 0 ? img->size : 0);
    }
  }
  vkDDSImage* top = d.images.items[0];
  out->format = format;
  out->type = cube ? D3DRTYPE_CUBETEXTURE : (volume ? D3DRTYPE_VOLUMETEXTURE : D3DRTYPE_TEXTURE);
  out->fileFormat = D3DXIFF_DDS;
  out->width = (UINT)top->width;
  out->height = (UINT)top->height;
  out->depth = volume ? (UINT)top->depth : 1;
  out->levelCount = (UINT)levels;
  out->faceCount = (UINT)faces;
  out->levels = h->levels;
  // The holder now belongs to out and lives until release is called, so the success path does not
  // delete it.
  out->owner = h;
  out->release = ReleaseDecoded;
  return true;
}

bool DecodePicture(const void* data, UINT size, const char* name, d3dx::DecodedImage* out) {
  // The decoder is chosen by the file's first bytes where it has a signature (so a misnamed file
  // still reads), else by the name's extension (TGA has none).
  const char* asName = name ? name : "image.tga";
  D3DXIMAGE_FILEFORMAT kind = D3DXIFF_TGA;
  if (StartsWith(data, size, "\x89PNG", 4)) {
    // The substitute name carries the extension that matches the signature, since the reader is
    // picked by name; the caller's name is used only when no signature matches.
    asName = "image.png";
    kind = D3DXIFF_PNG;
  } else if (StartsWith(data, size, "\xFF\xD8", 2)) {
    asName = "image.jpg";
    kind = D3DXIFF_JPG;
  } else if (StartsWith(data, size, "BM", 2)) {
    asName = "image.bmp";
    kind = D3DXIFF_BMP;
  }
  DecodedHolder* h = new (std::nothrow) DecodedHolder;
  if (!h) return false;
  h->image = new (std::nothrow) vkImage;
  h->levels = new (std::nothrow) d3dx::DecodedLevel[1];
  // Both allocations are tested before Load is called, and an image that loads without pixels
  // counts as a failure too.
  if (!h->image || !h->levels || !h->image->Load(data, asName, (int)size) || !h->image->data) {
    delete h;
    return false;
  }
  vkImage& img = *h->image;
  D3DFORMAT format;
  // bpp is bytes per pixel; any other depth has no format here and fails the decode.
  switch (img.bpp) {
    case 4: format = D3DFMT_A8R8G8B8; break;  // memory B, G, R, A
    case 3: format = D3DFMT_R8G8B8; break;    // memory B, G, R
    case 1: format = D3DFMT_L8; break;
    default: delete h; return false;
  }
  d3dx::DecodedLevel& o = h->levels[0];
  o.pixels = img.data;
  o.width = (UINT)img.width;
  o.height = (UINT)img.height;
  o.depth = 1;
  o.rowPitch = (UINT)img.width * (UINT)img.bpp;
  o.slicePitch = o.rowPitch * (UINT)img.height;
  o.size = (UINT)img.size;
  out->format = format;
  out->type = D3DRTYPE_TEXTURE;
  out->fileFormat = kind;
  out->width = (UINT)img.width;
  out->height = (UINT)img.height;
  out->depth = 1;
  out->levelCount = 1;
  out->faceCount = 1;
  out->levels = h->levels;
  out->owner = h;
  out->release = ReleaseDecoded;
  return true;
}

// The entry point D3DX calls. Both decoders fill out only after their last failure point, so a
// false return leaves it untouched with nothing to release.
bool DecodeImageFile(const void* data, UINT size, const char* name, d3dx::DecodedImage* out) {
  if (!data || size == 0 || !out) return false;
  if (StartsWith(data, size, "DDS ", 4)) return DecodeDDS(data, size, name, out);
  return DecodePicture(data, size, name, out);
}

}  // namespace

void DXInstallImageDecoder() {
  // The comparison makes repeated calls harmless, for instance when a second device is created.
  if (d3dx::GetImageDecoder() != DecodeImageFile) d3dx::SetImageDecoder(DecodeImageFile);
}
