// Builds dist/: the page, the kmap bundle, its style and pictures, the libraries from
// node_modules, and page.qrc listing them for the application's resources (prefix "/page").
//   node tools/build.mjs [OUTDIR]     (default: dist/)
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
// The application's build writes its own copy, so a test run rebuilding dist/ cannot pull files
// from under it.
const dist = process.argv[2] ? path.resolve(process.argv[2]) : path.join(root, "dist");
const mod = (p) => path.join(root, "node_modules", p);

function copy(from, to) {
    const target = path.join(dist, to);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.copyFileSync(from, target);
}

function copyDir(from, to, filter = () => true) {
    for (const name of fs.readdirSync(from)) {
        if (filter(name)) {
            copy(path.join(from, name), path.join(to, name));
        }
    }
}

function listFiles(dir, base = "") {
    const out = [];
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
        const rel = base ? base + "/" + entry.name : entry.name;
        if (entry.isDirectory()) {
            out.push(...listFiles(path.join(dir, entry.name), rel));
        } else if (entry.name !== "page.qrc" && !entry.name.endsWith(".map")) {
            out.push(rel);
        }
    }
    return out.sort();
}

fs.rmSync(dist, { recursive: true, force: true });
fs.mkdirSync(dist, { recursive: true });

await esbuild.build({
    entryPoints: [path.join(root, "src", "main.js")],
    bundle: true,
    minify: true,
    format: "iife",
    target: ["chrome98"],
    outfile: path.join(dist, "kmapmin.js"),
    legalComments: "none",
    logLevel: "warning",
});

copy(path.join(root, "diagram.htm"), "diagram.htm");
copy(path.join(root, "start.js"), "start.js");
copy(path.join(root, "kmap.css"), "kmap.css");
copyDir(path.join(root, "images"), "", (n) => /\.(png|gif)$/.test(n));
copy(mod("jquery/dist/jquery.min.js"), "jquery.js");
copy(mod("jquery-ui/dist/jquery-ui.min.js"), "jquery-ui.js");
copy(mod("jquery-ui/dist/themes/base/jquery-ui.min.css"), "jquery-ui.css");
copyDir(mod("jquery-ui/dist/themes/base/images"), "images");
copy(mod("katex/dist/katex.min.css"), "katex/katex.min.css");
copyDir(mod("katex/dist/fonts"), "katex/fonts", (n) => n.endsWith(".woff2"));

const files = listFiles(dist);
const qrc =
    '<!DOCTYPE RCC>\n<RCC version="1.0">\n<qresource prefix="/page">\n' +
    files.map((f) => `    <file>${f}</file>`).join("\n") +
    "\n</qresource>\n</RCC>\n";
fs.writeFileSync(path.join(dist, "page.qrc"), qrc);
console.log(`dist/ built: ${files.length} files`);
