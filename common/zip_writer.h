// Builds ZIP archives in memory: the skin package at build time, and for tests damaged and hostile
// archives too (the overrides below).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZipEntry {
    std::string name;
    std::string data;
    bool deflate = true;
    uint32_t externalAttributes = 0;
    uint16_t flags = 0;
    // Overrides, to write inconsistent archives.
    int method = -1;                 // stored in both headers instead of 0/8
    int64_t localUncompressed = -1;  // local header's uncompressed size instead of the real one
    bool corruptDeflate = false;     // flips bytes in the middle of the compressed data
};

struct ZipOptions {
    std::string prefix;       // bytes in front of the archive (a stub)
    std::string comment;      // archive comment after the end record
    int totalItemsDelta = 0;  // makes the two item counts of the end record differ
    uint16_t disk = 0;        // "number of this disk"
};

std::vector<uint8_t> BuildZip(const std::vector<ZipEntry>& entries, const ZipOptions& options = {});
