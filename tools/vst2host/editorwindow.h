// The host's side of a VST2 plug-in's editor: a top-level X11 window that the
// editor opens in (effEditOpen with the window id), the host's idle calls
// (effEditIdle) with the window's own events served in between, the window
// resized when the plug-in asks (audioMasterSizeWindow, through
// Vst2Plugin::onSizeWindow), pictures of what it shows and pointer clicks
// through the X server (XTest, loaded at run time).
#pragma once

#include "tools/vst2host/vst2plugin.h"

#include <cstdint>
#include <string>

typedef struct _XDisplay Display;

namespace tvk3::vst2host {

class EditorWindow {
 public:
  // Opens the display ($DISPLAY); check `valid()`.
  explicit EditorWindow(Vst2Plugin& plugin);
  // Closes the editor when open, then the window.
  ~EditorWindow();
  EditorWindow(const EditorWindow&) = delete;
  EditorWindow& operator=(const EditorWindow&) = delete;

  bool valid() const { return display_ != nullptr; }
  // effEditGetRect, a window of that size, effEditOpen. False (with `error`)
  // when the plug-in has no editor or refuses.
  bool open(std::string& error);
  // effEditClose; the window stays for another open.
  void close();
  bool isOpen() const { return open_; }
  // effEditIdle every `periodMs` for `ms` milliseconds, the window's events
  // served in between.
  void idleFor(int ms, int periodMs = 20);
  // The window's size now (after the plug-in's resizes).
  int width() const { return width_; }
  int height() const { return height_; }
  // Number of child windows of the host window (the editor's own).
  int childCount() const;
  // Size of the first child window (the editor's); false without one.
  bool childSize(int& width, int& height) const;
  // A left click at window pixels (x, y) through XTest; false without XTest.
  bool click(int x, int y);
  // The same with the right button (context menus).
  bool rightClick(int x, int y);
  // The left button pressed at, moved to, or released at window pixels
  // (x, y) through XTest, the editor served 30 ms after each; false without
  // XTest.
  bool press(int x, int y);
  bool moveTo(int x, int y);
  bool release(int x, int y);
  // What the window shows, as a PNG file.
  bool screenshot(const std::string& pngPath) const;
  // Red, green, blue of one window pixel; false outside the window.
  bool pixel(int x, int y, int& r, int& g, int& b) const;

 private:
  void serveEvents();
  // The pointer to window pixels (x, y), then the change of X button
  // `number` (1 left, 3 right) when `button` is 0 (release) or 1 (press);
  // -1 moves only.
  bool pointer(int x, int y, int button, unsigned int number = 1);

  Vst2Plugin& plugin_;
  Display* display_ = nullptr;
  unsigned long window_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool open_ = false;
};

}  // namespace tvk3::vst2host
