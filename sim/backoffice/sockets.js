'use strict';
// socket.io namespaces of the back office.
const tokens = require('./tokens');

function attachNamespaces(io) {
  const main = io.of('/');
  // The main channel: only a till holding an access token issued here may join.
  main.use((socket, next) => {
    const auth = socket.handshake.auth || {};
    if (tokens.isAccessTokenValid(auth.accessToken)) {
      next();
    } else {
      next(new Error('unauthorized'));
    }
  });
  main.on('connection', () => {});
  return { main };
}

module.exports = { attachNamespaces };
