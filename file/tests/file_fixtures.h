// Shared by the File tests: fixture files and the objects of libfile.so made by class identifier.
#pragma once

#include <filesystem>
#include <string>

#include "interfaces/file.h"
#include "platform/atl/atlbase.h"
#include "platform/com/task_text.h"
#include "testing/temp_folder.h"

namespace filetest {

namespace fs = std::filesystem;
inline std::u16string Take(LPWSTR text) {
    return vireola::TakeTaskText(text);
}
using vireola::testing::ReadBytes;
using vireola::testing::TempFolder;
using vireola::testing::WriteBytes;

// testing/data of the source tree.
fs::path DataFolder();

std::u16string Wide(const fs::path& path);

CComPtr<IAudioFileTag> NewTag();
CComPtr<IAudioFileInfo> NewInfo();
// A tag object loaded with the file; null when Load fails.
CComPtr<IAudioFileTag> LoadTag(const fs::path& path);

}  // namespace filetest
