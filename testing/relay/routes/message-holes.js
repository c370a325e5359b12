'use strict';
// Holes in a session's relay copy, as a relay that lost or pruned messages leaves them: the messages
// of a sequence range are taken out of the store, and later pages skip their numbers. Control route:
//   POST /__relay/message-holes  {token, sessionId, fromSeq, toSeq}  removes the session's messages
//                                 numbered fromSeq..toSeq (both included); answers {removed}

module.exports = (relay) => {
  function handle() {
    return false;
  }
  handle.control = (req, res, path, input) => {
    if (req.method !== 'POST' || path !== '/__relay/message-holes') return false;
    const from = Number(input.fromSeq);
    const to = Number(input.toSeq);
    if (typeof input.token !== 'string' || typeof input.sessionId !== 'string' || !Number.isInteger(from) ||
        !Number.isInteger(to) || from > to) {
      relay.send(res, 400, { error: 'token, sessionId and a range fromSeq <= toSeq are required' });
      return true;
    }
    const store = relay.account(input.token);
    const messages = store.messages.get(input.sessionId) || [];
    const kept = messages.filter((m) => m.seq < from || m.seq > to);
    store.messages.set(input.sessionId, kept);
    relay.send(res, 200, { removed: messages.length - kept.length });
    return true;
  };
  return handle;
};
