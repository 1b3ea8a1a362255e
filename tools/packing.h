// The packer's choice of storage method: a file's bytes packed with one method, or
// with every method the packer writes and the smallest result kept.
#ifndef VANTRELS_TOOLS_PACKING_H
#define VANTRELS_TOOLS_PACKING_H

#include <cstdint>
#include <vector>

namespace vantrels::builder {

using Bytes = std::vector<uint8_t>;

// The methods the packer writes, in the order of their numbers: stored (2),
// run-length (3), squeezed (4), static LZW (5, and 6 over run-length), dynamic LZW
// (8 over run-length, 9). Method 1 has the early header form only and method 7 is
// refused by the extractor, so neither is written.
inline constexpr uint8_t PACKING_METHODS[] = {2, 3, 4, 5, 6, 8, 9};

bool IsPackingMethod(int method);

// `data` packed with `method`, one of PACKING_METHODS (for 2, the data themselves).
Bytes PackWith(uint8_t method, const Bytes& data);

struct PackedData {
  uint8_t method = 2;
  Bytes packed;
};

// `data` packed with every method of PACKING_METHODS; the smallest result is kept,
// a tie going to the lower number, so the data are stored (method 2) unless another
// method makes them smaller than they are.
PackedData PackBest(Bytes data);

}  // namespace vantrels::builder

#endif  // VANTRELS_TOOLS_PACKING_H
