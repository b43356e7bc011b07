/*
 * Keeps one process-wide handler behind a mutex and calls a copy of it with the lock released, so
 * a handler may itself report or replace the handler without deadlock.
 */
#include "platform/base/device_notice.h"

#include <mutex>

namespace vireola {
namespace {

// Never freed, so it stays usable while static objects are being destroyed.
std::mutex& Lock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::function<void(DeviceNotice)>& Handler() {
    static auto* handler = new std::function<void(DeviceNotice)>;
    return *handler;
}

}  // namespace

void SetDeviceNoticeHandler(std::function<void(DeviceNotice)> handler) {
    std::lock_guard<std::mutex> lock(Lock());
    Handler() = std::move(handler);
}

void ReportDeviceNotice(DeviceNotice notice) {
    std::function<void(DeviceNotice)> handler;
    {
        std::lock_guard<std::mutex> lock(Lock());
        handler = Handler();
    }
    if (handler)
        handler(notice);
}

}  // namespace vireola
