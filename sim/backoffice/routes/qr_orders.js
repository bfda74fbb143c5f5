'use strict';
// QR-menu and web-site orders ("/pos/qr-orders") and their push namespace "/qr": the list
// since a time, accept, link to a ticket, reject, and the items a guest added, or their removal.
const crypto = require('crypto');
const tokens = require('../tokens');
const demo = require('../demo_data');
const ticketsRoute = require('./tickets');

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };
const notFound = { status: 404, body: { message: 'QR order not found' } };
const ROOM = `institution:${demo.institution.id}`;

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
}

const round2 = (x) => Math.round(x * 100) / 100;
const minutesAgo = (m) => new Date(Date.now() - m * 60000).toISOString();

let orders = [];
let nextOrderId = 1;
let nextItemId = 1;
let nsp = null; // the "/qr" namespace once attached
// The items an order held when it was accepted, by item id: {ticketId}. They are in its ticket
// and can no longer be removed from the order.
let taken = new Map();
let demoGuestAdds = false; // demo runs: the guest of the first linked order adds a dessert

function item(productId, title, price, quantity, modifiers = []) {
  return {
    id: nextItemId++,
    product_id: productId,
    title,
    price,
    quantity,
    amount_type: 'piece',
    modifiers: modifiers.map((m) => ({ id: nextItemId++, modifier_id: m[0], modifier_set_id: m[1], name: m[2], price: m[3] })),
  };
}

function totalOf(items) {
  return round2(items.reduce((acc, i) => acc + (i.price + i.modifiers.reduce((a, m) => a + m.price, 0)) * i.quantity, 0));
}

// An order as the back office keeps it, from the fields given.
function order(fields) {
  const items = Array.isArray(fields.items) ? fields.items : [];
  const made = {
    id: nextOrderId++,
    uuid: crypto.randomUUID(),
    institution: demo.INSTITUTION_TOKEN,
    table_id: null,
    table_label: null,
    order_type: 'dine_in',
    status: 'pending',
    source: 'qr',
    customer_note: null,
    customer_name: null,
    customer_phone: null,
    customer_address: null,
    currency: 'UAH',
    ticket_id: null,
    oplata_status: null,
    kurer_id: null,
    dostavka_status: null,
    created_at: new Date().toISOString(),
    ...fields,
    items,
  };
  made.updated_at = fields.updated_at || made.created_at;
  if (fields.total_price === undefined) made.total_price = totalOf(items);
  return made;
}

// The demo orders: a dine-in order at a table with modifiers, a takeaway and a delivery order
// from the site (the delivery paid online), and one accepted and linked to a demo ticket.
function seed() {
  orders = [];
  taken = new Map();
  nextOrderId = 1;
  nextItemId = 1;
  orders.push(order({
    table_id: 6, table_label: 'Table 6', created_at: minutesAgo(6), customer_note: 'No sugar, please',
    items: [
      item(102, 'Cappuccino', 65, 2, [[221, 13, 'Regular', 0], [211, 12, 'Vanilla syrup', 10], [211, 12, 'Vanilla syrup', 10]]),
      item(121, 'Croissant', 50, 1),
    ],
  }));
  orders.push(order({
    source: 'site', order_type: 'takeaway', customer_name: 'Oksana', customer_phone: '+380501234567',
    created_at: minutesAgo(4), items: [item(103, 'Latte', 70, 1), item(122, 'Cinnamon roll', 55, 2)],
  }));
  orders.push(order({
    source: 'site', order_type: 'delivery', customer_name: 'Andrii', customer_phone: '+380671112233',
    customer_address: 'Khreshchatyk 1, Kyiv', oplata_status: 'oplachen', created_at: minutesAgo(2),
    items: [item(111, 'Black tea', 40, 2), item(121, 'Croissant', 50, 2)],
  }));
  const linked = order({
    status: 'accepted', table_id: 5, table_label: 'Table 5', created_at: minutesAgo(30), ticket_id: 901,
    items: [item(101, 'Espresso', 45, 2)],
  });
  orders.push(linked);
  takeAll(linked);
}

// The items an order holds when it is accepted go into its ticket with it.
function takeAll(o) {
  for (const i of o.items) if (!taken.has(i.id)) taken.set(i.id, { ticketId: o.ticket_id });
}

