// How tests, benchmarks and tools start the system's Chromium: headless, no network
// services of its own, a fresh profile each time. Never a downloaded browser.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

export const kChromium = process.env.CHROMIUM_PATH || "/usr/bin/chromium";

export const kChromiumArgs = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
];

// A browser context on a fresh profile folder (given to Chromium as --user-data-dir);
// close() ends the browser and removes the folder.
export async function launchChromium(contextOptions = {}) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "kmap-chromium-"));
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: kChromium,
        headless: true,
        args: kChromiumArgs,
        viewport: { width: 1280, height: 800 },
        ...contextOptions,
    });
    return {
        context,
        close: async () => {
            await context.close();
            fs.rmSync(profile, { recursive: true, force: true });
        },
    };
}
