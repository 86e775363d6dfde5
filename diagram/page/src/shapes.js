// Node shapes, link icons and the tags a node carries.

export const SHAPE_FACTORS = Object.freeze({
    default: 1,
    circle: 2,
    rect: 2,
    rhomb: 2.5,
    hexagon: 2.25,
    triangle: 2.25,
    para: 2,
    trapez: 2,
});

export function shapeOf(props, templateProps) {
    for (const p of [props, templateProps]) {
        if (p && typeof p.is === "string" && Object.hasOwn(SHAPE_FACTORS, p.is)) {
            return p.is;
        }
    }
    return "default";
}

export function widthFactor(props, templateProps) {
    for (const p of [props, templateProps]) {
        const w = p ? Number(p.iw) : NaN;
        if (p && p.iw !== null && p.iw !== undefined && Number.isFinite(w) && w > 0) {
            return w;
        }
    }
    return 1;
}

export function symbolsOf(props, templateProps) {
    for (const p of [props, templateProps]) {
        if (p && Array.isArray(p.sym)) {
            return p.sym.map(Number).filter((n) => Number.isInteger(n) && n >= 0);
        }
    }
    return [];
}

// Suffix of a direct link that opens inside the page.
export const InPageSuffix = "§if";

export function isInPageLink(url) {
    return typeof url === "string" && url.endsWith(InPageSuffix);
}

export function stripInPageSuffix(url) {
    return isInPageLink(url) ? url.slice(0, -InPageSuffix.length) : url || "";
}

const kLinkIcons = [
    { texts: [".doc"], index: 0, rgb: [0, 77, 153] },
    { texts: [".xls"], index: 2, rgb: [2, 99, 26] },
    { texts: [".ppt"], index: 4, rgb: [205, 63, 44] },
    { texts: [".one"], index: 6, rgb: [129, 55, 134] },
    { texts: [".pdf"], index: 10, rgb: [225, 8, 8] },
    { texts: [".kdb"], index: 18, rgb: [53, 91, 233] },
    { texts: [".gif", ".bmp", ".jpg", ".jpeg", ".png"], index: 16, rgb: [254, 128, 1] },
    { texts: ["mailto://"], index: 12, rgb: [24, 116, 196] },
    { texts: ["file://"], index: 14, rgb: [0, 159, 45] },
    { texts: ["http://", "https://"], index: 8, rgb: [29, 85, 164] },
];
const kOtherLink = { index: 14, rgb: [0, 159, 45] };

// The icon of a direct link: index into "icons.png" (the highlighted icon is index + 1) and
// its highlight colour; null without a link.
export function linkIcon(url) {
    if (!url) {
        return null;
    }
    const text = stripInPageSuffix(url).toLowerCase();
    const row = kLinkIcons.find((r) => r.texts.some((t) => text.includes(t))) || kOtherLink;
    return { index: row.index, highlight: row.index + 1, rgb: row.rgb.slice() };
}

export const ICON_SIZE = 64;

// The tags and badges a node shows under the current settings.
export function nodeTags(node, settings) {
    const tags = [];
    if (settings.showNoteTag && node.a >= 0) {
        tags.push({ kind: "note" });
    }
    if (settings.showDescriptionTag && node.d === 1) {
        tags.push({ kind: "description" });
    }
    if (settings.showCategories && node.ti >= 0) {
        tags.push({ kind: "category" });
    }
    if (settings.showMoreRelationCount && node.mr > 0) {
        tags.push({ kind: "more", text: "+" + node.mr });
    }
    if (settings.showHiddenRelationCount && node.hr > 0) {
        tags.push({ kind: "hidden", text: "+" + node.hr });
    }
    return tags;
}

// Outline of a shape around (0, 0) with half-sizes rx, ry, as a list of points (null: drawn as
// a rounded box or an ellipse).
export function shapePolygon(shape, rx, ry) {
    const pts = (list) => list.map(([x, y]) => [x * rx, y * ry]);
    switch (shape) {
        case "rhomb":
            return pts([[0, -1], [1, 0], [0, 1], [-1, 0]]);
        case "hexagon":
            return pts([[-1, 0], [-0.55, -1], [0.55, -1], [1, 0], [0.55, 1], [-0.55, 1]]);
        case "triangle":
            return pts([[0, -1], [1, 0.8], [-1, 0.8]]);
        case "para":
            return pts([[-0.78, -1], [1, -1], [0.78, 1], [-1, 1]]);
        case "trapez":
            return pts([[-0.72, -1], [0.72, -1], [1, 1], [-1, 1]]);
        default:
            return null;
    }
}

// Labels in round or pointed shapes wrap narrower, so the shape stays compact.
export const SHAPE_WRAP = Object.freeze({ circle: 0.55, rhomb: 0.7, triangle: 0.6, hexagon: 0.85 });

// How much bigger than the label a shape is drawn so that the label fits inside it.
export const SHAPE_FIT = Object.freeze({
    default: [1, 1],
    circle: [1.12, 1.12],
    rect: [1.05, 1.15],
    rhomb: [1.75, 1.9],
    hexagon: [1.3, 1.25],
    triangle: [1.9, 2.1],
    para: [1.3, 1.15],
    trapez: [1.3, 1.15],
});
