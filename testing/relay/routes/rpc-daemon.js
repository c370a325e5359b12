// The computer's side of encrypted remote calls, scripted by a test: for "rpc-call" on
// "<id>:<method>" it opens the parameters with the data key the test handed over for that id, answers
// by the method's script, seals the answer and acknowledges. Control routes:
//   POST /__rpc/keys    {id, dataKey: hex}             the data key of a computer or session
//   POST /__rpc/script  {id, method, answers: [step]}  a step: {answer}, {error: text}, {delayMs, ...},
//                                                      {noAnswer: true}; the last step repeats
//                                                      {fail: text} acknowledges the call as failed
//   GET  /__rpc/journal                                {calls: [{id, method, params}]}, params opened
//   POST /__rpc/reset
// A method without a script for that id may be answered by a handler that another file registers in
// `relay.rpcMethodHandlers` (method -> (params, {id}) => document or a promise of one); a thrown error
// answers {error: its message} (routes/rpc-tunnel.js, routes/rpc-history.js).

const sealing = require('../sealing');

module.exports = (relay) => {
  const state = { keys: new Map(), scripts: new Map(), calls: [] };
  function reset() {
    state.keys = new Map();
    state.scripts = new Map();
    state.calls = [];
  }

  // Answers an "rpc-call" it has a key for; false leaves the call to the relay's own answer.
  function onRpcCall(body, ack) {
    const target = typeof body.method === 'string' ? body.method : '';
    const colon = target.indexOf(':');
    if (colon < 0) return false;
    const id = target.slice(0, colon);
    const method = target.slice(colon + 1);
    const key = state.keys.get(id);
    if (!key) return false;
    let params = null;
    try {
      params = sealing.openDataKey(body.params, key);
    } catch (err) {
      params = { unopenable: String(err.message) };
    }
    state.calls.push({ id, method, params });
    const handler = relay.rpcMethodHandlers && relay.rpcMethodHandlers.get(method);
    if (handler && !state.scripts.has(`${id}:${method}`)) {
      const seal = (document) => ack({ ok: true, result: sealing.sealDataKey(document, key) });
      Promise.resolve()
        .then(() => handler(params, { id }))
        .then(seal, (err) => seal({ error: String(err && err.message ? err.message : err) }));
      return true;
    }
    const steps = state.scripts.get(`${id}:${method}`) || [];
    const step = steps.length > 1 ? steps.shift() : steps[0] || { error: `RPC Method Not Found: ${method}` };
    if (step.noAnswer) return true;
    if (step.fail !== undefined) {
      ack({ ok: false, error: String(step.fail) });
      return true;
    }
    const document = step.error !== undefined ? { error: step.error } : step.answer !== undefined ? step.answer : {};
    const reply = () => ack({ ok: true, result: sealing.sealDataKey(document, key) });
    if (step.delayMs) setTimeout(reply, step.delayMs);
    else reply();
    return true;
  }
  relay.rpcMethodHandlers = relay.rpcMethodHandlers || new Map();
  relay.rpcCallFamilies = relay.rpcCallFamilies || [];
  relay.rpcCallFamilies.push(onRpcCall);

  function handle(req, res, entry, { path }) {
    if (!path.startsWith('/__rpc/')) return false;
    let body = {};
    try {
      body = entry.body ? JSON.parse(entry.body) : {};
    } catch (err) {
      relay.send(res, 400, { error: 'invalid json' });
      return true;
    }
    if (req.method === 'GET' && path === '/__rpc/journal') {
      relay.send(res, 200, { calls: state.calls });
      return true;
    }
    if (path === '/__rpc/keys') state.keys.set(String(body.id), Buffer.from(String(body.dataKey || ''), 'hex'));
    else if (path === '/__rpc/script') state.scripts.set(`${body.id}:${body.method}`, Array.isArray(body.answers) ? [...body.answers] : []);
    else if (path === '/__rpc/reset') reset();
    else {
      relay.send(res, 404, { error: 'no such rpc control route' });
      return true;
    }
    relay.send(res, 200, { success: true });
    return true;
  }
  handle.reset = reset;
  return handle;
};
