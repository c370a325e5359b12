'use strict';
// Another device of the account writing a key of the key-value store between someone's read and
// write: POST /__relay/kv-rival {token, key, value, times} arms the rival; each of the next `times`
// (default 1) reads of that key by the account answers the stored entry as it is and then replaces
// the value, raising the version, so that a write with the version just read meets a conflict.
// `values` lists the texts to write one after the other, instead of `value` repeated. /__relay/reset disarms.

module.exports = (relay) => {
  let rivals = new Map(); // `${token} ${key}` -> { values: [...] }

  function handle(req, res, entry, { path, token }) {
    if (req.method !== 'GET' || !path.startsWith('/v1/kv/') || !token) return false;
    const key = decodeURIComponent(path.slice('/v1/kv/'.length));
    const rival = rivals.get(`${token} ${key}`);
    if (!rival || rival.values.length === 0) return false;
    const store = relay.requireAccount(req, res);
    if (!store) return true;
    const current = store.kv.get(key);
    if (current) relay.send(res, 200, { key, value: current.value, version: current.version });
    else relay.send(res, 404, { error: 'not found' });
    const value = rival.values.shift();
    store.kv.set(key, { value, version: current ? current.version + 1 : 1 });
    entry.outcome = 'kv-rival';
    return true;
  }

  handle.control = (req, res, path, input) => {
    if (req.method !== 'POST' || path !== '/__relay/kv-rival') return false;
    if (typeof input.token !== 'string' || typeof input.key !== 'string')
      return relay.send(res, 400, { error: 'token and key are required' }), true;
    const values = Array.isArray(input.values)
      ? input.values
      : Array(Number.isInteger(input.times) ? input.times : 1).fill(input.value);
    if (!values.every((v) => typeof v === 'string')) return relay.send(res, 400, { error: 'values are texts' }), true;
    rivals.set(`${input.token} ${input.key}`, { values });
    return relay.send(res, 200, { success: true }), true;
  };
  handle.reset = () => {
    rivals = new Map();
  };
  return handle;
};
