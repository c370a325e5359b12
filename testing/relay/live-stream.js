'use strict';
// The desk daemon's side of the live stream, for the local stand-ins: the key schedule and the frame
// format written from the stream's tables (X25519, HKDF-SHA256, AES-256-GCM through Node's crypto),
// independently of the application's code, so that vectors computed here check ours.

const crypto = require('crypto');

const KDF_LABEL = 'zentrova-live-stream-v1';
const PSK_LABEL = 'zentrova-live-stream-psk-v1';
const LABELS = { keyP2D: 'key-p2d', keyD2P: 'key-d2p', ivP2D: 'iv-p2d', ivD2P: 'iv-d2p' };
const FRAME = { rfb: 1, control: 2, ping: 3 };
const P2D = 1;
const D2P = 2;

function b64url(bytes) {
  return Buffer.from(bytes).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromB64url(text) {
  return Buffer.from(text.replace(/-/g, '+').replace(/_/g, '/'), 'base64');
}

// X25519 through PKCS#8 / SPKI wrappers of the raw 32-byte keys.
const PKCS8_PREFIX = Buffer.from('302e020100300506032b656e04220420', 'hex');
const SPKI_PREFIX = Buffer.from('302a300506032b656e032100', 'hex');

function privateKey(raw) {
  return crypto.createPrivateKey({ key: Buffer.concat([PKCS8_PREFIX, raw]), format: 'der', type: 'pkcs8' });
}

function publicKeyOf(rawSecret) {
  const der = crypto.createPublicKey(privateKey(rawSecret)).export({ format: 'der', type: 'spki' });
  return der.subarray(der.length - 32);
}

function sharedSecret(rawSecret, peerPublic) {
  const pub = crypto.createPublicKey({ key: Buffer.concat([SPKI_PREFIX, peerPublic]), format: 'der', type: 'spki' });
  return crypto.diffieHellman({ privateKey: privateKey(rawSecret), publicKey: pub });
}

// HKDF-SHA256 of one output block over HMAC (Node's hkdfSync refuses an info above 1024 bytes).
function hkdf(ikm, salt, info, length) {
  const prk = crypto.createHmac('sha256', salt.length ? salt : Buffer.alloc(32)).update(ikm).digest();
  const block = crypto.createHmac('sha256', prk).update(Buffer.concat([info, Buffer.from([1])])).digest();
  return block.subarray(0, length);
}

function deriveKeys({ shared, machineKey, streamID, phonePub, daemonPub, deskID }) {
  const psk = hkdf(machineKey, Buffer.alloc(0), Buffer.from(PSK_LABEL, 'ascii'), 32);
  const ikm = Buffer.concat([shared, psk]);
  const desk = Buffer.from(deskID, 'utf8');
  const length = Buffer.alloc(2);
  length.writeUInt16BE(desk.length);
  const transcript = Buffer.concat([Buffer.from(KDF_LABEL, 'ascii'), Buffer.from([0]), phonePub, daemonPub, length, desk]);
  const out = (label, n) => hkdf(ikm, streamID, Buffer.concat([transcript, Buffer.from([0]), Buffer.from(label, 'ascii')]), n);
  return {
    keyP2D: out(LABELS.keyP2D, 32),
    keyD2P: out(LABELS.keyD2P, 32),
    ivP2D: out(LABELS.ivP2D, 4),
    ivD2P: out(LABELS.ivD2P, 4),
  };
}

function nonce(iv, counter) {
  const n = Buffer.alloc(12);
  iv.copy(n, 0);
  n.writeUInt32BE(counter, 8);
  return n;
}

function aad(streamID, direction, counter) {
  const a = Buffer.alloc(streamID.length + 5);
  streamID.copy(a, 0);
  a[streamID.length] = direction;
  a.writeUInt32BE(counter, streamID.length + 1);
  return a;
}

function sealFrame(key, iv, streamID, direction, counter, type, payload) {
  const cipher = crypto.createCipheriv('aes-256-gcm', key, nonce(iv, counter));
  cipher.setAAD(aad(streamID, direction, counter));
  const body = Buffer.concat([cipher.update(Buffer.concat([Buffer.from([type]), payload])), cipher.final()]);
  return Buffer.concat([body, cipher.getAuthTag()]);
}

// { type, payload } of a frame, or throws.
function openFrame(key, iv, streamID, direction, counter, frame) {
  if (frame.length < 17 || frame.length > 65536) throw new Error('protocol');
  const decipher = crypto.createDecipheriv('aes-256-gcm', key, nonce(iv, counter));
  decipher.setAAD(aad(streamID, direction, counter));
  decipher.setAuthTag(frame.subarray(frame.length - 16));
  const plain = Buffer.concat([decipher.update(frame.subarray(0, frame.length - 16)), decipher.final()]);
  if (plain.length === 0 || plain[0] < 1 || plain[0] > 3) throw new Error('protocol');
  return { type: plain[0], payload: plain.subarray(1) };
}

// The daemon's end of one stream: seals daemon-to-phone, opens phone-to-daemon.
class DaemonCipher {
  constructor(keys, streamID) {
    this.keys = keys;
    this.streamID = streamID;
    this.send = 0;
    this.recv = 0;
  }

  seal(type, payload) {
    const frame = sealFrame(this.keys.keyD2P, this.keys.ivD2P, this.streamID, D2P, this.send, type, payload);
    this.send += 1;
    return frame;
  }

  open(frame) {
    const opened = openFrame(this.keys.keyP2D, this.keys.ivP2D, this.streamID, P2D, this.recv, frame);
    this.recv += 1;
    return opened;
  }
}

module.exports = {
  FRAME, P2D, D2P, b64url, fromB64url, publicKeyOf, sharedSecret, deriveKeys, sealFrame, openFrame, DaemonCipher,
};

// Run directly: the vectors of fixed inputs, as JSON, for the application's tests to compare.
if (require.main === module) {
  const phoneSecret = Buffer.alloc(32, 0x11);
  const daemonSecret = Buffer.alloc(32, 0x22);
  const machineKey = Buffer.alloc(32, 0x33);
  const streamID = Buffer.from('000102030405060708090a0b0c0d0e0f', 'hex');
  const deskID = 'mac-mini:zent';
  const phonePub = publicKeyOf(phoneSecret);
  const daemonPub = publicKeyOf(daemonSecret);
  const shared = sharedSecret(daemonSecret, phonePub);
  const keys = deriveKeys({ shared, machineKey, streamID, phonePub, daemonPub, deskID });
  const hex = (b) => Buffer.from(b).toString('hex');
  const frames = [];
  for (const [name, type] of Object.entries(FRAME)) {
    const payload = Buffer.from(name === 'ping' ? '' : `${name} payload`, 'utf8');
    frames.push({ type, direction: P2D, payload: hex(payload), frame: hex(sealFrame(keys.keyP2D, keys.ivP2D, streamID, P2D, 0, type, payload)) });
    frames.push({ type, direction: D2P, payload: hex(payload), frame: hex(sealFrame(keys.keyD2P, keys.ivD2P, streamID, D2P, 5, type, payload)) });
  }
  process.stdout.write(JSON.stringify({
    phonePub: hex(phonePub), daemonPub: hex(daemonPub), shared: hex(shared),
    keyP2D: hex(keys.keyP2D), keyD2P: hex(keys.keyD2P), ivP2D: hex(keys.ivP2D), ivD2P: hex(keys.ivD2P), frames,
  }, null, 1) + '\n');
}
