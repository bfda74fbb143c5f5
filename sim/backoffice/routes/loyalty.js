'use strict';
// The bonus-points programme of the demo institution: its settings, the client tiers and the
// redemption of a client's points for a ticket. A repeated idempotency key answers the first
// answer and redeems once. The test hook "loyalty" replaces an answer per route
// ({"settings"|"tiers"|"redeem": {status, body}}; a missing body answers an empty one, null
// ends the replacement) and reads the redemptions the routes took.
const tokens = require('../tokens');
const clientsRoute = require('./clients');

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
}

const settings = {
  id: 1,
  institution: 'demo',
  points_per_currency: 1,
  currency_per_points: 10,
  min_points_redeem: 100,
  max_redeem_percent: 50,
  points_expiry_days: 365,
  is_active: true,
  created_at: '2026-01-01T00:00:00Z',
  updated_at: '2026-01-01T00:00:00Z',
};

const tiers = [
  { id: 1, institution: 'demo', name: 'Bronze', min_orders: 0, min_spent: 0, discount_percent: 0, sort_order: 1 },
  { id: 2, institution: 'demo', name: 'Silver', min_orders: 10, min_spent: '5000.00', discount_percent: 3,
    color: '#C0C0C0', sort_order: 2, is_active: true },
];

// Answers by idempotency key, redemptions in order, and the bonus amount per ticket uuid.
const byKey = new Map();
const redemptions = [];
const ticketBonus = new Map();
const overrides = {};

function replaced(name) {
  const rule = overrides[name];
  if (!rule) return null;
  if (rule.body === undefined) return { status: rule.status, raw: Buffer.alloc(0), type: 'application/json' };
  return { status: rule.status, body: rule.body };
}

function register(router) {
  router.add('GET', '/loyalty/settings', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    return replaced('settings') || { status: 200, body: settings };
  });
  router.add('GET', '/loyalty/tiers', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    return replaced('tiers') || { status: 200, body: tiers };
  });
  router.add('POST', '/loyalty/redeem', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    const override = replaced('redeem');
    if (override) return override;
    const body = ctx.body || {};
    const key = typeof body.idempotencyKey === 'string' ? body.idempotencyKey : '';
    if (key && byKey.has(key)) return byKey.get(key);
    const points = body.points;
    const uuid = typeof body.ticketUuid === 'string' ? body.ticketUuid : '';
    if (!Number.isInteger(points) || points <= 0 || !uuid) {
      return { status: 400, body: { message: ['points must be a positive whole number', 'ticketUuid is required'] } };
    }
    const client = clientsRoute.clients.find((c) => c.id === body.clientId);
    if (!client) return { status: 404, body: { message: 'Client not found' } };
    const balance = client.bonus_points || 0;
    if (points > balance) {
      return { status: 400, body: { message: ['Not enough points', `Balance: ${balance}`] } };
    }
    client.bonus_points = balance - points;
    // Whole cents: points / currency_per_points units of money.
    const cents = Math.round((points * 100) / settings.currency_per_points);
    const total = (ticketBonus.get(uuid) || 0) + cents;
    ticketBonus.set(uuid, total);
    const answer = {
      status: 200,
      body: {
        discount_amount: cents / 100,
        ticket_bonus_discount: total / 100,
        new_balance: client.bonus_points,
        ticket_updated: true,
      },
    };
    redemptions.push({ clientId: client.id, points, ticketUuid: uuid, idempotencyKey: key });
    if (key) byKey.set(key, answer);
    return answer;
  });
}

// The amount paid with points on a ticket, in currency units.
function bonusFor(uuid) {
  return (ticketBonus.get(uuid) || 0) / 100;
}

function steer(body) {
  for (const name of ['settings', 'tiers', 'redeem']) {
    if (body[name] === null) delete overrides[name];
    else if (body[name] !== undefined) overrides[name] = { status: Number(body[name].status) || 200, body: body[name].body };
  }
}

module.exports = { register, bonusFor, steer, redemptions };
