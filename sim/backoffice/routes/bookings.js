'use strict';
// Table bookings: an in-memory list searched by time, made, changed, accepted, cancelled and
// deleted by the till. The demo run starts with a few bookings around its start time; a test
// run starts with none (the test hooks put theirs).
const tokens = require('../tokens');

// Statuses that hold a table: a new booking may not overlap one of them.
const HOLDING = ['PENDING', 'ACCEPTED', 'CONFIRMED'];

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
}

let bookings = [];

// A booking as the booking forms store it: "tableId" is the element id of the table.
function demoBooking(n, at, status, tableId, tableName, guests, name, phone) {
  return {
    uuid: `0b5e7a10-0000-4000-8000-00000000000${n}`,
    name,
    phone,
    guests,
    bookTime: at.toISOString(),
    duration: 90,
    status,
    tableId,
    tableName,
    note: null,
    createdAt: new Date().toISOString(),
  };
}

function demoBookings(now) {
  const minutes = (m) => new Date(now.getTime() + m * 60000);
  const atLocal = (days, hour) => {
    const d = new Date(now);
    d.setDate(d.getDate() + days);
    d.setHours(hour, 0, 0, 0);
    return d;
  };
  // In half an hour, or now when that is already tomorrow: the floor plan shows today's bookings.
  const soon = minutes(30).getDate() === now.getDate() ? minutes(30) : now;
  // Tonight at 21:00, or in three hours when that is already close.
  const tonight = atLocal(0, 21) - now < 60 * 60000 ? minutes(180) : atLocal(0, 21);
  return [
    demoBooking(1, soon, 'PENDING', 103, '3', 2, 'Oksana Melnyk', '+380501112233'),
    demoBooking(2, tonight, 'ACCEPTED', 109, 'VIP 1', 6, 'Taras Bondar', '+380672223344'),
    demoBooking(3, atLocal(1, 19), 'PENDING', 111, 'T1', 4, 'Iryna Shevchuk', '+380933334455'),
    demoBooking(4, atLocal(2, 13), 'ACCEPTED', 105, '5', 3, 'Petro Kravets', '+380634445566'),
    demoBooking(5, minutes(60), 'CANCELLED', 106, '6', 2, 'Andrii Lysenko', '+380505556677'),
  ];
}

// The bookings whose "bookTime" falls in [start, end]; texts without a zone are local time.
function bookingsInWindow(startDate, endDate) {
  const start = Date.parse(startDate);
  const end = Date.parse(endDate);
  return bookings
    .filter((b) => {
      const at = Date.parse(b.bookTime);
      return !Number.isNaN(at) && (Number.isNaN(start) || at >= start) && (Number.isNaN(end) || at <= end);
    })
    .map((b) => JSON.parse(JSON.stringify(b)));
}

// Replaces the bookings (test hooks); each is kept as given.
function setBookings(list) {
  bookings = Array.isArray(list) ? JSON.parse(JSON.stringify(list)) : [];
}

// The element of the plan a booking names: by element id, else by table (properties) id.
function elementOf(tableId) {
  const id = Number(tableId);
  if (!Number.isInteger(id)) return null;
  // Required here: the floor-plan route requires this one.
  const floors = require('./tables').currentFloors();
  const elements = floors.flatMap((f) => (f.rooms || []).flatMap((r) => r.elements || []));
  return elements.find((e) => e.id === id) || elements.find((e) => e.properties && e.properties.id === id) || null;
}

function span(booking) {
  const start = Date.parse(booking.bookTime);
  const minutes = Number.isFinite(booking.duration) && booking.duration > 0 ? booking.duration : 60;
  return { start, end: start + minutes * 60000 };
}

// A booking of the same table that holds it during `candidate`'s time, other than itself.
function clashOf(candidate) {
  const own = span(candidate);
  return bookings.find((b) => {
    if (b.uuid === candidate.uuid || String(b.tableId) !== String(candidate.tableId)) return false;
    if (!HOLDING.includes(String(b.status || '').toUpperCase())) return false;
    const other = span(b);
    return own.start < other.end && other.start < own.end;
  });
}

