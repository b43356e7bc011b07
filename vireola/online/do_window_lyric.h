// CDoWindowLyric: the controller of the in-window lyric on the lyric page. It gives the control its
// play-time source, loads lyrics into it, runs its animation while a song plays, and applies and
// stores the listener's font and colour scheme through the Settings library.
#pragma once

#include <memory>
#include <string>

#include "interfaces/app_settings.h"
#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "vireola/online/lyric_ctrl.h"

// The play position of the play manager. Seeking is not offered: dragging the lyric or its arrow keys
// move the lyric, not the playback.
class CWindowLyricTimer : public ILyricTimer {
public:
    CWindowLyricTimer();
    // 0 without a play manager.
    int GetPlayingTime() override;
    BOOL SetPlayingTime(int) override { return FALSE; }

private:
    CComPtr<IPlayManager> m_player;
};

// What the settings dialog uses of the controller.
class IDoWindowLyric {
public:
    virtual BOOL GetFont(std::u16string& name, int* size) = 0;
    virtual BOOL SetFont(const std::u16string& name, int size) = 0;
    virtual BOOL GetColorScheme(int* index) = 0;
    virtual BOOL SetColorScheme(int index) = 0;

protected:
    ~IDoWindowLyric() = default;
};

class CDoWindowLyric : public IDoWindowLyric {
public:
    // The four colour schemes: normal, highlight and background colour.
    static constexpr COLORREF kSchemes[4][3] = {
        {0x999999, 0x3E2CCB, 0xFFFFFF},
        {0x271C95, 0xCF6D0C, 0xFFFFFF},
        {0x0033CA, 0x149240, 0xFFFFFF},
        {0xAD1869, 0x7925C5, 0xFFFFFF},
    };

    CDoWindowLyric() = default;
    // Unbinds, and frees the font it made.
    ~CDoWindowLyric();
    CDoWindowLyric(const CDoWindowLyric&) = delete;
    CDoWindowLyric& operator=(const CDoWindowLyric&) = delete;

    // Binds the control: its timer, the stored font and scheme. FALSE when already bound or for null.
    BOOL Init(CLyricCtrl* control);
    // Forgets the control, which goes back to the stock font (the font made here is freed with this
    // object). Call it before the control goes.
    void Uninit();
    // FALSE while unbound or for an empty text (path); otherwise the control's answer.
    BOOL LoadLyricText(const std::u16string& text);
    BOOL LoadLyricFile(const std::u16string& path);
    // The lyric scrolls between Start and Stop, and only while the song plays (SetPlaying).
    void Start();
    void Stop(BOOL reset);
    void SetPlaying(BOOL playing);
    void SetPlayTime(ULONG ms);

    // The font ("Verdana", 14 until stored values are read; sizes kept in 1..200) and the scheme
    // (0..3; any other index is taken as 0). Both are kept and stored also while unbound; FALSE when
    // the store did not take them (they are shown all the same).
    BOOL GetFont(std::u16string& name, int* size) override;
    BOOL SetFont(const std::u16string& name, int size) override;
    BOOL GetColorScheme(int* index) override;
    BOOL SetColorScheme(int index) override;

    CLyricCtrl* Control() const { return m_control; }

private:
    void LoadOptions();
    void ApplyFont();
    void ApplyColors();
    void ApplyScrolling();

    CLyricCtrl* m_control = nullptr;
    CComPtr<IOptionSettings> m_options;
    std::shared_ptr<CWindowLyricTimer> m_timer;
    std::u16string m_fontName = u"Verdana";
    int m_fontSize = 14;
    int m_colorScheme = 0;
    HFONT m_font = nullptr;  // the font the control draws with, owned here
    BOOL m_bScrolling = FALSE;
    BOOL m_bPlaying = TRUE;
};
