// Adding local files and folders to a play list: the choosers answered by the test, the shell's
// progress dialog replaced by a recording one, and the song records, sound core and play list the
// program's own, reached through the manifest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interfaces/app_settings.h"
#include "interfaces/player.h"
#include "interfaces/widgets.h"
#include "platform/base/utf.h"
#include "platform/com/object.h"
#include "platform/com/task_text.h"
#include "platform/ui/dialog_hooks.h"
#include "testing/com_environment.h"
#include "testing/fixed_class_object.h"
#include "testing/gated_file_info.h"
#include "testing/temp_folder.h"
#include "widgets/local_file_op.h"

namespace {

namespace fs = std::filesystem;
using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;
using vireola::ui::DialogAnswer;
using vireola::ui::DialogRequest;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const auto* const g_environment = testing::AddGlobalTestEnvironment(new vireola::testing::ComEnvironment);

// A progress dialog that records what it is told and is cancelled after a number of questions.
class RecordingProgress final : public vireola::com::ScopedObject<IProgressDialog> {
public:
    struct Session {
        std::u16string title;
        DWORD flags = 0;
        HWND parent = nullptr;
        DWORD completed = 0, total = 0;
        int progressCalls = 0;
        std::u16string line2;
        int lineCalls = 0;
        bool stopped = false;
    };

    HRESULT StartProgressDialog(HWND parent, IUnknown*, DWORD flags, LPCVOID) override {
        sessions.push_back({pendingTitle, flags, parent});
        return S_OK;
    }
    HRESULT StopProgressDialog() override {
        sessions.back().stopped = true;
        return S_OK;
    }
    HRESULT SetTitle(PCWSTR title) override {
        pendingTitle = title;
        return S_OK;
    }
    HRESULT SetAnimation(HINSTANCE, UINT) override { return E_NOTIMPL; }
    BOOL HasUserCancelled() override { return ++questions > cancelAfter; }
    HRESULT SetProgress(DWORD completed, DWORD total) override {
        Session& s = sessions.back();
        s.completed = completed;
        s.total = total;
        ++s.progressCalls;
        return S_OK;
    }
    HRESULT SetProgress64(ULONGLONG completed, ULONGLONG total) override {
        return SetProgress(DWORD(completed), DWORD(total));
    }
    HRESULT SetLine(DWORD line, PCWSTR text, BOOL, LPCVOID) override {
        if (line == 2) {
            sessions.back().line2 = text;
            ++sessions.back().lineCalls;
        }
        return S_OK;
    }
    HRESULT SetCancelMsg(PCWSTR, LPCVOID) override { return S_OK; }
    HRESULT Timer(DWORD, LPCVOID) override { return S_OK; }

