/*
 * Keeps the list of sound readers and decoders, built-in and from add-in modules, and picks the
 * ones that can open a given stream. Loading registers the built-ins, collects the add-ins'
 * creators, derives the filter and extension texts, and then lets the add-ins' creators go. An
 * add-in entry keeps its module and index, from which its creator is fetched again on demand under
 * m_entryLock. CreateReader matches an extension against the entries, checks it once against the
 * stream's first bytes, and calls FindDecoder when the caller wants decoded sound. Entries are
 * tried in the order they were registered, so built-ins come before add-ins.
 */
#include "playback/codecs/sound_codec_registry.h"

#include <algorithm>
#include <cstring>

#include "platform/com/objbase.h"
#include "platform/kernel/file.h"
#include "platform/kernel/module.h"
#include "playback/codecs/mp3_decoder.h"
#include "playback/codecs/mp3_reader.h"
#include "playback/codecs/mpeg_frame.h"
#include "playback/codecs/wav_reader.h"
#include "playback/format_helpers.h"

namespace {

// Caps how much of one reader's pattern list enters the filter texts.
constexpr size_t kMaxPatternList = 512;
// Counts the dot as well as the letters after it.
constexpr size_t kMaxExtension = 260;
// An add-in that never ends its list would hold the scan for ever.
constexpr LONG kMaxCreatorsPerAddIn = 256;

// Only A to Z change; other letters keep their case, so comparisons built on this still tell them
// apart.
char16_t LowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c;
}

std::u16string Lower(std::u16string text) {
    std::transform(text.begin(), text.end(), text.begin(), LowerAscii);
    return text;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
    return Lower(a) == Lower(b);
}

// The search resumes at the place just erased, so adjacent matches go too. `what` must not be
// empty, or the loop would not end.
std::u16string RemoveAll(std::u16string text, const std::u16string& what) {
    for (size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at)) {
        text.erase(at, what.size());
    }
    return text;
}

// Takes a task-allocator text and frees it; empty for null.
std::u16string TakeText(LPWSTR text) {
    std::u16string result = text ? std::u16string(text) : std::u16string();
    CoTaskMemFree(text);
    return result;
}

// Nulling the pointer makes a second call harmless, which Clear relies on after UnloadAddIns.
template <class Creator>
void ReleaseCreator(Creator*& creator) {
    if (creator) {
        creator->Release();
        creator = nullptr;
    }
}

// Asks the module for the creator at `index` anew; null unless it is of the wanted kind.
template <class Creator>
Creator* CreatorFromModule(CAddInModule* module, LONG index) {
    GUID kind{};
    IUnknown* unknown = nullptr;
    if (FAILED(module->GetCreator(index, &kind, &unknown)) || !unknown) {
        return nullptr;
    }
    Creator* creator = nullptr;
    if (kind != __uuidof(Creator) ||
        FAILED(unknown->QueryInterface(__uuidof(Creator), reinterpret_cast<void**>(&creator)))) {
        creator = nullptr;
    }
    // This drops the reference GetCreator gave; the one from QueryInterface passes to the caller.
    unknown->Release();
    return creator;
}

// There is no length check: `bytes` must hold at least as many bytes as `text` has letters.
bool StartsWith(const BYTE* bytes, const char* text) {
    for (size_t i = 0; text[i]; ++i) {
        if (bytes[i] != BYTE(text[i])) {
            return false;
        }
    }
    return true;
}

VIREOLA_GUID_CONST(kAsfHeaderObject, "75b22630-668e-11cf-a6d9-00aa0062ce6c");

}  // namespace

std::u16string GetAddInFolder() {
    WCHAR path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off. The empty result makes LoadAddIns load
    // nothing.
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    std::u16string folder(path, length);
    const size_t slash = folder.find_last_of(u"/\\");
    if (slash == std::u16string::npos) {
        return {};
    }
    folder.resize(slash + 1);
    return folder + SOUND_ADDIN_FOLDER;
}

CSoundCodecRegistry::CSoundCodecRegistry() {
    Load(GetAddInFolder().c_str());
}

CSoundCodecRegistry::CSoundCodecRegistry(LPCWSTR folder) {
    Load(folder);
}

CSoundCodecRegistry::~CSoundCodecRegistry() {
    Clear();
}

