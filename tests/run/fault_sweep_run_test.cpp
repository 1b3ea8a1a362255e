// One scenario run once for every N, with the N-th call of a service failing, and the
// outcome checked each time.
#include <gtest/gtest.h>

#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

// Four files, one in a subdirectory, one empty; a 32-byte output buffer and a 1,024-byte
// input buffer, so that every entry takes several reads and writes.
struct Scenario {
  struct File {
    std::string path;  // as the in-memory platform names it
    std::string name;
    Bytes data;
  };
  // The order must be that of the entries in Make(), because the tests use an index here as the
  // order of creation and writing. With 32-byte writes the sizes give 4, 157, 0 and 2 writes: 33
  // bytes leave a last write of one byte, and the empty file is created but never written.
  std::vector<File> files = {
      {"OUT/A", "A", Filler(100, 1)},
      {"OUT/SUB/B", "B", Filler(5000, 2)},
      {"OUT/C", "C", {}},
      {"OUT/D", "D", Filler(33, 4)},
  };

  // Each call builds a fresh run, so the call counts start again and the N-th call is the same one
  // in each pass. The buffer sizes and the output directory have to be set before Go(). The
  // argument 2 gives the 32-byte output buffer.
  std::unique_ptr<WholeRun> Make() const {
    auto w = std::make_unique<WholeRun>();
    w->SmallOutputBuffer(2);
    w->RawCapacity(1024);
    w->OutputDirectory("C:OUT\\");
    w->dos.directories.insert("OUT");
    w->Archive({sfx::Stored("A", files[0].data), sfx::SubdirStart("SUB"),
                sfx::Stored("B", files[1].data), sfx::SubdirEnd(), sfx::Stored("C", files[2].data),
                sfx::Stored("D", files[3].data)});
    return w;
  }
  // The first `length` bytes of a file, used for what a failed write leaves behind. The length
  // must not exceed the file's size, since nothing here checks it.
  std::string Data(size_t i, size_t length) const {
    return std::string(files[i].data.begin(), files[i].data.begin() + length);
  }
  std::string Whole(size_t i) const { return Data(i, files[i].data.size()); }
};

TEST(FaultSweepRun, CleanRunIsTheReference) {
  Scenario s;
  auto w = s.Make();
  EXPECT_EQ(w->Go(), 0);
  for (size_t i = 0; i < s.files.size(); ++i) EXPECT_EQ(w->Contents(s.files[i].path), s.Whole(i));
  EXPECT_EQ(w->faults.Calls(Service::WriteFile), 4 + 157 + 0 + 2);
}

TEST(FaultSweepRun, EveryFailedWrite) {
  Scenario s;
  // The writes of each file, in order: all but the last come inside the handler.
  struct Write {
    size_t file;
    size_t index;
    size_t count;
  };
  std::vector<Write> writes;
  for (size_t f = 0; f < s.files.size(); ++f) {
    const size_t size = s.files[f].data.size();
    // Rounded up, so a part-filled last buffer counts as a write: 5,000 bytes give 157, and 0
    // bytes give none.
    const size_t count = (size + 31) / 32;
    for (size_t i = 0; i < count; ++i) writes.push_back({f, i, count});
  }
  // One pass more than there are writes. In it nothing may fail, which proves that the list above
  // is complete: a write it left out would be hit by this pass and change the exit code.
  for (size_t n = 1; n <= writes.size() + 1; ++n) {
    auto w = s.Make();
    w->faults.FailCall(Service::WriteFile, static_cast<int>(n));
    const int code = w->Go();
    if (n > writes.size()) {
      EXPECT_EQ(code, 0);
      continue;
    }
    const Write& bad = writes[n - 1];
    const std::string& out = w->dos.out;
    // The last write of a file is told apart from the others by its index. For A with its four
    // writes, n = 3 ends the run with 64 bytes on disk, while n = 4 leaves 96 bytes and the later
    // files are still extracted.
    if (bad.index + 1 < bad.count) {
      // Inside the handler: the run ends there.
      EXPECT_EQ(code, 1) << n;
      const std::string tail = BELL + " - error writing file, or disk full (1).\r\n" + BELL;
      EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << n;
      EXPECT_EQ(w->Contents(s.files[bad.file].path), s.Data(bad.file, bad.index * 32)) << n;
      for (size_t later = bad.file + 1; later < s.files.size(); ++later) {
        EXPECT_FALSE(w->Has(s.files[later].path)) << n;
      }
    } else {
      // The loop's final flush: its bytes are dropped, the CRC tells, the run goes on.
      EXPECT_EQ(code, 1) << n;
      EXPECT_NE(out.find(Extracting(s.files[bad.file].name) + BELL + CRC_WARNING), std::string::npos) << n;
      EXPECT_EQ(w->Contents(s.files[bad.file].path), s.Data(bad.file, bad.index * 32)) << n;
      for (size_t other = 0; other < s.files.size(); ++other) {
        if (other == bad.file) continue;
        EXPECT_EQ(w->Contents(s.files[other].path), s.Whole(other)) << n;
      }
    }
  }
}

