/*
 * Describes the plug-in's 136 parameters for the VST2 host and turns a normalised value into
 * display text. buildParamDescriptors fills every slot with a default descriptor and names the ids
 * listed in kNames. It then gives chosen ids a type, an integer range, a unit, a default or list
 * texts, and valueToText reads those fields later. Because addListValue and the range setters
 * rewrite stepCount, a slot's final type and stepCount come from the last call made on it.
 */
#include "vst2/paramdescriptors.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

void ParamDescriptor::valueToText(double v, char* out, size_t size) const {
  if (!out || size == 0) return;
  out[0] = 0;
  switch (type) {
    case kContinuous: {
      // When stepCount is above 1, v is scaled over the integer range: param 2 (-12..12, stepCount
      // 25) at v 0.5 shows 24 * 0.5 - 12 = "0.000". Otherwise v itself is shown.
      const double shown = stepCount > 1 ? double(stepCount - 1) * v + minimum : v;
      std::snprintf(out, size, "%.3f", shown);
      break;
    }
    case kInteger: {
      // Rounds up in float: param 10 (1..64, stepCount 64) at its default 0.254 gives ceil(16.002)
      // + 1 = 18.
      const float f = std::ceil(float(stepCount - 1) * float(v)) + float(minimum);
      // A value outside this span, or NaN, leaves the empty text written above.
      if (!(f >= -999999.0f && f <= 9999999.0f)) break;
      std::snprintf(out, size, "%d", int32_t(f));
      break;
    }
    case kList: {
      const int32_t n = stepCount;
      // Mode 0 rounds over n - 1 steps: param 11 (five entries) at v 0.6 picks round(2.4) = entry
      // 2. Mode 1 truncates over n steps, so v = 1.0 would pick n, which is pulled back to n - 1
      // below.
      double pick = listMode == 1 ? std::trunc(n * v) : std::round((n - 1) * v);
      if (pick > n - 1) pick = n - 1;
      // A negative pick or an index past valueTexts prints "err".
      const bool inside = pick >= 0 && pick < double(valueTexts.size());
      std::snprintf(out, size, "%s", inside ? valueTexts[size_t(pick)].c_str() : "err");
      break;
    }
    case kDecibel:
      // v is a linear gain: 1.0 shows 0 dB as "0.0000" and 0.5 about -6.0206. Zero or below has no
      // logarithm.
      if (v <= 0.0)
        std::snprintf(out, size, "-inf");
      else
        std::snprintf(out, size, "%.4f", 20.0 * std::log10(v));
      break;
    default:
      break;
  }
}

namespace {

struct Names {
  int32_t id;
  const char* name;
};

constexpr Names kNames[] = {
    {0, "Volume"},        {1, "n/a"},           {2, "Tuning"},         {3, "CutOff"},        {4, "Resonance"},
    {5, "Env Mod"},       {6, "Decay"},         {7, "Accent"},         {8, "Gate"},          {9, "Groove"},
    {10, "Nb Step"},      {11, "Patt Syn"},     {12, "Slide Tm"},      {14, "Patt Trg"},     {15, "Delay"},
    {16, "Dly Sync"},     {17, "Dly Ster"},     {18, "Dly Time"},      {19, "Dly Vol"},      {20, "Dly Fd"},
    {21, "Dly Filt"},     {22, "Disto"},        {23, "Dist Sel"},      {24, "Disto Amt"},    {25, "Dist Prm"},
    {26, "Syn Type"},     {27, "Int Bpm"},      {28, "Rec Patt"},      {29, "Randomiz"},     {34, "Legacy"},
    {35, "VelAcThr"},     {36, "Transpos"},     {37, "Acc Vel"},       {38, "NoAccVel"},     {39, "CtfRaise"},
    {40, "CCAssign"},     {41, "PBnd Rng"},     {42, "Sub Vol"},       {43, "Sub Wav"},      {45, "Waveform"},
    {84, "Seq Speed"},    {88, "Rev Patt"},     {104, "FX1 bypass"},   {105, "FX2 bypass"},  {106, "FX3 bypass"},
    {107, "rev dry"},     {108, "rev wet"},     {109, "rev size"},     {110, "rev LP"},      {111, "rev HP"},
    {112, "echo dry"},    {113, "echo wet"},    {114, "echo size"},    {115, "echo LP"},     {116, "rev3 dry"},
    {117, "rev3 wet"},    {118, "rev3 size"},   {119, "rev3 LP"},      {120, "chorus lvl"},  {121, "chorus dly"},
    {122, "chorus rate"}, {123, "chorus dpt"},  {124, "chorus sprd"},  {125, "Fuzz lDrv"},   {126, "Fuzz mlDrv"},
    {127, "Fuzz hmDrv"},  {128, "Fuzz hDrv"},   {129, "flngr d/w"},    {130, "flngr dly"},   {131, "flngr rat"},
    {132, "flngr dpt"},   {133, "flngr fbk"},
};

constexpr const char* kWaveNames[32] = {
    "QV2 SAW",    "QV2 SQUARE",   "TB SAW",       "TB SQUARE",    "SOFT SAW",    "TB SQUARE2",  "FILTSAW",
    "HARDBASS",   "BASS X",       "FILTSQUARE",   "SIN SQUARE",   "PURE SQUARE", "BELL SAW",    "NOIZ SQUARE",
    "WOOD SAW",   "ROCKET",       "SAW SQUARE",   "BASE69",       "PULSAW",      "SCIFI SQUARE", "WHISTLE",
    "BROKEN",     "ALIEN",        "CHIP SQUARE",  "TRACKER",      "ROUNDSQUARE", "SAW IN A CAN", "SPRING",
    "CHASE",      "OGGY SAW",     "TECH SQUARE",  "TRANCER",
};

}  // namespace

