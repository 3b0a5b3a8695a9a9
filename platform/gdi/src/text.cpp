// Fonts and text of the GDI stand-in: face names resolve through fontconfig, glyphs are
// rasterised with FreeType and blended into memory bitmaps.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal.h"

namespace gdi {

namespace {

FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// Set once a longer-lived user of fontconfig shares the process (GdiShareFontconfig).
std::atomic<bool> gFontconfigShared{false};

void FinishFontconfig() {
  // Another user may still hold fontconfig objects at exit; finalising then aborts in fontconfig.
  if (!gFontconfigShared.load()) FcFini();
}

bool FontconfigReady() {
  static bool ready = [] {
    if (FcInit() != FcTrue) return false;
    // Nothing of fontconfig is held between calls, so its configuration can go at exit.
    std::atexit(FinishFontconfig);
    return true;
  }();
  return ready;
}

// The Traditional Chinese Ming faces of Windows and the installed faces that stand in for them,
// best first.
const char* const kMingAliases[] = {"新細明體", "細明體", "PMingLiU", "MingLiU", "新细明体", "细明体"};
const char* const kMingFaces[] = {"AR PL UMing TW", "AR PL UMing HK", "AR PL New Sung", "AR PL UMing TW MBE",
                                  "AR PL UMing CN", "AR PL SungtiL GB"};

bool SameName(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
    if (x >= 'A' && x <= 'Z') x = (unsigned char)(x + 32);
    if (y >= 'A' && y <= 'Z') y = (unsigned char)(y + 32);
    if (x != y) return false;
  }
  return *a == *b;
}

bool IsMingAlias(const char* face) {
  for (const char* a : kMingAliases)
    if (SameName(face, a)) return true;
  return false;
}

struct Match {
  std::string file;
  int index = 0;
  std::string family;  // first family name of the match
  bool embolden = false;  // fontconfig asks for a synthetic bold (the face is lighter than asked)
  bool slanted = false;   // fontconfig asks for a synthetic slant (the face has no italic)
  bool exact = false;  // one of the match's family names is the requested one
};

int FcWeightOf(int weight) {
  if (weight <= 0) weight = FW_NORMAL;
  if (weight > 1000) weight = 1000;
  return FcWeightFromOpenType(weight);
}

bool Read(FcPattern* font, const char* family, Match& out) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return false;
  out.file = (const char*)file;
  int index = 0;
  if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch) out.index = index;
  FcBool embolden = FcFalse;
  out.embolden = FcPatternGetBool(font, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden;
  FcMatrix* matrix = nullptr;
  out.slanted = FcPatternGetMatrix(font, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix && matrix->xy != 0;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (i == 0) out.family = (const char*)name;
    if (family && SameName((const char*)name, family)) out.exact = true;
  }
  return true;
}

FcPattern* Request(const char* family, int weight, bool italic, const char* lang) {
  FcPattern* p = FcPatternCreate();
  if (!p) return nullptr;
  if (family && *family) FcPatternAddString(p, FC_FAMILY, (const FcChar8*)family);
  FcPatternAddInteger(p, FC_WEIGHT, FcWeightOf(weight));
  FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (lang) FcPatternAddString(p, FC_LANG, (const FcChar8*)lang);
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  return p;
}

bool MatchFace(const char* family, int weight, bool italic, const char* lang, Match& out) {
  if (!FontconfigReady()) return false;
  FcPattern* p = Request(family, weight, italic, lang);
  if (!p) return false;
  FcResult result = FcResultNoMatch;
  FcPattern* m = FcFontMatch(nullptr, p, &result);
  bool ok = m && Read(m, family, out);
  if (m) FcPatternDestroy(m);
  FcPatternDestroy(p);
  return ok;
}

