// Codecs for a sound core that plays MP3 through the built-in reader and decoder, without the
// registry (tests and benchmarks).
#pragma once

#include <string>

#include "platform/com/objbase.h"
#include "playback/codecs/mp3_decoder.h"
#include "playback/codecs/mp3_reader.h"
#include "playback/sound_core.h"

// Opens the stream with the MP3 reader whatever the extension, then hands the reader's format to a
// new decoder, which fills in the decoded format. The first failing step skips the rest and its
// code is returned.
inline HRESULT CreateMp3ReaderAndDecoder(IStream* stream, ISoundReader** reader, LPCWSTR, DWORD flags,
                                         ISoundDecoder** decoder, WAVEFORMATEX* decoded) {
    CMP3ReaderCreator readers;
    CMP3DecoderCreator decoders;
    HRESULT hr = readers.CreateInstance(reader);
    if (SUCCEEDED(hr))
        hr = (*reader)->Open(stream, flags);
    WAVEFORMATEX* format = nullptr;
    if (SUCCEEDED(hr))
        hr = (*reader)->GetFormat(&format);
    if (SUCCEEDED(hr))
        hr = decoders.CreateInstance(decoder);
    if (SUCCEEDED(hr))
        hr = (*decoder)->Open(format, decoded);
    // Reached on failure too; format is then possibly still null, which CoTaskMemFree accepts.
    CoTaskMemFree(format);
    return hr;
}

// Only creation does real work; the support query always answers false and both strings are empty.
inline const SoundCodecs kMp3Codecs{CreateMp3ReaderAndDecoder, [](LPCWSTR) { return false; },
                                    [] { return std::u16string(); }, [] { return std::u16string(); }};
