// Menu handles and their items, and the pop-up menu tracker: one window per open level, the mouse
// captured by the first, and a modal loop that takes the keys and the mouse before dispatching the
// rest of the thread's messages.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ui/backend.h"
#include "platform/ui/controls_internal.h"
#include "platform/ui/menu_window.h"
#include "platform/ui/ui_internal.h"

namespace vireola::ui {
namespace {

constexpr int kMaxDepth = 64;

struct MenuItem {
    UINT type = MFT_STRING;
    UINT state = 0;
    UINT id = 0;
    HMENU sub = nullptr;
    std::u16string text;
    ULONG_PTR data = 0;
    HBITMAP bitmap = nullptr;
    HBITMAP checked = nullptr;
    HBITMAP unchecked = nullptr;
};

struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
};

struct MenuTable {
    std::mutex mutex;
    std::map<uintptr_t, Menu> menus;
    uintptr_t next = 0x30000;  // handles fit in 32 bits: a submenu item's identifier is its handle
};

MenuTable& Table() {
    static auto* t = new MenuTable;
    return *t;
}

Menu* FindLocked(HMENU h) {
    auto& m = Table().menus;
    auto it = m.find(reinterpret_cast<uintptr_t>(h));
    return it == m.end() ? nullptr : &it->second;
}

struct Found {
    HMENU menu = nullptr;
    size_t index = 0;
    MenuItem* item = nullptr;
};

// By position, or by command through the submenus depth first; a submenu item whose identifier
// matches is taken only when nothing inside it matches, as Windows does.
bool FindItemLocked(HMENU h, UINT item, UINT flags, Found* out, int depth = 0) {
    Menu* m = FindLocked(h);
    if (!m || depth > kMaxDepth)
        return false;
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size())
            return false;
        *out = {h, item, &m->items[item]};
        return true;
    }
    Found fallback;
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItem& it = m->items[i];
        if (it.sub) {
            if (FindItemLocked(it.sub, item, flags, out, depth + 1))
                return true;
            if (it.id == item && !fallback.item)
                fallback = {h, i, &it};
        } else if (it.id == item) {
            *out = {h, i, &it};
            return true;
        }
    }
    if (fallback.item) {
        *out = fallback;
        return true;
    }
    return false;
}

bool HoldsLocked(HMENU root, HMENU target, int depth = 0) {
    if (root == target)
        return true;
    Menu* m = FindLocked(root);
    if (!m || depth > kMaxDepth)
        return false;
    return std::any_of(m->items.begin(), m->items.end(),
                       [&](const MenuItem& it) { return it.sub && HoldsLocked(it.sub, target, depth + 1); });
}

bool InsertLocked(HMENU h, size_t position, MenuItem item) {
    Menu* m = FindLocked(h);
    if (!m)
        return false;
    if (item.sub && (!FindLocked(item.sub) || HoldsLocked(item.sub, h)))
        return false;  // no unknown submenu and no menu inside itself
    position = std::min(position, m->items.size());
    m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(position), std::move(item));
    return true;
}

void DestroyLocked(HMENU h, int depth = 0) {
    auto& menus = Table().menus;
    auto it = menus.find(reinterpret_cast<uintptr_t>(h));
    if (it == menus.end() || depth > kMaxDepth)
        return;
    std::vector<MenuItem> items = std::move(it->second.items);
    menus.erase(it);
    for (auto& item : items) {
        if (item.sub)
            DestroyLocked(item.sub, depth + 1);
    }
}

HMENU NewMenu(bool popup) {
    MenuTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    uintptr_t h = t.next;
    t.next += 4;
    t.menus[h].popup = popup;
    return reinterpret_cast<HMENU>(h);
}

MenuItem ItemFromFlags(UINT flags, UINT_PTR id, LPCWSTR text) {
    MenuItem it;
    it.type = flags & (MF_SEPARATOR | MF_OWNERDRAW | MF_BITMAP | MF_MENUBARBREAK | MF_MENUBREAK);
    it.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT | MF_HILITE);
    it.id = static_cast<UINT>(id);
    if (flags & MF_POPUP)
        it.sub = reinterpret_cast<HMENU>(id);
    if (flags & MF_OWNERDRAW)
        it.data = reinterpret_cast<ULONG_PTR>(text);
    else if (flags & MF_BITMAP)
        it.bitmap = reinterpret_cast<HBITMAP>(const_cast<LPWSTR>(text));
    else if (!(flags & MF_SEPARATOR) && text)
        it.text = text;
    return it;
}

