/*
 * Fetches the skin package as a stream from the settings object, copies it into memory and opens a
 * ZIP reader over that copy. The reader points into m_bytes, so the two must be replaced and
 * released together.
 */
#include "UILibs/ui_base/bkres/bk_zip_package.h"

#include "interfaces/app_settings.h"
#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"

ZipReader* BkZipPackage::Load(LPCWSTR packageName) {
    if (packageName == nullptr || packageName[0] == 0)
        return nullptr;
    CComPtr<IAppSettings> settings;
    if (FAILED(CoCreateInstance(CLSID_AppSettings, nullptr, CLSCTX_INPROC_SERVER, IID_IAppSettings,
                                reinterpret_cast<void**>(&settings))) ||
        !settings)
        return nullptr;
    CComPtr<IResourceSettings> resources;
    if (FAILED(settings->GetResourceSettings(&resources)) || !resources)
        return nullptr;
    CComPtr<IStream> stream;
    if (FAILED(resources->GetSkinPackage(&stream)) || !stream)
        return nullptr;
    LARGE_INTEGER zero{};
    // The stream may have been read before, so it is wound back to the start.
    if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)))
        return nullptr;
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_DEFAULT)))
        return nullptr;
    m_name = stat.pwcsName ? stat.pwcsName : u"";
    // Stat allocates the name and leaves it to the caller to free; CoTaskMemFree accepts null.
    CoTaskMemFree(stat.pwcsName);
    const ULONG size = stat.cbSize.LowPart;
    // Read into bytes of their own: the reader held now points into the old ones, so they stay until
    // a new reader replaces it.
    std::vector<BYTE> bytes(size, 0);
    ULONG read = 0;
    if (stream->Read(bytes.data(), size, &read) != S_OK)
        return nullptr;
    ZipReader* reader = ZipReader::OpenFromMemory(bytes.data(), read);
    if (reader != nullptr) {
        // The old reader closes while its bytes still exist. The swap then moves the buffer
        // without changing its address, so the new reader stays valid.
        ZipReader::Close(m_reader);
        m_reader = reader;
        m_bytes.swap(bytes);
    }
    return reader;
}

void BkZipPackage::Close() {
    // The reader goes first because it points into the bytes freed below.
    ZipReader::Close(m_reader);
    m_reader = nullptr;
    m_bytes.clear();
    m_bytes.shrink_to_fit();
}
