// The main program's side of the desktop lyric: CDoDesktopLyric makes and binds the desktop lyric
// (ScreenLyricCtrl of libscreenlyric.so), gives it the play time, and forwards the main window's
// requests; CDesktopLyricColorMenu is the pop-up menu of the four colour profiles.
//
// User-interface thread only. The desktop lyric stores its font, colour profile and line count with
// the options itself; nothing is stored here.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "interfaces/app_settings.h"
#include "interfaces/player.h"
#include "interfaces/screenlyric.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"
#include "platform/gdiplus/gdiplus.h"

// What the settings window asks of the desktop lyric's controller.
struct IDoDesktopLyric {
    // FALSE without a desktop lyric or with an empty face.
    virtual BOOL GetFont(std::u16string& face) = 0;
    // FALSE for an empty face, without a desktop lyric or when it refuses.
    virtual BOOL SetFont(const std::u16string& face) = 0;
    // 1 while two lines show, else 0; FALSE only without a desktop lyric.
    virtual BOOL GetTwoLines(LONG* twoLines) = 0;
    virtual BOOL SetTwoLines(LONG twoLines) = 0;
    // Writes the index only when it is 0 to 3; FALSE only without a desktop lyric.
    virtual BOOL GetColorProfile(LONG* index) = 0;
    virtual BOOL SetColorProfile(LONG index) = 0;
    // The last frame shown, over grey; FALSE when there is none.
    virtual BOOL GetPreviewImage(std::shared_ptr<Gdiplus::Image>& image) = 0;

protected:
    ~IDoDesktopLyric() = default;
};

// The play time the desktop lyric polls: the play manager's position. Reference-counted, so the
// desktop lyric can hold it as long as its windows live.
class ATL_NO_VTABLE CDesktopLyricTimer : public CComObjectRootEx<CComSingleThreadModel>,
                                         public IScreenLyricTimer {
public:
    BEGIN_COM_MAP(CDesktopLyricTimer)
    COM_INTERFACE_ENTRY(IScreenLyricTimer)
    END_COM_MAP()

    // A new timer with one reference for the caller; its play manager is made in process (without
    // one, both calls answer E_FAIL).
    static HRESULT Create(IScreenLyricTimer** timer);

    HRESULT GetPlayingTime(ULONG* millisec) override;
    // Seeks the playback; the desktop lyric itself never calls it.
    HRESULT SetPlayingTime(ULONG millisec) override;

private:
    CComPtr<IPlayManager> m_playManager;
};

class CDoDesktopLyric : public IDoDesktopLyric {
public:
    CDoDesktopLyric() = default;
    ~CDoDesktopLyric();
    CDoDesktopLyric(const CDoDesktopLyric&) = delete;
    CDoDesktopLyric& operator=(const CDoDesktopLyric&) = delete;

    // Binds the desktop lyric: its buttons report to main with message. FALSE when main is no window
    // or the desktop lyric cannot be made; a later call tries again. TRUE at once when bound.
    BOOL Init(HWND main, UINT message);
    // Bound: until then every call below does nothing.
    bool IsReady() const { return m_lyric && m_options; }
    BOOL IsVisible();
    BOOL GetRect(RECT* out);
    BOOL Show();
    BOOL Hide();
    BOOL MoveToRect(const RECT* rect);
    BOOL SetPlaying(BOOL playing);
    BOOL LoadLyricText(const std::u16string& text);
    BOOL LoadLyricFile(const std::u16string& path);
    void StartScroll();
    void StopScroll(BOOL reset);
    void ScrollToTime(ULONG ms);
    BOOL GetFontName(std::u16string& out);
    BOOL SetFontName(const std::u16string& name);
    BOOL IsTwoLines(BOOL* out);
    // The locked state of the window: clicks go through it to the windows below.
    BOOL Lock(BOOL lock);
    BOOL IsLocked();
    // The main window's handling of the buttons: 5 smaller, 6 larger text, 9 hides the window.
    void OnButton(WPARAM code);

    // IDoDesktopLyric
    BOOL GetFont(std::u16string& face) override { return GetFontName(face); }
    BOOL SetFont(const std::u16string& face) override { return SetFontName(face); }
    BOOL GetTwoLines(LONG* twoLines) override;
    BOOL SetTwoLines(LONG twoLines) override;
    BOOL GetColorProfile(LONG* index) override;
    BOOL SetColorProfile(LONG index) override;
    BOOL GetPreviewImage(std::shared_ptr<Gdiplus::Image>& image) override;

    IScreenLyricCtrl* Control() const { return m_lyric; }

private:
    CComPtr<IScreenLyricCtrl> m_lyric;
    CComPtr<IOptionSettings> m_options;
    std::shared_ptr<Gdiplus::Image> m_preview;
    CComPtr<IScreenLyricTimer> m_timer;
};

// The colour profiles as a pop-up menu: commands 2001 to 2004 stand for profiles 0 to 3, the one
// shown now checked. The choice reaches the owner as WM_COMMAND.
class CDesktopLyricColorMenu {
public:
    static constexpr UINT kFirstCommand = 2001;

    CDesktopLyricColorMenu();
    ~CDesktopLyricColorMenu();
    CDesktopLyricColorMenu(const CDesktopLyricColorMenu&) = delete;
    CDesktopLyricColorMenu& operator=(const CDesktopLyricColorMenu&) = delete;

    // Does nothing when no text could be read.
    void Show(HWND owner, int x, int y);
    // The menu as it would be shown (tests); null without texts.
    HMENU Build();

private:
    CComPtr<IScreenLyricCtrl> m_lyric;
    HMENU m_menu = nullptr;
    std::unordered_map<UINT, std::u16string> m_texts;
};
