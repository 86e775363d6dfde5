// Indexes over a "map" answer that the layouts share.

// nodes: the answer's "i"; edges: its "r". Edges whose ends are not both nodes are left out.
export function buildGraph(nodes, edges) {
    const n = nodes.length;
    const indexOf = new Map();
    nodes.forEach((node, i) => indexOf.set(node.i, i));
    const links = [];
    for (const e of edges || []) {
        const a = indexOf.get(e.f);
        const b = indexOf.get(e.t);
        if (a !== undefined && b !== undefined) {
            links.push({ edge: e, source: a, target: b });
        }
    }
    const degree = new Float64Array(n).fill(1);
    for (const l of links) {
        degree[l.source] += 1;
        degree[l.target] += 1;
    }
    // Grandchildren: nodes whose parent's parent is this node.
    const grandchildren = new Float64Array(n);
    for (let i = 0; i < n; i++) {
        const p = nodes[i].p;
        if (p >= 0 && p < n) {
            const gp = nodes[p].p;
            if (gp >= 0 && gp < n) {
                grandchildren[gp] += 1;
            }
        }
    }
    return { nodes, n, indexOf, links, degree, grandchildren };
}

// A key that is equal for two answers with the same nodes and edges in the same order.
export function shapeKey(nodes, edges) {
    let key = nodes.length + ":" + (edges ? edges.length : 0) + "|";
    for (const node of nodes) {
        key += node.i + ",";
    }
    key += "|";
    for (const e of edges || []) {
        key += e.r + ">" + e.f + ">" + e.t + ",";
    }
    return key;
}

// Name length for the label width rule: the plain text of the name.
export function nameLength(name) {
    return plainName(name).length;
}

// Names that start with "<html>" are stored as HTML; the drawing shows their text.
export function plainName(name) {
    if (typeof name !== "string") {
        return "";
    }
    if (!/^<html>/i.test(name)) {
        return name;
    }
    return decodeEntities(name.replace(/<br\s*\/?>/gi, " ").replace(/<[^>]*>/g, "")).trim();
}

const kEntities = { "&nbsp;": " ", "&lt;": "<", "&gt;": ">", "&quot;": '"', "&amp;": "&", "&#39;": "'" };

export function decodeEntities(text) {
    return text.replace(/&(nbsp|lt|gt|quot|amp|#39);/g, (m) => kEntities[m]);
}
