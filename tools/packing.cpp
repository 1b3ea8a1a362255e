#include "tools/packing.h"

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "common/format.h"
#include "tools/encoders/run_length_encoder.h"
#include "tools/encoders/static_lzw_encoder.h"

namespace vantrels::builder {

using encoders::ByteSink;
using encoders::ClearRule;
using encoders::Encoder;

namespace {

// Pieces at least this large are worth a thread for each method.
constexpr size_t THREAD_MINIMUM = 64 * 1024;

constexpr ClearRule RULES[] = {ClearRule::WHEN_FRESH_PACKS_BETTER, ClearRule::WHEN_RATIO_FALLS};

// The data as they are (method 2).
class PassThrough final : public Encoder {
 public:
  explicit PassThrough(ByteSink& out) : out_(out) {}
  void Write(const uint8_t* data, size_t size) override { out_.Write(data, size); }
  void Finish() override {}

 private:
  ByteSink& out_;
};

}  // namespace

// Encoders in stages, each writing into the one made before it; the last one made
// takes the data, and finishing it finishes them all.
class Chain {
 public:
  template <typename Stage, typename... Arguments>
  Stage& Add(Arguments&&... arguments) {
    auto stage = std::make_unique<Stage>(std::forward<Arguments>(arguments)...);
    Stage& added = *stage;
    stages_.push_back(std::move(stage));
    return added;
  }
  Encoder& entry() { return *stages_.back(); }

 private:
  std::vector<std::unique_ptr<Encoder>> stages_;
};

namespace {

// The stages of `method` (not 4) into `out`.
void AddStages(Chain& chain, uint8_t method, ClearRule rule, ByteSink& out) {
  switch (method) {
    case KIND_RUN_LENGTH: chain.Add<encoders::RunLengthEncoder>(out); break;
    case KIND_STATIC_LZW: chain.Add<encoders::StaticLzwEncoder>(out); break;
    case KIND_STATIC_LZW_RUN_LENGTH:
      chain.Add<encoders::RunLengthEncoder>(chain.Add<encoders::StaticLzwEncoder>(out));
      break;
    case KIND_DYNAMIC_LZW_RUN_LENGTH:
      chain.Add<encoders::RunLengthEncoder>(
          chain.Add<encoders::DynamicLzwEncoder>(encoders::METHOD_8_WIDTH, rule, out));
      break;
    case KIND_DYNAMIC_LZW:
      chain.Add<encoders::DynamicLzwEncoder>(encoders::METHOD_9_WIDTH, rule, out);
      break;
    default: chain.Add<PassThrough>(out); break;
  }
}

}  // namespace

bool IsPackingMethod(int method) {
  for (uint8_t known : PACKING_METHODS)
    if (method == known) return true;
  return false;
}

bool NeedsFirstPass(uint8_t method) {
  return method == 0 || method == KIND_SQUEEZED || method == KIND_DYNAMIC_LZW_RUN_LENGTH ||
         method == KIND_DYNAMIC_LZW;
}

// One method's count (for dynamic LZW, one rule's).
struct PackedSizes::Lane {
  Lane(uint8_t kind, ClearRule clearRule) : method(kind), rule(clearRule) {
    if (method == KIND_SQUEEZED) {
      symbols = &chain.Add<encoders::SymbolCounter>();
      chain.Add<encoders::SqueezeRunLengthEncoder>(*symbols);
    } else {
      AddStages(chain, method, rule, counted);
    }
  }

  uint64_t Size() const {
    // Method 8's packed data begin with the width byte.
    return counted.count() + (method == KIND_DYNAMIC_LZW_RUN_LENGTH ? 1 : 0);
  }

