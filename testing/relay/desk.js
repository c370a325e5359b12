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
// releases are recorded. GET /journal gives {calls, controls}. Prints "desk listening on <port>".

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
  ws.on('message', (data) => {
    let frame;
    try {
      frame = cipher.open(Buffer.from(data));
    } catch (err) {
      ws.close(4201, 'auth-failed');
      return;
    }
    if (frame.type === live.FRAME.rfb) {
      if (vnc) vnc.write(frame.payload);
      return;
    }
    if (frame.type !== live.FRAME.control) return;
    const message = JSON.parse(frame.payload.toString('utf8'));
    journal.controls.push(message);
    if (message.type === 'hello') {
      control(cipher, ws, { type: 'welcome', desk: { w: width, h: height }, quality: message.quality, lease: leaseObject(resumed) });
      vnc = net.connect(Number(options['vnc-port']), '127.0.0.1');
      vnc.on('data', (bytes) => {
        for (let offset = 0; offset < bytes.length; offset += 65519) {
          ws.send(cipher.seal(live.FRAME.rfb, bytes.subarray(offset, offset + 65519)), { binary: true });
        }
      });
      vnc.on('error', () => ws.close(1011, 'vnc'));
    } else if (message.type === 'lease.acquire') {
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
