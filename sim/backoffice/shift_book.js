'use strict';
// What the login and ticket routes read of the shift routes: the shift open on a register, the
// sales of the shifts, and whether staff access is withdrawn (test runs only).
let openShiftOf = () => null;
let withdrawnCode = null;
let sales = { add: () => false, find: () => null };
let drawers = { cash: () => null, record: () => false, forget: () => {} };

module.exports = {
  // The open shift of a register as the back office sends it, or null.
  openShift: (registerId) => openShiftOf(registerId),
  setOpenShiftLookup: (lookup) => {
    openShiftOf = lookup;
  },
  // Counts a paid ticket ({uuid, sum, discount, tax, cash, card, ...}) in the open shift of the
  // register; false when none is open there.
  addSale: (registerId, sale) => sales.add(registerId, sale),
  // The counted sale of a ticket uuid (its refunds are added to it), or null.
  saleOf: (uuid) => sales.find(uuid),
  setSales: (book) => {
    sales = book;
  },
  // The cash the drawer of a register's open shift holds, or null when none is open.
  drawer: (registerId) => drawers.cash(registerId),
  // Counts a cash operation ({type, amount, intoDrawer, fromDrawer}) in the open shift of the
  // register; false when none is open there.
  addCashOperation: (registerId, operation) => drawers.record(registerId, operation),
  // Forgets the cash operations counted in every shift (test runs only).
  forgetCashOperations: () => drawers.forget(),
  setDrawers: (book) => {
    drawers = book;
  },
  // The staff-account code (2..5) every staff request is refused with, or null.
  withdrawnCode: () => withdrawnCode,
  setWithdrawnCode: (code) => {
    withdrawnCode = code === null || code === undefined ? null : code;
  },
};
