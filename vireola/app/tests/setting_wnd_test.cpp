// The settings window from the program's skin, with the real Settings store and download manager of a
// temporary home, fakes of the two lyric controllers and of the update client, and only two font
// families installed: what each page shows, what Apply, OK and Cancel keep, the desktop lyric's
// choices and preview, the update check's looks, values that cannot be kept, and many showings.
#include "vireola/app/setting_wnd.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "UILibs/ui_base/controls/bk_check_box.h"
#include "UILibs/ui_base/controls/bk_combobox.h"
#include "UILibs/ui_base/controls/bk_edit.h"
#include "UILibs/ui_base/controls/bk_tab_control.h"
#include "UILibs/ui_base/controls/bk_text.h"
#include "platform/base/utf.h"
#include "platform/com/task_text.h"
#include "platform/ui/dialog_hooks.h"
#include "platform/ui/font_families.h"
#include "platform/ui/ui_test.h"
#include "testing/only_fonts.h"
#include "testing/recording_host.h"
#include "testing/temp_folder.h"
#include "vireola/app/do_setting.h"
#include "vireola/downloads/download_mgr.h"
#include "vireola/program_folders.h"

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer malloc is the sanitizer's own, so HeapInUse asks its runtime for the
// figure; this declares the one function needed for that.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;
namespace fs = std::filesystem;
namespace uitest = vireola::ui::test;

class FakeDesktopLyric : public IDoDesktopLyric {
public:
    BOOL GetFont(std::u16string& out) override {
        out = face;
        return !face.empty();
    }
    BOOL SetFont(const std::u16string& value) override {
        calls.push_back("font " + Utf16ToUtf8(value));
        // A refused face is logged but not kept. The other two setters do keep their value when
        // refusing and only report FALSE.
        if (refuse)
            return FALSE;
        face = value;
        return TRUE;
    }
    BOOL GetTwoLines(LONG* out) override {
        *out = twoLines;
        return TRUE;
    }
    BOOL SetTwoLines(LONG value) override {
        calls.push_back("lines " + std::to_string(value));
        twoLines = value;
        return !refuse;
    }
    BOOL GetColorProfile(LONG* out) override {
        *out = profile;
        return TRUE;
    }
    BOOL SetColorProfile(LONG value) override {
        calls.push_back("profile " + std::to_string(value));
        profile = value;
        return !refuse;
    }
    BOOL GetPreviewImage(std::shared_ptr<Gdiplus::Image>& image) override {
        image = preview;
        // Without a picture from the test there is no preview to give, and the answer is FALSE.
        return preview != nullptr;
    }

    std::u16string face = u"DejaVu Sans";
    LONG twoLines = 0;
    LONG profile = 0;
    bool refuse = false;
    std::shared_ptr<Gdiplus::Image> preview;
    std::vector<std::string> calls;
};

// The setters of this fake cannot refuse. Face and size travel in one call, so a change of the
// size alone still logs both, as in "font DejaVu Serif 16".
class FakeWindowLyric : public IDoWindowLyric {
public:
    BOOL GetFont(std::u16string& name, int* size) override {
        name = face;
        *size = fontSize;
        return TRUE;
    }
    BOOL SetFont(const std::u16string& name, int size) override {
        calls.push_back("font " + Utf16ToUtf8(name) + " " + std::to_string(size));
        face = name;
        fontSize = size;
        return TRUE;
    }
    BOOL GetColorScheme(int* index) override {
        *index = scheme;
        return TRUE;
    }
    BOOL SetColorScheme(int index) override {
        calls.push_back("scheme " + std::to_string(index));
        scheme = index;
        return TRUE;
    }

    std::u16string face = u"DejaVu Serif";
    int fontSize = 14;
    int scheme = 3;
    std::vector<std::string> calls;
};

// The window learns about updates in two ways: it asks the flags, and it listens to the signals.
// Here a test sets the former and fires the latter by hand, in whatever order it wants to try.
class FakeUpdateOpt : public IUpdateOpt {
public:
    BOOL IsCheckDone() override { return checkDone; }
    BOOL IsChecking() override { return FALSE; }
    BOOL IsNewVersionFound() override { return newVersion; }
    BOOL IsCheckFailed() override { return checkFailed; }
    BOOL GetNewVersion(CString&) override { return FALSE; }
    // Only counts. No signal follows, so the look of the page right after a click on the check
    // button is the window's own doing.
    BOOL StartCheck() override {
        ++checks;
        return TRUE;
    }
    sigslot::signal1<UPDATE_STATE>& StateSignal() override { return state; }
    sigslot::signal1<int>& ProgressSignal() override { return progress; }
    sigslot::signal1<int>& DownloadAnswerSignal() override { return downloadAnswer; }
    sigslot::signal1<int>& InstallAnswerSignal() override { return installAnswer; }

    BOOL checkDone = FALSE, newVersion = FALSE, checkFailed = FALSE;
    int checks = 0;
    sigslot::signal1<UPDATE_STATE> state;
    sigslot::signal1<int> progress, downloadAnswer, installAnswer;
};

// Gives each test its own home folder, settings store and window, with a clock that moves only
// when told to. A test first fills the store and the fakes, then calls Open, then works the
// controls by id through Click and Choose, and compares what the controls show with what the store
// and the fakes hold.
class SettingWndTest : public ::testing::Test {
protected:
    // Loaded once for the whole suite, because the windows of all these tests are built from the
    // same skin.
    static void SetUpTestSuite() { ASSERT_TRUE(vireola::testing::LoadProgramSkin()) << "no skin.zip"; }

