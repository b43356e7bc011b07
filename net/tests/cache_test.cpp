// The song cache: file names, the index's trimming order, the manager's task table and checks, and
// cache tasks over files already there or fetched from the loopback service.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "net/cache_mgr.h"
#include "net/cache_task.h"
#include "net/http_downloader.h"
#include "net/net_text.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "testing/fake_service.h"

// After the platform headers: it defines names they use.
#include <fcntl.h>

namespace vireola::net {
namespace {

std::atomic<DWORD> g_now{5000};
DWORD ManualTicks() {
    return g_now;
}

TEST(CacheNames, AreTheHexOfCodeAndIdInUtf8) {
    struct Case {
        std::u16string id, ext, name;
    } cases[] = {
        {u"12345", u"MP3", u"30322D3132333435"},
        {u"12345", u"tmp", u"30312D3132333435"},
        {u"12345", u"flac", u"30302D3132333435"},
        {u"7", u"wma", u"30332D37"},
        {u"7", u"Aac", u"30342D37"},
        {u"\u00e9", u"mp3", u"30322DC3A9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CacheFileName(c.id, c.ext), c.name) << Utf16ToUtf8(c.id);
}

TEST(CacheIndexTrim, OldestGoFirstAndEqualTimesKeepTheirPlaces) {
    struct Case {
        std::vector<std::tuple<std::u16string, ULONG, ULONGLONG>> records;
        std::vector<std::u16string> busy;     // files that cannot be deleted
        std::vector<std::u16string> deleted;  // in order
        ULONGLONG total;
    } cases[] = {
        {{{u"/c/a", 10, 3}, {u"/c/b", 10, 1}, {u"/c/c", 10, 2}}, {}, {u"/c/b", u"/c/c"}, 10},
        // Equal times: both stay counted and both can go.
        {{{u"/c/a", 10, 1}, {u"/c/b", 10, 1}, {u"/c/c", 10, 5}}, {}, {u"/c/a", u"/c/b"}, 10},
        {{{u"/c/a", 10, 1}, {u"/c/b", 10, 1}, {u"/c/c", 10, 5}}, {u"/c/a"}, {u"/c/b", u"/c/c"}, 10},
        // A path added again replaces its record, whatever its case.
        {{{u"/c/a", 10, 1}, {u"/C/A", 15, 9}, {u"/c/b", 10, 2}}, {}, {u"/c/b", u"/C/A"}, 0},
    };
    for (const Case& c : cases) {
        CacheIndex index;
        for (const auto& [path, size, time] : c.records)
            index.Add(path, size, time);
        std::vector<std::u16string> deleted;
        // Limit 30, margin 15: records go while total + 15 >= 30.
        index.Trim(30, 15, [&](const std::u16string& path) {
            if (std::find(c.busy.begin(), c.busy.end(), path) != c.busy.end())
                return false;
            deleted.push_back(path);
            return true;
        });
        EXPECT_EQ(deleted, c.deleted);
        EXPECT_EQ(index.Total(), c.total);
    }
}

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        g_now = 5000;
        SetNetTickSource(&ManualTicks);
        char pattern[] = "/tmp/net-cache-XXXXXX";
        dir_ = mkdtemp(pattern);
        folder_ = Utf8ToUtf16(dir_) + u"/";
        CComObject<CCacheMgr>* object = nullptr;
        ASSERT_EQ(CComObject<CCacheMgr>::CreateInstance(&object), S_OK);
        manager_ = object;
        raw_ = object;
    }
    void TearDown() override {
        manager_.Release();
        service_.Stop();
        SetNetTickSource(nullptr);
        std::filesystem::remove_all(dir_);
        CoUninitialize();
    }
    CComPtr<ICacheTask> Task(const std::u16string& id, const std::u16string& url = u"http://127.0.0.1:1/x",
                             const std::u16string& ext = u"mp3") {
        CComPtr<ICacheTask> task;
        EXPECT_EQ(manager_->GetHttpCacheTask(const_cast<LPWSTR>(id.c_str()), const_cast<LPWSTR>(url.c_str()),
                                             const_cast<LPWSTR>(ext.c_str()), 0, &task),
                  S_OK);
        return task;
    }
    std::string File(const std::u16string& id, const std::u16string& ext) {
        return dir_ + "/" + Utf16ToUtf8(CacheFileName(id, ext));
    }
    // A file of `size` bytes that takes no room, last used at `seconds` after 1970.
    void Sparse(const std::string& path, off_t size, time_t seconds) {
        int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
        timespec times[2] = {{seconds, 0}, {seconds, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    // Waits until the download of a task the caller and the manager hold has completed and let go of
    // the task: only then can the manager retire it.
    static void WaitUntilCompletedAndLetGo(ICacheTask* task) {
        for (int i = 0; i < 60000 && (task->GetState() != CACHE_TASK_COMPLETED || task->GetRefCount() > 2);
             ++i)
            usleep(1000);
        ASSERT_EQ(task->GetState(), CACHE_TASK_COMPLETED);
        ASSERT_EQ(task->GetRefCount(), 2);
    }
    void WaitForScan() {
        // The scan takes a batch of entries per pass of the worker; the limit only guards against a hang.
        for (int i = 0; i < 60000 && !raw_->ScanDone(); ++i)
            usleep(1000);
    }

    vireola::testing::FakeService service_;
    std::string dir_;
    std::u16string folder_;
    CComPtr<ICacheMgr> manager_;
    CCacheMgr* raw_ = nullptr;
};

TEST_F(CacheTest, InitChecksSizeAndFolder) {
    struct Case {
        ULONG megabytes;
        HRESULT result;
    } cases[] = {{63, E_INVALIDARG}, {64, S_OK}, {131072, S_OK}, {131073, E_INVALIDARG}};
    for (const Case& c : cases)
        EXPECT_EQ(manager_->Init(const_cast<LPWSTR>(folder_.c_str()), c.megabytes), c.result) << c.megabytes;
    // A folder that cannot be made is an error result, not a positive code.
    std::ofstream(dir_ + "/file") << "x";
    const std::u16string blocked = folder_ + u"file/cache";
    EXPECT_LT(manager_->Init(const_cast<LPWSTR>(blocked.c_str()), 2048), 0);
    // Without a trailing separator the folder gets one; the tasks' files lie in it.
    const std::u16string bare = folder_ + u"new/deep";
    ASSERT_EQ(manager_->Init(const_cast<LPWSTR>(bare.c_str()), 2048), S_OK);
    CComPtr<ICacheTask> task = Task(u"12345");
    EXPECT_EQ(TakeText(task->GetCacheFileName()), bare + u"/30312D3132333435");
    EXPECT_EQ(task->GetState(), CACHE_TASK_STOPPED);
}

TEST_F(CacheTest, OneTaskPerSongUntilItFails) {
    ASSERT_EQ(manager_->Init(const_cast<LPWSTR>(folder_.c_str()), 2048), S_OK);
    CComPtr<ICacheTask> first = Task(u"1"), second = Task(u"1");
    EXPECT_EQ(first, second);
    CComPtr<ICacheTask> failing = Task(u"2", u"http://127.0.0.1:1/x");
    LONG exists = 1;
    CComPtr<ICacheTask> found;
    ASSERT_EQ(manager_->IsHttpCacheTaskExsit(const_cast<LPWSTR>(u"2"), nullptr, nullptr, 0, &exists, &found),
              S_OK);
    EXPECT_EQ(exists, 1);
    found.Release();
    failing->StartTask();  // nothing listens on port 1
    for (int i = 0; i < 60000 && failing->GetState() != CACHE_TASK_ERROR; ++i)
        usleep(1000);
    ASSERT_EQ(failing->GetState(), CACHE_TASK_ERROR);
    EXPECT_NE(TakeText(failing->GetErrorReason()), u"");
    ASSERT_EQ(manager_->IsHttpCacheTaskExsit(const_cast<LPWSTR>(u"2"), nullptr, nullptr, 0, &exists, &found),
              S_OK);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(found, nullptr);
    EXPECT_NE(Task(u"2"), failing);
}

TEST_F(CacheTest, RefusedArguments) {
    CComPtr<ICacheTask> task;
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"", u"http://h/x"}, {u"1", u"file:///etc/passwd"}, {u"1", u"not a url"}};
    for (const auto& [id, url] : cases)
        EXPECT_EQ(manager_->GetHttpCacheTask(const_cast<LPWSTR>(id.c_str()), const_cast<LPWSTR>(url.c_str()),
                                             nullptr, 0, &task),
                  E_INVALIDARG);
    EXPECT_EQ(manager_->GetHttpCacheTask(const_cast<LPWSTR>(u"1"), const_cast<LPWSTR>(u"http://h/x"), nullptr,
                                         0, nullptr),
              E_INVALIDARG);
    LONG exists = 7;
    EXPECT_EQ(manager_->IsHttpCacheTaskExsit(const_cast<LPWSTR>(u"1"), nullptr, nullptr, 0, &exists, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(exists, 0);
}

TEST_F(CacheTest, FilesAlreadyThereAreUsedOrResumed) {
    ASSERT_EQ(manager_->Init(const_cast<LPWSTR>(folder_.c_str()), 2048), S_OK);
    Sparse(File(u"9", u"mp3"), 5000000, 100);
    Sparse(File(u"8", u"tmp"), 100000, 100);
    ASSERT_EQ(setxattr(File(u"8", u"tmp").c_str(), kValidatorAttribute, "\"v1\"", 4, 0), 0);
    // Bytes that nothing ties to a file of the server are fetched again.
    Sparse(File(u"7", u"tmp"), 100000, 100);
    CComPtr<ICacheTask> complete = Task(u"9"), partial = Task(u"8"), unknown = Task(u"7");
    EXPECT_EQ(complete->GetState(), CACHE_TASK_COMPLETED);
    EXPECT_EQ(complete->GetProgress(), 5000000u);
    EXPECT_EQ(complete->GetTotalCacheFileSize(), 5000000u);
    EXPECT_EQ(complete->IsCachedFileExist(), 1);
    complete->StartTask();
    complete->StopTask();
    EXPECT_EQ(complete->GetState(), CACHE_TASK_COMPLETED);
    EXPECT_EQ(TakeText(complete->GetCacheFileName()), Utf8ToUtf16(File(u"9", u"mp3")));
    EXPECT_EQ(partial->IsTaskResuming(), 1);
    EXPECT_EQ(partial->GetProgress(), 100000u);
    EXPECT_EQ(unknown->IsTaskResuming(), 0);
    EXPECT_EQ(unknown->GetProgress(), 0u);

    // Removed only while nobody else holds it.
    CComPtr<ICacheTask> holder = complete;
    manager_->RemoveCacheFileById(const_cast<LPWSTR>(u"9"));
    EXPECT_TRUE(std::filesystem::exists(File(u"9", u"mp3")));
    holder.Release();
    complete.Release();
    manager_->RemoveCacheFileById(const_cast<LPWSTR>(u"9"));
    EXPECT_FALSE(std::filesystem::exists(File(u"9", u"mp3")));
}

TEST_F(CacheTest, DownloadEndsInTheFinalNameOrTheServersError) {
    const std::string song(300000, 's');
    service_.Route("GET", "/song", vireola::testing::FakeResponse{.body = song, .ranges = true});
    service_.Route("GET", "/gone", vireola::testing::FakeResponse{.status = 404, .body = "gone"});
    ASSERT_EQ(manager_->Init(const_cast<LPWSTR>(folder_.c_str()), 2048), S_OK);
    CComPtr<ICacheTask> ok = Task(u"5", service_.UrlW("/song")), gone = Task(u"6", service_.UrlW("/gone"));
    ok->StartTask();
    gone->StartTask();
    for (int i = 0; i < 60000 && gone->GetState() != CACHE_TASK_ERROR; ++i)
        usleep(1000);
    WaitUntilCompletedAndLetGo(ok);
    EXPECT_EQ(ok->GetProgress(), 300000u);
    EXPECT_EQ(ok->GetTotalCacheFileSize(), 300000u);
    EXPECT_EQ(gone->GetState(), CACHE_TASK_ERROR);
    EXPECT_EQ(TakeText(gone->GetErrorReason()), u"Http server 404");
    // The name stays that of the download while the task is held; its end gives the final one.
    EXPECT_EQ(TakeText(ok->GetCacheFileName()), Utf8ToUtf16(File(u"5", u"tmp")));
    ok.Release();
    gone.Release();
    g_now += 20000;
    WaitForScan();
    raw_->Pass(g_now);
    EXPECT_EQ(raw_->IndexedBytes(), 300000u);
    EXPECT_TRUE(std::filesystem::exists(File(u"5", u"mp3")));
    EXPECT_FALSE(std::filesystem::exists(File(u"5", u"tmp")));
    EXPECT_FALSE(std::filesystem::exists(File(u"6", u"tmp")));
}

TEST_F(CacheTest, AFileLeftByAnEarlierRunIsCountedOnceItsDownloadEnds) {
    const std::string song(300000, 's');
    service_.Route("GET", "/song", vireola::testing::FakeResponse{.body = song, .ranges = true});
    // An earlier run stopped after a third of the song; the scan meets that file before a task takes it.
    std::ofstream(File(u"5", u"tmp"), std::ios::binary) << song.substr(0, 100000);
    ASSERT_EQ(manager_->Init(const_cast<LPWSTR>(folder_.c_str()), 2048), S_OK);
    WaitForScan();
    EXPECT_EQ(raw_->IndexedBytes(), 100000u);
    CComPtr<ICacheTask> task = Task(u"5", service_.UrlW("/song"));
    task->StartTask();
    WaitUntilCompletedAndLetGo(task);
    task.Release();
    g_now += 20000;
    raw_->Pass(g_now);
    EXPECT_EQ(raw_->IndexedBytes(), 300000u);
    EXPECT_TRUE(std::filesystem::exists(File(u"5", u"mp3")));
}

// A download that fails leaves the part that came for the next task of the song, which continues it
// (a part that nothing ties to the server's file goes: see above).
TEST_F(CacheTest, AFailedDownloadLeavesItsPartForTheNextTask) {
    const std::string song(300000, 's');
    auto answers = std::make_shared<std::atomic<int>>(0);
    service_.Route("GET", "/song", [song, answers](const vireola::testing::FakeRequest&) {
        if ((*answers)++ == 0)
            return vireola::testing::FakeResponse{.status = 500, .body = "busy"};
        return vireola::testing::FakeResponse{.headers = {{"ETag", "\"v1\""}}, .body = song, .ranges = true};
    });
    ASSERT_EQ(manager_->Init(const_cast<LPWSTR>(folder_.c_str()), 2048), S_OK);
    // An earlier run stopped after a third of the song.
    const std::string part = File(u"5", u"tmp");
    std::ofstream(part, std::ios::binary) << song.substr(0, 100000);
    ASSERT_EQ(setxattr(part.c_str(), kValidatorAttribute, "\"v1\"", 4, 0), 0);
    CComPtr<ICacheTask> task = Task(u"5", service_.UrlW("/song"));
    EXPECT_EQ(task->IsTaskResuming(), 1);
    task->StartTask();
    for (int i = 0; i < 60000 && task->GetState() != CACHE_TASK_ERROR; ++i)
        usleep(1000);
    ASSERT_EQ(task->GetState(), CACHE_TASK_ERROR);
    EXPECT_EQ(TakeText(task->GetErrorReason()), u"Http server 500");
    task.Release();
    g_now += 2000;
    raw_->Pass(g_now);  // the manager lets the failed task go
    ASSERT_TRUE(std::filesystem::exists(part));
    EXPECT_EQ(std::filesystem::file_size(part), 100000u);

    task = Task(u"5", service_.UrlW("/song"));
    EXPECT_EQ(task->IsTaskResuming(), 1);
    task->StartTask();
    WaitUntilCompletedAndLetGo(task);
    std::vector<std::string> ranges;
    for (const auto& request : service_.Requests())
        ranges.push_back(request.Header("Range"));
    EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=100000-", "bytes=100000-"}));
}

TEST_F(CacheTest, SpeedIsSampledOncePerSecond) {
    const std::string song(600000, 's');
    service_.Route("GET", "/song", vireola::testing::FakeResponse{.body = song, .ranges = true});
    // A task of its own: the manager's worker would sample it too.
    CComPtr<ICacheTask> task;
    ASSERT_EQ(CCacheTask::Create(folder_, u"5", service_.UrlW("/song"), u"mp3", 0, &task), S_OK);
    task->OnTimer();  // the first sample after the start
    task->StartTask();
    for (int i = 0; i < 60000 && task->GetState() != CACHE_TASK_COMPLETED; ++i)
        usleep(1000);
    g_now += 999;
    task->OnTimer();
    EXPECT_EQ(task->GetSpeed(), 0u);  // not a second yet
    g_now += 1;
    task->OnTimer();
    EXPECT_EQ(task->GetSpeed(), 585u);  // 600000 bytes in 1000 ms
    g_now += 1000;
    task->OnTimer();
    EXPECT_EQ(task->GetSpeed(), 0u);
}

TEST_F(CacheTest, SizeCheckDeletesTheOldestFilesNobodyUses) {
    // 64 MiB limit: checking starts within 5 MiB of it and deletes down to 20 MiB below it.
    Sparse(dir_ + "/old", 20 << 20, 1000);
    Sparse(dir_ + "/older", 20 << 20, 500);
    Sparse(dir_ + "/newest", 20 << 20, 3000);
    Sparse(File(u"4", u"mp3"), 1 << 20, 100);  // the oldest, but a task holds it
    ASSERT_EQ(manager_->Init(const_cast<LPWSTR>(folder_.c_str()), 64), S_OK);
    CComPtr<ICacheTask> held = Task(u"4");
    WaitForScan();
    EXPECT_EQ(raw_->IndexedBytes(), (61ull << 20));
    g_now = 600001;
    raw_->Pass(g_now);
    EXPECT_EQ(raw_->IndexedBytes(), (41ull << 20));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/older"));
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/old"));
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/newest"));
    EXPECT_TRUE(std::filesystem::exists(File(u"4", u"mp3")));
}

}  // namespace
}  // namespace vireola::net
