// Half-band low-pass filters made of two parallel all-pass chains (polyphase
// IIR), used to change the sample rate by 2 or 4 with little aliasing and
// almost no pass-band ripple.
//
// Filter: H(z) = 1/2 (A0(z^2) + z^-1 A1(z^2)); every all-pass section is
// (a + z^-2) / (1 + a z^-2) at the high rate. The designed coefficients come
// sorted ascending; the even-numbered ones go to path 0, the odd-numbered ones
// to path 1.
//
// States are kept in double: a constant settles back to itself within 1e-9
// through a 4x up/down round trip, which float states would not give. After
// each block the states that have decayed below 1e-20 are set to zero, so a
// silent input never leaves them crawling through subnormal numbers; unlike an
// anti-denormal offset this keeps zero in giving exactly zero out. Processing
// allocates nothing.
#pragma once

#include <vector>

namespace tvk3::dsp {

// Coefficient design for a given stop-band attenuation (dB, > 0) and
// transition bandwidth (a fraction of the high sample rate, 0 < transition
// < 0.5, centred on a quarter of that rate).
class HalfbandDesigner {
 public:
  // Filter order (odd, at least 3); the number of coefficients is
  // (order - 1) / 2. 0 when the arguments are out of range.
  static int computeOrder(double attenuationDb, double transition);
  static int computeCoefCount(double attenuationDb, double transition);
  // Writes the coefficients into coefs (room for maxCoefs values) and returns
  // their count; returns 0 and writes nothing when the arguments are out of
  // range or the coefficients would not fit.
  static int computeCoefs(double* coefs, int maxCoefs, double attenuationDb, double transition);
  static std::vector<double> design(double attenuationDb, double transition);
};

inline constexpr int kHalfbandMaxCoefs = 32;

// Common part of the 2x stages: the coefficient split over the two paths and
// the all-pass chain states.
class HalfbandStage {
 public:
  // Takes 1..kHalfbandMaxCoefs coefficients (as the designer gives them) and
  // clears the states. Returns false (and keeps the previous set) otherwise.
  bool setCoefs(const double* coefs, int count);
  int coefCount() const { return count_; }
  void clear();
  // Sets states that have decayed below 1e-20 to zero; call after a block
  // processed with processSample (process() does it itself).
  void endBlock() { flushTinyStates(); }

  // The two paths have n0 and n1 sections.
  bool hasPaths(int n0, int n1) const { return n0_ == n0 && n1_ == n1; }

  // A copy of the stage with path lengths fixed at compile time, for a
  // block's loop: the sections unroll and the states stay in registers. Runs
  // every sample exactly as the stage does; store() hands the states back.
  template <int N0, int N1>
  struct Fixed {
    double a0[N0], a1[N1], s0[N0 + 1], s1[N1 + 1];
    explicit Fixed(const HalfbandStage& st) {
      for (int i = 0; i < N0; ++i) a0[i] = st.coefs0_[i];
      for (int i = 0; i < N1; ++i) a1[i] = st.coefs1_[i];
      for (int i = 0; i <= N0; ++i) s0[i] = st.state0_[i];
      for (int i = 0; i <= N1; ++i) s1[i] = st.state1_[i];
    }
    void store(HalfbandStage& st) const {
      for (int i = 0; i <= N0; ++i) st.state0_[i] = s0[i];
      for (int i = 0; i <= N1; ++i) st.state1_[i] = s1[i];
    }
    double path0(double x) { return run<N0>(x, a0, s0); }
    double path1(double x) { return run<N1>(x, a1, s1); }
    template <int N>
    static double run(double x, const double* a, double* s) {
      for (int i = 0; i < N; ++i) {
        const double y = a[i] * (x - s[i + 1]) + s[i];
        s[i] = x;
        x = y;
      }
      s[N] = x;
      return x;
    }
  };

