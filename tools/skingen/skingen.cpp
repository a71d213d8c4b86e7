// Draws the "Default" skin and the module's label image from code, on cairo.
//
//   tvk3_skingen [--skin DIR] [--labels DIR] [--contact-sheet FILE]
//
// --skin writes every bitmap of skin_manifest.h into DIR at 1x, 1.5x and 2x.
// --labels writes labels.png, labels_1.5x.png and labels_2x.png into DIR.
// --contact-sheet writes one PNG with the assembled window and every bitmap at
// 1x with its name.
//
// Everything is drawn in 100 % coordinates under a cairo scale, so the three
// resolutions are the same picture and exactly 1, 1.5 and 2 times the size.
#include "tools/skingen/grouped_png.h"
#include "tools/skingen/skin_manifest.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using tvk3::skin::SkinBitmap;

// rad turns degrees into the radians cairo_arc takes. In cairo's y-down space a growing angle
// turns clockwise on screen, so rad(90) points straight down and rad(-90) points straight up.
constexpr double kPi = 3.14159265358979323846;
double rad(double deg) { return deg * kPi / 180.0; }

// ---------------------------------------------------------------------------
// Colours and fonts

struct Rgba {
  // Channels run from 0 to 1, as cairo expects. a defaults to 1, so a three-value brace gives an
  // opaque colour.
  double r, g, b, a = 1.0;
};
// Each 8-bit channel is divided by 255, so 255 becomes 1.0 and 0 stays 0.0. Being constexpr, it
// lets the colour constants below be built at compile time.
constexpr Rgba rgb255(int r, int g, int b, double a = 1.0) {
  return {r / 255.0, g / 255.0, b / 255.0, a};
}
// Replaces the alpha outright rather than multiplying it, so withAlpha(kCyan, 0.2) is 20 % cyan
// whatever the alpha of kCyan was.
Rgba withAlpha(Rgba c, double a) { return {c.r, c.g, c.b, a}; }
// Linear blend per channel, alpha included: t = 0 gives x and t = 1 gives y. For example,
// mix(kCyan, kWhite, 0.5) has red 0 + (1 - 0) * 0.5 = 0.5. t is not clamped, and every caller here
// passes a value from 0 to 1.
Rgba mix(Rgba x, Rgba y, double t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
          x.a + (y.a - x.a) * t};
}

// The default skin's accents: cyan for lit controls (the skin's accent colour),
// the scope green for displays, amber for the playing step, red for record and
// accents.
constexpr Rgba kCyan = rgb255(0, 174, 239);
constexpr Rgba kGreen = rgb255(13, 247, 157);
constexpr Rgba kAmber = rgb255(245, 172, 28);
constexpr Rgba kRed = rgb255(255, 70, 40);
// kInk is the main legend colour. kInkDim marks secondary or unselected text, such as off-beat
// step numbers and unselected switch names.
constexpr Rgba kInk = rgb255(206, 210, 214);
constexpr Rgba kInkDim = rgb255(140, 146, 152);
constexpr Rgba kBlack = rgb255(0, 0, 0);
constexpr Rgba kWhite = rgb255(255, 255, 255);

// Families are looked up by name through cairo's toy font calls, so the glyphs drawn depend on the
// fonts installed on the machine that runs the tool.
const char* const kCondensed = "DejaVu Sans Condensed";
const char* const kSans = "Liberation Sans";

// Sets the context's source, which stays in force for every later fill or stroke until something
// else replaces it.
void setColor(cairo_t* cr, Rgba c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Adds a rounded rectangle path and leaves filling or stroking to the caller. The radius is
// clamped to half the shorter side so opposite arcs never overlap: w = 12, h = 2.4, r = 5 gives r
// = 1.2, a pill. A new sub-path is started so several shapes can be added and then filled
// together.
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, rad(-90), 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, rad(90));
  cairo_arc(cr, x + r, y + h - r, r, rad(90), rad(180));
  cairo_arc(cr, x + r, y + r, r, rad(180), rad(270));
  cairo_close_path(cr);
}

// Installs a top-to-bottom linear gradient as the source; the caller fills afterwards. Points
// above y0 take the top colour and points below y1 take the bottom colour, because the pattern's
// default extend pads the ends.
void verticalGradient(cairo_t* cr, double y0, double y1, Rgba top, Rgba bottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
  cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
  cairo_set_source(cr, p);
  // cairo_set_source holds its own reference, so dropping ours here does not free the pattern
  // still in use.
  cairo_pattern_destroy(p);
}

enum class Align { Left, Center, Right };

// The size is in user units, so under the resolution scale set in newContext a 10-unit font
// becomes 15 or 20 pixels.
void selectFont(cairo_t* cr, const char* family, double size, bool bold) {
  cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

// Width of the string as textBox lays it out: the whole-string advance plus tracking in each gap
// between letters. Letters are counted by skipping UTF-8 continuation bytes (10xxxxxx). "MIX" with
// tracking 0.4 adds 2 * 0.4 = 0.8, and an empty string adds nothing. It measures with whatever
// font is currently selected, so selectFont must come first.
double textWidth(cairo_t* cr, const std::string& s, double tracking) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  size_t letters = 0;
  for (unsigned char c : s) letters += (c & 0xC0) != 0x80;
  // n letters have n - 1 gaps, so no tracking is added after the last letter and a centred label
  // stays centred.
  return e.x_advance + tracking * (letters ? double(letters - 1) : 0.0);
}

// Draws one line of text in the box (x, y, w, h), vertically centred on its
// capital height. Tracking spreads the letters as printed panel labels are.
struct TextStyle {
  // Sizes are in 1x units. The defaults give bold, centred, condensed ink text with slight letter
  // spacing.
  double size = 8;
  bool bold = true;
  Rgba color = kInk;
  Align align = Align::Center;
  const char* family = kCondensed;
  // Extra space added after each letter. It may be negative, as the brand line uses to draw
  // letters closer together.
  double tracking = 0.4;
};

// Left alignment starts at x, Center at x + (w - width) / 2, and Right at x + w - width. For w =
// 50 and width = 30, Center starts 10 units in. Text wider than the box simply extends past it,
// because nothing clips it.
void textBox(cairo_t* cr, const std::string& s, double x, double y, double w, double h,
             const TextStyle& st) {
  selectFont(cr, st.family, st.size, st.bold);
  const double width = textWidth(cr, s, st.tracking);
  double left = x;
  if (st.align == Align::Center) left = x + (w - width) / 2;
  if (st.align == Align::Right) left = x + w - width;
  // Cap height is taken as 0.72 of the font size, and the baseline is set so the capitals sit
  // centred. For h = 11 and size 7.5, cap height is 5.4 and the baseline is y + 8.2, leaving 2.8
  // units above and below.
  const double baseline = y + (h + st.size * 0.72) / 2;
  setColor(cr, st.color);
  double pen = left;
  // One UTF-8 character at a time, so the tracking goes between letters.
  for (size_t i = 0; i < s.size();) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    // Length of one UTF-8 character from its lead byte: below 0x80 is 1 byte, below 0xE0 is 2,
    // below 0xF0 is 3, otherwise 4. substr stops at the end of the string, so a cut-off sequence
    // gives a shorter piece instead of a read past the end.
    const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string one = s.substr(i, len);
    i += len;
    cairo_move_to(cr, pen, baseline);
    cairo_show_text(cr, one.c_str());
    cairo_text_extents_t e;
    cairo_text_extents(cr, one.c_str(), &e);
    // Each character moves the pen by its own advance plus the tracking, matching the width
    // textWidth reported for the alignment.
    pen += e.x_advance + st.tracking;
  }
}

// Text with a soft glow of its own colour, for lit legends.
void glowText(cairo_t* cr, const std::string& s, double x, double y, double w, double h,
              TextStyle st) {
  // st is taken by value so its colour can be changed freely. Two spreads times four diagonal
  // offsets draw eight copies at 10 % alpha. Where they overlap the halo builds up, and the
  // full-colour text is then drawn on top of it.
  const Rgba c = st.color;
  for (double spread : {1.2, 0.6}) {
    for (double dx : {-spread, spread})
      for (double dy : {-spread, spread}) {
        st.color = withAlpha(c, 0.10);
        textBox(cr, s, x + dx, y + dy, w, h, st);
      }
  }
  st.color = c;
  textBox(cr, s, x, y, w, h, st);
}

// A small deterministic random source, so the skin is the same on every build.
struct Random {
  // The generator's whole state. The same seed always replays the same sequence, so the brushed
  // texture is identical on every run.
  uint32_t state;
  explicit Random(uint32_t seed) : state(seed) {}
  double next() {
    // Linear congruential step. Unsigned arithmetic wraps modulo 2^32, which the generator relies
    // on.
    state = state * 1664525u + 1013904223u;
    // Only the top 24 bits are kept, because the low bits of this kind of generator repeat
    // quickly. Dividing by 2^24 gives a value in [0, 1).
    return double(state >> 8) / double(1u << 24);
  }
};

// ---------------------------------------------------------------------------
// Building blocks of the panel

// Horizontal brushing over a rectangle.
void brushed(cairo_t* cr, double x, double y, double w, double h, uint32_t seed, double amount) {
  // Each row takes three numbers in a fixed order (shade, length, start). Changing that order, the
  // seed or the row spacing changes the whole texture.
  Random rnd(seed);
  cairo_set_line_width(cr, 0.5);
  // Rows are 0.5 units apart and centred at y + 0.25, y + 0.75 and so on, so 0.5-wide lines tile
  // the rectangle without gaps.
  for (double yy = y + 0.25; yy < y + h; yy += 0.5) {
    const double v = rnd.next();
    // Each streak covers 30 % to 100 % of the width, and its start is placed at random within the
    // space left over.
    const double len = w * (0.3 + 0.7 * rnd.next());
    const double start = x + (w - len) * rnd.next();
    // Values above 0.5 lighten and values below darken, with alpha up to amount / 2. For amount
    // 0.07 and v = 0.9, white is drawn at (0.9 - 0.5) * 0.07 = 0.028.
    setColor(cr, v > 0.5 ? withAlpha(kWhite, (v - 0.5) * amount) : withAlpha(kBlack, (0.5 - v) * amount));
    cairo_move_to(cr, start, yy);
    cairo_line_to(cr, start + len, yy);
    cairo_stroke(cr);
  }
}

// A raised plate: light top edge, dark bottom edge.
void plate(cairo_t* cr, double x, double y, double w, double h, double r, Rgba top, Rgba bottom) {
  // Drop shadow: the same shape one unit lower, so only a 1-unit dark band shows under the plate's
  // bottom edge.
  roundRect(cr, x, y + 1, w, h, r);
  setColor(cr, withAlpha(kBlack, 0.45));
  cairo_fill(cr);
  roundRect(cr, x, y, w, h, r);
  verticalGradient(cr, y, y + h, top, bottom);
  cairo_fill(cr);
  // A 1-wide stroke on a path inset by 0.5 covers exactly the outermost unit inside the plate. At
  // 1x it lands on whole pixels. The gradient makes that edge light at the top and dark at the
  // bottom.
  roundRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, r);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.16);
  cairo_pattern_add_color_stop_rgba(p, 0.3, 1, 1, 1, 0.03);
  cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0.25);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// A recessed window: dark inside, shadow along the top, light lip at the bottom.
void recess(cairo_t* cr, double x, double y, double w, double h, double r, Rgba inside) {
  // Lip: a faint light shape one unit taller than the window, so after the window is filled only a
  // 1-unit band shows below it.
  roundRect(cr, x, y, w, h + 1, r);
  setColor(cr, withAlpha(kWhite, 0.08));
  cairo_fill(cr);
  roundRect(cr, x, y, w, h, r);
  setColor(cr, inside);
  cairo_fill(cr);
  // save/restore scopes the clip to the inner shadow, so the outline after it is not clipped.
  cairo_save(cr);
  roundRect(cr, x, y, w, h, r);
  cairo_clip(cr);
  for (int i = 0; i < 3; ++i) {
    // Each pass strokes a rectangle larger than the window. Only the part inside the clip shows,
    // and the three passes step down and inwards so their translucent strokes stack into a shadow
    // that is darkest along the top.
    roundRect(cr, x - 2 + i * 0.5, y - 2 + i * 0.7, w + 4 - i, h + 2, r + 2);
    setColor(cr, withAlpha(kBlack, 0.22));
    cairo_set_line_width(cr, 2.0);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  roundRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, r);
  setColor(cr, withAlpha(kBlack, 0.6));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// A key cap filling (x, y, w, h). Pressed keys sit lower and darker.
void keyCap(cairo_t* cr, double x, double y, double w, double h, double r, bool pressed,
            Rgba top = rgb255(84, 88, 95), Rgba bottom = rgb255(50, 53, 58)) {
  // An unraised key gets a shadow one unit below, and its body is shortened by one so the shadow
  // stays inside the given box. A pressed key has no shadow, moves half a unit down, loses half a
  // unit of height and is darkened by 25 % at the top and 20 % at the bottom.
  if (!pressed) {
    roundRect(cr, x, y + 1, w, h - 1, r);
    setColor(cr, withAlpha(kBlack, 0.55));
    cairo_fill(cr);
    h -= 1;
  } else {
    y += 0.5;
    h -= 0.5;
    top = mix(top, kBlack, 0.25);
    bottom = mix(bottom, kBlack, 0.2);
  }
  roundRect(cr, x, y, w, h, r);
  verticalGradient(cr, y, y + h, top, bottom);
  cairo_fill(cr);
  // The radius shrinks by 0.5 to follow the inset outline, and std::max keeps it from going
  // negative for r below 0.5.
  roundRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, std::max(0.0, r - 0.5));
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
  // The top highlight drops from 0.22 to 0.06 when pressed, so a pressed key reads as flatter.
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, pressed ? 0.06 : 0.22);
  cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 0.02);
  cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0.3);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