// The first installed face, in fontconfig's order for the request, that has the code.
bool MatchCovering(const char* family, int weight, bool italic, unsigned code, Match& out) {
  if (!FontconfigReady()) return false;
  FcPattern* p = Request(family, weight, italic, nullptr);
  if (!p) return false;
  FcCharSet* want = FcCharSetCreate();
  if (want) {
    FcCharSetAddChar(want, code);
    FcPatternAddCharSet(p, FC_CHARSET, want);
    FcCharSetDestroy(want);
  }
  FcResult result = FcResultNoMatch;
  FcFontSet* set = FcFontSort(nullptr, p, FcFalse, nullptr, &result);
  bool ok = false;
  if (set) {
    for (int i = 0; i < set->nfont && !ok; ++i) {
      FcCharSet* has = nullptr;
      if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch || !has) continue;
      if (!FcCharSetHasChar(has, code)) continue;
      // With the request's substitutions applied (synthetic bold and slant).
      FcPattern* prepared = FcFontRenderPrepare(nullptr, p, set->fonts[i]);
      ok = Read(prepared ? prepared : set->fonts[i], nullptr, out);
      if (prepared) FcPatternDestroy(prepared);
    }
    FcFontSetDestroy(set);
  }
  FcPatternDestroy(p);
  return ok;
}

}  // namespace

// A rasterised glyph: coverage rows top first, placed relative to the pen on the baseline.
struct Glyph {
  int width = 0;
  int rows = 0;
  int left = 0;  // from the pen to the first column
  int top = 0;   // from the baseline up to the first row
  int advance = 0;
  std::vector<uint8_t> coverage;
};

struct Face {
  FT_Face face = nullptr;
  std::string file;
  int index = 0;
  bool embolden = false;
  bool oblique = false;
};

struct FaceSet {
  std::vector<Face> faces;  // [0] is the font's own face; the others draw what it lacks
  std::string family;
  int height = 0;   // cell height
  int ascent = 0;
  int descent = 0;
  int em = 0;       // pixels per em of the main face
  int weight = FW_NORMAL;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  bool mono = false;
  std::unordered_map<unsigned, int> faceOf;  // code → index into faces
  std::unordered_map<unsigned, Glyph> glyphs;

  ~FaceSet() {
    for (Face& f : faces)
      if (f.face) FT_Done_Face(f.face);
  }

  // Scales a face to the font's request: height > 0 is the cell (ascender - descender), < 0 the
  // em; a bitmap-only face takes its closest strike.
  void Size(FT_Face f, int requested) {
    if (FT_IS_SCALABLE(f)) {
      FT_Size_RequestRec req{};
      req.type = requested > 0 ? FT_SIZE_REQUEST_TYPE_REAL_DIM : FT_SIZE_REQUEST_TYPE_NOMINAL;
      req.height = (FT_Long)(requested > 0 ? requested : -requested) * 64;
      if (FT_Request_Size(f, &req) == 0) return;
    }
    if (f->num_fixed_sizes > 0) {
      int best = 0, want = requested > 0 ? requested : -requested;
      for (int i = 1; i < f->num_fixed_sizes; ++i)
        if (std::abs(f->available_sizes[i].height - want) < std::abs(f->available_sizes[best].height - want)) best = i;
      FT_Select_Size(f, best);
    }
  }

  bool Open(const Match& m, int requested, bool& opened) {
    opened = false;
    for (size_t i = 0; i < faces.size(); ++i)
      if (faces[i].file == m.file && faces[i].index == m.index) return true;
    FT_Face f = nullptr;
    if (!Library() || FT_New_Face(Library(), m.file.c_str(), m.index, &f) != 0 || !f) return false;
    Size(f, requested);
    Face face;
    face.face = f;
    face.file = m.file;
    face.index = m.index;
    face.embolden = weight >= FW_SEMIBOLD && m.embolden;
    face.oblique = italic && m.slanted;
    faces.push_back(face);
    opened = true;
    return true;
  }

