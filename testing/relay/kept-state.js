'use strict';
// The relay stand-in's state kept in a folder across its starts (server.js --state-dir), readable by
// its owner only, in a folder only its owner may enter:
//   state.json   everything but large byte buffers, replaced atomically (a part file, fsync, rename,
//                fsync of the folder)
//   blobs/<id>   each byte buffer of BLOB_BYTES or more in a file of its own, written once; state.json
//                names it as {"$blob": "<id>"}, and a file no state names any more is removed after
//                the state that dropped it is in place
//   relay.lock   the relay that keeps the folder: {"pid", "start"}; a later relay refuses the folder
//                while that process lives, and takes it over from one that ended without a word
//   relay.lock.<pid>, relay.lock.stale.<pid>
//                a start's part files while it takes the lock; the relay that takes the folder
//                removes those of relays that ended
// Maps, sets and small byte buffers are written as {"$map": [[key, value], ...]}, {"$set": [...]} and
// {"$bytes": "<Base64>"} and read back as what they were. A key of a stored object that begins with
// "$" is written with one more "$" in front, so that an object whose one key is "$map" reads back as
// that object. The first format (1: every buffer in the JSON, keys as they were) still reads; the
// next write is in the current one.
//
// A file that does not read (not JSON, another format, a missing blob) is never overwritten: the
// relay refuses to start and names it, so that nothing kept is lost.

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const FORMAT = 2;
const FILE = 'state.json';
const BLOBS = 'blobs';
const LOCK = 'relay.lock';
const BLOB_BYTES = 4096;
const BLOB_NAME = /^[0-9a-f]{32}$/;

const escapeKey = (key) => (key.startsWith('$') ? `$${key}` : key);
const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function bytesOf(raw) {
  return Buffer.isBuffer(raw) ? raw : Buffer.from(raw.buffer, raw.byteOffset, raw.byteLength);
}

/// The JSON text of `families`. With `blobs` ({names, stored, fresh, referenced}), buffers of
/// BLOB_BYTES or more become blob references: `fresh` gets those not yet in the folder, `referenced`
/// every one named.
function encode(families, blobs = null) {
  return JSON.stringify({ format: FORMAT, families }, function replacer(key, plain) {
    const raw = this[key];
    if (raw instanceof Map) return { $map: [...raw.entries()] };
    if (raw instanceof Set) return { $set: [...raw.values()] };
    if (Buffer.isBuffer(raw) || raw instanceof Uint8Array) {
      const bytes = bytesOf(raw);
      if (!blobs || bytes.length < BLOB_BYTES) return { $bytes: bytes.toString('base64') };
      let name = blobs.names.get(raw);
      if (!name) {
        name = crypto.randomBytes(16).toString('hex');
        blobs.names.set(raw, name);
      }
      if (!blobs.stored.has(name)) blobs.fresh.set(name, bytes);
      blobs.referenced.add(name);
      return { $blob: name };
    }
    if (isPlainObject(plain) && Object.keys(plain).some((k) => k.startsWith('$')))
      return Object.fromEntries(Object.entries(plain).map(([k, v]) => [escapeKey(k), v]));
    return plain;
  });
}

