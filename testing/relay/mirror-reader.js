'use strict';
// A second device of the account reading a mirrored terminal session, for tests: written from the
// mirror's wire formats alone with Node's crypto and tweetnacl, independently of the computer's code.
// From the account secret it derives each key id's tag, data key and fingerprint, the local ids of
// transcript lines and plain digests; given the relay, a bearer token and a session id it reads the
// session, unwraps its 105-byte data key with the account's content secret key, and opens the
// metadata and every message the writer stored.
//
//   node mirror-reader.js '<request JSON>'
//   request: {secret: hex, machineId, keyIds: [..], lines: [{id, line}], digests: [{text, count}],
//             read?: {relay, token, sessionId, keyId, contentSecretKey: hex}}
//
// Prints one JSON line {keys: [{keyId, tag, dataKey, fingerprint}], localIds, digests, read?: {wrappedLength,
// unwrapped, unwrappedMatches, metadata, messages: [{seq, localId, body}]}}; exits 0, or 2 for bad input.

const crypto = require('crypto');
const http = require('http');
const nacl = require('tweetnacl');

// The versioned labels every device of the account derives mirror keys with.
const STABLE_SESSION_LABEL = 'zentrova-mirror-stable-sess-v1:';
const MIRROR_KEY_LABEL = 'zentrova-mirror-key-v1|';
const KEY_CHECK_LABEL = 'zentrova-mirror-keycheck-v1|';
const ADOPTED = 'adopt:';

function fail(message) {
  process.stderr.write(`mirror-reader: ${message}\n`);
  process.exit(2);
}

const sha256 = (data) => crypto.createHash('sha256').update(data).digest();
const hexDigest = (text, count) => sha256(Buffer.from(text, 'utf8')).toString('hex').slice(0, count);

function tag(machineId, keyId) {
  if (keyId.startsWith(ADOPTED)) return keyId;
  return `zentrova-mirror-${hexDigest(`tag|${machineId}|${keyId}`, 24)}`;
}

function dataKey(secret, machineId, keyId) {
  const message = keyId.startsWith(ADOPTED) ? STABLE_SESSION_LABEL + keyId : `${MIRROR_KEY_LABEL}${machineId}|${keyId}`;
  return crypto.createHmac('sha256', secret).update(Buffer.from(message, 'utf8')).digest();
}

const fingerprint = (key) => sha256(Buffer.concat([Buffer.from(KEY_CHECK_LABEL, 'ascii'), key])).subarray(0, 8).toString('hex');
const localId = (id, line) => `kx-${hexDigest(`${id}#${line}`, 32)}`;

/// Version 0x00, 12-byte nonce, ciphertext, 16-byte tag; null when it does not open.
function openEnvelope(sealed, key) {
  if (sealed.length < 29 || sealed[0] !== 0) return null;
  const decipher = crypto.createDecipheriv('aes-256-gcm', key, sealed.subarray(1, 13));
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  try {
    return Buffer.concat([decipher.update(sealed.subarray(13, sealed.length - 16)), decipher.final()]);
  } catch (err) {
    return null;
  }
}

/// Version 0x00, then a public-key box: ephemeral public key 32, nonce 24, tag and ciphertext.
function unwrap(bundle, contentSecretKey) {
  if (bundle.length !== 105 || bundle[0] !== 0) return null;
  const opened = nacl.box.open(new Uint8Array(bundle.subarray(57)), new Uint8Array(bundle.subarray(33, 57)),
    new Uint8Array(bundle.subarray(1, 33)), new Uint8Array(contentSecretKey));
  return opened ? Buffer.from(opened) : null;
}

function get(base, path, token) {
  return new Promise((resolve, reject) => {
    const request = http.request(new URL(path, base), { method: 'GET', headers: { Authorization: `Bearer ${token}` } }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => {
        if (response.statusCode !== 200) return reject(new Error(`GET ${path} answered ${response.statusCode}`));
        return resolve(JSON.parse(Buffer.concat(chunks).toString('utf8')));
      });
    });
    request.on('error', reject);
    request.end();
  });
}

const openJSON = (base64, key) => {
  const plain = openEnvelope(Buffer.from(base64, 'base64'), key);
  return plain === null ? null : JSON.parse(plain.toString('utf8'));
};

async function read(secret, machineId, target) {
  const key = dataKey(secret, machineId, target.keyId);
  const page = await get(target.relay, `/v2/sessions?ids=${encodeURIComponent(target.sessionId)}`, target.token);
  const session = (page.sessions || []).find((s) => s.id === target.sessionId);
  if (!session) return { missing: true };
  const wrapped = Buffer.from(session.dataEncryptionKey || '', 'base64');
  const unwrapped = unwrap(wrapped, Buffer.from(target.contentSecretKey, 'hex'));
  const messages = [];
  for (let after = 0; ;) {
    const batch = await get(target.relay, `/v3/sessions/${encodeURIComponent(target.sessionId)}/messages?after_seq=${after}&limit=500`, target.token);
    for (const m of batch.messages) {
      const plain = m.content && m.content.t === 'encrypted' ? openEnvelope(Buffer.from(m.content.c, 'base64'), key) : null;
      messages.push({ seq: m.seq, localId: m.localId, body: plain === null ? null : plain.toString('utf8') });
      after = Math.max(after, m.seq);
    }
    if (!batch.hasMore || batch.messages.length === 0) break;
  }
  return {
    wrappedLength: wrapped.length,
    unwrapped: unwrapped === null ? null : unwrapped.toString('hex'),
    unwrappedMatches: unwrapped !== null && unwrapped.equals(key),
    metadataVersion: session.metadataVersion,
    metadata: session.metadata ? openJSON(session.metadata, key) : null,
    messages,
  };
}

async function main() {
  let request;
  try {
    request = JSON.parse(process.argv[2] || '');
  } catch (err) {
    fail('the request must be one JSON argument');
  }
  if (!/^[0-9a-f]{64}$/.test(request.secret || '')) fail('secret must be 64 hex digits');
  const secret = Buffer.from(request.secret, 'hex');
  const machineId = request.machineId || '';
  const answer = {
    keys: (request.keyIds || []).map((keyId) => {
      const key = dataKey(secret, machineId, keyId);
      return { keyId, tag: tag(machineId, keyId), dataKey: key.toString('hex'), fingerprint: fingerprint(key) };
    }),
    localIds: (request.lines || []).map((l) => localId(l.id, l.line)),
    digests: (request.digests || []).map((d) => hexDigest(d.text, d.count)),
  };
  if (request.read) answer.read = await read(secret, machineId, request.read);
  process.stdout.write(`${JSON.stringify(answer)}\n`);
}

main().catch((err) => {
  process.stderr.write(`mirror-reader: ${err.stack || err}\n`);
  process.exit(1);
});
