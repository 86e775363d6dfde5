// Canvas drawing of a scene. The canvas covers the visible part of the page; view gives the
// drawing coordinates of its top-left corner.
import { rgbCss, isDark } from "./colors.js";
import { shapePolygon, ICON_SIZE } from "./shapes.js";
import { arrowHead } from "./geometry.js";
import { edgeLabelColour } from "./scene.js";

const kBadge = { more: [243, 156, 18], hidden: [127, 140, 141] };

// look: {paper, background (null: transparent), threeD, dark, sprites: {icons, symbols},
// selectedItem, selectedRelation, hoverItem, hoverIcon, dragLine}
export function drawScene(g, scene, view, look) {
    const dpr = view.dpr;
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
    g.clearRect(0, 0, view.width, view.height);
    drawBackground(g, view, look);
    if (!scene) {
        return;
    }
    g.translate(-view.x, -view.y);
    const vis = { x0: view.x - 200, y0: view.y - 200, x1: view.x + view.width + 200, y1: view.y + view.height + 200 };
    for (const e of scene.edges) {
        if (edgeVisible(e, vis)) {
            drawEdge(g, e, look, e.edge.r === look.selectedRelation);
        }
    }
    for (const e of scene.edges) {
        if (e.label && edgeVisible(e, vis)) {
            drawEdgeLabel(g, e, scene.zoom, look);
        }
    }
    // The selected node last, so its ring lies on top.
    let selected = null;
    for (const n of scene.nodes) {
        if (n.x + n.box.x1 < vis.x0 || n.x + n.box.x0 > vis.x1 || n.y + n.box.y1 < vis.y0 || n.y + n.box.y0 > vis.y1) {
            continue;
        }
        if (n.id === look.selectedItem) {
            selected = n;
            continue;
        }
        drawNode(g, n, scene.zoom, look, false);
    }
    if (selected) {
        drawNode(g, selected, scene.zoom, look, true);
    }
    if (look.dragLine) {
        drawDragLine(g, look.dragLine, scene.zoom);
    }
}

function edgeVisible(e, vis) {
    const p = e.path;
    if (!p) {
        return false;
    }
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (let k = 0; k < p.length; k += 2) {
        x0 = Math.min(x0, p[k]);
        x1 = Math.max(x1, p[k]);
        y0 = Math.min(y0, p[k + 1]);
        y1 = Math.max(y1, p[k + 1]);
    }
    if (e.quad) {
        x0 = Math.min(x0, e.quad.cx);
        x1 = Math.max(x1, e.quad.cx);
        y0 = Math.min(y0, e.quad.cy);
        y1 = Math.max(y1, e.quad.cy);
    }
    return !(x1 < vis.x0 || x0 > vis.x1 || y1 < vis.y0 || y0 > vis.y1);
}

function drawBackground(g, view, look) {
    if (!look.background) {
        return;
    }
    const [r, gg, b] = look.background;
    g.fillStyle = rgbCss(look.background);
    g.fillRect(0, 0, view.width, view.height);
    if (look.picture !== "perspective") {
        return;
    }
    // A soft light from above gives the surface depth without drawing attention.
    const light = look.dark ? 0.09 : 0.5;
    const grad = g.createRadialGradient(view.width / 2, -view.height * 0.15, 0, view.width / 2, -view.height * 0.15, Math.max(view.width, view.height) * 1.15);
    grad.addColorStop(0, `rgba(255,255,255,${light})`);
    grad.addColorStop(1, `rgba(${Math.round(r * 0.6)},${Math.round(gg * 0.6)},${Math.round(b * 0.6)},${look.dark ? 0.35 : 0.08})`);
    g.fillStyle = grad;
    g.fillRect(0, 0, view.width, view.height);
    if (look.threeD) {
        drawFloor(g, view, look);
    }
}

// Lines of a floor that runs towards a vanishing point above the page.
function drawFloor(g, view, look) {
    g.save();
    g.strokeStyle = look.dark ? "rgba(255,255,255,0.05)" : "rgba(0,0,0,0.05)";
    g.lineWidth = 1;
    const vx = view.width / 2;
    const vy = -view.height * 0.6;
    for (let k = -12; k <= 12; k++) {
        g.beginPath();
        g.moveTo(vx, vy);
        g.lineTo(vx + k * view.width * 0.18, view.height);
        g.stroke();
    }
    for (let k = 1; k < 9; k++) {
        const y = view.height * Math.pow(k / 9, 1.6);
        g.beginPath();
        g.moveTo(0, y);
        g.lineTo(view.width, y);
        g.stroke();
    }
    g.restore();
}

