/*
 * Lets the user pick a colour by dragging or typing, and keeps the pictures and numbers in step
 * with it. Both kinds of input build a new packed colour and pass it to SetColor, which stores it,
 * derives the brightness, refreshes the boxes and cached images, asks for a repaint and reports
 * the change last. The hexagon is computed once at full brightness; Recompose then derives the
 * displayed image from that copy. ColorAtPoint and ColorToPoint map between hexagon positions and
 * colours in opposite directions. Create must run first, as it makes the boxes and the hexagon.
 */
#include "CVKColorPick.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "CVKEdit.h"

namespace {

// Rectangles are kept as (left, top, right, bottom) with right and bottom outside, as the layout
// rules give them; QRect stores the same area as position and size.
QRect R(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }
// QRect::right() is the last pixel inside, so these helpers give the edge just outside instead:
// for R(5, 0, 20, 10), Right is 20 while right() is 19.
int Right(const QRect& r) { return r.left() + r.width(); }
int Bottom(const QRect& r) { return r.top() + r.height(); }

uint8_t Chan(uint32_t c, int i) { return uint8_t(c >> (8 * i)); }
// Values are masked, not clamped, so 256 would become 0; callers must keep each channel within 0
// to 255.
uint32_t Pack(int r, int g, int b, int a) {
  return uint32_t(r & 255) | uint32_t(g & 255) << 8 | uint32_t(b & 255) << 16 |
         uint32_t(a & 255) << 24;
}

// Etched (sunken) edge drawn just outside r: a dark line above and left, a light one below and
// right, and the reverse one pixel further out.
void DrawEtched(QPainter& p, const QRect& r) {
  const QColor shadow(160, 160, 160), light(255, 255, 255);
  // Right and Bottom already lie one pixel outside r, so only the left and top need the extra
  // step.
  const int l = r.left() - 1, t = r.top() - 1, rr = Right(r), b = Bottom(r);
  p.setPen(shadow);
  p.drawLine(l, t, rr, t);
  p.drawLine(l, t, l, b);
  p.setPen(light);
  p.drawLine(l, b, rr, b);
  p.drawLine(rr, t, rr, b);
}

QImage ToImage(const std::vector<uint8_t>& rgb, int w, int h) {
  QImage img(w, h, QImage::Format_RGB888);
  // Copied row by row because QImage pads each scan line to a multiple of 4 bytes, while rgb is
  // tightly packed.
  for (int y = 0; y < h; ++y) memcpy(img.scanLine(y), rgb.data() + size_t(y) * w * 3, size_t(w) * 3);
  return img;
}

}  // namespace

CVKColorPick::CVKColorPick(QWidget* parent) : QWidget(parent, Qt::Tool) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // With tracking off, move events arrive only while a mouse button is held, which suits picking
  // by dragging.
  setMouseTracking(false);
}

CVKColorPick::~CVKColorPick() { ReleaseBitmaps(); }

bool CVKColorPick::Create(QWidget* parent) {
  const QPoint at = QCursor::pos();
  // The flag is passed again because setParent without flags would turn the window into an
  // embedded child.
  if (parent != parentWidget()) setParent(parent, Qt::Tool);
  setWindowTitle(QString());
  // The client area of a 200 x 300 frame with caption and thick border.
  setGeometry(at.x(), at.y(), 192, 270);
  setWindowTitle(QStringLiteral("Color Picker"));
  setFont(QApplication::font());

  for (int i = 0; i < 4; ++i) {
    boxes_[i] = new CVKEdit(this);
    boxes_[i]->CreateWith(CVKEdit::kVisible | CVKEdit::kBorder | CVKEdit::kTabStop |
                              CVKEdit::kAutoHScroll,
                          R(20, 10 + 17 * i, 45, 26 + 17 * i), this, i + 1);
    boxes_[i]->setMaxLength(3);
    boxes_[i]->SetKeyCallback(this, &CVKColorPick::OnBoxKey);
    rampBmp_[i] = MakeChannelRamp(i);
  }
  text_ = new CVKEdit(this);
  text_->CreateWith(CVKEdit::kVisible | CVKEdit::kBorder | CVKEdit::kAutoHScroll, QRect(), this, 0);
  // What is typed into the text line is never read back.
  text_->setReadOnly(true);
  BuildPicture(kPictureSize, kPictureSize);
  // Called directly because Qt holds back the resize event of a hidden widget until it is shown.
  // The handler ignores its argument, so null is fine. BuildPicture has to come first, or
  // Recompose would find no image and return.
  resizeEvent(nullptr);
  return true;
}

