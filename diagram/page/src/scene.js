// What is drawn: nodes with their labels, colours, pictures, tags and icons, and edges with
// their paths, from a laid-out "map" answer. Text is measured through the measure function
// given, so this module needs no DOM.
import { itemColour, textColour, blend, propertyColour, contrastText, ColourUse } from "./colors.js";
import { shapeOf, widthFactor, symbolsOf, linkIcon, nodeTags, SHAPE_FACTORS, SHAPE_FIT, SHAPE_WRAP } from "./shapes.js";
import { parseProps, Layout } from "./props.js";
import { plainName } from "./graph.js";
import { wrapLabel, parallelOffset, controlPoint, clipPoint, sampleQuad, polylineMiddle, arrowEnds } from "./geometry.js";

export const FONT_FAMILY = '"Segoe UI", system-ui, "Noto Sans", "DejaVu Sans", sans-serif';

export function fontSpec(size, bold) {
    return (bold ? "600 " : "") + size + "px " + FONT_FAMILY;
}

function templateIndexOf(node, tprops) {
    if (node.ti < 0) {
        return undefined;
    }
    const ci = Number(tprops && tprops.ci);
    return Number.isInteger(ci) ? ci : node.ti;
}

// One node's look and label geometry (offsets from its centre).
function sceneNode(ctx, k, node, coords, sizes, weights) {
    const { look, itemTemplates, measure, pictures } = ctx;
    const zoom = look.zoom;
    const template = node.ti >= 0 ? itemTemplates.get(node.ti) : null;
    const props = parseProps(node.o);
    const tprops = template ? template.props : null;
    const tIndex = templateIndexOf(node, tprops);
    const fill = itemColour(look.set, node, ColourUse.Fill, props, tprops, tIndex);
    const inner = itemColour(look.set, node, ColourUse.Inner, props, tprops, tIndex);
    const highlight = itemColour(look.set, node, ColourUse.Highlight, props, tprops, tIndex);
    const alpha = look.set.ia;
    const seen = blend(fill, look.paper, alpha);
    const text = textColour(seen, props, tprops);
    const shape = shapeOf(props, tprops);
    const wf = widthFactor(props, tprops);
    const isRoot = k === 0;
    const flow = look.mode === Layout.FlowDown || look.mode === Layout.FlowRight;
    const weight = weights ? weights[k] : 0;
    const fontSize = Math.max(7, Math.round((isRoot && !flow ? 16 : flow ? 12.5 : 11.5 + 3 * weight) * zoom));
    const bold = isRoot || weight > 0.6;
    const font = fontSpec(fontSize, bold);
    const labelWidth = sizes.labelWidth[k] * wf;
    const boxWidth = sizes.boxWidth[k] * wf;
    const radius = sizes.radius[k];
    const s = radius * wf;
    const padX = Math.round(7 * zoom + 0.3 * s);
    // Flowchart nodes keep to the width the layout reserved for them.
    const room = flow ? Math.min(labelWidth, 125 * zoom * wf - 2 * padX) : labelWidth;
    const wrapWidth = room * (SHAPE_WRAP[shape] || 1);
    const lines = wrapLabel(plainName(node.n) || " ", wrapWidth, (t) => measure(font, t), shape === "circle" ? 4 : 3);
    let textW = 0;
    for (const l of lines) {
        textW = Math.max(textW, measure(font, l));
    }
    const lineHeight = Math.round(fontSize * 1.28);
    const padY = Math.round(3.5 * zoom + 0.15 * s);
    let hx = Math.min(boxWidth, textW + 2 * padX) / 2;
    let hy = (lines.length * lineHeight + 2 * padY) / 2;
    const fit = SHAPE_FIT[shape] || SHAPE_FIT.default;
    hx = Math.max(hx * fit[0], shape === "default" ? 0 : s * SHAPE_FACTORS[shape] * 0.8);
    hy = Math.max(hy * fit[1], shape === "default" ? 0 : s * SHAPE_FACTORS[shape] * 0.55);
    if (shape === "circle") {
        hx = hy = Math.max(s * 1.6, Math.hypot(hx / fit[0], hy / fit[1]) * 0.95);
    }
    const categoryName = look.settings.showCategories && template && look.set.cgm !== undefined ? template.name : "";
    const catFont = fontSpec(Math.max(7, Math.round(9.5 * zoom)), false);
    let below = hy;
    const category = categoryName ? { text: categoryName.toUpperCase(), font: catFont, y: below + Math.round(10 * zoom) } : null;
    if (category) {
        below = category.y + Math.round(3 * zoom);
    }
    const symbols = symbolsOf(props, tprops);
    const symbolSize = Math.round(16 * zoom);
    const symbolRow = symbols.length ? { list: symbols, size: symbolSize, y: below + Math.round(3 * zoom) } : null;
    if (symbolRow) {
        below = symbolRow.y + symbolSize;
    }
    const pic = pictures.get(node.i) || null;
    let picture = null;
    let above = hy;
    if (pic && pic.width > 0 && pic.height > 0) {
        const maxW = Math.min(boxWidth, 150 * zoom);
        const maxH = 100 * zoom;
        const f = Math.min(maxW / pic.width, maxH / pic.height, 2 * zoom);
        const w = Math.round(pic.width * f);
        const h = Math.round(pic.height * f);
        picture = { image: pic, x: -w / 2, y: -hy - Math.round(6 * zoom) - h, w, h };
        above = hy + Math.round(6 * zoom) + h;
    }
    const icon = linkIcon(node.u);
    const iconSize = Math.round(22 * zoom);
    const tags = nodeTags(node, look.settings);
    const box = { x0: -Math.max(hx, picture ? picture.w / 2 : 0), y0: -above, x1: Math.max(hx, picture ? picture.w / 2 : 0), y1: below };
    if (icon) {
        box.x1 = Math.max(box.x1, hx + 4 * zoom + iconSize);
    }
    return {
        index: k,
        id: node.i,
        node,
        x: coords.x[k],
        y: coords.y[k],
        radius,
        s,
        isRoot,
        fill,
        inner,
        highlight,
        alpha,
        text,
        shape,
        font,
        fontSize,
        lineHeight,
        lines,
        hx,
        hy,
        box,
        category,
        symbolRow,
        picture,
        icon: icon ? { ...icon, size: iconSize, x: hx + 4 * zoom, y: -iconSize / 2 } : null,
        tags,
        dim: false,
    };
}

