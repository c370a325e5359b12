'use strict';
// The account service under /v1/kx/: e-mail codes, registration and password login, Apple login and
// registration, password reset and change, the migration of identities of the earlier product, the
// profile with the deletion state, devices with the current flag and revocation, logout, sign-out
// everywhere, and deletion with its cooling-off period and cancellation.
//
// Tokens it issues are tokens of one relay account per service account (the relay's own routes see
// the same store for every device of an account). A computer that a phone signs in (routes/auth.js,
// `relay.approveDeviceLogin`) becomes a device of the phone's account with the token it is given:
// the phone's service account when the phone signed in here, else an account made then for the
// phone's bearer token (no address, password or Apple identity; the phone is its first device and
// the account keeps the phone's store), so that both sign-in ways reach every route below with
// their tokens. A revoked device's token answers 401
// "device_revoked" and a deleted account's tokens 401 "Account deleted", here and on the relay's
// routes. Errors carry the service's codes ({"error": "weak_password"}, ...).
//
// Apple identity tokens of the stand-in are "apple-test:<subject>"; any other text is rejected.
//
// Test hooks (journaled like every request):
//   GET  /__account/codes?email=ADDRESS   the last code sent to an address {code, purpose, expiresAt}
//   POST /__account/clock {advanceMs}     moves this family's clock (codes expire after 10 minutes,
//                                         a scheduled deletion happens once its time has passed)
//   POST /__account/legacy {token, secret, appleSubject?, migratedTo?}
//                                         an identity of the earlier product (secret: standard Base64);
//                                         with migratedTo (an e-mail address) it counts as migrated
//   POST /__account/accounts {email?, password?, secret, appleSubject?, migrated?}
//                                         an account made directly, e.g. one holding another secret
//   POST /__account/config {deleteCooling}  whether deletion waits for the cooling-off period
//   POST /__account/fail {route, status, body?, times?}
//                                         the next `times` (default 1) calls of `route` ("POST login",
//                                         "GET me", ...) answer `status` with `body` (JSON; none when
//                                         absent) instead of doing their work

const crypto = require('crypto');
const nacl = require('tweetnacl');

const CODE_TTL_MS = 10 * 60 * 1000;
const DELETE_COOLING_MS = 7 * 24 * 60 * 60 * 1000;
const MAX_DEVICES = 20;
const DEVICE_KINDS = new Set(['phone', 'mac_app', 'cli']);
const PURPOSES = new Set(['register', 'reset', 'migrate']);
const COMMON_PASSWORDS = new Set(['password123', '1234567890', 'qwertyuiop', '0123456789']);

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

const validEmail = (email) => typeof email === 'string' && /^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(email);
const weakPassword = (password) => typeof password !== 'string' || password.length < 10 || COMMON_PASSWORDS.has(password);
const randomId = (prefix) => `${prefix}-${crypto.randomBytes(8).toString('hex')}`;

function maskEmail(email) {
  const [name, domain] = email.split('@');
  return `${name.slice(0, 1)}***@${domain}`;
}

/// The Ed25519 public key (standard Base64) whose seed is the 32 secret bytes.
function publicKeyOf(secret) {
  return Buffer.from(nacl.sign.keyPair.fromSeed(new Uint8Array(secret)).publicKey).toString('base64');
}

