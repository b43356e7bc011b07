// The five pages of the settings window: loading each from its helper, reading it back, applying it,
// and the page's own actions (folder chooser, update check, preview).
#include <algorithm>
#include <cstdlib>
#include <string>

#include "UILibs/ui_base/controls/bk_check_box.h"
#include "UILibs/ui_base/controls/bk_combobox.h"
#include "UILibs/ui_base/controls/bk_edit.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "platform/base/utf.h"
#include "platform/shell/shlobj.h"
#include "platform/ui/font_families.h"
#include "vireola/app/lyric_preview.h"
#include "vireola/app/setting_texts.h"
#include "vireola/app/setting_wnd.h"

namespace {

// The decimal number at the start of a text; 0 when there is none.
LONG LeadingNumber(const std::u16string& text) {
    // Only an unbroken run of digits at the very start counts: "12abc" gives 12, while " 12" gives
    // 0 because the space ends the loop at once.
    LONG value = 0;
    for (char16_t c : text) {
        // The size test runs before the multiplication, so the largest possible result is 100000 *
        // 10 + 9 = 1000009, which cannot overflow a LONG however long the text is.
        if (c < u'0' || c > u'9' || value > 100000)
            break;
        value = value * 10 + (c - u'0');
    }
    return value;
}

std::u16string Decimal(LONG value) {
    return vireola::Utf8ToUtf16(std::to_string(value));
}

// A missing element reads the same as an unchecked one, so callers can pass a lookup result
// without testing it.
BOOL Checked(IBkWnd* element) {
    return element && element->IsChecked() ? 1 : 0;
}

void Check(IBkWnd* element, BOOL checked) {
    if (element)
        element->SetCheck(checked ? TRUE : FALSE);
}

// Fills a combo box with the texts and shows the row.
void FillCombo(CBkCombobox* combo, const std::vector<std::u16string>& rows, int row) {
    // Emptying first keeps a second load of the page from adding the same rows again behind the
    // old ones.
    ComboClear(combo);
    for (const std::u16string& text : rows)
        ComboAddText(combo, text);
    combo->UpdateTextFromList(row);
}

// Gives the zero-based place of the first equal text, or the caller's fallback when there is none.
// Callers pass 0 as the fallback to land on the first row.
int RowOf(const std::vector<std::u16string>& rows, const std::u16string& text, int otherwise) {
    const auto it = std::find(rows.begin(), rows.end(), text);
    return it == rows.end() ? otherwise : static_cast<int>(it - rows.begin());
}

}  // namespace

void CSettingWnd::ShowElement(int id, BOOL show) {
    // An id that this window does not have is skipped, so the look methods below can name elements
    // freely.
    if (IBkWnd* element = FindChildByCmdID(id))
        element->SetVisible(show, TRUE);
}

// ---- General ----

void CSettingWnd::LoadGeneralPage() {
    GeneralSettings values;
    // When the values cannot be read, the controls stay as they are instead of showing the
    // defaults of an unfilled struct.
    if (!m_general || !m_general->GetValues(&values))
        return;
    Check(FindChildByCmdID(31106), values.AutoPlayOnStart);
    Check(FindChildByCmdID(31101), values.GeneralField1);
    Check(FindChildByCmdID(31102), values.ScreenLyricVisible);
    Check(FindChildByCmdID(31201), values.DefaultPlayer);
    IBkWnd* toTray = FindChildByCmdID(31104);
    IBkWnd* quit = FindChildByCmdID(31105);
    // The two are opposite choices kept in the single field CloseToTray, so they are set together
    // or not at all; one alone could leave both or neither marked.
    if (toTray && quit) {
        Check(toTray, values.CloseToTray != 0);
        Check(quit, values.CloseToTray == 0);
    }
}

BOOL CSettingWnd::ReadGeneralPage(GeneralSettings* values) {
    values->AutoPlayOnStart = Checked(FindChildByCmdID(31106));
    values->GeneralField1 = Checked(FindChildByCmdID(31101));
    values->ScreenLyricVisible = Checked(FindChildByCmdID(31102));
    // Only 31104 is read back; 31105 is its opposite and carries no further information.
    values->CloseToTray = Checked(FindChildByCmdID(31104));
    values->DefaultPlayer = Checked(FindChildByCmdID(31201));
    return TRUE;
}

