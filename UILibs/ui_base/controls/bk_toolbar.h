// The tool bar ("toolbar"): a row of elements, as a rule image buttons, that code shows, hides,
// enables and disables by command id.
#pragma once

#include "UILibs/ui_base/layout/bk_div.h"

class IBkToolBar {
public:
    // Shows or hides the descendant with the id; with relayout the row is laid out again and
    // repainted (also when no element has the id).
    virtual void ShowButton(int id, BOOL show, BOOL relayout) = 0;
    // Only an image button changes; any other element, or none, is left alone.
    virtual void EnableButton(int id, BOOL enable) = 0;

protected:
    ~IBkToolBar() = default;
};

class CBkToolBar : public CBkDivH, public IBkToolBar, public INotify {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "toolbar"; }
    IBkWnd* Clone() override { return nullptr; }
    void ShowButton(int id, BOOL show, BOOL relayout) override;
    void EnableButton(int id, BOOL enable) override;
    // Accepts every notification and does nothing with it.
    BOOL OnNotify(BkNotifyEvent*) override { return TRUE; }
};
