'use strict';
// A stand-in for the relay server, for tests and local runs: the relay's HTTP routes over an
// in-memory store, a journal of every request that tests read back, and faults that tests script.
//
//   node server.js [--port N] [--host 127.0.0.1] [--exit-with-stdin] [--state-dir FOLDER]
//
// Prints "relay listening on <host>:<port>" once it accepts connections and runs until SIGTERM or
// SIGINT; with --exit-with-stdin it also ends when its standard input does (a test that holds the
// other end of a pipe, so that the relay never outlives it). With --state-dir its accounts, devices,
// tokens and stored data (sessions, messages, key-value entries, machines, blobs) are read from that
// folder at the start and written back there soon after every change and at the stop
// (kept-state.js), so that a restarted relay still knows the devices signed in at it; without it,
// every start is empty (the tests'). A folder that another relay keeps and that relay still runs is
// refused: the relay says so in one line and ends with status 3. Control routes live under
// /__relay/ and are not journaled:
//   GET  /__relay/journal            every request so far, oldest first
//   GET  /__relay/kept-state         {written, failed, pending}: the kept state's writes so far, and
//                                    whether a change is not written yet (--state-dir)
//   POST /__relay/reset              empties journal, faults, token states and the store
//   POST /__relay/faults             {match: {method?, path?, pathPrefix?}, times?, status?, body?,
//                                     json?, headers?, delayMs?, drop?} answers matching requests;
//                                    with oneIn: N and seed, it hits one matching call in N, picked by
//                                    a generator seeded with seed; drop: "after" lets the route store
//                                    and answer but cuts the answer off, drop: "mixed" picks before
//                                    or after the route for each hit
//   POST /__relay/tokens             {token, state: "revoked" | "deleted" | "valid"}
//   POST /__relay/sessions           {token, session} adds a session record for that account;
//                                    {token, sessions} adds many at once, in order
//   POST /__relay/session-metadata   {token, sessionId, metadata} replaces a session's metadata as
//                                    another writer would; answers {result, version, metadata}

const fs = require('fs');
const http = require('http');
const path = require('path');
const keptState = require('./kept-state');
const sessionMetadata = require('./sessionMetadata');

// Every file in routes/ adds a family of routes: it exports `(relay) => handler`, and the handler
// `(req, res, entry, { url, path, token }) => boolean` answers the request and returns true when the
// request is one of its own (a handler may carry a `reset()` that /__relay/reset calls). Handlers run in file-name order, before the built-in routes and before
// the bearer check, so a family decides itself which of its routes need an account (`relay.account`).
function loadRouteFamilies(relay) {
  const folder = path.join(__dirname, 'routes');
  if (!fs.existsSync(folder)) return [];
  return fs
    .readdirSync(folder)
    .filter((name) => name.endsWith('.js'))
    .sort()
    .map((name) => require(path.join(folder, name))(relay));
}

function parseArgs(argv) {
  const options = { port: 0, host: '127.0.0.1', exitWithStdin: false, stateDir: null };
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i] === '--port') options.port = Number(argv[++i]);
    else if (argv[i] === '--state-dir') options.stateDir = argv[++i];
    else if (argv[i] === '--host') options.host = argv[++i];
    else if (argv[i] === '--exit-with-stdin') options.exitWithStdin = true;
  }
  return options;
}

