// --list through the built program: every method and nested subdirectories, the JSON
// read back and compared with what the archive was made of, a damaged archive and a
// file that is none.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/format.h"
#include "platform/host/code_page_437.h"
#include "tests/support/run_process.h"
#include "tests/support/run_vantrels.h"
#include "tests/support/sample_data.h"
#include "tests/support/temp_dir.h"
#include "tools/sfx_builder.h"

namespace vantrels::testing {
namespace {

namespace sfx = vantrels::builder;

ProcessResult Vantrels(const TempDir& dir, std::vector<std::string> words) {
  return RunVantrels(dir.path(), std::move(words));
}

// One JSON object of a line: its keys and values (strings unescaped, other values as
// written, a nested object as its text). Empty when the line is no such object.
using JsonObject = std::map<std::string, std::string>;

JsonObject ReadJsonObject(const std::string& line, size_t* at) {
  JsonObject object;
  size_t& i = *at;
  auto fail = [&] { return JsonObject{}; };
  auto string = [&](std::string* out) {
    if (line[i] != '"') return false;
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] != '\\') {
        *out += line[i];
        continue;
      }
      const char escape = line[++i];
      if (escape == 'u') {
        AppendUtf8(*out, static_cast<char32_t>(std::stoul(line.substr(i + 1, 4), nullptr, 16)));
        i += 4;
      } else {
        *out += escape;
      }
    }
    ++i;
    return true;
  };
  if (line[i++] != '{') return fail();
  while (i < line.size()) {
    std::string key;
    if (!string(&key) || line.compare(i, 2, ": ") != 0) return fail();
    i += 2;
    std::string value;
    if (line[i] == '"') {
      string(&value);
    } else if (line[i] == '{') {
      const size_t start = i;
      ReadJsonObject(line, at);
      value = line.substr(start, i - start);
    } else {
      while (i < line.size() && line[i] != ',' && line[i] != '}') value += line[i++];
    }
    object[key] = value;
    if (line[i] == '}') {
      ++i;
      return object;
    }
    if (line.compare(i, 2, ", ") != 0) return fail();
    i += 2;
  }
  return fail();
}

std::vector<JsonObject> ReadJsonLines(const std::string& text) {
  std::vector<JsonObject> objects;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    size_t at = 0;
    objects.push_back(ReadJsonObject(text.substr(start, end - start), &at));
  }
  EXPECT_EQ(start, text.size()) << "the last line has no line end";
  return objects;
}

std::string Hex4(uint16_t value) {
  char text[8];
  snprintf(text, sizeof text, "%04x", value);
  return text;
}

