#include "skin/tests/package_check.h"

#include <tinyxml.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "UILibs/ui_base/effects/bk_effect.h"
#include "UILibs/ui_base/core/bk_factory.h"
#include "UILibs/ui_base/layout/bk_file.h"
#include "UILibs/ui_base/bkres/bk_skin.h"
#include "UILibs/ui_base/core/bk_wnd.h"
#include "common/zip_reader.h"
#include "platform/base/utf.h"

namespace skincheck {
namespace {

const char* const kDescriptions[] = {"string.xml", "skin.xml", "style.xml", "effect.xml"};

// Attributes of the skin kinds that name a picture of the package ("bg" of an edit skin is a colour).
const char* const kImageAttributes[] = {"src",    "src_t",  "src_tl", "src_tr", "src_b",   "src_bl",
                                        "src_br", "src_c",  "src_l",  "src_r",  "overlay", "bg",
                                        "thumb",  "thumb2", "arrow1", "arrow2"};
// Element attributes that name a skin.
const char* const kSkinAttributes[] = {"skin",      "bgskin",     "posskin",      "fillposskin",
                                       "thumbskin", "skinnormal", "skindrop",     "skin_dropdownbtn",
                                       "prevskin",  "nextskin",   "items_bg_skin"};

// Tags that only their parent reads, with the parents that read them.
struct ChildOnly {
    const char* tag;
    std::set<std::string> parents;
};
const ChildOnly kChildOnly[] = {
    {"list_head", {"list", "list_ex"}},
    {"list_col", {"list_head"}},
    {"list_body", {"list"}},
    {"list_body_ex", {"list_ex"}},
    {"list_row", {"list_body", "list_body_ex"}},
    {"radio", {"radiobox"}},
    {"tabitem", {"tabcontrol"}},
    {"combobox_dropdown", {"combobox_ex"}},
};

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    return s;
}

bool Parse(const std::string& text, TiXmlDocument& doc) {
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    return !doc.Error() && doc.RootElement();
}

bool IsLayout(const std::string& name) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".xml") != 0)
        return false;
    return std::none_of(std::begin(kDescriptions), std::end(kDescriptions),
                        [&](const char* d) { return name == d; });
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The numbers N of the "%strN%" placeholders of a text.
std::vector<int> StringPlaceholders(const std::string& text) {
    std::vector<int> ids;
    for (size_t at = text.find("%str"); at != std::string::npos; at = text.find("%str", at + 4)) {
        const size_t end = text.find('%', at + 4);
        if (end == std::string::npos)
            break;
        ids.push_back(std::atoi(text.substr(at + 4, end - at - 4).c_str()));
    }
    return ids;
}

std::vector<std::string> Words(const std::string& s, char separator = ' ') {
    std::vector<std::string> words;
    std::istringstream in(s);
    for (std::string w; std::getline(in, w, separator);)
        if (!w.empty())
            words.push_back(w);
    return words;
}

bool IsKnownTag(const std::string& tag) {
    std::unique_ptr<CBkWnd> element(BkCreateElementByTag(tag.c_str()));
    return element != nullptr;
}

const Node* FindId(const Node& node, int id, bool templates) {
    if (node.id == id && (templates || !node.inTemplate))
        return &node;
    for (const Node& child : node.children)
        if (const Node* found = FindId(child, id, templates))
            return found;
    return nullptr;
}

}  // namespace

bool PngSize(const std::string& png, int* w, int* h) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (png.size() < 24 || png.compare(0, 8, kSignature, 8) != 0 || png.compare(12, 4, "IHDR") != 0)
        return false;
    auto be32 = [&](size_t at) {
        return (static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24) |
               (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 2])) << 8) |
               static_cast<uint32_t>(static_cast<uint8_t>(png[at + 3]));
    };
    *w = static_cast<int>(be32(16));
    *h = static_cast<int>(be32(20));
    return *w > 0 && *h > 0;
}

bool ReadPackage(const std::string& zip, Items* items) {
    items->clear();
    ZipReader* reader = ZipReader::OpenFromMemory(zip.data(), static_cast<uint32_t>(zip.size()));
    if (!reader)
        return false;
    bool whole = true;
    for (int32_t index = 0;; ++index) {
        ZipItemInfo info{};
        if (ZipReader::GetItem(reader, index, &info) != ZIP_RESULT_OK)
            break;
        std::string data(info.uncompressedSize + 1, '\0');
        uint32_t produced = 0;
        if (ZipReader::ExtractItem(reader, index, data.data(), static_cast<uint32_t>(data.size()),
                                   &produced) != ZIP_RESULT_OK ||
            produced != info.uncompressedSize || !ZipReader::LastCrcMatched(reader)) {
            whole = false;
            continue;
        }
        data.resize(produced);
        (*items)[vireola::Utf16ToUtf8(info.name)] = std::move(data);
    }
    ZipReader::Close(reader);
    return whole;
}

