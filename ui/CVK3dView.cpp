/*
 * Runs a render device inside a Qt widget by turning Qt events into Win32 messages. The event
 * handlers build the message parameters and call WindowProc, which passes each message to vkMsg
 * first and then handles moves, sizes, timer ticks and drops. Create makes the window record hwnd,
 * which a device needs, and then SetDeviceType makes the device and starts the timer that drives
 * Tick. Frames reach the screen either directly through an X11 window, when native is set, or by
 * paintEvent drawing the last presented frame. The device has to go before hwnd does.
 */
#include "CVK3dView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWheelEvent>

#include <cstring>

#include "core/vkApp.h"
#include "core/vkIFace.h"
#include "core/vkLog.h"
#include "core/vkMsgMgr.h"
#include "gl/glplat.h"
#include "render/d3d9/DXRDev.h"
#include "render/vkRDevBase.h"

namespace {

const char kClassName[] = "VK3DView";
const char kTitle[] = "VK3D View";

// Virtual-key codes of keys that have no named constant in the stand-in's header.
constexpr UINT kVkPause = 0x13, kVkCapital = 0x14, kVkNumpad0 = 0x60, kVkMultiply = 0x6A, kVkAdd = 0x6B,
               kVkSubtract = 0x6D, kVkDecimal = 0x6E, kVkDivide = 0x6F, kVkOem1 = 0xBA, kVkOemPlus = 0xBB,
               kVkOemComma = 0xBC, kVkOemMinus = 0xBD, kVkOemPeriod = 0xBE, kVkOem2 = 0xBF, kVkOem3 = 0xC0,
               kVkOem4 = 0xDB, kVkOem5 = 0xDC, kVkOem6 = 0xDD, kVkOem7 = 0xDE;

}  // namespace

// Translates a Qt key to a Win32 virtual-key code. A result of 0 means there is no mapping, and
// SendKey then leaves the event to others.
UINT CVK3dView::VirtualKey(const QKeyEvent* e) {
  const int k = e->key();
  const bool keypad = e->modifiers() & Qt::KeypadModifier;
  // Qt gives keypad digits and top-row digits the same key value, so the keypad test must come
  // first: keypad 7 becomes 0x60 + 7 = 0x67, top-row 7 becomes 0x37.
  if (keypad && k >= Qt::Key_0 && k <= Qt::Key_9) return kVkNumpad0 + (UINT)(k - Qt::Key_0);
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (UINT)(k - Qt::Key_A);
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (UINT)(k - Qt::Key_0);
  if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return VK_F1 + (UINT)(k - Qt::Key_F1);
  switch (k) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return kVkPause;
    case Qt::Key_CapsLock: return kVkCapital;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    // Qt reports the character, Win32 the key. Away from the keypad an asterisk is Shift+8 on a US
    // keyboard, so it maps to the 8 key; the pairs below, such as semicolon and colon, share one
    // key for the same reason.
    case Qt::Key_Asterisk: return keypad ? kVkMultiply : '8';
    case Qt::Key_Plus: return keypad ? kVkAdd : kVkOemPlus;
    case Qt::Key_Minus: return keypad ? kVkSubtract : kVkOemMinus;
    case Qt::Key_Period: return keypad ? kVkDecimal : kVkOemPeriod;
    case Qt::Key_Slash: return keypad ? kVkDivide : kVkOem2;
    case Qt::Key_Equal: return kVkOemPlus;
    case Qt::Key_Comma: return kVkOemComma;
    case Qt::Key_Semicolon: case Qt::Key_Colon: return kVkOem1;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return kVkOem3;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return kVkOem4;
    case Qt::Key_Backslash: case Qt::Key_Bar: return kVkOem5;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return kVkOem6;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return kVkOem7;
    default: return 0;
  }
}

