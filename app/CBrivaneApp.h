// The application object: one instance for the life of the process. It makes the engine root and
// the main frame, runs the event loop and shows the about box. There is no document or view
// class: the main frame and its panes are the whole user interface.
#pragma once

#include <QDialog>
#include <QString>

class CMainFrame;
class CVKButton;
class QApplication;
class vkIFace;

// The about box: icon, the program line, a second line, two link buttons to the project's pages
// and the "確定" button.
class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  CVKButton* links[2] = {};
};

class CBrivaneApp {
 public:
  // The framework's application name (no explicit one is given: it is the string "Brivane").
  static const char* const kAppName;
  // The about box's two addresses.
  static const char* const kHomeUrl;
  static const char* const kDocsUrl;

  CMainFrame* m_pMainWnd = nullptr;

  CBrivaneApp() = default;
  CBrivaneApp(const CBrivaneApp&) = delete;
  CBrivaneApp& operator=(const CBrivaneApp&) = delete;
  virtual ~CBrivaneApp();

  // Start-up: the engine root, the settings key, the main frame (created and shown). False ends
  // the application with no window. Needs the QApplication to exist.
  virtual bool InitInstance();
  // The event loop; its result is the process's exit status.
  virtual int Run();
  // Shutdown: the frame goes (scene first, then the view and its device), then the engine root.
  virtual int ExitInstance();
  // Command 57664.
  virtual void OnAppAbout();

 private:
  vkIFace* root = nullptr;
};

extern CBrivaneApp theApp;
