// With VIREOLA_DEBUG=+com, every activation says how it went, and every failure why.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com_local/tests/local_test_server.h"
#include "platform/com_local/tests/runtime_folder_fixture.h"

namespace fs = std::filesystem;
using vireola::debug::Area;

namespace {

// Runs activations and manifest loads with the com debug area on, and checks that the traced lines
// agree with the HRESULTs returned. SetUp installs Catch as the debug sink, which stores lines in
// g_lines; the tests activate classes through Create or CoCreateInstance, look for the expected
// line with LineWith, and print AllLines when a check fails. The mutex guards g_lines while lines
// are stored and searched. Lines pile up for the length of one test, so an expected set of pieces
// must fit a single line among all those traced since SetUp.
std::mutex g_mutex;
std::vector<std::string> g_lines;

// Puts the area's name and a bar before the text, as in "com|vireola[com]: manifest ...", so a
// test can match the area as well. The view is copied into a string of its own because it is only
// borrowed for the call.
void Catch(Area area, std::string_view line) {
    std::lock_guard lock(g_mutex);
    g_lines.emplace_back(std::string(vireola::debug::AreaName(area)) + "|" + std::string(line));
}

class ActivationTraceTest : public PrivateRuntimeFolderTest {
protected:
    // The variable is set before Configure(nullptr), which takes the areas from it. The sink comes
    // last, so the list starts empty for the test's own activations.
    void SetUp() override {
        g_lines.clear();
        setenv("VIREOLA_DEBUG", "+com", 1);
        vireola::debug::Configure(nullptr);
        vireola::debug::SetSink(&Catch);
    }
    // Removes the sink before anything else, so the reset below adds no lines. Loading the default
    // manifest again undoes a test that loaded its own.
    void TearDown() override {
        vireola::debug::SetSink(nullptr);
        unsetenv("VIREOLA_DEBUG");
        vireola::debug::Configure(nullptr);
        VireolaLoadActivationManifest(nullptr);
    }

    // The one line that holds every piece, in order; "" when none or several do.
    static std::string LineWith(std::initializer_list<std::string_view> pieces) {
        std::lock_guard lock(g_mutex);
        std::string found;
        int count = 0;
        for (const std::string& line : g_lines) {
            // Each search starts behind the previous match, so pieces can neither overlap nor swap
            // places. In "com|server x: started" the piece "server " is found at 4, and "started"
            // is then looked for from 11 on.
            size_t at = 0;
            bool all = true;
            for (std::string_view piece : pieces) {
                at = line.find(piece, at);
                if (at == std::string::npos) {
                    all = false;
                    break;
                }
                at += piece.size();
            }
            if (all) {
                found = line;
                ++count;
            }
        }
        // A line traced twice counts as 2 and gives "", so the tests also fail on duplicate
        // traces.
        return count == 1 ? found : std::string();
    }
    static std::string AllLines() {
        std::lock_guard lock(g_mutex);
        std::string text;
        for (const std::string& line : g_lines)
            text += line + "\n";
        return text;
    }

