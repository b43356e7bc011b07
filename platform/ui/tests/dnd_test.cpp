// OLE drag and drop inside the process (headless): registration, the modal drag loop over injected
// mouse input, dropped-file blocks.
#include <gmock/gmock.h>

#include "platform/atl/atlbase.h"
#include "platform/base/utf.h"
#include "platform/com/streams.h"
#include "platform/ui/data_object.h"
#include "platform/ui/ole_dnd.h"
#include "platform/ui/tests/ui_test_support.h"
#include "testing/recording_sink.h"

using namespace uitest;
using vireola::ui::test::Button;
using vireola::ui::test::MouseButton;
using vireola::ui::test::MouseMove;

namespace {

// Records the calls it gets as text ("enter 10", "drop 230 up").
struct Target : vireola::testing::RecordingSink<IDropTarget> {
    HRESULT DragEnter(IDataObject*, DWORD, POINTL pt, DWORD* effect) override {
        *effect &= answer;
        return Note("enter " + std::to_string(pt.x));
    }
    HRESULT DragOver(DWORD, POINTL pt, DWORD* effect) override {
        *effect &= answer;
        return Note("over " + std::to_string(pt.x));
    }
    HRESULT DragLeave() override { return Note("leave"); }
    HRESULT Drop(IDataObject*, DWORD keys, POINTL pt, DWORD* effect) override {
        *effect &= answer;
        return Note("drop " + std::to_string(pt.x) + ((keys & MK_LBUTTON) ? " down" : " up"));
    }
    DWORD answer = DROPEFFECT_MOVE;
};

// Drops when the left button is up, cancels on Escape; moves the mouse as a user would, one step
// per call, so the loop sees the input in order.
struct Source : vireola::com::ScopedObject<IDropSource> {
    HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override {
        if (step < script.size())
            script[step++]();
        if (escape)
            return DRAGDROP_S_CANCEL;
        return (keys & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD effect) override {
        feedback.push_back(effect);
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }
    std::vector<std::function<void()>> script;
    size_t step = 0;
    std::vector<DWORD> feedback;
};

class Dnd : public UiTest {};

TEST_F(Dnd, RegistrationIsCheckedAndCounted) {
    HWND h = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    Target t;
    EXPECT_EQ(RegisterDragDrop(h, nullptr), E_INVALIDARG);
    EXPECT_EQ(RegisterDragDrop(reinterpret_cast<HWND>(0x7777), &t), DRAGDROP_E_INVALIDHWND);
    EXPECT_EQ(RegisterDragDrop(h, &t), S_OK);
    EXPECT_EQ(RegisterDragDrop(h, &t), DRAGDROP_E_ALREADYREGISTERED);
    EXPECT_EQ(t.References(), 2u);
    EXPECT_EQ(RevokeDragDrop(h), S_OK);
    EXPECT_EQ(RevokeDragDrop(h), DRAGDROP_E_NOTREGISTERED);
    EXPECT_EQ(t.References(), 1u);
}

// Enter, over, leave and drop follow the mouse across two registered windows (one through its child).
TEST_F(Dnd, DragLoopFollowsTheMouseAcrossTargets) {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND b = MakeWindow(WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, b);
    Target ta, tb;
    ASSERT_EQ(RegisterDragDrop(a, &ta), S_OK);
    ASSERT_EQ(RegisterDragDrop(b, &tb), S_OK);
    MouseMove(10, 10);
    MouseButton(Button::Left, true);
    Pump();
    IDataObject* data = vireola::ui::MakeFileDataObject({u"/music/a.mp3"}, {0, 0});
    Source src;
    src.script = {[] { MouseMove(20, 10); }, [] { MouseMove(220, 20); }, [] { MouseMove(230, 20); },
                  [] { MouseButton(Button::Left, false); }};
    DWORD effect = 99;
    EXPECT_EQ(DoDragDrop(data, &src, DROPEFFECT_COPY | DROPEFFECT_MOVE, &effect), DRAGDROP_S_DROP);
    EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_MOVE));
    EXPECT_EQ(ta.Calls(), (std::vector<std::string>{"enter 10", "over 20", "leave"}));
    EXPECT_EQ(tb.Calls(), (std::vector<std::string>{"enter 220", "over 230", "drop 230 up"}));
    EXPECT_EQ(src.feedback.back(), static_cast<DWORD>(DROPEFFECT_MOVE));
    EXPECT_EQ(GetCapture(), nullptr);
    data->Release();
    RevokeDragDrop(a);
    RevokeDragDrop(b);
}

