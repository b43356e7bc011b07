// Reads the stored default play list of the data folder ($XDG_DATA_HOME) the way the program does at
// start, and prints one line per song. With --resave it first stores the list it read again and reads
// it anew, as a later save of the program does. Exit code 1 when the list cannot be had or stored.
#include <cstdio>
#include <cstring>

#include "interfaces/player.h"
#include "platform/atl/atlbase.h"
#include "platform/com/objbase.h"
#include "vireola/list_db.h"
#include "vireola/song_list_db.h"
#include "vireola/tests/song_line.h"

namespace {

// Stores the list again and reads it anew in its place.
bool Resave(IListManager* manager, CComPtr<ISongList>& list) {
    if (SaveDefaultList(list) != S_OK)
        return false;
    list.Release();
    manager->RemoveAll();
    return SUCCEEDED(LoadDefaultList(manager, &list));
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does before anything opens a database.
    if (!UseLargePagesForListDbTexts())
        return 2;
    const bool resave = argc > 1 && std::strcmp(argv[1], "--resave") == 0;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) ||
        FAILED(VireolaLoadActivationManifest(nullptr)))
        return 1;
    int result = 1;
    {
        CComPtr<IListManager> manager;
        CComPtr<ISongList> list;
        LONG count = 0;
        if (SUCCEEDED(manager.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER)) &&
            SUCCEEDED(LoadDefaultList(manager, &list)) && (!resave || Resave(manager, list)) &&
            SUCCEEDED(list->GetCount(&count))) {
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
