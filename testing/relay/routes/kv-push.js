'use strict';
// Realtime "kv-batch-update" events for the key-value store: after every write the relay applied
// (POST /v1/kv answered 200 and not refused for a stale version), each socket of the writing
// account gets an "update" whose body is {t: "kv-batch-update", changes: [{key, value?, version}]}, one
// change per mutation in order; a deletion carries no value. Sockets of another account
// get nothing. This family only watches: routes/kv.js answers the request.

module.exports = (relay) => {
  let nextUpdate = 1;
  // A kept relay numbers on where it left off, as the key-value entries it numbered are kept.
  if (typeof relay.keep === 'function')
    relay.keep('kv-push', {
      save: () => ({ nextUpdate }),
      load: (value) => {
        if (Number.isInteger(value.nextUpdate)) nextUpdate = value.nextUpdate;
      },
    });

  function handle(req, res, entry, { path, token }) {
    if (req.method !== 'POST' || path !== '/v1/kv' || !token) return false;
    let mutations;
    try {
      mutations = JSON.parse(entry.body || '{}').mutations;
    } catch (err) {
      return false;
    }
    if (!Array.isArray(mutations)) return false;
    const store = relay.account(token);
    const before = mutations.map((m) => {
      const current = typeof m.key === 'string' ? store.kv.get(m.key) : undefined;
      return current ? current.version : 0;
    });
    res.on('finish', () => {
      if (res.statusCode !== 200 || entry.outcome === 'kv-conflict') return;
      const changes = mutations.map((m, i) => {
        const current = store.kv.get(m.key);
        if (m.value === null || m.value === undefined || !current) return { key: m.key, version: before[i] + 1 };
        return { key: m.key, value: current.value, version: current.version };
      });
      const sockets = typeof relay.realtimeSockets === 'function' ? relay.realtimeSockets() : [];
      const id = `kv-${nextUpdate}`;
      const payload = { id, seq: nextUpdate, createdAt: Date.now(), body: { t: 'kv-batch-update', changes } };
      nextUpdate += 1;
      for (const socket of sockets) {
        const auth = socket.handshake.auth || {};
        if (typeof auth.token === 'string' && relay.accountKey(auth.token) === relay.accountKey(token)) socket.emit('update', payload);
      }
    });
    return false;
  }
  handle.reset = () => {
    nextUpdate = 1;
  };
  return handle;
};
