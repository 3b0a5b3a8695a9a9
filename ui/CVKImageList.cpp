/*
 * Turns one bitmap strip into a row of equally wide pixmaps with one colour made transparent. The
 * bytes come from a program resource or from the caller; DecodeBitmap makes a 32-bit image of them
 * and reports the colour of the first stored pixel, and Cut slices that image and clears the
 * pixels of that colour. The list's own fields are assigned only after decoding succeeds, so a
 * failed call leaves the earlier images in place.
 */
#include "CVKImageList.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>

#include "core/vkLog.h"
#include "win32/win32.h"

namespace {

constexpr unsigned kRtBitmap = 2;
constexpr uint32_t kBiBitfields = 3;

// Reads byte by byte, so neither the alignment of the pointer nor the byte order of the machine
// matters.
uint32_t Le16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }
void Put16(uint8_t* p, uint32_t v) { p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v), Put16(p + 2, v >> 16); }

}  // namespace

// On failure `why` holds the reason, so it must not be null, and neither may `out`; `firstPixel`
// may be.
bool CVKImageList::DecodeBitmap(const void* data, size_t size, QImage* out, QRgb* firstPixel, QString* why) {
  const auto* d = static_cast<const uint8_t*>(data);
  if (!d || size < 14 + 12) return *why = "bitmap too short", false;
  QByteArray file;
  size_t info;  // offset of the info header
  if (d[0] == 'B' && d[1] == 'M') {
    file = QByteArray(reinterpret_cast<const char*>(d), (qsizetype)size);
    info = 14;
  } else {
    // A bitmap resource is the file without its 14-byte file header: rebuild the header, whose
    // offset of the bits follows the info header, the colour masks and the palette.
    uint32_t hdr = Le32(d);
    // Also guards the reads below: with at least 40 bytes present, the fields up to offset 36 are
    // inside the data.
    if (hdr < 40 || hdr > size) return *why = "bad bitmap header", false;
    uint32_t bpp = Le16(d + 14), compression = Le32(d + 16), used = Le32(d + 32);
    if (bpp == 0 || bpp > 32) return *why = "bad bits per pixel", false;
    // A count of 0 means a full palette up to 8 bits per pixel. With a 40-byte header at 4 bits
    // that is 16 colours, so the bits start at 14 + 40 + 64 = 118.
    uint64_t colours = used ? used : (bpp <= 8 ? (1u << bpp) : 0);
    // Only the 40-byte header has its masks after it; the longer ones contain them.
    uint64_t masks = (hdr == 40 && compression == kBiBitfields) ? 12 : 0;
    uint64_t bits = 14 + (uint64_t)hdr + masks + colours * 4;
    if (bits - 14 > size) return *why = "palette past the end of the bitmap", false;
    file.resize((qsizetype)(size + 14));
    auto* f = reinterpret_cast<uint8_t*>(file.data());
    f[0] = 'B';
    f[1] = 'M';
    Put32(f + 2, (uint32_t)(size + 14));
    Put32(f + 6, 0);
    Put32(f + 10, (uint32_t)bits);
    memcpy(f + 14, d, size);
    info = 14;
  }
  const auto* f = reinterpret_cast<const uint8_t*>(file.constData());
  if ((size_t)file.size() < info + 12) return *why = "bitmap too short", false;
  uint32_t hdr = Le32(f + info);
  bool bottomUp = true;
  // A negative height marks rows stored from the top down. The short header has no signed height
  // and stays bottom-up.
  if (hdr >= 40 && (size_t)file.size() >= info + 12) bottomUp = (int32_t)Le32(f + info + 8) > 0;
  QImage img;
  if (!img.loadFromData(file, "BMP") || img.isNull()) return *why = "bitmap could not be decoded", false;
  *out = img.convertToFormat(QImage::Format_ARGB32);
  if (firstPixel) *firstPixel = out->pixel(0, bottomUp ? out->height() - 1 : 0);
  return true;
}

bool CVKImageList::BitmapResource(int id, const void** data, size_t* size) {
  HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(kRtBitmap));
  if (!r) return false;
  HGLOBAL g = LoadResource(nullptr, r);
  const void* p = g ? LockResource(g) : nullptr;
  if (!p) return false;
  *data = p;
  *size = SizeofResource(nullptr, r);
  return true;
}

// Columns that do not fill a whole image are dropped: a strip 100 wide cut at 16 gives 6 images
// and leaves out the last 4 columns.
QList<QPixmap> CVKImageList::Cut(const QImage& strip, int imageWidth, QRgb mask) {
  QList<QPixmap> list;
  if (imageWidth <= 0) return list;
  const int n = strip.width() / imageWidth;
  for (int i = 0; i < n; ++i) {
    QImage img = strip.copy(i * imageWidth, 0, imageWidth, strip.height()).convertToFormat(QImage::Format_ARGB32);
    // The comparison ignores alpha, and a matching pixel becomes 0, which is fully transparent.
    for (int y = 0; y < img.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x)
        if ((row[x] & 0xFFFFFF) == (mask & 0xFFFFFF)) row[x] = 0;
    }
    list << QPixmap::fromImage(img);
  }
  return list;
}

bool CVKImageList::CreateFromBitmapData(const void* data, size_t size, int imageWidth) {
  QImage strip;
  QRgb first = 0;
  QString why;
  if (imageWidth <= 0) {
    vkLog(VKLOG_ERROR, "CVKImageList: bad image width %d", imageWidth);
    return false;
  }
  if (!DecodeBitmap(data, size, &strip, &first, &why)) {
    vkLog(VKLOG_ERROR, "CVKImageList: %s", why.toUtf8().constData());
    return false;
  }
  maskColor = first;
  imageSize = QSize(imageWidth, strip.height());
  images = Cut(strip, imageWidth, first);
  return true;
}

bool CVKImageList::CreateFromBitmap(int bitmap, int imageWidth) {
  const void* data = nullptr;
  size_t size = 0;
  if (!BitmapResource(bitmap, &data, &size)) {
    vkLog(VKLOG_ERROR, "CVKImageList: no bitmap resource %d", bitmap);
    return false;
  }
  return CreateFromBitmapData(data, size, imageWidth);
}

QPixmap CVKImageList::Image(int index) const {
  if (index < 0 || index >= images.size()) return QPixmap();
  return images[index];
}

// An index out of range, such as -1, yields a null pixmap and so adds nothing for that state.
QIcon CVKImageList::Icon(int normal, int selected) const {
  QIcon icon;
  QPixmap n = Image(normal), s = Image(selected);
  if (!n.isNull()) icon.addPixmap(n, QIcon::Normal);
  if (!s.isNull()) icon.addPixmap(s, QIcon::Selected);
  return icon;
}
