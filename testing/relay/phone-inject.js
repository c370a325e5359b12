'use strict';
// The test phone's inject mode: seals and opens the documents of the terminal inject channel the way
// the phone does, written apart from the computer's code with Node's crypto and tweetnacl, so that
// tests can check both directions.
//
//   node phone.js --inject <request.json> <response.json>
//
// request: {dataKey: hex (32 bytes, the session's data key), secretKey: hex and publicKey: hex (the
// account's content key pair), open: [{family: "session" | "account", value}], seal: [{family,
// document}]}. response: {opened: [document | {error}], sealed: [value]}. Session documents are
// sorted-key JSON in the AES-GCM envelope (0x00, 12-byte nonce, ciphertext, 16-byte tag); account
// documents are 0x01 followed by a box (ephemeral public key 32, nonce 24, tag and ciphertext) to the
// content public key. Values are standard Base64.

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

function strictBase64(text) {
  if (typeof text !== 'string' || text.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(text)) throw new Error('invalidBase64');
  return Buffer.from(text, 'base64');
}

function sealSession(document, key) {
  const nonce = crypto.randomBytes(12);
  const cipher = crypto.createCipheriv('aes-256-gcm', key, nonce);
  const body = Buffer.concat([cipher.update(Buffer.from(sortedJSON(document), 'utf8')), cipher.final()]);
  return Buffer.concat([Buffer.from([0]), nonce, body, cipher.getAuthTag()]).toString('base64');
}

function openSession(value, key) {
  const bytes = strictBase64(value);
  if (bytes.length < 29 || bytes[0] !== 0) throw new Error('not an envelope');
  const decipher = crypto.createDecipheriv('aes-256-gcm', key, bytes.subarray(1, 13));
  decipher.setAuthTag(bytes.subarray(bytes.length - 16));
  const plain = Buffer.concat([decipher.update(bytes.subarray(13, bytes.length - 16)), decipher.final()]);
  return JSON.parse(plain.toString('utf8'));
}

function sealAccount(document, publicKey) {
  const ephemeral = nacl.box.keyPair();
  const nonce = nacl.randomBytes(24);
  const boxed = nacl.box(new Uint8Array(Buffer.from(JSON.stringify(document), 'utf8')), nonce, new Uint8Array(publicKey), ephemeral.secretKey);
  return Buffer.concat([Buffer.from([1]), Buffer.from(ephemeral.publicKey), Buffer.from(nonce), Buffer.from(boxed)]).toString('base64');
}

function openAccount(value, secretKey) {
  const bytes = strictBase64(value);
  if (bytes.length === 0 || bytes[0] !== 1) throw new Error('unsupportedFormat');
  const box = bytes.subarray(1);
  if (box.length < 72) throw new Error('short box');
  const plain = nacl.box.open(
    new Uint8Array(box.subarray(56)),
    new Uint8Array(box.subarray(32, 56)),
    new Uint8Array(box.subarray(0, 32)),
    new Uint8Array(secretKey),
  );
  if (!plain) throw new Error('box does not open');
  return JSON.parse(Buffer.from(plain).toString('utf8'));
}

function run(argv) {
  const [requestPath, responsePath] = argv;
  const request = JSON.parse(fs.readFileSync(requestPath, 'utf8'));
  const dataKey = Buffer.from(request.dataKey || '', 'hex');
  const secretKey = Buffer.from(request.secretKey || '', 'hex');
  const publicKey = Buffer.from(request.publicKey || '', 'hex');
  const opened = (request.open || []).map(({ family, value }) => {
    try {
      return family === 'session' ? openSession(value, dataKey) : openAccount(value, secretKey);
    } catch (err) {
      return { error: String(err.message || err) };
    }
  });
  const sealed = (request.seal || []).map(({ family, document }) =>
    family === 'session' ? sealSession(document, dataKey) : sealAccount(document, publicKey),
  );
  fs.writeFileSync(responsePath, JSON.stringify({ opened, sealed }));
}

module.exports = { run, sortedJSON, sealSession, openSession };
