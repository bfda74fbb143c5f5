'use strict';
// Hooks for automated tests, served under /test-hooks only when the server runs with
// --test-hooks (never in the demo run): add tokens, make the server emit events or send raw
// packets, drop or disconnect clients, and read what clients sent.
const tokens = require('./tokens');
const book = require('./shift_book');
const fiscalBook = require('./fiscal_book');
const fiscalPending = require('./fiscal_pending');
const clientsRoute = require('./routes/clients');
const loyaltyRoute = require('./routes/loyalty');
const accountsRoute = require('./routes/accounts');
const catalogueRoute = require('./routes/catalogue');
const suggestionsRoute = require('./routes/suggestions');
const ticketsRoute = require('./routes/tickets');
const tablesRoute = require('./routes/tables');
const bookingsRoute = require('./routes/bookings');
const qrOrdersRoute = require('./routes/qr_orders');
const deliveryRoute = require('./routes/delivery');
const kdsRoute = require('./routes/kds');
const shiftsRoute = require('./routes/shifts');
const certificatesRoute = require('./routes/certificates');
const { sendJson } = require('./router');

const PREFIX = '/test-hooks/';

function readJson(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const raw = Buffer.concat(chunks).toString('utf8');
      try {
        resolve(raw.length ? JSON.parse(raw) : {});
      } catch (err) {
        reject(err);
      }
    });
    req.on('error', reject);
  });
}

// A rule's Retry-After: whole seconds, or a text sent as it is (an HTTP date, a number past any
// bound), one line of printable characters.
function retryAfterOf(rule) {
  if (Number.isInteger(rule.retryAfter)) return rule.retryAfter;
  if (typeof rule.retryAfter === 'string' && /^[\x20-\x7e]{1,100}$/.test(rule.retryAfter)) return rule.retryAfter;
  return undefined;
}

// A rule's request of another till: {method, path (under /pos-api), body?}.
function alsoOf(also) {
  if (also === undefined || also === null) return undefined;
  if (typeof also !== 'object' || typeof also.method !== 'string' || typeof also.path !== 'string') {
    throw new Error('also must be {method, path, body?}');
  }
  return { method: also.method.toUpperCase(), path: also.path, body: also.body };
}

