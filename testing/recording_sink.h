// An event sink for tests that records the calls it gets with their arguments, as text such as
// "OnError(5)" or "OnPlayingSoundChange(song, 3, 0)", and lets a test wait for a call made on
// another thread. A sink class implements its interface's methods by handing each call to Record:
//
//     class Events : public RecordingSink<IDownloadEvents> {
//         HRESULT OnProgress(ULONG done, ULONG total) override { return Record("OnProgress", done, total); }
//     };
//
// The sink lives in the test's scope (it counts references but never deletes itself).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/base/utf.h"
#include "platform/com/object.h"

namespace vireola::testing {

// Arguments as text: numbers and enumerations in decimal, texts as they are (null: "null").
inline std::string ArgumentText(std::u16string_view text) {
    return Utf16ToUtf8(text);
}
inline std::string ArgumentText(const char16_t* text) {
    return text ? Utf16ToUtf8(text) : "null";
}
inline std::string ArgumentText(char16_t* text) {
    return ArgumentText(static_cast<const char16_t*>(text));
}
inline std::string ArgumentText(std::string_view text) {
    return std::string(text);
}
inline std::string ArgumentText(const char* text) {
    return text ? text : "null";
}
template <class T, class = std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>>
std::string ArgumentText(T value) {
    if constexpr (std::is_enum_v<T>)
        return std::to_string(static_cast<long long>(value));
    else if constexpr (std::is_same_v<T, bool>)
        return value ? "true" : "false";
    else
        return std::to_string(value);
}

// The calls recorded so far, safe to read while other threads record.
class CallLog {
public:
    // Records method(args...) and answers S_OK.
    template <class... Args>
    HRESULT Record(std::string_view method, const Args&... args) {
        std::string text(method);
        text += '(';
        bool first = true;
        ((text += (first ? "" : ", ") + ArgumentText(args), first = false), ...);
        text += ')';
        return Note(std::move(text));
    }
    // Records a text as it is.
    // Waiters are woken under the lock: a waiter that then destroys the log (the test ends) cannot
    // do so while the notifying thread is still inside the wake.
    HRESULT Note(std::string text) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(text));
        changed_.notify_all();
        return S_OK;
    }

    // Makes a change that waiters look for outside the calls, under the log's lock, and wakes them:
    // a waiter sees the change only once this thread is done with the log.
    template <class Change>
    auto ChangeAndWake(Change change) {
        std::lock_guard lock(mutex_);
        struct Waking {
            std::condition_variable& changed;
            ~Waking() { changed.notify_all(); }
        } waking{changed_};
        return change();
    }

    std::vector<std::string> Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The calls whose text starts with `prefix` (a method's name, or the name and some arguments).
    std::vector<std::string> Calls(std::string_view prefix) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (const std::string& call : calls_)
            if (call.compare(0, prefix.size(), prefix) == 0)
                found.push_back(call);
        return found;
    }
    long Count(std::string_view text) const {
        std::lock_guard lock(mutex_);
        return std::count(calls_.begin(), calls_.end(), text);
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    // Waits until `text` was recorded `count` times; the limit only guards against a hang.
    bool WaitFor(std::string_view text, long count = 1) const {
        return WaitUntil([&](const std::vector<std::string>& calls) {
            return std::count(calls.begin(), calls.end(), text) >= count;
        });
    }
    // Waits until done(calls) holds.
    template <class Done>
    bool WaitUntil(Done done) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return done(calls_); });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> calls_;
};

template <class... Interfaces>
class RecordingSink : public com::ScopedObject<Interfaces...>, public CallLog {};

}  // namespace vireola::testing
