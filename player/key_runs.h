// A set of song keys kept as runs of consecutive keys. A list's songs take their keys one after
// another, so the hundred thousand keys of a long list are one run or a few instead of a hundred
// thousand entries of a hash set.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>

#include "platform/base/wintypes.h"

namespace vireola::player {

class KeyRuns {
public:
    // Adds `key`; false when it was in already.
    bool Add(LONG key) {
        auto after = runs_.upper_bound(key);
        auto before = after == runs_.begin() ? runs_.end() : std::prev(after);
        if (before != runs_.end() && key <= before->second)
            return false;
        // In 64 bits: the ends of the range have no neighbour.
        const bool joinsBefore = before != runs_.end() && int64_t(before->second) + 1 == key;
        const bool joinsAfter = after != runs_.end() && int64_t(after->first) - 1 == key;
        if (joinsBefore && joinsAfter) {
            before->second = after->second;
            runs_.erase(after);
        } else if (joinsBefore) {
            before->second = key;
        } else if (joinsAfter) {
            auto node = runs_.extract(after);
            node.key() = key;
            runs_.insert(std::move(node));
        } else {
            runs_.emplace_hint(after, key, key);
        }
        return true;
    }

    // Removes every key from `first` to `last` (inclusive) that is in.
    void Remove(LONG first, LONG last) {
        if (first > last)
            return;
        auto it = runs_.upper_bound(first);
        if (it != runs_.begin() && std::prev(it)->second >= first)
            --it;
        while (it != runs_.end() && it->first <= last) {
            const LONG runFirst = it->first, runLast = it->second;
            it = runs_.erase(it);
            if (runFirst < first)
                runs_.emplace_hint(it, runFirst, first - 1);
            if (runLast > last) {
                runs_.emplace_hint(it, last + 1, runLast);
                break;
            }
        }
    }

    // The last key of the run holding `key`, or nothing when `key` is not in.
    bool RunEnd(LONG key, LONG* last) const {
        auto after = runs_.upper_bound(key);
        if (after == runs_.begin() || std::prev(after)->second < key)
            return false;
        *last = std::prev(after)->second;
        return true;
    }

    bool Contains(LONG key) const {
        LONG last;
        return RunEnd(key, &last);
    }
    size_t Runs() const { return runs_.size(); }

private:
    std::map<LONG, LONG> runs_;  // first key of a run -> its last key
};

}  // namespace vireola::player