namespace {

// The key-state word of mouse messages.
WPARAM MouseKeys(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
  WPARAM w = 0;
  if (b & Qt::LeftButton) w |= MK_LBUTTON;
  if (b & Qt::RightButton) w |= MK_RBUTTON;
  if (b & Qt::MiddleButton) w |= MK_MBUTTON;
  if (m & Qt::ShiftModifier) w |= MK_SHIFT;
  if (m & Qt::ControlModifier) w |= MK_CONTROL;
  return w;
}

// Fractions are cut off and each coordinate keeps its low 16 bits. During a drag outside the view
// x can be negative: -5 is packed as 0xFFFB, so readers must take the halves as signed shorts.
LPARAM Point(QPointF p) { return MAKELPARAM((int)p.x(), (int)p.y()); }

// Copies a path into a buffer of the platform's path length, cut at a whole UTF-8 character.
void CopyPath(const QByteArray& utf8, char (&out)[MAX_PATH]) {
  // One byte is kept for the terminator. If the cut falls on a continuation byte (10xxxxxx), the
  // length steps back to the start of that character. With a MAX_PATH of 260 the cut is at 259; a
  // three-byte character at 258 to 260 moves it to 258, dropping the character whole. Text that
  // fits is not shortened.
  size_t n = std::min((size_t)utf8.size(), (size_t)MAX_PATH - 1);
  while (n > 0 && n < (size_t)utf8.size() && ((unsigned char)utf8[(qsizetype)n] & 0xC0) == 0x80) --n;
  memcpy(out, utf8.constData(), n);
  out[n] = 0;
}

}  // namespace

CVK3dView::CVK3dView() {
  // Tells Qt not to erase the background first, which holds because paintEvent covers the whole
  // widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A click alone does not take the keyboard focus: a drag does (see WindowProc), as does the
  // owner handing it over.
  setFocusPolicy(Qt::TabFocus);
  // Without tracking, Qt reports moves only while a button is held, and WM_MOUSEMOVE would be
  // missing for plain hovering.
  setMouseTracking(true);
}

CVK3dView::~CVK3dView() {
  // Comes first because the destroy callback and the device's destructor may still need hwnd.
  DestroyDevice();
  if (hwnd) {
    glplat::SetNativeWindow(hwnd, 0);
    // Unlinks the view before the window is destroyed, so messages sent during destruction go to
    // the default handling instead of a view that is being torn down.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    hwnd = nullptr;
  }
}

LRESULT CALLBACK CVK3dView::StandInProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // Messages that reach the stand-in's record directly (its creation, position changes, messages
  // the engine sends) take the same way as the widget's own.
  auto* view = reinterpret_cast<CVK3dView*>(GetWindowLongPtrA(h, GWLP_USERDATA));
  // The user data is empty until Create stores the view there, so messages sent while
  // CreateWindowExA runs get the default handling.
  if (view && view->hwnd == h) return view->WindowProc(msg, wp, lp);
  return DefWindowProcA(h, msg, wp, lp);
}

// Calling it again after success does nothing and returns true. A false result leaves hwnd null,
// so the call can be repeated.
bool CVK3dView::Create(QWidget* parent) {
  if (hwnd) return true;
  WNDCLASSA wc{};
  // The class is registered once and shared by later views. The failed query may have touched wc,
  // so it is cleared before being filled.
  if (!GetClassInfoA(nullptr, kClassName, &wc)) {
    wc = WNDCLASSA{};
    wc.style = CS_OWNDC | CS_CLASSDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = StandInProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    if (!RegisterClassA(&wc)) {
      vkLog(VKLOG_ERROR, "CVK3dView: cannot register the window class");
      return false;
    }
  }
  setParent(parent);
  setObjectName(kTitle);
  setWindowTitle(kTitle);
  setCursor(Qt::ArrowCursor);
  setAcceptDrops(true);
  resize(640, 480);

  // On X11 the view is a native window of its own, which the device presents into.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    // The attributes are set before winId(), which forces the native window into existence. On
    // other platforms xid stays 0 and the widget paints the frames itself.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    xid = (unsigned long)winId();
  }
  hwnd = CreateWindowExA(WS_EX_ACCEPTFILES, kClassName, kTitle, WS_CHILD | WS_VISIBLE, 0, 0, 640, 480,
                         GetDesktopWindow(), nullptr, nullptr, nullptr);
  if (!hwnd) {
    vkLog(VKLOG_ERROR, "CVK3dView: cannot create the view window");
    return false;
  }
  // Has to precede the SetWindowPos below, or the WM_SIZE it causes would miss WindowProc.
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, (LONG_PTR)this);
  DragAcceptFiles(hwnd, TRUE);
  // The X11 window is attached before SetDeviceType, so the device finds it when it is created for
  // hwnd.
  if (xid) glplat::SetNativeWindow(hwnd, xid);
  native = xid != 0;
  show();
  // The Qt size may already differ from the initial one (a layout placed the view).
  SetWindowPos(hwnd, nullptr, 0, 0, QWidget::width(), QWidget::height(), SWP_NOMOVE | SWP_NOZORDER);
  // A device that cannot be made is only logged: Create still returns true, and the view then
  // stays black.
  SetDeviceType(deviceType);
  return true;
}

