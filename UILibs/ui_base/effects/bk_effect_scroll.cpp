// "effect-scroll" and "effect-sprite".
#include <algorithm>

#include "UILibs/ui_base/bkres/bk_draw.h"
#include "UILibs/ui_base/effects/bk_effect_kinds.h"

using bkattr::Int;
using bkattr::Is;

namespace {

// Counts and offsets from skins stay in a range where no arithmetic on them overflows.
int Bounded(const std::string& value, int low = -kBkMaxCoord) {
    // The caller picks the lower bound: 0 for sizes, -1 where that value selects a default,
    // negative for offsets.
    return std::clamp(Int(value), low, kBkMaxCoord);
}

}  // namespace

// ---- effect-scroll ----

HRESULT CBkEffectScroll::SetKindAttribute(const std::string& name, const std::string& value) {
    // The frame count is stored as given, because StepFrame raises anything below 1 to 1 before it
    // divides.
    if (Is(name, "frames"))
        m_frames = Int(value);
    else if (Is(name, "start"))
        m_start = Bounded(value, 0);
    else if (Is(name, "end"))
        m_end = Bounded(value, 0);
    else if (Is(name, "start-time"))
        m_startTime = Int(value);
    else if (Is(name, "end-time"))
        m_endTime = Int(value);
    else if (Is(name, "xoffset-scroll"))
        m_xOffset = Bounded(value);
    else if (Is(name, "yoffset-scroll"))
        m_yOffset = Bounded(value);
    else if (Is(name, "skin-scroll"))
        m_roller = BkSkinPool::GetSkin(value);
    else if (Is(name, "effect-start"))
        m_startEffect = BkEffect::Lookup(value);
    else if (Is(name, "effect-end"))
        m_endEffect = BkEffect::Lookup(value);
    else if (Is(name, "type"))
        SetTypeFrom(value, {"horz-expand", "horz-collaps", "vert-expand", "vert-collaps"});
    else
        return E_FAIL;
    return S_OK;
}

int CBkEffectScroll::InnerHeight() const {
    const RECT inner = InnerRect();
    return inner.bottom - inner.top;
}

void CBkEffectScroll::SetParams(BkEffectParams params) {
    CBkEffectObject::SetParams(params);
    // Words 0 and 2 are the start effect's extra value and target, words 1 and 3 those of the end
    // effect.
    for (int i = 0; i < 4; ++i)
        m_extra[i] = ExtraWord(4, i);
    // Without a start effect the opening begins at once; otherwise StepFrame does nothing until
    // OnNotify sets this flag. The extent begins at m_start, the strip given to the start effect.
    m_bOpening = m_startEffect == nullptr;
    m_extent = m_start;
    m_elapsed = 0;
}

void CBkEffectScroll::Start() {
    if (!m_startEffect) {
        CBkEffectObject::Start();
        return;
    }
    // The opening's own frames begin when the start effect has stopped.
    if (!Target())
        return;
    // This path bypasses the base Start: it takes the snapshot if needed and launches the start
    // effect, and OnNotify calls BeginFrames later.
    m_runValue = 0;
    if (UpdateCache())
        TakeSnapshot();
    Prepare();
}

// The chained effect gets a copy of the scroll's own parameters. For R from 100 to 400 and h = 40,
// the strip is 100 to 140 at the top or 360 to 400 at the bottom, and never larger than R. The
// horizontal types pass R whole.
void CBkEffectScroll::RunChained(CBkEffectObject* effect, int h, bool top, LONG_PTR extra, LONG_PTR target) {
    BkEffectParams p = m_params;
    if (m_type == VertExpand || m_type == VertCollaps) {
        if (top)
            p.rc.bottom = std::min<LONG>(p.rc.bottom, p.rc.top + h);
        else
            p.rc.top = std::max<LONG>(p.rc.top, p.rc.bottom - h);
    }
    // Reporting to the scroll is what lets OnNotify carry on when the chained effect stops.
    p.notify = this;
    p.extra = extra;
    if (target)
        p.target = reinterpret_cast<CBkWnd*>(target);
    // A scroll named as its own start effect would otherwise call Start and Prepare in an endless
    // loop.
    if (!p.target || effect == this)
        return;
    // The scroll is the caller of its chained effects: it attaches them as well.
    p.target->AddEffect(effect);
    effect->SetParams(p);
    effect->Start();
}

void CBkEffectScroll::Prepare() {
    if (m_startEffect)
        RunChained(m_startEffect, m_start, m_type != VertCollaps, m_extra[0], m_extra[2]);
}

BOOL CBkEffectScroll::OnNotify(BkNotifyEvent* e) {
    if (!e)
        return TRUE;
    // The sender must store the IBkEffectObject address in data2, since the cast cannot adjust a
    // pointer to another base.
    auto* from = reinterpret_cast<IBkEffectObject*>(e->data2);
    CBkWnd* target = Target();
    if (!target)
        return TRUE;
    // m_bOpening separates the two stop notices, so the same effect can serve as both start and
    // end effect.
    if (e->code == BKNE_EFFECT_STOPPED && !m_bOpening && m_startEffect && from == m_startEffect) {
        BeginFrames();
        m_runValue = m_startTime;
        // Must be set before StepFrame, which returns at once while it is false.
        m_bOpening = TRUE;
        StepFrame();
        NotifyReceiver(m_params.notify, BKNE_SCROLL_OPENING, target);
    } else if (e->code == BKNE_EFFECT_STOPPED && m_bOpening && m_endEffect && from == m_endEffect) {
        Stop();
    } else if (e->code == 0x20000001 && m_startEffect && from == m_startEffect) {
        NotifyReceiver(m_params.notify, BKNE_SCROLL_START_REPORTED, target);
    }
    return TRUE;
}

