// Reads the stored default play list of the data folder ($XDG_DATA_HOME) the way the program does at
// start, and prints one line per song. Exit code 1 when the list cannot be had.
#include <cstdio>

#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"
#include "vireola/song_list_db.h"
#include "vireola/tests/song_line.h"

int main() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) ||
        FAILED(VireolaLoadActivationManifest(nullptr)))
        return 1;
    int result = 1;
    {
        CComPtr<IListManager> manager;
        CComPtr<ISongList> list;
        LONG count = 0;
        if (SUCCEEDED(manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER)) &&
            SUCCEEDED(LoadDefaultList(manager, &list)) && SUCCEEDED(list->GetCount(&count))) {
            for (LONG i = 0; i < count; ++i) {
                CComPtr<ISongInfo> song;
                LONG key = 0;
                if (SUCCEEDED(list->GetSongByIndex(i, &key, &song)))
                    std::printf("%s\n", vireolatest::SongLine(song).c_str());
            }
            result = 0;
        }
        if (manager)
            manager->RemoveAll();
    }
    CoUninitialize();
    return result;
}
