'use strict';
// Demo data of the back office: one institution, its cash registers and staff, and the
// offline admission list (PBKDF2-HMAC-SHA-256 digests of the staff PINs, one salt for all).
const crypto = require('crypto');

// The token a till types on its institution login screen (see README.md, "Demo").
const INSTITUTION_TOKEN = 'demo-kavarnia-2024';

const institution = {
  id: 1,
  title: 'Kavarnia Demo',
  timezone: 'Europe/Kyiv',
  currency: 'UAH',
  is_in_the_institution: true,
  is_takeaway: true,
  is_delivery: false,
  is_tables: true,
  work_with_kitchen: true,
  pre_orders: false,
};

const cashRegisters = [
  { id: 1, name: 'Main hall', is_fiscal: false, shifts: [] },
  { id: 2, name: 'Bar', is_fiscal: true, shifts: [] },
];

const legalEntities = [
  { id: 1, name: 'FOP Demo Owner', tin: '1234567890', is_active: true, is_fiscal: true, address: 'Kyiv' },
];

function role(overrides) {
  return {
    join_pos: true,
    open_shift: true,
    manage_ticket: true,
    is_owner: false,
    manual_discount: true,
    manual_discount_max: null,
    legalEntityKeys: true,
    ...overrides,
  };
}

// PINs of the demo staff; only their digests leave this file.
const staff = [
  { pin: '1111', record: { id: 1, name: 'Olena', surname: 'Owner', role: role({ is_owner: true }), excluding_products: [] } },
  { pin: '2222', record: { id: 2, name: 'Ivan', surname: 'Cashier', role: role({ manual_discount_max: 10 }), excluding_products: [] } },
  {
    pin: '3333',
    record: {
      id: 3,
      name: 'Maria',
      surname: 'Waiter',
      role: role({ open_shift: false, manual_discount: false, legalEntityKeys: false }),
      excluding_products: [],
    },
  },
  // Blocked in the back office: every PIN login is refused with 403 and the account code 4.
  {
    pin: '4444',
    accessCode: 4,
    record: { id: 4, name: 'Petro', surname: 'Blocked', role: role({}), excluding_products: [] },
  },
  // Without the manage right: taking cash out, refunds, cancellations and staff hand-overs need
  // another staff member's PIN, and no ticket can be opened.
  {
    pin: '5555',
    record: { id: 5, name: 'Taras', surname: 'Trainee', role: role({ manage_ticket: false, open_shift: false }), excluding_products: [] },
  },
];

// The staff as every route names them: id, name and surname. Blocked staff are left out.
const staffMembers = staff
  .filter((s) => s.accessCode === undefined)
  .map(({ record }) => ({ id: record.id, name: record.name, surname: record.surname }));

// The staff a ticket may be handed to: those with the right to manage tickets.
const ticketStaff = staffMembers.filter((m) => staff.find((s) => s.record.id === m.id).record.role.manage_ticket);

// The staff member with this id ({ id, name, surname }), or null.
function staffById(id) {
  const found = staffMembers.find((s) => s.id === id);
  return found ? { ...found } : null;
}

const ITERATIONS = 20000;
const salt = crypto.randomBytes(16);

function digest(pin) {
  return crypto.pbkdf2Sync(Buffer.from(String(pin), 'utf8'), salt, ITERATIONS, 32, 'sha256');
}

const digests = staff.map((s) => ({ digest: digest(s.pin), record: s.record, accessCode: s.accessCode ?? null }));

// The staff entry ({ record, accessCode }) whose PIN this is, or null; compares every digest in full.
function staffEntryByPin(pin) {
  if (typeof pin !== 'string' || pin.length === 0 || pin.length > 32) return null;
  const typed = digest(pin);
  let found = null;
  for (const entry of digests) {
    if (crypto.timingSafeEqual(typed, entry.digest) && found === null) found = entry;
  }
  return found;
}

// The staff record whose PIN this is, or null.
function staffByPin(pin) {
  const entry = staffEntryByPin(pin);
  return entry ? entry.record : null;
}

function admissionList() {
  return {
    iteracii: ITERATIONS,
    sol: salt.toString('base64'),
    // Staff without access are left out: the till must not let them in offline either.
    sotrudniki: digests.filter((e) => e.accessCode === null).map((e) => ({ svyortka: e.digest.toString('base64'), staff: e.record })),
  };
}

module.exports = {
  INSTITUTION_TOKEN,
  institution,
  cashRegisters,
  legalEntities,
  staffMembers,
  ticketStaff,
  staffById,
  staffByPin,
  staffEntryByPin,
  admissionList,
};
