// Phoscyon XML patterns: the writer and the reader, on tinyxml2.
#include "files/phoscyon.h"

#include "files/fileio.h"
#include "files/patternfile.h"
#include "files/textnumbers.h"
#include "platform/utf8cut.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Byte limit for a name read from a document, cut at a character boundary.
constexpr size_t kNameBytes = 24;

// The name as XML can carry it: well-formed UTF-8 stays; a byte that starts
// no well-formed sequence becomes '?', and a control character (or a
// non-character U+FFFE/U+FFFF) becomes ' ', so that every XML reader accepts
// the document.
std::string xmlSafeText(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out.push_back(c < 0x20 ? ' ' : static_cast<char>(c));
      ++i;
      continue;
    }
    size_t n = 0;
    uint32_t cp = 0, min = 0;
    // The lead byte fixes the sequence length and the smallest code point it may encode; a stray
    // continuation byte leaves n at 0 and becomes '?'.
    if ((c & 0xe0) == 0xc0) n = 2, cp = c & 0x1f, min = 0x80;
    else if ((c & 0xf0) == 0xe0) n = 3, cp = c & 0x0f, min = 0x800;
    else if ((c & 0xf8) == 0xf0) n = 4, cp = c & 0x07, min = 0x10000;
    bool ok = n != 0 && i + n <= in.size();
    for (size_t k = 1; ok && k < n; ++k) {
      const auto b = static_cast<unsigned char>(in[i + k]);
      ok = (b & 0xc0) == 0x80;
      cp = (cp << 6) | (b & 0x3f);
    }
    // Overlong forms and surrogates fail here: "C0 80" encodes 0 below min 0x80, so it becomes
    // '?', then its lone 0x80 byte another '?'.
    ok = ok && cp >= min && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
    if (!ok) {
      out.push_back('?');
      ++i;
    } else if (cp == 0xfffe || cp == 0xffff) {
      out.push_back(' ');
      i += n;
    } else {
      out.append(in.substr(i, n));
      i += n;
    }
  }
  return out;
}

// An integer attribute: its text read as a leading decimal integer; 0 when
// absent or not a number (`found` tells which).
int32_t intAttribute(const tinyxml2::XMLElement* e, const char* name, bool* found = nullptr) {
  const char* text = e->Attribute(name);
  if (found) *found = false;
  // Absent attribute gives 0 with found false; "16abc" gives 16.
  return text ? parseLeadingInt(text, found) : 0;
}

}  // namespace

std::string writePhoscyonXml(const Pattern& pattern, int32_t tempo) {
  // A pattern length of 0 still writes one step, and one above 64 writes 64.
  const int32_t length = std::clamp(pattern.length, 1, Pattern::kMaxSteps);
  tinyxml2::XMLDocument doc;
  tinyxml2::XMLElement* root = doc.NewElement("Pattern");
  root->SetAttribute("application", "Phoscyon");
  root->SetAttribute("name", xmlSafeText(pattern.name).c_str());
  root->SetAttribute("length", length);
  root->SetAttribute("shuffle", 0);
  root->SetAttribute("tempo", tempo);
  doc.InsertEndChild(root);
  for (int32_t i = 0; i < length; ++i) {
    const PatternStep& s = pattern.steps[i];
    tinyxml2::XMLElement* step = doc.NewElement("Step");
    // Notes are written relative to 25, so note 25 writes 0 and a rest (0) writes -25.
    step->SetAttribute("note", s.note - 25);
    step->SetAttribute("octaveUp", 0);
    step->SetAttribute("octaveDown", 0);
    // Gate is the only rest marker; accent and slide are written for rests too.
    step->SetAttribute("gate", s.note != 0 ? 1 : 0);
    step->SetAttribute("accent", s.accent ? 1 : 0);
    step->SetAttribute("slide", s.slide ? 1 : 0);
    step->SetAttribute("gateLevel", 0);
    step->SetAttribute("accentLevel", 0);
    step->SetAttribute("slideLevel", 0);
    root->InsertEndChild(step);
  }
  tinyxml2::XMLPrinter printer;
  doc.Print(&printer);
  // CStrSize counts the terminating zero, hence the -1; max keeps an empty printer at length 0.
  return std::string(printer.CStr(), static_cast<size_t>(std::max(printer.CStrSize() - 1, 0)));
}

std::optional<PatternDataBlock> readPhoscyonXml(std::string_view text, int32_t targetSlot) {
  if (text.empty() || text.size() > kMaxPhoscyonBytes) return std::nullopt;
  tinyxml2::XMLDocument doc;
  // Parse gets the explicit length, so the text needs no terminating zero.
  if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return std::nullopt;
  const tinyxml2::XMLElement* root = doc.FirstChildElement("Pattern");
  if (!root) return std::nullopt;
  bool hasLength = false;
  const int32_t length = intAttribute(root, "length", &hasLength);
  // A length like "16abc" passes as 16; a missing or non-numeric length refuses the document.
  if (!hasLength || length < 1 || length > Pattern::kMaxSteps) return std::nullopt;

  PatternDataBlock block;
  block.pattern = targetSlot;
  block.stepCount = length;
  // The name is only cut to 24 bytes, not passed through xmlSafeText.
  if (const char* name = root->Attribute("name")) block.setName(utf8::cut(name, kNameBytes));

  // The first child element is step 0 whatever its name; then each following
  // "Step" sibling.
  const tinyxml2::XMLElement* e = root->FirstChildElement();
  // The loop stops when elements run out, so steps past the last one keep the block's defaults.
  for (int32_t i = 0; i < length && e; ++i, e = e->NextSiblingElement("Step")) {
    PatternStepData& step = block.steps[i];
    // Computed in int64 because each attribute may saturate to the int32 limits; note 3 with
    // octaveUp 1 gives 25 + 3 + 12 = 40.
    const int64_t note = int64_t{25} + intAttribute(e, "note") + 12 * int64_t{intAttribute(e, "octaveUp")} -
                         12 * int64_t{intAttribute(e, "octaveDown")};
    step.slide = intAttribute(e, "slide") != 0 ? 1 : 0;
    step.accent = intAttribute(e, "accent") != 0 ? 1 : 0;
    // gate 0 makes a rest whatever the note; note 40 with octaveUp 0 gives 65, which safeNote also
    // turns into a rest.
    step.note = intAttribute(e, "gate") == 0 ? 0 : safeNote(note);
  }
  return block;
}
