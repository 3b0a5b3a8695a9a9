/*
 * Builds a tool bar from command numbers and reports each triggered button by its number.
 * CreateBar reads the numbers from a resource and passes them to CreateBarWith, which makes the
 * actions and then loads the images. Normal, hot and disabled images live in separate lists and
 * are matched to buttons by position, separators not counted. The remaining methods look a button
 * up by command, so they have an effect only once the bar has been built.
 */
#include "CVKToolBar.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QToolButton>

#include <cstdint>

#include "core/vkLog.h"
#include "win32/win32.h"

namespace {

constexpr unsigned kRtToolbar = 241;
constexpr int kStandardToolBarId = 0xE800;

uint32_t Le16(const uint8_t* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }

}  // namespace

CVKToolBar::CVKToolBar(QWidget* parent) : QToolBar(parent) {}

bool CVKToolBar::ParseToolBarResource(const void* data, size_t size, QList<int>* out, QSize* buttonSize) {
  // version, button width, button height, count, then one command number per button.
  const auto* d = static_cast<const uint8_t*>(data);
  if (!d || size < 8) return false;
  if (Le16(d) != 1) return false;
  uint32_t count = Le16(d + 6);
  // Three buttons need 8 + 3 * 2 = 14 bytes. Extra bytes at the end are accepted, and `out` is not
  // touched until this check has passed.
  if (8 + (size_t)count * 2 > size) return false;
  out->clear();
  for (uint32_t i = 0; i < count; ++i) out->append((int)Le16(d + 8 + i * 2));
  if (buttonSize) *buttonSize = QSize((int)Le16(d + 2), (int)Le16(d + 4));
  return true;
}

bool CVKToolBar::CreateBar(int resource, QWidget* parent, QSize size, int normalBitmap, int hotBitmap,
                           int disabledBitmap) {
  HRSRC r = FindResourceA(nullptr, MAKEINTRESOURCEA(resource), MAKEINTRESOURCEA(kRtToolbar));
  HGLOBAL g = r ? LoadResource(nullptr, r) : nullptr;
  const void* p = g ? LockResource(g) : nullptr;
  if (!p) {
    vkLog(VKLOG_ERROR, "CVKToolBar: no tool-bar resource %d", resource);
    return false;
  }
  QList<int> list;
  // The button size stored in the resource is ignored here; the caller's `size` is used.
  if (!ParseToolBarResource(p, SizeofResource(nullptr, r), &list, nullptr)) {
    vkLog(VKLOG_ERROR, "CVKToolBar: tool-bar resource %d is damaged", resource);
    return false;
  }
  return CreateBarWith(list, parent, size, normalBitmap, hotBitmap, disabledBitmap);
}

bool CVKToolBar::CreateBarWith(const QList<int>& list, QWidget* parent, QSize size, int normalBitmap,
                               int hotBitmap, int disabledBitmap) {
  // A QMainWindow identifies tool bars by object name when it saves and restores its layout, so
  // the name must stay the same between runs.
  setObjectName(QString("ToolBar%1").arg(kStandardToolBarId));
  setMovable(true);
  setFloatable(true);
  setAllowedAreas(Qt::AllToolBarAreas);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  // A main window docks the bar at its top; another parent merely becomes its parent widget.
  if (auto* frame = qobject_cast<QMainWindow*>(parent)) {
    frame->addToolBar(Qt::TopToolBarArea, this);
  } else if (parent) {
    setParent(parent);
  }
  clear();
  // Must be emptied along with the actions, or old entries would shift the positions by which
  // images are assigned.
  buttons.clear();
  for (int command : list) {
    if (command == 0) {
      addSeparator();
      continue;
    }
    QAction* a = addAction(QString());
    // GetButton finds the action again through this number.
    a->setData(command);
    connect(a, &QAction::triggered, this, [this, command] {
      if (commandCallback) commandCallback(commandUser, this, command);
    });
    // Separators are left out, so the index here is the image index: for commands 10, 0, 20 the
    // button 20 gets image 1.
    buttons.append(a);
  }
  SetImages(size, normalBitmap, hotBitmap, disabledBitmap);
  return true;
}

