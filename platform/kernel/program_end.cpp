#include "platform/kernel/program_end.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vireola::kernel {
namespace {

struct Steps {
    std::mutex lock;
    std::vector<ProgramEndStep> steps;
};

Steps& TheSteps() {
    static auto* steps = new Steps;  // lives as long as the process
    return *steps;
}

}  // namespace

void AddProgramEndStep(ProgramEndStep step) {
    Steps& s = TheSteps();
    std::lock_guard<std::mutex> guard(s.lock);
    if (std::find(s.steps.begin(), s.steps.end(), step) == s.steps.end())
        s.steps.push_back(step);
}

void RemoveProgramEndStep(ProgramEndStep step) {
    Steps& s = TheSteps();
    std::lock_guard<std::mutex> guard(s.lock);
    std::erase(s.steps, step);
}

void RunProgramEndSteps() {
    Steps& s = TheSteps();
    for (;;) {
        ProgramEndStep step;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            if (s.steps.empty())
                return;
            step = s.steps.back();
            s.steps.pop_back();
        }
        step();
    }
}

}  // namespace vireola::kernel
