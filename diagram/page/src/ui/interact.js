// Pointer and keyboard input on the drawing: select, open, move nodes, pan, zoom, drag new
// relations and edge ends, hover tips, typing new items.
import { nodeAtPoint, edgeAtPoint } from "../hittest.js";
import { updatePaths } from "../scene.js";

const kDragThreshold = 4;
const kTipDelay = 450;

function isTyping(target) {
    if (!target || !target.closest) {
        return false;
    }
    return !!target.closest("input, textarea, select, [contenteditable=''], [contenteditable='true'], .ui-dialog");
}

// What lies under a drawing point: an icon, an edge end handle, a node or an edge.
export function pick(kmap, p) {
    const scene = kmap.scene;
    if (!scene) {
        return { kind: "none" };
    }
    for (let k = scene.nodes.length - 1; k >= 0; k--) {
        const n = scene.nodes[k];
        if (n.icon && p.x >= n.x + n.icon.x && p.x <= n.x + n.icon.x + n.icon.size && p.y >= n.y + n.icon.y && p.y <= n.y + n.icon.y + n.icon.size) {
            return { kind: "icon", node: n };
        }
    }
    if (kmap.selected.relation >= 0 && kmap.editable) {
        const e = scene.edges.find((x) => x.edge.r === kmap.selected.relation);
        if (e && e.path) {
            const q = e.path;
            if (Math.hypot(p.x - q[0], p.y - q[1]) <= 9) {
                return { kind: "end", edge: e, end: "from" };
            }
            if (Math.hypot(p.x - q[q.length - 2], p.y - q[q.length - 1]) <= 9) {
                return { kind: "end", edge: e, end: "to" };
            }
        }
    }
    const k = nodeAtPoint(kmap.hitList(), p.x, p.y);
    if (k >= 0) {
        return { kind: "node", node: scene.nodes[k] };
    }
    for (const n of scene.nodes) {
        const pic = n.picture;
        if (pic && p.x >= n.x + pic.x && p.x <= n.x + pic.x + pic.w && p.y >= n.y + pic.y && p.y <= n.y + pic.y + pic.h) {
            return { kind: "picture", node: n };
        }
    }
    const e = edgeAtPoint(scene.edges, p.x, p.y, 6 + 2 * scene.zoom);
    if (e >= 0) {
        return { kind: "edge", edge: scene.edges[e] };
    }
    return { kind: "none" };
}

