'use strict';
// The realtime channel of the relay stand-in: a socket.io server at "/v1/updates" (and under the
// prefix "/prefixed" for relays served below a base path) with the relay's token check, a journal of
// every connection and event, and answers, pushes and faults that tests script through control routes:
//
//   GET  /__realtime/journal   {connections: [{id, path, auth, connected, reason}], emits: [{socket, event, args}]}
//   POST /__realtime/reset     empties journal, rules, faults, tokens and the metadata store
//   POST /__realtime/push      {event: "update" | "ephemeral", payload?, noArgument?} to every socket
//   POST /__realtime/acks      {event, mode: "answer" | "never" | "echo", reply?, delayMs?, times?}
//                              how the next acknowledged events of that name are answered
//   POST /__realtime/faults    {kind: "drop" | "disconnect" | "stall-before-upgrade" | "stall-after-upgrade",
//                               onEvent?, times?}; "drop" and "disconnect" without onEvent act at once
//                              {kind: "scripted", frames: [text...], times?}: the next upgrade is answered by
//                               a bare WebSocket that sends these Engine.IO frames exactly as given, in
//                               order, and then only records what the client sends (journal "scripted")
//
// "update-metadata" for a session and "machine-update-metadata" for a computer that the HTTP routes
// hold are a compare-and-set on that record's metadata and version (sessionMetadata.js); an accepted
// write is pushed to the account's sockets as "update-session" or "update-machine". Other ids keep a
// version of their own here.
//
// Token states are the relay's own (/__relay/tokens): "revoked" is refused with "device_revoked", "invalid"
// with "Invalid authentication token"; an empty or missing token is refused. Ping timing comes from
// ZENTROVA_RELAY_PING_INTERVAL_MS and ZENTROVA_RELAY_PING_TIMEOUT_MS (defaults 25000 and 20000).

const { Server } = require('socket.io');
const { WebSocketServer } = require('ws');
const sessionMetadata = require('../sessionMetadata');

const paths = ['/v1/updates', '/prefixed/v1/updates'];

