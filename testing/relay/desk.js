'use strict';
// A stand-in for the desk daemon on the assistant's computer, written from the live desk's tables
// (frame format, key schedule, control documents), for integration tests:
//
//   node desk.js --relay <http base URL> --machine-key <hex> --vnc-port <port> --width W --height H
//
// It answers the assistant's live calls on a loopback HTTP route (POST /call with {method, params},
// the answer object as the body), derives the stream keys as "daemon", dials the relay's stream
// WebSocket, welcomes the phone after its hello and then bridges rfb payloads to the RFB server on
// 127.0.0.1:<vnc-port>. The lease is scripted: an acquire is granted with a hold token, renewals and
// releases are recorded; POST /script with {lease: ["busy", "denied", "grant", ...]} scripts the
// answers to the next lease requests in order (a busy error naming the request, a denial with reason
// "agent-active", a grant), after which requests are granted again. The same route takes
// {drop: ["tight", "jpeg", "extdesktop"]}: those encodings are taken out of the phone's SetEncodings
// before the RFB server sees it (Raw, lossless Tight, DesktopSize answer instead), and {record: path}:
// every byte the RFB server sends is appended to that file. Both apply to streams opened afterwards.
// GET /journal gives {calls, controls}. Prints "desk listening on <port>".

const crypto = require('crypto');
const http = require('http');
const net = require('net');
const WebSocket = require('ws');
const live = require('./live-stream');

function parseArgs(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2) options[argv[i].replace(/^--/, '')] = argv[i + 1];
  return options;
}

const options = parseArgs(process.argv.slice(2));
const machineKey = Buffer.from(options['machine-key'], 'hex');
const width = Number(options.width);
const height = Number(options.height);
const journal = { calls: [], controls: [] };
let lease = { holder: 'agent', epoch: 1, holdToken: null };
let leaseScript = [];
let dropped = [];
let recordPath = null;

// Encoding numbers by the names the script uses.
const ENCODINGS = {
  tight: (e) => e === 7,
  jpeg: (e) => e >= -32 && e <= -23,
  extdesktop: (e) => e === -308,
};

// The phone's RFB bytes on their way to the server, cut into messages so that SetEncodings can be
// rewritten. After the 14 handshake bytes (version, security type, ClientInit) the client sends
// SetPixelFormat (0), SetEncodings (2), update requests (3), keys (4), pointer (5) and cut text (6).
function clientStream(drop) {
  let pending = Buffer.alloc(0);
  let handshake = 14;
  return (bytes) => {
    pending = Buffer.concat([pending, bytes]);
    const out = [];
    if (handshake > 0) {
      const n = Math.min(handshake, pending.length);
      out.push(pending.subarray(0, n));
      pending = pending.subarray(n);
      handshake -= n;
    }
    while (handshake === 0 && pending.length > 0) {
      const type = pending[0];
      let length;
      if (type === 0) length = 20;
      else if (type === 2) length = pending.length >= 4 ? 4 + 4 * pending.readUInt16BE(2) : Infinity;
      else if (type === 3) length = 10;
      else if (type === 4) length = 8;
      else if (type === 5) length = 6;
      else if (type === 6) length = pending.length >= 8 ? 8 + pending.readUInt32BE(4) : Infinity;
      else length = pending.length; // not ours to read: passed on as it is
      if (pending.length < length) break;
      let message = pending.subarray(0, length);
      pending = pending.subarray(length);
      if (type === 2 && drop.length > 0) {
        const kept = [];
        for (let i = 4; i < message.length; i += 4) {
          const encoding = message.readInt32BE(i);
          if (!drop.some((name) => ENCODINGS[name] && ENCODINGS[name](encoding))) kept.push(encoding);
        }
        message = Buffer.alloc(4 + 4 * kept.length);
        message[0] = 2;
        message.writeUInt16BE(kept.length, 2);
        kept.forEach((encoding, i) => message.writeInt32BE(encoding, 4 + 4 * i));
      }
      out.push(message);
    }
    return Buffer.concat(out);
  };
}

function leaseObject(mine) {
  return { holder: lease.holder, epoch: lease.epoch, mine, paused: { agents: 0, turns: 0, jobs: 0 } };
}

