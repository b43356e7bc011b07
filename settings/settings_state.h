// The one state that every Settings object of the process shares, kept in the store.
//
// The store opens lazily at the first access, at the path given to Init or in the default data folder.
// All members are safe to call from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/winerror.h"
#include "settings/settings_store.h"

namespace vireola::settings {

class SettingsState {
public:
    static SettingsState& Instance();

    // A path naming an existing folder, or ending with '/', means "Configurations.db" in that folder;
    // null or empty means the default data folder. S_OK when the store opened for writing, S_FALSE
    // when it cannot be written now (locked, read-only or missing; stored values are still read
    // where the store is readable). Every later write tries to open it again.
    HRESULT Init(std::u16string_view path);
    // Closes the store and drops the values in memory; the next access opens the same store again.
    HRESULT Uninit();

    // E_INVALIDARG for a name that is not a stored value of that kind.
    HRESULT GetLong(std::string_view name, LONG* value);
    HRESULT GetText(std::string_view name, std::u16string* value);
    // Puts fail (STG_E_WRITEFAULT) when the store cannot be written; the old values then stay. While
    // another program holds the store, a put is kept instead (S_OK): reads see it, it is stored once
    // the store can be written (tried again every write retry time, and with every later put), and
    // one still not stored when the store closes leaves the store's unsaved mark for the next start.
    // E_INVALIDARG for an unknown name, a kind mismatch or a text over kMaxTextLength.
    HRESULT Put(std::string_view name, SettingValue value);
    // Several values in one write: all are stored or none.
    HRESULT PutAll(std::vector<std::pair<std::string, SettingValue>> values);

    // Path of the store in use (UTF-8; empty before the first open) and where an unreadable store of
    // the last open was moved (empty when none was).
    std::string store_path();
    bool is_open();
    std::string moved_aside_path();
    // How long reads go on without a store that could not be opened (held by another program) before
    // one of them tries again, without waiting for the holder: 10 s unless tests set another.
    static void set_open_retry_ms(int ms);
    // How long after a write the store refused a kept value is tried again: 10 s unless tests set
    // another.
    static void set_write_retry_ms(int ms);

    // Once: where an unreadable store was moved and whether values of an earlier run could not be
    // stored, as the store was found since Init; both are cleared for the next caller.
    void TakeStoreReport(std::string* moved_aside, bool* unsaved_before);

private:
    SettingsState() = default;
    ~SettingsState();
    void EnsureOpen();
    // The values read from the store, with those kept unstored over them.
    void Reread(SettingMap stored);
    // Stores the kept values; true when none are left.
    bool StorePendingLocked(bool wait);
    // The thread that tries the kept values again; it ends once they are stored.
    void StartRetryLocked();
    void RetryLoop();
    void EndRetry(std::unique_lock<std::mutex>& lock);
    // Before the store closes: the kept values are tried once more (left unstored, the mark stays).
    void CloseLocked(std::unique_lock<std::mutex>& lock);
    // Opens the store again for a read once the retry time has passed since the last try.
    void RetryOpen();
    void TakeReport();
    HRESULT Lookup(std::string_view name, SettingKind kind, SettingValue* value);

    std::mutex mutex_;
    bool open_attempted_ = false;
    std::string path_;
    SettingsStore store_;
    SettingMap values_;
    std::chrono::steady_clock::time_point last_open_;
    std::string report_moved_aside_;
    bool report_unsaved_ = false;
    SettingMap pending_;  // put while the store was held, not stored yet
    std::thread retry_;
    std::condition_variable retry_wake_;
    bool retry_running_ = false;
    bool retry_stop_ = false;
};

}  // namespace vireola::settings
