// The page: each chosen or dropped file is run by Vantrels (in its worker), then shown as
// the host's listing shows it, with its console, a download of each file and of all of
// them as one .zip. The build wraps this text in a function beside fflate
// (web/assemble.mjs).

// The verdicts as the host's text listing words them (the API gives its JSON words).
const VERDICT_TEXT = {
  good: "good",
  crc_mismatch: "CRC mismatch",
  unsafe_name: "unsafe name",
  declined: "declined",
  not_finished: "not finished",
  folder: "folder",
  refused_folder: "refused",
};
// The verdicts that extraction counts as failures.
const FAILED = new Set(["crc_mismatch", "unsafe_name", "not_finished", "refused_folder"]);
// Files larger than this go into the .zip stored as they are, so that making it stays quick.
const DEFLATE_LIMIT = 4 << 20;

const statusLine = document.getElementById("status");
const results = document.getElementById("results");
let archiveCount = 0;
let queue = Promise.resolve();

function element(name, attributes = {}, ...children) {
  const made = document.createElement(name);
  for (const [key, value] of Object.entries(attributes)) {
    if (key === "class") made.className = value;
    else made.setAttribute(key, value);
  }
  made.append(...children);
  return made;
}

function plural(count, one, many) {
  return count + " " + (count === 1 ? one : many);
}

function baseName(path) {
  return path.slice(path.lastIndexOf("/") + 1);
}

