'use strict';
// A signed-in phone for tests: approves (or refuses) a computer's pending login on the local relay,
// written independently of the computer's code with Node's crypto and tweetnacl. It reads the
// computer's QR text, or resolves the pairing code that the computer shows, seals the 32-byte account
// secret to the computer's login key and posts the answer with the phone's bearer token.
//
//   node phone.js --relay <base URL> --token <phone token> --secret <64 hex digits>
//                 (--qr <QR text> | --code <pairing code as typed>) [--deny]
//   node phone.js --inject <request.json> <response.json>      (see phone-inject.js)
//   node phone.js --files <request.json> <response.json>       (see phone-files.js)
//   node phone.js --account <request.json> <response.json>     (see phone-account.js)
//
// Prints one JSON line {"publicKey", "steps": [{"path", "status", "body"}]} and exits 0 when every
// request was answered with 2xx, 1 when the relay refused one, 2 for bad arguments.

const http = require('http');
const nacl = require('tweetnacl');

const PREFIX = 'pelto://terminal?';

function parseArgs(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 1) {
    const name = argv[i].replace(/^--/, '');
    if (name === 'deny') options.deny = true;
    else options[name] = argv[++i];
  }
  return options;
}

function fail(message) {
  process.stderr.write(`phone: ${message}\n`);
  process.exit(2);
}

/// The 32-byte key of the QR text: the prefix, then the key in Base64url without padding.
function keyOfQR(text) {
  if (!text.startsWith(PREFIX)) fail('not a login QR text');
  const encoded = text.slice(PREFIX.length);
  if (!/^[A-Za-z0-9_-]{43}$/.test(encoded)) fail('the QR text does not carry a 43-character key');
  return Buffer.from(encoded.replace(/-/g, '+').replace(/_/g, '/') + '=', 'base64');
}

function post(base, path, token, payload) {
  const url = new URL(path, base);
  const data = Buffer.from(JSON.stringify(payload), 'utf8');
  return new Promise((resolve, reject) => {
    const request = http.request(
      url,
      {
        method: 'POST',
        headers: {
          Authorization: `Bearer ${token}`,
          'X-Pelto-Client': 'ios/1.0.0',
          'Content-Type': 'application/json',
          'Content-Length': data.length,
        },
      },
      (response) => {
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
          resolve({ path, status: response.statusCode, body });
        });
      },
    );
    request.on('error', reject);
    request.end(data);
  });
}

/// Ephemeral public key 32, nonce 24, tag and ciphertext 16 + n.
function seal(plaintext, recipientPublicKey) {
  const ephemeral = nacl.box.keyPair();
  const nonce = nacl.randomBytes(24);
  const boxed = nacl.box(new Uint8Array(plaintext), nonce, new Uint8Array(recipientPublicKey), ephemeral.secretKey);
  return Buffer.concat([Buffer.from(ephemeral.publicKey), Buffer.from(nonce), Buffer.from(boxed)]);
}

async function main() {
  // Inject mode (phone-inject.js): seals and opens the terminal inject documents.
  if (process.argv[2] === '--inject') return require('./phone-inject').run(process.argv.slice(3));
  // Files mode (phone-files.js): uploads and opens sealed attachment chunks.
  if (process.argv[2] === '--files') return require('./phone-files').run(process.argv.slice(3));
  // Account mode (phone-account.js): seeds an account session and opens what the computer posts.
  if (process.argv[2] === '--account') return require('./phone-account').run(process.argv.slice(3));
  const options = parseArgs(process.argv.slice(2));
  if (!options.relay || !options.token) fail('--relay and --token are required');
  if (!options.deny && !/^[0-9a-f]{64}$/.test(options.secret || '')) fail('--secret must be 64 hex digits');
  const steps = [];
  let publicKey;
  if (options.qr !== undefined) {
    publicKey = keyOfQR(options.qr);
  } else if (options.code !== undefined) {
    const resolved = await post(options.relay, '/v1/pairing/codes/resolve', options.token, { code: options.code.trim() });
    steps.push(resolved);
    if (resolved.status !== 200) return finish(null, steps);
    publicKey = Buffer.from(resolved.body.publicKey, 'base64');
    if (publicKey.length !== 32) fail('the relay resolved the code to a key that is not 32 bytes');
  } else {
    fail('--qr or --code is required');
  }
  const keyText = publicKey.toString('base64');
  if (options.deny) {
    steps.push(await post(options.relay, '/v1/auth/deny', options.token, { publicKey: keyText }));
  } else {
    const answer = seal(Buffer.from(options.secret, 'hex'), publicKey);
    steps.push(
      await post(options.relay, '/v1/auth/response', options.token, { publicKey: keyText, response: answer.toString('base64') }),
    );
  }
  return finish(keyText, steps);
}

function finish(publicKey, steps) {
  process.stdout.write(`${JSON.stringify({ publicKey, steps })}\n`);
  process.exit(steps.every((s) => s.status >= 200 && s.status <= 299) ? 0 : 1);
}

main().catch((err) => {
  process.stderr.write(`phone: ${err.stack || err}\n`);
  process.exit(2);
});
