'use strict';
// Relay sessions: paged listings (default and activity order, lookups by id with the ids the relay
// does not know), the active sessions, creation (one session per tag), archiving, deletion and push
// events sent on behalf of a session. A created session reaches the account's sockets as a
// "new-session" update (the record without its tag), a deleted one as "delete-session" {sid}.

const PAGE_SIZE = 50;

module.exports = (relay) => {
  function record(store, input, now) {
    store.nextSessionSeq = (store.nextSessionSeq || 0) + 1;
    return {
      id: `s-${store.nextSessionSeq}-${Math.random().toString(36).slice(2, 10)}`,
      tag: input.tag,
      seq: store.nextSessionSeq,
      createdAt: now,
      updatedAt: now,
      active: true,
      activeAt: now,
      metadata: input.metadata,
      metadataVersion: 1,
      agentState: input.agentState === undefined ? null : input.agentState,
      agentStateVersion: input.agentState === undefined ? 0 : 1,
      dataEncryptionKey: input.dataEncryptionKey === undefined ? null : input.dataEncryptionKey,
      projectId: input.projectId === undefined ? null : input.projectId,
    };
  }

  function announce(token, body) {
    if (token && typeof relay.pushToAccount === 'function') relay.pushToAccount(token, body);
  }

  // A page of `list`: cursors name the index of the page's first row, activity cursors carry their
  // own prefix so that the two orders cannot be mixed.
  function page(res, list, url) {
    const order = url.searchParams.get('order');
    const cursor = url.searchParams.get('cursor');
    const limit = Number(url.searchParams.get('limit') || PAGE_SIZE);
    const prefix = order === 'activity' ? 'cursor_v2_' : 'c_';
    let start = 0;
    if (cursor) {
      if (!cursor.startsWith(prefix)) return relay.send(res, 400, { error: 'cursor does not match the order' });
      start = Number(cursor.slice(prefix.length));
    }
    let rows = list;
    const changedSince = url.searchParams.get('changedSince');
    if (changedSince !== null) rows = rows.filter((s) => s.updatedAt > Number(changedSince));
    if (order === 'activity') rows = [...rows].sort((a, b) => b.activeAt - a.activeAt);
    const sessions = rows.slice(start, start + limit);
    const more = start + limit < rows.length;
    return relay.send(res, 200, { sessions, nextCursor: more ? `${prefix}${start + limit}` : null, hasNext: more });
  }

  function handle(req, res, entry, { url, path, token }) {
    const listing = path === '/v2/sessions' || path === '/v2/sessions/active';
    const single = path.match(/^\/v1\/sessions\/([^/]+)(\/archive|\/push-event)?$/);
    if (!(listing || path === '/v1/sessions' || single)) return false;
    const store = relay.requireAccount(req, res);
    if (!store) return true;
    const now = Date.now();

    if (req.method === 'GET' && path === '/v2/sessions/active') {
      const active = store.sessions.filter((s) => s.active);
      const limit = url.searchParams.get('limit');
      return relay.send(res, 200, { sessions: limit === null ? active : active.slice(0, Number(limit)) }), true;
    }
    if (req.method === 'GET' && path === '/v2/sessions') {
      const ids = url.searchParams.get('ids');
      if (ids !== null) {
        const wanted = ids.split(',');
        const sessions = store.sessions.filter((s) => wanted.includes(s.id));
        const absent = wanted.filter((id) => !sessions.some((s) => s.id === id));
        return relay.send(res, 200, { sessions, absent }), true;
      }
      return page(res, store.sessions, url), true;
    }
    if (req.method === 'POST' && path === '/v1/sessions') {
      let input;
      try {
        input = JSON.parse(entry.body);
      } catch (err) {
        return relay.send(res, 400, { error: 'invalid json' }), true;
      }
      if (typeof input.tag !== 'string' || typeof input.metadata !== 'string')
        return relay.send(res, 400, { error: 'tag and metadata are required' }), true;
      let session = store.sessions.find((s) => s.tag === input.tag);
      if (!session) {
        session = record(store, input, now);
        store.sessions.push(session);
        const { tag, ...snapshot } = session;
        announce(token, { t: 'new-session', ...snapshot });
      }
      return relay.send(res, 200, { session }), true;
    }
    if (!single) return relay.send(res, 404, { error: `no route ${req.method} ${path}` }), true;
    const id = decodeURIComponent(single[1]);
    const index = store.sessions.findIndex((s) => s.id === id);
    if (index < 0) return relay.send(res, 404, { error: 'Session not found' }), true;
    const session = store.sessions[index];
    if (req.method === 'POST' && single[2] === '/archive') {
      if (entry.body !== 'null') return relay.send(res, 400, { error: 'archive takes a null body' }), true;
      session.active = false;
      session.updatedAt = now;
      return relay.send(res, 200, { success: true }), true;
    }
    if (req.method === 'POST' && single[2] === '/push-event') {
      const tokens = store.pushTokens ? store.pushTokens.length : 0;
      store.pushEvents = store.pushEvents || [];
      store.pushEvents.push({ sessionId: id, event: JSON.parse(entry.body) });
      return relay.send(res, 200, { result: tokens > 0 ? 'sent' : 'no-tokens', tokens, delivered: tokens }), true;
    }
    if (req.method === 'DELETE' && single[2] === undefined) {
      store.sessions.splice(index, 1);
      store.messages.delete(id);
      announce(token, { t: 'delete-session', sid: id });
      return relay.send(res, 200, { success: true }), true;
    }
    return relay.send(res, 405, { error: `no route ${req.method} ${path}` }), true;
  }
  return handle;
};
