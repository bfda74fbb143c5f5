'use strict';
// The kitchen display board: a kitchen screen pairs with a six-character code and gets a key of
// its own; with it as bearer token it reads the board and changes item states. The board holds
// what tills sent to the kitchen; while nothing was sent, demo items stand in (two workshops,
// a late card, a cancelled line, items finished a while ago). An item follows its ticket: its
// number, table and waiter are the ticket's as it is now (a board is told at once when one of
// them changes), and a line split off to a new ticket takes its units there. Units taken back by
// a later send leave the work still to make and show as a cancelled line; a cancelled ticket's
// items not yet ready show as cancelled, while a ticket closed as paid keeps them as work. "/kds" on socket.io hears "kds:izmenenie" on every
// change; a ticket whose items are all ready is pushed to the tills as "kitchenReady" on the main
// channel.
const crypto = require('crypto');
const ticketsRoute = require('./tickets');
const tablesRoute = require('./tables');

const DEMO_CODE = 'ABC2D9';
const MAX_WRONG = 5;
// Ready items stay in the board's recent list this long.
const RECENT_MS = 30 * 60 * 1000;

const screen = {
  id: 1,
  nazvanie: 'Hot kitchen',
  preduprezhdenie: 10,
  opozdanie: 20,
  ceha: [
    { id: 1, nazvanie: 'Kitchen' },
    { id: 2, nazvanie: 'Bar' },
  ],
};

const state = {
  keys: new Set(),
  wrong: 0,
  items: [],       // what tills sent
  demo: [],        // stands in while nothing was sent
  nextId: 1,
  board: null,     // a board answer replaced by the test hooks, served as given
  sejchas: null,   // the clock of the answers, set by the test hooks
  nsp: null,       // "/kds"
  main: null,      // "/"
};

const now = () => (state.sejchas ? new Date(state.sejchas) : new Date());
const isoAgo = (ms) => new Date(now().getTime() - ms).toISOString();

function demoItems() {
  let id = 9001;
  const item = (ticket, runner, extra) => ({
    id: id++,
    runnerUuid: runner,
    ticketUuid: ticket.uuid,
    nomerCheka: ticket.number,
    vidCheka: ticket.type,
    stol: ticket.stol,
    oficiant: ticket.oficiant,
    kommentarijBegunka: null,
    kommentarij: null,
    vesovoj: false,
    modifikatory: [],
    status: 'new',
    gotovo: null,
    ...extra,
  });
  const late = { uuid: 'demo-t1', number: 'T1700000012345', type: 'in_the_institution', stol: '3', oficiant: 'Maria' };
  const fresh = { uuid: 'demo-t2', number: 'T1700000012399', type: 'takeaway', stol: null, oficiant: 'Ivan' };
  const bar = { uuid: 'demo-t3', number: 'T1700000012410', type: 'in_the_institution', stol: '5', oficiant: 'Maria' };
  return [
    item(late, 'demo-r1', { nazvanie: 'Borscht', kolichestvo: 2, ceh: 1, otpravleno: isoAgo(23 * 60000), status: 'cooking',
      kommentarijBegunka: 'Guests are in a hurry', modifikatory: [{ nazvanie: 'Sour cream', kolichestvo: 1, izmeneno: false }] }),
    item(late, 'demo-r1', { nazvanie: 'Chicken Kyiv', kolichestvo: 1, ceh: 1, otpravleno: isoAgo(23 * 60000), kommentarij: 'No garlic' }),
    item(late, 'demo-r2', { nazvanie: 'Varenyky', kolichestvo: -1, ceh: 1, otpravleno: isoAgo(15 * 60000), status: 'cancelled' }),
    item(fresh, 'demo-r3', { nazvanie: 'Salmon steak', kolichestvo: 250, vesovoj: true, ceh: 1, otpravleno: isoAgo(4 * 60000) }),
    item(fresh, 'demo-r3', { nazvanie: 'Greek salad', kolichestvo: 1, ceh: 1, otpravleno: isoAgo(4 * 60000),
      modifikatory: [{ nazvanie: 'Olives', kolichestvo: 0, izmeneno: false }, { nazvanie: 'Feta', kolichestvo: 2, izmeneno: true }] }),
    item(bar, 'demo-r4', { nazvanie: 'Lemonade', kolichestvo: 2, ceh: 2, otpravleno: isoAgo(12 * 60000) }),
    item(bar, 'demo-r4', { nazvanie: 'Espresso', kolichestvo: 1, ceh: 2, otpravleno: isoAgo(25 * 60000), status: 'ready', gotovo: isoAgo(20 * 60000) }),
    item(late, 'demo-r1', { nazvanie: 'Pampushky', kolichestvo: 4, ceh: 1, otpravleno: isoAgo(23 * 60000), status: 'ready', gotovo: isoAgo(6 * 60000) }),
  ];
}

