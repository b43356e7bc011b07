// AudioFileInfo through the manifest: song records of local files, over the real sound core and
// song record, or over a sound core that answers as a test tells it.
#include <gtest/gtest.h>

#include <thread>

#include "file/tests/file_fixtures.h"
#include "interfaces/playback.h"
#include "platform/com/streams.h"
#include "playback/tests/test_object.h"
#include "testing/fixed_class_object.h"

using namespace filetest;

namespace {

struct Record {
    std::u16string path, title, artist, album, format;
    ULONG size = 0, duration = 0, bitrate = 0;
    LONG vbr = 0;
    SongFileSourceEnum source = FILE_SOURCE_UNKNOWN;
    SongFileStatusEnum status = FILE_STATUS_UNKNOWN_ERROR;
    bool operator==(const Record&) const = default;
};

Record ReadRecord(ISongInfo* song) {
    Record r;
    LPWSTR text = nullptr;
    song->get_LocalFilePath(&text);
    r.path = Take(text);
    song->get_SongTitle(&text);
    r.title = Take(text);
    song->get_SongArtists(&text);
    r.artist = Take(text);
    song->get_SongAlbum(&text);
    r.album = Take(text);
    song->get_FileFormat(&text);
    r.format = Take(text);
    song->get_FileSize(&r.size);
    song->get_DurationMsec(&r.duration);
    song->get_Bitrate(&r.bitrate);
    song->get_IsVBR(&r.vbr);
    song->get_SongFileSource(&r.source);
    song->get_SongFileStatus(&r.status);
    return r;
}

// Parses the file with a new object; the record, or a failed assertion.
Record ParseFile(const fs::path& path) {
    CComPtr<IAudioFileInfo> info = NewInfo();
    EXPECT_EQ(info->Parse(Wide(path).c_str()), S_OK);
    CComPtr<ISongInfo> song;
    EXPECT_EQ(info->GetSongInfo(&song), S_OK);
    return song ? ReadRecord(song) : Record{};
}

// What the sound core itself says of the file.
std::pair<DWORD, DWORD> CoreDurationAndRate(const fs::path& path) {
    CComPtr<ISoundCore> core;
    CComPtr<IStream> stream;
    DWORD duration = 0, rate = 0;
    EXPECT_EQ(core.CoCreateInstance(CLSID_SoundCore, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    EXPECT_EQ(SHCreateStreamOnFileW(Wide(path).c_str(), STGM_READ | STGM_SHARE_DENY_NONE, &stream), S_OK);
    EXPECT_EQ(core->Init(nullptr, stream, (u"." + Wide(path.extension()).substr(1)).c_str()), S_OK);
    core->GetDuration(&duration);
    core->GetBitRate(&rate);
    return {duration, rate};
}

// What a sound core answers of a file, read either by opening it for playback or through
// ISoundStreamInfo.
struct CoreAnswer {
    bool opened = false;
    DWORD duration = 0, rate = 0;
    bool operator==(const CoreAnswer&) const = default;
};

CoreAnswer AskCore(const fs::path& path, bool infoOnly) {
    CComPtr<ISoundCore> core;
    CComPtr<IStream> stream;
    CoreAnswer answer;
    EXPECT_EQ(core.CoCreateInstance(CLSID_SoundCore, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    EXPECT_EQ(SHCreateStreamOnFileW(Wide(path).c_str(), STGM_READ | STGM_SHARE_DENY_NONE, &stream), S_OK);
    if (!core || !stream)
        return answer;
    const std::u16string extension = Wide(path.extension());
    if (infoOnly) {
        CComQIPtr<ISoundStreamInfo> info(core);
        EXPECT_TRUE(info);
        answer.opened = info && SUCCEEDED(info->ReadStreamInfo(stream, extension.c_str(), &answer.duration,
                                                               &answer.rate));
        return answer;
    }
    answer.opened = SUCCEEDED(core->Init(nullptr, stream, extension.c_str()));
    if (answer.opened) {
        EXPECT_EQ(core->GetDuration(&answer.duration), S_OK);
        EXPECT_EQ(core->GetBitRate(&answer.rate), S_OK);
    }
    return answer;
}

// A PCM wave file of the given shape with a tenth of a second of silence (at least one frame).
std::string WaveBytes(WORD channels, DWORD rate, WORD bits) {
    auto le = [](DWORD v, int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    const DWORD block = channels * bits / 8;
    const DWORD data = block * (rate / 10 > 0 ? rate / 10 : 1);
    return "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(channels, 2) + le(rate, 4) +
           le(rate * block, 4) + le(block, 2) + le(bits, 2) + "data" + le(data, 4) + std::string(data, '\0');
}

// Song records get the duration and rate that a core opened for playback reports, for every fixture
// and for files that the core or the sound output refuse (those have none), without opening the
// output.
TEST(AudioFileInfo, EveryFileGetsTheDurationAndRateOfACoreOpenedForPlayback) {
    TempFolder folder;
    std::vector<fs::path> files;
    for (const fs::path& dir : {DataFolder(), DataFolder() / "tags"})
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    const std::vector<std::pair<std::string, std::string>> made = {
        {"mono8.wav", WaveBytes(1, 8000, 8)},
        {"nine-channels.wav", WaveBytes(9, 44100, 16)},  // more channels than the output takes
        {"slow-rate.wav", WaveBytes(2, 500, 16)},        // a rate below the output's lowest
        {"fast-rate.wav", WaveBytes(1, 768000, 16)},     // and above its highest
        {"no-channels.wav", WaveBytes(0, 44100, 16)},
        {"cut.mp3", ReadBytes(DataFolder() / "cbr_id3.mp3").substr(0, 700)},
        // Leading tags that only their frames' reading refuses, or that claim more than the file holds.
        {"bad-extended-header.mp3", std::string("ID3\x03\x00\x40\x00\x00\x00\x14", 10) +
                                        std::string(20, '\xFF') + ReadBytes(DataFolder() / "cbr_id3.mp3")},
        {"tag-past-the-end.mp3",
         std::string("ID3\x03\x00\x00\x00\x06\x00\x00", 10) + ReadBytes(DataFolder() / "cbr_id3.mp3")},
        // A variable rate without a header: its length comes from walking every frame.
        {"vbr-no-header.mp3",
         [] {
             std::string bytes = ReadBytes(DataFolder() / "vbr_xing.mp3");
             const size_t header = bytes.find("Xing");
             return header == std::string::npos ? std::string() : bytes.replace(header, 4, "Xinq");
         }()},
        {"text.mp3", "not a song at all"},
        {"empty.wav", ""},
    };
    for (const auto& [name, bytes] : made) {
        WriteBytes(folder / name, bytes);
        files.push_back(folder / name);
    }
    int opened = 0;
    // One object parses every file in turn, as a list of added files is read: each record is that of
    // an object of its own, refused files and all.
    CComPtr<IAudioFileInfo> shared = NewInfo();
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        const CoreAnswer played = AskCore(path, false);
        EXPECT_EQ(AskCore(path, true), played);
        opened += played.opened;

        CComPtr<IAudioFileInfo> info = NewInfo();
        const HRESULT parsed = info->Parse(Wide(path).c_str());
        EXPECT_EQ(shared->Parse(Wide(path).c_str()), parsed);
        if (FAILED(parsed))
            continue;
        CComPtr<ISongInfo> song, sharedSong;
        ASSERT_EQ(info->GetSongInfo(&song), S_OK);
        ASSERT_EQ(shared->GetSongInfo(&sharedSong), S_OK);
        const Record r = ReadRecord(song);
        EXPECT_TRUE(ReadRecord(sharedSong) == r);
        EXPECT_EQ(r.duration, played.duration);
        EXPECT_EQ(r.bitrate, ((played.rate & 0x7FFFFFFF) + 500) / 1000);
        EXPECT_EQ(r.vbr, (played.rate & 0x80000000) ? 1 : 0);
    }
    EXPECT_GE(opened, 9);  // the MPEG and wave fixtures: the table is not all refusals
    EXPECT_LT(opened, static_cast<int>(files.size()));
}

TEST(AudioFileInfo, AFileWithoutTagsIsNamedByItsFile) {
    TempFolder folder;
    fs::path path = folder / "song.MP3";
    fs::copy_file(DataFolder() / "mpeg25_8k.mp3", path);
    Record r = ParseFile(path);
    auto [duration, rate] = CoreDurationAndRate(path);
    EXPECT_EQ(r.path, Wide(path));
    EXPECT_EQ(r.source, FILE_SOURCE_LOCAL);
    EXPECT_EQ(r.status, FILE_STATUS_OK);
    EXPECT_EQ(r.title, u"song");
    EXPECT_EQ(r.artist, u"");
    EXPECT_EQ(r.album, u"");
    EXPECT_EQ(r.format, u"MP3");
    EXPECT_EQ(r.size, fs::file_size(path));
    EXPECT_GT(duration, 0u);
    EXPECT_EQ(r.duration, duration);
    EXPECT_EQ(r.bitrate, 16u);
    EXPECT_EQ(r.bitrate, ((rate & 0x7FFFFFFF) + 500) / 1000);
    EXPECT_EQ(r.vbr, 0);
}

TEST(AudioFileInfo, TagsAndRateOfTaggedAndVariableRateFiles) {
    Record tagged = ParseFile(DataFolder() / "cbr_id3.mp3");
    EXPECT_EQ(tagged.title, u"Fixture");
    EXPECT_EQ(tagged.artist, u"Vireola");
    EXPECT_EQ(tagged.format, u"mp3");
    EXPECT_EQ(tagged.bitrate, 128u);
    EXPECT_EQ(tagged.vbr, 0);

    Record vbr = ParseFile(DataFolder() / "vbr_xing.mp3");
    EXPECT_EQ(vbr.title, u"vbr_xing");
    EXPECT_EQ(vbr.vbr, 1);
    EXPECT_GT(vbr.bitrate, 0u);
}

TEST(AudioFileInfo, AFileTheSoundCoreDoesNotPlayGivesNoRecord) {
    TempFolder folder;
    WriteBytes(folder / "notes.txt", "text");
    CComPtr<IAudioFileInfo> info = NewInfo();
    ASSERT_EQ(info->Parse(Wide(DataFolder() / "cbr_id3.mp3").c_str()), S_OK);
    EXPECT_EQ(info->Parse(Wide(folder / "notes.txt").c_str()), E_FAIL);
    CComPtr<ISongInfo> song;
    EXPECT_EQ(info->GetSongInfo(&song), S_OK);
    EXPECT_EQ(song, nullptr);
    EXPECT_EQ(info->GetSongInfo(nullptr), E_POINTER);
    EXPECT_EQ(NewInfo()->GetSongInfo(&song), S_OK);
    EXPECT_EQ(song, nullptr);
}

TEST(AudioFileInfo, ASecondParseReplacesTheRecord) {
    CComPtr<IAudioFileInfo> info = NewInfo();
    CComPtr<ISongInfo> first, second, again;
    ASSERT_EQ(info->Parse(Wide(DataFolder() / "cbr_id3.mp3").c_str()), S_OK);
    ASSERT_EQ(info->GetSongInfo(&first), S_OK);
    ASSERT_EQ(info->Parse(Wide(DataFolder() / "vbr_xing.mp3").c_str()), S_OK);
    ASSERT_EQ(info->GetSongInfo(&second), S_OK);
    ASSERT_EQ(info->GetSongInfo(&again), S_OK);
    EXPECT_EQ(ReadRecord(first).title, u"Fixture");
    EXPECT_EQ(ReadRecord(second).title, u"vbr_xing");
    EXPECT_EQ(second, again);
}

TEST(AudioFileInfo, EachFileTagIsNewAndWritesOnlyOnItsSave) {
    TempFolder folder;
    fs::path path = folder / "a.mp3";
    fs::copy_file(DataFolder() / "cbr_id3.mp3", path);
    CComPtr<IAudioFileInfo> info = NewInfo();
    CComPtr<IAudioFileTag> none;
    EXPECT_EQ(info->GetFileTag(&none), E_INVALIDARG);  // no path yet
    EXPECT_EQ(info->GetFileTag(nullptr), E_POINTER);
    ASSERT_EQ(info->Parse(Wide(path).c_str()), S_OK);

    CComPtr<IAudioFileTag> first, second, third;
    ASSERT_EQ(info->GetFileTag(&first), S_OK);
    ASSERT_EQ(info->GetFileTag(&second), S_OK);
    EXPECT_NE(first, second);
    ASSERT_EQ(first->put_Title(u"Renamed"), S_OK);
    LPWSTR title = nullptr;
    ASSERT_EQ(second->get_Title(&title), S_OK);
    EXPECT_EQ(Take(title), u"Fixture");
    ASSERT_EQ(first->Save(), S_OK);
    ASSERT_EQ(info->GetFileTag(&third), S_OK);
    ASSERT_EQ(third->get_Title(&title), S_OK);
    EXPECT_EQ(Take(title), u"Renamed");
}

TEST(AudioFileInfo, OneObjectServesSeveralThreadsOneCallAtATime) {
    CComPtr<IAudioFileInfo> info = NewInfo();
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (const char* name : {"cbr_id3.mp3", "vbr_xing.mp3", "mpeg25_8k.mp3", "layer2.mp2"}) {
        threads.emplace_back([&, path = Wide(DataFolder() / name)] {
            for (int i = 0; i < 5; ++i) {
                CComPtr<ISongInfo> song;
                if (FAILED(info->Parse(path.c_str())) || FAILED(info->GetSongInfo(&song)))
                    ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
}

// A sound core that plays every file and reports what the test sets.
class CFakeCore : public ISoundCore {
public:
    HRESULT initResult = S_OK;
    HRESULT supported = S_OK;
    DWORD rate = 0;

    HRESULT Init(HWND, IStream*, LPCWSTR) override { return initResult; }
    HRESULT Play() override { return E_NOTIMPL; }
    HRESULT Pause() override { return E_NOTIMPL; }
    HRESULT Stop() override { return E_NOTIMPL; }
    HRESULT SetVolume(LONG) override { return E_NOTIMPL; }
    HRESULT SetBalance(LONG) override { return E_NOTIMPL; }
    HRESULT SetEQ(BOOL, const EQ_DATA*) override { return E_NOTIMPL; }
    HRESULT GetPosition(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetPosition(DWORD) override { return E_NOTIMPL; }
    HRESULT GetDuration(DWORD* d) override { return *d = 4321, S_OK; }
    HRESULT GetBitRate(DWORD* r) override { return *r = rate, S_OK; }
    HRESULT GetState(SoundState*) override { return E_NOTIMPL; }
    HRESULT IsFileSupported(LPCWSTR) override { return supported; }
    HRESULT FormatSupportedTypes(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT FormatSupportedFileExts(LPWSTR*) override { return E_NOTIMPL; }
};

TEST(AudioFileInfo, TheCoreRateBecomesKilobitsAndAVariableRateFlag) {
    auto* core = new TestObject<CFakeCore, ISoundCore>;
    CComPtr<ISoundCore> owner;
    owner.Attach(core);
    vireola::player::testing::ScopedFixedClass fake(CLSID_SoundCore, core);
    const fs::path path = DataFolder() / "cbr_id3.mp3";

    struct Case {
        DWORD rate;
        ULONG kbits;
        LONG vbr;
    } cases[] = {
        {128000, 128, 0}, {0x80000000u | 131072, 131, 1}, {320000, 320, 0}, {0, 0, 0}, {0x80000000u, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        core->rate = c.rate;
        Record r = ParseFile(path);
        EXPECT_EQ(r.bitrate, c.kbits);
        EXPECT_EQ(r.vbr, c.vbr);
        EXPECT_EQ(r.duration, 4321u);
    }

    // A file the core cannot open still has a record, without duration and rate.
    core->initResult = E_FAIL;
    Record unopened = ParseFile(path);
    EXPECT_EQ(unopened.title, u"Fixture");
    EXPECT_EQ(unopened.duration, 0u);
    EXPECT_EQ(unopened.bitrate, 0u);

    core->supported = E_INVALIDARG;
    EXPECT_EQ(NewInfo()->Parse(Wide(path).c_str()), E_FAIL);
}

}  // namespace
