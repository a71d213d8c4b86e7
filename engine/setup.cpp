// Sample-rate and block set-up: sizes every buffer the block chain uses,
// recomputes the rate-dependent coefficients and hands the rate to the DSP
// units, so that processing never allocates.
#include "engine/tarvexsynth.h"

#include <cmath>
#include <limits>
#include <new>

namespace {

// Rates that fit the integer rate the units keep.
bool usableRate(double rate) {
  return std::isfinite(rate) && rate > 0.0 && rate < static_cast<double>(std::numeric_limits<int32_t>::max());
}

// Corner of the DC blocker after the four-band fuzz, in Hz.
constexpr double kFuzzDcCorner = 5.0;

}  // namespace

// Constructor part: the effect units get the settings of the start values,
// and the block buffers are sized for the construction block size.
void TarvexSynth::initBlockChain() {
  reverb3 = std::make_unique<Reverb3>();
  reverb3->setDry(params[107]);
  reverb3->setWet(params[108]);
  reverb3->setSize(params[109]);
  reverb3->setLowCut(params[110]);
  reverb3->setHighCut(params[111]);

  chorus4.setLevel(params[120]);
  chorus4.setDelay(params[121]);
  chorus4.setRate(params[122]);
  chorus4.setDepth(params[123]);
  chorus4.setSpread(params[124]);

  // The other effects hold their own copies of their controls as well: each
  // starts on its parameters' start values (as a restored state sets them).
  reverb2.setDry(params[112]);
  reverb2.setWet(params[113]);
  reverb2.setSize(params[114]);
  reverb2.setFilter(params[115]);
  reverb1.setDry(params[116]);
  reverb1.setWet(params[117]);
  reverb1.setRoomSize(params[118]);
  reverb1.setDamping(params[119]);
  for (int32_t band = 0; band < 4; ++band) quadrafuzz.setDrive(band, params[125 + band]);
  flanger.setDryWet(params[129]);
  flanger.setDelay(params[130]);
  flanger.setRate(params[131]);
  flanger.setDepth(params[132]);
  flanger.setFeedback(params[133]);

  // The delay starts switched off; the block renderer turns it on from
  // parameter 15.
  delay.setVolume(params[19]);
  delay.setFeedback(params[20]);
  delay.setTime(params[18]);
  delay.setPingPong(params[17] != 0.0f);
  delay.setSynced(params[16] != 0.0f);
  delay.setFilter(params[21]);

  fxSlotTypes.fill(0);
  fxSlotBypass.fill(0);
  distortionOn = 0;
  distortionType = 0;
  previousDistortionType = 0;
  distortionResetDue = 0;
  distortionFadeDue = 0;

  lowRateBuffer.clear();
  lowRateCapacity = 0;
  for (auto& gains : panGains) gains.assign(static_cast<size_t>(maxBlockSize), 0.0);
  outputVolumeSmoother.setTime(20.0, sampleRate);
  fuzzDcBlocker.setCorner(kFuzzDcCorner, sampleRate);
  lastOutputLeft = 0.0;
  lastOutputRight = 0.0;
}

void TarvexSynth::setup(double rate, int32_t maxBlock) {
  // A rate or block size no host passes keeps the previous set-up.
  if (!usableRate(rate) || maxBlock <= 0) return;
  const double previousRate = sampleRate;
  const int32_t previousBlock = maxBlockSize;
  try {
    setupUnits(rate, maxBlock);
  } catch (...) {
    // Out of memory halfway, with units at either set-up: all go back to the
    // previous one, whose room they still have. Failing that too, blocks are
    // silent until a set-up succeeds.
    try {
      if (!usableRate(previousRate) || previousBlock <= 0) throw std::bad_alloc();
      setupUnits(previousRate, previousBlock);
    } catch (...) {
      maxBlockSize = 0;
    }
    throw;
  }
}

void TarvexSynth::setupUnits(double rate, int32_t maxBlock) {
  const double R = rate;
  const int32_t Ri = static_cast<int32_t>(R);
  const int32_t N = maxBlock;

  const bool rateChanged = R != sampleRate;
  const bool blockChanged = N != maxBlockSize;
  sampleRate = R;
  maxBlockSize = N;

  // The 44.1 kHz render of the low rates: ceil(44100 / R) samples per frame.
  if (R < 22050.0) {
    const double n = std::ceil(44100.0 / R) * N;
    if (n > lowRateCapacity) {
      lowRateBuffer.assign(static_cast<size_t>(n), 0.0f);
      lowRateCapacity = static_cast<int32_t>(n);
    }
  }

  lowRatePhase = 0.0;
  lowRatePrevious = 0.0f;

  if (blockChanged || panGains[0].size() != static_cast<size_t>(N))
    for (auto& gains : panGains) gains.assign(static_cast<size_t>(N), 0.0);

  // Distortion units and their 4x samplers: the samplers cleared, the rate
  // handed to the units.
  distortion.setup(R);

  delay.setSampleRate(R);

  // Voice: oscillator buffers, its ramps and smoothers, the sub-oscillator.
  setupVoice(R, N, blockChanged);

  // The block-level de-click ramps.
  for (CrossfadeRamp* ramp : {&distortionTypeRamp, &distortionSwitchRamp}) {
    ramp->setRate(Ri);
    ramp->rebuild();
  }
  outputVolumeSmoother.setTime(20.0, R);
  fuzzDcBlocker.setCorner(kFuzzDcCorner, R);
  fuzzDcBlocker.reset();

  // Lanes follow the tempo in use.
  const double beatTempo = syncType == kInternal ? internalTempo : tempo;
  if (beatTempo > 0.0) setLaneSamplesPerBeat(R * 60.0 / beatTempo);

  reverb1.mute();
  reverb1.prepare();
  chorus4.init(Ri);
  chorus4.prepare();
  chorus3.setSampleRate(R);
  // The flanger keeps its controls across set-ups (they reach it only when
  // their parameters change).
  flanger.setup(R);
  if (rateChanged) {
    reverb2.setSampleRate(Ri);
    reverb3->setup(R);
  }
  reverb3->prepare();
  reverb2.prepare();

  rackRamp.setRate(Ri);
  rackRamp.rebuild();
}
