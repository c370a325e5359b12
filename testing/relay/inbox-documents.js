#!/usr/bin/env node
// Seals and opens the agent inbox's documents as a computer (its ring of messages) and another device
// of the account (the read and deleted marks) do: base64 of the format byte 2 and a public-key box
// (tweetnacl) around a zlib stream (Node's zlib) of the document's JSON; format 1 boxes the JSON.
//   node inbox-documents.js ring <public key hex> <machine id> <count> [updatedAt] -> value
//   node inbox-documents.js read <public key hex> <upTo> [id=createdAt ...]      -> value
//   node inbox-documents.js deleted <public key hex> [id=createdAt ...]         -> value
//   node inbox-documents.js seal <public key hex> <format 1|2> <json>            -> value
//   node inbox-documents.js open <secret key hex> <value>                        -> JSON
'use strict';

const nacl = require('tweetnacl');
const zlib = require('zlib');

function fromHex(text) {
  return Uint8Array.from(Buffer.from(text, 'hex'));
}

function seal(recipientHex, format, json) {
  const plain = format === 1 ? Buffer.from(json, 'utf8') : zlib.deflateSync(Buffer.from(json, 'utf8'));
  const ephemeral = nacl.box.keyPair();
  const nonce = nacl.randomBytes(nacl.box.nonceLength);
  const cipher = nacl.box(Uint8Array.from(plain), nonce, fromHex(recipientHex), ephemeral.secretKey);
  return Buffer.concat([Buffer.from([format]), ephemeral.publicKey, nonce, cipher]).toString('base64');
}

function open(secretHex, value) {
  const bytes = Buffer.from(value, 'base64');
  const format = bytes[0];
  const bundle = bytes.subarray(1);
  const plain = nacl.box.open(Uint8Array.from(bundle.subarray(56)), Uint8Array.from(bundle.subarray(32, 56)),
                              Uint8Array.from(bundle.subarray(0, 32)), fromHex(secretHex));
  if (!plain) throw new Error('the value does not open');
  if (format === 1) return Buffer.from(plain).toString('utf8');
  if (format !== 2) throw new Error(`unknown format ${format}`);
  return zlib.inflateSync(Buffer.from(plain)).toString('utf8');
}

function marks(pairs) {
  const ids = {};
  for (const pair of pairs) {
    const at = pair.lastIndexOf('=');
    ids[pair.slice(0, at)] = Number(pair.slice(at + 1));
  }
  return ids;
}

function ring(machineId, count, updatedAt) {
  const messages = [];
  for (let i = 1; i <= count; i += 1) {
    messages.push({
      id: `${machineId}-m${i}`, kind: 'agent-message', agent: 'claude', title: `title ${i}`,
      body: `body/${i}`, level: i % 2 ? 'info' : 'warning', createdAt: 1000 * i, machineId,
      sessionId: `s${i}`,
      attachments: [{ id: `a${i}`, sessionId: `s${i}`, refs: [`r${i}`], name: `f${i}.txt`, size: i }],
    });
  }
  return JSON.stringify({ schemaVersion: 1, machineId, updatedAt, messages });
}

const [mode, ...rest] = process.argv.slice(2);
const out = (text) => process.stdout.write(text);
if (mode === 'ring') out(seal(rest[0], 2, ring(rest[1], Number(rest[2]), Number(rest[3] || 0))));
else if (mode === 'read') out(seal(rest[0], 2, JSON.stringify({ schemaVersion: 1, upTo: Number(rest[1]), ids: marks(rest.slice(2)) })));
else if (mode === 'deleted') out(seal(rest[0], 2, JSON.stringify({ schemaVersion: 1, ids: marks(rest.slice(1)) })));
else if (mode === 'seal') out(seal(rest[0], Number(rest[1]), rest[2]));
else if (mode === 'open') out(open(rest[0], rest[1]));
else {
  process.stderr.write('usage: inbox-documents.js ring|read|deleted|seal|open ...\n');
  process.exit(2);
}
