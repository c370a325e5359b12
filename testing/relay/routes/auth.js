'use strict';
// Device login on the relay. A computer that waits for login registers its login public key and then
// polls with the same body (POST /v1/auth/request), and may ask for a six-digit pairing code
// (POST /v1/pairing/codes); neither needs an account. A signed-in phone resolves a typed code to the
// computer's key (POST /v1/pairing/codes/resolve), then answers with the account secret sealed to
// that key (POST /v1/auth/response) or refuses the request (POST /v1/auth/deny). The next poll after
// an answer hands the computer the sealed secret and an access token that the relay seals to the same
// key; the request is consumed then, and later polls get 410. The issued token belongs to the account
// of the phone that approved: both devices reach one store, and the computer is a device of the
// phone's account at the account service (routes/account.js), which answers its token on every route.
//
// Failures: 400 for a malformed key, device or answer; 403 for a refused request, a poll from
// another device or an answer for an account without room for another device; 404 for an unknown request or code; 409 for a request answered twice; 410 for an
// expired or consumed request (a code's 410 carries {"reason": "expired"}); 429 after five unknown
// codes from one token.
//
// Test hook: POST /__auth/clock {advanceMs} moves this family's clock forward (journaled like every
// request), so that tests see requests expire without waiting.

const crypto = require('crypto');
const nacl = require('tweetnacl');

const REQUEST_TTL_MS = 120000;
const MAX_UNKNOWN_CODES = 5;
const DEVICE_KINDS = new Set(['phone', 'mac_app', 'cli']);

/// The bytes of standard Base64 with padding, or null for any other text.
function strictBase64(text, length) {
  if (typeof text !== 'string' || !/^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/.test(text)) return null;
  const bytes = Buffer.from(text, 'base64');
  return length === undefined || bytes.length === length ? bytes : null;
}

function validDevice(device) {
  return (
    device !== null &&
    typeof device === 'object' &&
    typeof device.id === 'string' &&
    device.id.length > 0 &&
    typeof device.name === 'string' &&
    DEVICE_KINDS.has(device.kind) &&
    (device.appVersion === undefined || typeof device.appVersion === 'string')
  );
}

/// Ephemeral public key 32, nonce 24, tag and ciphertext: the box bundle the computer opens.
function seal(plaintext, recipientPublicKey) {
  const ephemeral = nacl.box.keyPair();
  const nonce = nacl.randomBytes(24);
  const boxed = nacl.box(new Uint8Array(plaintext), nonce, new Uint8Array(recipientPublicKey), ephemeral.secretKey);
  return Buffer.concat([Buffer.from(ephemeral.publicKey), Buffer.from(nonce), Buffer.from(boxed)]);
}

