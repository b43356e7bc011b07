// The effect pool: named animation effects described by "effect.xml", loaded with the skin.
//
// Effects are loaded and kept with their settings; running them (the frame thread and the kinds'
// drawing) is not part of this library yet.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "UILibs/ui_base/bk_skin.h"

class CBkEffectObject : public CBkObject {
public:
    // "effect-move", "effect-turnpage", "effect-turnpage2", "effect-turnpage3", "effect-scroll",
    // "effect-sprite"; null for any other tag.
    static CBkEffectObject* CreateByTag(const char* tag);

    explicit CBkEffectObject(std::string kind) : m_kind(std::move(kind)) {}
    LPCSTR GetClassName() const override { return m_kind.c_str(); }
    // The base attributes ("play-time", "frame-interval", "update-cache", "keep-end") and the kind's
    // own; E_FAIL for any other name.
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading) override;
    virtual void Init() {}
    virtual void Uninit() {}

    int Number() const { return m_number; }
    void SetNumber(int number) { m_number = number; }
    int Type() const { return m_type; }
    int PlayTime() const { return m_playTime; }
    int FrameInterval() const { return m_frameInterval; }
    BOOL UpdateCache() const { return m_updateCache; }
    int KeepEnd() const { return m_keepEnd; }
    // A kind attribute as loaded, or the kind's default for it when not given (empty when the kind
    // has none).
    std::string Setting(const std::string& name) const;
    // "effect-scroll" only: the chained effects named by "effect-start" and "effect-end", looked up
    // while loading (so only effects loaded earlier can be named).
    CBkEffectObject* StartEffect() const { return m_startEffect; }
    CBkEffectObject* EndEffect() const { return m_endEffect; }

private:
    std::string m_kind;
    int m_number = 0;
    int m_type = 0;
    int m_playTime = 0;
    int m_frameInterval = 0;
    BOOL m_updateCache = TRUE;
    int m_keepEnd = 0;
    std::map<std::string, std::string> m_settings;  // kind attributes by lower-case name
    CBkEffectObject* m_startEffect = nullptr;
    CBkEffectObject* m_endEffect = nullptr;
};

class BkEffect {
public:
    // Empties the pool, then loads every named effect of a known kind from "effect.xml". False when
    // the file is missing, does not parse, or its root is not "effects".
    static BOOL LoadEffectXml();
    static BOOL LoadEffectXmlText(const std::string& text);
    static CBkEffectObject* Lookup(const std::string& name);
    static int Count();
    static void Clear();

private:
    struct Pool {
        std::vector<std::unique_ptr<CBkEffectObject>> owned;  // every loaded effect, also replaced names
        std::unordered_map<std::string, CBkEffectObject*> byName;
        int counter = 0;
    };
    static Pool& Instance();
};