function sceneEdge(ctx, k, link, nodes, bends) {
    const { look, relationTemplates } = ctx;
    const e = link.edge;
    const template = e.tr >= 0 ? relationTemplates.get(e.tr) : null;
    const props = parseProps(e.o);
    const tprops = template ? template.props : null;
    const pick = (key, dflt) => {
        for (const p of [props, tprops]) {
            if (p && p[key] !== undefined && p[key] !== null) {
                return p[key];
            }
        }
        return dflt;
    };
    const a = nodes[link.source];
    const colour = propertyColour("rc", props, tprops) || a.fill;
    const lw = Number(pick("lw", 1));
    const strong = (Number.isFinite(e.w) ? e.w : 1) >= 1;
    const label = e.l || e.s || "";
    return {
        index: k,
        edge: e,
        a: link.source,
        b: link.target,
        colour,
        labelColour: propertyColour("tc", props, tprops),
        width: Math.max(0.6, (Number.isFinite(lw) && lw > 0 ? lw : 1) * (strong ? 1.7 : 1.1) * look.zoom),
        alpha: strong ? 0.8 : 0.45,
        dotted: Number(pick("ls", 0)) === 1,
        arrows: arrowEnds(pick("la", 2)),
        label,
        offset: parallelOffset(e.n || 0, e.c || 1, 26 * look.zoom),
        flip: e.f > e.t,
        bends: bends || null,
        self: link.source === link.target,
        path: null,
    };
}

// ctx: {look: {zoom, set, paper (background as seen), mode, settings}, itemTemplates,
// relationTemplates, measure(font, text), pictures: Map of item id → image}
export function buildScene(ctx, graph, coords, sizes, weights) {
    const steps = buildSceneSteps(ctx, graph, coords, sizes, weights);
    for (;;) {
        const r = steps.next();
        if (r.done) {
            return r.value;
        }
    }
}

