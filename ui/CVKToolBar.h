// A flat tool bar with true-colour button images: normal, hot (under the mouse) and disabled
// images, each list cut from one bitmap strip, and buttons with drop-down arrows. Buttons come
// from a tool-bar resource (command numbers, 0 for a separator) and send their command number to
// the owner's command callback.
#pragma once

#include <QList>
#include <QSize>
#include <QToolBar>

#include <cstddef>

#include "CVKImageList.h"

class QAction;
class QMenu;

// The messages that hand an image list to the tool bar.
#define VKTB_SETIMAGELIST 0x0430          // normal images
#define VKTB_SETHOTIMAGELIST 0x0434       // images under the mouse
#define VKTB_SETDISABLEDIMAGELIST 0x0436  // images of disabled buttons

struct VKTOOLDROPDOWN {
  int command;
  int value;
  QWidget* owner;
};

class CVKToolBar : public QToolBar {
  Q_OBJECT

 public:
  typedef void (*COMMANDCALLBACK)(void* user, CVKToolBar* bar, int command);
  // The arrow of a drop-down button was pressed; the owner may fill the menu that then opens.
  typedef void (*DROPDOWNCALLBACK)(void* user, CVKToolBar* bar, int command, int value, QMenu* menu);

  void* commandUser = nullptr;
  COMMANDCALLBACK commandCallback = nullptr;
  void* dropDownUser = nullptr;
  DROPDOWNCALLBACK dropDownCallback = nullptr;

  QList<VKTOOLDROPDOWN> dropDowns;
  bool dropDownArrows = false;
  QSize buttonSize;
  CVKImageList normalImages, hotImages, disabledImages;

  explicit CVKToolBar(QWidget* parent = nullptr);

  // Creates the bar under parent (docked at the top of a main window) with the buttons of
  // tool-bar resource `resource`, then SetImages. False when the resource is missing or bad.
  virtual bool CreateBar(int resource, QWidget* parent, QSize buttonSize, int normalBitmap, int hotBitmap,
                         int disabledBitmap);
  // The same with the buttons given directly (command numbers, 0 for a separator).
  bool CreateBarWith(const QList<int>& buttons, QWidget* parent, QSize buttonSize, int normalBitmap, int hotBitmap,
                     int disabledBitmap);
  // LoadImageList for each non-zero bitmap with the normal, hot and disabled messages.
  virtual void SetImages(QSize buttonSize, int normalBitmap, int hotBitmap, int disabledBitmap);
  // Cuts bitmap resource `bitmap` into button-size images and hands the list to the bar as the
  // list that `message` names.
  virtual bool LoadImageList(int message, int bitmap, QSize buttonSize);
  // The same from the bytes of a bitmap.
  bool LoadImageListData(int message, const void* data, size_t size, QSize buttonSize);
  virtual void AddDropDown(int command, int value);

  // The button of a command (null when the bar has none).
  QAction* GetButton(int command) const;
  void CheckButton(int command, bool checked);
  void EnableButton(int command, bool enabled);
  // Tool tip and status-bar text of a button.
  void SetButtonText(int command, const QString& tip, const QString& status);
  void SetCommandCallback(void* user, COMMANDCALLBACK f) { commandUser = user, commandCallback = f; }
  void SetDropDownCallback(void* user, DROPDOWNCALLBACK f) { dropDownUser = user, dropDownCallback = f; }

  // Parses the bytes of a tool-bar resource into its button list; false for bad bytes.
  static bool ParseToolBarResource(const void* data, size_t size, QList<int>* buttons, QSize* buttonSize);

 private:
  void ApplyImages();
  QList<QAction*> buttons;  // in bar order, separators excluded
};
