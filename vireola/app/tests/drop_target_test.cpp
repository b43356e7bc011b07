/*
 * Plays the part of OLE by calling a drop target's drag methods by hand and checking what reaches
 * its container. On a file drag the target collects the names at DragEnter, passes screen points
 * on to the container, and keeps a drag record that the container reads during OnDrop. The list is
 * empty again after a drop or a leave. Foreign data under the internal format must not reach the
 * container, and a drag of one's own needs arming and enough movement.
 */
#include "vireola/app/drop_target.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/object.h"
#include "platform/com/streams.h"

namespace {

// Notes each call and its point in order. The target pointer must be set before a drop, because
// OnDrop reads the drag record through it.
struct RecordingContainer : IBkDropContainer {
    HRESULT OnDragEnter(IDataObject*, int x, int y, DWORD*) override {
        ++enters;
        points.push_back({x, y});
        return S_OK;
    }
    HRESULT OnDragOver(int x, int y, DWORD*) override {
        points.push_back({x, y});
        return S_OK;
    }
    HRESULT OnDrop(IDataObject*, int x, int y, DWORD*) override {
        ++drops;
        points.push_back({x, y});
        // Copied while the call is running, since the target's list is already empty once Drop
        // returns. The cast has to name the exact type the target stores.
        files = *static_cast<std::vector<std::u16string>*>(target->GetDragInfo()->pFileList);
        flag = target->GetDragInfo()->dwFlag;
        return S_OK;
    }
    HRESULT OnDragLeave() override { return S_OK; }
    CIDropTarget* target = nullptr;
    int enters = 0, drops = 0;
    // Starts at a value the test does not expect, so reading 0 later proves that OnDrop ran and
    // copied the record's flag.
    DWORD flag = 99;
    std::vector<std::u16string> files;
    std::vector<POINT> points;
};

// Another program's data that claims to be a drag of this program.
struct ForeignDragData : vireola::com::ScopedObject<IDataObject> {
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
        // Only the internal format is answered, so no file list can be obtained from this object.
        if (format->cfFormat != kInternalDragFormat)
            return DV_E_FORMATETC;
        // An invented token: the format is right, but the number was not issued by the target
        // under test.
        const uint64_t token = 1;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = GlobalAlloc(GMEM_MOVEABLE, sizeof(token));
        std::memcpy(GlobalLock(medium->hGlobal), &token, sizeof(token));
        GlobalUnlock(medium->hGlobal);
        // With no release object the receiver owns the memory and frees it, so every call must
        // allocate a new block.
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    // Says yes to every format, even those GetData refuses, so a query alone proves nothing about
    // the data.
    HRESULT QueryGetData(FORMATETC*) override { return S_OK; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
};

TEST(DropTargetTest, DroppedFilesArriveOnceWithTheirWholeNames) {
    RecordingContainer container;
    CIDropTarget target(&container);
    container.target = &target;
    // 7 + 400 + 4 = 411 characters, longer than the usual 260-character path limit, so a fixed
    // buffer of that size would cut the name.
    const std::u16string longName = u"/music/" + std::u16string(400, u'x') + u".mp3";
    IDataObject* data = vireola::ui::MakeFileDataObject({u"/music/a.mp3", longName}, POINT{0, 0});
    ASSERT_TRUE(data);
    DWORD effect = DROPEFFECT_COPY;
    EXPECT_EQ(target.DragEnter(data, 0, POINTL{5, 5}, &effect), S_OK);
    EXPECT_EQ(target.Drop(data, 0, POINTL{5, 5}, &effect), S_OK);
    EXPECT_EQ(container.drops, 1);
    EXPECT_EQ(container.flag, 0u);
    EXPECT_EQ(container.files, (std::vector<std::u16string>{u"/music/a.mp3", longName}));
    EXPECT_TRUE(target.Files().empty());
    // A cancelled drag leaves nothing for the next one.
    EXPECT_EQ(target.DragEnter(data, 0, POINTL{5, 5}, &effect), S_OK);
    // The drag ends here without a Drop, so DragLeave alone has to clear the names that DragEnter
    // collected.
    target.DragLeave();
    EXPECT_TRUE(target.Files().empty());
    data->Release();
}

// The container takes the points as OLE gives them, on the screen, and converts them to its window
// itself; only the record's drop point is in the window's coordinates.
TEST(DropTargetTest, TheContainerGetsScreenPointsAndTheRecordTheWindowsPoint) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"DropTargetTestWindow";
    RegisterClassExW(&wc);
    // A popup without a border has its client area start at the window's own corner, here (100,
    // 50) on the screen.
    HWND window = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP | WS_VISIBLE, 100, 50, 200, 200, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    RecordingContainer container;
    CIDropTarget target(&container);
    container.target = &target;
    // Registration ties the target to the window whose origin is used for the record's drop point.
    ASSERT_EQ(target.RegisterWindow(window), S_OK);
    IDataObject* data = vireola::ui::MakeFileDataObject({u"/music/a.mp3"}, POINT{0, 0});
    ASSERT_TRUE(data);
    DWORD effect = DROPEFFECT_COPY;
    target.DragEnter(data, 0, POINTL{150, 80}, &effect);
    target.DragOver(0, POINTL{160, 90}, &effect);
    target.Drop(data, 0, POINTL{170, 100}, &effect);
    // Stops the test before the loop indexes three entries: one each from enter, over and drop.
    ASSERT_EQ(container.points.size(), 3u);
    const POINT expected[] = {{150, 80}, {160, 90}, {170, 100}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(container.points[i].x, expected[i].x) << i;
        EXPECT_EQ(container.points[i].y, expected[i].y) << i;
    }
    // The drop at (170, 100) less the window's origin (100, 50) gives (70, 50).
    EXPECT_EQ(target.GetDragInfo()->ptDropX, 70);
    EXPECT_EQ(target.GetDragInfo()->ptDropY, 50);
    data->Release();
    // Revoked while the window still exists and before the local target goes out of scope, so the
    // window never holds a dead target.
    RevokeDragDrop(window);
    DestroyWindow(window);
}

TEST(DropTargetTest, DataOfAnotherProgramIsNeverTakenAsThisProgramsDrag) {
    RecordingContainer container;
    CIDropTarget target(&container);
    container.target = &target;
    ForeignDragData data;
    // Starts as a move, so finding DROPEFFECT_NONE afterwards shows that DragEnter wrote the
    // refusal itself.
    DWORD effect = DROPEFFECT_MOVE;
    EXPECT_EQ(target.DragEnter(&data, 0, POINTL{1, 1}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    // Even after the refused enter, Drop reports S_OK; the counts below show that the container
    // heard of neither call.
    EXPECT_EQ(target.Drop(&data, 0, POINTL{1, 1}, &effect), S_OK);
    EXPECT_EQ(container.enters, 0);
    EXPECT_EQ(container.drops, 0);
}

TEST(DropTargetTest, NoDragStartsUnlessArmedAndMovedFivePixels) {
    // No container is needed, since every attempt here is turned down before a drag begins.
    CIDropTarget target(nullptr);
    BkDragInfo info;
    info.ptStartX = 20;
    EXPECT_EQ(target.StartDrag(&info), E_FAIL);  // not armed
    target.ArmDrag(10, 10);
    // From (10, 10) to (14, 6) is 4 pixels on each axis, in opposite directions, so the distance
    // must be taken without its sign.
    info.ptStartX = 14;
    info.ptStartY = 6;
    EXPECT_EQ(target.StartDrag(&info), E_FAIL);
    EXPECT_EQ(info.dwFlag, 0u);  // 4 pixels: nothing started
}

}  // namespace
