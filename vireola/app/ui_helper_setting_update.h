// The update page's helper: the option to check for updates automatically, read when the helper is
// made (at every showing of the settings window).
#pragma once

#include "interfaces/app_settings.h"
#include "platform/atl/atlbase.h"
#include "vireola/app/setting_records.h"

class IUiHelperSettingUpdate {
public:
    virtual BOOL GetValue(LONG* value) = 0;
    virtual BOOL IsChanged(LONG value) = 0;
    // TRUE when the value differed and was stored; FALSE when it is the stored one, or when it could
    // not be stored (GetApplyError says so; the old value stays the stored one).
    virtual BOOL Apply(LONG value) = 0;
    virtual SettingApplyError GetApplyError() = 0;

protected:
    ~IUiHelperSettingUpdate() = default;
};

class CUihelperSettingUpdate : public IUiHelperSettingUpdate {
public:
    CUihelperSettingUpdate();

    BOOL GetValue(LONG* value) override;
    BOOL IsChanged(LONG value) override { return value != m_stored; }
    BOOL Apply(LONG value) override;
    SettingApplyError GetApplyError() override { return m_error; }

private:
    void QuerySettings();

    CComPtr<IOptionSettings> m_options;
    LONG m_stored = 0;
    SettingApplyError m_error = SettingApplyError::None;
};
