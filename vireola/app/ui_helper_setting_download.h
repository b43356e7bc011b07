// The download page's helper: the four options of the download manager (DownloadMgr), read when the
// helper is made (at every showing of the settings window) and handed back where the page differs.
#pragma once

#include <string>

#include "interfaces/app_settings.h"
#include "interfaces/vireola.h"
#include "platform/atl/atlbase.h"
#include "vireola/app/setting_records.h"

class IUiHelperSettingDownload {
public:
    virtual BOOL GetValues(DownloadSettings* values) = 0;
    virtual BOOL IsChanged(const DownloadSettings& values) = 0;
    // Hands the differing options to the download manager and stores them with the options at once.
    // A folder the download manager cannot use (relative, a file, not writable, cannot be made) is
    // refused and keeps the old one as stored; GetApplyError says why. TRUE when everything that
    // differed was taken and stored; FALSE when nothing differs or without a download manager.
    virtual BOOL Apply(const DownloadSettings& values) = 0;
    virtual SettingApplyError GetApplyError() = 0;

protected:
    ~IUiHelperSettingDownload() = default;
};

class CUiHelperSettingDownload : public IUiHelperSettingDownload {
public:
    // Reads the download manager's options. A task count outside 1 to 5 reads as the nearest of them
    // and a naming rule outside 0 to 2 as 2 (title and artist), so the page can show them.
    CUiHelperSettingDownload();

    BOOL GetValues(DownloadSettings* values) override;
    BOOL IsChanged(const DownloadSettings& values) override { return !(values == m_stored); }
    BOOL Apply(const DownloadSettings& values) override;
    SettingApplyError GetApplyError() override { return m_error; }

    // What keeps a folder from being the download folder (None when the download manager may try it:
    // an absolute path naming a writable folder or nothing yet).
    static SettingApplyError CheckFolder(const std::u16string& folder);

private:
    void Load();
    void Keep(HRESULT stored);

    CComPtr<IDownloadMgr> m_downloadMgr;
    CComPtr<IOptionSettings> m_options;
    DownloadSettings m_stored;
    SettingApplyError m_error = SettingApplyError::None;
};
