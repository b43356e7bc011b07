#include "playback/codecs/sound_codec_registry.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/utf.h"
#include "playback/codecs/subtype_codec_name.h"
#include "playback/codecs/tests/dts_test_util.h"
#include "playback/codecs/tests/reader_test_util.h"
#include "testing/wav_builder.h"

namespace {

const char16_t kBuiltInFilter[] =
    u"All supported audio formats|*.mp3;*.mp2;*.mp1;*.mpa;*.mp3pro;*.wav;|MP3 audio "
    u"file(mp3;mp2;mp1;mpa;mp3pro)|"
    u"*.mp3;*.mp2;*.mp1;*.mpa;*.mp3pro|Wave audio file(wav)|*.wav|";

std::u16string AddInFolder() {
    // A folder entry named like an add-in must be passed over.
    std::filesystem::create_directories(std::string(VIREOLA_TEST_ADDINS) + "/dec_folder.so");
    return std::u16string(VIREOLA_TEST_ADDINS, VIREOLA_TEST_ADDINS + std::strlen(VIREOLA_TEST_ADDINS));
}

bool LibraryLoaded(const char* name) {
    const std::string path = std::string(VIREOLA_TEST_ADDINS) + "/" + name;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

struct Created {
    HRESULT hr;
    ISoundReader* reader = nullptr;
    ISoundDecoder* decoder = nullptr;
    WAVEFORMATEX decoded{};
    ~Created() {
        if (reader)
            reader->Release();
        if (decoder)
            decoder->Release();
    }
    std::u16string Codec() const {
        LPWSTR name = nullptr;
        if (!reader || FAILED(reader->GetCodecName(&name)))
            return u"";
        return TakeText(name);
    }
};

std::unique_ptr<Created> Create(CSoundCodecRegistry& registry, std::vector<BYTE> bytes, const char16_t* ext,
                                DWORD flags = 3) {
    auto c = std::make_unique<Created>();
    auto* stream = new TestStream(std::move(bytes));
    c->hr = registry.CreateReader(stream, &c->reader, ext, flags, &c->decoder, &c->decoded);
    stream->Release();
    return c;
}

std::vector<BYTE> Bytes(const char* text) {
    return std::vector<BYTE>(text, text + std::strlen(text));
}

TEST(SoundCodecRegistryTest, BuiltInTexts) {
    CSoundCodecRegistry registry(nullptr);
    EXPECT_EQ(registry.GetExtensionText(), u".mp3;.mp2;.mp1;.mpa;.mp3pro;.wav;");
    EXPECT_EQ(registry.GetFilterText(), kBuiltInFilter);
    ASSERT_EQ(registry.GetReaders().size(), 2u);
    EXPECT_EQ(registry.GetReaders()[0].name, u"MPEG Audio Reader");
    EXPECT_EQ(registry.GetReaders()[1].name, u"Wave Audio Reader");
    ASSERT_EQ(registry.GetDecoders().size(), 1u);
    EXPECT_EQ(registry.GetDecoders()[0].name, u"MPEG Audio Decoder (mpg123)");
}

TEST(SoundCodecRegistryTest, ProcessRegistryLooksBesideTheProgram) {
    const std::u16string folder = GetAddInFolder();
    ASSERT_GT(folder.size(), 6u);
    EXPECT_EQ(folder.front(), u'/');
    EXPECT_EQ(folder.substr(folder.size() - 6), u"/AddIn");
    // The built-ins come first; the add-ins the build puts beside the program follow them.
    EXPECT_EQ(CSoundCodecRegistry::Get().GetExtensionText().rfind(u".mp3;.mp2;.mp1;.mpa;.mp3pro;.wav;", 0),
              0u);
}

TEST(SoundCodecRegistryTest, SupportedFileNames) {
    CSoundCodecRegistry registry(nullptr);
    const struct {
        const char16_t* name;
        bool supported;
    } cases[] = {
        {u"/music/Song.MP3", true},
        {u"a.wav", true},
        {u"x.mp3pro", true},
        {u"C:\\Music.d\\Song", false},
        {u"/music.d/song", false},
        {u"noextension", false},
        {u"a.mp", false},
        {u"a.wma", false},
        {u"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registry.IsFileSupported(c.name), c.supported) << vireola::Utf16ToUtf8(c.name);
    }
    EXPECT_FALSE(registry.IsFileSupported((u"a." + std::u16string(300, u'x')).c_str()));
    EXPECT_FALSE(registry.IsFileSupported(nullptr));
}

TEST(SoundCodecRegistryTest, SniffingTable) {
    auto pad = [](std::vector<BYTE> b) {
        b.resize(16, 0);
        return b;
    };
    const std::vector<BYTE> asf = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    const std::vector<BYTE> mpeg = pad({0xFF, 0xFB, 0x90, 0x00});
    const struct {
        std::vector<BYTE> bytes;
        const char16_t* given;
        const char16_t* answer;
    } cases[] = {
        {pad(Bytes("MAC ")), u".mp3", u".mac"},
        {pad(Bytes("MP+")), nullptr, u".mpc"},
        {pad(Bytes("TTA1")), u".wav", u".tta"},
        {pad(Bytes(".RMF")), u".rm", u".ram"},
        {pad({0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '}), u".mp3", u".mp4"},
        {asf, u".mp3", u".wma"},
        {pad(Bytes("ID3\x03")), nullptr, u".mp3"},
        {pad(Bytes("ID3\x04")), u".WMA", u".mp3"},
        {pad(Bytes("ID3\x03")), u".ogg", u".ogg"},
        {pad(Bytes("ID3\x05")), u".wma", u".wma"},  // not a version we know
        {pad(Bytes("TAG")), u".wma", u".mp3"},
        {mpeg, u".RM", u".mp3"},
        {mpeg, nullptr, u".mp3"},
        {mpeg, u".ogg", u".ogg"},
        {pad(Bytes("RIFF")), u".mp3", u".mp3"},
        {Bytes("MAC"), u".ape", u".ape"},  // fewer than 16 bytes
    };
    for (const auto& c : cases) {
        auto* stream = new TestStream(c.bytes);
        EXPECT_EQ(CSoundCodecRegistry::SniffExtension(stream, c.given), c.answer)
            << (c.given ? vireola::Utf16ToUtf8(c.given) : "(none)");
        EXPECT_EQ(stream->position(), 0u);
        stream->Release();
    }
}

TEST(SoundCodecRegistryTest, ChoosesReaderByExtensionAndContent) {
    CSoundCodecRegistry registry(nullptr);
    const auto mp3 = ReadTestFile("cbr_id3.mp3");
    const auto wav = vireola::testing::WavBuilder().Tone(200).Build();
    const struct {
        const char* what;
        const std::vector<BYTE>& bytes;
        const char16_t* ext;
        HRESULT hr;
        const char16_t* codec;
    } cases[] = {
        {"mp3", mp3, u".mp3", S_OK, u"MP3|MPEG 1 Layer 3"},
        {"tagged mp3 named .wma", mp3, u".WMA", S_OK, u"MP3|MPEG 1 Layer 3"},
        {"no extension", mp3, nullptr, S_OK, u"MP3|MPEG 1 Layer 3"},
        {"wav", wav, u".wav", S_OK, u"PCM|PCM Audio"},
        {"wav without extension", wav, nullptr, S_OK, u"PCM|PCM Audio"},
        {"URL query cut off", wav, u".wav?xcode=5", S_OK, u"PCM|PCM Audio"},
        {"leading query kept", wav, u"?x.wav", E_NOTIMPL, u""},
        {"wav named .mp3", wav, u".mp3", E_NOTIMPL, u""},
        {"unknown extension", mp3, u".ogg", E_NOTIMPL, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto created = Create(registry, c.bytes, c.ext);
        EXPECT_EQ(created->hr, c.hr);
        EXPECT_EQ(created->Codec(), c.codec);
    }
    ISoundReader* reader = nullptr;
    EXPECT_EQ(registry.CreateReader(nullptr, &reader, u".mp3", 3, nullptr, nullptr), E_POINTER);
}

TEST(SoundCodecRegistryTest, PicksDecoderOnlyForCompressedPayload) {
    CSoundCodecRegistry registry(nullptr);
    auto mp3 = Create(registry, ReadTestFile("vbr_xing.mp3"), u".mp3");
    ASSERT_EQ(mp3->hr, S_OK);
    ASSERT_NE(mp3->decoder, nullptr);
    EXPECT_EQ(mp3->decoded.wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(mp3->decoded.wBitsPerSample, 64);

    auto wav = Create(registry, vireola::testing::WavBuilder().Tone(200).Build(), u".wav");
    ASSERT_EQ(wav->hr, S_OK);
    EXPECT_EQ(wav->decoder, nullptr);

    // Listing without decoding asks for no decoder.
    auto listing = Create(registry, ReadTestFile("vbr_xing.mp3"), u".mp3", 0);
    ASSERT_EQ(listing->hr, S_OK);
    EXPECT_EQ(listing->decoder, nullptr);

    WAVEFORMATEX pcm{1, 2, 44100, 176400, 4, 16, 0}, out;
    ISoundDecoder* decoder = nullptr;
    EXPECT_EQ(registry.FindDecoder(&decoder, &pcm, &out), E_NOTIMPL);
    EXPECT_EQ(registry.FindDecoder(nullptr, &pcm, &out), E_POINTER);
}

TEST(SoundCodecRegistryTest, AddInsAreListedUnloadedAndLoadedAgainWhenNeeded) {
    const std::u16string folder = AddInFolder();
    CSoundCodecRegistry registry(folder.c_str());
    // dec_anything (catch-all reader), dec_good (reader, stranger, decoder); the others add nothing.
    ASSERT_EQ(registry.GetReaders().size(), 4u);
    EXPECT_EQ(registry.GetReaders()[2].extensions, u"");
    EXPECT_EQ(registry.GetReaders()[3].extensions, u".tst;");
    EXPECT_EQ(registry.GetReaders()[3].index, 0);
    ASSERT_EQ(registry.GetDecoders().size(), 2u);
    EXPECT_EQ(registry.GetDecoders()[1].name, u"Test DTS Decoder");
    EXPECT_EQ(registry.GetDecoders()[1].index, 2);  // the unknown kind at 1 did not end the list
    EXPECT_EQ(registry.GetExtensionText(), u".mp3;.mp2;.mp1;.mpa;.mp3pro;.wav;.tst;");
    EXPECT_EQ(registry.GetFilterText(),
              u"All supported audio formats|*.mp3;*.mp2;*.mp1;*.mpa;*.mp3pro;*.wav;*.tst;|"
              u"MP3 audio file(mp3;mp2;mp1;mpa;mp3pro)|*.mp3;*.mp2;*.mp1;*.mpa;*.mp3pro|"
              u"Test audio file(tst)|*.tst|Wave audio file(wav)|*.wav|");
    EXPECT_TRUE(registry.IsFileSupported(u"x.TST"));

    for (const char* name : {"dec_good.so", "dec_anything.so", "dec_noexport.so", "dec_failzero.so"}) {
        EXPECT_FALSE(LibraryLoaded(name)) << name;
    }
    auto test = Create(registry, Bytes("TEST and more bytes"), u".tst");
    ASSERT_EQ(test->hr, S_OK);
    EXPECT_EQ(test->Codec(), u"Test audio file(*.tst)");
    EXPECT_TRUE(LibraryLoaded("dec_good.so"));

    // The catch-all reader is tried for any extension, after the built-in readers.
    auto any = Create(registry, Bytes("ANY! and more bytes"), u".xyz");
    ASSERT_EQ(any->hr, S_OK);
    EXPECT_EQ(any->Codec(), u"Catch-all reader");
    auto none = Create(registry, Bytes("nothing anyone reads"), u".xyz");
    EXPECT_EQ(none->hr, E_NOTIMPL);
}

TEST(SoundCodecRegistryTest, DtsInWaveNeedsDtsDecoder) {
    const auto data = DtsData({DtsFrame(true, 31, 2012)}, 20);
    const auto wav = vireola::testing::WavBuilder().Data(data).Build();

    CSoundCodecRegistry plain(nullptr);
    EXPECT_EQ(Create(plain, wav, u".wav")->hr, E_NOTIMPL);
    EXPECT_EQ(Create(plain, wav, u".wav", 0)->hr, S_OK);

    const std::u16string folder = AddInFolder();
    CSoundCodecRegistry withAddIns(folder.c_str());
    auto created = Create(withAddIns, wav, u".wav");
    ASSERT_EQ(created->hr, S_OK);
    ASSERT_NE(created->decoder, nullptr);
    EXPECT_EQ(created->decoded.wFormatTag, 1);
}

TEST(SubtypeCodecNameTest, NamesByTagAndFamily) {
    auto tag = [](DWORD t) {
        GUID g{t, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
        return g;
    };
    auto mpeg2 = [](DWORD t) {
        GUID g{t, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
        return g;
    };
    const struct {
        GUID subtype;
        const char16_t* name;
    } cases[] = {
        {tag(0x0001), u"PCM|PCM Audio"},
        {tag(0x0055), u"MP3|MPEG-1 Layer 3 Audio"},
        {tag(0x2001), u"DTS|DVD DTS Audio"},
        {tag(0x0160), u"WMA|Window Media Audio V7"},
        {tag(0x0163), u"WMA|Window Media Audio V10"},
        {tag(0x43414146), u"AAC|MPEG-4 AAC Audio"},
        {tag(0x55756461), u"MP3|MPEG-1 Layer 3 Audio"},
        {mpeg2(0xE06D802B), u"MPA|MPEG-2 Audio"},
        {mpeg2(0xE06D8033), u"DTS|DVD DTS Audio"},
        {GUID{0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}},
         u"{GUID}|{12345678-1234-5678-0102-030405060708}"},
    };
    for (const auto& c : cases) {
        LPWSTR name = nullptr;
        ASSERT_EQ(GetSubtypeCodecName(&c.subtype, &name), S_OK);
        EXPECT_EQ(TakeText(name), c.name);
    }
    for (const GUID& unknown : {tag(0x1234), mpeg2(0x1234)}) {
        LPWSTR name = nullptr;
        EXPECT_EQ(GetSubtypeCodecName(&unknown, &name), E_FAIL);
        EXPECT_EQ(name, nullptr);
    }
}

}  // namespace
