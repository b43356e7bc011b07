/*
 * Creates effects from XML tags, keeps them in a numbered pool and drives their runs. A run goes
 * from SetParams to Start, then through OnFrame for each frame message, until the play time is up,
 * the target is gone or Stop is called. The target is kept as a handle and looked up again after
 * calls that may destroy it. A serial number per run separates its frames from those of earlier
 * runs.
 */
#include "UILibs/ui_base/effects/bk_effect.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "UILibs/ui_base/effects/bk_effect_kinds.h"
#include "UILibs/ui_base/core/bk_wnd_registry.h"
#include "UILibs/ui_base/bkres/bk_res_manager.h"

using bkattr::Int;
using bkattr::Is;

namespace {

// What each kind reads when an attribute is left out, as the skin files write it (colours RRGGBB).
struct Default {
    const char* kind;
    const char* name;
    const char* value;
};

// Read by Setting only when the attribute was not loaded. The kind must match too: "step-horz"
// gives "0" for an effect-move but an empty string for an effect-sprite.
const Default kDefaults[] = {
    {"effect-move", "step-horz", "0"},
    {"effect-move", "step-vert", "0"},
    {"effect-turnpage", "step", "0"},
    {"effect-turnpage", "turnpage-angle", "45"},
    {"effect-turnpage", "page-spine", "0"},
    {"effect-turnpage", "color-turnpage-spin", "EBEAE3"},
    {"effect-turnpage", "color-turnpage-center", "FAF9F3"},
    {"effect-turnpage", "color-turnpage-edge", "B2B1AA"},
    {"effect-turnpage", "border-margin-x", "0"},
    {"effect-turnpage", "border-margin-y", "0"},
    {"effect-turnpage2", "canvas-padding", "0"},
    {"effect-turnpage2", "frames", "20"},
    {"effect-turnpage2", "color-underpage", "FFFFFF"},
    {"effect-turnpage3", "canvas-padding", "0"},
    {"effect-turnpage3", "frames", "20"},
    {"effect-turnpage3", "rate", "130"},
    {"effect-turnpage3", "color-turnpage", "FFFFFF"},
    {"effect-turnpage3", "color-turnborder", "FFFFFF"},
    {"effect-scroll", "frames", "20"},
    {"effect-scroll", "start", "0"},
    {"effect-scroll", "end", "0"},
    {"effect-scroll", "start-time", "0"},
    {"effect-scroll", "end-time", "0"},
    {"effect-scroll", "xoffset-scroll", "0"},
    {"effect-scroll", "yoffset-scroll", "0"},
    {"effect-sprite", "sprite-width", "0"},
    {"effect-sprite", "aligment", "1"},
    {"effect-sprite", "frames", "1"},
    {"effect-sprite", "start", "0"},
    {"effect-sprite", "end", "0"},
};

// Changes ASCII letters only, whatever the locale: 'A' (65) becomes 'a' (97), and bytes of
// multi-byte UTF-8 characters stay as they are.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return s;
}

}  // namespace

// ---- The effect object ----

CBkEffectObject* CBkEffectObject::CreateByTag(const char* tag) {
    // The comparison is exact, so "Effect-Move" gives null. The caller owns the new object.
    if (!tag)
        return nullptr;
    const std::string t = tag;
    if (t == "effect-move")
        return new CBkEffectMove;
    if (t == "effect-turnpage")
        return new CBkEffectTurnPage;
    if (t == "effect-turnpage2")
        return new CBkEffectTurnPage2;
    if (t == "effect-turnpage3")
        return new CBkEffectTurnPage3;
    if (t == "effect-scroll")
        return new CBkEffectScroll;
    if (t == "effect-sprite")
        return new CBkEffectSprite;
    return nullptr;
}

CBkEffectObject::~CBkEffectObject() {
    // The lookup by handle skips an element that is already gone. The frame thread is joined after
    // this body, when m_frames is destroyed.
    if (CBkWnd* target = Target())
        target->GetEffectRenderer()->Remove(this, FALSE);
    BkMemoryDC::Release(&m_snapshot);
}

HRESULT CBkEffectObject::SetAttribute(const std::string& name, const std::string& value, BOOL loading) {
    // Base names are taken first and never reach m_settings, so Setting does not return them.
    // SetKindAttribute does its work inside the condition, and the raw text is kept only when it
    // succeeds.
    if (Is(name, "play-time"))
        m_playTime = Int(value);
    else if (Is(name, "frame-interval"))
        m_frameInterval = Int(value);
    else if (Is(name, "update-cache"))
        m_updateCache = Int(value);
    else if (Is(name, "keep-end"))
        m_keepEnd = Int(value);
    else if (SetKindAttribute(name, value) >= 0)
        m_settings[Lower(name)] = value;
    else
        return CBkObject::SetAttribute(name, value, loading);
    return S_OK;
}