SettingApplyError CSettingWnd::ApplyGeneralPage() {
    GeneralSettings values;
    // Unchanged values end here with None, so pressing Apply on an untouched page stores nothing.
    if (!m_general || !ReadGeneralPage(&values) || !m_general->IsChanged(values))
        return SettingApplyError::None;
    m_general->Apply(values);
    // The error belongs to the Apply just made, so it has to be asked for afterwards.
    return m_general->GetApplyError();
}

// Where the desktop keeps default players the box is the way to choose; elsewhere it is locked, and the
// label says why. The link to the desktop's own settings is not offered.
void CSettingWnd::AdaptGeneralPageToOs() {
    IBkWnd* label = Element<CBkText>(31202);
    IBkWnd* link = Element<CBkLink>(31203);
    IBkWnd* box = Element<CBkCheckBox>(31201);
    // All three must exist before any is touched, so the box is never locked without the label
    // that explains it.
    if (!label || !link || !box)
        return;
    // Without a helper the feature counts as unavailable, which locks the box.
    const BOOL available = m_general && m_general->IsDefaultPlayerAvailable();
    box->SetDisabled(!available);
    link->SetVisible(FALSE, TRUE);
    if (!available)
        label->SetText(SettingText(u"setting_default_player_unavailable_text").c_str());
    label->SetVisible(!available, TRUE);
}

// ---- Desktop lyric ----

BOOL CSettingWnd::FillFontCombo(int id, const std::vector<std::u16string>& fonts,
                                const std::u16string& face) {
    // FALSE means the combo box was left untouched, because it is missing or there are no fonts;
    // the fallback to row 0 below therefore always has a row to point at.
    auto* combo = Element<CBkCombobox>(id);
    if (!combo || fonts.empty())
        return FALSE;
    // The last row of the face (the list has each family once); else the face drawn in its place.
    int row = -1;
    // The loop runs on after a match, so a later one wins: with rows A, B, A and the face A, row
    // ends as 2. It stays -1 when nothing matches.
    for (size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i] == face)
            row = static_cast<int>(i);
    if (row < 0)
        row = RowOf(fonts, vireola::ui::MatchFontFamily(face), 0);
    FillCombo(combo, fonts, row);
    return TRUE;
}

void CSettingWnd::LoadDesktopLyricPage() {
    LyricStyleSettings values;
    if (!m_desktopLyricHelper || !m_desktopLyricHelper->GetValues(&values))
        return;
    std::vector<std::u16string> fonts;
    // If the font names cannot be listed, the combo box keeps its content and the other two are
    // still filled.
    if (m_desktopLyricHelper->EnumFontNames(&fonts))
        FillFontCombo(32101, fonts, values.FontName);
    // Row 0 is the single-line text and row 1 the multi-line text; a Number of 0 selects the first
    // and any other value the second.
    if (auto* lines = Element<CBkCombobox>(32201))
        FillCombo(lines, {SettingText(u"lyric_row_single_text"), SettingText(u"lyric_row_multi_text")},
                  values.Number ? 1 : 0);
    if (auto* colors = Element<CBkCombobox>(32301)) {
        std::vector<std::u16string> titles;
        for (LONG i = 0; i < 4; ++i)
            titles.push_back(DesktopColorIndexToTitle(i));
        // The colour is stored as its title, so it is found by text. A stored title that is not
        // among the four shows as row 0.
        FillCombo(colors, titles, RowOf(titles, values.ColorTitle, 0));
    }
    // What the page shows now is what counts as stored: showing it changes nothing.
    LyricStyleSettings shown;
    // This has to follow the filling of all three combo boxes, because the values are read back
    // from the texts they show. A font or colour replaced by a fallback row would otherwise count
    // as a change by the user.
    if (m_desktopLyricHelper->HasController() && ReadDesktopLyricPage(&shown))
        m_desktopLyricHelper->TakeShownValues(shown);
}