const copy = (b) => JSON.parse(JSON.stringify(b));

// Checks table and time of a booking about to be stored; an answer when it is refused.
function refusalOf(candidate) {
  const element = elementOf(candidate.tableId);
  if (!element) return { status: 422, body: { message: `Table ${candidate.tableId} is not on the floor plan` } };
  if (Number.isNaN(Date.parse(candidate.bookTime))) return { status: 422, body: { message: 'bookTime is not a date' } };
  candidate.tableName = element.properties ? String(element.properties.label) : null;
  const clash = clashOf(candidate);
  if (clash) return { status: 409, body: { message: `Table is already booked at ${clash.bookTime}` } };
  return null;
}

function register(router, options = {}) {
  bookings = options.demo ? demoBookings(new Date()) : [];
  const authed = (handler) => (ctx) => (tokens.isAccessTokenValid(bearer(ctx.headers)) ? handler(ctx) : unauthorized);
  const objectBody = (body) => (body && typeof body === 'object' && !Array.isArray(body) ? body : {});
  const find = (params) => {
    let id;
    try {
      id = decodeURIComponent(params[0]);
    } catch {
      return null;
    }
    return bookings.find((b) => b.uuid === id) || null;
  };
  const notFound = { status: 404, body: { message: 'Booking not found' } };

  router.add('POST', '/bookings/search', authed(({ body }) => {
    const b = objectBody(body);
    return { status: 200, body: { data: bookingsInWindow(b.startDate, b.endDate) } };
  }));

  // A repeated "uuid" (a repeat after a lost answer) answers the booking already made.
  router.add('POST', '/bookings', authed(({ body }) => {
    const b = objectBody(body);
    const uuid = typeof b.uuid === 'string' && b.uuid ? b.uuid : `bo-${Date.now()}-${bookings.length}`;
    const kept = bookings.find((x) => x.uuid === uuid);
    if (kept) return { status: 200, body: { data: copy(kept) } };
    const at = Date.parse(b.bookTime);
    const booking = {
      uuid,
      name: b.name === undefined ? null : b.name,
      phone: b.phone === undefined ? null : b.phone,
      guests: b.guests === undefined ? null : b.guests,
      bookTime: Number.isNaN(at) ? b.bookTime : new Date(at).toISOString(),
      duration: b.duration === undefined ? null : b.duration,
      tableId: b.tableId,
      tableName: null,
      status: 'PENDING',
      note: b.note === undefined ? null : b.note,
      createdAt: new Date().toISOString(),
    };
    const refused = refusalOf(booking);
    if (refused) return refused;
    bookings.push(booking);
    return { status: 201, body: { data: copy(booking) } };
  }));

  // Changes the given fields only.
  router.add('PUT', /^\/bookings\/([^/]+)$/, authed(({ body, params }) => {
    const kept = find(params);
    if (!kept) return notFound;
    const b = objectBody(body);
    const changed = copy(kept);
    for (const key of ['tableId', 'guests', 'name', 'phone', 'note', 'duration']) if (key in b) changed[key] = b[key];
    if ('bookTime' in b) {
      const at = Date.parse(b.bookTime);
      changed.bookTime = Number.isNaN(at) ? b.bookTime : new Date(at).toISOString();
    }
    const refused = refusalOf(changed);
    if (refused) return refused;
    Object.assign(kept, changed);
    return { status: 200, body: { data: copy(kept) } };
  }));

  for (const [action, status] of [['accept', 'ACCEPTED'], ['cancel', 'CANCELLED']]) {
    router.add('PATCH', new RegExp(`^/bookings/([^/]+)/${action}$`), authed(({ params }) => {
      const kept = find(params);
      if (!kept) return notFound;
      kept.status = status;
      return { status: 200, body: { data: copy(kept) } };
    }));
  }

  router.add('DELETE', /^\/bookings\/([^/]+)$/, authed(({ params }) => {
    const kept = find(params);
    if (!kept) return notFound;
    bookings = bookings.filter((b) => b !== kept);
    return { status: 204 };
  }));
}

module.exports = { register, bookingsInWindow, setBookings, demoBookings };
