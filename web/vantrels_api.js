// The Vantrels API, over the engine (VantrelsEngine: the extractor built as WebAssembly,
// web/bindings.cpp). The build places this text inside the library function, behind the
// engine's own script, so that both live in one function whose source text can start a
// Web Worker (web/assemble.mjs).
//
//   await Vantrels.run(bytes, options)   extracts: {exitCode, console, complete, entries, ...}
//   await Vantrels.list(bytes, options)  the same run, entries without their bytes
//
// The result: exitCode (the number of errors, as on DOS), console (the plain text the
// program printed), complete (the archive's end marker was reached), entries, name, and
// noArchive (the file is no self-extracting file at all); when not complete, damage
// (where and why, as the host tells it) and position; placeNote when the archive lies
// elsewhere than a standard file has it (a bare archive, one behind another program).
//
// bytes: a Uint8Array, an ArrayBuffer or (in browsers) a Blob or File. options:
//   name        the file's name, shown where the program shows its path ("ARCHIVE.EXE")
//   words       the DOS words, an array of strings (file specs, /T, /P, /5, ...)
//   password    the archive's password (a /G word behind the others)
//   dosVersion  the DOS major version reported, 1 to 9 (5)
//   onProgress  called with {read, total}: the bytes of the archive read so far
//   onEntry     called with each entry as soon as its verdict is known
//   worker      in a browser's page, whether the run goes to a Web Worker (true), so that
//               the page never waits on it; elsewhere runs are in the caller's thread
//
// Each entry: {path, kind: "file" | "directory", size, date: "YYYY-MM-DD", time:
// "HH:MM:SS", crc: "xxxx", verdict, data}, data a Uint8Array of the file the run made
// (under /P: of what it piped), in archive order; the verdict words are the host
// listing's JSON words, the date and time the entry's own. More: method, methodName,
// packedSize, headerSize, offset, made, shownPath (the path as the host's messages show
// it), notes (the text listing's notes), the listing's flags (crcFound, methodRefused,
// cutShort, writeFailed, replacesEarlier, dateRefused), and with data: dated (whether
// the file carries that date: the run stamps a file once it is decoded whole) and
// replaced (a later entry made the file again: the folder keeps that one's bytes).
//
// The run is the host's run into an empty folder; a later entry of an earlier one's name
// replaces its file (the overwrite question is answered "y", as the listing answers it).

const DEFAULT_NAME = "ARCHIVE.EXE";
const PATH_TEXT_MAX = 4095;  // the longest own path the program takes, in bytes
// A file's header size is taken as the room to give its bytes up front only up to this
// much (a damaged header may name any size); beyond it the bytes are gathered in pieces.
const SIZE_HINT_MAX = 1 << 30;
// Progress is told at most this often, in bytes of the archive read.
const PROGRESS_STEP = 1 << 20;

let enginePromise = null;
function engine() {
  if (enginePromise === null) {
    enginePromise = VantrelsEngine({ print() {}, printErr() {} });
  }
  return enginePromise;
}

function optionError(message) {
  return new TypeError("Vantrels: " + message);
}

// The options checked and with their defaults.
function readOptions(options) {
  options = options ?? {};
  if (typeof options !== "object") throw optionError("the options must be an object");
  const name = options.name ?? DEFAULT_NAME;
  if (typeof name !== "string" || name === "" || name.includes("\0")) {
    throw optionError("the name must be a text without zero characters");
  }
  if (new TextEncoder().encode(name).length > PATH_TEXT_MAX) {
    throw optionError("the name is longer than " + PATH_TEXT_MAX + " bytes");
  }
  const words = options.words ?? [];
  if (!Array.isArray(words) || words.some((word) => typeof word !== "string" || word.includes("\0"))) {
    throw optionError("the words must be an array of texts without zero characters");
  }
  const password = options.password ?? "";
  if (typeof password !== "string" || /[\s\0]/.test(password)) {
    throw optionError("the password must be a text without blanks");
  }
  const dosVersion = options.dosVersion ?? 5;
  if (!Number.isInteger(dosVersion) || dosVersion < 1 || dosVersion > 9) {
    throw new RangeError("Vantrels: the DOS version must be a whole number from 1 to 9");
  }
  for (const hook of ["onProgress", "onEntry"]) {
    if (options[hook] !== undefined && typeof options[hook] !== "function") {
      throw optionError(hook + " must be a function");
    }
  }
  return {
    name,
    words: password === "" ? words.slice() : [...words, "/G" + password],
    dosVersion,
    onProgress: options.onProgress,
    onEntry: options.onEntry,
  };
}

async function bytesOf(input) {
  if (input instanceof Uint8Array) return input;
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  if (typeof Blob !== "undefined" && input instanceof Blob) return new Uint8Array(await input.arrayBuffer());
  throw optionError("the archive must be a Uint8Array, an ArrayBuffer or a Blob");
}

