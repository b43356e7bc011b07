// What of GDI the window core holds: the pixels of surfaces, the set of live handles and their
// deletion; and the table through which the core reaches the drawing side.
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <unordered_set>

#include "platform/base/sanitizers.h"
#include "platform/ui/drawing_side.h"
#include "platform/ui/ui_internal.h"

namespace vireola::ui {

DrawingSide& TheDrawingSide() {
    static DrawingSide side;
    return side;
}

namespace {
// Smaller windows' pixels come from the heap, as a mapping of their own would cost more than it keeps.
constexpr size_t kMappedPixelBytes = 64 * 1024;
}  // namespace

void Surface::Free::operator()(uint8_t* p) const {
    if (mappedBytes)
        munmap(p, mappedBytes);
    else
        std::free(p);
}

Surface::Surface(int w, int h, bool bottom, bool windowPixels) : width(w), height(h), bottomUp(bottom) {
    const size_t bytes = std::max<size_t>(1, static_cast<size_t>(w) * h * 4);
    if (windowPixels && bytes >= kMappedPixelBytes && !kSanitized) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        data = std::unique_ptr<uint8_t[], Free>(static_cast<uint8_t*>(p), Free{bytes});
        return;
    }
    data.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
    if (!data)
        throw std::bad_alloc();
}

Surface::~Surface() {
    if (cairo)
        TheDrawingSide().releaseCairoView(cairo);
}

// The set of live handles has a lock of its own, a leaf: drawing checks handles without the
// process-wide lock.
static std::unordered_set<GdiObject*>& Objects() {
    static auto* s = new std::unordered_set<GdiObject*>;
    return *s;
}

static std::mutex& ObjectsMutex() {
    static std::mutex m;
    return m;
}

void ForgetGdi(GdiObject* o) {
    std::lock_guard<std::mutex> lock(ObjectsMutex());
    Objects().erase(o);
}

GdiObject* CheckGdi(HGDIOBJ h) {
    auto* o = static_cast<GdiObject*>(h);
    std::lock_guard<std::mutex> lock(ObjectsMutex());
    return h && Objects().count(o) ? o : nullptr;
}

DcObj* CheckDc(HDC h) {
    GdiObject* o = CheckGdi(h);
    return o && (o->kind == GdiKind::Dc || o->kind == GdiKind::MemDc) ? static_cast<DcObj*>(o) : nullptr;
}

HGDIOBJ RegisterGdiLocked(GdiObject* obj) {
    std::lock_guard<std::mutex> lock(ObjectsMutex());
    Objects().insert(obj);
    return obj;
}

HGDIOBJ RegisterGdi(GdiObject* obj) {
    Guard g(Mutex());
    return RegisterGdiLocked(obj);
}

}  // namespace vireola::ui

using namespace vireola::ui;

BOOL DeleteObject(HGDIOBJ obj) {
    Guard g(Mutex());
    GdiObject* o = CheckGdi(obj);
    if (!o || o->kind == GdiKind::Dc || o->kind == GdiKind::MemDc)
        return FALSE;
    if (o->stock)
        return TRUE;
    if (o->selected > 0)
        return FALSE;  // still selected into a DC
    ForgetGdi(o);
    delete o;
    return TRUE;
}