  // Which face draws the code: the font's own when it has the code, else the first installed
  // face that has it (remembered), else the own face's missing-glyph box.
  int FaceFor(unsigned code) {
    auto it = faceOf.find(code);
    if (it != faceOf.end()) return it->second;
    int chosen = 0;
    if (FT_Get_Char_Index(faces[0].face, code) == 0 && code >= 0x20) {
      Match m;
      if (MatchCovering(family.c_str(), weight, italic, code, m)) {
        bool opened = false;
        if (Open(m, height > 0 ? height : -em, opened)) {
          for (size_t i = 0; i < faces.size(); ++i)
            if (faces[i].file == m.file && faces[i].index == m.index) chosen = (int)i;
        }
      }
    }
    faceOf[code] = chosen;
    return chosen;
  }

  const Glyph& Get(unsigned code) {
    auto it = glyphs.find(code);
    if (it != glyphs.end()) return it->second;
    Glyph g;
    const Face& face = faces[(size_t)FaceFor(code)];
    FT_Face f = face.face;
    FT_UInt index = FT_Get_Char_Index(f, code);
    FT_Int32 flags = mono ? (FT_LOAD_TARGET_MONO) : (FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL);
    FT_Error err = FT_Load_Glyph(f, index, flags);
    if (err != 0 && !mono) err = FT_Load_Glyph(f, index, FT_LOAD_DEFAULT);
    if (err == 0) {
      if (face.oblique && f->glyph->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Oblique(f->glyph);
      if (face.embolden) FT_GlyphSlot_Embolden(f->glyph);
      g.advance = (int)((f->glyph->advance.x + 32) >> 6);
      if (FT_Render_Glyph(f->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bm = f->glyph->bitmap;
        g.width = (int)bm.width;
        g.rows = (int)bm.rows;
        g.left = f->glyph->bitmap_left;
        g.top = f->glyph->bitmap_top;
        g.coverage.assign((size_t)g.width * (size_t)g.rows, 0);
        int pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
        for (int y = 0; y < g.rows; ++y) {
          const uint8_t* row = bm.buffer + (size_t)(bm.pitch < 0 ? g.rows - 1 - y : y) * (size_t)pitch;
          for (int x = 0; x < g.width; ++x) {
            uint8_t c = 0;
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
              c = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
            else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
              c = bm.num_grays > 1 && bm.num_grays != 256 ? (uint8_t)(row[x] * 255 / (bm.num_grays - 1)) : row[x];
            g.coverage[(size_t)y * (size_t)g.width + (size_t)x] = c;
          }
        }
      }
    }
    return glyphs.emplace(code, std::move(g)).first->second;
  }
};

namespace {

Font* MakeStockFont(const char* face, int height, int weight) {
  Font* f = new Font;
  LOGFONTA& lf = f->logical;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = DEFAULT_QUALITY;
  snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", face);
  f->stock = true;
  ResolveFont(f);
  Register(f);
  return f;
}

// The faces of the font selected into a context, or null.
FaceSet* FacesOf(HDC handle) {
  Dc* dc = As<Dc>(handle, kDc);
  if (!dc || !dc->font) return nullptr;
  return dc->font->faces.get();
}

void Measure(FaceSet* fs, const WCHAR* codes, int count, const INT* dx, SIZE* size) {
  LONG cx = 0;
  for (int i = 0; i < count; ++i) cx += dx ? dx[i] : fs->Get(codes[i]).advance;
  size->cx = cx;
  size->cy = fs->height;
}

// Clip rectangle in bitmap coordinates: the bitmap, narrowed by clip when given.
struct Clip {
  int x0, y0, x1, y1;
};

void FillClipped(Bitmap* b, const Clip& c, LONG left, LONG top, LONG right, LONG bottom, COLORREF color) {
  int x0 = std::max<LONG>(left, c.x0), y0 = std::max<LONG>(top, c.y0);
  int x1 = std::min<LONG>(right, c.x1), y1 = std::min<LONG>(bottom, c.y1);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) BlendPixel(b, x, y, color, 255);
}

BOOL Draw(HDC handle, int x, int y, UINT options, const RECT* rect, const WCHAR* codes, int count, const INT* dx) {
  Dc* dc = As<Dc>(handle, kDc);
  if (!dc || !dc->bitmap || count < 0 || (count > 0 && !codes)) return FALSE;
  FaceSet* fs = dc->font ? dc->font->faces.get() : nullptr;
  if (!fs) return FALSE;
  Bitmap* b = dc->bitmap;
  Clip clip{0, 0, b->width, b->height};
  if (rect && (options & ETO_OPAQUE)) FillClipped(b, clip, rect->left, rect->top, rect->right, rect->bottom, dc->bkColor);
  if (rect && (options & ETO_CLIPPED)) {
    clip.x0 = std::max<int>(clip.x0, rect->left);
    clip.y0 = std::max<int>(clip.y0, rect->top);
    clip.x1 = std::min<int>(clip.x1, rect->right);
    clip.y1 = std::min<int>(clip.y1, rect->bottom);
  }
  if (dc->bkMode == OPAQUE) {
    SIZE s;
    Measure(fs, codes, count, dx, &s);
    FillClipped(b, clip, x, y, (LONG)x + s.cx, (LONG)y + s.cy, dc->bkColor);
  }
  const int baseline = y + fs->ascent;
  long pen = x;
  for (int i = 0; i < count; ++i) {
    const Glyph& g = fs->Get(codes[i]);
    const long gx = pen + g.left, gy = (long)baseline - g.top;
    for (int r = 0; r < g.rows; ++r) {
      long py = gy + r;
      if (py < clip.y0 || py >= clip.y1) continue;
      for (int c = 0; c < g.width; ++c) {
        long px = gx + c;
        if (px < clip.x0 || px >= clip.x1) continue;
        BlendPixel(b, (int)px, (int)py, dc->textColor, g.coverage[(size_t)r * (size_t)g.width + (size_t)c]);
      }
    }
    int advance = dx ? dx[i] : g.advance;
    // Lines of one pixel per 12 of em, under the baseline and through the middle of the x-height.
    int thick = std::max(1, fs->em / 12);
    if (fs->underline)
      FillClipped(b, clip, pen, baseline + 1, pen + advance, baseline + 1 + thick, dc->textColor);
    if (fs->strikeOut) {
      int sy = baseline - fs->em / 3;
      FillClipped(b, clip, pen, sy, pen + advance, sy + thick, dc->textColor);
    }
    pen += advance;
  }
  return TRUE;
}

BOOL Widths(HDC handle, UINT first, UINT last, INT* widths) {
  FaceSet* fs = FacesOf(handle);
  if (!fs || !widths || last < first || last > 0xFFFF) return FALSE;
  for (UINT c = first; c <= last; ++c) widths[c - first] = fs->Get(c).advance;
  return TRUE;
}

}  // namespace

Font* StockFont(int index) {
  // The system font draws 16-pixel cells, the GUI font 8 points at 96 dots per inch.
  static Font* system = MakeStockFont("sans-serif", 16, FW_BOLD);
  static Font* gui = MakeStockFont("sans-serif", -11, FW_NORMAL);
  static Font* fixed = MakeStockFont("monospace", 16, FW_NORMAL);
  switch (index) {
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
      return system;
    case DEFAULT_GUI_FONT:
    case ANSI_VAR_FONT:
      return gui;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
      return fixed;
    default:
      return nullptr;
  }
}

bool ResolveFont(Font* font) {
  const LOGFONTA& lf = font->logical;
  std::shared_ptr<FaceSet> fs;
  try {
    fs = std::make_shared<FaceSet>();
  } catch (...) {
    return false;
  }
  fs->weight = lf.lfWeight > 0 ? (int)lf.lfWeight : FW_NORMAL;
  fs->italic = lf.lfItalic != 0;
  fs->underline = lf.lfUnderline != 0;
  fs->strikeOut = lf.lfStrikeOut != 0;
  fs->mono = lf.lfQuality == NONANTIALIASED_QUALITY;
  int requested = lf.lfHeight != 0 ? (int)lf.lfHeight : 16;
  if (requested > 4096) requested = 4096;
  if (requested < -4096) requested = -4096;

  char face[LF_FACESIZE + 1];
  memcpy(face, lf.lfFaceName, LF_FACESIZE);
  face[LF_FACESIZE] = 0;
  const bool ming = IsMingAlias(face);

  // The face itself when installed (for a Ming alias an installed Ming face first), else the
  // font fontconfig picks for the request (Traditional Chinese coverage for a Ming alias).
  Match chosen;
  bool found = false;
  if (ming) {
    for (const char* candidate : kMingFaces) {
      Match m;
      if (MatchFace(candidate, fs->weight, fs->italic, nullptr, m) && m.exact) {
        chosen = m;
        found = true;
        break;
      }
    }
  }
  if (!found && face[0]) {
    Match m;
    if (MatchFace(face, fs->weight, fs->italic, nullptr, m) && m.exact) {
      chosen = m;
      found = true;
    }
  }
  if (!found) {
    Match m;
    if (MatchFace(face[0] && !ming ? face : "sans-serif", fs->weight, fs->italic, ming ? "zh-tw" : nullptr, m)) {
      chosen = m;
      found = true;
    }
  }
  bool opened = false;
  if (!found || !fs->Open(chosen, requested, opened)) return false;
  fs->family = chosen.family;

  FT_Face f = fs->faces[0].face;
  if (FT_IS_SCALABLE(f)) {
    fs->em = (int)((f->size->metrics.y_ppem));
    fs->ascent = (int)((f->size->metrics.ascender + 32) >> 6);
    int descent = (int)((-f->size->metrics.descender + 32) >> 6);
    fs->height = requested > 0 ? requested : fs->ascent + descent;
    if (requested > 0 && fs->ascent > requested) fs->ascent = requested;
  } else {
    fs->em = (int)f->size->metrics.y_ppem;
    fs->ascent = (int)(f->size->metrics.ascender >> 6);
    fs->height = (int)(f->size->metrics.height >> 6);
  }
  if (fs->height <= 0) fs->height = std::max(1, fs->em);
  fs->descent = fs->height - fs->ascent;
  font->faces = std::move(fs);
  return true;
}

void DecodeUtf8(const char* text, int count, std::vector<WCHAR>& out) {
  out.clear();
  if (!text || count <= 0) return;
  const uint8_t* s = (const uint8_t*)text;
  int i = 0;
  while (i < count) {
    uint8_t b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int need = 0;
    unsigned code = 0, lo = 0x80, hi = 0xBF;  // bounds of the first continuation byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      code = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;  // no overlong forms
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      code = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    int k = 1;
    for (; k <= need; ++k) {
      if (i + k >= count) break;  // the text ends inside the sequence
      uint8_t c = s[i + k];
      if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) break;  // includes a terminating zero
      code = (code << 6) | (c & 0x3F);
    }
    if (k <= need) {
      out.push_back(0xFFFD);
      i += k;  // skip the lead and the continuation bytes that were valid
      continue;
    }
    out.push_back(code > 0xFFFF ? 0xFFFD : (WCHAR)code);
    i += need + 1;
  }
}

}  // namespace gdi

