// The frame's texts and the script objects' dispatch rules.
#include "pagehosts/page_host.h"

#include <sys/utsname.h>

#include "pagehosts/tests/host_fixture.h"

namespace vireola::pagehosts::testing {
namespace {

// A placeholder count below the number of values is accepted and the surplus is dropped: the third
// pattern takes only "Vireola", and its "%%" collapses to "%". Any other conversion, a lone
// trailing "%", or a third "%s" with two values to give makes the call fail.
TEST(PageHostTextTest, UrlTemplatesGetOnlyTheirPlaceholdersFilled) {
    struct Case {
        const char16_t* pattern;
        bool ok;
        const char16_t* url;
    } cases[] = {
        {u"https://s.test/login?product=%s&ver=%s", true,
         u"https://s.test/login?product=Vireola&ver=1.0.6.40"},
        {u"https://s.test/login?product=Vireola&ver=1.0.6.40", true,
         u"https://s.test/login?product=Vireola&ver=1.0.6.40"},
        {u"https://s.test/a%%20b?p=%s", true, u"https://s.test/a%20b?p=Vireola"},
        {u"https://s.test/?a=%s&b=%s&c=%s", false, u""},  // more placeholders than values
        {u"https://s.test/?a=%d", false, u""},
        {u"https://s.test/?a=%n", false, u""},
        {u"https://s.test/?a=%", false, u""},
    };
    for (const Case& c : cases) {
        // The sentinel proves that a refused pattern leaves the caller's string as it was, not
        // emptied or half filled.
        std::u16string url = u"untouched";
        EXPECT_EQ(FillUrlTemplate(c.pattern, {u"Vireola", kQuilVersion}, &url), c.ok)
            << Utf16ToUtf8(c.pattern);
        EXPECT_EQ(url, c.ok ? c.url : u"untouched") << Utf16ToUtf8(c.pattern);
    }
}

TEST(PageHostTextTest, EscapesKeepJsonAndHtmlWhole) {
    // U+2028 has to be escaped because older JavaScript reads it as a line end inside a string
    // literal, though JSON permits it raw.
    EXPECT_EQ(JsonEscape(u"a\"b\\c\nd\x01\x2028"), u"a\\\"b\\\\c\\nd\\u0001\\u2028");
    EXPECT_EQ(JsonEscape(u"plain name"), u"plain name");
    EXPECT_EQ(HtmlEscape(u"<b>&\"'x"), u"&lt;b&gt;&amp;&quot;&#39;x");
}

TEST(PageHostTextTest, TheSystemTextIsTheKernelsMajorAndMinorWithTheWordSize) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    unsigned major = 0, minor = 0;
    // Reads only the two leading numbers, so a release of "6.8.0-45" gives the prefix "6.8_" and
    // the expected text "6.8_x64_" or "6.8_x86_".
    std::sscanf(names.release, "%u.%u", &major, &minor);
    const std::string text = Utf16ToUtf8(QuilOSVersion());
    const std::string prefix = std::to_string(major) + "." + std::to_string(minor) + "_";
    EXPECT_TRUE(text == prefix + "x64_" || text == prefix + "x86_") << text;
}

TEST_F(HostTest, TheServiceHostsComeFromTheSettingsAddresses) {
    EXPECT_EQ(ServiceHostsFromSettings(), u"music.example.test");
    setenv("VIREOLA_SERVICE_URL", "https://127.0.0.1:8443/base", 1);
    // Scheme and path are dropped but an explicit port stays, so the same address on another port
    // counts as a different host.
    EXPECT_EQ(ServiceHostsFromSettings(), u"127.0.0.1:8443");
}

TEST(PageHostScriptTest, NamesMatchWithoutCaseAndMembersAnswerOnlyTheirOwnKindOfCall) {
    const std::vector<ScriptMember> members = {{u"QuilVersion", 1, true}, {u"PlaySongs", 5, false}};
    DISPID ids[2] = {};
    LPOLESTR names[2] = {const_cast<LPOLESTR>(u"quilversion"), const_cast<LPOLESTR>(u"x")};
    EXPECT_EQ(ScriptIdsOfNames(members, names, 1, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    // In GetIDsOfNames, names after the first are parameter names; asking for one fails the call
    // even though the member itself is known.
    EXPECT_EQ(ScriptIdsOfNames(members, names, 2, ids), DISP_E_UNKNOWNNAME);  // no parameter names
    names[0] = const_cast<LPOLESTR>(u"Missing");
    EXPECT_EQ(ScriptIdsOfNames(members, names, 1, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_TRUE(FindScriptMember(members, 1, DISPATCH_PROPERTYGET));
    EXPECT_FALSE(FindScriptMember(members, 1, DISPATCH_METHOD));
    // Automation callers may set both flags when they can't tell a call from a read, so one
    // matching flag is enough.
    EXPECT_TRUE(FindScriptMember(members, 5, DISPATCH_METHOD | DISPATCH_PROPERTYGET));
    EXPECT_FALSE(FindScriptMember(members, 5, DISPATCH_PROPERTYGET));
    EXPECT_FALSE(FindScriptMember(members, 9, DISPATCH_METHOD));
}

TEST(PageHostScriptTest, ArgumentsAreConvertedOrRefusedAsTheInterfaceDeclaresThem) {
    // Because of this order, argument 0 of the accessors is args[2], the string "42", and argument
    // 2 is args[0], the null.
    VARIANT args[3];  // last argument first
    args[2].vt = VT_BSTR;
    args[2].bstrVal = SysAllocString(u"42");
    args[1].vt = VT_R8;
    args[1].dblVal = 7;
    args[0].vt = VT_NULL;
    DISPPARAMS params{args, nullptr, 3, 0};
    ScriptArgs a(&params);
    EXPECT_EQ(a.Expect(3), S_OK);
    EXPECT_EQ(a.Expect(2), DISP_E_BADPARAMCOUNT);
    CComBSTR text;
    LONG number = 0;
    // A non-null start value shows that a script null is written out as a null pointer and not
    // merely skipped.
    IDispatch* object = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(a.Long(0, &number), S_OK);
    EXPECT_EQ(number, 42);
    EXPECT_EQ(a.Text(1, text), S_OK);
    EXPECT_EQ(std::u16string(text), u"7");
    EXPECT_EQ(a.Object(2, &object), S_OK);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(a.Object(0, &object), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(a.Long(3, &number), DISP_E_BADPARAMCOUNT);
    CComPtr<IDispatch> page = AsDispatch(PageArray({}));
    // The accessor object sees this change since it reads the caller's array at each call. The
    // variant borrows the pointer from page without a reference, so only the string in args[2] is
    // freed at the end.
    args[1].vt = VT_DISPATCH;
    args[1].pdispVal = page;
    EXPECT_EQ(a.Text(1, text), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(a.Long(1, &number), DISP_E_TYPEMISMATCH);
    SysFreeString(args[2].bstrVal);
}

}  // namespace
}  // namespace vireola::pagehosts::testing
