// Shared by the File tests: COM with the build's manifest, fresh folders, fixture files and the
// objects of libfile.so made by class identifier.
#pragma once

#include <filesystem>
#include <string>

#include "interfaces/file.h"
#include "platform/atl/atlbase.h"

namespace filetest {

namespace fs = std::filesystem;

// testing/data of the source tree.
fs::path DataFolder();

// A new empty folder, removed with its content at the end of the test.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    fs::path operator/(const std::string& name) const { return path_ / name; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string ReadBytes(const fs::path& path);
void WriteBytes(const fs::path& path, const std::string& bytes);
std::u16string Wide(const fs::path& path);
// Takes a task-allocator text; null gives the empty text.
std::u16string Take(LPWSTR text);

CComPtr<IAudioFileTag> NewTag();
CComPtr<IAudioFileInfo> NewInfo();
// A tag object loaded with the file; null when Load fails.
CComPtr<IAudioFileTag> LoadTag(const fs::path& path);

}  // namespace filetest
