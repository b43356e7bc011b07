/*
 * Carries element drags and dropped files to a container. StartDrag files a copy of the drag
 * record in a process-wide table and runs the OLE drag loop with a token for it; the target under
 * the pointer, which may be another CIDropTarget, turns the token back into the record in Extract.
 * DragEnter and Drop extract before they call the container, which can then read the result
 * through GetDragInfo.
 */
#include "vireola/app/drop_target.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/atl/atlcom.h"
#include "platform/com/objbase.h"
#include "platform/com/streams.h"
#include "platform/ui/data_object.h"

namespace {

// The records of the drags this process runs, by token.
std::mutex g_dragsLock;
// An entry lives only as long as its DoDragDrop call, so a token seen later finds nothing.
std::map<uint64_t, BkDragInfo> g_drags;
uint64_t g_nextToken = 1;

class CIDropSource : public vireola::com::ScopedObject<IDropSource> {
public:
    // Escape wins over the buttons. The drag goes on while the left or right button is down; with
    // only MK_SHIFT in keys, say, both are up and the drag ends in a drop.
    HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override {
        if (escape)
            return DRAGDROP_S_CANCEL;
        if (keys & (MK_LBUTTON | MK_RBUTTON))
            return S_OK;
        return DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// Reads a medium's global memory when it is exactly what is asked for.
bool TakeToken(IDataObject* data, uint64_t* token) {
    FORMATETC format{kInternalDragFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (data->GetData(&format, &medium) != S_OK)
        return false;
    bool ok = false;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal && GlobalSize(medium.hGlobal) == sizeof(*token)) {
        std::memcpy(token, GlobalLock(medium.hGlobal), sizeof(*token));
        GlobalUnlock(medium.hGlobal);
        ok = true;
    }
    // A successful GetData leaves the medium to the caller, so it is released whether or not the
    // token fitted.
    ReleaseStgMedium(&medium);
    return ok;
}

}  // namespace

IBkDropTarget* MakeDropTarget(IBkDropContainer* container) {
    return new CIDropTarget(container);
}

CIDropTarget::CIDropTarget(IBkDropContainer* container) : m_container(container) {
    OleInitialize(nullptr);
}

CIDropTarget::~CIDropTarget() {
    // Revoking comes before OleUninitialize, and is done only for a window that still exists.
    if (m_hwnd && ::IsWindow(m_hwnd))
        RevokeDragDrop(m_hwnd);
    OleUninitialize();
}

HRESULT CIDropTarget::RegisterWindow(HWND hwnd) {
    m_hwnd = hwnd;
    return RegisterDragDrop(hwnd, this);
}

void CIDropTarget::ArmDrag(int x, int y) {
    m_armed = true;
    m_start = POINT{x, y};
}

POINT CIDropTarget::GetDropPoint() {
    POINT pt = m_lastOver;
    if (m_hwnd)
        ::ScreenToClient(m_hwnd, &pt);
    return pt;
}

POINT CIDropTarget::ClientPoint(POINTL pt) {
    POINT p{pt.x, pt.y};
    if (m_hwnd)
        ::ScreenToClient(m_hwnd, &p);
    return p;
}

HRESULT CIDropTarget::StartDrag(BkDragInfo* info) {
    if (!info || !m_armed || m_dragging)
        return E_FAIL;
    // Keeps a slightly shaky click from becoming a drag. Armed at (100, 100), a record at (104,
    // 97) gives 4 and -3 and is refused; one at (105, 100) gives 5 and starts.
    const LONG dx = info->ptStartX - m_start.x, dy = info->ptStartY - m_start.y;
    if (dx < 5 && dx > -5 && dy < 5 && dy > -5)
        return E_FAIL;
    m_dragging = true;
    BkDragInfo record = *info;
    record.dwFlag = 1;
    // The caller's list does not travel with the record; Extract puts in the receiving target's
    // own list.
    record.pFileList = nullptr;
    uint64_t token;
    {
        // The lock is let go before DoDragDrop: a drop on a window of this program calls Extract
        // inside that loop, which takes the same mutex and would otherwise deadlock.
        std::lock_guard<std::mutex> guard(g_dragsLock);
        token = g_nextToken++;
        g_drags[token] = record;
    }
    info->dwFlag = 1;
    // The data object carries the token under the private format, nothing else.
    if (HGLOBAL block = GlobalAlloc(GMEM_FIXED, sizeof(token))) {
        std::memcpy(GlobalLock(block), &token, sizeof(token));
        GlobalUnlock(block);
        CComPtr<IDataObject> data;
        data.Attach(CIDataObject::WithGlobal(kInternalDragFormat, block));
        if (data) {
            CIDropSource source;
            DWORD effect = DROPEFFECT_NONE;
            DoDragDrop(data, &source, DROPEFFECT_MOVE, &effect);
        }
    }
    {
        std::lock_guard<std::mutex> guard(g_dragsLock);
        g_drags.erase(token);
    }
    m_dragging = false;
    m_armed = false;
    return E_FAIL;
}

HRESULT CIDropTarget::Extract(IDataObject* data) {
    // Each extraction starts afresh, so files of an earlier or cancelled drag never come along.
    m_files.clear();
    uint64_t token = 0;
    if (TakeToken(data, &token)) {
        std::lock_guard<std::mutex> guard(g_dragsLock);
        auto it = g_drags.find(token);
        // A token without a running drag is refused here instead of the data being tried as a file
        // list.
        if (it == g_drags.end())
            return E_FAIL;
        m_info = it->second;
        m_info.dwFlag = 1;
        m_info.pFileList = &m_files;
        return S_OK;
    }
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (data->GetData(&format, &medium) != S_OK)
        return E_FAIL;
    HRESULT hr = E_FAIL;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
        m_files = vireola::ui::DroppedFileNames(static_cast<HDROP>(medium.hGlobal));
        m_info.dwFlag = 0;
        m_info.pFileList = &m_files;
        hr = S_OK;
    }
    ReleaseStgMedium(&medium);
    return hr;
}

HRESULT CIDropTarget::DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    if (!data)
        return E_INVALIDARG;
    if (FAILED(Extract(data))) {
        if (effect)
            *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    // The container takes the screen point, as OLE gives it, and converts it itself.
    return m_container ? m_container->OnDragEnter(data, pt.x, pt.y, effect) : S_OK;
}

HRESULT CIDropTarget::DragOver(DWORD keys, POINTL pt, DWORD* effect) {
    // Reset first, so that a drop is offered only where the container sets an effect.
    if (effect)
        *effect = DROPEFFECT_NONE;
    m_lastOver = POINT{pt.x, pt.y};
    return m_container ? m_container->OnDragOver(pt.x, pt.y, effect) : S_OK;
}

HRESULT CIDropTarget::DragLeave() {
    m_armed = false;
    m_dragging = false;
    m_files.clear();
    if (!m_container) {
        m_info.dwFlag = 0;
        return S_OK;
    }
    return m_container->OnDragLeave();
}

HRESULT CIDropTarget::Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    m_armed = false;
    m_start = POINT{};
    if (!data)
        return E_INVALIDARG;
    if (effect)
        *effect = DROPEFFECT_NONE;
    if (FAILED(Extract(data)))
        return S_OK;
    POINT p = ClientPoint(pt);
    m_info.ptDropX = p.x;
    m_info.ptDropY = p.y;
    // The container gets the screen point, while the record holds the client point. It must copy
    // the files it needs during this call, as the list is emptied afterwards.
    HRESULT hr = m_container ? m_container->OnDrop(data, pt.x, pt.y, effect) : S_OK;
    m_info.dwFlag = 0;
    m_files.clear();
    return hr;
}
