'use strict';
// Blobs of relay sessions. The relay hands out upload slots on its own blob route (PUT with the
// bearer token) and download URLs for it; a storage host stands beside it under /storage/, reached
// through a second loopback name ("localhost" against "127.0.0.1") so that the client sees a foreign
// host: it takes PUT bodies and multipart POST forms without a token and serves them back. A test
// scripts a storage slot with a fault on request-upload. Blob requests keep their exact bytes in the
// journal as "bodyBase64"; a parsed form goes there as "form" {fields, fileName, fileBase64}.

module.exports = (relay) => {
  let storage = new Map();
  let nextBlob = 1;
  if (typeof relay.keep === 'function')
    relay.keep('attachments', {
      save: () => ({ storage, nextBlob }),
      load: (value) => {
        if (value.storage instanceof Map) storage = value.storage;
        if (Number.isInteger(value.nextBlob)) nextBlob = value.nextBlob;
      },
    });

  // The request bodies as bytes: the relay's own reader keeps them only as text.
  const raw = new WeakMap();
  relay.server.on('request', (req) => {
    const chunks = [];
    raw.set(req, chunks);
    req.on('data', (chunk) => chunks.push(chunk));
  });
  const bytesOf = (req) => Buffer.concat(raw.get(req) || []);

  function parseForm(req, body) {
    const type = req.headers['content-type'] || '';
    const match = type.match(/^multipart\/form-data; boundary=(.+)$/);
    if (!match) return null;
    const delimiter = Buffer.from(`--${match[1]}`);
    const fields = {};
    let file = null;
    let fileName = null;
    let at = body.indexOf(delimiter);
    if (at !== 0) return null;
    for (;;) {
      at += delimiter.length;
      if (body.slice(at, at + 2).toString() === '--') break;
      if (body.slice(at, at + 2).toString() !== '\r\n') return null;
      const next = body.indexOf(Buffer.concat([Buffer.from('\r\n'), delimiter]), at);
      if (next < 0) return null;
      const part = body.slice(at + 2, next);
      const headerEnd = part.indexOf('\r\n\r\n');
      if (headerEnd < 0) return null;
      const headers = part.slice(0, headerEnd).toString('utf8');
      const content = part.slice(headerEnd + 4);
      const name = headers.match(/name="([^"]*)"/);
      const filename = headers.match(/filename="([^"]*)"/);
      if (!name) return null;
      if (filename) {
        file = content;
        fileName = filename[1];
      } else {
        fields[name[1]] = content.toString('utf8');
      }
      at = next + 2;
    }
    return file === null ? null : { fields, file, fileName };
  }

  function json(res, body) {
    try {
      return JSON.parse(body);
    } catch (err) {
      relay.send(res, 400, { error: 'invalid json' });
      return undefined;
    }
  }

  function storageRoute(req, res, entry, blob) {
    if (req.method === 'GET') {
      if (!storage.has(blob)) return relay.send(res, 404, 'NoSuchKey');
      const bytes = storage.get(blob);
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length });
      return res.end(bytes);
    }
    const body = bytesOf(req);
    entry.bodyBase64 = body.toString('base64');
    if (req.method === 'PUT') {
      storage.set(blob, body);
      return relay.send(res, 200, '');
    }
    if (req.method === 'POST') {
      const form = parseForm(req, body);
      if (!form) return relay.send(res, 400, 'MalformedPOSTRequest');
      entry.form = { fields: form.fields, fileName: form.fileName, fileBase64: form.file.toString('base64') };
      storage.set(blob, form.file);
      return relay.send(res, 204, '');
    }
    return relay.send(res, 405, 'MethodNotAllowed');
  }

  function handle(req, res, entry, { path }) {
    const stored = path.match(/^\/storage\/([^/]+)$/);
    if (stored) return storageRoute(req, res, entry, decodeURIComponent(stored[1])), true;
    const route = path.match(/^\/v1\/sessions\/([^/]+)\/attachments\/([^/]+)$/);
    if (!route) return false;
    const store = relay.requireAccount(req, res);
    if (!store) return true;
    store.blobs = store.blobs || new Map();
    const session = decodeURIComponent(route[1]);
    const action = decodeURIComponent(route[2]);
    const base = `http://${req.headers.host}/v1/sessions/${encodeURIComponent(session)}/attachments/`;

    if (req.method === 'POST' && action === 'request-upload') {
      const input = json(res, entry.body);
      if (input === undefined) return true;
      if (typeof input.filename !== 'string' || !Number.isInteger(input.size))
        return relay.send(res, 400, { error: 'filename and size are required' }), true;
      const ref = `blob-${nextBlob++}`;
      return relay.send(res, 200, { ref, uploadUrl: base + ref, method: 'PUT' }), true;
    }
    if (req.method === 'POST' && action === 'request-download') {
      const input = json(res, entry.body);
      if (input === undefined) return true;
      if (!store.blobs.has(`${session}/${input.ref}`)) return relay.send(res, 404, { error: 'Attachment not found' }), true;
      return relay.send(res, 200, { downloadUrl: base + input.ref }), true;
    }
    const key = `${session}/${action}`;
    if (req.method === 'PUT') {
      const body = bytesOf(req);
      entry.bodyBase64 = body.toString('base64');
      store.blobs.set(key, body);
      return relay.send(res, 200, { success: true }), true;
    }
    if (req.method === 'GET') {
      if (!store.blobs.has(key)) return relay.send(res, 404, { error: 'Attachment not found' }), true;
      const bytes = store.blobs.get(key);
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length });
      return res.end(bytes), true;
    }
    return relay.send(res, 405, { error: `no route ${req.method} ${path}` }), true;
  }
  handle.reset = () => {
    storage = new Map();
    nextBlob = 1;
  };
  return handle;
};