// The same as a generator that yields its progress (0 to 1) every few hundred nodes: measuring
// and wrapping the labels of thousands of nodes takes longer than a frame.
export function* buildSceneSteps(ctx, graph, coords, sizes, weights) {
    const nodes = [];
    for (let k = 0; k < graph.n; k++) {
        nodes.push(sceneNode(ctx, k, graph.nodes[k], coords, sizes, weights));
        if (k % kSceneStep === kSceneStep - 1) {
            yield (0.8 * k) / graph.n;
        }
    }
    const edges = [];
    for (let k = 0; k < graph.links.length; k++) {
        edges.push(sceneEdge(ctx, k, graph.links[k], nodes, coords.bends[k]));
        if (k % (4 * kSceneStep) === 4 * kSceneStep - 1) {
            yield 0.8 + (0.1 * k) / graph.links.length;
        }
    }
    const scene = { nodes, edges, width: coords.width, height: coords.height, zoom: ctx.look.zoom };
    for (let k = 0; k < edges.length; k += 4 * kSceneStep) {
        updatePathsOf(scene, k, Math.min(edges.length, k + 4 * kSceneStep));
        yield 0.9 + (0.1 * k) / edges.length;
    }
    return scene;
}

const kSceneStep = 100;

// Paths follow the nodes' current positions (also during animation).
export function updatePaths(scene) {
    updatePathsOf(scene, 0, scene.edges.length);
}

function updatePathsOf(scene, first, end) {
    const gap = 3 * scene.zoom;
    for (let k = first; k < end; k++) {
        const e = scene.edges[k];
        const a = scene.nodes[e.a];
        const b = scene.nodes[e.b];
        if (e.self) {
            const r = a.hy + 14 * scene.zoom;
            const pts = [];
            for (let k = 0; k <= 16; k++) {
                const t = (k / 16) * Math.PI * 1.6 - Math.PI * 1.3;
                pts.push(a.x + a.hx * 0.6 + Math.cos(t) * r * 0.7, a.y - a.hy - r * 0.4 + Math.sin(t) * r * 0.55);
            }
            e.path = pts;
            e.quad = null;
            e.mid = polylineMiddle(pts);
            continue;
        }
        if (e.bends && e.bends.length) {
            const first = e.bends[0];
            const last = e.bends[e.bends.length - 1];
            const p0 = clipPoint(a.x, a.y, first.x, first.y, a.hx, a.hy, gap);
            const p1 = clipPoint(b.x, b.y, last.x, last.y, b.hx, b.hy, gap);
            const pts = [p0.x, p0.y];
            for (const p of e.bends) {
                pts.push(p.x, p.y);
            }
            pts.push(p1.x, p1.y);
            e.path = pts;
            e.quad = null;
            e.mid = polylineMiddle(pts);
            continue;
        }
        const c = controlPoint(a.x, a.y, b.x, b.y, e.offset, e.flip);
        const p0 = clipPoint(a.x, a.y, c.x, c.y, a.hx, a.hy, gap);
        const p1 = clipPoint(b.x, b.y, c.x, c.y, b.hx, b.hy, gap);
        e.quad = { ax: p0.x, ay: p0.y, cx: c.x, cy: c.y, bx: p1.x, by: p1.y };
        e.path = e.offset ? sampleQuad(p0.x, p0.y, c.x, c.y, p1.x, p1.y, 12) : [p0.x, p0.y, p1.x, p1.y];
        e.mid = polylineMiddle(e.path);
    }
}

// The nodes as the hit test wants them: absolute label boxes.
export function hitNodes(scene) {
    return scene.nodes.map((n) => ({
        id: n.id,
        x: n.x,
        y: n.y,
        s: n.s,
        box: { x0: n.x + n.box.x0, y0: n.y + n.box.y0, x1: n.x + n.box.x1, y1: n.y + n.box.y1 },
    }));
}

// The colour an edge label is written in over the background.
export function edgeLabelColour(e, paper) {
    return e.labelColour || contrastText(paper);
}
