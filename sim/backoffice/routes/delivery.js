'use strict';
// Orders of the delivery platforms ("/pos/delivery/orders") and their push namespace
// "/delivery": the last orders, the pending and active lists, the counters and the five
// answers to an order (accept, prepare, ready, reject, cancel).
const tokens = require('../tokens');
const demo = require('../demo_data');

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };
const notFound = { status: 404, body: { message: 'Delivery order not found' } };
const ROOM = `institution:${demo.institution.id}`;
const REASONS = ['OUT_OF_STOCK', 'KITCHEN_CLOSED', 'TOO_BUSY', 'CANNOT_FULFILL', 'CUSTOMER_REQUEST', 'OTHER'];
const PENDING = ['RECEIVED', 'PENDING'];
const ACTIVE = ['ACCEPTED', 'PREPARING', 'READY'];

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
}

const round2 = (x) => Math.round(x * 100) / 100;
const minutesAgo = (m) => new Date(Date.now() - m * 60000).toISOString();

let orders = [];
let nextId = 1;
let nsp = null; // the "/delivery" namespace once attached
// Answers of the next actions, by action name: {success: false, message?}.
let refusals = {};

function product(name, quantity, unitPrice, modifiers) {
  const line = { name, quantity, unitPrice, totalPrice: round2(quantity * unitPrice) };
  if (modifiers) {
    line.modifiers = modifiers.map(([n, p]) => ({ name: n, price: p }));
    line.totalPrice = round2(line.totalPrice + quantity * modifiers.reduce((a, [, p]) => a + p, 0));
  }
  return line;
}

// An order as the back office keeps it, from the fields given.
function order(fields) {
  const id = `dlv-${1000 + nextId}`;
  const products = Array.isArray(fields.products) ? fields.products : [];
  const made = {
    id,
    platformType: 'GLOVO',
    platformOrderId: `P${700000 + nextId}`,
    orderCode: String(4800 + nextId),
    status: 'PENDING',
    orderTime: new Date().toISOString(),
    total: round2(products.reduce((a, p) => a + (Number(p.totalPrice) || 0), 0)),
    currency: 'UAH',
    customer: { name: 'Guest', phone: '+380500000000' },
    products,
    createdAt: new Date().toISOString(),
    ...fields,
  };
  nextId += 1;
  return made;
}

// The demo orders: every platform, and every status from received to failed.
function seed() {
  orders = [];
  nextId = 1;
  const rows = [
    ['GLOVO', 'PENDING', 3, 'Iryna', [product('Cappuccino', 2, 65, [['Oat milk', 15]]), product('Croissant', 2, 50)]],
    ['BOLT_FOOD', 'RECEIVED', 1, 'Taras', [product('Latte', 1, 70), product('Cinnamon roll', 1, 55)]],
    ['UKLON', 'ACCEPTED', 9, 'Marta', [product('Black tea', 2, 40)]],
    ['VIZE', 'PREPARING', 14, 'Petro', [product('Espresso', 3, 45), product('Cheesecake', 1, 95)]],
    ['GLOVO', 'READY', 22, 'Olena', [product('Green tea', 1, 45), product('Croissant', 1, 50)]],
    ['BOLT_FOOD', 'PICKED_UP', 35, 'Dmytro', [product('Americano', 2, 50)]],
    ['UKLON', 'DELIVERED', 80, 'Sofia', [product('Latte', 2, 70)]],
    ['VIZE', 'COMPLETED', 120, 'Andrii', [product('Cappuccino', 1, 65)]],
    ['GLOVO', 'CANCELLED', 150, 'Nazar', [product('Cheesecake', 2, 95)]],
    ['BOLT_FOOD', 'REJECTED', 200, 'Halyna', [product('Espresso', 1, 45)]],
    ['UKLON', 'FAILED', 260, 'Roman', [product('Black tea', 1, 40)]],
  ];
  for (const [platformType, status, age, name, products] of rows) {
    const made = order({ platformType, status, orderTime: minutesAgo(age), createdAt: minutesAgo(age), products,
      customer: { name, phone: '+38067' + String(1000000 + nextId * 7919).slice(-7) } });
    if (ACTIVE.includes(status)) made.estimatedPickupTime = minutesAgo(age - 25);
    if (['READY', 'PICKED_UP', 'DELIVERED', 'COMPLETED'].includes(status)) {
      made.courier = { name: 'Courier ' + name[0], phone: '+380931112233' };
    }
    orders.push(made);
  }
}

function find(id) {
  return orders.find((o) => o.id === id) || null;
}

function push(event, payload) {
  if (nsp) nsp.to(ROOM).emit(event, payload);
}

// Adds an order (fields as the wire has them) and tells the tills when `announce` is true.
function add(fields, announce) {
  const made = order(fields && typeof fields === 'object' ? fields : {});
  orders.push(made);
  if (announce) push('delivery:order:new', { order: made });
  return made;
}