function tracePath(g, e) {
    const p = e.path;
    g.beginPath();
    g.moveTo(p[0], p[1]);
    if (e.quad) {
        g.quadraticCurveTo(e.quad.cx, e.quad.cy, e.quad.bx, e.quad.by);
        return;
    }
    if (p.length <= 4) {
        g.lineTo(p[2], p[3]);
        return;
    }
    // Rounded corners through the bend points.
    for (let k = 2; k + 3 < p.length; k += 2) {
        const mx = (p[k] + p[k + 2]) / 2;
        const my = (p[k + 1] + p[k + 3]) / 2;
        g.quadraticCurveTo(p[k], p[k + 1], mx, my);
    }
    g.lineTo(p[p.length - 2], p[p.length - 1]);
}

function endAngles(e) {
    const p = e.path;
    if (e.quad) {
        const q = e.quad;
        return { start: Math.atan2(q.ay - q.cy, q.ax - q.cx), end: Math.atan2(q.by - q.cy, q.bx - q.cx) };
    }
    const n = p.length;
    return { start: Math.atan2(p[1] - p[3], p[0] - p[2]), end: Math.atan2(p[n - 1] - p[n - 3], p[n - 2] - p[n - 4]) };
}

function drawEdge(g, e, look, selected) {
    g.save();
    g.lineCap = "round";
    g.lineJoin = "round";
    if (selected) {
        g.strokeStyle = look.dark ? "rgba(255,255,255,0.35)" : "rgba(30,120,255,0.28)";
        g.lineWidth = e.width + 8;
        tracePath(g, e);
        g.stroke();
    }
    const colour = rgbCss(e.colour, selected ? 1 : e.alpha);
    g.strokeStyle = colour;
    g.fillStyle = colour;
    g.lineWidth = e.width;
    if (e.dotted) {
        g.setLineDash([Math.max(1, e.width), e.width * 2.6]);
    }
    tracePath(g, e);
    g.stroke();
    g.setLineDash([]);
    const size = 6 + e.width * 2.2;
    const ang = endAngles(e);
    const p = e.path;
    if (e.arrows.end && !e.self) {
        fillPolygon(g, arrowHead(p[p.length - 2], p[p.length - 1], ang.end, size));
    }
    if (e.arrows.start && !e.self) {
        fillPolygon(g, arrowHead(p[0], p[1], ang.start, size));
    }
    if (selected) {
        for (const [x, y] of [[p[0], p[1]], [p[p.length - 2], p[p.length - 1]]]) {
            g.beginPath();
            g.arc(x, y, 5.5, 0, Math.PI * 2);
            g.fillStyle = "#fff";
            g.fill();
            g.lineWidth = 2;
            g.strokeStyle = "rgb(30,120,255)";
            g.stroke();
        }
    }
    g.restore();
}

function fillPolygon(g, pts) {
    g.beginPath();
    g.moveTo(pts[0][0], pts[0][1]);
    for (let k = 1; k < pts.length; k++) {
        g.lineTo(pts[k][0], pts[k][1]);
    }
    g.closePath();
    g.fill();
}

function drawEdgeLabel(g, e, zoom, look) {
    const size = Math.max(7, Math.round(10.5 * zoom));
    g.save();
    g.font = "italic " + size + 'px "Segoe UI", system-ui, "Noto Sans", "DejaVu Sans", sans-serif';
    g.textAlign = "center";
    g.textBaseline = "middle";
    const text = e.label.length > 40 ? e.label.slice(0, 39) + "…" : e.label;
    const colour = edgeLabelColour(e, look.paper);
    g.lineJoin = "round";
    g.lineWidth = 3.5;
    g.strokeStyle = look.background ? rgbCss(look.paper, 0.85) : "rgba(255,255,255,0.85)";
    g.strokeText(text, e.mid.x, e.mid.y);
    g.fillStyle = rgbCss(colour, 0.82);
    g.fillText(text, e.mid.x, e.mid.y);
    g.restore();
}

