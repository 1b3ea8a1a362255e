/*
 * Writes the given commands into one batch file, runs it in a single DOSBox process and pieces the
 * results together from files the batch leaves under RES. The host and the DOS side share only
 * that folder: RUN.BAT goes in, and a .OUT and an .RC file for each run come out. Result names
 * must differ within a folder, because .RC lines are appended and two runs sharing a name would
 * have their exit codes added up.
 */
#include "tests/support/dosbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace vantrels::testing {

std::string FindDosBox() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::filesystem::path candidate = std::filesystem::path(folder) / "dosbox";
    std::error_code ignored;
    // With the error_code form, a PATH folder that cannot be examined counts as no match instead
    // of throwing.
    if (std::filesystem::is_regular_file(candidate, ignored)) return candidate.string();
  }
  return "";
}

bool RunUnderDosBox(const std::string& folder, const std::vector<DosRun>& runs,
                    int timeoutSeconds, std::vector<DosRunResult>* results, std::string* problem) {
  const std::string dosbox = FindDosBox();
  if (dosbox.empty()) {
    *problem = "dosbox is not installed (scripts/setup.sh installs it)";
    return false;
  }
  problem->clear();
  std::filesystem::create_directories(folder + "/RES");
  std::string batch;
  auto line = [&](const std::string& text) { batch += text + "\r\n"; };
  // No DOS version equals -1, so the first run writes a VER SET line; after that only a change
  // does. Versions 5, 5, 3 give two lines.
  int version = -1;
  for (const DosRun& run : runs) {
    if (run.dosVersion != version) {
      version = run.dosVersion;
      line("VER SET " + std::to_string(version) + " 0");
    }
    line("CD " + run.directory);
    // The redirection follows the words directly, so the command tail ends with them.
    line(run.command + ">\\RES\\" + run.result + ".OUT");
    // IF ERRORLEVEL n holds for every exit code of n or more, so the number of lines echoed is the
    // exit code. Code 3 with a limit of 5 is tested against 1 to 6 and leaves three lines.
    for (int code = 1; code <= run.codeLimit + 1 && code <= 255; ++code) {
      line("IF ERRORLEVEL " + std::to_string(code) + " ECHO " + std::to_string(code) + ">>\\RES\\" +
           run.result + ".RC");
    }
  }
  line("CD \\");
  // The unnamed stream closes at the end of this statement, so the batch is complete on disk
  // before DOSBox starts.
  std::ofstream(folder + "/RUN.BAT", std::ios::binary) << batch;

  TempDir config;
  config.Put("dosbox.conf",
             "[sdl]\nfullscreen=false\n[dosbox]\nmemsize=16\n[cpu]\ncycles=max\n"
             "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\n"
             "mount c \"" + folder + "\"\nc:\nCALL RUN.BAT\nexit\n");
  ProcessOptions options;
  options.directory = config.path();
  // The dummy SDL drivers let DOSBox run without a display or a sound device.
  options.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + config.path()};
  const ProcessResult dosboxRun =
      RunProcess({"/usr/bin/timeout", "-s", "KILL", std::to_string(timeoutSeconds), dosbox,
                  "-conf", config / "dosbox.conf", "-noconsole"},
                 options);
  // A kill can show as a signal or as exit code 137, which is 128 plus SIGKILL's number 9.
  if (dosboxRun.signal != 0 || dosboxRun.exitCode == 128 + 9) {
    *problem = "dosbox did not end within " + std::to_string(timeoutSeconds) + " s and was killed";
  } else if (dosboxRun.exitCode != 0) {
    *problem = "dosbox did not end well (exit code " + std::to_string(dosboxRun.exitCode) +
               "): " + dosboxRun.err.substr(0, 400);
  }
  // Results are read even after a problem, so the runs finished before a kill still report theirs.
  results->assign(runs.size(), DosRunResult{});
  for (size_t i = 0; i < runs.size(); ++i) {
    DosRunResult& result = (*results)[i];
    const std::string base = folder + "/RES/" + runs[i].result;
    std::error_code ignored;
    result.started = std::filesystem::exists(base + ".OUT", ignored);
    if (!result.started) {
      // The first problem is kept: a timeout message is not replaced by the missing results it
      // caused.
      if (problem->empty()) *problem = "no results for " + runs[i].result;
      continue;
    }
    result.out = ReadFileText(base + ".OUT");
    const std::string codes = ReadFileText(base + ".RC");
    result.exitCode = 0;
    for (char c : codes) result.exitCode += c == '\n';
  }
  return problem->empty();
}

}  // namespace vantrels::testing
