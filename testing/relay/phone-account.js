'use strict';
// The test phone's account mode: seeds an account session on the local relay as the daemon writes
// one (metadata and messages sealed under the session's data key, the key wrapped to the account's
// content public key) and opens what the computer posts (the session's messages and the account's
// sealed key-value documents), written apart from the computer's code with Node's crypto and tweetnacl.
//
//   node phone.js --account <request.json> <response.json>
//
// request: {relay, token, dataKey: hex, publicKey: hex, secretKey: hex (the content key pair),
// seed?: {tag, metadata: object, messages: [{role, content}]}, open?: {sessionId, after}, documents?: true}.
// response: {sessionId?, messages?: [{seq, localId, opened | error}], documents?: [{key, opened}]}.

const fs = require('fs');
const http = require('http');
const nacl = require('tweetnacl');
const { sealSession, openSession } = require('./phone-inject');

function call(base, method, path, token, payload) {
  const url = new URL(path, base);
  const data = payload === undefined ? null : Buffer.from(JSON.stringify(payload), 'utf8');
  return new Promise((resolve, reject) => {
    const headers = { Authorization: `Bearer ${token}`, 'X-Pelto-Client': 'ios/1.0.0' };
    if (data) Object.assign(headers, { 'Content-Type': 'application/json', 'Content-Length': data.length });
    const request = http.request(url, { method, headers }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        if (response.statusCode < 200 || response.statusCode > 299) return reject(new Error(`${path}: ${response.statusCode} ${text}`));
        resolve(JSON.parse(text));
      });
    });
    request.on('error', reject);
    if (data) request.write(data);
    request.end();
  });
}

/// 0x00, then a box of the data key to the content public key: ephemeral public key, nonce, box.
function wrapKey(dataKey, publicKey) {
  const ephemeral = nacl.box.keyPair();
  const nonce = nacl.randomBytes(24);
  const boxed = nacl.box(new Uint8Array(dataKey), nonce, new Uint8Array(publicKey), ephemeral.secretKey);
  return Buffer.concat([Buffer.from([0]), Buffer.from(ephemeral.publicKey), Buffer.from(nonce), Buffer.from(boxed)]).toString('base64');
}

function openBox(value, secretKey) {
  const bytes = Buffer.from(value, 'base64');
  if (bytes.length < 73 || bytes[0] !== 1) throw new Error('not an account document');
  const plain = nacl.box.open(
    new Uint8Array(bytes.subarray(57)),
    new Uint8Array(bytes.subarray(33, 57)),
    new Uint8Array(bytes.subarray(1, 33)),
    new Uint8Array(secretKey),
  );
  if (!plain) throw new Error('box does not open');
  return JSON.parse(Buffer.from(plain).toString('utf8'));
}

async function run(argv) {
  const [requestPath, responsePath] = argv;
  const request = JSON.parse(fs.readFileSync(requestPath, 'utf8'));
  const dataKey = Buffer.from(request.dataKey, 'hex');
  const response = {};
  if (request.seed) {
    const created = await call(request.relay, 'POST', '/v1/sessions', request.token, {
      tag: request.seed.tag,
      metadata: sealSession(request.seed.metadata, dataKey),
      dataEncryptionKey: wrapKey(dataKey, Buffer.from(request.publicKey, 'hex')),
    });
    response.sessionId = (created.session || created).id;
    for (const message of request.seed.messages || []) {
      const content = sealSession({ role: message.role, content: message.content }, dataKey);
      await call(request.relay, 'POST', `/v3/sessions/${response.sessionId}/messages`, request.token, {
        messages: [{ content, localId: nacl.randomBytes(8).toString('hex') }],
      });
    }
  }
  if (request.open) {
    const page = await call(request.relay, 'GET', `/v3/sessions/${request.open.sessionId}/messages?after_seq=${request.open.after || 0}`, request.token);
    response.messages = page.messages.map((m) => {
      try {
        return { seq: m.seq, localId: m.localId, opened: openSession(m.content.c, dataKey) };
      } catch (err) {
        return { seq: m.seq, localId: m.localId, error: String(err.message || err) };
      }
    });
  }
  if (request.documents) {
    const listed = await call(request.relay, 'GET', '/v1/kv', request.token);
    response.documents = [];
    for (const item of listed.items) {
      try {
        response.documents.push({ key: item.key, opened: openBox(item.value, Buffer.from(request.secretKey, 'hex')) });
      } catch (err) {
        // Documents of other formats are not the phone's to read here.
      }
    }
  }
  fs.writeFileSync(responsePath, JSON.stringify(response));
}

module.exports = { run };
