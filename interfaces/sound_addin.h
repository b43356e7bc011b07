// The contract between the playback engine and its readers, decoders and audio add-ins.
//
// A reader binds to an IStream, reports the payload's wave format and hands the payload out in
// blocks; a decoder turns blocks of a compressed format into samples; creators make both. An add-in
// library exports vxaGetSoundAddIn, whose root object lists the library's creators.
//
// Conventions for every interface here:
// - Methods return HRESULT unless said otherwise; a null out-pointer gives E_POINTER.
// - Formats handed out are WAVEFORMATEX copies (18 + cbSize bytes) from CoTaskMemAlloc; texts are
//   wide strings from CoTaskMemAlloc. The receiver frees both with CoTaskMemFree.
// - Data travels in IMediaBuffer objects, always written from the buffer's start, with the length
//   set to the bytes written.
//
// Linux: add-in libraries are "AddIn/dec_*.so" beside the main program (not "dec_*.dll"), loaded by
// absolute path; an add-in finds its own dependencies through its RPATH ($ORIGIN), so the host does
// not change PATH.
#pragma once

#include "platform/base/mmreg.h"
#include "platform/com/objidl.h"
#include "platform/dmo/mediaobj.h"

// Open flags: the second argument of ISoundReader::Open.
#define SOUND_OPEN_DECODE 0x1  // the stream is opened to be decoded and played
#define SOUND_OPEN_PLAY 0x2    // passed by the sound core together with SOUND_OPEN_DECODE; unused
// Only the format, length and bit rate are asked for: tags need not be read, nor GetAccess tell
// SOUND_ACCESS_WRITABLE.
#define SOUND_OPEN_INFO 0x4

// Access flags: the result of ISoundReader::GetAccess.
#define SOUND_ACCESS_REMOTE 0x1    // the stream's name is not a local (absolute) path
#define SOUND_ACCESS_SEEKABLE 0x2  // the stream can seek
#define SOUND_ACCESS_WRITABLE 0x4  // the stream's file exists and is not read-only

// Bit-rate word: bits per second in the low 31 bits, this bit set when the bit rate varies.
#define SOUND_BITRATE_VARIABLE 0x80000000u

// The hint ISoundReader::OnPlay receives from the sound core.
#define SOUND_PLAY_HINT 16384

struct ISoundReader;
struct ISoundDecoder;

struct IReaderCreator : IUnknown {
    // A new reader, not yet opened. E_OUTOFMEMORY when it cannot be made.
    virtual HRESULT CreateInstance(ISoundReader** reader) = 0;
    // Display name, such as "MPEG Audio Reader".
    virtual HRESULT GetName(LPWSTR* name) = 0;
    // "Description(*.ext1;*.ext2)"; without parentheses the reader is a candidate for every file.
    virtual HRESULT GetFilter(LPWSTR* filter) = 0;
};

struct IDecoderCreator : IUnknown {
    virtual HRESULT CreateInstance(ISoundDecoder** decoder) = 0;
    virtual HRESULT GetName(LPWSTR* name) = 0;
    // S_OK when its decoders accept the media subtype, E_INVALIDARG when not.
    virtual HRESULT CheckSubtype(const GUID* subtype) = 0;
};

struct ISoundReader : IUnknown {
    // Binds to the stream and stands at the first payload byte. E_POINTER for a null stream, E_FAIL
    // for a stream the reader does not understand, E_OUTOFMEMORY.
    virtual HRESULT Open(IStream* stream, DWORD flags) = 0;
    virtual HRESULT GetAccess(DWORD* flags) = 0;
    // Milliseconds; a reader that cannot tell leaves *ms unchanged.
    virtual HRESULT GetDuration(DWORD* ms) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX** format) = 0;
    virtual HRESULT GetReadSize(DWORD* bytes) = 0;
    // "Short|Long name", such as "PCM|PCM Audio".
    virtual HRESULT GetCodecName(LPWSTR* name) = 0;
    virtual HRESULT GetBitrate(DWORD* bits) = 0;
    virtual HRESULT GetBitsPerSample(WORD* bits) = 0;
    virtual HRESULT OnPlay(LONG hint) = 0;
    virtual HRESULT OnPause() = 0;
    virtual HRESULT OnStop() = 0;
    // S_OK when at least one byte came, S_FALSE (length 0) at the end of the payload, E_FAIL when the
    // stream fails, or the result of a failing buffer call.
    virtual HRESULT Read(IMediaBuffer* buffer) = 0;
    // Moves to *ms; *ms may come back earlier than asked, never later. E_INVALIDARG at or past the end.
    virtual HRESULT Seek(DWORD* ms) = 0;
};

