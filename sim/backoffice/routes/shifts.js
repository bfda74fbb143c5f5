'use strict';
// Cash-register shifts, the Z report, pending fiscal shifts, the sales report and staff shifts,
// with in-memory state keyed by cash register id and staff id.
const tokens = require('../tokens');
const demo = require('../demo_data');
const book = require('../shift_book');
const fiscalPending = require('../fiscal_pending');

// Registers with a software cash register (fiscal); the others work without one.
const FISCAL_REGISTERS = new Set(demo.cashRegisters.filter((r) => r.is_fiscal).map((r) => r.id));

function registerName(id) {
  const found = demo.cashRegisters.find((r) => r.id === id);
  return found ? found.name : `Register ${id}`;
}

function nowIso() {
  return new Date().toISOString();
}

function dayOf(iso) {
  return iso.slice(0, 10);
}

function timeOf(iso) {
  return iso.slice(11, 19);
}

function round2(x) {
  return Math.round(x * 100) / 100;
}

function createState() {
  const state = {
    nextShiftId: 100,
    nextStaffShiftId: 500,
    shifts: new Map(), // shift id -> shift
    openByRegister: new Map(), // cash register id -> open shift id
    pendingFiscal: new Map(), // cash register id -> shifts waiting for fiscal registration
    staffShifts: new Map(), // staff shift id -> staff shift
  };

  // Yesterday's closed shift on register 1, with its demo tickets.
  const opened = new Date(Date.now() - 26 * 3600 * 1000).toISOString();
  const closed = new Date(Date.now() - 18 * 3600 * 1000).toISOString();
  state.shifts.set(90, {
    id: 90,
    cashRegisterId: 1,
    status: 'CLOSED',
    openedAt: opened,
    closedAt: closed,
    startSum: 500,
    endSum: 1100,
    zReportFiled: false,
    tickets: [
      { sum: 420, discount: 0, tax: 70, cash: 420, card: 0, refund: 0 },
      { sum: 655.5, discount: 34.5, tax: 109.25, cash: 0, card: 655.5, refund: 0 },
      { sum: 240, discount: 0, tax: 40, cash: 240, card: 0, refund: 60 },
    ],
  });

  // A closed shift on register 2 four days back, with card refunds and a refund booked to no
  // payment type (refundSum above the cash and card refunds).
  const earlier = (hours) => new Date(Date.now() - hours * 3600 * 1000).toISOString();
  state.shifts.set(80, {
    id: 80,
    cashRegisterId: 2,
    status: 'CLOSED',
    openedAt: earlier(100),
    closedAt: earlier(91),
    startSum: 300,
    endSum: 660,
    zReportFiled: true,
    tickets: [
      { sum: 380, discount: 20, tax: 63.33, cash: 380, card: 0, refund: 0 },
      { sum: 510, discount: 0, tax: 85, cash: 0, card: 420, qr: 90, refund: 75, refundCard: 45, refundOther: 10 },
    ],
  });

  // Olena and Ivan work in the main hall.
  for (const s of [{ staffId: 1, register: 1 }, { staffId: 2, register: 1 }]) {
    openStaffShift(state, s.staffId, s.register, new Date(Date.now() - 3 * 3600 * 1000).toISOString());
  }
  return state;
}

// A staff member's shift opened at `at`; its id.
function openStaffShift(state, staffId, register, at) {
  const member = demo.staffById(staffId);
  const id = state.nextStaffShiftId++;
  state.staffShifts.set(id, {
    id,
    open_date: dayOf(at),
    open_time: timeOf(at),
    close_date: null,
    close_time: null,
    staff_id: staffId,
    staff: { name: member.name, surname: member.surname },
    cash_register_id: register,
  });
  return id;
}

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : '';
}

function cashRegisterOf(headers) {
  const id = Number(headers.cashregister);
  return Number.isInteger(id) && id > 0 ? id : null;
}

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };

// Routes of a logged-in staff member on one cash register.
function authorised(handler) {
  return (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    if (book.withdrawnCode() !== null) return { status: 403, body: { message: book.withdrawnCode() } };
    const register = cashRegisterOf(ctx.headers);
    if (register === null) return { status: 400, body: { message: 'Cashregister header required' } };
    return handler(ctx, register);
  };
}

// Routes that work with the institution alone (from the lock screen).
function institutionOnly(handler) {
  return (ctx) => {
    const institution = ctx.headers.institution;
    if (typeof institution !== 'string' || institution.length === 0) return unauthorized;
    return handler(ctx);
  };
}

