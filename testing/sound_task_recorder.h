// A listener of a play manager's or sound task's events for end-to-end tests, and activation by class
// identifier through the program's manifest.
#pragma once

#include <string>

#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"
#include "testing/recording_sink.h"

namespace vireola::testing {

// Notes "playing", "caching", "idle", "other" and "error N"; it only notes, never calls back.
class SoundTaskRecorder : public RecordingSink<ISoundTaskEvents> {
public:
    HRESULT OnSoundTaskStateChange(SoundTaskState state) override {
        return Note(state == SOUNDTASK_PLAYING   ? "playing"
                    : state == SOUNDTASK_CACHING ? "caching"
                    : state == SOUNDTASK_INITED  ? "idle"
                                                 : "other");
    }
    HRESULT OnError(LONG code) override { return Note("error " + std::to_string(code)); }
};

template <class I>
CComPtr<I> CreateByClass(REFCLSID clsid) {
    CComPtr<I> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(&object));
    return object;
}

}  // namespace vireola::testing