// The items the board is built from: the tills' once anything was sent.
const source = () => (state.items.length > 0 ? state.items : state.demo);

// The item with its ticket's number, kind, table and waiter as the ticket is now; as sent for a
// ticket the store does not hold (the demo items).
function live(item) {
  const ticket = item.ticketUuid ? ticketsRoute.kitchenInfo(item.ticketUuid) : null;
  if (!ticket) return item;
  return {
    ...item,
    nomerCheka: ticket.number,
    vidCheka: ticket.type,
    stol: ticket.tableId ? tablesRoute.tableLabel(ticket.tableId) : null,
    stolId: ticket.tableId || null,
    oficiant: ticket.staff ? ticket.staff.name : null,
    oficiantId: ticket.staff ? ticket.staff.id : null,
  };
}

// The fields a board answer carries of an item.
function shown(item) {
  const { lineUuid, key, ...fields } = live(item);
  return { ...fields, modifikatory: item.modifikatory.map((m) => ({ ...m })) };
}

function boardJson() {
  if (state.board) return JSON.parse(JSON.stringify(state.board));
  const at = now().getTime();
  const pozicii = source().filter((i) => i.status !== 'ready' && !i.dismissed && !i.gone).map(shown);
  const nedavnoGotovye = source()
    .filter((i) => i.status === 'ready' && i.gotovo && at - Date.parse(i.gotovo) <= RECENT_MS)
    .sort((a, b) => Date.parse(b.gotovo) - Date.parse(a.gotovo))
    .map(shown);
  return { ekran: JSON.parse(JSON.stringify(screen)), sejchas: now().toISOString(), pozicii, nedavnoGotovye };
}

function changed() {
  if (state.nsp) state.nsp.emit('kds:izmenenie', { at: now().toISOString() });
}

// A ticket whose items on the board are all ready (cancelled ones aside) is pushed to the tills.
function pushReady(ticketUuid, finished) {
  if (!state.main || !ticketUuid) return;
  const mine = source().filter((i) => i.ticketUuid === ticketUuid && i.status !== 'cancelled' && !i.dismissed && !i.gone);
  if (mine.length === 0 || mine.some((i) => i.status !== 'ready')) return;
  const first = live(mine[0]);
  state.main.emit('kitchenReady', {
    ticketUuid,
    nomerCheka: first.nomerCheka,
    stol: first.stol,
    stolId: first.stolId === undefined ? null : first.stolId,
    oficiantId: first.oficiantId === undefined ? null : first.oficiantId,
    pozicii: finished.map((i) => ({ nazvanie: i.nazvanie, kolichestvo: i.kolichestvo, vesovoj: i.vesovoj })),
    at: now().toISOString(),
  });
}

