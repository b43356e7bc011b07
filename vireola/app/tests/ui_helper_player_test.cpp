#include "vireola/app/ui_helper_player.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/utf.h"
#include "platform/ui/dialog_hooks.h"
#include "testing/temp_folder.h"
#include "testing/wav_builder.h"
#include "vireola/song_list_db.h"

namespace {

namespace fs = std::filesystem;
using vireola::Utf8ToUtf16;
using vireola::ui::DialogAnswer;
using vireola::ui::DialogRequest;

LONG DefaultListCount() {
    CComPtr<IListManager> lists;
    CComPtr<ISongList> list;
    LONG count = -1;
    if (SUCCEEDED(lists.CoCreateInstance(CLSID_ListManager, nullptr, CLSCTX_INPROC_SERVER)) &&
        SUCCEEDED(lists->GetSongList(kDefaultListKey, &list)) && list)
        list->GetCount(&count);
    return count < 0 ? 0 : count;
}

// "Open files" and "Open folder" of the main menu put what the chooser answers into the default list;
// a cancelled chooser adds nothing.
TEST(UiHelperPlayerTest, AddsTheChosenFilesAndFolderToTheDefaultList) {
    vireola::testing::TempFolder temp;
    fs::create_directory(temp / "album");
    const auto song = vireola::testing::WavBuilder().Tone(440).Build();
    for (const char* name : {"one.wav", "album/two.wav", "album/three.wav"})
        std::ofstream(temp / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
    std::vector<DialogRequest::Kind> asked;
    std::vector<std::u16string> answer;
    vireola::ui::test::SetDialogHook([&](const DialogRequest& request, DialogAnswer* reply) {
        asked.push_back(request.kind);
        reply->paths = answer;
        return true;
    });
    auto player = std::make_shared<CUiHelperPlayer>();
    player->Init();
    const LONG before = DefaultListCount();

    EXPECT_FALSE(player->AddLocalFiles(nullptr));  // cancelled
    EXPECT_EQ(DefaultListCount(), before);
    answer = {Utf8ToUtf16((temp / "one.wav").string())};
    EXPECT_TRUE(player->AddLocalFiles(nullptr));
    EXPECT_EQ(DefaultListCount(), before + 1);
    answer = {Utf8ToUtf16((temp / "album").string())};
    EXPECT_TRUE(player->AddLocalFolder(nullptr));
    EXPECT_EQ(DefaultListCount(), before + 3);
    EXPECT_EQ(asked, (std::vector<DialogRequest::Kind>{DialogRequest::Kind::OpenFiles,
                                                       DialogRequest::Kind::OpenFiles,
                                                       DialogRequest::Kind::Folder}));

    player->Uninit();
    vireola::ui::test::SetDialogHook(nullptr);
}

}  // namespace
