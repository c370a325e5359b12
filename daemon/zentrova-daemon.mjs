#!/usr/bin/env node
// The stand-in for the agent daemon that ships beside the application. It does what the application
// expects of the daemon and nothing more: one instance per home data directory (the lock file), the
// state file with the control server's port and bearer token, the loopback control server with
// POST /status, /list and /stop, a paired computer's machine id in settings.json, and its log.
// Node's standard library only.
//
// Usage: node zentrova-daemon.mjs daemon start-sync [--scenario=<items>]
//
// Environment:
//   ZENTROVA_HOME_DIR          the home data directory (default ~/.zentrova)
//   ZENTROVA_SERVER_URL        the relay server the daemon reports (default: settings.json "serverUrl")
//   ZENTROVA_DAEMON_VERSION    the version it reports (default 1.2.7)
//   ZENTROVA_DAEMON_CHILDREN   a JSON array answered as the session list (default [])
//   ZENTROVA_DAEMON_CHILDREN_FILE  more sessions, re-read at every /list: a JSON array, or one JSON
//                              object per line (a test's fake wrapper appends itself); a missing file
//                              or a line that does not parse adds nothing
//   ZENTROVA_DAEMON_LAST_LINE  the log line written before a scripted exit
//   ZENTROVA_DAEMON_SCENARIO   test behaviour, comma-separated items (also --scenario=):
//     ready-delay=<ms>   wait before serving and writing the state file
//     exit=<code>        exit with that code (after exit-after=<ms>, default at once) without cleaning up
//     exit-launches=<n>  apply exit= only to the first n launches in this home
//     unauthorized       answer 401 to every request
//     silent             accept requests and never answer them
//     ignore-sigterm     stay up on SIGTERM
//     disconnected       report no relay connection
//     bad-start-time     write a start time nobody can read; no-start-time: write none
//     empty-state        write an empty state file
//     no-claim           write no terminal-mirror owner claim
//     claim-stop-after=<ms>  stop renewing the owner claim that long after the first one
//     mcp-install=<socket> call the application's internal agent-install tool over its MCP socket once
//                        ready, and journal the answer line
//     spawn-children     start the commands of ZENTROVA_DAEMON_SPAWN as its own children once ready and
//                        list their pids under "children" (after the given ones); they end with it
//   ZENTROVA_DAEMON_CONTROL_SCRIPT scripted answers of the schedule and notify routes (see the section below)
//   ZENTROVA_DAEMON_PUSH_DEVICES   the devices "notify-phone" reports a push went to (default 1)
//   ZENTROVA_DAEMON_MIRROR_IDS a JSON array of the session ids the daemon claims (default [])
//   ZENTROVA_DAEMON_MCP_CALLS  the arguments of the mcp-install= calls: a JSON array, one call per element
//                              in order, null for a call without arguments (default [{"agent":"codex"}])
//   ZENTROVA_DAEMON_SPAWN      the spawn-children commands: a JSON array of argument vectors
//   ZENTROVA_DAEMON_ENV_FILE   where the daemon writes the environment it was started with (a JSON
//                              object, owner-only) before anything else
//   XDG_DATA_HOME              where <Zentrova/terminal-mirror>/owner-daemon.json goes (default ~/.local/share)
// Every request is journalled to <home>/daemon-journal.jsonl.

import childProcess from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const home = process.env.ZENTROVA_HOME_DIR || path.join(os.homedir(), '.zentrova');
const logFile = path.join(home, 'logs', 'zentrova-daemon.log');
const statePath = path.join(home, 'daemon.state.json');
const lockPath = path.join(home, 'daemon.state.json.lock');
const journalPath = path.join(home, 'daemon-journal.jsonl');
const launchesPath = path.join(home, 'daemon-launches');
const version = process.env.ZENTROVA_DAEMON_VERSION || '1.2.7';
const markerPrefix = 'ZENTROVA_DAEMON_LOCK ';

function parseScenario() {
  const items = [process.env.ZENTROVA_DAEMON_SCENARIO || ''];
  for (const arg of process.argv.slice(2)) {
    if (arg.startsWith('--scenario=')) items.push(arg.slice('--scenario='.length));
  }
  const scenario = new Map();
  for (const item of items.join(',').split(',')) {
    const trimmed = item.trim();
    if (!trimmed) continue;
    const equals = trimmed.indexOf('=');
    if (equals < 0) scenario.set(trimmed, true);
    else scenario.set(trimmed.slice(0, equals), trimmed.slice(equals + 1));
  }
  return scenario;
}

