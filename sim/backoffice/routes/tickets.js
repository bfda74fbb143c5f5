'use strict';
// Tickets: an in-memory store behind the ticket endpoints. Creating with a known uuid gives
// the stored ticket back, adding a guest, a line or a modifier with a uuid the ticket holds
// changes nothing, and a completion of a completed ticket answers the one it holds; unknown
// tickets, guests, lines and modifiers answer 404. The routes do not promise that: the "repeats"
// test hook makes the store refuse every repeat (409) or apply it again (a second ticket under
// the same uuid, another guest, line, modifier or kitchen send, the sale counted again), as a
// back office that takes uuids for no key would.
const crypto = require('crypto');
const tokens = require('../tokens');
const demo = require('../demo_data');
const fiscalBook = require('../fiscal_book');
const paymentMethodsRoute = require('./payment_methods');
const loyaltyRoute = require('./loyalty');
const clientsRoute = require('./clients');
const shiftBook = require('../shift_book');

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };
const notFound = (what) => ({ status: 404, body: { message: `${what} not found` } });
const invalid = (message) => ({ status: 422, body: { message } });
// A refund the ticket does not allow: the message starts with its code.
const refundRefused = (message) => ({ status: 409, body: { message } });

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
}

const isText = (v) => typeof v === 'string' && v.length > 0;
const isInt = (v) => Number.isInteger(v);
const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);
const round2 = (x) => Math.round(x * 100) / 100;
// The kitchen workshop a line was added with; null when it came without one.
const workShopOf = (line) => (isInt(line.workShop) && line.workShop > 0 ? line.workShop : null);

const TYPES = new Set(['in_the_institution', 'takeaway', 'delivery', 'qr_service']);
// Closings without payment whose reason is a payment made elsewhere: the ticket is served.
const PAID_CLOSINGS = new Set(['PAID', 'INSTITUTION_PAID', 'GUEST_PAID']);

// What the kitchen tells lines apart by: the product and its modifiers, each counted by its
// quantity (at least once).
function lineKey(productId, modifiers) {
  const ids = [];
  for (const m of Array.isArray(modifiers) ? modifiers : []) {
    if (!m || typeof m !== 'object') continue;
    const times = Number.isInteger(m.quantity) && m.quantity > 1 ? m.quantity : 1;
    for (let i = 0; i < times; i++) ids.push(Number(m.modifierId) || 0);
  }
  ids.sort((a, b) => a - b);
  return `${Number(productId) || 0}|${ids.join(',')}`;
}
// Every method the institution offers, and the two kinds that are not a method of their own.
const PAY_TYPES = new Set([...paymentMethodsRoute.paymentMethods.map((m) => m.code), 'mixed', 'institution_pay']);

// The completion's payment lines: a method code and a positive sum (a number or its text).
// Null when a line is not of that shape.
function paymentLines(value) {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) return null;
  const lines = [];
  for (const item of value) {
    if (!item || typeof item !== 'object' || !PAY_TYPES.has(item.payType)) return null;
    const sum = typeof item.sum === 'string' ? Number(item.sum) : item.sum;
    if (!isNumber(sum) || sum < 0) return null;
    lines.push({ payType: item.payType, sum: round2(sum) });
  }
  return lines;
}

// What a repeat (a create, guest, line, modifier, kitchen send or completion under a uuid or of a
// ticket the store holds already) does: "forgive" (the default: it is the object held, nothing
// changes), "refuse" (answered 409, nothing changes) or "apply" (made again: a second ticket
// under the same uuid, which the list shows and the reads do not, another object under the same
// uuid, which a removal takes first, or the sale counted in its shift again). {"keep": true} is
// "apply", false "forgive". `seen` counts the repeats by kind, whatever the mode.
const REPEAT_MODES = new Set(['forgive', 'refuse', 'apply']);
const repeatControl = { mode: 'forgive', seen: {} };
const applyRepeats = () => repeatControl.mode === 'apply';
function steerRepeats(body) {
  if (body.keep !== undefined) repeatControl.mode = body.keep === true ? 'apply' : 'forgive';
  if (body.mode !== undefined) {
    if (!REPEAT_MODES.has(body.mode)) throw new Error('mode must be "forgive", "refuse" or "apply"');
    repeatControl.mode = body.mode;
  }
  if (body.reset === true) repeatControl.seen = {};
  return { mode: repeatControl.mode, keep: applyRepeats(), seen: { ...repeatControl.seen } };
}
// A repeat of `kind` came: counted; the refusal to answer in "refuse" mode, else null.
function repeated(kind) {
  repeatControl.seen[kind] = (repeatControl.seen[kind] || 0) + 1;
  if (repeatControl.mode !== 'refuse') return null;
  return { status: 409, body: { message: `${kind} already exists` } };
}

// Refund requests as received, and failures steered by the test hooks.
const refundControl = { attempts: [], fail: 0, keep: false };
function steerRefunds(body) {
  if (body.reset === true) {
    refundControl.attempts.length = 0;
    refundControl.fail = 0;
    refundControl.keep = false;
  }
  if (body.fail !== undefined) refundControl.fail = Number(body.fail) || 0;
  if (body.keep !== undefined) refundControl.keep = body.keep === true;
}

const workShops = [
  { id: 1, name: 'Kitchen', description: 'Hot kitchen', status: 'active' },
  { id: 2, name: 'Bar', description: 'Drinks', status: 'active' },
];

