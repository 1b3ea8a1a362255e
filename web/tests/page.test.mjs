// The page in a real headless Chromium (Debian's, found on PATH, driven by playwright-core),
// opened from file:// as a user opens the downloaded folder: files given to its input,
// the listing's rows against the host's text listing, a download of one file and of the
// .zip (unzipped and compared with the host runner's files and dates), a damaged
// archive's report, the console behind its toggle, the keyboard's way through it, and
// not one network request.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

import { unzipSync } from "fflate";
import { chromium } from "playwright-core";

import { VANTRELS, WEB_DIR, archivePath, hostList, hostRun, temporaryDir } from "./host.mjs";

function chromiumPath() {
  if (process.env.VANTRELS_CHROMIUM) return process.env.VANTRELS_CHROMIUM;
  for (const name of ["chromium", "chromium-browser"]) {
    const found = spawnSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" });
    if (found.status === 0) return found.stdout.trim();
  }
  throw new Error("no chromium on PATH (scripts/setup.sh test installs it)");
}

let browser;
let page;
const requests = [];
const problems = [];

before(async () => {
  browser = await chromium.launch({
    executablePath: chromiumPath(),
    // The sandbox cannot run as root; anyone else keeps it.
    chromiumSandbox: process.getuid?.() !== 0,
    args: ["--headless", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
           "--disable-sync", "--no-first-run"],
  });
  const context = await browser.newContext({ acceptDownloads: true });
  page = await context.newPage();
  page.on("request", (request) => requests.push(request.url()));
  page.on("pageerror", (error) => problems.push("page error: " + error.message));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push("console: " + message.text());
  });
  await page.goto(pathToFileURL(join(WEB_DIR, "index.html")).href);
  await page.setInputFiles("#files", ["SAMPLE.EXE", "EVERY.EXE", "CUT.EXE", "NOTSFX.BIN", "BEHIND.EXE"].map(archivePath));
  await page.locator("section.archive .report").nth(4).waitFor();
});

after(async () => {
  await browser?.close();
});

function section(name) {
  return page.locator("section.archive", { has: page.locator("h2", { hasText: name }) });
}

// The host's text listing of a file: for each entry its columns, its path and its notes.
function hostTextRows(name) {
  const listed = spawnSync(VANTRELS, ["--list", "--", archivePath(name)], { encoding: "utf8" });
  return listed.stdout.split("\n").slice(2, -2).map((line) => {
    const match = line.match(/^ *(\d+) +(\d+)  (\d+ \S+) +(\S+) (\S+)  (\S{4})  (.{12})  (.*)$/);
    assert.ok(match, line);
    return match.slice(1, 7).concat(match[7].trimEnd(), match[8]);
  });
}

test("each file's listing is the host's, a row per entry", async () => {
  assert.equal(await page.locator("section.archive").count(), 5);
  for (const name of ["SAMPLE.EXE", "EVERY.EXE", "CUT.EXE", "BEHIND.EXE"]) {
    const rows = await section(name).locator("tbody tr").evaluateAll((trs) => trs.map((tr) =>
        [...tr.children].slice(0, 9).map((cell) => cell.textContent)));
    const shown = rows.map(([path, size, packed, method, date, time, crc, verdict, notes]) =>
        [size, packed, method, date, time, crc, verdict,
         path + (notes === "" ? "" : "  (" + notes.split("; ").join(")  (") + ")")]);
    assert.deepEqual(shown, hostTextRows(name), name);
  }
  // The listing is a table with a caption and headers for screen readers.
  const table = section("EVERY.EXE").locator("table");
  assert.equal(await table.locator("caption").textContent(), "What extraction makes of EVERY.EXE");
  assert.equal(await table.locator("thead th[scope=col]").count(), 10);
  assert.ok(await table.locator("tbody th[scope=row]").count() > 10);
});

