'use strict';
// Printout templates of the demo institution: the customer receipt has its own header and
// footer in each language, prints no cashier line, and shows the QR code before the client
// block. The fiscal and kitchen templates are the back office's defaults.
const tokens = require('../tokens');

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
}

const receiptTemplates = {
  receipt: {
    kind: 'receipt',
    isDefault: false,
    blocks: [
      { id: 'header', enabled: true },
      {
        id: 'custom_header',
        enabled: true,
        text: {
          uk: 'Кав\u2019ярня «Демо»\nвул. Хрещатик, 1',
          ru: 'Кофейня «Демо»\nул. Крещатик, 1',
          en: 'Demo Coffee House\n1 Khreshchatyk St',
          ar: 'مقهى ديمو',
        },
      },
      { id: 'info', enabled: true, options: { number: true, date: true, cashier: false, register: true } },
      { id: 'items', enabled: true, options: { modifiers: true } },
      { id: 'totals', enabled: true, options: { discount: true, tax: false } },
      { id: 'total', enabled: true },
      { id: 'payment', enabled: true },
      { id: 'qr', enabled: true },
      { id: 'client', enabled: true, options: { bonus: true } },
      {
        id: 'footer',
        enabled: true,
        text: {
          uk: 'Дякуємо! Чекаємо знову',
          ru: 'Спасибо! Ждём снова',
          en: 'Thank you! See you again',
          ar: 'شكراً لكم! نراكم مجدداً',
        },
      },
      { id: 'branding', enabled: true },
    ],
  },
  fiscal: {
    kind: 'fiscal',
    isDefault: true,
    blocks: [
      { id: 'custom_header', enabled: false },
      { id: 'legal_header', enabled: true },
      { id: 'check_number', enabled: true },
      { id: 'items', enabled: true },
      { id: 'totals', enabled: true },
      { id: 'to_pay', enabled: true },
      { id: 'payment', enabled: true },
      { id: 'datetime', enabled: true },
      { id: 'fiscal_qr', enabled: true },
      { id: 'register_cashier', enabled: true },
      { id: 'client', enabled: true },
      { id: 'footer', enabled: false },
      { id: 'branding', enabled: true },
    ],
  },
  kitchen: {
    kind: 'kitchen',
    isDefault: true,
    blocks: [
      { id: 'header', enabled: true },
      { id: 'ticket_info', enabled: true, options: { time: true } },
      { id: 'comment', enabled: true },
      { id: 'items', enabled: true },
      { id: 'count', enabled: true },
      { id: 'footer', enabled: false },
    ],
  },
};

function register(router) {
  router.add('GET', '/receipt-templates', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    return { status: 200, body: { data: receiptTemplates } };
  });
}

module.exports = { register, receiptTemplates };
