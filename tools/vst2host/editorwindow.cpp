/*
 * Hosts the plug-in's editor in a top-level X11 window. The constructor opens the display and
 * installs a resize callback on the plug-in. open sizes the window from effEditGetRect and passes
 * its id to effEditOpen, and idleFor alternates draining the window's events with effEditIdle.
 * Pointer input goes through XTest functions resolved with dlopen on first use, and screenshot and
 * pixel read the window back with XGetImage. close leaves the window in place, so open can run
 * again.
 */
#include "tools/vst2host/editorwindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <dlfcn.h>

#include <chrono>
#include <thread>

namespace tvk3::vst2host {

namespace {

// XTest entry points, loaded with dlopen so that nothing links libXtst.
struct XTestCalls {
  int (*fakeMotion)(Display*, int, int, int, unsigned long) = nullptr;
  int (*fakeButton)(Display*, unsigned int, int, unsigned long) = nullptr;
  bool load() {
    // A successful load is kept; after a failure, each call tries again.
    if (fakeMotion && fakeButton) return true;
    void* lib = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    fakeMotion = reinterpret_cast<decltype(fakeMotion)>(dlsym(lib, "XTestFakeMotionEvent"));
    fakeButton = reinterpret_cast<decltype(fakeButton)>(dlsym(lib, "XTestFakeButtonEvent"));
    return fakeMotion && fakeButton;
  }
};

}  // namespace

// display_ is null without a usable $DISPLAY. While this callback is set, the plug-in's size
// requests are answered by its result instead of the host's acceptSizeWindow option, and it
// refuses until a window exists.
EditorWindow::EditorWindow(Vst2Plugin& plugin) : plugin_(plugin) {
  display_ = XOpenDisplay(nullptr);
  plugin_.onSizeWindow = [this](int32_t width, int32_t height) {
    if (!display_ || !window_ || width <= 0 || height <= 0) return false;
    width_ = width;
    height_ = height;
    XResizeWindow(display_, Window(window_), unsigned(width), unsigned(height));
    // The sync makes the new size reach the server before the plug-in's request returns.
    XSync(display_, False);
    return true;
  };
}

// The editor is closed while its window still exists, and the callback is cleared so the plug-in
// cannot call into this object after it is gone.
EditorWindow::~EditorWindow() {
  close();
  plugin_.onSizeWindow = nullptr;
  if (display_) {
    if (window_) XDestroyWindow(display_, Window(window_));
    XCloseDisplay(display_);
  }
}

bool EditorWindow::open(std::string& error) {
  if (!display_) {
    error = "no X display";
    return false;
  }
  if (!plugin_.effect() || !(plugin_.effect()->flags & vst2::kFlagsHasEditor)) {
    error = "the plug-in has no editor";
    return false;
  }
  vst2::ERect* rect = nullptr;
  if (!plugin_.dispatch(vst2::effEditGetRect, 0, 0, &rect) || !rect) {
    error = "the editor gives no rectangle";
    return false;
  }
  // The rectangle belongs to the plug-in; a rectangle from 0,0 to 640,480 gives a 640 x 480
  // window.
  width_ = rect->right - rect->left;
  height_ = rect->bottom - rect->top;
  if (width_ <= 0 || height_ <= 0) {
    error = "the editor's rectangle is empty";
    return false;
  }
  if (!window_) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, unsigned(width_), unsigned(height_),
                                  0, 0, 0);
    XSelectInput(display_, Window(window_), StructureNotifyMask);
    XMapWindow(display_, Window(window_));
  } else {
    XResizeWindow(display_, Window(window_), unsigned(width_), unsigned(height_));
  }
  // The window must exist on the server before the editor gets its id and builds its own child
  // window inside it.
  XSync(display_, False);
  if (!plugin_.dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(window_)))) {
    error = "the editor does not open";
    return false;
  }
  open_ = true;
  return true;
}

void EditorWindow::close() {
  if (!open_) return;
  plugin_.dispatch(vst2::effEditClose);
  open_ = false;
  if (display_) XSync(display_, False);
}