Package::Package(const Items& items, std::set<std::string> pendingTags)
    : items_(items), pending_(std::move(pendingTags)) {
    ReadDescriptions();
    ReadLayouts();
}

void Package::ReadDescriptions() {
    auto& out = descriptionProblems_;
    auto load = [&](const char* name, const char* root, TiXmlDocument& doc) {
        auto it = items_.find(name);
        if (it == items_.end()) {
            out.push_back(std::string(name) + ": missing");
            return false;
        }
        if (!Parse(it->second, doc)) {
            out.push_back(std::string(name) + ": does not parse");
            return false;
        }
        if (std::string(doc.RootElement()->Value()) != root) {
            out.push_back(std::string(name) + ": root is not \"" + root + "\"");
            return false;
        }
        return true;
    };
    auto image = [&](const std::string& where, const std::string& name) {
        imagesUsed_.insert(name);
        if (!items_.count(name))
            out.push_back(where + ": image " + name + " is not in the package");
    };

    TiXmlDocument strings;
    if (load("string.xml", "string", strings)) {
        for (TiXmlElement* s = strings.RootElement()->FirstChildElement("s"); s;
             s = s->NextSiblingElement("s")) {
            const char* id = s->Attribute("id");
            const int n = id ? std::atoi(id) : 0;
            if (n < 1)
                out.push_back("string.xml: text without a positive id");
            else if (!strings_.insert(n).second)
                out.push_back("string.xml: id " + std::to_string(n) + " given twice");
        }
    }

    TiXmlDocument skins;
    if (load("skin.xml", "skins", skins)) {
        for (TiXmlElement* e = skins.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const std::string kind = e->Value();
            const char* name = e->Attribute("name");
            std::unique_ptr<CBkSkinBase> skin(BkCreateSkinByTag(kind.c_str()));
            if (!skin) {
                out.push_back("skin.xml: unknown skin kind " + kind);
                continue;
            }
            if (!name || !*name) {
                out.push_back("skin.xml: a " + kind + " skin without a name");
                continue;
            }
            if (!skins_.emplace(Lower(name), kind).second)
                out.push_back(std::string("skin.xml: skin ") + name + " given twice");
            for (const char* attribute : kImageAttributes)
                if (const char* src = e->Attribute(attribute); src && (kind != "edit" || attribute[0] != 'b'))
                    image(std::string("skin.xml: ") + name, src);
        }
    }

    TiXmlDocument styles;
    if (load("style.xml", "style", styles)) {
        for (TiXmlElement* e = styles.RootElement()->FirstChildElement("class"); e;
             e = e->NextSiblingElement("class")) {
            const char* name = e->Attribute("name");
            if (!name) {
                out.push_back("style.xml: a class without a name");
                continue;
            }
            if (!styles_.insert(Lower(name)).second)
                out.push_back(std::string("style.xml: class ") + name + " given twice");
            for (const char* attribute : {"skin", "scroll_v", "scroll_h"}) {
                const char* skin = e->Attribute(attribute);
                if (!skin)
                    continue;
                auto it = skins_.find(Lower(skin));
                if (it == skins_.end())
                    out.push_back(std::string("style.xml: class ") + name + " names the unknown skin " +
                                  skin);
                else if (std::string(attribute) != "skin" && it->second != "scroll")
                    out.push_back(std::string("style.xml: class ") + name + " takes " + skin +
                                  ", which is no scroll skin, as a scroll bar");
            }
        }
    }

    TiXmlDocument effects;
    if (load("effect.xml", "effects", effects)) {
        std::set<std::string> names;
        for (TiXmlElement* e = effects.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
            std::unique_ptr<CBkEffectObject> effect(CBkEffectObject::CreateByTag(e->Value()));
            const char* name = e->Attribute("name");
            if (!effect || !name) {
                out.push_back(std::string("effect.xml: unknown or unnamed effect ") + e->Value());
                continue;
            }
            if (const char* src = e->Attribute("src"))
                image(std::string("effect.xml: ") + name, src);
            for (const char* attribute : {"skin-underpage", "skin-scroll"})
                if (const char* skin = e->Attribute(attribute); skin && !skins_.count(Lower(skin)))
                    out.push_back(std::string("effect.xml: ") + name + " names the unknown skin " + skin);
            for (const char* attribute : {"effect-start", "effect-end"})
                if (const char* other = e->Attribute(attribute); other && !names.count(other))
                    out.push_back(std::string("effect.xml: ") + name + " names " + other +
                                  ", which is not an effect before it");
            if (!names.insert(name).second)
                out.push_back(std::string("effect.xml: effect ") + name + " given twice");
        }
    }
}

