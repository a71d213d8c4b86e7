// Computes the 32 single-cycle oscillator waves and writes them as one raw
// file: 32 waves of 1,024 signed 16-bit little-endian samples, wave i at byte
// 2,048 * i, no header (65,536 bytes). The build embeds the file as the
// "WAVETABLE" resource.
//
// Every wave is a shape over one cycle, sampled 64 times finer than the table,
// optionally reshaped in its spectrum (filters, formants), and then
// band-limited: only harmonics 1..384 are kept, tapered with Lanczos sigma
// factors so edges ring little, and the DC is removed. Each wave is scaled to
// its own peak; the quieter and louder shapes are evened out by the engine's
// per-wave gains.
//
// Usage: gen_wavetable OUTPUT_FILE
#include "platform/dsp/fft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

namespace {

using Complex = std::complex<double>;

constexpr int kWaves = 32;
constexpr int kWaveLength = 1024;
// The shape is sampled 64 times finer than the table, so kFine is 1,024 * 64 = 65,536 points per
// cycle; the fine grid only feeds the forward transform, and each wave still yields kWaveLength
// samples.
constexpr int kOversample = 64;
constexpr int kFine = kWaveLength * kOversample;
// This must stay below kWaveLength / 2 = 512, or bin n and its mirror kWaveLength - n would meet
// and overwrite each other; with 384, bins 385..639 stay zero.
constexpr int kHarmonics = 384;
constexpr double kPi = std::numbers::pi;
constexpr double kDefaultPeak = 0.79;

// Basic shapes over one cycle, p in [0, 1).
double frac(double p) { return p - std::floor(p); }
// For example, p = 0 gives -1, p = 0.25 gives -0.5, and p just under 1 gives just under +1.
double saw(double p) { return 2.0 * frac(p) - 1.0; }  // rising
// duty is the share of the cycle held at +1, so 0.25 is high for the first quarter only.
double square(double p, double duty = 0.5) { return frac(p) < duty ? 1.0 : -1.0; }
double sine(double p) { return std::sin(2.0 * kPi * p); }

// Small deterministic noise source (xorshift), values in [-1, 1).
double noise(std::uint32_t index) {
  // The multiply and offset come before the xorshift steps so that neighbouring indices give
  // unrelated values; the same index always gives the same value, so every run writes the same
  // table.
  std::uint32_t x = index * 2654435761u + 12345u;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  // x / 2^31 lies in [0, 2), so subtracting 1 gives [-1, 1).
  return static_cast<double>(x) / 2147483648.0 - 1.0;
}

// Spectral reshaping helpers: gain for harmonic n.
Complex lowpass2(int n, double corner, double q) {
  // This is a second-order response in harmonic numbers: at n = corner, r = 1 and the gain is 1 /
  // (j / q), magnitude q, so FILTSAW (corner 8, q 3) triples harmonic 8, and above the corner the
  // gain falls roughly as 1 / r².
  const double r = n / corner;
  return 1.0 / Complex(1.0 - r * r, r / q);
}
// The magnitude is 1 / sqrt(1 + (n / corner)²), about 0.707 at n = corner.
Complex lowpass1(int n, double corner) { return 1.0 / Complex(1.0, n / corner); }
double bump(int n, double centre, double width) {
  // The gain is 1 at the centre and e^-1 ≈ 0.37 one width away on either side.
  const double d = (n - centre) / width;
  return std::exp(-d * d);
}

struct WaveDef {
  // shape gives the value at a phase, spectrum multiplies the coefficient of harmonic n, and peak
  // is the target absolute maximum.
  const char* name;  // for the log only
  std::function<double(double)> shape;
  std::function<Complex(int)> spectrum;  // null: unchanged
  double peak = kDefaultPeak;
};

std::vector<WaveDef> waveDefs() {
  const double tbCurve = 2.2;
  auto tbSaw = [tbCurve](double p) {
    // This rises from -1 at f = 0 toward +1 as f reaches 1; dividing by 1 - exp(-tbCurve) makes
    // the end point land exactly on 1.
    return 2.0 * (1.0 - std::exp(-tbCurve * frac(p))) / (1.0 - std::exp(-tbCurve)) - 1.0;
  };
  // Order matters: the i-th entry becomes wave i in the file, and entries without a fourth value
  // use kDefaultPeak.
  return {
      {"QV2 SAW", [](double p) { return saw(p); }, nullptr},
      {"QV2 SQUARE", [](double p) { return square(p); }, nullptr},
      {"TB SAW", tbSaw, [](int n) { return lowpass1(n, 60.0); }, 0.7},
      {"TB SQUARE", [tbSaw](double p) { return std::tanh(5.0 * (tbSaw(p) + 0.15)) + 0.15 * saw(p); },
       [](int n) { return lowpass1(n, 80.0); }},
      {"SOFT SAW", [](double p) { return saw(p); },
       [](int n) { return Complex(1.0 / (1.0 + (n / 12.0) * (n / 12.0)), 0.0); }},
      {"TB SQUARE2",
       [](double p) {
         const double f = frac(p);
         return f < 0.45 ? 0.2 + 0.8 * std::exp(-2.5 * f) : -(0.2 + 0.8 * std::exp(-2.5 * (f - 0.45)));
       },
       nullptr},
      {"FILTSAW", [](double p) { return saw(p); }, [](int n) { return lowpass2(n, 8.0, 3.0); }},
      {"HARDBASS", [](double p) { return std::tanh(3.0 * (saw(p) + 0.5 * sine(2.0 * p))); }, nullptr, 0.9},
      {"BASS X", [](double p) { return 0.8 * sine(p) + 0.35 * saw(2.0 * p) + 0.2 * sine(3.0 * p); }, nullptr},
      {"FILTSQUARE", [](double p) { return square(p); }, [](int n) { return lowpass2(n, 8.0, 0.75); }, 0.85},
      {"SIN SQUARE", [](double p) { return 0.6 * sine(p) + 0.4 * square(p); }, nullptr},
      {"PURE SQUARE", [](double p) { return square(p); }, nullptr, 1.0},
      {"BELL SAW",
       [](double p) {
         const double f = frac(p);
         return 0.6 * saw(f) + 0.35 * sine(7.0 * f) * std::exp(-3.0 * f) + 0.25 * sine(11.0 * f) * std::exp(-5.0 * f);
       },
       nullptr},
      {"NOIZ SQUARE",
       [](double p) {
         // frac(p) * 1024 / 16 takes 64 values per cycle, so each noise value is held for 1/64 of
         // the cycle.
         return square(p) + 0.35 * noise(static_cast<std::uint32_t>(frac(p) * kWaveLength) / 16u);
       },
       nullptr},
      {"WOOD SAW", [](double p) { return saw(p); },
       [](int n) { return Complex(0.25 + 0.75 * std::fabs(std::cos(kPi * n / 5.0)), 0.0); }},
      {"ROCKET", [](double p) { return std::sin(2.0 * kPi * p + 2.5 * sine(3.0 * p)); }, nullptr},
      {"SAW SQUARE", [](double p) { return 0.55 * saw(p) + 0.45 * square(p); }, nullptr},
      {"BASE69", [](double p) { return sine(p) + 0.5 * sine(6.0 * p) + 0.4 * sine(9.0 * p); }, nullptr},
      {"PULSAW", [](double p) { return frac(p) < 0.6 ? saw(frac(p) / 0.6) : -1.0; }, nullptr},
      {"SCIFI SQUARE", [](double p) { return square(p) * (0.65 + 0.35 * std::cos(2.0 * kPi * 6.0 * p)); }, nullptr},
      {"WHISTLE", [](double p) { return std::sin(2.0 * kPi * p + 0.3 * sine(p)) + 0.05 * sine(4.0 * p); }, nullptr},
      {"BROKEN",
       [](double p) {
         const double f = frac(p);
         // Without this window the staircase has six levels: -1, -0.6, -0.2, 0.2, 0.6 and 1.
         if (f >= 0.7 && f < 0.78) return 0.2;
         return std::floor(6.0 * f) / 5.0 * 2.0 - 1.0;
       },
       nullptr},
      {"ALIEN",
       [](double p) { return std::sin(2.0 * kPi * (p + 0.3 * sine(2.0 * p))) * (0.6 + 0.4 * std::cos(2.0 * kPi * 5.0 * p)); },
       nullptr},
      {"CHIP SQUARE", [](double p) { return square(p, 0.25); }, nullptr, 0.9},
      {"TRACKER",
       [](double p) {
         const double held = std::floor(frac(p) * 32.0) / 32.0;  // 32 steps per cycle
         return std::round(saw(held) * 7.5) / 7.5;               // 16 levels
       },
       nullptr},
      {"ROUNDSQUARE", [](double p) { return std::tanh(5.0 * sine(p)); }, nullptr},
      {"SAW IN A CAN", [](double p) { return saw(p); },
       [](int n) { return Complex(0.3 + 1.2 * bump(n, 14.0, 3.0) + 0.9 * bump(n, 27.0, 4.0), 0.0); }},
      {"SPRING", [](double p) { return 0.8 * std::exp(-3.0 * frac(p)) * sine(11.0 * p) + 0.4 * saw(p); }, nullptr},
      {"CHASE", [](double p) { return saw(p) + 0.6 * saw(2.0 * p + 0.3); }, nullptr},
      {"OGGY SAW",
       [](double p) {
         const double s = saw(p);
         return std::tanh(1.5 * (s + 0.35 * s * s - 0.2 * s * s * s));
       },
       nullptr},
      {"TECH SQUARE", [](double p) { return square(p, 0.33) + 0.3 * sine(4.0 * p); }, nullptr},
      {"TRANCER", [](double p) { return saw(p) + 0.8 * saw(p + 0.37) + 0.5 * saw(2.0 * p + 0.11); }, nullptr},
  };
}

// One cycle of 1,024 samples, band-limited and scaled to the wave's peak.
std::vector<double> makeWave(const WaveDef& def) {
  std::vector<Complex> fine(kFine);
  // Phases i / kFine cover [0, 1) without repeating the start point.
  for (int i = 0; i < kFine; ++i) fine[static_cast<std::size_t>(i)] = def.shape(static_cast<double>(i) / kFine);
  tvk3::dsp::fft(fine);

  std::vector<Complex> bins(kWaveLength);
  for (int n = 1; n <= kHarmonics; ++n) {
    // These are the Lanczos sigma factors sin(x) / x with x = πn / 385: n = 1 gives about 1.0, and
    // n = 384 gives about 0.0026, so the top harmonics fade out instead of stopping abruptly.
    const double x = kPi * n / (kHarmonics + 1);
    const double sigma = std::sin(x) / x;
    // Any constant gain left by the division and the two transforms is cancelled later by the peak
    // scaling.
    Complex c = fine[static_cast<std::size_t>(n)] / static_cast<double>(kFine) * sigma;
    if (def.spectrum) c *= def.spectrum(n);
    bins[static_cast<std::size_t>(n)] = c;
    // The conjugate mirror makes the inverse transform real, so only .real() is kept; bin 0 is
    // never set, which removes the DC.
    bins[static_cast<std::size_t>(kWaveLength - n)] = std::conj(c);
  }
  tvk3::dsp::fft(bins, true);

  std::vector<double> wave(kWaveLength);
  double peak = 0.0;
  for (int i = 0; i < kWaveLength; ++i) {
    wave[static_cast<std::size_t>(i)] = bins[static_cast<std::size_t>(i)].real();
    peak = std::max(peak, std::fabs(wave[static_cast<std::size_t>(i)]));
  }
  // A shape that comes out all zero gets a scale of 0 rather than a division by zero, so its wave
  // is written as silence.
  const double scale = peak > 0.0 ? def.peak / peak : 0.0;
  for (double& v : wave) v *= scale;
  return wave;
}

std::int16_t toPcm(double v) {
  // At the edges, +1.0 gives 32768 and is clamped to 32767, while -1.0 stays at -32768.
  const double s = std::round(v * 32768.0);
  return static_cast<std::int16_t>(std::clamp(s, -32768.0, 32767.0));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gen_wavetable OUTPUT_FILE\n");
    return 2;
  }
  const std::vector<WaveDef> defs = waveDefs();
  // This check keeps the output at exactly kWaves * kWaveLength * 2 bytes, whatever the list
  // holds.
  if (defs.size() != kWaves) {
    std::fprintf(stderr, "gen_wavetable: %zu waves defined, %d expected\n", defs.size(), kWaves);
    return 1;
  }
  std::vector<unsigned char> bytes;
  bytes.reserve(kWaves * kWaveLength * 2);
  for (const WaveDef& def : defs) {
    for (double v : makeWave(def)) {
      // Casting to uint16 keeps the two's-complement bits, and writing the low byte first gives
      // little-endian output on any host.
      const auto s = static_cast<std::uint16_t>(toPcm(v));
      bytes.push_back(static_cast<unsigned char>(s & 0xFF));
      bytes.push_back(static_cast<unsigned char>(s >> 8));
    }
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // A short write or a failed close removes the file, so no partial table is left at the output
  // path; usage errors return 2, and all other failures return 1.
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "gen_wavetable: cannot write %s\n", argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
