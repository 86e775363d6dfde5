// Hit tests in drawing coordinates.

// nodes: [{id, x, y, s, box: {x0, y0, x1, y1} | null}] where s is the node's size (radius ×
// width factor). A point hits a node inside the ellipse with radii 2.4 s and 1.6 s around its
// centre, or inside its label box extended downwards to 0.8 s below the centre. The first node
// hit wins; -1 when none is.
export function itemAtPoint(nodes, px, py) {
    const hit = nodeAtPoint(nodes, px, py);
    return hit < 0 ? -1 : nodes[hit].id;
}

export function nodeAtPoint(nodes, px, py) {
    for (let k = 0; k < nodes.length; k++) {
        if (hitsNode(nodes[k], px, py)) {
            return k;
        }
    }
    return -1;
}

export function hitsNode(node, px, py) {
    const s = node.s;
    if (s > 0) {
        const ex = (px - node.x) / (2.4 * s);
        const ey = (py - node.y) / (1.6 * s);
        if (ex * ex + ey * ey <= 1) {
            return true;
        }
    }
    const b = node.box;
    if (!b) {
        return false;
    }
    const bottom = Math.max(b.y1, node.y + 0.8 * s);
    return px >= b.x0 && px <= b.x1 && py >= b.y0 && py <= bottom;
}

export function distanceToSegment(px, py, ax, ay, bx, by) {
    const dx = bx - ax;
    const dy = by - ay;
    const len2 = dx * dx + dy * dy;
    let t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = Math.max(0, Math.min(1, t));
    return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// points: flat [x0, y0, x1, y1, ...] of a polyline.
export function distanceToPolyline(points, px, py) {
    let best = Infinity;
    for (let k = 0; k + 3 < points.length; k += 2) {
        best = Math.min(best, distanceToSegment(px, py, points[k], points[k + 1], points[k + 2], points[k + 3]));
    }
    return best;
}

// edges: [{path: flat polyline}]; the nearest edge within tolerance, or -1.
export function edgeAtPoint(edges, px, py, tolerance) {
    let best = -1;
    let bestD = tolerance;
    for (let k = 0; k < edges.length; k++) {
        const path = edges[k].path;
        if (!path) {
            continue;
        }
        const d = distanceToPolyline(path, px, py);
        if (d <= bestD) {
            bestD = d;
            best = k;
        }
    }
    return best;
}

// Client pixels to drawing coordinates: add the scroll position, take away the offset that
// centres a drawing smaller than the page.
export function clientToDrawing(cx, cy, view) {
    return { x: cx - view.left + view.scrollLeft - view.offsetX, y: cy - view.top + view.scrollTop - view.offsetY };
}
