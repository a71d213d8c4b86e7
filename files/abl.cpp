// ABL2 / ABL3 pattern text: the ABL3 writer and the two readers.
#include "files/abl.h"

#include "editor/textutils.h"
#include "files/fileio.h"
#include "files/patternfile.h"
#include "platform/os/debug.h"
#include "files/textnumbers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Every line the writer writes ends in CR CR LF: the line's own CR LF as the
// other instrument's files have always carried it through a text-mode write.
constexpr std::string_view kLineEnd = "\r\r\n";

// The lines of a text: a line ends at LF, and a CR right before that LF is
// dropped with it; any other CR stays in the line. A last line without LF
// counts; nothing follows a final LF.
std::vector<std::string_view> textLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    size_t stop = end;
    // A CR is dropped only when an LF ended the line (next differs from end) and the line is not
    // empty; "ab\r\n" gives "ab", while a last "ab\r" without LF keeps its CR.
    if (next != end && stop > start && text[stop - 1] == '\r') --stop;
    lines.push_back(text.substr(start, stop - start));
    start = next;
  }
  return lines;
}

bool isComment(const std::string& line) { return !line.empty() && line[0] == ';'; }

// The step count of a meta-tag line: the decimal number after its last ':';
// a negative number counts as very large (its sign bit cleared).
int32_t metaTagSteps(const std::string& line) {
  const size_t colon = line.rfind(':');
  // Callers pass only lines that contain "Meta tag:", so a colon is found and the number after it
  // is read.
  const int32_t v = parseLeadingInt(std::string_view(line).substr(colon + 1));
  // A value of -1 becomes 2,147,483,647, which startImport then caps at PatternDataBlock::kSteps.
  return static_cast<int32_t>(static_cast<uint32_t>(v) & 0x7fffffffu);
}

// 1 for "C-" .. 12 for "B-" (either case); 0 when the text names no note.
int32_t semitoneOf(char a, char b) {
  static constexpr const char* kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                             "F#", "G-", "G#", "A-", "A#", "B-"};
  // Only the letter is upper-cased and the second character must match exactly, so "f#" gives 7
  // but "F_" gives 0.
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(a)));
  for (int32_t i = 0; i < 12; ++i)
    if (kNames[i][0] == upper && kNames[i][1] == b) return i + 1;
  return 0;
}

AblImport startImport(int32_t stepCount, int32_t targetSlot) {
  AblImport im;
  im.block.pattern = targetSlot;
  im.block.stepCount = std::min(stepCount, PatternDataBlock::kSteps);
  return im;
}

void finishImport(AblImport& im, std::string_view path) { im.block.setName(patternNameFromPath(path)); }

}  // namespace

// ------------------------------------------------------------------ writing

std::string writeAbl3Text(const Pattern& pattern, const float* values) {
  // An empty or overlong pattern still writes between one and kMaxSteps step lines.
  const int32_t length = std::clamp(pattern.length, 1, Pattern::kMaxSteps);
  std::string out;
  out += "; ABL3 Meta tag: " + std::to_string(length);
  out += kLineEnd;
  // The labels in written order, each with the parameter id whose value follows it; Waveform (1)
  // and Volume (0) come last.
  static constexpr struct {
    const char* label;
    int32_t id;
  } kHeader[8] = {{"; Tune: ", 2},   {" Cutoff: ", 3}, {" Resonance: ", 4}, {" Envmod: ", 5},
                  {" Decay: ", 6},   {" Accent: ", 7}, {" Waveform: ", 1},  {" Volume: ", 0}};
  for (const auto& h : kHeader) {
    out += h.label;
    out += formatFixed6(static_cast<double>(values[h.id]));
  }
  out += kLineEnd;
  for (int32_t i = 0; i < length; ++i) {
    const PatternStep& s = pattern.steps[i];
    // A note of 37 is written as 12, and a rest as 0 with gate 0; the two zero fields are the
    // octave-down and octave-up flags that readAbl3Text applies.
    const int32_t fields[6] = {s.note != 0 ? s.note - 25 : 0, 0, 0, s.accent ? 1 : 0, s.slide ? 1 : 0,
                               s.note != 0 ? 1 : 0};
    for (int32_t f : fields) out += std::to_string(f) + ' ';
    out += kLineEnd;
  }
  return out;
}

// ------------------------------------------------------------------ reading

