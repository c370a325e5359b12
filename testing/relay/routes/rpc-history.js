// The computer's side of "kx-history-page" for the rpc-call daemon (routes/rpc-daemon.js): pages the
// transcript file a test registered for a session reference, newest records first. Each non-empty
// line of the file that parses as a JSON object is one "raw" record whose id is the line's "uuid"
// (or "line-<n>" without one); lines that do not parse are not history. A page holds at most "limit"
// records and, past its first record, at most "maxBytes" bytes of lines; its records are oldest first,
// and "beforeCursor" names where the next older page ends. Control routes:
//   POST /__history  {id, sessionRef, file, failures: [{code, error}]}  the transcript of a session
//                        reference on computer <id>; the failures answer the next calls, one each
//   GET  /__history  {pages: [{id, sessionRef, beforeCursor, records, bytes}]}  the pages served
// A session reference without a transcript is "unknown-session"; a transcript file that is gone is
// "no-history"; a call without a string "sessionRef" is "invalid-ref"; a cursor this side never gave
// out is "bad-cursor".

const fs = require('fs');

const METHOD = 'kx-history-page';
const DEFAULT_LIMIT = 50;
const DEFAULT_MAX_BYTES = 524288;

module.exports = (relay) => {
  const state = { sessions: new Map(), pages: [] };
  function reset() {
    state.sessions = new Map();
    state.pages = [];
  }

  function records(file) {
    const out = [];
    fs.readFileSync(file, 'utf8')
      .split('\n')
      .forEach((text, index) => {
        if (text.trim() === '') return;
        let body;
        try {
          body = JSON.parse(text);
        } catch (err) {
          return;
        }
        if (!body || typeof body !== 'object' || Array.isArray(body)) return;
        const id = typeof body.uuid === 'string' && body.uuid !== '' ? body.uuid : `line-${index}`;
        out.push({ record: { id, kind: 'raw', body }, bytes: Buffer.byteLength(text, 'utf8') });
      });
    return out;
  }

  function whole(value, fallback) {
    return typeof value === 'number' && Number.isFinite(value) ? Math.max(1, Math.floor(value)) : fallback;
  }

  function page({ id, params }) {
    const sessionRef = params && typeof params.sessionRef === 'string' ? params.sessionRef : null;
    if (sessionRef === null) return { code: 'invalid-ref', error: 'sessionRef is required' };
    const session = state.sessions.get(`${id}:${sessionRef}`);
    if (!session) return { code: 'unknown-session', error: `no session ${sessionRef} on this computer` };
    if (session.failures.length > 0) return session.failures.shift();
    if (!fs.existsSync(session.file)) return { code: 'no-history', error: 'the transcript is gone' };
    const all = records(session.file);
    let end = all.length;
    if (params.beforeCursor !== undefined) {
      const match = /^c(\d+)$/.exec(String(params.beforeCursor));
      if (!match || Number(match[1]) > all.length) return { code: 'bad-cursor', error: 'unknown cursor' };
      end = Number(match[1]);
    }
    const limit = whole(params.limit, DEFAULT_LIMIT);
    const maxBytes = whole(params.maxBytes, DEFAULT_MAX_BYTES);
    let start = end;
    let bytes = 0;
    // At least one record, so a line larger than the budget still moves the pager on.
    while (start > 0 && end - start < limit && (start === end || bytes + all[start - 1].bytes <= maxBytes)) {
      start -= 1;
      bytes += all[start].bytes;
    }
    const answer = { records: all.slice(start, end).map((r) => r.record), hasMore: start > 0 };
    if (start > 0) answer.beforeCursor = `c${start}`;
    state.pages.push({ id, sessionRef, beforeCursor: params.beforeCursor, records: end - start, bytes });
    return { page: answer };
  }
  relay.rpcMethodHandlers = relay.rpcMethodHandlers || new Map();
  relay.rpcMethodHandlers.set(METHOD, (params, { id }) => page({ id, params }));

  function handle(req, res, entry, { path }) {
    if (path !== '/__history') return false;
    if (req.method === 'GET') {
      relay.send(res, 200, { pages: state.pages });
      return true;
    }
    let body = {};
    try {
      body = entry.body ? JSON.parse(entry.body) : {};
    } catch (err) {
      relay.send(res, 400, { error: 'invalid json' });
      return true;
    }
    const failures = Array.isArray(body.failures) ? body.failures.filter((f) => f && typeof f === 'object') : [];
    state.sessions.set(`${body.id}:${body.sessionRef}`, { file: String(body.file || ''), failures: [...failures] });
    relay.send(res, 200, { success: true });
    return true;
  }
  handle.reset = reset;
  return handle;
};
