// Builds RIFF WAVE files in memory for tests: a format, optional extra chunks before or after it,
// and the data, with every field overridable to make broken files.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vireola::testing {

struct WavSpec {
    uint16_t formatTag = 1;
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16;
    std::optional<uint32_t> avgBytesPerSec;  // default: rate * block alignment
    std::optional<uint16_t> blockAlign;      // default: channels * bits / 8
    // Bytes after the first 16 of the "fmt " chunk (cbSize and what follows); none: a 16-byte chunk.
    std::vector<uint8_t> formatTail;
};

class WavBuilder {
public:
    explicit WavBuilder(WavSpec spec = {}) : spec_(std::move(spec)) {}

    // A chunk placed before "fmt " (which makes the file invalid) or between "fmt " and "data".
    // Odd sizes get a pad byte unless `pad` is false.
    WavBuilder& ChunkBeforeFormat(const char* id, std::vector<uint8_t> body, bool pad = true) {
        before_.push_back({id, std::move(body), pad});
        return *this;
    }
    WavBuilder& Chunk(const char* id, std::vector<uint8_t> body, bool pad = true) {
        after_.push_back({id, std::move(body), pad});
        return *this;
    }
    WavBuilder& Data(std::vector<uint8_t> bytes) {
        data_ = std::move(bytes);
        return *this;
    }
    // Size written in the data chunk's header instead of the real one.
    WavBuilder& DataSizeField(uint32_t size) {
        dataSizeField_ = size;
        return *this;
    }
    // Interleaved 16-bit samples of a sine (one frequency per channel) of the given length.
    WavBuilder& Tone(uint32_t ms, double amplitude = 0.5) {
        const uint32_t frames = uint32_t(uint64_t(spec_.sampleRate) * ms / 1000);
        data_.clear();
        for (uint32_t i = 0; i < frames; ++i) {
            for (uint16_t c = 0; c < spec_.channels; ++c) {
                const double v = amplitude * std::sin(2 * M_PI * (440.0 + 110 * c) * i / spec_.sampleRate);
                Put16(data_, uint16_t(int16_t(std::lround(v * 32767))));
            }
        }
        return *this;
    }

    uint16_t BlockAlign() const {
        return spec_.blockAlign.value_or(uint16_t(spec_.channels * spec_.bitsPerSample / 8));
    }
    uint32_t AvgBytesPerSec() const {
        return spec_.avgBytesPerSec.value_or(spec_.sampleRate * BlockAlign());
    }

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> body;
        PutId(body, "WAVE");
        for (const auto& c : before_)
            PutChunk(body, c);
        std::vector<uint8_t> fmt;
        Put16(fmt, spec_.formatTag);
        Put16(fmt, spec_.channels);
        Put32(fmt, spec_.sampleRate);
        Put32(fmt, AvgBytesPerSec());
        Put16(fmt, BlockAlign());
        Put16(fmt, spec_.bitsPerSample);
        fmt.insert(fmt.end(), spec_.formatTail.begin(), spec_.formatTail.end());
        PutChunk(body, {"fmt ", fmt, true});
        for (const auto& c : after_)
            PutChunk(body, c);
        PutId(body, "data");
        Put32(body, dataSizeField_.value_or(uint32_t(data_.size())));
        body.insert(body.end(), data_.begin(), data_.end());
        std::vector<uint8_t> file;
        PutId(file, "RIFF");
        Put32(file, uint32_t(body.size()));
        file.insert(file.end(), body.begin(), body.end());
        return file;
    }

    static void Put16(std::vector<uint8_t>& out, uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    static void Put32(std::vector<uint8_t>& out, uint32_t v) {
        Put16(out, uint16_t(v));
        Put16(out, uint16_t(v >> 16));
    }

private:
    struct ChunkSpec {
        std::string id;
        std::vector<uint8_t> body;
        bool pad;
    };
    static void PutId(std::vector<uint8_t>& out, const std::string& id) {
        out.insert(out.end(), id.begin(), id.end());
    }
    static void PutChunk(std::vector<uint8_t>& out, const ChunkSpec& c) {
        PutId(out, c.id);
        Put32(out, uint32_t(c.body.size()));
        out.insert(out.end(), c.body.begin(), c.body.end());
        if (c.pad && (c.body.size() & 1))
            out.push_back(0);
    }

    WavSpec spec_;
    std::vector<ChunkSpec> before_;
    std::vector<ChunkSpec> after_;
    std::vector<uint8_t> data_;
    std::optional<uint32_t> dataSizeField_;
};

}  // namespace vireola::testing