bool Package::Build(const std::string& item, Node* node, std::vector<std::string>& including) {
    auto it = items_.find(item);
    if (it == items_.end())
        return false;
    TiXmlDocument doc;
    if (!BkParseLayoutXml(it->second, doc) || !doc.RootElement()) {
        layoutProblems_.push_back(item + ": does not parse");
        return false;
    }
    including.push_back(item);
    // The element tree of one XML element; templates are the rows of list bodies.
    auto build = [&](auto& self, TiXmlElement* e, Node* out, bool inTemplate) -> void {
        out->tag = e->Value();
        out->item = item;
        out->inTemplate = inTemplate;
        for (TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next())
            out->attributes[a->Name()] = a->Value();
        out->id = out->attributes.count("id") ? std::atoi(out->attributes["id"].c_str()) : 0;
        if (TiXmlNode* first = e->FirstChild(); first && first->ToText())
            out->text = first->Value();
        const bool body = out->tag == "list_body" || out->tag == "list_body_ex";
        for (TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
            out->children.emplace_back();
            self(self, c, &out->children.back(),
                 inTemplate || (body && std::string(c->Value()) == "list_row"));
        }
        // A "file" element includes its "src"; a tab control's "tabitem" builds its page from "file".
        const char* includeAttribute = out->tag == "file" ? "src" : out->tag == "tabitem" ? "file" : nullptr;
        if (!includeAttribute || !out->attributes.count(includeAttribute))
            return;
        const std::string src = out->attributes[includeAttribute];
        if (!items_.count(src)) {
            layoutProblems_.push_back(item + ": includes " + src + ", which is not in the package");
            return;
        }
        if (std::find(including.begin(), including.end(), src) != including.end()) {
            layoutProblems_.push_back(item + ": includes " + src + " inside itself");
            return;
        }
        included_.insert(src);
        out->children.emplace_back();
        if (!Build(src, &out->children.back(), including))
            out->children.pop_back();
    };
    build(build, doc.RootElement(), node, false);
    including.pop_back();
    return true;
}

void Package::ReadLayouts() {
    for (const auto& [name, bytes] : items_) {
        if (!IsLayout(name))
            continue;
        std::vector<std::string> including;
        Node root;
        if (Build(name, &root, including))
            layouts_.emplace(name, std::move(root));
    }
}

std::vector<std::string> Package::Windows() const {
    std::vector<std::string> windows;
    for (const auto& [name, tree] : layouts_)
        if (!included_.count(name))
            windows.push_back(name);
    return windows;
}

std::vector<std::string> Package::CheckDescriptions() const {
    return descriptionProblems_;
}

std::vector<std::string> Package::CheckImages() const {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : items_) {
        if (EndsWith(name, ".xml"))
            continue;
        if (!EndsWith(name, ".png")) {
            out.push_back(name + ": neither a description, a layout nor a picture");
            continue;
        }
        int w = 0, h = 0;
        if (!PngSize(bytes, &w, &h)) {
            out.push_back(name + ": not a PNG picture");
            continue;
        }
        if (EndsWith(name, "@2x.png")) {
            if (!items_.count(name.substr(0, name.size() - 7) + ".png"))
                out.push_back(name + ": a 2x picture without its 1x picture");
            continue;
        }
        if (!imagesUsed_.count(name))
            out.push_back(name + ": no skin or effect uses it");
        const std::string twin = name.substr(0, name.size() - 4) + "@2x.png";
        auto it = items_.find(twin);
        int w2 = 0, h2 = 0;
        if (it == items_.end())
            out.push_back(name + ": no 2x picture " + twin);
        else if (!PngSize(it->second, &w2, &h2) || w2 != 2 * w || h2 != 2 * h)
            out.push_back(twin + ": not twice the size of " + name);
    }
    return out;
}

