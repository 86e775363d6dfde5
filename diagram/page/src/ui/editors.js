// Edit dialogs of items and relations, and the typing editor that adds items at a node.
import colorbrewer from "colorbrewer";
import * as rq from "../requests.js";
import { parseProps } from "../props.js";
import { parseColour, rgbCss } from "../colors.js";
import { SHAPE_FACTORS } from "../shapes.js";
import { plainName } from "../graph.js";
import { el } from "./dom.js";
import { openDialog, field } from "./dialogs.js";
import { attachSuggest } from "./search.js";

const hexToRgb = (hex) => parseColour(hex);

// Colour choice: "Automatisch", a row of swatches and a free colour.
function colourPicker(t, value, extra = []) {
    let current = parseColour(value);
    const swatches = [...extra, ...(extra.length ? colorbrewer.Dark2[8] : colorbrewer.Paired[12])].map(hexToRgb);
    const wrap = el("div", { class: "kmap-colours" });
    const auto = el("button", { type: "button", class: "kmap-colour auto", title: t.automatic, text: "A" });
    const custom = el("input", { type: "color", class: "kmap-colour-custom", title: t.colour });
    const cells = swatches.map((rgb) => el("button", { type: "button", class: "kmap-colour", title: rgbCss(rgb), style: { background: rgbCss(rgb) } }));
    const mark = () => {
        auto.classList.toggle("on", !current);
        cells.forEach((c, k) => c.classList.toggle("on", !!current && swatches[k].every((v, i) => v === current[i])));
        if (current) {
            custom.value = "#" + current.map((v) => v.toString(16).padStart(2, "0")).join("");
        }
    };
    auto.addEventListener("click", () => {
        current = null;
        mark();
    });
    cells.forEach((c, k) =>
        c.addEventListener("click", () => {
            current = swatches[k].slice();
            mark();
        }),
    );
    custom.addEventListener("input", () => {
        current = parseColour(custom.value);
        mark();
    });
    wrap.append(auto, ...cells, custom);
    mark();
    return { element: wrap, value: () => current };
}

function sameColour(a, b) {
    const x = parseColour(a);
    const y = parseColour(b);
    return (!x && !y) || (!!x && !!y && x.every((v, i) => v === y[i]));
}

// A category field with hits from "searchtemplate"; resolves the chosen template id.
function categoryField(kmap, isRelation, name, id) {
    const input = el("input", { type: "text", class: "kmap-input", value: name || "", placeholder: kmap.t.categoryNone, autocomplete: "off" });
    const box = el("div", { class: "kmap-suggest-host" }, input);
    const state = { id: name ? id : -1, name: name || "" };
    const known = new Map();
    const fetch = async (text) => {
        const ans = await kmap.bridge.request(rq.searchTemplateRequest(text, isRelation, 50));
        const hits = ans && Array.isArray(ans.h) ? ans.h : [];
        for (const h of hits) {
            known.set(plainName(h.n.replace(/<[^>]*>/g, "")).toLowerCase(), h.i);
        }
        return hits.map((h) => ({ id: h.i, html: h.n }));
    };
    attachSuggest(input, box, fetch, (hit) => {
        input.value = hit.html.replace(/<[^>]*>/g, "");
        state.id = hit.id;
        state.name = input.value;
    }, { emptyAll: true });
    return {
        element: box,
        changed: () => input.value.trim() !== (name || ""),
        // The name to send and the id of an existing template of that name, or -1.
        choice: () => {
            const text = input.value.trim();
            if (!text) {
                return { name: "", id: -1 };
            }
            if (state.name.toLowerCase() === text.toLowerCase() && state.id >= 0) {
                return { name: text, id: state.id };
            }
            const table = isRelation ? kmap.relationTemplates : kmap.itemTemplates;
            for (const tpl of table.values()) {
                if (tpl.name.toLowerCase() === text.toLowerCase()) {
                    return { name: text, id: tpl.id };
                }
            }
            const k = known.get(text.toLowerCase());
            return { name: text, id: k !== undefined ? k : -1 };
        },
    };
}

