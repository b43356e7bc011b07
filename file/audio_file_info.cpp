#include "file/audio_file_info.h"

#include <sys/stat.h>

#include "file/audio_file_tag.h"
#include "file/cached_read_stream.h"
#include "interfaces/playback.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/streams.h"
#include "platform/com/task_text.h"
#include "playback/stream_io.h"

namespace {

using SectionLock = CComCritSecLock<CComCriticalSection>;

HRESULT CreateFileTag(const std::u16string& path, IAudioFileTag** tag) {
    CComObject<CAudioFileTag>* object = nullptr;
    HRESULT hr = CComObject<CAudioFileTag>::CreateInstance(&object);
    if (FAILED(hr))
        return hr;
    CComPtr<IAudioFileTag> created(object);
    hr = created->Load(path.c_str());
    if (FAILED(hr))
        return hr;
    *tag = created.Detach();
    return S_OK;
}

struct TagTexts {
    std::u16string title, artist, album;
};

// From the stream of a regular file when there is one, else by the path.
TagTexts ReadTagTexts(const std::u16string& path, IStream* stream) {
    TagTexts texts;
    if (stream) {
        CComObject<CAudioFileTag>* object = nullptr;
        if (FAILED(CComObject<CAudioFileTag>::CreateInstance(&object)))
            return texts;
        CComPtr<IAudioFileTag> created(object);
        if (SUCCEEDED(object->LoadForReading(stream, path)))
            object->GetSongTexts(&texts.title, &texts.artist, &texts.album);
        return texts;
    }
    CComPtr<IAudioFileTag> tag;
    if (FAILED(CreateFileTag(path, &tag)))
        return texts;
    LPWSTR text = nullptr;
    if (SUCCEEDED(tag->get_Title(&text)))
        texts.title = vireola::TakeTaskText(text);
    if (SUCCEEDED(tag->get_Artist(&text)))
        texts.artist = vireola::TakeTaskText(text);
    if (SUCCEEDED(tag->get_Album(&text)))
        texts.album = vireola::TakeTaskText(text);
    return texts;
}

// What the core reports after Init. A core that can say it without opening the sound output (a
// whole renderer and a thread per file) is asked that way, and serves the next file too; one that
// must be initialised holds this stream from then on, and is let go.
HRESULT ReadDurationAndRate(CComPtr<ISoundCore>& core, IStream* stream, const std::u16string& extension,
                            DWORD* duration, DWORD* rate) {
    CComQIPtr<ISoundStreamInfo> info(core);
    if (info)
        return info->ReadStreamInfo(stream, extension.c_str(), duration, rate);
    HRESULT hr = core->Init(nullptr, stream, extension.c_str());
    if (SUCCEEDED(hr))
        hr = core->GetDuration(duration);
    if (SUCCEEDED(hr))
        hr = core->GetBitRate(rate);
    core.Release();
    return hr;
}

}  // namespace

HRESULT CAudioFileInfo::Parse(LPCWSTR filePath) {
    SectionLock lock(m_lock);
    m_song.Release();
    m_path = filePath ? std::u16string(filePath) : std::u16string();
    CComPtr<ISongInfo> song;
    HRESULT hr = BuildSong(m_path, &song);
    if (SUCCEEDED(hr))
        m_song = song;
    return hr;
}

HRESULT CAudioFileInfo::BuildSong(const std::u16string& path, ISongInfo** result) {
    // One core serves every file parsed through this object: a list of added files makes one.
    if (!m_core) {
        HRESULT made = m_core.CoCreateInstance(CLSID_SoundCore, nullptr, CLSCTX_INPROC_SERVER);
        if (FAILED(made))
            return made;
    }
    if (FAILED(m_core->IsFileSupported(path.c_str())))
        return E_FAIL;
    CComPtr<ISongInfo> song;
    HRESULT hr = song.CoCreateInstance(CLSID_SongInfo, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr))
        return hr;
    song->put_SongFileSource(FILE_SOURCE_LOCAL);
    song->put_SongFileStatus(FILE_STATUS_OK);
    song->put_LocalFilePath(path.c_str());

    // The file is opened once: the tags, its size and the stream's format are read from one stream
    // that keeps what it read.
    CComPtr<IStream> file, stream;
    if (SUCCEEDED(SHCreateStreamOnFileW(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, &file)))
        vireola::file::CachedReadStream::Create(file, &stream);
    file.Release();
    struct stat info;
    const bool regular = ::stat(vireola::PathToBytes(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);

    TagTexts texts = ReadTagTexts(path, regular && S_ISREG(info.st_mode) ? stream.p : nullptr);
    song->put_SongTitle(texts.title.c_str());
    song->put_SongArtists(texts.artist.c_str());
    song->put_SongAlbum(texts.album.c_str());

    const size_t nameStart = path.rfind(u'/') == std::u16string::npos ? 0 : path.rfind(u'/') + 1;
    const std::u16string name = path.substr(nameStart);
    const size_t dot = name.rfind(u'.');
    const std::u16string extension = dot == std::u16string::npos ? std::u16string() : name.substr(dot);
    if (!extension.empty())
        song->put_FileFormat(extension.substr(1).c_str());

    if (regular) {
        song->put_FileSize(static_cast<ULONG>(static_cast<ULONGLONG>(info.st_size) & 0xFFFFFFFFu));
        if (texts.title.empty())
            song->put_SongTitle(name.substr(0, dot).c_str());
    }

    DWORD duration = 0;
    DWORD rate = 0;
    if (stream && StreamSeek(stream, 0) &&
        SUCCEEDED(ReadDurationAndRate(m_core, stream, extension, &duration, &rate))) {
        song->put_DurationMsec(duration);
        // The record counts kilobits per second; the top bit marks a variable rate.
        song->put_Bitrate(((rate & 0x7FFFFFFFu) + 500) / 1000);
        song->put_IsVBR((rate & 0x80000000u) ? 1 : 0);
    }
    *result = song.Detach();
    return S_OK;
}

HRESULT CAudioFileInfo::GetFileTag(IAudioFileTag** tag) {
    SectionLock lock(m_lock);
    if (!tag)
        return E_POINTER;
    *tag = nullptr;
    return CreateFileTag(m_path, tag);
}

HRESULT CAudioFileInfo::GetSongInfo(ISongInfo** songInfo) {
    SectionLock lock(m_lock);
    if (!songInfo)
        return E_POINTER;
    *songInfo = m_song;
    if (m_song)
        m_song.p->AddRef();
    return S_OK;
}

OBJECT_ENTRY_AUTO(CLSID_AudioFileInfo, CAudioFileInfo)
