'use strict';
// The computer's side of the git remote calls ("gitStatus", "gitDiff", "gitCommit", "gitRestore") for
// the rpc-call daemon (routes/rpc-daemon.js): real git, run without a shell in the project folder a
// test registered for a computer or session id. Git's own failure answers {success: false, error}.
// Control route:
//   POST /__git  {id, root}  the project folder of calls on <id>
// A script for the same id and method (POST /__rpc/script) still comes first.

const { execFileSync } = require('child_process');

module.exports = (relay) => {
  const state = { roots: new Map() };
  function reset() {
    state.roots = new Map();
  }

  function git(root, args) {
    return execFileSync('git', ['-C', root, ...args], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  }

  function inRepository(root) {
    try {
      return git(root, ['rev-parse', '--is-inside-work-tree']).trim() === 'true';
    } catch (err) {
      return false;
    }
  }

  function paths(params) {
    return params && Array.isArray(params.paths) ? params.paths.filter((p) => typeof p === 'string') : [];
  }

  function status(root) {
    if (!inRepository(root)) return { success: true, isRepository: false };
    const lines = git(root, ['status', '--porcelain=v1', '--branch', '--untracked-files=all']).split('\n');
    let branch = null;
    const files = [];
    for (const line of lines) {
      if (line.startsWith('## ')) branch = line.slice(3).split('...')[0];
      else if (line.length > 3) files.push({ path: line.slice(3), status: line.slice(0, 2).trim() === '??' ? 'untracked' : line.slice(0, 2).trim() });
    }
    return { success: true, isRepository: true, branch, files };
  }

  function diff(root, params) {
    const file = params && typeof params.path === 'string' ? params.path : '';
    const text = git(root, ['diff', '--', file]);
    let added = 0;
    let removed = 0;
    for (const line of text.split('\n')) {
      if (line.startsWith('+') && !line.startsWith('+++')) added += 1;
      else if (line.startsWith('-') && !line.startsWith('---')) removed += 1;
    }
    return { success: true, path: file, diff: text, added, removed };
  }

  function commit(root, params) {
    const chosen = paths(params);
    if (chosen.length > 0) git(root, ['add', '--', ...chosen]);
    else git(root, ['add', '-A']);
    const message = params && typeof params.message === 'string' ? params.message : '';
    git(root, ['-c', 'user.name=Test', '-c', 'user.email=test@example.invalid', 'commit', '-q', '-m', message]);
    const hash = git(root, ['rev-parse', 'HEAD']).trim();
    const committed = git(root, ['show', '--name-only', '--format=', 'HEAD']).split('\n').filter((l) => l !== '').length;
    return { success: true, hash, message, committed };
  }

  function restore(root, params) {
    const chosen = paths(params);
    git(root, ['checkout', '--', ...(chosen.length > 0 ? chosen : ['.'])]);
    return { success: true, restored: chosen };
  }

  const methods = { gitStatus: status, gitDiff: diff, gitCommit: commit, gitRestore: restore };
  relay.rpcMethodHandlers = relay.rpcMethodHandlers || new Map();
  for (const [method, run] of Object.entries(methods)) {
    const fallback = relay.rpcMethodHandlers.get(method);
    relay.rpcMethodHandlers.set(method, (params, context) => {
      const root = state.roots.get(context.id);
      if (root === undefined) {
        if (fallback) return fallback(params, context);
        return { error: `RPC Method Not Found: ${method}` };
      }
      try {
        return run(root, params);
      } catch (err) {
        const text = err && err.stderr ? String(err.stderr).trim() : String(err && err.message ? err.message : err);
        return { success: false, error: text };
      }
    });
  }

  function handle(req, res, entry, { path }) {
    if (path !== '/__git') return false;
    let body = {};
    try {
      body = entry.body ? JSON.parse(entry.body) : {};
    } catch (err) {
      relay.send(res, 400, { error: 'invalid json' });
      return true;
    }
    state.roots.set(String(body.id), String(body.root || ''));
    relay.send(res, 200, { success: true });
    return true;
  }
  handle.reset = reset;
  return handle;
};