function roundRect(g, x, y, w, h, r) {
    const rr = Math.min(r, w / 2, h / 2);
    g.beginPath();
    g.moveTo(x + rr, y);
    g.arcTo(x + w, y, x + w, y + h, rr);
    g.arcTo(x + w, y + h, x, y + h, rr);
    g.arcTo(x, y + h, x, y, rr);
    g.arcTo(x, y, x + w, y, rr);
    g.closePath();
}

function traceShape(g, n) {
    const pts = shapePolygon(n.shape, n.hx, n.hy);
    if (pts) {
        g.beginPath();
        g.moveTo(n.x + pts[0][0], n.y + pts[0][1]);
        for (let k = 1; k < pts.length; k++) {
            g.lineTo(n.x + pts[k][0], n.y + pts[k][1]);
        }
        g.closePath();
        return;
    }
    if (n.shape === "circle") {
        g.beginPath();
        g.arc(n.x, n.y, n.hx, 0, Math.PI * 2);
        return;
    }
    const radius = n.shape === "rect" ? 4 * Math.max(0.5, n.fontSize / 12) : n.hy;
    roundRect(g, n.x - n.hx, n.y - n.hy, n.hx * 2, n.hy * 2, radius);
}

function drawNode(g, n, zoom, look, selected) {
    g.save();
    if (n.picture) {
        drawPicture(g, n, zoom);
    }
    // Shadow and fill.
    const hover = n.id === look.hoverItem;
    g.shadowColor = look.dark ? "rgba(0,0,0,0.45)" : "rgba(20,30,50,0.18)";
    g.shadowBlur = (selected ? 18 : 8) * Math.max(0.6, zoom);
    g.shadowOffsetY = 2 * zoom;
    traceShape(g, n);
    const fillAlpha = Math.min(1, n.alpha + (hover ? 0.12 : 0) + (n.isRoot ? 0.15 : 0));
    if (look.background || fillAlpha >= 1) {
        g.fillStyle = rgbCss(n.fill, fillAlpha);
    } else {
        g.fillStyle = rgbCss(n.fill, Math.max(0.85, fillAlpha));
    }
    g.fill();
    g.shadowColor = "transparent";
    g.lineWidth = (n.isRoot ? 2.2 : 1.3) * Math.max(0.7, zoom);
    g.strokeStyle = rgbCss(n.inner, n.isRoot ? 1 : 0.9);
    g.stroke();
    if (selected) {
        g.lineWidth = 3 * Math.max(0.8, zoom);
        g.strokeStyle = rgbCss(n.highlight);
        g.shadowColor = rgbCss(n.highlight, 0.9);
        g.shadowBlur = 14;
        traceShape(g, n);
        g.stroke();
        g.shadowColor = "transparent";
    }
    // Label.
    g.font = n.font;
    g.fillStyle = rgbCss(n.text);
    g.textAlign = "center";
    g.textBaseline = "middle";
    const top = n.y - ((n.lines.length - 1) * n.lineHeight) / 2;
    n.lines.forEach((line, k) => g.fillText(line, n.x, top + k * n.lineHeight + 0.5));
    if (n.category) {
        g.font = n.category.font;
        g.fillStyle = look.dark ? "rgba(255,255,255,0.55)" : "rgba(40,50,60,0.55)";
        g.fillText(spaced(n.category.text), n.x, n.y + n.category.y);
    }
    if (n.symbolRow && look.sprites.symbols) {
        drawSymbols(g, n, look.sprites.symbols);
    }
    drawTags(g, n, zoom, look);
    if (n.icon && look.sprites.icons) {
        const ic = n.icon;
        const index = look.hoverIcon === n.id ? ic.highlight : ic.index;
        g.drawImage(look.sprites.icons, index * ICON_SIZE, 0, ICON_SIZE, ICON_SIZE, n.x + ic.x, n.y + ic.y, ic.size, ic.size);
    }
    g.restore();
}

// Letter-spaced capitals for category captions.
function spaced(text) {
    return text.length > 28 ? text.slice(0, 27) + "…" : text;
}

