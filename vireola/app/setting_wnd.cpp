/*
 * Runs the frame of the settings dialog, its buttons, tabs, timers and messages, while each page's
 * values pass through a helper. Showing the window makes new helpers, fills the pages and starts a
 * timer that compares pages with helpers to enable Apply. Clicks come in through OnNotify;
 * applying goes through the five pages, gathers their errors and shows them in one message, and OK
 * then closes only if there were none. Closing hides the window and stops the timers until the
 * next showing.
 */
#include "vireola/app/setting_wnd.h"

#include <algorithm>

#include "UILibs/ui_base/controls/bk_combobox.h"
#include "UILibs/ui_base/controls/bk_edit.h"
#include "UILibs/ui_base/controls/bk_tab_control.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "UILibs/ui_base/lists/bk_list.h"
#include "vireola/app/do_setting.h"
#include "vireola/app/main_window.h"
#include "vireola/app/setting_texts.h"

// Set in OnCreated rather than in the constructor, so it does not name an object without a window;
// the destructor clears it only if it still names that object.
CSettingWnd* g_pSettingWnd = nullptr;

namespace {

// The tab labels, in tab order.
constexpr int kTabLabels[] = {35101, 35102, 35106, 35103, 35104};

// None gives null, which ReportApplyErrors passes over. A new error needs its case here, or the
// message leaves it out.
const char16_t* ErrorTextKey(SettingApplyError error) {
    switch (error) {
        case SettingApplyError::Store:
            return u"setting_apply_failed_text";
        case SettingApplyError::DefaultPlayer:
            return u"setting_default_player_failed_text";
        case SettingApplyError::FolderRelative:
            return u"setting_folder_relative_text";
        case SettingApplyError::FolderIsFile:
            return u"setting_folder_is_file_text";
        case SettingApplyError::FolderNotWritable:
            return u"setting_folder_not_writable_text";
        case SettingApplyError::FolderNotMade:
            return u"setting_folder_not_made_text";
        case SettingApplyError::None:
            break;
    }
    return nullptr;
}

}  // namespace

// ---- Combo box rows ----

int ComboAddText(IBkWnd* combo, const std::u16string& text) {
    auto* box = dynamic_cast<CBkCombobox*>(combo);
    CBkList* list = box && box->GetDropDown() ? box->GetDropDown()->GetList() : nullptr;
    if (!list)
        return -1;
    const int row = list->AddItem(0);
    if (row < 0)
        return -1;
    list->SetItemText(row, 0, 0, text.c_str());
    if (auto* cell = dynamic_cast<CBkWnd*>(list->GetSubItem(row, 0, 0)))
        cell->SetToolTipText(text.c_str());
    return row;
}

void ComboClear(IBkWnd* combo) {
    auto* box = dynamic_cast<CBkCombobox*>(combo);
    if (CBkList* list = box && box->GetDropDown() ? box->GetDropDown()->GetList() : nullptr)
        list->DeleteAllItems();
}

std::u16string ComboGetText(IBkWnd* combo) {
    auto* box = dynamic_cast<CBkCombobox*>(combo);
    if (!box)
        return {};
    LPCWSTR text = nullptr;
    // An editable combo box keeps its text in the edit, the others in a text element; an editable
    // one that has no edit falls back to the element.
    if (box->GetType() == CBkCombobox::TypeDropDown && box->GetEdit())
        text = box->GetEdit()->GetEditText();
    else if (box->GetTextElement())
        text = box->GetTextElement()->GetText();
    return text ? text : u"";
}

// ---- The window ----

CSettingWnd::CSettingWnd() = default;

CSettingWnd::~CSettingWnd() {
    SetWaitCursor(FALSE);
    // The window goes while this object is whole: its messages still reach this map.
    Destroy();
    disconnect_all();
    if (g_pSettingWnd == this)
        g_pSettingWnd = nullptr;
}

