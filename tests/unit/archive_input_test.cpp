// The archive input, one operation at a time: the password cycle over an entry's
// packed bytes, the skip behind an entry's data whatever was read of it, and the
// bytes a handler leaves unread, searched as they lie in the file.
#include "archive/archive_input.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/decoder_harness.h"
#include "tests/support/faulty_dos.h"
#include "tests/support/whole_run.h"

namespace vantrels::testing {
namespace {

// A run over an archive read through ReadEntryHeader and GetEntryByte directly.
struct Reader {
  explicit Reader(const Bytes& archive, uint16_t capacity = 1024, uint8_t specs = 0)
      : run(std::make_unique<vantrels::Run>(dos)) {
    dos.PutOwnFile("SELF", archive);
    DosHandle handle = 0;
    dos.OpenOwnFile(reinterpret_cast<const uint8_t*>("SELF"), OPEN_READ_ONLY, &handle);
    run->input.archiveHandle = handle;
    run->input.raw.capacity = capacity;
    PlaceInput(*run, 0);
    run->fileSpecs.count = specs;
  }
  MemoryDos dos;
  std::unique_ptr<vantrels::Run> run;
};

// FindArchiveStart tells what it found and prints nothing: the caller words it.
TEST(ArchiveInput, FindArchiveStartTellsWhatItFoundAndPrintsNothing) {
  Bytes program = sfx::SelfExtractorPrefix(3);
  const Bytes archive = sfx::BuildArchive({sfx::Stored("A", Text("a")), sfx::End()});
  program.insert(program.end(), archive.begin(), archive.end());
  Bytes notProgram = program;
  notProgram[1] = 'Y';
  const uint32_t start = 3 * 16 + STUB_IMAGE_SIZE;
  struct Case {
    const char* name;
    const Bytes* file;
    Service failing;  // GetVersion: none
    ArchiveStartResult result;
    uint32_t start;
  };
  const Case cases[] = {
      {"found", &program, Service::GetVersion, ArchiveStartResult::FOUND, start},
      {"read fails", &program, Service::ReadFile, ArchiveStartResult::READ_FAILED, 0},
      {"no MZ", &notProgram, Service::GetVersion, ArchiveStartResult::NOT_EXECUTABLE, 0},
      {"seek fails", &program, Service::MoveFilePointer, ArchiveStartResult::SEEK_FAILED, start},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDos dos;
    FaultyDos faults(dos);
    dos.PutOwnFile("SELF", *c.file);
    auto owned = std::make_unique<vantrels::Run>(faults);
    vantrels::Run& run = *owned;
    DosHandle handle = 0;
    ASSERT_TRUE(faults.OpenOwnFile(reinterpret_cast<const uint8_t*>("SELF"), OPEN_READ_ONLY, &handle));
    run.input.archiveHandle = handle;
    run.input.raw.capacity = 1024;
    PlaceInput(run, 0);
    if (c.failing != Service::GetVersion) faults.FailCall(c.failing, 1);
    uint32_t found = 99;
    EXPECT_EQ(FindArchiveStart(run, &found), c.result);
    EXPECT_EQ(found, c.start);
    EXPECT_EQ(dos.out, "");
    if (c.result != ArchiveStartResult::FOUND) continue;
    // The input stands at the archive: the first header is read from there.
    EXPECT_EQ(run.input.entryDataStart, start);
    ASSERT_EQ(MemoryDos::RunToEnd([&] { ASSERT_TRUE(ReadEntryHeader(run)); }), -1);
    EXPECT_EQ(run.input.header.name[0], 'A');
    EXPECT_EQ(run.input.entryDataStart, start + 29);
  }
}

// StartEntryData: the window takes the packed size for a kind with data and keeps its
// limit for the end kinds; the password comes into force from the data's first byte.
TEST(ArchiveInput, StartEntryDataSetsTheWindowForTheKind) {
  const uint8_t key[] = {0x11, 0x22};
  for (uint8_t kind : {KIND_STORED, KIND_SQUEEZED, KIND_SUBDIR_START, KIND_END, KIND_SUBDIR_END}) {
    SCOPED_TRACE(int{kind});
    DecoderHarness harness(kind, Filler(40, 3));
    vantrels::Run& run = *harness.run;
    run.input.window.remaining = 777;
    run.input.header.packedSize = 12;
    harness.SetPassword(key, 2);
    const bool endKind = kind == KIND_END || kind == KIND_SUBDIR_END;
    EXPECT_EQ(run.input.window.remaining, endKind ? 777 : 12);
    EXPECT_EQ(run.input.window.passwordInForce, 2);
    EXPECT_EQ(run.input.window.passwordIndex, 2);
    EXPECT_EQ(run.input.entryDataStart, 0u);
    if (endKind) continue;
    uint8_t byte = 0;
    ASSERT_EQ(MemoryDos::RunToEnd([&] { ASSERT_TRUE(GetEntryByte(run, byte)); }), -1);
    EXPECT_EQ(byte, Filler(40, 3)[0] ^ key[0]);
  }
}

TEST(ArchiveInput, SkipLandsBehindThePackedDataWhateverWasRead) {
  const Bytes data = Filler(3000, 4);
  const Bytes archive = sfx::BuildArchive({sfx::Raw(Filler(10, 5)), sfx::Stored("A", data),
                                           sfx::Stored("NEXT", Text("n")), sfx::End()});
  for (uint16_t capacity : {1024, 16384}) {
    for (uint8_t specs : {0, 1}) {
      for (size_t taken : {size_t{0}, size_t{1}, size_t{1500}, size_t{3000}, size_t{3001}}) {
        Reader r(archive, capacity, specs);
        ASSERT_TRUE(ReadEntryHeader(*r.run));
        ReleaseEntryWindow(*r.run);
        EXPECT_EQ(r.run->input.entryDataStart, 10u + 29u);
        uint8_t byte = 0;
        for (size_t i = 0; i < taken; ++i) {
          const bool got = GetEntryByte(*r.run, byte);
          EXPECT_EQ(got, i < data.size());
          if (got) {
            EXPECT_EQ(byte, data[i]);
          }
        }
        SkipToNextEntry(*r.run);
        EXPECT_EQ(r.dos.log.back(), "seek " + std::to_string(10 + 29 + data.size()));
        ASSERT_TRUE(ReadEntryHeader(*r.run));
        EXPECT_EQ(r.run->input.header.name[0], 'N') << taken;
        EXPECT_EQ(r.run->input.entryDataStart, 10u + 29u + 3000u + 29u);
      }
    }
  }
}

TEST(ArchiveInput, PasswordBytesInTurnByteByByte) {
  MemoryDos dos;
  auto run = std::make_unique<vantrels::Run>(dos);
  dos.PutOwnFile("SELF", sfx::BuildArchive({sfx::Stored("A", {0, 1, 2, 3, 4}), sfx::End()}));
  DosHandle handle = 0;
  dos.OpenOwnFile(reinterpret_cast<const uint8_t*>("SELF"), OPEN_READ_ONLY, &handle);
  run->input.archiveHandle = handle;
  run->input.raw.capacity = 1024;
  PlaceInput(*run, 0);
  const uint8_t pw[3] = {0x10, 0x20, 0x40};
  for (int i = 0; i < 3; ++i) run->password.bytes[i] = pw[i];
  run->password.length = 3;
  ASSERT_TRUE(ReadEntryHeader(*run));
  ReleaseEntryWindow(*run);
  EXPECT_EQ(run->input.entryDataStart, 29u);
  for (int i = 0; i < 5; ++i) {
    uint8_t byte = 0;
    ASSERT_TRUE(GetEntryByte(*run, byte));
    EXPECT_EQ(byte, i ^ pw[i % 3]) << i;
  }
  uint8_t byte = 0xAA;
  EXPECT_FALSE(GetEntryByte(*run, byte));
  EXPECT_EQ(byte, 0);
  EXPECT_FALSE(GetEntryByte(*run, byte));  // and again
  // The end marker behind is read with no password step.
  ASSERT_TRUE(ReadEntryHeader(*run));
  EXPECT_EQ(run->input.header.kind, KIND_END);
}

// Sets up the archive input over `archive` (which starts at byte 0 of the own file)
// as start-up leaves it.
void OpenArchive(WholeRun& w, const Bytes& archive, uint16_t capacity) {
  w.dos.PutOwnFile(SELF, archive);
  DosHandle handle = 0;
  ASSERT_TRUE(w.dos.OpenOwnFile(reinterpret_cast<const uint8_t*>(SELF.c_str()), 0, &handle));
  vantrels::Run& run = *w.run;
  run.input.archiveHandle = handle;
  run.input.raw.capacity = capacity;
  PlaceInput(run, 0);
}

TEST(ArchiveInput, UnreadEntryBytesAreSearchedAsStored) {
  // The entry's plain bytes hold an end marker (0x1A 0x00) behind its first byte; as
  // stored, combined with "K" (0x4B), they hold no 0x1A. A handler that stops after
  // one byte leaves the rest to the search for the next header, which must find the
  // entry B behind them.
  const Bytes plain = {'x', 0x1A, 0x00, 'y', 'z'};
  sfx::Entry a = sfx::Stored("A", plain);
  a.packed = sfx::Scramble(plain, "K");
  for (uint8_t b : a.packed) ASSERT_NE(b, 0x1A);
  const Bytes archive = sfx::BuildArchive({a, sfx::Stored("B", Text("b")), sfx::End()});

  for (uint16_t capacity : {uint16_t{1024}, uint16_t{40}, uint16_t{34}}) {
    SCOPED_TRACE(capacity);
    WholeRun w;
    w.UsePassword("K");
    OpenArchive(w, archive, capacity);
    vantrels::Run& run = *w.run;
    const int code = MemoryDos::RunToEnd([&] {
      ASSERT_TRUE(ReadEntryHeader(run));
      ReleaseEntryWindow(run);
      uint8_t byte = 0;
      ASSERT_TRUE(GetEntryByte(run, byte));
      EXPECT_EQ(byte, 'x');
      ASSERT_TRUE(ReadEntryHeader(run));
      EXPECT_EQ(run.input.header.kind, 2);
      EXPECT_EQ(run.input.header.name[0], 'B');
      ReleaseEntryWindow(run);
      ASSERT_TRUE(GetEntryByte(run, byte));
      EXPECT_EQ(byte, 'b' ^ 'K');  // B was stored unscrambled: the password still applies
      EXPECT_FALSE(GetEntryByte(run, byte));
      EXPECT_EQ(byte, 0);
    });
    EXPECT_EQ(code, -1) << w.dos.out;
  }
}

TEST(ArchiveInput, PasswordCycleRestartsWithEveryEntryAndSkipsHeaders) {
  // Password of length 3: bytes 0..4 of an entry combine with password bytes 0,1,2,0,1.
  const Bytes zeros(5, 0);
  const Bytes archive = sfx::BuildArchive(
      {sfx::Stored("A", zeros), sfx::Stored("B", Bytes(4, 0)), sfx::End()});
  for (uint16_t capacity : {uint16_t{1024}, uint16_t{33}}) {
    WholeRun w;
    w.UsePassword("XYZ");
    OpenArchive(w, archive, capacity);
    vantrels::Run& run = *w.run;
    std::vector<std::string> seen;
    const int code = MemoryDos::RunToEnd([&] {
      for (int entry = 0; entry < 2; ++entry) {
        ASSERT_TRUE(ReadEntryHeader(run));
        ReleaseEntryWindow(run);
        std::string bytes;
        uint8_t byte = 0;
        while (GetEntryByte(run, byte)) bytes += static_cast<char>(byte);
        seen.push_back(bytes);
      }
      ASSERT_TRUE(ReadEntryHeader(run));
      EXPECT_EQ(run.input.header.kind, 0);
    });
    EXPECT_EQ(code, -1) << w.dos.out;
    EXPECT_EQ(seen, (std::vector<std::string>{"XYZXY", "XYZX"})) << capacity;
  }
}

}  // namespace
}  // namespace vantrels::testing
