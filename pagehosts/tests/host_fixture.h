// What the page-host tests share: COM through the build's manifest (song records and Settings are the
// program's own), the scripted web engine, a parent window on the headless backend, the play services
// and the main program's classes as recording fakes, and page values as page script hands them over.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "interfaces/bedrock.h"
#include "interfaces/player.h"
#include "interfaces/vireola.h"
#include "platform/atl/atlbase.h"
#include "platform/base/utf.h"
#include "platform/com/object.h"
#include "platform/ui/winuser.h"
#include "platform/webview/fake_engine.h"
#include "platform/webview/value_dispatch.h"
#include "testing/fixed_class_object.h"

namespace vireola::pagehosts::testing {

using vireola::player::testing::ScopedFixedClass;
using vireola::web::Value;

// The titles of the song records of an array (empty for a null array).
std::vector<std::string> Titles(SAFEARRAY* songs);
// A text property of a song record.
std::string SongText(ISongInfo* song, HRESULT (ISongInfo::*get)(LPWSTR*));

// A song object as a service page writes it: every required field, "title" as given.
Value PageSong(const std::string& title);
// A page array of values.
Value PageArray(std::vector<Value> items);
// The page value as the script object receives it (arrays and objects as IDispatch copies).
CComPtr<IDispatch> AsDispatch(const Value& value);

// Records AddSongsAndPlay; answers E_FAIL for a null array, as the play manager does.
class FakePlayManager final : public vireola::com::ScopedObject<IPlayManager> {
public:
    struct Call {
        std::u16string list;
        std::vector<std::string> titles;
        std::vector<std::string> sources;
        LONG play;
    };
    std::vector<Call> calls;