void CVKColorPick::OnBoxKey(void* user, CVKEdit* edit, unsigned key, unsigned, unsigned) {
  static_cast<CVKColorPick*>(user)->OnEditKey(edit, key);
}

// ---------------------------------------------------------------------------------------------
// Colour state

void CVKColorPick::SetColor(uint32_t color) {
  // This also ends the recursion when a change callback sets the same colour again, since color_
  // is stored before the callback runs.
  if (colorSet_ && color == color_) return;
  colorSet_ = true;
  color_ = color;
  // Brightness is the strongest of red, green and blue, with alpha left out: (100, 50, 0) gives
  // 100.
  brightness_ = std::max({Chan(color, 0), Chan(color, 1), Chan(color, 2)});
  const int r = Chan(color, 0), g = Chan(color, 1), b = Chan(color, 2), a = Chan(color, 3);
  if (boxes_[0]) {
    for (int i = 0; i < 4; ++i) boxes_[i]->setText(QString::number(Chan(color, i)));
  }
  if (text_) {
    char buf[96];
    // The last number is the packed value as a signed integer, so opaque white prints as -1.
    snprintf(buf, sizeof buf, "RGBA(%d,%d,%d,%d) RGB(%d,%d,%d) %d", r, g, b, a, r, g, b,
             int32_t(color));
    text_->setText(QString::fromLatin1(buf));
    text_->setCursorPosition(0);
  }
  // Both images are derived from color_ and brightness_, so they are rebuilt after those are
  // stored and before the callback.
  Recompose();
  MakeBrightnessRamp();
  update();
  if (user_ && fn_) fn_(user_, this);
}

void CVKColorPick::OnEditKey(CVKEdit* box, unsigned key) {
  if (key != CVKEdit::VKEY_RETURN) return;
  int i = 0;
  while (i < 4 && boxes_[i] != box) ++i;
  if (i == 4) return;
  const QByteArray text = box->text().toLatin1();
  // Empty or non-numeric text gives 0, and larger numbers wrap: 300 becomes 44.
  const int value = int(strtol(text.constData(), nullptr, 10)) & 255;
  // Written back here because SetColor returns early when the value is unchanged; "007" still
  // turns into "7".
  box->setText(QString::number(value));
  uint32_t c = color_;
  c = (c & ~(0xFFu << (8 * i))) | uint32_t(value) << (8 * i);
  SetColor(c);
  // Return moves on to the next channel, from alpha back to red, with the text selected so that
  // typing replaces it.
  CVKEdit* next = boxes_[(i + 1) % 4];
  next->setFocus(Qt::TabFocusReason);
  next->setSelection(0, 3);
}

// ---------------------------------------------------------------------------------------------
// Pictures

QImage CVKColorPick::MakeChannelRamp(int channel) const {
  QImage img(50, 1, QImage::Format_RGB888);
  uchar* px = img.scanLine(0);
  for (int n = 0; n < 50; ++n) {
    const uint8_t v = uint8_t(n * 255 / 50);
    // Channel 3 fills all three bytes, which makes the alpha ramp grey.
    for (int c = 0; c < 3; ++c) px[n * 3 + c] = (channel == 3 || channel == c) ? v : 0;
  }
  return img;
}

void CVKColorPick::Corners(QPoint c[7]) const {
  const int W = picW_, H = picH_;
  // Corners on the right and bottom lie one past the last pixel. For 160 x 160 the top is (80, 0),
  // the upper right (160, 40) and the centre (80, 80).
  c[0] = QPoint(W / 2, 0);          // top: red
  c[1] = QPoint(W, H / 4);          // upper right: yellow
  c[2] = QPoint(W, 3 * H / 4);      // lower right: green
  c[3] = QPoint(W / 2, H);          // bottom: cyan
  c[4] = QPoint(0, 3 * H / 4);      // lower left: blue
  c[5] = QPoint(0, H / 4);          // upper left: magenta
  c[6] = QPoint(W / 2, H / 2);      // centre: white
}

