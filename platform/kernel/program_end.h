// What a library loaded at run time ends in the program's clean-up, before main returns: the threads
// that serve the whole process (a helper process's readers), which its static destructors would end
// only while the exit handlers run.
#pragma once

namespace vireola::kernel {

using ProgramEndStep = void (*)();

// Adds `step` once; a library unloaded before the end takes its step back first.
void AddProgramEndStep(ProgramEndStep step);
void RemoveProgramEndStep(ProgramEndStep step);
// Runs the steps, the last added first, and forgets them. For the program's clean-up.
void RunProgramEndSteps();

}  // namespace vireola::kernel
