// CTagProperties: the ordered list of named text properties that tags become.
//
// Names are 8-bit text compared byte by byte, ASCII letters without regard to case (no other byte
// folds). One name may occur twice; the last one counts for reading, changing and removing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TagProperty {
    std::string name;
    std::u16string value;
};

class CTagProperties {
public:
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    const TagProperty& operator[](size_t i) const { return m_items[i]; }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    // The last property of that name, or null.
    const TagProperty* Find(std::string_view name) const;
    // The value of the last property of that name; empty when there is none.
    std::u16string Value(std::string_view name) const;
    // Gives the last property of that name the value, else appends a new one.
    void Set(std::string_view name, std::u16string_view value);
    // Appends without looking for the name.
    void Append(std::string_view name, std::u16string_view value);
    // Removes the last property of that name; false when there is none.
    bool Remove(std::string_view name);
    void Clear() { m_items.clear(); }
    // For each property of source in order: set when the last one of that name here is absent or
    // empty.
    void MergeMissing(const CTagProperties& source);

    static bool NamesEqual(std::string_view a, std::string_view b);

private:
    std::vector<TagProperty> m_items;
};