/// `stateDir`: the folder whose kept state the relay starts from and keeps up to date (none: an empty
/// relay that keeps nothing). Throws when the kept state is there but does not read.
function createRelay({ stateDir = null } = {}) {
  let journal = [];
  let faults = [];
  let tokenStates = new Map();
  let accounts = new Map();
  let nextConnection = 1;
  let nextSeq = 1;

  // Tokens that routes/account.js issues: every device of one service account shares one store.
  let tokenAccounts = new Map(); // token -> store key

  function bindToken(token, key) {
    tokenAccounts.set(token, key);
  }

  /// The key of the store that `token` reaches: the devices of one account share it.
  function accountKey(token) {
    return tokenAccounts.get(token) || token;
  }

  function account(token) {
    const key = accountKey(token);
    if (!accounts.has(key)) accounts.set(key, { kv: new Map(), sessions: [], messages: new Map() });
    return accounts.get(key);
  }

  function reset() {
    journal = [];
    faults = [];
    tokenStates = new Map();
    accounts = new Map();
    tokenAccounts = new Map();
    nextSeq = 1;
    for (const handle of families) if (typeof handle.reset === 'function') handle.reset();
  }

  function send(res, status, value, headers = {}) {
    const body = typeof value === 'string' ? value : JSON.stringify(value);
    const type = typeof value === 'string' ? 'text/plain; charset=utf-8' : 'application/json';
    res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body), ...headers });
    res.end(body);
  }

  // A small seeded generator (mulberry32), so that a fault's hits repeat from its seed.
  function seededRandom(seed) {
    let state = seed >>> 0;
    return () => {
      state = (state + 0x6d2b79f5) >>> 0;
      let t = state;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  function findFault(method, path) {
    for (const fault of faults) {
      const m = fault.match || {};
      if (fault.times !== undefined && fault.times <= 0) continue;
      if (m.method && m.method !== method) continue;
      if (m.path !== undefined && m.path !== path) continue;
      if (m.pathPrefix !== undefined && !path.startsWith(m.pathPrefix)) continue;
      if (fault.oneIn) {
        if (!fault.random) fault.random = seededRandom(fault.seed || 1);
        if (fault.random() * fault.oneIn >= 1) continue;
      }
      if (fault.times !== undefined) fault.times -= 1;
      return fault;
    }
    return null;
  }

  /// Runs the route but loses its answer: the socket closes instead of the answer going out.
  function routeThenDrop(req, res, entry) {
    res.writeHead = () => res;
    res.write = () => true;
    res.end = () => {
      entry.outcome = 'dropped after route';
      req.socket.destroy();
      return res;
    };
    return route(req, res, entry);
  }

  function applyFault(fault, req, res, entry) {
    const act = () => {
      let drop = fault.drop;
      if (drop === 'mixed') drop = (fault.random || Math.random)() < 0.5 ? 'before' : 'after';
      if (drop === 'after') return routeThenDrop(req, res, entry);
      if (drop) {
        entry.outcome = 'dropped';
        req.socket.destroy();
        return;
      }
      if (fault.status === undefined) return route(req, res, entry);
      entry.outcome = `fault ${fault.status}`;
      if (fault.bodyBase64 !== undefined) {
        const bytes = Buffer.from(fault.bodyBase64, 'base64');
        res.writeHead(fault.status, { 'Content-Length': bytes.length, ...(fault.headers || {}) });
        res.end(bytes);
      } else if (fault.json !== undefined) {
        send(res, fault.status, fault.json, fault.headers);
      } else {
        send(res, fault.status, fault.body === undefined ? '' : String(fault.body), fault.headers);
      }
    };
    if (fault.delayMs) {
      const timer = setTimeout(act, fault.delayMs);
      res.on('close', () => clearTimeout(timer));
    } else {
      act();
    }
  }

  function bearer(req) {
    const header = req.headers.authorization || '';
    return header.startsWith('Bearer ') ? header.slice('Bearer '.length) : null;
  }

  let families = [];

  /// The account of a request's bearer token, or null after answering 401 as the relay does.
  function requireAccount(req, res) {
    const token = bearer(req);
    if (!token) return send(res, 401, { error: 'unauthorized' }), null;
    const state = tokenStates.get(token);
    if (state === 'revoked') return send(res, 401, { error: 'device_revoked' }), null;
    if (state === 'deleted') return send(res, 401, { error: 'Account deleted' }), null;
    return account(token);
  }

  function route(req, res, entry) {
    const url = new URL(req.url, 'http://relay.invalid');
    const path = url.pathname;
    const token = bearer(req);
    for (const handle of families) {
      if (handle(req, res, entry, { url, path, token })) {
        if (entry.outcome === 'pending') entry.outcome = 'routed';
        return undefined;
      }
    }
    if (!token) return send(res, 401, { error: 'unauthorized' });
    const state = tokenStates.get(token);
    if (state === 'revoked') return send(res, 401, { error: 'device_revoked' });
    if (state === 'deleted') return send(res, 401, { error: 'Account deleted' });
    entry.outcome = 'routed';

    return send(res, 404, { error: `no route ${req.method} ${path}` });
  }

  function control(req, res, body) {
    const path = new URL(req.url, 'http://relay.invalid').pathname;
    let input = {};
    if (body) {
      try {
        input = JSON.parse(body);
      } catch (err) {
        return send(res, 400, { error: 'invalid json' });
      }
    }
    if (req.method === 'GET' && path === '/__relay/journal') return send(res, 200, { requests: journal });
    if (req.method === 'GET' && path === '/__relay/kept-state') return send(res, 200, keptCounts());
    if (req.method === 'POST' && path === '/__relay/reset') {
      reset();
      return send(res, 200, { success: true });
    }
    if (req.method === 'POST' && path === '/__relay/faults') {
      faults.push(input);
      return send(res, 200, { success: true });
    }
    if (req.method === 'POST' && path === '/__relay/tokens') {
      tokenStates.set(input.token, input.state);
      return send(res, 200, { success: true });
    }
    if (req.method === 'POST' && path === '/__relay/session-metadata') {
      const session = sessionMetadata.findSession(account(input.token), input.sessionId);
      if (!session) return send(res, 404, { error: 'Session not found' });
      return send(res, 200, sessionMetadata.overwrite(session, input.metadata));
    }
    if (req.method === 'POST' && path === '/__relay/sessions') {
      const list = account(input.token).sessions;
      if (Array.isArray(input.sessions)) list.push(...input.sessions);
      else if (input.session && typeof input.session === 'object') list.push(input.session);
      else return send(res, 400, { error: 'session or sessions is required' });
      return send(res, 200, { success: true, count: list.length });
    }
    // Route families may add control routes of their own (`handle.control`, true when answered).
    for (const handle of families) if (typeof handle.control === 'function' && handle.control(req, res, path, input)) return undefined;
    return send(res, 404, { error: 'no such control route' });
  }

  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      if (req.url.startsWith('/__relay/')) return control(req, res, body);
      const headers = [];
      for (let i = 0; i + 1 < req.rawHeaders.length; i += 2) headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
      const entry = {
        seq: nextSeq++,
        method: req.method,
        url: req.url,
        path: req.url.split('?')[0],
        headers,
        body,
        connection: req.socket.relayConnection,
        at: Date.now(),
        outcome: 'pending',
        aborted: false,
      };
      journal.push(entry);
      res.on('close', () => {
        if (!res.writableFinished) entry.aborted = true;
      });
      const fault = findFault(req.method, entry.path);
      if (fault) return applyFault(fault, req, res, entry);
      return route(req, res, entry);
    });
  });
  server.on('connection', (socket) => {
    socket.relayConnection = nextConnection++;
  });
  // What a kept relay writes: each family that keeps something registers a name and its `save` and
  // `load` (`relay.keep`); the relay's own stores are "relay".
  const keepers = new Map();
  const keep = (name, keeper) => keepers.set(name, keeper);
  keep('relay', {
    save: () => ({ accounts, tokenStates, tokenAccounts }),
    load: (value) => {
      accounts = value.accounts instanceof Map ? value.accounts : new Map();
      tokenStates = value.tokenStates instanceof Map ? value.tokenStates : new Map();
      tokenAccounts = value.tokenAccounts instanceof Map ? value.tokenAccounts : new Map();
    },
  });
  families = loadRouteFamilies({ send, account, accountKey, requireAccount, bearer, tokenStates: () => tokenStates, bindToken, server, keep, changed });

  // A change is any request but a read (control routes included) and any realtime event: written a
  // moment later, once for a burst of them, and at the stop. Nothing is written before the first
  // change. Writes run off the event loop, one at a time; a change during a write is the next one's.
  // A write that fails leaves the earlier state in place and is tried again, later each time.
  let dirty = false;
  let timer = null;
  let writing = null;
  let failures = 0;
  let kept = null;
  let written = 0;
  let failed = 0;
  const keptCounts = () => ({ written, failed, pending: dirty || writing !== null });
  function schedule(delayMs) {
    if (timer || writing) return;
    timer = setTimeout(save, delayMs);
  }
  function save() {
    if (timer) clearTimeout(timer);
    timer = null;
    if (!kept || !dirty || writing) return writing || Promise.resolve();
    dirty = false;
    const families = {};
    for (const [name, keeper] of keepers) families[name] = keeper.save();
    let pending;
    try {
      pending = kept.write(families);
    } catch (err) {
      pending = Promise.reject(err);
    }
    writing = pending.then(
      () => {
        failures = 0;
        written += 1;
      },
      (err) => {
        dirty = true;
        failures += 1;
        failed += 1;
        process.stderr.write(`relay: cannot keep its state in ${stateDir}: ${err.message}; trying again\n`);
      },
    );
    writing = writing.then(() => {
      writing = null;
      if (dirty) schedule(failures === 0 ? 100 : Math.min(30000, 500 * 2 ** failures));
    });
    return writing;
  }
  function changed() {
    if (!stateDir) return;
    dirty = true;
    schedule(100);
  }
  /// Resolves once every change so far is written (true) or its last write failed (false).
  async function flush() {
    while (writing) await writing;
    if (dirty) await save();
    return !dirty;
  }
  if (stateDir) {
    server.releaseRelayState = keptState.hold(stateDir);
    kept = new keptState.KeptFolder(stateDir);
    const families = kept.read();
    if (families) for (const [name, keeper] of keepers) if (families[name] !== undefined) keeper.load(families[name]);
    server.on('request', (req, res) => {
      if (req.method !== 'GET' && req.method !== 'HEAD') res.on('finish', changed);
    });
  }
  server.relayChanged = changed;
  server.flushRelayState = flush;
  server.keepAliveTimeout = 60000;
  server.headersTimeout = 65000;
  return server;
}

