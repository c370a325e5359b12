'use strict';
// The test phone's side of the encrypted file transfer, written from the format alone with Node's
// crypto and tweetnacl: it derives a session's current and previous blob keys from its data key,
// uploads a file as sealed 8 MiB chunks the way the phone does (a terminal attachment or a
// file-channel content) and opens what the computer uploaded (chunk refs, or a file-inbox
// announcement record).
//
//   node phone.js --files <request.json> <response.json>
//
// request: {relay, token, sessionId, dataKey (hex), action, ...}
//   action "upload": {dataBase64, name, mime, previousKey?} → {attachment: {name, mime, size, refs}}
//   action "open":   {refs, size?}                           → {dataBase64}
//   action "openRecord": {record (the announcement's text)}  → {dataBase64, name, size, note?, mimeType?}
// A failure is written as {error} and exits 1.

const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const nacl = require('tweetnacl');

const CHUNK = 8 * 1024 * 1024;
const MAX_BYTES = 25 * 1024 * 1024;

const hmac512 = (key, data) => crypto.createHmac('sha512', key).update(data).digest();

/// The session blob keys: the key tree over the data key for usage "BlobSecrets" and path
/// ["session"], the current derivation keyed by the label, the previous one keyed by the data key.
function blobKey(dataKey, current) {
  const label = Buffer.from('BlobSecrets KeyTreeRoot', 'ascii');
  let node = current ? hmac512(label, dataKey) : hmac512(dataKey, label);
  node = hmac512(node.subarray(32), Buffer.concat([Buffer.from([0]), Buffer.from('session', 'ascii')]));
  return node.subarray(0, 32);
}

function seal(plain, key) {
  const nonce = nacl.randomBytes(24);
  return Buffer.concat([Buffer.from(nonce), Buffer.from(nacl.secretbox(new Uint8Array(plain), nonce, new Uint8Array(key)))]);
}

function open(sealed, keys) {
  if (sealed.length < 40) throw new Error('chunk shorter than a box');
  for (const key of keys) {
    const plain = nacl.secretbox.open(new Uint8Array(sealed.subarray(24)), new Uint8Array(sealed.subarray(0, 24)),
      new Uint8Array(key));
    if (plain) return Buffer.from(plain);
  }
  throw new Error('chunk does not open');
}

function request(method, url, token, body, type) {
  return new Promise((resolve, reject) => {
    const headers = { Authorization: `Bearer ${token}`, 'X-Pelto-Client': 'ios/1.0.0' };
    if (body) {
      headers['Content-Type'] = type;
      headers['Content-Length'] = body.length;
    }
    const req = http.request(url, { method, headers }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => {
        const data = Buffer.concat(chunks);
        if (response.statusCode < 200 || response.statusCode > 299)
          return reject(new Error(`${method} ${url} answered ${response.statusCode}: ${data.toString('utf8')}`));
        resolve(data);
      });
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

const postJSON = async (options, path, payload) =>
  JSON.parse((await request('POST', new URL(path, options.relay), options.token,
    Buffer.from(JSON.stringify(payload), 'utf8'), 'application/json')).toString('utf8'));

async function upload(options) {
  const data = Buffer.from(options.dataBase64 || '', 'base64');
  const key = blobKey(Buffer.from(options.dataKey, 'hex'), !options.previousKey);
  const refs = [];
  const route = `/v1/sessions/${encodeURIComponent(options.sessionId)}/attachments/request-upload`;
  // A file-channel content of no bytes still has one sealed chunk.
  const pieces = data.length === 0 ? [Buffer.alloc(0)] : [];
  for (let at = 0; at < data.length; at += CHUNK) pieces.push(data.subarray(at, Math.min(at + CHUNK, data.length)));
  for (const piece of pieces) {
    const sealed = seal(piece, key);
    const slot = await postJSON(options, route, { filename: 'chunk.enc', size: sealed.length });
    if (String(slot.method).toUpperCase() !== 'PUT') throw new Error(`slot method ${slot.method}`);
    await request('PUT', slot.uploadUrl, options.token, sealed, 'application/octet-stream');
    refs.push(slot.ref);
  }
  return { attachment: { name: options.name, mime: options.mime, size: data.length, refs } };
}

async function fetchAll(options, refs, size) {
  const dataKey = Buffer.from(options.dataKey, 'hex');
  const keys = [blobKey(dataKey, true), blobKey(dataKey, false)];
  const prefix = `sessions/${options.sessionId}/attachments/`;
  const route = `/v1/sessions/${encodeURIComponent(options.sessionId)}/attachments/request-download`;
  const parts = [];
  let total = 0;
  for (const ref of refs) {
    if (!ref.startsWith(prefix) || ref.includes('..')) throw new Error(`ref ${ref} is not of this session`);
    const { downloadUrl } = await postJSON(options, route, { ref });
    const plain = open(await request('GET', downloadUrl, options.token), keys);
    total += plain.length;
    if (total > MAX_BYTES) throw new Error('file larger than 25 MiB');
    parts.push(plain);
  }
  const data = Buffer.concat(parts);
  if (size !== undefined && data.length !== size) throw new Error(`size ${data.length} instead of ${size}`);
  return data;
}

async function openRecord(options) {
  const record = JSON.parse(options.record);
  if (record.role !== 'session' || !record.meta || record.meta.sentFrom !== 'cli') throw new Error('not a session record');
  const ev = record.content.ev;
  if (ev.t !== 'file' || ev.ref !== (ev.refs[0] || '')) throw new Error('not a file event');
  const data = await fetchAll(options, ev.refs, ev.size);
  const answer = { dataBase64: data.toString('base64'), name: ev.name, size: ev.size, id: record.content.id };
  if (ev.note !== undefined) answer.note = ev.note;
  if (ev.mimeType !== undefined) answer.mimeType = ev.mimeType;
  return answer;
}

async function run(argv) {
  const [requestPath, responsePath] = argv;
  const options = JSON.parse(fs.readFileSync(requestPath, 'utf8'));
  let answer;
  try {
    if (options.action === 'upload') answer = await upload(options);
    else if (options.action === 'open') answer = { dataBase64: (await fetchAll(options, options.refs, options.size)).toString('base64') };
    else if (options.action === 'openRecord') answer = await openRecord(options);
    else throw new Error(`unknown action ${options.action}`);
  } catch (err) {
    fs.writeFileSync(responsePath, JSON.stringify({ error: String(err.message || err) }));
    process.exit(1);
  }
  fs.writeFileSync(responsePath, JSON.stringify(answer));
  process.exit(0);
}

module.exports = { run, blobKey };
