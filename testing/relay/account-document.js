#!/usr/bin/env node
// Seals and opens an account document as another device of the account does: base64 of a format byte
// and a public-key box (tweetnacl) around the document's JSON.
//   node account-document.js seal <recipient public key hex> <format byte> <plaintext>   -> value
//   node account-document.js open <secret key hex> <value>                              -> plaintext
'use strict';

const nacl = require('tweetnacl');

function fromHex(text) {
  return Uint8Array.from(Buffer.from(text, 'hex'));
}

function seal(recipientHex, formatByte, plaintext) {
  const ephemeral = nacl.box.keyPair();
  const nonce = nacl.randomBytes(nacl.box.nonceLength);
  const cipher = nacl.box(Buffer.from(plaintext, 'utf8'), nonce, fromHex(recipientHex), ephemeral.secretKey);
  return Buffer.concat([Buffer.from([formatByte]), ephemeral.publicKey, nonce, cipher]).toString('base64');
}

function open(secretHex, value) {
  const bytes = Buffer.from(value, 'base64');
  const bundle = bytes.subarray(1);
  const plain = nacl.box.open(Uint8Array.from(bundle.subarray(56)), Uint8Array.from(bundle.subarray(32, 56)),
                              Uint8Array.from(bundle.subarray(0, 32)), fromHex(secretHex));
  if (!plain) throw new Error('the value does not open');
  return Buffer.from(plain).toString('utf8');
}

const [mode, ...rest] = process.argv.slice(2);
if (mode === 'seal') process.stdout.write(seal(rest[0], Number(rest[1]), rest[2]));
else if (mode === 'open') process.stdout.write(open(rest[0], rest[1]));
else {
  process.stderr.write('usage: account-document.js seal|open ...\n');
  process.exit(2);
}
