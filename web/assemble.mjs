// Assembles the browser build from the engine that emcc made (its WebAssembly inside it):
//
//   node web/assemble.mjs ENGINE.js OUT_DIR
//
// OUT_DIR gets vantrels.js (a classic script: the global Vantrels, and module.exports
// under Node), vantrels.mjs (the same as an ES module's export), and the page:
// index.html, page.js (the zip library bundled in) and page.css. Nothing is fetched at
// run time: each script holds all it needs.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const [enginePath, outDir] = process.argv.slice(2);
if (!enginePath || !outDir) {
  console.error("usage: node web/assemble.mjs ENGINE.js OUT_DIR");
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const read = (path) => readFileSync(path, "utf8");

const engine = read(enginePath);
const api = read(join(here, "vantrels_api.js"));

// The library as one function, so that its own source text can start a worker. Inside,
// the engine never sees `fetch` (its WebAssembly is in the script: without fetch it reads
// it from there, asking for nothing) nor a module system (its export lines do nothing).
const library = `function vantrelsLibrary(inWorker) {
"use strict";
const fetch = undefined, module = undefined, exports = undefined, define = undefined;
${engine}
${api}
return Vantrels;
}`;

const banner = "// Vantrels: MS-DOS self-extracting archives run as DOS would, in the browser and Node.\n" +
               "// Built from the Vantrels sources (MIT licence); the extractor is the WebAssembly inside.\n";

const classic = `${banner}(function (root) {
${library}
const Vantrels = vantrelsLibrary(false);
root.Vantrels = Vantrels;
if (typeof module === "object" && module !== null && typeof module.exports === "object") {
  module.exports = Vantrels;
}
})(typeof globalThis !== "undefined" ? globalThis : self);
`;

const esModule = `${banner}const Vantrels = (function () {
${library}
return vantrelsLibrary(false);
})();
export default Vantrels;
export { Vantrels };
`;

// The zip library's browser build (installed by npm ci in web/), held in a scope of its own.
const fflatePath = join(here, "node_modules", "fflate", "umd", "index.js");
const fflate = `const fflate = (function () {
const module = { exports: {} }, exports = module.exports, define = undefined;
${read(fflatePath)}
return module.exports;
})();`;
const page = `// The Vantrels page (web/page.js), with fflate (MIT licence) for the .zip files.
(function () {
"use strict";
${fflate}
${read(join(here, "page.js"))}
})();
`;

mkdirSync(outDir, { recursive: true });
writeFileSync(join(outDir, "vantrels.js"), classic);
writeFileSync(join(outDir, "vantrels.mjs"), esModule);
writeFileSync(join(outDir, "page.js"), page);
writeFileSync(join(outDir, "index.html"), read(join(here, "index.html")));
writeFileSync(join(outDir, "page.css"), read(join(here, "page.css")));