const scenario = parseScenario();

fs.mkdirSync(path.dirname(logFile), { recursive: true, mode: 0o700 });

function log(line) {
  fs.appendFileSync(logFile, `${new Date().toISOString()} [daemon ${process.pid}] ${line}\n`, { mode: 0o600 });
}

function logRaw(line) {
  fs.appendFileSync(logFile, `${line}\n`, { mode: 0o600 });
}

function journal(entry) {
  fs.appendFileSync(journalPath, `${JSON.stringify({ at: Date.now(), pid: process.pid, ...entry })}\n`, { mode: 0o600 });
}

function readJson(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch {
    return null;
  }
}

function processAlive(pid) {
  if (!Number.isInteger(pid) || pid <= 0) return false;
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

// A write that fails (a full disk) leaves neither a temporary file nor a changed file behind, and
// says which file it was.
function writeAtomically(file, text) {
  const temporary = `${file}.tmp-${process.pid}`;
  try {
    const fd = fs.openSync(temporary, 'w', 0o600);
    try {
      fs.writeSync(fd, text);
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    fs.renameSync(temporary, file);
  } catch (error) {
    fs.rmSync(temporary, { force: true });
    throw new Error(`cannot write ${file}: ${error.message}`);
  }
}

// --- the machine identity ---

// A paired computer gets its machine id from its daemon, once: a daemon that finds access.key and no
// "machineId" in settings.json gives it one there (every other member of the file, which it shares
// with the application, is kept). The application's mirror, typing and usage run under that id. A
// settings.json that does not parse as an object is the application's to repair: left as it is.
function ensureMachineId() {
  if (!fs.existsSync(path.join(home, 'access.key'))) return;
  const settingsPath = path.join(home, 'settings.json');
  let settings = {};
  if (fs.existsSync(settingsPath)) {
    settings = readJson(settingsPath);
    if (settings === null || typeof settings !== 'object' || Array.isArray(settings)) return;
  }
  if (typeof settings.machineId === 'string' && settings.machineId !== '') return;
  settings.machineId = crypto.randomUUID();
  writeAtomically(settingsPath, `${JSON.stringify(settings, null, 2)}\n`);
  log(`machine id ${settings.machineId} written to settings.json`);
}

// --- the terminal-mirror owner claim ---

const mirrorFolder = path.join(process.env.XDG_DATA_HOME || path.join(os.homedir(), '.local', 'share'), 'Zentrova',
  'terminal-mirror');
const claimPath = path.join(mirrorFolder, 'owner-daemon.json');

function claimedIds() {
  try {
    const ids = JSON.parse(process.env.ZENTROVA_DAEMON_MIRROR_IDS || '[]');
    return Array.isArray(ids) ? ids.filter((id) => typeof id === 'string') : [];
  } catch {
    return [];
  }
}

// The claim the application's mirror reads: version 2, this process, a heartbeat every 5 s.
function startOwnerClaim() {
  if (scenario.has('no-claim')) return;
  const started = Date.now();
  const stopAfter = scenario.has('claim-stop-after') ? Number(scenario.get('claim-stop-after')) : Infinity;
  const beat = () => {
    fs.mkdirSync(mirrorFolder, { recursive: true, mode: 0o700 });
    writeAtomically(claimPath, JSON.stringify({ version: 2, pid: process.pid, heartbeatMs: Date.now(), ids: claimedIds() }));
  };
  beat();
  const timer = setInterval(() => {
    if (Date.now() - started >= stopAfter) {
      clearInterval(timer);
      return;
    }
    beat();
  }, 5000);
  timer.unref();
}

// --- the lock ---

function lockHolder() {
  let text;
  try {
    text = fs.readFileSync(lockPath, 'utf8').trim();
  } catch {
    return null;
  }
  if (/^[+-]?\d+$/.test(text)) return { pid: Number(text) };
  try {
    const parsed = JSON.parse(text);
    return parsed && typeof parsed === 'object' ? parsed : {};
  } catch {
    return {};
  }
}

function takeLock() {
  const procStart = Math.round(Date.now() - process.uptime() * 1000);
  const content = JSON.stringify({ pid: process.pid, procStart, version, startedAt: Date.now() });
  for (let attempt = 0; attempt < 3; attempt += 1) {
    let fd;
    try {
      fd = fs.openSync(lockPath, 'wx', 0o600);
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
    }
    if (fd !== undefined) {
      try {
        fs.writeSync(fd, content);
        fs.closeSync(fd);
        return true;
      } catch (error) {
        // An empty lock would only be taken for a stale one by the next start.
        fs.closeSync(fd);
        fs.rmSync(lockPath, { force: true });
        throw new Error(`cannot write ${lockPath}: ${error.message}`);
      }
    }
    const holder = lockHolder();
    if (holder && holder.pid !== process.pid && processAlive(holder.pid)) {
      const marker = { pid: holder.pid, why: 'running' };
      if (typeof holder.version === 'string') marker.version = holder.version;
      logRaw(`${markerPrefix}${JSON.stringify(marker)}`);
      return false;
    }
    // The holder is gone: the lock is stale.
    fs.rmSync(lockPath, { force: true });
  }
  return false;
}

function ownsLock() {
  const holder = lockHolder();
  return holder !== null && holder.pid === process.pid;
}

// --- identity ---

function identity() {
  const settings = readJson(path.join(home, 'settings.json')) || {};
  return {
    machineId: typeof settings.machineId === 'string' ? settings.machineId : '',
    cliVersion: version,
    serverUrl: process.env.ZENTROVA_SERVER_URL || (typeof settings.serverUrl === 'string' ? settings.serverUrl : ''),
    connected: !scenario.has('disconnected'),
    pid: process.pid,
  };
}

function children() {
  let list = [];
  try {
    const given = JSON.parse(process.env.ZENTROVA_DAEMON_CHILDREN || '[]');
    if (Array.isArray(given)) list = given;
  } catch {
    list = [];
  }
  return list.concat(childrenFromFile(), spawned.map((child) => ({ pid: child.pid, command: child.spawnargs[0] })));
}

// The spawn-children scenario's processes, in the order given.
const spawned = [];

function spawnChildren() {
  let commands = [];
  try {
    commands = JSON.parse(process.env.ZENTROVA_DAEMON_SPAWN || '[]');
  } catch {
    commands = [];
  }
  for (const argv of Array.isArray(commands) ? commands : []) {
    if (!Array.isArray(argv) || argv.length === 0) continue;
    // Standard input stays open, so an agent reading it waits instead of ending.
    const child = childProcess.spawn(String(argv[0]), argv.slice(1).map(String), { stdio: ['pipe', 'ignore', 'ignore'] });
    child.on('error', (error) => log(`spawn of ${argv[0]} failed: ${error.message}`));
    if (child.pid) spawned.push(child);
  }
  log(`spawned ${spawned.length} children`);
}

function childrenFromFile() {
  const file = process.env.ZENTROVA_DAEMON_CHILDREN_FILE;
  if (!file) return [];
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch {
    return [];
  }
  try {
    const whole = JSON.parse(text);
    if (Array.isArray(whole)) return whole;
  } catch {
    // one object per line
  }
  const found = [];
  for (const line of text.split('\n')) {
    if (!line.trim()) continue;
    try {
      const item = JSON.parse(line);
      if (item && typeof item === 'object' && !Array.isArray(item)) found.push(item);
    } catch {
      // skipped
    }
  }
  return found;
}

// --- reminders, scheduled tasks and phone messages ---
// An in-memory store behind POST /schedule-create, /schedule-list, /schedule-pause, /schedule-delete and
// /notify-phone, with answers a test can script, and the call the daemon makes to the application's MCP
// socket. The runtime carries this one file, so the routes live here.

const schedules = [];
const messageIds = new Set();
let nextId = 1;

// ZENTROVA_DAEMON_CONTROL_SCRIPT: {"/path": [{"status": 500, "body": {...}}, ...]}, each answer used once, in
// order, before the store answers.
function scripted() {
  try {
    const parsed = JSON.parse(process.env.ZENTROVA_DAEMON_CONTROL_SCRIPT || '{}');
    return parsed && typeof parsed === 'object' ? parsed : {};
  } catch {
    return {};
  }
}
const script = scripted();

const schedulePaths = new Set(['/schedule-create', '/schedule-list', '/schedule-pause', '/schedule-delete',
  '/notify-phone']);

/** The answer {status, body} to one command; body is the parsed request body (or null). */
function scheduleAnswer(pathname, body) {
  const queue = script[pathname];
  if (Array.isArray(queue) && queue.length > 0) return queue.shift();
  const request = body && typeof body === 'object' ? body : {};
  switch (pathname) {
    case '/schedule-create': {
      if (typeof request.kind !== 'string' || !request.rule) return { status: 400, body: { error: 'kind and rule are required' } };
      const record = { id: `sch-${nextId++}`, ...request };
      schedules.push(record);
      return { status: 200, body: record };
    }
    case '/schedule-list': {
      const list = schedules.filter((record) => record.kind === request.kind);
      return { status: 200, body: request.kind === 'reminder' ? { reminders: list } : { schedules: list } };
    }
    case '/schedule-pause': {
      const record = schedules.find((r) => r.id === request.id && r.kind === request.kind);
      if (!record) return { status: 404, body: { error: 'schedule not found' } };
      record.enabled = request.enabled === true;
      return { status: 200, body: { ok: true } };
    }
    case '/schedule-delete': {
      const index = schedules.findIndex((r) => r.id === request.id && r.kind === request.kind);
      if (index < 0) return { status: 404, body: { error: 'schedule not found' } };
      schedules.splice(index, 1);
      return { status: 200, body: { ok: true } };
    }
    case '/notify-phone': {
      const duplicate = typeof request.id === 'string' && messageIds.has(request.id);
      if (typeof request.id === 'string') messageIds.add(request.id);
      const devices = Number(process.env.ZENTROVA_DAEMON_PUSH_DEVICES || '1');
      const reply = { duplicate, synced: true, devices: duplicate ? 0 : devices };
      // A file registration from the phone-file sender: the daemon reports how many attachments it
      // entered in the phone's notification centre, which tells the sender it knows attachments.
      if (Array.isArray(request.attachments)) reply.attachments = request.attachments.length;
      return { status: 200, body: reply };
    }
    default:
      return null;
  }
}

/** The arguments of each internal-tool call, in order; null stands for a call without arguments. */
function internalInstallCalls() {
  try {
    const calls = JSON.parse(process.env.ZENTROVA_DAEMON_MCP_CALLS || '[{"agent":"codex"}]');
    return Array.isArray(calls) ? calls : [];
  } catch {
    return [];
  }
}

/** Calls the application's internal agent-install tool with each of the calls' arguments in turn. */
async function callInternalInstalls(socketPath) {
  for (const args of internalInstallCalls()) {
    journal({ mcpInstall: await callInternalInstall(socketPath, args) });
  }
}

/** Calls the application's internal agent-install tool over its MCP socket; resolves with the answer line. */
function callInternalInstall(socketPath, args) {
  return new Promise((resolve) => {
    const socket = net.createConnection(socketPath);
    let buffer = '';
    const done = (line) => {
      socket.destroy();
      resolve(line);
    };
    socket.on('connect', () => {
      const params = { name: 'zentrova_internal_agent_install' };
      if (args !== null) params.arguments = args;
      const request = { jsonrpc: '2.0', id: crypto.randomUUID(), method: 'tools/call', params };
      socket.write(`${JSON.stringify(request)}\n`);
    });
    socket.on('data', (chunk) => {
      buffer += chunk.toString('utf8');
      const end = buffer.indexOf('\n');
      if (end >= 0) done(buffer.slice(0, end));
    });
    socket.on('error', (error) => done(JSON.stringify({ error: String(error.message) })));
    socket.setTimeout(10000, () => done(JSON.stringify({ error: 'timeout' })));
  });
}

// --- the control server ---

const controlToken = crypto.randomBytes(24).toString('hex');
let server = null;
let shuttingDown = false;

function authorized(request) {
  const header = request.headers.authorization || '';
  const expected = Buffer.from(`Bearer ${controlToken}`);
  const given = Buffer.from(header);
  return given.length === expected.length && crypto.timingSafeEqual(given, expected);
}

function answer(response, status, body) {
  const text = JSON.stringify(body);
  response.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
  response.end(text);
}

function handle(request, response) {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const isAuthorized = authorized(request) && !scenario.has('unauthorized');
    let body = null;
    if (schedulePaths.has(url.pathname)) {
      try {
        body = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      } catch {
        body = null;
      }
    }
    journal({ method: request.method, path: url.pathname, authorized: isAuthorized, ...(body ? { body } : {}) });
    if (scenario.has('silent')) return; // never answers
    if (!isAuthorized) return answer(response, 401, { error: 'unauthorized' });
    if (request.method !== 'POST') return answer(response, 405, { error: 'method not allowed' });
    switch (url.pathname) {
      case '/status':
        return answer(response, 200, identity());
      case '/list':
        return answer(response, 200, { children: children() });
      case '/stop':
        log('stop requested through the control server');
        response.on('finish', () => shutdown(0));
        return answer(response, 200, { ok: true });
      default: {
        const scheduled = schedulePaths.has(url.pathname) ? scheduleAnswer(url.pathname, body) : null;
        if (scheduled) return answer(response, scheduled.status, scheduled.body);
        return answer(response, 404, { error: 'not found' });
      }
    }
  });
}

