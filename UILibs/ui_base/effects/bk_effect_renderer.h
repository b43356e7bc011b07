// The effects that draw an element while they run. Effects belong to the effect pool; a renderer
// only points at them and never deletes one.
#pragma once

#include <vector>

#include "platform/ui/wingdi.h"

class CBkWnd;
class INotify;

// What the caller that starts an effect hands it (the words of the effect's parameter block).
struct BkEffectParams {
    HWND hwnd = nullptr;  // receives the frame messages
    LONG_PTR unused = 0;
    RECT rc{};                  // the effect rectangle, in the window's client coordinates
    RECT insets{};              // from the rectangle's left, top, right and bottom edges
    CBkWnd* target = nullptr;   // the element drawn through; none: the effect cannot start
    INotify* notify = nullptr;  // receives the effect's notifications (may be null)
    // Kind-specific: the address of the kind's extra words (LONG_PTR[]), or the sprite's first frame.
    LONG_PTR extra = 0;
};

class IBkEffectObject {
public:
    virtual void Init() = 0;
    virtual void Uninit() = 0;
    virtual void Start() = 0;
    // Ends the run; the effect removes itself from its target and has it repainted.
    virtual void Stop() = 0;
    // Draws the current frame when hwnd is its target's host window and a frame is ready.
    virtual void Render(HWND hwnd, HDC* dc) = 0;
    virtual BOOL IsFrameReady() = 0;
    virtual BOOL GetStateFlag() = 0;
    virtual BOOL IsRunning() = 0;
    virtual void SetRunning(BOOL running) = 0;
    // Stores the block and clears the frame-ready, state and running flags; kinds prepare their run.
    virtual void SetParams(BkEffectParams params) = 0;
    virtual void DrawFrame(HDC* dc) = 0;
    virtual void StepFrame() = 0;
    virtual void Prepare() = 0;
    virtual void OnStop() = 0;
    virtual BOOL Reserved() = 0;
    virtual BOOL ShouldNotifyStop() = 0;

protected:
    ~IBkEffectObject() = default;
};

class IBkEffectRenderer {
public:
    virtual void Add(IBkEffectObject* effect) = 0;
    // Takes the effect out of the list. bDelete is accepted for the interface's callers but never
    // deletes: the pool owns every effect.
    virtual void Remove(IBkEffectObject* effect, BOOL bDelete) = 0;
    virtual void Start(IBkEffectObject* effect) = 0;
    virtual void Stop(IBkEffectObject* effect) = 0;
    virtual BOOL HasEffects() = 0;
    virtual BOOL IsAnyRunning() = 0;
    virtual void RenderAll(HWND hwnd, HDC* dc) = 0;
    // RenderAll clipped to the rectangle; the DC's clip region is put back afterwards.
    virtual void RenderClipped(HWND hwnd, HDC* dc, const RECT* rc) = 0;
    virtual void SetAllRunning(BOOL running) = 0;
    virtual ~IBkEffectRenderer() = default;
};

class CBkEffectRenderer : public IBkEffectRenderer {
public:
    void Add(IBkEffectObject* effect) override;
    void Remove(IBkEffectObject* effect, BOOL bDelete) override;
    void Start(IBkEffectObject* effect) override;
    void Stop(IBkEffectObject* effect) override;
    BOOL HasEffects() override { return !m_effects.empty(); }
    BOOL IsAnyRunning() override;
    void RenderAll(HWND hwnd, HDC* dc) override;
    void RenderClipped(HWND hwnd, HDC* dc, const RECT* rc) override;
    void SetAllRunning(BOOL running) override;
    const std::vector<IBkEffectObject*>& Effects() const { return m_effects; }

private:
    std::vector<IBkEffectObject*> m_effects;
};
