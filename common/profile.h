// The build's profile: what the host program and the DOS program do differently,
// chosen when the core is built, from the same sources. The DOS build defines
// VANTRELS_PROFILE_DOS; every other build is the host's.
//
// The host profile may add speed techniques that cost memory or code (tables beside
// the decoders, the CRC's slice tables and carry-less folding); the DOS profile keeps
// the small forms. Either way every observable (bytes, messages, reads and writes and
// their sizes, verdicts) is the same.
#ifndef VANTRELS_COMMON_PROFILE_H
#define VANTRELS_COMMON_PROFILE_H

namespace vantrels {

#if defined(VANTRELS_PROFILE_DOS)
inline constexpr bool PROFILE_HOST = false;
#else
inline constexpr bool PROFILE_HOST = true;
#endif

}  // namespace vantrels

#endif  // VANTRELS_COMMON_PROFILE_H
