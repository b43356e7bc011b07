// What an open pop-up menu's window (class "#32768", one per open level) answers to code that finds
// menus by their windows, such as a test plug-in; the selected item of a menu the thread tracks
// shows MF_HILITE in GetMenuState, as on Windows.
#pragma once

// Answers the menu the window shows (null for a window that shows none).
#define MN_GETHMENU 0x01E1