// A round LED; lit from 0 (dark lens) to 1 (fully lit with a halo).
void led(cairo_t* cr, double cx, double cy, double r, Rgba c, double lit) {
  // At lit = 0 no halo is drawn at all. Otherwise a radial glow from 0.5 r to 2.8 r fades to
  // transparent, starting at an alpha of 0.55 * lit.
  if (lit > 0) {
    cairo_pattern_t* halo = cairo_pattern_create_radial(cx, cy, r * 0.5, cx, cy, r * 2.8);
    cairo_pattern_add_color_stop_rgba(halo, 0, c.r, c.g, c.b, 0.55 * lit);
    cairo_pattern_add_color_stop_rgba(halo, 1, c.r, c.g, c.b, 0);
    cairo_set_source(cr, halo);
    cairo_pattern_destroy(halo);
    cairo_arc(cr, cx, cy, r * 2.8, 0, 2 * kPi);
    cairo_fill(cr);
  }
  cairo_arc(cr, cx, cy, r + 0.6, 0, 2 * kPi);
  setColor(cr, withAlpha(kBlack, 0.7));
  cairo_fill(cr);
  // The unlit lens is the colour pushed 78 % toward near-black. The body blends from that toward
  // the full colour by lit, so the 0.35 of a pressed frame gives a body 35 % of the way to the
  // full colour.
  const Rgba dark = mix(c, rgb255(20, 22, 24), 0.78);
  const Rgba body = mix(dark, c, lit);
  const Rgba centre = mix(mix(dark, c, 0.4), mix(c, kWhite, 0.65), lit);
  // The gradient's focus sits up and to the left of the centre, so the lens looks domed and lit
  // from the top left, like the rest of the skin.
  cairo_pattern_t* p = cairo_pattern_create_radial(cx - r * 0.25, cy - r * 0.3, r * 0.1, cx, cy, r);
  cairo_pattern_add_color_stop_rgba(p, 0, centre.r, centre.g, centre.b, 1);
  cairo_pattern_add_color_stop_rgba(p, 1, body.r, body.g, body.b, 1);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_arc(cr, cx - r * 0.3, cy - r * 0.35, r * 0.35, 0, 2 * kPi);
  // The specular dot brightens from 0.25 to 0.55 alpha as lit goes from 0 to 1.
  setColor(cr, withAlpha(kWhite, 0.25 + 0.3 * lit));
  cairo_fill(cr);
}

// A lit bar (an LED window) in a key.
void ledBar(cairo_t* cr, double x, double y, double w, double h, Rgba c, double lit) {
  if (lit > 0) {
    // Three glow rings, largest first, each one unit wider per side at 12 % of lit. Where they
    // overlap the alpha adds up, so the glow is densest next to the bar.
    for (int i = 3; i >= 1; --i) {
      roundRect(cr, x - i, y - i, w + 2 * i, h + 2 * i, h / 2 + i);
      setColor(cr, withAlpha(c, 0.12 * lit));
      cairo_fill(cr);
    }
  }
  const Rgba dark = mix(c, rgb255(16, 18, 20), 0.8);
  roundRect(cr, x, y, w, h, h / 2);
  setColor(cr, mix(dark, c, lit));
  cairo_fill(cr);
  // Highlight across the upper 45 % of the bar, stronger when lit, to suggest a glossy window.
  roundRect(cr, x + 0.5, y + 0.3, w - 1, h * 0.45, h / 4);
  setColor(cr, withAlpha(kWhite, 0.12 + 0.35 * lit));
  cairo_fill(cr);
}

// ---------------------------------------------------------------------------
// Icons, drawn centred on (cx, cy) in a box of about `s` points.

void iconPlay(cairo_t* cr, double cx, double cy, double s) {
  // The tip reaches 0.45 s to the right and the base sits 0.35 s to the left, so the triangle is
  // slightly off centre. Callers offset it to balance it by eye. The colour must be set
  // beforehand.
  cairo_move_to(cr, cx - s * 0.35, cy - s * 0.45);
  cairo_line_to(cr, cx + s * 0.45, cy);
  cairo_line_to(cr, cx - s * 0.35, cy + s * 0.45);
  cairo_close_path(cr);
  cairo_fill(cr);
}
// Filled triangle pointing left for 0, right for 1 and down for 2; any other value points up. The
// tip and base sit 0.8 of the half-size from the centre along the pointing axis.
void iconTriangle(cairo_t* cr, double cx, double cy, double s, int dir) {  // 0 L 1 R 2 D 3 U
  const double h = s / 2;
  switch (dir) {
    case 0: cairo_move_to(cr, cx + h * 0.8, cy - h); cairo_line_to(cr, cx - h * 0.8, cy); cairo_line_to(cr, cx + h * 0.8, cy + h); break;
    case 1: cairo_move_to(cr, cx - h * 0.8, cy - h); cairo_line_to(cr, cx + h * 0.8, cy); cairo_line_to(cr, cx - h * 0.8, cy + h); break;
    case 2: cairo_move_to(cr, cx - h, cy - h * 0.8); cairo_line_to(cr, cx + h, cy - h * 0.8); cairo_line_to(cr, cx, cy + h * 0.8); break;
    default: cairo_move_to(cr, cx - h, cy + h * 0.8); cairo_line_to(cr, cx + h, cy + h * 0.8); cairo_line_to(cr, cx, cy - h * 0.8); break;
  }
  cairo_close_path(cr);
  cairo_fill(cr);
}
// The round line cap set here stays on the context after the call and applies to later strokes in
// the same frame.
void iconCross(cairo_t* cr, double cx, double cy, double s, double lw) {
  cairo_set_line_width(cr, lw);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, cx - s / 2, cy - s / 2);
  cairo_line_to(cr, cx + s / 2, cy + s / 2);
  cairo_move_to(cr, cx + s / 2, cy - s / 2);
  cairo_line_to(cr, cx - s / 2, cy + s / 2);
  cairo_stroke(cr);
}
// The stroke width and pip radius have floors of 0.8 and 0.55 so small dice stay legible. On a
// 12-unit key s is 7.44, giving a width of 0.82 and a pip radius of 0.67.
void iconDice(cairo_t* cr, double cx, double cy, double s, Rgba c) {
  setColor(cr, c);
  roundRect(cr, cx - s / 2, cy - s / 2, s, s, s * 0.22);
  cairo_set_line_width(cr, std::max(0.8, s * 0.11));
  cairo_stroke(cr);
  const double p = s * 0.24, r = std::max(0.55, s * 0.09);
  for (auto [dx, dy] : {std::pair{-p, -p}, std::pair{0.0, 0.0}, std::pair{p, p}}) {
    cairo_arc(cr, cx + dx, cy + dy, r, 0, 2 * kPi);
    cairo_fill(cr);
  }
}
// The shaft is stroked first, then the head as two strokes from the tip at ±140° from the shaft
// direction, which atan2 gives. A downward shaft has a = 90°, so its wings point up and outwards.
void iconArrowLine(cairo_t* cr, double x0, double y0, double x1, double y1, double head, double lw) {
  cairo_set_line_width(cr, lw);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
  const double a = std::atan2(y1 - y0, x1 - x0);
  cairo_move_to(cr, x1 + head * std::cos(a + rad(140)), y1 + head * std::sin(a + rad(140)));
  cairo_line_to(cr, x1, y1);
  cairo_line_to(cr, x1 + head * std::cos(a - rad(140)), y1 + head * std::sin(a - rad(140)));
  cairo_stroke(cr);
}
// The arc runs clockwise from -60° to 200°, leaving a gap at the upper right. The arrowhead sits
// at the arc's start point (ex, ey).
void iconRecall(cairo_t* cr, double cx, double cy, double r, double lw) {
  cairo_set_line_width(cr, lw);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_arc(cr, cx, cy, r, rad(-60), rad(200));
  cairo_stroke(cr);
  const double ex = cx + r * std::cos(rad(-60)), ey = cy + r * std::sin(rad(-60));
  cairo_move_to(cr, ex - r * 0.75, ey - r * 0.15);
  cairo_line_to(cr, ex, ey);
  cairo_line_to(cr, ex + r * 0.1, ey + r * 0.75);
  cairo_stroke(cr);
}

// ---------------------------------------------------------------------------
// Knobs

void drawKnob(cairo_t* cr, double size, double value) {
  // The frame is size × size with the knob centred. The value track runs 3.2 units inside the
  // frame edge.
  const double c = size / 2;
  const double arcR = size / 2 - 3.2;
  // The value from 0 to 1 maps to 125° through 415°, a 290° clockwise sweep that leaves a gap at
  // the bottom. For example, 0.5 gives 270°, straight up, and 1 ends at 55°, lower right.
  const double a0 = rad(125), a1 = rad(125 + 290 * value), aEnd = rad(415);
  // Value track and arc.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 3);
  setColor(cr, rgb255(14, 15, 17));
  cairo_arc(cr, c, c, arcR, a0, aEnd);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 1);
  setColor(cr, withAlpha(kWhite, 0.06));
  cairo_arc(cr, c, c, arcR + 1.6, a0, aEnd);
  cairo_stroke(cr);
  if (value > 0) {
    cairo_set_line_width(cr, 5);
    setColor(cr, withAlpha(kCyan, 0.22));
    cairo_arc(cr, c, c, arcR, a0, a1);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 2.2);
    setColor(cr, kCyan);
    cairo_arc(cr, c, c, arcR, a0, a1);
    cairo_stroke(cr);
  } else {
    cairo_set_line_width(cr, 2.2);
    setColor(cr, withAlpha(kCyan, 0.5));
    // At value 0 an arc of 0.001 radians with round caps still renders as a dot, so the start of
    // the track stays marked.
    cairo_arc(cr, c, c, arcR, a0, a0 + 0.001);
    cairo_stroke(cr);
  }
  // Body: shadow, knurled skirt, cap.
  const double body = size / 2 - 7.5;
  // Four translucent discs offset 1.5 down, each 0.5 smaller, stack into a soft shadow that is
  // darkest under the centre.
  for (int i = 0; i < 4; ++i) {
    cairo_arc(cr, c, c + 1.5, body + 1.5 - i * 0.5, 0, 2 * kPi);
    setColor(cr, withAlpha(kBlack, 0.18));
    cairo_fill(cr);
  }
  cairo_pattern_t* skirt = cairo_pattern_create_linear(0, c - body, 0, c + body);
  cairo_pattern_add_color_stop_rgb(skirt, 0, 0.46, 0.48, 0.51);
  cairo_pattern_add_color_stop_rgb(skirt, 1, 0.12, 0.13, 0.14);
  cairo_set_source(cr, skirt);
  cairo_pattern_destroy(skirt);
  cairo_arc(cr, c, c, body, 0, 2 * kPi);
  cairo_fill(cr);
  // Grip ridges turn with the knob.
  const double turn = a1 - rad(270);
  cairo_set_line_width(cr, 0.7);
  for (int i = 0; i < 24; ++i) {
    const double a = turn + i * 2 * kPi / 24;
    // Ridges facing one side of the light direction get white and those facing the other get
    // black, with alpha from 0.05 to 0.17 growing with how far light is from 0.5.
    const double light = 0.5 + 0.5 * std::sin(a - rad(40));
    setColor(cr, withAlpha(light > 0.5 ? kWhite : kBlack, 0.05 + 0.12 * std::fabs(light - 0.5) * 2));
    cairo_move_to(cr, c + (body - 2.6) * std::cos(a), c + (body - 2.6) * std::sin(a));
    cairo_line_to(cr, c + (body - 0.4) * std::cos(a), c + (body - 0.4) * std::sin(a));
    cairo_stroke(cr);
  }
  // The cap is 3 units smaller than the skirt, leaving the ring between them for the ridges, which
  // run from 2.6 to 0.4 units inside the skirt edge.
  const double cap = body - 3;
  cairo_pattern_t* capFill = cairo_pattern_create_radial(c - cap * 0.3, c - cap * 0.45, cap * 0.1,
                                                         c, c, cap * 1.1);
  cairo_pattern_add_color_stop_rgb(capFill, 0, 0.36, 0.38, 0.41);
  cairo_pattern_add_color_stop_rgb(capFill, 1, 0.15, 0.16, 0.17);
  cairo_set_source(cr, capFill);
  cairo_pattern_destroy(capFill);
  cairo_arc(cr, c, c, cap, 0, 2 * kPi);
  cairo_fill(cr);
  cairo_set_line_width(cr, 0.8);
  cairo_pattern_t* rim = cairo_pattern_create_linear(0, c - cap, 0, c + cap);
  cairo_pattern_add_color_stop_rgba(rim, 0, 1, 1, 1, 0.35);
  cairo_pattern_add_color_stop_rgba(rim, 1, 0, 0, 0, 0.5);
  cairo_set_source(cr, rim);
  cairo_pattern_destroy(rim);
  cairo_arc(cr, c, c, cap - 0.4, 0, 2 * kPi);
  cairo_stroke(cr);
  // Pointer.
  const double ca = std::cos(a1), sa = std::sin(a1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 3.2);
  setColor(cr, withAlpha(kBlack, 0.5));
  // Shadow copy of the pointer, 0.6 units lower and wider, drawn before the bright one so it shows
  // as an edge below it.
  cairo_move_to(cr, c + ca * cap * 0.28, c + sa * cap * 0.28 + 0.6);
  cairo_line_to(cr, c + ca * (body - 0.8), c + sa * (body - 0.8) + 0.6);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 2);
  setColor(cr, rgb255(240, 242, 244));
  cairo_move_to(cr, c + ca * cap * 0.28, c + sa * cap * 0.28);
  cairo_line_to(cr, c + ca * (body - 0.8), c + sa * (body - 0.8));
  cairo_stroke(cr);
}