/// The families of a state file's text; `blob(name)` answers a blob's bytes.
function decode(text, blob = null) {
  // Written first by every format; the first one kept every key as it was.
  const stated = /^\s*\{\s*"format"\s*:\s*(\d+)/.exec(text);
  const format = stated ? Number(stated[1]) : null;
  const value = JSON.parse(text, (key, plain) => {
    if (!isPlainObject(plain)) return plain;
    const keys = Object.keys(plain);
    if (keys.length === 1) {
      const [tag] = keys;
      if (tag === '$map' && Array.isArray(plain.$map)) return new Map(plain.$map);
      if (tag === '$set' && Array.isArray(plain.$set)) return new Set(plain.$set);
      if (tag === '$bytes' && typeof plain.$bytes === 'string') return Buffer.from(plain.$bytes, 'base64');
      if (tag === '$blob' && typeof plain.$blob === 'string' && format >= 2) {
        if (!BLOB_NAME.test(plain.$blob) || !blob) throw new Error(`"${plain.$blob}" is not a blob of this folder`);
        return blob(plain.$blob);
      }
    }
    if (format >= 2 && keys.some((k) => k.startsWith('$$')))
      return Object.fromEntries(keys.map((k) => [k.startsWith('$$') ? k.slice(1) : k, plain[k]]));
    return plain;
  });
  if (!isPlainObject(value) || ![1, FORMAT].includes(format) || value.format !== format || !isPlainObject(value.families))
    throw new Error(`not a kept relay state of format 1 or ${FORMAT}`);
  return value.families;
}

async function syncFolder(folder) {
  const handle = await fs.promises.open(folder, 'r');
  try {
    await handle.sync();
  } finally {
    await handle.close();
  }
}

/// Writes `bytes` to `file` through a part file beside it, owner-only and synced (the folder is
/// synced by the caller).
async function writeAtomically(file, bytes) {
  const part = `${file}.part`;
  const handle = await fs.promises.open(part, 'w', 0o600);
  try {
    await handle.chmod(0o600);
    await handle.writeFile(bytes);
    await handle.sync();
  } catch (err) {
    await handle.close().catch(() => {});
    await fs.promises.rm(part, { force: true });
    throw err;
  }
  await handle.close();
  await fs.promises.rename(part, file);
}

/// The kept state of one folder.
class KeptFolder {
  constructor(folder) {
    this.folder = folder;
    this.names = new WeakMap(); // buffer -> blob name
    this.stored = new Set(); // blob files in the folder
  }

  /// The folder's kept state keyed by family, or null when there is none yet. Throws, naming the
  /// file, when it is there but does not read.
  read() {
    const file = path.join(this.folder, FILE);
    let text;
    try {
      text = fs.readFileSync(file, 'utf8');
    } catch (err) {
      if (err.code === 'ENOENT') return null;
      throw new Error(`cannot read ${file}: ${err.message}`);
    }
    try {
      return decode(text, (name) => {
        const bytes = fs.readFileSync(path.join(this.folder, BLOBS, name));
        this.names.set(bytes, name);
        this.stored.add(name);
        return bytes;
      });
    } catch (err) {
      throw new Error(`${file} does not read as the relay's kept state (${err.message}); move it away to start with an empty relay`);
    }
  }

  /// Replaces the folder's state with `families` as they are now (encoded before this returns: a
  /// change after the call is the next write's); resolves once the state is in place. The caller
  /// never runs two at once. A write that fails leaves the earlier state as it was.
  write(families) {
    const blobs = { names: this.names, stored: this.stored, fresh: new Map(), referenced: new Set() };
    const text = encode(families, blobs);
    return this.store(text, blobs);
  }

  async store(text, { fresh, referenced }) {
    const folder = this.folder;
    const blobFolder = path.join(folder, BLOBS);
    await fs.promises.mkdir(blobFolder, { recursive: true, mode: 0o700 });
    await fs.promises.chmod(folder, 0o700);
    await fs.promises.chmod(blobFolder, 0o700);
    for (const [name, bytes] of fresh) await writeAtomically(path.join(blobFolder, name), bytes);
    if (fresh.size > 0) await syncFolder(blobFolder);
    for (const name of fresh.keys()) this.stored.add(name);
    await writeAtomically(path.join(folder, FILE), text);
    await syncFolder(folder);
    // Only now is no blob that the state no longer names needed.
    for (const entry of await fs.promises.readdir(blobFolder)) {
      if (referenced.has(entry)) continue;
      await fs.promises.rm(path.join(blobFolder, entry), { force: true });
      this.stored.delete(entry);
    }
  }
}

/// The state and start time (in clock ticks since the boot) of process `pid`, or null where they
/// cannot be read.
function processStat(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { state: fields[0], start: fields[19] || null };
  } catch (err) {
    return null;
  }
}

function processStart(pid) {
  const stat = processStat(pid);
  return stat ? stat.start : null;
}

function holderAlive(holder) {
  if (!isPlainObject(holder) || !Number.isInteger(holder.pid) || holder.pid <= 0) return false;
  try {
    process.kill(holder.pid, 0);
  } catch (err) {
    if (err.code !== 'EPERM') return false;
  }
  // A process that ended but is not reaped yet has ended; a pid taken again since is not the relay.
  const stat = processStat(holder.pid);
  if (stat === null) return true;
  if (stat.state === 'Z') return false;
  return stat.start === null || typeof holder.start !== 'string' || stat.start === holder.start;
}

