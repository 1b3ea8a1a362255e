// The browser build's entry points: RunForScript (web/web_run.h) with its sinks bound to
// the script's functions on the module object, `Module.vantrelsSinks`, which the
// script sets before each run (web/vantrels_api.js).
#include <emscripten.h>

#include <string>

#include "web/web_run.h"

namespace {

// Offsets and sizes cross as doubles: exact up to 2^53.
EM_JS(void, ScriptRead, (double offset, uint8_t* into, double count), {
  Module.vantrelsSinks.read(offset, into, count);
});
EM_JS(void, ScriptFileOpened, (double file, double sizeHint), {
  Module.vantrelsSinks.fileOpened(file, sizeHint);
});
EM_JS(void, ScriptFileBytes, (double file, const uint8_t* data, double count), {
  Module.vantrelsSinks.fileBytes(file, data, count);
});
EM_JS(void, ScriptConsole, (const char* text, double length), {
  Module.vantrelsSinks.console(UTF8ToString(text, length));
});
EM_JS(void, ScriptEntry, (const char* json, double length), {
  Module.vantrelsSinks.entry(UTF8ToString(json, length));
});

std::string result;

}  // namespace

extern "C" {

// One run: the own path (UTF-8, zero-terminated), the command tail's DOS bytes, the
// archive's size, the DOS version and whether the files' bytes are handed on. Returns
// the run's end as JSON (web/web_run.h), valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* vantrels_run(const char* programPath, const char* tail,
                                              size_t tailLength, double fileSize,
                                              int dosVersion, int handBytes) {
  vantrels::web::ScriptRunSettings settings;
  settings.programPath = programPath;
  settings.commandTail.assign(tail, tailLength);
  settings.dosVersion = static_cast<uint8_t>(dosVersion);
  settings.handBytes = handBytes != 0;
  vantrels::web::ScriptSinks sinks;
  sinks.read = [](uint64_t offset, uint8_t* into, size_t count) {
    ScriptRead(static_cast<double>(offset), into, static_cast<double>(count));
  };
  sinks.fileOpened = [](uint32_t file, uint64_t sizeHint) {
    ScriptFileOpened(file, static_cast<double>(sizeHint));
  };
  sinks.fileBytes = [](uint32_t file, const uint8_t* data, size_t count) {
    ScriptFileBytes(file, data, static_cast<double>(count));
  };
  sinks.console = [](const std::string& text) {
    ScriptConsole(text.data(), static_cast<double>(text.size()));
  };
  sinks.entry = [](const std::string& json) {
    ScriptEntry(json.data(), static_cast<double>(json.size()));
  };
  result = vantrels::web::RunForScript(settings, static_cast<uint64_t>(fileSize), sinks);
  return result.c_str();
}

// A DOS word (UTF-8, zero-terminated) as DOS bytes: returns them, or the problem, valid
// until the next call; *length is their count, or -1 with the problem's length.
EMSCRIPTEN_KEEPALIVE const char* vantrels_word(const char* word, int* length) {
  std::string problem;
  if (vantrels::web::WordToDosBytes(word, &result, &problem)) {
    *length = static_cast<int>(result.size());
  } else {
    result = problem;
    *length = -1;
  }
  return result.c_str();
}

}  // extern "C"
