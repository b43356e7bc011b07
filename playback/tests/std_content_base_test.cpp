/*
 * Checks how CStdContentBase finds the tags around a file's audio, offers them as properties and
 * saves changes back. Most tests write a file from hand-built tag bytes, open it through a stream
 * that carries the content and the file's path, change properties with Set and compare the bytes
 * on disk afterwards. Releasing the reader triggers the save, so the inner blocks matter: the file
 * may be compared only once the reader is gone. Later tests make the rewrite through a temporary
 * copy fail and expect the original file whole and no copy left.
 */
#include "playback/std_content_base.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/base/utf.h"
#include "playback/file_rewrite.h"
#include "playback/id3_tag.h"
#include "playback/tests/scoped_code_page.h"
#include "playback/tests/tag_bytes.h"
#include "playback/tests/test_object.h"
#include "testing/temp_folder.h"
#include "testing/test_stream.h"

using vireola::testing::ReadBytes;
using vireola::testing::Stream;

using namespace tagbytes;
namespace fs = std::filesystem;

namespace {

// The smallest reader: the tag part with a reference count.
using TagReader = TestObject<CStdContentBase, ISoundContent>;

// Holds one reference to a reader. Release may be called early, to have the save happen before the
// file is checked; the pointer is then null, so the destructor does not release it again.
struct Reader {
    Reader() : r(new TagReader) {}
    ~Reader() { Release(); }
    void Release() {
        if (r)
            r->Release();
        r = nullptr;
    }
    TagReader* r;
};

std::u16string GetValue(ISoundContent* c, const char* name) {
    LPWSTR v = nullptr;
    if (FAILED(c->Get(name, &v)))
        return u"<none>";
    std::u16string s = v;
    CoTaskMemFree(v);
    return s;
}

const std::string kFourFrames = MpegAudio(4);

// The temporary stream closes at the end of the statement, so the data is in the file before the
// next line runs.
void WriteFile(const fs::path& p, const std::string& data) {
    std::ofstream(p, std::ios::binary) << data;
}

// A file in a fresh folder, opened the way the readers see it: a stream named by the file's path.
class TagFile : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        folder = fs::temp_directory_path() / ("vireola-tags-" + std::to_string(::getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that broke off may have left a folder of the same name, whose files would upset
        // the directory counts.
        fs::remove_all(folder);
        fs::create_directories(folder);
        path = folder / "song.mp3";
        name = vireola::Utf8ToUtf16(path.string());
    }
    void TearDown() override { fs::remove_all(folder); }

    // Opens the file through a stream with its content and name; the reader saves on release.
    Reader Open(DWORD saveKinds = 0, DWORD mode = STGM_READWRITE) {
        // With saveKinds 0 the reader picks the kinds of tags to write. The mode decides whether
        // it may save at all: with STGM_READ, changes stay in memory.
        Stream st(ReadBytes(path), name.c_str(), mode);
        Reader reader;
        EXPECT_EQ(reader.r->OpenTags(st.s, saveKinds), S_OK);
        return reader;
    }

    fs::path folder, path;
    std::u16string name;
};

TEST_F(TagFile, Id3v2AndId3v1CombineWithId3v2Winning) {
    std::string id3v2 = Tag(3, Frame23("TIT2", Text("Long title")) + Frame23("TPE1", Text("Band")));
    WriteFile(path, id3v2 + kFourFrames + Id3v1("Short", "Other", 3));
    Reader reader = Open(0, STGM_READ);
    // Both tags have a title and the ID3v2 one wins; the track number is in the ID3v1 tag alone
    // and still shows. Names are matched without regard to case.
    EXPECT_EQ(GetValue(reader.r, "title"), u"Long title");
    EXPECT_EQ(GetValue(reader.r, "Artist"), u"Band");
    EXPECT_EQ(GetValue(reader.r, "Tracknumber"), u"3");
    EXPECT_EQ(reader.r->GetAudioStart(), id3v2.size());
    // The end is exclusive: it is the offset of the first byte after the audio, where the ID3v1
    // tag starts.
    EXPECT_EQ(reader.r->GetAudioEnd(), id3v2.size() + kFourFrames.size());
    EXPECT_EQ(reader.r->GetFoundKinds(), DWORD(TAG_KIND_ID3V2 | TAG_KIND_ID3V1));
    // Opened without write access: nothing is written even after a change.
    EXPECT_EQ(reader.r->Set("Title", u"x"), S_OK);
    reader.Release();
    EXPECT_EQ(ReadBytes(path), id3v2 + kFourFrames + Id3v1("Short", "Other", 3));
}

// Opened only to learn where the audio lies (a song's length and rate): the same audio as a whole
// reading finds, no properties, and no save that would put empty tags in place of the file's.
TEST_F(TagFile, ExtentsOnlyFindTheSameAudioAndSaveNothing) {
    // One tag of each kind, so the extents have to step over a tag in front and three behind the
    // audio.
    const std::string file = Tag(3, Frame23("TIT2", Text("Title"))) + kFourFrames + Ape({{"Album", "Old"}}) +
                             Lyrics3({{"LYR", "la"}}) + Id3v1("Title");
    WriteFile(path, file);
    Reader whole = Open(0, STGM_READ);
    Reader extents;
    {
        Stream st(file, name.c_str(), STGM_READWRITE);
        EXPECT_EQ(extents.r->OpenTags(st.s, 0, true), S_OK);
    }
    EXPECT_EQ(extents.r->GetAudioStart(), whole.r->GetAudioStart());
    EXPECT_EQ(extents.r->GetAudioEnd(), whole.r->GetAudioEnd());
    EXPECT_EQ(extents.r->GetFoundKinds(), whole.r->GetFoundKinds());
    ULONG count = 1;
    EXPECT_EQ(extents.r->GetCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    // Set is accepted, but SaveTags must refuse although the stream is writable: the file's own
    // properties were never loaded, and a save would lose them.
    EXPECT_EQ(extents.r->Set("Artist", u"Someone"), S_OK);
    EXPECT_EQ(extents.r->SaveTags(), E_FAIL);
    extents.Release();
    EXPECT_EQ(ReadBytes(path), file);
}

TEST_F(TagFile, SavingKeepsTheAudioAndConvertsTheTags) {
    // The picture frame's data contains NUL bytes, so its length is given explicitly; otherwise
    // the string would end at the first one.
    std::string id3v2 =
        Tag(3, Frame23("TIT2", Text("Title")) + Frame23("APIC", std::string("\0x\0\3\0PIC", 8)));
    WriteFile(path, id3v2 + kFourFrames + Ape({{"Album", "Old"}}) + Id3v1("Title"));
    {
        Reader reader = Open();
        ASSERT_EQ(reader.r->Set("Artist", u"Someone"), S_OK);
    }
    const std::string saved = ReadBytes(path);
    // The ID3v2 tag is gone (pictures too: the default kinds are APEv2 and ID3v1); the audio is intact.
    ASSERT_GE(saved.size(), kFourFrames.size());
    // The audio now starts at offset 0, as the leading tag was taken out and not written again.
    EXPECT_EQ(saved.substr(0, kFourFrames.size()), kFourFrames);
    std::string tail = saved.substr(kFourFrames.size());
    EXPECT_EQ(tail.compare(0, 8, "APETAGEX"), 0);
    EXPECT_EQ(tail.compare(tail.size() - 128, 3, "TAG"), 0);

    Reader again = Open();
    // Title, Album and Artist came from an old tag, another old tag and the change; all three have
    // to survive in the new tags.
    EXPECT_EQ(GetValue(again.r, "Title"), u"Title");
    EXPECT_EQ(GetValue(again.r, "Album"), u"Old");
    EXPECT_EQ(GetValue(again.r, "Artist"), u"Someone");
    EXPECT_EQ(again.r->GetAudioStart(), 0u);
    EXPECT_EQ(again.r->GetAudioSize(), kFourFrames.size());
    // Saving the same properties again gives the same bytes.
    ASSERT_EQ(again.r->Set("Artist", u"Someone"), S_OK);
    again.Release();
    EXPECT_EQ(ReadBytes(path), saved);
}

TEST_F(TagFile, ADamagedApeFooterNeverCostsAudio) {
    // The footer's size grew by 100 bytes: it still fits in the file, but the tag does not hold
    // together, so it is audio as far as saving is concerned.
    for (bool header : {true, false}) {
        // Without a header there is no second record that could contradict the footer, so both
        // forms are tried.
        std::string ape = Ape({{"Album", "Old"}}, 2000, header);
        // The size field sits 12 bytes into the 32-byte footer, hence 20 bytes from the end. It
        // counts the items and the footer but not the header, so 32 comes off when there is one.
        ape.replace(ape.size() - 20, 4, Le(ape.size() - (header ? 32 : 0) + 100));
        WriteFile(path, kFourFrames + ape);
        {
            Reader reader = Open();
            // The damaged tag counts as audio, so the audio reaches the end of the file.
            EXPECT_EQ(reader.r->GetAudioEnd(), kFourFrames.size() + ape.size());
            ASSERT_EQ(reader.r->Set("Title", u"New"), S_OK);
        }
        const std::string saved = ReadBytes(path);
        ASSERT_GE(saved.size(), kFourFrames.size() + ape.size());
        EXPECT_EQ(saved.substr(0, kFourFrames.size() + ape.size()), kFourFrames + ape) << header;
    }
}

TEST_F(TagFile, ApeItemsTheSaveDidNotChangeKeepTheirBytes) {
    // Binary (flags 2), external link (flags 4), read-only text (flags 1), two values, items no
    // property shows (binary data from its first byte, a binary item under a key beyond ASCII), and an
    // item the save changes.
    const std::string cover =
        ApeItem("Cover Art (Front)", std::string("front.jpg\0\xFF\xD8\xFF\xE0jpeg", 19), 2);
    const std::string link = ApeItem("Buy_URL", "http://shop.example/x", 4);
    const std::string locked = ApeItem("Composer", "Someone", 1);
    const std::string artists = ApeItem("Artist", std::string("One\0Two", 7));
    const std::string raw = ApeItem("Cover Art (Back)", std::string("\0\xFF\xD8", 3), 2);
    const std::string foreign = ApeItem("Bild \xC3\xBC", "bytes", 2);
    const std::string items = cover + link + locked + artists + raw + foreign + ApeItem("Album", "Old");
    // Builds the 32-byte record used as header and as footer, which differ in their flags. The
    // size covers the items and one record, and 7 is the number of items.
    auto record = [&](uint32_t flags) {
        return "APETAGEX" + Le(2000) + Le(items.size() + 32) + Le(7) + Le(flags) + std::string(8, '\0');
    };
    WriteFile(path, kFourFrames + record(0xA0000000u) + items + record(0x80000000u));
    {
        Reader reader = Open(TAG_KIND_APE);
        // Of an item with two values the property shows the first, yet saving must keep both.
        EXPECT_EQ(GetValue(reader.r, "Artist"), u"One");
        ASSERT_EQ(reader.r->Set("Album", u"New"), S_OK);
    }
    const std::string saved = ReadBytes(path);
    // Looks for the whole encoded item, so a change to its flags, key or value would be noticed.
    for (const std::string& item : {cover, link, locked, artists, raw, foreign})
        EXPECT_NE(saved.find(item), std::string::npos) << item;
    EXPECT_NE(saved.find(ApeItem("Album", "New")), std::string::npos);
    // The changed item replaces the old one instead of being added beside it.
    EXPECT_EQ(saved.find("Old"), std::string::npos);
}

TEST_F(TagFile, LyricsGoIntoLyrics3BetweenApeAndId3v1) {
    WriteFile(path, kFourFrames);
    {
        Reader reader = Open(TAG_SAVE_KINDS_DEFAULT);
        reader.r->Set("Title", u"T");
        reader.r->Set("Lyrics", u"la la");
    }
    std::string saved = ReadBytes(path);
    EXPECT_EQ(saved.substr(0, kFourFrames.size()), kFourFrames);
    // The search starts behind the audio, so the position found is that of the new tag.
    size_t ape = saved.find("APETAGEX", kFourFrames.size());
    size_t lyrics = saved.find("LYRICSBEGIN");
    ASSERT_NE(ape, std::string::npos);
    ASSERT_NE(lyrics, std::string::npos);
    EXPECT_LT(ape, lyrics);
    EXPECT_EQ(saved.find("la la"), saved.rfind("la la"));  // only in the Lyrics3 block
    EXPECT_GT(saved.find("la la"), lyrics);
    EXPECT_EQ(saved.compare(saved.size() - 128, 3, "TAG"), 0);

    Reader again = Open();
    EXPECT_EQ(GetValue(again.r, "Lyrics"), u"la la");
    // Reading the file again must recognise all three trailing tags; one that was missed would be
    // counted as audio.
    EXPECT_EQ(again.r->GetAudioSize(), kFourFrames.size());
}

TEST_F(TagFile, ReplayGainGoesIntoApev2OfAWaveFile) {
    // The RIFF size covers "WAVE" and an empty data chunk of 8 bytes.
    std::string wave = "RIFF" + Le(4 + 8) + "WAVEdata" + Le(0);
    WriteFile(path, wave);
    {
        Reader reader = Open(TAG_KIND_APE);
        reader.r->Set("replaygain_track_gain", u"-3.2 dB");
    }
    std::string saved = ReadBytes(path);
    // The tag goes behind the RIFF data, whose header keeps its old size.
    EXPECT_EQ(saved.substr(0, wave.size()), wave);
    // The explicit length keeps the NUL between key and value: 21 + 1 + 7 = 29 bytes.
    EXPECT_NE(saved.find(std::string("replaygain_track_gain\0-3.2 dB", 29)), std::string::npos);
    EXPECT_EQ(saved.compare(saved.size() - 32, 8, "APETAGEX"),
              0);  // the APEv2 footer ends the file: no ID3v1
}

TEST_F(TagFile, RemovingEveryPropertyLeavesOnlyTheAudio) {
    WriteFile(path, Tag(3, Frame23("TIT2", Text("T")), 0, 500) + kFourFrames + Ape({{"Album", "A"}}) +
                        Lyrics3({{"LYR", "words"}}) + Id3v1("T"));
    {
        Reader reader = Open();
        // A null name together with a null value removes all properties at once.
        EXPECT_EQ(reader.r->Set(nullptr, nullptr), S_OK);
        ULONG count = 1;
        reader.r->GetCount(&count);
        EXPECT_EQ(count, 0u);
    }
    // With no property left, all four tags go and no empty ones take their place.
    EXPECT_EQ(ReadBytes(path), kFourFrames);
}

TEST_F(TagFile, TheLeadingTagIsRemovedOnlyOnce) {
    // Audio that itself starts with an ID3v2 header (a second tag) stays when the first is removed.
    const std::string second = Tag(3, Frame23("TIT2", Text("Second")));
    // The first round does not write ID3v2 and the second may. With nothing to store, both must
    // cut off the first tag and stop there, even though what follows looks like another tag.
    for (DWORD kinds : {DWORD(0), DWORD(TAG_KIND_ID3V2 | TAG_KIND_APE)}) {
        WriteFile(path, Tag(3, Frame23("TIT2", Text("First"))) + second + kFourFrames);
        {
            Reader reader = Open(kinds);
            EXPECT_EQ(reader.r->Set(nullptr, nullptr), S_OK);
        }
        EXPECT_EQ(ReadBytes(path), second + kFourFrames) << kinds;
    }
}

TEST_F(TagFile, WritingId3v2KeepsTheAudioBetweenTheTags) {
    WriteFile(path, kFourFrames + Id3v1("Old"));
    // The first round inserts an ID3v2 tag where there was none and the second replaces it with a
    // longer title. The tag is 1024 bytes long at the end, so the audio is expected right there.
    for (int round = 0; round < 2; ++round) {
        Reader reader = Open(TAG_KIND_ID3V2 | TAG_KIND_APE | TAG_KIND_ID3V1);
        reader.r->Set("Title", round ? u"Second title" : u"First");
        reader.r->Set("Comment", u"c");
    }
    std::string saved = ReadBytes(path);
    long lead = QueryId3Tag(reinterpret_cast<const uint8_t*>(saved.data()), saved.size());
    ASSERT_EQ(lead, 1024);
    EXPECT_EQ(saved.substr(1024, kFourFrames.size()), kFourFrames);
    Reader again = Open();
    EXPECT_EQ(GetValue(again.r, "Title"), u"Second title");
    EXPECT_EQ(again.r->GetAudioStart(), 1024u);
    EXPECT_EQ(again.r->GetAudioSize(), kFourFrames.size());
}

TEST_F(TagFile, CopiesLeftByACrashAreRemovedOnTheNextSave) {
    WriteFile(path, kFourFrames);
    // It belongs to another song: a save cleans up old copies in the whole folder, not just its
    // own.
    const fs::path stale = folder / ".other.mp3.vireola-Ab12Cd";
    const fs::path fresh = folder / ".song.mp3.vireola-Xy34Zw";  // a rewrite under way, locked
    const fs::path locked = folder / ".third.mp3.vireola-Qq56Rr";
    const fs::path foreign = folder / ".other.mp3.Ab12Cd";  // not of our naming
    for (const fs::path& p : {stale, fresh, locked, foreign})
        WriteFile(p, "partial copy");
    // Puts the modification time an hour back and leaves the access time alone. The fresh copy is
    // not in the loop below, so its recent time is what protects it.
    const timespec old[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    for (const fs::path& p : {stale, locked, foreign})
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
    const int holder = ::open(locked.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    // This copy is as old as the stale one, so the lock alone can save it. The lock lasts until
    // the descriptor is closed, which therefore happens after the save.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    {
        Reader reader = Open();
        ASSERT_EQ(reader.r->Set("Title", u"t"), S_OK);
    }
    ::close(holder);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_TRUE(fs::exists(foreign));
    // And the save itself leaves no copy of its own behind.
    size_t copies = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        copies += entry.path().filename().string().find(".vireola-") != std::string::npos;
    // The two are the fresh and the locked copy; the foreign name does not contain the marker.
    EXPECT_EQ(copies, 2u);
}

TEST_F(TagFile, ReadOnlyFileRefusesChanges) {
    const std::string content = kFourFrames + Id3v1("T");
    WriteFile(path, content);
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    {
        Reader reader = Open();
        // The stream was opened for writing, but the file's permissions count as well. Set refuses
        // at once instead of letting the save fail later, and the old value stays.
        EXPECT_EQ(reader.r->Set("Title", u"x"), E_ACCESSDENIED);
        EXPECT_EQ(GetValue(reader.r, "Title"), u"T");
    }
    EXPECT_EQ(ReadBytes(path), content);
}

TEST_F(TagFile, AFailedSaveLeavesTheFileWhole) {
    const std::string content = Tag(3, Frame23("TIT2", Text("T"))) + kFourFrames + Id3v1("T");
    WriteFile(path, content);
    // These bits are set explicitly so that the check at the end can tell whether a rewritten file
    // kept them.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    {
        Stream st(content, name.c_str());
        Reader reader;
        ASSERT_EQ(reader.r->OpenTags(st.s, 0), S_OK);
        reader.r->Set("Title", u"New");
        // The budget still applies when the reader goes, so a save tried at that point fails as
        // well.
        st.s->readBudget = 100;  // the copy cannot be read whole
        EXPECT_TRUE(FAILED(reader.r->SaveTags()));
    }
    EXPECT_EQ(ReadBytes(path), content);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // no copy left

    // An edit that fails leaves the file too, and a successful one keeps its permission bits.
    Stream st(content, name.c_str());
    // The edit's own error code comes back to the caller, and the original is not replaced.
    EXPECT_EQ(RewriteThroughTempFile(st.s, name.c_str(), [](IStream*) { return E_FAIL; }), E_FAIL);
    EXPECT_EQ(ReadBytes(path), content);
    // The edit works on the copy and empties it; the empty file afterwards shows that the copy
    // took the original's place.
    EXPECT_EQ(RewriteThroughTempFile(st.s, name.c_str(), [](IStream* s) { return s->SetSize({}); }), S_OK);
    EXPECT_EQ(ReadBytes(path), "");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Files grow no larger than `bytes` while it lives: the disk is full from there on.
class ScopedFileSizeLimit {
public:
    // Writing past the limit raises SIGXFSZ, which would end the process by default. Ignored, it
    // leaves the write to fail with an error, as the tests need. Lowering just the soft limit lets
    // the destructor raise it again without privileges.
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Lifts the limit before it restores the handler, so the signal is never deadly while the
    // limit still holds.
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    sighandler_t oldHandler_;
};

TEST_F(TagFile, SystemFailuresDuringARewriteLeaveTheFileAsItWas) {
    const std::string content = Tag(3, Frame23("TIT2", Text("T"))) + kFourFrames + std::string(20000, 'a');
    // 4000 characters need much more than the 1000 bytes the second case leaves free, so the copy
    // succeeds and the growing tag is what fills the disk.
    const std::u16string longTitle(4000, u'n');
    auto noCopyLeft = [&] {
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_EQ(entry.path(), path);
    };
    struct Case {
        const char* what;
        rlim_t room;  // what the disk takes of the copy
    } cases[] = {
        {"the disk fills while the file is copied", 10000},
        // The new tag no longer fits: the copy's content moves back, and the disk fills part way.
        {"the disk fills while the content shifts", content.size() + 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written before the limit starts, since the content of over 20000 bytes would not fit
        // under the first case's 10000.
        WriteFile(path, content);
        {
            ScopedFileSizeLimit full(c.room);  // also for the save when the reader goes
            Reader reader = Open(TAG_KIND_ID3V2);
            ASSERT_EQ(reader.r->Set("Title", longTitle.c_str()), S_OK);
            EXPECT_EQ(reader.r->SaveTags(), STG_E_WRITEFAULT);
        }
        EXPECT_EQ(ReadBytes(path), content);
        noCopyLeft();
    }

    // The rename fails: a folder took the file's place.
    WriteFile(path, content);
    Stream st(content, name.c_str());
    // The edit runs before the copy is renamed, so it can put a folder at the file's path; a file
    // cannot be renamed over a folder.
    EXPECT_TRUE(FAILED(RewriteThroughTempFile(st.s, name.c_str(), [&](IStream*) {
        fs::remove(path);
        fs::create_directory(path);
        return S_OK;
    })));
    EXPECT_TRUE(fs::is_directory(path));
    noCopyLeft();
    fs::remove(path);

    // A folder that takes no new file (the superuser writes anywhere).
    if (::geteuid() != 0) {
        WriteFile(path, content);
        // Without the write bit the song can still be reached and read, but no copy can be created
        // next to it.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        {
            Reader reader = Open();
            ASSERT_EQ(reader.r->Set("Title", u"x"), S_OK);
            EXPECT_EQ(reader.r->SaveTags(), E_ACCESSDENIED);
        }
        // Restored before the checks, and in time for TearDown, which has to delete the folder's
        // content.
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(ReadBytes(path), content);
        noCopyLeft();
    }
}

TEST(StdContentBase, StreamsThatCannotSeekOrAreRemote) {
    const std::string content = Tag(3, Frame23("TIT2", Text("T"))) + kFourFrames + Id3v1("Old title");
    {
        Stream st(content);
        // Without seeking, the tags are not looked for at all: there are no properties and the
        // whole stream counts as audio.
        st.s->seekable = false;
        Reader reader;
        ASSERT_EQ(reader.r->OpenTags(st.s, 0), S_OK);
        ULONG count = 9;
        reader.r->GetCount(&count);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(reader.r->GetAudioStart(), 0u);
        EXPECT_EQ(reader.r->GetAudioEnd(), content.size());
    }
    {
        Stream st(content, u"http://example.invalid/song.mp3");
        Reader reader;
        ASSERT_EQ(reader.r->OpenTags(st.s, 0), S_OK);
        // The title comes from the leading tag. The ID3v1 tag at the end is not looked at, so its
        // 128 bytes stay within the audio.
        EXPECT_EQ(GetValue(reader.r, "Title"), u"T");
        EXPECT_EQ(reader.r->GetAudioEnd(), content.size());
        // The content less the frames and the 128 bytes at the end is the length of the leading
        // tag.
        EXPECT_EQ(reader.r->GetAudioStart(), content.size() - kFourFrames.size() - 128);
        EXPECT_EQ(reader.r->Set("Title", u"x"), E_ACCESSDENIED);
    }
    Reader reader;
    EXPECT_EQ(reader.r->OpenTags(nullptr, 0), E_POINTER);
}

TEST(StdContentBase, PropertyAccessRules) {
    Stream st(kFourFrames + Ape({{"Title", "T"}, {"Artist", "A"}}));
    Reader reader;
    ASSERT_EQ(reader.r->OpenTags(st.s, 0), S_OK);
    ISoundContent* c = reader.r;
    LPWSTR name = nullptr, value = nullptr;
    EXPECT_EQ(c->GetAt(0, &name, nullptr), E_POINTER);
    // There are two properties, so index 2 is the first one past the end.
    EXPECT_EQ(c->GetAt(2, &name, &value), E_INVALIDARG);
    ASSERT_EQ(c->GetAt(1, &name, &value), S_OK);
    EXPECT_EQ(std::u16string(name), u"Artist");
    // GetAt hands out two strings, and the caller has to free both.
    CoTaskMemFree(name);
    CoTaskMemFree(value);
    // An empty name and an unknown one give the same error; a null name gives a different one.
    EXPECT_EQ(c->Get("", &value), E_INVALIDARG);
    EXPECT_EQ(c->Get("Album", &value), E_INVALIDARG);
    EXPECT_EQ(c->Get(nullptr, &value), E_POINTER);
    EXPECT_EQ(c->GetCount(nullptr), E_POINTER);
    // A stream without a file name is never writable.
    EXPECT_EQ(c->Set("Title", u"x"), E_ACCESSDENIED);
}

TEST_F(TagFile, SetRules) {
    WriteFile(path, kFourFrames + Ape({{"Title", "T"}, {"Artist", "A"}}));
    // Opened for reading, the properties can be changed in memory, unlike those of a stream
    // without a file name, where Set is refused.
    Reader reader = Open(0, STGM_READ);
    ISoundContent* c = reader.r;
    EXPECT_EQ(c->Set(nullptr, u"v"), E_FAIL);
    EXPECT_EQ(c->Set("", u"v"), E_FAIL);
    EXPECT_EQ(c->Set("title", u"New"), S_OK);
    EXPECT_EQ(GetValue(c, "Title"), u"New");
    // An empty value removes the property instead of storing an empty text.
    EXPECT_EQ(c->Set("Artist", u""), S_OK);
    EXPECT_EQ(GetValue(c, "Artist"), u"<none>");
    EXPECT_EQ(c->Set("Mood", u"calm"), S_OK);
    ULONG count = 0;
    c->GetCount(&count);
    // Title and Mood remain: Artist was removed, and setting "title" changed the existing entry
    // instead of adding one.
    EXPECT_EQ(count, 2u);
    // Without a name, a null value clears everything, an empty one changes nothing and any other
    // is an error.
    EXPECT_EQ(c->Set(nullptr, u""), S_OK);  // nothing
    c->GetCount(&count);
    EXPECT_EQ(count, 2u);
}

}  // namespace