// Replaces the device. The type is remembered even without a window, so Create can use it later.
// Each failure leaves device null and no timer running.
void CVK3dView::SetDeviceType(int type) {
  DestroyDevice();
  deviceType = type;
  if (!hwnd) return;
  vkRDevBase* dev = nullptr;
  if (type == DEVICE_D3D9) {
    dev = new DXRDev(&vkRDevice);
  } else {
    // Only the Direct3D 9 back end is part of this build.
    vkLog(VKLOG_ERROR, "CVK3dView: device type %d is not available", type);
    return;
  }
  // The device is stored in the member only once its creation succeeded, so Tick and the callbacks
  // don't meet a half-built one.
  if (!dev->Create(hwnd)) {
    vkLog(VKLOG_ERROR, "CVK3dView: the render device could not be created");
    delete dev;
    return;
  }
  device = dev;
  vkSetCurrentDevice(device);
  device->AddFont(device->CreateTextFont(12, "新細明體", 0));

  // Native presentation holds only when the stand-in made a window surface on our X11 window;
  // otherwise frames stay in memory and the widget paints them.
  if (native) {
    glplat::WindowTarget* t = glplat::AcquireWindow(hwnd);
    bool offscreen = glplat::IsOffscreen(t);
    glplat::ReleaseWindow(t);
    if (offscreen) {
      // Clearing native switches paintEngine, paintEvent and Tick together to the in-memory path;
      // the attributes must be undone too, or Qt would not paint the widget normally.
      native = false;
      glplat::SetNativeWindow(hwnd, 0);
      setAttribute(Qt::WA_PaintOnScreen, false);
      setAttribute(Qt::WA_NoSystemBackground, false);
    }
  }
  // The clock starts here so the first tick measures from the device's creation, not from an
  // earlier device's last frame.
  frameTimer.start();
  timerId = startTimer(timerPeriod, Qt::PreciseTimer);
}

// Stops the ticks, then calls the owner while the device still exists, so it can release what it
// made with it. The member is cleared before the delete, so code reached from the destructor sees
// no device. The global current device ends as null; Tick and OnSize set it again before they use
// theirs.
void CVK3dView::DestroyDevice() {
  if (timerId) {
    killTimer(timerId);
    timerId = 0;
  }
  if (!device) return;
  if (destroyCallback) destroyCallback(destroyUser, this);
  vkRDevBase* dev = device;
  vkSetCurrentDevice(dev);
  device = nullptr;
  delete dev;
  vkSetCurrentDevice(nullptr);
}

void CVK3dView::Tick() {
  if (!device) return;
  vkSetCurrentDevice(device);
  // Nanoseconds to seconds: 16,000,000 ns gives 0.016.
  float elapsed = frameTimer.isValid() ? (float)frameTimer.nsecsElapsed() * 1e-9f : 0.0f;
  // Restarted before the callbacks, so the time they and the drawing take counts towards the next
  // interval.
  frameTimer.restart();
  if (tickCallback) tickCallback(tickUser, this, elapsed);
  if (!device) return;  // a callback may have destroyed it
  if (device->BeginFrame()) {
    if (drawCallback) drawCallback(drawUser, this);
    device->EndFrame();
    device->Present();
    if (!native) update();
  } else {
    // When no frame can begin, drawing is skipped and the device is resized to the last stored
    // size; the next tick tries again.
    device->Resize(width, height);
  }
}

