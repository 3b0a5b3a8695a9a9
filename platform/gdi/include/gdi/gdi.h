// The GDI stand-in: memory device contexts, device-independent bitmaps, solid brushes and
// fonts, for the subset the engine calls. Text is rasterised with FreeType; face names are
// resolved to installed fonts through fontconfig. Bitmaps are plain memory; nothing reaches a
// display.
//
// Text in the "A" functions is in the system code page, which is UTF-8 here: it is decoded into
// 16-bit codes (code points of the Basic Multilingual Plane; anything else, and any malformed
// sequence, becomes U+FFFD). A decode never goes past the given count and never takes a
// terminating zero as part of a sequence. The "W" functions take 16-bit codes (WCHAR is 16 bits
// wide, as on Windows, not wchar_t).
//
// Handles: every object is checked against the set of live objects, so a stale or foreign
// handle is refused (FALSE, null or CLR_INVALID) instead of being followed. An object cannot be
// deleted while it is selected into a device context; stock objects are never deleted.
#pragma once
#include <cstdint>

#include "win32/types.h"

typedef DWORD COLORREF;
typedef uint16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef void* HGDIOBJ;
struct HFONT__;
typedef HFONT__* HFONT;
struct HBITMAP__;
typedef HBITMAP__* HBITMAP;

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
#define CLR_INVALID 0xFFFFFFFFu

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

// Object types (GetObjectType).
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

// Font weights.
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900

// Character sets, precisions, qualities, pitch and family.
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define CHINESEBIG5_CHARSET 136
#define OUT_DEFAULT_PRECIS 0
#define OUT_TT_PRECIS 4
#define OUT_TT_ONLY_PRECIS 7
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define LF_FACESIZE 32

// ExtTextOut options.
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// Bitmaps.
#define BI_RGB 0
#define DIB_RGB_COLORS 0

struct LOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: rows top first
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

// ---- device contexts ----
// A memory context; dc is only a hint (all memory contexts are 32-bit). It starts with a 1 x 1
// bitmap, the system font, a white brush, black text on an opaque white background.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Returns the object of the same kind selected before, or null when dc or obj is not valid.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
// Returns the previous value; CLR_INVALID (colours) or 0 (mode) for an invalid context.
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
COLORREF GetPixel(HDC dc, int x, int y);
// Drawing is done at once; kept for code written for a batching GDI.
BOOL GdiFlush();

// ---- objects ----
HGDIOBJ GetStockObject(int index);
BOOL DeleteObject(HGDIOBJ obj);
DWORD GetObjectType(HGDIOBJ obj);
// BITMAP for bitmaps, LOGFONTA for fonts; returns the bytes written (0 on failure), or the size
// needed when out is null.
int GetObjectA(HGDIOBJ obj, int size, LPVOID out);
HBRUSH CreateSolidBrush(COLORREF color);
// 24- or 32-bit BI_RGB bitmaps; rows are padded to 4 bytes. *bits receives the pixel memory,
// which lives until the bitmap is deleted. section and offset must be null and 0.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// A 32-bit bitmap whose memory is not handed out, cleared to black.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// ---- fonts ----
// height > 0: the character cell height (ascent + descent) in pixels; height < 0: the em height;
// 0: a default of 16 pixel cells. weight 0 means normal; at 600 and above a face without a bold
// style is emboldened, and italic without an italic style is slanted. A face that is not
// installed, or none, falls back to a font fontconfig picks for the request; characters the
// chosen face lacks are drawn from an installed face that has them. The Ming faces of
// Traditional Chinese ("新細明體", "細明體", "PMingLiU", "MingLiU") prefer an installed Ming face.
// width, escapement, orientation, character set and precisions are accepted and not used.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face);
#define CreateFont CreateFontA
HFONT CreateFontIndirectA(const LOGFONTA* font);
#define CreateFontIndirect CreateFontIndirectA
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
#define GetTextMetrics GetTextMetricsA
#define TEXTMETRIC TEXTMETRICA
// The family name of the installed face the selected font resolved to; returns its length
// (without the zero), or the size needed when out is null.
int GetTextFaceA(HDC dc, int size, LPSTR out);
#define GetTextFace GetTextFaceA
// Advance widths of the codes first..last (as code points; the A form takes 0x80..0xFF as
// U+0080..U+00FF) into widths[0 .. last - first].
BOOL GetCharWidth32A(HDC dc, UINT first, UINT last, INT* widths);
BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, INT* widths);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
#define GetTextExtentPoint32 GetTextExtentPoint32A
// (x, y) is the top left of the first character cell. With an opaque background the cells are
// filled with the background colour first. Coverage blends the text colour over the bitmap.
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
#define TextOut TextOutA
// ETO_OPAQUE fills rect with the background colour, ETO_CLIPPED clips the text to rect; dx (may be
// null) gives the advance of each character (of each decoded code in the A form, so an array of
// one entry per byte always suffices).
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx);
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx);
#define ExtTextOut ExtTextOutA

// Not part of GDI: this stand-in finalises fontconfig at process exit, which is right while it is
// fontconfig's only user. A process that shares fontconfig with another user that lives until
// exit (a Qt application's font database) calls this once at start so that the stand-in leaves
// fontconfig alone at exit.
void GdiShareFontconfig();