void ApplyInfo(MenuItem& it, const MENUITEMINFOW& mi) {
    if (mi.fMask & (MIIM_FTYPE | MIIM_TYPE))
        it.type = mi.fType;
    if ((mi.fMask & MIIM_STRING) ||
        ((mi.fMask & MIIM_TYPE) && !(mi.fType & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW))))
        it.text = mi.dwTypeData ? mi.dwTypeData : u"";
    if (mi.fMask & MIIM_STATE)
        it.state = mi.fState;
    if (mi.fMask & MIIM_ID)
        it.id = mi.wID;
    if (mi.fMask & MIIM_SUBMENU)
        it.sub = mi.hSubMenu;
    if (mi.fMask & MIIM_DATA)
        it.data = mi.dwItemData;
    if (mi.fMask & MIIM_BITMAP)
        it.bitmap = mi.hbmpItem;
    if (mi.fMask & MIIM_CHECKMARKS) {
        it.checked = mi.hbmpChecked;
        it.unchecked = mi.hbmpUnchecked;
    }
}

int CopyText(const std::u16string& text, LPWSTR buffer, int max) {
    if (!buffer || max <= 0)
        return static_cast<int>(text.size());
    int n = std::min<int>(max - 1, static_cast<int>(text.size()));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

std::vector<MenuItem> ItemsOf(HMENU h) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    Menu* m = FindLocked(h);
    return m ? m->items : std::vector<MenuItem>();
}

bool Disabled(const MenuItem& it) {
    return it.state & (MF_GRAYED | MF_DISABLED);
}
bool Selectable(const MenuItem& it) {
    return !(it.type & MFT_SEPARATOR);
}

// ---- Tracking ----

constexpr int kBorder = 2;
constexpr int kColumn = 24;  // check mark on the left, submenu arrow on the right

struct Level {
    HMENU menu = nullptr;
    HWND wnd = nullptr;
    std::vector<MenuItem> items;  // as measured
    std::vector<RECT> rects;      // client coordinates without scrolling
    int content = 0;              // height of all items
    int scroll = 0;
    int selected = -1;
};

struct Tracker {
    HWND owner = nullptr;
    UINT flags = 0;
    std::vector<Level> levels;
    UINT result = 0;
    bool done = false;
    bool notify = true;
};

thread_local Tracker* t_tracker = nullptr;

struct LevelRef {
    Tracker* tracker;
    size_t level;
};

RECT ItemRect(const Level& l, int i) {
    RECT r = l.rects[static_cast<size_t>(i)];
    OffsetRect(&r, 0, -l.scroll);
    return r;
}

UINT OwnerDrawState(const MenuItem& it, bool selected) {
    UINT s = selected ? ODS_SELECTED : 0;
    if (it.state & MF_GRAYED)
        s |= ODS_GRAYED;
    if (it.state & MF_DISABLED)
        s |= ODS_DISABLED;
    if (it.state & MF_CHECKED)
        s |= ODS_CHECKED;
    return s;
}

void DrawArrow(HDC dc, const RECT& r, COLORREF color) {
    int cx = r.right - kColumn / 2, cy = (r.top + r.bottom) / 2;
    POINT pts[3] = {{cx - 2, cy - 4}, {cx + 2, cy}, {cx - 2, cy + 4}};
    HBRUSH b = CreateSolidBrush(color);
    HPEN p = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ ob = SelectObject(dc, b), op = SelectObject(dc, p);
    Polygon(dc, pts, 3);
    SelectObject(dc, ob);
    SelectObject(dc, op);
    DeleteObject(b);
    DeleteObject(p);
}

