/*
 * Finds a picture archive beside the running library, reads it whole into memory and decodes its
 * items into bitmaps on request. Get keeps one loader per identifier, whose constructor loads the
 * file and opens a ZipReader over the bytes. GetImage looks in the cache, then finds, extracts and
 * decodes the item. Failures are traced and end in an empty result, not in an exception.
 */
#include "common/zip_image_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/zip_reader.h"
#include "platform/base/debug_channel.h"
#include "platform/base/utf.h"
#include "platform/com/streams.h"
#include "platform/gdiplus/gdiplus.h"

namespace {

struct ArchiveFile {
    UINT id;
    LPCWSTR file;
};
// Where each library's pictures are: a file beside the library.
constexpr ArchiveFile kArchives[] = {
    {201, u"widgets.zip"},
    {203, u"screen_lrc.zip"},
};

// A picture archive is a few hundred kilobytes; anything far larger is not one.
constexpr long kMostArchiveBytes = 64l << 20;
// The size an archive declares for an item decides how much memory GetImage allocates, so it is
// checked against this 16 MiB bound first.
constexpr uint32_t kMostItemBytes = 16u << 20;

// The folder of the library this code is linked into, with a trailing separator.
std::u16string ModuleFolder() {
    // The address of this static lies inside the module being asked about, which lets dladdr name
    // that module's file. A name without a slash is no usable path, so the executable's folder is
    // taken instead.
    static const int anchor = 0;
    Dl_info info{};
    std::string path;
    if (dladdr(&anchor, &info) && info.dli_fname && strchr(info.dli_fname, '/')) {
        if (char* real = realpath(info.dli_fname, nullptr)) {
            path = real;
            free(real);
        }
    }
    if (path.empty()) {
        char exe[4096];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0)
            return std::u16string();
        // readlink writes no terminator, so the length it returned bounds the text.
        path.assign(exe, static_cast<size_t>(n));
    }
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::u16string() : vireola::Utf8ToUtf16(path.substr(0, slash + 1));
}

}  // namespace

LPCWSTR CZipImageLoader::ArchiveFileName(UINT archiveId) {
    for (const ArchiveFile& a : kArchives) {
        if (a.id == archiveId)
            return a.file;
    }
    return nullptr;
}

CZipImageLoader& CZipImageLoader::Get(UINT archiveId) {
    static std::map<UINT, std::unique_ptr<CZipImageLoader>> loaders;
    // The lookup inserts an empty slot for a new identifier. A loader whose archive failed to open
    // fills the slot too, so the file is not tried again in this process.
    std::unique_ptr<CZipImageLoader>& loader = loaders[archiveId];
    if (!loader) {
        LPCWSTR file = ArchiveFileName(archiveId);
        loader = std::make_unique<CZipImageLoader>(file ? ModuleFolder() + file : std::u16string());
    }
    return *loader;
}

CZipImageLoader::CZipImageLoader(const std::u16string& path) : m_path(path) {
    if (path.empty()) {
        Fail("Find resource failed!");
        return;
    }
    FILE* f = fopen(vireola::Utf16ToUtf8(path).c_str(), "rb");
    if (!f) {
        Fail("Load resource failed", path);
        return;
    }
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        size = ftell(f);
    // A failed seek or ftell leaves -1, which is refused here together with an empty file. The
    // position must return to the start before the read below.
    if (size <= 0 || size > kMostArchiveBytes || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        Fail("Size of resource failed", path);
        return;
    }
    m_bytes.resize(static_cast<size_t>(size));
    size_t read = fread(m_bytes.data(), 1, m_bytes.size(), f);
    fclose(f);
    if (read != m_bytes.size()) {
        m_bytes.clear();
        Fail("Lock resource failed", path);
        return;
    }
    // The reader works on these bytes in place, so m_bytes must not be resized or cleared while
    // m_zip is open.
    m_zip = ZipReader::OpenFromMemory(m_bytes.data(), static_cast<uint32_t>(m_bytes.size()));
    if (!m_zip) {
        m_bytes.clear();
        Fail("Open zip failed", path);
    }
}

CZipImageLoader::~CZipImageLoader() {
    // This body runs before the members are destroyed, so the reader goes before the bytes it
    // points into. A null reader is accepted.
    ZipReader::Close(m_zip);
}

void CZipImageLoader::Fail(const char* what, const std::u16string& detail) {
    vireola::debug::Trace(vireola::debug::Area::app, "pictures: %s %s", what,
                          vireola::Utf16ToUtf8(detail).c_str());
}

std::shared_ptr<Gdiplus::Bitmap> CZipImageLoader::GetImage(const std::u16string& name) {
    if (!m_zip) {
        VIREOLA_TRACE_ONCE(vireola::debug::Area::app, "pictures: Skin are not loaded! (%s)",
                           vireola::Utf16ToUtf8(m_path).c_str());
        return nullptr;
    }
    auto cached = m_cache.find(name);
    if (cached != m_cache.end())
        return cached->second;
    int32_t index = -1;
    ZipItemInfo info{};
    // A name that is not found is not cached; asking again searches the archive again.
    if (ZipReader::FindItem(m_zip, name.c_str(), &index, &info) != ZIP_RESULT_OK) {
        Fail("Canot find", name);
        return nullptr;
    }
    std::shared_ptr<Gdiplus::Bitmap> image;
    if (info.uncompressedSize == 0 || info.uncompressedSize > kMostItemBytes) {
        Fail("Get zip item failed!", name);
    } else {
        // The spare byte lets one call finish the item: ExtractItem answers ZIP_RESULT_MORE
        // whenever it fills the buffer. A 100-byte item in 101 bytes yields 100 and ZIP_RESULT_OK.
        std::vector<BYTE> bytes(info.uncompressedSize + 1);
        uint32_t produced = 0;
        ++m_extracted;
        ZipResult r = ZipReader::ExtractItem(m_zip, index, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                             &produced);
        if (r != ZIP_RESULT_OK || produced != info.uncompressedSize) {
            Fail("unzip error!", name);
        } else {
            // The memory stream holds its own copy of the bytes, so it does not depend on the
            // local vector.
            IStream* stream = SHCreateMemStream(bytes.data(), produced);
            if (!stream) {
                Fail("Create memory stream failed!", name);
            } else {
                image.reset(Gdiplus::Bitmap::FromStream(stream));
                stream->Release();
                // FromStream can return an object for data it could not decode; only its status
                // tells.
                if (image && image->GetLastStatus() != Gdiplus::Ok) {
                    Fail("not a picture:", name);
                    image.reset();
                }
            }
        }
    }
    // Kept also when it failed, so a broken item is not extracted again.
    m_cache.emplace(name, image);
    return image;
}
