// Mouse, drag and drop of the virtual list's body: presses and drag selections, rows dragged to a new
// place behind a drop marker, and files dropped from outside.
#include <algorithm>
#include <cstdlib>

#include <string>
#include <vector>

#include "UILibs/ui_base/lists/bk_list_ex.h"
#include "platform/com/oleauto.h"
#include "platform/com/streams.h"
#include "platform/ui/ole_dnd.h"

namespace {

// The pointer must move more than this many pixels on either axis: a move of 5 still counts as a
// click, a move of 6 starts a row drag.
constexpr int kDragDistance = 5;
// A release carrying this bit only hides the marker; press, anchor and drag state stay for a later
// move or release.
constexpr UINT kLeftWindow = 0x2000;

// Files reach the application only as absolute local paths: no names relative to some folder and no
// addresses of other machines or schemes.
bool IsLocalPath(const std::u16string& path) {
    return !path.empty() && path[0] == u'/' && path.find(u"://") == std::u16string::npos &&
           path.find(u'\0') == std::u16string::npos;
}

}  // namespace

void CBkListBodyEx::HideMarker() {
    if (m_pDropMarker && m_pDropMarker->IsVisibleEx(FALSE))
        m_pDropMarker->SetVisible(FALSE, TRUE);
}

void CBkListBodyEx::SetArrowCursor() {
    ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

// Starts every press from a clean state, then either selects the row at once or, for an already
// selected row with "drag_inner", leaves the selection alone so that all of it can be dragged.
// OnMouseMove and OnLButtonUp decide later which of the two gestures it was.
LRESULT CBkListBodyEx::OnLButtonDown(UINT flags, int x, int y) {
    m_savedSelection.clear();
    m_bPressedSelected = FALSE;
    m_nDragState = DragNone;
    m_bDragSelecting = FALSE;
    HideMarker();
    SetFocus();
    m_ptPress = POINT{x, y};
    const int row = m_nPressedRow = m_nAnchorRow = HitTestRow(x, y);
    if (row >= 0) {
        ModifyState(BkWndState_PushDown, 0);
        CBkListRow* element = GetRowElement(row);
        if (element && element->IsChecked() && GetDragInner())
            m_bPressedSelected = TRUE;
        else
            SelectRow(row, TRUE);
        Send(kPress, x, y, row);
    } else if (HitTest(x, y) && y >= RowRect(m_nRowCount - 1).bottom) {
        // A press below the last row anchors one past the end, so a drag upwards selects from the
        // last row: with 10 rows the anchor is 10, and reaching row 7 selects 7 to 9 once
        // DragSelect has cut the range.
        m_nAnchorRow = m_nRowCount;
    }
    CBkPanel::OnLButtonDown(flags, x, y);
    const bool changed =
        BkPressSelection(this, flags, row, m_bPressedSelected, m_nMultSelect, m_nNavigator, [&] {
            // Arms a row drag only when the press kept an existing selection; OnMouseMove turns it
            // into DragRows after the drag distance.
            if (m_bPressedSelected)
                m_nDragState = DragPressed;  // a drag of the selection may follow
            return m_bPressedSelected != FALSE;
        });
    if (changed)
        Send(kSelChanged, x, y, m_selection.Last());
    return 0;
}

// Shows where a drop would insert: on the row under the pointer, at the end when the pointer is in
// the body but on no row, and nowhere when it is outside.
void CBkListBodyEx::PlaceMarker(int x, int y) {
    int target = HitTestRow(x, y);
    if (target < 0 && HitTest(x, y))
        target = m_nRowCount;
    if (target < 0) {
        HideMarker();
        m_pHoverChild = nullptr;
        return;
    }
    if (!m_pDropMarker)
        return;
    RECT r{};
    if (target < m_nRowCount)
        r = RowRect(target);
    else if (m_nRowCount > 0)
        r = RowRect(m_nRowCount - 1);
    // A marker that already has a height keeps it; otherwise it is measured once against the
    // body's width and one row's height.
    int h = m_pDropMarker->GetRectPtr()->bottom - m_pDropMarker->GetRectPtr()->top;
    if (h <= 0) {
        SIZE size{m_rcWindow.right - m_rcWindow.left, kRowHeight};
        m_pDropMarker->GetDesiredSize(&size);
        h = std::max<int>(size.cy, 0);
    }
    // The marker sits at the target row's top, except at the end of the list. With the last row at
    // 270 to 300 and a marker 4 high, y 280 puts it at 270 and y 290 at 296. In an empty list r
    // stays zero and the top is held at 0.
    int top = r.top;
    if (target == m_nRowCount)
        top = std::max(0, static_cast<int>(r.bottom - h));
    else if (target == m_nRowCount - 1 && (r.top + r.bottom) / 2 < y)
        top = r.bottom - h;
    BkPlaceElement(m_pDropMarker.get(), r.left, top, m_rcWindow.right - m_rcWindow.left, h);
    m_pDropMarker->SetVisible(TRUE, TRUE);
}

// Extends a multiple selection from the anchor to the row at y, scrolling when the pointer is
// above or below the body. It does nothing without the left button or with a negative anchor.
void CBkListBodyEx::DragSelect(UINT flags, int y) {
    // Tested at the middle of the body, so moving sideways out of the list does not interrupt the
    // selection.
    const int row = HitTestRow((m_rcWindow.left + m_rcWindow.right) / 2, y);
    if (!(flags & MK_LBUTTON) || !m_nMultSelect || m_nAnchorRow < 0)
        return;
    if (!m_bDragSelecting) {
        // Selecting starts only once the pointer reaches another row, so small movements within
        // the pressed row change nothing.
        if (row == m_nPressedRow)
            return;
        m_savedSelection = m_selection.Order();
        m_bDragSelecting = TRUE;
    }
    // With every row unselected during the drag, the anchor stands for the selection.
    const int smallest = m_selection.Empty() ? m_nAnchorRow : m_selection.Min();
    const int largest = m_selection.Empty() ? m_nAnchorRow : m_selection.Max();
    int target = row;
    if (row < 0 && y < m_rcWindow.top) {
        // Each move above the body goes one row further up: with first row in view 12 and smallest
        // selected row 12, the target is 11.
        target = std::max(0, std::max(m_nFirstVisible, smallest) - 1);
        Send(kScrollToRow, 0, 0, target);
    } else if (row < 0 && y > m_rcWindow.bottom) {
        // Below the body the selection grows by one row while the view scrolls by one: with
        // largest 20 and first row in view 5, row 21 is the target and row 6 is scrolled to.
        target = std::min(largest + 1, m_nRowCount - 1);
        Send(kScrollToRow, 0, 0, m_nFirstVisible + 1);
    } else if (row < 0) {
        target = m_nRowCount - 1;
    }
    if (target < 0)
        return;
    // Cuts the range to existing rows, since the anchor may equal the row count. With no rows hi
    // is -1 and the loop adds nothing.
    const int lo = std::max(0, std::min(m_nAnchorRow, target));
    const int hi = std::min(m_nRowCount - 1, std::max(m_nAnchorRow, target));
    std::vector<int> rows = m_savedSelection;
    for (int r = lo; r <= hi; ++r)
        rows.push_back(r);
    SetSelection(rows);
    m_savedSelection.clear();
}

LRESULT CBkListBodyEx::OnMouseMove(UINT flags, int x, int y) {
    if (m_nDragState == DragPressed && (flags & MK_LBUTTON) &&
        (std::abs(x - m_ptPress.x) > kDragDistance || std::abs(y - m_ptPress.y) > kDragDistance)) {
        // Set before the drag starts: OnDragEnter turns only DragNone into DragData, so this drag
        // stays a row drag.
        m_nDragState = DragRows;
        if (GetDragInner() && m_pDropTarget) {
            BkStartOwnDrag(m_pDropTarget, this, GetCmdID(), x, y);
        }
    }
    // A data drag that left the body resumes on return only if the button is still down.
    if (m_nDragState == DragDataOut)
        m_nDragState = (flags & MK_LBUTTON) ? DragData : DragNone;
    if (m_nDragState == DragRowsOut) {
        if (!(flags & MK_LBUTTON)) {
            // The button went up outside the body: end the drag as a release would.
            OnLButtonUp(0, -1, -1, TRUE);
            return CBkPanel::OnMouseMove(flags, x, y);
        }
        m_nDragState = DragRows;
    }
    // While something is being dragged the pointer moves the marker; only otherwise may it extend
    // the selection.
    if (m_nDragState == DragRows || m_nDragState == DragData)
        PlaceMarker(x, y);
    else
        DragSelect(flags, y);
    return CBkPanel::OnMouseMove(flags, x, y);
}

LRESULT CBkListBodyEx::OnLButtonUp(UINT flags, int x, int y, BOOL bClick) {
    if (flags & kLeftWindow) {
        HideMarker();
        return 1;
    }
    ModifyState(0, BkWndState_PushDown);
    // A release sends no drop message for outside data; files are reported by OnDrop.
    if (m_nDragState == DragData) {
        m_nDragState = DragNone;
        SetArrowCursor();
        HideMarker();
    } else if (m_nDragState == DragRows || m_nDragState == DragRowsOut) {
        m_nDragState = DragNone;
        SetArrowCursor();
        int target = HitTestRow(x, y);
        if (target < 0 && HitTest(x, y))
            target = m_nRowCount;
        if (target >= 0) {
            // Dropping on a row inserts before it, so only the lower half of the last row can mean
            // "after it". With 10 rows and the last at 270 to 300, y 280 sends 9 and y 290 sends
            // 10, matching the marker.
            if (target == m_nRowCount - 1) {
                const RECT r = RowRect(target);
                if ((r.top + r.bottom) / 2 < y)
                    target = m_nRowCount;
            }
            Send(kRowsDropped, x, y, target);
            // The receiver may have reordered its data, so it is told the rows in view again to
            // refill their elements.
            SendRowsInView(false);
            InvalidateRect();
        }
        HideMarker();
    } else if (m_nDragState == DragPressed && m_selection.Size() > 1) {
        SetSelection({m_nPressedRow});
        Send(kSelChanged, x, y, m_nPressedRow);
    }
    CBkPanel::OnLButtonUp(flags, x, y, bClick);
    if (bClick)
        Send(kClick, x, y, HitTestRow(x, y));
    // A negative anchor makes DragSelect return at once, so later moves select nothing until the
    // next press.
    m_nAnchorRow = -2;
    m_nPressedRow = -1;
    m_bPressedSelected = FALSE;
    m_nDragState = DragNone;
    m_bDragSelecting = FALSE;
    m_savedSelection.clear();
    return 0;
}

LRESULT CBkListBodyEx::OnMouseLeave() {
    CBkPanel::OnMouseLeave();
    Send(kCellLeave, 0, 0, -1);
    HideMarker();
    // The "Out" states remember a drag for OnMouseMove to resume or end. A press that has not yet
    // become a drag is forgotten here.
    if (m_nDragState == DragRows)
        m_nDragState = DragRowsOut;
    else if (m_nDragState == DragData)
        m_nDragState = DragDataOut;
    else
        m_nDragState = DragNone;
    return 0;
}

void CBkListBodyEx::OnChildMouseLeave(CBkWnd* child, POINT* pt) {
    if (pt && HitTestRow(pt->x, pt->y) < 0) {
        // The low 16 bits hold 0xFFFF in place of a row and the next 8 the child's position:
        // position 3 gives 0x3FFFF. An unknown child counts as 0.
        const int position = child ? std::max(GetChildIndex(child), 0) : 0;
        Send(kCellLeave, 0, 0, 0xFFFF | ((position & 0xFF) << 16));
    }
}

LRESULT CBkListBodyEx::OnLButtonDblClk(UINT flags, int x, int y) {
    CBkPanel::OnLButtonDblClk(flags, x, y);
    const int row = HitTestRow(x, y);
    CBkListRow* element = row >= 0 ? GetRowElement(row) : nullptr;
    // Only a row with an element, that is one in view, reacts to the double click.
    if (element) {
        ModifyState(BkWndState_PushDown, 0);
        m_nPressedRow = row;
        if (element->IsChecked())
            m_bPressedSelected = TRUE;
        else
            SelectRow(row, TRUE);
    }
    return 0;
}

// ---- Drops ----

HRESULT CBkListBodyEx::OnDragEnter(IDataObject*, int, int, DWORD* effect) {
    // Also reached from AfterDragOver on later moves, so a state already set must not be
    // overwritten.
    if (GetDrag() && m_nDragState == DragNone)
        m_nDragState = DragData;
    if (effect)
        *effect = GetDragInner() && m_nDragState != DragNone ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
    return S_OK;
}

HRESULT CBkListBodyEx::OnDrop(IDataObject* data, int x, int y, DWORD*) {
    if (!GetDrag())
        return S_FALSE;
    SAFEARRAY* paths = nullptr;
    const HRESULT hr = ReadDroppedFiles(data, &paths);
    if (FAILED(hr))
        return hr;
    int at = HitTestRow(x, y);
    if (at < 0 && HitTest(x, y))
        at = m_nRowCount;
    // The array is destroyed right after the call, so a receiver must copy the paths it keeps. If
    // every name was filtered out, the event still goes out with an empty array.
    BkNotifyEvent event{kFilesDropped, 0, 0, this, at, 0, reinterpret_cast<LONG_PTR>(paths)};
    NotifyEvent(&event);
    SafeArrayDestroy(paths);
    return hr;
}

HRESULT CBkListEx::OnDragEnter(IDataObject* data, int x, int y, DWORD* effect) {
    if (!effect)
        return E_INVALIDARG;
    if (GetDrag() && m_pBody && m_pBody->HitTest(x, y)) {
        *effect = DROPEFFECT_MOVE;
        // The body overwrites the effect set above and may turn it into none.
        m_pBody->OnDragEnter(data, x, y, effect);
    }
    return S_OK;
}

void CBkListEx::AfterDragOver(int x, int y, DWORD* effect) {
    // The body does not look at the data object, so null is enough here.
    m_pBody->OnDragEnter(nullptr, x, y, effect);
}

HRESULT CBkListEx::OnDrop(IDataObject* data, int x, int y, DWORD* effect) {
    if (!effect)
        return E_INVALIDARG;
    if (!GetDrag() || !m_pBody || !m_pBody->HitTest(x, y))
        return S_FALSE;
    *effect = DROPEFFECT_MOVE;
    m_pBody->OnDrop(data, x, y, effect);
    return S_OK;
}

HRESULT CBkListBodyEx::ReadDroppedFiles(IDataObject* data, SAFEARRAY** paths) {
    if (!paths)
        return E_POINTER;
    *paths = nullptr;
    if (!data)
        return E_INVALIDARG;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    HRESULT hr = data->GetData(&format, &medium);
    if (FAILED(hr))
        return hr;
    std::vector<std::u16string> files;
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal && GlobalLock(medium.hGlobal)) {
        // All names at once and each whole, however long.
        for (std::u16string& path :
             vireola::ui::DroppedFileNames(static_cast<HDROP>(static_cast<void*>(medium.hGlobal))))
            if (IsLocalPath(path))
                files.push_back(std::move(path));
        GlobalUnlock(medium.hGlobal);
    } else {
        hr = DV_E_TYMED;
    }
    // Must run on both outcomes once GetData has succeeded; the names in files are copies and
    // outlive the medium.
    ReleaseStgMedium(&medium);
    if (FAILED(hr))
        return hr;
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(files.size()));
    BSTR* slots = nullptr;
    if (!array || FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&slots)))) {
        SafeArrayDestroy(array);
        return E_OUTOFMEMORY;
    }
    hr = S_OK;
    for (size_t i = 0; i < files.size() && SUCCEEDED(hr); ++i) {
        slots[i] = SysAllocStringLen(files[i].data(), static_cast<UINT>(files[i].size()));
        if (!slots[i])
            hr = E_OUTOFMEMORY;
    }
    // A locked array cannot be destroyed, so access ends before the failure path. Destroying it
    // also frees the strings already stored.
    SafeArrayUnaccessData(array);
    if (FAILED(hr)) {
        SafeArrayDestroy(array);
        return hr;
    }
    *paths = array;
    return S_OK;
}