module.exports = (relay) => {
  let requests = new Map(); // standard Base64 of the login key -> the request
  let codes = new Map(); // code -> standard Base64 of the login key
  let unknownCodes = new Map(); // bearer token -> number of unknown codes it tried
  let offsetMs = 0;
  const now = () => Date.now() + offsetMs;

  function body(entry) {
    try {
      const value = JSON.parse(entry.body || '');
      return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
    } catch (err) {
      return null;
    }
  }

  const expired = (request) => now() >= request.expiresAt;

  function authRequest(res, input) {
    if (!input || !strictBase64(input.publicKey, 32)) return relay.send(res, 400, { error: 'invalid_public_key' });
    if (input.supportsV2 !== true) return relay.send(res, 400, { error: 'unsupported_client' });
    if (!validDevice(input.device)) return relay.send(res, 400, { error: 'invalid_device' });
    const request = requests.get(input.publicKey);
    if (!request) {
      requests.set(input.publicKey, {
        publicKey: input.publicKey,
        device: input.device,
        expiresAt: now() + REQUEST_TTL_MS,
        state: 'requested',
      });
      return relay.send(res, 200, { state: 'requested' });
    }
    if (request.device.id !== input.device.id) return relay.send(res, 403, { error: 'device_mismatch' });
    if (request.state === 'consumed') return relay.send(res, 410, { error: 'consumed' });
    if (request.state === 'denied') return relay.send(res, 403, { error: 'denied' });
    if (expired(request)) return relay.send(res, 410, { error: 'expired' });
    if (request.state === 'requested') return relay.send(res, 200, { state: 'requested' });
    request.state = 'consumed';
    return relay.send(res, 200, { state: 'authorized', response: request.response, tokenBox: request.tokenBox });
  }

  function grantCode(res, input) {
    const request = input && requests.get(input.publicKey);
    if (!request || request.state !== 'requested') return relay.send(res, 404, { error: 'unknown_request' });
    if (expired(request)) return relay.send(res, 410, { error: 'expired' });
    if (!request.code) {
      let code;
      do code = String(crypto.randomInt(0, 1000000)).padStart(6, '0');
      while (codes.has(code));
      request.code = code;
      codes.set(code, request.publicKey);
    }
    return relay.send(res, 200, { code: request.code, expiresAt: new Date(request.expiresAt).toISOString() });
  }

  function resolveCode(res, token, input) {
    if ((unknownCodes.get(token) || 0) >= MAX_UNKNOWN_CODES) return relay.send(res, 429, { error: 'rate_limited' });
    const request = input && typeof input.code === 'string' ? requests.get(codes.get(input.code)) : undefined;
    if (!request) {
      unknownCodes.set(token, (unknownCodes.get(token) || 0) + 1);
      return relay.send(res, 404, { error: 'not_found' });
    }
    if (expired(request)) return relay.send(res, 410, { error: 'expired', reason: 'expired' });
    if (request.state !== 'requested') return relay.send(res, 410, { error: 'consumed', reason: 'consumed' });
    return relay.send(res, 200, { publicKey: request.publicKey });
  }

  /// The phone's answer or refusal of a waiting request; null after answering the failure.
  function waitingRequest(res, input) {
    if (!input || !strictBase64(input.publicKey, 32)) return relay.send(res, 400, { error: 'invalid_public_key' }), null;
    const request = requests.get(input.publicKey);
    if (!request) return relay.send(res, 404, { error: 'unknown_request' }), null;
    if (expired(request)) return relay.send(res, 410, { error: 'expired' }), null;
    if (request.state !== 'requested') return relay.send(res, 409, { error: 'already_answered' }), null;
    return request;
  }

  function respond(res, token, input) {
    const request = waitingRequest(res, input);
    if (!request) return;
    if (!strictBase64(input.response, 104)) return relay.send(res, 400, { error: 'invalid_response' });
    const issued = `mac-${crypto.randomBytes(12).toString('hex')}`;
    const refused = relay.approveDeviceLogin(token, request.device, issued);
    if (refused) return relay.send(res, refused.status, { error: refused.error });
    request.state = 'authorized';
    request.approvedBy = token;
    request.response = input.response;
    request.tokenBox = seal(Buffer.from(issued, 'utf8'), Buffer.from(request.publicKey, 'base64')).toString('base64');
    relay.send(res, 200, { success: true });
  }

  function deny(res, input) {
    const request = waitingRequest(res, input);
    if (!request) return;
    request.state = 'denied';
    relay.send(res, 200, { success: true });
  }

  const handler = (req, res, entry, { path }) => {
    if (req.method !== 'POST') return false;
    const input = body(entry);
    switch (path) {
      case '/v1/auth/request':
        authRequest(res, input);
        return true;
      case '/v1/pairing/codes':
        grantCode(res, input);
        return true;
      case '/__auth/clock':
        offsetMs += Number((input && input.advanceMs) || 0);
        relay.send(res, 200, { success: true });
        return true;
      case '/v1/pairing/codes/resolve':
      case '/v1/auth/response':
      case '/v1/auth/deny': {
        const account = relay.requireAccount(req, res);
        if (!account) return true;
        const token = relay.bearer(req);
        if (path === '/v1/pairing/codes/resolve') resolveCode(res, token, input);
        else if (path === '/v1/auth/response') respond(res, token, input);
        else deny(res, input);
        return true;
      }
      default:
        return false;
    }
  };
  handler.reset = () => {
    requests = new Map();
    codes = new Map();
    unknownCodes = new Map();
    offsetMs = 0;
  };
  return handler;
};