TEST_F(Dnd, EscapeOrARefusingTargetCancels) {
    HWND a = MakeWindow(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    Target t;
    ASSERT_EQ(RegisterDragDrop(a, &t), S_OK);
    IDataObject* data = vireola::ui::MakeFileDataObject({u"/x"}, {0, 0});
    struct Case {
        DWORD answer;
        std::function<void()> end;
        std::string last;
    } cases[] = {{DROPEFFECT_MOVE, [] { vireola::ui::test::Key(VK_ESCAPE, true); }, "leave"},
                 {DROPEFFECT_NONE, [] { MouseButton(Button::Left, false); }, "leave"}};
    for (auto& c : cases) {
        t.Clear();
        t.answer = c.answer;
        MouseMove(10, 10);
        MouseButton(Button::Left, true);
        Pump();
        SetFocus(a);
        Source src;
        src.script = {[] { MouseMove(20, 10); }, c.end};
        DWORD effect = 99;
        EXPECT_EQ(DoDragDrop(data, &src, DROPEFFECT_MOVE, &effect), DRAGDROP_S_CANCEL);
        EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_NONE));
        ASSERT_FALSE(t.Calls().empty());
        EXPECT_EQ(t.Calls().back(), c.last);
        MouseButton(Button::Left, false);
        vireola::ui::test::Key(VK_ESCAPE, false);
        Pump();
    }
    data->Release();
    RevokeDragDrop(a);
}

TEST_F(Dnd, FileBlocksListTheirFilesWithinTheirBounds) {
    IDataObject* data = vireola::ui::MakeFileDataObject({u"/a.mp3", u"/\u00fc/b.mp3"}, {5, 6});
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL | TYMED_MFPICT};
    STGMEDIUM m{};
    ASSERT_EQ(data->GetData(&f, &m), S_OK);
    auto drop = static_cast<HDROP>(m.hGlobal);
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
    EXPECT_EQ(DragQueryFileW(drop, 1, nullptr, 0), 8u);
    WCHAR buf[4];
    EXPECT_EQ(DragQueryFileW(drop, 1, buf, 4), 3u);  // cut to the buffer, terminated
    EXPECT_EQ(std::u16string(buf), u"/\u00fc/");
    EXPECT_EQ(DragQueryFileW(drop, 2, buf, 4), 0u);
    // The locked pointer works as the handle too.
    EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(GlobalLock(m.hGlobal)), 0xFFFFFFFF, nullptr, 0), 2u);
    GlobalUnlock(m.hGlobal);
    ReleaseStgMedium(&m);
    FORMATETC other{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    EXPECT_EQ(data->GetData(&other, &m), DV_E_TYMED);
    other = {1 /*CF_TEXT*/, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(data->QueryGetData(&other), DV_E_CLIPFORMAT);
    data->Release();

    // A block whose list runs off its end ends where the block does.
    HGLOBAL h = GlobalAlloc(GMEM_FIXED, sizeof(DROPFILES) + 6);
    auto* df = static_cast<DROPFILES*>(GlobalLock(h));
    *df = DROPFILES{sizeof(DROPFILES), {0, 0}, FALSE, TRUE};
    memcpy(df + 1, u"abc", 6);
    EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(h), 0xFFFFFFFF, nullptr, 0), 1u);
    df->pFiles = 1000;  // outside the block
    EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(h), 0xFFFFFFFF, nullptr, 0), 0u);
    GlobalFree(h);
}

