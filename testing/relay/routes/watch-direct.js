'use strict';
// The phone's and the computer's side of the watch's direct link: seals session records' agent state
// under a session's data key as the daemon does, and opens what the watch wrote (its messages and the
// sealed parameters of its remote calls), all through sealing.js.
//
//   POST /__relay/watch-direct/seal      {key, document}            -> {sealed}
//   POST /__relay/watch-direct/open      {key, value}               -> {document}
//   POST /__relay/watch-direct/messages  {token, sessionId, key}    -> {messages: [{localId, document}]}
//
// Keys are standard Base64 of 32 bytes.

const sealing = require('../sealing');

module.exports = (relay) => {
  function keyOf(input) {
    const key = sealing.strictBase64(input.key);
    if (key.length !== 32) throw new Error('a data key is 32 bytes');
    return key;
  }

  function handle() {
    return false;
  }

  handle.control = (req, res, path, input) => {
    if (!path.startsWith('/__relay/watch-direct/') || req.method !== 'POST') return false;
    try {
      if (path === '/__relay/watch-direct/seal') {
        relay.send(res, 200, { sealed: sealing.sealDataKey(input.document, keyOf(input)) });
      } else if (path === '/__relay/watch-direct/open') {
        relay.send(res, 200, { document: sealing.openDataKey(input.value, keyOf(input)) });
      } else if (path === '/__relay/watch-direct/messages') {
        const key = keyOf(input);
        const stored = relay.account(input.token).messages.get(input.sessionId) || [];
        const messages = stored.map((m) => ({ localId: m.localId, document: sealing.openDataKey(m.content.c, key) }));
        relay.send(res, 200, { messages });
      } else {
        relay.send(res, 404, { error: 'no such watch-direct control route' });
      }
    } catch (err) {
      relay.send(res, 400, { error: String(err.message || err) });
    }
    return true;
  };
  return handle;
};
