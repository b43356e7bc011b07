// CPlayFeedbacker: the usage report of one play of a song ("type=play"), fed by the sound task and
// read by the usage-report sender.
#pragma once

#include <string>

#include "interfaces/player.h"
#include "platform/atl/atlcom.h"

namespace vireola::player {

// Milliseconds summed over the spans between start and stop.
class CElapsedTimer {
public:
    using Clock = DWORD (*)();
    explicit CElapsedTimer(Clock clock) : clock_(clock) {}
    void Reset() { start_ = 0, running_ = false, total_ = 0; }
    void Start();
    void Stop();
    DWORD Read();

private:
    Clock clock_;
    DWORD start_ = 0;
    bool running_ = false;
    DWORD total_ = 0;
};

// The tick source of every report and of the player's time-outs; tests install a manual one (null
// restores GetTickCount).
void SetFeedbackClock(CElapsedTimer::Clock clock);
DWORD PlayerTickCount();

// Percent-escapes the UTF-8 bytes of `text`; only letters, digits and ! ' ( ) * - . / : _ ~ pass.
std::u16string EscapeReportValue(std::u16string_view text);

class ATL_NO_VTABLE CPlayFeedbacker : public CComObjectRootEx<CComMultiThreadModel>,
                                      public CComCoClass<CPlayFeedbacker, &CLSID_PlayFeedbacker>,
                                      public IPlayFeedbacker,
                                      public IFeedbacker {
public:
    BEGIN_COM_MAP(CPlayFeedbacker)
    COM_INTERFACE_ENTRY(IPlayFeedbacker)
    COM_INTERFACE_ENTRY(IFeedbacker)
    END_COM_MAP()

    CPlayFeedbacker();

    HRESULT InitFeedbacker(ISongInfo* songinfo, LPCWSTR userId) override;
    HRESULT SetEQState(LONG isEQOpened) override;
    HRESULT SetSongLinkTimeInfo(DWORD dwMillisec, LONG suc) override;
    HRESULT ConnectSongStarted() override;
    HRESULT FirstBufferStarted(LONG isCached, LONG isResuming, LONG isLocal) override;
    HRESULT PlayStarted() override;
    HRESULT BufferStarted() override;
    HRESULT PlayingPaused() override;
    HRESULT PlayCompleted() override;
    HRESULT PlayError(LPCWSTR reason) override;
    HRESULT ErrorUrl(LPCWSTR url) override;

    LONG IsReadyToCommitFeedbackContent() override;
    HRESULT GetFeedbackContent(LPWSTR* content) override;

private:
    enum State { kNew, kFirstBuffering, kPlaying, kPaused, kBuffering, kCompleted };

    void BuildContent();

    std::u16string userId_, songId_, songFileId_, artists_, title_, album_, version_, sourcePage_;
    ULONG bitrate_ = 0;
    std::u16string startTime_ = u"00:00";
    LONG cached_ = 0, resuming_ = 0, eqOpened_ = 0, error_ = 0, linkError_ = 0;
    DWORD linkTime_ = 0;
    LONG stalls_ = 0;
    CElapsedTimer playTime_;
    CElapsedTimer cacheTime_;
    std::u16string errorReason_, errorUrl_;
    State state_ = kNew;
    std::u16string content_;
    bool ready_ = false;
};

}  // namespace vireola::player
