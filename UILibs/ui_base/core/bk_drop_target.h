// Drag and drop as the element tree sees it: the drag record, the window's drop target that elements
// talk to, and the drop container face that every element offers to it.
#pragma once

#include "platform/ui/ole_dnd.h"
#include "platform/ui/winuser.h"

class IBkWnd;

// The record of the drag in progress. Words that carry a pointer are pointer-sized; the order is
// fixed.
struct BkDragInfo {
    LONG ptStartX = 0, ptStartY = 0;  // the point of the element that starts a drag
    LONG ptDropX = 0, ptDropY = 0;    // the drop point in client coordinates, written at a drop
    DWORD dwEffect = 0;               // the drop effect, passed in and out around a notification
    DWORD dwFlag = 0;                 // 0 for data from outside, non-zero for a drag of this program
    LONG nIndex1 = -1, nIndex2 = -1;  // row fields of list drop containers
    LONG nCmdID = 0;                  // command id of the sender
    IBkWnd* pSender = nullptr;
    void* pFileList = nullptr;  // the dropped file list, kept by the drop target
};

// A window's drop target (one per skinned window, shared by every element of its tree).
class IBkDropTarget {
public:
    virtual HRESULT RegisterWindow(HWND hwnd) = 0;
    virtual HRESULT StartDrag(BkDragInfo* info) = 0;
    // Marks a left-button press at the client point; only while it is marked can a drag start.
    virtual void ArmDrag(int x, int y) = 0;
    virtual void DisarmDrag() = 0;
    // The last drag-over point in client coordinates of the registered window.
    virtual POINT GetDropPoint() = 0;
    virtual POINT GetStartPoint() = 0;
    // The record of the drag in progress; never null.
    virtual BkDragInfo* GetDragInfo() = 0;
    virtual ~IBkDropTarget() = default;

    // The same operations under the names the window and the panel use.
    void CancelPendingDrag() { DisarmDrag(); }
    void GetLastDragPoint(POINT* pt) {
        if (pt)
            *pt = GetDropPoint();
    }
};

// Asks the target to start a drag of this program's own from sender (command id cmdId) at (x, y); the
// target decides whether a drag really begins.
inline HRESULT BkStartOwnDrag(IBkDropTarget* target, IBkWnd* sender, int cmdId, int x, int y) {
    BkDragInfo info;
    info.ptStartX = x;
    info.ptStartY = y;
    info.dwFlag = 1;
    info.nCmdID = cmdId;
    info.pSender = sender;
    return target->StartDrag(&info);
}

// What a drop target reports to; points are client coordinates of the host window.
class IBkDropContainer {
public:
    virtual HRESULT OnDragEnter(IDataObject* data, int x, int y, DWORD* effect) = 0;
    virtual HRESULT OnDragOver(int x, int y, DWORD* effect) = 0;
    virtual HRESULT OnDrop(IDataObject* data, int x, int y, DWORD* effect) = 0;
    virtual HRESULT OnDragLeave() = 0;

protected:
    ~IBkDropContainer() = default;
};