// ---------------------------------------------------------------------------
// Buttons and switches. Strip frames: 0 off, 1 pressed, 2 on, 3 playing step.

bool isPressed(int frame) { return frame == 1; }
// Frames 2 and 3 are fully lit, frame 1 (pressed) glows faintly at 0.35, and every other frame is
// dark.
double litOf(int frame) { return frame == 2 || frame == 3 ? 1.0 : frame == 1 ? 0.35 : 0.0; }

void drawTransport(cairo_t* cr, const std::string& name, double w, double h, int frame) {
  // The key cap fills the frame less a 1-unit margin on each side, leaving room for its shadow and
  // the clip.
  keyCap(cr, 1, 1, w - 2, h - 2, 3, isPressed(frame));
  const double lit = litOf(frame);
  const bool rec = name == "ctrl_rec";
  // Record lights red and play lights green. Every other transport key uses cyan.
  const Rgba lamp = rec ? kRed : name == "ctrl_play" ? kGreen : kCyan;
  ledBar(cr, w / 2 - 6, 4.5 + (isPressed(frame) ? 0.5 : 0), 12, 2.4, lamp, lit);
  const double cx = w / 2, cy = h / 2 + 2.5 + (isPressed(frame) ? 0.5 : 0);
  // On lit frames the icon takes a whitened tint of the lamp colour. Otherwise it uses plain ink,
  // dimmed by 20 % when pressed, and pressed frames move both the LED and the icon 0.5 down,
  // matching keyCap.
  const Rgba ink = lit > 0.9 ? mix(lamp, kWhite, 0.35) : mix(kInk, kBlack, isPressed(frame) ? 0.2 : 0);
  setColor(cr, ink);
  if (name == "ctrl_play") {
    iconPlay(cr, cx + 0.5, cy, 11);
  } else if (name == "ctrl_stop") {
    roundRect(cr, cx - 4.5, cy - 4.5, 9, 9, 1);
    cairo_fill(cr);
  } else if (rec) {
    // The record dot ignores ink: it is a greyed red when unlit and a bright red when lit.
    setColor(cr, lit > 0.9 ? mix(kRed, kWhite, 0.2) : mix(kRed, rgb255(60, 60, 60), 0.45));
    cairo_arc(cr, cx, cy, 4.8, 0, 2 * kPi);
    cairo_fill(cr);
  } else if (name == "ctrl_fwd") {
    iconTriangle(cr, cx - 3, cy, 9, 1);
    iconTriangle(cr, cx + 3.5, cy, 9, 1);
  } else {  // ctrl_back: play in reverse, a play sign turned round
    cairo_move_to(cr, cx + 4.3, cy - 4.95);
    cairo_line_to(cr, cx - 4.5, cy);
    cairo_line_to(cr, cx + 4.3, cy + 4.95);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
}

// A small key with a round LED (effect switches, accent and slide buttons).
void drawLedKey(cairo_t* cr, double w, double h, int frame, Rgba lamp) {
  keyCap(cr, 1, 1, w - 2, h - 2, 2.5, isPressed(frame));
  // The LED radius is 20 % of the shorter side and follows the key's half-unit press offset.
  led(cr, w / 2, h / 2 + (isPressed(frame) ? 0.5 : 0), std::min(w, h) * 0.2, lamp, litOf(frame));
}

void drawStepButton(cairo_t* cr, int column, int frame) {
  // The drawing uses its own fixed 32 × 36 size, not the manifest's frame size.
  const double w = 32, h = 36;
  const bool pressed = isPressed(frame);
  const bool on = frame == 2;
  const bool playing = frame == 3;
  Rgba top = rgb255(92, 96, 103), bottom = rgb255(56, 59, 64);
  // Frame 2 (step on) tints the cap toward cyan and frame 3 (playing) toward amber. The two cases
  // never happen together, since a frame has one number.
  if (on) { top = mix(top, kCyan, 0.22); bottom = mix(bottom, kCyan, 0.12); }
  if (playing) { top = mix(top, kAmber, 0.3); bottom = mix(bottom, kAmber, 0.15); }
  keyCap(cr, 2, 2, w - 4, h - 4, 3, pressed, top, bottom);
  const double dy = pressed ? 0.5 : 0;
  const Rgba lamp = playing ? kAmber : kCyan;
  // The bar is fully lit for on or playing, faint for pressed, and dark for off. The playing step
  // uses amber.
  ledBar(cr, 7, 6 + dy, w - 14, 3, lamp, playing ? 1.0 : on ? 1.0 : pressed ? 0.35 : 0.0);
  // Columns 0, 4, 8 and 12 (labels 1, 5, 9, 13) start a beat and get the brighter ink when off.
  const bool beat = column % 4 == 0;
  TextStyle st;
  st.size = 10;
  st.family = kSans;
  st.tracking = 0;
  st.color = playing ? rgb255(255, 236, 200) : on ? rgb255(225, 246, 255) : beat ? kInk : kInkDim;
  if (on || playing)
    glowText(cr, std::to_string(column + 1), 2, 12 + dy, w - 4, 20, st);
  else
    textBox(cr, std::to_string(column + 1), 2, 12 + dy, w - 4, 20, st);
  if (playing) {
    // The playing step also gets an amber outline inside the key.
    roundRect(cr, 2.5, 2.5, w - 5, h - 5.5, 3);
    setColor(cr, withAlpha(kAmber, 0.9));
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
  }
}

// Small row and pattern tool keys with an icon.
void drawIconKey(cairo_t* cr, const std::string& name, double w, double h, int frame) {
  const bool pressed = isPressed(frame);
  // Any frame other than 0 lights the icon cyan. Only frame 2 also adds the outline drawn at the
  // end.
  const double lit = frame == 0 ? 0.0 : 1.0;
  // Keys whose shorter side is under 14 units get tighter corners, and below also a larger
  // icon-to-key ratio and thinner lines.
  const double r = std::min(w, h) < 14 ? 1.5 : 2.5;
  keyCap(cr, 1, 1, w - 2, h - 2, r, pressed);
  // An unpressed icon is lifted 0.3 above centre and a pressed one drops 0.5 below it, a 0.8-unit
  // travel.
  const double cx = w / 2, cy = h / 2 + (pressed ? 0.5 : 0) - (pressed ? 0 : 0.3);
  const double s = std::min(w, h);
  const Rgba ink = lit > 0 ? mix(kCyan, kWhite, 0.3) : kInk;
  setColor(cr, ink);
  // rfind with position 0 can only match at the start, so this is a starts-with test. Randomize
  // and clear keys are matched by prefix and the rest by exact name. A push_ name with no branch
  // gets only the bare key.
  auto has = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
  if (has("randomize")) {
    // For example, a 12-unit key gets a die of 12 * 0.62 = 7.44, and a 20-unit key one of 20 *
    // 0.52 = 10.4.
    iconDice(cr, cx, cy, s * (s < 14 ? 0.62 : 0.52), ink);
  } else if (has("clear") ) {
    iconCross(cr, cx, cy, s * (s < 14 ? 0.36 : 0.32), s < 14 ? 1.1 : 1.6);
  } else if (name == "push_copy") {
    cairo_set_line_width(cr, 1.2);
    roundRect(cr, cx - 4.5, cy - 4.5, 6.5, 7.5, 1);
    cairo_stroke(cr);
    roundRect(cr, cx - 1.5, cy - 2, 6.5, 7.5, 1);
    cairo_fill(cr);
  } else if (name == "push_paste") {
    cairo_set_line_width(cr, 1.2);
    roundRect(cr, cx - 4.5, cy - 4, 9, 10, 1.2);
    cairo_stroke(cr);
    roundRect(cr, cx - 2.2, cy - 5.5, 4.4, 3, 0.8);
    cairo_fill(cr);
    cairo_move_to(cr, cx - 2.5, cy + 0.5); cairo_line_to(cr, cx + 2.5, cy + 0.5);
    cairo_move_to(cr, cx - 2.5, cy + 3); cairo_line_to(cr, cx + 2.5, cy + 3);
    cairo_set_line_width(cr, 0.9);
    cairo_stroke(cr);
  } else if (name == "push_import" || name == "push_export") {
    cairo_set_line_width(cr, 1.2);
    cairo_move_to(cr, cx - 5, cy + 1.5);
    cairo_line_to(cr, cx - 5, cy + 5);
    cairo_line_to(cr, cx + 5, cy + 5);
    cairo_line_to(cr, cx + 5, cy + 1.5);
    cairo_stroke(cr);
    if (name == "push_import")
      iconArrowLine(cr, cx, cy - 6, cx, cy + 2.5, 3, 1.3);
    else
      iconArrowLine(cr, cx, cy + 2.5, cx, cy - 6, 3, 1.3);
  } else if (name == "push_stepshift_left" || name == "push_stepshift_right") {
    // d flips the drawing horizontally: the arrow points toward a bar on the side it shifts to.
    const double d = name == "push_stepshift_left" ? -1 : 1;
    iconArrowLine(cr, cx - d * 4.5, cy, cx + d * 4.5, cy, 3.2, 1.4);
    cairo_move_to(cr, cx + d * 6, cy - 4);
    cairo_line_to(cr, cx + d * 6, cy + 4);
    cairo_set_line_width(cr, 1.3);
    cairo_stroke(cr);
  } else if (name == "push_transpose_down" || name == "push_transpose_up") {
    // d flips the drawing vertically: up draws the arrow pointing up.
    const double d = name == "push_transpose_up" ? -1 : 1;
    iconArrowLine(cr, cx - 2.5, cy - d * 4.5, cx - 2.5, cy + d * 4.5, 3, 1.4);
    // A small note head beside the arrow.
    cairo_save(cr);
    // The ellipse path is built under the temporary scale. cairo stores paths in device space, so
    // it keeps its flattened shape when filled after the restore.
    cairo_translate(cr, cx + 3.2, cy + 2.2);
    cairo_scale(cr, 1.0, 0.75);
    cairo_arc(cr, 0, 0, 2, 0, 2 * kPi);
    cairo_restore(cr);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, cx + 4.8, cy + 2);
    cairo_line_to(cr, cx + 4.8, cy - 4.5);
    cairo_stroke(cr);
  } else if (name == "push_edit") {
    // A pencil.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    // The pencil is drawn along the x axis and turned -45°, so it points up and to the right.
    cairo_rotate(cr, rad(-45));
    roundRect(cr, -5, -1.8, 8, 3.6, 0.6);
    cairo_fill(cr);
    cairo_move_to(cr, 3.6, -1.8);
    cairo_line_to(cr, 6.5, 0);
    cairo_line_to(cr, 3.6, 1.8);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  if (lit > 0 && frame == 2) {
    roundRect(cr, 1.5, 1.5, w - 3, h - 3, r);
    setColor(cr, withAlpha(kCyan, 0.8));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
}

void drawPageButton(cairo_t* cr, int page, double w, double h, int frame) {
  keyCap(cr, 1, 1, w - 2, h - 2, 2.5, isPressed(frame));
  const double dy = isPressed(frame) ? 0.5 : 0;
  // The bar uses litOf, so pressed frames glow faintly, while the number only glows on frame 2.
  ledBar(cr, w / 2 - 4, 3.5 + dy, 8, 2, kCyan, litOf(frame));
  TextStyle st;
  st.size = 9.5;
  st.family = kSans;
  st.tracking = 0;
  st.color = frame == 2 ? mix(kCyan, kWhite, 0.45) : kInk;
  if (frame == 2)
    glowText(cr, std::to_string(page), 0, 7 + dy, w, h - 8, st);
  else
    textBox(cr, std::to_string(page), 0, 7 + dy, w, h - 8, st);
}

void drawCaptionKey(cairo_t* cr, const std::string& caption, double w, double h, int frame,
                    Rgba lamp) {
  keyCap(cr, 1, 1, w - 2, h - 2, 2.5, isPressed(frame));
  TextStyle st;
  st.size = 8;
  st.tracking = 0.2;
  // Every frame other than 0 tints the caption with the lamp colour, but only frame 2 glows.
  st.color = frame == 0 ? kInk : mix(lamp, kWhite, 0.35);
  const double dy = isPressed(frame) ? 0.5 : 0;
  if (frame == 2)
    glowText(cr, caption, 0, dy, w, h - 1, st);
  else
    textBox(cr, caption, 0, dy, w, h - 1, st);
}

void drawBurger(cairo_t* cr, int frame) {
  const double w = 36, h = 30;
  // Fixed 36 × 30 drawing. Only frame 1 is pressed and lit; any other frame draws the plain key.
  keyCap(cr, 4, 3, w - 8, h - 6, 3, frame == 1);
  const double dy = frame == 1 ? 0.5 : 0;
  setColor(cr, frame == 1 ? mix(kCyan, kWhite, 0.3) : kInk);
  cairo_set_line_width(cr, 1.8);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = -1; i <= 1; ++i) {
    cairo_move_to(cr, 12, h / 2 + i * 4.5 + dy);
    cairo_line_to(cr, w - 12, h / 2 + i * 4.5 + dy);
  }
  cairo_stroke(cr);
}

void drawSyncSwitch(cairo_t* cr, int position) {
  const double w = 88, h = 50;
  recess(cr, 0.5, 0.5, w - 1, h - 1, 3, rgb255(13, 14, 16));
  static const char* names[4] = {"HOST", "INTERNAL", "MIDI IN", "ARP"};
  // Four rows of 12.5 units each. position picks the highlighted row, so a value outside 0 to 3
  // highlights none.
  const double cell = h / 4;
  for (int i = 0; i < 4; ++i) {
    const double y = i * cell;
    const bool sel = i == position;
    if (sel) {
      roundRect(cr, 3, y + 1.5, w - 6, cell - 3, 2);
      setColor(cr, withAlpha(kCyan, 0.16));
      cairo_fill(cr);
    }
    led(cr, 10, y + cell / 2, 2.3, kCyan, sel ? 1.0 : 0.0);
    TextStyle st;
    st.size = 8;
    st.align = Align::Left;
    st.color = sel ? rgb255(228, 246, 255) : kInkDim;
    textBox(cr, names[i], 18, y, w - 20, cell, st);
  }
}

void drawSeqSwitch(cairo_t* cr, int position) {
  const double w = 26, h = 40;
  recess(cr, 0.5, 0.5, w - 1, h - 1, 3, rgb255(13, 14, 16));
  for (int i = 0; i < 2; ++i) {
    // Two 20-unit cells: position 0 selects the quaver (top) and position 1 the bars (bottom).
    const double y = i * 20;
    const bool sel = i == position;
    if (sel) {
      keyCap(cr, 2.5, y + 2.5, w - 5, 15, 2, false, mix(rgb255(84, 88, 95), kCyan, 0.25),
             mix(rgb255(50, 53, 58), kCyan, 0.12));
    }
    const Rgba ink = sel ? mix(kCyan, kWhite, 0.45) : kInkDim;
    setColor(cr, ink);
    const double cx = w / 2, cy = y + 10;
    if (i == 0) {
      // A quaver: the note sequencer.
      cairo_save(cr);
      cairo_translate(cr, cx - 2, cy + 3);
      cairo_rotate(cr, rad(-20));
      cairo_scale(cr, 1.0, 0.72);
      cairo_arc(cr, 0, 0, 2.6, 0, 2 * kPi);
      cairo_restore(cr);
      cairo_fill(cr);
      cairo_set_line_width(cr, 1.1);
      cairo_move_to(cr, cx + 0.4, cy + 2.5);
      cairo_line_to(cr, cx + 0.4, cy - 5.5);
      cairo_curve_to(cr, cx + 2, cy - 3, cx + 5, cy - 3.5, cx + 4.5, cy - 0.5);
      cairo_stroke(cr);
    } else {
      // Lane bars: the parameter sequencer.
      const double hs[5] = {3, 6, 9, 5, 7};
      for (int k = 0; k < 5; ++k) {
        cairo_rectangle(cr, cx - 7 + k * 3, cy + 4.5 - hs[k], 2, hs[k]);
      }
      cairo_fill(cr);
    }
  }
}

// Seven-segment digit on a dark display cell.
void drawLedDigit(cairo_t* cr, double w, double h, int digit, double glyphWidth) {
  cairo_rectangle(cr, 0, 0, w, h);
  setColor(cr, rgb255(8, 12, 10));
  cairo_fill(cr);
  // Bit i of the entry for a digit lights segment i, in the a to g order of the switch below.
  // digit indexes the table directly, so frames must run from 0 to 9.
  static const uint8_t seg[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  // The glyph is 10 wide and 18 tall, centred in glyphWidth; with 16 from the caller it starts at
  // 3.6. t is the segment stroke width.
  const double gx = (glyphWidth - 10) / 2 + 0.6, gy = 4, gw = 10, gh = 18, t = 2.2;
  auto segment = [&](int i, bool on) {
    double x0, y0, x1, y1;
    switch (i) {
      case 0: x0 = gx + 1; y0 = gy; x1 = gx + gw - 1; y1 = gy; break;                    // a
      case 1: x0 = gx + gw; y0 = gy + 1; x1 = gx + gw; y1 = gy + gh / 2 - 1; break;      // b
      case 2: x0 = gx + gw; y0 = gy + gh / 2 + 1; x1 = gx + gw; y1 = gy + gh - 1; break; // c
      case 3: x0 = gx + 1; y0 = gy + gh; x1 = gx + gw - 1; y1 = gy + gh; break;          // d
      case 4: x0 = gx; y0 = gy + gh / 2 + 1; x1 = gx; y1 = gy + gh - 1; break;           // e
      case 5: x0 = gx; y0 = gy + 1; x1 = gx; y1 = gy + gh / 2 - 1; break;                // f
      default: x0 = gx + 1; y0 = gy + gh / 2; x1 = gx + gw - 1; y1 = gy + gh / 2; break; // g
    }
    // A slight italic lean, as on hardware displays.
    const double lean = 0.12;
    // x shifts by the distance from the glyph's middle height times 0.12, so upper points move
    // right. The top segment, 9 units above the middle, shifts 1.08 right.
    x0 -= (y0 - gy - gh / 2) * lean;
    x1 -= (y1 - gy - gh / 2) * lean;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    if (on) {
      cairo_set_line_width(cr, t + 2.2);
      setColor(cr, withAlpha(kGreen, 0.16));
      cairo_move_to(cr, x0, y0);
      cairo_line_to(cr, x1, y1);
      cairo_stroke(cr);
    }
    cairo_set_line_width(cr, t);
    // Unlit segments are still drawn at 7 % alpha, as faint ghosts on the display.
    setColor(cr, on ? mix(kGreen, kWhite, 0.15) : withAlpha(kGreen, 0.07));
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
  };
  for (int i = 0; i < 7; ++i) segment(i, (seg[digit] >> i) & 1);
}

void drawPatternSelector(cairo_t* cr, int frame) {
  const double w = 94, h = 70;
  const int cw = 23, rh = 23;
  // Frames 0 to 31 mark a pattern and show its page, frame / 8. Frames from 32 up show page frame
  // - 32 with no pattern marked. For example, frame 13 shows page B with pattern 14 marked, and
  // frame 33 shows page B with nothing marked.
  const bool marked = frame < 32;
  const int page = marked ? frame / 8 : frame - 32;
  const int pattern = marked ? frame : -1;
  cairo_rectangle(cr, 0, 0, w, h);
  setColor(cr, rgb255(14, 15, 17));
  cairo_fill(cr);
  for (int k = 0; k < 4; ++k) {
    const bool sel = k == page;
    // Four page keys, each 23.5 units apart, lettered A to D.
    const double x = k * 23.5;
    keyCap(cr, x + 1.5, 1.5, 20.5, rh - 3, 2, false,
           sel ? mix(rgb255(84, 88, 95), kCyan, 0.3) : rgb255(70, 74, 80),
           sel ? mix(rgb255(50, 53, 58), kCyan, 0.15) : rgb255(44, 47, 51));
    TextStyle st;
    st.size = 9;
    st.family = kSans;
    st.tracking = 0;
    st.color = sel ? mix(kCyan, kWhite, 0.5) : kInkDim;
    const std::string letter(1, char('A' + k));
    if (sel)
      glowText(cr, letter, x + 1.5, 1.5, 20.5, rh - 4, st);
    else
      textBox(cr, letter, x + 1.5, 1.5, 20.5, rh - 4, st);
  }
  (void)cw;
  for (int row = 0; row < 2; ++row) {
    for (int k = 0; k < 4; ++k) {
      // Frame 13 gives page 1, and the cell at row 1, k = 1 is number 8 + 4 + 1 = 13, so it is
      // marked and printed as 14.
      const int number = 8 * page + 4 * row + k;  // index 0..31
      const double x = k * 23.5 + 1.5, y = rh * (row + 1) + 1.5;
      const bool sel = number == pattern;
      roundRect(cr, x, y, 20.5, rh - 3, 2);
      setColor(cr, sel ? kCyan : rgb255(30, 32, 35));
      cairo_fill(cr);
      if (sel) {
        roundRect(cr, x - 1, y - 1, 22.5, rh - 1, 3);
        setColor(cr, withAlpha(kCyan, 0.3));
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
      } else {
        roundRect(cr, x + 0.5, y + 0.5, 19.5, rh - 4, 2);
        setColor(cr, withAlpha(kWhite, 0.07));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
      }
      TextStyle st;
      st.size = 9;
      st.family = kSans;
      st.tracking = 0;
      st.color = sel ? rgb255(6, 20, 28) : kInk;
      textBox(cr, std::to_string(number + 1), x, y, 20.5, rh - 4, st);
    }
  }
}

void drawFader(cairo_t* cr, const std::string& name, int frame) {
  const double w = 32;
  // The 32 frames map to v from 0 to 1 in steps of 1/31.
  const double v = frame / 31.0;
  // Fine-tune faders are cyan, fine-time faders amber, and everything else, the pan faders, green.
  const Rgba lamp = name.rfind("finetune", 0) == 0 ? kCyan
                    : name.rfind("finetime", 0) == 0 ? kAmber
                                                     : kGreen;
  // Groove with a centre mark: all three are centred values.
  roundRect(cr, 2, 4, w - 4, 2.4, 1.2);
  setColor(cr, rgb255(8, 9, 10));
  cairo_fill(cr);
  setColor(cr, withAlpha(kWhite, 0.25));
  cairo_rectangle(cr, w / 2 - 0.5, 1.5, 1, 1.6);
  cairo_rectangle(cr, w / 2 - 0.5, 7.4, 1, 1.4);
  cairo_fill(cr);
  // The handle is 10 wide, so its left edge travels over 22 units. Frame 0 puts its centre at 5,
  // frame 31 at 27.
  const double hx = (w - 10) * v;  // handle left edge, as the fader places it
  const double centre = hx + 5;
  const double a = std::min(centre, w / 2), b = std::max(centre, w / 2);
  // The coloured fill runs from the middle (16) to the handle centre. No frame lands exactly on
  // 16: frames 15 and 16 sit 0.35 away, just above the 0.2 threshold, so they still show a sliver.
  if (b - a > 0.2) {
    cairo_rectangle(cr, a, 4.2, b - a, 2);
    setColor(cr, withAlpha(lamp, 0.85));
    cairo_fill(cr);
  }
  keyCap(cr, hx + 1, 0.5, 8, 9.5, 1.5, false, rgb255(150, 155, 162), rgb255(80, 84, 90));
  cairo_rectangle(cr, centre - 0.6, 2, 1.2, 6);
  setColor(cr, mix(lamp, kWhite, 0.2));
  cairo_fill(cr);
}

void drawStepper(cairo_t* cr, int position) {
  // Four cells of 18.5 across 74 units. Only the cell at position lights, so any other value
  // lights none.
  const double cell = 74.0 / 4;
  for (int i = 0; i < 4; ++i) {
    ledBar(cr, i * cell + 2.5, 3.5, cell - 5, 3, kCyan, i == position ? 1.0 : 0.0);
  }
}

void drawDistoLabel(cairo_t* cr, int position) {
  // Captions of the two distortion knobs per type; position 5 is never shown.
  static const char* captions[7][2] = {
      {"DRIVE", "MIX"},  {"DRIVE", "TONE"}, {"DRIVE", "-"},       {"GAIN", "CLIP"},
      {"CRUSH", "MIX"},  {"DRIVE", "DRY"},  {"DRIVE", "LOW CUT"},
  };
  TextStyle st;
  st.size = 8;
  st.color = kInk;
  // Captions are picked by frame, the knob type. A "-" second caption draws a short dash instead
  // of text.
  textBox(cr, captions[position][0], 12, 0, 50, 14, st);
  if (std::strcmp(captions[position][1], "-") == 0) {
    setColor(cr, withAlpha(kInkDim, 0.6));
    cairo_rectangle(cr, 94, 6.5, 10, 1);
    cairo_fill(cr);
  } else {
    textBox(cr, captions[position][1], 74, 0, 50, 14, st);
  }
}

void drawHalo(cairo_t* cr) {
  // A lit bar under a knob's caption, marking an active automation lane.
  for (int i = 5; i >= 1; --i) {
    roundRect(cr, 13 - i, 23 - i * 0.7, 24 + 2 * i, 2.6 + i * 1.4, 1.3 + i);
    setColor(cr, withAlpha(kCyan, 0.07));
    cairo_fill(cr);
  }
  roundRect(cr, 13, 23, 24, 2.6, 1.3);
  setColor(cr, mix(kCyan, kWhite, 0.25));
  cairo_fill(cr);
}

void drawWhiteKey(cairo_t* cr, int state) {  // 0 normal (upper half), 1 pressed
  const double w = 20, h = 160;
  const bool pressed = state == 1;
  cairo_rectangle(cr, 0, 0, w, h);
  setColor(cr, rgb255(18, 19, 21));
  cairo_fill(cr);
  // The body starts 4 units above the frame, so its top corners are clipped away and only the
  // bottom corners show rounded.
  roundRect(cr, 0.5, -4, w - 1, h + 4 - 0.5, 2.5);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
  if (pressed) {
    cairo_pattern_add_color_stop_rgb(p, 0, 0.78, 0.80, 0.82);
    cairo_pattern_add_color_stop_rgb(p, 0.85, 0.70, 0.86, 0.93);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.45, 0.78, 0.92);
  } else {
    cairo_pattern_add_color_stop_rgb(p, 0, 0.86, 0.87, 0.86);
    cairo_pattern_add_color_stop_rgb(p, 0.9, 0.96, 0.96, 0.95);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.84, 0.84, 0.83);
  }
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
  cairo_fill(cr);
  // An unpressed key gets a darker 7-unit lip at the bottom. A pressed key shows none, so it looks
  // pushed down.
  if (!pressed) {
    cairo_rectangle(cr, 0.5, h - 7, w - 1, 6.5);
    setColor(cr, withAlpha(kBlack, 0.12));
    cairo_fill(cr);
  }
  // A shadow fades over the top 6 units, where the key passes under the panel edge.
  cairo_rectangle(cr, 0, 0, w, 6);
  cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, 0, 6);
  cairo_pattern_add_color_stop_rgba(shade, 0, 0, 0, 0, 0.45);
  cairo_pattern_add_color_stop_rgba(shade, 1, 0, 0, 0, 0);
  cairo_set_source(cr, shade);
  cairo_pattern_destroy(shade);
  cairo_fill(cr);
}

