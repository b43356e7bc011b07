// The drop target of every skinned window: registers the window for drops, turns what is dropped into
// a list of file paths (files from other programs) or this program's own drag record, and hands the
// events to the window's element tree. It also starts drags of elements.
//
// A drag of this program never carries its record in the data: the data object holds only a token
// of a private format, and the record stays in this process, so no other program can hand in a record
// (with its element pointer) and a record is never read as a file list.
#pragma once

#include <string>
#include <vector>

#include "UILibs/ui_base/core/bk_drop_target.h"
#include "platform/com/object.h"

// The private clipboard format of the token of an internal drag.
constexpr CLIPFORMAT kInternalDragFormat = 0xC1A0;

// The owner deletes the object; COM references do not.
class CIDropTarget : public IBkDropTarget, public vireola::com::ScopedObject<IDropTarget> {
public:
    explicit CIDropTarget(IBkDropContainer* container);
    ~CIDropTarget() override;

    HRESULT RegisterWindow(HWND hwnd) override;
    // Starts a drag when the record's point lies at least 5 pixels from the armed start point in x or
    // y and no drag of this target runs; E_FAIL in every case.
    HRESULT StartDrag(BkDragInfo* info) override;
    void ArmDrag(int x, int y) override;
    void DisarmDrag() override { m_armed = false; }
    POINT GetDropPoint() override;
    POINT GetStartPoint() override { return m_start; }
    BkDragInfo* GetDragInfo() override { return &m_info; }
    const std::vector<std::u16string>& Files() const { return m_files; }
    bool IsDragging() const { return m_dragging; }

    HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT DragOver(DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;

private:
    // The dropped data as the record or the file list; E_FAIL when it is neither.
    HRESULT Extract(IDataObject* data);
    POINT ClientPoint(POINTL pt);

    IBkDropContainer* m_container;
    HWND m_hwnd = nullptr;
    bool m_armed = false;
    bool m_dragging = false;
    POINT m_start{};
    POINT m_lastOver{};
    std::vector<std::u16string> m_files;
    BkDragInfo m_info;
};

// The maker the skinned windows use (BkDialogContext::makeDropTarget).
IBkDropTarget* MakeDropTarget(IBkDropContainer* container);
