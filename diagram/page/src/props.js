// Properties texts (JSON objects in text form) and the display properties of the page.
import { STYLE_SETS } from "./colors.js";

export function parseProps(text) {
    if (!text || typeof text !== "string") {
        return {};
    }
    try {
        const v = JSON.parse(text);
        return v && typeof v === "object" && !Array.isArray(v) ? v : {};
    } catch {
        return {};
    }
}

// Layout modes.
export const Layout = Object.freeze({ MindMap: 0, MindMapDraft: 1, FlowDown: 2, FlowRight: 3 });

// The layout the display properties ask for: "dl", else the older switch "drm", else the style
// set's default.
export function layoutFromDisplay(dp, set) {
    const dl = Number(dp.dl);
    if (dp.dl !== undefined && Number.isInteger(dl) && dl >= 0 && dl <= 3) {
        return dl;
    }
    if (dp.drm !== undefined) {
        return Number(dp.drm) ? Layout.MindMapDraft : Layout.MindMap;
    }
    return set ? set.dl : Layout.MindMap;
}

export function styleSetIndex(dp) {
    const ss = Number(dp.ss);
    return Number.isInteger(ss) && ss >= 0 && ss < STYLE_SETS.length ? ss : 0;
}

// The "map" limits the display properties give, each 100 when missing.
export function limitsFromDisplay(dp) {
    const num = (v) => {
        const n = Number(v);
        return v !== undefined && v !== null && Number.isFinite(n) ? Math.trunc(n) : 100;
    };
    return { maxItems: num(dp.mi), maxLevel: num(dp.ml), childs: ["c1", "c2", "c3", "c4"].map((k) => num(dp[k])) };
}

// The page's own limits win where they are set (1 or more).
export function effectiveLimits(own, dp) {
    const fromDp = limitsFromDisplay(dp);
    const pick = (mine, theirs) => (mine >= 1 ? mine : theirs);
    return {
        maxItems: pick(own.maxItems, fromDp.maxItems),
        maxLevel: pick(own.maxLevel, fromDp.maxLevel),
        childs: own.childs.map((c, i) => pick(c, fromDp.childs[i])),
    };
}

// Background colour: "bc" of the display properties, else the style set's.
export function backgroundOf(dp, set) {
    const bc = dp.bc;
    if (Array.isArray(bc) && bc.length >= 3 && bc.slice(0, 3).every((c) => Number.isFinite(Number(c)))) {
        return bc.slice(0, 3).map(Number);
    }
    return set.bc.slice();
}

// Lookup of template rows of a "map" answer.
export function templateTable(list, idKey) {
    const table = new Map();
    for (const t of list || []) {
        table.set(t[idKey], { id: t[idKey], name: t.tn || "", props: parseProps(t.o) });
    }
    return table;
}
