// The publisher's session bridge and annotation service for tests and the local demo.
//
//   node server.js [--port BRIDGE --port ANNOTATION] [--credentials FILE] [--userinfo URL]
//                  [--products FILE] [--pages URL]
//
// FILE of --credentials holds {"user": "...", "password": "..."}, the HTTP Basic credentials the
// annotation service accepts; without it the first line of standard input holds them. --userinfo
// is the identity server's userinfo address, which confirms the bearer tokens the bridge gets.
// --products holds the product table {"<service id>": {"key", "bookshelf", "mandant"}}. --pages
// is where the bridge host's other pages live (the products' online links "/<service id>/"): the
// bridge redirects every other GET there.
//
// Listens on two ports of 127.0.0.1 (the given ones, else chosen by the system) and prints one JSON line
// {"bridgePort": N, "annotationPort": M} once both accept connections. Ends with its standard input.
//
//   bridge      GET  /session                  401 unless the identity server accepts the bearer
//                                              token, else {"sessionId"} of a fresh session
//   annotation  POST /annotation/rest/login    401 for wrong or missing credentials; otherwise
//                                              {"responseMessage": "success", "userSSO", "userId"}
//                                              or a refusal {"responseMessage": "error",
//                                              "messageCode", "errorMessage"}
//
// Control routes (tests only), on both ports:
//   GET    /__peer/log        [{server, method, path, headers, body, status, fault, ...}], secrets masked
//   DELETE /__peer/log
//   POST   /__peer/faults     {server?, path, action, count?, ms?, status?, body?}
//          action: "status" (answer status/body), "nosession" (bridge: 200 without "sessionId"),
//          "nonjson" (200 with text), "delay" (answer after ms), "hang" (never answer), "drop" (close
//          the connection), "redirect" (307 to the same path on the other port: another origin)
//   DELETE /__peer/faults
//   PUT    /__peer/products   the product table
//   DELETE /__peer/sessions   forgets every session
//   GET    /__peer/secrets    {sessions: [...], userSSO: [...]} handed out so far
import http from 'node:http';
import crypto from 'node:crypto';
import fs from 'node:fs';
import readline from 'node:readline';

const options = {};
const ports = [];
for (let i = 2; i < process.argv.length; i += 1) {
  const name = process.argv[i].replace(/^--/, '');
  if (name === 'port') ports.push(Number(process.argv[++i]));
  else options[name] = process.argv[++i];
}

const MASK = '<masked>';

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', () => resolve(Buffer.concat(chunks)));
  });
}

function listen(server, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port || 0, '127.0.0.1', () => resolve(server.address().port));
  });
}

async function firstInputLine() {
  const lines = readline.createInterface({ input: process.stdin });
  const line = await new Promise((resolve) => {
    lines.once('line', resolve);
    lines.once('close', () => resolve(''));
  });
  lines.close();
  return line;
}

function maskedHeaders(headers) {
  const out = { ...headers };
  if (out.authorization) out.authorization = `${out.authorization.split(' ')[0]} ${MASK}`;
  if (out.cookie) out.cookie = MASK;
  return out;
}