void drawBlackKey(cairo_t* cr, int state) {  // 0 pressed (upper half), 1 normal
  const double w = 12, h = 100;
  // Here frame 0 is pressed, the opposite of the white key's order.
  const bool pressed = state == 0;
  roundRect(cr, 0, -3, w, h + 3, 2);
  setColor(cr, rgb255(6, 6, 7));
  cairo_fill(cr);
  // The pressed key's face stops 2.5 above the bottom instead of 6, so less of the dark front edge
  // shows.
  roundRect(cr, 1.2, -3, w - 2.4, h + 3 - (pressed ? 2.5 : 6), 1.5);
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
  if (pressed) {
    cairo_pattern_add_color_stop_rgb(p, 0, 0.02, 0.25, 0.34);
    cairo_pattern_add_color_stop_rgb(p, 0.5, 0.0, 0.45, 0.62);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.02, 0.22, 0.30);
  } else {
    cairo_pattern_add_color_stop_rgb(p, 0, 0.13, 0.13, 0.14);
    cairo_pattern_add_color_stop_rgb(p, 0.5, 0.27, 0.28, 0.30);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.10, 0.10, 0.11);
  }
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
  cairo_fill(cr);
}

// Round buttons of the overlays and the sequencer-parameter page.
void drawRoundButton(cairo_t* cr, double size, bool lit, Rgba lamp,
                     const std::function<void(Rgba)>& icon) {
  // The shadow disc sits 0.8 lower than the face. The icon callback runs last with the ink colour,
  // so it is drawn on top.
  const double c = size / 2, r = size / 2 - 1.5;
  cairo_arc(cr, c, c + 0.8, r, 0, 2 * kPi);
  setColor(cr, withAlpha(kBlack, 0.5));
  cairo_fill(cr);
  cairo_arc(cr, c, c, r, 0, 2 * kPi);
  verticalGradient(cr, c - r, c + r, lit ? mix(rgb255(84, 88, 95), lamp, 0.45) : rgb255(84, 88, 95),
                   lit ? mix(rgb255(44, 47, 51), lamp, 0.3) : rgb255(44, 47, 51));
  cairo_fill(cr);
  cairo_arc(cr, c, c, r - 0.5, 0, 2 * kPi);
  setColor(cr, lit ? withAlpha(mix(lamp, kWhite, 0.3), 0.9) : withAlpha(kWhite, 0.18));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  icon(lit ? rgb255(250, 252, 255) : kInk);
}