// Needs p1 and p2 on one vertical line with p3 off to the side. The line from p3 through the point
// is extended to that vertical edge; t is where it lands between p1 and p2, and u is how far the
// point lies from the edge towards p3. The colour is blended along the edge by t, then towards c3
// by u. With corners (80, 0) red, (80, 80) white and (0, 40) magenta, point (40, 40) has t = u =
// 0.5 and gives (255, 63, 191).
uint32_t CVKColorPick::ShadeTriangle(int x, int y, QPoint p1, QPoint p2, QPoint p3, uint32_t c1,
                                     uint32_t c2, uint32_t c3) const {
  const uint32_t alpha = color_ & 0xFF000000u;
  if (x == p1.x() && y == p1.y()) return (c1 & 0xFFFFFFu) | alpha;
  if (x == p2.x() && y == p2.y()) return (c2 & 0xFFFFFFu) | alpha;
  // Without this the division by x - p3.x() below would be by zero.
  if (x == p3.x()) return (c3 & 0xFFFFFFu) | alpha;
  const double u = double(p1.x() - x) / double(p1.x() - p3.x());
  const double t = (double(p1.x() - p3.x()) * double(y - p3.y()) / double(x - p3.x()) + p3.y() -
                    p1.y()) /
                   double(p2.y() - p1.y());
  int out[3];
  for (int i = 0; i < 3; ++i) {
    const int e = int(Chan(c1, i) + t * (int(Chan(c2, i)) - int(Chan(c1, i))));
    out[i] = int(e + u * (int(Chan(c3, i)) - e));
  }
  return Pack(out[0], out[1], out[2], 0) | alpha;
}

// Returns false and leaves out untouched outside the hexagon. The three corner colours of each
// triangle share a channel at 255, so every colour found has full brightness and can be scaled
// afterwards.
bool CVKColorPick::ColorAtPoint(int x, int y, uint32_t& out) const {
  const int W = picW_, H = picH_;
  if (W <= 0 || H <= 0) return false;
  QPoint c[7];
  Corners(c);
  const QPoint &top = c[0], &ur = c[1], &lr = c[2], &bot = c[3], &ll = c[4], &ul = c[5], &ctr = c[6];
  const uint32_t red = 0x0000FF, yellow = 0x00FFFF, green = 0x00FF00, cyan = 0xFFFF00,
                 blue = 0xFF0000, magenta = 0xFF00FF, white = 0xFFFFFF;
  // s: 0 on the vertical line through the top and bottom corners, 1 at the side corners.
  const double half = W / 2.0;
  if (x < W / 2) {
    const double s = (half - x) / half;  // 1 at the left side
    const double above = top.y() + (ul.y() - top.y()) * s;
    const double below = ll.y() + (bot.y() - ll.y()) * (1.0 - s);
    if (y < above || y > below) return false;
    // In a 160 x 160 picture, column 40 has s = 0.5: the hexagon spans y 20 to 140, and the
    // triangles change at 60 and 100.
    const double ulc = ul.y() + (ctr.y() - ul.y()) * (1.0 - s);  // line upper left → centre
    const double llc = ll.y() + (ctr.y() - ll.y()) * (1.0 - s);  // line lower left → centre
    if (y < ulc) out = ShadeTriangle(x, y, top, ctr, ul, red, white, magenta);
    else if (y > llc) out = ShadeTriangle(x, y, ctr, bot, ll, white, cyan, blue);
    else out = ShadeTriangle(x, y, ul, ll, ctr, magenta, blue, white);
  } else {
    const double s = (x - half) / half;  // 1 at the right side
    const double above = top.y() + (ur.y() - top.y()) * s;
    const double below = bot.y() + (lr.y() - bot.y()) * s;
    if (y < above || y > below) return false;
    const double urc = ctr.y() + (ur.y() - ctr.y()) * s;
    const double lrc = ctr.y() + (lr.y() - ctr.y()) * s;
    if (y < urc) out = ShadeTriangle(x, y, top, ctr, ur, red, white, yellow);
    else if (y > lrc) out = ShadeTriangle(x, y, ctr, bot, lr, white, cyan, green);
    else out = ShadeTriangle(x, y, ur, lr, ctr, yellow, green, white);
  }
  return true;
}

