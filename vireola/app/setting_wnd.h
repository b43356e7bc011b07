// The settings window: one skinned dialog per process from "setting.xml", with five pages under one tab
// control (general, desktop lyric, window lyric, downloads, update and about). It is made hidden,
// shown and hidden again, and never destroyed while the program runs.
//
// Every showing makes the page helpers anew, so each page shows its stored values and edits that were
// not applied are gone. Apply writes what differs, OK applies and closes, Cancel and Close hide without
// applying. The desktop lyric page applies each choice at once and redraws its preview 200 ms later.
// A value that cannot be kept (a Settings store that cannot be written, a download folder that cannot
// be used) is told in a message; the page keeps showing it, Apply stays enabled, and OK leaves the
// window open. Every half second the window enables Apply while a page differs from its store.
//
// The window follows the update client's signals from its creation on, also while it is hidden.
// Everything runs on the user-interface thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UILibs/ui_base/windows/bk_dialog.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/sigslot/sigslot.h"
#include "vireola/app/setting_records.h"
#include "vireola/app/ui_helper_setting_download.h"
#include "vireola/app/ui_helper_setting_general.h"
#include "vireola/app/ui_helper_setting_lyric.h"
#include "vireola/app/ui_helper_setting_update.h"
#include "vireola/update/update_opt.h"

class CDoSetting;

class CSettingWnd : public CBkDialog, public INotify, public sigslot::has_slots<> {
public:
    // The frame's elements.
    enum {
        kClose = 30001,
        kApply = 30002,
        kCancel = 30003,
        kOk = 30004,
        kTabs = 30005,
    };
    // Page numbers, as CDoSetting::Show takes them.
    enum {
        kPageGeneral = 0,
        kPageDesktopLyric = 1,
        kPageWindowLyric = 2,
        kPageDownload = 3,
        kPageUpdate = 4
    };
    enum : UINT_PTR { kTimerChanges = 101, kTimerPreview = 102 };
    static constexpr UINT kChangesPeriod = 500, kPreviewDelay = 200;
    // What the about area shows.
    static constexpr char16_t kProductName[] = u"Vireola";
    static constexpr char16_t kDisplayVersion[] = u"1.5 Beta";
    static constexpr char16_t kCopyright[] = u"Copyright \u00a9 The Vireola developers";
    static constexpr char16_t kHomePage[] = u"https://vireola.example.org/";

    CSettingWnd();
    ~CSettingWnd() override;

    // Whose re-show flag Cancel, Close and OK clear.
    void SetOwner(CDoSetting* owner) { m_owner = owner; }
    // Keeps each controller that is not null, for the lyric pages' helpers made at the next showing.
    void SetLyricControllers(std::shared_ptr<IDoDesktopLyric> desktopLyric,
                             std::shared_ptr<IDoWindowLyric> windowLyric);

    void OnCreated() override;
    void OnShow(BOOL bShow) override;
    BOOL OnNotify(BkNotifyEvent* event) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;

    // Slots of the update client.
    void OnUpdateState(UPDATE_STATE state);
    void OnUpdateAnswer(int answer);

    // ---- The buttons ----
    // Applies the pages in the order general, desktop lyric, window lyric, download, update; tells the
    // listener what could not be kept. TRUE when everything was kept.
    BOOL ApplyAllPages();
    // Applies, then closes when everything was kept.
    void ApplyAndClose();
    // Selects tab 0, stops both timers, clears the owner's re-show flag and hides; applies nothing.
    void CloseDialog();
    // TRUE when a page differs from what its helper holds as stored (general, download, desktop lyric,
    // window lyric, update). A page that cannot be read (a font list left empty) is passed over, and a
    // lyric page without its controller is never applied, so neither counts.
    BOOL IsAnyPageChanged();
    void EnableApply(BOOL enable);
    // The label colours of the tabs, the selected one's marked.
    void OnTabChanged(int index);
    void UpdateTabLabels(int labelId);

