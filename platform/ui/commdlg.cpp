// GetOpenFileNameW over the layer's chooser.
#include <algorithm>

#include "platform/ui/commdlg.h"
#include "platform/ui/dialog_hooks.h"

namespace {

thread_local DWORD t_error = 0;

// "desc\0pattern\0desc\0pattern\0\0" into pairs.
std::vector<std::pair<std::u16string, std::u16string>> ParseFilter(LPCWSTR filter) {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    if (!filter)
        return out;
    while (*filter) {
        std::u16string desc(filter);
        filter += desc.size() + 1;
        if (!*filter)
            break;
        std::u16string pattern(filter);
        filter += pattern.size() + 1;
        out.emplace_back(desc, pattern);
    }
    return out;
}

}  // namespace

DWORD CommDlgExtendedError() {
    return t_error;
}

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) {
    t_error = 0;
    if (!ofn || ofn->lStructSize < offsetof(OPENFILENAMEW, pvReserved)) {
        t_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!ofn->lpstrFile || ofn->nMaxFile < 2) {
        t_error = CDERR_INITIALIZATION;
        return FALSE;
    }
    vireola::ui::DialogRequest request;
    request.kind = vireola::ui::DialogRequest::Kind::OpenFiles;
    request.owner = ofn->hwndOwner;
    request.title = ofn->lpstrTitle ? ofn->lpstrTitle : u"";
    request.filters = ParseFilter(ofn->lpstrFilter);
    request.folder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : u"";
    request.multiSelect = (ofn->Flags & OFN_ALLOWMULTISELECT) != 0;
    std::vector<std::u16string> paths;
    if (!vireola::ui::RunChooser(request, &paths))
        return FALSE;
    // One path, or the common folder followed by the names when every chosen file shares it.
    std::u16string result;
    size_t offset = 0;
    std::u16string folder = paths[0].substr(0, paths[0].rfind(u'/'));
    bool shared = paths.size() > 1 && std::all_of(paths.begin(), paths.end(), [&](const std::u16string& p) {
                      return p.rfind(u'/') == folder.size() && p.compare(0, folder.size(), folder) == 0;
                  });
    if (!shared) {
        result = paths[0];
        result += u'\0';
        offset = folder.size() + 1;
    } else {
        result = (folder.empty() ? u"/" : folder) + u'\0';
        offset = result.size();
        for (const auto& p : paths) {
            result += p.substr(folder.size() + 1);
            result += u'\0';
        }
    }
    result += u'\0';
    if (result.size() > ofn->nMaxFile) {
        t_error = FNERR_BUFFERTOOSMALL;
        size_t needed = std::min<size_t>(result.size(), 0xFFFF);
        ofn->lpstrFile[0] = static_cast<WCHAR>(needed & 0xFFFF);
        ofn->lpstrFile[1] = 0;
        return FALSE;
    }
    std::copy(result.begin(), result.end(), ofn->lpstrFile);
    ofn->nFileOffset = static_cast<WORD>(std::min<size_t>(offset, 0xFFFF));
    size_t dot = paths[0].rfind(u'.');
    ofn->nFileExtension =
        shared || dot == std::u16string::npos || dot < offset ? 0 : static_cast<WORD>(dot + 1);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        std::u16string title = paths[0].substr(paths[0].rfind(u'/') + 1);
        size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
        std::copy_n(title.data(), n, ofn->lpstrFileTitle);
        ofn->lpstrFileTitle[n] = 0;
    }
    return TRUE;
}
