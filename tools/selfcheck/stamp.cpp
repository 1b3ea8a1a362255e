// vantrels-stamp: the post-link step of the self-check.
//
//   vantrels-stamp PROGRAM           stamps PROGRAM's check record in place
//   vantrels-stamp --print PROGRAM   prints "COMPUTED STORED" (4 hex digits each)
//
// The ranges are the program's .text and .rodata sections as the linker placed them:
// its code and constant data (the message texts among them). Their CRC-16 is the
// program's own CRC, the one its start-up recomputes over the same bytes as loaded.
// That only holds if nothing changes them at load time, so the tool refuses a program
// with a dynamic relocation inside a range (a PIE's relocations go to writable data;
// text relocations would break that).
#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "output/crc.h"
#include "platform/host/check_record.h"

namespace {

using vantrels::CheckRecord;

// The CRC runs through the sections in this order, and the record lists its ranges in the same
// order.
const char* const RANGE_SECTIONS[] = {".text", ".rodata"};

// The three pointers point into `bytes`, so the vector must not be resized or replaced once
// LoadProgram has set them.
struct Program {
  std::vector<uint8_t> bytes;
  const Elf64_Ehdr* header = nullptr;
  const Elf64_Shdr* sections = nullptr;
  const char* names = nullptr;
  size_t namesSize = 0;
  uint64_t loadBase = 0;  // address of the ELF header in the image
};

// Returns false so that a check can report and fail in one statement.
bool Fail(const std::string& what) {
  std::fprintf(stderr, "vantrels-stamp: %s\n", what.c_str());
  return false;
}

bool ReadWhole(const char* path, std::vector<uint8_t>* bytes) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + n);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// Compares by subtraction because offset + size could wrap: offset 8 with size 2^64 - 4 would add
// up to 4 and seem to fit.
bool Within(const Program& program, uint64_t offset, uint64_t size) {
  return offset <= program.bytes.size() && size <= program.bytes.size() - offset;
}

// Each table is checked against the file size before a pointer to it is used. The other helpers
// index the headers without checking again, so they may run only after this has returned true.
bool LoadProgram(const char* path, Program* program) {
  if (!ReadWhole(path, &program->bytes)) return Fail(std::string("cannot read ") + path);
  const auto& bytes = program->bytes;
  if (bytes.size() < sizeof(Elf64_Ehdr) || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0 ||
      bytes[EI_CLASS] != ELFCLASS64) {
    return Fail(std::string(path) + " is not a 64-bit ELF file");
  }
  program->header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  const Elf64_Ehdr& header = *program->header;
  // The entry sizes must equal the structs' sizes because the tables are read as plain arrays. The
  // last test also refuses a file with no sections, as no index is below 0.
  if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_phentsize != sizeof(Elf64_Phdr) ||
      !Within(*program, header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr)) ||
      !Within(*program, header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr)) ||
      header.e_shstrndx >= header.e_shnum) {
    return Fail("malformed section or program headers");
  }
  program->sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header.e_shoff);
  const Elf64_Shdr& names = program->sections[header.e_shstrndx];
  if (!Within(*program, names.sh_offset, names.sh_size)) return Fail("malformed name table");
  program->names = reinterpret_cast<const char*>(bytes.data() + names.sh_offset);
  program->namesSize = names.sh_size;

  // The load base is where the segment holding the ELF header is placed.
  const auto* segments = reinterpret_cast<const Elf64_Phdr*>(bytes.data() + header.e_phoff);
  bool found = false;
  for (size_t i = 0; i < header.e_phnum; ++i) {
    // A segment that starts at file offset 0 holds the ELF header, and its address is the base
    // that the record's range offsets are counted from.
    if (segments[i].p_type == PT_LOAD && segments[i].p_offset == 0) {
      program->loadBase = segments[i].p_vaddr;
      found = true;
      break;
    }
  }
  if (!found) return Fail("the ELF header is not loaded, so there is no load base");
  return true;
}

std::string SectionName(const Program& program, const Elf64_Shdr& section) {
  if (section.sh_name >= program.namesSize) return "";
  const char* name = program.names + section.sh_name;
  // The length is bounded by what is left of the name table, so a name without a terminating zero
  // ends with the table.
  return std::string(name, strnlen(name, program.namesSize - section.sh_name));
}

// Returns the first section of that name, as a pointer into the program's bytes, or null.
const Elf64_Shdr* FindSection(const Program& program, const char* name) {
  for (size_t i = 0; i < program.header->e_shnum; ++i) {
    if (SectionName(program, program.sections[i]) == name) return &program.sections[i];
  }
  return nullptr;
}

