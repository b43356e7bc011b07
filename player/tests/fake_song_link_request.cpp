/*
 * Runs each link request on its own thread: RequestSongUrl records the song's id and returns at
 * once, and the thread then reports states 1 to 4, or an error, to the advised sinks. A closed
 * gate holds threads after state 2; Join opens it and waits for them. mutex_ guards the ids, the
 * thread list and the gate. The scripted answer and link are copied into the thread, so changing
 * them affects later requests only.
 */
#include "player/tests/fake_song_link_request.h"

#include <ctime>

#include "player/com_text.h"

namespace vireola::player::testing {

HRESULT CFakeSongLinkRequest::RequestSongUrl(ISongInfo* songInfo) {
    CComPtr<ISongInfo> song(songInfo);
    LPWSTR id = nullptr;
    if (song)
        song->get_SongID(&id);
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(TakeTaskText(id));
    // The caller's reference keeps the request alive until FinalRelease joins the thread.
    threads_.emplace_back([this, song, answer = answer, link = link] {
        Fire(1);
        if (answer == Answer::Never)
            return;
        Fire(2);
        PassGate();
        if (answer == Answer::Fail || !song) {
            FireError();
            return;
        }
        Fire(3);
        // The record is filled between states 3 and 4, so a sink told of 4 can already read the
        // new link.
        song->put_SongURL(link.url.c_str());
        song->put_FileFormat(link.format.c_str());
        song->put_FileSize(link.size);
        // The expiry is an absolute time in seconds: with expireIn at 1200 the link runs out
        // twenty minutes from now.
        song->put_TimeOutTime(static_cast<ULONG>(std::time(nullptr)) + link.expireIn);
        Fire(4);
    });
    return S_OK;
}

void CFakeSongLinkRequest::CloseGate() {
    std::lock_guard<std::mutex> lock(mutex_);
    gateOpen_ = false;
}

void CFakeSongLinkRequest::OpenGate() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        gateOpen_ = true;
    }
    gateChanged_.notify_all();
}

void CFakeSongLinkRequest::PassGate() {
    std::unique_lock<std::mutex> lock(mutex_);
    gateChanged_.wait(lock, [this] { return gateOpen_; });
}

void CFakeSongLinkRequest::Join() {
    // A thread held at the gate would never finish, so the gate has to open before the joins; it
    // stays open afterwards.
    OpenGate();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The threads are joined without the lock, because PassGate needs mutex_ to let them
        // finish.
        threads.swap(threads_);
    }
    for (std::thread& t : threads)
        t.join();
}

std::vector<std::u16string> CFakeSongLinkRequest::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int CFakeSongLinkRequest::sinks() {
    int count = 0;
    FireEach<ISongLinkRequestEvents>([&count](ISongLinkRequestEvents*) { ++count; });
    return count;
}

void CFakeSongLinkRequest::Fire(LONG state) {
    FireEach<ISongLinkRequestEvents>(
        [state](ISongLinkRequestEvents* sink) { sink->OnRequestSongUrlChange(state); });
}

void CFakeSongLinkRequest::FireError() {
    FireEach<ISongLinkRequestEvents>([](ISongLinkRequestEvents* sink) { sink->OnRequestSongUrlError(); });
}

}  // namespace vireola::player::testing
