// The player program.
#include <string>
#include <vector>

#include "platform/com/objbase.h"
#include "vireola/app/app.h"

int main(int argc, char** argv) {
    if (FAILED(VireolaLoadActivationManifest(nullptr)))
        return -1;
    return RunVireola(std::vector<std::string>(argv + 1, argv + argc));
}
