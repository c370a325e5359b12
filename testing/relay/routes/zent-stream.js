// The relay's live stream WebSocket: "/v1/zent-stream/<stream id>?role=phone|daemon" with a bearer
// token. The phone's and the daemon's socket of one stream id are joined; what one side sends before
// the other has joined is held, then everything is forwarded unchanged and in order, binary as
// binary. Faults a test scripts for the next upgrade or the next forwarded message:
//   POST /__zent-stream/faults  {kind: "refuse", status}                 answer the upgrade with status
//                               {kind: "close", code, reason, after?,   close both sides after `after`
//                                delayMs?}                               forwarded messages (default 0),
//                                                                        or delayMs after the upgrade
//                               {kind: "text", text}                     send the next joiner a text message
//                               {kind: "flip", from?}                    flip one bit of the next message
//                                                                        (of that side's, when given)
//                               {kind: "stall", role}                    stop reading that side's socket
//   GET  /__zent-stream/journal  {upgrades: [{id, role, token}], forwarded: [{from, bytes}]}
//   POST /__zent-stream/reset
// A side that closes closes the other with the same code and reason.

const { WebSocketServer } = require('ws');

const PREFIX = '/v1/zent-stream/';

module.exports = (relay) => {
  const wss = new WebSocketServer({ noServer: true, maxPayload: 65536, perMessageDeflate: false });
  let state;
  function reset() {
    if (state) for (const stream of state.streams.values()) for (const ws of Object.values(stream.sockets)) ws.terminate();
    state = { streams: new Map(), faults: [], upgrades: [], forwarded: [] };
  }
  reset();

  function takeFault(kind, matches = () => true) {
    const index = state.faults.findIndex((f) => f.kind === kind && matches(f));
    return index < 0 ? null : state.faults.splice(index, 1)[0];
  }

  function stream(id) {
    if (!state.streams.has(id)) state.streams.set(id, { sockets: {}, held: { phone: [], daemon: [] }, count: 0, closeAfter: null });
    return state.streams.get(id);
  }

  function forward(s, from, data, isBinary) {
    const to = from === 'phone' ? 'daemon' : 'phone';
    let bytes = Buffer.from(data);
    if (isBinary && bytes.length > 0 && takeFault('flip', (f) => !f.from || f.from === from)) {
      bytes = Buffer.from(bytes);
      bytes[0] ^= 0x01;
    }
    const peer = s.sockets[to];
    if (!peer) {
      s.held[from].push({ bytes, isBinary });
      return;
    }
    state.forwarded.push({ from, bytes: bytes.length });
    peer.send(bytes, { binary: isBinary });
    s.count += 1;
    if (s.closeAfter && s.count >= s.closeAfter.after) closeBoth(s, s.closeAfter);
  }

  function closeBoth(s, fault) {
    for (const ws of Object.values(s.sockets)) ws.close(fault.code, fault.reason || '');
    s.closeAfter = null;
  }

  // The answer is sent before the socket closes: a destroyed socket may drop what it was still
  // writing, and the client then sees a lost connection instead of the refusal.
  function refuse(socket, status) {
    socket.end(`HTTP/1.1 ${status} Refused\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
  }

  relay.server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://relay');
    if (!url.pathname.startsWith(PREFIX)) return;
    const id = url.pathname.slice(PREFIX.length);
    const role = url.searchParams.get('role');
    const auth = req.headers.authorization || '';
    const token = auth.startsWith('Bearer ') ? auth.slice(7) : '';
    state.upgrades.push({ id, role, token });
    const refusal = takeFault('refuse');
    if (refusal) return refuse(socket, refusal.status);
    if (!token || relay.tokenStates().get(token) === 'revoked') return refuse(socket, 401);
    if ((role !== 'phone' && role !== 'daemon') || !/^[A-Za-z0-9_-]{22}$/.test(id)) return refuse(socket, 400);
    const s = stream(id);
    if (s.sockets[role]) return refuse(socket, 409);
    const other = role === 'phone' ? 'daemon' : 'phone';
    wss.handleUpgrade(req, socket, head, (ws) => {
      s.sockets[role] = ws;
      const close = takeFault('close');
      if (close) {
        s.closeAfter = { code: close.code, reason: close.reason, after: close.after || 0 };
        if (!close.after && close.delayMs) setTimeout(() => closeBoth(s, { code: close.code, reason: close.reason }), close.delayMs);
        else if (!close.after) closeBoth(s, s.closeAfter);
      }
      const text = takeFault('text');
      if (text) ws.send(String(text.text || 'text'));
      const stall = takeFault('stall');
      if (stall && stall.role === role) ws._socket.pause();
      ws.on('message', (data, isBinary) => forward(s, role, data, isBinary));
      // A side that leaves takes the other with it, with its close code and reason (1001 when
      // it left without a close frame).
      ws.on('close', (code, reason) => {
        if (s.sockets[role] === ws) delete s.sockets[role];
        const peer = s.sockets[other];
        if (!peer) return;
        const sendable = code === 1000 || (code >= 3000 && code <= 4999) || (code >= 1001 && code <= 1014 && code !== 1005 && code !== 1006);
        peer.close(sendable ? code : 1001, sendable ? String(reason) : '');
      });
      // What the other side sent while this one was away.
      const held = s.held[other];
      s.held[other] = [];
      for (const message of held) forward(s, other, message.bytes, message.isBinary);
    });
  });

  function handle(req, res, entry, { path }) {
    if (!path.startsWith('/__zent-stream/')) return false;
    let body = {};
    try {
      body = entry.body ? JSON.parse(entry.body) : {};
    } catch (err) {
      relay.send(res, 400, { error: 'bad json' });
      return true;
    }
    if (path === '/__zent-stream/faults') {
      state.faults.push(body);
      relay.send(res, 200, { ok: true });
    } else if (path === '/__zent-stream/journal') {
      relay.send(res, 200, { upgrades: state.upgrades, forwarded: state.forwarded });
    } else if (path === '/__zent-stream/reset') {
      reset();
      relay.send(res, 200, { ok: true });
    } else {
      relay.send(res, 404, { error: 'unknown' });
    }
    return true;
  }
  handle.reset = reset;
  return handle;
};