// A line sent to the kitchen as GET "/runners/sent" lists it: the ticket line, product,
// quantity, workshop and modifiers.
function sentLine(p) {
  const mods = Array.isArray(p.modifiers) ? p.modifiers : [];
  return {
    uuid: p.uuid ?? null,
    productId: p.productId ?? null,
    quantity: p.quantity ?? null,
    workShop: p.workShop ?? null,
    modifiers: mods.filter((m) => m && typeof m === 'object')
      .map((m) => ({ uuid: m.uuid ?? null, modifierId: m.modifierId ?? null, quantity: m.quantity ?? null })),
  };
}

function lineValue(line) {
  const pieces = line.weight !== null && line.weight !== undefined ? line.quantity / 100 : line.quantity;
  const perPiece = line.modifiers.reduce((acc, m) => acc + m.price * m.quantity, 0);
  return line.price * pieces + perPiece * (line.weight !== null && line.weight !== undefined ? 1 : line.quantity);
}

// Whole kopecks of an amount, halves up (amounts here are never below zero).
const kopecksOf = (amount) => Math.round(Number((amount * 100).toFixed(6)));
const isWeighed = (line) => line.weight !== null && line.weight !== undefined;

// What a refund gives back in money, in kopecks, worked out as the till does: the ticket's total
// spread over its lines by value (modifiers and weight included), each share the difference of
// rounded running shares; the units refunded before and with this refund valued as their part
// of the line's share (a weighed line whole or not at all); less the part paid with points. So
// refunds in parts add up to what was paid. The price each refunded line carries is not used.
function refundKopecks(t, earlier, products) {
  const lines = t.guests.flatMap((g) => g.products);
  const values = lines.map((line) => (line.quantity < 1 ? 0 : kopecksOf(lineValue(line))));
  const all = values.reduce((acc, v) => acc + v, 0);
  const percent = isNumber(t.discountPercent) && t.discountPercent > 0 && t.discountPercent <= 100 ? t.discountPercent : 0;
  const total = all - Math.round((all * percent) / 100);
  const shares = [];
  let running = 0;
  let upTo = 0;
  for (const value of values) {
    running += value;
    const next = all > 0 ? Math.round((total * running) / all) : 0;
    shares.push(next - upTo);
    upTo = next;
  }
  const unitsOf = (refundLines) => {
    const units = new Map();
    for (const p of refundLines) units.set(p.productUuid, (units.get(p.productUuid) || 0) + p.quantity);
    return units;
  };
  const before = unitsOf(earlier.flatMap((r) => r.products));
  const now = unitsOf(products);
  let valueBefore = 0;
  let valueAfter = 0;
  lines.forEach((line, i) => {
    const q = line.quantity;
    if (q < 1) return;
    const had = Math.min(Math.max(before.get(line.uuid) || 0, 0), q);
    const asked = now.get(line.uuid) || 0;
    if (isWeighed(line)) {
      valueBefore += had >= q ? shares[i] : 0;
      valueAfter += had >= q || asked >= q ? shares[i] : 0;
    } else {
      const after = asked < 1 ? had : Math.min(q, had + Math.min(asked, q));
      valueBefore += Math.round((shares[i] * had) / q);
      valueAfter += Math.round((shares[i] * after) / q);
    }
  });
  const points = Math.min(Math.max(kopecksOf(loyaltyRoute.bonusFor(t.uuid)), 0), Math.max(total, 0));
  const byPoints = total > 0 ? Math.round((points * valueAfter) / total) - Math.round((points * valueBefore) / total) : 0;
  return valueAfter - valueBefore - byPoints;
}

function ticketJson(t) {
  if (t.asGiven) return JSON.parse(JSON.stringify(t.asGiven));
  const subtotal = t.guests.reduce((acc, g) => acc + g.products.reduce((a, p) => a + lineValue(p), 0), 0);
  return {
    uuid: t.uuid,
    number: t.number,
    status: t.status,
    type: t.type,
    tableId: t.tableId,
    cashRegisterId: t.cashRegisterId,
    ticketId: t.ticketId,
    staffId: t.staffId,
    clientId: t.clientId,
    completedType: t.completedType,
    payType: t.payType,
    payments: t.payments.map((p) => ({ ...p })),
    comment: t.comment,
    discountPercent: t.discountPercent,
    price: round2(subtotal * (1 - t.discountPercent / 100)),
    bonusDiscount: loyaltyRoute.bonusFor(t.uuid),
    createdAt: t.createdAt,
    closeAt: t.closeAt,
    guests: t.guests.map((g) => ({
      uuid: g.uuid,
      products: g.products.map((p) => ({
        uuid: p.uuid,
        productId: p.productId,
        title: p.title,
        price: p.price,
        quantity: p.quantity,
        isWeightGoods: p.weight !== null && p.weight !== undefined,
        amountType: p.weight !== null && p.weight !== undefined ? 'weight' : 'piece',
        comment: typeof p.comment === 'string' ? p.comment : null,
        workShop: workShopOf(p),
        modifiers: p.modifiers.map((m) => ({ ...m })),
      })),
    })),
    refunds: t.refunds.map((r) => ({ ...r })),
    runners: t.runners.map((r) => ({ uuid: r.uuid, status: r.status, createdAt: r.createdAt })),
  };
}

