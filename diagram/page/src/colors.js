// Style sets and the colour rules of items, texts and relations.

// Saturation/value pairs are percentages; "bc" is RGB.
export const STYLE_SETS = Object.freeze([
    { icd: [90, 90], ici: [50, 100], ich: [45, 100], ia: 0.5, icho: 0, ichs: 151, icm: 0, bc: [38, 51, 64], bp: "perspective", dl: 0, "3dm": 0, swm: 1, cgm: 1, hrl: 1 },
    { icd: [50, 90], ici: [80, 70], ich: [45, 100], ia: 1, icho: 210, ichs: 151, icm: 2, bc: [255, 255, 255], bp: "perspective", dl: 0, "3dm": 0, swm: 1, cgm: 0, hrl: 1 },
    { icd: [30, 90], ici: [60, 70], ich: [45, 100], ia: 1, icho: 210, ichs: 0, icm: 0, bc: [255, 230, 204], bp: "perspective", dl: 0, "3dm": 0, swm: 1, cgm: 0, hrl: 1 },
    { icd: [30, 100], ici: [65, 75], ich: [45, 100], ia: 1, icho: 0, ichs: 0, icm: 0, bc: [64, 38, 51], bp: "perspective", dl: 0, "3dm": 0, swm: 1, cgm: 0, hrl: 1 },
    { icd: [20, 90], ici: [45, 55], ich: [45, 100], ia: 1, icho: 110, ichs: 0, icm: 0, bc: [38, 57, 64], bp: "perspective", dl: 0, "3dm": 0, swm: 1, cgm: 0, hrl: 1 },
].map((s) => Object.freeze(s)));

export const ColourUse = Object.freeze({ Fill: "icd", Inner: "ici", Highlight: "ich" });

export function styleSet(index) {
    const i = Number(index);
    return STYLE_SETS[Number.isInteger(i) && i >= 0 && i < STYLE_SETS.length ? i : 0];
}

// h in degrees, s and v in percent; returns [r, g, b] in 0..255.
export function hsvToRgb(h, s, v) {
    const hh = (((h % 360) + 360) % 360) / 60;
    const ss = Math.max(0, Math.min(100, s)) / 100;
    const vv = Math.max(0, Math.min(100, v)) / 100;
    const c = vv * ss;
    const x = c * (1 - Math.abs((hh % 2) - 1));
    const m = vv - c;
    const sector = Math.floor(hh) % 6;
    const [r, g, b] = [
        [c, x, 0],
        [x, c, 0],
        [0, c, x],
        [0, x, c],
        [x, 0, c],
        [c, 0, x],
    ][sector];
    return [Math.round((r + m) * 255), Math.round((g + m) * 255), Math.round((b + m) * 255)];
}

// The hue term c × ichs of the hue rule. Mode 1 without a template uses item id + 180 / ichs,
// whose product with ichs is item id × ichs + 180 (also when ichs is 0).
function hueTerm(set, node, templateIndex) {
    switch (Number(set.icm)) {
        case 1:
            if (templateIndex !== undefined && templateIndex !== null && templateIndex >= 0) {
                return templateIndex * set.ichs;
            }
            return node.i * set.ichs + 180;
        case 2:
            return (node.l || 0) * set.ichs;
        default:
            return node.i * set.ichs;
    }
}

export function itemHue(set, node, templateIndex) {
    return (((set.icho + hueTerm(set, node, templateIndex)) % 360) + 360) % 360;
}

// A stored colour: [r, g, b] as the property view writes it; "#rrggbb" and "r,g,b" are read too.
// null, missing or unreadable: automatic.
export function parseColour(value) {
    if (Array.isArray(value) && value.length >= 3) {
        const rgb = value.slice(0, 3).map(Number);
        return rgb.every((c) => Number.isFinite(c)) ? rgb.map((c) => Math.max(0, Math.min(255, Math.round(c)))) : null;
    }
    if (typeof value !== "string") {
        return null;
    }
    const t = value.trim();
    let m = /^#([0-9a-f]{6})$/i.exec(t);
    if (m) {
        const n = parseInt(m[1], 16);
        return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
    }
    m = /^#([0-9a-f]{3})$/i.exec(t);
    if (m) {
        return m[1].split("").map((d) => parseInt(d + d, 16));
    }
    m = /^(?:rgb\()?\s*(\d{1,3})\s*,\s*(\d{1,3})\s*,\s*(\d{1,3})\s*\)?$/i.exec(t);
    return m ? parseColour([m[1], m[2], m[3]]) : null;
}

// The first of the property sets (own, then template) that holds a usable colour under key.
export function propertyColour(key, ...propertySets) {
    for (const p of propertySets) {
        if (p && p[key] !== undefined && p[key] !== null) {
            const c = parseColour(p[key]);
            if (c) {
                return c;
            }
        }
    }
    return null;
}

// The colour of an item for one use (fill, inner, highlight).
// props: the item's own properties; templateProps: its template's; templateIndex: the
// template's colour index (mode 1), or undefined without a template.
export function itemColour(set, node, use, props, templateProps, templateIndex) {
    const fixed = propertyColour("ic", props, templateProps);
    if (fixed) {
        return fixed;
    }
    const [s, v] = set[use] || set.icd;
    return hsvToRgb(itemHue(set, node, templateIndex), s, v);
}

// Relative luminance after sRGB decoding, 0..1.
export function luminance([r, g, b]) {
    const lin = (c) => {
        const x = c / 255;
        return x <= 0.03928 ? x / 12.92 : Math.pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

// Black or white, whichever has more contrast with the fill.
export function contrastText(fill) {
    const l = luminance(fill);
    const withWhite = 1.05 / (l + 0.05);
    const withBlack = (l + 0.05) / 0.05;
    return withBlack >= withWhite ? [0, 0, 0] : [255, 255, 255];
}

export function textColour(fill, props, templateProps) {
    return propertyColour("tc", props, templateProps) || contrastText(fill);
}

// A fill drawn with opacity over the background, as the eye sees it.
export function blend(fill, background, alpha) {
    return fill.map((c, i) => Math.round(c * alpha + background[i] * (1 - alpha)));
}

export function rgbCss([r, g, b], alpha = 1) {
    return alpha >= 1 ? `rgb(${r},${g},${b})` : `rgba(${r},${g},${b},${alpha})`;
}

export function isDark(rgb) {
    return luminance(rgb) < 0.3;
}
