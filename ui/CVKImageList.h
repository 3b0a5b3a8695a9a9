// An image list cut from one bitmap strip: images of a fixed width, as many as fit in the
// bitmap's width, each as high as the bitmap. The colour of the first pixel of the bitmap's bits
// is the mask colour: pixels of that colour are transparent.
#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <cstddef>

class CVKImageList {
 public:
  QList<QPixmap> images;
  QSize imageSize;
  QRgb maskColor = 0;

  virtual ~CVKImageList() = default;

  // Builds the list from bitmap resource `bitmap` of the program, images `imageWidth` wide.
  virtual bool CreateFromBitmap(int bitmap, int imageWidth);
  // The same from the bytes of a bitmap (a bitmap resource: header, colours, bits; or a whole
  // .bmp file).
  bool CreateFromBitmapData(const void* data, size_t size, int imageWidth);

  int Count() const { return (int)images.size(); }
  QPixmap Image(int index) const;  // null for an index out of range
  // An icon showing `normal`, and `selected` while its item is selected.
  QIcon Icon(int normal, int selected) const;

  // Decodes the bytes of a bitmap resource or .bmp file. `firstPixel` receives the colour of the
  // first pixel of the bits as they are stored (the bottom-left one of a bottom-up bitmap).
  static bool DecodeBitmap(const void* data, size_t size, QImage* out, QRgb* firstPixel, QString* why);
  // The bytes of a bitmap resource of the program (type RT_BITMAP); false when there is none.
  static bool BitmapResource(int id, const void** data, size_t* size);
  // Cuts `strip` into images of `imageWidth` with `mask` transparent.
  static QList<QPixmap> Cut(const QImage& strip, int imageWidth, QRgb mask);
};