export function attachInput(kmap) {
    const sc = kmap.scroller;
    let press = null;
    let tipTimer = null;

    const hideTip = () => {
        clearTimeout(tipTimer);
        tipTimer = null;
        kmap.chrome && kmap.chrome.tips.hide();
    };

    sc.addEventListener("mousedown", (ev) => {
        if (ev.button !== 0 || ev.target !== sc && !ev.target.classList.contains("kmap-spacer") && !ev.target.classList.contains("kmap-overlay")) {
            return;
        }
        hideTip();
        sc.focus({ preventScroll: true });
        const p = kmap.clientToDrawing(ev.clientX, ev.clientY);
        press = { x: ev.clientX, y: ev.clientY, p, hit: pick(kmap, p), moved: false, scrollLeft: sc.scrollLeft, scrollTop: sc.scrollTop };
        if (press.hit.kind === "end") {
            const e = press.hit.edge;
            const q = e.path;
            const fixed = press.hit.end === "from" ? [q[q.length - 2], q[q.length - 1]] : [q[0], q[1]];
            press.fixed = fixed;
        }
        ev.preventDefault();
    });

    window.addEventListener("mousemove", (ev) => {
        if (!press) {
            return;
        }
        const dx = ev.clientX - press.x;
        const dy = ev.clientY - press.y;
        if (!press.moved && Math.hypot(dx, dy) < kDragThreshold) {
            return;
        }
        press.moved = true;
        const hit = press.hit;
        if (hit.kind === "node" && kmap.scene) {
            moveNode(kmap, hit.node, kmap.clientToDrawing(ev.clientX, ev.clientY), press);
        } else if (hit.kind === "end") {
            const p = kmap.clientToDrawing(ev.clientX, ev.clientY);
            kmap.dragLine = hit.end === "to" ? { x0: press.fixed[0], y0: press.fixed[1], x1: p.x, y1: p.y } : { x0: p.x, y0: p.y, x1: press.fixed[0], y1: press.fixed[1] };
            kmap.drawNow();
        } else if (hit.kind === "none" || hit.kind === "edge") {
            sc.scrollLeft = press.scrollLeft - dx;
            sc.scrollTop = press.scrollTop - dy;
            sc.classList.add("panning");
        }
    });

    window.addEventListener("mouseup", (ev) => {
        if (!press) {
            return;
        }
        const done = press;
        press = null;
        sc.classList.remove("panning");
        const hit = done.hit;
        if (hit.kind === "end" && done.moved) {
            kmap.dragLine = null;
            const p = kmap.clientToDrawing(ev.clientX, ev.clientY);
            const target = pick(kmap, p);
            kmap.drawNow();
            if (target.kind === "node") {
                kmap.chrome.moveRelationEnd(hit.edge.edge, hit.end, target.node.id);
            }
            return;
        }
        if (done.moved) {
            return;
        }
        if (hit.kind === "icon") {
            kmap.chrome.openLink(hit.node.node.u);
        } else if (hit.kind === "node" || hit.kind === "picture") {
            kmap.chrome.clickNode(hit.node);
        } else if (hit.kind === "edge") {
            kmap.chrome.clickEdge(hit.edge);
        } else {
            kmap.chrome.clickBackground();
        }
    });

    sc.addEventListener("dblclick", (ev) => {
        const hit = pick(kmap, kmap.clientToDrawing(ev.clientX, ev.clientY));
        if (hit.kind === "picture") {
            kmap.chrome.openPicture(hit.node.id);
        } else if (hit.kind === "node") {
            if (hit.node.id === kmap.rootId && kmap.editable) {
                kmap.chrome.editItem(hit.node.id);
            } else {
                kmap.chrome.navigate(hit.node.id);
            }
        } else if (hit.kind === "edge" && kmap.editable) {
            kmap.chrome.editRelation(hit.edge.edge.r);
        }
    });

    sc.addEventListener("mousemove", (ev) => {
        if (press || !kmap.scene) {
            return;
        }
        const p = kmap.clientToDrawing(ev.clientX, ev.clientY);
        const hit = pick(kmap, p);
        const item = hit.kind === "node" || hit.kind === "icon" || hit.kind === "picture" ? hit.node.id : -1;
        const iconOf = hit.kind === "icon" ? hit.node.id : -1;
        const edge = hit.kind === "edge" ? hit.edge : null;
        sc.style.cursor = hit.kind === "icon" ? "pointer" : hit.kind === "end" ? "crosshair" : hit.kind === "node" || edge ? "pointer" : "";
        const key = item + ":" + (edge ? edge.edge.r : -1);
        if (kmap.hover.item !== item || kmap.hover.icon !== iconOf) {
            kmap.hover = { item, icon: iconOf };
            kmap.requestDraw();
        }
        if (kmap.hoverKey !== key) {
            kmap.hoverKey = key;
            hideTip();
            if (item >= 0 || (edge && kmap.options.reltips)) {
                const at = { x: ev.clientX, y: ev.clientY };
                tipTimer = setTimeout(() => {
                    if (item >= 0) {
                        kmap.chrome.tips.showItem(item, at);
                    } else {
                        kmap.chrome.tips.showRelation(edge.edge, at);
                    }
                }, kTipDelay);
            }
        }
    });

    sc.addEventListener("mouseleave", () => {
        kmap.hoverKey = "";
        hideTip();
        if (kmap.hover.item !== -1) {
            kmap.hover = { item: -1, icon: -1 };
            kmap.requestDraw();
        }
    });

    sc.addEventListener(
        "wheel",
        (ev) => {
            if (!ev.ctrlKey) {
                return;
            }
            ev.preventDefault();
            const r = sc.getBoundingClientRect();
            kmap.setZoom(kmap.zoom * Math.exp(-ev.deltaY * 0.0015), { x: ev.clientX - r.left, y: ev.clientY - r.top });
        },
        { passive: false },
    );

    sc.addEventListener("contextmenu", (ev) => {
        const hit = pick(kmap, kmap.clientToDrawing(ev.clientX, ev.clientY));
        if (hit.kind === "node" || hit.kind === "edge") {
            ev.preventDefault();
            kmap.chrome.contextMenu(hit, { x: ev.clientX, y: ev.clientY });
        }
    });

    kmap.win.document.addEventListener("keydown", (ev) => {
        if (ev.defaultPrevented || isTyping(ev.target) || kmap.printMode) {
            return;
        }
        if (kmap.chrome && kmap.chrome.onKey(ev)) {
            ev.preventDefault();
        }
    });
}

function moveNode(kmap, node, p, press) {
    if (!press.start) {
        press.start = { x: node.x, y: node.y, rx: kmap.raw.x[node.index], ry: kmap.raw.y[node.index] };
    }
    const dx = p.x - press.p.x;
    const dy = p.y - press.p.y;
    node.x = press.start.x + dx;
    node.y = press.start.y + dy;
    // The layout keeps the moved position until the next new layout.
    kmap.raw.x[node.index] = press.start.rx + dx / kmap.zoom;
    kmap.raw.y[node.index] = press.start.ry + dy / (kmap.zoom * kmap.squeeze);
    updatePaths(kmap.scene);
    kmap.hitCache = null;
    kmap.requestDraw();
}