    // Asks for IUnknown only, so it suits any class. With `out` the caller owns the reference
    // (null on failure); without it the object is released at once. clsidText must be a GUID in
    // braces that parses.
    static HRESULT Create(const char* clsidText, DWORD context, IUnknown** out = nullptr) {
        CLSID clsid;
        CLSIDFromString(vireola::Utf8ToUtf16(clsidText).c_str(), &clsid);
        IUnknown* p = nullptr;
        HRESULT hr = CoCreateInstance(clsid, nullptr, context, IID_IUnknown, reinterpret_cast<void**>(&p));
        if (out)
            *out = p;
        else if (p)
            p->Release();
        return hr;
    }
};

// Kept as text because the tests also search for them literally in the trace.
const char kTestServer[] = "{B2F7E1C4-5A36-4E0B-9D7C-3C1E0A9F4D12}";
const char kLocalTest[] = "{5D0C3F7E-8A41-4B6E-9F2D-1C7A6E3B9A02}";

TEST_F(ActivationTraceTest, EveryClassSaysHowItWasActivated) {
    ASSERT_EQ(VireolaLoadActivationManifest(nullptr), S_OK);
    EXPECT_NE(LineWith({"com|vireola[com]: manifest ", "vireola.manifest: ", " classes"}), "") << AllLines();

    EXPECT_EQ(Create(kTestServer, CLSCTX_INPROC_SERVER), S_OK);
    // The last piece is the result of the activation in hex: S_OK.
    EXPECT_NE(LineWith({"class ", kTestServer, " Vireola.TestServer.1: in process from ", "com_test_server",
                        ": 0x00000000"}),
              "")
        << AllLines();

    // Out of process: the server program starts, listens, and makes the object.
    ILocalTest* local = nullptr;
    // Called directly rather than through Create, since GetProcessIds below needs an ILocalTest
    // pointer.
    ASSERT_EQ(CoCreateInstance(CLSID_LocalTest, nullptr, CLSCTX_LOCAL_SERVER, __uuidof(ILocalTest),
                               reinterpret_cast<void**>(&local)),
              S_OK);
    EXPECT_NE(LineWith({"server ", "com_local_test_server: started; it listens"}), "") << AllLines();
    EXPECT_NE(LineWith({"class ", kLocalTest, " Vireola.LocalTest.1: out of process from ",
                        "com_local_test_server: 0x00000000"}),
              "")
        << AllLines();
    // The server's process id has to be fetched while the object is alive; after Release there is
    // nobody left to ask.
    LONG server = 0, client = 0;
    EXPECT_EQ(local->GetProcessIds(&server, &client), S_OK);
    local->Release();
    EXPECT_TRUE(Ended(server));  // with its last object, before the runtime folder goes

    // A class asked for in a context its server is not in.
    EXPECT_EQ(Create(kLocalTest, CLSCTX_INPROC_SERVER), REGDB_E_CLASSNOTREG);
    // 0x1 is CLSCTX_INPROC_SERVER, the context asked for; the opposite case below reports 0x4,
    // CLSCTX_LOCAL_SERVER.
    EXPECT_NE(LineWith({kLocalTest, " Vireola.LocalTest.1: served out of process by ",
                        "which the context 0x1 leaves out"}),
              "")
        << AllLines();
    EXPECT_EQ(Create(kTestServer, CLSCTX_LOCAL_SERVER), REGDB_E_CLASSNOTREG);
    EXPECT_NE(LineWith({kTestServer, " Vireola.TestServer.1: served in process by ",
                        "which the context 0x4 leaves out"}),
              "")
        << AllLines();
}

TEST_F(ActivationTraceTest, FailuresSayWhy) {
    const fs::path dir = fs::path(folder_) / "manifest";
    fs::create_directories(dir);
    std::ofstream(dir / "libnot_elf.so") << "not a shared object";
    // A file outside the manifest's folder is left out, so a link inside the folder brings in the
    // real test server.
    fs::create_symlink(TEST_SERVER_PATH, dir / "libserver.so");
    // Five entries, of which two are dropped while loading: the path that leaves the folder and
    // the malformed clsid. That leaves the 3 classes expected below, and the load itself still
    // succeeds.
    std::ofstream(dir / "test.manifest") << R"(<assembly>
  <file name="libmissing.so"><comClass clsid="{11111111-2222-3333-4444-555555555551}"/></file>
  <file name="libnot_elf.so"><comClass clsid="{11111111-2222-3333-4444-555555555552}"/></file>
  <file name="../escape.so"><comClass clsid="{11111111-2222-3333-4444-555555555553}"/></file>
  <file name="libbadid.so"><comClass clsid="not-a-guid"/></file>
  <file name="libserver.so"><comClass clsid="{11111111-2222-3333-4444-555555555554}"/></file>
</assembly>)";
    ASSERT_EQ(VireolaLoadActivationManifest(vireola::Utf8ToUtf16((dir / "test.manifest").string()).c_str()),
              S_OK);
    EXPECT_NE(LineWith({"left out the file \"../escape.so\", outside the manifest's folder"}), "")
        << AllLines();
    EXPECT_NE(LineWith({"left out a class of libbadid.so with the clsid \"not-a-guid\""}), "") << AllLines();
    EXPECT_NE(LineWith({"test.manifest: 3 classes"}), "") << AllLines();

    // `line` only refers to its array of pieces. The arrays live as long as `cases`, which is
    // initialized in place; a Case copied to outlive it would point at dead storage.
    struct Case {
        const char* clsid;
        HRESULT hr;
        std::initializer_list<std::string_view> line;
    };
    // In order: a file that does not exist, a text file named like a library, the class whose
    // entry was dropped at load and is therefore unknown, and a real library that does not have
    // the class.
    const Case cases[] = {
        {"{11111111-2222-3333-4444-555555555551}",
         HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND),
         {"libmissing.so: no such file"}},
        // Said whatever the areas: a broken server is the user's to know.
        {"{11111111-2222-3333-4444-555555555552}",
         CO_E_ERRORINDLL,
         {"com|vireola: cannot load ", "libnot_elf.so: "}},
        {"{11111111-2222-3333-4444-555555555553}",
         REGDB_E_CLASSNOTREG,
         {"{11111111-2222-3333-4444-555555555553}: in no manifest"}},
        {"{11111111-2222-3333-4444-555555555554}",
         CLASS_E_CLASSNOTAVAILABLE,
         {"the server's object map has no such class"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Create(c.clsid, CLSCTX_INPROC_SERVER), c.hr) << c.clsid;
        EXPECT_NE(LineWith(c.line), "") << c.clsid << "\n" << AllLines();
    }
    EXPECT_EQ(VireolaLoadActivationManifest(u"/nonexistent/x.manifest"),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_NE(LineWith({"manifest /nonexistent/x.manifest: no such file"}), "") << AllLines();
    // Ends inside a tag, so parsing fails and the trace gives the byte position.
    std::ofstream(dir / "broken.manifest") << "<assembly><file";
    EXPECT_EQ(VireolaLoadActivationManifest(vireola::Utf8ToUtf16((dir / "broken.manifest").string()).c_str()),
              HRESULT_FROM_WIN32(ERROR_BAD_FORMAT));
    EXPECT_NE(LineWith({"broken.manifest: ", " at byte "}), "") << AllLines();
}

// With the area off, activation traces nothing (what is said for the user still goes out).
TEST_F(ActivationTraceTest, OtherAreasLeaveActivationQuiet) {
    // Replaces the areas chosen in SetUp but leaves the sink in place, so an empty list means that
    // nothing was traced, not that nothing was listening.
    vireola::debug::Configure("+sound,+net");
    ASSERT_EQ(VireolaLoadActivationManifest(nullptr), S_OK);
    EXPECT_EQ(Create(kTestServer, CLSCTX_INPROC_SERVER), S_OK);
    EXPECT_EQ(AllLines(), "");
}

}  // namespace
