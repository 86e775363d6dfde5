// Navigation history and category filter, kept in the browser's storage per database.
import { filterStorageKey, historyStorageKey } from "./protocol.js";

export const kHistoryMax = 100;

function readJson(storage, key) {
    try {
        const text = storage ? storage.getItem(key) : null;
        return text ? JSON.parse(text) : null;
    } catch {
        return null;
    }
}

function writeJson(storage, key, value) {
    try {
        if (storage) {
            storage.setItem(key, JSON.stringify(value));
        }
    } catch {
        // A full or forbidden storage only loses the convenience.
    }
}

export function emptyHistory() {
    return { items: [], pos: -1 };
}

export function loadHistory(storage, databaseId) {
    if (!databaseId) {
        return emptyHistory();
    }
    const h = readJson(storage, historyStorageKey(databaseId));
    if (!h || !Array.isArray(h.items)) {
        return emptyHistory();
    }
    const items = h.items.map(Number).filter((n) => Number.isInteger(n));
    const pos = Number.isInteger(h.pos) ? Math.max(-1, Math.min(items.length - 1, h.pos)) : items.length - 1;
    return { items, pos };
}

export function saveHistory(storage, databaseId, history) {
    if (databaseId) {
        writeJson(storage, historyStorageKey(databaseId), history);
    }
}

export function currentHistoryItem(history) {
    return history.pos >= 0 && history.pos < history.items.length ? history.items[history.pos] : -1;
}

// Visiting an item cuts off the forward part, unless it is the item already at the position.
export function visit(history, itemId) {
    if (currentHistoryItem(history) === itemId) {
        return history;
    }
    const items = history.items.slice(0, history.pos + 1);
    items.push(itemId);
    const drop = Math.max(0, items.length - kHistoryMax);
    return { items: items.slice(drop), pos: items.length - 1 - drop };
}

export function step(history, delta) {
    const pos = history.pos + delta;
    if (pos < 0 || pos >= history.items.length) {
        return null;
    }
    return { items: history.items, pos };
}

export function emptyFilter() {
    return { items: [], itemTemplates: [], relations: [], relationTemplates: [] };
}

// Only the category lists are kept across sessions.
export function loadFilter(storage, databaseId) {
    const f = emptyFilter();
    const stored = databaseId ? readJson(storage, filterStorageKey(databaseId)) : null;
    if (stored) {
        const ids = (v) => (Array.isArray(v) ? v.map(Number).filter((n) => Number.isInteger(n)) : []);
        f.itemTemplates = ids(stored.itemTemplates);
        f.relationTemplates = ids(stored.relationTemplates);
    }
    return f;
}

export function saveFilter(storage, databaseId, filter) {
    if (databaseId) {
        writeJson(storage, filterStorageKey(databaseId), {
            itemTemplates: filter.itemTemplates,
            relationTemplates: filter.relationTemplates,
        });
    }
}