function control(cipher, ws, document) {
  ws.send(cipher.seal(live.FRAME.control, Buffer.from(JSON.stringify({ v: 1, ...document }))), { binary: true });
}

function openStream(params) {
  const secret = crypto.randomBytes(32);
  const daemonPub = live.publicKeyOf(secret);
  const streamID = crypto.randomBytes(16);
  const phonePub = live.fromB64url(params.phonePub);
  const deskID = `desk:${params.assistant}`;
  const keys = live.deriveKeys({ shared: live.sharedSecret(secret, phonePub), machineKey, streamID, phonePub, daemonPub, deskID });
  const cipher = new live.DaemonCipher(keys, streamID);
  const resumed = params.resume !== undefined && params.resume === lease.holdToken;
  const url = `${options.relay.replace(/^http/, 'ws')}/v1/zent-stream/${live.b64url(streamID)}?role=daemon`;
  const ws = new WebSocket(url, { headers: { Authorization: 'Bearer desk-token' }, perMessageDeflate: false });
  let vnc = null;
  const toServer = clientStream(dropped.slice());
  const record = recordPath;
  ws.on('message', (data) => {
    let frame;
    try {
      frame = cipher.open(Buffer.from(data));
    } catch (err) {
      ws.close(4201, 'auth-failed');
      return;
    }
    if (frame.type === live.FRAME.rfb) {
      if (vnc) vnc.write(toServer(frame.payload));
      return;
    }
    if (frame.type !== live.FRAME.control) return;
    const message = JSON.parse(frame.payload.toString('utf8'));
    journal.controls.push(message);
    if (message.type === 'hello') {
      control(cipher, ws, { type: 'welcome', desk: { w: width, h: height }, quality: message.quality, lease: leaseObject(resumed) });
      vnc = net.connect(Number(options['vnc-port']), '127.0.0.1');
      vnc.on('data', (bytes) => {
        if (record) require('fs').appendFileSync(record, bytes);
        for (let offset = 0; offset < bytes.length; offset += 65519) {
          ws.send(cipher.seal(live.FRAME.rfb, bytes.subarray(offset, offset + 65519)), { binary: true });
        }
      });
      vnc.on('error', () => ws.close(1011, 'vnc'));
    } else if (message.type === 'lease.acquire') {
      const answer = leaseScript.shift() || 'grant';
      if (answer === 'busy') return control(cipher, ws, { type: 'error', code: 'busy', reqId: message.reqId });
      if (answer === 'denied') return control(cipher, ws, { type: 'lease.denied', reqId: message.reqId, reason: 'agent-active' });
      lease = { holder: 'human', epoch: lease.epoch + 1, holdToken: `hold-${crypto.randomBytes(6).toString('hex')}` };
      control(cipher, ws, { type: 'lease.acquired', reqId: message.reqId, epoch: lease.epoch, holdToken: lease.holdToken });
    } else if (message.type === 'lease.release') {
      lease = { holder: 'agent', epoch: lease.epoch + 1, holdToken: null };
      control(cipher, ws, { type: 'lease.state', ...leaseObject(false) });
    } else if (message.type === 'bye') {
      ws.close(1000, 'bye');
    }
  });
  ws.on('close', () => {
    if (vnc) vnc.destroy();
  });
  return {
    ok: true,
    streamId: live.b64url(streamID),
    daemonPub: live.b64url(daemonPub),
    expiresMs: Date.now() + 30000,
    desk: { id: deskID, assistant: params.assistant, w: width, h: height },
    lease: { holder: lease.holder, epoch: lease.epoch, mine: resumed },
  };
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    let answer;
    if (req.url === '/journal') {
      answer = journal;
    } else if (req.url === '/script') {
      const script = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      leaseScript = leaseScript.concat(script.lease || []);
      if (script.drop) dropped = script.drop;
      if (script.record !== undefined) recordPath = script.record;
      answer = { ok: true };
    } else {
      const { method, params } = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}');
      journal.calls.push({ method, params });
      if (method === 'zent-live-open') answer = openStream(params);
      else answer = { ok: false, code: 'live-unsupported', message: method };
    }
    const body = JSON.stringify(answer);
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
    res.end(body);
  });
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`desk listening on ${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
