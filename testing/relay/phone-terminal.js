'use strict';
// The test phone's side of typing into a terminal: it derives a session's data key from the account
// seed as the phone does (HMAC-SHA256 of "zentrova-mirror-key-v1|" + machine id + "|" + key id, or of
// "zentrova-mirror-stable-sess-v1:" + key id for an adopted "adopt:" key id), seals inbox documents
// with it and opens status, capability and bridge key documents. Written apart from the computer's
// code, with Node's crypto and tweetnacl.
//
//   node phone-terminal.js <request.json> <response.json>
//
// request: {seed: hex, machineId, keyId, secretKey: hex (the account's content secret key),
// seal: [inbox document], open: [{family: "session" | "account", value}]}.
// response: {dataKey: hex, sealed: [value], opened: [document | {error}]}.

const crypto = require('crypto');
const fs = require('fs');
const nacl = require('tweetnacl');

function sortedJSON(value) {
  if (Array.isArray(value)) return `[${value.map(sortedJSON).join(',')}]`;
  if (value && typeof value === 'object')
    return `{${Object.keys(value)
      .sort()
      .map((k) => `${JSON.stringify(k)}:${sortedJSON(value[k])}`)
      .join(',')}}`;
  return JSON.stringify(value);
}

function dataKey(seed, machineId, keyId) {
  const message = keyId.startsWith('adopt:')
    ? `zentrova-mirror-stable-sess-v1:${keyId}`
    : `zentrova-mirror-key-v1|${machineId}|${keyId}`;
  return crypto.createHmac('sha256', seed).update(Buffer.from(message, 'utf8')).digest();
}

function seal(document, key) {
  const nonce = crypto.randomBytes(12);
  const cipher = crypto.createCipheriv('aes-256-gcm', key, nonce);
  const body = Buffer.concat([cipher.update(Buffer.from(sortedJSON(document), 'utf8')), cipher.final()]);
  return Buffer.concat([Buffer.from([0]), nonce, body, cipher.getAuthTag()]).toString('base64');
}

function openSession(value, key) {
  const bytes = Buffer.from(value, 'base64');
  if (bytes.length < 29 || bytes[0] !== 0) throw new Error('not an envelope');
  const decipher = crypto.createDecipheriv('aes-256-gcm', key, bytes.subarray(1, 13));
  decipher.setAuthTag(bytes.subarray(bytes.length - 16));
  const plain = Buffer.concat([decipher.update(bytes.subarray(13, bytes.length - 16)), decipher.final()]);
  return JSON.parse(plain.toString('utf8'));
}

function openAccount(value, secretKey) {
  const bytes = Buffer.from(value, 'base64');
  if (bytes.length < 73 || bytes[0] !== 1) throw new Error('not an account document');
  const box = bytes.subarray(1);
  const plain = nacl.box.open(
    new Uint8Array(box.subarray(56)),
    new Uint8Array(box.subarray(32, 56)),
    new Uint8Array(box.subarray(0, 32)),
    new Uint8Array(secretKey),
  );
  if (!plain) throw new Error('box does not open');
  return JSON.parse(Buffer.from(plain).toString('utf8'));
}

function main() {
  const [requestPath, responsePath] = process.argv.slice(2);
  const request = JSON.parse(fs.readFileSync(requestPath, 'utf8'));
  const key = dataKey(Buffer.from(request.seed, 'hex'), request.machineId, request.keyId);
  const secretKey = Buffer.from(request.secretKey || '', 'hex');
  const sealed = (request.seal || []).map((document) => seal(document, key));
  const opened = (request.open || []).map(({ family, value }) => {
    try {
      return family === 'session' ? openSession(value, key) : openAccount(value, secretKey);
    } catch (err) {
      return { error: String(err.message || err) };
    }
  });
  fs.writeFileSync(responsePath, JSON.stringify({ dataKey: key.toString('hex'), sealed, opened }));
}

main();
