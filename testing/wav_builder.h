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
    explicit WavBuilder(WavSpec spec = {}) : m_spec(std::move(spec)) {}

    // A chunk placed before "fmt " (which makes the file invalid) or between "fmt " and "data".
    // Odd sizes get a pad byte unless `pad` is false.
    WavBuilder& ChunkBeforeFormat(const char* id, std::vector<uint8_t> body, bool pad = true) {
        m_before.push_back({id, std::move(body), pad});
        return *this;
    }
    WavBuilder& Chunk(const char* id, std::vector<uint8_t> body, bool pad = true) {
        m_after.push_back({id, std::move(body), pad});
        return *this;
    }
    WavBuilder& Data(std::vector<uint8_t> bytes) {
        m_data = std::move(bytes);
        return *this;
    }
    // Size written in the data chunk's header instead of the real one.
    WavBuilder& DataSizeField(uint32_t size) {
        m_dataSizeField = size;
        return *this;
    }
    // Interleaved 16-bit samples of a sine (one frequency per channel) of the given length.
    WavBuilder& Tone(uint32_t ms, double amplitude = 0.5) {
        const uint32_t frames = uint32_t(uint64_t(m_spec.sampleRate) * ms / 1000);
        m_data.clear();
        for (uint32_t i = 0; i < frames; ++i) {
            for (uint16_t c = 0; c < m_spec.channels; ++c) {
                const double v = amplitude * std::sin(2 * M_PI * (440.0 + 110 * c) * i / m_spec.sampleRate);
                Put16(m_data, uint16_t(int16_t(std::lround(v * 32767))));
            }
        }
        return *this;
    }

    uint16_t BlockAlign() const {
        return m_spec.blockAlign.value_or(uint16_t(m_spec.channels * m_spec.bitsPerSample / 8));
    }
    uint32_t AvgBytesPerSec() const {
        return m_spec.avgBytesPerSec.value_or(m_spec.sampleRate * BlockAlign());
    }

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> body;
        PutId(body, "WAVE");
        for (const auto& c : m_before)
            PutChunk(body, c);
        std::vector<uint8_t> fmt;
        Put16(fmt, m_spec.formatTag);
        Put16(fmt, m_spec.channels);
        Put32(fmt, m_spec.sampleRate);
        Put32(fmt, AvgBytesPerSec());
        Put16(fmt, BlockAlign());
        Put16(fmt, m_spec.bitsPerSample);
        fmt.insert(fmt.end(), m_spec.formatTail.begin(), m_spec.formatTail.end());
        PutChunk(body, {"fmt ", fmt, true});
        for (const auto& c : m_after)
            PutChunk(body, c);
        PutId(body, "data");
        Put32(body, m_dataSizeField.value_or(uint32_t(m_data.size())));
        body.insert(body.end(), m_data.begin(), m_data.end());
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

    WavSpec m_spec;
    std::vector<ChunkSpec> m_before;
    std::vector<ChunkSpec> m_after;
    std::vector<uint8_t> m_data;
    std::optional<uint32_t> m_dataSizeField;
};

}  // namespace vireola::testing