BOOL CSettingWnd::ReadDesktopLyricPage(LyricStyleSettings* values) {
    *values = LyricStyleSettings();
    // A missing combo box leaves its field at the default, but one that exists and shows no text
    // makes the whole read fail, so a half-filled page is not applied.
    if (IBkWnd* fonts = Element<CBkCombobox>(32101)) {
        values->FontName = ComboGetText(fonts);
        if (values->FontName.empty())
            return FALSE;
    }
    if (IBkWnd* lines = Element<CBkCombobox>(32201)) {
        const std::u16string single = SettingText(u"lyric_row_single_text");
        const std::u16string shown = ComboGetText(lines);
        if (single.empty() || shown.empty())
            return FALSE;
        // The comparison is with the single-line text alone, so any other text counts as several
        // lines and gives 1. Both texts were checked for emptiness above, since an empty one would
        // make this comparison meaningless.
        values->Number = shown != single ? 1 : 0;
    }
    if (IBkWnd* colors = Element<CBkCombobox>(32301)) {
        values->ColorTitle = ComboGetText(colors);
        if (values->ColorTitle.empty())
            return FALSE;
    }
    return TRUE;
}

SettingApplyError CSettingWnd::ApplyDesktopLyricPage() {
    LyricStyleSettings values;
    // Nothing to do is not an error: no helper, no controller, an unreadable page and unchanged
    // values all give None. Store is reported only when Apply itself fails.
    if (!m_desktopLyricHelper || !m_desktopLyricHelper->HasController() || !ReadDesktopLyricPage(&values) ||
        !m_desktopLyricHelper->IsChanged(values))
        return SettingApplyError::None;
    return m_desktopLyricHelper->Apply(values) ? SettingApplyError::None : SettingApplyError::Store;
}

void CSettingWnd::OnDesktopLyricComboChanged() {
    if (!m_desktopLyricHelper)
        return;
    LyricStyleSettings values;
    if (!ReadDesktopLyricPage(&values))
        return;
    // A choice on this page takes effect at once, without waiting for Apply or OK. If storing
    // fails, the error is reported and the preview is still refreshed, as it is when there is no
    // controller.
    if (m_desktopLyricHelper->HasController() && m_desktopLyricHelper->IsChanged(values) &&
        !m_desktopLyricHelper->Apply(values))
        ReportApplyErrors({SettingApplyError::Store});
    StartPreviewTimer();
}

void CSettingWnd::RenderDesktopLyricPreview() {
    auto* preview = Element<CBkImageBtnWnd>(32401);
    std::shared_ptr<Gdiplus::Image> picture;
    if (!preview || !m_desktopLyricHelper || !m_desktopLyricHelper->GetPreviewImage(picture) || !picture)
        return;
    int layout = LYRIC_PREVIEW_ONE_LINE;
    // One line is the default layout; two lines need the combo box to show exactly the multi-line
    // text, and an empty text resource never matches.
    if (IBkWnd* lines = Element<CBkCombobox>(32201)) {
        const std::u16string multi = SettingText(u"lyric_row_multi_text");
        if (!multi.empty() && ComboGetText(lines) == multi)
            layout = LYRIC_PREVIEW_TWO_LINES;
    }
    const RECT* rc = preview->GetRectPtr();
    // Each layout has its own canvas, index 0 for one line and 1 for two. It is taken by reference
    // so that ComposeLyricPreview works on the member itself, which keeps the bitmap alive after
    // this method returns.
    std::shared_ptr<Gdiplus::Bitmap>& canvas = m_previewCanvas[layout == LYRIC_PREVIEW_TWO_LINES ? 1 : 0];
    if (!ComposeLyricPreview(picture.get(), canvas, rc->right - rc->left, rc->bottom - rc->top, layout))
        return;
    // The button gets a bare pointer, so ownership stays with m_previewCanvas. Invalidate then
    // asks for the repaint that brings the new picture on screen.
    preview->m_dyncImage.SetImage(canvas.get());
    preview->Invalidate();
}

// ---- Window lyric ----

