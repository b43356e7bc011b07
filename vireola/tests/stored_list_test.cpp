// A folder of audio files becomes the default play list through AudioFileInfo, is stored, and
// another process of the program finds the same songs with their tags.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "interfaces/file.h"
#include "platform/com/oleauto.h"
#include "testing/wav_builder.h"
#include "vireola/program_folders.h"
#include "vireola/song_list_db.h"
#include "vireola/tests/list_db_fixtures.h"
#include "vireola/tests/song_line.h"

extern char** environ;

using namespace vireolatest;

namespace {

// Runs a program; its exit code (-1 when it did not end normally) and what it wrote to stdout.
std::pair<int, std::string> RunProgram(const char* program, const char* argument = nullptr) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {-1, {}};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = -1;
    char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    int spawned = posix_spawn(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return {-1, out};
    return {WEXITSTATUS(status), out};
}

void Retag(const fs::path& path, const std::u16string& title, const std::u16string& artist,
           const std::u16string& album) {
    CComPtr<IAudioFileTag> tag;
    ASSERT_EQ(tag.CoCreateInstance(CLSID_AudioFileTag, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    ASSERT_EQ(tag->Load(vireola::Utf8ToUtf16(path.string()).c_str()), S_OK);
    tag->put_Title(title.c_str());
    tag->put_Artist(artist.c_str());
    tag->put_Album(album.c_str());
    ASSERT_EQ(tag->Save(), S_OK);
}

TEST(StoredDefaultList, AnotherProcessFindsTheSongsOfAFolderWithTheirTags) {
    TempFolder music;
    const fs::path data = fs::path(VIREOLA_SOURCE_DIR) / "testing/data";
    for (const char* name : {"cbr_id3.mp3", "vbr_xing.mp3", "mpeg25_8k.mp3", "layer2.mp2"})
        fs::copy_file(data / name, music / name);
    std::vector<uint8_t> wav = vireola::testing::WavBuilder().Tone(300).Build();
    WriteBytes(music / "tone.wav", std::string(wav.begin(), wav.end()));
    WriteBytes(music / "notes.txt", "not audio");
    Retag(music / "vbr_xing.mp3", u"Без названия", u"中文歌手", u"Álbum");
    Retag(music / "tone.wav", u"Tone", u"Generator", u"Tests");

    // The files of the folder in name order, as records made by AudioFileInfo.
    std::vector<fs::path> files(fs::directory_iterator(music.path()), fs::directory_iterator{});
    std::sort(files.begin(), files.end());
    std::vector<CComPtr<ISongInfo>> songs;
    for (const fs::path& file : files) {
        CComPtr<IAudioFileInfo> info;
        ASSERT_EQ(info.CoCreateInstance(CLSID_AudioFileInfo, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        CComPtr<ISongInfo> song;
        if (SUCCEEDED(info->Parse(vireola::Utf8ToUtf16(file.string()).c_str())) &&
            SUCCEEDED(info->GetSongInfo(&song)) && song)
            songs.push_back(song);
    }
    ASSERT_EQ(songs.size(), 5u);  // all but the text file
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, static_cast<ULONG>(songs.size()));
    for (LONG i = 0; i < static_cast<LONG>(songs.size()); ++i)
        ASSERT_EQ(SafeArrayPutElement(array, &i, static_cast<IUnknown*>(songs[i].p)), S_OK);

    CComPtr<IListManager> manager = TheListManager();
    CComPtr<ISongList> list;
    ASSERT_EQ(LoadDefaultList(manager, &list), S_OK);
    list->RemoveAll();  // what an earlier test stored
    LONG firstKey = 0;
    ASSERT_EQ(list->AddSongs(array, &firstKey), S_OK);
    SafeArrayDestroy(array);
    ASSERT_EQ(SaveDefaultList(list), S_OK);

    std::string expected;
    for (const auto& song : songs)
        expected += SongLine(song) + "\n";
    manager->RemoveAll();

    auto [exitCode, printed] = RunProgram(STORED_LIST_READER);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(printed, expected);
    EXPECT_NE(printed.find("\tБез названия\t中文歌手\tÁlbum\tmp3\t"), std::string::npos);
    EXPECT_NE(printed.find("\tTone\tGenerator\tTests\twav\t"), std::string::npos);
    EXPECT_NE(printed.find("\tFixture\tVireola\t\tmp3\t"), std::string::npos);
}

// A list whose text is megabytes, stored, stored again and read by processes that give SQLite memory of
// its own for large blocks (as the program does), read in place from the store, and stored as a text.
TEST(StoredDefaultList, AListOfMegabytesGoesBothWaysThroughAProcessOfTheProgram) {
    CComPtr<IListManager> manager = TheListManager();
    CComPtr<ISongList> list;
    ASSERT_EQ(LoadDefaultList(manager, &list), S_OK);
    list->RemoveAll();
    const std::u16string padding(200, u'x');
    for (int i = 0; i < 6000; ++i) {
        CComPtr<ISongInfo> song = NewSong(vireola::Utf8ToUtf16("song " + std::to_string(i) + " ") + padding);
        song->put_LocalFilePath(vireola::Utf8ToUtf16("/music/" + std::to_string(i) + ".mp3").c_str());
        ASSERT_EQ(list->AddSong(song, nullptr, nullptr), S_OK);
    }
    ASSERT_EQ(SaveDefaultList(list), S_OK);
    std::string expected;
    for (LONG i = 0; i < 6000; ++i) {
        CComPtr<ISongInfo> song;
        ASSERT_EQ(list->GetSongByIndex(i, nullptr, &song), S_OK);
        expected += SongLine(song) + "\n";
    }
    list.Release();
    manager->RemoveAll();
    ASSERT_GT(expected.size(), size_t(1) << 20);

    for (const char* argument : {"--resave", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(argument ? argument : "read");
        auto [exitCode, printed] = RunProgram(STORED_LIST_READER, argument);
        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(printed == expected) << printed.size() << " bytes printed of " << expected.size();
    }
    const fs::path db = vireola::Utf16ToUtf8(GetDataFolder()) + "userdata.db";
    EXPECT_EQ(Rows(db, "select typeof(list_content) from song_lists"), std::vector<std::string>{"text"});
}

}  // namespace
