// Test support of the composite controls: a recording host with skins and styles loaded from text,
// and pictures of single colours to tell the drawn parts apart.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UILibs/ui_base/bkres/bk_skin_pool.h"
#include "UILibs/ui_base/tests/element_fixture.h"
#include "UILibs/ui_base/tests/skin_fixture.h"
#include "testing/image_builder.h"
#include "testing/recording_host.h"

namespace hosttest {

using vireola::testing::EventLog;
using vireola::testing::LogEntries;
using vireola::testing::RecordingHost;
using Log = std::vector<std::string>;

constexpr uint32_t kGrey = 0xFF808080, kCyan = 0xFF00FFFF, kMagenta = 0xFFFF00FF, kYellow = 0xFFFFFF00,
                   kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kBlack = 0xFF000000,
                   kWhite = 0xFFFFFFFF;

// Colours equal up to the rounding of gradients (each channel within 2).
inline bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 2 || d < -2)
            return false;
    }
    return true;
}

// A w x h picture of bands bandWidth wide, one per colour.
inline ZipEntry Picture(const std::string& name, int bandWidth, int h, const std::vector<uint32_t>& colours) {
    return {name, skintest::Bytes(vireola::testing::MakeBandsPng(bandWidth, h, colours))};
}

class HostFixture : public elementtest::UiFixture {
protected:
    void TearDown() override {
        host.Close();
        BkSkinPool::Clear();
        BkStyle::LoadStyleXmlText("<style/>");
        elementtest::UiFixture::TearDown();
    }
    // Caches the pictures, then reads the skins and styles.
    void Resources(const std::vector<ZipEntry>& pictures, const std::string& skins,
                   const std::string& styles = "<style/>") {
        if (!pictures.empty())
            skintest::CachePackage(pictures);
        BkSkinPool::LoadSkinXmlText(skins);
        BkStyle::LoadStyleXmlText(styles);
    }
    // A w x h host showing the layout, every element heard by the recorder, the log emptied.
    void Load(const std::string& xml, int w = 240, int h = 220) {
        ASSERT_TRUE(host.Create(40, 40, w, h));
        ASSERT_TRUE(host.LoadLayoutText(xml));
        host.ListenToAll();
        EventLog().clear();
    }
    // The rows a list or view has selected, in the order they were selected.
    template <class List>
    static std::vector<int> SelectedRows(List* list) {
        std::vector<int> rows;
        list->GetSelectedItems(&rows);
        return rows;
    }
    // The host's side of an OLE drag over its window: every drag-over is first a move with the left
    // button, a drop is followed by a release marked 0x1000, a drag leaving by a release marked
    // 0x2000 and a mouse leave.
    void DragOver(int x, int y) {
        DWORD effect = DROPEFFECT_NONE;
        host.Root()->OnMouseMove(MK_LBUTTON, x, y);
        host.Root()->OnDragOver(x, y, &effect);
        host.Pump();
    }
    void Drop(IDataObject* data, int x, int y) {
        DWORD effect = DROPEFFECT_NONE;
        host.Root()->OnDrop(data, x, y, &effect);
        host.Root()->OnLButtonUp(0x1000, x, y, FALSE);
        host.Pump();
    }
    void DragLeave(int x, int y) {
        host.Root()->OnLButtonUp(0x2000, x, y, FALSE);
        host.Root()->OnMouseLeave();
        host.Pump();
    }
    template <class T>
    T* Find(int id) {
        T* element = dynamic_cast<T*>(host.Find(id));
        EXPECT_NE(element, nullptr) << "no element #" << id;
        return element;
    }
    RecordingHost host;
};

}  // namespace hosttest