std::string Date(int y, int m, int d) {
  char text[48];
  snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

TEST(ListingEndToEnd, JsonReadBackIsTheArchivesContents) {
  const std::vector<MethodMember> members = EveryMethodMembers();
  for (const MethodMember& m : members) ASSERT_FALSE(m.packed.empty()) << "method " << int{m.kind};
  // Every method at the top, then two of them nested two levels deep; each entry with
  // its own date and time.
  std::vector<sfx::Entry> entries = EveryMethodEntries(members, "");
  entries.push_back(sfx::SubdirStart("OUTER"));
  entries.push_back(EveryMethodEntries({members[3]}, "")[0]);
  entries.push_back(sfx::SubdirStart("INNER"));
  entries.push_back(EveryMethodEntries({members[8]}, "")[0]);
  entries.push_back(sfx::SubdirEnd());
  entries.push_back(sfx::SubdirEnd());
  entries.push_back(EveryMethodEntries({members[1]}, "")[0]);
  const std::vector<std::string> paths = {
      "M1.DAT", "M2.DAT",       "M3.DAT",             "M4.DAT",          "M5.DAT",
      "M6.DAT", "M7.DAT",       "M8.DAT",             "M9.DAT",          "OUTER",
      "OUTER/M4.DAT", "OUTER/INNER", "OUTER/INNER/M9.DAT", "M2.DAT"};
  int n = 0;
  for (sfx::Entry& entry : entries) {
    if (entry.kind == KIND_SUBDIR_END) continue;
    entry.date = sfx::DosDate(1985 + n, 1 + n % 12, 1 + 2 * n);
    entry.time = sfx::DosTime(n, 2 * n, 4 * n);
    ++n;
  }
  TempDir dir;
  dir.Put("EVERY.EXE", sfx::BuildSelfExtractor(entries));

  const ProcessResult json = Vantrels(dir, {"--list=json", "EVERY.EXE"});
  EXPECT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.err, "");
  const std::vector<JsonObject> objects = ReadJsonLines(json.out);
  ASSERT_EQ(objects.size(), paths.size() + 1) << json.out;
  n = 0;
  size_t files = 0;
  uint64_t size = 0;
  uint64_t packed = 0;
  for (const sfx::Entry& entry : entries) {
    if (entry.kind == KIND_SUBDIR_END) continue;
    const JsonObject& object = objects[n];
    const bool directory = entry.kind == KIND_SUBDIR_START;
    const std::string shown = paths[n];
    EXPECT_EQ(object.at("path"), paths[n]) << shown;
    EXPECT_EQ(object.at("kind"), directory ? "directory" : "file") << shown;
    EXPECT_EQ(object.at("method"), std::to_string(entry.kind)) << shown;
    const Bytes unpacked = directory ? Bytes{} : members[entry.name[1] - '1'].data;
    EXPECT_EQ(object.at("size"), std::to_string(unpacked.size())) << shown;
    EXPECT_EQ(object.at("packed_size"), std::to_string(entry.packed.size())) << shown;
    EXPECT_EQ(object.at("crc"), Hex4(directory ? 0 : sfx::Crc16(unpacked))) << shown;
    EXPECT_EQ(object.at("date"), Date(1985 + n, 1 + n % 12, 1 + 2 * n)) << shown;
    char time[48];
    snprintf(time, sizeof time, "%02d:%02d:%02d", n, 2 * n, 4 * n);
    EXPECT_EQ(object.at("time"), time) << shown;
    EXPECT_EQ(object.count("refused"), 0u) << shown;
    if (!directory) {
      ++files;
      size += unpacked.size();
      packed += entry.packed.size();
    }
    ++n;
  }
  EXPECT_EQ(objects.back().at("summary"),
            "{\"files\": " + std::to_string(files) + ", \"directories\": 2, \"size\": " +
                std::to_string(size) + ", \"packed_size\": " + std::to_string(packed) +
                ", \"complete\": true}");
  // The method names: stored, packed, squeezed, crunched and squashed.
  const char* const names[] = {"stored",   "stored",   "packed",   "squeezed", "crunched",
                               "crunched", "crunched", "crunched", "squashed"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(objects[i].at("method_name"), names[i]);

  // The text listing: the same entries, a line each, then the totals.
  const ProcessResult text = Vantrels(dir, {"--list", "EVERY.EXE"});
  EXPECT_EQ(text.exitCode, 0) << text.err;
  size_t lines = 0;
  for (char c : text.out) lines += c == '\n';
  EXPECT_EQ(lines, paths.size() + 1);
  EXPECT_NE(text.out.find("  OUTER/INNER/M9.DAT\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  OUTER/INNER/\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  " + std::to_string(files) + " files, 2 directories\n"),
            std::string::npos)
      << text.out;
  // Nothing was decoded or written.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ListingEndToEnd, DamagedArchivesAndFilesThatAreNone) {
  TempDir dir;
  const Bytes good = sfx::BuildSelfExtractor(
      {sfx::Stored("A.TXT", Bytes(100, 'a')), sfx::Stored("B.TXT", Bytes(100, 'b'))});
  // Cut inside the second entry's header.
  dir.Put("CUT.EXE", Bytes(good.begin(), good.begin() + 7726 + 129 + 10));
  dir.Put("TEXT.EXE", std::string("just some text\n"));
  dir.Put("EMPTY.EXE", sfx::BuildSelfExtractor({sfx::Raw(Bytes(40, 'x'))}, false));

  const ProcessResult cut = Vantrels(dir, {"--list=json", "CUT.EXE"});
  EXPECT_EQ(cut.exitCode, 1);
  const std::vector<JsonObject> objects = ReadJsonLines(cut.out);
  ASSERT_EQ(objects.size(), 2u) << cut.out;
  EXPECT_EQ(objects[0].at("path"), "A.TXT");
  EXPECT_NE(objects[1].at("summary").find("\"complete\": false"), std::string::npos);
  EXPECT_EQ(cut.err, "vantrels: CUT.EXE: the headers end without the end marker: no complete "
                     "entry header from byte 7855 to the end of the file at byte 7865; 1 entry "
                     "listed\n");

  const ProcessResult text = Vantrels(dir, {"--list", "TEXT.EXE"});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, "vantrels: TEXT.EXE: not a self-extracting file: it begins neither with "
                      "\"MZ\" nor with an entry header\n");
  const ProcessResult empty = Vantrels(dir, {"--list", "EMPTY.EXE"});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err.find("vantrels: EMPTY.EXE: not a self-extracting file: no entry header at "
                           "its archive start (byte 7726)"),
            0u)
      << empty.err;
  const ProcessResult missing = Vantrels(dir, {"--list", "NONE.EXE"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "vantrels: NONE.EXE: not a self-extracting file: it cannot be opened: "
                         "No such file or directory\n");
  // No DOS words are taken.
  const ProcessResult words = Vantrels(dir, {"--list", "CUT.EXE", "/T"});
  EXPECT_EQ(words.exitCode, 2);
  EXPECT_EQ(words.out, "");
  EXPECT_NE(words.err.find("\"/T\""), std::string::npos) << words.err;
}

}  // namespace
}  // namespace vantrels::testing