  // The same for a stage whose two paths have N sections each: both paths
  // side by side on vector lanes (lane 0 path 0, lane 1 path 1), each lane
  // computed exactly as the scalar path.
  template <int N>
  struct FixedPair {
    using Lanes = double __attribute__((vector_size(16)));
    Lanes a[N], s[N + 1];
    explicit FixedPair(const HalfbandStage& st) {
      for (int i = 0; i < N; ++i) a[i] = Lanes{st.coefs0_[i], st.coefs1_[i]};
      for (int i = 0; i <= N; ++i) s[i] = Lanes{st.state0_[i], st.state1_[i]};
    }
    void store(HalfbandStage& st) const {
      for (int i = 0; i <= N; ++i) {
        st.state0_[i] = s[i][0];
        st.state1_[i] = s[i][1];
      }
    }
    // Path 0 of x0 and path 1 of x1.
    Lanes paths(double x0, double x1) {
      Lanes x = {x0, x1};
      for (int i = 0; i < N; ++i) {
        const Lanes y = a[i] * (x - s[i + 1]) + s[i];
        s[i] = x;
        x = y;
      }
      s[N] = x;
      return x;
    }
  };

 protected:
  // Runs one sample through a path; returns the path output.
  double path0(double x) { return runPath(x, coefs0_, n0_, state0_); }
  double path1(double x) { return runPath(x, coefs1_, n1_, state1_); }
  void flushTinyStates();

 private:
  static double runPath(double x, const double* a, int n, double* s) {
    for (int i = 0; i < n; ++i) {
      const double y = a[i] * (x - s[i + 1]) + s[i];
      s[i] = x;
      x = y;
    }
    s[n] = x;
    return x;
  }

  static constexpr int kPathMax = kHalfbandMaxCoefs / 2 + 1;
  int count_ = 0;
  int n0_ = 0;
  int n1_ = 0;
  double coefs0_[kPathMax] = {};
  double coefs1_[kPathMax] = {};
  double state0_[kPathMax + 1] = {};
  double state1_[kPathMax + 1] = {};
};

// 2x up-sampler: every input sample gives two output samples.
class Upsampler2x : public HalfbandStage {
 public:
  void processSample(double in, double& out0, double& out1) {
    out0 = path0(in);
    out1 = path1(in);
  }
  // out2n receives 2n samples. in and out2n must not overlap.
  void process(float* out2n, const float* in, int n);
};

// 2x down-sampler: every pair of input samples gives one output sample.
class Downsampler2x : public HalfbandStage {
 public:
  double processSample(double first, double second) {
    return 0.5 * (path0(second) + path1(first));
  }
  // in2n holds 2n samples. out may be the same buffer as in2n.
  void process(float* out, const float* in2n, int n);
};

// 4x up-sampler: a steep stage (69 dB, transition 0.01) from 1x to 2x, then a
// gentle one (69 dB, transition 0.2) from 2x to 4x.
class Upsampler4x {
 public:
  Upsampler4x();
  void clear();
  // out4n receives 4n samples. in and out4n must not overlap.
  void process(float* out4n, const float* in, int n);

 private:
  Upsampler2x stage1_;  // 1x -> 2x
  Upsampler2x stage2_;  // 2x -> 4x
};

// 4x down-sampler: the gentle stage from 4x to 2x, then the steep one from
// 2x to 1x.
class Downsampler4x {
 public:
  Downsampler4x();
  void clear();
  // in4n holds 4n samples. out may be the same buffer as in4n.
  void process(float* out, const float* in4n, int n);

 private:
  Downsampler2x stage1_;  // 4x -> 2x
  Downsampler2x stage2_;  // 2x -> 1x
};

// Designs of the two 4x stages.
inline constexpr double kOversamplerAttenuationDb = 69.0;
inline constexpr double kOversamplerTransitionSteep = 0.01;
inline constexpr double kOversamplerTransitionGentle = 0.2;

}  // namespace tvk3::dsp
