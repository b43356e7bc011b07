/*
 * Turns a layout tag into a new element by exact string match. BkCreateElementByTag searches the
 * makers registered at run time first and the built-in table second, so a registration takes over
 * a built-in tag without touching the table. The chosen maker is handed the tag again and has the
 * last word on whether an element results.
 */
#include "UILibs/ui_base/core/bk_factory.h"

#include <cstring>
#include <string>
#include <vector>

#include "UILibs/ui_base/controls/bk_button.h"
#include "UILibs/ui_base/controls/bk_check_box.h"
#include "UILibs/ui_base/controls/bk_combobox.h"
#include "UILibs/ui_base/layout/bk_div.h"
#include "UILibs/ui_base/controls/bk_edit.h"
#include "UILibs/ui_base/lists/bk_edit_list.h"
#include "UILibs/ui_base/layout/bk_file.h"
#include "UILibs/ui_base/controls/bk_hotkey.h"
#include "UILibs/ui_base/controls/bk_icon.h"
#include "UILibs/ui_base/lists/bk_icon_view.h"
#include "UILibs/ui_base/controls/bk_image.h"
#include "UILibs/ui_base/lists/bk_list.h"
#include "UILibs/ui_base/lists/bk_list_ex.h"
#include "UILibs/ui_base/controls/bk_progress.h"
#include "UILibs/ui_base/core/bk_real_ctrl.h"
#include "UILibs/ui_base/lists/bk_report_view.h"
#include "UILibs/ui_base/controls/bk_scroll.h"
#include "UILibs/ui_base/controls/bk_slider.h"
#include "UILibs/ui_base/controls/bk_tab_control.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "UILibs/ui_base/controls/bk_toolbar.h"
#include "UILibs/ui_base/lists/bk_tree.h"
#include "UILibs/ui_base/lists/bk_tree_ctrl.h"
#include "UILibs/ui_base/controls/bk_wnd_combobox.h"

namespace {

using Maker = BkElementMaker;

// The makers in the order they are asked. A tag whose control is not part of this program yet has
// no maker: it is an unknown tag.
struct Entry {
    const char* tag;
    Maker maker;
};
// clang-format off
const Entry kMakers[] = {
    {"tree", CBkTree::NewByTag},
    {"treectrl", CBkTreeCtrl::NewByTag},
    {"realctrl", CBkRealCtrl::NewByTag},
    {"list", CBkList::NewByTag},
    {"list_ex", CBkListEx::NewByTag},
    {"view", CBkReportView::NewByTag},
    {"div", CBkDiv::NewByTag},
    {"divV", CBkDivV::NewByTag},
    {"divH", CBkDivH::NewByTag},
    {"file", CBkFile::NewByTag},
    {"text", CBkText::NewByTag},
    {"button", CBkButton::NewByTag},
    {"img", CBkImageWnd::NewByTag},
    {"progress", CBkProgress::NewByTag},
    {"slider", CBkSlider::NewByTag},
    {"imgbtn", CBkImageBtnWnd::NewByTag},
    {"hr", CBkLine::NewByTag},
    {"check", CBkCheckBox::NewByTag},
    {"icon", CBkIcon::NewByTag},
    {"radiobox", CBkRadioBox::NewByTag},
    {"link", CBkLink::NewByTag},
    {"memimage", CBkMemoryImage::NewByTag},
    {"imglisth", CBkImageListHWnd::NewByTag},
    {"edit", CBkEdit::NewByTag},
    {"tabitem", CBkTabItem::NewByTag},
    {"tabcontrol", CBkTabControl::NewByTag},
    {"toolbar", CBkToolBar::NewByTag},
    {"edit_list", CBkEditList::NewByTag},
    {"icon_view", CBkIconView::NewByTag},
    {"hotkey", CBkHotkey::NewByTag},
    {"combobox", CBkWndCombobox::NewByTag},
    {"dropdownbtn", CBkDropDownBtn::NewByTag},
    {"scroll", CBkScroll::NewByTag},
    {"hotkeyctrl", CBkHotKeyCtrl::NewByTag},
    {"combobox_ex", CBkCombobox::NewByTag},
};
// clang-format on

struct Registered {
    // An owned copy, so the string passed in need not outlive the registration.
    std::string tag;
    Maker maker;
};

// The list is built on first use, so a registration made during static initialisation elsewhere
// already finds it ready.
std::vector<Registered>& RegisteredMakers() {
    static std::vector<Registered> makers;
    return makers;
}

}  // namespace

void BkRegisterElementMaker(const char* tag, BkElementMaker maker) {
    if (!tag)
        return;
    // Each tag has at most one entry: registering a tag a second time swaps the maker in place.
    for (Registered& r : RegisteredMakers()) {
        if (r.tag == tag) {
            r.maker = maker;
            return;
        }
    }
    RegisteredMakers().push_back({tag, maker});
}

CBkWnd* BkCreateElementByTag(const char* tag) {
    if (!tag)
        return nullptr;
    // A match ends the search even when its maker is null. Registering "text" with null therefore
    // yields null for "text" rather than falling back to CBkText in the table.
    for (const Registered& r : RegisteredMakers())
        if (r.tag == tag)
            return r.maker ? r.maker(tag) : nullptr;
    for (const Entry& e : kMakers) {
        if (std::strcmp(e.tag, tag) != 0)
            continue;
        // Makers such as CBkToolBar's compare the tag once more, so the text in a table row and
        // the tag its class tests for must agree, or the result is null.
        return e.maker ? e.maker(tag) : nullptr;
    }
    return nullptr;
}
