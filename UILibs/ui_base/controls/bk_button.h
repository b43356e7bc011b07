// Buttons: a text push button, a skin-drawn image button (normal, push or switch, with optional
// auto-repeat and a picture assigned at run time), and a drop-down button split into two parts.
#pragma once

#include "UILibs/ui_base/layout/bk_div.h"
#include "UILibs/ui_base/controls/bk_text.h"

class CBkButton : public CBkText {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "button"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    LRESULT OnLButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    BOOL NeedRedrawOnStateChange() override { return TRUE; }
    IBkWnd* Clone() override { return new CBkButton(*this); }
};

class CBkImageBtnWnd : public CBkDiv {
public:
    enum { TypeNormal = 0, TypePush = 1, TypeSwitch = 2 };

    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "imgbtn"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    LRESULT OnMouseHover() override;
    LRESULT OnMouseLeave() override;
    LRESULT OnLButtonDown(UINT flags, int x, int y) override;
    LRESULT OnLButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    LRESULT OnLButtonDblClk(UINT flags, int x, int y) override { return OnLButtonDown(flags, x, y); }
    LRESULT OnKeyDown(UINT vk, UINT repeat, UINT flags) override;
    int GetDesiredSize(SIZE* size) override;
    void DrawContent(HDC dc) override;
    BOOL NeedRedrawOnStateChange() override { return TRUE; }
    BOOL OnDestroy() override;
    void OnElementTimer() override;
    IBkWnd* Clone() override { return nullptr; }

    void SetSwitchState(BOOL on);
    BOOL IsLatched() const { return m_bLatched; }

    // The picture the application assigns (not owned); drawn stretched over the skin.
    CBkDyncImageSkin m_dyncImage;

protected:
    // The cursor in host-window client coordinates.
    POINT CursorInHost();
    void ClearLookWhenCursorLeft();

    int m_nType = TypeNormal;
    BOOL m_bLatched = FALSE;
    BOOL m_bPressedHere = FALSE;
    int m_nShortClicks = 0;
    int m_nRepeatTicks = 0;
    CBkSkinBase* m_pSkin = nullptr;
};

class CBkDropDownBtn : public CBkImageBtnWnd {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "dropdownbtn"; }
    // Children written inside the button are discarded.
    BOOL Load(TiXmlElement* node) override;
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    LRESULT OnMouseMove(UINT flags, int x, int y) override;
    LRESULT OnLButtonDown(UINT flags, int x, int y) override;
    LRESULT OnLButtonUp(UINT flags, int x, int y, BOOL bClick) override;

private:
    BOOL InMain(int x, int y) const;
    BOOL InDrop(int x, int y) const;

    int m_nSeparator = 0;
    CBkSkinBase* m_pSkinNormal = nullptr;
    CBkSkinBase* m_pSkinDrop = nullptr;
};