std::unique_ptr<ParamDescriptorTable> buildParamDescriptors() {
  auto table = std::make_unique<ParamDescriptorTable>();
  // Every slot gets a default descriptor before any is indexed; all ids used below are under 136.
  for (auto& d : *table) d = std::make_unique<ParamDescriptor>();
  ParamDescriptorTable& t = *table;
  // Ids missing from kNames, such as 13 or 30..33, keep the name "Default".
  for (const Names& n : kNames) t[size_t(n.id)]->setName(n.name);

  auto def = [&](int32_t id, double value) { t[size_t(id)]->defaultValue = value; };
  // setMinimum runs before setMaximum, so the final stepCount is hi - lo + 1 (25 for -12..12),
  // whatever the old maximum was.
  auto range = [&](int32_t id, int32_t type, int32_t lo, int32_t hi) {
    ParamDescriptor& d = *t[size_t(id)];
    d.type = type;
    d.setMinimum(lo);
    d.setMaximum(hi);
  };
  auto list = [&](int32_t id, std::initializer_list<const char*> texts) {
    // Each text turns the slot into a list, and stepCount becomes the number of texts so far.
    for (const char* text : texts) t[size_t(id)]->addListValue(text);
  };
  constexpr int32_t kInt = ParamDescriptor::kInteger;
  constexpr int32_t kCont = ParamDescriptor::kContinuous;

  t[0]->setUnit("dB");
  t[0]->type = ParamDescriptor::kDecibel;
  def(0, 1.0);
  range(2, kCont, -12, 12);
  def(2, 0.5);
  def(3, 0.15);
  def(4, 1.0);
  def(5, 0.5);
  def(6, 0.5);
  def(7, 1.0);
  for (int32_t id : {8, 9}) {
    range(id, kInt, 0, 100);
    t[size_t(id)]->setUnit("%");
  }
  def(8, 0.5);
  range(10, kInt, 1, 64);
  def(10, 0.254);
  list(11, {"Free", "1 Step", "1 Beat", "1 Bar", "Auto"});
  range(14, kInt, 1, 32);
  // As two-entry lists, these are also flagged as switches by getParameterProperties.
  for (int32_t id : {15, 16, 17, 22, 28, 39, 40}) list(id, {"Off", "On"});
  def(18, 0.5);
  for (int32_t id : {19, 20, 24, 25}) range(id, kInt, 0, 100);
  def(19, 0.3);
  def(20, 0.3);
  def(21, 0.5);
  list(23, {"Overdrive", "Clip ", "Valve", "Crunch", "Bit Crsh", "TurFuzz", "RageClip", "Brutal Bill"});
  def(24, 0.5);
  def(25, 0.5);
  list(26, {"Host Syn", "Internal", "Midi In", "Arp"});
  range(27, kInt, 40, 300);
  t[27]->setUnit("BPM");
  // A one-entry list: (n - 1) * v is 0 for every v in mode 0, so the single text shows.
  list(29, {"Aciiiied"});
  for (int32_t id = 30; id <= 34; ++id) t[size_t(id)]->automatable = false;
  range(35, kInt, 10, 117);
  def(35, 0.6725);
  range(36, kInt, -24, 24);
  def(36, 0.5);
  range(37, kInt, 0, 127);
  def(37, 1.0);
  range(38, kInt, 0, 127);
  def(38, 0.5);
  t[39]->automatable = false;
  t[40]->automatable = false;
  range(41, kInt, 0, 12);
  def(41, 1.0);
  for (const char* wave : kWaveNames) t[45]->addListValue(wave);
  list(84, {"/ 4", "/ 2", "/ 1T", "X 1", "X 1T", "X 2", "X 4"});
  // Mode 1 splits v into seven equal spans, one per entry: v 0.5 picks trunc(3.5) = "X 1".
  t[84]->listMode = 1;
  return table;
}
