/*
 * Turns a HostReason into text: a refusal has its own phrase, and without one the system's error
 * number is put into words.
 */
#include "platform/host/host_failure.h"

#include <string.h>

namespace vantrels {

std::string DescribeReason(const HostReason& reason) {
  switch (reason.refusal) {
    case HostRefusal::NONE: break;
    case HostRefusal::LINK_IN_THE_WAY: return "a symbolic link is in the way";
    case HostRefusal::NOT_A_REGULAR_FILE: return "not a regular file";
    case HostRefusal::OWN_FILE: return "it is the program's own file";
    case HostRefusal::NOT_BENEATH: return "not beneath the output folder";
    case HostRefusal::INVALID_DATE: return "the date or time is out of range";
    case HostRefusal::HANDLE_TOO_LARGE: return "too many files open";
  }
  // Error 0 is kept from strerror, whose text for it would read like success.
  return reason.error != 0 ? strerror(reason.error) : "no reason given";
}

}  // namespace vantrels
