#include "UILibs/ui_base/bk_effect.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>

#include "UILibs/ui_base/bkres/bk_res_manager.h"

using bkattr::Int;
using bkattr::Is;

namespace {

struct Kind {
    const char* tag;
    std::vector<const char*> attributes;    // kind attributes stored as loaded
    std::vector<const char*> typeKeywords;  // "type" values, numbered from 1
};

const Kind kKinds[] = {
    {"effect-move", {"step-horz", "step-vert", "from", "to"}, {}},
    {"effect-turnpage",
     {"step", "turnpage-angle", "page-spine", "color-turnpage-spin", "color-turnpage-center",
      "color-turnpage-edge", "skin-underpage", "border-margin-x", "border-margin-y"},
     {"previous", "next"}},
    {"effect-turnpage2",
     {"canvas-padding", "frames", "skin-underpage", "color-underpage"},
     {"previous", "next"}},
    {"effect-turnpage3",
     {"canvas-padding", "frames", "rate", "skin-underpage", "color-turnpage", "color-turnborder"},
     {"previous", "next"}},
    {"effect-scroll",
     {"frames", "start", "end", "start-time", "end-time", "xoffset-scroll", "yoffset-scroll", "skin-scroll",
      "effect-start", "effect-end"},
     {"horz-expand", "horz-collaps", "vert-expand", "vert-collaps"}},
    {"effect-sprite",
     {"src", "sprite-width", "aligment", "frames", "start", "end"},
     {"play-once", "play-loop", "play-loop-bidirection"}},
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
    return tag != nullptr && KindOf(tag) != nullptr ? new CBkEffectObject(tag) : nullptr;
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
        const bool known = kind != nullptr && std::any_of(kind->attributes.begin(), kind->attributes.end(),
                                                          [&](const char* a) { return Is(name, a); });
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
    return it == m_settings.end() ? std::string() : it->second;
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
