/*
 * Turns single character codes into textures for drawing text. Create and SetFontHandle first
 * release what the object held and then go through Adopt, which sets up the memory context, the
 * widths and the cell size that MakeGlyph depends on. MakeGlyph draws one code per call with GDI,
 * converts the pixels through ConvertGlyph32 and records the texture id under the code. The
 * textures live in the device's table and the GDI objects belong to the font; Release gives back
 * both.
 */
#include "render/d3d9/DXFont.h"

#include <cstring>
#include <new>

#include "core/vkLog.h"
#include "render/d3d9/DXRDev.h"

DXFont::DXFont(DXRDev* owner) { device = owner; }

DXFont::~DXFont() { Release(); }

void DXFont::Release() {
  if (device)
    for (int i = 0; i < glyphList.count; ++i) device->ReleaseTexture(glyphList.items[i]);
  glyphList.SetCount(0);
  ClearTables();
  codes.SetCount(0);
  // GDI does not delete a font that is still selected into a context, so the earlier object goes
  // back in first and the context itself is deleted last.
  if (dc && previous) SelectObject(dc, previous);
  previous = nullptr;
  if (font) DeleteObject(font);
  font = nullptr;
  if (dc) DeleteDC(dc);
  dc = nullptr;
}

bool DXFont::CreateDefault(const char* face) { return Create(face, 12, 1); }

bool DXFont::Create(const char* face, int h, int weight) {
  Release();
  HFONT made = nullptr;
  if (face) {
    made = CreateFontA(h, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, PROOF_QUALITY, VARIABLE_PITCH, face);
    if (!made) {
      vkLog(VKLOG_ERROR, "CreateFont(%s, %d) failed", face, h);
      return false;
    }
  }
  // When Adopt fails, its context is already gone, so the new font is selected nowhere and can be
  // deleted. The member is cleared because Adopt may have stored the handle before failing.
  if (!Adopt(made, h)) {
    if (made) DeleteObject(made);
    font = nullptr;
    return false;
  }
  return true;
}

bool DXFont::SetFontHandle(HFONT handle) {
  Release();
  if (!handle) return false;
  // The handle is not deleted on failure, so it stays with the caller; clearing the member keeps a
  // later Release from deleting it.
  if (!Adopt(handle, 0)) {
    font = nullptr;
    return false;
  }
  return true;
}

bool DXFont::Adopt(HFONT handle, int h) {
  dc = CreateCompatibleDC(nullptr);
  if (!dc) {
    vkLog(VKLOG_ERROR, "CreateCompatibleDC failed");
    return false;
  }
  font = handle;
  previous = SelectObject(dc, handle ? (HGDIOBJ)handle : GetStockObject(SYSTEM_FONT));
  if (!previous) {
    vkLog(VKLOG_ERROR, "SelectObject(font) failed");
    DeleteDC(dc);
    dc = nullptr;
    return false;
  }
  if (h <= 0) {
    // No pixel height asked for (a font made elsewhere, or an em height): the cell the font has.
    TEXTMETRICA tm;
    h = GetTextMetricsA(dc, &tm) ? (int)tm.tmHeight : 12;
  }
  height = lineHeight = (float)h;
  INT w[256];
  if (GetCharWidth32A(dc, 0, 255, w)) {
    for (int i = 0; i < 256; ++i) widths[i] = (float)w[i];
  } else {
    for (float& v : widths) v = 0.0f;
  }
  // By the rule in the header, a height of 12 rounds up to 16 and gives a cell edge of 18.
  cellEdge = CellEdgeFor(h);
  cellWidth = cellHeight = (float)cellEdge;
  return true;
}

void DXFont::ConvertGlyph32(uint16_t* out, const uint32_t* pixels, int w, int h) {
  if (!out || !pixels || w <= 0 || h <= 0) return;
  auto blue = [&](int x, int y) { return (int)(pixels[(size_t)y * (size_t)w + (size_t)x] & 0xFFu); };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Tells Texel whether a neighbouring pixel has coverage. Positions outside the cell count as
      // unlit, so border texels never read beyond the array.
      auto lit = [&](int dx, int dy) {
        int sx = x + dx, sy = y + dy;
        return sx >= 0 && sy >= 0 && sx < w && sy < h && blue(sx, sy) != 0;
      };
      out[(size_t)y * (size_t)w + (size_t)x] = Texel(blue(x, y), lit);
    }
  }
}