// A ticket as the reads give it: with the record of its staff member (null when it has none).
// Field edits answer the bare ticket.
function ticketRead(t) {
  const json = ticketJson(t);
  if (t.asGiven) return json;
  return { ...json, staff: demo.staffById(t.staffId) };
}

// The store of the running server, for the test hooks.
let current = null;
// Told of every send to the kitchen: (ticket, runner, lines).
const runnerListeners = [];
function onRunner(listener) {
  runnerListeners.push(listener);
}
// Told of every cancellation that takes the ticket's lines back: (ticket uuid).
const cancelListeners = [];
function onCancel(listener) {
  cancelListeners.push(listener);
}
// Told of every split: (ticket uuid, moves), a move {ticket, fromLine, toLine, quantity} for each
// line of a ticket made by the split.
const splitListeners = [];
function onSplit(listener) {
  splitListeners.push(listener);
}

// Told when what the kitchen shows of a ticket changes: its type, table or staff member
// (ticket uuid).
const kitchenInfoListeners = [];
function onKitchenInfo(listener) {
  kitchenInfoListeners.push(listener);
}
const toldKitchenInfo = (uuid) => {
  for (const listener of kitchenInfoListeners) listener(uuid);
};

// What the kitchen needs of a ticket as it is now: number, type, table and staff member; null
// for a ticket the store does not hold.
function kitchenInfo(uuid) {
  if (!current) return null;
  const t = current.get(uuid);
  if (!t) return null;
  const json = ticketJson(t);
  return { uuid: json.uuid, number: json.number, type: json.type, tableId: json.tableId ?? null, staff: staffOf(json.staffId) };
}

// Keeps a ticket exactly as the JSON given (a state the routes never make); it is read back
// unchanged and no route edits it.
function put(json) {
  if (!current) throw new Error('No ticket store');
  if (!json || typeof json !== 'object' || Array.isArray(json) || !isText(json.uuid)) throw new Error('put needs a ticket with a uuid');
  const given = JSON.parse(JSON.stringify(json));
  current.set(given.uuid, {
    uuid: given.uuid,
    status: String(given.status || 'OPEN'),
    createdAt: isText(given.createdAt) ? given.createdAt : new Date().toISOString(),
    guests: [],
    refunds: [],
    runners: [],
    sentToRunners: [],
    exciseStamps: [],
    payments: Array.isArray(given.payments) ? given.payments : [],
    asGiven: given,
  });
  return given.uuid;
}

// Keeps a ticket given as JSON (the demo run's own) as if a till had made it: the routes read,
// edit, pay and cancel it like any other.
function seed(json) {
  if (!current) throw new Error('No ticket store');
  const given = JSON.parse(JSON.stringify(json));
  if (!isText(given.uuid)) throw new Error('seed needs a ticket with a uuid');
  const lines = (guest) => (Array.isArray(guest.products) ? guest.products : []).map((p) => ({
    uuid: p.uuid, productId: p.productId, title: String(p.title ?? ''), price: p.price, quantity: p.quantity,
    weight: p.isWeightGoods ? p.quantity : null, comment: typeof p.comment === 'string' ? p.comment : null,
    workShop: workShopOf(p),
    modifiers: Array.isArray(p.modifiers) ? p.modifiers.map((m) => ({ ...m })) : [],
  }));
  current.set(given.uuid, {
    uuid: given.uuid,
    number: String(given.number ?? ''),
    status: String(given.status || 'OPEN'),
    type: TYPES.has(given.type) ? given.type : 'in_the_institution',
    tableId: isInt(given.tableId) ? given.tableId : null,
    cashRegisterId: isInt(given.cashRegisterId) ? given.cashRegisterId : 0,
    ticketId: isInt(given.ticketId) ? given.ticketId : null,
    staffId: isInt(given.staffId) ? given.staffId : 0,
    clientId: isInt(given.clientId) ? given.clientId : null,
    completedType: null,
    payType: null,
    payments: [],
    comment: typeof given.comment === 'string' ? given.comment : null,
    discountPercent: isNumber(given.discountPercent) ? given.discountPercent : 0,
    createdAt: isText(given.createdAt) ? given.createdAt : new Date().toISOString(),
    closeAt: null,
    offline: false,
    guests: (Array.isArray(given.guests) ? given.guests : []).map((g) => ({ uuid: g.uuid, products: lines(g) })),
    refunds: [],
    runners: [],
    sentToRunners: [],
    exciseStamps: [],
    fiscal: null,
  });
  return given.uuid;
}

// What a paid ticket adds to its shift: the sum paid, the discount, the tax, and the sum by way
// of payment (cash no more than the sum due: change goes back to the guest).
function saleOf(t, lines) {
  const json = ticketJson(t);
  const subtotal = t.guests.reduce((acc, g) => acc + g.products.reduce((a, p) => a + lineValue(p), 0), 0);
  const paid = round2(Math.max(0, json.price - loyaltyRoute.bonusFor(t.uuid)));
  const given = lines.length > 0 ? lines : [{ payType: String(t.payType || '').toLowerCase(), sum: paid }];
  const by = (type) => round2(given.filter((l) => l.payType === type).reduce((acc, l) => acc + l.sum, 0));
  const card = Math.min(by('card'), paid);
  const other = round2(given.filter((l) => l.payType !== 'cash' && l.payType !== 'card').reduce((acc, l) => acc + l.sum, 0));
  const cash = round2(Math.max(0, Math.min(by('cash'), paid - card - other)));
  return {
    uuid: t.uuid, sum: paid, discount: round2(subtotal - json.price), tax: round2(paid / 6), cash, card,
    // Paid otherwise (a transfer, a certificate): its own figure, so the shift's figures add up.
    other: round2(Math.min(other, paid - card)),
    refund: 0, refundCard: 0, refundOther: 0,
  };
}