// The demo run's ticket of the accepted order (tests make their own tickets).
function seedDemoTicket() {
  const linked = orders.find((o) => o.ticket_id === 901);
  if (!linked) return;
  ticketsRoute.seed({
    uuid: '7f0c1d3e-9a41-4c55-8e2b-0a5e1b9c0901', number: 'QR-1', status: 'OPEN', type: 'in_the_institution',
    tableId: 5, cashRegisterId: 1, ticketId: 901, staffId: 1, clientId: null, payments: [], comment: null,
    discountPercent: 0, price: 90, createdAt: linked.created_at, closeAt: null, refunds: [], runners: [],
    guests: [{ uuid: '7f0c1d3e-9a41-4c55-8e2b-0a5e1b9c0902', products: [{
      uuid: '7f0c1d3e-9a41-4c55-8e2b-0a5e1b9c0903', productId: 101, title: 'Espresso', price: 45, quantity: 2,
      isWeightGoods: false, amountType: 'piece', comment: null, modifiers: [] }] }],
  });
}

function find(uuid) {
  return orders.find((o) => o.uuid === uuid) || null;
}

function touch(o) {
  o.updated_at = new Date().toISOString();
}

// Sends an event of the "/qr" namespace to the tills of the institution.
function push(event, payload) {
  if (nsp) nsp.to(ROOM).emit(event, payload);
}

// Adds an order (fields as the wire has them; missing ones take the defaults) and tells the
// tills when `announce` is true.
function add(fields, announce) {
  const given = fields && typeof fields === 'object' ? fields : {};
  const items = Array.isArray(given.items)
    ? given.items.map((i) => ({ ...i, id: Number.isInteger(i.id) ? i.id : nextItemId++,
      modifiers: Array.isArray(i.modifiers) ? i.modifiers : [] }))
    : [];
  const made = order({ ...given, items });
  orders.push(made);
  if (made.status !== 'pending') takeAll(made);
  if (announce) push('qr:order:new', { uuid: made.uuid });
  return made;
}

// Items a guest adds to an order: kept on the order and pushed as "qr:order:items-added".
function addItems(uuid, items) {
  const o = find(uuid);
  if (!o) throw new Error('no such order');
  const added = (Array.isArray(items) ? items : []).map((i) => ({
    id: nextItemId++,
    product_id: i.product_id,
    title: i.title,
    price: i.price,
    quantity: Number.isInteger(i.quantity) ? i.quantity : 1,
    amount_type: i.amount_type || 'piece',
    modifiers: (Array.isArray(i.modifiers) ? i.modifiers : []).map((m) => ({ id: nextItemId++, ...m })),
  }));
  o.items.push(...added);
  o.total_price = totalOf(o.items);
  touch(o);
  push('qr:order:items-added', { uuid, addedItems: added, newTotalPrice: o.total_price });
  return added;
}