// The files a run makes, gathered as their bytes come: into room of their header's size
// when it is plausible, else (or once that room is full) in pieces joined at the end.
class Files {
  constructor(archiveSize) {
    this.files = new Map();
    this.hintLimit = Math.min(SIZE_HINT_MAX, 64 * archiveSize + (1 << 20));
  }
  open(file, sizeHint) {
    let room = null;
    if (sizeHint > 0 && sizeHint <= this.hintLimit) {
      try {
        room = new Uint8Array(sizeHint);
      } catch {
        room = null;  // no memory for it at once: gathered in pieces
      }
    }
    this.files.set(file, { room, length: 0, pieces: null });
  }
  add(file, view) {
    const f = this.files.get(file);
    if (f.pieces === null && f.room !== null && f.length + view.length <= f.room.length) {
      f.room.set(view, f.length);
    } else {
      if (f.pieces === null) {
        f.pieces = f.room === null || f.length === 0 ? [] : [f.room.subarray(0, f.length)];
        f.room = null;
      }
      f.pieces.push(view.slice());
    }
    f.length += view.length;
  }
  // The bytes of `file`, once; it is forgotten here.
  take(file) {
    const f = this.files.get(file);
    this.files.delete(file);
    if (f.pieces === null) {
      if (f.room === null) return new Uint8Array(0);
      if (f.length === f.room.length) return f.room;
      // Room far larger than the bytes is given back.
      return f.length * 2 < f.room.length ? f.room.slice(0, f.length) : f.room.subarray(0, f.length);
    }
    if (f.pieces.length === 1) return f.pieces[0];
    const joined = new Uint8Array(f.length);
    let at = 0;
    for (const piece of f.pieces) {
      joined.set(piece, at);
      at += piece.length;
    }
    return joined;
  }
}

// The text listing's notes ("  (a)  (b)") as a list.
function notesOf(text) {
  return text === "" ? [] : text.slice(3, -1).split(")  (");
}

function entryOf(listed, files) {
  const entry = {
    path: listed.path,
    kind: listed.kind,
    size: listed.size,
    date: listed.date,
    time: listed.time,
    crc: listed.crc,
    verdict: listed.verdict,
    method: listed.method,
    methodName: listed.method_name,
    packedSize: listed.packed_size,
    headerSize: listed.header_size,
    offset: listed.offset,
    made: listed.made,
    shownPath: listed.shown_path,
    notes: notesOf(listed.notes),
  };
  if (listed.crc_found !== undefined) entry.crcFound = listed.crc_found;
  if (listed.method_refused) entry.methodRefused = true;
  if (listed.cut_short) entry.cutShort = true;
  if (listed.write_failed) entry.writeFailed = true;
  if (listed.replaces_earlier) entry.replacesEarlier = true;
  if (listed.date_refused) entry.dateRefused = true;
  if (listed.file >= 0) {
    entry.data = files.take(listed.file);
    entry.dated = listed.dated;
  }
  return entry;
}

// Copies `text` into the engine's memory as UTF-8 with a zero byte; the caller frees it.
function textIn(Module, text) {
  const size = Module.lengthBytesUTF8(text) + 1;
  const at = Module._malloc(size);
  Module.stringToUTF8(text, at, size);
  return at;
}

// The words as the command tail's DOS bytes: every word behind one blank, as COMMAND.COM
// passes them.
function commandTail(Module, words) {
  const bytes = [];
  const lengthAt = Module._malloc(4);
  try {
    for (const word of words) {
      const wordAt = textIn(Module, word);
      const resultAt = Module._vantrels_word(wordAt, lengthAt);
      Module._free(wordAt);
      const length = Module.HEAP32[lengthAt >> 2];
      if (length < 0) throw optionError(Module.UTF8ToString(resultAt));
      bytes.push(0x20, ...Module.HEAPU8.subarray(resultAt, resultAt + length));
    }
  } finally {
    Module._free(lengthAt);
  }
  return Uint8Array.from(bytes);
}

// One run in this thread. `handBytes`: whether the files' bytes are kept.
async function runHere(input, options, handBytes) {
  const settings = readOptions(options);
  const bytes = await bytesOf(input);
  const Module = await engine();
  const tail = commandTail(Module, settings.words);
  const files = new Files(bytes.length);
  const entries = [];
  const consoleText = [];
  let reported = -1;
  const progress = (read) => {
    if (settings.onProgress && (read - reported >= PROGRESS_STEP || read === bytes.length)) {
      reported = read;
      settings.onProgress({ read, total: bytes.length });
    }
  };
  // A sink that throws (no memory for a file, a caller's hook failing) must not unwind
  // through the engine: the first error is kept, the rest of the run is let be, and the
  // error is thrown once the run is over.
  let failure = null;
  const guarded = (sinks) => Object.fromEntries(Object.entries(sinks).map(([name, sink]) => [name, (...args) => {
    if (failure !== null) return;
    try {
      sink(...args);
    } catch (error) {
      failure = error;
    }
  }]));
  Module.vantrelsSinks = guarded({
    read(offset, into, count) {
      Module.HEAPU8.set(bytes.subarray(offset, offset + count), into);
      progress(offset + count);
    },
    fileOpened(file, sizeHint) {
      files.open(file, sizeHint);
    },
    fileBytes(file, at, count) {
      files.add(file, Module.HEAPU8.subarray(at, at + count));
    },
    console(text) {
      consoleText.push(text);
    },
    entry(json) {
      const entry = entryOf(JSON.parse(json), files);
      entries.push(entry);
      if (settings.onEntry) settings.onEntry(entry);
    },
  });
  const nameAt = textIn(Module, settings.name);
  const tailAt = Module._malloc(tail.length + 1);
  let end;
  try {
    Module.HEAPU8.set(tail, tailAt);
    end = JSON.parse(Module.UTF8ToString(Module._vantrels_run(
        nameAt, tailAt, tail.length, bytes.length, settings.dosVersion, handBytes ? 1 : 0)));
  } finally {
    Module._free(nameAt);
    Module._free(tailAt);
    Module.vantrelsSinks = null;
  }
  if (failure !== null) throw failure;
  markReplaced(entries);
  const result = {
    exitCode: end.exit_code,
    console: consoleText.join(""),
    complete: end.complete,
    entries,
    name: settings.name,
    noArchive: end.no_archive,
  };
  if (!end.complete) {
    result.damage = end.damage;
    result.position = end.position;
  }
  if (end.place_note !== undefined) result.placeNote = end.place_note;
  return result;
}

