// CSV import and export and picture import through the host.
import Papa from "papaparse";
import * as rq from "../requests.js";
import { readRecords, planImport, chunkImport, rewriteChunk, collectIds, emptyIdMaps, exportRows, separatorOf } from "../csv.js";
import { utf8ToBase64, splitDataUrl } from "../text.js";
import { TransportKind } from "../bridge.js";
import { format } from "../strings.js";
import { el, icon } from "./dom.js";
import { openDialog, field } from "./dialogs.js";

// The "getalldata" filter for matching an import against what exists.
export const kImportMatchFilter = Object.freeze({ id: 0, in: 0, iu: 0, rn: 1, rb: 0, rd: 0 });

function readFile(file, asDataUrl) {
    return new Promise((resolve, reject) => {
        const r = new FileReader();
        r.onload = () => resolve(r.result);
        r.onerror = () => reject(r.error);
        if (asDataUrl) {
            r.readAsDataURL(file);
        } else {
            r.readAsText(file, "utf-8");
        }
    });
}

// Sends the chunks one after another, each rewritten with the ids of the answers before it.
export async function sendImport(kmap, chunks, progress) {
    const maps = emptyIdMaps();
    let u = -1;
    let sent = 0;
    const total = chunks.reduce((n, c) => n + c.i.length, 0);
    let first = -1;
    for (const chunk of chunks) {
        const ans = await kmap.bridge.request(rq.importDataRequest(rewriteChunk(chunk, maps, u), kmap.t.undoCsv, kmap.rootId));
        if (!ans || typeof ans !== "object") {
            return { ok: false, first };
        }
        collectIds(maps, ans);
        u = Number.isInteger(ans.u) ? ans.u : -1;
        if (first < 0 && Number.isInteger(ans.i)) {
            first = ans.i;
        }
        sent += chunk.i.length;
        progress(sent, total);
    }
    return { ok: true, first };
}

export function openCsvImport(kmap) {
    const t = kmap.t;
    const text = el("textarea", { class: "kmap-input kmap-csv-text", rows: "8", placeholder: t.csvPasteHere, spellcheck: "false" });
    const fileInput = el("input", { type: "file", accept: ".csv,.txt,text/csv,text/plain", class: "kmap-hidden" });
    const status = el("div", { class: "kmap-status" });
    const bar = el("div", { class: "kmap-progressbar" }, el("div", { class: "kmap-progressbar-fill" }));
    const drop = el(
        "div",
        { class: "kmap-drop" },
        icon("import"),
        el("div", { text: t.csvImportHint }),
        el("button", { type: "button", class: "kmap-soft-button", onclick: () => fileInput.click() }, el("span", { text: t.csvChooseFile })),
        fileInput,
    );
    const load = async (file) => {
        if (file) {
            text.value = await readFile(file, false);
        }
    };
    fileInput.addEventListener("change", () => load(fileInput.files[0]));
    drop.addEventListener("dragover", (ev) => {
        ev.preventDefault();
        drop.classList.add("over");
    });
    drop.addEventListener("dragleave", () => drop.classList.remove("over"));
    drop.addEventListener("drop", (ev) => {
        ev.preventDefault();
        drop.classList.remove("over");
        load(ev.dataTransfer.files[0]);
    });
    let running = false;
    openDialog(kmap, {
        title: t.csvImportTitle,
        width: 560,
        content: el("div", { class: "kmap-form" }, drop, text, bar, status),
        buttons: [
            { text: t.close },
            {
                text: t.csvImportStart,
                primary: true,
                click: async () => {
                    if (running) {
                        return false;
                    }
                    const parsed = Papa.parse(text.value.replace(/^\uFEFF/, ""), { skipEmptyLines: "greedy" });
                    const records = readRecords(parsed.data);
                    if (!records.length) {
                        status.textContent = t.csvNothing;
                        return false;
                    }
                    running = true;
                    const all = await kmap.bridge.request(rq.getAllDataRequest(kImportMatchFilter));
                    const plan = planImport(records, all && typeof all === "object" ? all : {});
                    const chunks = chunkImport(plan);
                    bar.classList.add("show");
                    const result = await sendImport(kmap, chunks, (sent, total) => {
                        status.textContent = format(t.csvProgress, { sent, total });
                        bar.firstChild.style.width = Math.round((100 * sent) / Math.max(1, total)) + "%";
                    });
                    running = false;
                    status.textContent = format(t.csvDone, { items: plan.items.length, relations: plan.relations.length });
                    kmap.reload({ root: kmap.rootId >= 0 ? kmap.rootId : result.first, forceLayout: true });
                    kmap.afterLoad(() => kmap.bridge.request(rq.itemModifiedNotice(kmap.rootId)));
                    return false;
                },
            },
        ],
    });
}