void CVK3dView::OnSize(int w, int h) {
  if (device) {
    vkSetCurrentDevice(device);
    width = w;
    height = h;
    if (vkRoot && vkRoot->app) {
      vkRoot->app->width = w;
      vkRoot->app->height = h;
    }
    // An empty size is stored and passed to the callback but kept from the device. The callback
    // runs last, so it sees the device and vkRoot->app already at the new size.
    if (w > 0 && h > 0) device->Resize(w, h);
    if (resizeCallback) resizeCallback(resizeUser, this, w, h);
  }
  vkLog(VKLOG_STEP, "Resize %d %d", width, height);
}

void CVK3dView::OnDropFiles() {
  if (!dropCallback) return;
  // Works on a copy: a callback that runs its own event loop could let in another drop, which
  // clears pendingDrop.
  const QStringList paths = pendingDrop;
  for (const QString& p : paths) {
    char path[MAX_PATH];
    CopyPath(p.toUtf8(), path);
    // The path lives in a local buffer and is valid only during the call, so the receiver must
    // copy it to keep it.
    dropCallback(dropUser, this, path);
  }
}

LRESULT CVK3dView::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Handlers see each message before the view acts on it. The result is not used, so they cannot
  // stop the handling below.
  vkMsg.Dispatch(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_MOUSEMOVE:
      if (wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) setFocus(Qt::MouseFocusReason);
      if (mouseMoveCallback) mouseMoveCallback(mouseMoveUser, this);
      return 0;
    case WM_SIZE:
      // Width is in the low word, height in the high one: 0x02D00500 is 1280 by 720.
      OnSize((int)LOWORD(lParam), (int)HIWORD(lParam));
      return 0;
    case WM_TIMER:
      if ((int)wParam == timerId) Tick();
      return 0;
    case WM_DROPFILES:
      OnDropFiles();
      return 0;
    default:
      return hwnd ? DefWindowProcA(hwnd, msg, wParam, lParam) : 0;
  }
}

// ---- Qt events as the window's messages ----------------------------------------------------------

QPaintEngine* CVK3dView::paintEngine() const { return native ? nullptr : QWidget::paintEngine(); }

QImage CVK3dView::LastFrame() const {
  int w = 0, h = 0;
  const uint32_t* px = nullptr;
  if (!hwnd || !glplat::PresentedFrame(hwnd, &w, &h, &px) || w <= 0 || h <= 0) return QImage();
  // The QImage only wraps the presented pixels, so copy() is needed to give the caller an image
  // that outlives the next frame.
  return QImage(reinterpret_cast<const uchar*>(px), w, h, w * 4, QImage::Format_RGB32).copy();
}

void CVK3dView::paintEvent(QPaintEvent*) {
  if (native) return;  // the device presents into the window itself
  QPainter p(this);
  int w = 0, h = 0;
  const uint32_t* px = nullptr;
  if (hwnd && glplat::PresentedFrame(hwnd, &w, &h, &px) && w > 0 && h > 0) {
    QImage frame(reinterpret_cast<const uchar*>(px), w, h, w * 4, QImage::Format_RGB32);
    p.drawImage(0, 0, frame);
    // The frame can lag behind the widget after a resize. A 640x480 frame in an 800x600 widget
    // gets a 160x600 strip on the right and a 640x120 strip below.
    if (w < QWidget::width()) p.fillRect(w, 0, QWidget::width() - w, QWidget::height(), Qt::black);
    if (h < QWidget::height()) p.fillRect(0, h, w, QWidget::height() - h, Qt::black);
  } else {
    p.fillRect(rect(), Qt::black);
  }
}

void CVK3dView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The resize() in Create arrives before hwnd exists and is dropped here; Create passes on the
  // real size itself.
  if (!hwnd) return;
  const int w = QWidget::width(), h = QWidget::height();
  // The stand-in's default handling of the position change sends WM_SIZE to the view.
  SetWindowPos(hwnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER);
}

// The up and double-click messages follow each button's down message by 1 and 2, which is what
// kind adds: releasing the right button gives 0x204 + 1 = 0x205, WM_RBUTTONUP. Other buttons send
// nothing.
void CVK3dView::SendButton(QMouseEvent* e, int kind) {
  UINT base;
  switch (e->button()) {
    case Qt::LeftButton: base = WM_LBUTTONDOWN; break;
    case Qt::RightButton: base = WM_RBUTTONDOWN; break;
    case Qt::MiddleButton: base = WM_MBUTTONDOWN; break;
    default: return;
  }
  WindowProc(base + (UINT)kind, MouseKeys(e->buttons(), e->modifiers()), Point(e->position()));
}