void CSettingWnd::LoadWindowLyricPage() {
    LyricStyleSettings values;
    if (!m_windowLyricHelper || !m_windowLyricHelper->GetValues(&values))
        return;
    std::vector<std::u16string> fonts;
    if (m_windowLyricHelper->EnumFontNames(&fonts))
        FillFontCombo(36101, fonts, values.FontName);
    if (auto* sizes = Element<CBkCombobox>(36201)) {
        // 12 to 18, and a stored size outside them in its place, so the page shows what is in force.
        std::vector<LONG> numbers = {12, 13, 14, 15, 16, 17, 18};
        // The insertion keeps the list sorted, which upper_bound relies on. A stored 20 goes in
        // after 18 and is shown as row 7; a stored 10 goes in front and becomes row 0. Zero and
        // negative sizes are not added.
        if (values.Number > 0 && std::find(numbers.begin(), numbers.end(), values.Number) == numbers.end())
            numbers.insert(std::upper_bound(numbers.begin(), numbers.end(), values.Number), values.Number);
        std::vector<std::u16string> rows;
        for (LONG number : numbers)
            rows.push_back(Decimal(number));
        // Rows and stored size are turned into text by the same function, so equal numbers match
        // exactly. A size of 0 is not found and shows row 0, which is 12.
        FillCombo(sizes, rows, RowOf(rows, Decimal(values.Number), 0));
    }
    if (auto* colors = Element<CBkCombobox>(36301)) {
        std::vector<std::u16string> titles;
        for (LONG i = 0; i < 4; ++i)
            titles.push_back(WindowColorIndexToTitle(i));
        FillCombo(colors, titles, RowOf(titles, values.ColorTitle, 0));
    }
    LyricStyleSettings shown;
    // As on the desktop lyric page, this comes last because it reads the filled combo boxes back
    // and makes the shown values the base for IsChanged.
    if (m_windowLyricHelper->HasController() && ReadWindowLyricPage(&shown))
        m_windowLyricHelper->TakeShownValues(shown);
}

BOOL CSettingWnd::ReadWindowLyricPage(LyricStyleSettings* values) {
    *values = LyricStyleSettings();
    if (IBkWnd* fonts = Element<CBkCombobox>(36101)) {
        values->FontName = ComboGetText(fonts);
        if (values->FontName.empty())
            return FALSE;
    }
    if (IBkWnd* sizes = Element<CBkCombobox>(36201)) {
        const std::u16string shown = ComboGetText(sizes);
        if (shown.empty())
            return FALSE;
        // The rows were written by Decimal, so this gives back the same number: "14" becomes 14.
        values->Number = LeadingNumber(shown);
    }
    if (IBkWnd* colors = Element<CBkCombobox>(36301)) {
        values->ColorTitle = ComboGetText(colors);
        if (values->ColorTitle.empty())
            return FALSE;
    }
    return TRUE;
}

SettingApplyError CSettingWnd::ApplyWindowLyricPage() {
    LyricStyleSettings values;
    // The tests run left to right, and the page is read before IsChanged looks at values, so the
    // comparison sees what the controls show.
    if (!m_windowLyricHelper || !m_windowLyricHelper->HasController() || !ReadWindowLyricPage(&values) ||
        !m_windowLyricHelper->IsChanged(values))
        return SettingApplyError::None;
    return m_windowLyricHelper->Apply(values) ? SettingApplyError::None : SettingApplyError::Store;
}

// ---- Download ----

