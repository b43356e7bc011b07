/*
 * Binds fixture plug-ins through CTestPlugin and checks which of their entry points ran and
 * whether the library is still in the process. The calls are read from an environment variable
 * that SetUp clears before each test, and the dynamic loader itself is asked about the library.
 * Both are state of the whole process, so the fixture that stays loaded after declining is used by
 * one test alone.
 */
#include "vireola/app/test_plugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/base/utf.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using vireola::Utf16ToUtf8;

// The folder of this test program stands for the program's folder: the fixture plug-ins lie in it.
class TestPluginTest : public ::testing::Test {
protected:
    void SetUp() override { unsetenv("VIREOLA_FIXTURE_PLUGIN_CALLS"); }
    static std::string Calls() {
        const char* calls = std::getenv("VIREOLA_FIXTURE_PLUGIN_CALLS");
        return calls ? calls : "";
    }
    static std::u16string Folder() { return CTestPlugin::ProgramFolder(); }
    static fs::path InFolder(const char* name) { return fs::path(Utf16ToUtf8(Folder())) / name; }
    static bool Loaded(const fs::path& file) {
        // RTLD_NOLOAD makes this a pure question: a library that is not resident gives null
        // instead of being loaded by the check.
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
        // A handle got this way still counts as a reference. Unless it is given back, the check
        // itself would keep the library loaded past Unbind.
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }
};

TEST_F(TestPluginTest, APlugInOfTheProgramFolderIsKeptUntilUnbound) {
    EXPECT_EQ(Utf16ToUtf8(Folder()), fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
    CTestPlugin plugin;
    ASSERT_TRUE(plugin.Bind(FIXTURE_PLUGIN_KEEP, Folder()));
    EXPECT_EQ(Calls(), "init;");
    EXPECT_TRUE(Loaded(InFolder(FIXTURE_PLUGIN_KEEP)));
    plugin.Unbind();
    EXPECT_EQ(Calls(), "init;uninit;");
    EXPECT_FALSE(Loaded(InFolder(FIXTURE_PLUGIN_KEEP)));
    // A second Unbind must do nothing: the record stays "init;uninit;" with no further "uninit;".
    plugin.Unbind();
    EXPECT_EQ(Calls(), "init;uninit;");
}

TEST_F(TestPluginTest, NamesThatLeadOutOfTheProgramFolderLoadNothing) {
    vireola::testing::TempFolder temp;
    // A copy in the current folder and one elsewhere, as a planted library would lie.
    fs::copy_file(InFolder(FIXTURE_PLUGIN_KEEP), temp / "planted.so");
    const fs::path previous = fs::current_path();
    fs::current_path(temp.path());
    const std::string outside = (temp / "planted.so").string();
    // The same file written as a path that climbs out of the program's folder with ".." steps,
    // where the case before it uses the absolute path.
    const std::string up = fs::relative(temp / "planted.so", Utf16ToUtf8(Folder())).string();
    struct Case {
        std::string name;
        std::u16string folder;
    } cases[] = {
        {"planted.so", Folder()},  // only in the current folder
        {outside, Folder()},
        {up, Folder()},
        {"./" FIXTURE_PLUGIN_KEEP, Folder()},
        {"", Folder()},
        {".", Folder()},
        {"..", Folder()},
        {FIXTURE_PLUGIN_KEEP, u""},  // the program's folder unknown: never a search
        {FIXTURE_PLUGIN_KEEP, u"relative/"},
    };
    for (const Case& c : cases) {
        CTestPlugin plugin;
        EXPECT_FALSE(plugin.Bind(c.name, c.folder)) << c.name;
    }
    EXPECT_EQ(Calls(), "");
    EXPECT_FALSE(Loaded(temp / "planted.so"));
    // The "./" case names a real fixture in the right folder, yet it must be refused too: only a
    // bare file name will do.
    EXPECT_FALSE(Loaded(InFolder(FIXTURE_PLUGIN_KEEP)));
    // The current folder belongs to the process, so later tests would otherwise start in the
    // temporary one. The checks above are EXPECTs, which do not return early, so this line is
    // reached even when one fails.
    fs::current_path(previous);
}

TEST_F(TestPluginTest, APlugInWithoutInitTestIsFreedAndNeverCalled) {
    CTestPlugin plugin;
    EXPECT_FALSE(plugin.Bind(FIXTURE_PLUGIN_NO_INIT, Folder()));
    // Unbind is allowed after a failed Bind and has nothing to call.
    plugin.Unbind();
    EXPECT_EQ(Calls(), "");
    EXPECT_FALSE(Loaded(InFolder(FIXTURE_PLUGIN_NO_INIT)));
}

TEST_F(TestPluginTest, APlugInThatDeclinesStaysLoadedAndIsNeverUninitialised) {
    {
        // The inner scope lets the destructor end the binding, without an explicit Unbind.
        CTestPlugin plugin;
        EXPECT_FALSE(plugin.Bind(FIXTURE_PLUGIN_DECLINE, Folder()));
    }
    EXPECT_EQ(Calls(), "init;");
    EXPECT_TRUE(Loaded(InFolder(FIXTURE_PLUGIN_DECLINE)));
}

TEST_F(TestPluginTest, APlugInWithoutUnInitTestIsFreedAtShutdown) {
    {
        CTestPlugin plugin;
        EXPECT_TRUE(plugin.Bind(FIXTURE_PLUGIN_NO_UNINIT, Folder()));
        EXPECT_TRUE(Loaded(InFolder(FIXTURE_PLUGIN_NO_UNINIT)));
    }
    EXPECT_EQ(Calls(), "init;");
    EXPECT_FALSE(Loaded(InFolder(FIXTURE_PLUGIN_NO_UNINIT)));
}

}  // namespace
