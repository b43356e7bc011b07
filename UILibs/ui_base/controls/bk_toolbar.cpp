/*
 * Looks elements up by command id to show, hide, enable or disable them; the row is laid out
 * afresh only on request.
 */
#include "UILibs/ui_base/controls/bk_toolbar.h"

#include "UILibs/ui_base/controls/bk_button.h"

CBkWnd* CBkToolBar::NewByTag(const char* tag) {
    return BkNewIfTag<CBkToolBar>(tag, "toolbar");
}

void CBkToolBar::ShowButton(int id, BOOL show, BOOL relayout) {
    if (CBkWnd* element = FindChildByCmdID(id))
        element->SetVisible(show, TRUE);
    if (relayout) {
        RepositionChildren();
        InvalidateRect();
    }
}

void CBkToolBar::EnableButton(int id, BOOL enable) {
    // An unknown id gives null, which the cast passes on.
    if (CBkImageBtnWnd* button = dynamic_cast<CBkImageBtnWnd*>(FindChildByCmdID(id)))
        button->SetDisabled(!enable);
}
