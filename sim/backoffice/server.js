'use strict';
// Demo back office for the till: REST under /pos-api and socket.io under /websockets.
// Listens on 127.0.0.1 only; `--port 0` picks a free port and prints it.
const http = require('http');
const { Server } = require('socket.io');
const { createRouter } = require('./router');
const { attachNamespaces } = require('./sockets');
const { createTestHooks } = require('./test_hooks');
const { createUpdates } = require('./updates');
const tokens = require('./tokens');

function parseNumber(argv, flag, fallback, max) {
  const i = argv.indexOf(flag);
  const value = i >= 0 ? Number(argv[i + 1]) : fallback;
  if (!Number.isInteger(value) || value < 0 || value > max) {
    throw new Error(`bad ${flag}: ${argv[i + 1]}`);
  }
  return value;
}

function parseOptions(argv) {
  const options = {
    port: parseNumber(argv, '--port', 8787, 65535),
    // Test runs only: /test-hooks, tokens given on the command line, short ping times.
    testHooks: argv.includes('--test-hooks'),
    testTokens: [],
    pingInterval: parseNumber(argv, '--ping-interval', 25000, 3600000),
    pingTimeout: parseNumber(argv, '--ping-timeout', 20000, 3600000),
    // Largest socket.io message either way (announced as maxPayload in the handshake).
    maxPayload: parseNumber(argv, '--max-payload', 1000000, 100000000),
    // The build the update manifest offers: one above the till's.
    updateBuild: parseNumber(argv, '--update-build', 2, 2147483647),
    // Milliseconds from a till's subscription to the next demo QR and delivery order; a demo run
    // has them after a minute, a test run only with this option.
    demoArrivalMs: argv.includes('--demo-orders-after') ? parseNumber(argv, '--demo-orders-after', 60000, 3600000) : null,
  };
  argv.forEach((arg, i) => {
    if (arg === '--test-token') options.testTokens.push(argv[i + 1]);
  });
  if (!options.testHooks && options.testTokens.length > 0) {
    throw new Error('--test-token needs --test-hooks');
  }
  return options;
}

function start(options) {
  const router = createRouter();
  require('./routes/auth').register(router);
  require('./routes/shifts').register(router);
  require('./routes/tickets').register(router);
  require('./routes/catalogue').register(router);
  require('./routes/promotions').register(router);
  require('./routes/clients').register(router);
  require('./routes/loyalty').register(router);
  require('./routes/receipt_templates').register(router);
  require('./routes/payment_methods').register(router);
  require('./routes/accounts').register(router);
  require('./routes/certificates').register(router);
  require('./routes/tips').register(router);
  require('./routes/suggestions').register(router);
  require('./routes/tables').register(router);
  // The demo run starts with bookings around its start; a test run with none.
  require('./routes/bookings').register(router, { demo: !options.testHooks });
  require('./routes/qr_orders').register(router);
  require('./routes/delivery').register(router);
  require('./routes/kds').register(router);
  require('./routes/couriers').register(router);
  let hooks = null;
  const updates = createUpdates({ build: options.updateBuild });
  updates.setRecord(router.record);
  const server = http.createServer((req, res) => {
    if (hooks && hooks.handles(req)) hooks.handle(req, res);
    else if (updates.handles(req)) updates.handle(req, res);
    else router.handle(req, res);
  });
  const io = new Server(server, {
    path: '/websockets',
    transports: ['websocket'],
    serveClient: false,
    pingInterval: options.pingInterval,
    pingTimeout: options.pingTimeout,
    maxHttpBufferSize: options.maxPayload,
  });
  // The demo run (no test hooks) gets a new QR order and a new delivery order a minute after a
  // till subscribes.
  const demoArrivalMs = options.demoArrivalMs ?? (options.testHooks ? null : 60000);
  attachNamespaces(io, { demoOrders: !options.testHooks, demoArrivalMs });
  if (options.testHooks) {
    hooks = createTestHooks(io, router, { 'POST updates': (body) => updates.steer(body) });
    for (const token of options.testTokens) tokens.addAccessToken(token);
  }
  const port = options.port;
  let boundPort = port;
  // A port asked for by number (a restart, a return to the line) may be held a moment by another
  // program's connection on a busy machine: listening is tried again for a while.
  let busySince = null;
  server.on('error', (err) => {
    if (err.code !== 'EADDRINUSE' || server.listening) throw err;
    busySince ??= Date.now();
    if (Date.now() - busySince > 10000) throw err;
    setTimeout(() => server.listen(boundPort, '127.0.0.1'), 50);
  });
  server.on('listening', () => { busySince = null; });
  server.listen(port, '127.0.0.1', () => {
    console.log(`listening on 127.0.0.1:${server.address().port}`);
  });
  // SIGUSR1 takes the back office off the line and brings it back, keeping what it knows (the
  // logins, tickets and shifts), so a till can be shown working offline and replaying.
  let offLine = null;  // keeps the process alive while nothing listens
  process.on('SIGUSR1', () => {
    if (!offLine) {
      offLine = setInterval(() => {}, 60000);
      boundPort = server.address().port;
      // Every namespace's connections end as on a network failure, so the clients come back on
      // their own (io.disconnectSockets reached only "/", and told its clients not to).
      for (const nsp of io._nsps.values()) for (const socket of nsp.sockets.values()) socket.conn.close();
      server.close();
      server.closeAllConnections();
      console.log('off the line (SIGUSR1 brings it back)');
    } else {
      clearInterval(offLine);
      offLine = null;
      server.listen(boundPort, '127.0.0.1', () => console.log(`back on 127.0.0.1:${boundPort}`));
    }
  });
  const stop = () => {
    io.close();
    server.close(() => process.exit(0));
    setTimeout(() => process.exit(0), 500).unref();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  return { server, io };
}

if (require.main === module) {
  start(parseOptions(process.argv));
}

module.exports = { start };
