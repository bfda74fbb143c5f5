'use strict';
// Cash operations of the demo institution: the money accounts (a safe and a bank account), the
// categories of expenses and income, and the operations recorded from the till. A repeated
// idempotency key answers the first answer and records nothing; taking more cash out of the
// drawer than it holds answers "NOT_ENOUGH_CASH: <cash in the drawer>,". The drawer is the one of
// the register's open shift (its opening cash, sales, refunds and operations); without an open
// shift it is empty. Each recorded operation prints one line on the console.
const tokens = require('../tokens');
const book = require('../shift_book');

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
}

const accounts = [
  { id: 1, name: 'Сейф', balance: '12500.00', valute: 'UAH', currency: 'USD' },
  { id: 2, name: 'Bank account', balance: 48000.5, currency: 'UAH' },
];

const categories = [
  { id: 11, title: 'Продукти', type: 'costs' },
  // Without a type: an expense.
  { id: 12, title: 'Господарські витрати' },
  { id: 21, title: 'Внесення власника', type: 'income' },
];

const TYPES = ['incasations', 'costs', 'income'];

// The kept operations in order and the answers by key.
const kept = [];
const byKey = new Map();

// The cash in the drawer of a register's open shift, in cents.
function drawerCentsOf(registerId) {
  return Math.round((book.drawer(registerId) ?? 0) * 100);
}

function isId(value) {
  return value === null || value === undefined || (Number.isInteger(value) && value > 0);
}

function register(router) {
  router.add('GET', '/accounts', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    return { status: 200, body: accounts };
  });
  router.add('GET', '/accounts/categories', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    return { status: 200, body: { data: categories } };
  });
  router.add('POST', '/accounts/transactions', (ctx) => {
    if (!tokens.isAccessTokenValid(bearer(ctx.headers))) return unauthorized;
    const body = ctx.body && typeof ctx.body === 'object' ? ctx.body : {};
    const data = body.data && typeof body.data === 'object' ? body.data : {};
    const properties = body.properties && typeof body.properties === 'object' ? body.properties : {};
    const key = typeof data.idempotency_key === 'string' ? data.idempotency_key : '';
    if (key && byKey.has(key)) return byKey.get(key);
    const amount = data.amount;
    const cents = typeof amount === 'number' && Number.isFinite(amount) ? Math.round(amount * 100) : 0;
    if (!TYPES.includes(data.type) || cents <= 0 || cents > 9007199254740991 || !isId(data.category) ||
        !isId(data.from_check_id) || !isId(data.to_check_id) || typeof data.comment !== 'string' ||
        typeof properties.fiscalisation !== 'boolean' || !isId(properties.legalEntityId)) {
      return { status: 400, body: { message: ['type, a positive amount, ids or null, a comment text and a fiscalisation flag are required'] } };
    }
    const fromDrawer = data.type === 'incasations' || (data.type === 'costs' && data.from_check_id == null);
    const intoDrawer = data.type === 'income' && data.to_check_id == null;
    const register = Number(ctx.headers.cashregister);
    const drawerCents = drawerCentsOf(register);
    if (fromDrawer && cents > drawerCents) {
      return { status: 200, body: { success: false, message: `NOT_ENOUGH_CASH: ${drawerCents / 100}, requested ${cents / 100}` } };
    }
    if (fromDrawer || intoDrawer) book.addCashOperation(register, { type: data.type, amount: cents / 100 });
    const operation = {
      id: kept.length + 1,
      type: data.type,
      amount: cents / 100,
      category: data.category ?? null,
      from_check_id: data.from_check_id ?? null,
      to_check_id: data.to_check_id ?? null,
      comment: data.comment,
      idempotency_key: key,
      fiscalisation: properties.fiscalisation,
      legalEntityId: properties.legalEntityId ?? null,
      keys: Object.keys(data),
    };
    kept.push(operation);
    console.log(`cash operation: ${operation.type} ${operation.amount.toFixed(2)} key ${key}`);
    const answer = { status: 201, body: { success: true, transaction: { id: operation.id, type: operation.type } } };
    if (key) byKey.set(key, answer);
    return answer;
  });
}

// {"reset": true} forgets the operations, also those counted in the shifts.
function steer(body) {
  if (body.reset === true) {
    kept.length = 0;
    byKey.clear();
    book.forgetCashOperations();
  }
}

// The cash in the drawer of the main hall's register (1).
module.exports = { register, steer, kept, drawer: () => drawerCentsOf(1) / 100 };
