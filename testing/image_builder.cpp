#include "testing/image_builder.h"

#include <cairo.h>

#include <cstring>

namespace vireola::testing {

std::vector<uint8_t> MakePng(int w, int h, const std::vector<uint32_t>& pixels) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    cairo_surface_flush(s);
    for (int y = 0; y < h; ++y)
        std::memcpy(data + y * stride, &pixels[static_cast<size_t>(y) * w], w * 4u);
    cairo_surface_mark_dirty(s);
    std::vector<uint8_t> out;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* bytes, unsigned int n) {
            auto* v = static_cast<std::vector<uint8_t>*>(closure);
            v->insert(v->end(), bytes, bytes + n);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}

std::vector<uint8_t> MakeBandsPng(int bandWidth, int h, const std::vector<uint32_t>& colours) {
    const int w = bandWidth * static_cast<int>(colours.size());
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[static_cast<size_t>(y) * w + x] = colours[x / bandWidth];
    return MakePng(w, h, pixels);
}

std::vector<uint8_t> MakeThreeFrameGif() {
    const uint8_t head[] = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF};
    const uint8_t loop[] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                            'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
    std::vector<uint8_t> g;
    g.reserve(128);
    g.insert(g.end(), head, head + sizeof head);
    g.insert(g.end(), loop, loop + sizeof loop);
    auto frame = [&](uint8_t delay, bool redFirst) {
        const uint8_t gce[] = {0x21, 0xF9, 4, 0, delay, 0, 0, 0};
        const uint8_t desc[] = {0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2};
        g.insert(g.end(), gce, gce + sizeof gce);
        g.insert(g.end(), desc, desc + sizeof desc);
        // LZW codes (3 bits): clear, the two indices, end.
        const uint8_t data[] = {2, static_cast<uint8_t>(redFirst ? 0x44 : 0x0C), 0x0A, 0};
        g.insert(g.end(), data, data + sizeof data);
    };
    frame(10, true);
    frame(20, false);
    frame(5, true);
    g.push_back(0x3B);
    return g;
}

}  // namespace vireola::testing