// Units taken back from the work still to make of the ticket's lines with that key: new items
// first, then those cooking, the latest sent first. An item left with nothing is off the board.
function takeBack(ticketUuid, key, units) {
  let left = units;
  const unmade = source().filter((i) => i.ticketUuid === ticketUuid && i.key === key && i.kolichestvo > 0 && !i.dismissed &&
    !i.gone && (i.status === 'new' || i.status === 'cooking'));
  const order = [...unmade.filter((i) => i.status === 'new').reverse(), ...unmade.filter((i) => i.status === 'cooking').reverse()];
  for (const item of order) {
    if (left <= 0) break;
    const taken = Math.min(left, item.kolichestvo);
    item.kolichestvo -= taken;
    left -= taken;
    if (item.kolichestvo <= 0) item.gone = true;
  }
}

function fromRunner(ticket, runner, lines) {
  const at = new Date().toISOString();
  state.demo = [];
  for (const line of lines) {
    if (line.quantity === 0) continue;
    // A line taken back may be gone from the ticket: its name is that of what was sent of it.
    const earlier = source().find((i) => i.ticketUuid === ticket.uuid && (i.lineUuid === line.lineUuid || i.key === line.key) && i.nazvanie);
    if (line.quantity < 0) takeBack(ticket.uuid, line.key, -line.quantity);
    state.items.push({
      id: state.nextId++,
      runnerUuid: runner.uuid,
      ticketUuid: ticket.uuid,
      lineUuid: line.lineUuid,
      key: line.key,
      ceh: line.workShop,
      kolichestvo: line.quantity,
      status: line.quantity < 0 ? 'cancelled' : 'new',
      gotovo: null,
      otpravleno: at,
      kommentarijBegunka: runner.comment,
      nazvanie: line.title || (earlier ? earlier.nazvanie : ''),
      vesovoj: line.weighed,
      kommentarij: line.comment,
      nomerCheka: ticket.number,
      vidCheka: ticket.type,
      stol: ticket.tableId ? tablesRoute.tableLabel(ticket.tableId) : null,
      stolId: ticket.tableId || null,
      oficiant: ticket.staff ? ticket.staff.name : null,
      oficiantId: ticket.staff ? ticket.staff.id : null,
      modifikatory: line.modifiers.map((m) => ({ nazvanie: m.title, kolichestvo: m.quantity, izmeneno: false })),
    });
  }
  changed();
}

// A split: the units of each moved line go to the new ticket, whole items first; an item only
// partly moved is cut in two, both parts keeping their state and send.
function fromSplit(ticketUuid, moves) {
  let touched = false;
  for (const move of moves) {
    let left = move.quantity;
    const mine = source().filter((i) => i.ticketUuid === ticketUuid && i.lineUuid === move.fromLine && i.kolichestvo > 0 &&
      !i.dismissed && !i.gone && i.status !== 'cancelled');
    // The work still to make moves first.
    mine.sort((a, b) => (a.status === 'ready') - (b.status === 'ready'));
    for (const item of mine) {
      if (left <= 0) break;
      touched = true;
      if (item.kolichestvo <= left) {
        left -= item.kolichestvo;
        item.ticketUuid = move.ticket;
        item.lineUuid = move.toLine;
        continue;
      }
      item.kolichestvo -= left;
      state.items.push({ ...item, id: state.nextId++, ticketUuid: move.ticket, lineUuid: move.toLine, kolichestvo: left,
        modifikatory: item.modifikatory.map((m) => ({ ...m })) });
      left = 0;
    }
  }
  if (touched) changed();
}

// A cancelled ticket's items still to make turn cancelled: the cook sees them go and clears them.
function fromCancel(ticketUuid) {
  let touched = false;
  for (const item of source()) {
    if (item.ticketUuid !== ticketUuid || item.dismissed || item.gone || item.status === 'ready' || item.status === 'cancelled') continue;
    item.status = 'cancelled';
    touched = true;
  }
  if (touched) changed();
}

// A ticket's type, table or waiter changed: a board showing any of its items reads it again.
function fromKitchenInfo(ticketUuid) {
  if (source().some((i) => i.ticketUuid === ticketUuid && !i.dismissed && !i.gone)) changed();
}

