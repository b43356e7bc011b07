/*
 * Supplies what the page hosts share: texts and URLs from the settings, string escaping, control
 * of the embedded browser, and the plumbing for script calls from a page. Settings lookups go
 * through a settings object created afresh for each call, and their results feed the URL templates
 * and the host list given to the browser. CreateBrowserControl must run first on a host window,
 * since the navigate, start and write helpers look up the control attached to it. Script calls
 * arrive at CPageScript, which forwards them to its owner; name and id tables resolve members, and
 * ScriptArgs reads the arguments.
 */
#include "pagehosts/page_host.h"

#include <sys/utsname.h>

#include <cctype>
#include <cstdio>
#include <set>

#include "interfaces/app_settings.h"
#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/webview/control.h"
#include "platform/webview/wire.h"

using vireola::Utf16ToUtf8;
using vireola::Utf8ToUtf16;

namespace {

// Returns null when the settings object cannot be created or yields no resource settings, so
// callers must test the pointer before using it.
CComPtr<IResourceSettings> Resources() {
    CComPtr<IAppSettings> settings;
    CComPtr<IResourceSettings> resources;
    if (SUCCEEDED(CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER, IID_IAppSettings,
                                   reinterpret_cast<void**>(&settings))) &&
        settings)
        settings->GetResourceSettings(&resources);
    return resources;
}

// Takes a task-allocated text.
std::u16string Take(LPWSTR text) {
    // The text is copied before it is freed, and null becomes an empty string. The caller's
    // pointer is dead afterwards.
    std::u16string out = text ? text : u"";
    CoTaskMemFree(text);
    return out;
}

// The Settings keys of the pages the hosts show.
constexpr const char16_t* kPageUrlKeys[] = {u"music_wnd_main_page_url", u"user_login_url", u"user_logout_url",
                                            u"main_adinfo_url", u"lyric_error_report_url"};

}  // namespace

// ---- Texts ----

std::u16string QueryLanguage(const char16_t* fallback) {
    // The fallback must not be null. It survives when the settings are unreachable, the call fails
    // or no text comes back.
    std::u16string language = fallback;
    if (CComPtr<IResourceSettings> resources = Resources()) {
        LPWSTR text = nullptr;
        if (SUCCEEDED(resources->GetLanguage(&text)) && text)
            language = text;
        // Freed outside the success branch so that a text set by a failing call is released too;
        // CoTaskMemFree accepts null.
        CoTaskMemFree(text);
    }
    return language;
}

// Builds major.minor_arch_ from the kernel release: "5.15.0-91-generic" on x86_64 gives
// "5.15_x64_". If uname fails, both numbers stay 0.
std::u16string QuilOSVersion() {
    unsigned major = 0, minor = 0;
    std::string machine;
    utsname names{};
    if (uname(&names) == 0) {
        std::sscanf(names.release, "%u.%u", &major, &minor);
        machine = names.machine;
    }
    // The kernel's machine name lets a 32-bit build on a 64-bit system still report x64. The
    // pointer size covers 64-bit machines that the list does not name.
    bool wide = machine == "x86_64" || machine == "aarch64" || machine == "ppc64le" || machine == "s390x" ||
                machine == "riscv64" || sizeof(void*) == 8;
    // No service packs here: the last field stays empty.
    std::string text =
        std::to_string(major) + "." + std::to_string(minor) + "_" + (wide ? "x64" : "x86") + "_";
    for (char& c : text)
        if (c == ' ')
            c = '_';
    return Utf8ToUtf16(text);
}

// On false the output keeps its old value. A text that is present but empty still counts as found.
bool QueryText(LPCWSTR key, std::u16string* text) {
    CComPtr<IResourceSettings> resources = Resources();
    LPWSTR found = nullptr;
    if (!resources || FAILED(resources->GetText(key, &found)) || !found)
        return false;
    *text = Take(found);
    return true;
}

// True means only that the settings were reached: a key without a URL gives true and an empty
// string, so callers that need an address must check for that.
bool QueryUrl(LPCWSTR key, std::u16string* url) {
    CComPtr<IResourceSettings> resources = Resources();
    if (!resources)
        return false;
    LPWSTR found = nullptr;
    resources->GetUrl(key, &found);
    *url = Take(found);
    return true;
}