std::optional<AblImport> readAblText(std::string_view text, int32_t targetSlot, std::string_view path) {
  int32_t stepCount = 16;
  int32_t stepsRead = 0;
  std::optional<AblImport> im;
  std::array<std::optional<double>, AblImport::kParams> pending{};
  // Header pieces 1..7 of the parameter line go to these ids.
  static constexpr int32_t kPieceIds[8] = {-1, 2, 3, 4, 5, 6, 7, 1};

  for (std::string_view raw : textLines(text)) {
    const std::string line = trimBlanks(raw);
    if (isComment(line)) {
      // An ABL3 tag in any comment restarts the whole text with the ABL3 reader and drops what
      // this loop gathered.
      if (containsNoCase(line, "ABL3 Meta tag:")) return readAbl3Text(text, targetSlot, path);
      if (containsNoCase(line, "ABL2 Meta tag:")) {
        stepCount = metaTagSteps(line);
      } else if (containsNoCase(line, "tune")) {
        const std::vector<std::string> pieces = splitString(line, ':');
        for (size_t i = 1; i < pieces.size() && i < 8; ++i) {
          // For "; Tune: 0.5 Cutoff: 0.3", piece 1 is "0.5 Cutoff", cut to "0.5 Cuto", which reads
          // as 0.5 for id 2.
          const std::string piece = trimBlanks(pieces[i]).substr(0, 8);
          const double v = parseLeadingDouble(piece);
          // NaN passes through unchanged; other values are held to 0..1.
          pending[kPieceIds[i]] = std::isnan(v) ? v : std::clamp(v, 0.0, 1.0);
        }
        // Each parameter line also sets ids 8 and 9.
        pending[8] = 0.5;
        pending[9] = 0.0;
      }
      continue;
    }
    if (!im) {
      // The first non-comment line fixes the step count, so a meta tag after it changes nothing.
      if (stepCount < 2) return std::nullopt;
      im = startImport(stepCount, targetSlot);
    }
    if (stepsRead >= im->block.stepCount) break;
    const std::string s = removeBlanks(line);
    // Blanks are removed, so "C# 2 1 0 1" becomes "C#2101": note, octave digit, gate, slide,
    // accent. C# in octave 2 gives 2 + 24 - 24 = 2 before safeNote.
    if (s.size() < 6) return std::nullopt;
    const int32_t semitone = semitoneOf(s[0], s[1]);
    if (semitone == 0) return std::nullopt;
    // A non-digit octave counts as octave 0.
    const int32_t octave = (s[2] >= '0' && s[2] <= '9') ? s[2] - '0' : 0;
    PatternStepData& step = im->block.steps[stepsRead];
    step.time = stepsRead * Pattern::kStepBeats;
    step.note = s[3] == '0' ? 0 : safeNote(semitone + 12 * octave - 24);
    step.slide = s[4] != '0' ? 1 : 0;
    step.accent = s[5] != '0' ? 1 : 0;
    ++stepsRead;
  }
  // Text with only comments imports nothing, not even its header values.
  if (!im) return std::nullopt;
  // Each id holds the value from the last parameter line that gave it.
  im->params = pending;
  finishImport(*im, path);
  return im;
}

std::optional<AblImport> readAbl3Text(std::string_view text, int32_t targetSlot, std::string_view path) {
  int32_t stepCount = 16;
  int32_t stepsRead = 0;
  std::optional<AblImport> im;
  std::array<std::optional<double>, AblImport::kParams> pending{};
  static constexpr struct {
    const char* keyword;
    int32_t id;
  } kKeywords[8] = {{"tune", 2},  {"cutof", 3},  {"reso", 4},     {"envmod", 5},
                    {"decay", 6}, {"accent", 7}, {"waveform", 1}, {"volume", 0}};

  for (std::string_view raw : textLines(text)) {
    const std::string line = trimBlanks(raw);
    if (isComment(line)) {
      if (containsNoCase(line, "ABL3 Meta tag:")) {
        stepCount = metaTagSteps(line);
      } else if (containsNoCase(line, "tune")) {
        const std::vector<std::string> fields = splitString(line, ' ');
        bool done = false;
        for (size_t i = 0; i < fields.size() && !done; ++i) {
          for (const auto& k : kKeywords) {
            // The match is case-insensitive and by substring, so "Cutoff:" matches "cutof" and
            // "Resonance:" matches "reso"; the value is the next space-separated field.
            if (!containsNoCase(fields[i], k.keyword)) continue;
            if (i + 1 >= fields.size()) {
              // A keyword in the last field ends the scan of this line.
              done = true;
              break;
            }
            double v = parseLeadingDouble(fields[i + 1]);
            // Cutoff is stored divided by 2.4, so 1.2 becomes 0.5. Every value passes through
            // float precision.
            if (k.id == 3) v /= 2.4;
            pending[k.id] = static_cast<float>(v);
          }
        }
        pending[8] = 0.5;
        pending[9] = 0.0;
      }
      continue;
    }
    if (!im) {
      if (stepCount < 2) return std::nullopt;
      im = startImport(stepCount, targetSlot);
    }
    // Blank lines count no step, but a blank line before any step line has already fixed the step
    // count above.
    if (line.empty()) continue;
    if (stepsRead >= im->block.stepCount) break;
    const std::vector<std::string> fields = splitString(line, ' ');
    PatternStepData& step = im->block.steps[stepsRead];
    step.time = stepsRead * Pattern::kStepBeats;
    // A line with fewer than six fields still uses up a step, as a rest.
    if (fields.size() < 6) {
      step.note = 0;
      step.slide = 0;
      step.accent = 0;
    } else {
      // The sum is done in 64 bits so adding 25 and 12 cannot overflow; "12 0 0 1 0 1" gives 37
      // with accent.
      int64_t note = int64_t{parseLeadingInt(fields[0])} + 25;
      if (parseLeadingInt(fields[1]) != 0) note -= 12;
      if (parseLeadingInt(fields[2]) != 0) note += 12;
      step.accent = parseLeadingInt(fields[3]) != 0 ? 1 : 0;
      step.slide = parseLeadingInt(fields[4]) != 0 ? 1 : 0;
      // A zero gate makes a rest whatever the note. A result outside 0..60, such as 40 + 25 = 65,
      // also becomes a rest.
      if (parseLeadingInt(fields[5]) == 0) {
        note = 0;
      } else if (note < 0 || note > 60) {
        tvk3::os::debugPrint("Tarvex > ImportABL3Pattern ERROR : note out of range : step disabled\n");
        note = 0;
      }
      step.note = static_cast<int32_t>(note);
    }
    ++stepsRead;
  }
  if (!im) return std::nullopt;
  im->params = pending;
  finishImport(*im, path);
  return im;
}