void DrawItem(Tracker& t, Level& l, HDC dc, int i, UINT action) {
    const MenuItem& it = l.items[static_cast<size_t>(i)];
    RECT r = ItemRect(l, i);
    bool selected = i == l.selected;
    if (it.type & MFT_OWNERDRAW) {
        DRAWITEMSTRUCT dis{
            ODT_MENU, 0, it.id,  action, OwnerDrawState(it, selected), reinterpret_cast<HWND>(l.menu),
            dc,       r, it.data};
        SendMessageW(t.owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
        if (it.sub)
            DrawArrow(dc, r, GetSysColor(COLOR_MENUTEXT));  // the owner may have clipped it away
        return;
    }
    COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU);
    COLORREF ink = Disabled(it) ? GetSysColor(COLOR_GRAYTEXT)
                                : GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    HBRUSH bb = CreateSolidBrush(back);
    FillRect(dc, &r, bb);
    DeleteObject(bb);
    if (it.type & MFT_SEPARATOR) {
        RECT line{r.left + kColumn, (r.top + r.bottom) / 2, r.right - 4, (r.top + r.bottom) / 2 + 1};
        FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
        return;
    }
    HPEN pen = CreatePen(PS_SOLID, 2, ink);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    int cy = (r.top + r.bottom) / 2;
    if ((it.state & MF_CHECKED) && (it.type & MFT_RADIOCHECK)) {
        HBRUSH dot = CreateSolidBrush(ink);
        HGDIOBJ ob = SelectObject(dc, dot);
        Ellipse(dc, r.left + 9, cy - 3, r.left + 15, cy + 3);
        SelectObject(dc, ob);
        DeleteObject(dot);
    } else if (it.state & MF_CHECKED) {
        POINT pts[3] = {{r.left + 7, cy}, {r.left + 10, cy + 3}, {r.left + 16, cy - 3}};
        Polyline(dc, pts, 3);
    }
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    HGDIOBJ oldFont = SelectObject(dc, ControlFont(nullptr));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ink);
    size_t tab = it.text.find(u'\t');
    std::u16string label = it.text.substr(0, tab);
    RECT tr{r.left + kColumn, r.top, r.right - kColumn, r.bottom};
    DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    if (tab != std::u16string::npos) {
        std::u16string accel = it.text.substr(tab + 1);
        DrawTextW(dc, accel.c_str(), static_cast<int>(accel.size()), &tr,
                  DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
    }
    SelectObject(dc, oldFont);
    if (it.sub)
        DrawArrow(dc, r, ink);
}