TEST(FaultSweepRun, EveryFailedRead) {
  Scenario s;
  auto reference = s.Make();
  reference->Go();
  // The number of reads depends on the buffer size and the layout of the archive, so it is taken
  // from a clean run rather than written down.
  const int reads = reference->faults.Calls(Service::ReadFile);
  EXPECT_GT(reads, 4);
  const std::string tail = "\r\nI/O error reading from " + Printed(SELF) + BELL;
  for (int n = 1; n <= reads + 1; ++n) {
    auto w = s.Make();
    w->faults.FailCall(Service::ReadFile, n);
    const int code = w->Go();
    if (n > reads) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(w->dos.out, reference->dos.out);
      continue;
    }
    EXPECT_EQ(code, 1) << n;
    EXPECT_EQ(w->dos.out.substr(w->dos.out.size() - tail.size()), tail) << n;
    // Nothing is written after the failure: the output so far is a prefix of the
    // clean run's.
    const std::string before = w->dos.out.substr(0, w->dos.out.size() - tail.size());
    EXPECT_EQ(reference->dos.out.compare(0, before.size(), before), 0) << n;
  }
}

TEST(FaultSweepRun, EveryFailedCreate) {
  Scenario s;
  // Four files mean four creations, the empty one included, and the fifth pass must be clean. With
  // n = 3, A and SUB/B are there and whole, and C is missing along with D behind it.
  for (int n = 1; n <= 5; ++n) {
    auto w = s.Make();
    w->faults.FailCall(Service::CreateFile, n);
    const int code = w->Go();
    if (n == 5) {
      EXPECT_EQ(code, 0);
      continue;
    }
    EXPECT_EQ(code, 1) << n;
    const std::string tail = "\r\n       - CREATE failed." + BELL;
    EXPECT_EQ(w->dos.out.substr(w->dos.out.size() - tail.size()), tail) << n;
    EXPECT_EQ(w->dos.files.size(), static_cast<size_t>(n - 1)) << n;
    for (int i = 0; i < n - 1; ++i) {
      EXPECT_EQ(w->Contents(s.files[i].path), s.Whole(i)) << n;
    }
  }
}

TEST(FaultSweepRun, EveryRefusedDateStamp) {
  Scenario s;
  for (int n = 1; n <= 5; ++n) {
    auto w = s.Make();
    w->faults.FailCall(Service::SetFileDateTime, n);
    EXPECT_EQ(w->Go(), 0) << n;
    const size_t stamps = w->dos.out.find(" - unable to set file datestamp");
    if (n == 5) {
      EXPECT_EQ(stamps, std::string::npos);
      continue;
    }
    const Scenario::File& f = s.files[n - 1];
    EXPECT_NE(w->dos.out.find(Extracting(f.name) + " - unable to set file datestamp"),
              std::string::npos) << n;
    for (size_t i = 0; i < s.files.size(); ++i) {
      // Only the file whose stamp was refused lacks a date. The refusal touches neither its
      // contents nor the stamps of the files after it, and the exit code stays 0.
      EXPECT_EQ(w->dos.files[s.files[i].path].date.has_value(), static_cast<int>(i) != n - 1) << n;
      EXPECT_EQ(w->Contents(s.files[i].path), s.Whole(i)) << n;
    }
  }
}

TEST(FaultSweepRun, LostMessagesChangeNothingElse) {
  Scenario s;
  auto reference = s.Make();
  reference->Go();
  const int messages = reference->faults.Calls(Service::WriteMessage);
  ASSERT_GT(messages, 0);
  // The output text is not compared, since it lacks the lost message by design. What counts is
  // that the exit code and the files are those of the clean run.
  for (int n = 1; n <= messages; ++n) {
    auto w = s.Make();
    w->faults.FailCall(Service::WriteMessage, n);
    EXPECT_EQ(w->Go(), 0) << n;
    for (size_t i = 0; i < s.files.size(); ++i) {
      EXPECT_EQ(w->Contents(s.files[i].path), s.Whole(i)) << n;
    }
  }
}

TEST(FaultSweepRun, RefusedDirectoryEndsAtTheFirstFileInside) {
  Scenario s;
  auto w = s.Make();
  w->faults.FailCall(Service::CreateDirectory, 1);
  // The failed directory does not end the run by itself. Creating B fails because OUT/SUB is not
  // there, and that ends it, so C is never reached although its own directory exists.
  EXPECT_EQ(w->Go(), 1);
  EXPECT_TRUE(w->Has("OUT/A"));
  EXPECT_FALSE(w->Has("OUT/SUB/B"));
  EXPECT_FALSE(w->Has("OUT/C"));
}

}  // namespace
}  // namespace vantrels::testing
