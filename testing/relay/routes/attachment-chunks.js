'use strict';
// Chunk storage of relay sessions as the encrypted file transfer uses it, switched on per relay by the
// control route below (the plain blob routes of attachments.js answer otherwise). Refs take the form
// "sessions/<id>/attachments/<name>"; the upload slot is a PUT to the relay's own origin at that path,
// and a body whose length differs from the reserved size is refused with 400. Faults are scripted per
// stage: "reserve" (request-upload), "body" (the PUT or other upload request), "locate"
// (request-download) and "download" (the GET), each with `times` (default 1) and `skip` (requests of
// that stage that pass first), and one of: `status` (answered instead), `drop` (the connection is
// destroyed), `stall` (download: headers and half the body, then nothing; upload: no answer), `method`
// (reserve: the slot names this method instead of PUT).
//
//   POST /__relay/chunks   {enable?: bool, clearFaults?: true, fault?: {...}, read?: ref,
//                           replace?: {ref, dataBase64},
//                           reservations?: true}
//     answers {success, dataBase64?, reservations?}

module.exports = (relay) => {
  let enabled = false;
  let faults = [];
  let objects = new Map(); // ref -> Buffer
  let reserved = new Map(); // ref -> {session, size}
  let next = 1;
  const counts = {};

  const raw = new WeakMap();
  relay.server.on('request', (req) => {
    const chunks = [];
    raw.set(req, chunks);
    req.on('data', (chunk) => chunks.push(chunk));
  });
  const bytesOf = (req) => Buffer.concat(raw.get(req) || []);

  function faultFor(stage) {
    counts[stage] = (counts[stage] || 0) + 1;
    for (const fault of faults) {
      if (fault.stage !== stage || fault.times <= 0) continue;
      if (fault.skip > 0) {
        fault.skip -= 1;
        continue;
      }
      fault.times -= 1;
      return fault;
    }
    return null;
  }

  /// Applies a fault that replaces the answer; true when the request is answered (or dropped).
  function applied(fault, req, res, entry) {
    if (!fault) return false;
    if (fault.drop) {
      entry.outcome = 'dropped';
      req.socket.destroy();
      return true;
    }
    if (fault.status !== undefined) {
      entry.outcome = `fault ${fault.status}`;
      relay.send(res, fault.status, { error: 'scripted' });
      return true;
    }
    return false;
  }

  function json(res, body) {
    try {
      return JSON.parse(body);
    } catch (err) {
      relay.send(res, 400, { error: 'invalid json' });
      return undefined;
    }
  }

  function handle(req, res, entry, { path }) {
    if (!enabled) return false;
    const route = path.match(/^\/v1\/sessions\/([^/]+)\/attachments\/([^/]+)$/);
    if (!route) return false;
    const store = relay.requireAccount(req, res);
    if (!store) return true;
    const session = decodeURIComponent(route[1]);
    const action = decodeURIComponent(route[2]);
    const base = `http://${req.headers.host}/v1/sessions/${encodeURIComponent(session)}/attachments/`;

    if (req.method === 'POST' && action === 'request-upload') {
      const fault = faultFor('reserve');
      if (applied(fault, req, res, entry)) return true;
      const input = json(res, entry.body);
      if (input === undefined) return true;
      if (typeof input.filename !== 'string' || !Number.isInteger(input.size) || input.size < 0)
        return relay.send(res, 400, { error: 'filename and size are required' }), true;
      const name = `chunk-${next++}`;
      const ref = `sessions/${session}/attachments/${name}`;
      reserved.set(ref, { session, size: input.size });
      const method = fault && fault.method ? fault.method : 'PUT';
      return relay.send(res, 200, { ref, uploadUrl: base + name, method }), true;
    }
    if (req.method === 'POST' && action === 'request-download') {
      if (applied(faultFor('locate'), req, res, entry)) return true;
      const input = json(res, entry.body);
      if (input === undefined) return true;
      if (typeof input.ref !== 'string' || !objects.has(input.ref) || !input.ref.startsWith(`sessions/${session}/`))
        return relay.send(res, 404, { error: 'Attachment not found' }), true;
      return relay.send(res, 200, { downloadUrl: base + input.ref.split('/').pop() }), true;
    }
    const ref = `sessions/${session}/attachments/${action}`;
    if (req.method === 'GET') {
      const fault = faultFor('download');
      if (applied(fault, req, res, entry)) return true;
      if (!objects.has(ref)) return relay.send(res, 404, { error: 'Attachment not found' }), true;
      const bytes = objects.get(ref);
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length });
      if (fault && fault.stall) {
        entry.outcome = 'stalled';
        res.write(bytes.subarray(0, Math.floor(bytes.length / 2)));
        return true;
      }
      return res.end(bytes), true;
    }
    // Any other method is an upload of the body.
    const fault = faultFor('body');
    if (applied(fault, req, res, entry)) return true;
    if (fault && fault.stall) {
      entry.outcome = 'stalled';
      return true;
    }
    const slot = reserved.get(ref);
    if (!slot) return relay.send(res, 404, { error: 'no such upload slot' }), true;
    if (req.method !== 'PUT') return relay.send(res, 405, { error: 'MethodNotAllowed' }), true;
    const body = bytesOf(req);
    if (body.length !== slot.size)
      return relay.send(res, 400, { error: `body of ${body.length} bytes for a slot of ${slot.size}` }), true;
    reserved.delete(ref);
    objects.set(ref, body);
    return relay.send(res, 200, { success: true }), true;
  }

  handle.control = (req, res, path, input) => {
    if (req.method !== 'POST' || path !== '/__relay/chunks') return false;
    if (input.enable !== undefined) enabled = Boolean(input.enable);
    if (input.clearFaults) faults = [];
    if (input.fault) faults.push({ times: 1, skip: 0, ...input.fault });
    const answer = { success: true };
    if (input.read !== undefined) {
      if (!objects.has(input.read)) return relay.send(res, 404, { error: 'no such chunk' }), true;
      answer.dataBase64 = objects.get(input.read).toString('base64');
    }
    if (input.replace) objects.set(input.replace.ref, Buffer.from(input.replace.dataBase64 || '', 'base64'));
    if (input.reservations) answer.reservations = [...reserved.keys()];
    relay.send(res, 200, answer);
    return true;
  };

  handle.reset = () => {
    enabled = false;
    faults = [];
    objects = new Map();
    reserved = new Map();
    next = 1;
  };
  return handle;
};