    std::vector<Session> sessions;
    std::u16string pendingTitle;
    int questions = 0;
    int cancelAfter = 1 << 30;
};

TEST(LocalFileTexts, FilterAndChosenNames) {
    auto upper = [](const std::u16string& key) {
        return key == u"mp3_desc" ? std::u16string(u"MP3 files") : key;
    };
    EXPECT_EQ(vireola::widgets::BuildOpenFilter(u"mp3_desc|*.mp3||all|*.mp3;*.wma|", upper),
              std::u16string(u"MP3 files\0*.mp3\0all\0*.mp3;*.wma\0\0", 33));
    EXPECT_EQ(vireola::widgets::BuildOpenFilter(u"", upper), std::u16string(u"\0", 1));

    struct Case {
        std::u16string buffer;
        std::vector<std::u16string> paths;
    } cases[] = {
        {std::u16string(u"/music/a.mp3\0\0", 14), {u"/music/a.mp3"}},
        {std::u16string(u"/music\0b.mp3\0a.wma\0\0", 20), {u"/music/b.mp3", u"/music/a.wma"}},
        {std::u16string(u"/\0a.mp3\0\0", 9), {u"/a.mp3"}},
        {std::u16string(u"\0", 1), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vireola::widgets::SplitChosenFiles(c.buffer.c_str()), c.paths) << Utf16ToUtf8(c.buffer);

    EXPECT_EQ(vireola::widgets::FolderOfPath(u"/music/rock/a.mp3"), u"/music/rock");
    EXPECT_EQ(vireola::widgets::FolderOfPath(u"/a.mp3"), u"/");
}

class LocalFileOpTest : public testing::Test {
protected:
    void SetUp() override {
        song_ = ReadFile(fs::path(VIREOLA_TEST_DATA) / "cbr_id3.mp3");
        ASSERT_FALSE(song_.empty());
        ASSERT_EQ(list_.CoCreateInstance(CLSID_SongList, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        list_->_InitListKey(u"local-files-test");
        ASSERT_EQ(op_.CoCreateInstance(CLSID_LocalFileOp, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        vireola::ui::test::SetDialogHook([this](const DialogRequest& request, DialogAnswer* answer) {
            requests_.push_back(request);
            if (request.kind == DialogRequest::Kind::MessageBox)
                answer->button = promptAnswer_;
            else
                answer->paths = chosen_;
            return true;
        });
    }
    void TearDown() override { vireola::ui::test::SetDialogHook(nullptr); }

    void Song(const std::string& name) {
        fs::create_directories((folder_ / name).parent_path());
        std::ofstream(folder_ / name, std::ios::binary) << song_;
    }
    void Junk(const std::string& name) {
        fs::create_directories((folder_ / name).parent_path());
        std::ofstream(folder_ / name) << "not a song";
    }
    // The file names of the list's songs, in order.
    std::vector<std::string> Listed() {
        std::vector<std::string> names;
        LONG count = 0;
        list_->GetCount(&count);
        for (LONG i = 0; i < count; ++i) {
            CComPtr<ISongInfo> song;
            LONG key = 0;
            list_->GetSongByIndex(i, &key, &song);
            LPWSTR path = nullptr;
            song->get_LocalFilePath(&path);
            names.push_back(
                fs::relative(vireola::PathToBytes(vireola::TakeTaskText(path)), folder_.path()).string());
        }
        return names;
    }
    std::u16string Stored(HRESULT (IUserStateSettings::*get)(LPWSTR*)) {
        CComPtr<IAppSettings> settings;
        settings.CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER);
        CComPtr<IUserStateSettings> state;
        settings->GetUserStateSettings(&state);
        LPWSTR text = nullptr;
        (state->*get)(&text);
        return vireola::TakeTaskText(text);
    }
    HRESULT AddFolder() {
        vireola::player::testing::ScopedFixedClass progressClass(CLSID_ProgressDialog, &progress_);
        return op_->AddLocalFolderToSongListOp(0x1234, list_);
    }
    HRESULT AddFiles() {
        vireola::player::testing::ScopedFixedClass progressClass(CLSID_ProgressDialog, &progress_);
        return op_->AddLocalFilesToSongListOp(0x1234, list_);
    }

    vireola::testing::TempFolder folder_;
    std::string song_;
    CComPtr<ISongList> list_;
    CComPtr<ILocalFileOp> op_;
    RecordingProgress progress_;
    std::vector<DialogRequest> requests_;
    std::vector<std::u16string> chosen_;
    int promptAnswer_ = IDNO;
};

TEST_F(LocalFileOpTest, ChosenFilesAreAddedWithADialogOnlyForMoreThanTen) {
    for (int i = 0; i < 11; ++i)
        Song("album/" + std::to_string(10 + i) + ".mp3");
    Junk("album/notes.txt");  // typed into the chooser; no sound core reads it

    // Ten or eleven chosen paths, one of them no song.
    for (size_t count : {10u, 11u}) {
        SCOPED_TRACE(count);
        list_->RemoveAll();
        progress_.sessions.clear();
        chosen_.clear();
        for (size_t i = 0; i + 1 < count; ++i)
            chosen_.push_back(folder_.Wide("album/" + std::to_string(10 + i) + ".mp3"));
        chosen_.insert(chosen_.begin() + 1, folder_.Wide("album/notes.txt"));
        requests_.clear();
        ASSERT_EQ(AddFiles(), S_OK);
        EXPECT_EQ(Listed().size(), count - 1);
        EXPECT_EQ(Listed().front(), "album/10.mp3");
        ASSERT_EQ(requests_.size(), 1u);
        EXPECT_TRUE(requests_[0].multiSelect);
        EXPECT_FALSE(requests_[0].filters.empty());
        EXPECT_EQ(Stored(&IUserStateSettings::get_LastFilesFolder), folder_.Wide("album"));
        if (count == 10) {
            EXPECT_TRUE(progress_.sessions.empty());
            continue;
        }
        ASSERT_EQ(progress_.sessions.size(), 1u);
        const RecordingProgress::Session& s = progress_.sessions[0];
        EXPECT_EQ(s.parent, reinterpret_cast<HWND>(0x1234));
        EXPECT_EQ(s.total, count);
        EXPECT_EQ(s.completed, count);
        // Reported while the songs are read (when the caller's thread comes round and the count has
        // moved: at most once a file), and at the end.
        EXPECT_GE(s.progressCalls, 1);
        EXPECT_LE(s.progressCalls, int(count) + 1);
        EXPECT_TRUE(s.stopped);
    }
    // The next chooser starts where the last files came from.
    chosen_.clear();
    requests_.clear();
    EXPECT_EQ(AddFiles(), S_FALSE);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].folder, folder_.Wide("album"));
}

TEST_F(LocalFileOpTest, CancellingTheAddingDialogAddsNothing) {
    for (int i = 0; i < 12; ++i) {
        Song("s" + std::to_string(i) + ".mp3");
        chosen_.push_back(folder_.Wide("s" + std::to_string(i) + ".mp3"));
    }
    progress_.cancelAfter = 0;
    EXPECT_EQ(AddFiles(), S_FALSE);
    EXPECT_TRUE(Listed().empty());
    ASSERT_EQ(progress_.sessions.size(), 1u);
    EXPECT_TRUE(progress_.sessions[0].stopped);
}

TEST_F(LocalFileOpTest, AFolderIsWalkedLevelByLevelWithoutLoopsAndOnlySongsAreAdded) {
    Song("b.mp3");
    Song("deep/inner/c.mp3");
    Song("deep/d.mp3");
    Junk("deep/e.txt");
    Junk("cover.jpg");
    Song("a.mp3");
    ASSERT_EQ(symlink("..", (folder_ / "deep/inner/up").c_str()), 0);         // a loop to its parent
    ASSERT_EQ(symlink(".", (folder_ / "self").c_str()), 0);                   // a loop to itself
    ASSERT_EQ(symlink("/nowhere/x.mp3", (folder_ / "gone.mp3").c_str()), 0);  // a broken link
    chosen_ = {folder_.path().u16string()};
    ASSERT_EQ(AddFolder(), S_OK);

    std::vector<std::string> listed = Listed();
    ASSERT_EQ(listed.size(), 4u);
    // The chosen folder's songs come first, then each level below.
    EXPECT_EQ(listed, (std::vector<std::string>{"a.mp3", "b.mp3", "deep/d.mp3", "deep/inner/c.mp3"}));
    EXPECT_TRUE(progress_.sessions.empty());
    EXPECT_EQ(Stored(&IUserStateSettings::get_LastAddFolder), folder_.path().u16string());

    // Cancelling the chooser adds nothing more.
    chosen_.clear();
    EXPECT_EQ(AddFolder(), S_FALSE);
    EXPECT_EQ(Listed().size(), 4u);
    EXPECT_EQ(requests_.back().folder, folder_.path().u16string());
}

// An album lands in track order: each folder as a file manager lists it (case folded, numbers by
// value), whatever order the file system keeps; a name that is not UTF-8 is added as it is.
TEST_F(LocalFileOpTest, AFoldersSongsAreAddedInTheOrderAFileManagerShows) {
    const std::vector<std::string> shown = {"01 Intro.mp3",    "2 b.mp3",      "02 c.mp3",
                                            "Track 3.mp3",     "track 10.mp3", "Track 11.mp3",
                                            "zz\xE9t\xE9.mp3", "disc 2/1.mp3", "disc 10/1.mp3"};
    // Made in another order, so neither creation nor hash order gives the expected one by chance.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        Song(*it);
    chosen_ = {folder_.path().u16string()};
    ASSERT_EQ(AddFolder(), S_OK);
    EXPECT_EQ(Listed(), shown);
}

TEST_F(LocalFileOpTest, HalfSongsAmongManyFilesAreAddedWithProgressShown) {
    for (int i = 0; i < 200; ++i) {
        Song("many/" + std::to_string(i) + ".mp3");
        Junk("many/" + std::to_string(i) + ".txt");
    }
    chosen_ = {folder_.Wide("many")};
    ASSERT_EQ(AddFolder(), S_OK);
    EXPECT_EQ(Listed().size(), 200u);
    ASSERT_EQ(progress_.sessions.size(), 1u);
    EXPECT_EQ(progress_.sessions[0].total, 200u);
    EXPECT_EQ(progress_.sessions[0].completed, 200u);
    EXPECT_GE(progress_.sessions[0].progressCalls, 1);
    EXPECT_LE(progress_.sessions[0].progressCalls, 201);
}

TEST_F(LocalFileOpTest, AVeryLargeFolderAsksFirstAndCanBeStopped) {
    fs::create_directories(folder_ / "huge/sub");
    for (ULONGLONG i = 0; i < CLocalFileOp::kEntriesBeforePrompt + 5; ++i)
        std::ofstream(folder_ / ("huge/sub/" + std::to_string(i) + ".txt"));
    Song("huge/first.mp3");
    chosen_ = {folder_.Wide("huge")};

    struct Case {
        const char* what;
        int answer;
        int cancelAfter;
        HRESULT result;
        size_t songs;
        size_t dialogs;
    } cases[] = {
        {"No", IDNO, 1 << 30, S_FALSE, 0, 0},
        {"Yes, then the scan is cancelled", IDYES, 0, S_FALSE, 0, 1},
        {"Yes", IDYES, 1 << 30, S_OK, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list_->RemoveAll();
        progress_.sessions.clear();
        progress_.questions = 0;
        progress_.cancelAfter = c.cancelAfter;
        promptAnswer_ = c.answer;
        requests_.clear();
        EXPECT_EQ(AddFolder(), c.result);
        EXPECT_EQ(Listed().size(), c.songs);
        ASSERT_EQ(requests_.size(), 2u);  // the chooser, then the question
        EXPECT_EQ(requests_[1].kind, DialogRequest::Kind::MessageBox);
        EXPECT_EQ(requests_[1].style & MB_YESNO, UINT(MB_YESNO));
        ASSERT_EQ(progress_.sessions.size(), c.dialogs);
        if (c.dialogs) {
            EXPECT_TRUE(progress_.sessions[0].flags & PROGDLG_MARQUEEPROGRESS);
            EXPECT_TRUE(progress_.sessions[0].stopped);
            if (c.result == S_OK) {
                EXPECT_GT(progress_.sessions[0].lineCalls, 0);
            }
        }
    }
}

}  // namespace

namespace {

// The files are read beside the caller's (user-interface) thread, which serves its messages
// meanwhile: each file is read only after that thread has come round its message loop once more.
TEST_F(LocalFileOpTest, FilesAreReadWhileTheCallersThreadServesItsMessages) {
    for (int i = 0; i < 12; ++i)
        chosen_.push_back(folder_.Wide("s" + std::to_string(i) + ".mp3"));
    vireola::testing::GatedFileInfo files;
    ASSERT_TRUE(files.ok());
    EXPECT_EQ(AddFiles(), S_OK);
    EXPECT_EQ(files.Read(), 12);
    EXPECT_EQ(files.Missed(), 0) << "files were read while the caller's thread served no message";
}

// A folder of 5,000 files, half of them no songs, with links back up the tree: the walk ends, and each
// song file is read only after the caller's thread came round its message loop once more.
TEST_F(LocalFileOpTest, AFolderOfFiveThousandFilesAndALoopIsReadWhileTheCallersThreadServesItsMessages) {
    constexpr int kSongs = 2500;
    fs::create_directories(folder_ / "big/sub");
    for (int i = 0; i < kSongs; ++i) {
        const std::string where = i % 2 ? "big/sub/" : "big/";
        std::ofstream(folder_ / (where + std::to_string(i) + ".mp3"));
        std::ofstream(folder_ / (where + std::to_string(i) + ".txt"));
    }
    ASSERT_EQ(symlink("..", (folder_ / "big/sub/up").c_str()), 0);
    ASSERT_EQ(symlink(".", (folder_ / "big/self").c_str()), 0);
    chosen_ = {folder_.Wide("big")};
    vireola::testing::GatedFileInfo files;
    ASSERT_TRUE(files.ok());
    EXPECT_EQ(AddFolder(), S_OK);
    EXPECT_EQ(files.Read(), kSongs);
    EXPECT_EQ(files.Missed(), 0) << "files were read while the caller's thread served no message";
    EXPECT_TRUE(Listed().empty());  // the stand-in reads no file as a song
}

}  // namespace
