// Check boxes and radio buttons: text elements with a square box on the left, drawn from an
// image-list skin, the visual theme or the classic look. A radio box is one group of radios.
#pragma once

#include "UILibs/ui_base/layout/bk_div.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "UILibs/ui_base/bkres/bk_theme.h"

// What check boxes and radios share: the box, its drawing and the text beside it.
class CBkBoxText : public CBkText {
public:
    ~CBkBoxText() override;
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    int GetDesiredSize(SIZE* size) override;
    void DrawContent(HDC dc) override;
    BOOL NeedRedrawOnStateChange() override { return TRUE; }
    void DrawBackground(HDC*) override {}

    RECT BoxRect() const;

protected:
    CBkBoxText(int size, int spacing) : m_nSize(size), m_nSpacing(spacing) {}
    CBkBoxText(const CBkBoxText& other);
    virtual bool IsRadio() const = 0;
    // What the desired width adds for the box when placed by its top-left corner.
    virtual int BoxExtraWidth() const = 0;

    HTHEME m_hTheme = nullptr;
    int m_nSize;
    int m_nSpacing;
};

class CBkCheckBox : public CBkBoxText {
public:
    CBkCheckBox() : CBkBoxText(13, 4) {}
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "check"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    // Toggles only on a click that began and ended on the box (a drop, a drag ending here or a release
    // outside toggles nothing), so every change is notified.
    LRESULT OnLButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    IBkWnd* Clone() override { return new CBkCheckBox(*this); }

protected:
    bool IsRadio() const override { return false; }
    int BoxExtraWidth() const override { return 2 * m_nSize; }

private:
    void Toggle(int x, int y);
    int m_nCheck = 0;
};

class CBkRadio : public CBkBoxText {
public:
    CBkRadio() : CBkBoxText(12, 2) {}
    LPCSTR GetClassName() const override { return "radio"; }
    LRESULT OnLButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    IBkWnd* Clone() override { return new CBkRadio(*this); }

protected:
    bool IsRadio() const override { return true; }
    int BoxExtraWidth() const override { return m_nSize + m_nSpacing; }
};

class IBkRadiobox {
public:
    virtual void SetCheck(int index) = 0;
    virtual int GetCheck() = 0;

protected:
    ~IBkRadiobox() = default;
};

class CBkRadioBox : public CBkDiv, public IBkRadiobox, public INotify {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "radiobox"; }
    // Only "radio" child nodes, each made a radio of this box.
    BOOL Load(TiXmlElement* node) override;
    // Checks the radio at the index and unchecks the others (none for an index outside). The element
    // interface's SetCheck has the same signature, so on a radio box it does the same.
    void SetCheck(int index) override;
    int GetCheck() override;
    BOOL OnNotify(BkNotifyEvent* event) override;
};