// ---------------------------------------------------------------------------
// Page backgrounds and the main window

void lowerPanelBase(cairo_t* cr, double y0, double h, uint32_t seed) {
  // Fixed 660-unit width. The seed gives each page its own brushing that is still the same on
  // every run.
  cairo_rectangle(cr, 0, y0, 660, h);
  verticalGradient(cr, y0, y0 + h, rgb255(36, 38, 42), rgb255(26, 28, 31));
  cairo_fill(cr);
  brushed(cr, 0, y0, 660, h, seed, 0.05);
}

void drawKeyboardPage(cairo_t* cr) {
  lowerPanelBase(cr, 0, 204, 7);
  cairo_rectangle(cr, 0, 0, 660, 1.5);
  setColor(cr, withAlpha(kBlack, 0.6));
  cairo_fill(cr);
  TextStyle head;
  head.size = 9;
  head.color = kCyan;
  head.align = Align::Left;
  head.tracking = 1.2;
  textBox(cr, "MIDI IN KEYBOARD", 14, 8, 200, 20, head);
  TextStyle note = head;
  note.color = kInkDim;
  note.size = 7.5;
  note.tracking = 0.5;
  note.align = Align::Right;
  textBox(cr, "CLICK OR DRAG TO PLAY  -  LOWER ON THE KEY PLAYS LOUDER", 300, 8, 346, 20, note);
  // The key window runs to y = 209, past the 204-unit frame, so its bottom edge and lip are cut
  // off by the frame clip.
  recess(cr, 7, 33, 646, 176, 3, rgb255(10, 10, 11));
}

void drawSeqParamScreen(cairo_t* cr) {
  lowerPanelBase(cr, 0, 204, 11);
  cairo_rectangle(cr, 0, 0, 660, 1.5);
  setColor(cr, withAlpha(kBlack, 0.6));
  cairo_fill(cr);
  recess(cr, 10, 10, 640, 192, 4, rgb255(20, 21, 23));
  // Tick marks for the 32 lane steps, every fourth one longer.
  for (int i = 0; i <= 32; ++i) {
    // 33 tick marks from x = 14 to 644, 32 lanes of 630 / 32 = 19.6875 units. The edges and every
    // fourth tick are longer and brighter.
    const double x = 14 + i * 19.6875;
    setColor(cr, withAlpha(kWhite, i % 4 == 0 ? 0.22 : 0.1));
    cairo_rectangle(cr, x - 0.5, 11.5, 1, i % 4 == 0 ? 2.5 : 1.5);
    cairo_fill(cr);
  }
}

void drawSectionHeader(cairo_t* cr, const std::string& s, double x, double y, double w) {
  TextStyle st;
  st.size = 8.5;
  st.color = kCyan;
  st.tracking = 1.4;
  // Measured with the same font textBox selects next, so the rules line up with the drawn text.
  selectFont(cr, st.family, st.size, st.bold);
  const double tw = textWidth(cr, s, st.tracking);
  textBox(cr, s, x, y, w, 11, st);
  // Rules either side of the heading.
  setColor(cr, withAlpha(kCyan, 0.35));
  const double mid = y + 5.5;
  const double l = x + (w - tw) / 2 - 5, r = x + (w + tw) / 2 + 5;
  // Each rule runs from 4 units inside the box to 5 units short of the text, and is skipped when
  // that gap is 16 units or less. For x = 2, w = 76 and text 40 wide, l = 15, so l - x = 13 and
  // the left rule is dropped.
  if (l - x > 16) cairo_rectangle(cr, x + 4, mid - 0.5, l - x - 4, 1);
  if (x + w - r > 16) cairo_rectangle(cr, r, mid - 0.5, x + w - r - 4, 1);
  cairo_fill(cr);
}

// The printed labels of the main window, on a transparent ground. They are both
// part of the background and, alone, the module's label image.
void drawLabels(cairo_t* cr) {
  TextStyle st;
  st.size = 7.5;
  // The caption box reaches 10 units past each side of the control's span and is 11 tall, so a
  // word wider than its control still centres on it.
  auto under = [&](const char* s, double x0, double x1, double y) {
    textBox(cr, s, x0 - 10, y, x1 - x0 + 20, 11, st);
  };
  // Top panel.
  under("VOLUME", 6, 50, 44);
  drawSectionHeader(cr, "PATTERN", 2, 59, 76);
  // st is shared and its alignment is switched back and forth, so each later call relies on the
  // last assignment before it.
  st.align = Align::Left;
  textBox(cr, "SYNC", 8, 145, 38, 12, st);
  st.align = Align::Center;
  drawSectionHeader(cr, "DISTORTION", 128, 59, 144);
  drawSectionHeader(cr, "DELAY", 300, 59, 258);
  st.align = Align::Left;
  textBox(cr, "ON", 341, 79, 40, 11, st);
  textBox(cr, "PING-PONG", 411, 79, 70, 11, st);
  textBox(cr, "SYNC", 509, 79, 44, 11, st);
  textBox(cr, "FX RACK", 606, 60, 50, 11, st);
  st.align = Align::Center;
  under("VOLUME", 314, 364, 147);
  under("TIME", 376, 426, 147);
  under("FEEDBACK", 438, 488, 147);
  under("FILTER", 502, 552, 147);
  under("BPM", 558, 608, 38);
  // Synth row.
  const std::pair<const char*, double> synth[] = {
      {"TUNE", 42},   {"CUTOFF", 102}, {"RESONANCE", 162}, {"ENV MOD", 222}, {"DECAY", 282},
      {"ACCENT", 342}, {"GATE", 402},  {"GROOVE", 464},    {"SUB OSC", 524}};
  // Each synth knob spans 50 units from its x, and its caption goes 220 units down.
  for (auto [s, x] : synth) under(s, x, x + 50, 220);
  under("WAVEFORM", 586, 650, 220);
  under("SEQ", 8, 34, 220);
  // Brand.
  TextStyle brand;
  brand.family = kSans;
  brand.size = 26;
  brand.tracking = -0.5;
  brand.color = rgb255(232, 235, 238);
  textBox(cr, "Tvk3", 560, 96, 98, 26, brand);
  brand.family = kCondensed;
  brand.size = 6;
  brand.tracking = 0.35;
  brand.color = kCyan;
  textBox(cr, "BASSLINE SYNTHESIZER", 560, 124, 98, 10, brand);
  brand.color = kInkDim;
  textBox(cr, "SORVELL", 560, 136, 98, 10, brand);

  // Step grid rows.
  st.align = Align::Right;
  const std::tuple<const char*, double, double> rows[] = {
      {"ACCENT", 244, 18}, {"SLIDE", 266, 18}, {"NOTE", 292, 16}, {"OCTAVE", 314, 18},
      {"STEP", 336, 36},   {"TUNE", 372, 10},  {"TIME", 382, 10}, {"PAN", 392, 10}};
  // Rows under 12 units tall get the smaller 6.8 size.
  for (auto [s, y, h] : rows) {
    st.size = h < 12 ? 6.8 : 7.5;
    textBox(cr, s, 4, y, 52, h, st);
  }
  st.align = Align::Center;
  st.size = 6.8;
  textBox(cr, "RND", 584, 237.5, 28, 7, st);
  textBox(cr, "CLR", 624, 237.5, 28, 7, st);
  // Pattern tools.
  st.size = 7;
  under("EDIT", 94, 116, 428.5);
  under("STEPS", 130, 162, 428.5);
  under("SPEED", 168, 200, 428.5);
  under("COPY", 212, 232, 428.5);
  under("PASTE", 252, 272, 428.5);
  under("IMPORT", 318, 338, 428.5);
  under("EXPORT", 362, 382, 428.5);
  under("SHIFT", 430, 474, 428.5);
  under("TRANSPOSE", 510, 552, 428.5);
  under("RANDOM", 586, 606, 428.5);
  under("CLEAR", 628, 648, 428.5);
}

