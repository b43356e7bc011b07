// CLocalFileOp (class LocalFileOp): asks for audio files or a folder and hands every file the sound
// core plays to a play list in one batch, with the shell's progress dialog for long runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "interfaces/app_settings.h"
#include "interfaces/playback.h"
#include "interfaces/widgets.h"
#include "platform/atl/atlcom.h"
#include "platform/shell/shlobj.h"

namespace vireola::widgets {

// The chooser's filter from the sound core's "description|patterns|..." text: every field that is
// not empty, translated by `translate`, ended by a zero; one more zero ends the whole.
std::u16string BuildOpenFilter(const std::u16string& types,
                               const std::function<std::u16string(const std::u16string&)>& translate);

// The paths an open-file dialog gave back in its buffer: one full path, or the folder followed by
// the names, each ended by a zero and the list by one more.
std::vector<std::u16string> SplitChosenFiles(const char16_t* buffer);

// The folder part of a path (without its last element and separator); "/" for a name at the root.
std::u16string FolderOfPath(const std::u16string& path);

}  // namespace vireola::widgets

class ATL_NO_VTABLE CLocalFileOp : public CComObjectRootEx<CComSingleThreadModel>,
                                   public CComCoClass<CLocalFileOp, &CLSID_LocalFileOp>,
                                   public ILocalFileOp {
public:
    BEGIN_COM_MAP(CLocalFileOp)
    COM_INTERFACE_ENTRY(ILocalFileOp)
    END_COM_MAP()

    // Most entries one folder scan visits before the listener is asked whether to go on, and most
    // files it collects.
    static constexpr ULONGLONG kEntriesBeforePrompt = 20000;
    static constexpr size_t kMostFiles = 20000;
    // More paths than this show the adding progress dialog.
    static constexpr size_t kQuietAdd = 10;

    HRESULT FinalConstruct();

    HRESULT AddLocalFilesToSongListOp(INT_PTR parentHWND, ISongList* songList) override;
    HRESULT AddLocalFolderToSongListOp(INT_PTR parentHWND, ISongList* songList) override;

private:
    struct Shared;

    std::u16string Text(LPCWSTR key) const;
    // The folder's audio files, walked beside the user-interface thread; S_FALSE when the walk was
    // stopped by the user.
    HRESULT ScanFolder(const std::u16string& root, HWND parent, std::vector<std::u16string>* files);
    HRESULT Walk(const std::u16string& root, Shared& shared, const std::function<void()>& wake,
                 std::vector<std::u16string>* files);
    HRESULT Adding(const std::vector<std::u16string>& paths, HWND parent, ISongList* songList);
    HRESULT StartDialog(HWND parent, LPCWSTR titleKey, DWORD flags, CComPtr<IProgressDialog>& dialog);

    std::u16string m_filter;
    CComPtr<IProgressDialog> m_addingDialog;
    CComPtr<IProgressDialog> m_scanningDialog;
    CComPtr<IResourceSettings> m_resources;
};