const bearer = (headers) => {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
};
const isKey = (key) => typeof key === 'string' && state.keys.has(key);
const unauthorized = { status: 401, body: { message: 'Unauthorized' } };
const idsOf = (body) => (body && Array.isArray(body.ids) && body.ids.every((id) => Number.isInteger(id)) ? body.ids : null);

function register(router) {
  state.demo = demoItems();
  ticketsRoute.onRunner(fromRunner);
  ticketsRoute.onCancel(fromCancel);
  ticketsRoute.onSplit(fromSplit);
  ticketsRoute.onKitchenInfo(fromKitchenInfo);

  router.add('POST', '/kds/pair', ({ body }) => {
    const kod = body && typeof body.kod === 'string' ? body.kod : null;
    if (kod === null) return { status: 400, body: { message: 'kod is required' } };
    if (kod !== DEMO_CODE) {
      state.wrong += 1;
      if (state.wrong >= MAX_WRONG) return { status: 429, body: { message: 'Too many attempts' } };
      return { status: 404, body: { message: 'Unknown code' } };
    }
    state.wrong = 0;
    const klyuch = crypto.randomBytes(24).toString('hex');
    state.keys.add(klyuch);
    return { status: 200, body: { klyuch, ekran: { id: screen.id, nazvanie: screen.nazvanie } } };
  });

  router.add('GET', '/kds/board', ({ headers }) => (isKey(bearer(headers)) ? { status: 200, body: boardJson() } : unauthorized));

  router.add('POST', '/kds/items/status', ({ headers, body }) => {
    if (!isKey(bearer(headers))) return unauthorized;
    const ids = idsOf(body);
    const status = body && body.status;
    if (!ids || (status !== 'cooking' && status !== 'ready')) return { status: 400, body: { message: 'ids and status are required' } };
    const finished = [];
    for (const item of source()) {
      if (!ids.includes(item.id) || item.status === 'cancelled' || item.dismissed || item.gone) continue;
      if (status === 'ready' && item.status !== 'ready') {
        item.status = 'ready';
        item.gotovo = now().toISOString();
        finished.push(item);
      } else if (status === 'cooking') {
        item.status = 'cooking';
        item.gotovo = null;
      }
    }
    changed();
    for (const ticket of new Set(finished.map((i) => i.ticketUuid)))
      pushReady(ticket, finished.filter((i) => i.ticketUuid === ticket));
    return { status: 200, body: {} };
  });

  router.add('POST', '/kds/items/dismiss', ({ headers, body }) => {
    if (!isKey(bearer(headers))) return unauthorized;
    const ids = idsOf(body);
    if (!ids) return { status: 400, body: { message: 'ids are required' } };
    for (const item of source()) if (ids.includes(item.id) && item.status === 'cancelled') item.dismissed = true;
    changed();
    return { status: 200, body: {} };
  });
}

// The "/kds" namespace: only a key issued here may join.
function attach(nsp, main) {
  state.nsp = nsp;
  state.main = main;
  nsp.use((socket, next) => {
    const auth = socket.handshake.auth || {};
    if (isKey(auth.token)) next();
    else next(new Error('unauthorized'));
  });
  nsp.on('connection', () => {});
}

// Test hooks: {"unpair": key} forgets a key, {"resetAttempts": true}, {"board": {...}} serves that
// answer as given (null ends it), {"sejchas": ISO text} sets the clock (null: the real one),
// {"reset": true} forgets the items sent and brings the demo items back.
function steer(body) {
  if (typeof body.unpair === 'string') state.keys.delete(body.unpair);
  if (body.resetAttempts === true) state.wrong = 0;
  if (body.board !== undefined) state.board = body.board;
  if (body.sejchas !== undefined) state.sejchas = body.sejchas;
  if (body.reset === true) {
    state.items = [];
    state.demo = demoItems();
    state.board = null;
    state.sejchas = null;
    state.wrong = 0;
  }
  if (body.board !== undefined || body.reset === true) changed();
  return { items: source().length };
}

module.exports = { register, attach, steer, DEMO_CODE };
