// The output stage's stores: each stretch store gives the writes, the sizes, the
// bytes and the result of storing its bytes one at a time by its rule, wherever the
// buffer stands and whichever flush fails; the room-then-commit pair never flushes.
#include "output/output_stage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/decoder_harness.h"

namespace vantrels::testing {
namespace {

struct Case {
  const char* name;
  uint16_t limit;
  uint16_t fillBefore;  // bytes stored before the stretch
  uint16_t count;       // bytes of the stretch
  int failingWrite;     // the WriteFile call that fails, 0 for none
};

const Case CASES[] = {
    {"fits", 32, 0, 10, 0},
    {"fills the buffer exactly", 32, 22, 10, 0},
    {"meets a full buffer", 32, 32, 1, 0},
    {"crosses the limit", 32, 20, 100, 0},
    {"nothing at a full buffer", 32, 32, 0, 0},
    {"first flush fails", 32, 20, 100, 1},
    {"second flush fails", 32, 20, 100, 2},
    {"odd limit", 33, 5, 200, 0},
};

struct Outcome {
  bool stored = false;
  uint16_t fill = 0;  // after the stretch, before the final flush
  std::vector<std::string> log;
  Bytes file;
  std::string Describe() const { return std::to_string(stored) + " " + std::to_string(fill); }
};

// Stores the case's bytes with `store`, then flushes as the entry loop would.
Outcome Store(const Case& c, const std::function<bool(vantrels::Run&, const Bytes&)>& store) {
  DecoderHarness h(2, {}, c.limit);
  if (c.failingWrite != 0) h.faults.FailCall(Service::WriteFile, c.failingWrite);
  Bytes before(c.fillBefore), stretch(c.count);
  for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(0xB0 + i % 16);
  for (size_t i = 0; i < stretch.size(); ++i) stretch[i] = static_cast<uint8_t>(i);
  Outcome o;
  EXPECT_EQ(MemoryDos::RunToEnd([&] {
              for (uint8_t b : before) ASSERT_TRUE(PutOutputByte(*h.run, b));
              o.stored = store(*h.run, stretch);
              o.fill = h.run->output.buffer.fill;
              FlushOutput(*h.run);
            }),
            -1);
  o.log = h.dos.log;
  o.file = h.Output();
  return o;
}

void ExpectSame(const Outcome& stretch, const Outcome& oneByOne) {
  EXPECT_EQ(stretch.Describe(), oneByOne.Describe());
  EXPECT_EQ(stretch.log, oneByOne.log);
  EXPECT_EQ(stretch.file, oneByOne.file);
}

TEST(OutputStage, PutOutputBytesStoresLikeOneByteAtATime) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    ExpectSame(Store(c, [](vantrels::Run& run, const Bytes& b) { return PutOutputBytes(run, b.data(), b.size()); }),
               Store(c, [](vantrels::Run& run, const Bytes& b) {
                 for (uint8_t byte : b) {
                   if (!PutOutputByte(run, byte)) return false;
                 }
                 return true;
               }));
  }
}

TEST(OutputStage, PutRepeatedBytesStoresLikeOneByteAtATime) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    ExpectSame(Store(c, [](vantrels::Run& run, const Bytes& b) {
                 return PutRepeatedBytes(run, 0x5A, static_cast<uint16_t>(b.size()));
               }),
               Store(c, [](vantrels::Run& run, const Bytes& b) {
                 for (size_t i = 0; i < b.size(); ++i) {
                   if (!PutOutputByte(run, 0x5A)) return false;
                 }
                 return true;
               }));
  }
}

// The eager rule one byte at a time: store, then flush a full buffer.
bool EagerByte(vantrels::Run& run, uint8_t byte) {
  OutputBuffer& buffer = run.output.buffer;
  buffer.storage[buffer.fill++] = byte;
  return buffer.fill != buffer.limit || FlushOutput(run);
}

TEST(OutputStage, EagerOutputFlushesAsSoonAsTheBufferIsFull) {
  for (const Case& c : CASES) {
    if (c.fillBefore == c.limit) continue;  // the eager rule never leaves a full buffer
    SCOPED_TRACE(c.name);
    const Outcome reference = Store(c, [](vantrels::Run& run, const Bytes& b) {
      for (uint8_t byte : b) {
        if (!EagerByte(run, byte)) return false;
      }
      return true;
    });
    ExpectSame(Store(c, [](vantrels::Run& run, const Bytes& b) {
                 EagerOutput out(run);
                 bool ok = true;
                 for (size_t i = 0; ok && i < b.size(); ++i) ok = out.Store(b[i]);
                 out.Finish();
                 return ok;
               }),
               reference);
    const Outcome repeated = Store(c, [](vantrels::Run& run, const Bytes& b) {
      EagerOutput out(run);
      const bool ok = out.StoreRepeated(0x5A, static_cast<uint16_t>(b.size()));
      out.Finish();
      return ok;
    });
    const Outcome repeatedReference = Store(c, [](vantrels::Run& run, const Bytes& b) {
      for (size_t i = 0; i < b.size(); ++i) {
        if (!EagerByte(run, 0x5A)) return false;
      }
      return true;
    });
    ExpectSame(repeated, repeatedReference);
    EXPECT_LT(repeated.fill, c.limit);
  }
}

TEST(OutputStage, RoomThenCommitNeverFlushes) {
  DecoderHarness h(2, {}, 32);
  vantrels::Run& run = *h.run;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(PutOutputByte(run, 'a'));
  EXPECT_EQ(OutputRoom(run, 13), nullptr);  // 12 bytes of room
  uint8_t* place = OutputRoom(run, 12);
  ASSERT_EQ(place, run.output.buffer.storage + 20);
  for (int i = 0; i < 12; ++i) place[i] = 'b';
  CommitOutput(run, 5);  // only the first five are output
  EXPECT_EQ(run.output.buffer.fill, 25);
  EXPECT_EQ(OutputRoom(run, 8), nullptr);
  ASSERT_NE(OutputRoom(run, 7), nullptr);
  CommitOutput(run, 7);  // the buffer is now full, and still nothing was written
  EXPECT_EQ(h.faults.Calls(Service::WriteFile), 0);
  EXPECT_EQ(OutputRoom(run, 0), run.output.buffer.storage + 32);
  EXPECT_EQ(OutputRoom(run, 1), nullptr);
  ASSERT_EQ(MemoryDos::RunToEnd([&] { FlushOutput(run); }), -1);
  EXPECT_EQ(h.Output(), ToBytes(std::string(20, 'a') + std::string(12, 'b')));
}

}  // namespace
}  // namespace vantrels::testing
