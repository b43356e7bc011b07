// A song-link request whose answer the test scripts: it renews the record's link, fails, or never
// answers. Events come from a thread of its own, as the real request's do.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interfaces/casual.h"
#include "platform/atl/atlcom.h"

namespace vireola::player::testing {

class ATL_NO_VTABLE CFakeSongLinkRequest
    : public CComObjectRootEx<CComMultiThreadModel>,
      public ISongLinkRequest,
      public IConnectionPointContainerImpl<CFakeSongLinkRequest>,
      public IConnectionPointImpl<CFakeSongLinkRequest, &__uuidof(ISongLinkRequestEvents)> {
public:
    BEGIN_COM_MAP(CFakeSongLinkRequest)
    COM_INTERFACE_ENTRY(ISongLinkRequest)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CFakeSongLinkRequest)
    CONNECTION_POINT_ENTRY(__uuidof(ISongLinkRequestEvents))
    END_CONNECTION_POINT_MAP()

    enum class Answer { Renew, Fail, Never };
    struct NewLink {
        std::u16string url = u"http://songs.example/renewed.mp3";
        std::u16string format = u"mp3";
        ULONG size = 0;
        ULONG expireIn = 1200;
    };

    void FinalRelease() { Join(); }

    HRESULT RequestSongUrl(ISongInfo* songInfo) override;

    // Waits for the events of every request made so far.
    void Join();
    // While closed, requests stop after having been sent and answer once it opens.
    void CloseGate();
    void OpenGate();
    // Song ids asked for, in order.
    std::vector<std::u16string> requests();
    int sinks();  // advised sinks

    Answer answer = Answer::Renew;
    NewLink link;

private:
    void Fire(LONG state);
    void FireError();

    void PassGate();

    std::mutex mutex_;
    std::condition_variable gateChanged_;
    bool gateOpen_ = true;
    std::vector<std::thread> threads_;
    std::vector<std::u16string> requests_;
};

}  // namespace vireola::player::testing