    void SetUp() override {
        // Notes for each variable whether it was set at all, because TearDown must remove one that
        // was not; an empty value would not be the same thing.
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "PATH"})
            if (const char* value = getenv(name))
                saved_[name] = value;
            else
                unset_.push_back(name);
        setenv("HOME", home_.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        // No xdg-mime: a desktop that keeps no default players, unless a test gives one.
        fs::create_directories(home_ / "bin");
        setenv("PATH", (home_ / "bin").c_str(), 1);
        uitest::ResetAll();
        // Time stands still from here on, so the 200 ms and 500 ms steps of the tests are exact
        // and cost no real waiting.
        uitest::UseManualClock();
        CreateAppSettings(&settings_);
        ASSERT_TRUE(settings_);
        ASSERT_EQ(settings_->Init(home_.Wide("store").c_str()), S_OK);
        ASSERT_EQ(settings_->GetOptionSettings(&options_), S_OK);
        // Must come before any creation of the download manager by its class id, such as the one
        // in DownloadManagerFolder. The cookie is kept for taking the registration back.
        ASSERT_EQ(RegisterDownloadMgrClassObject(&downloadCookie_), S_OK);
        // The global points at a member of this fixture, so it has to be cleared before the
        // fixture goes.
        g_pUpdateOpt = &update_;
        // Answers dialogs without showing them. A message box has its text recorded and gets OK; a
        // folder chooser gets chosenFolder_, or no path at all when that is empty, which plays a
        // cancelled chooser. For other kinds the hook returns false.
        vireola::ui::test::SetDialogHook(
            [this](const vireola::ui::DialogRequest& request, vireola::ui::DialogAnswer* answer) {
                if (request.kind == vireola::ui::DialogRequest::Kind::MessageBox) {
                    messages_.push_back(Utf16ToUtf8(request.text));
                    answer->button = IDOK;
                    return true;
                }
                if (request.kind == vireola::ui::DialogRequest::Kind::Folder) {
                    if (!chosenFolder_.empty())
                        answer->paths.push_back(chosenFolder_);
                    return true;
                }
                return false;
            });
    }

    void TearDown() override {
        // The window goes first, while the dialog hook, the update client and the settings it
        // works with are still there.
        owner_.reset();
        vireola::ui::test::SetDialogHook(nullptr);
        g_pUpdateOpt = nullptr;
        CoRevokeClassObject(downloadCookie_);
        // The options came from the settings object, so they are let go before it is shut down.
        options_.Release();
        settings_->Uninit();
        settings_.Release();
        uitest::ResetAll();
        for (const auto& [name, value] : saved_)
            setenv(name.c_str(), value.c_str(), 1);
        // Variables that were not set before the test are removed again instead of being left
        // pointing into the temporary home.
        for (const std::string& name : unset_)
            unsetenv(name.c_str());
    }

    // Makes the owner and its window at the first call only. Later calls show the same window
    // again, so a test can see what it carries over from one showing to the next. On a window
    // already shown this only changes the page.
    void Open(LONG page = CSettingWnd::kPageGeneral) {
        if (!owner_) {
            owner_ = std::make_unique<CDoSetting>();
            ASSERT_TRUE(owner_->Create(desktopLyric_, windowLyric_));
        }
        owner_->Show(TRUE, page);
        Pump();
    }
    // Handles what is in the queue now and returns once it is empty; it does not wait for more.
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // The clock moves first and the queue is emptied after it, so timers that came due in those
    // milliseconds have run when this returns.
    static void Wait(UINT ms) {
        uitest::AdvanceClock(ms);
        Pump();
    }
    // Valid only after Open, or another creation of the owner; before that owner_ is null.
    CSettingWnd& Window() { return *owner_->GetWindow(); }
    IBkWnd* Find(int id) { return Window().FindChildByCmdID(id); }
    template <class T>
    T* As(int id) {
        // Gives null both for an unknown id and for an element of another class, so a test can
        // assert on the pointer.
        return dynamic_cast<T*>(Find(id));
    }
    // A click in the middle of a shown element, as the listener's.
    void Click(int id) {
        IBkWnd* element = Find(id);
        ASSERT_TRUE(element) << id;
        // The element's rectangle is relative to the window, while the mouse works in screen
        // coordinates. An element from 10 to 30 across is hit at 20, moved by the window's place
        // on the screen.
        const RECT* rc = element->GetRectPtr();
        POINT pt{(rc->left + rc->right) / 2, (rc->top + rc->bottom) / 2};
        ClientToScreen(Window().m_hWnd, &pt);
        // Lets a second pass before each click, more than the usual double-click time of 500 ms,
        // so two clicks on the same box count as two single ones.
        uitest::AdvanceClock(1000);
        uitest::MouseMove(pt.x, pt.y);
        uitest::MouseButton(uitest::Button::Left, true);
        uitest::MouseButton(uitest::Button::Left, false);
        Pump();
    }
    // Picks through the combobox's own update method instead of opening its list. Rows count from
    // 0: in the size list, which starts at 12, row 4 is 16.
    void Choose(int comboId, int row) {
        ASSERT_TRUE(As<CBkCombobox>(comboId));
        As<CBkCombobox>(comboId)->UpdateTextFromList(row);
        Pump();
    }
    std::string Shown(int comboId) { return Utf16ToUtf8(ComboGetText(Find(comboId))); }
    // A missing element or a null text gives an empty string, so a wrong id fails a comparison
    // instead of crashing the test.
    std::string Text(int id) {
        IBkWnd* element = Find(id);
        LPCWSTR text = element ? element->GetText() : nullptr;
        return text ? Utf16ToUtf8(text) : "";
    }
    // Also false when there is no such element, so a false answer alone does not prove that the
    // box exists.
    bool Checked(int id) { return Find(id) && Find(id)->IsChecked(); }
    // Joins the recorded messages, one to a line, for the output of a failed check.
    std::string Told() const {
        std::string all;
        for (const std::string& message : messages_)
            all += message + "\n";
        return all;
    }
    // Shown when its page is (its own flag).
    bool Visible(int id) { return Find(id) && Find(id)->IsVisibleEx(FALSE); }
    // The window brings this button up to date at its periodic look at the pages, not at each
    // edit, which is why the tests call Wait(500) before asking.
    bool ApplyEnabled() { return !Find(CSettingWnd::kApply)->IsDisabled(); }
    // The text as the edit shows it. A folder loaded from the store gets a closing slash there,
    // while a text typed in or picked in the chooser stands as it was given.
    std::string Folder() { return Utf16ToUtf8(As<CBkEdit>(33104)->GetEditText()); }
    void SetFolder(const std::string& text) { As<CBkEdit>(33104)->SetText(Utf8ToUtf16(text).c_str()); }
    // Takes the getter as a member pointer, so one helper reads any LONG option. The raw pointer p
    // is used because the smart pointer has no ->* of its own. The starting value of -1 would show
    // up if a getter wrote nothing.
    LONG Option(HRESULT (IOptionSettings::*get)(LONG*)) {
        LONG value = -1;
        EXPECT_EQ((options_.p->*get)(&value), S_OK);
        return value;
    }
    // The folder as the store holds it, without a closing slash: what reads "new/songs" at its end
    // here reads "new/songs/" from the download manager.
    std::string StoredFolder() {
        LPWSTR text = nullptr;
        EXPECT_EQ(options_->get_DownloadFolder(&text), S_OK);
        return Utf16ToUtf8(vireola::TakeTaskText(text));
    }
    // Asks the download manager itself which folder it would use, because a new choice has to
    // reach it as well as the store.
    std::string DownloadManagerFolder() {
        CComPtr<IDownloadMgr> manager;
        EXPECT_EQ(manager.CoCreateInstance(CLSID_DownloadMgr, nullptr, CLSCTX_INPROC_SERVER), S_OK);
        LPWSTR text = nullptr;
        EXPECT_EQ(manager->get_DefaultDownloadFolder(&text), S_OK);
        return Utf16ToUtf8(vireola::TakeTaskText(text));
    }

    // Declared before the other members and therefore destroyed after them, so the folder outlives
    // the objects that keep files in it.
    vireola::testing::TempFolder home_;
    // With only two families installed, the font lists have known rows: DejaVu Sans is row 0 and
    // DejaVu Serif row 1, whatever fonts the machine has.
    vireola::testing::OnlyTheseFonts fonts_{{vireola::testing::SystemFontFile("DejaVu Sans", "Book"),
                                             vireola::testing::SystemFontFile("DejaVu Serif", "Book")}};
    std::map<std::string, std::string> saved_;
    std::vector<std::string> unset_;
    CComPtr<IAppSettings> settings_;
    CComPtr<IOptionSettings> options_;
    DWORD downloadCookie_ = 0;
    FakeUpdateOpt update_;
    // Shared with the window, so a test can set the fakes up before a showing and read their logs
    // after it.
    std::shared_ptr<FakeDesktopLyric> desktopLyric_ = std::make_shared<FakeDesktopLyric>();
    std::shared_ptr<FakeWindowLyric> windowLyric_ = std::make_shared<FakeWindowLyric>();
    std::unique_ptr<CDoSetting> owner_;
    std::vector<std::string> messages_;
    // Empty plays a cancelled folder chooser.
    std::u16string chosenFolder_;
};

