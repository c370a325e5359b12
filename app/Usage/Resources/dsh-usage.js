// Reads the token usage of dsh's session logs for the usage collector; run as
//   node --no-warnings -e <this text> -- <start ms> <root>...
// Every root holds project folders, each holding session folders; of a session only its newest log
// ("session.v<N>.jsonl", optionally ".zstd": one Zstandard frame per write) is read, and only when it
// changed after the start time. Prints one JSON object:
//   {"sessions": [{"id", "cwd"}...], "events": [[ms, model, input, output, cacheRead, cacheWrite,
//    session index]...], "unreadable": logs that could not be read or decompressed}
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const args = process.argv.slice(1);
const since = Number(args[0]);
const roots = args.slice(1);

// The runtime's own Zstandard decoder when it has one, else the pure-JavaScript one found through
// NODE_PATH; without either every compressed log decodes to nothing.
function zstdDecoder() {
  if (typeof zlib.zstdDecompressSync === 'function') {
    return (frame) => zlib.zstdDecompressSync(frame);
  }
  try {
    const fzstd = require('fzstd');
    return (frame) => Buffer.from(fzstd.decompress(frame));
  } catch (error) {
    return null;
  }
}
const decode = zstdDecoder();

// The complete frames of a file, found by walking the frame and block headers; skippable frames are
// stepped over, and a frame cut off by a crash ends the walk without the frames before it being lost.
function frames(bytes) {
  const out = [];
  let pos = 0;
  while (bytes.length - pos >= 4) {
    const magic = bytes.readUInt32LE(pos);
    if (magic >= 0x184d2a50 && magic <= 0x184d2a5f) {
      if (bytes.length - pos < 8) break;
      pos += 8 + bytes.readUInt32LE(pos + 4);
      continue;
    }
    if (magic !== 0xfd2fb528) break;
    let p = pos + 4;
    if (p >= bytes.length) break;
    const descriptor = bytes[p++];
    const sizeFlag = descriptor >> 6;
    const singleSegment = (descriptor >> 5) & 1;
    const hasChecksum = (descriptor >> 2) & 1;
    if (!singleSegment) p += 1;
    p += [0, 1, 2, 4][descriptor & 3];
    p += sizeFlag === 0 ? singleSegment : [0, 2, 4, 8][sizeFlag];
    let last = false;
    let torn = false;
    while (!last) {
      if (p + 3 > bytes.length) {
        torn = true;
        break;
      }
      const header = bytes[p] | (bytes[p + 1] << 8) | (bytes[p + 2] << 16);
      last = (header & 1) === 1;
      const type = (header >> 1) & 3;
      p += 3 + (type === 1 ? 1 : header >>> 3);
    }
    if (torn) break;
    if (hasChecksum) p += 4;
    if (p > bytes.length) break;
    out.push(bytes.subarray(pos, p));
    pos = p;
  }
  return out;
}

function decompress(bytes) {
  if (!decode) return '';
  const parts = [];
  for (const frame of frames(bytes)) {
    try {
      parts.push(decode(frame));
    } catch (error) {
      // A frame that does not decode contributes nothing.
    }
  }
  return Buffer.concat(parts).toString('utf8');
}

function subfolders(folder) {
  try {
    return fs
      .readdirSync(folder, { withFileTypes: true })
      .filter((entry) => entry.isDirectory())
      .map((entry) => entry.name)
      .sort();
  } catch (error) {
    return [];
  }
}

// The session's log with the highest version number (compared as numbers).
function newestLog(folder) {
  let names;
  try {
    names = fs.readdirSync(folder).sort();
  } catch (error) {
    return null;
  }
  let best = null;
  let bestVersion = -1;
  for (const name of names) {
    const match = /^session\.v(\d+)\.jsonl(\.zstd)?$/.exec(name);
    if (!match) continue;
    const version = Number(match[1]);
    if (version > bestVersion) {
      best = name;
      bestVersion = version;
    }
  }
  return best;
}

function count(value) {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : null;
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

const countedSessions = new Set();
const countedMessages = new Set();
const sessions = [];
const events = [];
let unreadable = 0;

function readSession(folder, name) {
  if (countedSessions.has(name)) return;
  const log = newestLog(folder);
  if (log === null) return;
  const file = path.join(folder, log);
  let text;
  try {
    if (fs.statSync(file).mtimeMs < since) return;
    const bytes = fs.readFileSync(file);
    text = log.endsWith('.zstd') ? decompress(bytes) : bytes.toString('utf8');
    if (log.endsWith('.zstd') && bytes.length > 0 && text.length === 0) {
      unreadable += 1;
      return;
    }
  } catch (error) {
    unreadable += 1;
    return;
  }

  const lines = [];
  for (const line of text.split('\n')) {
    if (line.length === 0) continue;
    try {
      const value = JSON.parse(line);
      if (isObject(value)) lines.push(value);
    } catch (error) {
      // Malformed lines are passed over.
    }
  }
  const info = { id: name, cwd: null };
  let seedEnd = -1;
  lines.forEach((line, index) => {
    if (line.type === 'session') {
      if (typeof line.id === 'string') info.id = line.id;
      if (typeof line.cwd === 'string') info.cwd = line.cwd;
    } else if (line.type === 'session/end-seed') {
      seedEnd = index;
    }
  });

  const found = [];
  for (const line of lines.slice(seedEnd + 1)) {
    if (line.type !== 'assistant/message' || !isObject(line.data) || line.data.usage == null) continue;
    const time = line.time;
    if (typeof time !== 'number' || !Number.isFinite(time) || time < 0 || time < since) continue;
    const message = isObject(line.data.message) ? line.data.message : {};
    if (message.id !== undefined && message.id !== null) {
      const key = JSON.stringify(message.id);
      if (countedMessages.has(key)) continue;
      countedMessages.add(key);
    }
    const usage = isObject(line.data.usage) ? line.data.usage : {};
    const model = isObject(message.source) && typeof message.source.model === 'string' ? message.source.model : null;
    found.push([
      time,
      model,
      count(usage.inputTokens),
      count(usage.outputTokens),
      'cacheReadTokens' in usage ? count(usage.cacheReadTokens) : 0,
      'cacheWriteTokens' in usage ? count(usage.cacheWriteTokens) : 0,
    ]);
  }
  if (found.length === 0) return;
  countedSessions.add(name);
  const index = sessions.length;
  sessions.push(info);
  for (const event of found) {
    event.push(index);
    events.push(event);
  }
}

for (const root of roots) {
  for (const project of subfolders(root)) {
    const projectFolder = path.join(root, project);
    for (const session of subfolders(projectFolder)) {
      readSession(path.join(projectFolder, session), session);
    }
  }
}

process.stdout.write(JSON.stringify({ sessions: sessions, events: events, unreadable: unreadable }));
