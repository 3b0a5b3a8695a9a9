// The application object: start-up and shutdown in order, and the about box.
#include "CBrivaneApp.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "CMainFrame.h"
#include "CVKButton.h"
#include "core/vkIFace.h"

const char* const CBrivaneApp::kAppName = "Brivane";
const char* const CBrivaneApp::kHomeUrl = "https://brivane.org/";
const char* const CBrivaneApp::kDocsUrl = "https://brivane.org/docs/";

CBrivaneApp theApp;

namespace {

// Dialog units of the about box's font to pixels (a 9-point face: 4 horizontal units per average
// character width, 8 vertical units per line).
QRect Dlu(const QFontMetrics& fm, int x, int y, int w, int h) {
  const double bx = fm.averageCharWidth() / 4.0, by = fm.height() / 8.0;
  return QRect(int(x * bx + 0.5), int(y * by + 0.5), int(w * bx + 0.5), int(h * by + 0.5));
}

void ShowAbout(void* user, QWidget*) { static_cast<CBrivaneApp*>(user)->OnAppAbout(); }

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("關於 Brivane"));
  setObjectName(QStringLiteral("About"));
  QFont f = font();
  f.setPointSize(9);
  setFont(f);
  const QFontMetrics fm(f);
  setFixedSize(Dlu(fm, 0, 0, 247, 111).size());
  auto* icon = new QLabel(this);
  icon->setPixmap(BrivaneAppIcon(32));
  icon->setGeometry(QRect(Dlu(fm, 7, 7, 0, 0).topLeft(), QSize(32, 32)));
  auto* line1 = new QLabel(QStringLiteral("Brivane 1.0, Final Project for Rendering"), this);
  line1->setGeometry(Dlu(fm, 90, 7, 150, 8));
  auto* line2 = new QLabel(QStringLiteral("即時燈光編輯器：延遲著色的點光源場景"), this);
  line2->setGeometry(Dlu(fm, 90, 18, 150, 8));
  const char* urls[2] = {CBrivaneApp::kHomeUrl, CBrivaneApp::kDocsUrl};
  const QPoint at[2] = {QPoint(160, 80), QPoint(160, 100)};
  for (int i = 0; i < 2; ++i) {
    links[i] = new CVKButton(this);
    links[i]->setText(QString::fromLatin1(urls[i]));  // the address is the link's text
    links[i]->CreateLink(CVKButton::kVisible, at[i], this, urls[i]);
  }
  auto* ok = new QPushButton(QStringLiteral("確定"), this);
  ok->setObjectName(QStringLiteral("IDOK"));
  ok->setDefault(true);
  ok->setGeometry(Dlu(fm, 190, 88, 50, 16));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

CBrivaneApp::~CBrivaneApp() { ExitInstance(); }

bool CBrivaneApp::InitInstance() {
  // Common controls and OLE have no counterpart on this platform: Qt's widgets are ready once
  // the QApplication exists, and drag and drop needs no container set-up.
  if (!QApplication::instance()) return false;
  // The settings key; the application itself stores nothing there.
  QCoreApplication::setOrganizationName(QString::fromLatin1(kAppName));
  QCoreApplication::setApplicationName(QString::fromLatin1(kAppName));
  if (!root) root = new vkIFace();
  auto* frame = new CMainFrame();
  CMainFrame::SetAboutBox(ShowAbout, this);
  if (!frame->Create()) {
    delete frame;
    return false;
  }
  m_pMainWnd = frame;
  frame->resize(1024, 768);
  frame->show();
  return true;
}

int CBrivaneApp::Run() { return QApplication::exec(); }

int CBrivaneApp::ExitInstance() {
  delete m_pMainWnd;  // its destruction shuts the scene down while the device exists
  m_pMainWnd = nullptr;
  CMainFrame::SetAboutBox(nullptr, nullptr);
  delete root;
  root = nullptr;
  return 0;
}

void CBrivaneApp::OnAppAbout() {
  CAboutDlg dlg(m_pMainWnd);
  dlg.exec();
}
