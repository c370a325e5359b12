'use strict';
// Another writer and reader of sealed usage values, written independently of the computer's code with
// Node's own zlib and tweetnacl: seals a usage document as a phone or an older computer would, and
// opens the values the computer writes.
//
//   node usage-writer.js seal --public-key <base64> [--format 2|1] [--level 0-9] [--input <file>]
//                        [--relay <base URL> --token <token> --key <relay key>]
//     Prints {"value", "header"}: the sealed text and, for format 2, the zlib header's two bytes in
//     hex. With --relay it also writes the value under the key by compare-and-set (the key's current
//     version, or -1) and adds "put": {"status", "body"}.
//   node usage-writer.js open --secret-key <base64> [--input <file>]
//     Prints {"format", "header", "json"}: the format byte, the zlib header in hex (format 2) and the
//     document's JSON text.
//
// The JSON document or the sealed text is read from the --input file, or else from standard input.
// Exits 0 when everything worked, 1 when the relay refused the write or the value did not open, 2 for
// bad arguments.

const fs = require('fs');
const http = require('http');
const zlib = require('zlib');
const nacl = require('tweetnacl');

function parseArgs(argv) {
  const options = { command: argv[0] };
  for (let i = 1; i < argv.length; i += 1) options[argv[i].replace(/^--/, '')] = argv[++i];
  return options;
}

function fail(message, code = 2) {
  process.stderr.write(`usage-writer: ${message}\n`);
  process.exit(code);
}

function readInput(file) {
  if (file !== undefined) return Promise.resolve(fs.readFileSync(file));
  return new Promise((resolve) => {
    const chunks = [];
    process.stdin.on('data', (chunk) => chunks.push(chunk));
    process.stdin.on('end', () => resolve(Buffer.concat(chunks)));
  });
}

function key32(text, name) {
  const key = Buffer.from(text || '', 'base64');
  if (key.length !== 32) fail(`--${name} must be 32 bytes in base64`);
  return key;
}

/// Ephemeral public key 32, nonce 24, tag and ciphertext 16 + n.
function seal(plaintext, recipientPublicKey) {
  const ephemeral = nacl.box.keyPair();
  const nonce = nacl.randomBytes(24);
  const boxed = nacl.box(new Uint8Array(plaintext), nonce, new Uint8Array(recipientPublicKey), ephemeral.secretKey);
  return Buffer.concat([Buffer.from(ephemeral.publicKey), Buffer.from(nonce), Buffer.from(boxed)]);
}

function open(bundle, secretKey) {
  if (bundle.length < 72) return null;
  const plain = nacl.box.open(
    new Uint8Array(bundle.subarray(56)),
    new Uint8Array(bundle.subarray(32, 56)),
    new Uint8Array(bundle.subarray(0, 32)),
    new Uint8Array(secretKey),
  );
  return plain ? Buffer.from(plain) : null;
}

function request(base, method, path, token, payload) {
  const url = new URL(path, base);
  const data = payload === undefined ? null : Buffer.from(JSON.stringify(payload), 'utf8');
  const headers = { Authorization: `Bearer ${token}`, 'X-Pelto-Client': 'ios/1.0.0' };
  if (data) Object.assign(headers, { 'Content-Type': 'application/json', 'Content-Length': data.length });
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let body = text;
        try {
          body = JSON.parse(text);
        } catch (err) {
          // kept as text
        }
        resolve({ status: response.statusCode, body });
      });
    });
    req.on('error', reject);
    req.end(data || undefined);
  });
}

async function put(options, value) {
  const current = await request(options.relay, 'GET', `/v1/kv/${encodeURIComponent(options.key)}`, options.token);
  const version = current.status === 200 ? current.body.version : -1;
  return request(options.relay, 'POST', '/v1/kv', options.token, { mutations: [{ key: options.key, value, version }] });
}

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const input = await readInput(options.input);
  if (options.command === 'seal') {
    const publicKey = key32(options['public-key'], 'public-key');
    const format = Number(options.format || 2);
    if (format !== 1 && format !== 2) fail('--format is 1 or 2');
    let plain = input;
    let header = null;
    if (format === 2) {
      const level = options.level === undefined ? zlib.constants.Z_DEFAULT_COMPRESSION : Number(options.level);
      plain = zlib.deflateSync(input, { level });
      header = plain.subarray(0, 2).toString('hex');
    }
    const value = Buffer.concat([Buffer.from([format]), seal(plain, publicKey)]).toString('base64');
    const result = { value, header };
    if (options.relay) {
      if (!options.token || !options.key) fail('--relay needs --token and --key');
      result.put = await put(options, value);
    }
    process.stdout.write(`${JSON.stringify(result)}\n`);
    process.exit(result.put && result.put.status !== 200 ? 1 : 0);
  }
  if (options.command === 'open') {
    const secretKey = key32(options['secret-key'], 'secret-key');
    const payload = Buffer.from(input.toString('utf8').trim(), 'base64');
    if (payload.length < 1) fail('empty value', 1);
    const plain = open(payload.subarray(1), secretKey);
    if (!plain) fail('the value does not open with this key', 1);
    let json = plain;
    let header = null;
    if (payload[0] === 2) {
      header = plain.subarray(0, 2).toString('hex');
      json = zlib.inflateSync(plain, { maxOutputLength: 262144 });
    }
    process.stdout.write(`${JSON.stringify({ format: payload[0], header, json: json.toString('utf8') })}\n`);
    process.exit(0);
  }
  fail('the command is "seal" or "open"');
}

main().catch((err) => {
  process.stderr.write(`usage-writer: ${err.stack || err}\n`);
  process.exit(2);
});
