// Shared helpers of the ui tests: a window class that logs the messages it receives.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/ui_test.h"
#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"

namespace uitest {

struct Logged {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Messages of interest are logged for every window of the class; a per-window hook may answer.
struct Log {
    std::vector<Logged> entries;
    std::vector<UINT> watch;  // empty: log everything
    std::map<HWND, std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)>> hooks;

    std::vector<UINT> Messages(HWND only = nullptr) const {
        std::vector<UINT> out;
        for (auto& e : entries) {
            if (!only || e.hwnd == only) out.push_back(e.msg);
        }
        return out;
    }
    void Clear() { entries.clear(); }
    void Watch(std::vector<UINT> messages) {
        watch = std::move(messages);
        entries.clear();
    }
};

inline Log& TheLog() {
    static Log log;
    return log;
}

inline LRESULT LoggingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    Log& log = TheLog();
    if (log.watch.empty() || std::find(log.watch.begin(), log.watch.end(), m) != log.watch.end()) {
        log.entries.push_back({h, m, w, l});
    }
    auto it = log.hooks.find(h);
    LRESULT r = 0;
    if (it != log.hooks.end() && it->second(m, w, l, &r)) return r;
    return DefWindowProcW(h, m, w, l);
}

inline const char16_t* kClass = u"VireolaTestWindow";

inline void EnsureClass() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExW(nullptr, kClass, &wc)) return;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = LoggingProc;
    wc.lpszClassName = kClass;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    ASSERT_NE(RegisterClassExW(&wc), 0);
}

inline HWND MakeWindow(DWORD style, int x, int y, int w, int h, HWND parent = nullptr, DWORD exStyle = 0,
                       UINT_PTR id = 0) {
    EnsureClass();
    return CreateWindowExW(exStyle, kClass, u"t", style, x, y, w, h, parent, reinterpret_cast<HMENU>(id), nullptr,
                           nullptr);
}

// Runs the queue until nothing is left to do (no waiting).
inline int Pump() {
    MSG m;
    int n = 0;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) break;
        TranslateMessage(&m);
        DispatchMessageW(&m);
        ++n;
    }
    return n;
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        vireola::ui::test::ResetAll();
        TheLog() = Log();
    }
    void TearDown() override {
        TheLog().hooks.clear();
        vireola::ui::test::ResetAll();
    }
};

}  // namespace uitest