CSoundCodecRegistry& CSoundCodecRegistry::Get() {
    // Built on the first call, so that call bears the cost of loading every add-in. The language
    // makes the initialization safe against concurrent first calls.
    static CSoundCodecRegistry registry;
    return registry;
}

// The order matters: the texts are built from the entries, and the add-ins are unloaded only after
// their names and filters have been copied. From then on an add-in entry has no creator until one
// is asked for.
HRESULT CSoundCodecRegistry::Load(LPCWSTR folder) {
    RegisterBuiltIns();
    LoadAddIns(folder ? std::u16string(folder) : std::u16string());
    BuildFilterTexts();
    m_readers.shrink_to_fit();
    m_decoders.shrink_to_fit();
    m_modules.shrink_to_fit();
    UnloadAddIns();
    return S_OK;
}

// These entries get no module, which is how UnloadAddIns knows to keep their creators. The pointer
// is stored without an AddRef, and Clear gives that reference back.
void CSoundCodecRegistry::RegisterBuiltIns() {
    auto addReader = [this](IReaderCreator* creator) {
        if (!creator) {
            return;
        }
        ReaderCreatorEntry entry;
        entry.creator = creator;
        LPWSTR text = nullptr;
        creator->GetName(&text);
        entry.name = TakeText(text);
        text = nullptr;
        creator->GetFilter(&text);
        entry.filter = TakeText(text);
        m_readers.push_back(std::move(entry));
    };
    addReader(new (std::nothrow) CMP3ReaderCreator);
    addReader(new (std::nothrow) CWAVReaderCreator);
    if (IDecoderCreator* decoder = new (std::nothrow) CMP3DecoderCreator) {
        DecoderCreatorEntry entry;
        entry.creator = decoder;
        LPWSTR text = nullptr;
        decoder->GetName(&text);
        entry.name = TakeText(text);
        m_decoders.push_back(std::move(entry));
    }
}