function stats() {
  const count = (list) => orders.filter((o) => list.includes(o.status)).length;
  return { pending: count(PENDING), active: count(ACTIVE), preparing: count(['PREPARING']), ready: count(['READY']) };
}

function newestFirst(list) {
  return [...list].sort((a, b) => Date.parse(b.createdAt) - Date.parse(a.createdAt));
}

function register(router) {
  seed();
  const authorised = (ctx) => tokens.isAccessTokenValid(bearer(ctx.headers));
  const list = (which) => (ctx) => {
    if (!authorised(ctx)) return unauthorized;
    const found = newestFirst(which(ctx));
    return { status: 200, body: { orders: found, total: found.length } };
  };
  router.add('GET', '/pos/delivery/orders', list((ctx) => {
    const limit = Number(ctx.url.searchParams.get('limit'));
    const all = newestFirst(orders);
    return Number.isInteger(limit) && limit > 0 ? all.slice(0, limit) : all;
  }));
  router.add('GET', '/pos/delivery/orders/pending', list(() => orders.filter((o) => PENDING.includes(o.status))));
  router.add('GET', '/pos/delivery/orders/active', list(() => orders.filter((o) => ACTIVE.includes(o.status))));
  router.add('GET', '/pos/delivery/orders/stats/summary', (ctx) => {
    if (!authorised(ctx)) return unauthorized;
    return { status: 200, body: stats() };
  });

  // action: from the statuses allowed, the status it sets; a reason for reject and cancel.
  const action = (name, from, to, needsReason) => {
    router.add('POST', new RegExp(`^/pos/delivery/orders/([^/]+)/${name}$`), (ctx) => {
      if (!authorised(ctx)) return unauthorized;
      let id;
      try {
        id = decodeURIComponent(ctx.params[0]);
      } catch {
        return { status: 400, body: { message: 'Bad path' } };
      }
      const o = find(id);
      if (!o) return notFound;
      const body = ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {};
      if (needsReason && !REASONS.includes(body.reason)) {
        return { status: 400, body: { message: `reason must be one of ${REASONS.join(', ')}` } };
      }
      if (needsReason && body.comment !== undefined && typeof body.comment !== 'string') {
        return { status: 400, body: { message: 'comment must be text' } };
      }
      const refusal = refusals[name];
      if (refusal) {
        delete refusals[name];
        const answer = { success: false, orderId: o.id, status: o.status };
        if (typeof refusal.message === 'string') answer.message = refusal.message;
        return { status: 200, body: answer };
      }
      if (!from.includes(o.status)) {
        return { status: 200, body: { success: false, orderId: o.id, status: o.status, message: `Order is ${o.status}` } };
      }
      o.status = to;
      if (needsReason) {
        o.reason = body.reason;
        if (body.comment !== undefined) o.comment = body.comment;
      }
      return { status: 200, body: { success: true, orderId: o.id, status: o.status, platformNotified: true } };
    });
  };
  action('accept', PENDING, 'ACCEPTED', false);
  action('prepare', ['ACCEPTED'], 'PREPARING', false);
  action('ready', ['ACCEPTED', 'PREPARING'], 'READY', false);
  action('reject', PENDING, 'REJECTED', true);
  action('cancel', ACTIVE, 'CANCELLED', true);
}

// The "/delivery" namespace: a till with a valid access token and the demo institution's token
// joins the institution on "delivery:subscribe". When `arrivalMs` is given, one new demo order
// arrives that long after a till subscribes, unless the last one still waits.
function attach(namespace, { arrivalMs = null }) {
  nsp = namespace;
  let arrived = null; // the last demo order that arrived
  namespace.on('connection', (socket) => {
    let announced = false;
    socket.on('delivery:subscribe', (payload) => {
      if (!payload || payload.institutionToken !== demo.INSTITUTION_TOKEN) return;
      socket.join(ROOM);
      if (arrivalMs === null || announced) return;
      announced = true;
      const timer = setTimeout(() => {
        if (arrived && orders.includes(arrived) && PENDING.includes(arrived.status)) return;
        arrived = add({ platformType: 'BOLT_FOOD', customer: { name: 'Yulia', phone: '+380661234567' },
          products: [product('Flat white', 2, 75), product('Croissant', 1, 50)] }, true);
      }, arrivalMs);
      timer.unref();
      socket.on('disconnect', () => clearTimeout(timer));
    });
  });
}

// Test hooks: {reset} puts the demo orders back, {add: {...} or [...]} adds orders (pushed when
// {push} is true), {refuse: {<action>: {message?}}} makes the next such action answer success
// false (with the message when one is given); answers the orders.
function steer(body) {
  const answer = {};
  if (body.reset === true) {
    seed();
    refusals = {};
  }
  if (body.add) {
    const given = Array.isArray(body.add) ? body.add : [body.add];
    answer.ids = given.map((fields) => add(fields, body.push === true).id);
  }
  if (body.refuse && typeof body.refuse === 'object') Object.assign(refusals, body.refuse);
  answer.orders = orders;
  return answer;
}

module.exports = { register, attach, steer, product };
