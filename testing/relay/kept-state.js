'use strict';
// The relay stand-in's state kept in a folder across its starts (server.js --state-dir): one JSON
// file, state.json, replaced atomically and readable by its owner only, in a folder only its owner
// may enter. Maps, sets and byte buffers are written as {"$map": [[key, value], ...]},
// {"$set": [...]} and {"$bytes": "<Base64>"} and read back as what they were.
//
// A file that does not read (not JSON, another format) is never overwritten: the relay refuses to
// start and names it, so that nothing kept is lost.

const fs = require('fs');
const path = require('path');

const FORMAT = 1;
const FILE = 'state.json';

function encode(value) {
  return JSON.stringify(
    { format: FORMAT, families: value },
    function replacer(key, plain) {
      const raw = this[key];
      if (raw instanceof Map) return { $map: [...raw.entries()] };
      if (raw instanceof Set) return { $set: [...raw.values()] };
      if (Buffer.isBuffer(raw) || raw instanceof Uint8Array) return { $bytes: Buffer.from(raw).toString('base64') };
      return plain;
    },
  );
}

function decode(text) {
  const value = JSON.parse(text, (key, plain) => {
    if (plain === null || typeof plain !== 'object' || Array.isArray(plain)) return plain;
    const keys = Object.keys(plain);
    if (keys.length !== 1) return plain;
    if (keys[0] === '$map' && Array.isArray(plain.$map)) return new Map(plain.$map);
    if (keys[0] === '$set' && Array.isArray(plain.$set)) return new Set(plain.$set);
    if (keys[0] === '$bytes' && typeof plain.$bytes === 'string') return Buffer.from(plain.$bytes, 'base64');
    return plain;
  });
  if (value === null || typeof value !== 'object' || value.format !== FORMAT || typeof value.families !== 'object' || value.families === null)
    throw new Error(`not a kept relay state of format ${FORMAT}`);
  return value.families;
}

/// The folder's kept state keyed by family, or null when there is none yet. Throws, naming the
/// file, when it is there but does not read.
function read(folder) {
  const file = path.join(folder, FILE);
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (err) {
    if (err.code === 'ENOENT') return null;
    throw new Error(`cannot read ${file}: ${err.message}`);
  }
  try {
    return decode(text);
  } catch (err) {
    throw new Error(`${file} does not read as the relay's kept state (${err.message}); move it away to start with an empty relay`);
  }
}

/// Makes the folder (owner only) and replaces its state with `families` in one rename.
function write(folder, families) {
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  fs.chmodSync(folder, 0o700);
  const file = path.join(folder, FILE);
  const part = `${file}.part`;
  const fd = fs.openSync(part, 'w', 0o600);
  try {
    fs.fchmodSync(fd, 0o600);
    fs.writeSync(fd, encode(families));
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
  fs.renameSync(part, file);
}

module.exports = { read, write, encode, decode };
