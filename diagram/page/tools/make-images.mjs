// Rasterises the page's pictures (tools/icons.mjs) with the system's Chromium into images/:
// toolbar.png (48-pixel cells, shown at 24), icons.png (64-pixel cells), symbols.png (32),
// dropdown.png (two 32-pixel cells), animated-overlay.gif (moving stripes of progress bars).
//   node tools/make-images.mjs
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import gifenc from "gifenc";
import { TOOLBAR, linkIcons, SYMBOLS, DROPDOWN } from "./icons.mjs";
import { launchChromium } from "../tests/browser.mjs";

const { GIFEncoder, quantize, applyPalette } = gifenc;

const here = path.dirname(fileURLToPath(import.meta.url));
const outDir = path.resolve(here, "..", "images");

async function sprite(page, svgs, cell, file, colour = "#3d4852") {
    const html = `<html><body style="margin:0;background:transparent">
        <div id="s" style="display:flex;width:${svgs.length * cell}px;height:${cell}px;color:${colour}">
        ${svgs.map((s) => `<div style="width:${cell}px;height:${cell}px">${s.replace("<svg ", `<svg width="${cell}" height="${cell}" `)}</div>`).join("")}
        </div></body></html>`;
    await page.setContent(html);
    await page.locator("#s").screenshot({ path: path.join(outDir, file), omitBackground: true });
}

function overlayGif(file) {
    const size = 40;
    const frames = 8;
    const gif = GIFEncoder();
    for (let f = 0; f < frames; f++) {
        const rgba = new Uint8Array(size * size * 4);
        for (let y = 0; y < size; y++) {
            for (let x = 0; x < size; x++) {
                const stripe = Math.floor(((x + y + f * 2.5) % 20) / 10) === 0;
                const k = (y * size + x) * 4;
                rgba[k] = 255;
                rgba[k + 1] = 255;
                rgba[k + 2] = 255;
                rgba[k + 3] = stripe ? 64 : 0;
            }
        }
        const palette = quantize(rgba, 4, { format: "rgba4444", oneBitAlpha: true });
        const index = applyPalette(rgba, palette, "rgba4444");
        gif.writeFrame(index, size, size, { palette, delay: 60, transparent: true });
    }
    gif.finish();
    fs.writeFileSync(path.join(outDir, file), gif.bytes());
}

fs.mkdirSync(outDir, { recursive: true });
const browser = await launchChromium({ deviceScaleFactor: 1 });
const page = await browser.context.newPage();
await sprite(page, TOOLBAR.map(([, s]) => s), 48, "toolbar.png");
await sprite(page, linkIcons(), 64, "icons.png");
await sprite(page, SYMBOLS, 32, "symbols.png");
await sprite(page, DROPDOWN, 32, "dropdown.png");
await browser.close();
overlayGif("animated-overlay.gif");
fs.writeFileSync(path.join(outDir, "toolbar.json"), JSON.stringify(TOOLBAR.map(([name]) => name)) + "\n");
console.log("pictures written to", outDir);
