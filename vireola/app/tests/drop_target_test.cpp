#include "vireola/app/drop_target.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/object.h"
#include "platform/com/streams.h"

namespace {

struct RecordingContainer : IBkDropContainer {
    HRESULT OnDragEnter(IDataObject*, int, int, DWORD*) override {
        ++enters;
        return S_OK;
    }
    HRESULT OnDragOver(int, int, DWORD*) override { return S_OK; }
    HRESULT OnDrop(IDataObject*, int x, int y, DWORD*) override {
        ++drops;
        files = *static_cast<std::vector<std::u16string>*>(target->GetDragInfo()->pFileList);
        flag = target->GetDragInfo()->dwFlag;
        return S_OK;
    }
    HRESULT OnDragLeave() override { return S_OK; }
    CIDropTarget* target = nullptr;
    int enters = 0, drops = 0;
    DWORD flag = 99;
    std::vector<std::u16string> files;
};

// Another program's data that claims to be a drag of this program.
struct ForeignDragData : vireola::com::ScopedObject<IDataObject> {
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (format->cfFormat != kInternalDragFormat)
            return DV_E_FORMATETC;
        const uint64_t token = 1;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = GlobalAlloc(GMEM_MOVEABLE, sizeof(token));
        std::memcpy(GlobalLock(medium->hGlobal), &token, sizeof(token));
        GlobalUnlock(medium->hGlobal);
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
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
    target.DragLeave();
    EXPECT_TRUE(target.Files().empty());
    data->Release();
}

TEST(DropTargetTest, DataOfAnotherProgramIsNeverTakenAsThisProgramsDrag) {
    RecordingContainer container;
    CIDropTarget target(&container);
    container.target = &target;
    ForeignDragData data;
    DWORD effect = DROPEFFECT_MOVE;
    EXPECT_EQ(target.DragEnter(&data, 0, POINTL{1, 1}, &effect), S_OK);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(target.Drop(&data, 0, POINTL{1, 1}, &effect), S_OK);
    EXPECT_EQ(container.enters, 0);
    EXPECT_EQ(container.drops, 0);
}

TEST(DropTargetTest, NoDragStartsUnlessArmedAndMovedFivePixels) {
    CIDropTarget target(nullptr);
    BkDragInfo info;
    info.ptStartX = 20;
    EXPECT_EQ(target.StartDrag(&info), E_FAIL);  // not armed
    target.ArmDrag(10, 10);
    info.ptStartX = 14;
    info.ptStartY = 6;
    EXPECT_EQ(target.StartDrag(&info), E_FAIL);
    EXPECT_EQ(info.dwFlag, 0u);  // 4 pixels: nothing started
}

}  // namespace
