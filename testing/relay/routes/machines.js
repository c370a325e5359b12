'use strict';
// The account's machines (registered by their daemons with POST /v1/machines), the account's push
// tokens, and the relay's copy of the user's notification rules, one versioned document per account.
// A machine registered for the first time reaches the account's sockets as a "new-machine" update
// (its record, the id as "machineId", with the account's next machine seq); a registration of a
// known machine, which writes its metadata, as "update-machine" {machineId, metadata: {value, version}};
// a deleted one as "delete-machine" {machineId}.

module.exports = (relay) => {
  function parse(res, body) {
    try {
      return JSON.parse(body);
    } catch (err) {
      relay.send(res, 400, { error: 'invalid json' });
      return undefined;
    }
  }

  function announce(token, body) {
    if (token && typeof relay.pushToAccount === 'function') relay.pushToAccount(token, body);
  }

  function machines(req, res, entry, store, id, token) {
    store.machines = store.machines || [];
    const now = Date.now();
    if (id === null && req.method === 'GET') return relay.send(res, 200, store.machines);
    if (id === null && req.method === 'POST') {
      const input = parse(res, entry.body);
      if (input === undefined) return undefined;
      if (typeof input.id !== 'string') return relay.send(res, 400, { error: 'id is required' });
      let machine = store.machines.find((m) => m.id === input.id);
      const known = machine !== undefined;
      if (!machine) {
        machine = { id: input.id, metadataVersion: 0, daemonStateVersion: 0, active: false, activeAt: 0, createdAt: now };
        store.machines.push(machine);
      }
      machine.metadata = input.metadata === undefined ? null : input.metadata;
      machine.metadataVersion += 1;
      machine.dataEncryptionKey = input.dataEncryptionKey === undefined ? null : input.dataEncryptionKey;
      machine.updatedAt = now;
      if (known) announce(token, { t: 'update-machine', machineId: machine.id, metadata: { value: machine.metadata, version: machine.metadataVersion } });
      else {
        store.nextMachineSeq = (store.nextMachineSeq || 0) + 1;
        const { id: machineId, ...record } = machine;
        announce(token, { t: 'new-machine', machineId, seq: store.nextMachineSeq, daemonState: null, ...record });
      }
      return relay.send(res, 200, { machine });
    }
    const index = store.machines.findIndex((m) => m.id === id);
    if (index < 0) return relay.send(res, 404, { error: 'Machine not found' });
    if (req.method === 'GET') return relay.send(res, 200, { machine: store.machines[index] });
    if (req.method === 'DELETE') {
      store.machines.splice(index, 1);
      announce(token, { t: 'delete-machine', machineId: id });
      return relay.send(res, 200, { success: true, machineId: id });
    }
    return relay.send(res, 405, { error: `no route ${req.method}` });
  }

  function pushTokens(req, res, entry, store, token) {
    store.pushTokens = store.pushTokens || [];
    const now = Date.now();
    if (token === null && req.method === 'GET') return relay.send(res, 200, { tokens: store.pushTokens });
    if (token === null && req.method === 'POST') {
      const input = parse(res, entry.body);
      if (input === undefined) return undefined;
      if (typeof input.token !== 'string' || input.token === '') return relay.send(res, 400, { error: 'token is required' });
      if (!store.pushTokens.some((t) => t.token === input.token))
        store.pushTokens.push({ id: `pt-${store.pushTokens.length + 1}`, token: input.token, createdAt: now, updatedAt: now });
      return relay.send(res, 200, { success: true });
    }
    if (token !== null && req.method === 'DELETE') {
      const index = store.pushTokens.findIndex((t) => t.token === token);
      if (index < 0) return relay.send(res, 404, { error: 'Push token not found' });
      store.pushTokens.splice(index, 1);
      return relay.send(res, 200, { success: true });
    }
    return relay.send(res, 405, { error: `no route ${req.method}` });
  }

  function notifyRules(req, res, entry, store) {
    store.notifyRules = store.notifyRules || { version: 0, rules: { v: 1, machines: {}, agents: {}, sessions: {}, index: {} } };
    if (req.method === 'GET') return relay.send(res, 200, store.notifyRules);
    if (req.method === 'PUT') {
      const input = parse(res, entry.body);
      if (input === undefined) return undefined;
      if (typeof input.rules !== 'object' || input.rules === null) return relay.send(res, 400, { error: 'rules is required' });
      store.notifyRules = { version: store.notifyRules.version + 1, rules: input.rules };
      return relay.send(res, 200, store.notifyRules);
    }
    return relay.send(res, 405, { error: `no route ${req.method}` });
  }

  function handle(req, res, entry, { path, token: bearer }) {
    const machine = path.match(/^\/v1\/machines(?:\/([^/]+))?$/);
    const token = path.match(/^\/v1\/push-tokens(?:\/([^/]+))?$/);
    if (!machine && !token && path !== '/v1/kx/notify-rules') return false;
    const store = relay.requireAccount(req, res);
    if (!store) return true;
    if (machine) machines(req, res, entry, store, machine[1] === undefined ? null : decodeURIComponent(machine[1]), bearer);
    else if (token) pushTokens(req, res, entry, store, token[1] === undefined ? null : decodeURIComponent(token[1]));
    else notifyRules(req, res, entry, store);
    return true;
  }
  return handle;
};
