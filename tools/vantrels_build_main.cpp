// vantrels-build [OPTION...] OUTPUT.EXE FILE-OR-FOLDER...
//
// Makes a self-extracting file of the given files and folders: every file packed with
// the method asked for, or with the best of them (build_options.h lists the options),
// every folder as a subdirectory start (kind 30), its contents and a subdirectory end
// (kind 31), recursively, then the end marker. Within a folder the entries come in the
// byte order of their DOS names; the PATHs themselves keep the order of the command
// line.
//
// Everything is checked before anything is written: a name DOS could not hold (unless
// --short-names gives it one), a time DOS cannot stamp, a file too large for the
// archive's 32-bit sizes, or anything that is neither a regular file nor a folder is
// refused with a message on standard error, exit code 1 and no OUTPUT (an OUTPUT that
// existed stays as it was). The archive is written to a temporary file beside OUTPUT
// and renamed over it when complete.
//
// The jobs have rooms of their own: the options (build_options.h), collecting the items
// from disk (build_items.h), the password (build_password.h), the writer
// (build_writer.h) with its clean-up on an interrupt (build_interrupts.h).
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/format.h"
#include "tools/build_interrupts.h"
#include "tools/build_items.h"
#include "tools/build_messages.h"
#include "tools/build_options.h"
#include "tools/build_password.h"
#include "tools/build_writer.h"
#include "tools/sfx_builder.h"

namespace {

namespace fs = std::filesystem;

using vantrels::builder::BUILD_PROGRAM;
using vantrels::builder::BuildOptions;
using vantrels::builder::Messages;

// Whether the file at `path` is an archive such as this program writes: a
// self-extracting file ("MZ", and an entry header where the archive begins, behind the
// executable header and the stub), or a bare archive (a whole entry header at its first
// byte, and the entry's data inside the file; an end marker alone is an empty one).
bool IsArchiveFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t head[vantrels::HEADER_SIZE] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const size_t got = static_cast<size_t>(in.gcount());
  auto isHeader = [](uint8_t marker, uint8_t kind) {
    return marker == vantrels::HEADER_MARKER &&
           (kind == vantrels::KIND_END || vantrels::IsMethodKind(kind) ||
            kind == vantrels::KIND_SUBDIR_START);
  };
  if (got >= vantrels::EXE_CHECK_SIZE && head[0] == 'M' && head[1] == 'Z') {
    in.clear();
    uint8_t header[2] = {};
    in.seekg(static_cast<std::streamoff>(vantrels::ArchiveStart(head)));
    return in.read(reinterpret_cast<char*>(header), sizeof header) && isHeader(header[0], header[1]);
  }
  if (got < vantrels::SHORT_HEADER_SIZE || !isHeader(head[0], head[1])) return false;
  std::error_code error;
  const uint64_t size = fs::file_size(path, error);
  if (head[1] == vantrels::KIND_END) return size == vantrels::SHORT_HEADER_SIZE;
  if (got < vantrels::HEADER_SIZE) return false;
  const uint64_t packedSize = uint64_t{head[15]} | uint64_t{head[16]} << 8 |
                              uint64_t{head[17]} << 16 | uint64_t{head[18]} << 24;
  return !error && vantrels::HEADER_SIZE + packedSize <= size;
}

int NothingWritten() {
  std::fprintf(stderr, "%s: nothing written\n", BUILD_PROGRAM);
  return 1;
}

int Build(const BuildOptions& options) {
  Messages messages;
  vantrels::builder::CatchInterrupts();
  const std::string& outputPath = options.output;
  std::string existingOutput;
  std::error_code error;
  const fs::file_status outputStatus = fs::status(outputPath, error);
  if (fs::exists(outputStatus)) {
    if (fs::is_directory(outputStatus)) {
      messages.Refuse(outputPath, "is a folder; the output must be a file");
      return NothingWritten();
    }
    if (!options.force && !IsArchiveFile(outputPath)) {
      messages.Refuse(outputPath, "exists and is not a self-extracting file; --force replaces it");
      return NothingWritten();
    }
    existingOutput = outputPath;
  }
  std::string password;
  if (!options.passwordFile.empty() && !TakePassword(options, messages, password))
    return NothingWritten();

  const std::vector<vantrels::builder::Item> items =
      vantrels::builder::CollectItems(options, existingOutput, messages);

  const uint64_t prefixSize = options.bare ? 0 : vantrels::builder::SelfExtractorPrefix().size();
  if (messages.problems() == 0 && options.method == vantrels::KIND_STORED &&
      prefixSize + vantrels::builder::StoredArchiveSize(items) + vantrels::SHORT_HEADER_SIZE >
          vantrels::builder::MAX_FILE_SIZE)
    messages.Refuse(outputPath, "would pass 4 GiB, more than the extractor can read");
  if (messages.problems() > 0) return NothingWritten();
  if (options.askPassword && !TakePassword(options, messages, password)) return NothingWritten();
  if (!vantrels::builder::WriteSelfExtractor(outputPath, items, options, password, messages))
    return NothingWritten();
  return 0;
}

int Main(int argc, char** argv) {
  const BuildOptions options = vantrels::builder::ParseBuildOptions(argc, argv);
  switch (options.action) {
    case BuildOptions::Action::Help: std::fputs(vantrels::builder::BUILD_HELP_TEXT, stdout); return 0;
    case BuildOptions::Action::Version: std::fputs(vantrels::builder::BUILD_VERSION_TEXT, stdout); return 0;
    case BuildOptions::Action::Usage:
      std::fprintf(stderr,
                   "%s: %s\nusage: %s [OPTION...] OUTPUT.EXE FILE-OR-FOLDER...\n"
                   "Try '%s --help' for the options.\n",
                   BUILD_PROGRAM, options.problem.c_str(), BUILD_PROGRAM, BUILD_PROGRAM);
      return 2;
    case BuildOptions::Action::Build: break;
  }
  return Build(options);
}

}  // namespace

int main(int argc, char** argv) {
  // What fails for want of memory, anywhere, ends the build cleanly.
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    vantrels::builder::CleanUp();
    std::fprintf(stderr, "%s: out of memory\n", BUILD_PROGRAM);  // asks for no more
    return NothingWritten();
  } catch (const std::exception& failure) {
    vantrels::builder::CleanUp();
    std::fprintf(stderr, "%s: %s\n", BUILD_PROGRAM, failure.what());
    return NothingWritten();
  }
}
