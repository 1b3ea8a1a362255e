// The listing against extraction: a self-extracting file listed (as --list makes it)
// and extracted into an empty folder on the in-memory platform, every difference named.
// The run tests check it on the test data and crafted archives; the fuzz target on
// every input.
#ifndef VANTRELS_TESTS_SUPPORT_LISTING_AGREEMENT_H
#define VANTRELS_TESTS_SUPPORT_LISTING_AGREEMENT_H

#include <string>
#include <vector>

#include "tests/support/memory_dos.h"

namespace vantrels::testing {

// Every way in which the listing of `file` and its extraction (with /R, as the listing
// answers the overwrite question "y") differ: a file or folder made and not listed as
// made, or listed and not made, a file listed with another size or CRC than it gets,
// another order of the files made, another exit code. Empty when they agree.
std::vector<std::string> ListingDisagreements(const Bytes& file);

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_LISTING_AGREEMENT_H
