// Path text functions of the shell (PathFindFileNameW, PathCombineW...), working on the text only.
//
// Differs from Windows:
// - The separator is '/', the root is "/"; '\\' is an ordinary character (it may occur in Linux file
//   names). PathAddBackslashW/PathRemoveBackslashW keep their names but add and remove '/'.
// - There are no drive letters: PathGetDriveNumberW gives -1 for every '/' path (it still recognises a
//   leading "X:" in a text that came from Windows).
// - The functions that write follow the MAX_PATH (260 characters with terminator) limit of the
//   buffers they are given, as on Windows: a result that would not fit fails and leaves an empty
//   buffer (PathCombineW) or the text unchanged (PathAppendW, PathAddBackslashW).
// Checks against the file system (PathFileExistsW) live in the kernel layer.
#pragma once

#include "platform/base/wintypes.h"

int PathGetDriveNumberW(LPCWSTR path);
// The last component ("/a/b/" gives "b/"); the text itself when it has no separator; null for null.
LPWSTR PathFindFileNameW(LPCWSTR path);
// The last "." of the last component (a later blank cancels it) or the terminator when there is none.
LPWSTR PathFindExtensionW(LPCWSTR path);
// Cuts the last component and its separator ("/a/b" -> "/a", "/a" -> "/", "a" -> ""). FALSE when
// nothing was removed ("/", "").
BOOL PathRemoveFileSpecW(LPWSTR path);
// Joins `dir` and `file` with one '/', then resolves "." and ".." components. An absolute `file`
// replaces `dir`. Returns dest, or null (dest emptied) when both are null or the result needs more
// than MAX_PATH characters. dest may be the same buffer as dir or file.
LPWSTR PathCombineW(LPWSTR dest, LPCWSTR dir, LPCWSTR file);
// PathCombineW(path, path, more) with the separators at the start of `more` ignored.
BOOL PathAppendW(LPWSTR path, LPCWSTR more);
// Appends '/' to a non-empty path that does not end with one; returns the terminator's address, or
// null when the path would no longer fit in MAX_PATH.
LPWSTR PathAddBackslashW(LPWSTR path);
// Removes one trailing '/' unless the path is the root; returns the address of the last character.
LPWSTR PathRemoveBackslashW(LPWSTR path);
void PathRemoveExtensionW(LPWSTR path);
// Replaces (or adds) the extension; `ext` includes its dot. FALSE when the result would not fit.
BOOL PathRenameExtensionW(LPWSTR path, LPCWSTR ext);
// Keeps only the last component.
void PathStripPathW(LPWSTR path);
BOOL PathIsRelativeW(LPCWSTR path);