// Events are read and dropped; draining the queue is all that is needed.
void EditorWindow::serveEvents() {
  if (!display_) return;
  while (XPending(display_)) {
    XEvent event;
    XNextEvent(display_, &event);
  }
}

// The do-while makes at least one idle call even for 0 ms; 100 ms at the default period gives
// about five calls, followed by a final drain of events.
void EditorWindow::idleFor(int ms, int periodMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  do {
    serveEvents();
    plugin_.dispatch(vst2::effEditIdle);
    std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
  } while (std::chrono::steady_clock::now() < end);
  serveEvents();
}

int EditorWindow::childCount() const {
  if (!display_ || !window_) return 0;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  // Syncs so that child windows the editor has just created are visible to the query.
  XSync(display_, False);
  if (!XQueryTree(display_, Window(window_), &root, &parent, &children, &n)) return 0;
  if (children) XFree(children);
  return int(n);
}

bool EditorWindow::childSize(int& width, int& height) const {
  if (!display_ || !window_) return false;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  XSync(display_, False);
  if (!XQueryTree(display_, Window(window_), &root, &parent, &children, &n)) return false;
  bool found = false;
  if (children && n > 0) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, children[0], &attributes)) {
      width = attributes.width;
      height = attributes.height;
      found = true;
    }
  }
  if (children) XFree(children);
  return found;
}

// Each half of the click already waits 30 ms inside pointer, so a whole click takes about 120 ms.
bool EditorWindow::click(int x, int y) {
  if (!pointer(x, y, 1)) return false;
  idleFor(30);
  pointer(x, y, 0);
  idleFor(30);
  return true;
}

bool EditorWindow::rightClick(int x, int y) {
  if (!pointer(x, y, 1, 3)) return false;
  idleFor(30);
  pointer(x, y, 0, 3);
  idleFor(30);
  return true;
}

bool EditorWindow::pointer(int x, int y, int button, unsigned int number) {
  // Shared by every window, so once libXtst has loaded, later calls reuse the resolved functions.
  static XTestCalls xtest;
  if (!display_ || !window_ || !xtest.load()) return false;
  int rootX = 0, rootY = 0;
  Window child = 0;
  // XTest moves the pointer in root coordinates, so window pixels are translated first; screen -1
  // means the current screen.
  XTranslateCoordinates(display_, Window(window_), DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
  xtest.fakeMotion(display_, -1, rootX, rootY, 0);
  if (button >= 0) xtest.fakeButton(display_, number, button ? True : False, 0);
  XSync(display_, False);
  idleFor(30);
  return true;
}

bool EditorWindow::press(int x, int y) { return pointer(x, y, 1); }
bool EditorWindow::moveTo(int x, int y) { return pointer(x, y, -1); }
bool EditorWindow::release(int x, int y) { return pointer(x, y, 0); }

// Bounds follow the window size as last recorded; the value is split as 0xRRGGBB, so 0x336699
// gives 51, 102, 153.
bool EditorWindow::pixel(int x, int y, int& r, int& g, int& b) const {
  if (!display_ || !window_ || x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  XImage* image = XGetImage(display_, Window(window_), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return false;
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  r = int((p >> 16) & 0xff);
  g = int((p >> 8) & 0xff);
  b = int(p & 0xff);
  return true;
}

bool EditorWindow::screenshot(const std::string& pngPath) const {
  if (!display_ || !window_ || width_ <= 0 || height_ <= 0) return false;
  XSync(display_, False);
  XImage* image = XGetImage(display_, Window(window_), 0, 0, unsigned(width_), unsigned(height_), AllPlanes, ZPixmap);
  if (!image) return false;
  // cairo needs a flush before its data is written directly and mark_dirty afterwards; the mask
  // keeps only the 24 colour bits that RGB24 uses.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height_; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < width_; ++x) row[x] = uint32_t(XGetPixel(image, x, y) & 0xffffff);
  }
  cairo_surface_mark_dirty(surface);
  XDestroyImage(image);
  const bool ok = cairo_surface_write_to_png(surface, pngPath.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace tvk3::vst2host