void drawMainBackground(cairo_t* cr) {
  // Top panel: brushed dark metal.
  cairo_rectangle(cr, 0, 0, 660, 236);
  verticalGradient(cr, 0, 236, rgb255(58, 61, 66), rgb255(42, 44, 48));
  cairo_fill(cr);
  brushed(cr, 0, 0, 660, 236, 3, 0.07);
  // Header strip.
  cairo_rectangle(cr, 0, 0, 660, 56);
  setColor(cr, withAlpha(kBlack, 0.16));
  cairo_fill(cr);
  cairo_rectangle(cr, 0, 55.5, 660, 1);
  setColor(cr, withAlpha(kBlack, 0.5));
  cairo_fill(cr);
  cairo_rectangle(cr, 0, 56.5, 660, 1);
  setColor(cr, withAlpha(kWhite, 0.07));
  cairo_fill(cr);
  // Pattern name window with the browse arrows.
  recess(cr, 58, 5, 208, 36, 4, rgb255(12, 13, 15));
  // Transport well.
  recess(cr, 274, 3, 160, 38, 4, rgb255(20, 21, 23));
  // Sync switch bezel and tempo display.
  recess(cr, 460, 0.5, 92, 53, 4, rgb255(13, 14, 16));
  recess(cr, 555, 5, 56, 32, 3, rgb255(8, 12, 10));
  // Section plates.
  const Rgba plateTop = rgb255(64, 67, 72), plateBottom = rgb255(48, 50, 54);
  plate(cr, 2, 58, 102, 104, 4, plateTop, plateBottom);
  plate(cr, 128, 58, 144, 104, 4, plateTop, plateBottom);
  plate(cr, 300, 58, 258, 104, 4, plateTop, plateBottom);
  plate(cr, 562, 58, 96, 104, 4, plateTop, plateBottom);
  plate(cr, 2, 164, 656, 70, 4, plateTop, plateBottom);
  // Selector well and the light menu plates (the menus print dark text).
  recess(cr, 4, 71, 98, 73, 3, rgb255(14, 15, 17));
  const Rgba menuTop = rgb255(214, 218, 222), menuBottom = rgb255(184, 188, 193);
  // Two light drop-down plates, each with a darker down-pointing triangle near its right end.
  for (auto [x, y, w, h] : {std::tuple{160.0, 78.0, 80.0, 15.0}, std::tuple{46.0, 144.0, 55.0, 15.0}}) {
    roundRect(cr, x, y, w, h, 2);
    verticalGradient(cr, y, y + h, menuTop, menuBottom);
    cairo_fill(cr);
    roundRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 2);
    setColor(cr, withAlpha(kBlack, 0.55));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    setColor(cr, rgb255(60, 62, 66));
    iconTriangle(cr, x + w - 7, y + h / 2 + 0.5, 5, 2);
  }
  // Scope screen with a faint grid.
  recess(cr, 584, 166, 68, 52, 3, rgb255(6, 14, 11));
  setColor(cr, withAlpha(kGreen, 0.08));
  // Grid lines every 16 units, all filled together. A brighter line at y = 192 marks the trace's
  // zero, which drawAssembled also centres on.
  for (int i = 1; i < 4; ++i) cairo_rectangle(cr, 586 + i * 16 - 0.5, 168, 1, 48);
  for (int i = 1; i < 3; ++i) cairo_rectangle(cr, 586, 168 + i * 16 - 0.5, 64, 1);
  cairo_fill(cr);
  setColor(cr, withAlpha(kGreen, 0.16));
  cairo_rectangle(cr, 586, 191.5, 64, 1);
  cairo_fill(cr);

  // Lower panel: the step grid.
  lowerPanelBase(cr, 236, 204, 5);
  cairo_rectangle(cr, 0, 236, 660, 1.5);
  setColor(cr, withAlpha(kBlack, 0.7));
  cairo_fill(cr);
  // Beat groups of four columns.
  for (int k = 0; k < 4; ++k) {
    // Four groups of four 32-unit columns from x = 62, alternately lightened and darkened.
    roundRect(cr, 62 + 128 * k + 1, 240, 126, 164, 3);
    setColor(cr, k % 2 == 0 ? withAlpha(kWhite, 0.035) : withAlpha(kBlack, 0.06));
    cairo_fill(cr);
  }
  // Note and octave window (white text is printed over it).
  recess(cr, 62, 288, 512, 46, 3, rgb255(11, 12, 13));
  // Faint dividers between the beat groups inside the note window.
  for (int k = 1; k < 4; ++k) {
    cairo_rectangle(cr, 62 + 128 * k - 0.5, 290, 1, 42);
    setColor(cr, withAlpha(kWhite, 0.07));
    cairo_fill(cr);
  }
  // Fader lanes.
  recess(cr, 60, 371, 516, 33, 2, rgb255(16, 17, 19));
  // Row buttons column.
  plate(cr, 582, 240, 72, 164, 4, rgb255(46, 48, 52), rgb255(36, 38, 41));
  // Bottom tool bar.
  cairo_rectangle(cr, 0, 404, 660, 36);
  verticalGradient(cr, 404, 440, rgb255(30, 32, 35), rgb255(22, 23, 26));
  cairo_fill(cr);
  cairo_rectangle(cr, 0, 404, 660, 1);
  setColor(cr, withAlpha(kWhite, 0.06));
  cairo_fill(cr);
  // Spin boxes: box and arrows (the boxes themselves draw only their number).
  for (double x : {130.0, 168.0}) {
    recess(cr, x, 409, 32, 16, 3, rgb255(10, 11, 12));
    setColor(cr, rgb255(110, 114, 118));
    const double L = x, T = 409, W = 32, H = 16;
    cairo_move_to(cr, L + W - 15, T + H / 2 - 1.5);
    cairo_line_to(cr, L + W - 9, T + 3.5);
    cairo_line_to(cr, L + W - 3, T + H / 2 - 1.5);
    cairo_close_path(cr);
    cairo_move_to(cr, L + W - 15, T + H / 2 + 1.5);
    cairo_line_to(cr, L + W - 9, T + H - 3.5);
    cairo_line_to(cr, L + W - 3, T + H / 2 + 1.5);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  // drawLabels runs under the same scale, so the labels here match labels.png pixel for pixel at
  // each resolution.
  drawLabels(cr);
}

// ---------------------------------------------------------------------------
// Dispatch: draws frame `frame` of a bitmap into (0, 0, frameWidth, frameHeight).

int columnOf(const std::string& name, const char* prefix) {
  // Parses the number after the prefix and subtracts one: "step7" with "step" gives 6. std::stoi
  // stops at the first non-digit.
  return std::stoi(name.substr(std::strlen(prefix))) - 1;
}

void drawFrame(cairo_t* cr, const SkinBitmap& b, int frame) {
  const std::string& n = b.name;
  // Tests run in order and the first match wins. "steps" must come before "step", and the specific
  // push_ and clear names before the generic push_, randomize and clear branch. Pan faders need a
  // name of at most five characters ("pan1" to "pan16").
  auto starts = [&](const char* p) { return n.rfind(p, 0) == 0; };
  const double w = b.frameWidth, h = b.frameHeight;
  if (n == "background") {
    drawMainBackground(cr);
  } else if (starts("knob_")) {
    // Frames spread evenly over 0 to 1. With 101 frames, frame 50 gives 0.5.
    drawKnob(cr, w, frame / double(b.frames - 1));
  } else if (starts("ctrl_")) {
    drawTransport(cr, n, w, h, frame);
  } else if (n == "switch_host") {
    drawSyncSwitch(cr, frame);
  } else if (starts("led")) {
    drawLedDigit(cr, w, h, frame, 16);
  } else if (n == "burger_menu") {
    drawBurger(cr, frame);
  } else if (n == "select_on" || n == "select_off") {
    // Frame 1 lights the LED; any other frame leaves it dark. select_on is green and select_off
    // amber.
    led(cr, w / 2, h / 2, 3.2, n == "select_on" ? kGreen : kAmber, frame == 1 ? 1.0 : 0.0);
  } else if (starts("push_distortion") || starts("push_delay") || starts("push_pingpong")) {
    drawLedKey(cr, w, h, frame, kCyan);
  } else if (starts("accent")) {
    drawLedKey(cr, w, h, frame, kRed);
  } else if (starts("slide")) {
    drawLedKey(cr, w, h, frame, kCyan);
  } else if (n == "stepper") {
    drawStepper(cr, frame);
  } else if (starts("steps")) {
    drawPageButton(cr, columnOf(n, "steps") + 1, w, h, frame);
  } else if (starts("step")) {
    drawStepButton(cr, columnOf(n, "step"), frame);
  } else if (starts("finetune") || starts("finetime") || (starts("pan") && n.size() <= 5)) {
    drawFader(cr, n, frame);
  } else if (n == "switch_destroyer") {
    drawSeqSwitch(cr, frame);
  } else if (n == "fxedit") {
    drawCaptionKey(cr, "FX", w, h, frame, kCyan);
  } else if (n == "total_recall") {
    drawCaptionKey(cr, "RCL", w, h, frame, kAmber);
  } else if (n == "disto_label") {
    drawDistoLabel(cr, frame);
  } else if (n == "seqparam_screen") {
    drawSeqParamScreen(cr);
  } else if (n == "halo_knob") {
    drawHalo(cr);
  } else if (n == "select_pavnum") {
    drawPatternSelector(cr, frame);
  } else if (n == "background_keyboard") {
    drawKeyboardPage(cr);
  } else if (n == "whitekey") {
    drawWhiteKey(cr, frame);
  } else if (n == "blackkey") {
    drawBlackKey(cr, frame);
  } else if (starts("clearseq")) {
    // The lambdas capture by reference and run inside drawRoundButton, before w, h or cr go out of
    // scope.
    drawRoundButton(cr, w, n == "clearseq_pressed", kCyan, [&](Rgba ink) {
      setColor(cr, ink);
      iconCross(cr, w / 2, h / 2, 6, 1.6);
    });
  } else if (starts("recall")) {
    drawRoundButton(cr, w, n == "recall_on", kAmber, [&](Rgba ink) {
      setColor(cr, ink);
      iconRecall(cr, w / 2, h / 2 + 0.3, 4.2, 1.4);
    });
  } else if (starts("quit")) {
    drawRoundButton(cr, w, n == "quit_pressed", kCyan, [&](Rgba ink) {
      setColor(cr, ink);
      iconCross(cr, w / 2, h / 2, 8, 2);
    });
  } else if (starts("help")) {
    drawRoundButton(cr, w, n == "help_pressed", kCyan, [&](Rgba ink) {
      TextStyle st;
      st.size = 14;
      st.family = kSans;
      st.tracking = 0;
      st.color = ink;
      textBox(cr, "?", 0, 0.5, w, h, st);
    });
  } else if (n == "checkbox") {
    cairo_arc(cr, w / 2, h / 2, w / 2 - 2, 0, 2 * kPi);
    setColor(cr, withAlpha(kCyan, 0.2));
    cairo_fill(cr);
    cairo_arc(cr, w / 2, h / 2, w / 2 - 2.5, 0, 2 * kPi);
    setColor(cr, kCyan);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 3);
    setColor(cr, rgb255(235, 248, 255));
    // The tick mark uses fixed coordinates, not w and h.
    cairo_move_to(cr, 9.5, 16.5);
    cairo_line_to(cr, 14, 21);
    cairo_line_to(cr, 23, 11);
    cairo_stroke(cr);
  } else if (starts("toggle_blue")) {
    const bool pressed = n == "toggle_blue_pressed";
    drawRoundButton(cr, w, pressed, kCyan, [&](Rgba) {
      // The LED sits faintly lit at 0.25 when not pressed.
      led(cr, w / 2, h / 2, 3.4, kCyan, pressed ? 1.0 : 0.25);
    });
  } else if (starts("randomize") || starts("clear") || starts("push_")) {
    drawIconKey(cr, n, w, h, frame);
  } else {
    // Every name in the manifest needs a branch above. An unknown name stops the whole run with
    // status 1.
    std::fprintf(stderr, "tvk3_skingen: no drawing for %s\n", n.c_str());
    std::exit(1);
  }
}

