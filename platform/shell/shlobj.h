// Known folders by their CSIDL numbers, mapped to the XDG folders of the user.
//
// Differs from Windows:
// - CSIDL_APPDATA and CSIDL_LOCAL_APPDATA are $XDG_DATA_HOME (~/.local/share); CSIDL_MYMUSIC,
//   CSIDL_PERSONAL, CSIDL_MYPICTURES, CSIDL_MYVIDEO and CSIDL_DESKTOPDIRECTORY are the folders named
//   in user-dirs.dirs (else ~/Music, ~/Documents, ~/Pictures, ~/Videos, ~/Desktop); CSIDL_PROFILE is
//   $HOME. Other folders fail with E_INVALIDARG.
// - The token is ignored (the current user only); a path longer than MAX_PATH - 1 fails with E_FAIL.
#pragma once

#include "platform/base/winerror.h"
#include "platform/base/wintypes.h"

#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYMUSIC 0x000D
#define CSIDL_MYVIDEO 0x000E
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_APPDATA 0x001A
#define CSIDL_LOCAL_APPDATA 0x001C
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_PROFILE 0x0028
#define CSIDL_FLAG_CREATE 0x8000

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// S_OK with the path; S_FALSE when the folder does not exist (and CSIDL_FLAG_CREATE was not given, or
// it could not be made): the path is still filled.
HRESULT SHGetFolderPathW(HWND hwnd, int folder, HANDLE token, DWORD flags, LPWSTR path);
