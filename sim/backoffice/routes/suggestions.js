'use strict';
// Product suggestions: what goes with the products of a ticket ("vmeste", from a fixed map over
// the demo menu of routes/catalogue.js), and the regular products of a known client
// ("postoyannyj", client 501 only). Every query is kept for the test hooks.
const tokens = require('../tokens');

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
}

const titles = {
  101: 'Espresso', 102: 'Cappuccino', 103: 'Latte', 111: 'Black tea', 112: 'Green tea',
  121: 'Croissant', 122: 'Cinnamon roll', 131: 'Chocolate truffles', 132: 'Marshmallow',
};

// Product id → the products taken with it, the most frequent first.
const together = {
  101: [121, 122],
  102: [121, 131],
  103: [122, 131],
  111: [122, 132],
  112: [132, 121],
  121: [101, 111],
  122: [102, 112],
  131: [101, 112],
  132: [111, 103],
};

// Client id → [product id, times bought].
const regulars = {
  501: [[102, 14], [121, 9], [112, 3]],
};

const item = (id, raz) => ({ id, title: titles[id] || '', raz });

// The queries received, in order: {products, client}, each the text sent or null.
const queries = [];

function suggest(productsText, clientText) {
  const ids = (productsText || '').split(',').filter((s) => /^\d+$/.test(s)).map(Number);
  const vmeste = [];
  const seen = new Set(ids);
  for (const id of ids) {
    (together[id] || []).forEach((other, i) => {
      if (seen.has(other)) return;
      seen.add(other);
      vmeste.push(item(other, 10 - i));
    });
  }
  const body = { vmeste };
  const client = /^\d+$/.test(clientText || '') ? Number(clientText) : null;
  if (client !== null && regulars[client]) {
    body.postoyannyj = { tovary: regulars[client].map(([id, raz]) => item(id, raz)) };
  }
  return body;
}

function register(router) {
  router.add('GET', '/suggestions', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    const products = ctx.url.searchParams.get('products');
    const client = ctx.url.searchParams.get('client');
    queries.push({ products, client });
    return { status: 200, body: suggest(products, client) };
  });
}

module.exports = { register, queries };