void CVK3dView::mousePressEvent(QMouseEvent* e) { SendButton(e, 0); }
void CVK3dView::mouseReleaseEvent(QMouseEvent* e) { SendButton(e, 1); }
void CVK3dView::mouseDoubleClickEvent(QMouseEvent* e) { SendButton(e, 2); }

void CVK3dView::mouseMoveEvent(QMouseEvent* e) {
  WindowProc(WM_MOUSEMOVE, MouseKeys(e->buttons(), e->modifiers()), Point(e->position()));
}

void CVK3dView::wheelEvent(QWheelEvent* e) {
  const int delta = e->angleDelta().y();
  // The wheel message carries screen coordinates, unlike the other mouse messages. One notch is
  // 120 in both Qt and Win32, so delta needs no scaling.
  const QPointF g = e->globalPosition();
  WindowProc(WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(e->buttons(), e->modifiers()), (short)delta), Point(g));
  e->accept();
}

void CVK3dView::SendKey(QKeyEvent* e, bool down) {
  UINT vk = VirtualKey(e);
  if (!vk) {
    // An ignored key event goes on to the parent widget.
    e->ignore();
    return;
  }
  // Repeat count 1; bit 30 the previous state (held while repeating); bit 31 the transition.
  LPARAM lp = 1;
  // A release always reports the key as previously down. Letting go of A without Alt gives 1 + bit
  // 30 + bit 31 = 0xC0000001.
  if (down ? e->isAutoRepeat() : true) lp |= (LPARAM)1 << 30;
  if (!down) lp |= (LPARAM)1 << 31;
  // Alt itself is tested by its code as well, since the modifiers may not include it in its own
  // press or release event.
  const bool alt = (e->modifiers() & Qt::AltModifier) || vk == VK_MENU;
  if (alt) lp |= (LPARAM)1 << 29;
  UINT msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
  WindowProc(msg, vk, lp);
  e->accept();
}

void CVK3dView::keyPressEvent(QKeyEvent* e) { SendKey(e, true); }
void CVK3dView::keyReleaseEvent(QKeyEvent* e) { SendKey(e, false); }

bool CVK3dView::event(QEvent* e) {
  // Tab and Shift+Tab are keys of the view, not focus moves.
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // QWidget::event would use these keys to move the focus, so they are handled before it is
    // called.
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      keyPressEvent(k);
      return true;
    }
  }
  return QWidget::event(e);
}

namespace {
// One local file among the URLs is enough; dropEvent leaves the others out.
bool HasLocalFiles(const QMimeData* m) {
  if (!m || !m->hasUrls()) return false;
  for (const QUrl& u : m->urls())
    if (u.isLocalFile()) return true;
  return false;
}
}  // namespace

void CVK3dView::dragEnterEvent(QDragEnterEvent* e) {
  if (HasLocalFiles(e->mimeData())) e->acceptProposedAction();
  else e->ignore();
}

void CVK3dView::dragMoveEvent(QDragMoveEvent* e) {
  if (HasLocalFiles(e->mimeData())) e->acceptProposedAction();
  else e->ignore();
}

void CVK3dView::dropEvent(QDropEvent* e) {
  pendingDrop.clear();
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) pendingDrop << u.toLocalFile();
  if (pendingDrop.isEmpty()) {
    e->ignore();
    return;
  }
  e->acceptProposedAction();
  // The drop handle itself stays inside the stand-in: the dispatch sees the message, the drop
  // callback gets the paths.
  WindowProc(WM_DROPFILES, 0, 0);
  // Cleared so that a WM_DROPFILES arriving by another way does not deliver these paths again.
  pendingDrop.clear();
}

void CVK3dView::timerEvent(QTimerEvent* e) {
  // The view's own timer goes through WindowProc, so message handlers see WM_TIMER before Tick
  // runs.
  if (e->timerId() == timerId) WindowProc(WM_TIMER, (WPARAM)timerId, 0);
  else QWidget::timerEvent(e);
}
