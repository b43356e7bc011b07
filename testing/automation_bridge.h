// The test driver's side of the program's test plug-in (testing/test_automation_plugin.cpp): it asks
// the running program for a skin element of one of its windows by command identifier and gets the
// element's rectangle on the screen, its state and what it shows, so a test clicks real controls
// where they are and reads what they show instead of guessing coordinates and pixels.
//
// The program loads the plug-in when started with AutomationSwitch() and
// VIREOLA_TEST_AUTOMATION_SOCKET=<socket> in its environment (a path in a folder of the test's own).
//
// Protocol, one line each way: "find\t<window title>\t<id>" is answered with "none" (no such element
// in that window, or of a kind the bridge does not serve) or "found" followed by tab-separated fields
// type=, rect=<left>,<top>,<right>,<bottom>, value= (sliders), count= (lists), checked= (check
// boxes), state= and text= (buttons, texts and check boxes; tabs, line ends and backslashes escaped).
// "item\t<id>" asks the open pop-up menus (the deepest level first) for the item with that command
// identifier, "item\tselected" for the selected item of the deepest level that has one; answered
// "none" or "found" with type=menuitem, id=, rect=, state= (selected as hover, checked, greyed as
// disabled) and text=.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "testing/child_process.h"

namespace vireola::testing {

// The windows the bridge searches, by the titles of their layouts.
inline constexpr char kMainWindowTitle[] = "Vireola";
inline constexpr char kSettingsWindowTitle[] = "Settings";
inline constexpr char kOnlineWindowTitle[] = "Vireola Music";

// The command-line switch that makes the program load the plug-in file of its own folder.
inline std::string AutomationSwitch(const std::string& pluginFile) {
    return "/testautomation=" + pluginFile;
}

struct BridgeElement {
    enum : uint32_t { kHover = 0x01, kPushed = 0x02, kChecked = 0x04, kHidden = 0x08, kDisabled = 0x10 };
    std::string type;  // "imgbtn", "text", "slider", "list", "check" or "menuitem"
    long id = 0;       // menu items
    int left = 0, top = 0, right = 0, bottom = 0;  // on the screen
    uint32_t state = 0;
    std::string text;
    long value = 0;  // sliders
    long count = 0;  // lists
    bool checked = false;

    bool Hidden() const { return (state & kHidden) != 0; }
    int CentreX() const { return (left + right) / 2; }
    int CentreY() const { return (top + bottom) / 2; }
};

class AutomationBridge {
public:
    explicit AutomationBridge(std::string socket) : socket_(std::move(socket)) {}
    ~AutomationBridge() { Disconnect(); }
    AutomationBridge(const AutomationBridge&) = delete;
    AutomationBridge& operator=(const AutomationBridge&) = delete;

    // Waits until the program's plug-in listens; false when it never does.
    bool Connect() {
        return Eventually([&] {
            Disconnect();
            fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (fd_ < 0 || socket_.size() >= sizeof address.sun_path)
                return false;
            std::strcpy(address.sun_path, socket_.c_str());
            if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return false;
            // A program that stops answering fails the test instead of hanging it.
            timeval limit{90, 0};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            return true;
        });
    }
    void Disconnect() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        pending_.clear();
    }

    // The element with the identifier in the window of that title, as it is now; nothing when the
    // window or the element does not exist (or the program is gone).
    std::optional<BridgeElement> Find(const std::string& windowTitle, int id) {
        return Parse(Ask("find\t" + windowTitle + "\t" + std::to_string(id)));
    }

    // The item with the command identifier of the pop-up menu open now; nothing without one.
    std::optional<BridgeElement> FindMenuItem(int id) { return Parse(Ask("item\t" + std::to_string(id))); }
    // The selected item of the open pop-up menu's deepest level that has one.
    std::optional<BridgeElement> SelectedMenuItem() { return Parse(Ask("item\tselected")); }
    // The item once a menu that has it is open; nothing when none opens in time.
    std::optional<BridgeElement> WaitForMenuItem(int id) {
        std::optional<BridgeElement> item;
        Eventually([&] { return (item = FindMenuItem(id)).has_value(); });
        return item;
    }
    // Clicks with `click` (at a point of the screen, as a hand does through the X server) the item of
    // the menu that opens, in its middle; false when no menu with it opens.
    bool ClickMenuItem(int id, const std::function<void(int x, int y)>& click) {
        const auto item = WaitForMenuItem(id);
        if (item)
            click(item->CentreX(), item->CentreY());
        return item.has_value();
    }
    // Clicks the element of the window in its middle once it shows; false when it never does.
    bool ClickElement(const std::string& windowTitle, int id,
                      const std::function<void(int x, int y)>& click) {
        std::optional<BridgeElement> element;
        if (!Eventually([&] { return (element = Find(windowTitle, id)) && !element->Hidden(); }))
            return false;
        click(element->CentreX(), element->CentreY());
        return true;
    }
    // Moves the open menu's selection with `down` (one key press) until it is the item, each press
    // waited for until the selection has moved; false when it never gets there.
    bool SelectMenuItemBy(int id, const std::function<void()>& down) {
        for (int presses = 0; presses <= kMaxMenuItems; ++presses) {
            const auto before = SelectedMenuItem();
            if (before && before->id == id)
                return true;
            down();
            if (!Eventually([&] {
                    const auto now = SelectedMenuItem();
                    return now && (!before || now->top != before->top || now->left != before->left);
                }))
                return false;
        }
        return false;
    }

private:
    static constexpr int kMaxMenuItems = 64;

    static std::optional<BridgeElement> Parse(const std::string& answer) {
        if (answer.compare(0, 5, "found") != 0)
            return std::nullopt;
        BridgeElement element;
        for (size_t at = answer.find('\t'); at != std::string::npos;) {
            const size_t end = answer.find('\t', at + 1);
            const std::string field = answer.substr(at + 1, end == std::string::npos ? end : end - at - 1);
            at = end;
            const size_t equals = field.find('=');
            const std::string key = field.substr(0, equals), value = field.substr(equals + 1);
            if (key == "type")
                element.type = value;
            else if (key == "id")
                element.id = std::stol(value);
            else if (key == "rect")
                std::sscanf(value.c_str(), "%d,%d,%d,%d", &element.left, &element.top, &element.right,
                            &element.bottom);
            else if (key == "state")
                element.state = static_cast<uint32_t>(std::stoul(value));
            else if (key == "value")
                element.value = std::stol(value);
            else if (key == "count")
                element.count = std::stol(value);
            else if (key == "checked")
                element.checked = value == "1";
            else if (key == "text")
                element.text = Unescape(value);
        }
        return element;
    }

    std::string Ask(const std::string& request) {
        const std::string line = request + "\n";
        if (fd_ < 0 || send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return std::string();
        size_t end;
        while ((end = pending_.find('\n')) == std::string::npos) {
            char buffer[512];
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                return std::string();
            pending_.append(buffer, static_cast<size_t>(got));
        }
        std::string answer = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return answer;
    }

    static std::string Unescape(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\\' || i + 1 == text.size()) {
                out += text[i];
                continue;
            }
            const char next = text[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        }
        return out;
    }

    std::string socket_;
    int fd_ = -1;
    std::string pending_;
};

}  // namespace vireola::testing