// Uses an owner of its own instead of Open, to see the states before a window exists. Create with
// one controller missing fails and makes no window, and a later call with both still succeeds.
TEST_F(SettingWndTest, TheOwnerMakesOneHiddenWindowOnlyWithBothControllers) {
    CDoSetting owner;
    EXPECT_FALSE(owner.Create(nullptr, windowLyric_));
    EXPECT_FALSE(owner.Create(desktopLyric_, nullptr));
    EXPECT_FALSE(owner.GetWindow()->m_hWnd);
    EXPECT_TRUE(owner.Show(TRUE, 0));  // nothing to show yet
    EXPECT_FALSE(owner.IsVisible());
    ASSERT_TRUE(owner.Create(desktopLyric_, windowLyric_));
    const HWND made = owner.GetWindow()->m_hWnd;
    // With the window already made, the arguments no longer matter: null controllers are accepted
    // and the same window handle stays.
    EXPECT_TRUE(owner.Create(nullptr, nullptr));
    EXPECT_EQ(owner.GetWindow()->m_hWnd, made);
    EXPECT_FALSE(owner.IsVisible());
    EXPECT_EQ(g_pSettingWnd, owner.GetWindow());
}

// Follows edits through their whole way: stored values are shown, each page gets one change, OK
// keeps them, and the next showing reads them back. The options are put before Open because the
// controls are filled when the window is shown.
TEST_F(SettingWndTest, EveryPageShowsItsStoreAndOkKeepsOneChangeOfEachPage) {
    options_->put_CloseToTray(0);
    options_->put_MaxDownloadingTaskCount(3);
    options_->put_AutoDownloadLyric(1);
    options_->put_DownloadNameRule(SONG_NAME_TITLE_ARTIST);
    const fs::path oldFolder = home_ / "old";
    fs::create_directories(oldFolder);
    options_->put_DownloadFolder(Utf8ToUtf16(oldFolder.string()).c_str());
    options_->put_AutoCheckUpdate(1);
    Open();

    // General: close quits (31105); the default-player box is locked where the desktop has none.
    EXPECT_TRUE(owner_->IsVisible());
    // 31104 and 31105 are the two answers to one question, so exactly one is checked; a stored
    // CloseToTray of 0 checks 31105.
    EXPECT_FALSE(Checked(31104));
    EXPECT_TRUE(Checked(31105));
    EXPECT_TRUE(Find(31201)->IsDisabled());
    EXPECT_TRUE(Visible(31202));
    // PATH holds only an empty folder in this test, so the tool is not found, and the text beside
    // the locked box has to name what is missing.
    EXPECT_NE(Text(31202).find("xdg-mime"), std::string::npos);
    EXPECT_FALSE(Visible(31203));
    // Desktop lyric: the stored face, one line, the first colours. Window lyric: face, size and the
    // fourth scheme.
    EXPECT_EQ(Shown(32101), "DejaVu Sans");
    EXPECT_EQ(Shown(32201), "One line");
    EXPECT_EQ(Shown(32301), "Grey and Blue");
    EXPECT_EQ(Shown(36101), "DejaVu Serif");
    EXPECT_EQ(Shown(36201), "14");
    EXPECT_EQ(Shown(36301), "Purple and Pink");
    // Download: three tasks, lyrics, title and artist, the folder.
    EXPECT_EQ(Shown(33101), "3");
    EXPECT_TRUE(Checked(33102));
    EXPECT_TRUE(Checked(33311));
    // The three name rules exclude each other, so the stored one must be the only one checked.
    EXPECT_FALSE(Checked(33310) || Checked(33312));
    EXPECT_EQ(Folder(), oldFolder.string() + "/");
    // Update and about.
    EXPECT_TRUE(Checked(34101));
    EXPECT_EQ(Text(34103), "Vireola 1.5 Beta   (1.0.6.40)");
    EXPECT_EQ(Text(34109), "https://vireola.example.org/");
    EXPECT_FALSE(Text(34108).empty());
    // Nothing differs: Apply stays disabled, and showing wrote nothing to the lyrics.
    Wait(500);
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_TRUE(desktopLyric_->calls.empty());
    EXPECT_TRUE(windowLyric_->calls.empty());

    // One change on every page.
    Click(31104);
    EXPECT_TRUE(Checked(31104));
    EXPECT_FALSE(Checked(31105));
    Wait(500);
    EXPECT_TRUE(ApplyEnabled());
    owner_->Show(TRUE, CSettingWnd::kPageDesktopLyric);
    Choose(32301, 2);  // applied at once
    EXPECT_EQ(desktopLyric_->calls, (std::vector<std::string>{"profile 2"}));
    owner_->Show(TRUE, CSettingWnd::kPageWindowLyric);
    Choose(36201, 4);  // 16, applied with OK
    // Window lyric edits wait for Apply or OK, unlike those of the desktop lyric page.
    EXPECT_TRUE(windowLyric_->calls.empty());
    owner_->Show(TRUE, CSettingWnd::kPageDownload);
    // The list of task counts starts at 1, so row 4 is the 5 read back from the store below.
    Choose(33101, 4);
    // Neither this folder nor its parent exists yet, so OK has to make both levels.
    const fs::path newFolder = home_ / "new" / "songs";
    SetFolder(newFolder.string());
    owner_->Show(TRUE, CSettingWnd::kPageUpdate);
    Click(34101);
    EXPECT_FALSE(Checked(34101));
    Click(CSettingWnd::kOk);

    EXPECT_FALSE(owner_->IsVisible());
    EXPECT_TRUE(messages_.empty()) << Told();
    EXPECT_EQ(Option(&IOptionSettings::get_CloseToTray), 1);
    // Only the size was edited, but the call carries the face with it. No "scheme" entry appears,
    // because the scheme was left alone.
    EXPECT_EQ(windowLyric_->calls, (std::vector<std::string>{"font DejaVu Serif 16"}));
    // Still the one entry from the moment of the choice: OK does not send again what was applied
    // at once.
    EXPECT_EQ(desktopLyric_->calls, (std::vector<std::string>{"profile 2"}));
    EXPECT_EQ(Option(&IOptionSettings::get_MaxDownloadingTaskCount), 5);
    EXPECT_EQ(StoredFolder(), newFolder.string());
    EXPECT_TRUE(fs::is_directory(newFolder));  // made for the next download
    EXPECT_EQ(DownloadManagerFolder(), newFolder.string() + "/");
    EXPECT_EQ(Option(&IOptionSettings::get_AutoCheckUpdate), 0);
    // Untouched options stay as they were.
    EXPECT_EQ(Option(&IOptionSettings::get_AutoDownloadLyric), 1);
    EXPECT_EQ(Option(&IOptionSettings::get_DownloadNameRule), SONG_NAME_TITLE_ARTIST);

    // The next showing starts on tab 0 with the stored values, Apply disabled.
    Open();
    EXPECT_EQ(As<CBkTabControl>(CSettingWnd::kTabs)->GetCurSel(), 0);
    EXPECT_TRUE(Checked(31104));
    EXPECT_EQ(Shown(32301), "Green and Orange");
    EXPECT_EQ(Shown(36201), "16");
    EXPECT_EQ(Shown(33101), "5");
    EXPECT_FALSE(Checked(34101));
    Wait(500);
    EXPECT_FALSE(ApplyEnabled());
    // OK without a change writes nothing.
    desktopLyric_->calls.clear();
    // Both logs are emptied, so any entry after the next OK would be a write that no edit asked
    // for.
    windowLyric_->calls.clear();
    Click(CSettingWnd::kOk);
    EXPECT_TRUE(desktopLyric_->calls.empty());
    EXPECT_TRUE(windowLyric_->calls.empty());
}

