#!/usr/bin/env node
// Seals and opens a computer's purge document as another device does: base64 of the AES-GCM envelope
// (version byte 0, 12-byte nonce, ciphertext, 16-byte tag) of the document's JSON under the
// computer's 32-byte data key.
//   node purge-document.js seal <data key hex> <plaintext>   -> value
//   node purge-document.js open <data key hex> <value>       -> plaintext
'use strict';

const crypto = require('crypto');

function seal(keyHex, plaintext) {
  const nonce = crypto.randomBytes(12);
  const cipher = crypto.createCipheriv('aes-256-gcm', Buffer.from(keyHex, 'hex'), nonce);
  const body = Buffer.concat([cipher.update(Buffer.from(plaintext, 'utf8')), cipher.final()]);
  return Buffer.concat([Buffer.from([0]), nonce, body, cipher.getAuthTag()]).toString('base64');
}

function open(keyHex, value) {
  const bytes = Buffer.from(value, 'base64');
  if (bytes.length <= 29 || bytes[0] !== 0) throw new Error('not an envelope');
  const decipher = crypto.createDecipheriv('aes-256-gcm', Buffer.from(keyHex, 'hex'), bytes.subarray(1, 13));
  decipher.setAuthTag(bytes.subarray(bytes.length - 16));
  return Buffer.concat([decipher.update(bytes.subarray(13, bytes.length - 16)), decipher.final()]).toString('utf8');
}

const [mode, ...rest] = process.argv.slice(2);
if (mode === 'seal') process.stdout.write(seal(rest[0], rest[1]));
else if (mode === 'open') process.stdout.write(open(rest[0], rest[1]));
else {
  process.stderr.write('usage: purge-document.js seal|open <key hex> <text>\n');
  process.exit(2);
}
