// The packer's choice of storage method: a file's bytes packed with one method, or
// with every method the packer writes and the smallest result kept.
//
// The data go by in pieces, so that memory stays the same for any size of file: a
// first pass counts what each method would make of them (PackedSizes), without
// keeping any of it; the second packs them with the method chosen (Packer). Methods 3,
// 5 and 6 need no first pass of their own; squeezing needs it for its code, and
// dynamic LZW to choose its clearing rule.
#ifndef VANTRELS_TOOLS_PACKING_H
#define VANTRELS_TOOLS_PACKING_H

#include <cstdint>
#include <memory>
#include <vector>

#include "tools/encoders/byte_sink.h"
#include "tools/encoders/dynamic_lzw_encoder.h"
#include "tools/encoders/squeeze_encoder.h"

namespace vantrels::builder {

class Chain;

using Bytes = std::vector<uint8_t>;

// The methods the packer writes, in the order of their numbers: stored (2),
// run-length (3), squeezed (4), static LZW (5, and 6 over run-length), dynamic LZW
// (8 over run-length, 9). Method 1 has the early header form only and method 7 is
// refused by the extractor, so neither is written.
inline constexpr uint8_t PACKING_METHODS[] = {2, 3, 4, 5, 6, 8, 9};

bool IsPackingMethod(int method);

// Whether packing with `method` needs a first pass over the data.
bool NeedsFirstPass(uint8_t method);

// How a stream is packed: its method, and for methods 8 and 9 the clearing rule; for
// method 4 the code made from the first pass's counts.
struct PackingChoice {
  uint8_t method = 2;
  encoders::ClearRule rule = encoders::ClearRule::WHEN_FRESH_PACKS_BETTER;
  uint64_t packedSize = 0;  // what the first pass counted (the data's size for 2)
  std::shared_ptr<const encoders::SqueezeCode> squeezeCode;
};

// The first pass: the packed size each of the given methods (0: every one) gives the
// data written to it, the methods side by side on threads for large pieces.
class PackedSizes {
 public:
  explicit PackedSizes(uint8_t method);
  ~PackedSizes();
  PackedSizes(const PackedSizes&) = delete;
  PackedSizes& operator=(const PackedSizes&) = delete;

  void Write(const uint8_t* data, size_t size);
  void Finish();

  // After Finish: the choice for the method given, or under 0 the smallest result, a
  // tie going to the lower number, so the data are stored (method 2) unless another
  // method makes them smaller than they are.
  PackingChoice Choice() const;

 private:
  struct Lane;
  void RunLanes(const uint8_t* data, size_t size, bool finish);

  uint8_t method_;
  uint64_t size_ = 0;
  std::vector<std::unique_ptr<Lane>> lanes_;
};

// The second pass: the data written to it packed as `choice` says, into `out`.
class Packer {
 public:
  Packer(const PackingChoice& choice, encoders::ByteSink& out);
  ~Packer();
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

  void Write(const uint8_t* data, size_t size);
  void Finish();

 private:
  std::shared_ptr<const encoders::SqueezeCode> squeezeCode_;
  std::unique_ptr<Chain> chain_;
};

// `data` packed with `method`, one of PACKING_METHODS (for 2, the data themselves).
Bytes PackWith(uint8_t method, const Bytes& data);

struct PackedData {
  uint8_t method = 2;
  Bytes packed;
};

// `data` packed with the smallest result of every method of PACKING_METHODS.
PackedData PackBest(const Bytes& data);

}  // namespace vantrels::builder

#endif  // VANTRELS_TOOLS_PACKING_H