// `more`: hooks of other parts of the server, by "METHOD name".
function createTestHooks(io, router, more = {}) {
  const received = [];
  const connections = [];

  // REST requests as answered ("METHOD path", status and JSON body), and routes whose answers
  // come late.
  const requests = [];
  let slow = [];
  // Answers held by a "hold" rule, let go when the rules are next set.
  let held = [];
  let refused = [];
  let losses = [];
  router.setTestControl({
    // {when: 'before', 'after' or 'error', status} or null; each rule counts down its requests.
    lossFor: (method, path) => {
      const rule = losses.find((r) => r.count > 0 && r.method === method && r.path.test(path));
      if (!rule) return null;
      if (rule.skip > 0) {
        rule.skip -= 1;
        return null;
      }
      rule.count -= 1;
      return { when: rule.when, status: rule.status, retryAfter: rule.retryAfter, also: rule.also };
    },
    // A rule with a count answers that many requests (after `skip` of them), then no more.
    refusalFor: (method, path) => {
      const rule = refused.find((r) => r.method === method && r.path.test(path) && r.count !== 0);
      if (!rule) return null;
      if (rule.skip > 0) {
        rule.skip -= 1;
        return null;
      }
      if (rule.count > 0) rule.count -= 1;
      return rule;
    },
    // "query" is the request's query string ("?since=..."), empty without one.
    record: (method, path, status, body, query = '') =>
      requests.push({ method, path, query, status, body: body === undefined ? null : body }),
    // A rule with a count holds back that many answers, then no more.
    delayFor: (method, path) => {
      const rule = slow.find((r) => !r.before && r.method === method && r.path.test(path) && r.count !== 0);
      if (!rule) return 0;
      if (rule.count > 0) rule.count -= 1;
      return rule.ms;
    },
    // A promise the answer waits for, or null.
    holdFor: (method, path, before = false) => {
      const rule = slow.find((r) => r.hold && r.before === before && r.method === method && r.path.test(path));
      if (!rule) return null;
      if (rule.skip > 0) {
        rule.skip -= 1;
        return null;
      }
      return new Promise((resolve) => held.push(resolve));
    },
  });

  // Record what clients do on every namespace they join.
  const watch = (nsp) => nsp.on('connection', (socket) => record(socket));
  for (const nsp of io._nsps.values()) watch(nsp);
  io.on('new_namespace', watch);
  function record(socket) {
    connections.push({ nsp: socket.nsp.name, id: socket.id, auth: socket.handshake.auth });
    socket.onAny((event, ...args) => {
      const ack = typeof args[args.length - 1] === 'function' ? args.pop() : null;
      received.push({ nsp: socket.nsp.name, event, args });
      // "echo" answers with its own arguments.
      if (event === 'echo' && ack) ack(...args);
    });
  }

  const hooks = {
    'POST tokens': (body) => {
      tokens.addAccessToken(body.token);
      return {};
    },
    // The live tokens, and whether the one given as "?token=" is live.
    'GET tokens': (_body, url) => ({ live: tokens.liveCount(), valid: tokens.isAccessTokenValid(url.searchParams.get('token')) }),
    // Withdraws staff access with a staff-account code (2..5); null gives it back.
    'POST access': (body) => {
      const code = body.code === undefined ? null : body.code;
      if (code !== null && !(Number.isInteger(code) && code >= 2 && code <= 5)) throw new Error('code must be 2..5 or null');
      book.setWithdrawnCode(code);
      return {};
    },
    'POST emit': async (body) => {
      const nsp = io.of(body.nsp || '/');
      const args = Array.isArray(body.args) ? body.args : [];
      if (body.ack) {
        // Asks each client in turn and collects every argument of each answer.
        const replies = [];
        for (const socket of nsp.sockets.values()) {
          replies.push(
            await new Promise((resolve) => {
              socket.timeout(body.timeoutMs || 3000).emit(body.event, ...args, (err, ...reply) => resolve(err ? null : reply));
            }),
          );
        }
        return { replies };
      }
      nsp.emit(body.event, ...args);
      return { sockets: nsp.sockets.size };
    },
    // A socket.io packet text as the server would write it, sent as is.
    'POST raw': (body) => {
      const nsp = io.of(body.nsp || '/');
      for (const socket of nsp.sockets.values()) socket.conn.write(String(body.packet));
      return { sockets: nsp.sockets.size };
    },
    // Closes the underlying connections, as a network failure would.
    'POST drop': (body) => {
      const nsp = io.of(body.nsp || '/');
      const count = nsp.sockets.size;
      for (const socket of nsp.sockets.values()) socket.conn.close();
      return { sockets: count };
    },
    // Disconnects the clients from the namespace on purpose.
    'POST disconnect': (body) => {
      const nsp = io.of(body.nsp || '/');
      const count = nsp.sockets.size;
      nsp.disconnectSockets(false);
      return { sockets: count };
    },
    // Holds back the answers of the routes given ({method, path: RegExp source, ms, count?}),
    // every one or the first `count` of them, or with "hold": true until the rules are next set
    // (after the first `skip` answers, which go out); an empty list ends it. A held rule with
    // "before": true holds the request itself: nothing of it is made until it is let go.
    'POST slow': (body) => {
      const rules = Array.isArray(body.routes) ? body.routes : [];
      slow = rules.map((r) => ({
        method: String(r.method),
        path: new RegExp(String(r.path)),
        ms: Number(r.ms) || 0,
        count: Number.isInteger(r.count) && r.count > 0 ? r.count : -1,
        hold: r.hold === true,
        before: r.before === true,
        skip: Number.isInteger(r.skip) && r.skip > 0 ? r.skip : 0,
      }));
      const released = held;
      held = [];
      released.forEach((resolve) => resolve());
      return { routes: slow.length, released: released.length };
    },
    // Routes that answer an error status and change nothing ({method, path: RegExp source,
    // status, body?, drop?, count?, skip?}): "body" is sent as given (null included; "body"
    // present without a value, i.e. {"empty": true}, sends none; a 204 never has one) and "drop"
    // closes the connection unanswered; "ms" holds that answer back so long. With "count" only
    // that many requests are answered so, after the first "skip"; without, every one. "long"
    // ({key, text, times}) puts the text repeated so many times under that key of the body: a
    // refusal of millions of characters that the test need not send. "retryAfter" (whole seconds,
    // or a text such as an HTTP date) goes out as the answer's Retry-After. An empty list ends it.
    'POST refuse': (body) => {
      const rules = Array.isArray(body.routes) ? body.routes : [];
      const withLong = (r) =>
        r.long ? { ...(r.body || {}), [String(r.long.key)]: String(r.long.text).repeat(Number(r.long.times) || 0) } : r.body;
      refused = rules.map((r) => ({
        count: Number.isInteger(r.count) && r.count > 0 ? r.count : -1,
        skip: Number(r.skip) || 0,
        method: String(r.method),
        path: new RegExp(String(r.path)),
        status: Number(r.status) || 500,
        hasBody: 'body' in r || 'long' in r || r.empty === true,
        body: r.empty === true ? undefined : withLong(r),
        drop: r.drop === true,
        ms: Number(r.ms) || 0,
        retryAfter: retryAfterOf(r),
      }));
      return { routes: refused.length };
    },
    // The next `count` requests of a route ({method, path: RegExp source, count, when, skip})
    // lose their answer, after the first `skip` of them: the connection closes unanswered
    // "before" the request is handled or "after" it was, or the request is handled and answered
    // with an "error" status (`status`, 503 unless given; "retryAfter" seconds go out as its
    // Retry-After), or "bare": handled and answered with
    // `status` (a 202 or 204, say) and no body. "also" ({method, path, body}) is a request of
    // another till, handled just before this one (with its headers): one like it already there.
    // Rules add up; {"clear": true} ends them all. The answer tells what is left.
    'POST lose': (body) => {
      if (body.clear === true) losses = [];
      if (body.method !== undefined) {
        const when = String(body.when || 'before');
        if (!['before', 'after', 'error', 'bare'].includes(when)) {
          throw new Error('when must be "before", "after", "error" or "bare"');
        }
        losses.push({ method: String(body.method), path: new RegExp(String(body.path)), count: Number(body.count) || 1, when,
          skip: Number(body.skip) || 0, status: Number(body.status) || 503,
          retryAfter: retryAfterOf(body), also: alsoOf(body.also) });
      }
      return { left: losses.reduce((n, r) => n + r.count, 0) };
    },
    'GET requests': () => ({ requests }),
    // How many requests were answered since the last clear, by status (0: closed unanswered).
    'GET requests/summary': () => {
      const byStatus = {};
      for (const r of requests) byStatus[r.status] = (byStatus[r.status] || 0) + 1;
      return { count: requests.length, byStatus };
    },
    'POST requests/clear': () => {
      requests.length = 0;
      return {};
    },
    // {"deferred": true} holds fiscal data back; {"fiscalise": uuid} releases a ticket's, with
    // an offline receipt number when "offline" is true.
    'POST fiscal': (body) => {
      if (body.deferred !== undefined) fiscalBook.setDeferred(body.deferred);
      if (body.fiscalise !== undefined) fiscalBook.markFiscalised(body.fiscalise, body.offline);
      return {};
    },
    // Receipts waiting for fiscalisation ({receipts: [{uuid, fail}]}), the register offline with
    // minutes left ({offline: [minutes...]}, null for online) and a failing pending-shift count
    // ({pendingCountFails: true}).
    'POST fiscal-pending': (body) => {
      fiscalPending.steer(body);
      return {};
    },
    // {"dropQr": true}: the customer QR route closes the connection without an answer;
    // {"add": {...}}: one more customer; {"createAnswer": "data" | "bare" | "number" | "empty"}:
    // the form of a creation's answer; {"searchDelay": {"<text>": ms}}: held-back search answers.
    'POST clients': (body) => {
      if (body.dropQr !== undefined) clientsRoute.control.dropQr = body.dropQr === true;
      if (body.add) clientsRoute.clients.push(body.add);
      if (body.addQr && typeof body.addQr === 'object') Object.assign(clientsRoute.qrCodes, body.addQr);
      if (body.createAnswer !== undefined) clientsRoute.control.createAnswer = String(body.createAnswer || 'data');
      if (body.searchDelay !== undefined)
        clientsRoute.control.searchDelay = body.searchDelay && typeof body.searchDelay === 'object' ? body.searchDelay : {};
      return {};
    },
    // Replaced loyalty answers per route ({"settings": {status, body}}, null ends one); the
    // answer lists the redemptions taken.
    'POST loyalty': (body) => {
      loyaltyRoute.steer(body);
      return { redemptions: loyaltyRoute.redemptions };
    },
    // The cash operations recorded, in order, and the cash in the drawer of register 1.
    'GET transactions': () => ({ transactions: accountsRoute.kept, drawer: accountsRoute.drawer() }),
    // {"reset": true}: no operations, the drawers as their shifts' sales left them.
    'POST transactions': (body) => {
      accountsRoute.steer(body);
      return { transactions: accountsRoute.kept, drawer: accountsRoute.drawer() };
    },
    // {"add": [{id, title, price, category_id, ...}]}: more products over the demo product's
    // fields; {"generate": n}: n bare products of a large shop (id, title, price, category_id).
    'POST catalogue': (body) => {
      catalogueRoute.addProducts(Array.isArray(body.add) ? body.add : []);
      if (Number.isInteger(body.generate) && body.generate > 0 && body.generate <= 1000000) {
        catalogueRoute.generateProducts(body.generate);
      }
      return {};
    },
    // The suggestion queries received, in order: {products, client}, each as sent or null.
    'GET suggestions': () => ({ queries: suggestionsRoute.queries }),
    // {"put": <ticket JSON>}: a ticket kept and served exactly as given.
    'POST tickets': (body) => ({ uuid: ticketsRoute.put(body.put) }),
    // Refund requests as received ({ticket, body}), in order.
    'GET refunds': () => ({ attempts: ticketsRoute.refundControl.attempts }),
    // {"fail": n}: the next n refund requests fail with 503; with {"keep": true} the refund is
    // made first and only its answer is lost. {"reset": true} forgets the requests.
    'POST refunds': (body) => {
      ticketsRoute.steerRefunds(body);
      return { attempts: ticketsRoute.refundControl.attempts.length };
    },
    // What a repeated create, guest, line, modifier, kitchen send or completion does: {"mode":
    // "forgive" | "refuse" | "apply"} (see routes/tickets.js; {"keep": true} is "apply", false
    // "forgive"); {"reset": true} clears the count. Answers the mode and the repeats seen by kind.
    'POST repeats': (body) => ticketsRoute.steerRepeats(body),
    'GET repeats': () => ticketsRoute.steerRepeats({}),
    // The floor plan: {"floors": [...]} replaces the plan (null restores the demo one),
    // {"tickets": [...]} puts tickets of any register, staff and status into the ticket store
    // (as another till made them), {"bookings": [...]} replaces the bookings.
    'POST tables': (body) => {
      if (body.floors !== undefined) tablesRoute.setFloors(body.floors);
      const put = Array.isArray(body.tickets) ? body.tickets.map((t) => ticketsRoute.put(t)) : [];
      if (body.bookings !== undefined) bookingsRoute.setBookings(body.bookings);
      return { tickets: put };
    },
    // "ticket-fs" requests per ticket uuid.
    'GET fiscal-requests': () => ({ requests: fiscalBook.requests() }),
    // Shifts: {openStaffShift: {staffId, register}} opens a staff shift, {openShift: {register,
    // amount}} a register's shift anew; answers {id}. {closeShift: register}, {pendingFiscal:
    // {register, count}}.
    'POST shifts': (body) => shiftsRoute.steer(body),
    // The register shifts kept, in order of their ids.
    'GET shifts': () => ({ shifts: shiftsRoute.list() }),
    // The certificate holds made, in order.
    'GET certificates': () => ({ holds: certificatesRoute.holds }),
    // QR orders: {reset}, {add: {...}, push?}, {items: {uuid, items}}; answers the orders.
    'POST qr': (body) => qrOrdersRoute.steer(body),
    // Delivery orders: {reset}, {add: {...} | [...], push?}, {refuse: {<action>: {message?}}}.
    'POST delivery': (body) => deliveryRoute.steer(body),
    // The kitchen board: {unpair: key}, {resetAttempts}, {board}, {sejchas}, {reset}.
    'POST kds': (body) => kdsRoute.steer(body),
    'GET state': (_body, url) => {
      const nsp = io.of(url.searchParams.get('nsp') || '/');
      return { sockets: nsp.sockets.size, received, connections };
    },
  };

  Object.assign(hooks, more);

  const handles = (req) => new URL(req.url, 'http://127.0.0.1').pathname.startsWith(PREFIX);

  async function handle(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const hook = hooks[`${req.method} ${url.pathname.slice(PREFIX.length)}`];
    if (!hook) {
      sendJson(res, 404, { message: 'Not found' });
      return;
    }
    try {
      const body = req.method === 'POST' ? await readJson(req) : {};
      sendJson(res, 200, await hook(body, url));
    } catch (err) {
      sendJson(res, 400, { message: String(err && err.message) });
    }
  }

  return { handles, handle };
}

module.exports = { createTestHooks };
