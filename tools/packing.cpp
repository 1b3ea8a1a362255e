/*
 * Packs data with one named method, or tries them all and keeps the smallest result. In the second
 * case each packer fills a vector of its own, and the results are compared only when all packers
 * have finished. The run-length result is also the input of two LZW packers, so it has to be
 * complete before either starts.
 */
#include "tools/packing.h"

#include <thread>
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

// A method without a case of its own, stored included, returns the data unchanged.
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
  // The methods run side by side on data large enough to be worth a thread each.
  constexpr size_t THREAD_MINIMUM = 64 * 1024;
  Bytes runLength, squeezed, staticLzw, staticLzwOfRuns, dynamicLzwOfRuns, dynamicLzw;
  auto packFromRuns = [&] {
    runLength = encoders::PackRunLength(data);
    dynamicLzwOfRuns = encoders::PackDynamicLzwOfRunLength(runLength);
  };
  auto packStaticOfRuns = [&] {
    staticLzwOfRuns = encoders::PackStaticCodes(encoders::StaticLzwCodes(runLength));
  };
  auto packSqueezed = [&] { squeezed = encoders::PackSqueezed(data); };
  auto packStatic = [&] { staticLzw = encoders::PackStaticLzw(data, KIND_STATIC_LZW); };
  auto packDynamic = [&] { dynamicLzw = encoders::PackDynamicLzw(data, KIND_DYNAMIC_LZW); };
  if (data.size() < THREAD_MINIMUM) {
    // This call must come first, since packStaticOfRuns reads the `runLength` it fills.
    packFromRuns();
    packStaticOfRuns();
    packSqueezed();
    packStatic();
    packDynamic();
  } else {
    std::thread squeezing(packSqueezed), staticPacking(packStatic), dynamicPacking(packDynamic);
    runLength = encoders::PackRunLength(data);
    // Started only now that `runLength` is complete; from here both users of it just read it.
    std::thread staticOfRuns(packStaticOfRuns);
    dynamicLzwOfRuns = encoders::PackDynamicLzwOfRunLength(runLength);
    for (std::thread* thread : {&squeezing, &staticPacking, &dynamicPacking, &staticOfRuns})
      thread->join();
  }

  PackedData best;
  best.method = KIND_STORED;
  size_t bestSize = data.size();
  auto offer = [&](uint8_t method, Bytes& packed) {  // in the order of the numbers
    // The strict comparison lets the earlier offer win a tie: if squeezed and static LZW both give
    // 90 bytes for 100, squeezed stays.
    if (packed.size() < bestSize) {
      best.method = method;
      bestSize = packed.size();
      best.packed = std::move(packed);
    }
  };
  offer(KIND_RUN_LENGTH, runLength);
  offer(KIND_SQUEEZED, squeezed);
  offer(KIND_STATIC_LZW, staticLzw);
  offer(KIND_STATIC_LZW_RUN_LENGTH, staticLzwOfRuns);
  offer(KIND_DYNAMIC_LZW_RUN_LENGTH, dynamicLzwOfRuns);
  offer(KIND_DYNAMIC_LZW, dynamicLzw);
  // The input can be moved only here, after the last packer has read it.
  if (best.method == KIND_STORED) best.packed = std::move(data);
  return best;
}

}  // namespace vantrels::builder
