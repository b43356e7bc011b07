// The Widgets type library (QuilWidgetsLib): adding local files and folders to a play list
// (LocalFileOp) and the skin's look for pop-up menus (MenuPainter), served by libwidgets.so through
// the manifest.
#pragma once

#include "interfaces/player.h"
#include "platform/com/unknwn.h"
#include "platform/ui/winuser.h"

// Asks the listener for audio files or a folder and gives every playable file to a play list as one
// batch. Apartment-threaded: runs on the calling (user-interface) thread while its dialogs keep the
// messages flowing.
struct ILocalFileOp : IUnknown {
    // S_FALSE when the chooser is cancelled or a progress dialog is; E_FAIL when no file reader can
    // be made; otherwise S_OK, also when no chosen file could be read.
    virtual HRESULT AddLocalFilesToSongListOp(INT_PTR parentHWND, ISongList* songList) = 0;
    // As above for every playable file in a folder and below it; S_FALSE also when the listener
    // declines to go on with a very large folder.
    virtual HRESULT AddLocalFolderToSongListOp(INT_PTR parentHWND, ISongList* songList) = 0;
};

VIREOLA_DEFINE_UUID(ILocalFileOp, "6218fac7-72f5-4a13-8bac-c2b0e3347b33");

struct LocalFileOp;
VIREOLA_DEFINE_UUID(LocalFileOp, "3f4e57c4-ddc9-4989-9118-02af1f68e1c5");

// Draws the pop-up menus of a window in the skin's style: the window offers it every message before
// its own handling (map identifier 0). Called on the window's thread only.
struct IMenuPainter : IUnknown {
    // Non-zero when the painter handled the message: the window then returns *lResult and skips its
    // own handling. Always 0 for another map identifier. A flag, not an HRESULT.
    virtual LONG ProcessWindowMessage(HWND hWnd, UINT uMsg, UINT_PTR wParam, LONG_PTR lParam, ULONG dwMsgMapID,
                                      LONG_PTR* lResult) = 0;
};

VIREOLA_DEFINE_UUID(IMenuPainter, "af7585de-fd06-4cfd-a97a-73787ad52d3d");

struct MenuPainter;
VIREOLA_DEFINE_UUID(MenuPainter, "cdeca600-90c8-47eb-89a6-bb8410589207");

VIREOLA_GUID_CONST(LIBID_QuilWidgetsLib, "0f781de0-94d5-4fad-866b-c290cc9b3355");
VIREOLA_GUID_CONST(CLSID_LocalFileOp, "3f4e57c4-ddc9-4989-9118-02af1f68e1c5");
VIREOLA_GUID_CONST(IID_ILocalFileOp, "6218fac7-72f5-4a13-8bac-c2b0e3347b33");
VIREOLA_GUID_CONST(CLSID_MenuPainter, "cdeca600-90c8-47eb-89a6-bb8410589207");
VIREOLA_GUID_CONST(IID_IMenuPainter, "af7585de-fd06-4cfd-a97a-73787ad52d3d");
