// A drawn track with a draggable thumb (seek bar, volume): a background, a fill part and a position
// part up to the value, and a thumb shown while the mouse is over the slider. Every change the user
// makes is reported with code 0x111: data1 1 on a press, 2 for a value changed by a drag or the
// wheel, 3 on a release.
#pragma once

#include "UILibs/ui_base/core/bk_wnd.h"

class IBkSlider {
public:
    // Ignored while the user drags; else clamped to the range.
    virtual void SetValue(int value) = 0;
    virtual int GetValue() = 0;
    // Stored as given (not clamped).
    virtual void SetFillPos(int value) = 0;
    virtual int GetFillPos() = 0;
    // The smaller bound becomes the minimum; the value is not clamped here.
    virtual void SetRange(int a, int b) = 0;

protected:
    ~IBkSlider() = default;
};

class CBkSlider : public CBkWnd, public IBkSlider {
public:
    enum { StateNormal = 0, StateHover = 1, StateDragging = 2, StateSpecial = 16 };

    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "slider"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    LRESULT OnMouseMove(UINT flags, int x, int y) override;
    LRESULT OnMouseLeave() override;
    LRESULT OnLButtonDown(UINT flags, int x, int y) override;
    // Releases the host synthesises after a drop (0x1000) or a drag leaving the window (0x2000) are
    // not the user's: they change nothing and report nothing.
    LRESULT OnLButtonUp(UINT flags, int x, int y, BOOL bClick) override;
    // Always handled (0), whether or not the wheel may change the value.
    LRESULT OnMouseWheel(UINT keys, short delta, int x, int y) override;
    int GetDesiredSize(SIZE* size) override;
    void DrawContent(HDC dc) override;
    LRESULT OnWindowPosChanged(const WINDOWPOS* wp) override;

    void SetValue(int value) override;
    int GetValue() override { return m_nValue; }
    void SetFillPos(int value) override;
    int GetFillPos() override { return m_nFillPos; }
    void SetRange(int a, int b) override;

    int GetSliderState() const { return m_nState; }
    BOOL IsHovered() const { return m_bHovered; }
    const RECT& PosRect() const { return m_rcPos; }
    const RECT& FillRect() const { return m_rcFill; }
    const RECT& ThumbRect() const { return m_rcThumb; }
    // The value for a point in the element (clamped to the range).
    int ValueFromPoint(int x, int y) const;

private:
    void Layout();
    void UpdateTip();
    // Thumb image size (0 x 0 without a thumb skin: no thumb is drawn or hit).
    SIZE ThumbSize() const;
    BOOL InThumb(int x, int y) const;
    void Grab(int x, int y);
    void SetState(int state);

    RECT m_rcPos{};
    RECT m_rcFill{};
    RECT m_rcThumb{};
    POINT m_ptGrab{};
    int m_nPrevState = StateNormal;
    int m_nState = StateNormal;
    BOOL m_bVertical = FALSE;
    BOOL m_bWheel = FALSE;
    BOOL m_bHovered = FALSE;
    int m_nMin = 0;
    int m_nMax = 0;
    int m_nValue = 0;
    int m_nFillPos = 0;
    int m_nLastTip = -1;
    CBkSkinBase* m_pBgSkin = nullptr;
    CBkSkinBase* m_pPosSkin = nullptr;
    CBkSkinBase* m_pFillSkin = nullptr;
    CBkSkinBase* m_pThumbSkin = nullptr;
};
