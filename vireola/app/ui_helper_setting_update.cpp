/*
 * Holds one option, read at construction, and writes it back when a caller's value differs. The
 * held value changes after a successful write only, so a refused value still counts as changed.
 */
#include "vireola/app/ui_helper_setting_update.h"

#include "vireola/program_folders.h"

CUihelperSettingUpdate::CUihelperSettingUpdate() {
    QuerySettings();
}

void CUihelperSettingUpdate::QuerySettings() {
    QueryOptionSettings(&m_options);
    LONG value = 0;
    // Without settings, or when the read fails, m_stored keeps its initial 0.
    if (m_options && SUCCEEDED(m_options->get_AutoCheckUpdate(&value)))
        m_stored = value;
}

BOOL CUihelperSettingUpdate::GetValue(LONG* value) {
    if (value)
        *value = m_stored;
    return TRUE;
}

BOOL CUihelperSettingUpdate::Apply(LONG value) {
    m_error = SettingApplyError::None;
    if (value == m_stored)
        return FALSE;
    if (!m_options || FAILED(m_options->put_AutoCheckUpdate(value))) {
        m_error = SettingApplyError::Store;
        return FALSE;
    }
    m_stored = value;
    return TRUE;
}