// An entry whose file a later entry made again: its bytes are not what the folder keeps.
function markReplaced(entries) {
  const seen = new Set();
  for (let i = entries.length - 1; i >= 0; --i) {
    const entry = entries[i];
    if (entry.kind !== "file" || !entry.made) continue;
    if (seen.has(entry.path)) entry.replaced = true;
    seen.add(entry.path);
  }
}

// --- Web Workers: a page's runs go to one worker made from this library's own text ---

const IN_PAGE = !inWorker && typeof window === "object" && typeof Worker === "function" &&
                typeof Blob === "function" && typeof URL === "function";

let worker = null;
let nextRun = 0;
const pending = new Map();  // run number: its callbacks

function pageWorker() {
  if (worker !== null) return worker;
  // From file:// a worker can only be made from a Blob URL of inline script text.
  const source = '"use strict";(' + vantrelsLibrary.toString() + ")(true);";
  const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  worker = new Worker(url);
  URL.revokeObjectURL(url);
  worker.onmessage = (event) => {
    const message = event.data;
    const run = pending.get(message.id);
    if (run === undefined) return;
    if (message.type === "progress") {
      if (run.onProgress) run.onProgress(message.progress);
    } else if (message.type === "entry") {
      run.entries.push(message.entry);
      if (run.onEntry) run.onEntry(message.entry);
    } else if (message.type === "done") {
      pending.delete(message.id);
      markReplaced(run.entries);
      message.result.entries = run.entries;
      run.resolve(message.result);
    } else if (message.type === "error") {
      pending.delete(message.id);
      run.reject(message.name === "TypeError" ? new TypeError(message.message)
                 : message.name === "RangeError" ? new RangeError(message.message)
                 : new Error(message.message));
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    for (const run of pending.values()) run.reject(new Error("Vantrels: the worker failed: " + event.message));
    pending.clear();
    worker.terminate();
    worker = null;
  };
  return worker;
}

function runInWorker(input, options, handBytes) {
  // The options are checked here too, so that a mistake is told at once.
  readOptions(options);
  try {
    pageWorker();
  } catch {
    // A page whose own policy refuses workers made from a Blob: the run goes here.
    return runHere(input, options, handBytes);
  }
  const { onProgress, onEntry, worker: _, ...plain } = options ?? {};
  return new Promise((resolve, reject) => {
    const id = nextRun++;
    pending.set(id, { resolve, reject, onProgress, onEntry, entries: [] });
    // A Blob goes as it is (its bytes are not copied); arrays are copied, so the
    // caller's stay usable.
    pageWorker().postMessage({ id, input, options: plain, handBytes,
                               hooks: { progress: !!onProgress } });
  });
}

// The worker's side: each run in turn, its entries sent as they come (their bytes moved,
// not copied), then the rest of the result.
function serveRuns() {
  let queue = Promise.resolve();
  self.onmessage = (event) => {
    const { id, input, options, handBytes, hooks } = event.data;
    queue = queue.then(async () => {
      try {
        const result = await runHere(input, {
          ...options,
          onProgress: hooks.progress ? (progress) => self.postMessage({ id, type: "progress", progress }) : undefined,
          onEntry: (entry) => self.postMessage({ id, type: "entry", entry },
                                               entry.data ? [entry.data.buffer] : []),
        }, handBytes);
        result.entries = undefined;  // sent one by one already
        self.postMessage({ id, type: "done", result });
      } catch (error) {
        self.postMessage({ id, type: "error", name: error?.name, message: String(error?.message ?? error) });
      }
    });
  };
}

function choose(input, options, handBytes) {
  const useWorker = IN_PAGE && (options?.worker ?? true);
  return useWorker ? runInWorker(input, options, handBytes) : runHere(input, options, handBytes);
}

const Vantrels = Object.freeze({
  run: (bytes, options) => choose(bytes, options, true),
  list: (bytes, options) => choose(bytes, options, false),
});

if (inWorker) serveRuns();
