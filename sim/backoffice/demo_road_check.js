'use strict';
// Checks that the demo's waiting table orders (accepted on the demo road) sit at tables that no
// booking of the day holds (checked in later on the same road). Prints "tables apart: N orders"
// or each clash, and exits 1.
//   node demo_road_check.js
const qrOrders = require('./routes/qr_orders');
const bookings = require('./routes/bookings');
const { demoFloors } = require('./floor_plan');

const now = new Date();
// Booking table ids are element ids; order table ids are table ids.
const tableOfElement = new Map();
for (const floor of demoFloors())
  for (const room of floor.rooms)
    for (const e of room.elements) tableOfElement.set(e.id, e.properties.id);

const sameDay = (iso) => new Date(iso).toDateString() === now.toDateString();
const heldToday = bookings.demoBookings(now)
  .filter((b) => b.status !== 'CANCELLED' && sameDay(b.bookTime))
  .map((b) => ({ table: tableOfElement.get(b.tableId), name: b.name }));
const waiting = qrOrders.steer({ reset: true }).orders.filter((o) => o.status === 'pending' && o.table_id);

const clashes = [];
for (const order of waiting)
  for (const booking of heldToday)
    if (booking.table === order.table_id) clashes.push(`${order.table_label}: the waiting order and ${booking.name}'s booking`);

if (heldToday.length === 0 || waiting.length === 0) {
  console.log('nothing to compare: the demo has no booking of the day or no waiting table order');
  process.exit(1);
}
if (clashes.length > 0) {
  for (const c of clashes) console.log(`CLASH: ${c}`);
  process.exit(1);
}
console.log(`tables apart: ${waiting.length} orders`);
