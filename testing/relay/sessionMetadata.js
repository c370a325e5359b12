'use strict';
// The metadata of the relay stand-in's session and machine records, shared by the realtime
// "update-metadata" and "machine-update-metadata" compare-and-sets and the control route through which
// a test plays another writer: one metadata text and one version per record, so that a create answer,
// a listing and a realtime write agree.

/// Writes `metadata` when `expectedVersion` is the record's version; the relay's answer either way.
function compareAndSet(session, expectedVersion, metadata) {
  const current = session.metadataVersion;
  if (expectedVersion !== current) return { result: 'version-mismatch', version: current, metadata: session.metadata };
  session.metadata = metadata;
  session.metadataVersion = current + 1;
  session.updatedAt = Date.now();
  return { result: 'success', version: session.metadataVersion, metadata };
}

/// Another writer's change: the metadata replaced whatever the version, which moves on by one.
function overwrite(session, metadata) {
  return compareAndSet(session, session.metadataVersion, metadata);
}

function findSession(store, sessionId) {
  return store.sessions.find((s) => s.id === sessionId) || null;
}

/// A computer's record (routes/machines.js) has the same metadata and version fields as a session's.
function findMachine(store, machineId) {
  return (store.machines || []).find((m) => m.id === machineId) || null;
}

module.exports = { compareAndSet, overwrite, findSession, findMachine };
