// The page's pictures as SVG, drawn for this project: toolbar icons, link icons, symbols.
// tools/make-images.mjs rasterises them into the PNG sprites the page uses.

const S = (body, extra = "") =>
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round" ${extra}>${body}</svg>`;

// Toolbar icons in sprite order; the CSS names them by position (see src/ui/icons.js).
export const TOOLBAR = [
    ["home", S('<path d="M4 11.5 12 5l8 6.5"/><path d="M6.5 10v9h4v-5h3v5h4v-9"/>')],
    ["back", S('<path d="M15 5.5 8.5 12l6.5 6.5"/>')],
    ["forward", S('<path d="M9 5.5 15.5 12 9 18.5"/>')],
    ["layout", S('<circle cx="12" cy="12" r="2.6"/><circle cx="4.8" cy="6" r="1.8"/><circle cx="19.2" cy="6" r="1.8"/><circle cx="5.5" cy="18.5" r="1.8"/><circle cx="18.5" cy="18.5" r="1.8"/><path d="M10 10.6 6.3 7.2M14 10.6l3.7-3.4M10.2 13.8l-3.3 3.3M13.8 13.8l3.3 3.3"/>')],
    ["style", S('<path d="M12 3.5a8.5 8.5 0 1 0 0 17c1.4 0 1.9-1 1.4-2.1-.6-1.3.2-2.6 1.6-2.6h2.2a3.3 3.3 0 0 0 3.3-3.3C20.5 7.3 16.7 3.5 12 3.5z"/><circle cx="7.6" cy="11" r="1.2" fill="currentColor"/><circle cx="10.4" cy="7.3" r="1.2" fill="currentColor"/><circle cx="15" cy="7.6" r="1.2" fill="currentColor"/>')],
    ["threed", S('<path d="M12 3.5 19.5 7.7v8.6L12 20.5l-7.5-4.2V7.7z"/><path d="M4.5 7.7 12 12l7.5-4.3M12 12v8.5"/>')],
    ["zoomin", S('<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5M8 10.5h5M10.5 8v5"/>')],
    ["zoomout", S('<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5M8 10.5h5"/>')],
    ["fit", S('<path d="M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5"/><rect x="8.5" y="8.5" width="7" height="7" rx="1.5"/>')],
    ["filter", S('<path d="M4 5h16l-6.2 7.4V19l-3.6-1.8v-4.8z"/>')],
    ["bookmark", S('<path d="M7 4h10a1 1 0 0 1 1 1v15l-6-3.8L6 20V5a1 1 0 0 1 1-1z"/>')],
    ["undo", S('<path d="M9 7 4.5 11.5 9 16"/><path d="M5 11.5h9.5a5 5 0 0 1 0 10H12"/>', 'transform="translate(0,-2)"')],
    ["redo", S('<path d="M15 7l4.5 4.5L15 16"/><path d="M19 11.5H9.5a5 5 0 0 0 0 10H12"/>', 'transform="translate(0,-2)"')],
    ["add", S('<path d="M12 5v14M5 12h14"/>')],
    ["import", S('<path d="M12 4v11M7.5 10.5 12 15l4.5-4.5"/><path d="M4.5 15.5v3a1.5 1.5 0 0 0 1.5 1.5h12a1.5 1.5 0 0 0 1.5-1.5v-3"/>')],
    ["export", S('<path d="M12 15V4M7.5 8.5 12 4l4.5 4.5"/><path d="M4.5 15.5v3a1.5 1.5 0 0 0 1.5 1.5h12a1.5 1.5 0 0 0 1.5-1.5v-3"/>')],
    ["image", S('<rect x="3.5" y="5" width="17" height="14" rx="2"/><circle cx="9" cy="10" r="1.7"/><path d="M20.5 16 15.5 11 6 19"/>')],
    ["note", S('<path d="M6 3.5h8l4.5 4.5v11.5a1 1 0 0 1-1 1H6a1 1 0 0 1-1-1v-15a1 1 0 0 1 1-1z"/><path d="M14 3.5V8h4.5M8.5 12.5h7M8.5 16h5"/>')],
    ["categories", S('<path d="M3.5 12.6V4.5a1 1 0 0 1 1-1h8.1l8 8a1.4 1.4 0 0 1 0 2l-7.1 7.1a1.4 1.4 0 0 1-2 0z"/><circle cx="8" cy="8" r="1.5"/>')],
    ["edit", S('<path d="M15.5 4.5l4 4L9 19H5v-4z"/><path d="M13 7l4 4"/>')],
    ["delete", S('<path d="M4.5 7h15M9.5 7V4.8h5V7M6.5 7l.9 12.2a1 1 0 0 0 1 .8h7.2a1 1 0 0 0 1-.8L17.5 7M10 11v5.5M14 11v5.5"/>')],
    ["search", S('<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5"/>')],
    ["close", S('<path d="M6 6l12 12M18 6 6 18"/>')],
    ["link", S('<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1"/><path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/>')],
    ["view", S('<path d="M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12z"/><circle cx="12" cy="12" r="3"/>')],
    ["menu", S('<circle cx="5.5" cy="12" r="1.3" fill="currentColor"/><circle cx="12" cy="12" r="1.3" fill="currentColor"/><circle cx="18.5" cy="12" r="1.3" fill="currentColor"/>')],
    ["sidebar", S('<rect x="3.5" y="4.5" width="17" height="15" rx="2"/><path d="M14.5 4.5v15"/>')],
    ["bold", S('<path d="M7 4.5h6a3.7 3.7 0 0 1 0 7.5H7zM7 12h7a3.8 3.8 0 0 1 0 7.5H7z"/>', 'stroke-width="2.3"')],
    ["italic", S('<path d="M10 4.5h8M6 19.5h8M14.5 4.5l-5 15"/>')],
    ["underline", S('<path d="M7 4v7a5 5 0 0 0 10 0V4M5 20h14"/>')],
    ["source", S('<path d="M8.5 7 3.5 12l5 5M15.5 7l5 5-5 5"/>')],
    ["list", S('<path d="M9 6.5h11M9 12h11M9 17.5h11"/><circle cx="4.8" cy="6.5" r="1" fill="currentColor"/><circle cx="4.8" cy="12" r="1" fill="currentColor"/><circle cx="4.8" cy="17.5" r="1" fill="currentColor"/>')],
    ["center", S('<circle cx="12" cy="12" r="7.5"/><circle cx="12" cy="12" r="2.5" fill="currentColor"/><path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3"/>')],
    ["hide", S('<path d="M4 4l16 16"/><path d="M9.9 5.8A9.8 9.8 0 0 1 12 5.5c6 0 9.5 6.5 9.5 6.5a16 16 0 0 1-2.8 3.6M6.4 7.4C3.9 9.2 2.5 12 2.5 12S6 18.5 12 18.5a9 9 0 0 0 4.4-1.1"/><path d="M10 10.2a2.8 2.8 0 0 0 3.9 3.9"/>')],
    ["check", S('<path d="M5 12.5l4.5 4.5L19 7.5"/>')],
    ["stretch", S('<path d="M3.5 12h17M7 8.5 3.5 12 7 15.5M17 8.5l3.5 3.5-3.5 3.5"/>')],
    ["help", S('<circle cx="12" cy="12" r="8.5"/><path d="M9.6 9.5a2.5 2.5 0 0 1 4.8 1c0 1.7-2.4 2.1-2.4 3.5"/><circle cx="12" cy="17" r=".8" fill="currentColor"/>')],
];