function drawPicture(g, n, zoom) {
    const p = n.picture;
    g.save();
    g.shadowColor = "rgba(0,0,0,0.25)";
    g.shadowBlur = 10 * zoom;
    g.shadowOffsetY = 2 * zoom;
    roundRect(g, n.x + p.x, n.y + p.y, p.w, p.h, 6 * zoom);
    g.fillStyle = "#fff";
    g.fill();
    g.shadowColor = "transparent";
    g.clip();
    g.drawImage(p.image, n.x + p.x, n.y + p.y, p.w, p.h);
    g.restore();
}

function drawSymbols(g, n, sprite) {
    const row = n.symbolRow;
    const cell = sprite.height;
    const total = row.list.length * (row.size + 2) - 2;
    let x = n.x - total / 2;
    for (const s of row.list) {
        if ((s + 1) * cell <= sprite.width) {
            g.drawImage(sprite, s * cell, 0, cell, cell, x, n.y + row.y, row.size, row.size);
        }
        x += row.size + 2;
    }
}

function drawTags(g, n, zoom, look) {
    if (!n.tags.length) {
        return;
    }
    const r = Math.max(5, 7 * zoom);
    let left = n.x - n.hx + r * 0.2;
    let right = n.x + n.hx - r * 0.2;
    const y = n.y - n.hy;
    for (const t of n.tags) {
        if (t.kind === "more" || t.kind === "hidden") {
            g.font = "700 " + Math.max(7, Math.round(9 * zoom)) + 'px "Segoe UI", system-ui, "DejaVu Sans", sans-serif';
            const w = g.measureText(t.text).width + 8 * zoom;
            const h = 2 * r;
            right -= w / 2;
            roundRect(g, right - w / 2, y - r, w, h, r);
            g.fillStyle = rgbCss(kBadge[t.kind]);
            g.fill();
            g.lineWidth = 1.5;
            g.strokeStyle = look.background ? rgbCss(look.paper) : "#fff";
            g.stroke();
            g.fillStyle = "#fff";
            g.textAlign = "center";
            g.textBaseline = "middle";
            g.fillText(t.text, right, y + 0.5);
            right -= w / 2 + 2;
            continue;
        }
        if (t.kind === "category") {
            continue;
        }
        left += r;
        g.beginPath();
        g.arc(left, y, r, 0, Math.PI * 2);
        g.fillStyle = "#fff";
        g.fill();
        g.lineWidth = 1.2;
        g.strokeStyle = rgbCss(n.inner);
        g.stroke();
        g.strokeStyle = rgbCss(isDark(n.fill) ? n.fill : [60, 70, 80]);
        g.fillStyle = g.strokeStyle;
        g.lineWidth = Math.max(1, 1.2 * zoom);
        if (t.kind === "note") {
            // A page with a folded corner.
            const w = r * 0.9;
            const h = r * 1.15;
            g.beginPath();
            g.moveTo(left - w / 2, y - h / 2);
            g.lineTo(left + w / 4, y - h / 2);
            g.lineTo(left + w / 2, y - h / 4);
            g.lineTo(left + w / 2, y + h / 2);
            g.lineTo(left - w / 2, y + h / 2);
            g.closePath();
            g.stroke();
        } else {
            // Three lines of text.
            for (let k = -1; k <= 1; k++) {
                g.beginPath();
                g.moveTo(left - r * 0.5, y + k * r * 0.38);
                g.lineTo(left + r * (k === 1 ? 0.15 : 0.5), y + k * r * 0.38);
                g.stroke();
            }
        }
        left += r + 2;
    }
}

function drawDragLine(g, line, zoom) {
    g.save();
    g.strokeStyle = "rgba(30,120,255,0.9)";
    g.fillStyle = "rgba(30,120,255,0.9)";
    g.lineWidth = 2.2;
    g.setLineDash([6, 5]);
    g.beginPath();
    g.moveTo(line.x0, line.y0);
    g.lineTo(line.x1, line.y1);
    g.stroke();
    g.setLineDash([]);
    fillPolygon(g, arrowHead(line.x1, line.y1, Math.atan2(line.y1 - line.y0, line.x1 - line.x0), 11 * Math.max(0.7, zoom)));
    g.restore();
}