function stem(name) {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

// A download made here: no request goes anywhere.
function save(parts, name, type) {
  const url = URL.createObjectURL(new Blob(parts, { type }));
  const link = element("a", { href: url, download: name });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// The entry's date and time as a local moment (the zip's DOS stamps are local), or
// undefined (the time of making the zip) where the folder would not have it: the run did
// not stamp the file, or the zip cannot hold the date.
function momentOf(entry) {
  if (entry.kind === "file" && !entry.dated) return undefined;
  const [year, month, day] = entry.date.split("-").map(Number);
  const [hour, minute, second] = entry.time.split(":").map(Number);
  if (year < 1980 || year > 2099) return undefined;
  const moment = new Date(year, month - 1, day, hour, minute, second);
  return moment.getMonth() === month - 1 && moment.getDate() === day ? moment : undefined;
}

// The files the folder keeps at the end: a file made again by a later entry is that one's.
function keptFiles(result) {
  return result.entries.filter((entry) => entry.kind === "file" && entry.data && !entry.replaced);
}

async function zipOf(result) {
  const parts = [];
  let failure = null;
  const zip = new fflate.Zip((error, chunk) => {
    if (error) failure = error;
    else parts.push(chunk);
  });
  for (const entry of result.entries) {
    let member;
    if (entry.kind === "directory") {
      if (!entry.made) continue;
      member = new fflate.ZipPassThrough(entry.path + "/");
      member.mtime = momentOf(entry);
      zip.add(member);
      member.push(new Uint8Array(0), true);
    } else if (entry.data && !entry.replaced) {
      member = entry.data.length > DEFLATE_LIMIT ? new fflate.ZipPassThrough(entry.path)
                                                 : new fflate.ZipDeflate(entry.path, { level: 6 });
      member.mtime = momentOf(entry);
      zip.add(member);
      member.push(entry.data, true);
      await new Promise((resolve) => setTimeout(resolve, 0));  // the page stays live
    }
    if (failure) throw failure;
  }
  zip.end();
  if (failure) throw failure;
  return parts;
}

function reportOf(result) {
  const report = element("div", { class: "report" });
  if (result.noArchive) {
    report.classList.add("damaged");
    report.append(element("p", {}, element("strong", {}, "This is not a self-extracting archive: "),
                          result.damage + "."));
    return report;
  }
  const files = result.entries.filter((entry) => entry.kind === "file");
  const folders = result.entries.length - files.length;
  const good = files.filter((entry) => entry.verdict === "good");
  const failed = result.entries.filter((entry) => FAILED.has(entry.verdict));
  const totals = plural(files.length, "file", "files") + ", " + plural(folders, "folder", "folders") +
                 ": " + good.length + " good, " + failed.length + " failed";
  if (result.complete && failed.length === 0) {
    report.append(element("p", {}, element("strong", {}, "Complete: "), totals + "."));
  } else {
    report.classList.add("damaged");
    if (!result.complete) {
      report.append(element("p", {}, element("strong", {}, "This archive is damaged: "),
                            "extraction stops before its end: " + result.damage + "."));
    } else {
      report.append(element("p", {}, element("strong", {}, "Some entries failed. ")));
    }
    report.append(element("p", {}, totals + "."));
    if (good.length > 0) {
      report.append(element("p", {}, "Recovered whole (their CRC matches):"),
                    element("ul", {}, ...good.map((entry) => element("li", {}, entry.shownPath))));
    }
    if (failed.length > 0) {
      report.append(element("p", {}, "Failed:"),
                    element("ul", {}, ...failed.map((entry) => element("li", {},
                        entry.shownPath + ": " + VERDICT_TEXT[entry.verdict] +
                        (entry.notes.length ? " (" + entry.notes.join("; ") + ")" : "")))));
    }
  }
  if (result.placeNote) {
    report.append(element("p", {}, element("strong", {}, "Note: "),
                          result.placeNote[0].toUpperCase() + result.placeNote.slice(1) + "."));
  }
  report.append(element("p", {}, "Exit code, as on DOS: " + result.exitCode +
                        (result.exitCode === 0 ? "." : " (the number of errors).")));
  return report;
}

function tableOf(result, title) {
  const head = element("tr", {}, ...["Path", "Size", "Packed", "Method", "Date", "Time", "CRC",
                                     "Verdict", "Notes", "File"].map((name) => element("th", { scope: "col" }, name)));
  const rows = result.entries.map((entry) => {
    const row = element("tr", { class: FAILED.has(entry.verdict) ? "failed" : "" },
        element("th", { scope: "row" }, entry.shownPath),
        element("td", { class: "number" }, String(entry.size)),
        element("td", { class: "number" }, String(entry.packedSize)),
        element("td", { class: "code" }, entry.method + " " + entry.methodName),
        element("td", { class: "code" }, entry.date),
        element("td", { class: "code" }, entry.time),
        element("td", { class: "code" }, entry.crc),
        element("td", { class: "verdict" + (entry.verdict === "good" ? " good" : "") }, VERDICT_TEXT[entry.verdict]),
        element("td", {}, entry.notes.join("; ")));
    const cell = element("td");
    if (entry.kind === "file" && entry.data) {
      const button = element("button", { type: "button", "aria-label": "Download " + entry.shownPath },
                             "Download");
      button.addEventListener("click", () => save([entry.data], baseName(entry.path), "application/octet-stream"));
      cell.append(button);
    }
    row.append(cell);
    return row;
  });
  return element("div", { class: "table-wrap" },
                 element("table", {}, element("caption", {}, "What extraction makes of " + title),
                         element("thead", {}, head), element("tbody", {}, ...rows)));
}

function show(section, file, result) {
  const kept = keptFiles(result);
  section.append(reportOf(result));
  if (kept.length > 0) {
    const zipName = stem(file.name) + ".zip";
    const button = element("button", { type: "button", class: "zip" },
                           "Download " + (kept.length === 1 ? "its file" : "all " + kept.length + " files") +
                           " as " + zipName);
    button.addEventListener("click", async () => {
      button.disabled = true;
      statusLine.textContent = "Making " + zipName + "…";
      try {
        save(await zipOf(result), zipName, "application/zip");
        statusLine.textContent = zipName + " is made.";
      } catch (error) {
        statusLine.textContent = zipName + " could not be made: " + error.message;
      } finally {
        button.disabled = false;
      }
    });
    section.append(element("p", {}, button));
  }
  if (!result.noArchive) section.append(tableOf(result, file.name));
  section.append(element("details", { class: "console" },
                         element("summary", {}, "Console: what the DOS program printed"),
                         element("pre", { class: "console", tabindex: "0" }, result.console)));
}

function wordsOf(text) {
  return text.split(/[ \t]+/).filter((word) => word !== "");
}

async function open(file, words, password) {
  const id = "archive-" + ++archiveCount;
  const progress = element("progress", { "aria-label": "Reading " + file.name, max: String(file.size || 1), value: "0" });
  const section = element("section", { class: "archive", "aria-labelledby": id + "-title" },
                          element("h2", { id: id + "-title" }, file.name), progress);
  results.append(section);
  statusLine.textContent = "Reading " + file.name + "…";
  try {
    const result = await Vantrels.run(file, {
      name: file.name,
      words,
      password,
      onProgress: ({ read, total }) => {
        progress.max = total || 1;
        progress.value = read;
      },
    });
    progress.remove();
    show(section, file, result);
    statusLine.textContent = file.name + ": " +
        (result.noArchive ? "not a self-extracting archive."
                          : plural(result.entries.length, "entry", "entries") +
                            (result.complete ? ", complete." : ", damaged."));
  } catch (error) {
    progress.remove();
    section.append(element("p", { class: "report damaged" }, file.name + " could not be run: " + error.message));
    statusLine.textContent = file.name + " could not be run.";
  }
}

function openAll(files) {
  const words = wordsOf(document.getElementById("words").value);
  const password = document.getElementById("password").value;
  for (const file of files) queue = queue.then(() => open(file, words, password));
}

const input = document.getElementById("files");
input.addEventListener("change", () => {
  openAll([...input.files]);
  input.value = "";
});

document.addEventListener("dragover", (event) => {
  event.preventDefault();
  document.body.classList.add("dragging");
});
document.addEventListener("dragleave", (event) => {
  if (event.relatedTarget === null) document.body.classList.remove("dragging");
});
document.addEventListener("drop", (event) => {
  event.preventDefault();
  document.body.classList.remove("dragging");
  if (event.dataTransfer && event.dataTransfer.files.length > 0) openAll([...event.dataTransfer.files]);
});
