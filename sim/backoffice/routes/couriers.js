'use strict';
// The institution's couriers ("/couriers") and their delivery of QR and site orders: assigning
// a courier stores "kurer_id" and sets "dostavka_status" to "naznachen" (none clears both); the
// status call stores "dostavka_status".
const tokens = require('../tokens');
const qrOrders = require('./qr_orders');

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };
const notFound = { status: 404, body: { message: 'QR order not found' } };
const STATES = ['naznachen', 'v_puti', 'dostavlen'];
const couriers = [
  { id: 7, imya: 'Bohdan' },
  { id: 8, imya: 'Kateryna' },
];

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
}

function register(router) {
  router.add('GET', '/couriers', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    return { status: 200, body: couriers };
  });
  const route = (tail, handler) => {
    router.add('PATCH', new RegExp(`^/couriers/order/([^/]+)${tail}$`), (ctx) => {
      if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
      let uuid;
      try {
        uuid = decodeURIComponent(ctx.params[0]);
      } catch {
        return { status: 400, body: { message: 'Bad path' } };
      }
      const o = qrOrders.find(uuid);
      if (!o) return notFound;
      const body = ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {};
      return handler(o, body);
    });
  };
  route('', (o, body) => {
    if (body.kurerId === null) {
      o.kurer_id = null;
      o.dostavka_status = null;
    } else if (couriers.some((c) => c.id === body.kurerId)) {
      o.kurer_id = body.kurerId;
      o.dostavka_status = 'naznachen';
    } else {
      return { status: 400, body: { message: 'kurerId must be a courier of the institution or null' } };
    }
    return { status: 200, body: { success: true } };
  });
  route('/status', (o, body) => {
    if (!STATES.includes(body.status)) return { status: 400, body: { message: `status must be one of ${STATES.join(', ')}` } };
    o.dostavka_status = body.status;
    return { status: 200, body: { success: true } };
  });
}

module.exports = { register, couriers };
