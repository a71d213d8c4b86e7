/*
 * Wraps libsndfile for writing rendered audio and reading it back. open checks the layout, creates
 * a WAV file with float or 24-bit PCM samples and returns a writer; write interleaves planar
 * buffers into a reused scratch vector and appends them, remembering any short write; close
 * reports that failure, while the destructor closes silently. readWav loads a whole file as
 * interleaved floats.
 */
#include "tools/host/wavfile.h"

#include <algorithm>
#include <cmath>
#include <sndfile.h>

namespace tvk3::testhost {

std::unique_ptr<WavWriter> WavWriter::open(const std::string& path, int channels, int sampleRate, WavFormat format,
                                           std::string& error) {
    if (channels < 1 || sampleRate < 1) {
        error = "invalid WAV layout";
        return nullptr;
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (format == WavFormat::Float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        // sf_strerror with a null handle reports the error of the last failed open.
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return nullptr;
    }
    // Integer output clips instead of wrapping around.
    if (format == WavFormat::Pcm24)
        sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::unique_ptr<WavWriter> w(new WavWriter);
    w->file_ = f;
    w->channels_ = channels;
    return w;
}

WavWriter::~WavWriter() {
    if (file_)
        sf_close(static_cast<SNDFILE*>(file_));
}

bool WavWriter::write(const float* const* channels, int64_t frames) {
    // An empty write succeeds on an open file and fails after close.
    if (!file_ || frames <= 0)
        return file_ != nullptr;
    interleaved_.resize(size_t(frames) * size_t(channels_));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels_; ++c)
            interleaved_[size_t(i) * size_t(channels_) + size_t(c)] = channels[c][i];
    const sf_count_t n = sf_writef_float(static_cast<SNDFILE*>(file_), interleaved_.data(), frames);
    frames_ += n;
    if (n != frames)
        failed_ = true;
    return n == frames;
}

bool WavWriter::close(std::string& error) {
    // Already closed: reports only whether an earlier write fell short, leaving error untouched.
    if (!file_)
        return !failed_;
    const int r = sf_close(static_cast<SNDFILE*>(file_));
    file_ = nullptr;
    if (r != 0 || failed_) {
        error = "writing the WAV file failed";
        return false;
    }
    return true;
}

float WavData::peak() const {
    float p = 0.f;
    for (float s : samples)
        p = std::max(p, std::fabs(s));
    return p;
}

bool readWav(const std::string& path, WavData& out, std::string& error) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    out.sampleRate = info.samplerate;
    out.channels = info.channels;
    out.format = info.format;
    out.frames = info.frames;
    // Sized to frames times channels; sf_readf_float counts whole frames, so 100 stereo frames
    // fill 200 floats.
    out.samples.assign(size_t(info.frames) * size_t(info.channels), 0.f);
    const sf_count_t n = sf_readf_float(f, out.samples.data(), info.frames);
    sf_close(f);
    if (n != info.frames) {
        error = "short read from " + path;
        return false;
    }
    return true;
}

} // namespace tvk3::testhost