void PaintLevel(Tracker& t, size_t index) {
    Level& l = t.levels[index];
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(l.wnd, &ps);
    if (!dc)
        return;
    RECT client;
    GetClientRect(l.wnd, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
    FrameRect(dc, &client, GetSysColorBrush(COLOR_BTNSHADOW));
    IntersectClipRect(dc, kBorder, kBorder, client.right - kBorder, client.bottom - kBorder);
    for (int i = 0; i < static_cast<int>(l.items.size()); ++i) {
        RECT r = ItemRect(l, i);
        if (r.bottom > 0 && r.top < client.bottom)
            DrawItem(t, l, dc, i, ODA_DRAWENTIRE);
    }
    EndPaint(l.wnd, &ps);
}

// Sizes every item: owner-drawn ones by WM_MEASUREITEM, the others from their text.
SIZE Measure(Tracker& t, Level& l) {
    l.items = ItemsOf(l.menu);
    l.rects.clear();
    int width = 0, y = kBorder;
    std::vector<SIZE> sizes;
    for (const MenuItem& it : l.items) {
        SIZE s{0, 0};
        if (it.type & MFT_OWNERDRAW) {
            MEASUREITEMSTRUCT mis{ODT_MENU, 0, it.id, 0, 0, it.data};
            SendMessageW(t.owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
            s = {static_cast<LONG>(mis.itemWidth), static_cast<LONG>(mis.itemHeight)};
        } else if (it.type & MFT_SEPARATOR) {
            s = {2 * kColumn, 9};
        } else {
            size_t tab = it.text.find(u'\t');
            std::u16string label;
            for (size_t i = 0; i < std::min(tab, it.text.size()); ++i) {
                if (it.text[i] != u'&' || (i + 1 < it.text.size() && it.text[i + 1] == u'&' && ++i))
                    label += it.text[i];
            }
            SIZE ls = MeasureText(nullptr, label);
            s = {2 * kColumn + ls.cx, std::max<LONG>(ls.cy + 8, 20)};
            if (tab != std::u16string::npos)
                s.cx += kColumn + MeasureText(nullptr, it.text.substr(tab + 1)).cx;
        }
        sizes.push_back(s);
        width = std::max<int>(width, s.cx);
    }
    for (const SIZE& s : sizes) {
        l.rects.push_back({kBorder, y, kBorder + width, y + static_cast<int>(s.cy)});
        y += s.cy;
    }
    l.content = y - kBorder;
    return {width + 2 * kBorder, std::max(y + kBorder, 2 * kBorder + 4)};
}

// Fits a menu of the given size onto the monitor with (x, y) as its top-left corner; one that does not
// fit goes to the left of altX, and above y (flipUp) or up to the monitor's bottom.
POINT Place(int x, int y, SIZE size, int altX, bool flipUp) {
    RECT screen = CurrentBackend().ScreenRect();
    if (x + size.cx > screen.right)
        x = altX - size.cx;
    if (y + size.cy > screen.bottom)
        y = flipUp ? y - size.cy : screen.bottom - size.cy;
    x = std::clamp<int>(x, screen.left, std::max<int>(screen.left, screen.right - size.cx));
    y = std::clamp<int>(y, screen.top, std::max<int>(screen.top, screen.bottom - size.cy));
    return {x, y};
}

// Opens a menu level; place turns the measured size into the window's position.
template <class PlaceFn>
bool OpenLevel(Tracker& t, HMENU menu, int parentPos, PlaceFn place) {
    if (t.notify)
        SendMessageW(t.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(parentPos, FALSE));
    Level l;
    l.menu = menu;
    SIZE size = Measure(t, l);
    RECT screen = CurrentBackend().ScreenRect();
    size.cy = std::min<LONG>(size.cy, screen.bottom - screen.top);
    POINT at = place(size);
    t.levels.push_back(std::move(l));
    size_t index = t.levels.size() - 1;
    LevelRef ref{&t, index};
    HWND wnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kMenuClass, nullptr,
                               WS_POPUP, at.x, at.y, size.cx, size.cy, t.owner, nullptr, nullptr, &ref);
    if (!wnd) {
        t.levels.pop_back();
        return false;
    }
    t.levels[index].wnd = wnd;
    ShowWindow(wnd, SW_SHOWNOACTIVATE);
    UpdateWindow(wnd);
    return true;
}

void CloseLevelsAbove(Tracker& t, size_t keep) {
    while (t.levels.size() > keep) {
        Level l = std::move(t.levels.back());
        t.levels.pop_back();
        if (l.wnd)
            DestroyWindow(l.wnd);
        if (t.notify)
            SendMessageW(t.owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(l.menu), 0);
    }
}

void EnsureVisible(Level& l, int i) {
    RECT client;
    GetClientRect(l.wnd, &client);
    int view = client.bottom - 2 * kBorder;
    const RECT& r = l.rects[static_cast<size_t>(i)];
    if (r.top - kBorder < l.scroll)
        l.scroll = r.top - kBorder;
    else if (r.bottom - kBorder > l.scroll + view)
        l.scroll = r.bottom - kBorder - view;
    l.scroll = std::clamp(l.scroll, 0, std::max(0, l.content - view));
}

void Select(Tracker& t, size_t level, int i, bool byMouse) {
    Level& l = t.levels[level];
    if (l.selected == i)
        return;
    int old = l.selected;
    l.selected = i;
    int scroll = l.scroll;
    if (i >= 0)
        EnsureVisible(l, i);
    bool ownerDrawn = std::all_of(l.items.begin(), l.items.end(),
                                  [](const MenuItem& it) { return it.type & MFT_OWNERDRAW; });
    if (scroll != l.scroll || !ownerDrawn) {
        InvalidateRect(l.wnd, nullptr, FALSE);
        UpdateWindow(l.wnd);
    } else {
        // Owner-drawn items hear of the change as ODA_SELECT, drawn at once.
        HDC dc = GetDC(l.wnd);
        RECT client;
        GetClientRect(l.wnd, &client);
        IntersectClipRect(dc, kBorder, kBorder, client.right - kBorder, client.bottom - kBorder);
        for (int k : {old, i}) {
            if (k >= 0 && t.levels.size() > level)
                DrawItem(t, t.levels[level], dc, k, ODA_SELECT);
        }
        ReleaseDC(l.wnd, dc);
    }
    if (t.notify && i >= 0 && t.levels.size() > level) {
        const MenuItem& it = t.levels[level].items[static_cast<size_t>(i)];
        UINT flags = MF_HILITE | (byMouse ? MF_MOUSESELECT : 0) | (it.sub ? MF_POPUP : 0) |
                     (it.type & MFT_OWNERDRAW) | (it.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED));
        UINT id = it.sub ? static_cast<UINT>(i) : it.id;
        SendMessageW(t.owner, WM_MENUSELECT, MAKEWPARAM(id, flags),
                     reinterpret_cast<LPARAM>(t.levels[level].menu));
    }
}

