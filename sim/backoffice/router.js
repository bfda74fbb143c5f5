'use strict';
// A small router for the REST side: JSON in, JSON out, routes under /pos-api.
const BASE = '/pos-api';

function sendJson(res, status, body, headers = {}) {
  const bytes = Buffer.from(JSON.stringify(body));
  res.writeHead(status, { ...headers, 'Content-Type': 'application/json', 'Content-Length': bytes.length });
  res.end(bytes);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > 1024 * 1024) {
        reject(new Error('body too large'));
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function createRouter() {
  const routes = [];
  const add = (method, path, handler) => routes.push({ method, path, handler });
  // Test runs only (set by the test hooks): sees every request and may hold an answer back.
  let control = null;
  const setTestControl = (c) => {
    control = c;
  };

  // The till asked for a route the back office does not have: said on the output, where the
  // test fixture looks for it.
  const unlisted = (res, method, path, query) => {
    console.log(`unlisted route: ${method} ${path}`);
    if (control) control.record(method, path, 404, null, query);
    sendJson(res, 404, { message: 'Not found' });
  };

  // A route's path is a string matched whole, or a RegExp whose groups become `params`.
  function routeOf(method, path) {
    let params = [];
    const route = routes.find((r) => {
      if (r.method !== method) return false;
      if (!(r.path instanceof RegExp)) return r.path === path;
      const match = r.path.exec(path);
      if (match) params = match.slice(1);
      return match !== null;
    });
    return { route, params };
  }

  // A request another till sends (test hooks only), handled with the headers of `req`; not
  // recorded among the requests answered.
  async function handleAlso(also, req, url) {
    const { route, params } = routeOf(also.method, also.path);
    if (!route) throw new Error(`no route ${also.method} ${also.path}`);
    const alsoUrl = new URL(BASE + also.path, url);
    const answer = await route.handler({ req, url: alsoUrl, body: also.body === undefined ? null : also.body, headers: req.headers, params });
    if (answer.status < 200 || answer.status > 299) console.error(`backoffice: the other till's ${also.method} ${also.path} got ${answer.status}`);
  }

  async function handle(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (!url.pathname.startsWith(BASE + '/')) {
      if (!url.pathname.startsWith('/websockets')) unlisted(res, req.method, url.pathname, url.search);
      return;
    }
    const path = url.pathname.slice(BASE.length);
    const { route, params } = routeOf(req.method, path);
    if (!route) {
      unlisted(res, req.method, path, url.search);
      return;
    }
    let body = null;
    try {
      const raw = await readBody(req);
      if (raw.length > 0) {
        try {
          body = JSON.parse(raw.toString('utf8'));
        } catch {
          sendJson(res, 400, { message: 'Invalid JSON' });
          return;
        }
      }
    } catch (err) {
      sendJson(res, 500, { message: 'Internal Server Error' });
      console.error(`backoffice: ${err && err.message}`);
      return;
    }
    // A refused route answers its rule before doing anything (test hooks only): a status with
    // the rule's body (none when it names "body" without a value, and never with 204), or a
    // connection closed unanswered.
    // A rule's "retryAfter" (seconds, or a text as it is) goes out as the answer's Retry-After.
    const waitFor = (rule) => (rule && rule.retryAfter !== undefined ? { 'Retry-After': String(rule.retryAfter) } : {});
    const refusal = control && control.refusalFor ? control.refusalFor(req.method, path) : null;
    if (refusal) {
      control.record(req.method, path, refusal.drop ? 0 : refusal.status, body, url.search);
      if (refusal.ms > 0) await new Promise((resolve) => setTimeout(resolve, refusal.ms));
      if (refusal.drop) {
        req.socket.destroy();
      } else if (!refusal.hasBody) {
        sendJson(res, refusal.status, { message: 'Refused by test hook' }, waitFor(refusal));
      } else if (refusal.body === undefined || refusal.status === 204) {
        res.writeHead(refusal.status, refusal.status === 204 ? {} : { 'Content-Length': 0 });
        res.end();
      } else {
        sendJson(res, refusal.status, refusal.body, waitFor(refusal));
      }
      return;
    }
    // An answer lost on the way (test hooks only): the connection closes before the request is
    // handled, or after it was handled and before its answer went out; or the request is handled
    // and answered with an error status instead of its answer.
    const loss = control && control.lossFor ? control.lossFor(req.method, path) : null;
    // One like it, sent by another till just before this request is handled.
    if (loss && loss.also) {
      try {
        await handleAlso(loss.also, req, url);
      } catch (err) {
        console.error(`backoffice: ${err && err.message}`);
      }
    }
    if (loss && loss.when === 'before') {
      control.record(req.method, path, 0, body, url.search);
      req.socket.destroy();
      return;
    }
    try {
      const early = control && control.holdFor ? control.holdFor(req.method, path, true) : null;
      if (early) await early;
      const answer = await route.handler({ req, url, body, headers: req.headers, params });
      if (loss && loss.when === 'after') {
        control.record(req.method, path, answer.status, body, url.search);
        req.socket.destroy();
        return;
      }
      if (loss && loss.when === 'error') {
        control.record(req.method, path, loss.status, body, url.search);
        sendJson(res, loss.status, { message: 'Service unavailable' }, waitFor(loss));
        return;
      }
      if (loss && loss.when === 'bare') {
        control.record(req.method, path, loss.status, body, url.search);
        res.writeHead(loss.status, loss.status === 204 ? {} : { 'Content-Length': 0 });
        res.end();
        return;
      }
      if (control) {
        control.record(req.method, path, answer.status, body, url.search);
        // The change is made; only its answer comes late, as over a slow link.
        const delay = control.delayFor(req.method, path);
        if (delay > 0) await new Promise((resolve) => setTimeout(resolve, delay));
        const hold = control.holdFor ? control.holdFor(req.method, path) : null;
        if (hold) await hold;
      }
      // `raw` bytes (pictures) go out as they are, with their `type`.
      if (answer.status === 204) {
        // No content: no body at all.
        res.writeHead(204);
        res.end();
      } else if (answer.raw) {
        res.writeHead(answer.status, { 'Content-Type': answer.type, 'Content-Length': answer.raw.length });
        res.end(answer.raw);
      } else {
        sendJson(res, answer.status, answer.body);
      }
    } catch (err) {
      sendJson(res, 500, { message: 'Internal Server Error' });
      console.error(`backoffice: ${err && err.message}`);
    }
  }

  // Records a request answered outside the router, such as the update files (test runs only).
  const record = (method, path, status) => {
    if (control) control.record(method, path, status);
  };

  return { handle, add, setTestControl, record };
}

module.exports = { createRouter, sendJson };
