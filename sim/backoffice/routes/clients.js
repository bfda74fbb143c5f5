'use strict';
// Customers of the demo institution: a search by guest card (and name), and the customer of a
// QR code from the customer app. The test hook "clients" takes {"dropQr": true} (the QR route
// closes the connection without an answer) and {"add": {...}} (one more customer).
const tokens = require('../tokens');

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
}

// Guest cards are 10 digits, the last the Luhn check digit of the first nine.
const clients = [
  { id: 501, name: 'Iryna', surname: 'Melnyk', karta: '1234567897', phone: '+380501112233', bonus_points: 5000 },
  { id: 502, name: 'Taras', surname: null, karta: 4000000002, phone: '+380671234567', bonus_points: 0 },
];

// QR codes of the customer app: valid ones name a customer, expired ones are answered 410.
const qrCodes = {
  'QNC1.6f1c2e3d-4b5a-4c6d-8e9f-0a1b2c3d4e5f.1700000000.AbCdEfGhIjKlMnOpQrStUv': { client: 501 },
  'QNC1.0b2e4c6d-8a9b-4c0d-9e1f-2a3b4c5d6e7f.1600000000.ZyXwVuTsRqPoNmLkJiHgFe': { expired: true },
};

const control = { dropQr: false };

function register(router) {
  router.add('GET', '/clients', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    const search = ctx.url.searchParams.get('search') || '';
    const lower = search.toLowerCase();
    const found = clients.filter(
      (c) => String(c.karta) === search || `${c.name} ${c.surname || ''}`.toLowerCase().includes(lower),
    );
    return { status: 200, body: { data: found } };
  });
  router.add('POST', '/clients/customer-qr', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    if (control.dropQr) {
      ctx.req.socket.destroy();
      return { status: 500, body: {} };
    }
    const code = ctx.body && typeof ctx.body.kod === 'string' ? ctx.body.kod : '';
    const entry = qrCodes[code];
    if (!entry) return { status: 404, body: { message: 'Unknown code' } };
    if (entry.expired) return { status: 410, body: { message: 'Code expired' } };
    return { status: 200, body: clients.find((c) => c.id === entry.client) };
  });
}

module.exports = { register, clients, control };
