// The editor's entry point: `brivane [SCENE.ibl]`.
#include <QApplication>

#include <cstdio>

#include "CBrivaneApp.h"
#include "CMainFrame.h"
#include "gdi/gdi.h"

// Read by the leak checker of the sanitizer build. Qt's font database keeps fontconfig's caches
// until the process ends, and the X11 platform's D-Bus connection keeps a buffer it never frees:
// neither is a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
  // Qt uses fontconfig until exit, so the font stand-in must not finalise it.
  GdiShareFontconfig();
  QApplication app(argc, argv);
  if (!theApp.InitInstance()) {
    fprintf(stderr, "brivane: cannot create the main window\n");
    theApp.ExitInstance();
    return 1;
  }
  const QStringList args = QApplication::arguments();
  if (args.size() > 1 && !theApp.m_pMainWnd->OpenScene(args[1]))
    fprintf(stderr, "brivane: cannot open scene \"%s\"\n", args[1].toLocal8Bit().constData());
  const int rc = theApp.Run();
  theApp.ExitInstance();
  return rc;
}