void Package::CheckNode(const Node& node, const std::string& parentTag, std::map<int, std::string>& ids,
                        std::vector<std::string>& out) const {
    const std::string where =
        node.item + ": <" + node.tag + (node.id ? " id=" + std::to_string(node.id) : "") + ">";
    const auto child = std::find_if(std::begin(kChildOnly), std::end(kChildOnly),
                                    [&](const ChildOnly& c) { return node.tag == c.tag; });
    if (child != std::end(kChildOnly)) {
        if (!child->parents.count(parentTag))
            out.push_back(where + ": only read inside " + *child->parents.begin());
    } else if (!pending_.count(node.tag) && !IsKnownTag(node.tag)) {
        out.push_back(where + ": unknown tag");
    }
    for (const auto& [name, value] : node.attributes) {
        if ((name == "class" || name == "class_text" || name == "class_edit" || name == "editclass") &&
            !styles_.count(Lower(value)))
            out.push_back(where + ": unknown style " + value);
        if (std::any_of(std::begin(kSkinAttributes), std::end(kSkinAttributes),
                        [&](const char* a) { return name == a; }) &&
            !skins_.count(Lower(value)))
            out.push_back(where + ": unknown skin " + value);
    }
    for (int id : StringPlaceholders(node.text))
        if (!strings_.count(id))
            out.push_back(where + ": text %str" + std::to_string(id) + "% is not in string.xml");
    if (node.id && !node.inTemplate) {
        auto [it, fresh] = ids.emplace(node.id, where);
        if (!fresh)
            out.push_back(where + ": id also used by " + it->second);
    }
    for (const Node& c : node.children)
        CheckNode(c, node.tag, ids, out);
}

std::vector<std::string> Package::CheckLayouts() const {
    std::vector<std::string> out = layoutProblems_;
    for (const std::string& window : Windows()) {
        const Node& root = layouts_.at(window);
        auto size = [&](const char* a) {
            auto it = root.attributes.find(a);
            return it == root.attributes.end() ? 0 : std::atoi(it->second.c_str());
        };
        if (root.tag != "div" || size("width") <= 0 || size("height") <= 0)
            out.push_back(window + ": a window's root must be a div with its width and height");
        std::map<int, std::string> ids;
        CheckNode(root, "", ids, out);
    }
    return out;
}

std::vector<std::string> Package::CheckLookups(std::span<const Lookup> lookups) const {
    std::vector<std::string> out;
    for (const Lookup& l : lookups) {
        const std::string what = std::string(l.layout) + ": element " + std::to_string(l.id);
        auto it = layouts_.find(l.layout);
        if (it == layouts_.end()) {
            out.push_back(std::string(l.layout) + ": no such layout");
            continue;
        }
        const Node* scope = l.within ? FindId(it->second, l.within, true) : &it->second;
        const Node* node = scope ? FindId(*scope, l.id, true) : nullptr;
        if (!node) {
            out.push_back(what + (l.within ? " is not inside " + std::to_string(l.within) : " is missing"));
            continue;
        }
        const std::vector<std::string> tags = Words(l.tags);
        if (std::find(tags.begin(), tags.end(), node->tag) == tags.end())
            out.push_back(what + " is a " + node->tag + ", not a " + l.tags);
    }
    return out;
}

std::vector<std::string> Package::CheckRowContracts(std::span<const RowContract> contracts) const {
    std::vector<std::string> out;
    for (const RowContract& c : contracts) {
        const std::string what = std::string(c.layout) + ": rows of list " + std::to_string(c.listId);
        auto it = layouts_.find(c.layout);
        const Node* list = it == layouts_.end() ? nullptr : FindId(it->second, c.listId, false);
        const Node* body = nullptr;
        for (size_t i = 0; list && !body && i < list->children.size(); ++i)
            if (list->children[i].tag == "list_body" || list->children[i].tag == "list_body_ex")
                body = &list->children[i];
        const Node* row = nullptr;
        for (size_t i = 0; body && !row && i < body->children.size(); ++i)
            if (body->children[i].tag == "list_row")
                row = &body->children[i];
        if (!row) {
            out.push_back(what + ": no list with a body and a row template");
            continue;
        }
        if (row->children.size() != c.cells.size()) {
            out.push_back(what + ": " + std::to_string(row->children.size()) + " cells instead of " +
                          std::to_string(c.cells.size()));
            continue;
        }
        for (size_t i = 0; i < c.cells.size(); ++i) {
            const Node& cell = row->children[i];
            const std::vector<std::string> subItems = Words(c.cells[i], '|');
            if (cell.tag != "div" || cell.children.size() < subItems.size()) {
                out.push_back(what + ": cell " + std::to_string(i) + " is not a div with " +
                              std::to_string(subItems.size()) + " sub-items");
                continue;
            }
            for (size_t k = 0; k < subItems.size(); ++k) {
                const std::vector<std::string> tags = Words(subItems[k]);
                if (std::find(tags.begin(), tags.end(), cell.children[k].tag) == tags.end())
                    out.push_back(what + ": cell " + std::to_string(i) + " sub-item " + std::to_string(k) +
                                  " is a " + cell.children[k].tag + ", not a " + subItems[k]);
            }
        }
    }
    return out;
}

}  // namespace skincheck