module.exports = (relay) => {
  const httpServer = relay.server;
  const state = { connections: [], emits: [], rules: [], faults: [], metadata: new Map(), sockets: new Set(), scripted: [] };
  const pingInterval = Number(process.env.ZENTROVA_RELAY_PING_INTERVAL_MS || 25000);
  const pingTimeout = Number(process.env.ZENTROVA_RELAY_PING_TIMEOUT_MS || 20000);
  const stalled = [];
  const holder = new WebSocketServer({ noServer: true });
  // The connected sockets, for families that push to an account's sockets (routes/kv-push.js).
  relay.realtimeSockets = () => [...state.sockets];
  // An "update" with `body` to every socket of the account of `token`, for the routes whose writes
  // the account's devices hear of (routes/sessions.js, routes/machines.js).
  relay.pushToAccount = (token, body) => pushToAccount(token, body);

  function reset() {
    state.connections = [];
    state.emits = [];
    state.rules = [];
    state.faults = [];
    state.metadata = new Map();
    state.scripted = [];
    nextMetadataUpdate = 1;
    for (const s of stalled.splice(0)) s.destroy();
  }

  function takeFault(kinds, onEvent) {
    for (const fault of state.faults) {
      if (!kinds.includes(fault.kind)) continue;
      if ((fault.onEvent || null) !== (onEvent || null)) continue;
      if (fault.times !== undefined && fault.times <= 0) continue;
      if (fault.times !== undefined) fault.times -= 1;
      return fault;
    }
    return null;
  }

  function takeRule(event) {
    for (const rule of state.rules) {
      if (rule.event !== event) continue;
      if (rule.times !== undefined && rule.times <= 0) continue;
      if (rule.times !== undefined) rule.times -= 1;
      return rule;
    }
    return null;
  }

  function drop(socket) {
    const ws = socket.conn && socket.conn.transport && socket.conn.transport.socket;
    if (ws && typeof ws.terminate === 'function') ws.terminate();
    else socket.conn.close();
  }

  // An accepted metadata write reaches every socket of the writing account as an "update", the way
  // the relay tells the account's other devices (the writer's own socket included).
  let nextMetadataUpdate = 1;
  // A kept relay numbers on where it left off: the updates it numbered are kept as well.
  if (typeof relay.keep === 'function')
    relay.keep('realtime', {
      save: () => ({ nextMetadataUpdate }),
      load: (value) => {
        if (Number.isInteger(value.nextMetadataUpdate)) nextMetadataUpdate = value.nextMetadataUpdate;
      },
    });
  function pushToAccount(token, body) {
    const payload = { id: `metadata-${nextMetadataUpdate}`, seq: nextMetadataUpdate, createdAt: Date.now(), body };
    nextMetadataUpdate += 1;
    for (const s of state.sockets) {
      const auth = s.handshake.auth || {};
      if (typeof auth.token === 'string' && relay.accountKey(auth.token) === relay.accountKey(token)) s.emit('update', payload);
    }
  }

  // The relay's own answers when no rule is scripted. A session's metadata lives in the account's
  // session record when the HTTP routes hold one under that id.
  function defaultAnswer(event, args, socket) {
    const body = args[0] || {};
    if (event === 'ping') return [];
    const token = socket && socket.handshake.auth ? socket.handshake.auth.token : null;
    if (event === 'update-metadata' && typeof token === 'string') {
      const session = sessionMetadata.findSession(relay.account(token), body.sid);
      if (session) {
        const outcome = sessionMetadata.compareAndSet(session, body.expectedVersion, body.metadata);
        if (outcome.result === 'success')
          pushToAccount(token, { t: 'update-session', id: session.id, metadata: { value: outcome.metadata, version: outcome.version } });
        return [outcome];
      }
    }
    if (event === 'machine-update-metadata' && typeof token === 'string') {
      const machine = sessionMetadata.findMachine(relay.account(token), body.machineId);
      if (machine) {
        const outcome = sessionMetadata.compareAndSet(machine, body.expectedVersion, body.metadata);
        if (outcome.result === 'success')
          pushToAccount(token, { t: 'update-machine', machineId: machine.id, metadata: { value: outcome.metadata, version: outcome.version } });
        return [outcome];
      }
    }
    if (event === 'update-metadata' || event === 'machine-update-metadata') {
      const key = event === 'update-metadata' ? `s:${body.sid}` : `m:${body.machineId}`;
      const current = state.metadata.get(key) || { version: 0, metadata: '' };
      if (body.expectedVersion !== current.version) return [{ result: 'version-mismatch', version: current.version, metadata: current.metadata }];
      const next = { version: current.version + 1, metadata: body.metadata };
      state.metadata.set(key, next);
      return [{ result: 'success', version: next.version, metadata: next.metadata }];
    }
    if (event === 'rpc-call') return [{ ok: true, result: body.params }];
    return [];
  }

  function answer(socket, event, args, ack) {
    // Route families that play the computer's side of remote calls answer the calls they own
    // (routes/rpc-daemon.js); a scripted rule still comes first.
    if (event === 'rpc-call' && !state.rules.some((r) => r.event === event && (r.times === undefined || r.times > 0))) {
      for (const family of relay.rpcCallFamilies || []) {
        if (family(args[0] || {}, (...reply) => socket.connected && ack(...reply))) return;
      }
    }
    const rule = takeRule(event);
    const reply = () => {
      if (!socket.connected) return;
      if (!rule || rule.mode === 'echo') ack(...defaultAnswer(event, args, socket));
      else ack(...(Array.isArray(rule.reply) ? rule.reply : [rule.reply]));
    };
    if (rule && rule.mode === 'never') return;
    if (rule && rule.delayMs) setTimeout(reply, rule.delayMs);
    else reply();
  }

  paths.forEach((path) => {
    const io = new Server(httpServer, { path, transports: ['websocket'], pingInterval, pingTimeout, perMessageDeflate: false, serveClient: false });
    io.use((socket, next) => {
      const auth = socket.handshake.auth || {};
      const token = typeof auth.token === 'string' ? auth.token : '';
      const entry = { id: socket.id, path, auth, connected: false, reason: null };
      state.connections.push(entry);
      if (!token) return next(new Error('Missing authentication token'));
      const tokenState = relay.tokenStates().get(token);
      if (tokenState === 'revoked') return next(new Error('device_revoked'));
      if (tokenState === 'invalid') return next(new Error('Invalid authentication token'));
      entry.connected = true;
      return next();
    });
    io.on('connection', (socket) => {
      state.sockets.add(socket);
      const entry = state.connections.find((c) => c.id === socket.id);
      socket.on('disconnect', (reason) => {
        state.sockets.delete(socket);
        if (entry) entry.reason = reason;
      });
      socket.onAny((event, ...rest) => {
        const ack = typeof rest[rest.length - 1] === 'function' ? rest.pop() : null;
        state.emits.push({ socket: socket.id, event, args: rest, acked: ack !== null });
        const fault = takeFault(['drop', 'disconnect'], event);
        if (fault) {
          if (fault.kind === 'drop') drop(socket);
          else socket.disconnect(true);
          return;
        }
        if (ack) answer(socket, event, rest, ack);
        // A metadata write lands in the stores that a kept relay writes back.
        if (event !== 'ping' && typeof relay.changed === 'function') relay.changed();
      });
    });
  });

  // Upgrades pass through here first, so that a test can make them hang.
  const upgradeListeners = httpServer.listeners('upgrade');
  httpServer.removeAllListeners('upgrade');
  httpServer.on('upgrade', (req, socket, head) => {
    if (paths.some((p) => req.url.startsWith(`${p}/`))) {
      if (takeFault(['stall-before-upgrade'], null)) {
        stalled.push(socket);
        return;
      }
      if (takeFault(['stall-after-upgrade'], null)) {
        holder.handleUpgrade(req, socket, head, (ws) => stalled.push({ destroy: () => ws.terminate() }));
        return;
      }
      const script = takeFault(['scripted'], null);
      if (script) {
        holder.handleUpgrade(req, socket, head, (ws) => {
          const session = { received: [] };
          state.scripted.push(session);
          stalled.push({ destroy: () => ws.terminate() });
          ws.on('message', (data) => session.received.push(data.toString()));
          for (const frame of script.frames || []) ws.send(String(frame));
        });
        return;
      }
    }
    for (const listener of upgradeListeners) listener.call(httpServer, req, socket, head);
  });

  // Answers a control request and returns true, or returns false for any other request.
  function handle(req, res, entry, { path }) {
    if (!path.startsWith('/__realtime/')) return false;
    let body = {};
    try {
      body = entry.body ? JSON.parse(entry.body) : {};
    } catch (err) {
      relay.send(res, 400, { error: 'invalid json' });
      return true;
    }
    if (req.method === 'GET' && path === '/__realtime/journal') {
      relay.send(res, 200, { connections: state.connections, emits: state.emits, scripted: state.scripted });
      return true;
    }
    if (path === '/__realtime/reset') reset();
    else if (path === '/__realtime/acks') state.rules.push(body);
    else if (path === '/__realtime/push') {
      for (const socket of state.sockets) {
        if (body.noArgument) socket.emit(body.event);
        else socket.emit(body.event, body.payload);
      }
    } else if (path === '/__realtime/faults') {
      if ((body.kind === 'drop' || body.kind === 'disconnect') && !body.onEvent) {
        for (const socket of [...state.sockets]) {
          if (body.kind === 'drop') drop(socket);
          else socket.disconnect(true);
        }
      } else state.faults.push(body);
    } else {
      relay.send(res, 404, { error: 'no such realtime control route' });
      return true;
    }
    relay.send(res, 200, { success: true });
    return true;
  }
  handle.reset = reset;
  return handle;
};
