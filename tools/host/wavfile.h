// WAV output of rendered audio (libsndfile) and reading it back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tvk3::testhost {

enum class WavFormat { Float32, Pcm24 };

// Writes interleaved frames block by block.
class WavWriter {
public:
    // Null with `error` set when the file cannot be created.
    static std::unique_ptr<WavWriter> open(const std::string& path, int channels, int sampleRate, WavFormat format,
                                           std::string& error);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // `channels` planar buffers of `frames` samples each.
    bool write(const float* const* channels, int64_t frames);
    // Finishes the file; false when something could not be written.
    bool close(std::string& error);
    int64_t framesWritten() const { return frames_; }

private:
    WavWriter() = default;
    void* file_ = nullptr; // SNDFILE*
    int channels_ = 0;
    int64_t frames_ = 0;
    bool failed_ = false;
    std::vector<float> interleaved_;
};

struct WavData {
    int sampleRate = 0;
    int channels = 0;
    int format = 0; // libsndfile format word
    int64_t frames = 0;
    std::vector<float> samples; // interleaved
    float peak() const;
};

// Reads a whole sound file; false with `error` set on failure.
bool readWav(const std::string& path, WavData& out, std::string& error);

} // namespace tvk3::testhost
