'use strict';
// Login routes: institution check, register list, PIN login, offline admission list, logout.
const crypto = require('crypto');
const tokens = require('../tokens');
const demo = require('../demo_data');
const book = require('../shift_book');

const deviceTokens = new Set();

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice('Bearer '.length) : '';
}

function knownInstitution(headers) {
  return headers.institution === demo.INSTITUTION_TOKEN;
}

function register(router) {
  router.add('GET', /^\/institutions\/([^/]+)\/check$/, ({ params }) => {
    let token;
    try {
      token = decodeURIComponent(params[0]);
    } catch {
      return { status: 404, body: { message: 'Institution not found' } };
    }
    if (token !== demo.INSTITUTION_TOKEN) return { status: 404, body: { message: 'Institution not found' } };
    return { status: 200, body: demo.institution };
  });

  router.add('GET', '/cashRegisters', ({ headers }) => {
    if (!knownInstitution(headers)) return { status: 401, body: { message: 'Invalid institution token' } };
    // Each register lists its open shift, so a till can tell free registers from those in use.
    const data = demo.cashRegisters.map((r) => {
      const shift = book.openShift(r.id);
      return { ...r, shifts: shift ? [{ id: shift.id }] : [] };
    });
    return { status: 200, body: { data } };
  });

  router.add('POST', '/auth/login-by-pin', ({ body }) => {
    if (!body || typeof body !== 'object' || typeof body.pin !== 'string' || !Number.isInteger(body.cashRegisterId)) {
      return { status: 400, body: { message: 'pin and cashRegisterId are required' } };
    }
    if (body.institution !== demo.INSTITUTION_TOKEN) return { status: 401, body: { message: 'Invalid institution' } };
    if (!demo.cashRegisters.some((r) => r.id === body.cashRegisterId)) return { status: 404, body: { message: 6 } };
    const entry = demo.staffEntryByPin(body.pin);
    if (!entry) return { status: 401, body: { message: 'Invalid PIN' } };
    const staff = entry.record;
    if (entry.accessCode !== null) return { status: 403, body: { message: entry.accessCode } };
    if (book.withdrawnCode() !== null) return { status: 403, body: { message: book.withdrawnCode() } };

    let deviceToken = typeof body.deviceToken === 'string' ? body.deviceToken : '';
    if (!deviceTokens.has(deviceToken)) {
      deviceToken = crypto.randomBytes(24).toString('base64url');
      deviceTokens.add(deviceToken);
    }
    return {
      status: 200,
      body: {
        staff,
        shift: book.openShift(body.cashRegisterId),
        accessToken: tokens.issueAccessToken(staff.id),
        institution: demo.institution,
        legalEntities: demo.legalEntities,
        deviceToken,
      },
    };
  });

  router.add('GET', '/auth/oflajn-dopusk', ({ headers }) => {
    if (!tokens.isAccessTokenValid(bearer(headers))) return { status: 401, body: { message: 'Unauthorized' } };
    if (!knownInstitution(headers)) return { status: 403, body: { message: 'Unknown institution' } };
    if (!deviceTokens.has(headers['x-device-token'])) return { status: 403, body: { message: 'Unknown device' } };
    return { status: 200, body: demo.admissionList() };
  });

  router.add('POST', '/auth/logout', ({ headers }) => {
    const token = bearer(headers);
    if (token) tokens.revokeAccessToken(token);
    return { status: 200, body: {} };
  });
}

module.exports = { register };
