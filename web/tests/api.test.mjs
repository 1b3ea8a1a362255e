// The JavaScript API under Node, on the test archives, against the host program: the
// listing call against --list=json, and runs with DOS words, passwords and DOS versions
// against the host's run in an empty folder (the same exit code, console, files, bytes,
// dates and folders).
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { test } from "node:test";

import { WEB_DIR, archivePath, asListed, hostList, hostRun } from "./host.mjs";

const require = createRequire(import.meta.url);
const Vantrels = require(join(WEB_DIR, "vantrels.js"));

const ARCHIVES = ["SAMPLE.EXE", "EVERY.EXE", "SECRET.EXE", "CRCBAD.EXE", "CUT.EXE", "NOEND.EXE",
                  "UNSAFE.EXE", "CODES.EXE", "NOTSFX.BIN", "EMPTY.EXE", "BARE.ARC", "BEHIND.EXE"];

const bytesOf = (name) => new Uint8Array(readFileSync(archivePath(name)));

test("the listing call gives the host listing's entries, verdicts and damage", async (t) => {
  for (const name of ARCHIVES) {
    await t.test(name, async () => {
      const host = hostList(archivePath(name));
      const listed = await Vantrels.list(bytesOf(name), { name: archivePath(name) });
      assert.deepEqual(listed.entries.map(asListed), host.listing.entries);
      assert.equal(listed.complete, host.listing.complete);
      assert.equal(listed.exitCode, host.listing.exit_code);
      assert.equal(listed.position, host.listing.position);
      // Where the archive lies, when a standard file would not have it there, and the
      // damage, in the words the host tells them on standard error.
      if (listed.placeNote === undefined) {
        assert.doesNotMatch(host.stderr, /in front of the archive/);
      } else {
        assert.ok(host.stderr.includes(": " + listed.placeNote + "\n"), host.stderr);
      }
      if (listed.complete) {
        assert.equal(listed.damage, undefined);
      } else {
        const told = listed.noArchive ? "not a self-extracting file: " : "the headers end without the end marker: ";
        assert.ok(host.stderr.includes(told + listed.damage), host.stderr);
      }
      for (const entry of listed.entries) assert.equal(entry.data, undefined, entry.path);
    });
  }
});

// A run and the host's for the same archive and words: the same exit code and console,
// the same files with the same bytes and dates, the same folders.
function assertSameRun(result, host, { pipe = false } = {}) {
  assert.equal(result.exitCode, host.exitCode, "the exit code");
  assert.equal(result.console, host.console, "the console");
  if (pipe) {
    const piped = Buffer.concat(result.entries.filter((e) => e.data).map((e) => e.data));
    assert.ok(piped.equals(host.piped), "the piped contents");
    assert.equal(host.files.size, 0);
    return;
  }
  const kept = result.entries.filter((entry) => entry.kind === "file" && entry.data && !entry.replaced);
  assert.deepEqual(kept.map((entry) => entry.path).sort(), [...host.files.keys()].sort(), "the files made");
  for (const entry of kept) {
    const file = host.files.get(entry.path);
    assert.ok(Buffer.from(entry.data).equals(file.bytes), `the bytes of ${entry.path}`);
    assert.equal(entry.size, entry.data.length, entry.path);
    // The host's file has the entry's date exactly when the run stamped it; one it did
    // not stamp (a date that cannot be, an entry the run ended in) keeps the time it was made.
    assert.equal(entry.dated, file.date === entry.date && file.time === entry.time, entry.path);
  }
  const folders = result.entries.filter((entry) => entry.kind === "directory" && entry.made);
  assert.deepEqual(folders.map((entry) => entry.path).sort(), [...host.folders.keys()].sort(), "the folders made");
  // The host dates a folder with its entry's date (every one here is a real date).
  for (const folder of folders) {
    assert.deepEqual(host.folders.get(folder.path), { date: folder.date, time: folder.time }, folder.path);
  }
}