function register(router) {
  seed();
  const seg = '([^/]+)';
  const route = (method, tail, handler) => {
    router.add(method, new RegExp(`^/pos/qr-orders/${seg}${tail}$`), (ctx) => {
      if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
      let uuid;
      try {
        uuid = decodeURIComponent(ctx.params[0]);
      } catch {
        return { status: 400, body: { message: 'Bad path' } };
      }
      const o = find(uuid);
      if (!o) return notFound;
      const body = ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {};
      return handler(o, body);
    });
  };
  router.add('GET', '/pos/qr-orders', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    const since = ctx.url.searchParams.get('since');
    const from = since ? Date.parse(since.endsWith('Z') || /[+-]\d\d:?\d\d$/.test(since) ? since : `${since}Z`) : NaN;
    const list = Number.isNaN(from) ? orders : orders.filter((o) => Date.parse(o.created_at) >= from);
    return { status: 200, body: { orders: list, total: list.length } };
  });


  route('PATCH', '/accept', (o) => {
    if (o.status !== 'pending') return { status: 200, body: { success: false, message: `Order is ${o.status}` } };
    o.status = 'accepted';
    takeAll(o);
    touch(o);
    return { status: 200, body: { success: true, order: o } };
  });

  route('PATCH', '/status', (o, body) => {
    if (body.status !== 'accepted' || !Number.isInteger(body.ticketId) || body.ticketId <= 0) {
      return { status: 400, body: { message: 'status "accepted" and a ticketId are required' } };
    }
    if (o.status !== 'pending' && o.status !== 'accepted') {
      return { status: 200, body: { success: false, message: `Order is ${o.status}` } };
    }
    o.status = 'accepted';
    o.ticket_id = body.ticketId;
    takeAll(o);
    for (const i of o.items) {
      const t = taken.get(i.id);
      if (t && t.ticketId === null) t.ticketId = body.ticketId;
    }
    touch(o);
    if (demoGuestAdds) {
      demoGuestAdds = false;
      const timer = setTimeout(() => {
        if (find(o.uuid)) addItems(o.uuid, [{ product_id: 122, title: 'Cinnamon roll', price: 55, quantity: 1 }]);
      }, 20000);
      timer.unref();
    }
    return { status: 200, body: { success: true, order: o } };
  });

  route('PATCH', '/reject', (o, body) => {
    if (o.status !== 'pending') return { status: 200, body: { success: false, message: `Order is ${o.status}` } };
    o.status = 'rejected';
    o.reject_reason = typeof body.reason === 'string' ? body.reason : null;
    touch(o);
    return { status: 200, body: { success: true, order: o } };
  });

  route('DELETE', '/items', (o, body) => {
    const ids = Array.isArray(body.itemIds) ? body.itemIds : null;
    if (!ids || ids.length === 0 || !ids.every((id) => Number.isInteger(id))) {
      return { status: 400, body: { message: 'itemIds must be a list of integers' } };
    }
    if (ids.some((id) => taken.has(id))) {
      return { status: 200, body: { success: false, reason: 'in_ticket', message: 'Items are already in a ticket' } };
    }
    const before = o.items.length;
    o.items = o.items.filter((i) => !ids.includes(i.id));
    const removedCount = before - o.items.length;
    o.total_price = totalOf(o.items);
    touch(o);
    push('qr:order:items-rejected', { uuid: o.uuid, removedCount });
    return { status: 200, body: { success: true, removedCount } };
  });
}

// The "/qr" namespace: a till with a valid access token and the demo institution's token joins
// the institution on "qr:subscribe". When `arrivalMs` is given, one new demo order arrives that
// long after a till subscribes, unless the last one still waits.
function attach(namespace, { demoOrders, arrivalMs = null }) {
  nsp = namespace;
  demoGuestAdds = Boolean(demoOrders);
  if (demoOrders) seedDemoTicket();
  let arrived = null; // the last demo order that arrived
  namespace.on('connection', (socket) => {
    let announced = false;
    socket.on('qr:subscribe', (payload) => {
      if (!payload || payload.institutionToken !== demo.INSTITUTION_TOKEN) return;
      socket.join(ROOM);
      if (announced) return;
      announced = true;
      if (demoOrders) {
        // A till lists the orders of its shift, which opened just before it subscribed: the
        // demo's waiting orders are made anew now, in their order.
        const waiting = orders.filter((o) => o.status === 'pending');
        const now = Date.now();
        waiting.forEach((o, i) => {
          o.created_at = new Date(now - (waiting.length - i)).toISOString();
          o.updated_at = o.created_at;
        });
      }
      if (arrivalMs === null) return;
      const timer = setTimeout(() => {
        if (arrived && orders.includes(arrived) && arrived.status === 'pending') return;
        arrived = add({ table_id: 2, table_label: 'Table 2', customer_note: 'By the window',
          items: [item(112, 'Green tea', 45, 1), item(122, 'Cinnamon roll', 55, 1)] }, true);
      }, arrivalMs);
      timer.unref();
      socket.on('disconnect', () => clearTimeout(timer));
    });
  });
}

// Test hooks: {reset} puts the demo orders back, {add} adds one (pushed when {push} is true),
// {items: {uuid, items}} adds items to an order and pushes them, {cancel: uuid} cancels an order
// as its guest would and pushes that; the answer lists the orders and the items taken with
// their order ({itemId: {ticketId}}).
function steer(body) {
  const answer = {};
  if (body.reset === true) seed();
  if (body.add) answer.uuid = add(body.add, body.push === true).uuid;
  if (body.items) answer.added = addItems(body.items.uuid, body.items.items);
  if (typeof body.cancel === 'string') {
    const o = find(body.cancel);
    if (!o) throw new Error('no such order');
    o.status = 'cancelled';
    touch(o);
    push('qr:order:cancelled', { uuid: o.uuid });
  }
  answer.orders = orders;
  answer.taken = Object.fromEntries(taken);
  return answer;
}

module.exports = { register, attach, steer, find };
