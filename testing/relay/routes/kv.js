'use strict';
// The key-value store, per account: versions count from 1, an expected version of -1 creates a key,
// a null or missing value deletes it, and a batch is applied all or nothing. Listings return the keys
// with a prefix in key order, up to a limit. A stale expected version is refused in one of the two
// forms relays use, chosen with POST /__kv/conflict-encoding {"encoding": "409" | "success-false"}:
// HTTP 409 whose body names the current version, or 200 with success false and errors[{key,
// version}]. Refused writes are journaled with the outcome "kv-conflict". With "409", a "body" text in the
// same control request replaces the answer's body exactly as given (for answers a real relay would not
// send); a request without it goes back to the relay's own body.

const MAX_MUTATIONS = 100;

module.exports = (relay) => {
  let encoding = '409';
  let conflictBody = null;

  function handle(req, res, entry, { url, path }) {
    if (path === '/__kv/conflict-encoding' && req.method === 'POST') {
      const input = JSON.parse(entry.body || '{}');
      if (input.encoding !== '409' && input.encoding !== 'success-false')
        return relay.send(res, 400, { error: 'encoding is "409" or "success-false"' }), true;
      encoding = input.encoding;
      conflictBody = typeof input.body === 'string' ? input.body : null;
      entry.outcome = 'control';
      return relay.send(res, 200, { success: true }), true;
    }
    if (path !== '/v1/kv' && !path.startsWith('/v1/kv/')) return false;
    const store = relay.requireAccount(req, res);
    if (!store) return true;

    if (req.method === 'GET' && path === '/v1/kv') {
      const prefix = url.searchParams.get('prefix') || '';
      const limit = url.searchParams.has('limit') ? Number(url.searchParams.get('limit')) : Infinity;
      const items = [...store.kv.entries()]
        .filter(([key]) => key.startsWith(prefix))
        .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
        .slice(0, limit)
        .map(([key, e]) => ({ key, value: e.value, version: e.version }));
      return relay.send(res, 200, { items }), true;
    }
    if (req.method === 'GET') {
      const key = decodeURIComponent(path.slice('/v1/kv/'.length));
      const e = store.kv.get(key);
      if (!e) return relay.send(res, 404, { error: 'not found' }), true;
      return relay.send(res, 200, { key, value: e.value, version: e.version }), true;
    }
    if (req.method !== 'POST' || path !== '/v1/kv') return relay.send(res, 405, { error: `no route ${req.method} ${path}` }), true;

    let body;
    try {
      body = JSON.parse(entry.body || '{}');
    } catch (err) {
      return relay.send(res, 400, { error: 'invalid json' }), true;
    }
    const mutations = body.mutations;
    if (!Array.isArray(mutations) || mutations.length === 0)
      return relay.send(res, 400, { error: 'mutations is required' }), true;
    if (mutations.length > MAX_MUTATIONS) return relay.send(res, 400, { error: 'too many mutations' }), true;
    const conflicts = [];
    for (const m of mutations) {
      if (typeof m.key !== 'string' || !Number.isInteger(m.version))
        return relay.send(res, 400, { error: 'each mutation needs a key and a version' }), true;
      const current = store.kv.get(m.key);
      const version = current ? current.version : -1;
      if (m.version !== version) conflicts.push({ key: m.key, version });
    }
    if (conflicts.length > 0) {
      entry.outcome = 'kv-conflict';
      if (encoding === '409' && conflictBody !== null) return relay.send(res, 409, conflictBody), true;
      if (encoding === '409') return relay.send(res, 409, { key: conflicts[0].key, version: conflicts[0].version }), true;
      return relay.send(res, 200, { success: false, errors: conflicts }), true;
    }
    const results = [];
    for (const m of mutations) {
      const current = store.kv.get(m.key);
      const version = current ? current.version + 1 : 1;
      if (m.value === null || m.value === undefined) store.kv.delete(m.key);
      else store.kv.set(m.key, { value: m.value, version });
      results.push({ key: m.key, version });
    }
    return relay.send(res, 200, { success: true, results }), true;
  }
  handle.reset = () => {
    encoding = '409';
    conflictBody = null;
  };
  return handle;
};
