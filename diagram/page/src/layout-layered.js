// A layered (hierarchical) layout for flowcharts: cycles broken by a depth-first search, ranks by
// longest path with sources pulled towards their targets, long edges split into chains of dummy
// nodes, the order in each rank by barycenter sweeps that keep the order with the fewest
// crossings, and the position in each rank by weighted isotonic regression (each node as close
// to its neighbours as the separations allow).
//
// Every phase is linear or n log n in the nodes and edges, so thousands of nodes take a fraction
// of a second. The work is a generator: it yields its progress (0 to 1) between small steps, so
// that a caller can spread it over several tasks and keep the page answering input.

// edges: [{source, target}] (node indexes; self links are left out and get no bends).
// options: {direction: "TB"|"LR", nodeWidth, nodeHeight, nodesep, ranksep, edgesep, edgeWidth,
// edgeHeight}. Returns {x, y, bends} with node centres and per edge its bend points (null for a
// self link).
export function* layeredSteps(n, edges, options) {
    const across = options.direction === "LR" ? options.nodeHeight : options.nodeWidth;
    const along = options.direction === "LR" ? options.nodeWidth : options.nodeHeight;
    const dummyAcross = options.direction === "LR" ? options.edgeHeight : options.edgeWidth;
    // The edge label's room along the direction lies between two ranks.
    const labelAlong = options.direction === "LR" ? options.edgeWidth : options.edgeHeight;
    const rankGap = along + options.ranksep + labelAlong;

    const dag = yield* acyclicSteps(n, edges, 0);
    yield 0.05;
    const rank = yield* rankSteps(n, dag, 0.05);
    yield 0.1;
    const layers = yield* layerSteps(n, rank, dag, 0.1);
    yield 0.15;
    const order = yield* orderLayers(layers, 0.15, 0.65);
    const pos = yield* placeInLayers(layers, order, across, dummyAcross, options.nodesep, options.edgesep, 0.65, 0.95);

    const x = new Float64Array(n);
    const y = new Float64Array(n);
    const point = (v) => (options.direction === "LR" ? { x: layers.rankOf[v] * rankGap, y: pos[v] } : { x: pos[v], y: layers.rankOf[v] * rankGap });
    for (let v = 0; v < n; v++) {
        const p = point(v);
        x[v] = p.x;
        y[v] = p.y;
    }
    const bends = edges.map((e, k) => {
        if (e.source === e.target) {
            return null;
        }
        const chain = layers.chains[k];
        const points = chain.map(point);
        return dag.reversed[k] ? points.reverse() : points;
    });
    yield 1;
    return { x, y, bends };
}

// Runs the whole layout at once.
export function layeredLayout(n, edges, options) {
    const steps = layeredSteps(n, edges, options);
    for (;;) {
        const r = steps.next();
        if (r.done) {
            return r.value;
        }
    }
}

// The edges as a graph without cycles: an edge that closes a cycle in a depth-first search from
// the nodes in their order (the root first) is turned round. Self links are left out.
export function acyclicEdges(n, edges) {
    return runSteps(acyclicSteps(n, edges, 0));
}

// Yields now and then (every kStepWork nodes or edges), so that the phases over the whole graph
// do not keep the page from its input either.
const kStepWork = 2000;

function runSteps(steps) {
    for (;;) {
        const r = steps.next();
        if (r.done) {
            return r.value;
        }
    }
}