function startTimeText() {
  if (scenario.has('bad-start-time')) return 'sometime last week';
  return new Date().toISOString();
}

function writeState(port) {
  if (scenario.has('empty-state')) {
    writeAtomically(statePath, '');
    return;
  }
  const state = { pid: process.pid, httpPort: port, controlToken };
  if (!scenario.has('no-start-time')) state.startTime = startTimeText();
  writeAtomically(statePath, JSON.stringify(state));
}

function shutdown(code) {
  if (shuttingDown) return;
  shuttingDown = true;
  const state = readJson(statePath);
  if (state && state.pid === process.pid) fs.rmSync(statePath, { force: true });
  if (ownsLock()) fs.rmSync(lockPath, { force: true });
  for (const child of spawned) child.kill('SIGKILL');
  log(`daemon stopped (exit ${code})`);
  process.exit(code);
}

function scriptedExit() {
  if (!scenario.has('exit')) return;
  const code = Number(scenario.get('exit'));
  let launches = 0;
  try {
    launches = Number(fs.readFileSync(launchesPath, 'utf8')) || 0;
  } catch {
    launches = 0;
  }
  launches += 1;
  fs.writeFileSync(launchesPath, String(launches), { mode: 0o600 });
  if (scenario.has('exit-launches') && launches > Number(scenario.get('exit-launches'))) return;
  const after = Number(scenario.get('exit-after') || 0);
  setTimeout(() => {
    if (process.env.ZENTROVA_DAEMON_LAST_LINE) log(process.env.ZENTROVA_DAEMON_LAST_LINE);
    process.exit(code); // a crash: state file and lock stay behind
  }, after);
}

