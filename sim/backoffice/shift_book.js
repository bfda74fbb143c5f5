'use strict';
// What the login routes read of the shift routes: the shift open on a register, and whether
// staff access is withdrawn (test runs only).
let openShiftOf = () => null;
let withdrawnCode = null;

module.exports = {
  // The open shift of a register as the back office sends it, or null.
  openShift: (registerId) => openShiftOf(registerId),
  setOpenShiftLookup: (lookup) => {
    openShiftOf = lookup;
  },
  // The staff-account code (2..5) every staff request is refused with, or null.
  withdrawnCode: () => withdrawnCode,
  setWithdrawnCode: (code) => {
    withdrawnCode = code === null || code === undefined ? null : code;
  },
};