// Edits three pages and leaves by each of the two buttons in turn. As nothing is kept, the second
// round starts from the same store as the first.
TEST_F(SettingWndTest, CancelAndCloseDiscardEditsAndClearTheReshowFlag) {
    const fs::path folder = home_ / "kept";
    fs::create_directories(folder);
    options_->put_DownloadFolder(Utf8ToUtf16(folder.string()).c_str());
    for (int button : {CSettingWnd::kCancel, CSettingWnd::kClose}) {
        Open(CSettingWnd::kPageDownload);
        // Set in each round, so the 0 read after the button can only come from the closing.
        owner_->SetReshowFlag(1);
        Click(33102);
        SetFolder((home_ / "elsewhere").string());
        owner_->Show(TRUE, CSettingWnd::kPageGeneral);
        Click(31104);
        owner_->Show(TRUE, CSettingWnd::kPageWindowLyric);
        Choose(36301, 0);
        Wait(500);
        EXPECT_TRUE(ApplyEnabled());
        Click(button);
        EXPECT_FALSE(owner_->IsVisible());
        EXPECT_EQ(owner_->GetReshowFlag(), 0);
        // The window lyric page was open last, so hiding has put the tabs back to the first page.
        EXPECT_EQ(As<CBkTabControl>(CSettingWnd::kTabs)->GetCurSel(), 0);
        // This test never puts these two options; 0 and 1 are what the fresh store gives, and the
        // edits on the pages would have turned them round.
        EXPECT_EQ(Option(&IOptionSettings::get_CloseToTray), 0);
        EXPECT_EQ(Option(&IOptionSettings::get_AutoDownloadLyric), 1);
        EXPECT_EQ(StoredFolder(), folder.string());
        // A discarded folder must not be made on the disk either.
        EXPECT_FALSE(fs::exists(home_ / "elsewhere"));
        EXPECT_TRUE(windowLyric_->calls.empty());
        Open();
        EXPECT_FALSE(Checked(31104));
        EXPECT_EQ(Folder(), folder.string() + "/");
        EXPECT_EQ(Shown(36301), "Purple and Pink");
        // Hides the window again, because the next round's Open loads the stored values only into
        // a window that was hidden.
        Click(CSettingWnd::kCancel);
    }
}