void CBkEffectObject::SetTypeFrom(const std::string& value, std::initializer_list<const char*> words) {
    m_type = bkattr::Keyword(value, words) + 1;
}

std::string CBkEffectObject::Setting(const std::string& name) const {
    auto it = m_settings.find(Lower(name));
    if (it != m_settings.end())
        return it->second;
    for (const Default& d : kDefaults)
        if (m_kind == d.kind && Is(name, d.name))
            return d.value;
    return std::string();
}

CBkWnd* CBkEffectObject::Target() const {
    return m_targetHandle ? BkWndRegistry::GetWindow(m_targetHandle) : nullptr;
}

void CBkEffectObject::SetParams(BkEffectParams params) {
    m_params = params;
    // Later lookups use this handle, not the pointer in the block, so a destroyed element is found
    // to be gone instead of being touched.
    m_targetHandle = params.target ? params.target->GetHandle() : 0;
    m_bFrameReady = FALSE;
    m_bStateFlag = FALSE;
    m_bRunning = FALSE;
}

// Insets are distances from each side: a rectangle 10,10,110,60 with insets of 5 gives
// 15,15,105,55.
RECT CBkEffectObject::InnerRect() const {
    const RECT& r = m_params.rc;
    const RECT& i = m_params.insets;
    return RECT{r.left + i.left, r.top + i.top, r.right - i.right, r.bottom - i.bottom};
}

// The block carries no length, so count must be the number of words the caller knows extra to
// hold.
LONG_PTR CBkEffectObject::ExtraWord(int count, int i) const {
    if (!m_params.extra || i < 0 || i >= count)
        return 0;
    return reinterpret_cast<const LONG_PTR*>(m_params.extra)[i];
}

void CBkEffectObject::Start() {
    if (!Target())
        return;
    m_runValue = 0;
    // Without "update-cache" the snapshot of an earlier run stays in use. It is taken before
    // Prepare, so the kind can already draw on it there.
    if (m_updateCache)
        TakeSnapshot();
    Prepare();
    BeginFrames();
}

void CBkEffectObject::BeginFrames() {
    // The play time counts from here, so a kind that calls BeginFrames again in mid-run gets the
    // full time once more.
    m_runStart = GetTickCountForUi();
    // Serials are unique in the process: a frame still queued for an effect of an earlier pool
    // (numbers start at 1 again) never passes for one of this run.
    static std::atomic<UINT_PTR> s_serial{0};
    m_serial = ++s_serial;
    m_frames.BeginRun(m_params.hwnd, WM_BK_EFFECT_FRAME, m_frameInterval, m_serial, m_number);
}

void CBkEffectObject::TakeSnapshot() {
    CBkWnd* target = Target();
    if (!target)
        return;
    HWND host = target->GetContainer();
    HDC source = GetDC(host);
    BkMemoryDC::Prepare(&m_snapshot, &m_params.rc, source, TRUE);
    if (source)
        ReleaseDC(host, source);
}

// The area's corner serves as both source and destination, so the snapshot is addressed in window
// coordinates. An empty area or a missing bitmap copies nothing.
void CBkEffectObject::CopySnapshot(HDC dc, const RECT& area) const {
    if (m_snapshot.hBitmap && area.right > area.left && area.bottom > area.top)
        BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, m_snapshot.hDC,
               area.left, area.top, SRCCOPY);
}

void CBkEffectObject::NotifyReceiver(INotify* receiver, UINT code, CBkWnd* target) {
    if (!receiver)
        return;
    // The pointer is converted to the interface before it becomes a number, so a receiver must
    // cast it back to IBkEffectObject*, not to the class. The event lives on the stack and is gone
    // after OnNotify returns.
    BkNotifyEvent e{
        code, 0, 0, target, m_type, reinterpret_cast<LONG_PTR>(static_cast<IBkEffectObject*>(this)), 0};
    receiver->OnNotify(&e);
}

