'use strict';
// The messages of relay sessions: pages by sequence number (after or before a number, with a limit
// and a byte budget), appended batches with one receipt per message (a local id that a session
// already holds gets its stored receipt back), and acknowledgements of what a client has stored.

const PAGE_SIZE = 50;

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
        const older = messages.filter((m) => m.seq < Number(before));
        rows = older.slice(Math.max(0, older.length - limit));
        more = older.length > rows.length;
      } else {
        const newer = messages.filter((m) => m.seq > Number(after || 0));
        rows = newer.slice(0, limit);
        more = newer.length > rows.length;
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
      for (const sent of input.messages) {
        const stored = messages.find((m) => m.localId === sent.localId);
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
