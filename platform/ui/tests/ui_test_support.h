// Shared helpers of the ui tests: a window class that logs the messages it receives.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "platform/ui/ui_test.h"
#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"

namespace uitest {

struct Logged {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool posted;  // came through the queue (DispatchMessage), not sent
};

// A message as a test compares it: sent or posted, its number, its parameters and the window it
// reached. A parameter left unknown (a pointer, say) and a window left null match any.
struct Msg {
    bool posted;
    UINT msg;
    std::optional<WPARAM> wParam;
    std::optional<LPARAM> lParam;
    HWND hwnd = nullptr;

    Msg To(HWND window) const {
        Msg m = *this;
        m.hwnd = window;
        return m;
    }
};
inline Msg Sent(UINT msg, std::optional<WPARAM> w = std::nullopt, std::optional<LPARAM> l = std::nullopt) {
    return {false, msg, w, l};
}
inline Msg Posted(UINT msg, std::optional<WPARAM> w = std::nullopt, std::optional<LPARAM> l = std::nullopt) {
    return {true, msg, w, l};
}
inline bool operator==(const Msg& a, const Msg& b) {
    auto same = [](const auto& x, const auto& y) { return !x || !y || *x == *y; };
    return a.posted == b.posted && a.msg == b.msg && same(a.wParam, b.wParam) && same(a.lParam, b.lParam) &&
           (!a.hwnd || !b.hwnd || a.hwnd == b.hwnd);
}
inline void PrintTo(const Msg& m, std::ostream* os) {
    *os << (m.posted ? "Posted(0x" : "Sent(0x") << std::hex << m.msg;
    for (const auto& p : {m.wParam ? std::optional<long long>(*m.wParam) : std::nullopt,
                          m.lParam ? std::optional<long long>(*m.lParam) : std::nullopt}) {
        if (p)
            *os << ", 0x" << *p;
        else
            *os << ", any";
    }
    *os << std::dec << ")";
    if (m.hwnd)
        *os << ".To(" << static_cast<const void*>(m.hwnd) << ")";
}

// Messages of interest are logged for every window of the class; a per-window hook may answer.
struct Log {
    std::vector<Logged> entries;
    std::vector<UINT> watch;  // empty: log everything
    std::map<HWND, std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)>> hooks;

    std::vector<UINT> Messages(HWND only = nullptr) const {
        std::vector<UINT> out;
        for (auto& e : entries) {
            if (!only || e.hwnd == only)
                out.push_back(e.msg);
        }
        return out;
    }
    // The messages with how they came and their parameters, to compare with Sent(...) and Posted(...).
    std::vector<Msg> Sequence(HWND only = nullptr) const {
        std::vector<Msg> out;
        for (auto& e : entries) {
            if (!only || e.hwnd == only)
                out.push_back({e.posted, e.msg, e.wParam, e.lParam, e.hwnd});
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
        log.entries.push_back({h, m, w, l, vireola::ui::test::Dispatching(h, m, w, l)});
    }
    auto it = log.hooks.find(h);
    LRESULT r = 0;
    if (it != log.hooks.end() && it->second(m, w, l, &r))
        return r;
    return DefWindowProcW(h, m, w, l);
}

inline const char16_t* kClass = u"VireolaTestWindow";

inline void EnsureClass() {
    ASSERT_TRUE(vireola::ui::test::RegisterTestClass(kClass, LoggingProc, CS_DBLCLKS));
}

inline HWND MakeWindow(DWORD style, int x, int y, int w, int h, HWND parent = nullptr, DWORD exStyle = 0,
                       UINT_PTR id = 0) {
    EnsureClass();
    return CreateWindowExW(exStyle, kClass, u"t", style, x, y, w, h, parent, reinterpret_cast<HMENU>(id),
                           nullptr, nullptr);
}

// Runs the queue until nothing is left to do (no waiting).
inline int Pump() {
    MSG m;
    int n = 0;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT)
            break;
        TranslateMessage(&m);
        DispatchMessageW(&m);
        ++n;
    }
    return n;
}

// A display that shows nothing and has no events: tests derive from it what they watch.
class StubBackend : public vireola::ui::Backend {
public:
    const char* Name() const override { return "stub"; }
    void* CreateNativeWindow(HWND, const RECT&, DWORD, DWORD) override { return nullptr; }
    void DestroyNativeWindow(void*) override {}
    void MoveNativeWindow(void*, const RECT&) override {}
    void ShowNativeWindow(void*, bool, bool) override {}
    void SetNativeRegion(void*, const std::vector<RECT>&, bool) override {}
    void SetNativeAlpha(void*, BYTE, bool, bool, COLORREF) override {}
    void Present(void*, vireola::ui::Surface&) override {}
    bool PumpEvents(int) override { return false; }
    RECT ScreenRect() const override { return {0, 0, 1920, 1080}; }
    RECT WorkArea() const override { return {0, 0, 1920, 1040}; }
};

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
