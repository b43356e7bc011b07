// The six effect kinds of "effect.xml". R is the effect rectangle, the inner rectangle R less the
// insets; colours are RRGGBB.
#pragma once

#include "UILibs/ui_base/effects/bk_effect.h"

// "effect-move": slides the snapshot in or out sideways by "step-horz" pixels a frame ("from" and
// "to": "left" or "right"; without both the picture stands still). It has no end of its own.
class CBkEffectMove : public CBkEffectObject {
public:
    CBkEffectMove() : CBkEffectObject("effect-move") {}
    void SetParams(BkEffectParams params) override;
    void StepFrame() override;
    void DrawFrame(HDC* dc) override;
    RECT Source() const { return m_src; }
    RECT Destination() const { return m_dst; }

protected:
    HRESULT SetKindAttribute(const std::string& name, const std::string& value) override;

private:
    enum Side { None = 0, Left = 1, Right = 2 };
    int m_stepHorz = 0;
    int m_stepVert = 0;
    int m_from = None;
    int m_to = None;
    RECT m_src{};
    RECT m_dst{};
};

// "effect-turnpage": a page corner folds over from the bottom corner of R (less the border margins)
// on the left ("previous") or right ("next") side, "step" pixels further each drawn frame; it ends
// when the turned distance reaches half the width less "page-spine".
class CBkEffectTurnPage : public CBkEffectObject {
public:
    CBkEffectTurnPage() : CBkEffectObject("effect-turnpage") {}
    void SetParams(BkEffectParams params) override;
    void StepFrame() override;
    void DrawFrame(HDC* dc) override;
    double Distance() const { return m_d; }
    // The fold angle in degrees at distance d over a width w (at most 90).
    double FoldAngle(double d, int w) const;

protected:
    HRESULT SetKindAttribute(const std::string& name, const std::string& value) override;

private:
    RECT PageRect() const;
    int m_step = 0;
    int m_angle = 45;
    int m_spine = 0;
    int m_marginX = 0;
    int m_marginY = 0;
    COLORREF m_spin = RGB(0xEB, 0xEA, 0xE3);
    COLORREF m_center = RGB(0xFA, 0xF9, 0xF3);
    COLORREF m_edge = RGB(0xB2, 0xB1, 0xAA);
    CBkSkinBase* m_underPage = nullptr;
    double m_d = 0;
};

// What the two sheet-turning kinds share: the new page is the target as it draws itself now (its
// native window through PrintWindow, else the element painted off-screen), revealed behind a fold
// that crosses the inner rectangle; "previous" moves the fold rightwards with the new page on its
// left, "next" leftwards with the new page on its right.
class CBkEffectSheet : public CBkEffectObject {
public:
    using CBkEffectObject::CBkEffectObject;
    ~CBkEffectSheet() override;
    // The fold's distance from the middle of the inner width (negative: left of it).
    int Fold() const { return m_fold; }
    double Eased() const { return m_e; }

protected:
    HRESULT SetKindAttribute(const std::string& name, const std::string& value) override;
    // Back to the first frame; takes `count` extra words (word 12), and forgets the new page.
    void ResetSheet(int count);
    // Half the inner width, less the canvas padding when asked.
    int HalfWidth(bool lessPadding) const;
    // Captures the new page when none was captured or recapture is set.
    void CaptureNewPage(bool recapture);
    // The old content, then the new page up to the fold (edgeGap pixels before it), moved by the
    // x and y offsets, then the sheet, all inside the inner rectangle.
    void DrawPages(HDC dc, const BkMemoryDC& old, int edgeGap);
    // Draws the turning sheet with the origin at the middle of the inner width, "canvas-padding"
    // down; height is the inner height less twice the padding.
    virtual void DrawSheet(Gdiplus::Graphics& g, int height) {}
    bool Previous() const { return m_type != 2; }

    int m_padding = 0;
    int m_frames = 20;
    CBkSkinBase* m_underPage = nullptr;
    double m_e = 0;
    int m_fold = 0;
    LONG_PTR m_extra[5] = {};
    BkMemoryDC m_newPage;
};