void CSettingWnd::LoadDownloadPage() {
    DownloadSettings values;
    if (!m_download || !m_download->GetValues(&values))
        return;
    // The row is the count less one, after the count is forced into 1 to 5: a stored 0 shows row 0
    // ("1") and a stored 9 shows row 4 ("5").
    if (auto* count = Element<CBkCombobox>(33101))
        FillCombo(count, {u"1", u"2", u"3", u"4", u"5"},
                  std::clamp<LONG>(values.MaxDownloadingTaskCount, 1, 5) - 1);
    Check(FindChildByCmdID(33102), values.AutoDownloadLyric);
    IBkWnd* artistTitle = FindChildByCmdID(33310);
    IBkWnd* titleArtist = FindChildByCmdID(33311);
    IBkWnd* titleOnly = FindChildByCmdID(33312);
    // A rule outside the known range leaves the three choices as they are. The test relies on
    // SONG_NAME_ONLY_TITLE being the lowest value and SONG_NAME_TITLE_ARTIST the highest, so a new
    // rule must keep that order or change this line.
    if (artistTitle && titleArtist && titleOnly && values.NameRule >= SONG_NAME_ONLY_TITLE &&
        values.NameRule <= SONG_NAME_TITLE_ARTIST) {
        Check(titleOnly, values.NameRule == SONG_NAME_ONLY_TITLE);
        Check(artistTitle, values.NameRule == SONG_NAME_ARTIST_TITLE);
        Check(titleArtist, values.NameRule == SONG_NAME_TITLE_ARTIST);
    }
    if (auto* folder = Element<CBkEdit>(33104))
        folder->SetText(values.Folder.c_str());
}

BOOL CSettingWnd::ReadDownloadPage(DownloadSettings* values) {
    *values = DownloadSettings();
    if (IBkWnd* count = Element<CBkCombobox>(33101))
        values->MaxDownloadingTaskCount = LeadingNumber(ComboGetText(count));
    values->AutoDownloadLyric = Checked(FindChildByCmdID(33102));
    IBkWnd* artistTitle = FindChildByCmdID(33310);
    IBkWnd* titleArtist = FindChildByCmdID(33311);
    IBkWnd* titleOnly = FindChildByCmdID(33312);
    if (artistTitle && titleArtist && titleOnly) {
        const BOOL a = Checked(artistTitle), t = Checked(titleArtist), o = Checked(titleOnly);
        // A rule with an artist needs its own choice marked and the other two clear. Every other
        // combination, such as none marked or two marked, falls back to the title alone.
        values->NameRule = a && !t && !o   ? SONG_NAME_ARTIST_TITLE
                           : t && !a && !o ? SONG_NAME_TITLE_ARTIST
                                           : SONG_NAME_ONLY_TITLE;
    }
    if (auto* folder = Element<CBkEdit>(33104)) {
        // The edit box may hand back a null pointer, which cannot be assigned to a string, so it
        // is read as an empty folder.
        LPCWSTR text = folder->GetEditText();
        values->Folder = text ? text : u"";
    }
    return TRUE;
}

SettingApplyError CSettingWnd::ApplyDownloadPage() {
    DownloadSettings values;
    if (!m_download || !ReadDownloadPage(&values) || !m_download->IsChanged(values))
        return SettingApplyError::None;
    // Apply returns no result here; whether it worked is learned from GetApplyError right after.
    m_download->Apply(values);
    return m_download->GetApplyError();
}

void CSettingWnd::OnBrowseFolder() {
    BROWSEINFOW info{};
    info.hwndOwner = m_hWnd;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    // No item list comes back when the user cancels, and the folder shown stays as it was.
    if (!chosen)
        return;
    WCHAR path[MAX_PATH] = {};
    auto* folder = Element<CBkEdit>(33104);
    // Picked up by the change check; written with Apply or OK.
    if (folder && SHGetPathFromIDListW(chosen, path) && path[0])
        folder->SetText(path);
    // The chooser's item list belongs to the caller. Every path after the null test reaches this
    // line, also when the choice has no file system path and the edit box is left alone.
    ILFree(chosen);
}

// ---- Update and about ----

void CSettingWnd::LoadUpdatePage() {
    IBkWnd* automatic = Element<CBkCheckBox>(34101);
    LONG value = 0;
    // The stored choice is loaded before the update client is looked at, so the box is right even
    // when there is no client.
    if (automatic && m_update && m_update->GetValue(&value))
        automatic->SetCheck(value != 0);
    if (!g_pUpdateOpt)
        return;
    // A finished check that found nothing newer gets its result shown again when the page is
    // loaded; every other state starts from the idle look.
    if (g_pUpdateOpt->IsCheckDone() && !g_pUpdateOpt->IsNewVersionFound())
        ShowNoNewVersion();
    else
        ShowIdleLook();
}