if (require.main === module) {
  const options = parseArgs(process.argv.slice(2));
  // The stop is heard from before the relay takes its folder: a SIGTERM or SIGINT by their default
  // action would end node at once and leave the lock and its part file behind. Node runs the handler
  // only once the synchronous start below is through (the folder taken and given up again where the
  // start fails), so it always finds the relay made; it may not listen yet, and a server that does
  // not listen closes at once. What changed is written at once; the relay ends once its connections
  // have. A last write that fails ends it with status 1: what changed since the last kept state is
  // lost, and the start that ran it must not take the stop for a clean one.
  let server = null;
  const finish = () =>
    server.flushRelayState().then((kept) => {
      if (!kept) process.stderr.write(`relay: its last changes were not kept in ${options.stateDir}\n`);
      process.exit(kept ? 0 : 1);
    });
  const stop = () => {
    server.flushRelayState();
    server.close(finish);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  try {
    server = createRelay({ stateDir: options.stateDir });
  } catch (err) {
    process.stderr.write(`relay: ${err.message}\n`);
    process.exit(err.code === 'EHELD' ? 3 : 1);
  }
  server.listen(options.port, options.host, () => {
    const address = server.address();
    process.stdout.write(`relay listening on ${options.host}:${address.port}\n`);
  });
  if (options.exitWithStdin) {
    process.stdin.on('end', finish);
    process.stdin.resume();
  }
}

module.exports = { createRelay };