void CVKColorPick::BuildPicture(int w, int h) {
  picW_ = w;
  picH_ = h;
  picture_.assign(size_t(w) * h * 3, 0);
  checker_.assign(size_t(w) * h, 0);
  const QColor face = palette().color(QPalette::Button);
  for (int i = 0; i < h; ++i) {
    for (int j = 0; j < w; ++j) {
      uint8_t* px = &picture_[(size_t(i) * w + j) * 3];
      uint32_t c;
      if (ColorAtPoint(j, i, c)) {
        px[0] = Chan(c, 0);
        px[1] = Chan(c, 1);
        px[2] = Chan(c, 2);
      } else {
        px[0] = uint8_t(face.red());
        px[1] = uint8_t(face.green());
        px[2] = uint8_t(face.blue());
      }
      // Squares of 10 pixels alternate between white and grey, starting with white at the top
      // left; they show through when alpha is below 255.
      checker_[size_t(i) * w + j] = (((i / 10) & 1) == ((j / 10) & 1)) ? 255 : 127;
    }
  }
  if (pictureBmp_.isNull()) pictureBmp_ = ToImage(picture_, w, h);
}

void CVKColorPick::Recompose() {
  if (pictureBmp_.isNull()) return;
  const int b = brightness_, a = Chan(color_, 3);
  // An existing image is kept when BuildPicture runs again with another size, so the smaller
  // extent keeps both buffers in bounds.
  const int w = std::min(picW_, pictureBmp_.width()), h = std::min(picH_, pictureBmp_.height());
  for (int y = 0; y < h; ++y) {
    uchar* dst = pictureBmp_.scanLine(y);
    for (int x = 0; x < w; ++x) {
      // Reads the untouched full-brightness copy, so repeated calls do not darken the result
      // further.
      const uint8_t* src = &picture_[(size_t(y) * picW_ + x) * 3];
      const int k = checker_[size_t(y) * picW_ + x];
      for (int c = 0; c < 3; ++c) {
        // For example, 200 at brightness 128 becomes 100; with alpha 51 over a white square that
        // becomes (100 * 51 + 204 * 255) / 255 = 224.
        int v = src[c] * b / 255;
        if (a != 255) v = (v * a + (255 - a) * k) / 255;
        dst[x * 3 + c] = uint8_t(v);
      }
    }
  }
}

void CVKColorPick::MakeBrightnessRamp() {
  brightnessBmp_ = QImage();
  int c[3] = {Chan(color_, 0), Chan(color_, 1), Chan(color_, 2)};
  if (brightness_ > 0)
    for (int& v : c) v = v * 255 / brightness_;
  QImage img(4, 50, QImage::Format_RGB888);
  img.fill(Qt::black);
  for (int k = 0; k < 50; ++k) {
    uchar* px = img.scanLine(k);
    // Only the first column is filled, and paintEvent stretches just that column across the strip.
    for (int i = 0; i < 3; ++i) px[i] = uint8_t(c[i] * (50 - k) / 50);
  }
  brightnessBmp_ = img;
}

void CVKColorPick::ReleaseBitmaps() {
  for (QImage& r : rampBmp_) r = QImage();
  pictureBmp_ = QImage();
  brightnessBmp_ = QImage();
}

// Walks from the primary corner towards the secondary one by larger / 255, then parallel to the
// line from there to the centre by smaller / 255. Both values run from 0 to 255, with smaller not
// above larger, or the point leaves its sector.
QPoint CVKColorPick::SectorPoint(int larger, int smaller, QPoint primary, QPoint secondary) const {
  QPoint c[7];
  Corners(c);
  const QPoint ctr = c[6];
  return QPoint(primary.x() + larger * (secondary.x() - primary.x()) / 255 +
                    smaller * (ctr.x() - secondary.x()) / 255,
                primary.y() + larger * (secondary.y() - primary.y()) / 255 +
                    smaller * (ctr.y() - secondary.y()) / 255);
}