// The update client answers "no newer version" also for a check it could not make; the page says
// which it was, with no mark of success and the button to check again.
void CSettingWnd::ShowNoNewVersion() {
    // Without an update client there is no failure to report, so the plain result is shown.
    if (!g_pUpdateOpt || !g_pUpdateOpt->IsCheckFailed()) {
        ShowResultLook(SettingText(u"update_check_no_version"));
        return;
    }
    // ShowResultLook must run first: it shows 34106 and hides 34102, and the two calls after it
    // turn exactly these around.
    ShowResultLook(SettingText(u"update_check_failed"));
    ShowElement(34106, FALSE);
    ShowElement(34102, TRUE);
}

BOOL CSettingWnd::ReadUpdatePage(LONG* value) {
    IBkWnd* automatic = Element<CBkCheckBox>(34101);
    // Unlike the pages that read a missing box as 0, this one fails, so ApplyUpdatePage does not
    // store "off" for a box that is not there.
    if (!automatic)
        return FALSE;
    *value = automatic->IsChecked() ? 1 : 0;
    return TRUE;
}

SettingApplyError CSettingWnd::ApplyUpdatePage() {
    LONG value = 0;
    // value is filled by ReadUpdatePage before IsChanged compares it; the order of these tests
    // matters.
    if (!m_update || !ReadUpdatePage(&value) || !m_update->IsChanged(value))
        return SettingApplyError::None;
    m_update->Apply(value);
    return m_update->GetApplyError();
}

void CSettingWnd::ShowIdleLook() {
    ShowElement(34102, TRUE);
    ShowElement(34105, FALSE);
    ShowElement(34104, FALSE);
    ShowElement(34106, FALSE);
}

void CSettingWnd::ShowResultLook(const std::u16string& text) {
    // The text is set before 34107 is made visible, so the previous result does not flash up.
    if (IBkWnd* result = FindChildByCmdID(34107))
        result->SetText(text.c_str());
    ShowElement(34102, FALSE);
    ShowElement(34105, FALSE);
    ShowElement(34104, FALSE);
    ShowElement(34106, TRUE);
    ShowElement(34107, TRUE);
}

void CSettingWnd::OnCheckNow() {
    if (!g_pUpdateOpt)
        return;
    // Hiding 34102 first keeps a second check from being started from this page while one is
    // running.
    ShowElement(34102, FALSE);
    if (IBkWnd* checking = FindChildByCmdID(34104))
        checking->SetText(SettingText(u"update_check_ing").c_str());
    ShowElement(34104, TRUE);
    ShowElement(34106, FALSE);
    // The last result shares its place with the running check's text.
    ShowElement(34107, FALSE);
    ShowElement(34105, TRUE);
    // Started last, so that the page already has its running look when the answer comes; an answer
    // arriving earlier would be painted over by the lines above.
    g_pUpdateOpt->StartCheck();
}

void CSettingWnd::OnUpdateState(UPDATE_STATE state) {
    // Any other state leaves the page as it is.
    if (state == UPDATE_STATE_NEW_VERSION)
        ShowResultLook(SettingText(u"update_check_new_version"));
    else if (state == UPDATE_STATE_NO_NEW_VERSION)
        ShowNoNewVersion();
}

void CSettingWnd::OnUpdateAnswer(int answer) {
    // Only the answer 0 brings back the idle look; other answers keep the result on the page.
    if (answer == 0)
        ShowIdleLook();
}

void CSettingWnd::FillAboutTexts() {
    if (IBkWnd* version = FindChildByCmdID(34103)) {
        // Builds the product name, the display version and, after three spaces, the file version
        // in brackets.
        const std::u16string text =
            std::u16string(kProductName) + u" " + kDisplayVersion + u"   (" + kProgramFileVersion + u")";
        version->SetText(text.c_str());
    }
    if (IBkWnd* copyright = FindChildByCmdID(34108))
        copyright->SetText(kCopyright);
    if (auto* home = Element<CBkLink>(34109)) {
        // Text and target come from the same constant, so the link leads where it says.
        home->SetText(kHomePage);
        home->SetTarget(kHomePage);
    }
}
