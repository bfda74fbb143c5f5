'use strict';
// Table bookings: an in-memory list searched by time. The demo run starts with a few bookings
// around its start time; a test run starts with none (the test hooks put theirs).
const tokens = require('../tokens');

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
  // Tonight at 21:00, or in three hours when that is already close.
  const tonight = atLocal(0, 21) - now < 60 * 60000 ? minutes(180) : atLocal(0, 21);
  return [
    demoBooking(1, minutes(30), 'PENDING', 103, '3', 2, 'Oksana Melnyk', '+380501112233'),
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

function register(router, options = {}) {
  bookings = options.demo ? demoBookings(new Date()) : [];
  router.add('POST', '/bookings/search', ({ headers, body }) => {
    if (!tokens.isAccessTokenValid(bearer(headers))) return unauthorized;
    const b = body && typeof body === 'object' && !Array.isArray(body) ? body : {};
    return { status: 200, body: { data: bookingsInWindow(b.startDate, b.endDate) } };
  });
}

module.exports = { register, bookingsInWindow, setBookings };
