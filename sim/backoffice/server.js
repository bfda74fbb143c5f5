'use strict';
// Demo back office for the till: REST under /pos-api and socket.io under /websockets.
// Listens on 127.0.0.1 only; `--port 0` picks a free port and prints it.
const http = require('http');
const { Server } = require('socket.io');
const { createRouter } = require('./router');

function parsePort(argv) {
  const i = argv.indexOf('--port');
  const value = i >= 0 ? Number(argv[i + 1]) : 8787;
  if (!Number.isInteger(value) || value < 0 || value > 65535) {
    throw new Error(`bad --port: ${argv[i + 1]}`);
  }
  return value;
}

function start(port) {
  const router = createRouter();
  const server = http.createServer((req, res) => router.handle(req, res));
  const io = new Server(server, { path: '/websockets', transports: ['websocket'], serveClient: false });
  io.of('/').on('connection', () => {});
  server.listen(port, '127.0.0.1', () => {
    console.log(`listening on 127.0.0.1:${server.address().port}`);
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
  start(parsePort(process.argv));
}

module.exports = { start };