// The file bytes of an allocated section must be its bytes in memory: the file offset
// and the address lie the same distance into one loaded segment.
bool MapsOneToOne(const Program& program, const Elf64_Shdr& section) {
  const auto* segments =
      reinterpret_cast<const Elf64_Phdr*>(program.bytes.data() + program.header->e_phoff);
  for (size_t i = 0; i < program.header->e_phnum; ++i) {
    const Elf64_Phdr& segment = segments[i];
    if (segment.p_type != PT_LOAD) continue;
    // The limit is the segment's size in the file, not in memory, so a section reaching into the
    // zero-filled tail is not accepted.
    if (section.sh_addr < segment.p_vaddr ||
        section.sh_addr + section.sh_size > segment.p_vaddr + segment.p_filesz) {
      continue;
    }
    // With a segment at file offset 0x1000 and address 0x401000, a section at offset 0x1200 must
    // have address 0x401200.
    return section.sh_offset - segment.p_offset == section.sh_addr - segment.p_vaddr;
  }
  return false;
}

// Tests half-open ranges for overlap, so a write that starts before a range can still hit it. For
// a range from 0x1000, eight bytes at 0xFFC reach 0x1004 and count, while eight at 0xFF8 end at
// 0x1000 and do not.
bool InRanges(const CheckRecord& record, uint64_t loadBase, uint64_t address, uint64_t size) {
  for (uint32_t i = 0; i < record.rangeCount; ++i) {
    const uint64_t start = loadBase + record.ranges[i].offset;
    const uint64_t end = start + record.ranges[i].length;
    if (address < end && address + size > start) return true;
  }
  return false;
}

// Refuses the program if a dynamic relocation would change a byte of the ranges.
bool CheckRelocations(const Program& program, const CheckRecord& record) {
  for (size_t i = 0; i < program.header->e_shnum; ++i) {
    const Elf64_Shdr& section = program.sections[i];
    // Relocation sections that are not loaded are skipped, since the dynamic loader does not apply
    // them.
    if ((section.sh_flags & SHF_ALLOC) == 0) continue;
    if (section.sh_type != SHT_RELA && section.sh_type != SHT_REL && section.sh_type != SHT_RELR) {
      continue;
    }
    if (!Within(program, section.sh_offset, section.sh_size)) return Fail("malformed relocations");
    const uint8_t* data = program.bytes.data() + section.sh_offset;
    std::vector<uint64_t> targets;
    if (section.sh_type == SHT_RELA) {
      for (size_t at = 0; at + sizeof(Elf64_Rela) <= section.sh_size; at += sizeof(Elf64_Rela)) {
        Elf64_Rela entry;
        // Copied out because the section's offset in the file has not been checked for alignment.
        std::memcpy(&entry, data + at, sizeof entry);
        targets.push_back(entry.r_offset);
      }
    } else if (section.sh_type == SHT_REL) {
      for (size_t at = 0; at + sizeof(Elf64_Rel) <= section.sh_size; at += sizeof(Elf64_Rel)) {
        Elf64_Rel entry;
        std::memcpy(&entry, data + at, sizeof entry);
        targets.push_back(entry.r_offset);
      }
    } else {
      // Relative relocations packed as an address followed by bitmaps of the next 63
      // words.
      uint64_t next = 0;
      // An even word is an address to relocate; an odd word is a bitmap whose bit 1 stands for the
      // word at `next`. The words 0x3000 and 0xB (bits 0, 1 and 3) give the targets 0x3000, 0x3008
      // and 0x3018.
      for (size_t at = 0; at + 8 <= section.sh_size; at += 8) {
        uint64_t word;
        std::memcpy(&word, data + at, sizeof word);
        if ((word & 1) == 0) {
          targets.push_back(word);
          next = word + 8;
        } else {
          for (int bit = 1; bit < 64; ++bit) {
            if ((word >> bit) & 1) targets.push_back(next + (bit - 1) * 8);
          }
          // A bitmap always covers 63 words, whichever bits are set, so a bitmap that follows
          // carries on from there: 0x3008 becomes 0x3200.
          next += 63 * 8;
        }
      }
    }
    for (uint64_t target : targets) {
      // Each target is taken as eight bytes wide, whatever the relocation's type.
      if (InRanges(record, program.loadBase, target, 8)) {
        char where[32];
        std::snprintf(where, sizeof where, "0x%llx", static_cast<unsigned long long>(target));
        return Fail(std::string("a relocation at ") + where + " falls in the checked ranges");
      }
    }
  }
  return true;
}