TEST_F(SettingWndTest, ApplyWritesOnlyWhatChangedAndUndoingAChangeDisablesIt) {
    options_->put_AutoPlayOnStart(1);
    Open();
    Wait(500);
    EXPECT_FALSE(ApplyEnabled());
    // The first click makes the box differ from the stored value and the second brings it back.
    // Apply compares values and does not remember that something was touched, so it goes off
    // again.
    Click(31102);
    Wait(500);
    EXPECT_TRUE(ApplyEnabled());
    Click(31102);
    Wait(500);
    EXPECT_FALSE(ApplyEnabled());

    // Behind the window's back the store changes; Apply writes only the one option the page changed.
    options_->put_AutoPlayOnStart(0);
    Click(31104);
    Click(CSettingWnd::kApply);
    EXPECT_TRUE(owner_->IsVisible());
    EXPECT_EQ(Option(&IOptionSettings::get_CloseToTray), 1);
    // The window was opened with 1 here. Had Apply written every control as it stood, that old 1
    // would have replaced the newer 0.
    EXPECT_EQ(Option(&IOptionSettings::get_AutoPlayOnStart), 0);
    Wait(500);
    EXPECT_FALSE(ApplyEnabled());
    // Showing a shown window only changes its page: the edit stays.
    Click(31102);
    owner_->Show(TRUE, CSettingWnd::kPageUpdate);
    EXPECT_TRUE(Checked(31102));
    EXPECT_EQ(As<CBkTabControl>(CSettingWnd::kTabs)->GetCurSel(), CSettingWnd::kPageUpdate);
    // A timer of another id does nothing.
    SendMessageW(Window().m_hWnd, WM_TIMER, 7, 0);
    EXPECT_TRUE(owner_->IsVisible());
}

TEST_F(SettingWndTest, AStoreThatCannotBeWrittenIsToldAndTheValuesStayShown) {
    Open();
    // The store becomes unwritable: a file where its folder should be.
    vireola::testing::WriteBytes(home_ / "blocker", "file");
    // S_FALSE counts as success for SUCCEEDED, so the exact code is compared. It tells that the
    // store runs but its folder could not be made, and the writes below then fail.
    ASSERT_EQ(settings_->Init(home_.Wide("blocker/store").c_str()), S_FALSE);
    Click(31104);
    owner_->Show(TRUE, CSettingWnd::kPageUpdate);
    Click(34101);
    Click(CSettingWnd::kOk);
    // Two options on different pages failed to be written, yet the user gets a single message.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("could not be saved"), std::string::npos) << messages_[0];
    EXPECT_TRUE(owner_->IsVisible());
    // The edits stay in the controls and still count as unsaved, so another Apply can write them
    // without any retyping.
    EXPECT_FALSE(Checked(34101));
    owner_->Show(TRUE, CSettingWnd::kPageGeneral);
    EXPECT_TRUE(Checked(31104));
    Wait(500);
    EXPECT_TRUE(ApplyEnabled());

    // Writable again: Apply keeps them, and says nothing.
    ASSERT_EQ(settings_->Init(home_.Wide("store").c_str()), S_OK);
    Click(CSettingWnd::kApply);
    // The one message is still that of the failed OK.
    EXPECT_EQ(messages_.size(), 1u);
    EXPECT_EQ(Option(&IOptionSettings::get_CloseToTray), 1);
    EXPECT_EQ(Option(&IOptionSettings::get_AutoCheckUpdate), 0);
    Wait(500);
    EXPECT_FALSE(ApplyEnabled());
}

