// Device contexts, bitmaps, brushes and the object table of the GDI stand-in.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "internal.h"

namespace gdi {

namespace {

std::unordered_set<const void*>& Live() {
  static std::unordered_set<const void*> live;
  return live;
}

Brush* MakeStockBrush(COLORREF color, bool hollow) {
  Brush* b = new Brush;
  b->color = color;
  b->hollow = hollow;
  b->stock = true;
  Register(b);
  return b;
}

Brush* StockBrush(int index) {
  static Brush* brushes[6] = {MakeStockBrush(RGB(255, 255, 255), false), MakeStockBrush(RGB(192, 192, 192), false),
                              MakeStockBrush(RGB(128, 128, 128), false), MakeStockBrush(RGB(64, 64, 64), false),
                              MakeStockBrush(RGB(0, 0, 0), false),       MakeStockBrush(0, true)};
  return index >= 0 && index < 6 ? brushes[index] : nullptr;
}

// The 1 x 1 bitmap every new context starts with.
Bitmap* StockBitmap() {
  static Bitmap* b = [] {
    Bitmap* s = new Bitmap;
    s->width = s->height = 1;
    s->stride = 4;
    s->pixels.assign(4, 0);
    s->stock = true;
    Register(s);
    return s;
  }();
  return b;
}

int StrideOf(int width, int bitsPerPixel) {
  int64_t bytes = ((int64_t)width * bitsPerPixel + 31) / 32 * 4;
  return bytes > 0x7FFFFFFF ? -1 : (int)bytes;
}

// A new bitmap with cleared pixels, or null when the size is not usable.
Bitmap* MakeBitmap(int width, int height, int bitsPerPixel, bool topDown) {
  if (width <= 0 || height <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return nullptr;
  int stride = StrideOf(width, bitsPerPixel);
  if (stride < 0 || (int64_t)stride * height > ((int64_t)1 << 30)) return nullptr;  // 1 GiB is plenty
  Bitmap* b = new (std::nothrow) Bitmap;
  if (!b) return nullptr;
  b->width = width;
  b->height = height;
  b->bitsPerPixel = bitsPerPixel;
  b->stride = stride;
  b->topDown = topDown;
  try {
    b->pixels.assign((size_t)stride * (size_t)height, 0);
  } catch (...) {
    delete b;
    return nullptr;
  }
  return b;
}

void Unselect(Object* o) {
  if (o && o->selections > 0) --o->selections;
}

template <class T>
HGDIOBJ Swap(T*& slot, T* next) {
  T* previous = slot;
  Unselect(previous);
  ++next->selections;
  slot = next;
  return previous;
}

}  // namespace

std::recursive_mutex& Lock() {
  static std::recursive_mutex m;
  return m;
}

Object* Find(const void* handle) {
  if (!handle) return nullptr;
  return Live().count(handle) ? static_cast<Object*>(const_cast<void*>(handle)) : nullptr;
}

void Register(Object* o) { Live().insert(o); }

void BlendPixel(Bitmap* b, int x, int y, COLORREF color, int coverage) {
  if (coverage <= 0) return;
  uint8_t* p = b->At(x, y);
  const int c[3] = {GetBValue(color), GetGValue(color), GetRValue(color)};
  for (int i = 0; i < 3; ++i) {
    if (coverage >= 255)
      p[i] = (uint8_t)c[i];
    else
      p[i] = (uint8_t)(p[i] + ((c[i] - p[i]) * coverage + (c[i] >= p[i] ? 127 : -127)) / 255);
  }
}

}  // namespace gdi

using namespace gdi;

HDC CreateCompatibleDC(HDC) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Dc* dc = new (std::nothrow) Dc;
  if (!dc) return nullptr;
  Font* font = StockFont(SYSTEM_FONT);
  dc->bitmap = StockBitmap();
  dc->font = font;
  dc->brush = StockBrush(WHITE_BRUSH);
  ++dc->bitmap->selections;
  if (dc->font) ++dc->font->selections;
  ++dc->brush->selections;
  Register(dc);
  return reinterpret_cast<HDC>(dc);
}

BOOL DeleteDC(HDC handle) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Dc* dc = As<Dc>(handle, kDc);
  if (!dc) return FALSE;
  Unselect(dc->bitmap);
  Unselect(dc->font);
  Unselect(dc->brush);
  Live().erase(dc);
  delete dc;
  return TRUE;
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ obj) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Dc* dc = As<Dc>(handle, kDc);
  Object* o = Find(obj);
  if (!dc || !o) return nullptr;
  switch (o->kind) {
    case kBitmap: {
      Bitmap* b = static_cast<Bitmap*>(o);
      // A bitmap draws into one context at a time.
      if (b != dc->bitmap && b->selections > 0 && !b->stock) return nullptr;
      return Swap(dc->bitmap, b);
    }
    case kFont:
      return Swap(dc->font, static_cast<Font*>(o));
    case kBrush:
      return Swap(dc->brush, static_cast<Brush*>(o));
    default:
      return nullptr;
  }
}

