// The desktop lyric's own lyric document: read from an LRC file or taken as LRC text from the host,
// with the timed lines the render thread draws and the line current at a play time.
#pragma once

#include <string>

#include "common/lrc_document.h"

// Decodes a whole LRC file. FALSE, with text unchanged, for an empty path, a missing, unreadable or
// empty file; the caller then keeps its previous lyric. After a UTF-8 mark, text that is not UTF-8
// ends the decoding at the first invalid sequence.
BOOL ReadScreenLrcFile(LPCWSTR path, std::u16string* text);

class CScreenLrcDocument {
public:
    // Clears the document and fills it from the text; text that is not LRC gives no timed lines.
    void Parse(std::u16string_view text) { m_document.ParseLrcText(text); }
    // The last line whose time is at or before timeMs; -1 when there is none.
    int LineAtTime(LONG timeMs) const { return m_document.FindLineIndex(timeMs); }
    int LineCount() const { return static_cast<int>(m_document.Lines().size()); }
    // index must lie in 0 .. LineCount() - 1.
    const std::u16string& LineText(int index) const { return m_document.Lines()[index].text; }
    LONG LineTime(int index) const { return m_document.Lines()[index].timeMs; }

    const std::u16string& Title() const { return m_document.Title(); }
    const std::u16string& Artist() const { return m_document.Artist(); }
    const std::u16string& Album() const { return m_document.Album(); }
    const std::u16string& Author() const { return m_document.Editor(); }
    const std::u16string& UntaggedText() const { return m_document.PlainText(); }

private:
    CLrcDocument m_document;
};
