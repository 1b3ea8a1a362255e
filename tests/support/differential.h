// Differential runs of a decoder: the same entry decoded by a plain, step-by-step
// decoder written from the rules of the format and by the one the program uses, each
// in a fresh run on the in-memory platform, and everything that can be seen of the
// two compared: the output file, every read and write with its size, the messages,
// how the run ended, the error count, RunningCrc, and, when the handler returned,
// where the input stands (the next header is read from there). Plain code, for the
// decoder fuzz targets as for the tests (differential_checks.h gives the tests' checks).
#ifndef VANTRELS_TESTS_SUPPORT_DIFFERENTIAL_H
#define VANTRELS_TESTS_SUPPORT_DIFFERENTIAL_H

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
#include "tests/support/plain_decoders.h"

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

inline DecodingOutcome DecodeSetting(const DifferentialSetting& setting, DecoderHandler handler) {
  static const uint8_t KEY[] = {0x5A, 0x90, 0x00, 0xC3};
  Bytes packed = setting.packed;
  if (setting.password) {
    for (size_t i = 0; i < packed.size(); ++i) packed[i] ^= KEY[i % 4];
  }
  DecoderHarness harness(setting.kind, packed, setting.limit, setting.rawCapacity);
  Run& run = *harness.run;
  if (setting.password) harness.SetPassword(KEY, 4);
  // (SplitMix64: eight bytes a step, so that the work area's junk costs little beside
  // the decoding.)
  uint64_t junk = setting.workSeed;
  auto* work = reinterpret_cast<uint8_t*>(&run.work);
  for (size_t i = 0; i < sizeof run.work; i += 8) {
    uint64_t bytes = (junk += 0x9E3779B97F4A7C15ull);
    bytes = (bytes ^ (bytes >> 30)) * 0xBF58476D1CE4E5B9ull;
    bytes = (bytes ^ (bytes >> 27)) * 0x94D049BB133111EBull;
    bytes ^= bytes >> 31;
    std::memcpy(work + i, &bytes, std::min<size_t>(8, sizeof run.work - i));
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

// What of `actual` differs from `expected`, one line a difference; empty when they
// agree in everything. Where the input stands counts only when the handler returned.
inline std::string OutcomeDifference(const DecodingOutcome& expected, const DecodingOutcome& actual) {
  std::string difference;
  auto check = [&difference](bool same, const char* what, long long expectedValue, long long actualValue) {
    if (same) return;
    difference += std::string(what) + ": expected " + std::to_string(expectedValue) + ", got " +
                  std::to_string(actualValue) + "\n";
  };
  check(actual.exitCode == expected.exitCode, "exit code", expected.exitCode, actual.exitCode);
  check(actual.returned == expected.returned, "handler returned", expected.returned, actual.returned);
  check(actual.out == expected.out, "message bytes", static_cast<long long>(expected.out.size()),
        static_cast<long long>(actual.out.size()));
  check(actual.errorCount == expected.errorCount, "error count", expected.errorCount, actual.errorCount);
  check(actual.writeCalls == expected.writeCalls, "write calls", expected.writeCalls, actual.writeCalls);
  if (actual.log != expected.log) {
    size_t at = 0;
    while (at < actual.log.size() && at < expected.log.size() && actual.log[at] == expected.log[at]) ++at;
    difference += "platform calls differ from call " + std::to_string(at) + ": expected \"" +
                  (at < expected.log.size() ? expected.log[at] : std::string("(none)")) + "\", got \"" +
                  (at < actual.log.size() ? actual.log[at] : std::string("(none)")) + "\"\n";
  }
  check(actual.runningCrc == expected.runningCrc, "RunningCrc", expected.runningCrc, actual.runningCrc);
  if (expected.returned && actual.returned) {
    check(actual.windowOffset == expected.windowOffset, "window offset", expected.windowOffset,
          actual.windowOffset);
    check(actual.windowCount == expected.windowCount, "window count", expected.windowCount,
          actual.windowCount);
    check(actual.windowRemaining == expected.windowRemaining, "window remaining",
          expected.windowRemaining, actual.windowRemaining);
    check(actual.passwordIndex == expected.passwordIndex, "password index", expected.passwordIndex,
          actual.passwordIndex);
    check(actual.rawLeft == expected.rawLeft, "RawBuffer left", expected.rawLeft, actual.rawLeft);
  }
  if (actual.file != expected.file) {
    size_t at = 0;
    while (at < actual.file.size() && at < expected.file.size() && actual.file[at] == expected.file[at]) ++at;
    difference += "output file of " + std::to_string(actual.file.size()) + " bytes, expected " +
                  std::to_string(expected.file.size()) + ", first different at " + std::to_string(at) + "\n";
  }
  return difference;
}

// The setting decoded by `plain` and by `decoder`: what differs (OutcomeDifference).
inline std::string DecodingDifference(const DifferentialSetting& setting, DecoderHandler plain,
                                      DecoderHandler decoder) {
  return OutcomeDifference(DecodeSetting(setting, plain), DecodeSetting(setting, decoder));
}

// How a setting reads in a failure.
inline std::string DescribeSetting(const DifferentialSetting& setting) {
  return "kind " + std::to_string(setting.kind) + " limit " + std::to_string(setting.limit) + " raw " +
         std::to_string(setting.rawCapacity) + " password " + std::to_string(setting.password) +
         " failing write " + std::to_string(setting.failingWrite) + " packed " +
         std::to_string(setting.packed.size());
}

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_DIFFERENTIAL_H
