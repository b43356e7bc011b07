/*
 * Serves settings from a map in memory and writes changes through to the store, with one mutex
 * over the path, the store and the maps. A read takes the value in memory or else the table's
 * default; a put goes to the store first and reaches memory only if it was written or the store is
 * held by another program. In the held case the values also wait in pending_, and a background
 * thread tries them again until they are stored or the store closes. Closing stops that thread
 * first, then tries the waiting values once more.
 */
#include "settings/settings_state.h"

#include <sys/stat.h>

#include <atomic>
#include <system_error>
#include <utility>

#include "platform/base/utf.h"
#include "settings/user_folders.h"

namespace vireola::settings {
namespace {

constexpr char kStoreName[] = "Configurations.db";

// Atomic because the setters change them without taking the state's mutex.
std::atomic<int> g_open_retry_ms{10000};
std::atomic<int> g_write_retry_ms{10000};

// "/a/" gives "/a/Configurations.db", and so does "/a" if that folder exists; otherwise "/a" is
// taken as the store file itself. The result is empty when there is no default data folder, and
// then no store is opened.
std::string ResolveStorePath(std::u16string_view path) {
    if (path.empty()) {
        std::string folder = DefaultDataFolder();
        return folder.empty() ? std::string() : folder + "/" + kStoreName;
    }
    std::string utf8 = Utf16ToUtf8(path);
    if (utf8.back() == '/')
        return utf8 + kStoreName;
    struct stat st;
    if (stat(utf8.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return utf8 + "/" + kStoreName;
    return utf8;
}

bool KindMatches(const SettingDef& def, const SettingValue& value) {
    return def.kind == (std::holds_alternative<LONG>(value) ? SettingKind::Long : SettingKind::Text);
}

}  // namespace

SettingsState& SettingsState::Instance() {
    // Destroyed when the library is unloaded, which happens only once no object is alive.
    static SettingsState state;
    return state;
}

// The thread uses this object's members, so it must be joined before they go; destroying a
// joinable std::thread would also end the process.
SettingsState::~SettingsState() {
    std::unique_lock lock(mutex_);
    EndRetry(lock);
}

HRESULT SettingsState::Init(std::u16string_view path) {
    std::unique_lock lock(mutex_);
    // Must come before path_ changes: values still waiting belong to the store at the old path.
    CloseLocked(lock);
    path_ = ResolveStorePath(path);
    open_attempted_ = false;
    report_moved_aside_.clear();
    report_unsaved_ = false;
    EnsureOpen();
    return store_.is_writable() ? S_OK : S_FALSE;
}

HRESULT SettingsState::Uninit() {
    std::unique_lock lock(mutex_);
    CloseLocked(lock);
    open_attempted_ = false;
    return S_OK;
}

// EndRetry gives up the lock for a while, so pending_ is looked at only after it returns.
void SettingsState::CloseLocked(std::unique_lock<std::mutex>& lock) {
    EndRetry(lock);
    if (!pending_.empty() && !path_.empty())
        StorePendingLocked(true);
    pending_.clear();
    store_.Close();
    values_.clear();
}

void SettingsState::Reread(SettingMap stored) {
    values_ = std::move(stored);
    for (const auto& [name, value] : pending_)
        values_[name] = value;
}

bool SettingsState::StorePendingLocked(bool wait) {
    if (pending_.empty())
        return true;
    // The rows go into a map of their own because Open clears the one it is given; after a failed
    // open, values_ still serves reads.
    if (!store_.is_writable()) {
        SettingMap stored;
        if (store_.Open(path_, &stored, wait) != SettingsStore::OpenResult::Failed)
            Reread(std::move(stored));
        last_open_ = std::chrono::steady_clock::now();
        TakeReport();
    }
    if (!store_.Write({pending_.begin(), pending_.end()}, wait))
        return false;
    pending_.clear();
    MarkUnsaved(path_, false);
    return true;
}

void SettingsState::StartRetryLocked() {
    if (retry_running_)
        return;
    // One that ended no longer takes the lock.
    if (retry_.joinable())
        retry_.join();
    retry_stop_ = false;
    try {
        // The new thread first needs the mutex the caller holds, so it cannot reach the end of
        // RetryLoop before retry_running_ is set here.
        retry_ = std::thread(&SettingsState::RetryLoop, this);
        retry_running_ = true;
    } catch (const std::system_error&) {
        // Tried again with the next put, and when the store closes.
    }
}

void SettingsState::RetryLoop() {
    std::unique_lock lock(mutex_);
    while (!retry_stop_ && !pending_.empty()) {
        // Waiting releases the mutex. The wait comes first, so with 10000 ms the first new try is
        // about 10 s after the thread starts; a stop request ends the wait early.
        retry_wake_.wait_for(lock, std::chrono::milliseconds(g_write_retry_ms), [this] { return retry_stop_; });
        // Without the busy wait: reads wait for this lock meanwhile.
        if (!retry_stop_)
            StorePendingLocked(false);
    }
    retry_running_ = false;
}

// The lock must be released for the join, since RetryLoop needs it to finish. Moving the handle
// out first keeps another caller from joining the same thread in that gap. Other members may
// change meanwhile, so callers must not rely on what they read before.
void SettingsState::EndRetry(std::unique_lock<std::mutex>& lock) {
    retry_stop_ = true;
    retry_wake_.notify_all();
    std::thread retry = std::move(retry_);
    lock.unlock();
    if (retry.joinable())
        retry.join();
    lock.lock();
    retry_stop_ = false;
}

void SettingsState::EnsureOpen() {
    if (open_attempted_)
        return;
    // Set even if opening fails; later tries are left to RetryOpen and the puts.
    open_attempted_ = true;
    if (path_.empty())
        path_ = ResolveStorePath({});
    if (path_.empty())
        return;
    // The mark is taken first in the expression, so its file is removed even when the report is
    // already set.
    report_unsaved_ = TakeUnsavedMark(path_) || report_unsaved_;
    store_.Open(path_, &values_);
    last_open_ = std::chrono::steady_clock::now();
    TakeReport();
}

void SettingsState::TakeReport() {
    // Each open resets the store's own path, so an empty one must not wipe a report nobody has
    // taken yet.
    if (!store_.moved_aside_path().empty())
        report_moved_aside_ = store_.moved_aside_path();
}

void SettingsState::RetryOpen() {
    const auto now = std::chrono::steady_clock::now();
    // A store open for reading only counts as open and is not tried again here. With 10 s, a read
    // 4 s after the last try returns at once and one after 10 s tries again.
    if (store_.is_open() || path_.empty() || now - last_open_ < std::chrono::milliseconds(g_open_retry_ms))
        return;
    last_open_ = now;
    SettingMap stored;
    if (store_.Open(path_, &stored, false) != SettingsStore::OpenResult::Failed)
        Reread(std::move(stored));
    TakeReport();
}

void SettingsState::set_open_retry_ms(int ms) {
    g_open_retry_ms = ms;
}

// A wait already under way keeps its old length; the new one applies from the next round.
void SettingsState::set_write_retry_ms(int ms) {
    g_write_retry_ms = ms;
}

HRESULT SettingsState::Lookup(std::string_view name, SettingKind kind, SettingValue* value) {
    const SettingDef* def = FindSetting(name);
    if (!def || def->kind != kind)
        return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    EnsureOpen();
    RetryOpen();
    // Nothing found means no usable value was stored; the default is returned without being added
    // to the map or the store.
    auto it = values_.find(name);
    *value = it != values_.end() ? it->second : DefaultValue(*def);
    return S_OK;
}

HRESULT SettingsState::GetLong(std::string_view name, LONG* value) {
    SettingValue found;
    HRESULT hr = Lookup(name, SettingKind::Long, &found);
    if (SUCCEEDED(hr))
        *value = std::get<LONG>(found);
    return hr;
}

HRESULT SettingsState::GetText(std::string_view name, std::u16string* value) {
    SettingValue found;
    HRESULT hr = Lookup(name, SettingKind::Text, &found);
    if (SUCCEEDED(hr))
        *value = std::move(std::get<std::u16string>(found));
    return hr;
}

HRESULT SettingsState::Put(std::string_view name, SettingValue value) {
    std::vector<std::pair<std::string, SettingValue>> values;
    values.emplace_back(std::string(name), std::move(value));
    return PutAll(std::move(values));
}

HRESULT SettingsState::PutAll(std::vector<std::pair<std::string, SettingValue>> values) {
    // Everything is checked before anything changes, so one bad entry refuses the whole set. A
    // text of 32767 units passes, one of 32768 does not.
    for (const auto& [name, value] : values) {
        const SettingDef* def = FindSetting(name);
        if (!def || !KindMatches(*def, value))
            return E_INVALIDARG;
        if (auto* text = std::get_if<std::u16string>(&value); text && text->size() > kMaxTextLength)
            return E_INVALIDARG;
    }
    std::lock_guard lock(mutex_);
    EnsureOpen();
    // A store that was locked or could not be written at its opening may be writable now.
    if (!store_.is_writable() && !path_.empty()) {
        SettingMap stored;
        if (store_.Open(path_, &stored) != SettingsStore::OpenResult::Failed)
            Reread(std::move(stored));
        last_open_ = std::chrono::steady_clock::now();
        TakeReport();
    }
    // Values kept before go with these: the store never holds a later value without an earlier one.
    SettingMap all = pending_;
    // New values replace waiting ones of the same name, and the last of duplicates wins. This
    // works on a copy, so pending_ is untouched if the put fails.
    for (const auto& [name, value] : values)
        all[name] = value;
    const bool written = store_.Write({all.begin(), all.end()});
    const bool held = !written && store_.held();
    MarkUnsaved(path_, !written);
    // A value the store does not take for another reason is not kept either: it would vanish at the
    // next start, which tells that it was not stored.
    if (!written && !held)
        return STG_E_WRITEFAULT;
    if (written) {
        pending_.clear();
    } else {
        for (const auto& [name, value] : values)
            pending_[name] = value;
        StartRetryLocked();
    }
    // Memory changes only now, so a put that failed above leaves the old values readable. The
    // values are moved out here, which is why this loop comes last.
    for (auto& [name, value] : values)
        values_[name] = std::move(value);
    return S_OK;
}

std::string SettingsState::store_path() {
    std::lock_guard lock(mutex_);
    return path_;
}

bool SettingsState::is_open() {
    std::lock_guard lock(mutex_);
    return store_.is_open();
}

std::string SettingsState::moved_aside_path() {
    std::lock_guard lock(mutex_);
    return store_.moved_aside_path();
}

void SettingsState::TakeStoreReport(std::string* moved_aside, bool* unsaved_before) {
    std::lock_guard lock(mutex_);
    // Opening first lets a report be found even when this is the first access.
    EnsureOpen();
    *moved_aside = std::exchange(report_moved_aside_, {});
    *unsaved_before = std::exchange(report_unsaved_, false);
}

}  // namespace vireola::settings