// "effect-turnpage2": an eased fold with a curled sheet and shadows; "frames" frames for half the
// width (at least 1).
class CBkEffectTurnPage2 : public CBkEffectSheet {
public:
    CBkEffectTurnPage2() : CBkEffectSheet("effect-turnpage2") {}
    void SetParams(BkEffectParams params) override;
    void StepFrame() override;
    void DrawFrame(HDC* dc) override;

protected:
    HRESULT SetKindAttribute(const std::string& name, const std::string& value) override;
    void DrawSheet(Gdiplus::Graphics& g, int height) override;

private:
    COLORREF m_underColor = RGB(255, 255, 255);
    int m_position = 0;
};

// "effect-turnpage3": the fold accelerates by "rate" percent a frame toward the middle and slows down
// after it. A rate of 100 or less would never bring the fold across, so it counts as the default 130.
class CBkEffectTurnPage3 : public CBkEffectSheet {
public:
    CBkEffectTurnPage3() : CBkEffectSheet("effect-turnpage3") {}
    ~CBkEffectTurnPage3() override;
    void SetParams(BkEffectParams params) override;
    void StepFrame() override;
    void DrawFrame(HDC* dc) override;
    void Prepare() override;

protected:
    HRESULT SetKindAttribute(const std::string& name, const std::string& value) override;
    void DrawSheet(Gdiplus::Graphics& g, int height) override;

private:
    COLORREF PageColor() const;
    COLORREF BorderColor() const;
    int m_rate = 130;
    COLORREF m_page = RGB(255, 255, 255);
    COLORREF m_border = RGB(255, 255, 255);
    double m_f = 0.01;
    BkMemoryDC m_oldContent;
};

// "effect-scroll": opens the inner rectangle from the top ("vert-expand") or the bottom
// ("vert-collaps") by inner height / "frames" pixels a frame (at least one), drawing "skin-scroll" at
// the moving edge; it can run "effect-start" before and "effect-end" after the opening.
class CBkEffectScroll : public CBkEffectObject, public INotify {
public:
    CBkEffectScroll() : CBkEffectObject("effect-scroll") {}
    void Start() override;
    void SetParams(BkEffectParams params) override;
    void StepFrame() override;
    void DrawFrame(HDC* dc) override;
    void Prepare() override;
    BOOL OnNotify(BkNotifyEvent* event) override;
    CBkEffectObject* StartEffect() const override { return m_startEffect; }
    CBkEffectObject* EndEffect() const override { return m_endEffect; }
    int OpenExtent() const { return m_extent; }
    BOOL IsOpening() const { return m_bOpening; }

protected:
    HRESULT SetKindAttribute(const std::string& name, const std::string& value) override;

private:
    enum { HorzExpand = 1, HorzCollaps = 2, VertExpand = 3, VertCollaps = 4 };
    int InnerHeight() const;
    // Attaches the chained effect to its target and starts it on R cut to a strip of height h at the
    // top (top = true) or bottom of R.
    void RunChained(CBkEffectObject* effect, int h, bool top, LONG_PTR extra, LONG_PTR target);

    int m_frames = 20;
    int m_start = 0;
    int m_end = 0;
    int m_startTime = 0;
    int m_endTime = 0;
    int m_xOffset = 0;
    int m_yOffset = 0;
    CBkSkinBase* m_roller = nullptr;
    CBkEffectObject* m_startEffect = nullptr;
    CBkEffectObject* m_endEffect = nullptr;
    BOOL m_bOpening = FALSE;
    int m_extent = 0;
    int m_elapsed = 0;
    LONG_PTR m_extra[4] = {};
};

// "effect-sprite": plays the frames of a horizontal strip ("src", frames "sprite-width" wide) from
// "start" to "end" once, in a loop or back and forth, at R's left (or, with "aligment" 2, right) edge.
class CBkEffectSprite : public CBkEffectObject {
public:
    CBkEffectSprite() : CBkEffectObject("effect-sprite") { m_type = 1; }  // play-once
    void SetParams(BkEffectParams params) override;
    void StepFrame() override;
    void DrawFrame(HDC* dc) override;
    int CurrentFrame() const { return m_current; }

protected:
    HRESULT SetKindAttribute(const std::string& name, const std::string& value) override;

private:
    Gdiplus::Image* m_image = nullptr;
    int m_alignment = 1;
    int m_spriteWidth = 0;
    int m_framesSetting = 1;
    int m_startSetting = 0;
    int m_endSetting = 0;
    int m_startFrame = 0;
    int m_endFrame = 0;
    int m_current = 0;
};
