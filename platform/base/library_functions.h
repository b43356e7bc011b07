// Functions of a system library opened when first needed rather than at program start, for
// libraries that bring many others with them and serve only later work (HTTP, hashing).
//
//   LibraryFunctions lib("libfoo.so.1");
//   lib.Take(api->open, "foo_open");
//   if (!lib.Complete(&error)) ...  // not loaded, or a function missing: `error` says which
#pragma once

#include <string>

namespace vireola {

class LibraryFunctions {
public:
    // Opens `file`, its symbols kept to itself.
    explicit LibraryFunctions(const char* file);
    // Closes the library unless Complete succeeded: then it stays for the life of the process.
    ~LibraryFunctions();
    LibraryFunctions(const LibraryFunctions&) = delete;
    LibraryFunctions& operator=(const LibraryFunctions&) = delete;

    // Looks `name` up into `slot` (null when absent or the file did not open).
    template <class Fn>
    void Take(Fn*& slot, const char* name) {
        slot = reinterpret_cast<Fn*>(Find(name));
    }

    // True when the file opened and every name taken was found; otherwise `error` says why.
    bool Complete(std::string* error);

private:
    void* Find(const char* name);

    std::string file_;
    void* handle_ = nullptr;
    std::string openError_;
    std::string missing_;
    bool kept_ = false;
};

}  // namespace vireola
