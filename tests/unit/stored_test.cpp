// The stored methods' handler: whole stretches of the window go to the output, with
// the reads, the writes, the CRC and the password place of taking the bytes one by one.
#include "methods/stored.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_input.h"
#include "common/reporting.h"
#include "output/output_stage.h"
#include "tests/support/decoder_harness.h"
#include "tests/support/plain_decoders.h"
#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

// Runs DecodeStored and StoredByteByByte over the same packed bytes in separate harnesses, then
// compares all they leave behind.
TEST(Stored, StretchesAgreeWithByteByByte) {
  struct Case {
    size_t size;
    uint16_t limit;
    uint16_t capacity;
    std::string password;
  };
  // The sizes lie on and around the limits: 32 bytes fill a limit of 32 exactly and 33 go one past
  // it. The limits lie below, at and above the capacity. With "LONGER", 7 bytes go once round the
  // 6 characters and one further.
  const Case cases[] = {
      {0, 36864, 16384, ""},     {1, 32, 1024, ""},         {32, 32, 1024, ""},
      {33, 32, 1024, ""},        {5000, 1000, 1024, ""},    {5000, 1024, 1024, ""},
      {5000, 1023, 1025, ""},    {100000, 36864, 16384, ""}, {65536, 65535, 16384, ""},
      {5000, 1000, 1024, "ABC"}, {100000, 36864, 16384, "SECRET"}, {7, 32, 1024, "LONGER"},
  };
  for (const Case& c : cases) {
    const Bytes packed = Filler(c.size, static_cast<uint32_t>(c.size));
    Bytes outputs[2];
    std::vector<std::string> logs[2];
    uint16_t crcs[2] = {};
    uint8_t indexes[2] = {};
    for (int way = 0; way < 2; ++way) {
      DecoderHarness h(2, packed, c.limit, c.capacity);
      h.SetPassword(reinterpret_cast<const uint8_t*>(c.password.data()),
                    static_cast<uint8_t>(c.password.size()));
      EXPECT_EQ(h.Decode(way == 0 ? DecodeStored : StoredByteByByte), -1);
      outputs[way] = h.Output();
      logs[way] = h.dos.log;
      crcs[way] = h.run->output.runningCrc;
      EXPECT_EQ(h.run->input.window.count, 0);
      // The place in the password must match as well, or data decoded afterwards would be
      // unscrambled from a different character.
      indexes[way] = h.run->input.window.passwordIndex;
    }
    EXPECT_EQ(outputs[0], outputs[1]) << c.size << " " << c.limit;
    // Equal output could still come from different DOS calls; the logs would show that.
    EXPECT_EQ(logs[0], logs[1]) << c.size << " " << c.limit;
    EXPECT_EQ(crcs[0], crcs[1]);
    EXPECT_EQ(indexes[0], indexes[1]);
    // Two ways that agree could both be wrong, so the output is also held against bytes worked out
    // without either decoder.
    EXPECT_EQ(outputs[0], sfx::Scramble(packed, c.password));
  }
}

TEST(Stored, WindowStateAgreesAfterAStretchEndsMidBuffer) {
  // The entry ends inside the RawBuffer: what follows is read on from the same place.
  const Bytes archive = sfx::BuildArchive(
      {sfx::Stored("A", Filler(700, 1)), sfx::Stored("B", Filler(10, 2)), sfx::End()});
  for (int way = 0; way < 2; ++way) {
    DecoderHarness h(2, archive, 64, 1024);
    // A failed ASSERT inside the lambda leaves only the lambda, not the test.
    ASSERT_EQ(MemoryDos::RunToEnd([&] {
                ASSERT_TRUE(ReadEntryHeader(*h.run));
                ReleaseEntryWindow(*h.run);
                (way == 0 ? DecodeStored : StoredByteByByte)(*h.run);
                FlushOutput(*h.run);
                ASSERT_TRUE(ReadEntryHeader(*h.run));
              }),
              -1);
    EXPECT_EQ(h.run->input.header.name[0], 'B');
    // B's header begins at 29 + 700 = 729 and its data at 758, so a decoder that took a byte too
    // many or too few would miss it.
    EXPECT_EQ(h.run->input.entryDataStart, 29u + 700u + 29u);
    EXPECT_EQ(h.Output(), Filler(700, 1));
  }
}

}  // namespace
}  // namespace vantrels::testing
