/*
 * Turns three XML descriptions into process-wide tables: skins by name, styles by name and texts
 * by number. Each file loader fetches its text through BkResManager and hands it to the matching
 * text loader, which checks the root element, walks its children and fills the table that the
 * getters read. The tables own their entries, so what GetSkin, GetStyle and GetString hand out
 * lasts only until the entry is replaced or its table is emptied.
 */
#include "UILibs/ui_base/bkres/bk_skin_pool.h"

#include <tinyxml.h>

#include <cstring>

#include "UILibs/ui_base/effects/bk_effect.h"
#include "UILibs/ui_base/bkres/bk_png_pool.h"
#include "UILibs/ui_base/bkres/bk_res_manager.h"
#include "platform/base/utf.h"
#include "platform/base/wide_string.h"
#include "platform/ui/winuser.h"

using bkattr::Int;
using bkattr::Is;

// Names that BkNameEqual calls equal must hash alike, or a lookup would search the wrong bucket.
// Capitals are therefore folded first: 'S' is 83, plus 32 gives 115, which is 's'.
size_t BkNameHash::operator()(const std::string& s) const {
    size_t h = 1469598103934665603ull;
    for (char c : s)
        h = (h ^ static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c)) * 1099511628211ull;
    return h;
}

bool BkNameEqual::operator()(const std::string& a, const std::string& b) const {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

namespace {

// Success is judged by the document's error flag, not by the pointer that Parse returns.
bool ParseXml(const std::string& text, TiXmlDocument& doc) {
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    return !doc.Error();
}

}  // namespace

// Skins ----------------------------------------------------------------------------------------------

void BkSkinPool::Deleter::operator()(CBkSkinBase* skin) const {
    // OnRelease runs while the skin is still whole, so it must come before the delete.
    skin->OnRelease();
    delete skin;
}

// A local static is built on first use, so the table is ready even for a caller that runs during
// static initialisation.
BkSkinPool::Map& BkSkinPool::Skins() {
    static Map skins;
    return skins;
}

void BkSkinPool::Clear() {
    Skins().clear();
}

// Uses find rather than the index operator, which would enter an empty skin for an unknown name.
// The pool keeps ownership, so callers must not delete the result.
CBkSkinBase* BkSkinPool::GetSkin(const std::string& name) {
    auto it = Skins().find(name);
    return it == Skins().end() ? nullptr : it->second.get();
}

BOOL BkSkinPool::LoadSkinXmlText(const std::string& text) {
    // Emptying comes before parsing, so malformed text also leaves an empty pool, not the former
    // skins.
    Clear();
    TiXmlDocument doc;
    if (!ParseXml(text, doc))
        return FALSE;
    TiXmlElement* root = doc.RootElement();
    if (root == nullptr || std::strcmp(root->Value(), "skins") != 0)
        return FALSE;
    for (TiXmlElement* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        const char* name = e->Attribute("name");
        if (name == nullptr)
            continue;
        // The element's tag selects the skin class. A tag that yields no skin is skipped and the
        // rest of the file still loads.
        CBkSkinBase* skin = BkCreateSkinByTag(e->Value());
        if (skin == nullptr)
            continue;
        // The skin enters the pool only after Load and OnLoaded, so while they run GetSkin can
        // find skins from earlier elements but not this one.
        skin->Load(e);
        skin->OnLoaded();
        // For a repeated name the later skin wins, and reset destroys the earlier one through
        // Deleter.
        Skins()[name].reset(skin);
    }
    return TRUE;
}

BOOL BkSkinPool::LoadSkinXml() {
    std::string text;
    if (!BkResManager::LoadResourceXml(u"skin.xml", text)) {
        // LoadSkinXmlText is not reached on this path, so the pool has to be emptied here.
        Clear();
        return FALSE;
    }
    return LoadSkinXmlText(text);
}

// Styles ---------------------------------------------------------------------------------------------

BkStyle::BkStyle() : m_lpCursorName(IDC_ARROW) {}

BkStyle::Map& BkStyle::Styles() {
    static Map styles;
    return styles;
}

// Tries the tables of texts, colours and numbers in turn, then the attributes that need their own
// handling, and passes any other name to CBkObject. Pointers to members let one loop serve a whole
// group, so a plain new attribute needs only a table row.
HRESULT BkStyle::SetAttribute(const std::string& name, const std::string& value, BOOL loading) {
    struct Text {
        const char* name;
        std::string BkStyle::*member;
    };
    static const Text texts[] = {{"name", &BkStyle::m_strName},
                                 {"skin", &BkStyle::m_strSkinName},
                                 {"scroll_v", &BkStyle::m_strScrollV},
                                 {"scroll_h", &BkStyle::m_strScrollH}};
    for (const Text& t : texts) {
        if (Is(name, t.name)) {
            this->*t.member = value;
            return S_OK;
        }
    }
    struct Colour {
        const char* name;
        COLORREF BkStyle::*member;
    };
    static const Colour colours[] = {{"crbg", &BkStyle::m_crBg},
                                     {"crbghover", &BkStyle::m_crBgHover},
                                     {"crbgcheck", &BkStyle::m_crBgCheck},
                                     {"crtext", &BkStyle::m_crText},
                                     {"crhover", &BkStyle::m_crHoverText},
                                     {"crpushdown", &BkStyle::m_crPushText},
                                     {"crdisabled", &BkStyle::m_crDisabledText}};
    for (const Colour& c : colours) {
        if (Is(name, c.name)) {
            this->*c.member = BkParseColor(value.c_str());
            return S_OK;
        }
    }
    struct Number {
        const char* name;
        int BkStyle::*member;
    };
    // The BOOL fields can stand in this table because BOOL is an int. They keep the number as
    // given, so test them for nonzero and don't compare them with TRUE.
    static const Number numbers[] = {{"alpha", &BkStyle::m_nAlpha},
                                     {"x-margin", &BkStyle::m_nMarginX},
                                     {"y-margin", &BkStyle::m_nMarginY},
                                     {"spacing", &BkStyle::m_nSpacing},
                                     {"linespacing", &BkStyle::m_nLineSpacing},
                                     {"background", &BkStyle::m_bBackground},
                                     {"ownDC", &BkStyle::m_bOwnDC},
                                     {"round", &BkStyle::m_nRound}};
    for (const Number& n : numbers) {
        if (Is(name, n.name)) {
            this->*n.member = Int(value);
            return S_OK;
        }
    }
    if (Is(name, "margin")) {
        // Sets both margins, so whichever attribute is applied later wins: margin 4 and then
        // x-margin 10 gives 10 and 4, while the reverse order gives 4 and 4.
        m_nMarginX = m_nMarginY = Int(value);
    } else if (Is(name, "textmode")) {
        m_nTextAlign = BkHexToUInt(value.c_str(), 8);
    } else if (Is(name, "font")) {
        // The font key is cut to 16 bits. The style stores just the handle and has no destructor
        // to free it, so copies of a style can share one font.
        m_ftText = BkFontPool::GetFont(static_cast<WORD>(BkHexToUInt(value.c_str(), 4)));
    } else if (Is(name, "hoverfont")) {
        m_ftHover = BkFontPool::GetFont(static_cast<WORD>(BkHexToUInt(value.c_str(), 4)));
    } else if (Is(name, "cursor")) {
        // An unknown cursor name fails and leaves the current cursor in place.
        if (Is(value, "hand"))
            m_lpCursorName = IDC_HAND;
        else if (Is(value, "arrow"))
            m_lpCursorName = IDC_ARROW;
        else
            return E_FAIL;
    } else {
        return CBkObject::SetAttribute(name, value, loading);
    }
    return S_OK;
}

BOOL BkStyle::LoadStyleXmlText(const std::string& text) {
    Styles().clear();
    // Entered before parsing, so the fallback style exists even when the text turns out to be
    // malformed.
    Styles().emplace("", BkStyle());
    TiXmlDocument doc;
    if (!ParseXml(text, doc))
        return FALSE;
    TiXmlElement* root = doc.RootElement();
    if (root == nullptr || std::strcmp(root->Value(), "style") != 0)
        return FALSE;
    for (TiXmlElement* e = root->FirstChildElement("class"); e != nullptr;
         e = e->NextSiblingElement("class")) {
        const char* name = e->Attribute("name");
        // An empty name passes this test, so such a class changes the fallback style itself.
        if (name == nullptr)
            continue;
        Styles()[name].Load(e);  // a repeated name changes only what it gives
    }
    return TRUE;
}

BOOL BkStyle::LoadStyleXml() {
    std::string text;
    // Without the file the table is left as it was, unlike the skin pool, which is emptied.
    if (!BkResManager::LoadResourceXml(u"style.xml", text))
        return FALSE;
    return LoadStyleXmlText(text);
}

BkStyle& BkStyle::GetStyle(const std::string& name) {
    auto it = Styles().find(name);
    if (it != Styles().end())
        return it->second;
    // The index operator creates the fallback when no load has run yet, so there is always a style
    // to return.
    return Styles()[""];
}

// Strings --------------------------------------------------------------------------------------------

std::unordered_map<UINT, std::u16string>& BkString::Strings() {
    static std::unordered_map<UINT, std::u16string> strings;
    return strings;
}

void BkString::Clear() {
    Strings().clear();
}

BOOL BkString::LoadStringXmlText(const std::string& text) {
    TiXmlDocument doc;
    if (!ParseXml(text, doc))
        return FALSE;
    TiXmlElement* root = doc.RootElement();
    if (root == nullptr || std::strcmp(root->Value(), "string") != 0)
        return FALSE;
    for (TiXmlElement* e = root->FirstChildElement("s"); e != nullptr; e = e->NextSiblingElement("s")) {
        const char* id = e->Attribute("id");
        if (id == nullptr)
            continue;
        // Only the first child counts. An element without leading text is stored as an empty
        // string, so GetString gives an empty text for its id, not null.
        const TiXmlNode* first = e->FirstChild();
        const char* value = first != nullptr && first->ToText() != nullptr ? first->Value() : "";
        // An id that is not a number reads as 0, so all such entries share number 0 and the last
        // one stays. A negative id wraps: -1 becomes 4294967295.
        Strings()[static_cast<UINT>(StrToIntA(id))] = vireola::Utf8ToUtf16(value);
    }
    return TRUE;
}

BOOL BkString::LoadStringXml() {
    std::string text;
    if (!BkResManager::LoadResourceXml(u"string.xml", text))
        return FALSE;
    return LoadStringXmlText(text);
}

LPCWSTR BkString::GetString(UINT id) {
    auto it = Strings().find(id);
    return it == Strings().end() ? nullptr : it->second.c_str();
}

// A second call destroys the pooled skins, so pointers from GetSkin must be fetched again. Texts
// are merged into those already held.
void BkLoadAllResources() {
    BkString::LoadStringXml();
    BkSkinPool::LoadSkinXml();
    BkStyle::LoadStyleXml();
    BkEffect::LoadEffectXml();
}
