// Test support of the tree elements: one step of scripted input, for tables of steps.
#pragma once

#include "testing/recording_host.h"

namespace treetest {

enum Input { Click, DoubleClick, Key };

// A click or double click at (x, y), or the key x.
inline void Send(vireola::testing::RecordingHost& host, Input input, int x, int y) {
    if (input == Click)
        host.Click(x, y);
    else if (input == DoubleClick)
        host.DoubleClick(x, y);
    else
        host.Key(static_cast<BYTE>(x));
}

}  // namespace treetest
