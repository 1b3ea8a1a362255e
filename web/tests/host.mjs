// What the browser build's tests share: the places make test hands them, the test
// archives, and the host program's answers for the same archives and words (its
// --list=json, and a run in a fresh empty folder with the files it leaves there).
import { spawnSync } from "node:child_process";
import { closeSync, copyFileSync, lstatSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync,
         writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

function setting(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} is not set: these tests are run by make test (ctest in the build folder)`);
  }
  return value;
}

export const WEB_DIR = setting("VANTRELS_WEB_DIR");
export const VANTRELS = setting("VANTRELS_BINARY");
export const SOURCE_DIR = setting("VANTRELS_SOURCE_DIR");
const MAKE_ARCHIVES = setting("VANTRELS_MAKE_ARCHIVES");

const temporaries = [];
process.on("exit", () => {
  for (const dir of temporaries) rmSync(dir, { recursive: true, force: true });
});

export function temporaryDir(label) {
  const dir = mkdtempSync(join(tmpdir(), `vantrels-web-${label}-`));
  temporaries.push(dir);
  return dir;
}

let archiveDir = null;
// The folder of the test archives (made once a process), SAMPLE.EXE among them.
export function archives() {
  if (archiveDir !== null) return archiveDir;
  archiveDir = temporaryDir("archives");
  const made = spawnSync(MAKE_ARCHIVES, [archiveDir], { encoding: "utf8" });
  if (made.status !== 0) throw new Error("make_web_archives failed: " + made.stderr);
  copyFileSync(join(SOURCE_DIR, "samples", "SAMPLE.EXE"), join(archiveDir, "SAMPLE.EXE"));
  return archiveDir;
}

export function archivePath(name) {
  return join(archives(), name);
}

// The host listing of one file: its JSON object, the exit code and what standard error
// says of a damaged file.
export function hostList(path) {
  const listed = spawnSync(VANTRELS, ["--list=json", "--", path], { encoding: "utf8" });
  if (listed.error) throw listed.error;
  const document = JSON.parse(listed.stdout);
  return { exitCode: listed.status, listing: document[0], stderr: listed.stderr };
}

// A local moment as the listing writes dates and times.
export function stampOf(date) {
  const two = (n) => String(n).padStart(2, "0");
  return {
    date: `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`,
    time: `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`,
  };
}

// Every file and folder below `dir`, by path with "/", but for those in `leaveOut`.
function walk(dir, leaveOut, prefix = "", found = { files: new Map(), folders: new Map() }) {
  for (const name of readdirSync(dir)) {
    const path = prefix + name;
    if (leaveOut.has(path)) continue;
    const full = join(dir, name);
    const status = lstatSync(full);
    if (status.isDirectory()) {
      walk(full, leaveOut, path + "/", found);
      found.folders.set(path, stampOf(lstatSync(full).mtime));  // once its contents are made
    } else {
      found.files.set(path, { bytes: readFileSync(full), ...stampOf(status.mtime) });
    }
  }
  return found;
}

// The host program's run of `path` with `words` in a fresh empty folder, every overwrite
// question answered "y": its exit code, its plain console (standard error under /P, where
// standard output has the piped contents alone) and what it left in the folder.
export function hostRun(path, { words = [], dosVersion = 5, pipe = false } = {}) {
  const dir = temporaryDir("run");
  const leaveOut = new Set();
  if (dosVersion < 3) {
    // Under DOS 2 the program opens itself as VANTRELS.EXE in the folder it runs in.
    copyFileSync(path, join(dir, "VANTRELS.EXE"));
    leaveOut.add("VANTRELS.EXE");
  }
  // The answers come from a file: a run that asks nothing never reads them.
  const answers = join(temporaryDir("answers"), "answers");
  writeFileSync(answers, "y\n".repeat(64));
  const input = openSync(answers, "r");
  const ran = spawnSync(VANTRELS, ["--plain", "-C", dir, `--dos-version=${dosVersion}`, "--", path, ...words],
                        { stdio: [input, "pipe", "pipe"], maxBuffer: 1 << 30 });
  closeSync(input);
  if (ran.error) throw ran.error;
  // The host's own lines on standard error (its notes on the words, its reports) are
  // not the DOS program's console.
  const stderr = ran.stderr.toString("utf8").replace(/^vantrels: .*\n/gm, "");
  const found = walk(dir, leaveOut);
  rmSync(dir, { recursive: true, force: true });
  return {
    exitCode: ran.status,
    console: pipe ? stderr : ran.stdout.toString("utf8"),
    piped: pipe ? ran.stdout : null,
    stderr,
    ...found,
  };
}

// An API entry in the listing's JSON form, for comparing with the host's.
export function asListed(entry) {
  const listed = {
    path: entry.path,
    kind: entry.kind,
    method: entry.method,
    method_name: entry.methodName,
    verdict: entry.verdict,
    made: entry.made,
    size: entry.size,
    header_size: entry.headerSize,
    packed_size: entry.packedSize,
    offset: entry.offset,
    date: entry.date,
    time: entry.time,
    crc: entry.crc,
  };
  if (entry.crcFound !== undefined) listed.crc_found = entry.crcFound;
  const flags = { methodRefused: "method_refused", cutShort: "cut_short", writeFailed: "write_failed",
                  replacesEarlier: "replaces_earlier", dateRefused: "date_refused" };
  for (const [flag, name] of Object.entries(flags)) if (entry[flag]) listed[name] = true;
  return listed;
}
