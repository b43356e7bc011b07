// The skin package: read whole from the Settings library's stream and opened as a ZIP archive.
#pragma once

#include <string>
#include <vector>

#include "common/zip_reader.h"
#include "platform/base/wintypes.h"

class BkZipPackage {
public:
    BkZipPackage() = default;
    ~BkZipPackage() { Close(); }
    BkZipPackage(const BkZipPackage&) = delete;
    BkZipPackage& operator=(const BkZipPackage&) = delete;

    // Reads the package the Settings library hands out and opens it. Null for an empty name, when
    // the Settings library or its stream fails, or when the bytes are not a readable archive; the
    // reader held before stays as it was then.
    ZipReader* Load(LPCWSTR packageName);
    // Closes the reader and frees the bytes.
    void Close();
    ZipReader* Reader() const { return m_reader; }
    // The file name of the package last read (empty when its stream gives none).
    const std::u16string& Name() const { return m_name; }

private:
    std::vector<BYTE> m_bytes;
    std::u16string m_name;
    ZipReader* m_reader = nullptr;
};