QPoint CVKColorPick::ColorToPoint(uint32_t color) const {
  const int r = Chan(color, 0), g = Chan(color, 1), b = Chan(color, 2);
  // Black has no hue to place, and the divisions below need a non-zero strongest channel.
  if (r == 0 && g == 0 && b == 0) return QPoint(0, 0);
  QPoint c[7];
  Corners(c);
  const QPoint &top = c[0], &ur = c[1], &lr = c[2], &bot = c[3], &ll = c[4], &ul = c[5];
  // The strongest channel chooses the primary corner and the second strongest its neighbour;
  // dividing by the strongest removes the brightness. (255, 63, 191) starts at the red corner,
  // heads for magenta and ends at (40, 38) in a 160 x 160 picture, slightly off (40, 40) through
  // integer rounding. White ties into the blue case and lands on the centre.
  if (b >= g && b >= r) {
    const int wr = r * 255 / b, wg = g * 255 / b;
    return wr > wg ? SectorPoint(wr, wg, ll, ul) : SectorPoint(wg, wr, ll, bot);
  }
  if (g >= r) {
    const int wr = r * 255 / g, wb = b * 255 / g;
    return wr > wb ? SectorPoint(wr, wb, lr, ur) : SectorPoint(wb, wr, lr, bot);
  }
  const int wg = g * 255 / r, wb = b * 255 / r;
  return wg > wb ? SectorPoint(wg, wb, top, ur) : SectorPoint(wb, wg, top, ul);
}

QPoint CVKColorPick::CrossHair() const {
  const QPoint p = ColorToPoint(color_);
  if (picW_ <= 0 || picH_ <= 0) return p;
  return QPoint(pictureArea_.left() + p.x() * pictureArea_.width() / picW_ - 1,
                pictureArea_.top() + p.y() * pictureArea_.height() / picH_);
}

// ---------------------------------------------------------------------------------------------
// Window messages

void CVKColorPick::resizeEvent(QResizeEvent*) {
  const int R_ = width(), B = height();
  for (int i = 0; i < 4; ++i) {
    channelArea_[i] = R(50, 10 + 17 * i, R_ - 6, 24 + 17 * i);
    if (boxes_[i]) boxes_[i]->setGeometry(20, 10 + 17 * i, 25, 16);
  }
  brightnessArea_ = R(R_ - 22, 83, R_ - 6, B - 26);
  const QRect area = R(5, 83, brightnessArea_.left() - 5, B - 26);
  int half = std::min(area.width(), area.height()) / 2;
  // Rounding half down to a multiple of 4 keeps the quarter-height corners on whole pixels, and
  // the lower bound stops a tiny window from giving a negative size. At 192 x 270 half is 80, so
  // the hexagon is shown at its own 160 x 160.
  half = std::max(0, half / 4 * 4);
  const int cx = area.left() + area.width() / 2, cy = area.top() + area.height() / 2;
  pictureArea_ = R(cx - half, cy - half, cx + half, cy + half);
  if (text_) text_->setGeometry(25, B - 21, width() - 30, 16);
  Recompose();
  update();
}