COLORREF SetTextColor(HDC handle, COLORREF color) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Dc* dc = As<Dc>(handle, kDc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->textColor;
  dc->textColor = color & 0xFFFFFF;
  return old;
}

COLORREF SetBkColor(HDC handle, COLORREF color) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Dc* dc = As<Dc>(handle, kDc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->bkColor;
  dc->bkColor = color & 0xFFFFFF;
  return old;
}

int SetBkMode(HDC handle, int mode) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Dc* dc = As<Dc>(handle, kDc);
  if (!dc || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
  int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}

COLORREF GetPixel(HDC handle, int x, int y) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Dc* dc = As<Dc>(handle, kDc);
  if (!dc || !dc->bitmap) return CLR_INVALID;
  Bitmap* b = dc->bitmap;
  if (x < 0 || y < 0 || x >= b->width || y >= b->height) return CLR_INVALID;
  const uint8_t* p = b->At(x, y);
  return RGB(p[2], p[1], p[0]);
}

BOOL GdiFlush() { return TRUE; }

HGDIOBJ GetStockObject(int index) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  if (index >= WHITE_BRUSH && index <= NULL_BRUSH) return StockBrush(index);
  if (index >= OEM_FIXED_FONT && index <= DEFAULT_GUI_FONT && index != 15) return StockFont(index);
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ obj) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Object* o = Find(obj);
  if (!o || o->kind == kDc) return FALSE;
  if (o->stock) return TRUE;
  if (o->selections > 0) return FALSE;  // still selected into a context
  Live().erase(o);
  delete o;
  return TRUE;
}

DWORD GetObjectType(HGDIOBJ obj) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Object* o = Find(obj);
  return o ? (DWORD)o->kind : 0;
}

int GetObjectA(HGDIOBJ obj, int size, LPVOID out) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Object* o = Find(obj);
  if (!o) return 0;
  if (o->kind == kBitmap) {
    if (!out) return (int)sizeof(BITMAP);
    if (size < (int)sizeof(BITMAP)) return 0;
    Bitmap* b = static_cast<Bitmap*>(o);
    BITMAP bm{};
    bm.bmType = 0;
    bm.bmWidth = b->width;
    bm.bmHeight = b->height;
    bm.bmWidthBytes = b->stride;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = (WORD)b->bitsPerPixel;
    bm.bmBits = b->pixels.data();
    memcpy(out, &bm, sizeof bm);
    return (int)sizeof bm;
  }
  if (o->kind == kFont) {
    if (!out) return (int)sizeof(LOGFONTA);
    if (size < (int)sizeof(LOGFONTA)) return 0;
    memcpy(out, &static_cast<Font*>(o)->logical, sizeof(LOGFONTA));
    return (int)sizeof(LOGFONTA);
  }
  return 0;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Brush* b = new (std::nothrow) Brush;
  if (!b) return nullptr;
  b->color = color & 0xFFFFFF;
  Register(b);
  return reinterpret_cast<HBRUSH>(b);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
  if (bits) *bits = nullptr;
  if (!info || usage != DIB_RGB_COLORS || section || offset) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || h.biPlanes != 1) return nullptr;
  if (h.biHeight == INT32_MIN) return nullptr;
  std::lock_guard<std::recursive_mutex> g(Lock());
  Bitmap* b = MakeBitmap(h.biWidth, h.biHeight < 0 ? -h.biHeight : h.biHeight, h.biBitCount, h.biHeight < 0);
  if (!b) return nullptr;
  Register(b);
  if (bits) *bits = b->pixels.data();
  return reinterpret_cast<HBITMAP>(b);
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Bitmap* b = MakeBitmap(width, height, 32, true);
  if (!b) return nullptr;
  Register(b);
  return reinterpret_cast<HBITMAP>(b);
}

int FillRect(HDC handle, const RECT* rect, HBRUSH brushHandle) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Dc* dc = As<Dc>(handle, kDc);
  Brush* brush = As<Brush>(brushHandle, kBrush);
  if (!dc || !rect || !brush) return 0;
  if (brush->hollow) return 1;
  Bitmap* b = dc->bitmap;
  int x0 = std::max<LONG>(rect->left, 0), y0 = std::max<LONG>(rect->top, 0);
  int x1 = std::min<LONG>(rect->right, b->width), y1 = std::min<LONG>(rect->bottom, b->height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) BlendPixel(b, x, y, brush->color, 255);
  return 1;
}