void CSettingWnd::SetLyricControllers(std::shared_ptr<IDoDesktopLyric> desktopLyric,
                                      std::shared_ptr<IDoWindowLyric> windowLyric) {
    if (desktopLyric)
        m_desktopLyric = std::move(desktopLyric);
    if (windowLyric)
        m_windowLyric = std::move(windowLyric);
}

void CSettingWnd::OnCreated() {
    CBkDialog::OnCreated();  // the drop target
    g_pSettingWnd = this;
    BindNotifications();
    ConnectUpdateSignals();
}

void CSettingWnd::BindNotifications() {
    // int{} gives the list a single element type, which the loop needs to deduce it from
    // enumerators and plain numbers together. An element missing from the skin is passed over.
    for (int id : {int{kClose}, int{kOk}, int{kCancel}, int{kApply}, 33105, 34102})
        if (auto* button = Element<CBkImageBtnWnd>(id))
            button->SetNotify(this);
    for (int id : {32101, 32201, 32301, 36101, 36201, 36301, 33101})
        if (auto* combo = Element<CBkCombobox>(id))
            combo->SetNotify(this);
    if (auto* link = Element<CBkLink>(31203))
        link->SetNotify(this);
    if (auto* tabs = Element<CBkTabControl>(kTabs))
        tabs->SetNotify(this);
}

void CSettingWnd::ConnectUpdateSignals() {
    // Without an update client at creation nothing is connected, so it must exist before the
    // window is made. Both kinds of answer go to the same slot.
    if (!g_pUpdateOpt)
        return;
    g_pUpdateOpt->StateSignal().connect(this, &CSettingWnd::OnUpdateState);
    g_pUpdateOpt->DownloadAnswerSignal().connect(this, &CSettingWnd::OnUpdateAnswer);
    g_pUpdateOpt->InstallAnswerSignal().connect(this, &CSettingWnd::OnUpdateAnswer);
}

void CSettingWnd::OnShow(BOOL bShow) {
    if (!bShow)
        return;
    // Placed each time it shows, as the main window may have moved since: over the main window, which
    // covers the owner (the back window under its cover picture), else in the work area.
    CMainWindow* main = CMainWindow::Instance();
    CenterWindow(main ? main->m_hWnd : nullptr);
    // The helpers are replaced before the pages are filled, so IsAnyPageChanged later compares
    // against the same helpers.
    CreatePageHelpers();
    m_loadingPages = TRUE;
    LoadGeneralPage();
    LoadDesktopLyricPage();
    LoadWindowLyricPage();
    LoadDownloadPage();
    LoadUpdatePage();
    m_loadingPages = FALSE;
    // Apply stays disabled until a tick of the changes timer finds a difference. The labels go
    // back to the first tab, which CloseDialog selected.
    EnableApply(FALSE);
    UpdateTabLabels(kTabLabels[0]);
    // Must come before StartPreviewTimer below, whose wait cursor it would otherwise take away at
    // once.
    SetWaitCursor(FALSE);
    FillAboutTexts();
    AdaptGeneralPageToOs();
    SetTimer(kTimerChanges, kChangesPeriod);
    // The preview is drawn without any choice of the listener.
    if (m_desktopLyricHelper && m_desktopLyricHelper->HasController())
        StartPreviewTimer();
}

void CSettingWnd::CreatePageHelpers() {
    m_general = std::make_shared<CUiHelperSettingGeneral>();
    m_download = std::make_shared<CUiHelperSettingDownload>();
    auto desktopLyric = std::make_shared<CUiHelperSettingDesktopLyric>();
    // A lyric helper goes without Init while its controller was never given, so its users ask
    // HasController first.
    if (m_desktopLyric)
        desktopLyric->Init(m_desktopLyric);
    m_desktopLyricHelper = std::move(desktopLyric);
    auto windowLyric = std::make_shared<CUiHelperSettingWindowLyric>();
    if (m_windowLyric)
        windowLyric->Init(m_windowLyric);
    m_windowLyricHelper = std::move(windowLyric);
    m_update = std::make_shared<CUihelperSettingUpdate>();
}

