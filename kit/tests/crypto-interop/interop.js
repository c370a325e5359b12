'use strict';
// An independent implementation of the crypto formats, written against their byte layouts with Node's
// own crypto and tweetnacl, so that the interoperability test can check that what this computer seals
// the daemon and the phone can open, and the other way round.
//
// Usage: node interop.js <request.json> <response.json>
// Every byte string in the request and the response is lower-case hex.

const crypto = require('crypto');
const fs = require('fs');
const nacl = require('tweetnacl');

const LABELS = {
  rootSuffix: ' KeyTreeRoot',
  contentUsage: 'ContentSecret',
  analyticsUsage: 'AnalyticsId',
  blobUsage: 'BlobSecrets',
  contentPath: 'content',
  analyticsPath: ['analytics', 'id'],
  blobPath: 'legacy',
  hkdfSalt: 'zentrova',
  sessionRootInfo: 'ZentrovaSessionRootKeys',
  sessionInfo: 'ZentrovaSessionKeys',
};

const hex = (b) => Buffer.from(b).toString('hex');
const bytes = (h) => Buffer.from(h, 'hex');

function boxKeyPairFromSeed(seed) {
  const secretKey = crypto.createHash('sha512').update(seed).digest().subarray(0, 32);
  return nacl.box.keyPair.fromSecretKey(new Uint8Array(secretKey));
}

function boxOpen(bundle, recipientSecretKey) {
  if (bundle.length < 72) return null;
  const opened = nacl.box.open(new Uint8Array(bundle.subarray(56)), new Uint8Array(bundle.subarray(32, 56)),
    new Uint8Array(bundle.subarray(0, 32)), new Uint8Array(recipientSecretKey));
  return opened ? Buffer.from(opened) : null;
}

function boxSeal(plaintext, recipientPublicKey) {
  const ephemeral = nacl.box.keyPair();
  const nonce = nacl.randomBytes(24);
  const boxed = nacl.box(new Uint8Array(plaintext), nonce, new Uint8Array(recipientPublicKey), ephemeral.secretKey);
  return Buffer.concat([Buffer.from(ephemeral.publicKey), Buffer.from(nonce), Buffer.from(boxed)]);
}

function secretBoxOpen(bundle, key) {
  if (bundle.length < 40) return null;
  const opened = nacl.secretbox.open(new Uint8Array(bundle.subarray(24)), new Uint8Array(bundle.subarray(0, 24)),
    new Uint8Array(key));
  return opened ? Buffer.from(opened) : null;
}

function secretBoxSeal(plaintext, key) {
  const nonce = nacl.randomBytes(24);
  return Buffer.concat([Buffer.from(nonce), Buffer.from(nacl.secretbox(new Uint8Array(plaintext), nonce, new Uint8Array(key)))]);
}

function envelopeOpen(envelope, key) {
  if (envelope.length < 29 || envelope[0] !== 0) return null;
  const decipher = crypto.createDecipheriv('aes-256-gcm', key, envelope.subarray(1, 13));
  decipher.setAuthTag(envelope.subarray(envelope.length - 16));
  try {
    return Buffer.concat([decipher.update(envelope.subarray(13, envelope.length - 16)), decipher.final()]);
  } catch (e) {
    return null;
  }
}

function envelopeSeal(plaintext, key, nonce) {
  nonce = nonce || crypto.randomBytes(12);
  const cipher = crypto.createCipheriv('aes-256-gcm', key, nonce);
  const ciphertext = Buffer.concat([cipher.update(plaintext), cipher.final()]);
  return Buffer.concat([Buffer.from([0]), nonce, ciphertext, cipher.getAuthTag()]);
}

const hmac512 = (key, data) => crypto.createHmac('sha512', key).update(data).digest();

function treeKey(master, usage, path, upstream) {
  const label = Buffer.from(usage + LABELS.rootSuffix, 'ascii');
  let node = upstream ? hmac512(label, master) : hmac512(master, label);
  for (const element of path)
    node = hmac512(node.subarray(32), Buffer.concat([Buffer.from([0]), Buffer.from(element, 'ascii')]));
  return node.subarray(0, 32);
}