function* acyclicSteps(n, edges, at) {
    const out = Array.from({ length: n }, () => []);
    edges.forEach((e, k) => {
        if (e.source !== e.target) {
            out[e.source].push(k);
        }
    });
    const reversed = new Uint8Array(edges.length);
    const state = new Uint8Array(n); // 0 unseen, 1 on the path, 2 done
    const stack = [];
    const next = new Int32Array(n);
    let work = 0;
    for (let s = 0; s < n; s++) {
        if (state[s]) {
            continue;
        }
        if (++work % kStepWork === 0) {
            yield at;
        }
        state[s] = 1;
        stack.push(s);
        while (stack.length) {
            const v = stack[stack.length - 1];
            if (next[v] < out[v].length) {
                const k = out[v][next[v]++];
                const w = edges[k].target;
                if (state[w] === 1) {
                    reversed[k] = 1;
                } else if (state[w] === 0) {
                    state[w] = 1;
                    stack.push(w);
                }
            } else {
                state[v] = 2;
                stack.pop();
                if (++work % kStepWork === 0) {
                    yield at;
                }
            }
        }
    }
    const from = new Int32Array(edges.length).fill(-1);
    const to = new Int32Array(edges.length).fill(-1);
    edges.forEach((e, k) => {
        if (e.source !== e.target) {
            from[k] = reversed[k] ? e.target : e.source;
            to[k] = reversed[k] ? e.source : e.target;
        }
    });
    return { from, to, reversed };
}

// Ranks by longest path from the sources; then, against the topological order, every node with
// more outgoing than incoming edges moves down to just above its nearest target, which shortens
// the edges in total (a source far above its only target would otherwise stretch a long edge).
export function rankNodes(n, dag) {
    return runSteps(rankSteps(n, dag, 0));
}

function* rankSteps(n, dag, at) {
    const outs = Array.from({ length: n }, () => []);
    const ins = Array.from({ length: n }, () => []);
    const indegree = new Int32Array(n);
    for (let k = 0; k < dag.from.length; k++) {
        if (dag.from[k] >= 0) {
            outs[dag.from[k]].push(dag.to[k]);
            ins[dag.to[k]].push(dag.from[k]);
            indegree[dag.to[k]]++;
        }
    }
    const topo = [];
    for (let v = 0; v < n; v++) {
        if (indegree[v] === 0) {
            topo.push(v);
        }
    }
    const rank = new Int32Array(n);
    for (let h = 0; h < topo.length; h++) {
        const v = topo[h];
        if (h % kStepWork === kStepWork - 1) {
            yield at;
        }
        for (const w of outs[v]) {
            rank[w] = Math.max(rank[w], rank[v] + 1);
            if (--indegree[w] === 0) {
                topo.push(w);
            }
        }
    }
    for (let h = topo.length - 1; h >= 0; h--) {
        const v = topo[h];
        if (outs[v].length > ins[v].length) {
            let lowest = Infinity;
            for (const w of outs[v]) {
                lowest = Math.min(lowest, rank[w]);
            }
            rank[v] = Math.max(rank[v], lowest - 1);
        }
    }
    let min = Infinity;
    for (let v = 0; v < n; v++) {
        min = Math.min(min, rank[v]);
    }
    for (let v = 0; v < n; v++) {
        rank[v] -= min;
    }
    return rank;
}

// Nodes 0..n-1 are the real ones; dummies follow. chains[k] lists the dummies of edge k from its
// upper to its lower end. up[v]/down[v] are the neighbours of v in the ranks above and below.
function* layerSteps(n, rank, dag, at) {
    const rankOf = Array.from(rank);
    const up = Array.from({ length: n }, () => []);
    const down = Array.from({ length: n }, () => []);
    const chains = [];
    for (let k = 0; k < dag.from.length; k++) {
        if (k % kStepWork === kStepWork - 1) {
            yield at;
        }
        const chain = [];
        chains.push(chain);
        const a = dag.from[k];
        const b = dag.to[k];
        if (a < 0) {
            continue;
        }
        let prev = a;
        for (let r = rankOf[a] + 1; r < rankOf[b]; r++) {
            const d = rankOf.length;
            rankOf.push(r);
            up.push([prev]);
            down.push([]);
            down[prev].push(d);
            chain.push(d);
            prev = d;
        }
        down[prev].push(b);
        up[b].push(prev);
    }
    let top = 0;
    for (const r of rankOf) {
        top = Math.max(top, r);
    }
    return { n, count: rankOf.length, rankOf, up, down, chains, ranks: top + 1 };
}