using namespace gdi;

HFONT CreateFontIndirectA(const LOGFONTA* logical) {
  if (!logical) return nullptr;
  std::lock_guard<std::recursive_mutex> g(Lock());
  Font* f = new (std::nothrow) Font;
  if (!f) return nullptr;
  f->logical = *logical;
  f->logical.lfFaceName[LF_FACESIZE - 1] = 0;
  if (!ResolveFont(f)) {
    delete f;
    return nullptr;
  }
  Register(f);
  return reinterpret_cast<HFONT>(f);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = (BYTE)(italic != 0);
  lf.lfUnderline = (BYTE)(underline != 0);
  lf.lfStrikeOut = (BYTE)(strikeOut != 0);
  lf.lfCharSet = (BYTE)charSet;
  lf.lfOutPrecision = (BYTE)outPrecision;
  lf.lfClipPrecision = (BYTE)clipPrecision;
  lf.lfQuality = (BYTE)quality;
  lf.lfPitchAndFamily = (BYTE)pitchAndFamily;
  if (face) {
    // Copy at most LF_FACESIZE - 1 bytes without reading past the name's end.
    size_t n = 0;
    while (n < LF_FACESIZE - 1 && face[n]) ++n;
    memcpy(lf.lfFaceName, face, n);
    lf.lfFaceName[n] = 0;
  }
  return CreateFontIndirectA(&lf);
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* tm) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  FaceSet* fs = FacesOf(dc);
  if (!fs || !tm) return FALSE;
  Dc* d = As<Dc>(dc, kDc);
  const LOGFONTA& lf = d->font->logical;
  FT_Face f = fs->faces[0].face;
  memset(tm, 0, sizeof *tm);
  tm->tmHeight = fs->height;
  tm->tmAscent = fs->ascent;
  tm->tmDescent = fs->descent;
  tm->tmInternalLeading = std::max(0, fs->height - fs->em);
  tm->tmExternalLeading = 0;
  tm->tmAveCharWidth = fs->Get('x').advance;
  tm->tmMaxCharWidth = (LONG)((f->size->metrics.max_advance + 32) >> 6);
  tm->tmWeight = fs->weight;
  tm->tmDigitizedAspectX = 96;
  tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFF;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = (BYTE)fs->italic;
  tm->tmUnderlined = (BYTE)fs->underline;
  tm->tmStruckOut = (BYTE)fs->strikeOut;
  // Bit 0 set means variable pitch; 0x04 TrueType, 0x02 vector.
  tm->tmPitchAndFamily = (BYTE)((FT_IS_FIXED_WIDTH(f) ? 0 : 1) | (FT_IS_SCALABLE(f) ? 0x06 : 0));
  tm->tmCharSet = lf.lfCharSet;
  return TRUE;
}

