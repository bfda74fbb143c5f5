'use strict';
// Tips recorded on closed tickets, each with how it was paid ("cash" or "card").
const tokens = require('../tokens');

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
}

const tips = [];

function register(router) {
  router.add('POST', '/tips', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    const body = ctx.body || {};
    const { ticketId, summa, sposob } = body;
    if (!Number.isInteger(ticketId) || ticketId <= 0 || typeof summa !== 'number' || !Number.isFinite(summa) ||
        summa <= 0 || (sposob !== 'cash' && sposob !== 'card')) {
      return { status: 400, body: { message: ['ticketId, a positive summa and sposob cash or card are required'] } };
    }
    const tip = { id: tips.length + 1, ticketId, summa: Math.round(summa * 100) / 100, sposob,
      created_at: new Date().toISOString() };
    tips.push(tip);
    return { status: 201, body: tip };
  });
  router.add('GET', /^\/tips\/ticket\/(\d+)$/, (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    const ticketId = Number(ctx.params[0]);
    return { status: 200, body: tips.filter((t) => t.ticketId === ticketId) };
  });
}

module.exports = { register, tips };
