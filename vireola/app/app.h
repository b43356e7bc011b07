// The program's start-up and shutdown: the single-instance decision, the process-wide services, the
// application host that loads the skin package and makes the windows, and the message loop.
#pragma once

#include <locale>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "UILibs/ui_base/bkres/bk_zip_package.h"
#include "interfaces/app_settings.h"
#include "interfaces/bedrock.h"
#include "interfaces/cache.h"
#include "interfaces/player.h"
#include "platform/atl/atlapp.h"
#include "platform/atl/atlbase.h"
#include "vireola/app/main_window.h"
#include "vireola/update/update_opt.h"

// A start-up step that failed: the process undoes what was made and ends with -1.
class StartupError : public std::runtime_error {
public:
    StartupError(HRESULT hr, const std::string& what) : std::runtime_error(what), m_hr(hr) {}
    HRESULT Result() const { return m_hr; }

private:
    HRESULT m_hr;
};

struct CAppServices {
    CComPtr<ICacheMgr> cacheMgr;
    CComPtr<IListManager> listMgr;
    CComPtr<IPlayManager> playMgr;
    CComPtr<IAppSettings> settings;
    CComPtr<IFeedbackMgr> feedbackMgr;
    std::shared_ptr<CUpdateOpt> update;
};

// Fills the record; throws StartupError when a required step fails.
void StartServices(CAppServices& services);
// Never fails.
void StopServices(CAppServices& services);

class CAppHost {
public:
    CAppHost(WTL::CAppModule* module);
    ~CAppHost();
    // False when the skin package cannot be opened or the main window cannot be made; SkinFailure then
    // says why. Items of the package that could not be read are named on the diagnostics channel.
    bool LoadSkinAndCreateWindows();
    const std::string& SkinFailure() const { return m_skinFailure; }
    CMainWindow& MainWindow() { return m_mainWindow; }
    WTL::CMessageLoop& Loop() { return m_loop; }

private:
    CMainWindow m_mainWindow;
    BkZipPackage m_package;
    WTL::CMessageLoop m_loop;
    std::locale m_previousLocale;
    WTL::CAppModule* m_module;
    std::string m_skinFailure;
};

// The whole program: args without the program path. Returns the exit code.
int RunVireola(const std::vector<std::string>& args);
