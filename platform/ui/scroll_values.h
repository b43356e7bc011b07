// The values of one scroll bar, kept as the native bars keep them; shared by the window layer's
// bars and the bars a skin draws in their place.
#pragma once

#include "platform/ui/winuser.h"

namespace vireola::ui {

// Takes the values `in` names (SIF_RANGE, SIF_PAGE, SIF_POS), keeps the page within the range and
// the position within the range less the page; returns the position.
int ApplyScrollValues(SCROLLINFO* bar, const SCROLLINFO& in);

// Fills the values `out->fMask` asks for; the track position is the position.
void CopyScrollValues(const SCROLLINFO& bar, SCROLLINFO* out);

}  // namespace vireola::ui
