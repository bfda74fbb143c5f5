'use strict';
// Customers of the demo institution: the list, a search by guest card, name, surname or phone,
// new customers, and the customer of a QR code from the customer app. The test hook "clients"
// takes {"dropQr": true} (the QR route closes the connection without an answer), {"add": {...}}
// (one more customer), {"addQr": {"<code>": {"client": <id>}}} (one more QR code), {"createAnswer": "data" | "bare" | "number" | "empty"} (how a creation is
// answered; "data" as shipped) and {"searchDelay": {"<text>": ms}} (the answer for that search
// text is held back).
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
  { id: 510, firstName: 'Anna', lastName: 'Kovalenko', phone: '+380931234501', personal_discount: 5, bonus_points: 120 },
  { id: 511, firstName: 'Ivan', lastName: 'Bondar', phone: '+380661234502', personal_discount: 0, bonus_points: 0 },
  { id: 512, name: 'Olha', surname: 'Shevchuk', contacts: [{ contact_type: 'PHONE', value: '+380971234503' }] },
];

// QR codes of the customer app: valid ones name a customer, expired ones are answered 410.
const qrCodes = {
  'QNC1.6f1c2e3d-4b5a-4c6d-8e9f-0a1b2c3d4e5f.1700000000.AbCdEfGhIjKlMnOpQrStUv': { client: 501 },
  'QNC1.0b2e4c6d-8a9b-4c0d-9e1f-2a3b4c5d6e7f.1600000000.ZyXwVuTsRqPoNmLkJiHgFe': { expired: true },
};

const control = { dropQr: false, createAnswer: 'data', searchDelay: {} };
let nextId = 900;

// What a search text is matched against: the card whole, or a part of a name, surname or phone.
function matches(c, search) {
  if (String(c.karta) === search) return true;
  const lower = search.toLowerCase();
  const phone = c.phone || (Array.isArray(c.contacts) && c.contacts[0] ? c.contacts[0].value : '') || '';
  return [c.firstName || c.name, c.lastName || c.surname, phone].some((v) => String(v || '').toLowerCase().includes(lower));
}

function text(value) {
  return typeof value === 'string' ? value : '';
}

function register(router) {
  router.add('GET', '/clients', async (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    const search = ctx.url.searchParams.get('search');
    if (search === null) return { status: 200, body: { data: clients } };
    const found = clients.filter((c) => matches(c, search));
    const delay = Number(control.searchDelay[search]) || 0;
    if (delay > 0) await new Promise((resolve) => setTimeout(resolve, delay));
    return { status: 200, body: { data: found } };
  });
  router.add('POST', '/clients', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    const b = ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {};
    const firstName = text(b.firstName).trim();
    const lastName = text(b.lastName).trim();
    if (!firstName || !lastName) return { status: 422, body: { message: 'firstName and lastName are required' } };
    const client = { id: nextId++, firstName, lastName, phone: text(b.phone), bonus_points: 0, balance: 0 };
    if (typeof b.gender === 'string') client.sex = b.gender;
    if (typeof b.personalDiscount === 'number') client.personal_discount = b.personalDiscount;
    if (typeof b.comment === 'string') client.comment = b.comment;
    if (b.marketingConsent === true) client.marketingConsent = true;
    client.createdAt = new Date().toISOString();
    clients.push(client);
    switch (control.createAnswer) {
      case 'bare': return { status: 201, body: client };
      case 'number': return { status: 201, body: client.id };
      case 'empty': return { status: 201, raw: Buffer.alloc(0), type: 'application/json' };
      default: return { status: 201, body: { data: client } };
    }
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

module.exports = { register, clients, qrCodes, control };