async function main() {
  const credentials = JSON.parse(options.credentials
    ? fs.readFileSync(options.credentials, 'utf8')
    : await firstInputLine());
  if (typeof credentials.user !== 'string' || typeof credentials.password !== 'string') {
    throw new Error('credentials need "user" and "password"');
  }
  let products = options.products ? JSON.parse(fs.readFileSync(options.products, 'utf8')) : {};
  const userinfo = options.userinfo;

  let log = [];
  let faults = [];
  const sessions = new Map(); // session id -> user id
  const handedOut = { sessions: [], userSSO: [] };
  const bound = {};

  function takeFault(server, path) {
    const index = faults.findIndex((f) => f.path === path && (!f.server || f.server === server));
    if (index < 0) return undefined;
    const fault = faults[index];
    if (fault.count !== undefined) {
      fault.count -= 1;
      if (fault.count <= 0) faults.splice(index, 1);
    }
    return fault;
  }

  function sendJson(res, status, value) {
    const body = Buffer.from(JSON.stringify(value));
    res.writeHead(status, { 'content-type': 'application/json', 'content-length': String(body.length) });
    res.end(body);
    return status;
  }

  // The identity server's word on a bearer token: its user id, or undefined.
  function userOf(authorization) {
    if (!userinfo || !authorization || !authorization.startsWith('Bearer ')) return Promise.resolve(undefined);
    return new Promise((resolve) => {
      const out = http.get(userinfo, { headers: { authorization } }, (answer) => {
        readBody(answer).then((data) => {
          if (answer.statusCode !== 200) return resolve(undefined);
          try {
            resolve(JSON.parse(data.toString('utf8')).sub);
          } catch {
            resolve(undefined);
          }
        });
      });
      out.on('error', () => resolve(undefined));
    });
  }

  async function bridge(req, res, entry) {
    if (entry.path !== '/session' && req.method === 'GET' && options.pages) {
      res.writeHead(302, { location: new URL(req.url, options.pages).toString(), 'content-length': '0' });
      res.end();
      return 302;
    }
    if (entry.path !== '/session' || req.method !== 'GET') return sendJson(res, 404, { error: 'not found' });
    const user = await userOf(req.headers.authorization);
    entry.bearerAccepted = !!user;
    if (!user) return sendJson(res, 401, { error: 'unauthorized' });
    const sessionId = crypto.randomBytes(18).toString('base64url');
    sessions.set(sessionId, user);
    handedOut.sessions.push(sessionId);
    return sendJson(res, 200, { sessionId });
  }

  function annotation(req, res, entry, body) {
    if (entry.path !== '/annotation/rest/login' || req.method !== 'POST') {
      return sendJson(res, 404, { error: 'not found' });
    }
    const authorization = req.headers.authorization || '';
    const expected = `${credentials.user}:${credentials.password}`;
    const given = authorization.startsWith('Basic ')
      ? Buffer.from(authorization.slice(6), 'base64').toString('utf8') : undefined;
    entry.credentials = given === undefined ? 'none' : (given === expected ? 'ok' : 'wrong');
    if (entry.credentials !== 'ok') return sendJson(res, 401, { error: 'unauthorized' });

    let login;
    try {
      login = JSON.parse(body.toString('utf8'));
    } catch {
      return sendJson(res, 400, { error: 'body is not JSON' });
    }
    const product = products[login.dienstId];
    entry.sessionKnown = sessions.has(login.loginToken);
    entry.keyMatches = !!product && product.key === login.dienstPassword;
    const refuse = (messageCode, errorMessage) => sendJson(res, 200, { responseMessage: 'error', messageCode, errorMessage });
    if (!entry.sessionKnown) return refuse(17, 'Sitzung unbekannt');
    if (!product) return refuse('PRODUCT_UNKNOWN', 'Produkt unbekannt');
    if (!entry.keyMatches || product.bookshelf !== login.bookshelfId || product.mandant !== login.mandant) {
      return refuse(23, 'Zugangsdaten des Produkts ungültig');
    }
    const userSSO = crypto.randomBytes(18).toString('base64url');
    handedOut.userSSO.push(userSSO);
    return sendJson(res, 200, { responseMessage: 'success', userSSO, userId: sessions.get(login.loginToken) });
  }

  function maskedBody(server, body) {
    const text = body.toString('utf8');
    if (server !== 'annotation' || !text) return text;
    try {
      const value = JSON.parse(text);
      for (const key of ['dienstPassword', 'loginToken']) if (key in value) value[key] = MASK;
      return JSON.stringify(value);
    } catch {
      return MASK;
    }
  }

  function control(req, res, route, body) {
    if (route === '/log' && req.method === 'GET') return sendJson(res, 200, log);
    if (route === '/log' && req.method === 'DELETE') { log = []; return sendJson(res, 200, {}); }
    if (route === '/faults' && req.method === 'POST') { faults.push(JSON.parse(body.toString('utf8'))); return sendJson(res, 200, {}); }
    if (route === '/faults' && req.method === 'DELETE') { faults = []; return sendJson(res, 200, {}); }
    if (route === '/products' && req.method === 'PUT') { products = JSON.parse(body.toString('utf8')); return sendJson(res, 200, {}); }
    if (route === '/sessions' && req.method === 'DELETE') { sessions.clear(); return sendJson(res, 200, {}); }
    if (route === '/secrets' && req.method === 'GET') return sendJson(res, 200, handedOut);
    return sendJson(res, 404, { error: 'unknown control route' });
  }

  function handler(server, serve) {
    return async (req, res) => {
      const url = new URL(req.url, 'http://127.0.0.1');
      const body = await readBody(req);
      if (url.pathname.startsWith('/__peer/')) {
        try {
          control(req, res, url.pathname.slice('/__peer'.length), body);
        } catch (err) {
          sendJson(res, 400, { error: err.message });
        }
        return;
      }
      const entry = {
        server,
        method: req.method,
        path: url.pathname,
        headers: maskedHeaders(req.headers),
        body: maskedBody(server, body),
        status: 0,
      };
      log.push(entry);
      const fault = takeFault(server, url.pathname);
      entry.fault = fault ? fault.action : undefined;
      if (fault?.action === 'hang') return;
      if (fault?.action === 'drop') { req.socket.destroy(); return; }
      if (fault?.action === 'delay') await new Promise((r) => setTimeout(r, fault.ms || 1000));
      if (fault?.action === 'status') {
        entry.status = fault.status || 500;
        res.writeHead(entry.status, { 'content-type': 'application/json' });
        res.end(fault.body || '');
        return;
      }
      if (fault?.action === 'nosession') { entry.status = sendJson(res, 200, fault.body ? JSON.parse(fault.body) : {}); return; }
      if (fault?.action === 'nonjson') {
        entry.status = 200;
        res.writeHead(200, { 'content-type': 'text/html' });
        res.end('<html>keine Antwort</html>');
        return;
      }
      if (fault?.action === 'redirect') {
        const other = server === 'bridge' ? bound.annotation : bound.bridge;
        entry.status = 307;
        res.writeHead(307, { location: `http://127.0.0.1:${other}${url.pathname}`, 'content-length': '0' });
        res.end();
        return;
      }
      entry.status = await serve(req, res, entry, body);
    };
  }

  const bridgeServer = http.createServer(handler('bridge', bridge));
  const annotationServer = http.createServer(handler('annotation', annotation));
  bound.bridge = await listen(bridgeServer, ports[0]);
  bound.annotation = await listen(annotationServer, ports[1]);
  process.stdout.write(`${JSON.stringify({ bridgePort: bound.bridge, annotationPort: bound.annotation })}\n`);

  const stop = () => { bridgeServer.close(); annotationServer.close(); process.exit(0); };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.stdin.on('end', stop);
  process.stdin.resume();
}

main().catch((err) => {
  process.stderr.write(`peer failed: ${err.stack || err}\n`);
  process.exit(1);
});
