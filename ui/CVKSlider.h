// CVKSlider: horizontal slider of the kit in the default GUI font. A move made by the user (mouse
// or keys) reports through a (user, function) pair; positions set by the owner do not.
#pragma once

#include <QRect>
#include <QSlider>

class CVKSlider : public QSlider {
  Q_OBJECT
 public:
  static constexpr unsigned kVisible = 0x10000000u;   // WS_VISIBLE
  static constexpr unsigned kTabStop = 0x00010000u;   // WS_TABSTOP
  static constexpr unsigned kAutoTicks = 0x0001u;     // TBS_AUTOTICKS
  static constexpr unsigned kVertical = 0x0002u;      // TBS_VERT

  typedef void (*MoveFn)(void* user, CVKSlider* slider);

  explicit CVKSlider(QWidget* parent = nullptr);

  // Visible child with automatic tick marks.
  bool CreateInPlace(QWidget* parent);
  bool CreateWith(unsigned style, const QRect& rect, QWidget* parent, int id);

  void SetMoveCallback(void* user, MoveFn fn) { user_ = user; fn_ = fn; }
  // Sets range, page size, tick frequency and position without reporting a move.
  void Configure(int minimum, int maximum, int page, int tickFrequency, int position);
  int GetId() const { return id_; }

 private:
  int id_ = 0;
  bool quiet_ = false;
  void* user_ = nullptr;
  MoveFn fn_ = nullptr;
};