// Link icons: pairs of normal and highlighted at the indices the link rules name.
const kLinkKinds = [
    { label: "DOC", rgb: [0, 77, 153], glyph: "doc" },
    { label: "XLS", rgb: [2, 99, 26], glyph: "doc" },
    { label: "PPT", rgb: [205, 63, 44], glyph: "doc" },
    { label: "ONE", rgb: [129, 55, 134], glyph: "doc" },
    { label: "WEB", rgb: [29, 85, 164], glyph: "globe" },
    { label: "PDF", rgb: [225, 8, 8], glyph: "doc" },
    { label: "", rgb: [24, 116, 196], glyph: "mail" },
    { label: "", rgb: [0, 159, 45], glyph: "folder" },
    { label: "", rgb: [254, 128, 1], glyph: "picture" },
    { label: "KDB", rgb: [53, 91, 233], glyph: "graph" },
];

function linkIconSvg(kind, highlighted) {
    const [r, g, b] = kind.rgb;
    const base = `rgb(${r},${g},${b})`;
    const light = `rgb(${Math.round(r + (255 - r) * 0.35)},${Math.round(g + (255 - g) * 0.35)},${Math.round(b + (255 - b) * 0.35)})`;
    const fill = highlighted ? light : base;
    const ring = highlighted ? `<circle cx="32" cy="32" r="30" fill="none" stroke="${base}" stroke-width="3" opacity="0.55"/>` : "";
    let body = "";
    switch (kind.glyph) {
        case "globe":
            body = `<circle cx="32" cy="32" r="20" fill="${fill}"/><g fill="none" stroke="#fff" stroke-width="2.6"><circle cx="32" cy="32" r="20"/><ellipse cx="32" cy="32" rx="8.5" ry="20"/><path d="M12 32h40M15 22h34M15 42h34"/></g>`;
            break;
        case "mail":
            body = `<rect x="11" y="17" width="42" height="30" rx="5" fill="${fill}"/><path d="M14 21l18 14 18-14" fill="none" stroke="#fff" stroke-width="3.2" stroke-linejoin="round"/>`;
            break;
        case "folder":
            body = `<path d="M10 20a4 4 0 0 1 4-4h11l5 5h20a4 4 0 0 1 4 4v20a4 4 0 0 1-4 4H14a4 4 0 0 1-4-4z" fill="${fill}"/><path d="M10 27h44" stroke="#fff" stroke-width="2.6" opacity="0.7"/>`;
            break;
        case "picture":
            body = `<rect x="10" y="14" width="44" height="36" rx="5" fill="${fill}"/><circle cx="23" cy="26" r="5" fill="#fff"/><path d="M12 46l14-13 9 8 7-6 10 9v2H12z" fill="#fff" opacity="0.9"/>`;
            break;
        case "graph":
            body = `<rect x="10" y="10" width="44" height="44" rx="9" fill="${fill}"/><g stroke="#fff" stroke-width="2.6"><path d="M32 32 20 21M32 32l12-11M32 32v13"/></g><g fill="#fff"><circle cx="32" cy="32" r="6"/><circle cx="20" cy="21" r="4"/><circle cx="44" cy="21" r="4"/><circle cx="32" cy="46" r="4"/></g>`;
            break;
        default:
            body =
                `<path d="M17 8h22l12 12v34a3 3 0 0 1-3 3H17a3 3 0 0 1-3-3V11a3 3 0 0 1 3-3z" fill="${fill}"/>` +
                `<path d="M39 8v9a3 3 0 0 0 3 3h9" fill="rgba(255,255,255,0.45)"/>` +
                `<text x="32.5" y="44" text-anchor="middle" font-family="DejaVu Sans, sans-serif" font-weight="bold" font-size="12.5" fill="#fff">${kind.label}</text>`;
    }
    return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">${ring}${body}</svg>`;
}

