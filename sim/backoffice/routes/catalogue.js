'use strict';
// The catalogue of a small demo café: categories, piece and weight goods with modifier groups,
// a product card per product, and the pictures themselves (PNGs drawn here, served without a
// token like a picture host). Answers use the back office's own keys (title, category_id,
// productSetsOfModifiers, ...) and picture addresses relative to the back office.
const zlib = require('zlib');
const tokens = require('../tokens');

const unauthorized = { status: 401, body: { message: 'Unauthorized' } };
const PICTURES = '/images/catalogue/';

function bearer(headers) {
  const value = headers.authorization || '';
  return value.startsWith('Bearer ') ? value.slice(7) : null;
}

// ---- pictures: a filled disc of the given colour on a light square, as PNG ----

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function discPng(hex, size = 64) {
  const rgb = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  const rows = [];
  const r = size * 0.4;
  for (let y = 0; y < size; y++) {
    const row = Buffer.alloc(1 + size * 3);
    for (let x = 0; x < size; x++) {
      const inside = (x - size / 2 + 0.5) ** 2 + (y - size / 2 + 0.5) ** 2 <= r * r;
      const px = inside ? rgb : [245, 240, 232];
      px.forEach((v, i) => { row[1 + x * 3 + i] = v; });
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // RGB
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const pictureColours = {
  'hot-drinks': '#8D6E63',
  coffee: '#5D4037',
  tea: '#7CB342',
  bakery: '#F9A825',
  sweets: '#AD1457',
  espresso: '#3E2723',
  cappuccino: '#A1887F',
  latte: '#D7CCC8',
  'black-tea': '#4E342E',
  'green-tea': '#9CCC65',
  croissant: '#FFB300',
  'cinnamon-roll': '#BF8040',
  truffles: '#5D4037',
  marshmallow: '#F48FB1',
  'oat-milk': '#EFEBE9',
};
const pictures = new Map();
function picture(name) {
  if (!Object.prototype.hasOwnProperty.call(pictureColours, name)) return null;
  if (!pictures.has(name)) pictures.set(name, discPng(pictureColours[name]));
  return pictures.get(name);
}
const pictureUrl = (name) => `/pos-api${PICTURES}${name}.png`;

// ---- the menu ----

const categories = [
  { id: 1, title: 'Hot drinks', icon: pictureUrl('hot-drinks'), color: '#8D6E63', sort_order: 1, parrent_id: null, deleted_at: null },
  { id: 2, title: 'Coffee', icon: pictureUrl('coffee'), color: '#5D4037', sort_order: 1, parrent_id: 1, deleted_at: null },
  { id: 3, title: 'Tea', icon: pictureUrl('tea'), color: '#7CB342', sort_order: 2, parrent_id: 1, deleted_at: null },
  { id: 4, title: 'Bakery', icon: pictureUrl('bakery'), color: '#F9A825', sort_order: 2, parrent_id: null, deleted_at: null },
  { id: 5, title: 'Sweets by weight', icon: pictureUrl('sweets'), color: '#AD1457', sort_order: 3, parrent_id: null, deleted_at: null },
];

const tax = { title: 'VAT 20%', percent: 20, letter: 'A' };

const milk = {
  setOfModifier: {
    id: 11,
    title: 'Milk',
    type: 'one',
    min: 0,
    max: 1,
    items: [
      { id: 201, title: 'Oat milk', price: 15, brutto: 30, images: [{ url: pictureUrl('oat-milk') }] },
      { id: 202, title: 'Lactose-free milk', price: 12, brutto: 30 },
    ],
  },
};
const syrup = {
  setOfModifier: {
    id: 12,
    title: 'Syrup',
    type: 'many',
    min: 0,
    max: 2,
    items: [
      { id: 211, title: 'Vanilla syrup', price: 10 },
      { id: 212, title: 'Caramel syrup', price: 10 },
      { id: 213, title: 'Hazelnut syrup', price: 10, isAvailable: false },
    ],
  },
};
const size = {
  setOfModifier: {
    id: 13,
    title: 'Size',
    type: 'one',
    min: 1,
    max: 1,
    items: [
      { id: 221, title: 'Regular', price: 0 },
      { id: 222, title: 'Large', price: 20 },
    ],
  },
};

function product(id, title, price, categoryId, name, extra = {}) {
  return {
    id,
    title,
    price,
    category_id: categoryId,
    images: [{ url: pictureUrl(name) }],
    barcode: `48200000${String(id).padStart(5, '0')}`,
    is_visible: true,
    sort_order: id % 10,
    workShop: categoryId <= 3 ? 2 : 1,
    tax,
    codeUktZed: '2101',
    letterId: 1,
    productType: 'product',
    amountType: 'piece',
    isWeightGoods: false,
    ...extra,
  };
}

const products = [
  product(101, 'Espresso', 45, 2, 'espresso', { productSetsOfModifiers: [syrup], isPopular: true }),
  product(102, 'Cappuccino', 65, 2, 'cappuccino', { productSetsOfModifiers: [size, milk, syrup], isPopular: true }),
  product(103, 'Latte', 70, 2, 'latte', { productSetsOfModifiers: [size, milk, syrup] }),
  product(111, 'Black tea', 40, 3, 'black-tea'),
  product(112, 'Green tea', 45, 3, 'green-tea', { description: 'Sencha, 400 ml pot' }),
  product(121, 'Croissant', 50, 4, 'croissant', { notInDiscount: true }),
  product(122, 'Cinnamon roll', 55, 4, 'cinnamon-roll'),
  // Weight goods: the price of 100 g.
  product(131, 'Chocolate truffles', 80, 5, 'truffles', { isWeightGoods: true, amountType: 'weight' }),
  product(132, 'Marshmallow', 60, 5, 'marshmallow', { amountType: 'weight', compositionsWeight: 100 }),
];

// Products the test hook "catalogue" adds, served after the menu.
const added = [];

// Each row over a demo product of its id, title, price and "category_id" (the truffles' picture).
function addProducts(rows) {
  for (const row of rows) added.push({ ...product(row.id, row.title, row.price, row.category_id, 'truffles'), ...row });
}

// `count` products of a large shop, each only an id (from 1000000), a title, a price and a
// category: about 60 bytes of the answer each.
function generateProducts(count) {
  const first = 1000000 + added.length;
  for (let i = 0; i < count; i++) {
    added.push({ id: first + i, title: `Item ${first + i}`, price: 10 + (i % 500), category_id: 1 + (i % 5) });
  }
}

const compositions = {
  101: [{ name: 'Coffee beans', netto: 9, brutto: 9 }, { name: 'Water', netto: 30, brutto: 30 }],
  102: [{ name: 'Espresso', netto: 40, brutto: 40 }, { name: 'Milk', netto: 120, brutto: 150 }],
  103: [{ name: 'Espresso', netto: 40, brutto: 40 }, { name: 'Milk', netto: 200, brutto: 230 }],
  121: [{ name: 'Flour', netto: 40, brutto: 42 }, { name: 'Butter', netto: 20, brutto: 20 }],
};

function detail(p) {
  return {
    title: p.title,
    images: p.images,
    barcode: p.barcode,
    price: p.price,
    composition: compositions[p.id] || [],
  };
}

function register(router) {
  const authed = (handler) => (ctx) => (tokens.isAccessTokenValid(bearer(ctx.headers)) ? handler(ctx) : unauthorized);
  router.add('GET', '/categories', authed(() => ({ status: 200, body: { data: categories } })));
  router.add('GET', '/products', authed(() => ({ status: 200, body: { data: products.concat(added) } })));
  router.add('GET', /^\/products\/([^/]+)\/detail$/, authed((ctx) => {
    let id;
    try {
      id = decodeURIComponent(ctx.params[0]);
    } catch {
      return { status: 400, body: { message: 'Bad path' } };
    }
    const found = products.concat(added).find((p) => String(p.id) === id);
    if (!found) return { status: 404, body: { message: 'Product not found' } };
    return { status: 200, body: { data: detail(found) } };
  }));
  router.add('GET', new RegExp(`^${PICTURES}([a-z-]+)\\.png$`), (ctx) => {
    const bytes = picture(ctx.params[0]);
    if (!bytes) return { status: 404, body: { message: 'Not found' } };
    return { status: 200, raw: bytes, type: 'image/png' };
  });
}

module.exports = { register, addProducts, generateProducts };
