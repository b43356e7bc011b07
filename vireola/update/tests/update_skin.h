// The two update dialogs' layouts, cached as the resource manager caches a skin package.
#pragma once

#include "UILibs/ui_base/windows/bk_dialog.h"
#include "UILibs/ui_base/tests/skin_fixture.h"
#include "platform/ui/ui_test.h"

namespace updatetest {

// Puts two small dialog layouts into the skin cache and clicks their elements by id through
// simulated mouse input; the layouts must be cached before a dialog is shown, and the ids are the
// ones the tests click.
inline void CacheUpdateLayouts() {
    skintest::CachePackage(
        {{"online_update.xml",
          "<div width=\"300\" height=\"120\" title=\"Update\" alpha=\"255\">"
          "<imgbtn id=\"41001\" pos=\"270,0,300,20\"/><text id=\"41004\" pos=\"10,30,290,50\"/>"
          "<imgbtn id=\"41002\" pos=\"150,80,200,110\"/><imgbtn id=\"41003\" pos=\"210,80,260,110\"/></div>"},
         {"update_install.xml",
          "<div width=\"300\" height=\"120\" title=\"Install\" alpha=\"255\">"
          "<imgbtn id=\"51001\" pos=\"270,0,300,20\"/>"
          "<imgbtn id=\"51002\" pos=\"150,80,200,110\"/><imgbtn id=\"51003\" "
          "pos=\"210,80,260,110\"/></div>"}});
}

// Clicks the middle of element `id` of a shown dialog.
inline void Click(CBkDialog& dialog, int id) {
    CBkWnd* element = dialog.FindChildByCmdID(id);
    if (!element)
        return;
    // For element 41003, at 210,80,260,110, the middle is 235,95. The rectangle is relative to the
    // dialog, so the point is turned into screen coordinates before the mouse moves.
    const RECT* rc = element->GetRectPtr();
    POINT pt{(rc->left + rc->right) / 2, (rc->top + rc->bottom) / 2};
    ClientToScreen(dialog.m_hWnd, &pt);
    // A manual clock stands still by itself; moving it on keeps this click apart in time from the
    // one before.
    vireola::ui::test::AdvanceClock(1000);
    vireola::ui::test::MouseMove(pt.x, pt.y);
    vireola::ui::test::MouseButton(vireola::ui::test::Button::Left, true);
    vireola::ui::test::MouseButton(vireola::ui::test::Button::Left, false);
}

}  // namespace updatetest
