// The sealing of the test peers, written from the wire formats apart from the kit: the data-key
// envelope (format byte 0, a 12-byte nonce, AES-256-GCM text and its 16-byte tag), the account box
// (format byte 1, an ephemeral public key, a 24-byte nonce and a NaCl box) and the secret box (a
// 24-byte nonce and a NaCl secret box). Documents are written as JSON with sorted keys.

const crypto = require('crypto');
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

function sealBytes(plain, key) {
  const nonce = crypto.randomBytes(12);
  const cipher = crypto.createCipheriv('aes-256-gcm', key, nonce);
  const body = Buffer.concat([cipher.update(plain), cipher.final()]);
  return Buffer.concat([Buffer.from([0]), nonce, body, cipher.getAuthTag()]).toString('base64');
}

function openBytes(value, key) {
  const bytes = strictBase64(value);
  if (bytes.length < 29 || bytes[0] !== 0) throw new Error('not an envelope');
  const decipher = crypto.createDecipheriv('aes-256-gcm', key, bytes.subarray(1, 13));
  decipher.setAuthTag(bytes.subarray(bytes.length - 16));
  return Buffer.concat([decipher.update(bytes.subarray(13, bytes.length - 16)), decipher.final()]);
}

const sealDataKey = (document, key) => sealBytes(Buffer.from(sortedJSON(document), 'utf8'), key);
const openDataKey = (value, key) => JSON.parse(openBytes(value, key).toString('utf8'));

function sealBox(document, publicKey) {
  const ephemeral = nacl.box.keyPair();
  const nonce = nacl.randomBytes(24);
  const boxed = nacl.box(new Uint8Array(Buffer.from(sortedJSON(document), 'utf8')), nonce, new Uint8Array(publicKey), ephemeral.secretKey);
  return Buffer.concat([Buffer.from([1]), Buffer.from(ephemeral.publicKey), Buffer.from(nonce), Buffer.from(boxed)]).toString('base64');
}

function openBox(value, secretKey) {
  const bytes = strictBase64(value);
  if (bytes.length === 0 || bytes[0] !== 1) throw new Error('unsupportedFormat');
  const box = bytes.subarray(1);
  if (box.length < 72) throw new Error('short box');
  const plain = nacl.box.open(new Uint8Array(box.subarray(56)), new Uint8Array(box.subarray(32, 56)), new Uint8Array(box.subarray(0, 32)), new Uint8Array(secretKey));
  if (!plain) throw new Error('box does not open');
  return JSON.parse(Buffer.from(plain).toString('utf8'));
}

function sealSecretBox(document, key) {
  const nonce = nacl.randomBytes(24);
  const boxed = nacl.secretbox(new Uint8Array(Buffer.from(sortedJSON(document), 'utf8')), nonce, new Uint8Array(key));
  return Buffer.concat([Buffer.from(nonce), Buffer.from(boxed)]).toString('base64');
}

function openSecretBox(value, key) {
  const bytes = strictBase64(value);
  if (bytes.length < 40) throw new Error('short secret box');
  const plain = nacl.secretbox.open(new Uint8Array(bytes.subarray(24)), new Uint8Array(bytes.subarray(0, 24)), new Uint8Array(key));
  if (!plain) throw new Error('secret box does not open');
  return JSON.parse(Buffer.from(plain).toString('utf8'));
}

module.exports = { sortedJSON, strictBase64, sealBytes, openBytes, sealDataKey, openDataKey, sealBox, openBox, sealSecretBox, openSecretBox };
