/*
 * Creates scripted sound tasks: each call takes the next result from the queue, logs the creation
 * under the song's path, and hands out a task that writes to the same log.
 */
#include "player/tests/fake_sound_task.h"

#include "platform/base/utf.h"
#include "player/tests/fake_song_info.h"

namespace vireola::player::testing {

HRESULT FakeCreater::CreateSoundTask(HWND, ISongInfo* song, ISoundTask** out) {
    HRESULT hr = S_OK;
    if (!results.empty()) {
        hr = results.front();
        results.pop_front();
    }
    std::string title = Utf16ToUtf8(ValuesOf(song).path);
    log.calls.push_back(title + ":Create");
    // E_PENDING counts as a failure code, yet the caller still gets a task along with it; other
    // failures are logged but leave no task and do not touch *out.
    if (FAILED(hr) && hr != E_PENDING)
        return hr;
    CComObject<FakeSoundTask>* task = nullptr;
    CComObject<FakeSoundTask>::CreateInstance(&task);
    task->log = &log;
    task->title = title;
    // CreateInstance returns the object with no references, so this entry takes the first one and
    // *out gets a second of its own.
    tasks.emplace_back(task);
    *out = CComPtr<ISoundTask>(task).Detach();
    return hr;
}

}  // namespace vireola::player::testing
