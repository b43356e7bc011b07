#include "playback/tag_properties.h"

bool CTagProperties::NamesEqual(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

const TagProperty* CTagProperties::Find(std::string_view name) const {
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        if (NamesEqual(it->name, name))
            return &*it;
    return nullptr;
}

std::u16string CTagProperties::Value(std::string_view name) const {
    const TagProperty* p = Find(name);
    return p ? p->value : std::u16string();
}

void CTagProperties::Set(std::string_view name, std::u16string_view value) {
    if (auto* p = const_cast<TagProperty*>(Find(name)))
        p->value.assign(value);
    else
        Append(name, value);
}

void CTagProperties::Append(std::string_view name, std::u16string_view value) {
    m_items.push_back({std::string(name), std::u16string(value)});
}

bool CTagProperties::Remove(std::string_view name) {
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (NamesEqual(it->name, name)) {
            m_items.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

void CTagProperties::MergeMissing(const CTagProperties& source) {
    for (const TagProperty& p : source) {
        const TagProperty* mine = Find(p.name);
        if (!mine || mine->value.empty())
            Set(p.name, p.value);
    }
}
