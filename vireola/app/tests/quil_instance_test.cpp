// The instance object as the libraries of the process reach it: through the Running Object Table.
#include "vireola/app/quil_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/running_instance.h"
#include "platform/atl/atlbase.h"

namespace {

TEST(QuilInstanceTest, TheRegisteredInstanceIsFoundAndAnEmptyCommandLineOnlyBringsTheWindowForward) {
    bool mainWindow = false;
    int fronts = 0, exits = 0;
    InstanceHost host;
    // The UI post is replaced by a direct call, so whatever the instance hands to the UI has run
    // by the time its method returns, and the counters can be read without a message loop.
    host.postToUi = [](std::function<void()> f) { f(); };
    host.mainWindowExists = [&] { return mainWindow; };
    host.bringToFront = [&] { ++fronts; };
    host.exitApplication = [&] { ++exits; };
    {
        CQuilInstance instance(host);
        ASSERT_EQ(instance.RegisterInstance(), S_OK);
        // Registering the same object twice fails, and the first entry stays in force, as the
        // lookup below shows.
        EXPECT_EQ(instance.RegisterInstance(), E_FAIL);

        CComPtr<IUnknown> found;
        ASSERT_EQ(FindRunningInstance(kRunningInstanceItem, &found), S_OK);
        CComQIPtr<IQuilInstance> running(found);
        ASSERT_TRUE(running);
        EXPECT_EQ(running->PostUIExecuteCommandLine(nullptr), E_FAIL);  // no main window yet
        mainWindow = true;
        CComBSTR empty(u"");
        EXPECT_EQ(running->PostUIExecuteCommandLine(empty), S_OK);
        EXPECT_EQ(fronts, 1);
        EXPECT_EQ(running->PreLogicExecuteCommandLine(empty), S_OK);  // no switch: nothing runs
        ULONG pid = 0;
        EXPECT_EQ(running->ExitInstance(&pid), S_OK);
        EXPECT_EQ(pid, static_cast<ULONG>(getpid()));
        EXPECT_EQ(exits, 1);
        // Both pointers are emptied here, so that the count of 1 read at the end leaves only the
        // object on the stack, and so that found can take the result of another lookup through its
        // address.
        running.Release();
        found.Release();

        EXPECT_EQ(instance.UnregisterInstance(), S_OK);
        EXPECT_EQ(FindRunningInstance(kRunningInstanceItem, &found), E_FAIL);
        EXPECT_EQ(instance.References(), 1u);
    }
}

}  // namespace
