// Faults of the machine's devices that the user should see, not only the diagnostics channel: the
// platform's layers report them, the program shows them. (Windows tells such faults through the
// calls that fail; here a layer goes on without the device, so the program hears of it this way.)
#pragma once

#include <functional>

namespace vireola {

enum class DeviceNotice {
    NoSoundDevice,  // no sound device could be opened: songs play silently
};

// Where notices go; null (the default) drops them. The handler is called on the thread that reports,
// outside any lock of this module; it must not block.
void SetDeviceNoticeHandler(std::function<void(DeviceNotice)> handler);
// Any thread.
void ReportDeviceNotice(DeviceNotice notice);

}  // namespace vireola