void CBkEffectScroll::StepFrame() {
    if (!m_bOpening)
        return;
    // The opening leaves the last m_end pixels to the end effect. With an inner height of 300, 20
    // frames and m_end = 30, each step adds 15 and the extent goes from 0 to 270 in 18 steps.
    const int open = InnerHeight() - m_end;
    if (m_extent < open) {
        // At least a pixel a frame, so any "frames" value ends.
        m_extent = std::min(open, m_extent + std::max(1, InnerHeight() / std::max(1, m_frames)));
        return;
    }
    if (m_endEffect) {
        // m_elapsed is 0 only on the first step after the opening and grows by at least 1 below,
        // so the end effect is started once; its stop notice then ends the run. Without one the
        // scroll waits: at an interval of 40 and m_endTime = 100 it stops on the fourth step, when
        // 120 have passed.
        if (m_elapsed == 0)
            RunChained(m_endEffect, m_end, m_type == VertCollaps, m_extra[1], m_extra[3]);
    } else if (m_elapsed >= m_endTime) {
        Stop();
        return;
    }
    m_elapsed =
        static_cast<int>(std::min<long long>(kBkMaxCoord * 2048LL, m_elapsed + std::max(1, FrameInterval())));
}

void CBkEffectScroll::DrawFrame(HDC* dc) {
    if (!dc || !Target())
        return;
    RECT area = InnerRect();
    // VertExpand shows the first m_extent pixels from the top of R, VertCollaps everything but the
    // last m_extent, so in both the moving edge is area.bottom.
    if (m_type == VertExpand)
        area.bottom = std::min<LONG>(area.bottom, m_params.rc.top + m_extent);
    else if (m_type == VertCollaps)
        area.bottom = std::min<LONG>(area.bottom, m_params.rc.bottom - m_extent);
    CopySnapshot(*dc, area);
    if (!m_bOpening || m_extent >= InnerHeight() - m_end || !m_roller || area.right <= area.left)
        return;
    RECT roll = area;
    // The roller sits just above the moving edge: with the edge at 200 and a skin 24 high it
    // covers 176 to 200 before the offsets shift it.
    if (m_type == VertExpand || m_type == VertCollaps)
        roll.top = roll.bottom - m_roller->GetSkinSize().cy;
    OffsetRect(&roll, m_xOffset, m_yOffset);
    m_roller->Draw(*dc, roll.left, roll.top, roll.right, roll.bottom, 0);
}

// ---- effect-sprite ----

HRESULT CBkEffectSprite::SetKindAttribute(const std::string& name, const std::string& value) {
    if (Is(name, "src"))
        m_image = bkattr::ImageOf(value);
    else if (Is(name, "sprite-width"))
        m_spriteWidth = Bounded(value, 0);
    else if (Is(name, "aligment"))
        m_alignment = Int(value);
    else if (Is(name, "frames"))
        m_framesSetting = Bounded(value, 0);
    else if (Is(name, "start"))
        m_startSetting = Bounded(value, -1);
    else if (Is(name, "end"))
        m_endSetting = Bounded(value, -1);
    else if (Is(name, "type"))
        SetTypeFrom(value, {"play-once", "play-loop", "play-loop-bidirection"});
    else
        return E_FAIL;
    return S_OK;
}

void CBkEffectSprite::SetParams(BkEffectParams params) {
    CBkEffectObject::SetParams(params);
    // The strip decides the frame count when it can: 640 pixels at 64 a frame give 10, so an end
    // of -1 means frame 9.
    const int frames =
        m_spriteWidth > 0 && m_image ? BkImageWidth(m_image) / m_spriteWidth : std::max(1, m_framesSetting);
    m_startFrame = m_startSetting == -1 ? 0 : m_startSetting;
    m_endFrame = m_endSetting == -1 ? std::max(0, frames - 1) : m_endSetting;
    m_current = m_startFrame;
    // A non-zero extra overrides the first frame; 0 cannot be told from "not given" and leaves the
    // setting in force.
    if (params.extra)
        m_startFrame = m_current = static_cast<int>(std::clamp<LONG_PTR>(params.extra, 0, kBkMaxCoord));
}

void CBkEffectSprite::StepFrame() {
    // The direction follows from the two ends, so a start above the end plays backwards. If both
    // are equal, play-once stops on its first step.
    const bool forward = m_startFrame < m_endFrame;
    if (forward ? m_current < m_endFrame : m_current > m_endFrame) {
        m_current += forward ? 1 : -1;
        return;
    }
    if (m_type == 2) {
        m_current = m_startFrame;
    } else if (m_type == 3) {
        // Swapping the ends reverses the direction but leaves m_current alone, so the turning
        // frame lasts two steps: 0, 1, 2, 2, 1, 0, 0. SetParams restores the ends from the
        // settings.
        std::swap(m_startFrame, m_endFrame);
    } else {
        Stop();
    }
}

void CBkEffectSprite::DrawFrame(HDC* dc) {
    if (!dc || !m_image || m_spriteWidth <= 0)
        return;
    const int h = BkImageHeight(m_image);
    // The product is formed in 64 bits and checked against the strip before it is narrowed. Frame
    // 3 of 64 pixels starts at 192; a frame beyond the strip draws nothing.
    const long long sx = static_cast<long long>(m_current) * m_spriteWidth;
    if (sx >= BkImageWidth(m_image))
        return;
    const RECT& r = m_params.rc;
    const int x = m_alignment == 2 ? r.right - m_spriteWidth : r.left;
    Gdiplus::Graphics g(*dc);
    BkDrawImage(g, m_image, x, r.top, m_spriteWidth, h, static_cast<int>(sx), 0, m_spriteWidth, h);
}
