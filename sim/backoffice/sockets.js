'use strict';
// socket.io namespaces of the back office.
const tokens = require('./tokens');
const demo = require('./demo_data');
const qrOrders = require('./routes/qr_orders');
const deliveryOrders = require('./routes/delivery');
const kds = require('./routes/kds');

function attachNamespaces(io, options = {}) {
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
  // Order namespaces: an access token issued here and the demo institution's token.
  const orderAuth = (socket, next) => {
    const auth = socket.handshake.auth || {};
    if (tokens.isAccessTokenValid(auth.accessToken) && auth.institutionToken === demo.INSTITUTION_TOKEN) {
      next();
    } else {
      next(new Error('unauthorized'));
    }
  };
  const qr = io.of('/qr');
  qr.use(orderAuth);
  qrOrders.attach(qr, { demoOrders: options.demoOrders === true, arrivalMs: options.demoArrivalMs ?? null });
  const delivery = io.of('/delivery');
  delivery.use(orderAuth);
  deliveryOrders.attach(delivery, { arrivalMs: options.demoArrivalMs ?? null });
  // The kitchen board: auth {"token"} = a kitchen key issued by "/kds/pair".
  const kitchen = io.of('/kds');
  kds.attach(kitchen, main);
  return { main, qr, delivery, kitchen };
}

module.exports = { attachNamespaces };
