#include "vireola/app/stand_ins.h"

#include "vireola/app/stripe_tip.h"

void SayNotAvailableYet() {
    ShowStripeTip(u"stripetip_not_available_yet_text");
}
