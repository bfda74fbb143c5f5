'use strict';
// The floor plan: the flat floor list and the hierarchy search with the open tickets of the
// ticket store and the bookings of the window.
const tokens = require('../tokens');
const { demoFloors, floorRows } = require('../floor_plan');
const ticketsRoute = require('./tickets');
const bookingsRoute = require('./bookings');

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
}

let floors = demoFloors();

// Replaces the plan, kept as given (test hooks); null restores the demo one.
function setFloors(list) {
  floors = list === null ? demoFloors() : JSON.parse(JSON.stringify(list));
}

function register(router) {
  floors = demoFloors();
  const authed = (handler) => (ctx) => (tokens.isAccessTokenValid(bearer(ctx.headers)) ? handler(ctx) : unauthorized);

  router.add('GET', '/tables/floors', authed(() => ({ status: 200, body: { data: floorRows(floors) } })));

  router.add('POST', '/tables/table-hierarchy-search', authed(({ body }) => {
    const b = body && typeof body === 'object' && !Array.isArray(body) ? body : {};
    return {
      status: 200,
      body: {
        floors: JSON.parse(JSON.stringify(floors)),
        tickets: ticketsRoute.ticketsWithTable(b.ticketStatus),
        bookings: bookingsRoute.bookingsInWindow(b.startDate, b.endDate),
      },
    };
  }));
}

// The plan as it stands (the booking routes check tables against it).
function currentFloors() {
  return floors;
}

// The label of a table by its id, or null.
function tableLabel(id) {
  for (const floor of floors)
    for (const room of floor.rooms || [])
      for (const el of room.elements || []) if (el.properties && el.properties.id === id) return String(el.properties.label);
  return null;
}

module.exports = { register, setFloors, currentFloors, tableLabel };
