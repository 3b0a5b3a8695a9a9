/*
 * Maps numeric style bits onto a QSlider and passes its value changes to one callback, except
 * while Configure holds quiet_ set.
 */
#include "CVKSlider.h"

#include <QApplication>

CVKSlider::CVKSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setFont(QApplication::font());
  connect(this, &QSlider::valueChanged, this, [this](int) {
    if (!quiet_ && fn_) fn_(user_, this);
  });
}

bool CVKSlider::CreateInPlace(QWidget* parent) {
  // The null rectangle leaves the geometry alone, so a layout or the caller places the slider.
  return CreateWith(kVisible | kAutoTicks, QRect(), parent, 0);
}

bool CVKSlider::CreateWith(unsigned style, const QRect& rect, QWidget* parent, int id) {
  if (parent && parent != parentWidget()) setParent(parent);
  setFont(QApplication::font());
  id_ = id;
  setOrientation((style & kVertical) ? Qt::Vertical : Qt::Horizontal);
  setTickPosition((style & kAutoTicks) ? QSlider::TicksBelow : QSlider::NoTicks);
  setFocusPolicy((style & kTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
  if (!rect.isNull()) setGeometry(rect);
  setVisible((style & kVisible) != 0);
  return true;
}

void CVKSlider::Configure(int minimum, int maximum, int page, int tickFrequency, int position) {
  // setRange can move the value too, when the old one lies outside the new range, so the silence
  // has to start before it.
  quiet_ = true;
  setRange(minimum, maximum);
  setPageStep(page > 0 ? page : 1);
  setSingleStep(1);
  setTickInterval(tickFrequency > 0 ? tickFrequency : 1);
  setValue(position);
  quiet_ = false;
}
