// The asynchronous file copier: file-name numbering, copies to free names (also when
// several copies race for one name), refused destinations, and cancelling.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/async_file_copier.h"
#include "net/net_text.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "testing/temp_folder.h"

// After the platform headers: it defines names they use.
#include <fcntl.h>
#include <unistd.h>

namespace vireola::net {
namespace {

using vireola::testing::ReadBytes;
using vireola::testing::TempFolder;
using vireola::testing::WriteBytes;

TEST(CopierNames, NumbersGoBeforeTheExtensionAndReplaceAClosingNumber) {
    struct Case {
        std::u16string path;
        int i;
        std::u16string next;
    } cases[] = {
        {u"/m/a.mp3", 1, u"/m/a(1).mp3"},           {u"/m/a(1).mp3", 2, u"/m/a(2).mp3"},
        {u"/m/Song(3).mp3", 1, u"/m/Song(1).mp3"},  {u"/m/Song(42).mp3", 7, u"/m/Song(7).mp3"},
        {u"/m/a(123).mp3", 1, u"/m/a(123)(1).mp3"}, {u"/m/a().mp3", 1, u"/m/a()(1).mp3"},
        {u"/m/noext", 1, u"/m/noext(1)"},           {u"/m.d/noext", 2, u"/m.d/noext(2)"},
        {u"/m(4)/x.mp3", 5, u"/m(4)/x(5).mp3"},     {u"/m/a.b.mp3", 3, u"/m/a.b(3).mp3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberedPath(c.path, c.i), c.next) << Utf16ToUtf8(c.path);
}

class CopierTest : public ::testing::Test {
protected:
    CComPtr<IAsyncFileCopier> NewCopier() {
        CComObject<CAsyncFileCopier>* object = nullptr;
        EXPECT_EQ(CComObject<CAsyncFileCopier>::CreateInstance(&object), S_OK);
        return CComPtr<IAsyncFileCopier>(object);
    }
    // Waits for the copy's end; the limit only guards against a hang.
    static AsyncFileCopierState Finish(IAsyncFileCopier* copier) {
        AsyncFileCopierState state = ACOPY_STATE_COPING;
        for (int i = 0; i < 30000 && state == ACOPY_STATE_COPING; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            copier->GetState(&state);
        }
        return state;
    }
    static std::string FinalPath(IAsyncFileCopier* copier) {
        LPWSTR path = nullptr;
        copier->GetFinalDestPath(&path);
        return Utf16ToUtf8(TakeText(path));
    }
    static std::pair<LONG, std::string> ErrorOf(IAsyncFileCopier* copier) {
        LONG number = 0;
        LPWSTR text = nullptr;
        copier->GetErrorInfo(&number, &text);
        return {number, Utf16ToUtf8(TakeText(text))};
    }
    void Copy(IAsyncFileCopier* copier, const std::string& source, const std::string& dest) {
        copier->StartCopy(const_cast<LPWSTR>(Utf8ToUtf16(source).c_str()),
                          const_cast<LPWSTR>(Utf8ToUtf16(dest).c_str()));
    }
    std::string At(const std::string& name) const { return (folder_ / name).string(); }

    TempFolder folder_;
};

TEST_F(CopierTest, CopiesToTheFirstFreeName) {
    struct Case {
        std::vector<std::string> taken;
        std::string dest, used;
    } cases[] = {
        {{}, "a.mp3", "a.mp3"},
        {{"a.mp3", "a(1).mp3"}, "a.mp3", "a(2).mp3"},
        {{"Song(3).mp3"}, "Song(3).mp3", "Song(1).mp3"},
        {{"Song(3).mp3", "Song(1).mp3"}, "Song(3).mp3", "Song(2).mp3"},
        {{}, "What?.mp3", "What_.mp3"},
        {{"x"}, "x", "x(1)"},
    };
    WriteBytes(folder_ / "source", "song bytes");
    for (const Case& c : cases) {
        for (const std::string& name : c.taken)
            WriteBytes(folder_ / name, "taken " + name);
        CComPtr<IAsyncFileCopier> copier = NewCopier();
        Copy(copier, At("source"), At(c.dest));
        EXPECT_EQ(Finish(copier), ACOPY_STATE_COMPLETE) << c.dest << ": " << ErrorOf(copier).second;
        EXPECT_EQ(FinalPath(copier), At(c.used));
        EXPECT_EQ(ReadBytes(At(c.used)), "song bytes");
        for (const std::string& name : c.taken)
            EXPECT_EQ(ReadBytes(folder_ / name), "taken " + name);
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
            if (entry.path().filename() != "source")
                std::filesystem::remove_all(entry.path());
    }
}

TEST_F(CopierTest, RefusedCopiesEndInErrorWithTheirReason) {
    WriteBytes(folder_ / "source", "x");
    std::filesystem::create_directory(folder_ / "sub");
    struct Case {
        std::string source, dest, reason;
    } cases[] = {
        {At("missing"), At("a.mp3"), "can't find source copy file: " + At("missing")},
        {At("source"), "music/a.mp3", "error dest copy file path: music/a.mp3"},
        {At("source"), "a.mp3", "error dest copy file path: a.mp3"},
        {At("source"), "/", "error dest copy file path: /"},
        {At("source"), At("sub"), "error dest copy file path: " + At("sub")},
        {At("source"), At("sub/"), "error dest copy file path: " + At("sub/")},
        {At("source"), At("sub/../../escaped.mp3"),
         "error dest copy file path: " + At("sub/../../escaped.mp3")},
        {At("source"), At("./a.mp3"), "error dest copy file path: " + At("./a.mp3")},
    };
    for (const Case& c : cases) {
        CComPtr<IAsyncFileCopier> copier = NewCopier();
        Copy(copier, c.source, c.dest);
        EXPECT_EQ(Finish(copier), ACOPY_STATE_ERROR) << c.dest;
        EXPECT_EQ(ErrorOf(copier), std::make_pair(LONG(E_FAIL), c.reason));
    }
    EXPECT_FALSE(std::filesystem::exists(folder_.path().parent_path() / "escaped.mp3"));
    EXPECT_TRUE(std::filesystem::is_empty(folder_ / "sub"));
}

TEST_F(CopierTest, GivesUpWhenNinetyNineNamesAreTaken) {
    WriteBytes(folder_ / "source", "x");
    WriteBytes(folder_ / "a.mp3", "");
    for (int i = 1; i <= 98; ++i)
        WriteBytes(folder_ / ("a(" + std::to_string(i) + ").mp3"), "");
    CComPtr<IAsyncFileCopier> copier = NewCopier();
    Copy(copier, At("source"), At("a.mp3"));
    EXPECT_EQ(Finish(copier), ACOPY_STATE_ERROR);
    EXPECT_EQ(ErrorOf(copier), std::make_pair(LONG(E_FAIL), std::string("can't find valid dest file name")));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "a(99).mp3"));
}

TEST_F(CopierTest, CopiesRacingForOneNameAllSurvive) {
    constexpr int kCopies = 8;
    std::vector<CComPtr<IAsyncFileCopier>> copiers;
    for (int i = 0; i < kCopies; ++i) {
        WriteBytes(folder_ / ("source" + std::to_string(i)), std::string(200000, char('a' + i)));
        copiers.push_back(NewCopier());
    }
    for (int i = 0; i < kCopies; ++i)
        Copy(copiers[i], At("source" + std::to_string(i)), At("Same Song.mp3"));
    std::set<std::string> used;
    for (int i = 0; i < kCopies; ++i) {
        ASSERT_EQ(Finish(copiers[i]), ACOPY_STATE_COMPLETE) << ErrorOf(copiers[i]).second;
        const std::string path = FinalPath(copiers[i]);
        used.insert(path);
        EXPECT_EQ(ReadBytes(path), std::string(200000, char('a' + i))) << path;
    }
    EXPECT_EQ(used.size(), size_t(kCopies));
}

TEST_F(CopierTest, CancelReadsNotStartedAtOnceThenAbortedAndLeavesNoFile) {
    // A pipe as the source: the copy goes on only as far as the test feeds it.
    const std::string pipe = At("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const int writer = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    CComPtr<IAsyncFileCopier> copier = NewCopier();
    Copy(copier, pipe, At("out.mp3"));
    const std::string piece(4096, 'p');
    for (int i = 0; i < 30000 && ReadBytes(At("out.mp3")).empty(); ++i) {
        if (write(writer, piece.data(), piece.size()) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(ReadBytes(At("out.mp3")).empty());

    copier->Cancel();
    AsyncFileCopierState state = ACOPY_STATE_COPING;
    copier->GetState(&state);
    EXPECT_EQ(state, ACOPY_STATE_NOTSTART);
    // One more byte and the end: the copy reaches its next progress call whatever it was doing.
    for (int i = 0; i < 30000 && write(writer, "x", 1) != 1 && state != ACOPY_STATE_ERROR; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        copier->GetState(&state);
    }
    close(writer);
    for (int i = 0; i < 30000 && state != ACOPY_STATE_ERROR; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        copier->GetState(&state);
    }
    EXPECT_EQ(state, ACOPY_STATE_ERROR);
    EXPECT_EQ(ErrorOf(copier).first, LONG(ERROR_REQUEST_ABORTED));
    EXPECT_FALSE(std::filesystem::exists(At("out.mp3")));
}

}  // namespace
}  // namespace vireola::net
