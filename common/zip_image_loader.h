// The pictures a library carries beside itself: a ZIP archive of PNG images, opened once per library
// and process, handed out as shared GDI+ bitmaps by item name and cached. Each library that compiles
// this in names its archive by a resource identifier, which the table in the source maps to a file
// installed in the library's folder (203: the desktop lyric's, 201: the widgets').
//
// Failures are not the caller's to handle: a missing or damaged archive gives a loader without one,
// an unknown or undecodable item an empty image, and the caller draws nothing for it. Each is said
// once on the diagnostics channel (+app). Used on one thread (the user-interface thread); no lock.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

namespace Gdiplus {
class Bitmap;
}
class ZipReader;

class CZipImageLoader {
public:
    // The calling library's loader for the archive, made (and the archive opened) at the first call.
    static CZipImageLoader& Get(UINT archiveId);
    // The archive's file name for an identifier; null for an unknown one.
    static LPCWSTR ArchiveFileName(UINT archiveId);

    // Opens the archive file at path (empty: no archive).
    explicit CZipImageLoader(const std::u16string& path);
    ~CZipImageLoader();
    CZipImageLoader(const CZipImageLoader&) = delete;
    CZipImageLoader& operator=(const CZipImageLoader&) = delete;

    bool HasArchive() const { return m_zip != nullptr; }
    // The image named so (the archive's lookup ignores letter case; the cache does not). Empty when
    // there is no archive, no such item, or it is no image; a broken item is not extracted again.
    std::shared_ptr<Gdiplus::Bitmap> GetImage(const std::u16string& name);
    // How many items were extracted so far (tests).
    int ExtractCount() const { return m_extracted; }

private:
    void Fail(const char* what, const std::u16string& detail = std::u16string());

    std::u16string m_path;
    std::vector<BYTE> m_bytes;
    ZipReader* m_zip = nullptr;
    std::map<std::u16string, std::shared_ptr<Gdiplus::Bitmap>> m_cache;
    int m_extracted = 0;
};