const RUNS = [
  { name: "SAMPLE.EXE" },
  { name: "EVERY.EXE" },
  { name: "EVERY.EXE", words: ["*.DAT"] },
  { name: "EVERY.EXE", words: ["*.TXT", "/Q"] },
  { name: "EVERY.EXE", words: ["\u00fcber.txt"] },
  { name: "EVERY.EXE", words: ["/5"] },
  { name: "EVERY.EXE", words: ["/T"] },
  { name: "EVERY.EXE", words: ["/P"], pipe: true },
  { name: "EVERY.EXE", words: ["M?.DAT", "C:OUT"] },
  { name: "EVERY.EXE", words: ["/H"] },
  { name: "EVERY.EXE", dosVersion: 2 },
  { name: "EVERY.EXE", dosVersion: 1 },
  { name: "SECRET.EXE", password: "secret" },
  { name: "SECRET.EXE", words: ["/GSECRET", "S4.TXT"] },
  { name: "SECRET.EXE", password: "wrong" },
  { name: "SECRET.EXE" },
  { name: "CRCBAD.EXE" },
  { name: "CUT.EXE" },
  { name: "NOEND.EXE" },
  { name: "UNSAFE.EXE" },
  { name: "CODES.EXE" },
  { name: "NOTSFX.BIN" },
  { name: "EMPTY.EXE" },
  { name: "BARE.ARC" },
  { name: "BEHIND.EXE", words: ["/T"] },
  { name: "BEHIND.EXE" },
];

test("runs give the host runner's files, bytes, dates, console and exit code", async (t) => {
  for (const { name, words = [], password, dosVersion = 5, pipe = false } of RUNS) {
    const label = [name, ...words, password ? `password ${password}` : "", `DOS ${dosVersion}`].filter(Boolean).join(" ");
    await t.test(label, async () => {
      const path = archivePath(name);
      const hostWords = password ? [...words, "/G" + password] : words;
      const host = hostRun(path, { words: hostWords, dosVersion, pipe });
      const result = await Vantrels.run(bytesOf(name), { name: path, words, password, dosVersion });
      assertSameRun(result, host, { pipe });
      assert.equal(result.name, path);
    });
  }
});

test("the entries say what the host listing says of them", async () => {
  const result = await Vantrels.run(bytesOf("EVERY.EXE"));
  const byPath = (path) => result.entries.filter((entry) => entry.path === path);
  assert.equal(result.console.split("\n")[3], "Archive:  ARCHIVE.EXE", "the default name");
  // Names of code page 437 as UTF-8; a control byte as the host's messages show it.
  assert.equal(byPath("OUTER/\u00fcBER.TXT").length, 1);
  assert.equal(byPath("OUTER/INNER/HALF\u00bd.TXT").length, 1);
  const escaped = byPath("E\u001bSC.TXT")[0];
  assert.equal(escaped.shownPath, "E^[SC.TXT");
  // The refused method 7 makes an empty file; the date that cannot be set is told.
  const refused = byPath("M7.DAT")[0];
  assert.equal(refused.methodRefused, true);
  assert.deepEqual([...refused.data], []);
  assert.deepEqual(refused.notes, ["method 7 is refused: the file is made empty"]);
  assert.equal(byPath("UNDATED.TXT")[0].dateRefused, true);
  // The later M2.DAT replaces the earlier one's file: both carry their own bytes.
  const [first, second] = byPath("M2.DAT");
  assert.equal(first.replaced, true);
  assert.equal(second.replacesEarlier, true);
  assert.equal(second.replaced, undefined);
  assert.notDeepEqual(first.data, second.data);
  assert.deepEqual(result.entries.filter((entry) => entry.kind === "directory").map((entry) => [entry.path, entry.verdict]),
                   [["OUTER", "folder"], ["OUTER/INNER", "folder"]]);
});

test("a damaged archive tells where extraction stops and what failed", async () => {
  const cut = await Vantrels.run(bytesOf("CUT.EXE"));
  assert.equal(cut.complete, false);
  assert.match(cut.damage, /^the packed data of the last entry \(\d+ bytes from byte \d+\) run past the end of the file at byte \d+$/);
  assert.deepEqual(cut.entries.map((entry) => [entry.path, entry.verdict]),
                   [["WHOLE.TXT", "good"], ["CUT.TXT", "crc_mismatch"]]);
  assert.equal(cut.entries[1].cutShort, true);
  // What was decoded of the entry cut short is kept, as the host keeps it.
  assert.ok(cut.entries[1].data.length > 0);
  const none = await Vantrels.run(bytesOf("NOTSFX.BIN"));
  assert.equal(none.noArchive, true);
  assert.equal(none.damage, hostList(archivePath("NOTSFX.BIN")).listing.damage);
  assert.deepEqual(none.entries, []);
});

