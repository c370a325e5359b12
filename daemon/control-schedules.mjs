// The stand-in daemon's reminders, scheduled tasks and phone messages: an in-memory store behind
// POST /schedule-create, /schedule-list, /schedule-pause, /schedule-delete and /notify-phone, with
// answers a test can script, and the call the daemon makes to the application's MCP socket.
// Node's standard library only.

import crypto from 'node:crypto';
import net from 'node:net';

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

export const schedulePaths = new Set(['/schedule-create', '/schedule-list', '/schedule-pause', '/schedule-delete',
  '/notify-phone']);

/** The answer {status, body} to one command; body is the parsed request body (or null). */
export function scheduleAnswer(pathname, body) {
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
      return { status: 200, body: { duplicate, synced: true, devices: duplicate ? 0 : devices } };
    }
    default:
      return null;
  }
}

/** Calls the application's internal agent-install tool over its MCP socket; resolves with the answer line. */
export function callInternalInstall(socketPath) {
  return new Promise((resolve) => {
    const socket = net.createConnection(socketPath);
    let buffer = '';
    const done = (line) => {
      socket.destroy();
      resolve(line);
    };
    socket.on('connect', () => {
      const request = { jsonrpc: '2.0', id: crypto.randomUUID(), method: 'tools/call',
        params: { name: 'zentrova_internal_agent_install', arguments: { agent: 'codex' } } };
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