function accountKeys(master) {
  const contentDataKey = treeKey(master, LABELS.contentUsage, [LABELS.contentPath], false);
  const upstreamSeed = treeKey(master, LABELS.contentUsage, [LABELS.contentPath], true);
  return {
    contentDataKey: hex(contentDataKey),
    contentPublicKey: hex(boxKeyPairFromSeed(contentDataKey).publicKey),
    upstreamContentPublicKey: hex(boxKeyPairFromSeed(upstreamSeed).publicKey),
    analyticsID: hex(treeKey(master, LABELS.analyticsUsage, LABELS.analyticsPath, false).subarray(0, 8)),
    legacyBlobKey: hex(treeKey(master, LABELS.blobUsage, [LABELS.blobPath], false)),
    upstreamLegacyBlobKey: hex(treeKey(master, LABELS.blobUsage, [LABELS.blobPath], true)),
  };
}

const hkdf = (ikm, salt, info, length) => Buffer.from(crypto.hkdfSync('sha256', ikm, salt, info, length));

function sessionRoot(master, kver) {
  let info = Buffer.from(LABELS.sessionRootInfo, 'ascii');
  if (kver !== 1) info = Buffer.concat([info, Buffer.from([0, kver])]);
  return hkdf(master, Buffer.from(LABELS.hkdfSalt, 'ascii'), info, 32);
}

function sessionKey(root, kid) {
  const info = Buffer.concat([Buffer.from(LABELS.sessionInfo, 'ascii'), Buffer.from([0]), kid]);
  return hkdf(root, Buffer.from(LABELS.hkdfSalt, 'ascii'), info, 32);
}

function handle(request) {
  const recipient = boxKeyPairFromSeed(bytes(request.recipientSeed));
  const opened = (b) => (b === null ? null : hex(b));
  const response = {
    recipientPublicKey: hex(recipient.publicKey),
    openedBoxes: (request.boxes || []).map((b) => opened(boxOpen(bytes(b), recipient.secretKey))),
    openedSecretBoxes: (request.secretBoxes || []).map((s) => opened(secretBoxOpen(bytes(s.bundle), bytes(s.key)))),
    openedEnvelopes: (request.envelopes || []).map((e) => opened(envelopeOpen(bytes(e.envelope), bytes(e.key)))),
    sealedBoxes: (request.sealBoxes || []).map((s) => hex(boxSeal(bytes(s.plaintext), bytes(s.publicKey)))),
    sealedSecretBoxes: (request.sealSecretBoxes || []).map((s) => hex(secretBoxSeal(bytes(s.plaintext), bytes(s.key)))),
    sealedEnvelopes: (request.sealEnvelopes || []).map((s) =>
      hex(envelopeSeal(bytes(s.plaintext), bytes(s.key), s.nonce ? bytes(s.nonce) : null))),
    hkdf: (request.hkdf || []).map((h) => hex(hkdf(bytes(h.ikm), bytes(h.salt), bytes(h.info), h.length))),
    hmac: (request.hmac || []).map((h) => hex(crypto.createHmac(h.digest, bytes(h.key)).update(bytes(h.data)).digest())),
    accountKeys: (request.accountSecrets || []).map((s) => accountKeys(bytes(s))),
    unwrappedKeys: (request.unwrap || []).map((u) => {
      const wrapped = bytes(u.wrapped);
      const contentSeed = treeKey(bytes(u.secret), LABELS.contentUsage, [LABELS.contentPath], false);
      return wrapped[0] === 0 ? opened(boxOpen(wrapped.subarray(1), boxKeyPairFromSeed(contentSeed).secretKey)) : null;
    }),
    sessionKeys: (request.sessionKeys || []).map((s) => {
      const root = sessionRoot(bytes(s.secret), s.kver);
      return { root: hex(root), key: hex(sessionKey(root, bytes(s.kid))) };
    }),
    signatures: (request.signatures || []).map((s) => nacl.sign.detached.verify(
      new Uint8Array(Buffer.from(s.challenge, 'base64')), new Uint8Array(Buffer.from(s.signature, 'base64')),
      new Uint8Array(Buffer.from(s.publicKey, 'base64')))),
    signingKeys: (request.signingSeeds || []).map((s) => hex(nacl.sign.keyPair.fromSeed(new Uint8Array(bytes(s))).publicKey)),
  };
  return response;
}

const [requestPath, responsePath] = process.argv.slice(2);
if (!requestPath || !responsePath) {
  process.stderr.write('usage: node interop.js <request.json> <response.json>\n');
  process.exit(2);
}
fs.writeFileSync(responsePath, JSON.stringify(handle(JSON.parse(fs.readFileSync(requestPath, 'utf8')))));