test("archives from the wild are found where the host finds them", async () => {
  const bare = await Vantrels.run(bytesOf("BARE.ARC"));
  assert.equal(bare.placeNote, "no DOS program in front of the archive (a bare archive): read from byte 0");
  const behind = await Vantrels.run(bytesOf("BEHIND.EXE"));
  assert.equal(behind.placeNote, "the DOS program in front of the archive is not the standard one: the archive begins at byte 3001");
  for (const result of [bare, behind]) {
    assert.equal(result.complete, true);
    assert.deepEqual(result.entries.map((entry) => [entry.path, entry.verdict]),
                     [["WILD.TXT", "good"], ["SUB", "folder"], ["SUB/IN.TXT", "good"]]);
  }
  // Offsets are the real file's.
  assert.equal(behind.entries[0].offset, 3001);
  assert.equal((await Vantrels.run(bytesOf("SAMPLE.EXE"))).placeNote, undefined);
});

test("progress and entries are told as the run goes", async () => {
  const bytes = bytesOf("EVERY.EXE");
  const told = [];
  const progress = [];
  const result = await Vantrels.run(bytes, {
    onEntry: (entry) => told.push(entry),
    onProgress: (step) => progress.push(step),
  });
  assert.deepEqual(told, result.entries);
  assert.ok(progress.length > 0);
  for (const step of progress) assert.equal(step.total, bytes.length);
  assert.ok(progress.every((step, i) => i === 0 || step.read > progress[i - 1].read));
});

test("the archive may come as a Uint8Array, an ArrayBuffer, another view or a Blob", async () => {
  const bytes = bytesOf("SAMPLE.EXE");
  const expected = await Vantrels.run(bytes);
  const padded = new Uint8Array(bytes.length + 8);
  padded.set(bytes, 4);
  for (const input of [bytes.slice().buffer, new DataView(padded.buffer, 4, bytes.length), new Blob([bytes])]) {
    assert.deepEqual(await Vantrels.run(input), expected);
  }
});

test("the ES module exports the same API, and the script sets the global", async () => {
  const module = await import(join(WEB_DIR, "vantrels.mjs"));
  assert.equal(module.default, module.Vantrels);
  assert.equal(globalThis.Vantrels, Vantrels);
  const bytes = bytesOf("EVERY.EXE");
  assert.deepEqual(await module.default.run(bytes, { words: ["/T"] }), await Vantrels.run(bytes, { words: ["/T"] }));
});

test("options that cannot be are refused before anything runs", async () => {
  const bytes = bytesOf("SAMPLE.EXE");
  const refused = [
    [{ dosVersion: 0 }, RangeError, /DOS version/],
    [{ dosVersion: 10 }, RangeError, /DOS version/],
    [{ dosVersion: 2.5 }, RangeError, /DOS version/],
    [{ words: ["\u20ac.TXT"] }, TypeError, /the word "\u20ac.TXT" holds a character that DOS names cannot hold/],
    [{ words: "*.TXT" }, TypeError, /words/],
    [{ password: "two words" }, TypeError, /password/],
    [{ name: "A\0.EXE" }, TypeError, /name/],
    [{ name: "" }, TypeError, /name/],
    [{ onProgress: 1 }, TypeError, /onProgress/],
  ];
  for (const [options, kind, message] of refused) {
    await assert.rejects(Vantrels.run(bytes, options), (error) => error instanceof kind && message.test(error.message),
                         JSON.stringify(options));
  }
  await assert.rejects(Vantrels.run("MZ"), TypeError);
  // A hook that throws fails the run with its error once the run is over.
  let told = 0;
  await assert.rejects(Vantrels.run(bytes, { onEntry: () => { ++told; throw new Error("hook failed"); } }),
                       /hook failed/);
  assert.equal(told, 1);
  // The engine is fine afterwards.
  const again = await Vantrels.run(bytes);
  assert.equal(again.exitCode, 0);
  assert.equal(again.entries.length, 5);
});
