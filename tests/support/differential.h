// Differential runs of a decoder: the same entry decoded by a plain, step-by-step
// decoder written from the rules of the format and by the one the program uses, each
// in a fresh run on the in-memory platform, and everything that can be seen of the
// two compared: the output file, every read and write with its size, the messages,
// how the run ended, the error count, RunningCrc, and, when the handler returned,
// where the input stands (the next header is read from there). For the unit tests
// only: it uses gtest's checks.
#ifndef VANTRELS_TESTS_SUPPORT_DIFFERENTIAL_H
#define VANTRELS_TESTS_SUPPORT_DIFFERENTIAL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/run.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/memory_dos.h"
#include "tests/support/sample_data.h"

namespace vantrels::testing {

struct DifferentialSetting {
  uint8_t kind = 0;
  Bytes packed;              // the entry's packed data, before any password
  uint16_t limit = 36864;    // the OutputBuffer's capacity
  uint16_t rawCapacity = 16384;
  bool password = false;     // scrambled with a four-byte password that holds 0x90 and 0x00
  int failingWrite = 0;      // the WriteFile call that fails, 0 for none
  uint32_t workSeed = 0;     // junk in the work area, as earlier entries leave it
  std::function<void(Run&)> prepare;  // more of what earlier entries left, if anything
};

// Picks the buffers, the password, a failing write and the work area's junk at random,
// edges and odd sizes among them.
inline void PickRunConditions(std::mt19937& random, DifferentialSetting& setting) {
  static const uint16_t LIMITS[] = {32, 33, 39, 64, 100, 257, 1000, 4099, 36864};
  setting.limit = LIMITS[random() % (sizeof LIMITS / sizeof LIMITS[0])];
  static const uint16_t RAWS[] = {11, 13, 100, 1024, 16384};
  setting.rawCapacity = RAWS[random() % (sizeof RAWS / sizeof RAWS[0])];
  setting.password = random() % 5 == 0;
  setting.failingWrite = random() % 4 == 0 ? static_cast<int>(1 + random() % 6) : 0;
  setting.workSeed = static_cast<uint32_t>(random());
}

// What can be seen of one decoding.
struct DecodingOutcome {
  int exitCode = 0;
  bool returned = false;
  std::string file;
  std::vector<std::string> log;
  std::string out;
  int writeCalls = 0;
  uint8_t errorCount = 0;
  uint16_t runningCrc = 0;
  // Where the input stands when the handler returned.
  std::ptrdiff_t windowOffset = 0;  // the window's next byte within the RawBuffer
  uint16_t windowCount = 0;
  int32_t windowRemaining = 0;
  uint8_t passwordIndex = 0;
  uint16_t rawLeft = 0;
};

using DecoderHandler = void (*)(Run&);

inline DecodingOutcome DecodeSetting(const DifferentialSetting& setting, DecoderHandler handler) {
  static const uint8_t KEY[] = {0x5A, 0x90, 0x00, 0xC3};
  Bytes packed = setting.packed;
  if (setting.password) {
    for (size_t i = 0; i < packed.size(); ++i) packed[i] ^= KEY[i % 4];
  }
  DecoderHarness harness(setting.kind, packed, setting.limit, setting.rawCapacity);
  Run& run = *harness.run;
  if (setting.password) {
    run.password.length = 4;
    std::memcpy(run.password.bytes, KEY, 4);
    run.input.window.passwordInForce = 4;
    run.input.window.passwordIndex = 4;
  }
  std::mt19937 junk(setting.workSeed);
  auto* work = reinterpret_cast<uint8_t*>(&run.work);
  for (size_t i = 0; i < sizeof run.work; i += 4) {
    const uint32_t bytes = junk();
    std::memcpy(work + i, &bytes, std::min<size_t>(4, sizeof run.work - i));
  }
  if (setting.prepare) setting.prepare(run);
  if (setting.failingWrite != 0) harness.faults.FailCall(Service::WriteFile, setting.failingWrite);

  DecodingOutcome o;
  bool handlerReturned = false;
  o.exitCode = MemoryDos::RunToEnd([&] {
    handler(run);
    handlerReturned = true;
    const EntryWindow& window = run.input.window;
    o.windowOffset = window.count != 0 ? window.readPosition - run.input.raw.storage : -1;
    o.windowCount = window.count;
    o.windowRemaining = window.remaining;
    o.passwordIndex = window.passwordIndex;
    o.rawLeft = run.input.raw.left;
    FlushOutput(run);
  });
  o.returned = handlerReturned;
  o.file.assign(harness.Output().begin(), harness.Output().end());
  o.log = harness.dos.log;
  o.out = harness.dos.out;
  o.writeCalls = harness.faults.Calls(Service::WriteFile);
  o.errorCount = run.errorCount;
  o.runningCrc = run.output.runningCrc;
  return o;
}

// Decodes the setting with both handlers and expects the same of them; `trace` names
// the case in a failure.
inline void ExpectSameDecoding(const DifferentialSetting& setting, DecoderHandler plain,
                               DecoderHandler fast, const std::string& trace) {
  SCOPED_TRACE(::testing::Message() << trace << " kind " << int{setting.kind} << " limit "
                                    << setting.limit << " raw " << setting.rawCapacity
                                    << " password " << setting.password << " failing write "
                                    << setting.failingWrite << " packed "
                                    << setting.packed.size());
  const DecodingOutcome expected = DecodeSetting(setting, plain);
  const DecodingOutcome actual = DecodeSetting(setting, fast);
  EXPECT_EQ(actual.exitCode, expected.exitCode);
  EXPECT_EQ(actual.returned, expected.returned);
  EXPECT_EQ(actual.out, expected.out);
  EXPECT_EQ(actual.errorCount, expected.errorCount);
  EXPECT_EQ(actual.writeCalls, expected.writeCalls);
  EXPECT_EQ(actual.log, expected.log);
  EXPECT_EQ(actual.runningCrc, expected.runningCrc);
  if (expected.returned) {
    EXPECT_EQ(actual.windowOffset, expected.windowOffset);
    EXPECT_EQ(actual.windowCount, expected.windowCount);
    EXPECT_EQ(actual.windowRemaining, expected.windowRemaining);
    EXPECT_EQ(actual.passwordIndex, expected.passwordIndex);
    EXPECT_EQ(actual.rawLeft, expected.rawLeft);
  }
  ASSERT_EQ(actual.file.size(), expected.file.size());
  ASSERT_TRUE(actual.file == expected.file);
}

// The sample data sets packed by `pack` as entries of `kind`, through a small buffer
// of `limit` bytes, with a failed write at none and at each of the first three
// flushes, and `password` for the second of them.
inline void ExpectSameOnSamples(uint8_t kind, Bytes (*pack)(const Bytes&), uint16_t limit,
                                bool password, DecoderHandler plain, DecoderHandler fast) {
  for (const SampleData& sample : SampleDataSets()) {
    for (int failing = 0; failing <= 3; ++failing) {
      DifferentialSetting setting;
      setting.kind = kind;
      setting.packed = pack(sample.data);
      setting.limit = limit;
      setting.rawCapacity = 1024;
      setting.failingWrite = failing;
      setting.password = password && failing == 2;
      ExpectSameDecoding(setting, plain, fast, sample.name + " failing " + std::to_string(failing));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_DIFFERENTIAL_H
