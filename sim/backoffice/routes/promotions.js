'use strict';
// Promotions of the demo institution: a percent off one category every day, and "buy 2, get
// 1 free" of one product. The scope names ids of the demo menu (routes/catalogue.js): tea, and the
// cinnamon roll.
const tokens = require('../tokens');

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
}

const promotions = [
  {
    id: 1,
    vid: 'procent',
    procent: 10,
    kupit: null,
    besplatno: null,
    dni: [],
    s_vremeni: null,
    po_vremya: null,
    s_daty: null,
    po_datu: null,
    tovary: [],
    kategorii: [3],
  },
  {
    id: 2,
    vid: 'n_plus_m',
    procent: null,
    kupit: 2,
    besplatno: 1,
    dni: [],
    s_vremeni: null,
    po_vremya: null,
    s_daty: null,
    po_datu: null,
    tovary: [122],
    kategorii: [],
  },
];

function register(router) {
  router.add('GET', '/promotions', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    return { status: 200, body: promotions };
  });
}

module.exports = { register, promotions };