// A folder is checked before anything is stored: a refusal leaves the store and the download
// manager at the old folder and the window open.
TEST_F(SettingWndTest, ADownloadFolderThatCannotBeUsedIsRefusedAndTold) {
    const fs::path good = home_ / "good";
    fs::create_directories(good);
    options_->put_DownloadFolder(Utf8ToUtf16(good.string()).c_str());
    vireola::testing::WriteBytes(home_ / "a file", "x");
    vireola::testing::WriteBytes(home_ / "blocked", "x");
    // Each case fails for its own reason: a relative path, a path taken by a file, and a folder
    // below a file. The second field is a piece of the message that must name that reason.
    struct Case {
        std::string folder;
        const char* told;
    } cases[] = {
        {"songs/here", "full path"},
        {(home_ / "a file").string(), "a file has that name"},
        {(home_ / "blocked" / "under").string(), "cannot be made"},
    };
    Open(CSettingWnd::kPageDownload);
    for (const Case& c : cases) {
        // Emptied for each case, so the single message counted below belongs to this folder.
        messages_.clear();
        SetFolder(c.folder);
        Click(CSettingWnd::kOk);
        ASSERT_EQ(messages_.size(), 1u) << c.folder;
        EXPECT_NE(messages_[0].find(c.told), std::string::npos) << messages_[0];
        EXPECT_TRUE(owner_->IsVisible());
        // The refused text stays as typed, so it can be corrected. The window also stays open,
        // which lets the next case go on without a new Open.
        EXPECT_EQ(Folder(), c.folder);
        EXPECT_EQ(StoredFolder(), good.string());
        EXPECT_EQ(DownloadManagerFolder(), good.string() + "/");
    }
    // The chooser's folder goes into the edit and is kept with OK.
    messages_.clear();
    chosenFolder_ = Utf8ToUtf16((home_ / "chosen").string());
    fs::create_directories(home_ / "chosen");
    Click(33105);
    // The edit takes the path as the chooser gave it. The closing slash appears only when the
    // stored folder is loaded again, as at the end of this test.
    EXPECT_EQ(Folder(), (home_ / "chosen").string());
    Wait(500);
    EXPECT_TRUE(ApplyEnabled());
    Click(CSettingWnd::kOk);
    EXPECT_TRUE(messages_.empty()) << Told();
    EXPECT_EQ(StoredFolder(), (home_ / "chosen").string());
    // Cancelled, the chooser leaves the edit alone.
    Open(CSettingWnd::kPageDownload);
    // From here on the hook returns no path, as a cancelled chooser does.
    chosenFolder_.clear();
    Click(33105);
    EXPECT_EQ(Folder(), (home_ / "chosen").string() + "/");
}

TEST_F(SettingWndTest, ADesktopLyricChoiceAppliesAtOnceAndRedrawsThePreviewLater) {
    // The picture is 100 by 20, unlike the canvas measured below, so the two sizes cannot be
    // mistaken for each other.
    auto picture = std::make_shared<Gdiplus::Bitmap>(100, 20);
    desktopLyric_->preview = picture;
    Open(CSettingWnd::kPageDesktopLyric);
    auto* preview = As<CBkImageBtnWnd>(32401);
    ASSERT_TRUE(preview);
    // Shown, the window draws the preview 200 ms later, under the wait cursor meanwhile.
    EXPECT_TRUE(Window().IsWaitCursorSet());
    EXPECT_FALSE(preview->m_dyncImage.GetImage());
    // Stops one millisecond short of the 200, so the next step of 1 shows that the drawing comes
    // exactly then and not earlier.
    Wait(199);
    EXPECT_FALSE(preview->m_dyncImage.GetImage());
    Wait(1);
    Gdiplus::Image* oneLine = preview->m_dyncImage.GetImage();
    ASSERT_TRUE(oneLine);
    // The picture is drawn into a canvas of fixed size instead of being shown at its own 100 by
    // 20.
    EXPECT_EQ(oneLine->GetWidth(), 472u);
    EXPECT_EQ(oneLine->GetHeight(), 84u);
    EXPECT_FALSE(Window().IsWaitCursorSet());

    Choose(32201, 1);
    EXPECT_EQ(desktopLyric_->calls, (std::vector<std::string>{"lines 1"}));
    EXPECT_TRUE(Window().IsWaitCursorSet());
    // The first choice would be drawn after 200 ms. A second one at 100 starts the count anew:
    // after 199 more, 299 have passed since the first choice and the old image is still there.
    Wait(100);
    Choose(32101, 1);  // a second choice within 200 ms puts the drawing off
    Wait(199);
    EXPECT_EQ(preview->m_dyncImage.GetImage(), oneLine);
    Wait(1);
    EXPECT_NE(preview->m_dyncImage.GetImage(), oneLine);  // the two-line canvas
    EXPECT_EQ(desktopLyric_->calls, (std::vector<std::string>{"lines 1", "font DejaVu Serif"}));

    // Cancel undoes nothing; a refused choice is told.
    Click(CSettingWnd::kCancel);
    // This choice was written when it was made, so Cancel, which drops only edits still waiting,
    // has nothing to take back.
    EXPECT_EQ(desktopLyric_->face, u"DejaVu Serif");
    Open(CSettingWnd::kPageDesktopLyric);
    EXPECT_EQ(Shown(32101), "DejaVu Serif");
    EXPECT_EQ(Shown(32201), "Two lines");
    // From now on the fake's setters answer FALSE, which the window must turn into a message.
    desktopLyric_->refuse = true;
    Choose(32301, 3);
    EXPECT_EQ(messages_.size(), 1u);
}

