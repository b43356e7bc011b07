// The desktop lyric's button bar: nine picture buttons in a strip shown above (or below) the control
// window while the mouse is over it. Their clicks go to the bar's owner, the control window, as
// WM_COMMAND with the button's identifier (1 previous, 2 play, 3 pause, 4 next, 5 smaller text,
// 6 larger text, 7 colour, 8 settings, 9 close).
#pragma once

#include "platform/atl/atlwin.h"
#include "screenlyric/image_button.h"

class CScreenLrcBar : public CWindowImpl<CScreenLrcBar, CWindow, CNullTraits> {
public:
    DECLARE_WND_CLASS_EX(u"CScreenLrcBar", 0, COLOR_WINDOW)

    static constexpr int kButtons = 9;
    static constexpr int kWidth = 256;
    static constexpr int kHeight = 28;

    BEGIN_MSG_MAP(CScreenLrcBar)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_PAINT, OnPaint)
    MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaint)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBackground)
    MESSAGE_HANDLER(WM_CTLCOLORBTN, OnButtonColor)
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER(WM_CLOSE, OnClose)
    END_MSG_MAP()

    void SetBackground(CImageButton::Image image);
    // index 0..8 in the order of the identifiers; another index does nothing.
    void SetButtonImages(int index, CImageButton::Image normal, CImageButton::Image hover,
                         CImageButton::Image pressed, CImageButton::Image disabled);
    void EnableButton(int index, BOOL enable);
    // Playing: the pause button shows in the place of the play button.
    void SetPlayState(BOOL playing);
    CImageButton& Button(int index) { return m_buttons[index]; }

private:
    LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
    LRESULT OnButtonColor(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

    CImageButton m_buttons[kButtons];
    CImageButton::Image m_background;
};
