// CSoundCodecRegistry: the readers and decoders the playback engine knows (the built-in ones and
// those of the audio add-ins in the add-in folder), the texts describing the supported files, and
// the choice of reader and decoder for a stream.
//
// Add-in libraries are listed once, then unloaded; one is loaded again only when a stream needs a
// creator of it, and stays loaded until the registry is destroyed. The folder is searched for
// "dec_*.so" in name order.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "interfaces/sound_addin.h"
#include "playback/add_in_module.h"

struct ReaderCreatorEntry {
    CAddInModule* module = nullptr;  // null for a built-in creator
    LONG index = 0;
    IReaderCreator* creator = nullptr;
    std::u16string name;
    std::u16string filter;      // the description once the texts are built
    std::u16string extensions;  // ".mp3;.mp2;" (lower case); empty: a candidate for every file
};

struct DecoderCreatorEntry {
    CAddInModule* module = nullptr;
    LONG index = 0;
    IDecoderCreator* creator = nullptr;
    std::u16string name;
};

class CSoundCodecRegistry {
public:
    // The add-in folder beside the program ("AddIn" in the folder of the executable).
    CSoundCodecRegistry();
    // The add-ins of the given folder; an empty or null folder loads none.
    explicit CSoundCodecRegistry(LPCWSTR folder);
    ~CSoundCodecRegistry();
    CSoundCodecRegistry(const CSoundCodecRegistry&) = delete;
    CSoundCodecRegistry& operator=(const CSoundCodecRegistry&) = delete;

    // The process's registry, made at first use.
    static CSoundCodecRegistry& Get();

    // Registers the built-ins and the add-ins of `folder`, builds the texts and unloads the add-ins.
    HRESULT Load(LPCWSTR folder);
    // Releases every entry and unloads every add-in library.
    void Clear();

    // Picks, creates and opens the reader of the stream (and, with SOUND_OPEN_DECODE and both
    // decoder slots, a decoder for a format that is not PCM or float; *decoder stays null for PCM).
    // E_POINTER for a null stream or reader slot; E_NOTIMPL when no reader opens the stream.
    HRESULT CreateReader(IStream* stream, ISoundReader** reader, LPCWSTR extension, DWORD flags,
                         ISoundDecoder** decoder, WAVEFORMATEX* decodedFormat);
    // The first decoder that accepts the format and opens on it. E_POINTER, E_INVALIDARG for a
    // format without subtype, E_NOTIMPL when none opens.
    HRESULT FindDecoder(ISoundDecoder** decoder, const WAVEFORMATEX* format, WAVEFORMATEX* decodedFormat);
    // True when the name's extension (from its last ".") is one a reader lists.
    bool IsFileSupported(LPCWSTR fileName) const;

    // "All supported audio formats|*.mp3;...|Description|patterns|..." as an open dialog takes it.
    const std::u16string& GetFilterText() const { return m_filterText; }
    // ".mp3;.mp2;...;.wav;"
    const std::u16string& GetExtensionText() const { return m_extensionText; }

    const std::vector<ReaderCreatorEntry>& GetReaders() const { return m_readers; }
    const std::vector<DecoderCreatorEntry>& GetDecoders() const { return m_decoders; }

    // The extension the first 16 bytes of the stream suggest (then the stream is at its start), or
    // `extension` when they suggest none. See the sniffing rules in the implementation.
    static std::u16string SniffExtension(IStream* stream, LPCWSTR extension);

private:
    void RegisterBuiltIns();
    void LoadAddIns(const std::u16string& folder);
    void BuildFilterTexts();
    void UnloadAddIns();
    IReaderCreator* GetReaderCreator(ReaderCreatorEntry& entry);
    IDecoderCreator* GetDecoderCreator(DecoderCreatorEntry& entry);

    std::vector<ReaderCreatorEntry> m_readers;
    std::vector<DecoderCreatorEntry> m_decoders;
    std::vector<CAddInModule*> m_modules;
    std::u16string m_filterText;
    std::u16string m_extensionText;
    std::mutex m_entryLock;  // serialises filling entries with creators obtained anew
};

// The add-in folder of this process: the executable's folder followed by "AddIn"; empty when the
// executable's path cannot be found.
std::u16string GetAddInFolder();