// A refund taken back first from the cash paid, then the card, then the rest.
function countRefund(sale, value) {
  const refundedCash = sale.refund - sale.refundCard - sale.refundOther;
  const cash = round2(Math.min(value, Math.max(0, sale.cash - refundedCash)));
  const card = round2(Math.min(value - cash, Math.max(0, sale.card - sale.refundCard)));
  sale.refund = round2(sale.refund + value);
  sale.refundCard = round2(sale.refundCard + card);
  sale.refundOther = round2(sale.refundOther + value - cash - card);
}

// The staff member of a ticket as the floor plan shows it, or null.
function staffOf(id) {
  const member = demo.staffById(id);
  return member ? { id: member.id, name: member.name } : null;
}

// The tickets with a table whose status is one of `statuses` (any case; every status without a
// list), each with "staff" {id, name} unless it carries its own.
function ticketsWithTable(statuses) {
  if (!current) return [];
  const wanted = Array.isArray(statuses) ? new Set(statuses.map((s) => String(s).toUpperCase())) : null;
  return [...current.values()]
    .map(ticketJson)
    .filter((t) => t.tableId !== null && t.tableId !== undefined)
    .filter((t) => !wanted || (typeof t.status === 'string' && wanted.has(t.status.toUpperCase())))
    .map((t) => ('staff' in t ? t : { ...t, staff: staffOf(t.staffId) }));
}

