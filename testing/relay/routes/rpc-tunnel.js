'use strict';
// The computer's side of the local preview tunnel and of file reads, answered for the rpc-call daemon
// (rpc-daemon.js) over real loopback connections:
//   - shares of local ports under the daemon's rules: ports 80, 443 and 1024-65535 only, a lifetime of
//     at most four hours (14400 s), a byte allowance of at most 512 MiB in both directions together;
//     a share whose time or allowance ran out answers "share_expired" or "quota_exceeded" once and is
//     gone afterwards ("unknown_share");
//   - "local-http-request" relayed to the shared server on 127.0.0.1: the whole answer when it ends
//     soon, else its first part and a stream that long-polled "local-stream-read" calls drain;
//   - "local-upgrade-open": the upgraded connection as a two-way stream ("local-stream-write" writes
//     into it); "local-stream-close" ends a stream of either kind;
//   - body fields in "deflate-raw" when the call accepts it and it makes them smaller;
//   - "readFile" in checked ranges and "listDirectory" over the one folder the test names.
// Control routes:
//   POST /__tunnel/config  {root?, listeners?, firstPartBytes?, readBytes?}
//   POST /__tunnel/faults  {kind, id?, after?, times?, ...}: faults of the "readFile" answers after the
//                          next `after` ones (of that computer or session id only, when given): "silence"
//                          (no answer), "wholeFile",
//                          "wrongLength", "wrongOffset", "beyondEnd", "grow" {bytes} (the file grows on
//                          disk after the answer), "refuse" {error}
//   GET  /__tunnel/state   {shares, streams: [{streamId, kind, shareId, buffered, ended}]}
//   POST /__tunnel/reset

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const nodePath = require('path');
const zlib = require('zlib');

const maxTTLSeconds = 14400;
const maxAllowance = 512 * 1024 * 1024;
const fileChunkBytes = 262144;
const bodyFieldBytes = 1048576;
const upstreamTimeoutMs = 30000;

class Refusal extends Error {
  constructor(code, message) {
    super(message || code);
    this.code = code;
  }
}