int DXFont::MakeGlyph(unsigned code) {
  code &= 0xFFFF;
  SetMade(code);
  DXRDev* dx = dynamic_cast<DXRDev*>(device);
  if (!dc || !dx || cellEdge <= 0) return 0;
  const int edge = cellEdge;

  BITMAPINFO info;
  memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = edge;
  info.bmiHeader.biHeight = -edge;  // rows top first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib || !bits) {
    if (dib) DeleteObject(dib);
    return 0;
  }
  HGDIOBJ oldBitmap = SelectObject(dc, dib);
  SelectObject(dc, font ? (HGDIOBJ)font : GetStockObject(SYSTEM_FONT));
  const RECT all = {0, 0, edge, edge};
  FillRect(dc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(0, 0, 0));
  SetTextColor(dc, RGB(255, 255, 255));
  const WCHAR ch = (WCHAR)code;
  TextOutW(dc, 1, 1, &ch, 1);
  // GDI may batch its drawing; the flush makes sure the text is in the bitmap before its memory is
  // read directly.
  GdiFlush();

  int id = 0;
  VKIMAGEDESC desc;
  memset(&desc, 0, sizeof desc);
  desc.size = sizeof desc;
  desc.width = edge;
  desc.height = edge;
  desc.bytesPerPixel = 2;
  desc.flags = VKRT_TEXTURE2D;
  desc.mipLevels = 1;
  desc.format = VKFMT_A4R4G4B4;
  desc.pool = D3DPOOL_MANAGED;
  int made = dx->CreateTexture(desc);
  DXTexture* rec = made > 0 ? dx->textures.Get(made) : nullptr;
  IDirect3DBaseTexture9* base = rec ? rec->texture : nullptr;
  if (base && base->GetType() == D3DRTYPE_TEXTURE) {
    vk::List<uint16_t> texels;
    if (texels.SetCount(edge * edge)) {
      ConvertGlyph32(texels.items, (const uint32_t*)bits, edge, edge);
      if (style & VKFONT_GLOW) Glow(texels.items, edge, edge);
      IDirect3DTexture9* tex = static_cast<IDirect3DTexture9*>(base);
      D3DSURFACE_DESC level;
      if (SUCCEEDED(tex->GetLevelDesc(0, &level)) && level.Width == (UINT)edge && level.Height == (UINT)edge) {
        D3DLOCKED_RECT lr;
        if (level.Format != D3DFMT_A4R4G4B4) {
          // The device chose another format for A4R4G4B4: the texels are converted on upload.
          rec->Fill(texels.items, 2, 0, 0, D3DFMT_A4R4G4B4);
          id = made;
        } else if (SUCCEEDED(tex->LockRect(0, &lr, nullptr, 0))) {
          // The pitch may be wider than a row, so rows are copied one at a time; an edge of 18
          // needs at least 36 bytes.
          if (lr.pBits && lr.Pitch >= edge * 2) {
            for (int y = 0; y < edge; ++y)
              memcpy((uint8_t*)lr.pBits + (size_t)y * (size_t)lr.Pitch, texels.items + (size_t)y * (size_t)edge,
                     (size_t)edge * 2);
            id = made;
          }
          tex->UnlockRect(0);
        }
      }
    }
  }
  // From here a texture is either in glyphList, which Release walks, or released at once, so no
  // failure leaves one behind.
  if (id) {
    if (glyphList.Add(id) < 0) {
      dx->ReleaseTexture(id);
      id = 0;
    }
  } else if (made > 0) {
    dx->ReleaseTexture(made);
  }
  if (!id) vkLog(VKLOG_ERROR, "Font glyph %04X: texture %dx%d failed", code, edge, edge);
  glyphs[code] = id;
  // A bitmap cannot be deleted while it is selected, so the context gets its old one back first.
  SelectObject(dc, oldBitmap);
  DeleteObject(dib);
  return id;
}
