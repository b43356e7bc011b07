// The general page's helper: five options of the Settings library, read when the helper is made (at
// every showing of the settings window) and written back only where the page differs.
#pragma once

#include "interfaces/app_settings.h"
#include "platform/atl/atlbase.h"
#include "vireola/app/setting_records.h"

class IUiHelperSettingGeneral {
public:
    virtual BOOL GetValues(GeneralSettings* values) = 0;
    virtual BOOL IsChanged(const GeneralSettings& values) = 0;
    // Opens the desktop's own settings of default applications where one is known; nothing (a +app
    // line) without the Settings library's application state. Always 0.
    virtual LONG OpenDefaultPrograms() = 0;
    // Writes the fields that differ, each on its own; a field whose store refuses it keeps its old
    // value as stored (GetApplyError says why). TRUE when every differing field was written; FALSE
    // when nothing differs, without a Settings library, or when a write failed.
    virtual BOOL Apply(const GeneralSettings& values) = 0;
    // FALSE where the desktop keeps no default players (the page's box cannot be used then).
    virtual BOOL IsDefaultPlayerAvailable() = 0;
    virtual SettingApplyError GetApplyError() = 0;

protected:
    ~IUiHelperSettingGeneral() = default;
};

class CUiHelperSettingGeneral : public IUiHelperSettingGeneral {
public:
    // Reads the stored options; without the Settings library the record stays AutoPlayOnStart 1 and
    // the rest 0.
    CUiHelperSettingGeneral();

    BOOL GetValues(GeneralSettings* values) override;
    BOOL IsChanged(const GeneralSettings& values) override { return !(values == m_stored); }
    LONG OpenDefaultPrograms() override;
    BOOL Apply(const GeneralSettings& values) override;
    BOOL IsDefaultPlayerAvailable() override { return m_defaultPlayerAvailable; }
    SettingApplyError GetApplyError() override { return m_error; }

private:
    void QuerySettings();
    void Load();

    CComPtr<IOptionSettings> m_options;
    CComPtr<IAppStateSettings> m_appState;
    GeneralSettings m_stored;
    BOOL m_defaultPlayerAvailable = FALSE;
    SettingApplyError m_error = SettingApplyError::None;
};