// The general data object: a stored copy stays its own, each caller gets a copy, and its formats are
// enumerated.
TEST_F(Dnd, DataObjectsHandOutCopiesAndEnumerateTheirFormats) {
    CComPtr<IDataObject> data;
    data.Attach(new CIDataObject);
    FORMATETC none{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(data->QueryGetData(&none), DV_E_TYMED);  // nothing stored
    auto block = [](const char* text) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, strlen(text) + 1);
        memcpy(GlobalLock(h), text, strlen(text) + 1);
        GlobalUnlock(h);
        return h;
    };
    FORMATETC text{1 /*CF_TEXT*/, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM kept{};
    kept.tymed = TYMED_HGLOBAL;
    kept.hGlobal = block("copied");
    ASSERT_EQ(data->SetData(&text, &kept, FALSE), S_OK);
    strcpy(static_cast<char*>(GlobalLock(kept.hGlobal)), "change");  // the caller's block stays its own
    GlobalUnlock(kept.hGlobal);
    GlobalFree(kept.hGlobal);
    FORMATETC files{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM given{};
    given.tymed = TYMED_HGLOBAL;
    given.hGlobal = block("taken");
    ASSERT_EQ(data->SetData(&files, &given, TRUE), S_OK);

    for (int i = 0; i < 2; ++i) {
        STGMEDIUM m{};
        ASSERT_EQ(data->GetData(&text, &m), S_OK);
        EXPECT_STREQ(static_cast<const char*>(GlobalLock(m.hGlobal)), "copied");
        GlobalUnlock(m.hGlobal);
        ReleaseStgMedium(&m);
    }
    FORMATETC wrong = text;
    wrong.dwAspect = 4;  // DVASPECT_ICON
    EXPECT_EQ(data->QueryGetData(&wrong), DV_E_DVASPECT);
    wrong = {7, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(data->QueryGetData(&wrong), DV_E_CLIPFORMAT);
    wrong = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
    EXPECT_EQ(data->QueryGetData(&wrong), DV_E_TYMED);

    IEnumFORMATETC* formats = nullptr;
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, &formats), E_NOTIMPL);
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
    FORMATETC got[3]{};
    ULONG fetched = 9;
    EXPECT_EQ(formats->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[0].cfFormat, 1);
    EXPECT_EQ(got[1].cfFormat, CF_HDROP);
    EXPECT_EQ(formats->Reset(), S_OK);
    EXPECT_EQ(formats->Skip(2), S_FALSE);  // would reach the end: stays
    EXPECT_EQ(formats->Skip(1), S_OK);
    IEnumFORMATETC* copy = nullptr;
    ASSERT_EQ(formats->Clone(&copy), S_OK);
    EXPECT_EQ(copy->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0].cfFormat, CF_HDROP);
    EXPECT_EQ(copy->Next(2, got, nullptr), S_FALSE);  // more than one needs a count
    copy->Release();
    formats->Release();
}

TEST_F(Dnd, TenThousandDroppedNamesAreReadOneByOne) {
    std::vector<std::u16string> names;
    for (int i = 0; i < 10000; ++i)
        names.push_back(u"/music/some folder/" + std::u16string(static_cast<size_t>(i % 300), u'x') + u"/" +
                        vireola::Utf8ToUtf16(std::to_string(i)) + u".mp3");
    IDataObject* data = vireola::ui::MakeFileDataObject(names, {0, 0});
    FORMATETC f{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM m{};
    ASSERT_EQ(data->GetData(&f, &m), S_OK);
    auto drop = static_cast<HDROP>(m.hGlobal);
    // As a drop handler reads them: the count, then each name's length and the name.
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    ASSERT_EQ(count, names.size());
    std::vector<WCHAR> buffer;
    for (UINT i = 0; i < count; ++i) {
        UINT length = DragQueryFileW(drop, i, nullptr, 0);
        buffer.assign(length + 1, 0);
        ASSERT_EQ(DragQueryFileW(drop, i, buffer.data(), length + 1), length);
        ASSERT_EQ(std::u16string(buffer.data()), names[i]);
    }
    // Another block at the same place is read anew.
    ReleaseStgMedium(&m);
    data->Release();
    data = vireola::ui::MakeFileDataObject({u"/other.mp3"}, {0, 0});
    ASSERT_EQ(data->GetData(&f, &m), S_OK);
    EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(m.hGlobal), 0xFFFFFFFF, nullptr, 0), 1u);
    WCHAR one[32];
    EXPECT_EQ(DragQueryFileW(static_cast<HDROP>(m.hGlobal), 0, one, 32), 10u);
    EXPECT_EQ(std::u16string(one), u"/other.mp3");
    ReleaseStgMedium(&m);
    data->Release();
}

}  // namespace
