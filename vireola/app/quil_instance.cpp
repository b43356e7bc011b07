/*
 * Carries out what a command line asks of the player, whether it is the process's own or handed
 * over by a later process. The install-type commands change the desktop's registration through the
 * Settings library's application state; the upgrade command saves the associations in ext.dat, and
 * the install command restores them from there. The instance object runs these commands for the
 * switches of a line and listens on a channel for later processes. Their arguments arrive on the
 * channel's thread and cross to the user-interface thread through postToUi, where the files go to
 * the listener.
 */
#include "vireola/app/quil_instance.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/atl/atlbase.h"
#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "vireola/program_folders.h"

using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;

namespace {

CComPtr<IAppStateSettings> AppState() {
    CComPtr<IAppSettings> settings;
    CreateAppSettings(&settings);
    CComPtr<IAppStateSettings> state;
    if (settings)
        settings->GetAppStateSettings(&state);
    return state;
}

std::string AssociationFile() {
    return Utf16ToUtf8(GetDataFolder() + u"ext.dat");
}

bool Has(const CommandLine& line, const char* name) {
    return std::find(line.switches.begin(), line.switches.end(), name) != line.switches.end();
}

}  // namespace

bool RunUninstallCommand() {
    CComPtr<IAppStateSettings> state = AppState();
    if (!state)
        return false;
    state->ClearDefaultPlayer();
    state->UnregisterOnUninstallNt6();
    state->UnregisterOnUninstall();
    return true;
}

// Clears the registration only once the association state is written and flushed, so a full disk
// leaves the associations in place. True tells only that the application state was reached: it
// also comes back when nothing was saved or cleared.
bool RunUpgradeUninstallCommand() {
    CComPtr<IAppStateSettings> state = AppState();
    if (!state)
        return false;
    LPWSTR text = nullptr;
    state->GetAssociationState(&text);
    // UTF-8, so a state with any character survives the upgrade whole.
    std::ofstream file(AssociationFile(), std::ios::binary | std::ios::trunc);
    if (file) {
        file << Utf16ToUtf8(text);
        file.flush();
        if (file) {
            state->ClearDefaultPlayer();
            if (IsVistaOrLater())
                state->UnregisterOnUninstallNt6();
            state->UnregisterOnUninstall();
        }
    }
    CoTaskMemFree(text);
    return true;
}

bool RunInstallCommand() {
    CComPtr<IAppStateSettings> state = AppState();
    if (!state)
        return false;
    state->RegisterOnInstall();
    if (IsVistaOrLater())
        state->RegisterOnInstallNt6();
    const std::string path = AssociationFile();
    std::string content;
    {
        // The braces close this stream before std::remove, as Windows does not delete a file held
        // open this way.
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return true;
        content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // The file goes only when its state was restored.
    if (!content.empty() && SUCCEEDED(state->SetAssociationState(Utf8ToUtf16(content).c_str())))
        std::remove(path.c_str());
    return true;
}

bool RunDefaultProgramCommand() {
    CComPtr<IAppStateSettings> state = AppState();
    if (!state)
        return false;
    if (IsWindows8OrLater())
        state->SetDefaultPlayerModern();
    else
        state->SetDefaultPlayer();
    return true;
}

CQuilInstance::CQuilInstance(InstanceHost host)
    : m_host(std::move(host)), m_listener([this] {
          if (m_host.postToUi && m_host.showDefaultList)
              m_host.postToUi(m_host.showDefaultList);
      }) {}

CQuilInstance::~CQuilInstance() {
    UnregisterInstance();
}

// The tests run in a fixed order and more than one may match, so one line can run several actions.
// Their results are dropped: S_FALSE tells that the line had a switch, not that an action
// succeeded.
HRESULT CQuilInstance::PreLogicExecuteCommandLine(const CommandLine& line) {
    if (line.switches.empty())
        return S_OK;
    if (Has(line, "/uninstall"))
        RunUninstallCommand();
    if (Has(line, "/upgradeuninstall"))
        RunUpgradeUninstallCommand();
    if (Has(line, "/install"))
        RunInstallCommand();
    if (Has(line, "/defaultprogram"))
        RunDefaultProgramCommand();
    return S_FALSE;
}

HRESULT CQuilInstance::PostUIExecuteCommandLine(const std::vector<std::u16string>& paths) {
    if (!m_host.mainWindowExists || !m_host.mainWindowExists())
        return E_FAIL;
    if (m_host.bringToFront)
        m_host.bringToFront();
    if (!paths.empty())
        m_listener.PostPlayFiles(paths);
    return S_OK;
}

HRESULT CQuilInstance::AfterUIExecuteCommandLine(const CommandLine& line) {
    // A rejected argument counts as something named, so a start with only a mistyped path posts no
    // automatic play.
    if (line.playPaths.empty() && line.rejected.empty())
        m_listener.PostAutoPlay();
    return S_OK;
}

HRESULT CQuilInstance::RegisterInstance(CInstanceChannel* channel) {
    // One channel at a time. m_channel is set only after Listen succeeded, so UnregisterInstance
    // does not end a channel that never listened.
    if (m_channel || !channel)
        return E_FAIL;
    if (!channel->Listen([this](std::vector<std::string> args) { return OnForwarded(std::move(args)); }))
        return E_FAIL;
    m_channel = channel;
    return S_OK;
}

HRESULT CQuilInstance::UnregisterInstance() {
    // Later starts are told to wait for this process to end; the channel answers them until then.
    if (m_channel)
        m_channel->BeginEnding();
    // Cleared so that the destructor's call after an explicit one does nothing more.
    m_channel = nullptr;
    return S_OK;
}

// On the channel's thread: the arguments go to the user-interface thread, which plays them once the
// main window exists (the message loop runs only after it was made).
bool CQuilInstance::OnForwarded(std::vector<std::string> args) {
    if (!m_host.postToUi)
        return false;
    CommandLine line = ParseArguments(args, std::string());
    if (!line.rejected.empty())
        vireola::debug::Trace(vireola::debug::Area::app,
                              "left out %zu handed-over arguments that name no file", line.rejected.size());
    // The posted function uses this object, which must therefore outlive it. True means handed
    // over, not played: the E_FAIL given while no main window exists is dropped here.
    m_host.postToUi([this, paths = std::move(line.playPaths)] { PostUIExecuteCommandLine(paths); });
    return true;
}