// Whatever ends the daemon unexpectedly ends it with one line that says what failed (the log's last
// line, which the application reads), not a stack trace.
process.on('uncaughtException', (error) => {
  try {
    process.stderr.write(`fatal: ${error.message}\n`);
  } catch {
    // Nowhere to say it: the exit code stays.
  }
  process.exit(1);
});

function main() {
  if (process.argv.slice(2).includes('--version')) {
    // The runtime check reads this line; nothing else is started or written.
    process.stdout.write(`zentrova version: ${version}\n`);
    process.exit(0);
  }
  const [command, mode] = process.argv.slice(2).filter((arg) => !arg.startsWith('--'));
  if (command !== 'daemon' || mode !== 'start-sync') {
    process.stderr.write('usage: zentrova-daemon.mjs daemon start-sync [--scenario=<items>]\n');
    process.exit(64);
  }
  if (process.env.ZENTROVA_DAEMON_ENV_FILE) {
    writeAtomically(process.env.ZENTROVA_DAEMON_ENV_FILE, JSON.stringify(process.env));
  }
  fs.mkdirSync(home, { recursive: true, mode: 0o700 });
  if (!takeLock()) {
    log('another daemon holds the lock; giving up');
    process.exit(75);
  }
  log(`daemon ${version} starting in ${home}`);
  ensureMachineId();

  process.on('SIGTERM', () => {
    if (scenario.has('ignore-sigterm')) {
      log('SIGTERM received and ignored');
      return;
    }
    log('SIGTERM received');
    shutdown(0);
  });
  process.on('SIGINT', () => shutdown(0));

  scriptedExit();
  const delay = Number(scenario.get('ready-delay') || 0);
  setTimeout(() => {
    server = http.createServer(handle);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      writeState(port);
      startOwnerClaim();
      log(`control server listening on 127.0.0.1:${port}`);
      if (scenario.has('spawn-children')) spawnChildren();
      if (scenario.has('mcp-install')) {
        callInternalInstalls(scenario.get('mcp-install'));
      }
    });
  }, delay);
}

main();