module.exports = (relay) => {
  let state;
  function reset() {
    for (const stream of (state && state.streams.values()) || []) stream.destroy();
    state = {
      epoch: `epoch-${crypto.randomBytes(4).toString('hex')}`,
      revision: 0,
      shares: new Map(),
      streams: new Map(),
      nextStream: 1,
      root: null,
      listeners: [],
      firstPartBytes: 262144,
      readBytes: bodyFieldBytes,
      faults: [],
    };
  }
  reset();

  // Shares.

  function snapshot() {
    return { epoch: state.epoch, revision: state.revision, shares: [...state.shares.values()].map((s) => ({ ...s })) };
  }

  function endShare(shareId) {
    if (!state.shares.delete(shareId)) return;
    state.revision += 1;
    for (const stream of [...state.streams.values()]) if (stream.shareId === shareId) stream.destroy();
  }

  // The share of a call, refused when it is unknown, over its time or over its allowance (which ends it).
  function liveShare(shareId) {
    const share = state.shares.get(String(shareId));
    if (!share) throw new Refusal('unknown_share', 'no such share');
    if (Date.now() >= share.expiresAt) {
      endShare(share.shareId);
      throw new Refusal('share_expired', 'the share has expired');
    }
    if (share.bytesFromPhone + share.bytesToPhone >= share.maxBytes) {
      endShare(share.shareId);
      throw new Refusal('quota_exceeded', 'the share has used its allowance');
    }
    return share;
  }

  function portAllowed(port) {
    return Number.isInteger(port) && (port === 80 || port === 443 || (port >= 1024 && port <= 65535));
  }

  function sharePort(params) {
    const port = params.port;
    if (!portAllowed(port)) throw new Refusal('port_not_allowed', `port ${port} cannot be shared`);
    const now = Date.now();
    const ttl = Number.isInteger(params.ttlSeconds) ? Math.min(Math.max(params.ttlSeconds, 0), maxTTLSeconds) : maxTTLSeconds;
    const allowance = Number.isInteger(params.maxBytes) ? Math.min(Math.max(params.maxBytes, 0), maxAllowance) : maxAllowance;
    const share = {
      shareId: `share-${crypto.randomBytes(6).toString('hex')}`,
      port,
      host: '127.0.0.1',
      title: typeof params.title === 'string' ? params.title : `localhost:${port}`,
      createdAt: now,
      expiresAt: now + ttl * 1000,
      maxBytes: allowance,
      requests: 0,
      bytesFromPhone: 0,
      bytesToPhone: 0,
    };
    if (typeof params.sessionId === 'string') share.sessionId = params.sessionId;
    state.shares.set(share.shareId, share);
    state.revision += 1;
    return { success: true, share: { ...share }, state: snapshot() };
  }

  // Streams: bytes of an upstream response or upgraded socket, buffered until reads take them. The
  // source pauses while much is buffered, so a slow phone holds the server back instead of memory.

  function makeStream(kind, shareId, source, writable) {
    const stream = {
      streamId: `stream-${state.nextStream++}`,
      kind,
      shareId,
      chunks: [],
      buffered: 0,
      ended: false,
      waiters: [],
      source,
      writable,
      notify() {
        for (const wake of this.waiters.splice(0)) wake();
      },
      take(limit) {
        const parts = [];
        let size = 0;
        while (this.chunks.length > 0 && size < limit) {
          const head = this.chunks[0];
          const room = limit - size;
          if (head.length <= room) {
            parts.push(this.chunks.shift());
            size += head.length;
          } else {
            parts.push(head.subarray(0, room));
            this.chunks[0] = head.subarray(room);
            size += room;
          }
        }
        this.buffered -= size;
        if (this.buffered < 2 * limit && this.source.isPaused && this.source.isPaused()) this.source.resume();
        return Buffer.concat(parts, size);
      },
      destroy() {
        this.ended = true;
        state.streams.delete(this.streamId);
        this.source.destroy();
        this.notify();
      },
    };
    source.on('data', (chunk) => {
      stream.chunks.push(chunk);
      stream.buffered += chunk.length;
      if (stream.buffered >= 4 * state.readBytes) source.pause();
      stream.notify();
    });
    const end = () => {
      stream.ended = true;
      stream.notify();
    };
    source.on('end', end);
    source.on('close', end);
    source.on('error', end);
    state.streams.set(stream.streamId, stream);
    return stream;
  }

  function waitFor(stream, ms, ready) {
    if (ready() || ms <= 0) return Promise.resolve();
    return new Promise((resolve) => {
      const timer = setTimeout(done, ms);
      function done() {
        clearTimeout(timer);
        resolve();
      }
      const check = () => {
        if (ready()) done();
        else stream.waiters.push(check);
      };
      stream.waiters.push(check);
    });
  }

  // A body field of the answer: "deflate-raw" when accepted and worth it (a small sample is tried
  // first, so incompressible bytes cost no deflate of the whole).
  function bodyField(bytes, params) {
    if (bytes.length === 0) return {};
    const accepts = Array.isArray(params.acceptTransfer) && params.acceptTransfer.includes('deflate-raw');
    if (accepts && bytes.length >= 1024) {
      const sample = bytes.subarray(0, 16384);
      if (zlib.deflateRawSync(sample, { level: 1 }).length < sample.length * 0.8) {
        const deflated = zlib.deflateRawSync(bytes, { level: 1 });
        if (deflated.length < bytes.length) return { body: deflated.toString('base64'), bodyEncoding: 'deflate-raw' };
      }
    }
    return { body: bytes.toString('base64') };
  }

  function headerRows(raw) {
    const rows = [];
    for (let i = 0; i + 1 < raw.length; i += 2) rows.push([raw[i], raw[i + 1]]);
    return rows;
  }

  function upstreamHeaders(share, params, extra) {
    const headers = {};
    const given = params.headers && typeof params.headers === 'object' ? params.headers : {};
    for (const [name, value] of Object.entries(given)) if (typeof value === 'string') headers[name.toLowerCase()] = value;
    headers.host = `${share.host}:${share.port}`;
    return { ...headers, ...extra };
  }

  function upstreamFailure(err) {
    return new Refusal(err && err.code === 'ETIMEDOUT' ? 'upstream_timeout' : 'upstream_unreachable', String((err && err.message) || err));
  }

  function httpRequest(params) {
    const share = liveShare(params.shareId);
    const body = typeof params.body === 'string' ? Buffer.from(params.body, 'base64') : Buffer.alloc(0);
    share.requests += 1;
    share.bytesFromPhone += body.length;
    const method = typeof params.method === 'string' ? params.method : 'GET';
    const extra = body.length > 0 || !['GET', 'HEAD'].includes(method) ? { 'content-length': String(body.length) } : {};
    return new Promise((resolve, reject) => {
      const req = http.request(
        { host: share.host, port: share.port, method, path: String(params.path || '/'), headers: upstreamHeaders(share, params, extra), agent: false },
        (res) => {
          const stream = makeStream('http', share.shareId, res, null);
          const headers = headerRows(res.rawHeaders);
          const length = Number(res.headers['content-length']);
          let answered = false;
          const answer = () => {
            if (answered) return;
            answered = true;
            const first = stream.take(state.firstPartBytes);
            share.bytesToPhone += first.length;
            const reply = { success: true, status: res.statusCode, statusMessage: res.statusMessage || '', headers, ...bodyField(first, params) };
            if (Number.isInteger(length)) reply.contentLength = length;
            if (stream.ended && stream.buffered === 0) {
              state.streams.delete(stream.streamId);
            } else {
              reply.more = true;
              reply.streamId = stream.streamId;
            }
            resolve(reply);
          };
          // The whole answer when it ends soon, else the first part once it fills or 20 ms pass.
          const timer = setTimeout(answer, 20);
          const check = () => {
            if (stream.ended || stream.buffered >= state.firstPartBytes) {
              clearTimeout(timer);
              answer();
            } else if (!answered) stream.waiters.push(check);
          };
          check();
        },
      );
      req.setTimeout(upstreamTimeoutMs, () => req.destroy(Object.assign(new Error('upstream timed out'), { code: 'ETIMEDOUT' })));
      req.on('error', (err) => reject(upstreamFailure(err)));
      req.end(body);
    });
  }

  function upgradeOpen(params) {
    const share = liveShare(params.shareId);
    share.requests += 1;
    return new Promise((resolve, reject) => {
      const req = http.request({ host: share.host, port: share.port, method: 'GET', path: String(params.path || '/'), headers: upstreamHeaders(share, params, {}), agent: false });
      req.on('upgrade', (res, socket, head) => {
        const stream = makeStream('upgrade', share.shareId, socket, socket);
        if (head && head.length > 0) {
          stream.chunks.push(head);
          stream.buffered += head.length;
        }
        resolve({ success: true, status: res.statusCode, statusMessage: res.statusMessage || '', headers: headerRows(res.rawHeaders), streamId: stream.streamId });
      });
      req.on('response', (res) => {
        const stream = makeStream('http', share.shareId, res, null);
        resolve({ success: true, status: res.statusCode, statusMessage: res.statusMessage || '', headers: headerRows(res.rawHeaders), streamId: stream.streamId });
      });
      req.setTimeout(upstreamTimeoutMs, () => req.destroy(Object.assign(new Error('upstream timed out'), { code: 'ETIMEDOUT' })));
      req.on('error', (err) => reject(upstreamFailure(err)));
      req.end();
    });
  }

  function openStream(streamId) {
    const stream = state.streams.get(String(streamId));
    if (!stream) throw new Refusal('unknown_stream', 'no such stream');
    return stream;
  }

  async function streamRead(params) {
    const stream = openStream(params.streamId);
    const share = liveShare(stream.shareId);
    const wait = Math.min(Math.max(Number(params.waitMs) || 0, 0), 20000);
    await waitFor(stream, wait, () => stream.buffered > 0 || stream.ended);
    const data = stream.take(state.readBytes);
    share.bytesToPhone += data.length;
    const reply = { success: true, ...bodyField(data, params) };
    if (stream.ended && stream.buffered === 0) reply.done = true;
    return reply;
  }

  function streamWrite(params) {
    const stream = openStream(params.streamId);
    if (!stream.writable) throw new Refusal('stream_not_writable', 'the stream only reads');
    const share = liveShare(stream.shareId);
    const data = typeof params.data === 'string' ? Buffer.from(params.data, 'base64') : Buffer.alloc(0);
    share.bytesFromPhone += data.length;
    return new Promise((resolve) => {
      stream.writable.write(data, () => resolve({ success: true, written: data.length }));
    });
  }

  function streamClose(params) {
    const stream = state.streams.get(String(params.streamId));
    if (stream) stream.destroy();
    return { success: true, closed: true };
  }

  // Files under the test's folder.

  function insideRoot(path) {
    if (!state.root || typeof path !== 'string' || !nodePath.isAbsolute(path)) return null;
    const resolved = nodePath.resolve(path);
    const root = nodePath.resolve(state.root);
    return resolved === root || resolved.startsWith(root + nodePath.sep) ? resolved : null;
  }

  function takeFault(id) {
    for (const fault of state.faults) {
      if (fault.id !== undefined && fault.id !== id) continue;
      if (fault.times !== undefined && fault.times <= 0) continue;
      if (fault.after > 0) {
        fault.after -= 1;
        continue;
      }
      if (fault.times !== undefined) fault.times -= 1;
      return fault;
    }
    return null;
  }

  function readFile(params, { id }) {
    const fault = takeFault(id);
    if (fault && fault.kind === 'silence') return new Promise(() => {});
    if (fault && fault.kind === 'refuse') return { success: false, error: String(fault.error || 'refused') };
    if (fault && fault.kind === 'beyondEnd') return { success: false, error: 'offset is beyond the end of the file' };
    const path = insideRoot(params.path);
    if (!path) return { success: false, error: 'EACCES: the path is outside the shared folder' };
    let bytes;
    let size;
    try {
      const stat = fs.statSync(path);
      if (!stat.isFile()) return { success: false, error: 'not a regular file' };
      size = stat.size;
      const offset = Number.isInteger(params.offset) ? params.offset : 0;
      if (fault && fault.kind === 'wholeFile') return { success: true, content: fs.readFileSync(path).toString('base64') };
      if (offset > size) return { success: false, error: 'offset is beyond the end of the file' };
      const length = Math.min(Math.max(Number.isInteger(params.length) ? params.length : 1, 1), fileChunkBytes, size - offset);
      bytes = Buffer.alloc(length);
      const fd = fs.openSync(path, 'r');
      try {
        fs.readSync(fd, bytes, 0, length, offset);
      } finally {
        fs.closeSync(fd);
      }
      const reply = { success: true, content: bytes.toString('base64'), size, offset, length, eof: offset + length === size };
      if (fault && fault.kind === 'wrongLength') reply.length += 1;
      if (fault && fault.kind === 'wrongOffset') reply.offset += 1;
      if (fault && fault.kind === 'grow') fs.appendFileSync(path, Buffer.alloc(Number(fault.bytes) || 1, 0x78));
      return reply;
    } catch (err) {
      return { success: false, error: String(err.message) };
    }
  }

  function listDirectory(params) {
    const path = insideRoot(params.path);
    if (!path) return { success: false, error: 'EACCES: the path is outside the shared folder' };
    try {
      const entries = fs.readdirSync(path, { withFileTypes: true }).map((entry) => {
        const stat = fs.statSync(nodePath.join(path, entry.name));
        const type = entry.isDirectory() ? 'directory' : 'file';
        return type === 'directory' ? { name: entry.name, type } : { name: entry.name, type, size: stat.size, modified: Math.floor(stat.mtimeMs) };
      });
      return { success: true, entries };
    } catch (err) {
      return { success: false, error: String(err.message) };
    }
  }

  // A refusal or an unexpected failure becomes the tunnel's refusal envelope.
  const tunnel = (operation) => async (params) => {
    try {
      return await operation(params || {});
    } catch (err) {
      if (err instanceof Refusal) return { success: false, code: err.code, message: err.message };
      return { success: false, code: 'internal', message: String((err && err.message) || err) };
    }
  };

  relay.rpcMethodHandlers = relay.rpcMethodHandlers || new Map();
  const handlers = relay.rpcMethodHandlers;
  handlers.set('local-share-port', tunnel(sharePort));
  handlers.set('local-unshare-port', tunnel((params) => {
    endShare(String(params.shareId));
    return { success: true, state: snapshot() };
  }));
  handlers.set('local-list-shares', tunnel(() => ({ success: true, ...snapshot() })));
  handlers.set('local-list-listening', tunnel(() => ({ success: true, listeners: state.listeners })));
  handlers.set('local-http-request', tunnel(httpRequest));
  handlers.set('local-upgrade-open', tunnel(upgradeOpen));
  handlers.set('local-stream-read', tunnel(streamRead));
  handlers.set('local-stream-write', tunnel(streamWrite));
  handlers.set('local-stream-close', tunnel(streamClose));
  handlers.set('readFile', readFile);
  handlers.set('listDirectory', listDirectory);

  function handle(req, res, entry, { path }) {
    if (!path.startsWith('/__tunnel/')) return false;
    let body = {};
    try {
      body = entry.body ? JSON.parse(entry.body) : {};
    } catch (err) {
      relay.send(res, 400, { error: 'invalid json' });
      return true;
    }
    if (req.method === 'GET' && path === '/__tunnel/state') {
      const streams = [...state.streams.values()].map((s) => ({ streamId: s.streamId, kind: s.kind, shareId: s.shareId, buffered: s.buffered, ended: s.ended }));
      relay.send(res, 200, { ...snapshot(), streams });
      return true;
    }
    if (path === '/__tunnel/config') {
      if (typeof body.root === 'string') state.root = body.root;
      if (Array.isArray(body.listeners)) state.listeners = body.listeners;
      if (Number.isInteger(body.firstPartBytes)) state.firstPartBytes = body.firstPartBytes;
      if (Number.isInteger(body.readBytes)) state.readBytes = Math.min(body.readBytes, bodyFieldBytes);
    } else if (path === '/__tunnel/faults') state.faults.push(body);
    else if (path === '/__tunnel/reset') reset();
    else {
      relay.send(res, 404, { error: 'no such tunnel control route' });
      return true;
    }
    relay.send(res, 200, { success: true });
    return true;
  }
  handle.reset = reset;
  return handle;
};
