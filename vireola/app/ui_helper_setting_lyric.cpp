/*
 * Carries face, colour title and a number between a settings record and a lyric controller; the
 * number is the two-line option for the desktop lyric and the font size for the window lyric. Load
 * turns the controller's colour index into a title, and Apply turns the title back into an index
 * before sending it. Each value the controller accepts is copied into m_stored at once. After a
 * refusal the record thus shows what was taken, and the next Apply goes on with the rest.
 */
#include "vireola/app/ui_helper_setting_lyric.h"

#include "platform/ui/font_families.h"
#include "vireola/app/setting_texts.h"

namespace {

// The position in the table is the colour index, so reordering the keys would make a title select
// another colour.
const char16_t* const kDesktopTitleKeys[4] = {u"dlyric_color_title1_text", u"dlyric_color_title2_text",
                                              u"dlyric_color_title3_text", u"dlyric_color_title4_text"};
const char16_t* const kWindowTitleKeys[4] = {u"wlyric_color_title1_text", u"wlyric_color_title2_text",
                                             u"wlyric_color_title3_text", u"wlyric_color_title4_text"};

std::u16string IndexToTitle(const char16_t* const (&keys)[4], LONG index) {
    return index >= 0 && index < 4 ? SettingText(keys[index]) : std::u16string();
}

LONG TitleToIndex(const char16_t* const (&keys)[4], const std::u16string& title) {
    // An unreadable text also comes back empty, so without this test an empty title could match
    // such an entry and yield a valid index.
    if (title.empty())
        return -1;
    // Titles are compared in the current language; if two were equal, the lower index would win.
    for (LONG i = 0; i < 4; ++i)
        if (SettingText(keys[i]) == title)
            return i;
    return -1;
}

}  // namespace

std::u16string DesktopColorIndexToTitle(LONG index) {
    return IndexToTitle(kDesktopTitleKeys, index);
}

LONG DesktopColorTitleToIndex(const std::u16string& title) {
    return TitleToIndex(kDesktopTitleKeys, title);
}

std::u16string WindowColorIndexToTitle(LONG index) {
    return IndexToTitle(kWindowTitleKeys, index);
}

LONG WindowColorTitleToIndex(const std::u16string& title) {
    return TitleToIndex(kWindowTitleKeys, title);
}

BOOL EnumInstalledFontNames(std::vector<std::u16string>* names) {
    std::vector<std::u16string> families = vireola::ui::ListFontFamilies();
    if (families.empty() || !names)
        return FALSE;
    *names = std::move(families);
    return TRUE;
}

// ---- Desktop lyric ----

BOOL CUiHelperSettingDesktopLyric::Load() {
    std::u16string face;
    LONG index = -1, twoLines = 0;
    // Init sets m_controller before calling Load, so it is not tested here. One failed read leaves
    // m_stored unchanged.
    if (!m_controller->GetFont(face) || !m_controller->GetColorProfile(&index) ||
        !m_controller->GetTwoLines(&twoLines))
        return FALSE;
    m_stored = {face, DesktopColorIndexToTitle(index), twoLines};
    return TRUE;
}

BOOL CUiHelperSettingDesktopLyric::GetPreviewImage(std::shared_ptr<Gdiplus::Image>& image) {
    return m_controller && m_controller->GetPreviewImage(image);
}

BOOL CUiHelperSettingDesktopLyric::Apply(const LyricStyleSettings& values) {
    if (!m_controller || values == m_stored)
        return FALSE;
    if (values.FontName != m_stored.FontName) {
        if (!m_controller->SetFont(values.FontName))
            return FALSE;
        m_stored.FontName = values.FontName;
    }
    if (values.ColorTitle != m_stored.ColorTitle) {
        // An unknown title gives -1 and stops here, before the controller is asked; a face sent
        // above stays applied and stored.
        const LONG index = DesktopColorTitleToIndex(values.ColorTitle);
        if (index < 0 || !m_controller->SetColorProfile(index))
            return FALSE;
        m_stored.ColorTitle = values.ColorTitle;
    }
    if (values.Number != m_stored.Number) {
        if (!m_controller->SetTwoLines(values.Number))
            return FALSE;
        m_stored.Number = values.Number;
    }
    return TRUE;
}

// ---- Window lyric ----

BOOL CUiHelperSettingWindowLyric::Load() {
    std::u16string face;
    int size = 0, index = -1;
    if (!m_controller->GetFont(face, &size) || !m_controller->GetColorScheme(&index))
        return FALSE;
    m_stored = {face, WindowColorIndexToTitle(index), size};
    return TRUE;
}

BOOL CUiHelperSettingWindowLyric::Apply(const LyricStyleSettings& values) {
    if (!m_controller || values == m_stored)
        return FALSE;
    // The controller takes face and size in one call, so a change of either sends both: going from
    // size 20 to 24 sends the old face again with 24.
    if (values.FontName != m_stored.FontName || values.Number != m_stored.Number) {
        if (!m_controller->SetFont(values.FontName, static_cast<int>(values.Number)))
            return FALSE;
        m_stored.FontName = values.FontName;
        m_stored.Number = values.Number;
    }
    if (values.ColorTitle != m_stored.ColorTitle) {
        const LONG index = WindowColorTitleToIndex(values.ColorTitle);
        if (index < 0 || !m_controller->SetColorScheme(static_cast<int>(index)))
            return FALSE;
        m_stored.ColorTitle = values.ColorTitle;
    }
    return TRUE;
}