module.exports = (relay) => {
  let accounts = new Map(); // account id -> account
  let tokens = new Map(); // bearer token -> {accountId, deviceId}
  let codes = new Map(); // e-mail address -> the last code sent {code, purpose, expiresAt}
  let legacy = new Map(); // earlier product's token -> {secret (Base64), appleSubject, migratedTo}
  let deleteCooling = true;
  let offsetMs = 0;
  let failures = new Map(); // route -> [{status, body}], answered in order
  const now = () => Date.now() + offsetMs;

  function reset() {
    accounts = new Map();
    tokens = new Map();
    codes = new Map();
    legacy = new Map();
    deleteCooling = true;
    offsetMs = 0;
    failures = new Map();
  }

  // A kept relay keeps the accounts with their devices, the tokens and the earlier identities; the
  // codes, the clock and scripted failures are a test's and start afresh.
  if (typeof relay.keep === 'function')
    relay.keep('account', {
      save: () => ({ accounts, tokens, legacy, deleteCooling }),
      load: (value) => {
        if (value.accounts instanceof Map) accounts = value.accounts;
        if (value.tokens instanceof Map) tokens = value.tokens;
        if (value.legacy instanceof Map) legacy = value.legacy;
        if (typeof value.deleteCooling === 'boolean') deleteCooling = value.deleteCooling;
      },
    });

  function body(entry) {
    try {
      const value = JSON.parse(entry.body || '');
      return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
    } catch (err) {
      return null;
    }
  }

  const byEmail = (email) => [...accounts.values()].find((a) => a.email === email && !a.deleted);
  const byApple = (subject) => [...accounts.values()].find((a) => a.appleSubject === subject && !a.deleted);

  function createAccount({ email, password, secret, appleSubject, migrated, storeKey }) {
    const id = randomId('acct');
    const account = {
      id,
      storeKey: storeKey || `account:${id}`,
      email: email || null,
      password: password || null,
      secret,
      appleSubject: appleSubject || null,
      migrated: Boolean(migrated),
      deleteAfterMs: null,
      deleted: false,
      devices: new Map(), // device id -> {id, clientId, kind, name, appVersion, lastSeenMs, token}
    };
    accounts.set(account.id, account);
    return account;
  }

  function revokeToken(token, state) {
    tokens.delete(token);
    relay.tokenStates().set(token, state);
  }

  /// A scheduled deletion whose time has passed happens when the account is next looked at.
  function settle(account) {
    if (account.deleted || account.deleteAfterMs === null || now() < account.deleteAfterMs) return;
    account.deleted = true;
    for (const device of account.devices.values()) relay.tokenStates().set(device.token, 'deleted');
  }

  /// Signs a device in: the same local device of an account keeps its device id, with a new token
  /// (`token` when given, else one of the service's own).
  function signIn(account, device, token) {
    let row = [...account.devices.values()].find((d) => device && d.clientId === device.id);
    if (!row && account.devices.size >= MAX_DEVICES) return null;
    if (row) revokeToken(row.token, 'revoked');
    else row = { id: randomId('dev'), clientId: device ? device.id : null };
    Object.assign(row, {
      kind: device ? device.kind : undefined,
      name: device ? device.name : undefined,
      appVersion: device ? device.appVersion : undefined,
      lastSeenMs: now(),
      token: token || randomId('kx'),
    });
    account.devices.set(row.id, row);
    tokens.set(row.token, { accountId: account.id, deviceId: row.id });
    relay.bindToken(row.token, account.storeKey);
    return row;
  }

  /// The account of a phone that approves a device login: its service account, or one made now for
  /// its bearer token, with the phone as its first device.
  function approverAccount(phoneToken) {
    const held = tokens.get(phoneToken);
    if (held) return accounts.get(held.accountId);
    const account = createAccount({ secret: null, storeKey: relay.accountKey(phoneToken) });
    const phone = { id: randomId('dev'), clientId: null, kind: 'phone', name: 'Phone', lastSeenMs: now(), token: phoneToken };
    account.devices.set(phone.id, phone);
    tokens.set(phoneToken, { accountId: account.id, deviceId: phone.id });
    return account;
  }

  /// Signs the computer of an approved device login in to the approving phone's account with the
  /// token the login hands it: null once signed in, else the failure to answer {status, error}.
  relay.approveDeviceLogin = (phoneToken, device, token) => {
    const account = approverAccount(phoneToken);
    settle(account);
    if (account.deleted) return { status: 401, error: 'Account deleted' };
    return signIn(account, device, token) ? null : { status: 403, error: 'too_many_devices' };
  };

  function loginAnswer(res, account, device) {
    const row = signIn(account, device);
    if (!row) return relay.send(res, 403, { error: 'too_many_devices' });
    return relay.send(res, 200, { accountId: account.id, deviceId: row.id, token: row.token, secret: account.secret });
  }

  /// The account and device of the request's token, or null after answering 401.
  function caller(req, res) {
    const token = relay.bearer(req);
    const state = token !== null ? relay.tokenStates().get(token) : undefined;
    if (state === 'revoked') return relay.send(res, 401, { error: 'device_revoked' }), null;
    if (state === 'deleted') return relay.send(res, 401, { error: 'Account deleted' }), null;
    const held = token !== null ? tokens.get(token) : undefined;
    if (!held) return relay.send(res, 401, { error: 'invalid_credentials' }), null;
    const account = accounts.get(held.accountId);
    settle(account);
    if (account.deleted) return relay.send(res, 401, { error: 'Account deleted' }), null;
    const device = account.devices.get(held.deviceId);
    device.lastSeenMs = now();
    return { account, device, token };
  }

  /// Consumes the code last sent to the address for this purpose; false when wrong or expired. The
  /// routes check everything else first, so a refused password does not use up the code.
  function useCode(email, purpose, code) {
    const sent = codes.get(email);
    if (!sent || sent.purpose !== purpose || sent.code !== code || now() >= sent.expiresAt) return false;
    codes.delete(email);
    return true;
  }

  function appleSubject(identityToken, nonce) {
    if (typeof nonce !== 'string' || nonce.length === 0) return null;
    if (typeof identityToken !== 'string' || !identityToken.startsWith('apple-test:')) return null;
    const subject = identityToken.slice('apple-test:'.length);
    return subject.length > 0 ? subject : null;
  }

  /// The proof of a sign-out everywhere or a deletion; answers the failure and returns false.
  function proven(res, account, input) {
    if (typeof input.password === 'string') {
      if (account.password !== null && input.password === account.password) return true;
      return relay.send(res, 401, { error: account.password === null ? 'no_password' : 'invalid_credentials' }), false;
    }
    if (input.identityToken !== undefined) {
      if (account.appleSubject !== null && appleSubject(input.identityToken, input.nonce) === account.appleSubject) return true;
      return relay.send(res, 403, { error: 'apple_rejected' }), false;
    }
    return relay.send(res, 400, { error: 'proof_required' }), false;
  }

  /// A new account's secret and its published key; answers the failure and returns null.
  function newSecret(res, input) {
    const secret = strictBase64(input.secret, 32);
    if (!secret || input.publicKey !== publicKeyOf(secret)) return relay.send(res, 400, { error: 'bad_secret' }), null;
    return input.secret;
  }

  const routes = {
    'GET capabilities': (req, res) => relay.send(res, 200, { login: true, migrate: true, deleteCooling }),

    'POST email/code': (req, res, input) => {
      if (relay.bearer(req) !== null && !caller(req, res)) return;
      if (!validEmail(input.email)) return relay.send(res, 400, { error: 'email_invalid' });
      if (!PURPOSES.has(input.purpose)) return relay.send(res, 400, { error: 'invalid_purpose' });
      const code = String(crypto.randomInt(0, 1000000)).padStart(6, '0');
      codes.set(input.email, { code, purpose: input.purpose, lang: input.lang, expiresAt: now() + CODE_TTL_MS });
      relay.send(res, 202, { sent: true });
    },

    'POST account/register': (req, res, input) => {
      if (!validEmail(input.email)) return relay.send(res, 400, { error: 'email_invalid' });
      if (!validDevice(input.device)) return relay.send(res, 400, { error: 'invalid_device' });
      if (weakPassword(input.password)) return relay.send(res, 400, { error: 'weak_password' });
      const secret = newSecret(res, input);
      if (!secret) return;
      if (!useCode(input.email, 'register', input.code)) return relay.send(res, 400, { error: 'code_invalid' });
      if (byEmail(input.email)) return relay.send(res, 409, { error: 'account_exists' });
      loginAnswer(res, createAccount({ email: input.email, password: input.password, secret }), input.device);
    },

    'POST login': (req, res, input) => {
      if (!validDevice(input.device)) return relay.send(res, 400, { error: 'invalid_device' });
      const account = byEmail(input.email);
      if (account) settle(account);
      if (!account || account.deleted) return relay.send(res, 401, { error: 'invalid_credentials' });
      if (account.password === null) return relay.send(res, 401, { error: 'no_password' });
      if (account.password !== input.password) return relay.send(res, 401, { error: 'invalid_credentials' });
      loginAnswer(res, account, input.device);
    },

    'POST apple/login': (req, res, input) => {
      if (!validDevice(input.device)) return relay.send(res, 400, { error: 'invalid_device' });
      const subject = appleSubject(input.identityToken, input.nonce);
      if (!subject) return relay.send(res, 403, { error: 'apple_rejected' });
      const account = byApple(subject);
      if (!account) return relay.send(res, 404, { error: 'apple_not_registered' });
      loginAnswer(res, account, input.device);
    },

    'POST apple/register': (req, res, input) => {
      if (!validDevice(input.device)) return relay.send(res, 400, { error: 'invalid_device' });
      const subject = appleSubject(input.identityToken, input.nonce);
      if (!subject) return relay.send(res, 403, { error: 'apple_rejected' });
      if (byApple(subject)) return relay.send(res, 409, { error: 'account_exists' });
      const secret = newSecret(res, input);
      if (!secret) return;
      loginAnswer(res, createAccount({ appleSubject: subject, secret }), input.device);
    },

    'POST password/reset': (req, res, input) => {
      if (!validDevice(input.device)) return relay.send(res, 400, { error: 'invalid_device' });
      if (weakPassword(input.newPassword)) return relay.send(res, 400, { error: 'weak_password' });
      if (!useCode(input.email, 'reset', input.code)) return relay.send(res, 400, { error: 'code_invalid' });
      const account = byEmail(input.email);
      if (!account) return relay.send(res, 404, { error: 'not_found' });
      account.password = input.newPassword;
      loginAnswer(res, account, input.device);
    },

    'POST password/change': (req, res, input) => {
      const who = caller(req, res);
      if (!who) return;
      if (who.account.password === null) return relay.send(res, 400, { error: 'no_password' });
      if (input.current !== who.account.password) return relay.send(res, 401, { error: 'invalid_credentials' });
      if (weakPassword(input.new)) return relay.send(res, 400, { error: 'weak_password' });
      who.account.password = input.new;
      relay.send(res, 200, { changed: true });
    },

    'POST migrate': (req, res, input) => {
      const token = relay.bearer(req);
      const earlier = token !== null ? legacy.get(token) : undefined;
      if (!earlier) return relay.send(res, 401, { error: 'invalid_credentials' });
      if (input.secret !== earlier.secret) return relay.send(res, 400, { error: 'bad_secret' });
      if (earlier.migratedTo) return relay.send(res, 409, { error: 'already_migrated' });
      let account;
      if (input.email !== undefined) {
        if (!validEmail(input.email)) return relay.send(res, 400, { error: 'email_invalid' });
        if (weakPassword(input.password)) return relay.send(res, 400, { error: 'weak_password' });
        if (!useCode(input.email, 'migrate', input.code)) return relay.send(res, 400, { error: 'code_invalid' });
        if (byEmail(input.email)) return relay.send(res, 409, { error: 'account_exists' });
        account = createAccount({ email: input.email, password: input.password, secret: earlier.secret, migrated: true });
      } else {
        if (!earlier.appleSubject) return relay.send(res, 403, { error: 'apple_rejected' });
        account = createAccount({ appleSubject: earlier.appleSubject, secret: earlier.secret, migrated: true });
      }
      earlier.migratedTo = account.id;
      const row = signIn(account, null);
      relay.send(res, 200, { migrated: true, token: row.token, deviceId: row.id });
    },

    'GET me': (req, res) => {
      const who = caller(req, res);
      if (!who) return;
      const { account } = who;
      const answer = {
        hasPassword: account.password !== null,
        appleLinked: account.appleSubject !== null,
        migrated: account.migrated,
        deviceId: who.device.id,
      };
      if (account.email) answer.email_masked = maskEmail(account.email);
      if (account.deleteAfterMs !== null) answer.deletion = { scheduled: true, deleteAfterMs: account.deleteAfterMs };
      relay.send(res, 200, answer);
    },

    'GET devices': (req, res) => {
      const who = caller(req, res);
      if (!who) return;
      const devices = [...who.account.devices.values()].map((d) => ({
        id: d.id,
        kind: d.kind,
        name: d.name,
        appVersion: d.appVersion,
        lastSeenMs: d.lastSeenMs,
        current: d.id === who.device.id,
      }));
      relay.send(res, 200, { devices });
    },

    'POST logout': (req, res) => {
      const who = caller(req, res);
      if (!who) return;
      who.account.devices.delete(who.device.id);
      revokeToken(who.token, 'revoked');
      res.writeHead(204);
      res.end();
    },

    'POST account/signout-all': (req, res, input) => {
      const who = caller(req, res);
      if (!who || !proven(res, who.account, input)) return;
      for (const device of who.account.devices.values()) revokeToken(device.token, 'revoked');
      who.account.devices.clear();
      res.writeHead(204);
      res.end();
    },

    'DELETE account': (req, res, input) => {
      const who = caller(req, res);
      if (!who || !proven(res, who.account, input)) return;
      if (deleteCooling) {
        who.account.deleteAfterMs = now() + DELETE_COOLING_MS;
        return relay.send(res, 200, { deleted: false, scheduled: true, deleteAfterMs: who.account.deleteAfterMs });
      }
      who.account.deleted = true;
      for (const device of who.account.devices.values()) relay.tokenStates().set(device.token, 'deleted');
      relay.send(res, 200, { deleted: true });
    },

    'POST account/delete/cancel': (req, res) => {
      const who = caller(req, res);
      if (!who) return;
      if (who.account.deleteAfterMs === null) return relay.send(res, 404, { error: 'not_found' });
      who.account.deleteAfterMs = null;
      res.writeHead(204);
      res.end();
    },
  };

  function revokeDevice(req, res, encodedId) {
    const who = caller(req, res);
    if (!who) return;
    const id = decodeURIComponent(encodedId);
    const device = who.account.devices.get(id);
    if (!device) return relay.send(res, 404, { error: 'not_found' });
    who.account.devices.delete(id);
    revokeToken(device.token, 'revoked');
    res.writeHead(204);
    res.end();
  }

  function hook(req, res, path, url, input) {
    if (req.method === 'GET' && path === '/__account/codes') {
      const sent = codes.get(url.searchParams.get('email'));
      if (!sent) return relay.send(res, 404, { error: 'no code sent' });
      return relay.send(res, 200, { code: sent.code, purpose: sent.purpose, lang: sent.lang, expiresAt: sent.expiresAt });
    }
    if (req.method !== 'POST' || !input) return relay.send(res, 400, { error: 'bad hook request' });
    if (path === '/__account/clock') {
      offsetMs += Number(input.advanceMs) || 0;
      return relay.send(res, 200, { now: now() });
    }
    if (path === '/__account/legacy') {
      legacy.set(input.token, { secret: input.secret, appleSubject: input.appleSubject || null, migratedTo: input.migratedTo || null });
      return relay.send(res, 200, { success: true });
    }
    if (path === '/__account/accounts') {
      const account = createAccount(input);
      return relay.send(res, 200, { accountId: account.id });
    }
    if (path === '/__account/fail') {
      const status = Number(input.status);
      if (typeof input.route !== 'string' || !Number.isInteger(status)) {
        return relay.send(res, 400, { error: 'route and status are required' });
      }
      const times = Number.isInteger(input.times) && input.times > 0 ? input.times : 1;
      const queued = failures.get(input.route) || [];
      for (let i = 0; i < times; i += 1) queued.push({ status, body: input.body });
      failures.set(input.route, queued);
      return relay.send(res, 200, { queued: queued.length });
    }
    if (path === '/__account/config') {
      if (typeof input.deleteCooling === 'boolean') deleteCooling = input.deleteCooling;
      return relay.send(res, 200, { success: true });
    }
    return relay.send(res, 404, { error: 'no such hook' });
  }

  const handler = (req, res, entry, { url, path }) => {
    if (path.startsWith('/__account/')) {
      hook(req, res, path, url, body(entry));
      return true;
    }
    if (!path.startsWith('/v1/kx/')) return false;
    const relative = path.slice('/v1/kx/'.length);
    const revoke = req.method === 'DELETE' && relative.match(/^devices\/([^/]+)$/);
    if (revoke) {
      revokeDevice(req, res, revoke[1]);
      return true;
    }
    const name = `${req.method} ${relative}`;
    const route = routes[name];
    if (!route) return false; // the relay's own /v1/kx/ routes (acks, notification rules)
    const scripted = failures.get(name);
    if (scripted && scripted.length > 0) {
      const failure = scripted.shift();
      relay.send(res, failure.status, failure.body === undefined ? '' : failure.body);
      return true;
    }
    const input = req.method === 'GET' ? {} : body(entry) || {};
    route(req, res, input);
    return true;
  };
  handler.reset = reset;
  return handler;
};
