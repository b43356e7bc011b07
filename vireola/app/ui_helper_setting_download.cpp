/*
 * Keeps a copy of the download manager's options for a settings page and writes back those the
 * page has changed. The constructor fills m_stored through Load, and Apply compares the page's
 * values with it field by field. A differing value goes to the download manager first and, once
 * taken there, into m_stored and the option settings. Failures don't stop the run: the first one
 * stays in m_error, and options already taken are not rolled back.
 */
#include "vireola/app/ui_helper_setting_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/base/utf.h"
#include "platform/com/task_text.h"
#include "vireola/program_folders.h"

CUiHelperSettingDownload::CUiHelperSettingDownload() {
    if (FAILED(m_downloadMgr.CoCreateInstance(CLSID_DownloadMgr, nullptr, CLSCTX_INPROC_SERVER)))
        m_downloadMgr.Release();
    QueryOptionSettings(&m_options);
    if (m_downloadMgr && m_options)
        Load();
}

void CUiHelperSettingDownload::Load() {
    ULONG count = 0;
    // Clamped while still unsigned, so a huge count such as 0xFFFFFFFF becomes 5 instead of
    // turning negative in the cast; 0 becomes 1.
    if (SUCCEEDED(m_downloadMgr->get_MaxDownloadingTaskCount(&count)))
        m_stored.MaxDownloadingTaskCount = static_cast<LONG>(std::clamp<ULONG>(count, 1, 5));
    LONG lyric = 0;
    if (SUCCEEDED(m_downloadMgr->get_AutoDownloadLyric(&lyric)))
        m_stored.AutoDownloadLyric = lyric != 0;
    DownloadSongNameRuleEnum rule = SONG_NAME_TITLE_ARTIST;
    if (SUCCEEDED(m_downloadMgr->get_NameRule(&rule)))
        m_stored.NameRule =
            rule >= SONG_NAME_ONLY_TITLE && rule <= SONG_NAME_TITLE_ARTIST ? rule : SONG_NAME_TITLE_ARTIST;
    LPWSTR folder = nullptr;
    if (SUCCEEDED(m_downloadMgr->get_DefaultDownloadFolder(&folder)))
        m_stored.Folder = vireola::TakeTaskText(folder);
    else
        CoTaskMemFree(folder);
}

BOOL CUiHelperSettingDownload::GetValues(DownloadSettings* values) {
    if (values)
        *values = m_stored;
    return TRUE;
}

SettingApplyError CUiHelperSettingDownload::CheckFolder(const std::u16string& folder) {
    if (folder.empty() || folder[0] != u'/')
        return SettingApplyError::FolderRelative;
    const std::string path = vireola::Utf16ToUtf8(folder);
    struct stat st;
    // Any stat failure passes here, not just a missing folder, so the download manager's own
    // answer in Apply decides.
    if (stat(path.c_str(), &st) != 0)
        return SettingApplyError::None;  // made by the download manager, or refused by it
    if (!S_ISDIR(st.st_mode))
        return SettingApplyError::FolderIsFile;
    // Creating files in a directory takes both write and search permission, hence the two flags.
    return access(path.c_str(), W_OK | X_OK) == 0 ? SettingApplyError::None
                                                  : SettingApplyError::FolderNotWritable;
}

// The options are stored at once: a download manager keeps them only until the program ends.
void CUiHelperSettingDownload::Keep(HRESULT stored) {
    // The first error wins: a later failure doesn't replace a folder or store error already noted.
    if (FAILED(stored) && m_error == SettingApplyError::None)
        m_error = SettingApplyError::Store;
}

BOOL CUiHelperSettingDownload::Apply(const DownloadSettings& values) {
    m_error = SettingApplyError::None;
    // FALSE here leaves the error at None, which tells "nothing to do" from a failed apply.
    if (values == m_stored || !m_downloadMgr)
        return FALSE;
    const bool store = m_options != nullptr;
    if (values.MaxDownloadingTaskCount != m_stored.MaxDownloadingTaskCount) {
        // 0 would never start a download again.
        const LONG count = std::clamp<LONG>(values.MaxDownloadingTaskCount, 1, 5);
        if (SUCCEEDED(m_downloadMgr->put_MaxDownloadingTaskCount(static_cast<ULONG>(count)))) {
            // Holds the value as asked, not the clamped one: for 9 the manager gets 5 and m_stored
            // 9, so IsChanged is false for the same page values.
            m_stored.MaxDownloadingTaskCount = values.MaxDownloadingTaskCount;
            if (store)
                Keep(m_options->put_MaxDownloadingTaskCount(count));
        } else {
            Keep(E_FAIL);
        }
    }
    if (values.AutoDownloadLyric != m_stored.AutoDownloadLyric) {
        if (SUCCEEDED(m_downloadMgr->put_AutoDownloadLyric(values.AutoDownloadLyric))) {
            m_stored.AutoDownloadLyric = values.AutoDownloadLyric;
            if (store)
                Keep(m_options->put_AutoDownloadLyric(values.AutoDownloadLyric != 0));
        } else {
            Keep(E_FAIL);
        }
    }
    if (values.NameRule != m_stored.NameRule) {
        // An unknown rule falls back to title and artist rather than to the nearest rule, so both
        // -1 and 7 give 2.
        const LONG rule = values.NameRule >= SONG_NAME_ONLY_TITLE && values.NameRule <= SONG_NAME_TITLE_ARTIST
                              ? values.NameRule
                              : SONG_NAME_TITLE_ARTIST;
        if (SUCCEEDED(m_downloadMgr->put_NameRule(static_cast<DownloadSongNameRuleEnum>(rule)))) {
            m_stored.NameRule = values.NameRule;
            if (store)
                Keep(m_options->put_DownloadNameRule(rule));
        } else {
            Keep(E_FAIL);
        }
    }
    if (values.Folder != m_stored.Folder) {
        SettingApplyError refused = CheckFolder(values.Folder);
        // The setter is given a writable buffer, which the const values can't provide, so it works
        // on a copy.
        std::u16string folder = values.Folder;
        if (refused == SettingApplyError::None &&
            FAILED(m_downloadMgr->put_DefaultDownloadFolder(folder.data())))
            refused = SettingApplyError::FolderNotMade;
        // A refused folder leaves m_stored.Folder alone, so IsChanged still reports the difference
        // and a later Apply tries again.
        if (refused != SettingApplyError::None) {
            if (m_error == SettingApplyError::None)
                m_error = refused;
        } else {
            m_stored.Folder = values.Folder;
            if (store)
                Keep(m_options->put_DownloadFolder(values.Folder.c_str()));
        }
    }
    return m_error == SettingApplyError::None;
}
