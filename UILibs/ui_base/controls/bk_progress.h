// A progress bar or ring: how far a value lies between two bounds, from two skins or two colours,
// optionally with the percentage written in its middle.
#pragma once

#include <string>

#include "UILibs/ui_base/core/bk_wnd.h"

class IBkProgress {
public:
    virtual void SetValue(double value) = 0;
    virtual double GetValue() = 0;
    virtual void SetRange(UINT a, UINT b) = 0;
    virtual void SetShowPercent(BOOL show) = 0;

protected:
    ~IBkProgress() = default;
};

class CBkProgress : public CBkWnd, public IBkProgress {
public:
    static CBkWnd* NewByTag(const char* tag);
    LPCSTR GetClassName() const override { return "progress"; }
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL bLoading) override;
    int GetDesiredSize(SIZE* size) override;
    void DrawContent(HDC dc) override;
    void DrawBackground(HDC*) override {}

    void SetValue(double value) override;
    double GetValue() override { return m_dValue; }
    void SetRange(UINT a, UINT b) override;
    void SetShowPercent(BOOL show) override;

    // The fraction drawn (0..1); clamps the stored value into the bounds (a NaN becomes the lower one).
    double Fraction();
    // The percentage text of the fraction.
    std::u16string PercentText(double fraction) const;

private:
    int m_nType = 1;
    UINT m_nMin = 0;
    UINT m_nMax = 0;
    double m_dValue = 0.0;
    BOOL m_bShowPercent = FALSE;
    BOOL m_bFractional = FALSE;
    CBkSkinBase* m_pBgSkin = nullptr;
    CBkSkinBase* m_pPosSkin = nullptr;
};