/// Whether the part file `name` in `folder` (`relay.lock.<pid>`, or `relay.lock.stale.<pid>`: a lock
/// moved aside by a take-over) may belong to a relay that still runs, or null for a name that is not
/// one. A part file holds its writer's {"pid", "start"} (a stale one the lock of the relay that was
/// taken over): where it does not read as its own pid's (empty or half written when its relay was
/// killed, or moved aside), that pid alone decides. What cannot be read or told counts as alive.
function partOwnerAlive(folder, name) {
  const named = /^relay\.lock\.(stale\.)?([1-9][0-9]*)$/.exec(name);
  if (!named) return null;
  const pid = Number(named[2]);
  let holder = { pid };
  if (!named[1]) {
    let text;
    try {
      text = fs.readFileSync(path.join(folder, name), 'utf8');
    } catch (err) {
      return err.code !== 'ENOENT';
    }
    try {
      const written = JSON.parse(text);
      if (isPlainObject(written) && written.pid === pid) holder = written;
    } catch (err) {
      // Killed while it was written.
    }
  }
  return holderAlive(holder);
}

/// Removes the part files that relays which ended left in `folder` (a SIGKILL can always leave one).
function removeEndedParts(folder) {
  let names;
  try {
    names = fs.readdirSync(folder);
  } catch (err) {
    return;
  }
  for (const name of names) {
    if (partOwnerAlive(folder, name) !== false) continue;
    try {
      fs.unlinkSync(path.join(folder, name));
    } catch (err) {
      // Removed by another start meanwhile, or not this relay's to remove.
    }
  }
}

/// Takes the folder for this relay, making it (owner only) when absent; answers the function that
/// gives it up (also called at the process's exit). Throws an error with code "EHELD" naming the
/// holder while another relay that lives keeps it. Once it holds the folder it removes the part
/// files of relays that ended.
function hold(folder) {
  fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  fs.chmodSync(folder, 0o700);
  const lock = path.join(folder, LOCK);
  const mine = `${JSON.stringify({ pid: process.pid, start: processStart(process.pid) })}\n`;
  // Filled before it takes the lock's name (a hard link fails when that name is taken): a lock is
  // never seen half written.
  const part = `${lock}.${process.pid}`;
  const writePart = () => fs.writeFileSync(part, mine, { mode: 0o600 });
  writePart();
  let release = null;
  try {
    for (let attempt = 0; attempt < 10; attempt += 1) {
      try {
        fs.linkSync(part, lock);
        release = () => {
          try {
            if (fs.readFileSync(lock, 'utf8') === mine) fs.unlinkSync(lock);
          } catch (err) {
            // Gone already.
          }
          process.removeListener('exit', release);
        };
        process.on('exit', release);
        break;
      } catch (err) {
        // A start that took this pid's part file for an ended relay's (the pid taken again) removed
        // it: it is written again.
        if (err.code === 'ENOENT' && !fs.existsSync(part)) {
          writePart();
          continue;
        }
        if (err.code !== 'EEXIST') throw err;
      }
      let text;
      try {
        text = fs.readFileSync(lock, 'utf8');
      } catch (err) {
        if (err.code === 'ENOENT') continue;
        throw err;
      }
      let holder = null;
      try {
        holder = JSON.parse(text);
      } catch (err) {
        // Not a lock this relay writes: nobody holds it.
      }
      if (holderAlive(holder)) {
        const error = new Error(`${folder} is kept by another relay (pid ${holder.pid})`);
        error.code = 'EHELD';
        throw error;
      }
      // The lock of a relay that ended without giving it up. Moved aside before it goes, so that of
      // two starts taking it over only one removes it; a live lock moved by mistake goes back.
      const stale = `${lock}.stale.${process.pid}`;
      try {
        fs.renameSync(lock, stale);
      } catch (err) {
        if (err.code === 'ENOENT') continue;
        throw err;
      }
      if (fs.readFileSync(stale, 'utf8') !== text) {
        try {
          fs.linkSync(stale, lock);
        } catch (err) {
          // Another lock took its place meanwhile.
        }
      }
      fs.unlinkSync(stale);
    }
    if (!release) throw new Error(`cannot take ${lock}`);
  } finally {
    fs.rmSync(part, { force: true });
  }
  removeEndedParts(folder);
  return release;
}

module.exports = { KeptFolder, hold, encode, decode };