// Replaces each %s with the next value and %% with one percent sign: "a%%b?u=%s" with "7" gives
// "a%b?u=7". Any other percent sequence, a trailing percent or more %s than values returns false
// and leaves the output untouched. Surplus values are ignored, and values go in as they are,
// without URL encoding.
bool FillUrlTemplate(std::u16string_view pattern, const std::vector<std::u16string_view>& values,
                     std::u16string* url) {
    std::u16string out;
    size_t used = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != u'%') {
            out += pattern[i];
        } else if (i + 1 < pattern.size() && pattern[i + 1] == u'%') {
            out += u'%';
            ++i;
        } else if (i + 1 < pattern.size() && pattern[i + 1] == u's' && used < values.size()) {
            out += values[used++];
            ++i;
        } else {
            return false;
        }
    }
    *url = std::move(out);
    return true;
}

// Escapes the inside of a string only; the caller adds the surrounding quotes.
std::u16string JsonEscape(std::u16string_view value) {
    std::u16string out;
    for (char16_t c : value) {
        switch (c) {
            case u'"':
                out += u"\\\"";
                break;
            case u'\\':
                out += u"\\\\";
                break;
            case u'\n':
                out += u"\\n";
                break;
            case u'\r':
                out += u"\\r";
                break;
            case u'\t':
                out += u"\\t";
                break;
            default:
                if (c < 0x20 || c == 0x2028 || c == 0x2029) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                    out += Utf8ToUtf16(buf);
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Covers both kinds of quote, so the result can stand in an attribute value as well as in text.
// One pass over the input keeps the ampersands it inserts from being escaped again.
std::u16string HtmlEscape(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        switch (c) {
            case u'&':
                out += u"&amp;";
                break;
            case u'<':
                out += u"&lt;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            case u'"':
                out += u"&quot;";
                break;
            case u'\'':
                out += u"&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The length is passed explicitly, so embedded nulls survive and the view needs no terminator. The
// caller owns the BSTR and frees it with SysFreeString.
HRESULT BstrOut(std::u16string_view text, BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- The browser control ----

std::u16string ServiceHostsFromSettings() {
    // The set drops duplicates and sorts, so pages sharing a host contribute it once. The result
    // is separated by spaces, and empty when no key yields a host.
    std::set<std::string> hosts;
    for (const char16_t* key : kPageUrlKeys) {
        std::u16string url;
        if (QueryUrl(key, &url)) {
            std::string host = vireola::web::HostOf(Utf16ToUtf8(url));
            if (!host.empty())
                hosts.insert(host);
        }
    }
    std::string all;
    for (const std::string& h : hosts)
        all += (all.empty() ? "" : " ") + h;
    return Utf8ToUtf16(all);
}

// Creates the browser inside a window that already has an ActiveX host and hands the caller one
// reference. The output is set only after the required steps succeed, so it stays null on every
// failure.
HRESULT CreateBrowserControl(HWND host, IDispatch* script, IUnknown** control) {
    *control = nullptr;
    LPOLESTR progId = nullptr;
    if (FAILED(ProgIDFromCLSID(CLSID_WebBrowser, &progId)) || !progId) {
        // The platform's control has no manifest entry: its identifier in braces names it as well.
        if (FAILED(StringFromCLSID(CLSID_WebBrowser, &progId)))
            return E_FAIL;
    }
    std::u16string name = Take(progId);
    CComPtr<IUnknown> hostUnk;
    HRESULT hr = AtlAxGetHost(host, &hostUnk);
    CComQIPtr<IAxWinHostWindow> axHost(hostUnk);
    if (FAILED(hr) || !axHost)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    CComPtr<IUnknown> made;
    hr = axHost->CreateControlEx(name.c_str(), host, nullptr, &made, IID_NULL, nullptr);
    if (FAILED(hr))
        return hr;
    // The script object is attached before the control is handed out, so it is in place before the
    // caller can navigate to a page that uses it.
    hr = axHost->SetExternalDispatch(script);
    if (FAILED(hr))
        return hr;
    CComQIPtr<IWebBrowser2> browser(made);
    if (!browser)
        return E_NOINTERFACE;
    browser->put_Silent(VARIANT_TRUE);
    browser->put_RegisterAsDropTarget(VARIANT_FALSE);
    if (CComQIPtr<IAxWinAmbientDispatch> ambient = hostUnk.p)
        ambient->put_DocHostFlags(DOCHOSTUIFLAG_DISABLE_HELP_MENU | DOCHOSTUIFLAG_NO3DBORDER |
                                  DOCHOSTUIFLAG_SCROLL_NO | DOCHOSTUIFLAG_ENABLE_INPLACE_NAVIGATION |
                                  DOCHOSTUIFLAG_IME_ENABLE_RECONVERSION | DOCHOSTUIFLAG_THEME);
    // Page script is served only to the service's own https pages.
    if (CComQIPtr<IWebBrowserServiceHosts> hosts = made.p)
        hosts->SetServiceHosts(ServiceHostsFromSettings().c_str());
    *control = made.Detach();
    return S_OK;
}

// On success the caller owns the returned reference. Fails when the window has no control
// attached.
HRESULT GetWebBrowser(HWND host, IWebBrowser2** browser) {
    *browser = nullptr;
    CComPtr<IUnknown> control;
    HRESULT hr = AtlAxGetControl(host, &control);
    if (FAILED(hr))
        return hr;
    return control->QueryInterface(__uuidof(IWebBrowser2), reinterpret_cast<void**>(browser));
}

HRESULT NavigateBrowser(HWND host, BSTR url) {
    CComPtr<IWebBrowser2> browser;
    HRESULT hr = GetWebBrowser(host, &browser);
    if (FAILED(hr))
        return hr;
    // Navigate takes its flags, target frame, post data and headers as variants; initialised empty
    // ones mean none of these is given.
    VARIANT empty[4];
    for (VARIANT& v : empty)
        VariantInit(&v);
    return browser->Navigate(url, &empty[0], &empty[1], &empty[2], &empty[3]);
}

HRESULT StartBrowserView(HWND host) {
    CComPtr<IUnknown> control;
    HRESULT hr = AtlAxGetControl(host, &control);
    if (FAILED(hr))
        return hr;
    // A control without the start interface gives E_NOINTERFACE rather than being treated as
    // started.
    CComQIPtr<IWebBrowserStart> start(control);
    return start ? start->StartView() : E_NOINTERFACE;
}

std::u16string CannotShowPageHtml(std::u16string_view retryUrl) {
    std::u16string html =
        u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
        u"<body style=\"font-family:sans-serif;text-align:center;color:#404040;margin-top:15%\">"
        u"<p style=\"font-size:16px\">This page cannot be shown</p>"
        u"<p style=\"font-size:12px\">Check your connection, then try again.</p>";
    const std::string address = Utf16ToUtf8(retryUrl);
    if (address.rfind("https://", 0) == 0 || address.rfind("http://", 0) == 0)
        html += u"<p style=\"font-size:12px\"><a id=\"retry\" href=\"" + HtmlEscape(retryUrl) +
                u"\">Try Again</a></p>";
    return html + u"</body></html>";
}

bool WriteDocumentHtml(HWND host, std::u16string_view html) {
    CComPtr<IWebBrowser2> browser;
    CComPtr<IDispatch> document;
    if (FAILED(GetWebBrowser(host, &browser)) || FAILED(browser->get_Document(&document)) || !document)
        return false;
    CComQIPtr<IHTMLDocument2> html2(document);
    if (!html2)
        return false;
    // The document's write method takes an array of variants, so the whole page goes in as a
    // single string element.
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    if (!array)
        return false;
    VARIANT* item = nullptr;
    bool ok = false;
    if (SUCCEEDED(SafeArrayAccessData(array, reinterpret_cast<void**>(&item)))) {
        item->vt = VT_BSTR;
        item->bstrVal = SysAllocStringLen(html.data(), static_cast<UINT>(html.size()));
        SafeArrayUnaccessData(array);
        ok = item->bstrVal && SUCCEEDED(html2->write(array));
    }
    // Destroying the array also clears its variant and frees the string in it, so the string needs
    // no release of its own.
    SafeArrayDestroy(array);
    return ok;
}

// ---- Script objects ----

const VARIANT* ScriptArgs::At(UINT index) const {
    if (!m_params || index >= m_params->cArgs)
        return nullptr;
    // COM passes arguments last first: for f(a, b, c) the array holds c, b, a, so index 0 reads
    // element 3 - 1 - 0 = 2, which is a. A reference to another variant is followed one level, so
    // callers see the value itself.
    const VARIANT* v = &m_params->rgvarg[m_params->cArgs - 1 - index];
    return v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal ? v->pvarVal : v;
}

// Named arguments are refused because the index arithmetic in At relies on purely positional ones.
// Missing parameters count as zero arguments.
HRESULT ScriptArgs::Expect(UINT count) const {
    if (m_params && m_params->cNamedArgs > 0)
        return DISP_E_NONAMEDARGS;
    return (m_params ? m_params->cArgs : 0) == count ? S_OK : DISP_E_BADPARAMCOUNT;
}

HRESULT ScriptArgs::Text(UINT index, CComBSTR& out) const {
    const VARIANT* v = At(index);
    if (!v)
        return DISP_E_BADPARAMCOUNT;
    VARIANT text;
    VariantInit(&text);
    // Script null and undefined are taken as empty text here, since converting VT_NULL to a string
    // would fail.
    if (v->vt == VT_EMPTY || v->vt == VT_NULL) {
        out.Empty();
        return S_OK;
    }
    // Objects are rejected before the conversion, which could otherwise call into the object for
    // its default value.
    if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN || FAILED(VariantChangeType(&text, v, 0, VT_BSTR)))
        return DISP_E_TYPEMISMATCH;
    // The BSTR made by the conversion passes to the output, so the local variant must not be
    // cleared.
    out.Attach(text.bstrVal);
    return S_OK;
}

HRESULT ScriptArgs::Long(UINT index, LONG* out) const {
    const VARIANT* v = At(index);
    if (!v)
        return DISP_E_BADPARAMCOUNT;
    VARIANT number;
    VariantInit(&number);
    // Conversion accepts numeric text, so "12" gives 12, while null or non-numeric text is a type
    // mismatch. The VT_I4 result owns nothing and needs no clearing.
    if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN || FAILED(VariantChangeType(&number, v, 0, VT_I4)))
        return DISP_E_TYPEMISMATCH;
    *out = number.lVal;
    return S_OK;
}

// The pointer is borrowed: no reference is added, so a caller keeping it beyond the call must take
// its own. Success can still mean a null object.
HRESULT ScriptArgs::Object(UINT index, IDispatch** out) const {
    const VARIANT* v = At(index);
    if (!v)
        return DISP_E_BADPARAMCOUNT;
    if (v->vt == VT_EMPTY || v->vt == VT_NULL) {
        *out = nullptr;
        return S_OK;
    }
    if (v->vt != VT_DISPATCH)
        return DISP_E_TYPEMISMATCH;
    *out = v->pdispVal;
    return S_OK;
}

HRESULT CPageScript::QueryInterface(REFIID riid, void** ppv) {
    // Also answers to the interface id this object was given, returning its IDispatch pointer;
    // other ids go to the base class.
    if (ppv && riid == m_iid) {
        AddRef();
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    return vireola::com::Object<IDispatch>::QueryInterface(riid, ppv);
}

// Without an owner, both this and Invoke return E_UNEXPECTED, so a script reference that remains
// after the owner is cleared fails cleanly.
HRESULT CPageScript::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
    return m_owner ? m_owner->GetIDsOfNames(riid, names, count, lcid, ids) : E_UNEXPECTED;
}

HRESULT CPageScript::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                            VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
    return m_owner ? m_owner->Invoke(id, riid, lcid, flags, params, result, excep, argErr) : E_UNEXPECTED;
}

HRESULT ScriptIdsOfNames(const std::vector<ScriptMember>& members, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    // Every slot is preset to unknown, so no id is left uninitialised when the lookup fails.
    for (UINT i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    if (!names[0])
        return DISP_E_UNKNOWNNAME;
    std::u16string_view wanted(names[0]);
    // Only ASCII letters are folded, so "GetUser" matches "getuser", while other characters must
    // match exactly.
    auto lower = [](char16_t c) { return c < 0x80 ? static_cast<char16_t>(std::tolower(c)) : c; };
    for (const ScriptMember& m : members) {
        std::u16string_view name(m.name);
        if (name.size() != wanted.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = lower(name[i]) == lower(wanted[i]);
        if (same) {
            ids[0] = m.id;
            // Parameter names are not known by name.
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

// The first entry with the id decides: a property needs the get flag, a method the call flag, and
// a mismatch gives null. Flags combining both fit either kind. The result points into the table,
// so it lasts only while the table is unchanged.
const ScriptMember* FindScriptMember(const std::vector<ScriptMember>& members, DISPID id, WORD flags) {
    for (const ScriptMember& m : members)
        if (m.id == id)
            return (m.property ? (flags & DISPATCH_PROPERTYGET) : (flags & DISPATCH_METHOD)) ? &m : nullptr;
    return nullptr;
}
