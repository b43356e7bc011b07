// The skin package handed out by IResourceSettings::GetSkinPackage.
#pragma once

#include <string>

#include "platform/com/objidl.h"

namespace vireola::settings {

// The file named by VIREOLA_SKIN when set and not empty, else "skin.zip" in the program's folder.
std::string SkinPackagePath();

// A new read-only, seekable stream over the file at path (UTF-8). STG_E_FILENOTFOUND when there is no
// such regular file, STG_E_ACCESSDENIED when it cannot be read.
HRESULT OpenReadOnlyFileStream(const std::string& path, IStream** stream);

}  // namespace vireola::settings
