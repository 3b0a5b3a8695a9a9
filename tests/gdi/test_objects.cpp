// Memory contexts, DIB sections, brushes and the handle rules of the GDI stand-in.
#include "gdi_fixture.h"

using namespace gditest;

namespace {

BITMAPINFO Info(int w, int h, int bits, DWORD compression = BI_RGB) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = (WORD)bits;
  info.bmiHeader.biCompression = compression;
  return info;
}

// Rows are padded to four bytes; a positive height stores the bottom row first. FillRect clips
// to the bitmap and GetPixel reads back the colour.
TEST(GdiBitmap, DibLayoutAndFill) {
  struct {
    int w, h, bits, stride;
  } cases[] = {{3, 2, 24, 12}, {3, -2, 24, 12}, {5, -4, 32, 20}, {5, 4, 32, 20}};
  for (const auto& k : cases) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info = Info(k.w, k.h, k.bits);
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(bits, nullptr);
    BITMAP bm;
    ASSERT_EQ(GetObjectA(b, sizeof bm, &bm), (int)sizeof bm);
    EXPECT_EQ(bm.bmWidthBytes, k.stride);
    EXPECT_EQ(bm.bmBits, bits);
    HGDIOBJ old = SelectObject(dc, b);
    HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
    RECT top = {-5, -5, 100, 1};  // the top row, overhanging every edge
    EXPECT_EQ(FillRect(dc, &top, brush), 1);
    const int rows = k.h < 0 ? -k.h : k.h;
    const uint8_t* topRow = (const uint8_t*)bits + (size_t)(k.h < 0 ? 0 : rows - 1) * k.stride;
    const uint8_t* otherRow = (const uint8_t*)bits + (size_t)(k.h < 0 ? 1 : rows - 2) * k.stride;
    const int bpp = k.bits / 8;
    for (int x = 0; x < k.w; ++x) {
      EXPECT_EQ(topRow[x * bpp + 0], 30);  // blue, green, red in memory
      EXPECT_EQ(topRow[x * bpp + 1], 20);
      EXPECT_EQ(topRow[x * bpp + 2], 10);
      EXPECT_EQ(otherRow[x * bpp + 2], 0);
      EXPECT_EQ(GetPixel(dc, x, 0), RGB(10, 20, 30));
      EXPECT_EQ(GetPixel(dc, x, 1), RGB(0, 0, 0));
    }
    EXPECT_EQ(GetPixel(dc, k.w, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(dc, 0, -1), CLR_INVALID);
    SelectObject(dc, old);
    DeleteObject(brush);
    DeleteObject(b);
    DeleteDC(dc);
  }
}

TEST(GdiBitmap, UnusableDescriptionsAreRefused) {
  BITMAPINFO cases[] = {Info(4, 4, 8), Info(4, 4, 32, 3), Info(0, 4, 32), Info(4, 0, 32), Info(-4, 4, 32),
                        Info(1 << 20, 1 << 20, 32)};
  for (BITMAPINFO& info : cases) {
    void* bits = (void*)1;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
  }
  BITMAPINFO ok = Info(2, 2, 32);
  void* bits = nullptr;
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(CreateDIBSection(nullptr, &ok, 1, &bits, nullptr, 0), nullptr) << "palette colours";
}

// SelectObject hands back what was selected; a selected object cannot be deleted, stock objects
// survive DeleteObject, and handles that are not live objects are refused everywhere.
TEST(GdiObjects, SelectionAndHandleRules) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(dc), (DWORD)OBJ_MEMDC);
  HFONT f = Font("DejaVu Sans", 12);
  HGDIOBJ system = SelectObject(dc, f);
  EXPECT_EQ(system, GetStockObject(SYSTEM_FONT));
  EXPECT_FALSE(DeleteObject(f)) << "still selected";
  EXPECT_EQ(SelectObject(dc, system), (HGDIOBJ)f);
  EXPECT_TRUE(DeleteObject(f));
  EXPECT_EQ(GetObjectType(f), 0u) << "gone";
  EXPECT_EQ(SelectObject(dc, f), nullptr);
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), (DWORD)OBJ_BRUSH);

  // A bitmap draws into one context at a time.
  HDC other = CreateCompatibleDC(nullptr);
  HBITMAP b = CreateCompatibleBitmap(dc, 4, 4);
  HGDIOBJ oldBitmap = SelectObject(dc, b);
  ASSERT_NE(oldBitmap, nullptr);
  EXPECT_EQ(SelectObject(other, b), nullptr);
  EXPECT_TRUE(DeleteDC(dc)) << "deleting the context releases its selections";
  EXPECT_TRUE(DeleteObject(b));

  int local = 0;
  HDC foreign = reinterpret_cast<HDC>(&local);
  const WCHAR w = 'A';
  EXPECT_FALSE(TextOutW(foreign, 0, 0, &w, 1));
  EXPECT_FALSE(TextOutA(dc, 0, 0, "A", 1)) << "deleted context";
  EXPECT_EQ(SetTextColor(foreign, 0), CLR_INVALID);
  EXPECT_EQ(SetBkMode(other, 7), 0) << "not a background mode";
  EXPECT_FALSE(DeleteDC(foreign));
  EXPECT_FALSE(DeleteObject(other)) << "contexts go with DeleteDC";
  EXPECT_TRUE(DeleteDC(other));
}

}  // namespace
