// LRC lyrics: reading a lyric file into wide text (UTF-16 and UTF-8 marks, a UTF-8 test, else the
// Chinese legacy code page), and the parsed lyric: tags, untagged lines, and the timed lines sorted
// by time, with the line current at a play time.
//
// Lyric files come from downloads: every size, count and time read from them is bounded; a time
// or offset that does not fit a signed 32-bit millisecond count is dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/wintypes.h"

// One timed line: its text as it stood in the file, and its time in milliseconds from the start of
// the song (negative after an offset).
struct LrcLine {
    std::u16string text;
    LONG timeMs = 0;
    bool operator==(const LrcLine&) const = default;
};

// Lines are cut after this many units; the rest of a longer line is read as the next line.
constexpr size_t kLrcLineLimit = 4095;

class CLrcDocument {
public:
    // Empties the tags, the untagged text and the lines.
    void Clear();
    // Clears the document and reads the text into it. TRUE when at least one timed line was read;
    // nothing in the text makes it fail otherwise.
    BOOL ParseLrcText(std::u16string_view text);
    // Inserts the line in time order; a line of the same time has its text replaced. The index used.
    int AddLine(const LrcLine& line);
    // The index of the last line whose time is at or before timeMs; -1 when there is none.
    int FindLineIndex(LONG timeMs) const;

    const std::u16string& Title() const { return m_title; }
    const std::u16string& Artist() const { return m_artist; }
    const std::u16string& Album() const { return m_album; }
    const std::u16string& Editor() const { return m_editor; }
    // Every line without "[", each followed by CR LF, in file order.
    const std::u16string& PlainText() const { return m_plainText; }
    const std::vector<LrcLine>& Lines() const { return m_lines; }

private:
    std::u16string m_title;
    std::u16string m_artist;
    std::u16string m_album;
    std::u16string m_editor;
    std::u16string m_plainText;
    std::vector<LrcLine> m_lines;
};

// What to do with a file that starts with the UTF-8 mark but is not valid UTF-8 after it.
enum class LrcBadUtf8 {
    Replace,  // each invalid sequence becomes U+FFFD
    Stop,     // the text ends before the first invalid sequence
};

// Reads the whole file into text. FALSE, with text unchanged, for a null or empty path, a file that
// cannot be opened or read, a folder, or an empty file; TRUE otherwise, also when the text is empty.
BOOL LoadLrcFile(std::u16string& text, LPCWSTR path, LrcBadUtf8 badUtf8 = LrcBadUtf8::Replace);

// The encoding rules of LoadLrcFile over bytes in memory.
std::u16string DecodeLrcBytes(const BYTE* bytes, size_t length, LrcBadUtf8 badUtf8 = LrcBadUtf8::Replace);

// The UTF-16 units that UTF-8 bytes give, or -1 when they are not strict UTF-8 (overlong forms,
// surrogates, values above U+10FFFF, bad continuation bytes). A sequence cut short by the end of
// the bytes ends the count there.
int CountUtf8Units(const BYTE* bytes, size_t count);
// True when the bytes before the first zero byte (at most length of them) are UTF-8 that gives at
// least one unit.
bool IsUtf8Text(const BYTE* bytes, size_t length);

// Copies the next line of [*cursor, end) into line (at most kLrcLineLimit units, zero-terminated),
// with the CR or LF that ended it; a CR or LF right after that one is consumed too. Moves *cursor on
// and returns the units copied, 0 at the end of the text.
int ReadLrcLine(const char16_t** cursor, const char16_t* end, char16_t (&line)[kLrcLineLimit + 1]);