int GetTextFaceA(HDC dc, int size, LPSTR out) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  FaceSet* fs = FacesOf(dc);
  if (!fs) return 0;
  int n = (int)fs->family.size();
  if (!out) return n + 1;
  if (size <= 0) return 0;
  int copy = std::min(n, size - 1);
  memcpy(out, fs->family.data(), (size_t)copy);
  out[copy] = 0;
  return copy;
}

BOOL GetCharWidth32A(HDC dc, UINT first, UINT last, INT* widths) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (last > 0xFF) return FALSE;
  return Widths(dc, first, last, widths);
}

BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, INT* widths) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return Widths(dc, first, last, widths);
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  FaceSet* fs = FacesOf(dc);
  if (!fs || !size || count < 0 || (count > 0 && !text)) return FALSE;
  Measure(fs, text, count, nullptr, size);
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size) {
  if (count < 0 || (count > 0 && !text)) return FALSE;
  std::vector<WCHAR> codes;
  DecodeUtf8(text, count, codes);
  return GetTextExtentPoint32W(dc, codes.data(), (int)codes.size(), size);
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  return Draw(dc, x, y, 0, nullptr, text, count, nullptr);
}

BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
  if (count < 0 || (count > 0 && !text)) return FALSE;
  std::vector<WCHAR> codes;
  DecodeUtf8(text, count, codes);
  return TextOutW(dc, x, y, codes.data(), (int)codes.size());
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (count > 0x7FFFFFFF) return FALSE;
  return Draw(dc, x, y, options, rect, text, (int)count, dx);
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx) {
  if (count > 0x7FFFFFFF || (count > 0 && !text)) return FALSE;
  std::vector<WCHAR> codes;
  DecodeUtf8(text, (int)count, codes);
  std::lock_guard<std::recursive_mutex> g(Lock());
  return Draw(dc, x, y, options, rect, codes.data(), (int)codes.size(), dx);
}

void GdiShareFontconfig() { gFontconfigShared.store(true); }