void CBkEffectObject::Stop() {
    // What the notification needs is copied out before the block is cleared. With the handle at 0,
    // a nested Stop finds no target and returns.
    CBkWnd* target = Target();
    INotify* receiver = m_params.notify;
    const DWORD handle = m_targetHandle;
    m_params.hwnd = nullptr;
    m_params.rc = RECT{};
    m_params.target = nullptr;
    m_params.notify = nullptr;
    m_targetHandle = 0;
    // With the element gone nobody is notified; the frame run ends when OnFrame answers the next
    // frame with no more.
    if (!target)
        return;
    m_bStateFlag = FALSE;
    // Must come before the notification: if the receiver starts the effect again, BeginRun clears
    // this stop, whereas a later request would end the new run.
    m_frames.RequestStop();
    target->RemoveEffect(this);
    if (ShouldNotifyStop()) {
        // The parameter block is already empty here, so a kind cannot read its rectangle or
        // receiver in OnStop.
        OnStop();
        NotifyReceiver(receiver, BKNE_EFFECT_STOPPED, target);
    }
    // The receiver may have destroyed the element.
    if (CBkWnd* still = BkWndRegistry::GetWindow(handle))
        still->InvalidateRect();
}

void CBkEffectObject::Render(HWND hwnd, HDC* dc) {
    CBkWnd* target = Target();
    // Nothing is drawn before the first step of a run, or into a window other than the one that
    // holds the target.
    if (hwnd && dc && target && target->GetContainer() == hwnd && m_bFrameReady)
        DrawFrame(dc);
}

LRESULT CBkEffectObject::OnFrame(WPARAM serial) {
    // Frames of an earlier run are dropped without an answer; the thread forgets them when it
    // picks up the new run.
    if (serial != m_serial)
        return 0;
    // Becomes true only if the target survives the step. The result goes to the frame thread,
    // which posts no further frame until it is answered.
    bool more = false;
    if (Target()) {
        // A play time of 0 sets no limit. With 500, a frame at 480 ms still steps and one at 520
        // ms stops the run without stepping.
        if (m_playTime > 0 && GetTickCountForUi() - m_runStart >= static_cast<DWORD>(m_playTime)) {
            Stop();
        } else {
            StepFrame();
            // Looked up again because StepFrame may have stopped the effect or destroyed the
            // element.
            if (CBkWnd* target = Target()) {
                m_bFrameReady = TRUE;
                target->InvalidateRect();
                more = true;
            }
        }
    }
    // A receiver that started a new run from a stop notification has its own serial.
    if (serial == m_serial)
        m_frames.Answer(serial, more);
    return more ? 1 : 0;
}

// ---- The pool ----

BkEffect::Pool::~Pool() {
    // Every effect gets Uninit before the first one is freed, as chained effects point at each
    // other.
    for (auto& effect : owned)
        effect->Uninit();
}

BkEffect::Pool& BkEffect::Instance() {
    // Destroyed at exit, when the effects' destructors still look up their targets; the registry
    // is never freed, so that works.
    static Pool pool;
    return pool;
}

void BkEffect::Clear() {
    Pool& pool = Instance();
    for (auto& effect : pool.owned)
        effect->Uninit();
    pool.byName.clear();
    pool.owned.clear();
    // Restarting at 0 keeps numbers in step with positions in owned, on which FromNumber relies.
    pool.counter = 0;
}

CBkEffectObject* BkEffect::Lookup(const std::string& name) {
    auto it = Instance().byName.find(name);
    return it == Instance().byName.end() ? nullptr : it->second;
}

CBkEffectObject* BkEffect::FromNumber(LPARAM number) {
    Pool& pool = Instance();
    // Number 1 is owned[0], so with three effects 1 to 3 are valid and 0 or 4 gives null.
    if (number < 1 || static_cast<size_t>(number) > pool.owned.size())
        return nullptr;
    return pool.owned[static_cast<size_t>(number) - 1].get();
}

int BkEffect::Count() {
    return Instance().counter;
}

LRESULT BkEffect::OnFrameMessage(WPARAM wParam, LPARAM lParam) {
    CBkEffectObject* effect = FromNumber(lParam);
    return effect ? effect->OnFrame(wParam) : 0;
}

BOOL BkEffect::LoadEffectXmlText(const std::string& text) {
    // Comes before parsing, so a text that fails to load leaves an empty pool, not the old
    // effects.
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
        // Counted only after the name and tag were accepted: skipped elements use up no number,
        // and the number matches the slot filled below.
        effect->SetNumber(++pool.counter);
        effect->Load(e);
        // Runs once the attributes are set but before the name is entered, so a Lookup made here
        // finds only effects earlier in the file.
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
