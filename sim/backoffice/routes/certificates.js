'use strict';
// Gift certificates of the demo institution: a lookup by code and a hold of an amount for a
// ticket. The lookup ignores case, blanks and dashes, so "demo100" finds "DEMO-100" and answers
// its kod as the back office writes it; a hold names that kod exactly. A repeat of a hold for
// the same ticket and amount answers the first hold and takes nothing twice.
const tokens = require('../tokens');

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
}

// Balances in cents; the answer gives them in units.
const certificates = [
  { kod: 'DEMO-100', sostoyanie: 'dejstvuet', cents: 10000, srok_do: '2027-12-31' },
  { kod: 'DEMO-5', sostoyanie: 'dejstvuet', cents: 500, srok_do: '2027-12-31' },
  { kod: 'DEMO-USED', sostoyanie: 'ispolzovan', cents: 0, srok_do: '2027-12-31' },
  { kod: 'DEMO-OLD', sostoyanie: 'prosrochen', cents: 2500, srok_do: '2025-01-31' },
];

// Holds in order, and the first answer per "ticket|kod|cents".
const holds = [];
const byRequest = new Map();

const loose = (text) => text.toUpperCase().replace(/[\s-]/g, '');

function answerOf(certificate) {
  return {
    kod: certificate.kod,
    ostatok: certificate.cents / 100,
    sostoyanie: certificate.sostoyanie,
    srok_do: certificate.srok_do,
  };
}

function decoded(segment) {
  try {
    return decodeURIComponent(segment);
  } catch {
    return null;
  }
}

function register(router) {
  router.add('GET', /^\/certificates\/([^/]+)$/, (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    const code = decoded(ctx.params[0]);
    const found = code === null ? null : certificates.find((c) => loose(c.kod) === loose(code));
    if (!found) return { status: 404, body: { message: 'Certificate not found' } };
    return { status: 200, body: answerOf(found) };
  });
  router.add('POST', '/certificates/hold', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    const body = ctx.body || {};
    const ticketUuid = typeof body.ticketUuid === 'string' ? body.ticketUuid : '';
    const kod = typeof body.kod === 'string' ? body.kod : '';
    const summa = body.summa;
    if (!ticketUuid || !kod || typeof summa !== 'number' || !Number.isFinite(summa) || summa <= 0) {
      return { status: 400, body: { message: ['kod, ticketUuid and a positive summa are required'] } };
    }
    const cents = Math.round(summa * 100);
    const key = `${ticketUuid}|${kod}|${cents}`;
    if (byRequest.has(key)) return byRequest.get(key);
    const certificate = certificates.find((c) => c.kod === kod);
    if (!certificate) return { status: 404, body: { message: 'Certificate not found' } };
    if (certificate.sostoyanie !== 'dejstvuet') {
      return { status: 409, body: { message: `Certificate is ${certificate.sostoyanie}` } };
    }
    if (cents > certificate.cents) {
      return { status: 400, body: { message: ['Not enough on the certificate', `Balance: ${certificate.cents / 100}`] } };
    }
    certificate.cents -= cents;
    const hold = { id: holds.length + 1, kod, ticketUuid, summa: cents / 100, ostatok: certificate.cents / 100 };
    holds.push(hold);
    const answer = { status: 201, body: hold };
    byRequest.set(key, answer);
    return answer;
  });
}

module.exports = { register, certificates, holds };
