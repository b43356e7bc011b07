// Zips the skin package: the same input files give the same bytes (items in name order, fixed
// times, no extra fields), so the package only changes when its sources do.
//
//   pack_skin <list file> <package.zip>
//
// Each line of the list file is "<name in the package>\t<path of the file>". PNG images are
// stored, everything else is deflated.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "common/zip_writer.h"

namespace {

bool ReadFile(const std::string& path, std::string* data) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *data = bytes.str();
    return static_cast<bool>(in) || in.eof();
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pack_skin <list file> <package.zip>\n";
        return 2;
    }
    std::ifstream list(argv[1]);
    if (!list) {
        std::cerr << "pack_skin: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::vector<ZipEntry> entries;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty())
            continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) {
            std::cerr << "pack_skin: bad line: " << line << "\n";
            return 1;
        }
        ZipEntry entry;
        entry.name = line.substr(0, tab);
        const std::string path = line.substr(tab + 1);
        if (!ReadFile(path, &entry.data)) {
            std::cerr << "pack_skin: cannot read " << path << "\n";
            return 1;
        }
        entry.deflate = !EndsWith(entry.name, ".png");
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].name == entries[i - 1].name) {
            std::cerr << "pack_skin: two items named " << entries[i].name << "\n";
            return 1;
        }
    }
    const std::vector<uint8_t> zip = BuildZip(entries);
    const std::string out = argv[2];
    const std::string partial = out + ".part";
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
        if (!file) {
            std::cerr << "pack_skin: cannot write " << partial << "\n";
            return 1;
        }
    }
    if (std::rename(partial.c_str(), out.c_str()) != 0) {
        std::cerr << "pack_skin: cannot replace " << out << "\n";
        return 1;
    }
    return 0;
}