TEST_F(SettingWndTest, AStoredFaceThatIsNotInstalledShowsTheFaceDrawnAndChangesNothing) {
    // One name no installed font has, and one of 1000 letters, far beyond the 31 that a Windows
    // LOGFONT holds.
    for (const std::u16string& face : {std::u16string(u"Missing Face"), std::u16string(1000, u'W')}) {
        desktopLyric_->face = face;
        windowLyric_->face = face;
        windowLyric_->fontSize = 20;  // not one of 12 to 18: shown as it is
        desktopLyric_->calls.clear();
        windowLyric_->calls.clear();
        Open(CSettingWnd::kPageDesktopLyric);
        // Asks the same matching function for the name to expect, because which installed family
        // stands in for a missing one is not for this test to fix.
        const std::string drawn = Utf16ToUtf8(vireola::ui::MatchFontFamily(face));
        EXPECT_EQ(Shown(32101), drawn);
        EXPECT_EQ(Shown(36101), drawn);
        EXPECT_EQ(Shown(36201), "20");
        Wait(500);
        EXPECT_FALSE(ApplyEnabled());
        Click(CSettingWnd::kOk);
        EXPECT_TRUE(desktopLyric_->calls.empty());
        EXPECT_TRUE(windowLyric_->calls.empty());
        EXPECT_EQ(desktopLyric_->face, face);
    }
}

// Scheme and font have separate setters, and each is called only when its own value was edited.
TEST_F(SettingWndTest, TheWindowLyricSendsOnlyWhatChanged) {
    Open(CSettingWnd::kPageWindowLyric);
    Choose(36301, 1);
    Wait(500);  // Apply is enabled by the next look at the pages
    Click(CSettingWnd::kApply);
    EXPECT_EQ(windowLyric_->calls, (std::vector<std::string>{"scheme 1"}));
    Choose(36201, 0);
    Wait(500);
    Click(CSettingWnd::kApply);
    // The second Apply adds only the font entry. The scheme applied before is the new state to
    // compare with and is not sent again.
    EXPECT_EQ(windowLyric_->calls, (std::vector<std::string>{"scheme 1", "font DejaVu Serif 12"}));
}

// The page has three looks: the check button 34102, the running check with 34104 and 34105, and
// the result with 34106 and 34107. The signals move it from one to the next, and the client's
// flags choose the look when it is shown.
TEST_F(SettingWndTest, TheUpdatePageFollowsTheChecksAlsoWhileHidden) {
    Open(CSettingWnd::kPageUpdate);
    EXPECT_TRUE(Visible(34102));
    EXPECT_FALSE(Visible(34104) || Visible(34105) || Visible(34106));
    Click(34102);
    EXPECT_EQ(update_.checks, 1);
    EXPECT_FALSE(Visible(34102));
    EXPECT_TRUE(Visible(34104) && Visible(34105));
    EXPECT_EQ(Text(34104), "Checking for updates...");
    // Firing the signal calls the window's handler directly, so the new text can be read without
    // emptying the queue.
    update_.state(UPDATE_STATE_NO_NEW_VERSION);
    EXPECT_EQ(Text(34107), "You have the latest version.");
    EXPECT_TRUE(Visible(34106) && Visible(34107));
    EXPECT_FALSE(Visible(34102) || Visible(34104) || Visible(34105));
    // A download that starts does not take the result away.
    update_.state(UPDATE_STATE_DOWNLOADING);
    EXPECT_TRUE(Visible(34106));

    Click(CSettingWnd::kClose);
    // The window is hidden now but still follows the signals, so it is up to date when it is next
    // shown.
    update_.state(UPDATE_STATE_NEW_VERSION);
    EXPECT_EQ(Text(34107), "A new version is available.");
    // The answer 0 to the download question brings the page back to its check button.
    update_.downloadAnswer(0);
    EXPECT_TRUE(Visible(34102));
    EXPECT_FALSE(Visible(34106));
    // An automatic check that found nothing new: the page opens in its result look.
    update_.checkDone = TRUE;
    Open(CSettingWnd::kPageUpdate);
    EXPECT_TRUE(Visible(34106));
    EXPECT_EQ(Text(34107), "You have the latest version.");

    // A check that could not be made is no news of the latest version, as it comes and when shown.
    const std::string failed = "Vireola could not check for updates. Please try again later.";
    // The same state signal follows for a check that failed as for one that found nothing. Only
    // this flag tells them apart, so it is set before the signal is fired.
    update_.checkFailed = TRUE;
    update_.state(UPDATE_STATE_NO_NEW_VERSION);
    EXPECT_EQ(Text(34107), failed);
    // No mark of success beside it, and the button to try again.
    EXPECT_FALSE(Visible(34106));
    EXPECT_TRUE(Visible(34102));
    Click(CSettingWnd::kClose);
    Open(CSettingWnd::kPageUpdate);
    EXPECT_EQ(Text(34107), failed);
    EXPECT_TRUE(Visible(34107));
    EXPECT_FALSE(Visible(34106));
    EXPECT_TRUE(Visible(34102));
}