struct ISoundDecoder : IUnknown {
    // Writes 18 + its own cbSize bytes to *output (callers offer 40 bytes). E_INVALIDARG when the
    // input is not accepted.
    virtual HRESULT Open(const WAVEFORMATEX* input, WAVEFORMATEX* output) = 0;
    // Either pointer may be null.
    virtual HRESULT GetBufferSizes(DWORD* input, DWORD* output) = 0;
    // Non-zero while it takes no input because it still holds input to decode.
    virtual BOOL IsFull() = 0;
    // Non-zero while no decoded output is pending.
    virtual BOOL NeedsInput() = 0;
    // An empty buffer marks the end of the input: the decoder then hands out all it still holds.
    virtual HRESULT ProcessInput(IMediaBuffer* buffer) = 0;
    virtual HRESULT ProcessOutput(IMediaBuffer* buffer) = 0;
    // Drops held input and resets the decoding state (after every seek).
    virtual HRESULT Flush() = 0;
};

// The tag part of a reader: named text properties. Names are 8-bit text compared without regard to
// ASCII case; values are wide text.
struct ISoundContent : IUnknown {
    virtual HRESULT GetCount(ULONG* count) = 0;
    // Name (decoded from UTF-8) and value as new task-allocator strings. E_INVALIDARG out of range.
    virtual HRESULT GetAt(ULONG index, LPWSTR* name, LPWSTR* value) = 0;
    // E_INVALIDARG when there is no such property.
    virtual HRESULT Get(LPCSTR name, LPWSTR* value) = 0;
    // E_ACCESSDENIED unless the file is writable. A null or empty value removes the property; a null
    // name and null value remove all; the change is written when the reader is released.
    virtual HRESULT Set(LPCSTR name, LPCWSTR value) = 0;
};

// Offered by a reader that knows the exact sample its last seek landed on (the built-in MPEG audio
// reader lands a few frames early so that the decoder's carried state is whole again at the time
// asked). The sound source then drops exactly that many sample frames instead of a count rounded
// from milliseconds.
struct ISoundSeekSkip : IUnknown {
    // Sample frames (one sample per channel) of decoded output before the time of the last
    // successful ISoundReader::Seek. S_FALSE (and 0) when the last seek did not land on a known
    // sample; the millisecond difference of ISoundReader::Seek holds then.
    virtual HRESULT GetSeekSkip(ULONGLONG* frames) = 0;
};

struct ISoundAddIn : IUnknown {
    // Creator number index (0, 1, 2... without gaps); *kind is __uuidof(IReaderCreator) or
    // __uuidof(IDecoderCreator). Any failure ends the list.
    virtual HRESULT GetCreator(LONG index, GUID* kind, IUnknown** creator) = 0;
};

VIREOLA_DEFINE_UUID(IReaderCreator, "476d15a5-d863-416a-8a59-a9c7d72ce04e");
VIREOLA_DEFINE_UUID(IDecoderCreator, "686d6670-fdaf-4fbd-a81a-fb05d6f9efb1");
VIREOLA_DEFINE_UUID(ISoundReader, "30c7c165-c0a9-4204-995d-456a764998fb");
VIREOLA_DEFINE_UUID(ISoundDecoder, "cc94b115-a1a7-4362-9523-4123e2a0b3c7");
VIREOLA_DEFINE_UUID(ISoundContent, "7ad84e00-5fef-4481-b532-fbbd677e67c2");
VIREOLA_DEFINE_UUID(ISoundAddIn, "eec6c534-feba-421e-aa5d-10ac66f98784");
VIREOLA_DEFINE_UUID(ISoundSeekSkip, "63984cfd-1752-4140-8881-8e9571f925a1");

VIREOLA_GUID_CONST(IID_IReaderCreator, "476d15a5-d863-416a-8a59-a9c7d72ce04e");
VIREOLA_GUID_CONST(IID_IDecoderCreator, "686d6670-fdaf-4fbd-a81a-fb05d6f9efb1");
VIREOLA_GUID_CONST(IID_ISoundReader, "30c7c165-c0a9-4204-995d-456a764998fb");
VIREOLA_GUID_CONST(IID_ISoundDecoder, "cc94b115-a1a7-4362-9523-4123e2a0b3c7");
VIREOLA_GUID_CONST(IID_ISoundContent, "7ad84e00-5fef-4481-b532-fbbd677e67c2");
VIREOLA_GUID_CONST(IID_ISoundAddIn, "eec6c534-feba-421e-aa5d-10ac66f98784");

// The export of an add-in library: creates the root object and stores one reference in *root.
#define SOUND_ADDIN_EXPORT "vxaGetSoundAddIn"
typedef HRESULT(STDMETHODCALLTYPE* PFN_vxaGetSoundAddIn)(IUnknown** root);

// Where add-in libraries are found: this folder beside the main program, files matching the pattern.
#define SOUND_ADDIN_FOLDER u"AddIn"
#define SOUND_ADDIN_PATTERN u"dec_*.so"
