// The resource cache of the skin framework: every item of the skin package, decompressed once into a
// memory stream under its stored name, and the two lookups that serve layouts and images from it.
#pragma once

#include <string>
#include <vector>

#include "common/zip_reader.h"
#include "platform/gdiplus/gdiplus.h"

class BkResManager {
public:
    // Largest item that is cached; larger ones (a damaged or hostile package) are left out.
    static constexpr uint32_t kMaxItemBytes = 64u << 20;
    // What all cached items together may hold: at most kMaxPackageBytes, and at most kMaxPackageRatio
    // times the package's own size. Items that would go beyond are left out.
    static constexpr uint64_t kMaxPackageBytes = 256u << 20;
    static constexpr uint64_t kMaxPackageRatio = 200;

    // Empties the cache and caches every item of the archive (directories skipped). False without a
    // reader. The pass ends at the first item whose headers are damaged; an item that fails to
    // decompress, or comes out cut short or with the wrong CRC-32, is left out (with a trace line)
    // and the pass goes on.
    static bool _CacheAllZipItems(ZipReader* reader);
    static void ClearCache();
    // The names of the items the last pass left out, in package order (emptied with the cache).
    static const std::vector<std::u16string>& LeftOutItems();

    // The item's bytes as they are, unconverted. False (text untouched) when the name is not cached
    // (names compare exactly: case, slashes, every character).
    static bool LoadResourceXml(LPCWSTR name, std::string& text);
    // A new image over the cached item; the caller owns it. False when the name is not cached.
    static bool LoadResourceImage(LPCWSTR name, Gdiplus::Image** image);
};
