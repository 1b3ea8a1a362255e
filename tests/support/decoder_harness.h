// Runs one decoder on given packed bytes, as the entry loop would: the packed bytes are
// the current entry's data, the output goes to a file in memory through an
// OutputBuffer of the chosen limit, and the loop's final FlushOutput follows.
#ifndef VANTRELS_TESTS_SUPPORT_DECODER_HARNESS_H
#define VANTRELS_TESTS_SUPPORT_DECODER_HARNESS_H

#include <memory>
#include <string>
#include <vector>

#include "archive/archive_input.h"
#include "common/run.h"
#include "output/output_stage.h"
#include "tests/support/faulty_dos.h"
#include "tests/support/memory_dos.h"

namespace vantrels::testing {

struct DecoderHarness {
  using Handler = void (*)(Run&);

  // `kind` becomes the entry's kind; `limit` the OutputBuffer's capacity.
  DecoderHarness(uint8_t kind, const Bytes& packed, uint16_t limit = 36864,
                 uint16_t rawCapacity = 16384)
        : run(std::make_unique<Run>(faults)), storage(static_cast<size_t>(limit) + 1) {
    dos.PutOwnFile("SELF", packed);
    DosHandle handle = 0;
    dos.OpenOwnFile(reinterpret_cast<const uint8_t*>("SELF"), OPEN_READ_ONLY, &handle);
    run->dosMajorVersion = 5;
    run->input.archiveHandle = handle;
    run->input.raw.capacity = rawCapacity;
    PlaceInput(*run, 0);
    run->input.header.kind = kind;
    run->input.header.packedSize = static_cast<uint32_t>(packed.size());
    StartEntryData(*run);
    run->output.buffer.storage = storage.data();
    run->output.buffer.limit = limit;
    run->anySelected = 1;  // an entry's output has been prepared
    dos.CreateFile(reinterpret_cast<const uint8_t*>("OUT"), &run->output.outputHandle);
  }

  // The entry's data scrambled with `length` bytes of password: the password comes into
  // force from the data's first byte, as for an entry read from an archive.
  void SetPassword(const uint8_t* bytes, uint8_t length) {
    for (uint8_t i = 0; i < length; ++i) run->password.bytes[i] = bytes[i];
    run->password.length = length;
    StartEntryData(*run);
  }

  // Runs the handler, then the loop's final flush. Returns the exit code when the run
  // ended (inside the handler, or in the final flush), or -1 when it did not;
  // `returned` tells whether the handler returned.
  int Decode(Handler handler) {
    returned = false;
    return MemoryDos::RunToEnd([&] {
      handler(*run);
      returned = true;
      FlushOutput(*run);
    });
  }

  // The bytes written to the output file so far.
  const Bytes& Output() { return dos.files["OUT"].contents; }

  MemoryDos dos;
  FaultyDos faults{dos};  // the platform the run sees: dos, with the faults a test sets
  std::unique_ptr<Run> run;
  std::vector<uint8_t> storage;
  bool returned = false;
};

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_DECODER_HARNESS_H
