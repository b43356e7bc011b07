// Checks of the request classes against outside answers, shared by the fuzz target and the test
// that runs it over the recorded documents. Memory faults are the sanitizers' part.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vireola::casual {

// The first byte picks a request class (modulo their number); the rest is the answer's text as
// UTF-8, read as the class reads an answer, and the results are then read back through the class's
// interface. False when a result breaks a promise of the interface.
bool CheckServiceAnswer(const uint8_t* data, size_t size);

// How many request classes the first byte chooses from.
size_t ServiceAnswerKinds();

}  // namespace vireola::casual
