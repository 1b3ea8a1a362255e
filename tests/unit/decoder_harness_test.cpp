/*
 * Runs DecodeStored through the harness in two ways: to its normal end, where the handler returns
 * and the output and running CRC match the input, and into a failing write, where the run ends
 * before the handler can return.
 */
#include "tests/support/decoder_harness.h"

#include <gtest/gtest.h>

#include "methods/stored.h"
#include "output/crc.h"

namespace vantrels::testing {
namespace {

TEST(DecoderHarness, StoredEntryComesOutWithItsCrc) {
  const Bytes data = ToBytes("hello, world");
  DecoderHarness harness(2, data);
  EXPECT_EQ(harness.Decode(DecodeStored), -1);
  EXPECT_TRUE(harness.returned);
  EXPECT_EQ(harness.Output(), data);
  EXPECT_EQ(harness.run->output.runningCrc, UpdateCrc(0, data.data(), data.size()));
}

TEST(DecoderHarness, FailedWriteEndsTheRunInsideTheHandler) {
  DecoderHarness harness(2, Bytes(100, 'x'), 32);
  // The injected error 1 comes back as Decode's result and in the brackets of the message.
  harness.faults.FailCall(Service::WriteFile, 1);
  EXPECT_EQ(harness.Decode(DecodeStored), 1);
  EXPECT_FALSE(harness.returned);
  EXPECT_EQ(harness.dos.out, "\a - error writing file, or disk full (1).\r\n\a");
}

}  // namespace
}  // namespace vantrels::testing