    // ---- The pages ----
    void CreatePageHelpers();
    void LoadGeneralPage();
    BOOL ReadGeneralPage(GeneralSettings* values);
    SettingApplyError ApplyGeneralPage();
    void AdaptGeneralPageToOs();
    void LoadDesktopLyricPage();
    BOOL ReadDesktopLyricPage(LyricStyleSettings* values);
    SettingApplyError ApplyDesktopLyricPage();
    void OnDesktopLyricComboChanged();
    void RenderDesktopLyricPreview();
    void LoadWindowLyricPage();
    BOOL ReadWindowLyricPage(LyricStyleSettings* values);
    SettingApplyError ApplyWindowLyricPage();
    void LoadDownloadPage();
    BOOL ReadDownloadPage(DownloadSettings* values);
    SettingApplyError ApplyDownloadPage();
    void OnBrowseFolder();
    void LoadUpdatePage();
    void ShowNoNewVersion();
    BOOL ReadUpdatePage(LONG* value);
    SettingApplyError ApplyUpdatePage();
    void OnCheckNow();
    void FillAboutTexts();

    // ---- The wait cursor and the preview timer ----
    void StartPreviewTimer();
    void SetWaitCursor(BOOL wait);
    BOOL IsWaitCursorSet() const { return m_waitCursorSet; }

    IUiHelperSettingGeneral* GeneralHelper() const { return m_general.get(); }
    IUiHelperSettingDesktopLyric* DesktopLyricHelper() const { return m_desktopLyricHelper.get(); }
    IUiHelperSettingWindowLyric* WindowLyricHelper() const { return m_windowLyricHelper.get(); }
    IUiHelperSettingDownload* DownloadHelper() const { return m_download.get(); }
    IUiHelperSettingUpdate* UpdateHelper() const { return m_update.get(); }

private:
    template <class T>
    T* Element(int id) {
        return dynamic_cast<T*>(FindChildByCmdID(id));
    }
    void BindNotifications();
    void ConnectUpdateSignals();
    void ShowElement(int id, BOOL show);
    void ShowIdleLook();
    void ShowResultLook(const std::u16string& text);
    // Tells the listener what the last apply could not keep.
    void ReportApplyErrors(const std::vector<SettingApplyError>& errors);
    // The selection of a font combo: the row of the stored face, else of the face drawn in its place
    // (row 0 when neither is listed); FALSE when there is no font to list.
    BOOL FillFontCombo(int id, const std::vector<std::u16string>& fonts, const std::u16string& face);

    std::shared_ptr<IUiHelperSettingGeneral> m_general;
    std::shared_ptr<IUiHelperSettingDesktopLyric> m_desktopLyricHelper;
    std::shared_ptr<IUiHelperSettingWindowLyric> m_windowLyricHelper;
    std::shared_ptr<IUiHelperSettingDownload> m_download;
    std::shared_ptr<IUiHelperSettingUpdate> m_update;
    std::shared_ptr<IDoDesktopLyric> m_desktopLyric;
    std::shared_ptr<IDoWindowLyric> m_windowLyric;

    CDoSetting* m_owner = nullptr;
    BOOL m_labelColorsRead = FALSE;
    COLORREF m_selectedLabelColor = 0;
    COLORREF m_normalLabelColor = 0;
    HCURSOR m_waitCursor = nullptr;
    HCURSOR m_cursorBeforeWait = nullptr;
    BOOL m_waitCursorSet = FALSE;
    // While the pages are filled, the desktop lyric combos' notices are not choices of the listener.
    BOOL m_loadingPages = FALSE;
    std::shared_ptr<Gdiplus::Bitmap> m_previewCanvas[2];  // one line, two lines
};

// The settings window while it exists; null otherwise.
extern CSettingWnd* g_pSettingWnd;

// Combo box rows, on the combo's drop-down list: a row whose text and tool tip are the text (its index,
// -1 when it cannot be added), all rows deleted, and the text the combo shows.
int ComboAddText(IBkWnd* combo, const std::u16string& text);
void ComboClear(IBkWnd* combo);
std::u16string ComboGetText(IBkWnd* combo);
