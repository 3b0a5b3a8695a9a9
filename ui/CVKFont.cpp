/*
 * Puts a font on a painter and later puts the painter's earlier font back. Attach remembers the
 * painter and its font, and until it has run, Select and CreateAndSelect have no painter to act
 * on. The destructor calls the attached painter again, so that painter must outlive this object.
 * MakeFont builds a QFont from numeric arguments and needs no painter; CreateAndSelect keeps its
 * result until the next one replaces it.
 */
#include "CVKFont.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Font quality and pitch/family words of the system's font creation.
constexpr uint32_t kNonAntialiased = 3, kAntialiased = 4, kClearType = 5;
constexpr uint32_t kFixedPitch = 1;
constexpr uint32_t kRoman = 0x10, kSwiss = 0x20, kModern = 0x30, kScript = 0x40, kDecorative = 0x50;

}  // namespace

CVKFont::~CVKFont() {
  if (dc) dc->setFont(previous);
  delete owned;
}

void CVKFont::Attach(QPainter* painter, const QFont& font) {
  // Moving to another painter first restores the old one. Attaching the same painter again keeps
  // the font remembered the first time, so the restore still reaches the original.
  if (dc && dc != painter) dc->setFont(previous);
  if (dc != painter) {
    dc = painter;
    if (dc) previous = dc->font();
  }
  if (dc) dc->setFont(font);
}

void CVKFont::Select(const QFont& font) {
  if (dc) dc->setFont(font);
}

QFont CVKFont::MakeFont(int height, const char* face, int width, int weight, uint32_t italic, uint32_t underline,
                        uint32_t strikeOut, uint32_t quality, uint32_t pitchAndFamily) {
  QFont f = QApplication::font();
  if (face && *face) f.setFamilies(QStringList(QString::fromUtf8(face)));
  switch (pitchAndFamily & 0xF0) {
    case kRoman: f.setStyleHint(QFont::Serif); break;
    case kSwiss: f.setStyleHint(QFont::SansSerif); break;
    case kModern: f.setStyleHint(QFont::TypeWriter); break;
    case kScript: f.setStyleHint(QFont::Cursive); break;
    case kDecorative: f.setStyleHint(QFont::Decorative); break;
    default: break;
  }
  if ((pitchAndFamily & 3) == kFixedPitch) f.setFixedPitch(true);
  if (height < 0) {
    f.setPixelSize(-height);
  } else if (height > 0) {
    // A cell height: scale the character height until the line height matches.
    f.setPixelSize(height);
    qreal cell = QFontMetricsF(f).height();
    // Assumes line height grows in proportion to pixel size: height 20 measuring a 25-pixel line
    // gives 400 / 25 = 16.
    if (cell > 0) f.setPixelSize(std::max(1, (int)std::lround(height * height / cell)));
  }
  f.setWeight(weight <= 0 ? QFont::Normal : (QFont::Weight)std::clamp(weight, 1, 1000));
  f.setItalic(italic != 0);
  f.setUnderline(underline != 0);
  f.setStrikeOut(strikeOut != 0);
  if (quality == kNonAntialiased) f.setStyleStrategy(QFont::NoAntialias);
  else if (quality == kAntialiased || quality == kClearType) f.setStyleStrategy(QFont::PreferAntialias);
  if (width > 0) {
    qreal avg = QFontMetricsF(f).averageCharWidth();
    // Stretch is a percentage, measured after size and style are set: width 6 against an average
    // of 8 gives 75.
    if (avg > 0) f.setStretch(std::clamp((int)std::lround(width * 100.0 / avg), 1, 4000));
  }
  return f;
}

void CVKFont::CreateAndSelect(int height, const char* face, int width, int escapement, int orientation, int weight,
                              uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet,
                              uint32_t outPrecision, uint32_t clipPrecision, uint32_t quality,
                              uint32_t pitchAndFamily) {
  QFont* f = new QFont(MakeFont(height, face, width, weight, italic, underline, strikeOut, quality, pitchAndFamily));
  if (dc) dc->setFont(*f);
  delete owned;
  owned = f;
}
