// What the editor's in-process tests share: the real main frame on Qt's offscreen platform with
// its engine root, real input on its controls, and the view's frames read back.
#pragma once

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CMainFrame.h"
#include "CVKEdit.h"
#include "CVKEditGrid.h"
#include "CVKTreeView.h"
#include "camera/vkEnviroEditUtil.h"
#include "core/vkIFace.h"
#include "core/vkInput.h"
#include "core/vkLog.h"
#include "d3d9/d3d9_test.h"
#include "ui_fixture.h"

namespace editortest {

inline std::string Sample(const char* rel) { return std::string(BRIVANE_SOURCE_DIR) + "/samples/" + rel; }

inline std::string OutDir(const char* sub) {
  std::string dir = std::string(BRIVANE_BIN_DIR) + "/../" + sub;
  QDir().mkpath(QString::fromStdString(dir));
  return dir;
}

// The file dialogs answer with a path chosen by the test.
struct DialogHook {
  QString next;
  int opens = 0, saves = 0;
  static bool Choose(void* user, QWidget*, bool save, const QString&, QString& path) {
    auto* h = static_cast<DialogHook*>(user);
    (save ? h->saves : h->opens)++;
    if (h->next.isEmpty()) return false;
    path = h->next;
    return true;
  }
};

// Share of pixels that differ by more than `tolerance` in some channel.
inline double Difference(const QImage& a, const QImage& b, int tolerance = 8) {
  if (a.size() != b.size() || a.isNull()) return 1.0;
  long differ = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
          std::abs(qBlue(p) - qBlue(q)) > tolerance)
        ++differ;
    }
  return double(differ) / (double(a.width()) * a.height());
}

class EditorTest : public uitest::UiTest {
 protected:
  vkIFace* root = nullptr;
  CMainFrame* frame = nullptr;
  DialogHook dialogs;

  void SetUp() override {
    d3dtest::ResetAll();
    vkInputReset();
    memset(&vkEditInput, 0, sizeof vkEditInput);
    root = new vkIFace();
    frame = new CMainFrame();
    CMainFrame::SetFileDialog(DialogHook::Choose, &dialogs);
    ASSERT_TRUE(frame->Create());
    frame->resize(1000, 750);
    frame->show();
    Settle();
  }

  void TearDown() override {
    delete frame;
    CMainFrame::SetFileDialog(nullptr, nullptr);
    delete root;
    vkInputReset();
    memset(&vkEditInput, 0, sizeof vkEditInput);
    d3dtest::ResetAll();
  }

  CVKTreeView* Tree() const { return frame->tree; }
  CVKEditGrid* Grid() const { return frame->grid; }
  CVK3dView* View() const { return &frame->view; }

  // Lets the view's timer draw a few frames.
  void Settle(int ms = 120) { uitest::Pump(ms); }

  // The frame the view shows once the scene has drawn what changed.
  QImage Frame() {
    Settle();
    return View()->LastFrame();
  }

  void SaveShot(const char* name) {
    frame->grab().save(QString::fromStdString(OutDir("editor-shots") + "/" + name + ".png"));
  }

  QPoint ItemPoint(QTreeWidgetItem* item) const { return Tree()->visualItemRect(item).center(); }
  void ClickItem(QTreeWidgetItem* item) {
    QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, ItemPoint(item));
    uitest::Pump();
  }
  QTreeWidgetItem* ItemNamed(QTreeWidgetItem* group, const QString& text) const {
    for (int i = 0; i < group->childCount(); ++i)
      if (group->child(i)->text(0) == text) return group->child(i);
    return nullptr;
  }
  std::vector<std::string> Children(QTreeWidgetItem* group) const {
    std::vector<std::string> out;
    for (int i = 0; i < group->childCount(); ++i) out.push_back(group->child(i)->text(0).toStdString());
    return out;
  }

  // Right-clicks a tree item and clicks `action` in the context menu that opens.
  void ContextCommand(QTreeWidgetItem* item, const char* action) {
    bool chosen = false;
    QTimer::singleShot(50, [&] {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!popup) return;
      for (QAction* a : popup->actions())
        if (a->text() == QString::fromUtf8(action)) {
          QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(a).center());
          chosen = true;
        }
      if (popup->isVisible()) popup->close();
    });
    QTest::mouseClick(Tree()->viewport(), Qt::RightButton, {}, ItemPoint(item));
    uitest::Pump();
    EXPECT_TRUE(chosen) << action;
  }

  QToolButton* ToolButton(int command) const {
    return qobject_cast<QToolButton*>(frame->toolBar.widgetForAction(frame->toolBar.GetButton(command)));
  }
  void ClickTool(int command) {
    QToolButton* b = ToolButton(command);
    ASSERT_NE(b, nullptr) << command;
    QTest::mouseClick(b, Qt::LeftButton);
    uitest::Pump();
  }

  // Clicks a grid row's value and types a new text, committed with Enter.
  void EditRow(int row, const char* text) {
    const CVKEditItem* item = Grid()->GetItem(row);
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(Grid(), Qt::LeftButton, {}, item->textRect.center());
    uitest::Pump();
    CVKEdit* e = Grid()->GetEditBox();
    ASSERT_TRUE(e->isVisible());
    e->selectAll();
    QTest::keyClicks(e, QString::fromUtf8(text));
    QTest::keyClick(e, Qt::Key_Return);
    uitest::Pump();
  }

  // Drops files on the view as a file manager would.
  void DropOnView(const std::vector<std::string>& paths) {
    auto* mime = new QMimeData();
    QList<QUrl> urls;
    for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    mime->setUrls(urls);
    const QPointF at(View()->size().width() / 2.0, View()->size().height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View(), &enter);
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(View(), &drop);
    delete mime;
    uitest::Pump();
  }

  // The mouse on the view with the left button held (or not), as the system reports it.
  void ViewMouse(QEvent::Type type, QPointF at, Qt::MouseButtons held) {
    QMouseEvent e(type, at, View()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                  Qt::NoModifier);
    QApplication::sendEvent(View(), &e);
  }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> out;
    for (int i = 0; i < frame->logList.count(); ++i) out.push_back(frame->logList.item(i)->text().toStdString());
    return out;
  }
};

}  // namespace editortest