BOOL CSettingWnd::OnNotify(BkNotifyEvent* event) {
    if (!event)
        return 0;
    const int id = event->sender ? event->sender->GetCmdID() : 0;
    switch (event->code) {
        case WM_LBUTTONUP:
            switch (id) {
                case kClose:
                case kCancel:
                    CloseDialog();
                    break;
                case kApply:
                    ApplyAllPages();
                    break;
                case kOk:
                    ApplyAndClose();
                    break;
                case 31203:
                    if (m_general)
                        m_general->OpenDefaultPrograms();
                    break;
                case 33105:
                    OnBrowseFolder();
                    break;
                case 34102:
                    OnCheckNow();
                    break;
                default:
                    break;
            }
            break;
        case CBkTabControl::kSelChanged:
            // The new tab's index sits in the high word: a data1 of 0x00020000 gives 2, the third
            // label, 35106.
            OnTabChanged(static_cast<int>((event->data1 >> 16) & 0xFFFF));
            break;
        case CBkCombobox::kChosen:
            // The other pages' combo boxes are applied with Apply or OK.
            if (!m_loadingPages && (id == 32101 || id == 32201 || id == 32301))
                OnDesktopLyricComboChanged();
            break;
        default:
            break;
    }
    return 0;
}

BOOL CSettingWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID) {
    // Timer messages of map 0 are answered here and not passed on, so a new timer id needs its own
    // branch.
    if (dwMsgMapID == 0 && uMsg == WM_TIMER) {
        if (wParam == kTimerChanges) {
            EnableApply(IsAnyPageChanged());
        } else if (wParam == kTimerPreview) {
            RenderDesktopLyricPreview();
            KillTimer(kTimerPreview);
            SetWaitCursor(FALSE);
        }
        lResult = 0;
        return TRUE;
    }
    if (dwMsgMapID == 0 && uMsg == WM_DESTROY) {
        KillTimer(kTimerChanges);
        KillTimer(kTimerPreview);
        // On to the skin dialog: its tree, layer and message filter go with the window.
    }
    return CBkDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

// ---- The buttons ----

BOOL CSettingWnd::ApplyAllPages() {
    std::vector<SettingApplyError> errors;
    // The braced list makes the five calls from left to right, and all of them run even when an
    // early one fails. Each kind of error is kept once: Store, None, Store, FolderIsFile, None
    // becomes Store, FolderIsFile.
    for (SettingApplyError error : {ApplyGeneralPage(), ApplyDesktopLyricPage(), ApplyWindowLyricPage(),
                                    ApplyDownloadPage(), ApplyUpdatePage()})
        if (error != SettingApplyError::None &&
            std::find(errors.begin(), errors.end(), error) == errors.end())
            errors.push_back(error);
    ReportApplyErrors(errors);
    return errors.empty();
}

void CSettingWnd::ApplyAndClose() {
    // What could not be kept stays shown, with the window open.
    if (ApplyAllPages())
        CloseDialog();
}

void CSettingWnd::CloseDialog() {
    // Back to tab 0, so the next showing opens on the general page.
    if (auto* tabs = Element<CBkTabControl>(kTabs))
        tabs->SetCurSel(0);
    KillTimer(kTimerChanges);
    KillTimer(kTimerPreview);
    // With the preview timer stopped, its tick can no longer put the cursor back, so it is done
    // here.
    SetWaitCursor(FALSE);
    if (m_owner)
        m_owner->SetReshowFlag(0);
    HideWindow();
}

// Joins the texts with a blank line between them. An error without a text is left out, and with no
// text at all no box appears, though ApplyAllPages still returns FALSE.
void CSettingWnd::ReportApplyErrors(const std::vector<SettingApplyError>& errors) {
    std::u16string message;
    for (SettingApplyError error : errors) {
        const char16_t* key = ErrorTextKey(error);
        const std::u16string text = key ? SettingText(key) : std::u16string();
        if (!text.empty())
            message += (message.empty() ? u"" : u"\n\n") + text;
    }
    if (!message.empty())
        ::MessageBoxW(m_hWnd, message.c_str(), kProductName, MB_OK | MB_ICONWARNING);
}

BOOL CSettingWnd::IsAnyPageChanged() {
    GeneralSettings general;
    if (m_general && ReadGeneralPage(&general) && m_general->IsChanged(general))
        return TRUE;
    DownloadSettings download;
    if (m_download && ReadDownloadPage(&download) && m_download->IsChanged(download))
        return TRUE;
    // One record serves both lyric pages, so a read that succeeds must fill every field, or a
    // desktop lyric value would be compared for the window lyric.
    LyricStyleSettings lyric;
    if (m_desktopLyricHelper && m_desktopLyricHelper->HasController() && ReadDesktopLyricPage(&lyric) &&
        m_desktopLyricHelper->IsChanged(lyric))
        return TRUE;
    if (m_windowLyricHelper && m_windowLyricHelper->HasController() && ReadWindowLyricPage(&lyric) &&
        m_windowLyricHelper->IsChanged(lyric))
        return TRUE;
    LONG update = 0;
    return m_update && ReadUpdatePage(&update) && m_update->IsChanged(update);
}

void CSettingWnd::EnableApply(BOOL enable) {
    if (IBkWnd* apply = FindChildByCmdID(kApply))
        apply->SetDisabled(!enable);
}

void CSettingWnd::OnTabChanged(int index) {
    // The index comes from 16 bits, so 0xFFFF arrives as 65535, not -1, and the upper bound drops
    // it.
    if (index >= 0 && index < static_cast<int>(std::size(kTabLabels)))
        UpdateTabLabels(kTabLabels[index]);
}

void CSettingWnd::UpdateTabLabels(int labelId) {
    CBkText* labels[std::size(kTabLabels)];
    // All the labels must be found before any is coloured, so a skin lacking one leaves the
    // colours as they were.
    for (size_t i = 0; i < std::size(kTabLabels); ++i)
        if (!(labels[i] = Element<CBkText>(kTabLabels[i])))
            return;
    // Read once, before this method first sets a colour, so whatever SetTextColor does to a style
    // cannot change the two. The selected label takes the style's pushed colour.
    if (!m_labelColorsRead) {
        m_selectedLabelColor = labels[0]->GetStyle().m_crPushText;
        m_normalLabelColor = labels[0]->GetStyle().m_crText;
        m_labelColorsRead = TRUE;
    }
    for (size_t i = 0; i < std::size(kTabLabels); ++i)
        labels[i]->SetTextColor(kTabLabels[i] == labelId ? m_selectedLabelColor : m_normalLabelColor);
}

// ---- The wait cursor and the preview timer ----

void CSettingWnd::StartPreviewTimer() {
    // Setting a timer that is already running starts its wait anew: starts at 0 and 150 ms give
    // one drawing at about 350 ms.
    SetTimer(kTimerPreview, kPreviewDelay);
    SetWaitCursor(TRUE);
}

// The flag keeps a second TRUE from saving the wait cursor itself as the one to go back to, and
// makes FALSE without a wait do nothing, so callers need not check first.
void CSettingWnd::SetWaitCursor(BOOL wait) {
    if (wait) {
        // A shared system cursor: loaded once, and not to be destroyed.
        if (!m_waitCursor)
            m_waitCursor = ::LoadCursorW(nullptr, IDC_WAIT);
        if (!m_waitCursorSet) {
            m_cursorBeforeWait = ::SetCursor(m_waitCursor);
            m_waitCursorSet = TRUE;
        }
    } else if (m_waitCursorSet) {
        ::SetCursor(m_cursorBeforeWait);
        m_waitCursorSet = FALSE;
    }
}
