// A layout of the skin package: parsed, loaded into an element tree under the package's styles,
// laid out at several sizes (none among them) and painted into a memory surface.
#include <stdlib.h>
#include <tinyxml.h>

#include <fstream>
#include <iterator>
#include <string>

#include "UILibs/ui_base/bkres/bk_skin_pool.h"
#include "UILibs/ui_base/layout/bk_div.h"
#include "UILibs/ui_base/layout/bk_file.h"
#include "platform/ui/wingdi.h"

namespace {

HDC g_dc = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("VIREOLA_UI_BACKEND", "headless", 1);
    std::ifstream in(VIREOLA_SKIN_PACKAGE "/style.xml", std::ios::binary);
    BkStyle::LoadStyleXmlText(std::string(std::istreambuf_iterator<char>(in), {}));
    g_dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 640;
    info.bmiHeader.biHeight = -480;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    SelectObject(g_dc, CreateDIBSection(g_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TiXmlDocument doc;
    if (!BkParseLayoutXml(std::string(reinterpret_cast<const char*>(data), size), doc) || !doc.RootElement())
        return 0;
    CBkDiv root;
    root.Load(doc.RootElement());
    for (const SIZE area : {SIZE{640, 480}, SIZE{0, 0}, SIZE{37, 3000}, SIZE{-5, 9}}) {
        BkPlaceElement(&root, 0, 0, area.cx, area.cy);
        HDC dc = g_dc;
        root.Paint(&dc);
    }
    return 0;
}