// The order within each rank. Starts from a depth-first walk (which keeps subtrees together),
// then sweeps down and up, sorting each rank by the mean position of its neighbours in the rank
// just fixed; nodes without such neighbours keep their places. The order with the fewest
// crossings seen is kept.
function* orderLayers(layers, from, to) {
    const { count, rankOf, up, down, ranks, n } = layers;
    const order = Array.from({ length: ranks }, () => []);
    const seen = new Uint8Array(count);
    const byRank = Array.from({ length: count }, (_, v) => v).filter((v) => v < n).sort((a, b) => rankOf[a] - rankOf[b] || a - b);
    const stack = [];
    for (const s of byRank) {
        if (seen[s]) {
            continue;
        }
        stack.push(s);
        while (stack.length) {
            const v = stack.pop();
            if (seen[v]) {
                continue;
            }
            seen[v] = 1;
            order[rankOf[v]].push(v);
            for (let j = down[v].length - 1; j >= 0; j--) {
                if (!seen[down[v][j]]) {
                    stack.push(down[v][j]);
                }
            }
        }
    }
    const index = new Float64Array(count);
    const renumber = (list) => list.forEach((v, i) => (index[v] = i));
    order.forEach(renumber);

    yield from;
    let best = order.map((list) => list.slice());
    let bestCrossings = 0;
    for (let r = 0; r + 1 < ranks; r++) {
        bestCrossings += countCrossings(order[r], order[r + 1].length, down, index);
        yield from;
    }
    const sweeps = 24;
    const key = new Float64Array(count);
    let quiet = 0;
    for (let s = 0; s < sweeps && bestCrossings > 0 && quiet < 4; s++) {
        const downwards = s % 2 === 0;
        const at = from + ((to - from) * s) / sweeps;
        for (let step = 1; step < ranks; step++) {
            const r = downwards ? step : ranks - 1 - step;
            const list = order[r];
            const fixed = downwards ? up : down;
            sortByBarycenter(list, fixed, index, key);
            renumber(list);
            yield at;
        }
        let crossings = 0;
        for (let r = 0; r + 1 < ranks; r++) {
            crossings += countCrossings(order[r], order[r + 1].length, down, index);
            yield at;
        }
        if (crossings < bestCrossings) {
            bestCrossings = crossings;
            best = order.map((list) => list.slice());
            quiet = 0;
        } else {
            quiet++;
        }
        yield from + ((to - from) * (s + 1)) / sweeps;
    }
    best.forEach(renumber);
    return best;
}

function sortByBarycenter(list, neighbours, index, key) {
    const movable = [];
    const slots = [];
    for (let i = 0; i < list.length; i++) {
        const v = list[i];
        const ns = neighbours[v];
        if (ns.length) {
            let sum = 0;
            for (const w of ns) {
                sum += index[w];
            }
            key[v] = sum / ns.length;
            movable.push(v);
            slots.push(i);
        }
    }
    // Ties keep the present order, so repeated sweeps settle.
    movable.sort((a, b) => key[a] - key[b] || index[a] - index[b]);
    for (let j = 0; j < slots.length; j++) {
        list[slots[j]] = movable[j];
    }
}

// Crossings between every pair of neighbouring ranks (Barth, Jünger and Mutzel's accumulator tree).
export function countAllCrossings(order, down, index) {
    let total = 0;
    for (let r = 0; r + 1 < order.length; r++) {
        total += countCrossings(order[r], order[r + 1].length, down, index);
    }
    return total;
}

function countCrossings(upper, lowerSize, down, index) {
    if (lowerSize < 2) {
        return 0;
    }
    const targets = [];
    for (const v of upper) {
        const ends = down[v].map((w) => index[w]).sort((a, b) => a - b);
        for (const e of ends) {
            targets.push(e);
        }
    }
    let first = 1;
    while (first < lowerSize) {
        first *= 2;
    }
    const tree = new Int32Array(2 * first);
    first -= 1;
    let crossings = 0;
    for (const t of targets) {
        let i = t + first;
        tree[i]++;
        while (i > 0) {
            if (i % 2) {
                crossings += tree[i + 1];
            }
            i = (i - 1) >> 1;
            tree[i]++;
        }
    }
    return crossings;
}

