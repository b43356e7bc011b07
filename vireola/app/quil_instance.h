// The instance object of the running player: the install-type actions of the command line, the
// single-instance channel on which later processes hand over their arguments, the command listener
// that plays the files named there, and the process's Running Object Table entry through which the
// libraries loaded in the process reach it (IQuilInstance).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/vireola.h"
#include "platform/base/winerror.h"
#include "platform/com/object.h"
#include "vireola/app/command_line.h"
#include "vireola/app/play_command_listener.h"
#include "vireola/app/single_instance.h"

// What the instance object asks of the user-interface thread; every call may come from any thread and
// must only post.
struct InstanceHost {
    // Runs f on the user-interface thread, where the main window lives.
    std::function<void(std::function<void()>)> postToUi;
    // On the user-interface thread: whether the main window exists; bring it to the front; show it
    // with the default play-list tab selected.
    std::function<bool()> mainWindowExists;
    std::function<void()> bringToFront;
    std::function<void()> showDefaultList;
    // On the user-interface thread: close the program as its exit command does.
    std::function<void()> exitApplication;
};

// Lives in its owner's scope (references are counted, never deleting it); the owner destroys it after
// UnregisterInstance, which the destructor also calls.
class CQuilInstance : public vireola::com::ScopedObject<IQuilInstance> {
public:
    explicit CQuilInstance(InstanceHost host);
    ~CQuilInstance();

    // IQuilInstance, on the user-interface thread.
    HRESULT PreLogicExecuteCommandLine(BSTR cmdLine) override;
    HRESULT PreUIExecuteCommandLine(BSTR) override { return S_OK; }
    HRESULT PostUIExecuteCommandLine(BSTR cmdLine) override;
    HRESULT AfterUIExecuteCommandLine(BSTR cmdLine) override;
    HRESULT RegisterInstance() override;
    // Stops the channel and takes the object out of the Running Object Table.
    HRESULT UnregisterInstance() override;
    HRESULT ExitInstance(ULONG* processID) override;

    // Runs every install-type switch of the line; S_FALSE when there was one (the process then ends),
    // else S_OK.
    HRESULT PreLogicExecuteCommandLine(const CommandLine& line);
    HRESULT PreUIExecuteCommandLine(const CommandLine& line) { return S_OK; }
    // On the user-interface thread: E_FAIL while no main window exists; else brings it to the front and
    // hands the files to the listener.
    HRESULT PostUIExecuteCommandLine(const std::vector<std::u16string>& paths);
    // Starts playing when nothing was named and the play-at-start option is on.
    HRESULT AfterUIExecuteCommandLine(const CommandLine& line);
    // Listens for later processes on the channel whose lock this process holds.
    HRESULT RegisterInstance(CInstanceChannel* channel);

    CPlayCommandListener& Listener() { return m_listener; }

private:
    bool OnForwarded(std::vector<std::string> args);

    InstanceHost m_host;
    CInstanceChannel* m_channel = nullptr;
    DWORD m_rotCookie = 0;
    CPlayCommandListener m_listener;
};

// The install-type actions; false when the Settings library or its application state cannot be had.
bool RunUninstallCommand();
bool RunUpgradeUninstallCommand();
bool RunInstallCommand();
bool RunDefaultProgramCommand();