function register(router) {
  const tickets = new Map(); // uuid -> ticket
  current = tickets;
  let nextTicketId = 1000;
  const seg = '([^/]+)';
  const route = (method, tail, handler) => {
    const path = new RegExp(`^/tickets/${seg}${tail}$`);
    router.add(method, path, (ctx) => {
      if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
      let ids;
      try {
        ids = ctx.params.map((p) => decodeURIComponent(p));
      } catch {
        return { status: 400, body: { message: 'Bad path' } };
      }
      const ticket = tickets.get(ids[0]);
      if (!ticket) return notFound('Ticket');
      return handler(ctx, ticket, ...ids.slice(1));
    });
  };
  const authed = (handler) => (ctx) => (tokens.isAccessTokenValid(bearer(ctx.headers)) ? handler(ctx) : unauthorized);
  const body = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
  const guestOf = (ticket, uuid) => ticket.guests.find((g) => g.uuid === uuid);
  const lineOf = (guest, uuid) => guest && guest.products.find((p) => p.uuid === uuid);
  // Every object of that uuid, or only the first while repeats are kept.
  const withoutFirst = (list, uuid) => {
    if (!applyRepeats()) return list.filter((x) => x.uuid !== uuid);
    const at = list.findIndex((x) => x.uuid === uuid);
    return list.filter((_, k) => k !== at);
  };
  const isOpen = (ticket) => ticket.status !== 'COMPLETED' && ticket.status !== 'CANCELED';
  const closed = { status: 409, body: { message: 'Ticket is closed' } };

  router.add('GET', '/staff', authed(() => ({ status: 200, body: { data: demo.ticketStaff } })));
  router.add('GET', '/workShops', authed(() => ({ status: 200, body: { data: workShops } })));

  router.add('GET', '/tickets', authed((ctx) => {
    const status = ctx.url.searchParams.get('status');
    const start = ctx.url.searchParams.get('start_date');
    const end = ctx.url.searchParams.get('end_date');
    const list = [...tickets.values()].filter(
      (t) => (!status || t.status === status) && (!start || t.createdAt >= start) && (!end || t.createdAt <= end),
    );
    return { status: 200, body: { data: list.map(ticketRead) } };
  }));

  router.add('POST', '/tickets', authed((ctx) => {
    const b = body(ctx);
    if (!isText(b.uuid) || !isText(b.guestUuid) || typeof b.number !== 'string') return invalid('uuid, guestUuid and number are required');
    const known = tickets.get(b.uuid);
    if (known) {
      const refusal = repeated('ticket');
      if (refusal) return refusal;
      if (!applyRepeats()) return { status: 200, body: { data: ticketRead(known) } };
    }
    const type = typeof b.type === 'string' ? b.type.toLowerCase() : 'in_the_institution';
    if (!TYPES.has(type)) return invalid('Unknown ticket type');
    const ticket = {
      uuid: b.uuid,
      number: b.number,
      status: 'OPEN',
      type,
      tableId: isInt(b.tableId) && b.tableId > 0 ? b.tableId : null,
      cashRegisterId: Number(ctx.headers.cashregister) || 0,
      // The server id is given at creation, so an order can be linked to an open ticket.
      ticketId: nextTicketId++,
      // The staff member signed in with the token; 0 for a token given without one.
      staffId: tokens.staffIdOf(bearer(ctx.headers)) ?? 0,
      clientId: null,
      completedType: null,
      payType: null,
      payments: [],
      comment: null,
      discountPercent: 0,
      createdAt: isText(b.createdAt) ? b.createdAt : new Date().toISOString(),
      closeAt: null,
      offline: b.offline === true,
      guests: [{ uuid: b.guestUuid, products: [] }],
      refunds: [],
      runners: [],
      sentToRunners: [],
      exciseStamps: [],
      fiscal: null,
    };
    // A second ticket of a uuid is kept under a key of its own: listed, never read by its uuid.
    let key = ticket.uuid;
    for (let n = 2; tickets.has(key); n++) key = `${ticket.uuid}#${n}`;
    tickets.set(key, ticket);
    return { status: 201, body: { data: ticketRead(ticket) } };
  }));

  route('GET', '', (ctx, t) => ({ status: 200, body: { data: ticketRead(t) } }));

  route('POST', '/guests', (ctx, t) => {
    const b = body(ctx);
    if (!isText(b.uuid)) return invalid('uuid is required');
    if (!isOpen(t)) return closed;
    if (guestOf(t, b.uuid)) {
      const refusal = repeated('guest');
      if (refusal) return refusal;
    }
    if (applyRepeats() || !guestOf(t, b.uuid)) t.guests.push({ uuid: b.uuid, products: [] });
    return { status: 201, body: { uuid: b.uuid } };
  });
  route('DELETE', `/guests/${seg}`, (ctx, t, g) => {
    if (!guestOf(t, g)) return notFound('Guest');
    t.guests = withoutFirst(t.guests, g);
    return { status: 200, body: {} };
  });
  route('POST', `/guests/${seg}/products`, (ctx, t, g) => {
    const guest = guestOf(t, g);
    if (!guest) return notFound('Guest');
    const b = body(ctx);
    if (!isText(b.uuid) || !isInt(b.productId) || !isNumber(b.price) || !isInt(b.quantity) || b.quantity <= 0) {
      return invalid('uuid, productId, price and a positive quantity are required');
    }
    if (!isOpen(t)) return closed;
    // A line uuid the ticket holds already, on any guest, is that line: nothing changes.
    if (t.guests.some((x) => lineOf(x, b.uuid))) {
      const refusal = repeated('line');
      if (refusal) return refusal;
    }
    if (applyRepeats() || !t.guests.some((x) => lineOf(x, b.uuid))) {
      guest.products.push({
        uuid: b.uuid, productId: b.productId, title: String(b.title ?? ''), price: b.price,
        quantity: b.quantity, weight: isInt(b.weight) ? b.weight : null, workShop: workShopOf(b), modifiers: [],
        comment: typeof b.comment === 'string' ? b.comment : null,
      });
    }
    return { status: 201, body: { uuid: b.uuid } };
  });
  route('PATCH', `/guests/${seg}/products/${seg}/quantity`, (ctx, t, g, p) => {
    const line = lineOf(guestOf(t, g), p);
    if (!line) return notFound('Product');
    const b = body(ctx);
    if (!isInt(b.quantity) || b.quantity <= 0) return invalid('quantity must be a positive integer');
    if (!isOpen(t)) return closed;
    line.quantity = b.quantity;
    if (line.weight !== null) line.weight = b.quantity;
    if (typeof b.comment === 'string') line.comment = b.comment;
    return { status: 200, body: {} };
  });
  route('DELETE', `/guests/${seg}/products/${seg}`, (ctx, t, g, p) => {
    const guest = guestOf(t, g);
    if (!lineOf(guest, p)) return notFound('Product');
    guest.products = withoutFirst(guest.products, p);
    return { status: 200, body: {} };
  });
  route('PATCH', `/guests/${seg}/products/${seg}/move-to-guest`, (ctx, t, g, p) => {
    const source = guestOf(t, g);
    const line = lineOf(source, p);
    if (!line) return notFound('Product');
    const target = guestOf(t, body(ctx).guestUuid);
    if (!target) return notFound('Guest');
    source.products = source.products.filter((x) => x.uuid !== p);
    target.products.push(line);
    return { status: 200, body: ticketJson(t).guests.find((x) => x.uuid === target.uuid).products.find((x) => x.uuid === p) };
  });
  route('POST', `/guests/${seg}/products/${seg}/modifiers/bulk`, (ctx, t, g, p) => {
    const line = lineOf(guestOf(t, g), p);
    if (!line) return notFound('Product');
    const list = body(ctx).modifiers;
    if (!Array.isArray(list)) return invalid('modifiers must be a list');
    for (const m of list) {
      if (!m || !isText(m.uuid) || !isInt(m.modifierId) || !isNumber(m.price) || !isInt(m.quantity)) {
        return invalid('each modifier needs uuid, modifierId, price and quantity');
      }
    }
    if (!isOpen(t)) return closed;
    if (list.some((m) => line.modifiers.some((x) => x.uuid === m.uuid))) {
      const refusal = repeated('modifier');
      if (refusal) return refusal;
    }
    for (const m of list) {
      if (applyRepeats() || !line.modifiers.some((x) => x.uuid === m.uuid)) {
        line.modifiers.push({ uuid: m.uuid, modifierId: m.modifierId, title: String(m.title ?? ''), price: m.price, quantity: m.quantity });
      }
    }
    return { status: 201, body: {} };
  });
  route('DELETE', `/guests/${seg}/products/${seg}/modifiers/${seg}`, (ctx, t, g, p, m) => {
    const line = lineOf(guestOf(t, g), p);
    if (!line || !line.modifiers.some((x) => x.uuid === m)) return notFound('Modifier');
    line.modifiers = withoutFirst(line.modifiers, m);
    return { status: 204, body: {} };
  });
  route('PATCH', `/guests/${seg}/products/${seg}/modifiers/${seg}/quantity`, (ctx, t, g, p, m) => {
    const line = lineOf(guestOf(t, g), p);
    const modifier = line && line.modifiers.find((x) => x.uuid === m);
    if (!modifier) return notFound('Modifier');
    const b = body(ctx);
    if (!isInt(b.quantity) || b.quantity <= 0) return invalid('quantity must be a positive integer');
    modifier.quantity = b.quantity;
    return { status: 200, body: {} };
  });

  route('PATCH', '/fields', (ctx, t) => {
    const b = body(ctx);
    if (!isOpen(t)) return closed;
    if ('comment' in b) t.comment = b.comment === null ? null : String(b.comment);
    if ('clientId' in b) {
      if (b.clientId !== null && !isInt(b.clientId)) return invalid('clientId must be an integer or null');
      t.clientId = b.clientId;
    }
    if ('staffId' in b && !isInt(b.staffId)) return invalid('staffId must be an integer');
    if ('type' in b && !TYPES.has(b.type)) return invalid('Unknown ticket type');
    const before = kitchenInfo(t.uuid);
    if ('staffId' in b) t.staffId = b.staffId;
    // The type alone: the ticket keeps its table until it is moved off it (PATCH "/table").
    if ('type' in b) t.type = b.type;
    if (JSON.stringify(kitchenInfo(t.uuid)) !== JSON.stringify(before)) toldKitchenInfo(t.uuid);
    return { status: 200, body: ticketJson(t) };
  });
  route('PATCH', '/table', (ctx, t) => {
    const b = body(ctx);
    if (!isInt(b.tableId)) return invalid('tableId must be an integer');
    const before = kitchenInfo(t.uuid);
    // Table 0 (or below): no table; the ticket leaves the one it had.
    t.tableId = b.tableId > 0 ? b.tableId : null;
    // A ticket put by a test hook answers as given: it moves there too.
    if (t.asGiven) t.asGiven.tableId = t.tableId;
    if (JSON.stringify(kitchenInfo(t.uuid)) !== JSON.stringify(before)) toldKitchenInfo(t.uuid);
    return { status: 200, body: ticketJson(t) };
  });

  route('PATCH', '/complete', (ctx, t) => {
    const b = body(ctx);
    const payType = typeof b.payType === 'string' ? b.payType : '';
    if (!PAY_TYPES.has(payType)) return invalid('Unknown pay type');
    const lines = paymentLines(b.payments);
    if (lines === null) return invalid('Unreadable payments');
    if (t.status === 'CANCELED') return closed;
    if (t.status === 'COMPLETED') {
      const refusal = repeated('completion');
      if (refusal) return { status: 409, body: { message: 'Ticket is closed' } };
      // Applied again: the sale counts in its shift once more.
      if (applyRepeats()) shiftBook.addSale(t.cashRegisterId || Number(ctx.headers.cashregister) || 0, saleOf(t, t.payments));
    }
    if (t.status !== 'COMPLETED') {
      t.status = 'COMPLETED';
      t.completedType = 'PAID';
      // Paid in two lines or more is a mixed payment, whatever the request named.
      t.payType = (lines.length >= 2 ? 'mixed' : payType).toUpperCase();
      t.payments = lines;
      t.discountPercent = isNumber(b.discountPercent) ? b.discountPercent : 0;
      t.closeAt = isText(b.closeAt) ? b.closeAt : new Date().toISOString();
      if (t.ticketId === null || t.ticketId === undefined) t.ticketId = nextTicketId++;
      if (isInt(b.clientId)) t.clientId = b.clientId;
      // A client earns one point per whole currency unit paid.
      const client = isInt(t.clientId) ? clientsRoute.clients.find((c) => c.id === t.clientId) : null;
      if (client) {
        const earned = Math.max(0, Math.floor(ticketJson(t).price - loyaltyRoute.bonusFor(t.uuid)));
        client.bonus_points = (client.bonus_points || 0) + earned;
        t.loyalty = { points_earned: earned, new_balance: client.bonus_points };
      }
      // The sale counts in the shift of its register, its cash in that shift's drawer.
      shiftBook.addSale(t.cashRegisterId || Number(ctx.headers.cashregister) || 0, saleOf(t, lines));
    }
    // A repeat is answered with the completion the ticket holds, its payments and closing time
    // included, whoever sent it.
    return {
      status: 200,
      body: {
        ticketId: t.ticketId,
        clientId: t.clientId,
        discountPercent: t.discountPercent,
        bonusDiscount: loyaltyRoute.bonusFor(t.uuid),
        loyalty: t.loyalty || null,
        payType: t.payType,
        payments: t.payments.map((p) => ({ ...p })),
        closeAt: t.closeAt,
      },
    };
  });
  route('PATCH', '/complete-without-pay', (ctx, t) => {
    const b = body(ctx);
    if (!isText(b.completedType)) return invalid('completedType is required');
    if (t.status === 'COMPLETED') return closed;
    const wasOpen = t.status !== 'CANCELED';
    t.status = 'CANCELED';
    t.completedType = b.completedType.toUpperCase();
    t.comment = typeof b.comment === 'string' ? b.comment : t.comment;
    t.closeAt = isText(b.closeAt) ? b.closeAt : new Date().toISOString();
    // Closed as paid elsewhere, the ticket is served: the kitchen makes what it has.
    if (wasOpen && !PAID_CLOSINGS.has(t.completedType)) for (const listener of cancelListeners) listener(t.uuid);
    return { status: 200, body: {} };
  });
  route('PATCH', '/refund', (ctx, t) => {
    const b = body(ctx);
    if (!isText(b.uuid) || !Array.isArray(b.products)) return invalid('uuid and products are required');
    refundControl.attempts.push({ ticket: t.uuid, body: JSON.parse(JSON.stringify(b)) });
    // Failures steered by the "refunds" test hook: refused before anything is made, or made with
    // the answer lost.
    const failing = refundControl.fail > 0;
    if (failing) refundControl.fail -= 1;
    if (failing && !refundControl.keep) return { status: 503, body: { message: 'Refund service unavailable' } };
    if (t.status !== 'COMPLETED') return invalid('Only a completed ticket can be refunded');
    // A repeated refund uuid answers the refund it made, whatever else the request says.
    let refund = t.refunds.find((r) => r.uuid === b.uuid);
    if (!refund) {
      const lines = new Map();
      for (const g of t.guests) for (const p of g.products) lines.set(p.uuid, p);
      const refunded = new Map();
      const usedLineUuids = new Set();
      for (const r of t.refunds) {
        for (const p of r.products) {
          refunded.set(p.productUuid, (refunded.get(p.productUuid) || 0) + p.quantity);
          usedLineUuids.add(p.uuid);
        }
      }
      const asked = new Map();
      for (const p of b.products) {
        if (!p || !isText(p.uuid) || !isText(p.productUuid) || !isInt(p.quantity) || p.quantity < 1) {
          return invalid('each refunded product needs uuid, productUuid and a positive quantity');
        }
        if (!lines.has(p.productUuid)) return refundRefused(`REFUND_PRODUCT_NOT_IN_TICKET: ${p.productUuid}`);
        if (usedLineUuids.has(p.uuid)) return refundRefused(`REFUND_DUPLICATE_PRODUCT: ${p.uuid}`);
        asked.set(p.productUuid, (asked.get(p.productUuid) || 0) + p.quantity);
      }
      for (const [uuid, quantity] of asked) {
        const left = lines.get(uuid).quantity - (refunded.get(uuid) || 0);
        if (quantity > left) return refundRefused(`REFUND_EXCEEDS_SOLD: ${uuid} has ${Math.max(left, 0)} left`);
      }
      const given = refundKopecks(t, t.refunds, b.products) / 100;
      refund = {
        uuid: b.uuid, reasonType: String(b.reasonType ?? ''), comment: String(b.comment ?? ''),
        actionAt: isText(b.actionAt) ? b.actionAt : new Date().toISOString(),
        products: b.products.map((p) => ({
          uuid: p.uuid, productUuid: p.productUuid, quantity: p.quantity, price: p.price, returnToStock: p.returnToStock === true,
        })),
        // Fiscal data held back by the "fiscal" test hook leaves the refund without a receipt.
        fiscalized: fiscalBook.ready(t.uuid),
      };
      t.refunds.push(refund);
      const sale = shiftBook.saleOf(t.uuid);
      if (sale) countRefund(sale, given);
    }
    if (failing) return { status: 503, body: { message: 'Refund service unavailable' } };
    return { status: 201, body: { data: { uuid: refund.uuid, fiscalized: refund.fiscalized } } };
  });
  route('PATCH', '/split', (ctx, t) => {
    const b = body(ctx);
    const current = b.splitedCurTicket;
    if (!current || !Array.isArray(current.guests) || !Array.isArray(b.splitedTickets)) return invalid('Bad split');
    if (!isOpen(t)) return closed;
    const linesByUuid = new Map();
    for (const g of t.guests) for (const p of g.products) linesByUuid.set(p.uuid, p);
    const buildGuests = (guests) => guests.map((g) => ({
      uuid: g.uuid,
      products: (g.products || []).map((p) => {
        const from = linesByUuid.get(p.fromUuid || p.uuid) || { productId: 0, title: '', price: 0, weight: null, modifiers: [] };
        return { ...from, uuid: p.uuid, quantity: p.quantity, modifiers: from.modifiers.map((m) => ({ ...m })) };
      }),
    }));
    const created = b.splitedTickets.map((n) => ({
      ...t, uuid: n.uuid, number: String(n.number ?? ''), createdAt: n.createdAt || new Date().toISOString(),
      guests: buildGuests(n.guests || []), refunds: [], runners: [], sentToRunners: [], ticketId: null,
    }));
    if (created.some((n) => !isText(n.uuid) || tickets.has(n.uuid))) return invalid('New ticket uuids must be new');
    t.guests = buildGuests(current.guests);
    for (const n of created) tickets.set(n.uuid, n);
    // What the kitchen has of a line moved to a new ticket goes with it, up to the units moved.
    const moves = [];
    for (const given of b.splitedTickets) {
      for (const g of given.guests || []) {
        for (const p of g.products || []) {
          const fromLine = p.fromUuid || p.uuid;
          if (!isText(fromLine) || !isText(p.uuid) || !linesByUuid.has(fromLine) || !isInt(p.quantity) || p.quantity <= 0) continue;
          moves.push({ ticket: given.uuid, fromLine, toLine: p.uuid, quantity: p.quantity, modifiers: p.modifiers || [] });
        }
      }
    }
    for (const move of moves) {
      const sent = t.sentToRunners.filter((e) => e.uuid === move.fromLine);
      const units = Math.min(move.quantity, sent.reduce((acc, e) => acc + (Number(e.quantity) || 0), 0));
      if (units <= 0 || sent.length === 0) continue;
      const first = sent[0];
      const modifierUuid = (m) => {
        const moved = move.modifiers.find((x) => x && (x.fromUuid === m.uuid || x.modifierId === m.modifierId));
        return moved && isText(moved.uuid) ? moved.uuid : m.uuid;
      };
      t.sentToRunners.push({ ...sentLine(first), quantity: -units });
      tickets.get(move.ticket).sentToRunners.push({
        ...sentLine(first), uuid: move.toLine, quantity: units,
        modifiers: sentLine(first).modifiers.map((m) => ({ ...m, uuid: modifierUuid(m) })),
      });
    }
    for (const listener of splitListeners) listener(t.uuid, moves.map(({ modifiers, ...m }) => m));
    return { status: 200, body: { originalTicket: ticketJson(t), newTickets: created.map(ticketJson) } };
  });

  route('POST', '/runners', (ctx, t) => {
    const b = body(ctx);
    if (!isText(b.uuid) || !Array.isArray(b.products)) return invalid('uuid and products are required');
    if (t.runners.some((r) => r.uuid === b.uuid)) {
      const refusal = repeated('kitchen send');
      if (refusal) return refusal;
    }
    if (applyRepeats() || !t.runners.some((r) => r.uuid === b.uuid)) {
      t.runners.push({ uuid: b.uuid, status: 'NEW', createdAt: new Date().toISOString() });
      for (const p of b.products) if (p && typeof p === 'object') t.sentToRunners.push(sentLine(p));
      const lines = new Map();
      for (const g of t.guests) for (const p of g.products) lines.set(p.uuid, p);
      // Names of the modifiers sent so far, by modifier id: units taken back later keep theirs
      // when the line has lost that modifier or is gone.
      if (!t.sentModifierTitles) t.sentModifierTitles = {};
      const sentTitles = t.sentModifierTitles;
      const sent = b.products.filter((p) => p && typeof p === 'object').map((p) => {
        const line = lines.get(p.uuid) || { title: '', weight: null, comment: null, modifiers: [] };
        const mods = Array.isArray(p.modifiers) ? p.modifiers : [];
        return {
          lineUuid: String(p.uuid ?? ''),
          key: lineKey(p.productId, mods),
          title: line.title,
          weighed: line.weight !== null && line.weight !== undefined,
          quantity: Number(p.quantity) || 0,
          workShop: isInt(p.workShop) && p.workShop > 0 ? p.workShop : null,
          comment: typeof line.comment === 'string' ? line.comment : null,
          modifiers: mods.map((m) => {
            const known = (line.modifiers || []).find((x) => x.modifierId === m.modifierId || x.uuid === m.uuid);
            const title = known && known.title ? known.title : sentTitles[String(m.modifierId)] || '';
            if (title) sentTitles[String(m.modifierId)] = title;
            return { title, quantity: Number(m.quantity) || 0 };
          }),
        };
      });
      for (const listener of runnerListeners) listener(kitchenInfo(t.uuid), { uuid: b.uuid, comment: isText(b.comment) ? b.comment : null }, sent);
    }
    return { status: 201, body: {} };
  });
  // One entry per line of every send, with the published fields only: no send uuid.
  route('GET', '/runners/sent', (ctx, t) => ({ status: 200, body: t.sentToRunners.map(sentLine) }));
  route('PATCH', '/exciseStamps', (ctx, t) => {
    const stamp = body(ctx).exciseStamps;
    if (!stamp || !isText(stamp.exciseStamp) || !isText(stamp.productUuid)) return invalid('exciseStamps is required');
    t.exciseStamps.push(stamp.exciseStamp);
    return { status: 200, body: {} };
  });
  route('POST', '/exciseStamps/check', (ctx, t) => {
    const stamp = body(ctx).exciseStamp;
    if (!isText(stamp)) return invalid('exciseStamp is required');
    const used = [...tickets.values()].some((x) => x.exciseStamps.includes(stamp));
    return { status: 200, body: { isUsed: used } };
  });
  // Fetch-or-create: a repeated request gives the same fiscal data.
  route('POST', '/ticket-fs', (ctx, t) => {
    fiscalBook.counted(t.uuid);
    if (t.status !== 'COMPLETED') return invalid('Ticket is not completed');
    if (!t.fiscal && !fiscalBook.ready(t.uuid)) return { status: 200, body: { success: true, message: 'Fiscalisation pending' } };
    if (!t.fiscal) {
      const fnum = String(100000 + crypto.randomInt(900000));
      const price = ticketJson(t).price;
      t.fiscal = {
        url: `https://receipts.example.test/check/${fnum}`,
        orderfnum: fnum,
        ordertaxnum: fiscalBook.offline(t.uuid) ? `${t.ticketId}.${fnum}.1` : String(t.ticketId),
        fsTaxes: [{ letter: 'A', prc: 20, sum: round2(price / 6), type: 0, shoud_be_included: true }],
      };
    }
    return { status: 200, body: { success: true, ticketsFs: [{ ...t.fiscal }] } };
  });
}

module.exports = {
  register, put, seed, refundControl, steerRefunds, steerRepeats, ticketsWithTable, onRunner, onCancel, onSplit, onKitchenInfo,
  kitchenInfo,
};