void OpenSub(Tracker& t, size_t level, int i) {
    CloseLevelsAbove(t, level + 1);
    Level& l = t.levels[level];
    const MenuItem& it = l.items[static_cast<size_t>(i)];
    if (!it.sub || Disabled(it) || !IsMenu(it.sub))
        return;
    RECT wr, r = ItemRect(l, i);
    GetWindowRect(l.wnd, &wr);
    OpenLevel(t, it.sub, i, [&](SIZE size) {
        return Place(wr.right - kBorder, wr.top + r.top - kBorder, size, wr.left + kBorder, false);
    });
}

int NextSelectable(const Level& l, int from, int step) {
    int n = static_cast<int>(l.items.size());
    for (int k = 1; k <= n; ++k) {
        int i = ((from + step * k) % n + n) % n;
        if (Selectable(l.items[static_cast<size_t>(i)]))
            return i;
    }
    return -1;
}

// Opens a submenu item (selecting its first item) or chooses a command item.
void Activate(Tracker& t, size_t level, int i, bool byMouse) {
    const MenuItem& it = t.levels[level].items[static_cast<size_t>(i)];
    if (it.sub) {
        OpenSub(t, level, i);
        if (!byMouse && t.levels.size() > level + 1) {
            Level& sub = t.levels.back();
            Select(t, t.levels.size() - 1, NextSelectable(sub, -1, 1), false);
        }
    } else if (Selectable(it) && !Disabled(it)) {
        t.result = it.id;
        t.done = true;
    }
}

bool MnemonicOf(const std::u16string& text, char16_t* out) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'&') {
            if (text[i + 1] == u'&') {
                ++i;
                continue;
            }
            *out = text[i + 1];
            return true;
        }
    }
    return false;
}

char16_t Lower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? c - u'A' + u'a' : c;
}

void Mnemonic(Tracker& t, char16_t ch) {
    size_t level = t.levels.size() - 1;
    Level& l = t.levels[level];
    std::vector<int> hits;
    for (int i = 0; i < static_cast<int>(l.items.size()); ++i) {
        char16_t m;
        if (MnemonicOf(l.items[static_cast<size_t>(i)].text, &m) && Lower(m) == Lower(ch))
            hits.push_back(i);
    }
    if (hits.size() == 1) {
        Select(t, level, hits[0], false);
        Activate(t, level, hits[0], false);
    } else if (!hits.empty()) {
        auto next = std::upper_bound(hits.begin(), hits.end(), l.selected);
        Select(t, level, next == hits.end() ? hits[0] : *next, false);
    }
}

void HandleKey(Tracker& t, const MSG& m) {
    size_t level = t.levels.size() - 1;
    Level& l = t.levels[level];
    if (m.message == WM_CHAR) {
        Mnemonic(t, static_cast<char16_t>(m.wParam));
        return;
    }
    if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN)
        return;
    switch (m.wParam) {
        case VK_DOWN:
        case VK_UP:
            Select(t, level,
                   NextSelectable(l, l.selected < 0 && m.wParam == VK_UP ? 0 : l.selected,
                                  m.wParam == VK_UP ? -1 : 1),
                   false);
            break;
        case VK_HOME:
            Select(t, level, NextSelectable(l, -1, 1), false);
            break;
        case VK_END:
            Select(t, level, NextSelectable(l, 0, -1), false);
            break;
        case VK_RIGHT:
            if (l.selected >= 0 && l.items[static_cast<size_t>(l.selected)].sub)
                Activate(t, level, l.selected, false);
            break;
        case VK_LEFT:
            if (level > 0)
                CloseLevelsAbove(t, level);
            break;
        case VK_ESCAPE:
            if (level > 0)
                CloseLevelsAbove(t, level);
            else
                t.done = true;
            break;
        case VK_RETURN:
            if (l.selected >= 0)
                Activate(t, level, l.selected, false);
            break;
        case VK_MENU:
        case VK_F10:
            t.done = true;
            break;
        default:
            if ((m.wParam >= 'A' && m.wParam <= 'Z') || (m.wParam >= '0' && m.wParam <= '9'))
                Mnemonic(t, static_cast<char16_t>(m.wParam));
            break;
    }
}

// The level and item under a screen point; level -1 when the point is outside every menu.
std::pair<int, int> Locate(Tracker& t, POINT pt) {
    for (int k = static_cast<int>(t.levels.size()) - 1; k >= 0; --k) {
        Level& l = t.levels[static_cast<size_t>(k)];
        RECT wr;
        GetWindowRect(l.wnd, &wr);
        if (!PtInRect(&wr, pt))
            continue;
        POINT c{pt.x - wr.left, pt.y - wr.top};
        for (int i = 0; i < static_cast<int>(l.items.size()); ++i) {
            RECT r = ItemRect(l, i);
            if (c.y >= std::max<LONG>(r.top, kBorder) && c.y < r.bottom && c.x >= r.left && c.x < r.right)
                return {k, i};
        }
        return {k, -1};
    }
    return {-1, -1};
}

