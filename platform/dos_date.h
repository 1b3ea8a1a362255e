// DOS's packed date and time: which stamps name a real moment.
#ifndef VANTRELS_PLATFORM_DOS_DATE_H
#define VANTRELS_PLATFORM_DOS_DATE_H

#include <cstdint>

namespace vantrels {

// True when DOS's packed date and time name a real moment: month 1 to 12, day 1 to the
// end of its month, hour at most 23, minute at most 59, seconds/2 at most 29. Every
// platform of the host's refuses the other stamps alike.
bool IsValidDosDateTime(uint16_t date, uint16_t time);

}  // namespace vantrels

#endif  // VANTRELS_PLATFORM_DOS_DATE_H
