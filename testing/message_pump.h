// For tests with real windows: runs the thread's message loop until a condition holds.
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>

#include "platform/ui/winuser.h"

namespace vireola::testing {

// Dispatches the thread's messages until done() holds; false when the deadline, generous for a loaded
// machine, passed first.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::seconds deadline = std::chrono::seconds(90)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        usleep(2000);
    }
    return true;
}

}  // namespace vireola::testing