void HandleMouse(Tracker& t, const MSG& m) {
    auto [level, item] = Locate(t, m.pt);
    switch (m.message) {
        case WM_MOUSEMOVE:
            if (level < 0 || item < 0)
                return;
            Select(t, static_cast<size_t>(level), item, true);
            if (t.levels[static_cast<size_t>(level)].items[static_cast<size_t>(item)].sub) {
                if (static_cast<size_t>(level) + 1 >= t.levels.size() ||
                    t.levels[static_cast<size_t>(level) + 1].menu !=
                        t.levels[static_cast<size_t>(level)].items[static_cast<size_t>(item)].sub)
                    OpenSub(t, static_cast<size_t>(level), item);
            } else {
                CloseLevelsAbove(t, static_cast<size_t>(level) + 1);
            }
            return;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
            if (level < 0)
                t.done = true;  // a press outside every menu dismisses it
            else if (item >= 0 && t.levels[static_cast<size_t>(level)].items[static_cast<size_t>(item)].sub)
                OpenSub(t, static_cast<size_t>(level), item);
            return;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            if (m.message == WM_RBUTTONUP && !(t.flags & TPM_RIGHTBUTTON))
                return;
            if (level >= 0 && item >= 0 &&
                !t.levels[static_cast<size_t>(level)].items[static_cast<size_t>(item)].sub)
                Activate(t, static_cast<size_t>(level), item, true);
            return;
        case WM_MOUSEWHEEL: {
            Level& l = t.levels[level < 0 ? t.levels.size() - 1 : static_cast<size_t>(level)];
            RECT client;
            GetClientRect(l.wnd, &client);
            int view = client.bottom - 2 * kBorder;
            l.scroll = std::clamp(l.scroll - GET_WHEEL_DELTA_WPARAM(m.wParam) / WHEEL_DELTA * 3 * 20, 0,
                                  std::max(0, l.content - view));
            InvalidateRect(l.wnd, nullptr, FALSE);
            return;
        }
        default:
            return;
    }
}

bool IsMouse(UINT msg) {
    return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST;
}
bool IsKey(UINT msg) {
    return msg >= WM_KEYFIRST && msg <= WM_KEYLAST;
}

UINT Track(HMENU menu, UINT flags, int x, int y, HWND owner, const RECT* exclude) {
    if (!IsMenu(menu) || !IsWindow(owner) || t_tracker)
        return 0;
    Tracker t;
    t.owner = owner;
    t.flags = flags;
    t.notify = !(flags & TPM_NONOTIFY);
    t_tracker = &t;
    if (t.notify) {
        SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
        SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    }
    // The alignment flags say which corner or edge the point names.
    bool opened = IsMenu(menu) && IsWindow(owner) && OpenLevel(t, menu, 0, [&](SIZE size) {
                      int left = x, top = y;
                      if (flags & TPM_CENTERALIGN)
                          left = x - size.cx / 2;
                      else if (flags & TPM_RIGHTALIGN)
                          left = x - size.cx;
                      if (flags & TPM_VCENTERALIGN)
                          top = y - size.cy / 2;
                      else if (flags & TPM_BOTTOMALIGN)
                          top = y - size.cy;
                      if (exclude && exclude->right > left && exclude->left < left + size.cx &&
                          exclude->bottom > top && exclude->top < top + size.cy)
                          top = exclude->bottom;
                      return Place(left, top, size, x, !(flags & (TPM_VCENTERALIGN | TPM_BOTTOMALIGN)));
                  });
    bool quit = false;
    int quitCode = 0;
    if (opened) {
        SetCapture(t.levels[0].wnd);
        // Opened while the program has no keyboard focus (from the notification area), the menu
        // still answers the keys.
        TakeNativeKeyboard(t.levels[0].wnd, true);
        while (!t.done) {
            MSG m;
            if (!PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE))
                SendMessageW(owner, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(t.levels.back().wnd));
            if (t.done)
                break;
            if (!GetMessageW(&m, nullptr, 0, 0)) {
                quit = true;
                quitCode = static_cast<int>(m.wParam);
                break;
            }
            if (IsMouse(m.message)) {
                HandleMouse(t, m);
            } else if (IsKey(m.message)) {
                HandleKey(t, m);
            } else {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            if (!IsWindow(owner) || t.levels.empty() || GetCapture() != t.levels[0].wnd)
                t.done = true;
        }
    }
    if (t.notify && IsWindow(owner))
        SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    HWND first = t.levels.empty() ? nullptr : t.levels[0].wnd;
    if (first)
        TakeNativeKeyboard(first, false);
    if (!IsWindow(owner))
        t.notify = false;
    CloseLevelsAbove(t, 0);
    if (first && GetCapture() == first)
        ReleaseCapture();
    t_tracker = nullptr;
    if (t.notify)
        SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
    if (quit)
        PostQuitMessage(quitCode);
    return t.result;
}

}  // namespace

