/*
 * Checks a packed DOS stamp field by field, the date through std::chrono's calendar.
 */
#include "platform/dos_date.h"

#include <chrono>

namespace vantrels {

bool IsValidDosDateTime(uint16_t date, uint16_t time) {
  // Date 0 unpacks to month 0, day 0 of 1980, which ok() refuses.
  const std::chrono::year_month_day day{std::chrono::year{1980 + (date >> 9)},
                                        std::chrono::month{(date >> 5) & 0x0Fu},
                                        std::chrono::day{date & 0x1Fu}};
  return day.ok() && (time >> 11) <= 23 && ((time >> 5) & 0x3F) <= 59 && (time & 0x1F) <= 29;
}

}  // namespace vantrels
