/*
 * Ties a lyric control to the play manager's position and to the stored font and colours. The
 * setters keep a value in a member first, then offer it to the store, then apply it to the control
 * if one is bound, so the members hold what is shown. Scrolling depends on two separate flags,
 * m_bScrolling and m_bPlaying, which ApplyScrolling combines.
 */
#include "vireola/online/do_window_lyric.h"

#include <algorithm>

#include "platform/com/objbase.h"
#include "platform/com/task_text.h"
#include "vireola/program_folders.h"

// A failed creation leaves m_player null, which GetPlayingTime tests on each call.
CWindowLyricTimer::CWindowLyricTimer() {
    m_player.CoCreateInstance(CLSID_PlayManager, nullptr, CLSCTX_INPROC_SERVER);
}

int CWindowLyricTimer::GetPlayingTime() {
    DWORD ms = 0;
    if (!m_player || FAILED(m_player->GetPosition(&ms)))
        return 0;
    // Capped because a DWORD above 0x7FFFFFFF would turn negative as an int.
    return static_cast<int>(std::min<DWORD>(ms, 0x7FFFFFFF));
}

// Uninit comes first: the font may be deleted only once the control has stopped using it.
CDoWindowLyric::~CDoWindowLyric() {
    Uninit();
    if (m_font)
        DeleteObject(m_font);
}

void CDoWindowLyric::Uninit() {
    // The control must not go on drawing with a font this object frees.
    if (m_control && m_font && m_control->IsWindow())
        m_control->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(SYSTEM_FONT)), FALSE);
    m_control = nullptr;
}

// Needs a control whose window exists already, since ApplyFont skips one without a window.
// LoadOptions must run before the two Apply calls, which read the members it fills.
BOOL CDoWindowLyric::Init(CLyricCtrl* control) {
    if (m_control || !control)
        return FALSE;
    m_control = control;
    if (!m_timer)
        m_timer = std::make_shared<CWindowLyricTimer>();
    m_control->SetLyricTimer(m_timer.get());
    LoadOptions();
    ApplyFont();
    ApplyColors();
    return TRUE;
}

void CDoWindowLyric::LoadOptions() {
    // Emptied first, because the query writes through the pointer's address and would lose a
    // reference still held there.
    m_options.Release();
    QueryOptionSettings(&m_options);
    if (!m_options)
        return;
    // A value that cannot be read, or one that cannot be drawn, leaves the default.
    LPWSTR face = nullptr;
    if (SUCCEEDED(m_options->get_WindowLyricFont(&face))) {
        std::u16string name = vireola::TakeTaskText(face);
        if (!name.empty())
            m_fontName = name;
    } else {
        CoTaskMemFree(face);
    }
    LONG scheme = 0;
    // A scheme outside 0..3 becomes 0, whereas a size outside 1..200 is ignored and leaves the
    // size as it was.
    if (SUCCEEDED(m_options->get_WindowLyricColorScheme(&scheme)))
        m_colorScheme = scheme >= 0 && scheme <= 3 ? static_cast<int>(scheme) : 0;
    LONG size = 0;
    if (SUCCEEDED(m_options->get_WindowLyricFontSize(&size)) && size >= 1 && size <= 200)
        m_fontSize = static_cast<int>(size);
}

void CDoWindowLyric::ApplyFont() {
    if (!m_control || !m_control->IsWindow())
        return;
    LOGFONTW info{};
    // A negative height asks for the height of the characters, not of the cell: 14 becomes -14.
    info.lfHeight = -m_fontSize;
    info.lfWeight = FW_NORMAL;
    info.lfCharSet = DEFAULT_CHARSET;
    // A longer name is cut so that the zero from the initialiser still ends lfFaceName.
    const size_t length = std::min<size_t>(m_fontName.size(), LF_FACESIZE - 1);
    std::copy_n(m_fontName.begin(), length, info.lfFaceName);
    HFONT font = CreateFontIndirectW(&info);
    if (!font)
        return;
    m_control->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // The control draws with the new font now; the old one can go.
    if (m_font)
        DeleteObject(m_font);
    m_font = font;
}

BOOL CDoWindowLyric::LoadLyricText(const std::u16string& text) {
    if (!m_control || text.empty())
        return FALSE;
    return m_control->LoadLyricText(text);
}

BOOL CDoWindowLyric::LoadLyricFile(const std::u16string& path) {
    if (!m_control || path.empty())
        return FALSE;
    return m_control->LoadLyricFile(path);
}

// Starting while the song is paused only records the wish; the next SetPlaying(TRUE) begins the
// animation.
void CDoWindowLyric::Start() {
    m_bScrolling = TRUE;
    ApplyScrolling();
}

// Goes to the control directly, because ApplyScrolling would stop without passing on the reset.
void CDoWindowLyric::Stop(BOOL reset) {
    m_bScrolling = FALSE;
    if (m_control)
        m_control->StopAnimation(reset);
}

void CDoWindowLyric::SetPlaying(BOOL playing) {
    m_bPlaying = playing;
    ApplyScrolling();
}

void CDoWindowLyric::ApplyScrolling() {
    if (!m_control)
        return;
    if (m_bScrolling && m_bPlaying) {
        m_control->StartAnimation();
    } else if (m_control->IsAnimating()) {
        // Paused: the lyric stays where the song stopped, without frames.
        m_control->StopAnimation(FALSE);
        // The last frame may lag behind the player, so the lyric is placed once more at the exact
        // position.
        m_control->SetPlayTime(m_timer ? m_timer->GetPlayingTime() : 0);
    }
}

void CDoWindowLyric::SetPlayTime(ULONG ms) {
    if (m_control)
        m_control->SetPlayTime(static_cast<int>(std::min<ULONG>(ms, 0x7FFFFFFF)));
}

BOOL CDoWindowLyric::GetFont(std::u16string& name, int* size) {
    name = m_fontName;
    if (size)
        *size = m_fontSize;
    return TRUE;
}

BOOL CDoWindowLyric::SetFont(const std::u16string& name, int size) {
    m_fontName = name;
    m_fontSize = std::clamp(size, 1, 200);
    if (!m_options)
        QueryOptionSettings(&m_options);
    // Shown whatever happens; FALSE tells the caller the store did not keep it.
    const bool stored = m_options && SUCCEEDED(m_options->put_WindowLyricFont(name.c_str())) &&
                        SUCCEEDED(m_options->put_WindowLyricFontSize(m_fontSize));
    ApplyFont();
    return stored ? TRUE : FALSE;
}

BOOL CDoWindowLyric::GetColorScheme(int* index) {
    if (index)
        *index = m_colorScheme;
    return TRUE;
}

BOOL CDoWindowLyric::SetColorScheme(int index) {
    m_colorScheme = index >= 0 && index <= 3 ? index : 0;
    if (!m_options)
        QueryOptionSettings(&m_options);
    const bool stored = m_options && SUCCEEDED(m_options->put_WindowLyricColorScheme(m_colorScheme));
    ApplyColors();
    return stored ? TRUE : FALSE;
}

void CDoWindowLyric::ApplyColors() {
    if (!m_control)
        return;
    // The index is in range: both places that set m_colorScheme turn anything outside 0..3 into 0.
    const COLORREF* colours = kSchemes[m_colorScheme];
    m_control->SetColors(colours[0], colours[1], colours[2]);
}