TEST_F(SettingWndTest, TheSelectedTabsLabelIsMarked) {
    Open();
    // In the order of the pages, which is not that of the ids: 35106 stands third.
    const int labels[] = {35101, 35102, 35106, 35103, 35104};
    // Both colours are read from the skin's own styles, so a new skin needs no change here. They
    // must differ, or the comparisons below would prove nothing.
    const COLORREF selected = As<CBkText>(35101)->GetStyle().m_crPushText;
    const COLORREF normal = As<CBkText>(35102)->GetStyle().m_crText;
    ASSERT_NE(selected, normal);
    // Goes from the last page down to the first, so the label of page 0, marked at the opening, is
    // seen to lose its mark and to get it back.
    for (int page = 4; page >= 0; --page) {
        owner_->Show(TRUE, page);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(As<CBkText>(labels[i])->StateColor(), i == page ? selected : normal)
                << page << " " << i;
    }
}

// Works with the real xdg-mime on files in the temporary home: checking the box writes the
// player's desktop entry and the defaults, and unchecking has to undo both.
TEST_F(SettingWndTest, TheDefaultPlayerBoxMakesThePlayerTheDesktopsDefaultAndGivesTheOldOneBack) {
    if (access("/usr/bin/xdg-mime", X_OK) != 0)
        GTEST_SKIP() << "xdg-mime is not installed";
    // Has to be set before Open, because the page looks for the tool when it is shown and locks
    // the box without it.
    setenv("PATH", "/usr/bin:/bin", 1);
    // Another player is installed and is the MP3 default.
    setenv("XDG_DATA_DIRS", ((home_ / "system").string() + ":/usr/local/share:/usr/share").c_str(), 1);
    fs::create_directories(home_ / "system/applications");
    vireola::testing::WriteBytes(home_ / "system/applications/other.desktop",
                                 "[Desktop Entry]\nExec=other\n");
    fs::create_directories(home_ / "config");
    vireola::testing::WriteBytes(home_ / "config/mimeapps.list",
                                 "[Default Applications]\naudio/mpeg=other.desktop\n");
    // The player's own desktop entry, below the XDG_DATA_HOME set for the test; it exists only
    // while the box is in force.
    const fs::path entry = home_ / "data/applications/vireola.desktop";

    Open();
    EXPECT_FALSE(Find(31201)->IsDisabled());
    EXPECT_FALSE(Visible(31202) || Visible(31203));
    EXPECT_FALSE(Checked(31201));
    Click(31201);
    Wait(500);
    Click(CSettingWnd::kOk);
    EXPECT_TRUE(messages_.empty()) << Told();
    EXPECT_TRUE(fs::exists(entry));
    // Only audio/mpeg had a default before, but all four types must name the player now.
    const std::string list = vireola::testing::ReadBytes(home_ / "config/mimeapps.list");
    for (const char* type : {"audio/mpeg", "audio/mp2", "audio/x-wav", "audio/wav"})
        EXPECT_NE(list.find(std::string(type) + "=vireola.desktop"), std::string::npos) << list;
    Open();
    EXPECT_TRUE(Checked(31201));

    Click(31201);
    Wait(500);
    Click(CSettingWnd::kOk);
    EXPECT_TRUE(messages_.empty()) << Told();
    EXPECT_FALSE(fs::exists(entry));
    // The file must be the same byte for byte: audio/mpeg goes back to the other player, and the
    // lines of the three types that had no default are gone.
    EXPECT_EQ(vireola::testing::ReadBytes(home_ / "config/mimeapps.list"),
              "[Default Applications]\naudio/mpeg=other.desktop\n");
    Open();
    EXPECT_FALSE(Checked(31201));
}

// The bytes allocated at this moment, from whichever allocator the build uses. Two readings are
// compared, so only the growth between them matters.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // The fields of mallinfo2 are size_t; those of the older mallinfo are int and wrap on a large
    // heap.
    return mallinfo2().uordblks;
#endif
}

size_t WindowCount() {
    size_t count = 0;
    // The counter travels through the LPARAM because a lambda used as a plain callback cannot
    // capture. The comma counts first and then returns TRUE, which keeps the enumeration going.
    EnumWindows([](HWND, LPARAM counter) { return ++*reinterpret_cast<size_t*>(counter), TRUE; },
                reinterpret_cast<LPARAM>(&count));
    return count;
}

// Shows and cancels the same window over and over, and compares the number of windows and the heap
// before and after.
TEST_F(SettingWndTest, AThousandShowingsLeaveNoWindowAndNoMemoryBehind) {
    auto cycle = [&] {
        Open(CSettingWnd::kPageDesktopLyric);
        Click(CSettingWnd::kCancel);
    };
    // Twenty rounds first, so that memory taken once at early showings and then kept is already in
    // the starting figure.
    for (int i = 0; i < 20; ++i)
        cycle();
    const size_t windows = WindowCount();
    // The check below adds its allowance of 100000 bytes to this figure instead of subtracting,
    // because sizes are unsigned and a heap that shrank would wrap round to a huge growth.
    const size_t heap = HeapInUse();
    for (int i = 0; i < 1000; ++i)
        cycle();
    EXPECT_EQ(WindowCount(), windows);
    // A hundred bytes left behind by every showing would break this bound.
    EXPECT_LT(HeapInUse(), heap + 100 * 1000) << "grew by " << HeapInUse() - heap;
}

}  // namespace