export function openCsvExport(kmap) {
    const t = kmap.t;
    const box = (key, label, on) => {
        const input = el("input", { type: "checkbox", checked: on ? true : undefined, "data-key": key });
        return { key, input, element: el("label", { class: "kmap-check" }, input, el("span", { text: label })) };
    };
    const boxes = [
        box("id", t.csvItemDescription, true),
        box("in", t.csvItemNote, false),
        box("iu", t.csvItemUrl, true),
        box("rn", t.csvRelationName, true),
        box("rb", t.csvRelationBack, false),
        box("rd", t.csvRelationDescription, false),
    ];
    const sep = el(
        "select",
        { class: "kmap-input" },
        el("option", { value: ";", text: t.csvSemicolon }),
        el("option", { value: ",", text: t.csvComma }),
        el("option", { value: "tab", text: t.csvTab }),
    );
    sep.value = separatorOf("", kmap.options.language) === ";" ? ";" : ",";
    openDialog(kmap, {
        title: t.csvExportTitle,
        width: 460,
        content: el("div", { class: "kmap-form" }, field(t.csvColumns, el("div", { class: "kmap-checks" }, boxes.map((b) => b.element)), true), field(t.csvSeparator, sep, true)),
        buttons: [
            { text: t.cancel },
            {
                text: t.csvExportStart,
                primary: true,
                click: async () => {
                    const filter = {};
                    for (const b of boxes) {
                        filter[b.key] = b.input.checked ? 1 : 0;
                    }
                    await exportCsv(kmap, filter, separatorOf(sep.value, kmap.options.language));
                },
            },
        ],
    });
}

export async function exportCsv(kmap, filter, separator) {
    const all = await kmap.bridge.request(rq.getAllDataRequest(filter));
    if (!all || all.n !== 0) {
        return false;
    }
    const rows = exportRows(all, filter, kmap.t.cols, "");
    const csv = Papa.unparse(rows, { quotes: false, delimiter: separator, newline: "\r\n" });
    if (kmap.bridge.kind === TransportKind.Web) {
        const blob = new Blob([csv], { type: "text/csv;charset=utf-8" });
        const a = el("a", { href: URL.createObjectURL(blob), download: "trelvane.csv" });
        document.body.append(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(a.href), 1000);
        return true;
    }
    const ans = await kmap.bridge.request(rq.saveFileRequest("csv", utf8ToBase64(csv)));
    return ans === 1;
}

// A preview no larger than max pixels on its longer side, as a PNG data address.
function previewOf(dataUrl, max = 160) {
    return new Promise((resolve) => {
        const img = new Image();
        img.onload = () => {
            const f = Math.min(1, max / Math.max(img.width, img.height));
            const c = document.createElement("canvas");
            c.width = Math.max(1, Math.round(img.width * f));
            c.height = Math.max(1, Math.round(img.height * f));
            c.getContext("2d").drawImage(img, 0, 0, c.width, c.height);
            resolve(c.toDataURL("image/png"));
        };
        img.onerror = () => resolve("");
        img.src = dataUrl;
    });
}

export function openImageImport(kmap) {
    const target = kmap.selected.item >= 0 ? kmap.selected.item : kmap.rootId;
    if (target < 0) {
        return;
    }
    const input = el("input", { type: "file", accept: "image/*", multiple: true, class: "kmap-hidden" });
    kmap.root.append(input);
    input.addEventListener("change", async () => {
        const files = Array.from(input.files || []);
        input.remove();
        await importImages(kmap, target, files);
    });
    input.click();
}

export async function importImages(kmap, itemId, files) {
    const t = kmap.t;
    for (let k = 0; k < files.length; k++) {
        const data = await readFile(files[k], true);
        const parts = splitDataUrl(data);
        if (!parts) {
            continue;
        }
        const small = splitDataUrl(await previewOf(data));
        const image = {
            i: itemId,
            n: files[k].name.replace(/\.[^.]+$/, ""),
            d: "",
            dt: parts.type,
            mt: parts.mime,
            id: parts.data,
            sid: small ? small.data : "",
            ip: JSON.stringify({ ap: 0, rp: 0, ift: 0, sp: 1 }),
            f: k === 0 ? 1 : 0,
            l: k === files.length - 1 ? 1 : 0,
            u: -1,
        };
        await kmap.bridge.request(rq.importImageRequest(image, t.undoImages, kmap.rootId));
        kmap.chrome.toast(format(t.imageProgress, { sent: k + 1, total: files.length }));
    }
    kmap.pictures.delete(itemId);
    kmap.reload({ selected: itemId });
    kmap.afterLoad(() => kmap.bridge.request(rq.itemModifiedNotice(itemId)));
}
