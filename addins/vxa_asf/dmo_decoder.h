// CDmoDecoder: the add-in's decoder. It hands the reader's compressed blocks to a DirectX Media
// Object (the system's Windows Media audio decoder object when its library is new enough, else the
// first registered audio decoder object that takes the format) and gives back its PCM or float
// output.
#pragma once

#include "interfaces/sound_addin.h"
#include "playback/codecs/com_object.h"

struct IMediaObject;

class CDmoDecoder : public vireola::com::Object<ISoundDecoder> {
public:
    // E_POINTER for a null format; E_NOTIMPL without the DMO run time's enumeration, E_NOINTERFACE
    // when no decoder object takes the format, E_FAIL when *output lacks room for the chosen
    // format's extra bytes.
    HRESULT Open(const WAVEFORMATEX* input, WAVEFORMATEX* output) override;
    // Opens on the given media object instead of finding one (it takes its own reference).
    HRESULT OpenOn(IMediaObject* object, const WAVEFORMATEX* input, WAVEFORMATEX* output);
    HRESULT GetBufferSizes(DWORD* input, DWORD* output) override;
    BOOL IsFull() override;
    BOOL NeedsInput() override;
    // An empty buffer ends the input: the object gets Discontinuity and hands out what it holds.
    HRESULT ProcessInput(IMediaBuffer* buffer) override;
    HRESULT ProcessOutput(IMediaBuffer* buffer) override;
    HRESULT Flush() override;

protected:
    ~CDmoDecoder() override;

private:
    // Keeps the configured object and takes its sizes.
    HRESULT Use(IMediaObject* object, const WAVEFORMATEX* output);
    // Copies what is left of the intermediate buffer into `buffer`; the bytes copied.
    DWORD CopyIntermediate(IMediaBuffer* buffer);

    IMediaObject* m_object = nullptr;
    IMediaBuffer* m_intermediate = nullptr;
    bool m_streaming = false;
    bool m_pending = false;
    DWORD m_inputSize = 0;
    DWORD m_outputSize = 0;
    DWORD m_readOffset = 0;
    DWORD m_blockAlign = 0;
};

// Sets the object's input type from `input` and an output type that answers `output`'s request
// (its wFormatTag asks for PCM or IEEE float, its cbSize tells the room for extra bytes), and
// writes the chosen format into *output. E_FAIL without the DMO run time's media-type functions.
HRESULT ConfigureMediaObject(IMediaObject* object, const WAVEFORMATEX* input, WAVEFORMATEX* output);

// Test seam: the library loaded as the system's Windows Media audio decoder ("wmadmod"), by name;
// null restores the default. A library already loaded is forgotten.
void SetWmaDecoderLibrary(LPCWSTR name);
