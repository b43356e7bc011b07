// Damaged files go through the registry, the reader and the decoder as the sound source drives
// them: every call returns, reading and decoding come to an end, and the sanitizers see no bad
// memory access.
#include <gtest/gtest.h>

#include "playback/codecs/sound_codec_registry.h"
#include "playback/codecs/tests/dts_test_util.h"
#include "playback/codecs/tests/reader_test_util.h"
#include "testing/wav_builder.h"

namespace {

struct Seed {
    std::vector<BYTE> bytes;
    const char16_t* extension;
};

// Plays the stream to its end as the sound source would; false when it does not end.
bool PlayToEnd(ISoundReader* reader, ISoundDecoder* decoder, size_t streamBytes) {
    DWORD readSize = 0, inputSize = 0, room = 1 << 16;
    reader->GetReadSize(&readSize);
    if (decoder) {
        decoder->GetBufferSizes(&inputSize, &room);
    }
    TestMediaBuffer in(std::max<DWORD>({readSize, inputSize, 1}));
    TestMediaBuffer out(room);
    // Each pass reads at least one byte or empties the decoder, so this bounds a healthy run.
    for (size_t pass = 0; pass < streamBytes + 1000; ++pass) {
        if (!decoder) {
            if (reader->Read(&in) != S_OK) {
                return true;
            }
            continue;
        }
        bool ended = false;
        if (!decoder->IsFull()) {
            if (reader->Read(&in) == S_OK) {
                EXPECT_EQ(decoder->ProcessInput(&in), S_OK);
            } else {
                ended = true;
            }
        }
        if (!decoder->NeedsInput()) {
            EXPECT_EQ(decoder->ProcessOutput(&out), S_OK);
        } else if (ended) {
            return true;
        }
    }
    return false;
}

TEST(DamagedInputTest, MutatedFilesNeverCrashOrHang) {
    CSoundCodecRegistry registry(nullptr);
    const Seed seeds[] = {
        {ReadTestFile("cbr_id3.mp3"), u".mp3"},
        {ReadTestFile("vbr_xing.mp3"), u".mp3"},
        {ReadTestFile("layer2.mp2"), u".mp2"},
        {ReadTestFile("mpeg25_8k.mp3"), u".mp3"},
        {vireola::testing::WavBuilder().Tone(300).Build(), u".wav"},
        {vireola::testing::WavBuilder().Data(DtsData({DtsFrame(true, 31, 2012)}, 8)).Build(), u".wav"},
    };
    uint32_t seed = 20261214;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int opened = 0;
    for (int round = 0; round < 40; ++round) {
        for (const auto& s : seeds) {
            std::vector<BYTE> bytes = s.bytes;
            // Changes in the headers matter most: aim half of them at the first kilobyte.
            const int changes = 1 + next() % 12;
            for (int i = 0; i < changes; ++i) {
                const size_t span = (i % 2) ? std::min<size_t>(bytes.size(), 1024) : bytes.size();
                bytes[next() % span] = (next() % 4 == 0) ? 0xFF : BYTE(next());
            }
            if (next() % 4 == 0) {
                bytes.resize(next() % bytes.size());
            }
            SCOPED_TRACE(testing::Message() << "round " << round << " size " << bytes.size());
            auto* stream = new TestStream(bytes);
            ISoundReader* reader = nullptr;
            ISoundDecoder* decoder = nullptr;
            BYTE decoded[40];
            const HRESULT hr = registry.CreateReader(stream, &reader, s.extension, 3, &decoder,
                                                     reinterpret_cast<WAVEFORMATEX*>(decoded));
            if (hr == S_OK) {
                ++opened;
                EXPECT_TRUE(PlayToEnd(reader, decoder, bytes.size()));
                DWORD duration = 0xFFFFFFFF;
                reader->GetDuration(&duration);
                for (DWORD ms : {0u, duration / 2, duration}) {
                    reader->Seek(&ms);
                    if (decoder) {
                        decoder->Flush();
                    }
                    EXPECT_TRUE(PlayToEnd(reader, decoder, bytes.size()));
                }
            } else {
                EXPECT_EQ(reader, nullptr);
            }
            if (decoder) {
                decoder->Release();
            }
            if (reader) {
                reader->Release();
            }
            stream->Release();
        }
    }
    EXPECT_GT(opened, 50);
}

}  // namespace
