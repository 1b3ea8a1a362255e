// A large archive (72 MiB of files, one of 48 MiB): the run gives the host runner's files,
// and the engine's WebAssembly memory stays far smaller than what the run makes, for the
// files' bytes go to JavaScript as they are written and the archive is read from
// JavaScript's array a buffer at a time.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { test } from "node:test";

import { WEB_DIR, archivePath, hostRun } from "./host.mjs";

// The engine's memory, caught as the engine is made.
const memories = [];
const instantiate = WebAssembly.instantiate;
WebAssembly.instantiate = async function (...args) {
  const made = await instantiate.apply(this, args);
  for (const value of Object.values((made.instance ?? made).exports)) {
    if (value instanceof WebAssembly.Memory) memories.push(value);
  }
  return made;
};

const require = createRequire(import.meta.url);
const Vantrels = require(join(WEB_DIR, "vantrels.js"));

const MIB = 1 << 20;

test("a large archive runs with the engine's memory far below its size", async () => {
  const path = archivePath("LARGE.EXE");
  const bytes = new Uint8Array(readFileSync(path));
  const progress = [];
  const result = await Vantrels.run(bytes, { name: path, onProgress: (step) => progress.push(step.read) });
  assert.equal(memories.length, 1);
  const engineMemory = memories[0].buffer.byteLength;
  const made = result.entries.reduce((sum, entry) => sum + (entry.data ? entry.data.length : 0), 0);
  assert.equal(made, 72 * MIB);
  assert.ok(engineMemory < 24 * MIB, `the engine's memory is ${engineMemory} bytes`);
  // Progress comes a MiB or so at a time, up to the whole file.
  assert.ok(progress.length > 40, `${progress.length} progress steps`);
  assert.equal(progress.at(-1), bytes.length);

  const host = hostRun(path);
  assert.equal(result.exitCode, host.exitCode);
  assert.equal(result.console, host.console);
  const files = result.entries.filter((entry) => entry.data);
  assert.deepEqual(files.map((entry) => entry.path).sort(), [...host.files.keys()].sort());
  for (const entry of files) {
    assert.ok(Buffer.from(entry.data.buffer, entry.data.byteOffset, entry.data.length).equals(host.files.get(entry.path).bytes),
              entry.path);
  }
});
