#include "tools/packing.h"

#include <utility>

#include "common/format.h"
#include "tools/encoders/dynamic_lzw_encoder.h"
#include "tools/encoders/run_length_encoder.h"
#include "tools/encoders/squeeze_encoder.h"
#include "tools/encoders/static_lzw_encoder.h"

namespace vantrels::builder {

bool IsPackingMethod(int method) {
  for (uint8_t known : PACKING_METHODS)
    if (method == known) return true;
  return false;
}

Bytes PackWith(uint8_t method, const Bytes& data) {
  switch (method) {
    case KIND_RUN_LENGTH: return encoders::PackRunLength(data);
    case KIND_SQUEEZED: return encoders::PackSqueezed(data);
    case KIND_STATIC_LZW:
    case KIND_STATIC_LZW_RUN_LENGTH: return encoders::PackStaticLzw(data, method);
    case KIND_DYNAMIC_LZW_RUN_LENGTH:
    case KIND_DYNAMIC_LZW: return encoders::PackDynamicLzw(data, method);
    default: return data;
  }
}

PackedData PackBest(Bytes data) {
  PackedData best;
  best.method = KIND_STORED;
  size_t bestSize = data.size();
  // Taken in any order: the smaller result wins, and of two of one size the lower
  // method number.
  auto offer = [&](uint8_t method, Bytes&& packed) {
    if (packed.size() < bestSize || (packed.size() == bestSize && method < best.method)) {
      best.method = method;
      bestSize = packed.size();
      best.packed = std::move(packed);
    }
  };
  // Methods 3, 6 and 8 share one run-length pass.
  Bytes runLength = encoders::PackRunLength(data);
  offer(KIND_STATIC_LZW_RUN_LENGTH, encoders::PackStaticCodes(encoders::StaticLzwCodes(runLength)));
  offer(KIND_DYNAMIC_LZW_RUN_LENGTH, encoders::PackDynamicLzwOfRunLength(runLength));
  offer(KIND_RUN_LENGTH, std::move(runLength));
  offer(KIND_SQUEEZED, encoders::PackSqueezed(data));
  offer(KIND_STATIC_LZW, encoders::PackStaticLzw(data, KIND_STATIC_LZW));
  offer(KIND_DYNAMIC_LZW, encoders::PackDynamicLzw(data, KIND_DYNAMIC_LZW));
  if (best.method == KIND_STORED) best.packed = std::move(data);
  return best;
}

}  // namespace vantrels::builder
