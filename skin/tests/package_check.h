// Checks a skin package as the skin framework will read it: every description file and layout
// parses, every skin, style, text, effect, image and included layout that something names exists,
// every picture comes at 1x and 2x, and the elements that application code looks up are where it
// looks for them. Each check returns its problems, one line each; none means the package is sound.
#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace skincheck {

// Item name to bytes.
using Items = std::map<std::string, std::string>;

// Reads every item of a ZIP archive. False when the bytes are not a readable archive or an item
// cannot be read whole.
bool ReadPackage(const std::string& zip, Items* items);

// Width and height of a PNG from its header; false when the bytes are not a PNG.
bool PngSize(const std::string& png, int* w, int* h);

// An element that application code looks up by id in a window's layout: its tag is one of `tags`
// (separated by blanks), and, unless `within` is 0, it lies inside the element `within`.
struct Lookup {
    const char* layout;
    int id;
    const char* tags;
    int within;
};

// The row template a list element must carry: its body's "list_row" has one cell ("div") per entry
// of `cells`; cell i starts with sub-items whose tags are listed in cells[i], separated by '|'
// (each sub-item's alternatives separated by blanks).
struct RowContract {
    const char* layout;
    int listId;
    std::vector<const char*> cells;
};

// One element of a layout, with included files in place: an included file's root is the child of
// its "file" element.
struct Node {
    std::string tag;
    std::string item;  // the package item the element was read from
    int id = 0;
    bool inTemplate = false;  // part of a list's row template, not an element of the window
    std::map<std::string, std::string> attributes;
    std::string text;
    std::vector<Node> children;
};

class Package {
public:
    // `pendingTags`: tags of controls that the Parts name but whose makers the element factory may
    // not hold yet; they are accepted like the factory's own.
    Package(const Items& items, std::set<std::string> pendingTags);

    // string.xml, skin.xml, style.xml and effect.xml.
    std::vector<std::string> CheckDescriptions() const;
    // Pictures: readable PNGs, each with its twin at twice the size, each used by a skin or effect.
    std::vector<std::string> CheckImages() const;
    // Every layout: parses, known tags, resolvable styles, skins, texts and inclusions, a window's
    // ids unique.
    std::vector<std::string> CheckLayouts() const;
    std::vector<std::string> CheckLookups(std::span<const Lookup> lookups) const;
    std::vector<std::string> CheckRowContracts(std::span<const RowContract> contracts) const;

    // The window layouts: layouts that no other layout includes.
    std::vector<std::string> Windows() const;

private:
    void ReadDescriptions();
    void ReadLayouts();
    bool Build(const std::string& item, Node* node, std::vector<std::string>& including);
    void CheckNode(const Node& node, const std::string& parentTag, std::map<int, std::string>& ids,
                   std::vector<std::string>& out) const;

    const Items& items_;
    std::set<std::string> pending_;
    std::set<int> strings_;
    std::map<std::string, std::string> skins_;  // lower-case name -> kind
    std::set<std::string> styles_;              // lower-case names
    std::set<std::string> imagesUsed_;
    std::map<std::string, Node> layouts_;  // every layout by item name, inclusions in place
    std::set<std::string> included_;
    std::vector<std::string> descriptionProblems_;
    std::vector<std::string> layoutProblems_;
};

}  // namespace skincheck