LRESULT MenuWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            AttachControlState(hwnd, new LevelRef(*static_cast<LevelRef*>(cs->lpCreateParams)));
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        case WM_NCDESTROY:
            DetachControlState<LevelRef>(hwnd);
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_PAINT: {
            LevelRef* ref = ControlState<LevelRef>(hwnd);
            if (ref && ref->level < ref->tracker->levels.size() &&
                ref->tracker->levels[ref->level].wnd == hwnd) {
                PaintLevel(*ref->tracker, ref->level);
            } else {
                PAINTSTRUCT ps;
                BeginPaint(hwnd, &ps);
                EndPaint(hwnd, &ps);
            }
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case MN_GETHMENU: {
            LevelRef* ref = ControlState<LevelRef>(hwnd);
            if (ref && ref->level < ref->tracker->levels.size() &&
                ref->tracker->levels[ref->level].wnd == hwnd)
                return reinterpret_cast<LRESULT>(ref->tracker->levels[ref->level].menu);
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

}  // namespace vireola::ui

using namespace vireola::ui;

HMENU CreateMenu() {
    return NewMenu(false);
}

HMENU CreatePopupMenu() {
    return NewMenu(true);
}

BOOL DestroyMenu(HMENU menu) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    if (!FindLocked(menu))
        return FALSE;
    DestroyLocked(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    return FindLocked(menu) != nullptr;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    return InsertLocked(menu, SIZE_MAX, ItemFromFlags(flags, id, text));
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    size_t at = SIZE_MAX;
    HMENU target = menu;
    if (position != static_cast<UINT>(-1)) {
        Found f;
        if (!FindItemLocked(menu, position, flags & MF_BYPOSITION, &f)) {
            if (!(flags & MF_BYPOSITION))
                return FALSE;
        } else {
            target = f.menu;
            at = f.index;
        }
    }
    return InsertLocked(target, at, ItemFromFlags(flags & ~MF_BYPOSITION, id, text));
}

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    if (!info || info->cbSize < sizeof(MENUITEMINFOW))
        return FALSE;
    std::lock_guard<std::mutex> lock(Table().mutex);
    size_t at = SIZE_MAX;
    HMENU target = menu;
    Found f;
    if (FindItemLocked(menu, item, byPosition ? MF_BYPOSITION : 0, &f)) {
        target = f.menu;
        at = f.index;
    } else if (!byPosition) {
        return FALSE;
    }
    MenuItem it;
    ApplyInfo(it, *info);
    return InsertLocked(target, at, std::move(it));
}

// The item a MENUITEMINFOW call names; false for a bad record or item.
static bool FindInfoItemLocked(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info, Found* f) {
    return info && info->cbSize >= sizeof(MENUITEMINFOW) &&
           FindItemLocked(menu, item, byPosition ? MF_BYPOSITION : 0, f);
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    Found f;
    if (!FindInfoItemLocked(menu, item, byPosition, info, &f))
        return FALSE;
    const MenuItem& it = *f.item;
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE))
        info->fType = it.type;
    if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
        if (info->dwTypeData && info->cch > 0)
            info->cch = static_cast<UINT>(CopyText(it.text, info->dwTypeData, static_cast<int>(info->cch)));
        else
            info->cch = static_cast<UINT>(it.text.size());
    }
    if (info->fMask & MIIM_STATE)
        info->fState = it.state;
    if (info->fMask & MIIM_ID)
        info->wID = it.id;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = it.sub;
    if (info->fMask & MIIM_DATA)
        info->dwItemData = it.data;
    if (info->fMask & MIIM_BITMAP)
        info->hbmpItem = it.bitmap;
    if (info->fMask & MIIM_CHECKMARKS) {
        info->hbmpChecked = it.checked;
        info->hbmpUnchecked = it.unchecked;
    }
    return TRUE;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    Found f;
    if (!FindInfoItemLocked(menu, item, byPosition, info, &f))
        return FALSE;
    if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu &&
        (!FindLocked(info->hSubMenu) || HoldsLocked(info->hSubMenu, f.menu)))
        return FALSE;
    ApplyInfo(*f.item, *info);
    return TRUE;
}

