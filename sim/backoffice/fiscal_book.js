'use strict';
// Fiscalisation as tests steer it. Normally a completed ticket is fiscalised by its first
// "ticket-fs" request; once deferred, only tickets marked fiscalised get their fiscal data and
// the others answer success without any. "ticket-fs" requests are counted per ticket.
const state = { deferred: false, fiscalised: new Set(), offline: new Set(), requests: new Map() };

function counted(uuid) {
  state.requests.set(uuid, (state.requests.get(uuid) || 0) + 1);
}

const ready = (uuid) => !state.deferred || state.fiscalised.has(uuid);

function setDeferred(deferred) {
  state.deferred = deferred === true;
}

// An offline-registered receipt has a number of three groups of digits.
function markFiscalised(uuid, offline) {
  state.fiscalised.add(String(uuid));
  if (offline === true) state.offline.add(String(uuid));
}

const offline = (uuid) => state.offline.has(uuid);

const requests = () => Object.fromEntries(state.requests);

module.exports = { counted, ready, offline, setDeferred, markFiscalised, requests };