void CVKToolBar::SetImages(QSize size, int normalBitmap, int hotBitmap, int disabledBitmap) {
  // A bitmap number of 0 means none was given and keeps the list already loaded.
  if (normalBitmap) LoadImageList(VKTB_SETIMAGELIST, normalBitmap, size);
  if (hotBitmap) LoadImageList(VKTB_SETHOTIMAGELIST, hotBitmap, size);
  if (disabledBitmap) LoadImageList(VKTB_SETDISABLEDIMAGELIST, disabledBitmap, size);
}

bool CVKToolBar::LoadImageList(int message, int bitmap, QSize size) {
  const void* data = nullptr;
  size_t n = 0;
  if (!CVKImageList::BitmapResource(bitmap, &data, &n)) {
    vkLog(VKLOG_ERROR, "CVKToolBar: no bitmap resource %d", bitmap);
    return false;
  }
  return LoadImageListData(message, data, n, size);
}

bool CVKToolBar::LoadImageListData(int message, const void* data, size_t size, QSize button) {
  CVKImageList* list = message == VKTB_SETIMAGELIST           ? &normalImages
                       : message == VKTB_SETHOTIMAGELIST      ? &hotImages
                       : message == VKTB_SETDISABLEDIMAGELIST ? &disabledImages
                                                              : nullptr;
  if (!list) return false;
  // Images are the button size wide and the bitmap's height high.
  CVKImageList made;
  // Made in a temporary, so a bitmap that fails to decode leaves the current images and sizes
  // alone.
  if (!made.CreateFromBitmapData(data, size, button.width())) return false;
  *list = made;
  buttonSize = button;
  // The height comes from the bitmap, so the list loaded last decides it for the whole bar.
  setIconSize(QSize(button.width(), made.imageSize.height()));
  ApplyImages();
  return true;
}

void CVKToolBar::ApplyImages() {
  for (int i = 0; i < buttons.size(); ++i) {
    // Each icon is rebuilt from all three lists, so they can be loaded in any order and one can be
    // replaced alone.
    QIcon icon;
    QPixmap n = normalImages.Image(i), h = hotImages.Image(i), d = disabledImages.Image(i);
    if (!n.isNull()) icon.addPixmap(n, QIcon::Normal);
    if (!h.isNull()) icon.addPixmap(h, QIcon::Active);
    if (!d.isNull()) icon.addPixmap(d, QIcon::Disabled);
    buttons[i]->setIcon(icon);
  }
}

// The first match wins if a command occurs twice; null means there is no such button.
QAction* CVKToolBar::GetButton(int command) const {
  for (QAction* a : buttons)
    if (a->data().toInt() == command) return a;
  return nullptr;
}

void CVKToolBar::CheckButton(int command, bool checked) {
  if (QAction* a = GetButton(command)) {
    // Qt ignores setChecked on an action that is not checkable. Once this is set, a click by the
    // user toggles the button too.
    a->setCheckable(true);
    a->setChecked(checked);
  }
}

void CVKToolBar::EnableButton(int command, bool enabled) {
  if (QAction* a = GetButton(command)) a->setEnabled(enabled);
}

void CVKToolBar::SetButtonText(int command, const QString& tip, const QString& status) {
  if (QAction* a = GetButton(command)) {
    a->setText(tip);
    a->setToolTip(tip);
    a->setStatusTip(status);
  }
}

void CVKToolBar::AddDropDown(int command, int value) {
  QAction* a = GetButton(command);
  // Null for an unknown command, which ends in the error below.
  auto* button = a ? qobject_cast<QToolButton*>(widgetForAction(a)) : nullptr;
  if (!button) {
    vkLog(VKLOG_ERROR, "CVKToolBar: no button %d for a drop-down", command);
    return;
  }
  dropDownArrows = true;  // the first drop-down turns the arrows on
  auto* menu = new QMenu(this);
  // The callback fills the menu each time it is about to open. It receives the same menu every
  // time, and nothing here empties it in between.
  connect(menu, &QMenu::aboutToShow, this, [this, command, value, menu] {
    if (dropDownCallback) dropDownCallback(dropDownUser, this, command, value, menu);
  });
  button->setMenu(menu);
  // Only the arrow opens the menu; the button itself still triggers its command.
  button->setPopupMode(QToolButton::MenuButtonPopup);
  dropDowns.append(VKTOOLDROPDOWN{command, value, parentWidget()});
}
