'use strict';
// Receipts the tax server has not fiscalised yet, the software register's offline state and a
// failing pending-shift count, as the demo starts and as tests steer them.
function demoReceipts() {
  return [{ uuid: 'demo-nonfiscal-1', number: 'D-0007', sum: 185, created_at: new Date(Date.now() - 40 * 60 * 1000).toISOString(), fail: false }];
}

const state = { receipts: demoReceipts(), offline: null, pendingCountFails: false };

// Receipts still waiting, as "/fiscal-pending" lists them.
const pending = () => state.receipts.map(({ fail, ...receipt }) => receipt);

// Tries every waiting receipt once: one entry per receipt; a receipt marked to fail stays.
function resend() {
  const results = state.receipts.map((r) =>
    r.fail ? { uuid: r.uuid, ok: false, oshibka: 'Tax server refused the receipt' } : { uuid: r.uuid, ok: true });
  state.receipts = state.receipts.filter((r) => r.fail);
  return results;
}

// {receipts: [{uuid, fail}]} replaces the list; {offline: [minutes...] | null}; {pendingCountFails}.
function steer(body) {
  if (Array.isArray(body.receipts)) {
    state.receipts = body.receipts.map((r, i) => ({
      uuid: String(r.uuid || `test-${i + 1}`),
      number: String(r.number || `T-${i + 1}`),
      sum: Number(r.sum) || 0,
      created_at: new Date().toISOString(),
      fail: r.fail === true,
    }));
  }
  if (body.offline !== undefined) {
    if (body.offline !== null && !(Array.isArray(body.offline) && body.offline.every(Number.isFinite))) {
      throw new Error('offline must be a list of minutes or null');
    }
    state.offline = body.offline;
  }
  if (body.pendingCountFails !== undefined) state.pendingCountFails = body.pendingCountFails === true;
}

// The answer of "/shifts/prro-oflajn".
function offlineState() {
  const kasy = (state.offline || []).map((minutes, i) => ({ id: i + 1, zalyshylosHvylyn: minutes }));
  return { izvestno: true, kasy };
}

const pendingCountFails = () => state.pendingCountFails;

module.exports = { pending, resend, steer, offlineState, pendingCountFails };
