// One song record as one line of text, for comparing the songs of two processes.
#pragma once

#include <string>

#include "interfaces/bedrock.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"

namespace vireolatest {

inline std::string SongLine(ISongInfo* song) {
    std::string line;
    auto text = [&](HRESULT (ISongInfo::*get)(LPWSTR*)) {
        LPWSTR value = nullptr;
        (song->*get)(&value);
        // A path is bytes: the name as the file system has it.
        line += (get == &ISongInfo::get_LocalFilePath ? vireola::PathToBytes(value ? value : u"")
                                                      : vireola::Utf16ToUtf8(value)) +
                "\t";
        CoTaskMemFree(value);
    };
    auto number = [&](HRESULT (ISongInfo::*get)(ULONG*)) {
        ULONG value = 0;
        (song->*get)(&value);
        line += std::to_string(value) + "\t";
    };
    text(&ISongInfo::get_LocalFilePath);
    text(&ISongInfo::get_SongTitle);
    text(&ISongInfo::get_SongArtists);
    text(&ISongInfo::get_SongAlbum);
    text(&ISongInfo::get_FileFormat);
    number(&ISongInfo::get_FileSize);
    number(&ISongInfo::get_DurationMsec);
    number(&ISongInfo::get_Bitrate);
    LONG vbr = 0;
    SongFileSourceEnum source = FILE_SOURCE_UNKNOWN;
    song->get_IsVBR(&vbr);
    song->get_SongFileSource(&source);
    return line + std::to_string(vbr) + "\t" + std::to_string(source);
}

}  // namespace vireolatest