export function linkIcons() {
    const out = [];
    for (const kind of kLinkKinds) {
        out.push(linkIconSvg(kind, false), linkIconSvg(kind, true));
    }
    return out;
}

// Symbols an item can carry ("sym" indices), coloured badges of 32 pixels.
const B = (colour, glyph) =>
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32"><circle cx="16" cy="16" r="14.5" fill="${colour}"/><g fill="none" stroke="#fff" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round">${glyph}</g></svg>`;

export const SYMBOLS = [
    B("#f5b301", '<path d="M16 7.5l2.6 5.4 5.9.8-4.3 4.1 1 5.8L16 20.8l-5.2 2.8 1-5.8-4.3-4.1 5.9-.8z" fill="#fff" stroke="none"/>'),
    B("#e74c3c", '<path d="M11 24V8M11 9h10l-2.5 3.5L21 16H11"/>'),
    B("#27ae60", '<path d="M9.5 16.5l4.2 4.2 8.8-9.2"/>'),
    B("#c0392b", '<path d="M11 11l10 10M21 11 11 21"/>'),
    B("#e67e22", '<path d="M16 8.5v9.5"/><circle cx="16" cy="23" r="1.2" fill="#fff" stroke="none"/>'),
    B("#2980b9", '<path d="M12.6 12.2a3.6 3.6 0 0 1 7 1.2c0 2.4-3.6 2.9-3.6 5.2"/><circle cx="16" cy="23" r="1.2" fill="#fff" stroke="none"/>'),
    B("#e84393", '<path d="M16 23.5s-7.5-4.6-7.5-9.6a4 4 0 0 1 7.5-1.9 4 4 0 0 1 7.5 1.9c0 5-7.5 9.6-7.5 9.6z" fill="#fff" stroke="none"/>'),
    B("#f1c40f", '<path d="M12.8 19.5c-1.8-1.3-2.8-3.1-2.8-5a6 6 0 0 1 12 0c0 1.9-1 3.7-2.8 5zM13.5 23h5"/>'),
    B("#7f8c8d", '<circle cx="16" cy="16" r="7.5"/><path d="M16 11.5V16l3 2"/>'),
    B("#16a085", '<path d="M20.5 11a6 6 0 1 0 0 10M9 14.5h8M9 17.5h8"/>'),
    B("#8e44ad", '<circle cx="16" cy="12.5" r="3.5"/><path d="M9.5 23a6.5 6.5 0 0 1 13 0"/>'),
    B("#d35400", '<path d="M16 24s-6-5.5-6-10a6 6 0 0 1 12 0c0 4.5-6 10-6 10z"/><circle cx="16" cy="14" r="2"/>'),
    B("#f39c12", '<path d="M16 8.5 24 22.5H8z"/><path d="M16 13.5v4"/>'),
    B("#34495e", '<rect x="10.5" y="15" width="11" height="8" rx="1.5"/><path d="M12.5 15v-2.5a3.5 3.5 0 0 1 7 0V15"/>'),
    B("#2ecc71", '<path d="M16 23V9M10.5 14.5 16 9l5.5 5.5"/>'),
    B("#e74c3c", '<path d="M16 9v14M10.5 17.5 16 23l5.5-5.5"/>'),
];

export const DROPDOWN = [
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M4 6.5l4 4 4-4" fill="none" stroke="#4a5561" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>`,
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M4 6.5l4 4 4-4" fill="none" stroke="#ffffff" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>`,
];