    HRESULT AddSongsAndPlay(LPCWSTR listName, SAFEARRAY* infos, LONG bPlay) override;
    HRESULT Init(HWND) override { return S_OK; }
    HRESULT Uninit() override { return S_OK; }
    HRESULT Play() override { return E_NOTIMPL; }
    HRESULT Pause() override { return E_NOTIMPL; }
    HRESULT PlayPrev(LONG) override { return E_NOTIMPL; }
    HRESULT PlayNext(LONG) override { return E_NOTIMPL; }
    HRESULT SetSilent(LONG) override { return E_NOTIMPL; }
    HRESULT SetVolume(LONG) override { return E_NOTIMPL; }
    HRESULT SetBalance(LONG) override { return E_NOTIMPL; }
    HRESULT SetPosition(DWORD) override { return E_NOTIMPL; }
    HRESULT SetEqualizer(BOOL, const EQ_DATA*) override { return E_NOTIMPL; }
    HRESULT GetCurPlayingState(SoundTaskState*) override { return E_NOTIMPL; }
    HRESULT GetCurPlayingSong(ISongInfo**) override { return E_NOTIMPL; }
    HRESULT PlaySongByIndex(LPCWSTR, LONG) override { return E_NOTIMPL; }
    HRESULT PlaySongByKey(LPCWSTR, LONG) override { return E_NOTIMPL; }
    HRESULT GetEQState(BOOL*) override { return E_NOTIMPL; }
    HRESULT GetSilent(LONG*) override { return E_NOTIMPL; }
    HRESULT GetVolume(LONG*) override { return E_NOTIMPL; }
    HRESULT GetPosition(DWORD*) override { return E_NOTIMPL; }
    HRESULT GetDuration(DWORD*) override { return E_NOTIMPL; }
    HRESULT GetBufferPos(DWORD*) override { return E_NOTIMPL; }
    HRESULT _OnTaskDone() override { return E_NOTIMPL; }
};

// Answers IListManager; the service page host only holds it.
class FakeListManager final : public vireola::com::ScopedObject<IListManager> {
public:
    HRESULT Init() override { return E_NOTIMPL; }
    HRESULT Uninit() override { return E_NOTIMPL; }
    HRESULT IsValidName(LPCWSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT CreateSongList(LPCWSTR, ISongList**) override { return E_NOTIMPL; }
    HRESULT CreateAloneSongList(ISongList**) override { return E_NOTIMPL; }
    HRESULT AddSongList(ISongList*) override { return E_NOTIMPL; }
    HRESULT RemoveList(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT RemoveAll() override { return E_NOTIMPL; }
    HRESULT ReNameList(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT GetSongList(LPCWSTR, ISongList**) override { return E_NOTIMPL; }
    HRESULT GetSongListByIndex(LONG, LPWSTR*, ISongList**) override { return E_NOTIMPL; }
    HRESULT GetCount(LONG*) override { return E_NOTIMPL; }
    HRESULT _SetPlayingSongByKey(LPCWSTR, LONG) override { return E_NOTIMPL; }
    HRESULT GetPlayingSongKey(LPWSTR*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetPlayingSongIndex(LPWSTR*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetPlayMode(PlayMode) override { return E_NOTIMPL; }
    HRESULT GetPlayMode(PlayMode*) override { return E_NOTIMPL; }
    HRESULT GetNextSong(LONG, LPWSTR*, LONG*, ISongInfo**) override { return E_NOTIMPL; }
    HRESULT GetPrevSong(LONG, LPWSTR*, LONG*, ISongInfo**) override { return E_NOTIMPL; }
    HRESULT GetSpecSong(LPCWSTR, LONG, ISongInfo**) override { return E_NOTIMPL; }
    HRESULT GetSpecSongByIndex(LPCWSTR, LONG, LONG*, ISongInfo**) override { return E_NOTIMPL; }
    HRESULT GetDefaultSong(LPWSTR*, LONG*, ISongInfo**) override { return E_NOTIMPL; }
    HRESULT _GetCurSong(LPWSTR*, LONG*, ISongInfo**) override { return E_NOTIMPL; }
    HRESULT _UpdataKeyAndIndex(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT _OnUpdataSong() override { return E_NOTIMPL; }
};

class FakeStripeTip final : public vireola::com::ScopedObject<IStripeTipCtrl> {
public:
    HRESULT TipMessage(LPWSTR message) override {
        tips.push_back(Utf16ToUtf8(message));
        return S_OK;
    }
    std::vector<std::string> tips;
};

class FakeDownloadMgr final : public vireola::com::ScopedObject<IDownloadMgr> {
public:
    HRESULT put_MaxDownloadingTaskCount(ULONG) override { return E_NOTIMPL; }
    HRESULT get_MaxDownloadingTaskCount(ULONG*) override { return E_NOTIMPL; }
    HRESULT put_DefaultDownloadFolder(LPWSTR) override { return E_NOTIMPL; }
    HRESULT get_DefaultDownloadFolder(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT put_NameRule(DownloadSongNameRuleEnum) override { return E_NOTIMPL; }
    HRESULT get_NameRule(DownloadSongNameRuleEnum*) override { return E_NOTIMPL; }
    HRESULT put_AutoDownloadLyric(LONG) override { return E_NOTIMPL; }
    HRESULT get_AutoDownloadLyric(LONG*) override { return E_NOTIMPL; }
    HRESULT DownloadSongs(SAFEARRAY* songInfos) override {
        downloads.push_back(Titles(songInfos));
        return songInfos ? S_OK : E_INVALIDARG;
    }
    HRESULT DownloadSong(IUnknown*) override { return E_NOTIMPL; }
    std::vector<std::vector<std::string>> downloads;
};

// The fixture of a host test: the engine installed, a visible parent window, the fakes registered.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs the window's pending work (loads of the scripted engine).
    static void Pump();
    // The newest view of the engine (the host's page).
    vireola::web::FakeView* View() { return engine.Last(); }
    // The https page of the service every test page comes from.
    std::string ServicePage(const std::string& path = "/music/") const { return kService + path; }

    static constexpr char kService[] = "https://music.example.test";
    vireola::web::FakeEngine engine;
    HWND parent = nullptr;
    FakePlayManager player;
    FakeListManager lists;
    FakeStripeTip strip;
    FakeDownloadMgr downloads;
    std::unique_ptr<ScopedFixedClass> playerClass, listsClass, stripClass, downloadsClass;
};

}  // namespace vireola::pagehosts::testing