function isAmount(value) {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0;
}

function shiftJson(shift) {
  return {
    id: shift.id,
    status: shift.status,
    start_time: shift.openedAt,
    end_time: shift.closedAt,
    closed_at: shift.closedAt,
    z_report_filed: shift.zReportFiled,
  };
}

// The cash operations of a shift that moved the drawer's cash, by type.
function operationSum(shift, type) {
  return round2((shift.operations || []).filter((o) => o.type === type).reduce((acc, o) => acc + o.amount, 0));
}

function summaryRow(shift) {
  const t = shift.tickets;
  const sum = (key) => round2(t.reduce((acc, x) => acc + (x[key] || 0), 0));
  const refunds = sum('refund');
  const cardRefunds = sum('refundCard');
  return {
    shiftId: shift.id,
    cashRegisterId: shift.cashRegisterId,
    openedAt: shift.openedAt,
    closedAt: shift.closedAt,
    startSum: shift.startSum,
    endSum: shift.endSum,
    ticketCount: t.length,
    ticketSum: sum('sum'),
    ticketDiscountSum: sum('discount'),
    ticketTax: sum('tax'),
    ticketCashSum: sum('cash'),
    ticketCardSum: sum('card'),
    ticketQrSum: sum('qr'),
    ticketUnassignedPaySum: sum('other'),
    transactionIncomeSum: operationSum(shift, 'income'),
    transactionCostSum: operationSum(shift, 'costs'),
    transactionIncasationSum: operationSum(shift, 'incasations'),
    transactionRefundCashSum: round2(refunds - cardRefunds - sum('refundOther')),
    transactionRefundCardSum: cardRefunds,
    refundSum: refunds,
    ticketNetSum: round2(sum('sum') - refunds),
    // The drawer is counted at the close: an open shift has no balance yet.
    ...(shift.closedAt ? { cashBalance: shift.cashAtClose ?? expectedCash(shift) } : {}),
  };
}

// The cash the drawer of a shift should hold: the start, plus cash sales, less cash refunds,
// plus the cash paid in, less the cash taken out.
function expectedCash(shift) {
  const t = shift.tickets;
  const sum = (key) => t.reduce((acc, x) => acc + (x[key] || 0), 0);
  const cashRefunds = sum('refund') - sum('refundCard') - sum('refundOther');
  return round2(shift.startSum + sum('cash') - cashRefunds + operationSum(shift, 'income') -
    operationSum(shift, 'costs') - operationSum(shift, 'incasations'));
}

const DAY = /^\d{4}-\d{2}-\d{2}$/;

// Test runs steer the shifts: {"openStaffShift": {staffId, register}} opens a staff shift and
// answers its id; {"openShift": {register, amount}} opens a register's shift anew (its open one
// closed first) and answers its id; {"closeShift": register} closes the register's open shift;
// {"pendingFiscal": {register, count}} sets the shifts waiting for fiscal registration.
let steering = null;
let listing = () => [];

function steer(body) {
  return steering ? steering(body) : {};
}

// Every register shift as kept: {id, cashRegisterId, status, zReportFiled, openedAt}.
function list() {
  return listing();
}

