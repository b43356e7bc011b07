/*
 * Keeps the list of effects attached to an element and passes drawing, starting, stopping and
 * state changes on to them, in the order they were added.
 */
#include "UILibs/ui_base/effects/bk_effect_renderer.h"

#include <algorithm>

void CBkEffectRenderer::Add(IBkEffectObject* effect) {
    if (effect && std::find(m_effects.begin(), m_effects.end(), effect) == m_effects.end())
        m_effects.push_back(effect);
}

// Removing an effect that is not in the list changes nothing.
void CBkEffectRenderer::Remove(IBkEffectObject* effect, BOOL) {
    m_effects.erase(std::remove(m_effects.begin(), m_effects.end(), effect), m_effects.end());
}

void CBkEffectRenderer::Start(IBkEffectObject* effect) {
    if (effect)
        effect->Start();
}

void CBkEffectRenderer::Stop(IBkEffectObject* effect) {
    if (effect)
        effect->Stop();
}

BOOL CBkEffectRenderer::IsAnyRunning() {
    return std::any_of(m_effects.begin(), m_effects.end(), [](IBkEffectObject* e) { return e->IsRunning(); });
}

void CBkEffectRenderer::RenderAll(HWND hwnd, HDC* dc) {
    // A copy: an effect that stops while rendering removes itself from the list.
    const std::vector<IBkEffectObject*> effects = m_effects;
    for (IBkEffectObject* e : effects)
        e->Render(hwnd, dc);
}

void CBkEffectRenderer::RenderClipped(HWND hwnd, HDC* dc, const RECT* rc) {
    if (!dc || !rc)
        return;
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    // Only a result of 1 means that a clip region was set and copied into saved; otherwise
    // selecting null below removes the temporary clip.
    const bool hadClip = GetClipRgn(*dc, saved) == 1;
    IntersectClipRect(*dc, rc->left, rc->top, rc->right, rc->bottom);
    RenderAll(hwnd, dc);
    SelectClipRgn(*dc, hadClip ? saved : nullptr);
    DeleteObject(saved);
}

// Walks the live list, so SetRunning must not add or remove effects.
void CBkEffectRenderer::SetAllRunning(BOOL running) {
    for (IBkEffectObject* e : m_effects)
        e->SetRunning(running);
}