// Fills in `record` from the program's sections and finds the record's place in the
// file.
bool Measure(const Program& program, CheckRecord* record, size_t* recordOffset) {
  // The section must have bytes in the file, or there would be nothing to stamp; a section of type
  // SHT_NOBITS has none.
  const Elf64_Shdr* checkSection = FindSection(program, vantrels::CHECK_SECTION_NAME);
  if (checkSection == nullptr || checkSection->sh_type != SHT_PROGBITS ||
      (checkSection->sh_flags & SHF_WRITE) == 0 ||
      !Within(program, checkSection->sh_offset, checkSection->sh_size)) {
    return Fail("no writable check record section");
  }
  const uint8_t* start = program.bytes.data() + checkSection->sh_offset;
  const uint8_t* end = start + checkSection->sh_size;
  const uint8_t* found = nullptr;
  // The search goes byte by byte, so the record may lie at any offset, as long as a whole record
  // still fits in the section.
  for (const uint8_t* at = start; at + sizeof(CheckRecord) <= end; ++at) {
    if (std::memcmp(at, vantrels::CHECK_RECORD_MAGIC, sizeof vantrels::CHECK_RECORD_MAGIC) == 0) {
      found = at;
      break;
    }
  }
  if (found == nullptr) return Fail("no check record in its section");
  *recordOffset = static_cast<size_t>(found - program.bytes.data());
  std::memcpy(record, found, sizeof *record);

  // The ranges are gathered in a copy; the new count, ranges and CRC reach `record` only when
  // every check has passed. Its other fields stay as the file has them.
  CheckRecord measured = *record;
  measured.rangeCount = 0;
  uint16_t crc = 0;
  for (const char* name : RANGE_SECTIONS) {
    const Elf64_Shdr* section = FindSection(program, name);
    if (section == nullptr || section->sh_type != SHT_PROGBITS ||
        (section->sh_flags & SHF_ALLOC) == 0 || !Within(program, section->sh_offset, section->sh_size) ||
        !MapsOneToOne(program, *section)) {
      return Fail(std::string("no loaded section ") + name);
    }
    // Without this test the unsigned subtraction below would wrap to a huge offset.
    if (section->sh_addr < program.loadBase) return Fail(std::string(name) + " lies below the load base");
    const uint64_t address = section->sh_addr;
    const uint64_t recordAddress = checkSection->sh_addr;
    // If the record overlapped a checked section, stamping it would change the very bytes its CRC
    // covers.
    if (address < recordAddress + checkSection->sh_size && recordAddress < address + section->sh_size) {
      return Fail(std::string("the check record lies inside ") + name);
    }
    measured.ranges[measured.rangeCount].offset = address - program.loadBase;
    measured.ranges[measured.rangeCount].length = section->sh_size;
    ++measured.rangeCount;
    // The CRC is carried from one section to the next, so the result is a single value over both,
    // not one for each.
    crc = vantrels::UpdateCrc(crc, program.bytes.data() + section->sh_offset, section->sh_size);
  }
  measured.checkValue = crc;
  if (!CheckRelocations(program, measured)) return false;
  record->rangeCount = measured.rangeCount;
  std::memcpy(record->ranges, measured.ranges, sizeof record->ranges);
  record->checkValue = crc;
  return true;
}

// Measures the file afresh and sets the result beside the stored value, without writing to the
// file. The exit status is 0 even when the two differ, so the caller has to compare them.
int Print(const char* path) {
  Program program;
  CheckRecord record;
  CheckRecord stored;
  size_t offset = 0;
  if (!LoadProgram(path, &program)) return 1;
  if (!Measure(program, &record, &offset)) return 1;
  std::memcpy(&stored, program.bytes.data() + offset, sizeof stored);
  std::printf("%04X %04X\n", record.checkValue, stored.checkValue);
  return 0;
}

// All measuring is done before the file is opened for writing, so a refused program stays
// untouched. The mode "r+b" keeps the contents, and only the record's bytes are replaced. Stamping
// again gives the same value, because the record lies outside the ranges.
int Stamp(const char* path) {
  Program program;
  CheckRecord record;
  size_t offset = 0;
  if (!LoadProgram(path, &program)) return 1;
  if (!Measure(program, &record, &offset)) return 1;
  FILE* file = std::fopen(path, "r+b");
  // The comma makes the exit status 1; Fail's own false would convert to 0, which means success.
  if (file == nullptr) return Fail(std::string("cannot open ") + path + " for writing"), 1;
  const bool ok = std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
                  std::fwrite(&record, sizeof record, 1, file) == 1;
  // fclose comes first in the condition so that the file is closed even after a failed write.
  // Buffered data may be written only at that point, so its result counts too.
  if (std::fclose(file) != 0 || !ok) return Fail(std::string("cannot write ") + path), 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--print") == 0) return Print(argv[2]);
  // A lone argument that starts with a dash is taken for a mistyped option, not a path, and leads
  // to the usage text and status 2.
  if (argc == 2 && argv[1][0] != '-') return Stamp(argv[1]);
  std::fprintf(stderr, "usage: vantrels-stamp [--print] PROGRAM\n");
  return 2;
}