export async function openItemDialog(kmap, id) {
    const t = kmap.t;
    const item = await kmap.bridge.request(rq.getItemRequest(id));
    if (!item || item.r !== 1) {
        return;
    }
    const sceneNode = kmap.nodeById(id);
    const ownText = sceneNode ? sceneNode.node.o || "" : typeof item.o === "string" ? item.o : "";
    const own = parseProps(ownText);
    const name = el("input", { type: "text", class: "kmap-input", value: item.n || "" });
    const description = el("textarea", { class: "kmap-input", rows: "4" });
    description.value = item.t || "";
    const link = el("input", { type: "text", class: "kmap-input", value: item.u || "", placeholder: "https://…" });
    const category = categoryField(kmap, false, item.tn, item.ti);
    const colour = colourPicker(t, own.ic);
    const textColour = colourPicker(t, own.tc, ["#000000", "#ffffff"]);
    const shape = el("select", { class: "kmap-input" }, Object.keys(SHAPE_FACTORS).map((s) => el("option", { value: s, text: t.shapeNames[s] || s })));
    shape.value = typeof own.is === "string" && SHAPE_FACTORS[own.is] ? own.is : "default";
    const width = el("input", { type: "number", class: "kmap-input", min: "20", max: "500", step: "10", value: String(Math.round((Number(own.iw) > 0 ? Number(own.iw) : 1) * 100)) });
    const content = el(
        "div",
        { class: "kmap-form" },
        field(t.name, name, true),
        field(t.description, description, true),
        field(t.link, link, true),
        field(t.category, category.element, true),
        el("div", { class: "kmap-form-row" }, field(t.shape, shape), field(t.widthPercent, width)),
        field(t.colour, colour.element, true),
        field(t.textColour, textColour.element, true),
    );
    openDialog(kmap, {
        title: t.itemDialog,
        width: 500,
        content,
        buttons: [
            { text: t.cancel },
            {
                text: t.save,
                primary: true,
                click: async () => {
                    const fields = {};
                    if (name.value !== (item.n || "")) fields.name = name.value;
                    if (description.value !== (item.t || "")) fields.description = description.value;
                    if (link.value !== (item.u || "")) fields.url = link.value;
                    if (category.changed()) {
                        const c = category.choice();
                        fields.templateName = c.name;
                        fields.templateId = c.id;
                    }
                    const props = { ...own };
                    let propsChanged = false;
                    const setProp = (key, value, same) => {
                        if (!same(props[key], value)) {
                            props[key] = value;
                            propsChanged = true;
                        }
                    };
                    setProp("ic", colour.value(), sameColour);
                    setProp("tc", textColour.value(), sameColour);
                    const shapeValue = shape.value === "default" ? undefined : shape.value;
                    if ((own.is || undefined) !== shapeValue) {
                        if (shapeValue) props.is = shapeValue;
                        else delete props.is;
                        propsChanged = true;
                    }
                    const iw = Math.max(0.2, Math.min(5, Number(width.value) / 100 || 1));
                    if (Math.abs(iw - (Number(own.iw) > 0 ? Number(own.iw) : 1)) > 1e-6) {
                        props.iw = iw;
                        propsChanged = true;
                    }
                    if (propsChanged) {
                        fields.properties = JSON.stringify(props);
                    }
                    if (Object.keys(fields).length === 0) {
                        return;
                    }
                    await kmap.bridge.request(rq.updateItemRequest(id, fields, t.undoItem, kmap.rootId));
                    kmap.reload({ selected: id });
                    kmap.afterLoad(() => kmap.bridge.request(rq.itemModifiedNotice(id)));
                },
            },
        ],
    });
    setTimeout(() => {
        name.focus();
        name.select();
    }, 30);
}