static BOOL RemoveItem(HMENU menu, UINT position, UINT flags, bool destroy) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    Found f;
    if (!FindItemLocked(menu, position, flags, &f))
        return FALSE;
    HMENU sub = f.item->sub;
    Menu* m = FindLocked(f.menu);
    m->items.erase(m->items.begin() + static_cast<ptrdiff_t>(f.index));
    if (destroy && sub)
        DestroyLocked(sub);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    return RemoveItem(menu, position, flags, true);
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    return RemoveItem(menu, position, flags, false);
}

int GetMenuItemCount(HMENU menu) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    Menu* m = FindLocked(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    Menu* m = FindLocked(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size())
        return static_cast<UINT>(-1);
    const MenuItem& it = m->items[static_cast<size_t>(position)];
    return it.sub ? static_cast<UINT>(-1) : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    Menu* m = FindLocked(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size())
        return nullptr;
    return m->items[static_cast<size_t>(position)].sub;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    Found f;
    if (!FindItemLocked(menu, item, flags, &f))
        return static_cast<UINT>(-1);
    UINT state = f.item->state | f.item->type;
    // While the thread tracks the menu, its selected item is highlighted.
    if (t_tracker) {
        for (const Level& l : t_tracker->levels)
            if (l.menu == f.menu && l.selected == static_cast<int>(f.index))
                state |= MF_HILITE;
    }
    if (f.item->sub) {
        Menu* sub = FindLocked(f.item->sub);
        return (static_cast<UINT>(sub ? sub->items.size() : 0) << 8) | (state & 0xFF) | MF_POPUP;
    }
    return state;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    Found f;
    if (!FindItemLocked(menu, item, check & MF_BYPOSITION, &f))
        return static_cast<DWORD>(-1);
    DWORD old = f.item->state & MF_CHECKED;
    f.item->state = (f.item->state & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    Found f;
    if (!FindItemLocked(menu, item, enable & MF_BYPOSITION, &f))
        return -1;
    UINT old = f.item->state & (MF_GRAYED | MF_DISABLED);
    f.item->state = (f.item->state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(old);
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    Found f;
    if (!FindItemLocked(menu, check, flags & MF_BYPOSITION, &f))
        return FALSE;
    Menu* m = FindLocked(f.menu);
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItem& it = m->items[i];
        UINT key = (flags & MF_BYPOSITION) ? static_cast<UINT>(i) : it.id;
        if (it.sub || key < first || key > last)
            continue;
        if (i == f.index) {
            it.type |= MFT_RADIOCHECK;
            it.state |= MF_CHECKED;
        } else {
            it.state &= ~MF_CHECKED;
        }
    }
    return TRUE;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int max, UINT flags) {
    std::lock_guard<std::mutex> lock(Table().mutex);
    Found f;
    if (!FindItemLocked(menu, item, flags, &f)) {
        if (buffer && max > 0)
            buffer[0] = 0;
        return 0;
    }
    return CopyText(f.item->text, buffer, max);
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params) {
    if (!IsMenu(menu) || !IsWindow(owner) || t_tracker)
        return FALSE;
    UINT result = Track(menu, flags, x, y, owner, params ? &params->rcExclude : nullptr);
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(result);
    if (result && !(flags & TPM_NONOTIFY) && IsWindow(owner))
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(result, 0), 0);
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL EndMenu() {
    if (!t_tracker)
        return FALSE;
    t_tracker->done = true;
    PostMessageW(nullptr, WM_NULL, 0, 0);
    return TRUE;
}

BOOL GetMenuItemRect(HWND, HMENU menu, UINT item, LPRECT rect) {
    if (!t_tracker || !rect)
        return FALSE;
    for (Level& l : t_tracker->levels) {
        if (l.menu != menu || item >= l.items.size())
            continue;
        RECT wr;
        GetWindowRect(l.wnd, &wr);
        *rect = ItemRect(l, static_cast<int>(item));
        OffsetRect(rect, wr.left, wr.top);
        return TRUE;
    }
    return FALSE;
}