test("one file downloads with its bytes", async () => {
  const host = hostRun(archivePath("EVERY.EXE"));
  const button = section("EVERY.EXE").getByRole("button", { name: "Download OUTER/INNER/HALF\u00bd.TXT" });
  const [download] = await Promise.all([page.waitForEvent("download"), button.click()]);
  assert.equal(download.suggestedFilename(), "HALF\u00bd.TXT");
  const saved = join(temporaryDir("download"), "file");
  await download.saveAs(saved);
  assert.ok(readFileSync(saved).equals(host.files.get("OUTER/INNER/HALF\u00bd.TXT").bytes));
});

// The central directory of a zip file: each member's name and DOS date and time.
function zipStamps(zip) {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  let end = zip.length - 22;
  while (view.getUint32(end, true) !== 0x06054b50) --end;
  const stamps = new Map();
  let at = view.getUint32(end + 16, true);
  for (let n = view.getUint16(end + 10, true); n > 0; --n) {
    const time = view.getUint16(at + 12, true);
    const date = view.getUint16(at + 14, true);
    const nameLength = view.getUint16(at + 28, true);
    const name = new TextDecoder().decode(zip.subarray(at + 46, at + 46 + nameLength));
    const two = (v) => String(v).padStart(2, "0");
    stamps.set(name, {
      date: `${1980 + (date >> 9)}-${two((date >> 5) & 15)}-${two(date & 31)}`,
      time: `${two(time >> 11)}:${two((time >> 5) & 63)}:${two((time & 31) * 2)}`,
    });
    at += 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  return stamps;
}

test("the .zip holds the host's files with their folders and dates, reached by keyboard", async () => {
  const host = hostRun(archivePath("EVERY.EXE"));
  const button = section("EVERY.EXE").locator("button.zip");
  assert.equal(await button.textContent(), `Download all ${host.files.size} files as EVERY.zip`);
  await button.focus();
  const [download] = await Promise.all([page.waitForEvent("download"), page.keyboard.press("Enter")]);
  assert.equal(download.suggestedFilename(), "EVERY.zip");
  const saved = join(temporaryDir("zip"), "EVERY.zip");
  await download.saveAs(saved);
  const zip = new Uint8Array(readFileSync(saved));
  const members = unzipSync(zip);
  const stamps = zipStamps(zip);
  const folders = [...host.folders.keys()].map((folder) => folder + "/");
  assert.deepEqual(Object.keys(members).sort(), [...host.files.keys(), ...folders].sort());
  const listed = new Map(hostList(archivePath("EVERY.EXE")).listing.entries.map((entry) => [entry.path, entry]));
  for (const [path, file] of host.files) {
    assert.ok(Buffer.from(members[path]).equals(file.bytes), path);
    // A file the run could not stamp is dated when the zip was made, as the host's was
    // when it was made.
    if (!listed.get(path).date_refused) assert.deepEqual(stamps.get(path), { date: file.date, time: file.time }, path);
  }
  // Folders carry the dates of their entries in the archive, as the host's do.
  for (const [folder, stamp] of host.folders) assert.deepEqual(stamps.get(folder + "/"), stamp, folder);
});

test("a damaged archive says what was recovered and what failed, a wild one where it lies", async () => {
  const report = section("CUT.EXE").locator(".report");
  const damage = hostList(archivePath("CUT.EXE")).listing.damage;
  const text = await report.textContent();
  assert.ok(text.includes("This archive is damaged: extraction stops before its end: " + damage + "."), text);
  assert.deepEqual(await report.locator("ul").nth(0).locator("li").allTextContents(), ["WHOLE.TXT"]);
  assert.deepEqual(await report.locator("ul").nth(1).locator("li").allTextContents(),
                   ["CUT.TXT: CRC mismatch (the file ends inside its packed data; decoded CRC " +
                    hostList(archivePath("CUT.EXE")).listing.entries[1].crc_found + ")"]);
  assert.ok((await section("CUT.EXE").locator("tr.failed").count()) === 1);
  // An archive behind another program is found, and the page says where.
  assert.match((await section("BEHIND.EXE").locator(".report").textContent()).replace(/\s+/g, " "),
               /Note: The DOS program in front of the archive is not the standard one: the archive begins at byte 3001\./);
  const none = await section("NOTSFX.BIN").locator(".report").textContent();
  assert.equal(none.trim(), "This is not a self-extracting archive: " +
                            hostList(archivePath("NOTSFX.BIN")).listing.damage + ".");
});

test("the console is behind a toggle, as the host's plain console", async () => {
  const host = hostRun(archivePath("SAMPLE.EXE"));
  const details = section("SAMPLE.EXE").locator("details.console");
  const text = details.locator("pre");
  assert.equal(await text.isVisible(), false);
  await details.locator("summary").click();
  assert.equal(await text.isVisible(), true);
  // The page names the file as the browser gives it: the name alone.
  assert.equal(await text.textContent(), host.console.replace(archivePath("SAMPLE.EXE"), "SAMPLE.EXE"));
});

test("the keyboard reaches the file input first, and every control has a name", async () => {
  const fresh = await page.context().newPage();
  await fresh.goto(pathToFileURL(join(WEB_DIR, "index.html")).href);
  const focused = () => fresh.evaluate(() => {
    const at = document.activeElement;
    return at.id || (at.tagName === "SUMMARY" ? "summary of " + at.parentElement.id : at.tagName);
  });
  const order = [];
  for (let i = 0; i < 3; ++i) {
    await fresh.keyboard.press("Tab");
    order.push(await focused());
    if (i === 1) await fresh.keyboard.press("Enter");  // opens the options
  }
  await fresh.keyboard.press("Tab");
  order.push(await focused());
  assert.deepEqual(order, ["files", "summary of options", "words", "password"]);
  await fresh.close();
  assert.equal(await page.getByLabel("Self-extracting files, one or many").getAttribute("id"), "files");
  assert.equal(await page.getByLabel("DOS words").getAttribute("id"), "words");
  assert.equal(await page.getByLabel("Password").getAttribute("id"), "password");
  const unnamed = await page.locator("button").evaluateAll((buttons) =>
      buttons.filter((button) => (button.getAttribute("aria-label") ?? button.textContent).trim() === "").length);
  assert.equal(unnamed, 0);
});

test("a large archive runs in the worker while the page goes on", async () => {
  // The page samples its progress bar on a timer: only a page whose thread is free while
  // the run goes can see it part-way.
  await page.evaluate(() => {
    window.progressSeen = [];
    window.sampler = setInterval(() => {
      for (const bar of document.querySelectorAll("section.archive progress")) {
        window.progressSeen.push([bar.value, bar.max]);
      }
    }, 5);
  });
  await page.setInputFiles("#files", [archivePath("LARGE.EXE")]);
  await section("LARGE.EXE").locator(".report").waitFor({ timeout: 120000 });
  const seen = await page.evaluate(() => {
    clearInterval(window.sampler);
    return window.progressSeen;
  });
  assert.ok(seen.some(([value, max]) => value > 0 && value < max), JSON.stringify(seen.slice(0, 5)));
  assert.equal((await section("LARGE.EXE").locator(".report").textContent()).startsWith("Complete: 3 files, 1 folder"), true);
});

test("no request leaves the page, and its policy forbids them", async () => {
  const policy = await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute("content");
  assert.match(policy, /default-src 'none'/);
  assert.match(policy, /connect-src 'none'/);
  assert.match((await page.locator("#privacy").textContent()).replace(/\s+/g, " "), /makes no network request at all/);
  const outside = requests.filter((url) => !url.startsWith("file:") && !url.startsWith("blob:"));
  assert.deepEqual(outside, []);
  // A request the page's own script might try is refused by the policy.
  const refused = await page.evaluate(async () => {
    let violated = false;
    document.addEventListener("securitypolicyviolation", () => { violated = true; });
    try {
      await fetch("http://127.0.0.1:9/");
      return "fetched";
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 50));
      return violated ? "refused by the policy" : "failed otherwise";
    }
  });
  assert.equal(refused, "refused by the policy");
  assert.deepEqual(problems.filter((problem) => !problem.includes("127.0.0.1:9")), []);
});
