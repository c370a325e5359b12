// The phone's side of the sync directory's sealed files, written from their layout alone: the file
// key is HKDF-SHA256 over the account secret, salted with the file's label, with the server URL
// (leading and trailing "/" removed) as info; a file is the 4-byte magic, the version byte 0, a
// 12-byte nonce, the AES-256-GCM ciphertext of the JSON document and the 16-byte tag.
//
//   node sync-files.js open <file> <magic> <label> <secret> <server>          prints the document
//   node sync-files.js seal <file> <magic> <label> <secret> <server> <json>   writes the file
'use strict';
const crypto = require('crypto');
const fs = require('fs');

const [mode, file, magic, label, secret, server, jsonFile] = process.argv.slice(2);
const info = server.replace(/^\/+/, '').replace(/\/+$/, '');
const key = Buffer.from(crypto.hkdfSync('sha256', Buffer.from(secret, 'utf8'), Buffer.from(label, 'utf8'),
                                        Buffer.from(info, 'utf8'), 32));

if (mode === 'open') {
    const bytes = fs.readFileSync(file);
    if (bytes.subarray(0, 4).toString('latin1') !== magic) throw new Error('no magic');
    if (bytes[4] !== 0) throw new Error('unknown envelope version');
    const nonce = bytes.subarray(5, 17);
    const tag = bytes.subarray(bytes.length - 16);
    const decipher = crypto.createDecipheriv('aes-256-gcm', key, nonce);
    decipher.setAuthTag(tag);
    const plain = Buffer.concat([decipher.update(bytes.subarray(17, bytes.length - 16)), decipher.final()]);
    process.stdout.write(JSON.stringify(JSON.parse(plain.toString('utf8'))));
} else if (mode === 'seal') {
    const plain = Buffer.from(JSON.stringify(JSON.parse(fs.readFileSync(jsonFile, 'utf8'))), 'utf8');
    const nonce = crypto.randomBytes(12);
    const cipher = crypto.createCipheriv('aes-256-gcm', key, nonce);
    const body = Buffer.concat([cipher.update(plain), cipher.final()]);
    fs.writeFileSync(file, Buffer.concat([Buffer.from(magic, 'latin1'), Buffer.from([0]), nonce, body,
                                          cipher.getAuthTag()]));
} else {
    throw new Error('mode is open or seal');
}
