'use strict';
// Payment methods of the demo institution: cash, card through the terminal, a gift certificate
// that is neither, and a bank transfer.
const tokens = require('../tokens');

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
}

const paymentMethods = [
  { code: 'cash', name: 'Готівка', fiscal_form: 'cash', uses_terminal: false },
  { code: 'card', name: 'Картка', fiscal_form: 'card', uses_terminal: true },
  { code: 'certificate', name: 'Сертифікат', fiscal_form: 'none', uses_terminal: false },
  { code: 'transfer', name: 'Переказ', fiscal_form: null, uses_terminal: false },
];

function register(router) {
  router.add('GET', '/payment-methods', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    return { status: 200, body: { data: paymentMethods } };
  });
}

module.exports = { register, paymentMethods };