  const uint8_t method;
  const ClearRule rule;
  encoders::CountingSink counted;
  encoders::SymbolCounter* symbols = nullptr;
  Chain chain;
};

PackedSizes::PackedSizes(uint8_t method) : method_(method) {
  for (uint8_t each : PACKING_METHODS) {
    if (each == KIND_STORED || (method != 0 && each != method)) continue;
    if (each == KIND_DYNAMIC_LZW_RUN_LENGTH || each == KIND_DYNAMIC_LZW) {
      for (ClearRule rule : RULES) lanes_.push_back(std::make_unique<Lane>(each, rule));
    } else {
      lanes_.push_back(std::make_unique<Lane>(each, RULES[0]));
    }
  }
}

PackedSizes::~PackedSizes() = default;

void PackedSizes::RunLanes(const uint8_t* data, size_t size, bool finish) {
  auto run = [&](Lane& lane) {
    if (finish) {
      lane.chain.entry().Finish();
    } else {
      lane.chain.entry().Write(data, size);
    }
  };
  if (finish || size < THREAD_MINIMUM || lanes_.size() == 1) {
    for (auto& lane : lanes_) run(*lane);
    return;
  }
  // Every lane but the first on a thread of its own; a lane whose thread cannot be
  // had runs here, after the first.
  std::vector<std::thread> threads;
  std::vector<std::exception_ptr> failures(lanes_.size());
  std::vector<Lane*> here = {lanes_[0].get()};
  for (size_t i = 1; i < lanes_.size(); ++i) {
    try {
      threads.emplace_back([&, i] {
        try {
          run(*lanes_[i]);
        } catch (...) {
          failures[i] = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      here.push_back(lanes_[i].get());
    }
  }
  try {
    for (Lane* lane : here) run(*lane);
  } catch (...) {
    failures[0] = std::current_exception();
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

void PackedSizes::Write(const uint8_t* data, size_t size) {
  size_ += size;
  RunLanes(data, size, false);
}

void PackedSizes::Finish() { RunLanes(nullptr, 0, true); }

PackingChoice PackedSizes::Choice() const {
  PackingChoice best;
  best.method = method_ == 0 ? KIND_STORED : method_;
  best.packedSize = size_;
  bool chosen = method_ == 0;  // under 0, storing is the choice to beat
  for (const auto& lane : lanes_) {
    PackingChoice choice;
    choice.method = lane->method;
    choice.rule = lane->rule;
    if (lane->symbols != nullptr) {
      auto code = std::make_shared<encoders::SqueezeCode>(
          encoders::MakeSqueezeCode(lane->symbols->weights()));
      choice.packedSize = encoders::SqueezedSize(*code, lane->symbols->weights());
      choice.squeezeCode = std::move(code);
    } else {
      choice.packedSize = lane->Size();
    }
    // The lanes come in the order of the methods, a method's rules in the order of
    // RULES: strictly smaller wins.
    if (!chosen || choice.packedSize < best.packedSize) {
      best = std::move(choice);
      chosen = true;
    }
  }
  return best;
}

Packer::Packer(const PackingChoice& choice, ByteSink& out)
    : squeezeCode_(choice.squeezeCode), chain_(std::make_unique<Chain>()) {
  if (choice.method == KIND_SQUEEZED) {
    chain_->Add<encoders::SqueezeRunLengthEncoder>(
        chain_->Add<encoders::SqueezeWriter>(*squeezeCode_, out));
    return;
  }
  if (choice.method == KIND_DYNAMIC_LZW_RUN_LENGTH) {
    const uint8_t width = encoders::METHOD_8_WIDTH;
    out.Write(&width, 1);
  }
  AddStages(*chain_, choice.method, choice.rule, out);
}

Packer::~Packer() = default;

void Packer::Write(const uint8_t* data, size_t size) { chain_->entry().Write(data, size); }

void Packer::Finish() { chain_->entry().Finish(); }

Bytes PackWith(uint8_t method, const Bytes& data) {
  if (method == KIND_STORED) return data;
  PackingChoice choice;
  choice.method = method;
  if (NeedsFirstPass(method)) {
    PackedSizes sizes(method);
    sizes.Write(data.data(), data.size());
    sizes.Finish();
    choice = sizes.Choice();
  }
  Bytes packed;
  encoders::VectorSink sink(packed);
  Packer packer(choice, sink);
  packer.Write(data.data(), data.size());
  packer.Finish();
  return packed;
}

PackedData PackBest(const Bytes& data) {
  PackedSizes sizes(0);
  sizes.Write(data.data(), data.size());
  sizes.Finish();
  const PackingChoice choice = sizes.Choice();
  PackedData best;
  best.method = choice.method;
  if (choice.method == KIND_STORED) {
    best.packed = data;
    return best;
  }
  best.packed.reserve(static_cast<size_t>(choice.packedSize));
  encoders::VectorSink sink(best.packed);
  Packer packer(choice, sink);
  packer.Write(data.data(), data.size());
  packer.Finish();
  return best;
}

}  // namespace vantrels::builder