// Lists the files first, then binds each in turn. A module that cannot be bound, or that yields no
// usable creator, is released and leaves no trace.
void CSoundCodecRegistry::LoadAddIns(const std::u16string& folder) {
    if (folder.empty()) {
        return;
    }
    std::u16string prefix = folder;
    if (prefix.back() != u'/' && prefix.back() != u'\\') {
        prefix += u'/';
    }
    std::vector<std::u16string> files;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((prefix + SOUND_ADDIN_PATTERN).c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                files.push_back(prefix + found.cFileName);
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // The directory's own order differs between file systems; name order keeps runs alike.
    std::sort(files.begin(), files.end());

    for (const auto& file : files) {
        CAddInModule* module = new (std::nothrow) CAddInModule;
        if (!module) {
            continue;
        }
        if (FAILED(module->Bind(file.c_str()))) {
            module->Release();
            continue;
        }
        bool contributed = false;
        for (LONG index = 0; index < kMaxCreatorsPerAddIn; ++index) {
            GUID kind{};
            IUnknown* unknown = nullptr;
            // An add-in has no count to ask for: its list ends at the first index that fails or
            // gives nothing.
            if (FAILED(module->GetCreator(index, &kind, &unknown)) || !unknown) {
                break;
            }
            LPWSTR text = nullptr;
            // A creator of some other kind is passed over, and the walk goes on to the next index.
            if (kind == __uuidof(IReaderCreator)) {
                IReaderCreator* creator = nullptr;
                if (SUCCEEDED(unknown->QueryInterface(__uuidof(IReaderCreator),
                                                      reinterpret_cast<void**>(&creator)))) {
                    ReaderCreatorEntry entry;
                    entry.module = module;
                    // CreatorFromModule asks for this same index later, so a module must keep its
                    // creators in a fixed order.
                    entry.index = index;
                    entry.creator = creator;
                    creator->GetName(&text);
                    entry.name = TakeText(text);
                    text = nullptr;
                    creator->GetFilter(&text);
                    entry.filter = TakeText(text);
                    // Each entry holds its own reference to the module, apart from the one in
                    // m_modules; Clear drops both.
                    module->AddRef();
                    m_readers.push_back(std::move(entry));
                    contributed = true;
                }
            } else if (kind == __uuidof(IDecoderCreator)) {
                IDecoderCreator* creator = nullptr;
                if (SUCCEEDED(unknown->QueryInterface(__uuidof(IDecoderCreator),
                                                      reinterpret_cast<void**>(&creator)))) {
                    DecoderCreatorEntry entry;
                    entry.module = module;
                    entry.index = index;
                    entry.creator = creator;
                    // Decoders have no filter text, as they are chosen by CheckSubtype and not by
                    // extension.
                    creator->GetName(&text);
                    entry.name = TakeText(text);
                    module->AddRef();
                    m_decoders.push_back(std::move(entry));
                    contributed = true;
                }
            }
            unknown->Release();
        }
        if (contributed) {
            m_modules.push_back(module);  // the reference made with the module
        } else {
            module->Release();
        }
    }
}

// Splits each reader's filter at its parentheses. "MP3 (*.mp3;*.MP2)" gives the item "MP3
// (mp3;MP2)|*.mp3;*.MP2|" and the extensions ".mp3;.mp2;". The bars separate label and pattern
// list, pair after pair.
void CSoundCodecRegistry::BuildFilterTexts() {
    std::vector<std::u16string> items;
    std::u16string allPatterns;
    m_extensionText.clear();
    for (auto& entry : m_readers) {
        const size_t open = entry.filter.find(u'(');
        const size_t close = open == std::u16string::npos ? open : entry.filter.find(u')', open + 1);
        // A reader without a pattern list stays out of both texts. Its extensions remain empty,
        // and CreateReader takes that as a match for any extension.
        if (close == std::u16string::npos) {
            continue;
        }
        std::u16string patterns = entry.filter.substr(open + 1, std::min(close - open - 1, kMaxPatternList));
        entry.filter = RemoveAll(entry.filter, u"*.");
        items.push_back(entry.filter + u"|" + patterns + u"|");
        // Each extension must end in a semicolon, the last one too, because lookups search for
        // ".mp3;" with its semicolon. Without it the last extension would not be found, and a bare
        // ".mp" would match ".mp3".
        if (patterns.empty() || patterns.back() != u';') {
            patterns += u';';
        }
        allPatterns += patterns;
        entry.extensions = Lower(RemoveAll(patterns, u"*"));
        m_extensionText += entry.extensions;
    }
    // Only the displayed items are sorted; m_readers keeps its order, which decides who is tried
    // first.
    std::sort(items.begin(), items.end());
    m_filterText = u"All supported audio formats|" + allPatterns + u"|";
    for (const auto& item : items) {
        m_filterText += item;
    }
}

// Creators are released before their modules are unloaded, because their code lives in the module.
// Entries and module references stay, so the creators can be fetched again.
void CSoundCodecRegistry::UnloadAddIns() {
    std::lock_guard<std::mutex> lock(m_entryLock);
    for (auto& entry : m_readers) {
        if (entry.module) {
            ReleaseCreator(entry.creator);
        }
    }
    for (auto& entry : m_decoders) {
        if (entry.module) {
            ReleaseCreator(entry.creator);
        }
    }
    for (CAddInModule* module : m_modules) {
        module->Unload();
    }
}

// The add-ins' creators are gone after the first call, so the loops release only the built-in ones
// and then the entries' module references.
void CSoundCodecRegistry::Clear() {
    UnloadAddIns();
    for (auto& entry : m_readers) {
        ReleaseCreator(entry.creator);
        if (entry.module) {
            entry.module->Release();
        }
    }
    for (auto& entry : m_decoders) {
        ReleaseCreator(entry.creator);
        if (entry.module) {
            entry.module->Release();
        }
    }
    for (CAddInModule* module : m_modules) {
        module->Release();
    }
    m_readers.clear();
    m_decoders.clear();
    m_modules.clear();
    m_filterText.clear();
    m_extensionText.clear();
}

// Returns a reference the caller must release, or null when the module no longer yields the
// creator. A fetched creator stays in the entry for later calls.
IReaderCreator* CSoundCodecRegistry::GetReaderCreator(ReaderCreatorEntry& entry) {
    std::lock_guard<std::mutex> lock(m_entryLock);
    if (!entry.creator && entry.module) {
        entry.creator = CreatorFromModule<IReaderCreator>(entry.module, entry.index);
    }
    if (entry.creator) {
        // Taken while the lock is held, so that UnloadAddIns on another thread cannot release the
        // creator before the caller owns a reference.
        entry.creator->AddRef();
    }
    return entry.creator;
}

IDecoderCreator* CSoundCodecRegistry::GetDecoderCreator(DecoderCreatorEntry& entry) {
    std::lock_guard<std::mutex> lock(m_entryLock);
    if (!entry.creator && entry.module) {
        entry.creator = CreatorFromModule<IDecoderCreator>(entry.module, entry.index);
    }
    if (entry.creator) {
        entry.creator->AddRef();
    }
    return entry.creator;
}

// Reads 16 bytes from the current position and leaves the stream at its start. With fewer bytes,
// or no signature it knows, the given extension is returned as it came.
std::u16string CSoundCodecRegistry::SniffExtension(IStream* stream, LPCWSTR extension) {
    const std::u16string given = extension ? std::u16string(extension) : std::u16string();
    BYTE b[16] = {};
    ULONG got = 0;
    const HRESULT hr = stream->Read(b, sizeof(b), &got);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (FAILED(hr) || got < sizeof(b)) {
        return given;
    }
    if (StartsWith(b, "MAC"))
        return u".mac";
    if (StartsWith(b, "MP+"))
        return u".mpc";
    if (StartsWith(b, "TTA"))
        return u".tta";
    if (StartsWith(b, ".RMF"))
        return u".ram";
    // An MP4 file starts with a four-byte box size, so its type stands at offset 4.
    if (StartsWith(b + 4, "ftyp"))
        return u".mp4";
    GUID guid;
    std::memcpy(&guid, b, sizeof(guid));
    if (guid == kAsfHeaderObject)
        return u".wma";
    const bool id3 = (StartsWith(b, "ID3") && b[3] >= 2 && b[3] <= 4) || StartsWith(b, "TAG");
    if (id3) {
        // Tags like these can precede other kinds of audio, so a given extension wins: ".aac"
        // stays, while ".wma" or none becomes ".mp3".
        return given.empty() || EqualNoCase(given, u".wma") ? u".mp3" : given;
    }
    const std::u16string lower = Lower(given);
    // A frame header is a short pattern that other data can match by chance, so it overrules only
    // an absent extension or one of these.
    const bool container = lower.empty() || lower == u".asf" || lower == u".wma" || lower == u".ra" ||
                           lower == u".ram" || lower == u".rm";
    if (container && IsMpegAudioHeader(b, nullptr)) {
        return u".mp3";
    }
    return given;
}

// Tries matching readers until one opens the stream and, if decoding is wanted, a decoder accepts
// its format. On success the caller owns *reader and, if set, *decoder. E_NOTIMPL means no entry
// would do.
HRESULT CSoundCodecRegistry::CreateReader(IStream* stream, ISoundReader** reader, LPCWSTR extension,
                                          DWORD flags, ISoundDecoder** decoder, WAVEFORMATEX* decodedFormat) {
    if (!stream || !reader) {
        return E_POINTER;
    }
    *reader = nullptr;
    if (decoder) {
        *decoder = nullptr;
    }
    std::u16string given;
    std::u16string wanted;
    bool sniffed = false;
    if (!extension) {
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
        wanted = SniffExtension(stream, nullptr);
        sniffed = true;
    } else {
        given = extension;
        const size_t query = given.find(u'?');
        // Cuts a URL's query: ".mp3?id=7" becomes ".mp3". A question mark in first place is left
        // alone.
        if (query != std::u16string::npos && query != 0) {
            given.resize(query);
        }
        given = Lower(given);
        wanted = given;
    }

    // Both places that ask for a restart first set `sniffed`, and neither is reached once it is
    // set, so the list is walked at most twice.
    bool restart = true;
    while (restart) {
        restart = false;
        // The semicolon forces a whole match. An empty text is found in any string, so with no
        // extension every reader is tried.
        const std::u16string list = wanted.empty() ? wanted : wanted + u";";
        for (auto& entry : m_readers) {
            if (!entry.extensions.empty() && entry.extensions.find(list) == std::u16string::npos) {
                continue;
            }
            IReaderCreator* creator = GetReaderCreator(entry);
            if (!creator) {
                continue;
            }
            ISoundReader* candidate = nullptr;
            const HRESULT made = creator->CreateInstance(&candidate);
            creator->Release();
            if (FAILED(made) || !candidate) {
                continue;
            }
            // The content is looked at only once some reader has offered itself for the given
            // extension. If the bytes say otherwise, this candidate is dropped and the walk begins
            // again with the sniffed extension.
            if (!sniffed) {
                sniffed = true;
                const std::u16string sniff = SniffExtension(stream, given.c_str());
                if (!sniff.empty() && !EqualNoCase(sniff, given)) {
                    wanted = sniff;
                    candidate->Release();
                    restart = true;
                    break;
                }
            }
            HRESULT hr;
            // A reader that throws counts as one that failed to open, so the next still gets its
            // turn.
            try {
                hr = candidate->Open(stream, flags);
            } catch (...) {
                hr = E_FAIL;
            }
            if (FAILED(hr)) {
                candidate->Release();
                continue;
            }
            // Without the flag or a place for the results, the reader is handed out whatever its
            // format.
            if (!(flags & SOUND_OPEN_DECODE) || !decoder || !decodedFormat) {
                *reader = candidate;
                return S_OK;
            }
            WAVEFORMATEX* format = nullptr;
            if (FAILED(candidate->GetFormat(&format)) || !format) {
                candidate->Release();
                continue;
            }
            // PCM and float need no decoder: *decoder stays null and decodedFormat is not written.
            const bool plain = IsPcmOrFloatFormat(format);
            hr = plain ? S_OK : FindDecoder(decoder, format, decodedFormat);
            CoTaskMemFree(format);
            if (SUCCEEDED(hr)) {
                *reader = candidate;
                return S_OK;
            }
            // The stream opened, but no decoder takes its format; another reader may deliver one
            // that can be used.
            candidate->Release();
        }
        if (!restart && !sniffed) {
            // No reader was even a candidate for the given extension: let the content speak, so
            // that an MPEG file named ".wma" still plays when no reader lists ".wma".
            sniffed = true;
            const std::u16string sniff = SniffExtension(stream, given.c_str());
            if (!sniff.empty() && !EqualNoCase(sniff, given)) {
                wanted = sniff;
                restart = true;
            }
        }
    }
    return E_NOTIMPL;
}

// Asks each decoder first whether it takes the subtype, and then has it open the actual format,
// which it may still refuse.
HRESULT CSoundCodecRegistry::FindDecoder(ISoundDecoder** decoder, const WAVEFORMATEX* format,
                                         WAVEFORMATEX* decodedFormat) {
    if (!decoder || !format || !decodedFormat) {
        return E_POINTER;
    }
    *decoder = nullptr;
    GUID subtype;
    if (!GetMediaSubtype(format, &subtype)) {
        return E_INVALIDARG;
    }
    for (auto& entry : m_decoders) {
        IDecoderCreator* creator = GetDecoderCreator(entry);
        if (!creator) {
            continue;
        }
        const HRESULT accepts = creator->CheckSubtype(&subtype);
        ISoundDecoder* candidate = nullptr;
        HRESULT hr = accepts;
        if (SUCCEEDED(hr)) {
            try {
                hr = creator->CreateInstance(&candidate);
                if (SUCCEEDED(hr) && candidate) {
                    hr = candidate->Open(format, decodedFormat);
                }
            } catch (...) {
                hr = E_FAIL;
            }
        }
        // Released on every path; the candidate lives on by its own reference.
        creator->Release();
        if (SUCCEEDED(hr) && candidate) {
            *decoder = candidate;
            // Hands on CheckSubtype's own success code, so a caller can tell S_OK from S_FALSE.
            return accepts;
        }
        if (candidate) {
            candidate->Release();
        }
    }
    return E_NOTIMPL;
}

// Judges by the name alone, without opening the file: "Song.MP3" is looked up as ".mp3;". Readers
// without a pattern list do not count here, although CreateReader would try them.
bool CSoundCodecRegistry::IsFileSupported(LPCWSTR fileName) const {
    if (!fileName) {
        return false;
    }
    const std::u16string name(fileName);
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || name.size() - dot > kMaxExtension) {
        return false;
    }
    return m_extensionText.find(Lower(name.substr(dot)) + u";") != std::u16string::npos;
}
