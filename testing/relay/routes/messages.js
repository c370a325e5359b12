'use strict';
// The messages of relay sessions: pages by sequence number (after or before a number, with a limit
// and a byte budget), appended batches with one receipt per message (a local id that a session
// already holds gets its stored receipt back), and acknowledgements of what a client has stored.

const PAGE_SIZE = 50;

// A session's messages are kept in ascending sequence order (appends number them one past the
// last; taking a range out keeps the order), so pages are found by binary search, and a batch's
// local ids are looked up in an index of the session's array instead of a walk over it.

/** The index of the first message whose seq is not below `seq` (`strict`: above it). */
function firstFrom(messages, seq, strict) {
  let low = 0;
  let high = messages.length;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (strict ? messages[mid].seq <= seq : messages[mid].seq < seq) low = mid + 1;
    else high = mid;
  }
  return low;
}

// By array: a route that replaces a session's array (message-holes.js) gets a fresh index with it.
const localIdIndexes = new WeakMap();

function localIdIndex(messages) {
  let index = localIdIndexes.get(messages);
  if (!index) {
    index = new Map();
    // The first message of each local id, as a walk from the start finds it (an absent id too).
    for (const m of messages) if (!index.has(m.localId)) index.set(m.localId, m);
    localIdIndexes.set(messages, index);
  }
  return index;
}

module.exports = (relay) => {
  function receipt(m) {
    return { id: m.id, seq: m.seq, localId: m.localId, createdAt: m.createdAt, updatedAt: m.updatedAt };
  }

  function handle(req, res, entry, { url, path }) {
    const route = path.match(/^\/v3\/sessions\/([^/]+)\/messages$/);
    if (!route && path !== '/v1/kx/ack') return false;
    const store = relay.requireAccount(req, res);
    if (!store) return true;

    if (path === '/v1/kx/ack') {
      if (req.method !== 'POST') return relay.send(res, 405, { error: 'POST only' }), true;
      let input;
      try {
        input = JSON.parse(entry.body);
      } catch (err) {
        return relay.send(res, 400, { error: 'invalid json' }), true;
      }
      store.acks = store.acks || [];
      store.acks.push(input);
      return relay.send(res, 200, { success: true }), true;
    }

    const id = decodeURIComponent(route[1]);
    const messages = store.messages.get(id) || [];
    if (req.method === 'GET') {
      const after = url.searchParams.get('after_seq');
      const before = url.searchParams.get('before_seq');
      const limit = Number(url.searchParams.get('limit') || PAGE_SIZE);
      const maxBytes = url.searchParams.get('max_bytes');
      let rows;
      let more;
      if (before !== null) {
        // The messages below `before` are [0, end): the page is the last `limit` of them.
        const end = firstFrom(messages, Number(before), false);
        rows = messages.slice(Math.max(0, end - limit), end);
        more = end > rows.length;
      } else {
        // Those above `after` are [start, length): the page is the first `limit` of them, with the
        // meaning slice gives a limit (a negative one counts from the end, NaN takes none).
        const start = firstFrom(messages, Number(after || 0), true);
        const newer = messages.length - start;
        const wanted = Math.trunc(limit);
        const count = Number.isNaN(wanted) ? 0 : wanted < 0 ? Math.max(newer + wanted, 0) : Math.min(wanted, newer);
        rows = messages.slice(start, start + count);
        more = newer > rows.length;
      }
      if (maxBytes !== null) {
        let budget = Number(maxBytes);
        const kept = [];
        for (const m of rows) {
          budget -= JSON.stringify(m).length;
          if (budget < 0 && kept.length > 0) break;
          kept.push(m);
        }
        more = more || kept.length < rows.length;
        rows = kept;
      }
      return relay.send(res, 200, { messages: rows, hasMore: more }), true;
    }
    if (req.method === 'POST') {
      let input;
      try {
        input = JSON.parse(entry.body);
      } catch (err) {
        return relay.send(res, 400, { error: 'invalid json' }), true;
      }
      if (!Array.isArray(input.messages)) return relay.send(res, 400, { error: 'messages is required' }), true;
      const now = Date.now();
      const receipts = [];
      const known = localIdIndex(messages);
      for (const sent of input.messages) {
        const stored = known.get(sent.localId);
        if (stored) {
          receipts.push(receipt(stored));
          continue;
        }
        const seq = messages.length === 0 ? 1 : messages[messages.length - 1].seq + 1;
        const m = {
          id: `m-${id}-${seq}`,
          seq,
          localId: sent.localId,
          content: { t: 'encrypted', c: sent.content },
          createdAt: now,
          updatedAt: now,
        };
        messages.push(m);
        if (!known.has(m.localId)) known.set(m.localId, m);
        receipts.push(receipt(m));
      }
      store.messages.set(id, messages);
      // As on the relay, a session's own sequence number is never behind its newest message, which is
      // how writers tell that a message they reply to is stored.
      const session = (store.sessions || []).find((s) => s.id === id);
      if (session && messages.length > 0) session.seq = Math.max(session.seq, messages[messages.length - 1].seq);
      return relay.send(res, 200, { messages: receipts }), true;
    }
    return relay.send(res, 405, { error: `no route ${req.method} ${path}` }), true;
  }
  return handle;
};