cairo_surface_t* newSurface(int w, int h) {
  // ARGB32 with premultiplied alpha. A new image surface starts fully transparent, so anything
  // left undrawn stays clear in the PNG.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "tvk3_skingen: cannot make a %d x %d picture\n", w, h);
    std::exit(1);
  }
  return s;
}

// Grey antialiasing with hint metrics off keeps glyph advances unrounded, so at 1.5x and 2x text
// lands at the same scaled positions as at 1x. The caller owns and destroys the context.
cairo_t* newContext(cairo_surface_t* s, double scale) {
  cairo_t* cr = cairo_create(s);
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, fo);
  cairo_font_options_destroy(fo);
  // All drawing code works in 1x units. This single scale yields the 1.5x and 2x pictures.
  cairo_scale(cr, scale, scale);
  return cr;
}

// The whole file of one bitmap at resolution index r.
cairo_surface_t* renderBitmap(const SkinBitmap& b, int r) {
  using tvk3::skin::scaledPixels;
  cairo_surface_t* s = newSurface(scaledPixels(b.width(), r), scaledPixels(b.height(), r));
  cairo_t* cr = newContext(s, tvk3::skin::kResolutions[r].scale());
  // Each frame is translated to its strip offset and clipped to its own cell, so drawing code
  // works at the origin and cannot spill into neighbours. save/restore undoes the translation, the
  // clip and any line cap or source set while drawing.
  for (int f = 0; f < b.frames; ++f) {
    cairo_save(cr);
    const double dx = b.strip == tvk3::skin::Strip::Horizontal ? f * b.frameWidth : 0;
    const double dy = b.strip == tvk3::skin::Strip::Vertical ? f * b.frameHeight : 0;
    cairo_translate(cr, dx, dy);
    cairo_rectangle(cr, 0, 0, b.frameWidth, b.frameHeight);
    cairo_clip(cr);
    drawFrame(cr, b, f);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  // Finishes pending drawing before the pixels are read or encoded.
  cairo_surface_flush(s);
  return s;
}

bool writePng(cairo_surface_t* s, const std::string& path) {
  if (cairo_surface_write_to_png(s, path.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "tvk3_skingen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Write callback for cairo's PNG stream. closure is the output vector, and each chunk is appended
// in order. It always reports success, so encoding only fails on cairo's own errors.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<unsigned char>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// A picture of the skin; a vertical strip with its rows grouped by frames, so
// that a window decodes only about the frame it shows. A group holds at
// least 64 KB of pixels (twice the compressor's reach), so that grouping costs
// little file size.
bool writeSkinPicture(cairo_surface_t* s, const SkinBitmap& b, const std::string& path) {
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  // Row grouping applies only to vertical strips with more than two frames whose height divides
  // evenly into frames. Everything else, and any failure to encode or group, falls back to a plain
  // PNG.
  if (b.strip == tvk3::skin::Strip::Vertical && b.frames > 2 && h % b.frames == 0) {
    const int frameRows = h / b.frames;
    // Whole frames per group, rounded up to reach 65536 bytes of 4-byte pixels. For a 32 × 36
    // frame at 1x, each frame is 4608 bytes, and 14 frames give 64512, so 15 frames are grouped.
    const int framesPerGroup = (65536 + frameRows * w * 4 - 1) / (frameRows * w * 4);
    std::vector<unsigned char> png, grouped;
    if (cairo_surface_write_to_png_stream(s, appendBytes, &png) == CAIRO_STATUS_SUCCESS &&
        tvk3::skin::groupRows(png, static_cast<uint32_t>(frameRows * framesPerGroup), grouped)) {
      std::FILE* f = std::fopen(path.c_str(), "wb");
      const bool ok = f && std::fwrite(grouped.data(), 1, grouped.size(), f) == grouped.size();
      // A failed close also counts as a failed write.
      if (f && std::fclose(f) != 0) return false;
      if (!ok) std::fprintf(stderr, "tvk3_skingen: cannot write %s\n", path.c_str());
      return ok;
    }
  }
  return writePng(s, path);
}

bool writeSkin(const std::string& dir) {
  std::error_code ec;
  // Errors go into ec and are not examined here. A directory that cannot be made shows up as a
  // failed write below.
  std::filesystem::create_directories(dir, ec);
  // Manifest order, each resolution in turn. Each surface is destroyed before the next is made,
  // and the first failed write ends the loop.
  for (const SkinBitmap& b : tvk3::skin::skinManifest()) {
    for (int r = 0; r < tvk3::skin::resolutionCount(b); ++r) {
      cairo_surface_t* s = renderBitmap(b, r);
      const bool ok =
          writeSkinPicture(s, b, (std::filesystem::path(dir) / tvk3::skin::skinFileName(b, r)).string());
      cairo_surface_destroy(s);
      if (!ok) return false;
    }
  }
  return true;
}

bool writeLabels(const std::string& dir) {
  // Names line up with the resolution index: index 1 is 1.5x and index 2 is 2x.
  static const char* files[3] = {"labels.png", "labels_1.5x.png", "labels_2x.png"};
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  for (int r = 0; r < 3; ++r) {
    using tvk3::skin::scaledPixels;
    cairo_surface_t* s =
        newSurface(scaledPixels(tvk3::skin::kLabelsWidth, r), scaledPixels(tvk3::skin::kLabelsHeight, r));
    cairo_t* cr = newContext(s, tvk3::skin::kResolutions[r].scale());
    drawLabels(cr);
    cairo_destroy(cr);
    const bool ok = writePng(s, (std::filesystem::path(dir) / files[r]).string());
    cairo_surface_destroy(s);
    if (!ok) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Contact sheet

struct Sheet {
  // The map owns these 1x surfaces and the destructor frees them. A Sheet is therefore only passed
  // by reference.
  std::map<std::string, cairo_surface_t*> pictures;  // 1x files
  ~Sheet() {
    for (auto& [name, s] : pictures) cairo_surface_destroy(s);
  }
  // Renders a bitmap at 1x on first request and reuses it afterwards. The name must exist in the
  // manifest, because the result of findSkinBitmap is dereferenced unchecked.
  cairo_surface_t* get(const std::string& name) {
    auto it = pictures.find(name);
    if (it != pictures.end()) return it->second;
    const SkinBitmap* b = tvk3::skin::findSkinBitmap(name);
    cairo_surface_t* s = renderBitmap(*b, 0);
    pictures[name] = s;
    return s;
  }
};

// Draws one frame of a strip at (x, y), as the controls cut it.
void placeFrame(cairo_t* cr, Sheet& sheet, const std::string& name, double x, double y, int frame) {
  const SkinBitmap* b = tvk3::skin::findSkinBitmap(name);
  cairo_surface_t* s = sheet.get(name);
  // The whole strip is painted shifted so the wanted frame lands at (x, y), then clipped to one
  // frame. For a horizontal strip of 32-wide frames, frame 2 puts the strip at x - 64.
  const double fx = b->strip == tvk3::skin::Strip::Horizontal ? frame * b->frameWidth : 0;
  const double fy = b->strip == tvk3::skin::Strip::Vertical ? frame * b->frameHeight : 0;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, b->frameWidth, b->frameHeight);
  cairo_clip(cr);
  cairo_set_source_surface(cr, s, x - fx, y - fy);
  cairo_paint(cr);
  cairo_restore(cr);
}

// The main window put together from the skin, with a few controls switched on,
// so the whole look can be judged as a player would see it.
void drawAssembled(cairo_t* cr, Sheet& sheet, double ox, double oy) {
  cairo_save(cr);
  cairo_translate(cr, ox, oy);
  placeFrame(cr, sheet, "background", 0, 0, 0);
  auto knob = [&](const char* n, double x, double y, double v) {
    // Knob positions from 0 to 1 become frames 0 to 100 by rounding.
    placeFrame(cr, sheet, n, x, y, int(std::lround(v * 100)));
  };
  knob("knob_volume", 6, 0, 0.8);
  knob("knob_drive", 146, 96, 0.6);
  knob("knob_dry", 208, 96, 0.3);
  knob("knob_delay_volume", 314, 96, 0.4);
  knob("knob_delay_time", 376, 96, 0.5);
  knob("knob_delay_feedback", 438, 96, 0.3);
  knob("knob_delay_filter", 502, 96, 0.7);
  const std::pair<const char*, double> synth[] = {
      {"knob_tune", 0.5}, {"knob_cutoff", 0.25}, {"knob_res", 0.9}, {"knob_menv", 0.55},
      {"knob_decay", 0.4}, {"knob_accent", 1.0}, {"knob_gate", 0.5}, {"knob_groove", 0.0},
      {"knob_subosc", 0.2}};
  const double sx[] = {42, 102, 162, 222, 282, 342, 402, 464, 524};
  // Nine synth knobs in one row at y = 168, paired by index with their x positions.
  for (int i = 0; i < 9; ++i) knob(synth[i].first, sx[i], 168, synth[i].second);
  placeFrame(cr, sheet, "ctrl_back", 278, 6, 0);
  placeFrame(cr, sheet, "ctrl_play", 310, 6, 2);
  placeFrame(cr, sheet, "ctrl_stop", 340, 6, 0);
  placeFrame(cr, sheet, "ctrl_rec", 370, 6, 0);
  placeFrame(cr, sheet, "ctrl_fwd", 400, 6, 0);
  placeFrame(cr, sheet, "total_recall", 626, 32, 0);
  placeFrame(cr, sheet, "switch_host", 462, 2, 1);
  placeFrame(cr, sheet, "led1", 558, 8, 1);
  placeFrame(cr, sheet, "led2", 574, 8, 2);
  placeFrame(cr, sheet, "led3", 590, 8, 8);
  placeFrame(cr, sheet, "burger_menu", 618, 2, 0);
  placeFrame(cr, sheet, "select_pavnum", 6, 72, 5);
  placeFrame(cr, sheet, "select_on", 88, 60, 1);
  placeFrame(cr, sheet, "select_off", 78, 60, 0);
  placeFrame(cr, sheet, "push_distortion", 140, 74, 2);
  placeFrame(cr, sheet, "disto_label", 134, 146, 1);
  placeFrame(cr, sheet, "push_delay", 320, 74, 2);
  placeFrame(cr, sheet, "push_pingpong", 390, 74, 0);
  placeFrame(cr, sheet, "push_delay_sync", 488, 74, 2);
  placeFrame(cr, sheet, "switch_destroyer", 8, 178, 0);
  placeFrame(cr, sheet, "fxedit", 580, 54, 0);
  // Menus, displays and the trace are drawn by their controls; imitate them.
  TextStyle st;
  st.family = kSans;
  st.bold = false;
  st.tracking = 0;
  st.size = 10;
  st.align = Align::Left;
  st.color = rgb255(20, 20, 20);
  textBox(cr, "Clip Inferno", 164, 79, 74, 12, st);
  textBox(cr, "1 BAR", 50, 144, 48, 14, st);
  st.bold = true;
  st.size = 13;
  st.color = rgb255(172, 174, 176);
  textBox(cr, "Aciiiied", 90, 12, 156, 20, st);
  setColor(cr, rgb255(100, 100, 100));
  iconTriangle(cr, 68, 23, 12, 0);
  iconTriangle(cr, 80, 23, 12, 1);
  iconTriangle(cr, 253, 24, 10, 2);
  setColor(cr, kGreen);
  cairo_set_line_width(cr, 1);
  for (int x = 0; x < 64; ++x) {
    // 64 points of a sine with a 32-unit period around y = 192. The second half of each period is
    // drawn at 0.6 amplitude.
    const double y = 192 - 14 * std::sin(x * 2 * kPi / 32) * (x % 32 < 16 ? 1 : 0.6);
    if (x == 0) cairo_move_to(cr, 586 + x, y); else cairo_line_to(cr, 586 + x, y);
  }
  cairo_stroke(cr);
  // Step grid.
  const bool steps[16] = {1, 0, 1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1};
  const bool accents[16] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
  const bool slides[16] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  static const char* notes[16] = {"C-", "C-", "D#", "C-", "G-", "F-", "A#", "C-",
                                  "C-", "D#", "F-", "G-", "C-", "C#", "D#", "G-"};
  static const char* octaves[16] = {"0", "0", "+1", "0", "-1", "0", "0", "+1",
                                    "0", "-1", "0", "0", "+1", "0", "0", "-1"};
  for (int i = 0; i < 16; ++i) {
    const std::string c = std::to_string(i + 1);
    // Accent and slide keys sit 2 units further right up to column 4, and note text 2 units
    // further right up to column 1, matching the printed layout.
    const double xa = i <= 4 ? 70 + 32 * i : 68 + 32 * i;
    const double xn = i <= 1 ? 66 + 32 * i : 64 + 32 * i;
    placeFrame(cr, sheet, "accent" + c, xa, 244, accents[i] ? 2 : 0);
    placeFrame(cr, sheet, "slide" + c, xa, 266, slides[i] ? 2 : 0);
    // Column 6 shows as the playing step (frame 3) whatever its on state.
    placeFrame(cr, sheet, "step" + c, 62 + 32 * i, 336, i == 6 ? 3 : steps[i] ? 2 : 0);
    // Sample fader positions spread over the 32 frames. Each expression is taken modulo 32 or kept
    // small, so it stays from 0 to 31.
    placeFrame(cr, sheet, "finetune" + c, 62 + 32 * i, 372, (i * 7) % 32);
    placeFrame(cr, sheet, "finetime" + c, 62 + 32 * i, 382, 15 + (i % 3 == 0 ? 6 : 0));
    placeFrame(cr, sheet, "pan" + c, 62 + 32 * i, 392, (31 - i * 2 + 32) % 32);
    TextStyle nt;
    nt.family = kSans;
    nt.tracking = 0;
    nt.size = 14;
    nt.color = withAlpha(kWhite, steps[i] ? 1.0 : 0.5);
    textBox(cr, notes[i], xn, 292, 26, 16, nt);
    nt.size = 12;
    textBox(cr, octaves[i], xn, 314, 26, 18, nt);
  }
  const std::tuple<const char*, const char*, double, double, double> rows[] = {
      {"randomize_accent", "clear_accent", 244, 588, 628},
      {"randomize_slide", "clear_slide", 266, 588, 628},
      {"randomize_note", "clear_note", 292, 588, 628},
      {"randomize_octave", "clear_octave", 314, 588, 628},
      {"randomize_step", "clear_step", 346, 588, 628},
      {"randomize_finetune", "clear_finetune", 374, 592, 632},
      {"randomize_finetime", "clear_finetime", 384, 592, 632},
      {"randomize_pan", "clear_pan", 394, 592, 632}};
  // One randomize and one clear key per grid row, at each row's own y and x.
  for (auto [rn, cn, y, xr, xc] : rows) {
    placeFrame(cr, sheet, rn, xr, y, 0);
    placeFrame(cr, sheet, cn, xc, y, 0);
  }
  placeFrame(cr, sheet, "steps1", 16, 406, 2);
  placeFrame(cr, sheet, "steps2", 36, 406, 0);
  placeFrame(cr, sheet, "steps3", 54, 406, 0);
  placeFrame(cr, sheet, "steps4", 72, 406, 0);
  placeFrame(cr, sheet, "stepper", 18, 428, 0);
  placeFrame(cr, sheet, "push_edit", 94, 406, 0);
  placeFrame(cr, sheet, "push_copy", 212, 406, 0);
  placeFrame(cr, sheet, "push_paste", 252, 406, 0);
  placeFrame(cr, sheet, "push_import", 318, 406, 0);
  placeFrame(cr, sheet, "push_export", 362, 406, 0);
  placeFrame(cr, sheet, "push_stepshift_left", 430, 406, 0);
  placeFrame(cr, sheet, "push_stepshift_right", 454, 406, 0);
  placeFrame(cr, sheet, "push_transpose_down", 510, 406, 0);
  placeFrame(cr, sheet, "push_transpose_up", 532, 406, 0);
  placeFrame(cr, sheet, "randomize", 586, 408, 0);
  placeFrame(cr, sheet, "clear", 628, 408, 0);
  st.family = kCondensed;
  st.bold = false;
  st.size = 10;
  st.color = rgb255(106, 108, 110);
  textBox(cr, "16", 134, 409, 28, 16, st);
  textBox(cr, "x1", 172, 409, 28, 16, st);
  // Lane markers of three automated knobs.
  placeFrame(cr, sheet, "halo_knob", 102, 210, 0);
  placeFrame(cr, sheet, "halo_knob", 314, 138, 0);
  placeFrame(cr, sheet, "halo_knob", 4, 33, 0);
  cairo_restore(cr);
}

// The keyboard page with its keys, placed as the keyboard control places them.
void drawAssembledKeyboard(cairo_t* cr, Sheet& sheet, double ox, double oy) {
  cairo_save(cr);
  cairo_translate(cr, ox, oy);
  // Clipped to the page's 660 × 204 area, so keys that run lower are cut off as on the page.
  cairo_rectangle(cr, 0, 0, 660, 204);
  cairo_clip(cr);
  placeFrame(cr, sheet, "background_keyboard", 0, 0, 0);
  const SkinBitmap* white = tvk3::skin::findSkinBitmap("whitekey");
  const SkinBitmap* black = tvk3::skin::findSkinBitmap("blackkey");
  // Key spacing comes from the manifest's frame widths, so resizing the key bitmaps moves this
  // layout too.
  const int ww = white->frameWidth, bw = black->frameWidth;
  const double left = 10, top = 36, width = 640;
  // Up to 35 white keys, stopping at the first one that would start at or past the 640-unit width.
  // Key 16 is shown pressed.
  for (int i = 0; i < 35 && i * ww < width; ++i)
    placeFrame(cr, sheet, "whitekey", left + i * ww, top, i == 16 ? 1 : 0);
  for (int j = 0; j < 34; ++j) {
    // No black key after the third and seventh white key of every seven, as on a piano.
    if (j % 7 == 2 || j % 7 == 6) continue;
    const double x = left + (j + 1) * ww - bw / 2;
    // A black key straddles the gap after white key j and is drawn only if it fits fully inside
    // the width. Key 7 shows frame 0, which is pressed for black keys.
    if (width > x + bw) placeFrame(cr, sheet, "blackkey", x, top, j == 7 ? 0 : 1);
  }
  cairo_restore(cr);
}

bool writeContactSheet(const std::string& path) {
  Sheet sheet;
  const double width = 1400;
  const double margin = 16, gap = 14, labelH = 14;
  // Measures captions with the sheet's font.
  cairo_surface_t* probe = newSurface(1, 1);
  cairo_t* pcr = newContext(probe, 1.0);
  TextStyle cap;
  cap.size = 8;
  cap.bold = false;
  cap.align = Align::Left;
  cap.color = rgb255(170, 170, 170);
  cap.tracking = 0;
  selectFont(pcr, cap.family, cap.size, cap.bold);

  // Every bitmap; strips show a few frames, side by side or, when wide, stacked.
  struct Item {
    const SkinBitmap* b;
    std::vector<int> frames;
    bool stacked;
    double w, h;
    std::string label;
  };
  std::vector<Item> items;
  for (const SkinBitmap& b : tvk3::skin::skinManifest()) {
    Item it{&b, {}, false, 0, 0, b.name};
    // Multi-frame bitmaps get their frame count added to the caption, such as "  x4".
    if (b.frames > 1) it.label += "  x" + std::to_string(b.frames);
    // Strips of up to ten frames show every frame. Longer ones show a fixed sample: knobs at
    // quarters of a 101-frame strip, the pattern selector with marked and unmarked frames, and
    // 32-frame faders at both ends and around the middle.
    if (b.frames == 1) {
      it.frames = {0};
    } else if (b.frames <= 10) {
      for (int f = 0; f < b.frames; ++f) it.frames.push_back(f);
    } else if (b.name.rfind("knob_", 0) == 0) {
      it.frames = {0, 25, 50, 75, 100};
    } else if (b.name == "select_pavnum") {
      it.frames = {0, 13, 22, 31, 32, 33};
    } else {
      it.frames = {0, 8, 15, 16, 23, 31};
    }
    // Strips with frames at least 120 wide are stacked vertically so a row of them does not get
    // too wide.
    it.stacked = b.frameWidth >= 120 && b.frames > 1;
    const double n = double(it.frames.size());
    // Frames are laid out with 3-unit gaps. Four 32-wide frames take 4 * 35 - 3 = 137 units.
    it.w = it.stacked ? b.frameWidth : n * (b.frameWidth + 3) - 3;
    it.h = it.stacked ? n * (b.frameHeight + 3) - 3 : b.frameHeight;
    // The cell is widened to its caption if the caption is longer, so captions never overlap.
    it.w = std::max(it.w, textWidth(pcr, it.label, 0) + 4);
    items.push_back(it);
  }
  cairo_destroy(pcr);
  cairo_surface_destroy(probe);

  // The assembled window on the left, the page backgrounds on the right, then
  // everything else in rows.
  struct Placed { const Item* item; double x, y; };
  std::vector<Placed> placed;
  const double bigX = margin + 660 + gap * 2;
  // The right-hand column starts below the 204-unit assembled keyboard page and its caption. The
  // keyboard and parameter pages stack there.
  double bigY = margin + labelH + 204 + gap;  // below the assembled keyboard page
  for (const Item& it : items) {
    const std::string& n = it.b->name;
    if (n == "seqparam_screen" || n == "background_keyboard") {
      placed.push_back({&it, bigX, bigY + labelH});
      bigY += it.h + labelH + gap;
    }
  }
  // The main background and the rows start below whichever is lower: the 440-unit assembled window
  // or the right-hand column.
  double y = std::max(margin + labelH + 440 + gap, bigY);
  for (const Item& it : items) {
    if (it.b->name == "background") {
      placed.push_back({&it, margin, y + labelH});
      y += it.h + labelH + gap;
    }
  }
  double x = margin, rowH = 0;
  for (const Item& it : items) {
    const std::string& n = it.b->name;
    if (n == "background" || n == "seqparam_screen" || n == "background_keyboard") continue;
    // When an item would pass the right margin it starts a new row, placed below the tallest item
    // of the row before.
    if (x + it.w > width - margin) {
      x = margin;
      y += rowH + labelH + gap;
      rowH = 0;
    }
    placed.push_back({&it, x, y + labelH});
    x += it.w + gap;
    rowH = std::max(rowH, it.h);
  }
  // Only now is the full height known, which is why layout happens before any drawing.
  const double height = y + rowH + labelH + margin;

  cairo_surface_t* s = newSurface(int(width), int(height));
  cairo_t* cr = newContext(s, 1.0);
  // The dark ground is painted first. Each frame cell then gets a slightly lighter box behind it,
  // so transparent parts of a bitmap show up.
  cairo_set_source_rgb(cr, 0.10, 0.10, 0.11);
  cairo_paint(cr);
  textBox(cr, "main window, put together from the skin (1x)", margin, margin - 12, 400, 12, cap);
  drawAssembled(cr, sheet, margin, margin);
  textBox(cr, "keyboard page, put together from the skin (1x)", bigX, margin - 12, 400, 12, cap);
  drawAssembledKeyboard(cr, sheet, bigX, margin);
  for (const Placed& p : placed) {
    const Item& it = *p.item;
    const SkinBitmap& b = *it.b;
    textBox(cr, it.label, p.x, p.y - labelH, 400, labelH - 2, cap);
    for (size_t i = 0; i < it.frames.size(); ++i) {
      const double fx = it.stacked ? p.x : p.x + i * (b.frameWidth + 3);
      const double fy = it.stacked ? p.y + i * (b.frameHeight + 3) : p.y;
      cairo_rectangle(cr, fx, fy, b.frameWidth, b.frameHeight);
      cairo_set_source_rgb(cr, 0.16, 0.16, 0.17);
      cairo_fill(cr);
      placeFrame(cr, sheet, b.name, fx, fy, it.frames[i]);
    }
  }
  cairo_destroy(cr);
  const bool ok = writePng(s, path);
  cairo_surface_destroy(s);
  return ok;
}

int usage() {
  std::fprintf(stderr,
               "usage: tvk3_skingen [--skin DIR] [--labels DIR] [--contact-sheet FILE]\n");
  // Exit status 2 marks a usage error, apart from 1 for a failed run.
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string skinDir, labelsDir, sheetFile;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Every option needs a value after it, so an option given last fails. A repeated option keeps
    // its last value.
    if (i + 1 >= argc) return usage();
    if (a == "--skin")
      skinDir = argv[++i];
    else if (a == "--labels")
      labelsDir = argv[++i];
    else if (a == "--contact-sheet")
      sheetFile = argv[++i];
    else
      return usage();
  }
  // At least one output must be asked for.
  if (skinDir.empty() && labelsDir.empty() && sheetFile.empty()) return usage();
  // Outputs are made in the order skin, labels, contact sheet. The && chain skips the rest after
  // the first failure.
  bool ok = skinDir.empty() || writeSkin(skinDir);
  ok = ok && (labelsDir.empty() || writeLabels(labelsDir));
  ok = ok && (sheetFile.empty() || writeContactSheet(sheetFile));
  // Free the font caches, so leak checkers see a clean exit.
  cairo_debug_reset_static_data();
  FcFini();
  return ok ? 0 : 1;
}