function register(router) {
  const state = createState();
  steering = (body) => {
    const answer = {};
    if (body.closeShift !== undefined) {
      const open = state.openByRegister.get(Number(body.closeShift));
      if (open !== undefined) closeShift(state.shifts.get(open), 0);
    }
    if (body.openShift) {
      const register = Number(body.openShift.register) || 1;
      const open = state.openByRegister.get(register);
      if (open !== undefined) closeShift(state.shifts.get(open), 0);
      answer.id = openShift(register, Number(body.openShift.amount) || 0).body.data.shift.id;
    }
    if (body.pendingFiscal) state.pendingFiscal.set(Number(body.pendingFiscal.register) || 1, Number(body.pendingFiscal.count) || 0);
    const wanted = body.openStaffShift;
    if (wanted) answer.id = openStaffShift(state, wanted.staffId || 2, wanted.register || 1, nowIso());
    return answer;
  };
  listing = () => [...state.shifts.values()].map((s) => ({ id: s.id, cashRegisterId: s.cashRegisterId, status: s.status,
    zReportFiled: s.zReportFiled, openedAt: s.openedAt }));
  const add = router.add;
  book.setOpenShiftLookup((registerId) => {
    const shiftId = state.openByRegister.get(registerId);
    return shiftId === undefined ? null : shiftJson(state.shifts.get(shiftId));
  });
  book.setSales({
    add: (registerId, sale) => {
      const shiftId = state.openByRegister.get(registerId);
      if (shiftId === undefined) return false;
      state.shifts.get(shiftId).tickets.push(sale);
      return true;
    },
    find: (uuid) => {
      for (const shift of state.shifts.values()) {
        const sale = shift.tickets.find((t) => t.uuid === uuid);
        if (sale) return sale;
      }
      return null;
    },
  });

  book.setDrawers({
    cash: (registerId) => {
      const shiftId = state.openByRegister.get(registerId);
      return shiftId === undefined ? null : expectedCash(state.shifts.get(shiftId));
    },
    record: (registerId, operation) => {
      const shiftId = state.openByRegister.get(registerId);
      if (shiftId === undefined) return false;
      state.shifts.get(shiftId).operations.push(operation);
      return true;
    },
    forget: () => {
      for (const shift of state.shifts.values()) shift.operations = [];
    },
  });

  function openShift(register, amount) {
    if (state.openByRegister.has(register)) return { status: 403, body: { message: 'Shift already opened' } };
    const shift = {
      id: state.nextShiftId++,
      cashRegisterId: register,
      status: 'OPEN',
      openedAt: nowIso(),
      closedAt: null,
      startSum: amount,
      endSum: null,
      zReportFiled: false,
      tickets: [],
      operations: [], // cash operations that moved the drawer's cash: {type, amount}
    };
    state.shifts.set(shift.id, shift);
    state.openByRegister.set(register, shift.id);
    return { status: 201, body: { message: 'Shift opened successfully', data: { shift: shiftJson(shift) } } };
  }

  function closeShift(shift, amount) {
    shift.cashAtClose = expectedCash(shift);
    shift.status = 'CLOSED';
    shift.closedAt = nowIso();
    shift.endSum = amount;
    state.openByRegister.delete(shift.cashRegisterId);
    if (FISCAL_REGISTERS.has(shift.cashRegisterId) && !shift.zReportFiled) {
      state.pendingFiscal.set(shift.cashRegisterId, (state.pendingFiscal.get(shift.cashRegisterId) || 0) + 1);
    }
  }

  function closeStaffShiftRecord(staffShift) {
    const at = nowIso();
    staffShift.close_date = dayOf(at);
    staffShift.close_time = timeOf(at);
  }

  const openStaffShifts = () => [...state.staffShifts.values()].filter((s) => s.close_date === null);

  add('POST', '/shifts/open', authorised(({ body }, register) => {
    if (!body || !isAmount(body.amount)) return { status: 422, body: { message: ['amount must be a number'] } };
    if (body.legalEntitiesData !== undefined && !Array.isArray(body.legalEntitiesData)) {
      return { status: 422, body: { message: ['legalEntitiesData must be an array'] } };
    }
    return openShift(register, body.amount);
  }));

  add('POST', '/shifts/reuse-fiscal', authorised(({ body }, register) => {
    if (!body || !isAmount(body.amount)) return { status: 422, body: { message: ['amount must be a number'] } };
    if (!FISCAL_REGISTERS.has(register)) {
      return { status: 409, body: { message: 'Fiscal shift is not open on the tax server' } };
    }
    return openShift(register, body.amount);
  }));

  add('POST', '/shifts/close', authorised(({ body }, register) => {
    if (!body || !isAmount(body.amount) || typeof body.closeStaffShift !== 'boolean') {
      return { status: 422, body: { message: ['amount and closeStaffShift are required'] } };
    }
    const shiftId = state.openByRegister.get(register);
    if (shiftId === undefined) return { status: 403, body: { message: 'Shift not opened' } };
    const shift = state.shifts.get(shiftId);
    closeShift(shift, body.amount);
    if (body.closeStaffShift) {
      for (const s of openStaffShifts()) if (s.cash_register_id === register) closeStaffShiftRecord(s);
    }
    return { status: 200, body: { message: 'Shift closed', shift: shiftJson(shift) } };
  }));

  add('POST', '/reports/z-report', authorised((ctx, register) => {
    const shiftId = state.openByRegister.get(register);
    if (shiftId === undefined) return { status: 403, body: { message: 'Shift not opened' } };
    const shift = state.shifts.get(shiftId);
    if (shift.zReportFiled) return { status: 400, body: { message: 'ZRepAlreadyRegistered' } };
    shift.zReportFiled = true;
    return { status: 200, body: { success: true } };
  }));

  add('POST', '/shifts/pending-fiscal-count', authorised((ctx, register) => {
    if (fiscalPending.pendingCountFails()) return { status: 500, body: { message: 'Pending count unavailable' } };
    const count = state.pendingFiscal.get(register) || 0;
    return { status: 200, body: { hasPending: count > 0, count } };
  }));

  add('POST', '/shifts/sync-pending-fiscal', authorised((ctx, register) => {
    const synced = state.pendingFiscal.get(register) || 0;
    state.pendingFiscal.delete(register);
    return { status: 200, body: { success: true, synced, failed: 0, pendingCount: 0, message: '' } };
  }));

  add('POST', '/shifts/prro-oflajn', authorised(() => ({ status: 200, body: fiscalPending.offlineState() })));

  add('GET', '/fiscal-pending', authorised(() => ({ status: 200, body: fiscalPending.pending() })));

  add('POST', '/fiscal-pending/resend', authorised(() => ({ status: 200, body: fiscalPending.resend() })));

  add('POST', '/reports/sales-report', authorised(({ body }) => {
    if (!body || !DAY.test(body.startDate) || !DAY.test(body.endDate)) {
      return { status: 422, body: { message: ['startDate and endDate must be dates'] } };
    }
    const wanted = body.cashRegisterId;
    if (wanted !== undefined && !Number.isInteger(wanted)) {
      return { status: 422, body: { message: ['cashRegisterId must be an integer'] } };
    }
    const rows = [...state.shifts.values()]
      .filter((s) => wanted === undefined || s.cashRegisterId === wanted)
      .filter((s) => dayOf(s.openedAt) >= body.startDate && dayOf(s.openedAt) <= body.endDate)
      .map(summaryRow);
    return { status: 200, body: rows };
  }));

  add('GET', '/staffShifts', authorised(() => ({ status: 200, body: { data: [...state.staffShifts.values()] } })));

  add('POST', '/staffShifts/close', authorised(({ body }) => {
    if (!body || !Number.isInteger(body.staffShiftId)) {
      return { status: 422, body: { message: ['staffShiftId must be an integer'] } };
    }
    const staffShift = state.staffShifts.get(body.staffShiftId);
    if (!staffShift) return { status: 404, body: { message: 'Staff shift not found' } };
    if (staffShift.close_date !== null) return { status: 409, body: { message: 'Staff shift already closed' } };
    closeStaffShiftRecord(staffShift);
    return { status: 200, body: { success: true } };
  }));

  add('POST', '/staffShifts/close-all', institutionOnly(() => {
    // Staff shifts only: a register's cash shift closes with its own count (a fiscal one through
    // the closing dialogs the answer lists).
    const closing = openStaffShifts();
    closing.forEach(closeStaffShiftRecord);
    const registers = [...new Set(closing.map((s) => s.cash_register_id).filter((id) => id !== null))];
    const fiscal = [...state.openByRegister.entries()]
      .filter(([register]) => FISCAL_REGISTERS.has(register))
      .map(([register, shiftId]) => {
        const shift = state.shifts.get(shiftId);
        return {
          shiftId,
          cashRegisterId: register,
          cashRegisterName: registerName(register),
          openedAt: shift.openedAt,
          startAmount: shift.startSum,
        };
      });
    return {
      status: 200,
      body: {
        closedCount: closing.length,
        cashRegisterIds: registers,
        staffIds: closing.map((s) => s.staff_id),
        closedInstitutionShifts: 0,
        fiscalShiftsRequiringClosure: fiscal,
        message: `Closed ${closing.length} staff shifts`,
      },
    };
  }));

  add('POST', '/shifts/force-close-fiscal', institutionOnly(({ body }) => {
    if (!body || !Number.isInteger(body.shiftId) || !Number.isInteger(body.cashRegisterId) || !isAmount(body.amount)) {
      return { status: 422, body: { message: ['shiftId, cashRegisterId and amount are required'] } };
    }
    const shift = state.shifts.get(body.shiftId);
    if (!shift || shift.cashRegisterId !== body.cashRegisterId || shift.status !== 'OPEN') {
      return { status: 404, body: { message: 'Open fiscal shift not found' } };
    }
    closeShift(shift, body.amount);
    return { status: 200, body: { success: true } };
  }));
}

module.exports = { register, steer, list };
