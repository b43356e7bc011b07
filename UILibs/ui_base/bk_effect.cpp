#include "UILibs/ui_base/bk_effect.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>

#include "UILibs/ui_base/bkres/bk_res_manager.h"

using bkattr::Int;
using bkattr::Is;

namespace {

struct Attribute {
    const char* name;
    const char* fallback;  // the value when the element does not give it; null: none
};

struct Kind {
    const char* tag;
    std::vector<Attribute> attributes;      // kind attributes stored as loaded
    std::vector<const char*> typeKeywords;  // "type" values, numbered from 1
    int defaultType;
};

// Colours are written as in the skin files, RRGGBB in hexadecimal.
const Kind kKinds[] = {
    {"effect-move", {{"step-horz", "0"}, {"step-vert", "0"}, {"from", nullptr}, {"to", nullptr}}, {}, 0},
    {"effect-turnpage",
     {{"step", "0"},
      {"turnpage-angle", "45"},
      {"page-spine", "0"},
      {"color-turnpage-spin", "EBEAE3"},
      {"color-turnpage-center", "FAF9F3"},
      {"color-turnpage-edge", "B2B1AA"},
      {"skin-underpage", nullptr},
      {"border-margin-x", "0"},
      {"border-margin-y", "0"}},
     {"previous", "next"},
     0},
    {"effect-turnpage2",
     {{"canvas-padding", "0"}, {"frames", "20"}, {"skin-underpage", nullptr}, {"color-underpage", "FFFFFF"}},
     {"previous", "next"},
     0},
    {"effect-turnpage3",
     {{"canvas-padding", "0"},
      {"frames", "20"},
      {"rate", "130"},
      {"skin-underpage", nullptr},
      {"color-turnpage", "FFFFFF"},
      {"color-turnborder", "FFFFFF"}},
     {"previous", "next"},
     0},
    {"effect-scroll",
     {{"frames", "20"},
      {"start", "0"},
      {"end", "0"},
      {"start-time", "0"},
      {"end-time", "0"},
      {"xoffset-scroll", "0"},
      {"yoffset-scroll", "0"},
      {"skin-scroll", nullptr},
      {"effect-start", nullptr},
      {"effect-end", nullptr}},
     {"horz-expand", "horz-collaps", "vert-expand", "vert-collaps"},
     0},
    {"effect-sprite",
     {{"src", nullptr},
      {"sprite-width", "0"},
      {"aligment", "1"},
      {"frames", "1"},
      {"start", "0"},
      {"end", "0"}},
     {"play-once", "play-loop", "play-loop-bidirection"},
     1},
};

const Kind* KindOf(const std::string& tag) {
    for (const Kind& k : kKinds)
        if (tag == k.tag)
            return &k;
    return nullptr;
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return s;
}

}  // namespace

CBkEffectObject* CBkEffectObject::CreateByTag(const char* tag) {
    const Kind* kind = tag != nullptr ? KindOf(tag) : nullptr;
    if (kind == nullptr)
        return nullptr;
    auto* effect = new CBkEffectObject(tag);
    effect->m_type = kind->defaultType;
    return effect;
}

HRESULT CBkEffectObject::SetAttribute(const std::string& name, const std::string& value, BOOL loading) {
    if (Is(name, "play-time"))
        m_playTime = Int(value);
    else if (Is(name, "frame-interval"))
        m_frameInterval = Int(value);
    else if (Is(name, "update-cache"))
        m_updateCache = Int(value);
    else if (Is(name, "keep-end"))
        m_keepEnd = Int(value);
    else {
        const Kind* kind = KindOf(m_kind);
        if (Is(name, "type") && kind != nullptr && !kind->typeKeywords.empty()) {
            int i = 1;
            for (const char* word : kind->typeKeywords) {
                if (Is(value, word))
                    m_type = i;
                ++i;
            }
            return S_OK;
        }
        const bool known =
            kind != nullptr && std::any_of(kind->attributes.begin(), kind->attributes.end(),
                                           [&](const Attribute& a) { return Is(name, a.name); });
        if (!known)
            return CBkObject::SetAttribute(name, value, loading);
        m_settings[Lower(name)] = value;
        if (Is(name, "effect-start"))
            m_startEffect = BkEffect::Lookup(value);
        if (Is(name, "effect-end"))
            m_endEffect = BkEffect::Lookup(value);
    }
    return S_OK;
}

std::string CBkEffectObject::Setting(const std::string& name) const {
    auto it = m_settings.find(Lower(name));
    if (it != m_settings.end())
        return it->second;
    if (const Kind* kind = KindOf(m_kind))
        for (const Attribute& a : kind->attributes)
            if (Is(name, a.name) && a.fallback != nullptr)
                return a.fallback;
    return std::string();
}

BkEffect::Pool& BkEffect::Instance() {
    static Pool pool;
    return pool;
}

void BkEffect::Clear() {
    Pool& pool = Instance();
    for (auto& effect : pool.owned)
        effect->Uninit();
    pool.byName.clear();
    pool.owned.clear();
    pool.counter = 0;
}

CBkEffectObject* BkEffect::Lookup(const std::string& name) {
    auto it = Instance().byName.find(name);
    return it == Instance().byName.end() ? nullptr : it->second;
}

int BkEffect::Count() {
    return Instance().counter;
}

BOOL BkEffect::LoadEffectXmlText(const std::string& text) {
    Clear();
    TiXmlDocument doc;
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error())
        return FALSE;
    TiXmlElement* root = doc.RootElement();
    if (root == nullptr || std::strcmp(root->Value(), "effects") != 0)
        return FALSE;
    Pool& pool = Instance();
    for (TiXmlElement* e = root->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        const char* name = e->Attribute("name");
        if (name == nullptr)
            continue;
        std::unique_ptr<CBkEffectObject> effect(CBkEffectObject::CreateByTag(e->Value()));
        if (!effect)
            continue;
        effect->SetNumber(++pool.counter);
        effect->Load(e);
        effect->Init();
        pool.byName[name] = effect.get();
        pool.owned.push_back(std::move(effect));
    }
    return TRUE;
}

BOOL BkEffect::LoadEffectXml() {
    std::string text;
    if (!BkResManager::LoadResourceXml(u"effect.xml", text)) {
        Clear();
        return FALSE;
    }
    return LoadEffectXmlText(text);
}