// Positions across the ranks: each rank in its order, neighbours at least their separation
// apart, each node pulled to the mean position of its neighbours in the ranks around it. For a
// fixed order that pull is a weighted isotonic regression, solved exactly per rank by pooling
// adjacent violators. Edges between dummies pull harder, which keeps long edges straight.
function* placeInLayers(layers, order, across, dummyAcross, nodesep, edgesep, from, to) {
    const { count, up, down, n } = layers;
    const pos = new Float64Array(count);
    const size = (v) => (v < n ? across : dummyAcross);
    const gap = (v) => (v < n ? nodesep : edgesep);
    const sepAfter = order.map((list) => {
        const sep = new Float64Array(list.length);
        for (let i = 0; i + 1 < list.length; i++) {
            const a = list[i];
            const b = list[i + 1];
            sep[i] = (size(a) + size(b)) / 2 + (gap(a) + gap(b)) / 2;
        }
        return sep;
    });
    for (let r = 0; r < order.length; r++) {
        let p = 0;
        order[r].forEach((v, i) => {
            pos[v] = p;
            p += sepAfter[r][i];
        });
    }
    const weight = (a, b) => (a >= n && b >= n ? 8 : a >= n || b >= n ? 2 : 1);
    const desired = new Float64Array(count);
    const pull = new Float64Array(count);
    const sweeps = 10;
    for (let s = 0; s < sweeps; s++) {
        // Down, up, then both sides: a rank follows the one just moved, and at the end both.
        const both = s >= sweeps - 4;
        const downwards = s % 2 === 0;
        for (let step = 0; step < order.length; step++) {
            const r = downwards ? step : order.length - 1 - step;
            const list = order[r];
            for (const v of list) {
                let sum = 0;
                let w = 0;
                const add = (u) => {
                    const k = weight(u, v);
                    sum += k * pos[u];
                    w += k;
                };
                if (both || downwards) {
                    up[v].forEach(add);
                }
                if (both || !downwards) {
                    down[v].forEach(add);
                }
                // A node with no neighbour on that side stays, gently held where it is.
                desired[v] = w > 0 ? sum / w : pos[v];
                pull[v] = w > 0 ? w : 0.01;
            }
            isotonicPlace(list, sepAfter[r], desired, pull, pos);
            yield from + ((to - from) * s) / sweeps;
        }
        yield from + ((to - from) * (s + 1)) / sweeps;
    }
    return pos;
}

// Minimises the sum of pull × (pos − desired)² subject to pos[i+1] ≥ pos[i] + sep[i].
export function isotonicPlace(list, sep, desired, pull, pos) {
    const m = list.length;
    const offset = new Float64Array(m);
    for (let i = 1; i < m; i++) {
        offset[i] = offset[i - 1] + sep[i - 1];
    }
    // Blocks of pooled nodes: weight, weighted sum of targets, first index.
    const bw = new Float64Array(m);
    const bs = new Float64Array(m);
    const bstart = new Int32Array(m);
    let top = 0;
    for (let i = 0; i < m; i++) {
        const v = list[i];
        bw[top] = pull[v];
        bs[top] = pull[v] * (desired[v] - offset[i]);
        bstart[top] = i;
        top++;
        while (top > 1 && bs[top - 2] / bw[top - 2] > bs[top - 1] / bw[top - 1]) {
            bw[top - 2] += bw[top - 1];
            bs[top - 2] += bs[top - 1];
            top--;
        }
    }
    for (let b = 0; b < top; b++) {
        const value = bs[b] / bw[b];
        const end = b + 1 < top ? bstart[b + 1] : m;
        for (let i = bstart[b]; i < end; i++) {
            pos[list[i]] = value + offset[i];
        }
    }
}