export async function openRelationDialog(kmap, id) {
    const t = kmap.t;
    const rel = await kmap.bridge.request(rq.getRelationRequest(id));
    if (!rel || rel.r !== 1) {
        return;
    }
    const sceneEdge = kmap.scene && kmap.scene.edges.find((e) => e.edge.r === id);
    const own = parseProps(sceneEdge ? sceneEdge.edge.o : typeof rel.o === "string" ? rel.o : "");
    const fwd = el("input", { type: "text", class: "kmap-input", value: rel.n || "" });
    const back = el("input", { type: "text", class: "kmap-input", value: rel.b || "" });
    const description = el("textarea", { class: "kmap-input", rows: "3" });
    description.value = rel.t || "";
    const category = categoryField(kmap, true, rel.tn, rel.ti);
    const colour = colourPicker(t, own.rc);
    const style = el("select", { class: "kmap-input" }, el("option", { value: "0", text: t.lineSolid }), el("option", { value: "1", text: t.lineDotted }));
    style.value = Number(own.ls) === 1 ? "1" : "0";
    const arrows = el("select", { class: "kmap-input" }, t.arrowsNames.map((n, k) => el("option", { value: String(k), text: n })));
    arrows.value = String([0, 1, 2, 3].includes(Number(own.la)) ? Number(own.la) : 2);
    const width = el("input", { type: "number", class: "kmap-input", min: "20", max: "800", step: "10", value: String(Math.round((Number(own.lw) > 0 ? Number(own.lw) : 1) * 100)) });
    const ends = el("div", { class: "kmap-rel-ends" }, el("span", { text: kmap.names.get(rel.fr) || "" }), el("span", { class: "kmap-rel-arrow", text: "→" }), el("span", { text: kmap.names.get(rel.to) || "" }));
    const content = el(
        "div",
        { class: "kmap-form" },
        ends,
        field(t.forwardName, fwd, true),
        field(t.backName, back, true),
        field(t.description, description, true),
        field(t.category, category.element, true),
        el("div", { class: "kmap-form-row three" }, field(t.lineStyle, style), field(t.widthPercent, width), field(t.arrows, arrows)),
        field(t.lineColour, colour.element, true),
    );
    openDialog(kmap, {
        title: t.relationDialog,
        width: 500,
        content,
        buttons: [
            { text: t.cancel },
            {
                text: t.save,
                primary: true,
                click: async () => {
                    const fields = {};
                    if (fwd.value !== (rel.n || "")) fields.name = fwd.value;
                    if (back.value !== (rel.b || "")) fields.backName = back.value;
                    if (description.value !== (rel.t || "")) fields.description = description.value;
                    if (category.changed()) {
                        const c = category.choice();
                        fields.templateName = c.name;
                        fields.templateId = c.id;
                    }
                    const props = { ...own };
                    let changed = false;
                    if (!sameColour(own.rc, colour.value())) {
                        props.rc = colour.value();
                        changed = true;
                    }
                    if ((Number(own.ls) === 1 ? 1 : 0) !== Number(style.value)) {
                        props.ls = Number(style.value);
                        changed = true;
                    }
                    const la = [0, 1, 2, 3].includes(Number(own.la)) ? Number(own.la) : 2;
                    if (la !== Number(arrows.value)) {
                        props.la = Number(arrows.value);
                        changed = true;
                    }
                    const lw = Math.max(0.2, Math.min(8, Number(width.value) / 100 || 1));
                    if (Math.abs(lw - (Number(own.lw) > 0 ? Number(own.lw) : 1)) > 1e-6) {
                        props.lw = lw;
                        changed = true;
                    }
                    if (changed) {
                        fields.properties = JSON.stringify(props);
                    }
                    if (Object.keys(fields).length === 0) {
                        return;
                    }
                    await kmap.bridge.request(rq.updateRelationRequest(id, fields, t.undoRelation, kmap.rootId));
                    kmap.selected = { item: -1, relation: id };
                    kmap.reload({ selected: -1 });
                    kmap.afterLoad(() => {
                        kmap.selected = { item: -1, relation: id };
                        kmap.drawNow();
                        kmap.bridge.request(rq.relationModifiedNotice(id));
                    });
                },
            },
        ],
    });
    setTimeout(() => fwd.focus(), 30);
}

// Typing at a selected node: Enter makes a new item linked from it; choosing a hit links the
// node to that existing item instead.
export function openInlineEditor(kmap, node, text) {
    const t = kmap.t;
    const old = kmap.overlay.querySelector(".kmap-inline");
    if (old) {
        old.remove();
    }
    const input = el("input", { type: "text", class: "kmap-inline-input", value: text || "", placeholder: t.newItemName, autocomplete: "off", spellcheck: "false", "aria-label": t.newItem });
    const box = el("div", { class: "kmap-inline" }, input, el("div", { class: "kmap-inline-hint", text: t.typeHint }));
    box.style.left = Math.round(node.x) + "px";
    box.style.top = Math.round(node.y + node.box.y1 + 10) + "px";
    kmap.overlay.append(box);
    kmap.setEditorOpen(true);
    let done = false;
    const close = () => {
        if (done) {
            return;
        }
        done = true;
        box.remove();
        kmap.setEditorOpen(false);
        kmap.scroller.focus({ preventScroll: true });
    };
    const fetch = async (q) => {
        const ans = await kmap.bridge.request(rq.searchRequest(q, 8));
        return ans && Array.isArray(ans.h) ? ans.h.filter((h) => h.i !== node.id).map((h) => ({ id: h.i, html: h.n })) : [];
    };
    const suggest = attachSuggest(input, box, fetch, (hit, typed) => {
        close();
        kmap.chrome.createRelation(node.id, hit.id, typed);
    });
    input.addEventListener("keydown", (ev) => {
        ev.stopPropagation();
        if (ev.key === "Enter" && !suggest.hasActive()) {
            ev.preventDefault();
            const name = input.value.trim();
            close();
            if (name) {
                kmap.chrome.createItem(node.id, name, null);
            }
        } else if (ev.key === "Escape") {
            ev.preventDefault();
            close();
        }
    });
    input.addEventListener("blur", () => setTimeout(() => document.activeElement !== input && close(), 150));
    input.focus();
    input.setSelectionRange(input.value.length, input.value.length);
    if (text) {
        input.dispatchEvent(new Event("input"));
    }
}