void CVKColorPick::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  const int B = height();
  p.fillRect(rect(), palette().color(QPalette::Button));

  for (int i = 0; i < 4; ++i) {
    const QRect& a = channelArea_[i];
    if (!rampBmp_[i].isNull()) p.drawImage(a, rampBmp_[i]);
    const int x = a.left() + a.width() * Chan(color_, i) / 255;
    // The alpha ramp ends in near white, where a white marker would be lost, so its marker is red.
    p.setPen(i == 3 ? QColor(255, 0, 0) : QColor(255, 255, 255));
    p.drawLine(x, a.top(), x, Bottom(a) - 1);
    DrawEtched(p, a);
  }

  const QRect& ba = brightnessArea_;
  if (!brightnessBmp_.isNull()) p.drawImage(ba, brightnessBmp_, QRect(0, 0, 1, 50));
  const int my = Bottom(ba) - ba.height() * brightness_ / 255;
  p.setPen(QColor(255, 255, 255));
  p.drawLine(ba.left(), my, Right(ba) - 1, my);
  DrawEtched(p, ba);

  if (!pictureBmp_.isNull()) p.drawImage(pictureArea_, pictureBmp_);
  DrawEtched(p, pictureArea_.adjusted(-1, -1, 1, 1));

  p.setFont(font());
  p.setPen(palette().color(QPalette::ButtonText));
  const QFontMetrics fm(font());
  static const char* const labels[4] = {"R", "G", "B", "A"};
  // drawText takes the baseline, hence the added ascent.
  for (int i = 0; i < 4; ++i)
    p.drawText(10, channelArea_[i].top() + 2 + fm.ascent(), QString::fromLatin1(labels[i]));

  const QRect sw = R(5, B - 20, 20, B - 5);
  p.fillRect(sw, QColor(Chan(color_, 0), Chan(color_, 1), Chan(color_, 2)));
  DrawEtched(p, sw);

  const QPoint ch = CrossHair();
  // Switches between white and black so that the cross stands out from a dark or bright hexagon.
  p.setPen(brightness_ < 100 ? QColor(255, 255, 255) : QColor(0, 0, 0));
  p.drawLine(ch.x() - 5, ch.y(), ch.x() + 5, ch.y());
  p.drawLine(ch.x(), ch.y() - 5, ch.x(), ch.y() + 5);
}

void CVKColorPick::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) {
    QWidget::mouseMoveEvent(e);
    return;
  }
  const QPoint pt = e->position().toPoint();
  const int x = pt.x(), y = pt.y();
  uint32_t c = color_;
  bool hit = false;
  for (int i = 0; i < 4 && !hit; ++i) {
    const QRect& a = channelArea_[i];
    if (!a.contains(pt)) continue;
    // Dividing by width - 1 lets the last pixel reach 255; the lower bound of 1 covers a ramp one
    // pixel wide.
    const int v = std::clamp((x - a.left()) * 255 / std::max(1, a.width() - 1), 0, 255);
    c = (c & ~(0xFFu << (8 * i))) | uint32_t(v) << (8 * i);
    hit = true;
  }
  if (!hit && pictureArea_.contains(pt) && pictureArea_.width() > 0) {
    // Converts window pixels to picture pixels, the reverse of the scaling in CrossHair.
    const int px = (x - pictureArea_.left()) * picW_ / pictureArea_.width();
    const int py = (y - pictureArea_.top()) * picH_ / pictureArea_.height();
    uint32_t shaded;
    if (ColorAtPoint(px, py, shaded)) {
      const int b = brightness_;
      // The shaded colour has a channel at 255, so scaling by b makes b the new maximum and
      // SetColor derives the same brightness again.
      c = Pack(Chan(shaded, 0) * b / 255, Chan(shaded, 1) * b / 255, Chan(shaded, 2) * b / 255,
               Chan(color_, 3));
    }
    // Also set for a point beside the hexagon, so the event is consumed there while the colour
    // stays as it is.
    hit = true;
  }
  if (!hit && brightnessArea_.contains(pt) && brightnessArea_.height() > 0) {
    const int want = (Bottom(brightnessArea_) - y) * 255 / brightnessArea_.height();
    // Scaling by want / b keeps the ratio of the channels, apart from rounding: (200, 100, 50)
    // dragged to 100 gives (100, 50, 25). No channel exceeds b, so results stay within 255. Black
    // uses 1 as divisor and remains black.
    const int b = brightness_ ? brightness_ : 1;
    c = Pack(want * Chan(color_, 0) / b, want * Chan(color_, 1) / b, want * Chan(color_, 2) / b,
             Chan(color_, 3));
    hit = true;
  }
  if (!hit) {
    QWidget::mouseMoveEvent(e);
    return;
  }
  if (c != color_) SetColor(c);
}
