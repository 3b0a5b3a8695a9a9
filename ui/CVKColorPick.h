// CVKColorPick: the kit's small floating colour window. A hue/saturation hexagon, a brightness
// ramp, one ramp and number box per channel (red, green, blue, alpha), a swatch and a text line
// with the colour in numbers. Every change of the colour is reported through a (user, function)
// pair. Colours are packed 32-bit values: red in the low byte, then green, blue, alpha on top.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <vector>

class CVKEdit;

class CVKColorPick : public QWidget {
  Q_OBJECT
 public:
  typedef void (*ChangeFn)(void* user, CVKColorPick* picker);

  explicit CVKColorPick(QWidget* parent = nullptr);
  ~CVKColorPick() override;

  // Creates the floating window owned by parent at the mouse cursor (hidden until shown).
  virtual bool Create(QWidget* parent);
  virtual void SetColor(uint32_t color);
  virtual uint32_t GetColor() const { return color_; }
  virtual void MoveTo(int x, int y) { move(x, y); }
  virtual void MoveTo(const QPoint& p) { move(p); }
  virtual QImage MakeChannelRamp(int channel) const;
  virtual void Recompose();
  virtual uint32_t ShadeTriangle(int x, int y, QPoint p1, QPoint p2, QPoint p3, uint32_t c1,
                                 uint32_t c2, uint32_t c3) const;
  virtual bool ColorAtPoint(int x, int y, uint32_t& out) const;
  virtual QPoint SectorPoint(int larger, int smaller, QPoint primary, QPoint secondary) const;
  virtual QPoint ColorToPoint(uint32_t color) const;
  virtual void MakeBrightnessRamp();
  virtual void BuildPicture(int w, int h);
  virtual void OnEditKey(CVKEdit* box, unsigned key);
  virtual void ReleaseBitmaps();

  void SetChangeCallback(void* user, ChangeFn fn) { user_ = user; fn_ = fn; }

  // What the window shows, for owners and tests.
  uint8_t GetBrightness() const { return brightness_; }
  QRect ChannelArea(int i) const { return channelArea_[i]; }
  QRect BrightnessArea() const { return brightnessArea_; }
  QRect PictureArea() const { return pictureArea_; }
  CVKEdit* ChannelBox(int i) const { return boxes_[i]; }
  CVKEdit* TextBox() const { return text_; }
  // Where the cross-hair is drawn, in window coordinates.
  QPoint CrossHair() const;

  static constexpr int kPictureSize = 160;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void Corners(QPoint c[7]) const;
  static void OnBoxKey(void* user, CVKEdit* edit, unsigned key, unsigned repeat, unsigned flags);

  void* user_ = nullptr;
  ChangeFn fn_ = nullptr;
  uint32_t color_ = 0xFFFFFFFFu;
  bool colorSet_ = false;  // the first SetColor always updates, whatever colour it brings
  uint8_t brightness_ = 255;
  QRect brightnessArea_, pictureArea_, channelArea_[4];
  CVKEdit* boxes_[4] = {};
  CVKEdit* text_ = nullptr;
  int picW_ = 0, picH_ = 0;
  std::vector<uint8_t> picture_;  // shaded hexagon, 3 bytes (red, green, blue) per pixel
  std::vector<uint8_t> checker_;  // 1 byte per pixel
  QImage rampBmp_[4];
  QImage pictureBmp_;
  QImage brightnessBmp_;
};
