'use strict';
// Checks the list of the back office's routes (docs/backoffice-routes.md) against the routes
// this server registers: every row names exactly one route, and every route has its row.
// Prints "routes held: N" or what differs, and exits 1.
//   node routes_check.js <list.md>
const fs = require('fs');
const { createRouter } = require('./router');

function registered() {
  const router = createRouter();
  const routes = [];
  const add = router.add;
  router.add = (method, path, handler) => {
    routes.push({ method, path });
    add(method, path, handler);
  };
  for (const name of ['auth', 'shifts', 'tickets', 'catalogue', 'promotions', 'clients', 'loyalty', 'receipt_templates',
    'payment_methods', 'accounts', 'certificates', 'tips', 'suggestions', 'tables', 'bookings', 'qr_orders', 'delivery',
    'kds', 'couriers']) {
    require(`./routes/${name}`).register(router, {});
  }
  return routes;
}

// The rows of the list's tables: {method, path} with a sample path for each placeholder.
function rows(text) {
  const found = [];
  for (const line of text.split('\n')) {
    const match = /^\|\s*(GET|POST|PUT|PATCH|DELETE)\s*\|\s*`([^`]+)`\s*\|/.exec(line);
    if (match) found.push({ method: match[1], path: match[2] });
  }
  return found;
}

// A placeholder stands for a number or a word.
const samples = (path) => ['7', 'a'].map((value) => path.replace(/<[^>]+>/g, value));
const matches = (route, method, path) =>
  route.method === method &&
  samples(path).some((p) => (route.path instanceof RegExp ? route.path.test(p) : route.path === p));

function check(file) {
  const routes = registered();
  const listed = rows(fs.readFileSync(file, 'utf8'));
  const problems = [];
  const named = new Set();
  for (const row of listed) {
    const hits = routes.filter((r) => matches(r, row.method, row.path));
    if (hits.length !== 1) problems.push(`${row.method} ${row.path}: ${hits.length} routes answer it`);
    for (const hit of hits) named.add(hit);
  }
  for (const route of routes)
    if (!named.has(route)) problems.push(`${route.method} ${route.path}: served but not on the list`);
  return { problems, count: listed.length };
}

if (require.main === module) {
  const { problems, count } = check(process.argv[2]);
  for (const p of problems) console.log(`ROUTE: ${p}`);
  if (problems.length > 0) process.exit(1);
  console.log(`routes held: ${count}`);
}
