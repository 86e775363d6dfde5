// Edge geometry: parallel offsets, curves, clipping at node boxes, arrow heads.

// Offset of edge number n among c edges between the same two items.
export function parallelOffset(n, c, spacing) {
    return c > 1 ? (n - (c - 1) / 2) * spacing : 0;
}

// Control point of a quadratic curve from a to b whose middle lies offset away from the
// straight line. The side is taken from the item with the smaller id, so edges in opposite
// directions between the same items spread to different sides.
export function controlPoint(ax, ay, bx, by, offset, flip) {
    const mx = (ax + bx) / 2;
    const my = (ay + by) / 2;
    if (!offset) {
        return { x: mx, y: my };
    }
    const dx = bx - ax;
    const dy = by - ay;
    const len = Math.hypot(dx, dy) || 1;
    const sign = flip ? -1 : 1;
    // The curve's middle is half-way to the control point, so the control point goes twice as far.
    return { x: mx - (dy / len) * offset * 2 * sign, y: my + (dx / len) * offset * 2 * sign };
}

// Distance from a box centre to its border along direction (ux, uy), a unit vector.
export function boxExit(hx, hy, ux, uy) {
    const tx = Math.abs(ux) > 1e-9 ? hx / Math.abs(ux) : Infinity;
    const ty = Math.abs(uy) > 1e-9 ? hy / Math.abs(uy) : Infinity;
    const t = Math.min(tx, ty);
    return Number.isFinite(t) ? t : 0;
}

// The point where a line from the centre (px, py) towards (qx, qy) leaves the box of half-sizes
// hx, hy, moved gap further.
export function clipPoint(px, py, qx, qy, hx, hy, gap) {
    const dx = qx - px;
    const dy = qy - py;
    const len = Math.hypot(dx, dy);
    if (len < 1e-9) {
        return { x: px, y: py };
    }
    const ux = dx / len;
    const uy = dy / len;
    const t = Math.min(len * 0.45, boxExit(hx, hy, ux, uy) + gap);
    return { x: px + ux * t, y: py + uy * t };
}

export function quadPoint(ax, ay, cx, cy, bx, by, t) {
    const u = 1 - t;
    return { x: u * u * ax + 2 * u * t * cx + t * t * bx, y: u * u * ay + 2 * u * t * cy + t * t * by };
}

export function sampleQuad(ax, ay, cx, cy, bx, by, steps) {
    const out = new Array((steps + 1) * 2);
    for (let k = 0; k <= steps; k++) {
        const p = quadPoint(ax, ay, cx, cy, bx, by, k / steps);
        out[2 * k] = p.x;
        out[2 * k + 1] = p.y;
    }
    return out;
}

// The point half-way along a flat polyline and the direction there.
export function polylineMiddle(points) {
    let total = 0;
    for (let k = 0; k + 3 < points.length; k += 2) {
        total += Math.hypot(points[k + 2] - points[k], points[k + 3] - points[k + 1]);
    }
    let left = total / 2;
    for (let k = 0; k + 3 < points.length; k += 2) {
        const seg = Math.hypot(points[k + 2] - points[k], points[k + 3] - points[k + 1]);
        if (seg >= left && seg > 0) {
            const t = left / seg;
            return {
                x: points[k] + (points[k + 2] - points[k]) * t,
                y: points[k + 1] + (points[k + 3] - points[k + 1]) * t,
                angle: Math.atan2(points[k + 3] - points[k + 1], points[k + 2] - points[k]),
            };
        }
        left -= seg;
    }
    return { x: points[0] || 0, y: points[1] || 0, angle: 0 };
}

// Triangle of an arrow head with its tip at (x, y) pointing along angle.
export function arrowHead(x, y, angle, size) {
    const back = angle + Math.PI;
    const spread = 0.42;
    return [
        [x, y],
        [x + Math.cos(back - spread) * size, y + Math.sin(back - spread) * size],
        [x + Math.cos(back + spread) * size, y + Math.sin(back + spread) * size],
    ];
}

// Arrow heads from the "la" property: 0 none, 1 at the start, 2 at the end, 3 both.
export function arrowEnds(la) {
    const v = Number.isInteger(Number(la)) ? Number(la) : 2;
    return { start: v === 1 || v === 3, end: v === 2 || v === 3 };
}

// Breaks a label into at most maxLines lines no wider than width; measure(text) gives a width.
export function wrapLabel(text, width, measure, maxLines = 3) {
    const words = String(text || "").split(/\s+/).filter(Boolean);
    const lines = [];
    let line = "";
    for (let k = 0; k < words.length; k++) {
        const word = words[k];
        const candidate = line ? line + " " + word : word;
        if (!line || measure(candidate) <= width) {
            line = candidate;
            continue;
        }
        lines.push(line);
        line = word;
        if (lines.length === maxLines - 1) {
            line = words.slice(k).join(" ");
            break;
        }
    }
    if (line) {
        lines.push(line);
    }
    return lines.map((l) => fitLine(l, width, measure));
}

// Cuts a line that is too wide and ends it with an ellipsis.
export function fitLine(line, width, measure) {
    if (measure(line) <= width) {
        return line;
    }
    let lo = 0;
    let hi = line.length;
    while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (measure(line.slice(0, mid) + "…") <= width) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return line.slice(0, Math.max(1, lo)).trimEnd() + "…";
}
