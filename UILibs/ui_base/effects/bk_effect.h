// Animation effects: the effect pool filled from the skin's "effect.xml", and the effect object every
// kind derives from.
//
// An effect runs on one element: the caller attaches it (CBkWnd::AddEffect), hands it its parameter
// block (SetParams) and starts it. Start takes a snapshot of the effect rectangle and has the effect's
// frame thread post WM_BK_EFFECT_FRAME to the window once per frame interval; the window hands the
// message to BkEffect::OnFrameMessage, which advances the effect, marks its frame ready and repaints
// the element, whose paint then draws the frame instead of its own content. The thread waits for that
// answer before the next frame, and never for the window itself.
//
// The pool owns every effect it loaded (also those whose name a later effect took); elements and
// chained effects only point at them. Numbers from skins that would divide by zero or never end a run
// are raised to the smallest value that works (each kind says which).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "UILibs/ui_base/effects/bk_effect_frame.h"
#include "UILibs/ui_base/bkres/bk_memory_dc.h"
#include "UILibs/ui_base/bkres/bk_skin.h"
#include "UILibs/ui_base/core/bk_wnd.h"

// The frame message: wParam the run's serial number, lParam the effect's number.
#define WM_BK_EFFECT_FRAME 0x0C55

enum : UINT {
    BKNE_EFFECT_STOPPED = 0x20000002,  // data1 the effect's type, data2 the effect
    BKNE_SCROLL_START_REPORTED = 0x20000003,
    BKNE_SCROLL_OPENING = 0x20000004,
};

class CBkEffectObject : public IBkEffectObject, public CBkObject {
public:
    // "effect-move", "effect-turnpage", "effect-turnpage2", "effect-turnpage3", "effect-scroll",
    // "effect-sprite"; null for any other tag.
    static CBkEffectObject* CreateByTag(const char* tag);

    explicit CBkEffectObject(std::string kind) : m_kind(std::move(kind)) {}
    // Leaves the element it is attached to; the frame thread is joined.
    ~CBkEffectObject() override;
    LPCSTR GetClassName() const override { return m_kind.c_str(); }
    // The base attributes ("play-time", "frame-interval", "update-cache", "keep-end"), then the
    // kind's own; E_FAIL for any other name.
    HRESULT SetAttribute(const std::string& name, const std::string& value, BOOL loading) override;

    // ---- IBkEffectObject ----
    void Init() override {}
    void Uninit() override {}
    // Nothing without a target. Otherwise a new run: the snapshot (with "update-cache"), the kind's
    // preparation, then frames.
    void Start() override;
    // Ends the run, leaves the target, notifies BKNE_EFFECT_STOPPED and has the target repainted. The
    // parameter block is cleared before the notification, so a receiver may start the effect again.
    void Stop() override;
    void Render(HWND hwnd, HDC* dc) override;
    BOOL IsFrameReady() override { return m_bFrameReady; }
    BOOL GetStateFlag() override { return m_bStateFlag; }
    BOOL IsRunning() override { return m_bRunning; }
    void SetRunning(BOOL running) override { m_bRunning = running; }
    void SetParams(BkEffectParams params) override;
    void DrawFrame(HDC* dc) override {}
    void StepFrame() override {}
    void Prepare() override {}
    void OnStop() override {}
    BOOL Reserved() override { return TRUE; }
    BOOL ShouldNotifyStop() override { return TRUE; }

    // The frame message of a run: steps the effect, marks its frame ready and repaints the target;
    // non-zero while the effect keeps its target. A frame of an earlier run does nothing (0). With
    // "play-time", the run stops once that many milliseconds of the ui clock have passed.
    LRESULT OnFrame(WPARAM serial);

    int Number() const { return m_number; }
    void SetNumber(int number) { m_number = number; }
    int Type() const { return m_type; }
    int PlayTime() const { return m_playTime; }
    int FrameInterval() const { return m_frameInterval; }
    BOOL UpdateCache() const { return m_updateCache; }
    int KeepEnd() const { return m_keepEnd; }
    int RunValue() const { return m_runValue; }
    // A kind attribute as loaded, or the kind's default for it when not given (empty when the kind
    // has none).
    std::string Setting(const std::string& name) const;
    // "effect-scroll" only: the chained effects named by "effect-start" and "effect-end".
    virtual CBkEffectObject* StartEffect() const { return nullptr; }
    virtual CBkEffectObject* EndEffect() const { return nullptr; }
    // The target element while the effect has one (null once it is gone).
    CBkWnd* Target() const;
    const BkEffectParams& Params() const { return m_params; }
    BkEffectFrameThread& FrameThread() { return m_frames; }

protected:
    // The kind's own attributes: S_OK when known, E_FAIL otherwise.
    virtual HRESULT SetKindAttribute(const std::string& name, const std::string& value) { return E_FAIL; }
    // "type": the index (from 1) of the value among the kind's words; 0 when none matches.
    void SetTypeFrom(const std::string& value, std::initializer_list<const char*> words);
    // Starts (or restarts) the frame run without a new snapshot.
    void BeginFrames();
    // Fills the snapshot with the current pixels of the effect rectangle of the target's window.
    void TakeSnapshot();
    // Copies the snapshot's pixels of the area (window coordinates) to the same place in dc.
    void CopySnapshot(HDC dc, const RECT& area) const;
    // Sends code to the receiver, when there is one (sender the target, data1 the type, data2 the
    // effect).
    void NotifyReceiver(INotify* receiver, UINT code, CBkWnd* target);
    // The effect rectangle less the insets.
    RECT InnerRect() const;
    // Extra word i of the block's word 12 (0 when there is none).
    LONG_PTR ExtraWord(int count, int i) const;

    int m_type = 0;
    int m_runValue = 0;
    BkEffectParams m_params;
    BkMemoryDC m_snapshot;

private:
    std::string m_kind;
    int m_number = 0;
    int m_playTime = 0;
    int m_frameInterval = 0;
    BOOL m_updateCache = TRUE;
    int m_keepEnd = 0;
    std::map<std::string, std::string> m_settings;  // kind attributes by lower-case name
    DWORD m_targetHandle = 0;
    UINT_PTR m_serial = 0;
    DWORD m_runStart = 0;
    BOOL m_bFrameReady = FALSE;
    BOOL m_bStateFlag = FALSE;
    BOOL m_bRunning = FALSE;
    BkEffectFrameThread m_frames;
};

class BkEffect {
public:
    // Empties the pool, then loads every named effect of a known kind from "effect.xml". False when
    // the file is missing, does not parse, or its root is not "effects".
    static BOOL LoadEffectXml();
    static BOOL LoadEffectXmlText(const std::string& text);
    static CBkEffectObject* Lookup(const std::string& name);
    // The effect with that load number, null when none.
    static CBkEffectObject* FromNumber(LPARAM number);
    static int Count();
    // Stops nothing: every effect leaves its element and its frame thread ends; then they are freed.
    static void Clear();
    // The handler of WM_BK_EFFECT_FRAME for a window that animates its elements.
    static LRESULT OnFrameMessage(WPARAM wParam, LPARAM lParam);

private:
    struct Pool {
        ~Pool();
        std::vector<std::unique_ptr<CBkEffectObject>> owned;  // in load order: owned[n - 1] is number n
        std::unordered_map<std::string, CBkEffectObject*> byName;
        int counter = 0;
    };
    static Pool& Instance();
};
