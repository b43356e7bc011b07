/*
 * Keeps a local record of five stored options and writes back the ones a caller has changed. The
 * constructor first obtains the two settings interfaces and then reads through them, so the order
 * of those two calls matters. Apply compares the caller's record with the local one and updates
 * the local one field by field as writes succeed. A later Apply with the same values therefore
 * tries just the fields that failed before.
 */
#include "vireola/app/ui_helper_setting_general.h"

#include "platform/base/debug_channel.h"
#include "vireola/program_folders.h"

CUiHelperSettingGeneral::CUiHelperSettingGeneral() {
    QuerySettings();
    Load();
}

// A pointer whose getter fails is released, so a null test is all the other methods need before
// using it.
void CUiHelperSettingGeneral::QuerySettings() {
    CComPtr<IAppSettings> settings;
    CreateAppSettings(&settings);
    if (!settings)
        return;
    if (FAILED(settings->GetOptionSettings(&m_options)))
        m_options.Release();
    if (FAILED(settings->GetAppStateSettings(&m_appState)))
        m_appState.Release();
}

void CUiHelperSettingGeneral::Load() {
    if (!m_options || !m_appState)
        return;
    // Everything is read into a local record and copied to m_stored at the end, so an early return
    // leaves the members as they were.
    GeneralSettings read;
    if (FAILED(m_options->get_AutoPlayOnStart(&read.AutoPlayOnStart)))
        read.AutoPlayOnStart = 0;
    // Without one of these three the page keeps the defaults: a half-read record would be written back.
    if (FAILED(m_appState->get_GeneralField1(&read.GeneralField1)) ||
        FAILED(m_options->get_ScreenLyricVisible(&read.ScreenLyricVisible)) ||
        FAILED(m_options->get_CloseToTray(&read.CloseToTray)))
        return;
    // The result is used twice: a failure of either kind reads as 0, but just ERROR_NOT_SUPPORTED
    // marks default players as unavailable.
    const HRESULT hr = m_appState->IsDefaultPlayer(&read.DefaultPlayer);
    if (FAILED(hr))
        read.DefaultPlayer = 0;
    m_defaultPlayerAvailable = hr != HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    m_stored = read;
}

BOOL CUiHelperSettingGeneral::GetValues(GeneralSettings* values) {
    if (values)
        *values = m_stored;
    return TRUE;
}

LONG CUiHelperSettingGeneral::OpenDefaultPrograms() {
    if (!m_appState) {
        vireola::debug::Say(vireola::debug::Area::app,
                            "no application state: the default programs stay closed");
        return 0;
    }
    m_appState->SetDefaultPlayerModern();
    return 0;
}

BOOL CUiHelperSettingGeneral::Apply(const GeneralSettings& values) {
    m_error = SettingApplyError::None;
    if (values == m_stored || !m_options || !m_appState)
        return FALSE;
    // Writes one field if it differs. A failure does not stop the later fields, and the first
    // failure is the one kept: if CloseToTray and then DefaultPlayer fail, m_error stays Store.
    auto write = [&](LONG GeneralSettings::*field, auto put, SettingApplyError failure) {
        if (values.*field == m_stored.*field)
            return;
        if (SUCCEEDED(put(values.*field)))
            m_stored.*field = values.*field;
        else if (m_error == SettingApplyError::None)
            m_error = failure;
    };
    const SettingApplyError store = SettingApplyError::Store;
    write(
        &GeneralSettings::AutoPlayOnStart, [&](LONG v) { return m_options->put_AutoPlayOnStart(v); }, store);
    write(
        &GeneralSettings::GeneralField1, [&](LONG v) { return m_appState->put_GeneralField1(v); }, store);
    write(
        &GeneralSettings::ScreenLyricVisible, [&](LONG v) { return m_options->put_ScreenLyricVisible(v); },
        store);
    write(
        &GeneralSettings::CloseToTray, [&](LONG v) { return m_options->put_CloseToTray(v); }, store);
    write(
        &GeneralSettings::DefaultPlayer,
        [&](LONG v) {
            const HRESULT hr = v ? m_appState->SetDefaultPlayer() : m_appState->ClearDefaultPlayer();
            // The record of the defaults replaced could not be stored: a store failure like the others.
            if (hr == STG_E_WRITEFAULT && m_error == SettingApplyError::None)
                m_error = store;
            // The failure still goes back to write, which keeps the old value in m_stored; as
            // m_error is already set, it is not replaced by DefaultPlayer.
            return hr;
        },
        SettingApplyError::DefaultPlayer);
    return m_error == SettingApplyError::None;
}
