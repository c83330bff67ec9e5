// Loopback stand-in for the publisher's main web server: the reachability probe's page, the
// logout page, the product list, catalogue and service data, download addresses, the archives
// they name and cover images. Tests and the local demo start it; it records every request and can
// inject faults per path.
//
//   node server.js [--port N]... [--description FILE] [--userinfo URL]
//
// Prints one JSON line {"port": N, "ports": [N, ...]} once it accepts connections on 127.0.0.1 on
// every port given (the first, or one the system chose, is "port"; the local demo serves several
// deployment hosts with it) and ends with its standard input, SIGTERM or SIGINT. Without
// --description it serves the demo's products.
//
// Private paths (/drm/api/.../private/...) need "Authorization: Bearer <token>", else 401. A token
// is resolved to a user through the description's token table, else once per token at the
// identity server's userinfo endpoint (--userinfo); a request without a token gets the
// description's "defaultUser" when it names one. The catalogue is public.
//
// Description (JSON):
//   users:       [{sub, tokens?: [token], entries: [product-list entry]}]
//   defaultUser: sub for requests without a token (tests with a stand-in login)
//   catalogue:   [catalogue item]; matched by "produktnummer" (inside "additionalInfos" when present)
//   services:    {produktnummer: service object answered as it stands}
//   packages:    [{produktnummer, id, kind, type?, hash?, modified?, data?: {...}, files: [zip entry] | {name: text}}]
//                service data for a product number without an entry in "services" lists its packages;
//                each package's archive is built at start and served at /files/<id>/<kind>.zip
//   covers:      {name: svg text | {base64, contentType?}} served at /covers/<name>
// "/<service id>" of a known product answers with a page (the online link of the bridge host).
// Addresses starting with "/" in "cover_url" and in package "url" are answered as absolute ones.
//
// Control routes (tests only):
//   GET    /__peer/log[?path=P]      [{method, path, query: [[name, value]...], headers, body, status, user, fault}]
//   DELETE /__peer/log
//   POST   /__peer/faults            {path, method?, query?, count?, action, ...} (see takeFault / answerWithFault)
//   DELETE /__peer/faults
//   POST   /__peer/description       replaces the description and rebuilds the archives
//   PUT    /__peer/files/<path>      stores the body as a file served at /files/<path>
//   POST   /__peer/update            {id, kind?, version?, modified?} announces a new version of packages
//   GET    /__peer/userinfo-lookups  how many tokens were resolved at the identity server
import http from 'node:http';
import crypto from 'node:crypto';
import fs from 'node:fs';
import { URL } from 'node:url';
import { makeZip, unpackedSize } from './zip.js';
import { demoDescription } from './demo-data.js';

const LICENSE_PATH = '/drm/api/1.0/private/license/usage';
const DOWNLOAD_PREFIX = `${LICENSE_PATH}/download/`;
const CATALOGUE_PATH = '/catalog/api/1.0/public/produkt';

const ports = [];
let descriptionFile = '';
let userinfoUrl = '';
for (let i = 2; i < process.argv.length; i += 1) {
  const arg = process.argv[i];
  if (arg === '--port') ports.push(Number(process.argv[++i]));
  else if (arg === '--description') descriptionFile = process.argv[++i];
  else if (arg === '--userinfo') userinfoUrl = process.argv[++i];
}
if (ports.length === 0) ports.push(0);
// Addresses in answers name the port the request came in on.
const baseOf = (req) => `http://127.0.0.1:${req.socket.localPort}`;

const page = (title, text) => `<!DOCTYPE html>
<html lang="de"><head><meta charset="utf-8"><title>${title}</title>
<style>body{font-family:sans-serif;background:#f0f0f0;color:#333;display:flex;justify-content:center;
padding-top:10vh}main{background:#fff;padding:2em 3em;border-radius:4px;max-width:32em}</style></head>
<body><main><h2>${title}</h2><p>${text}</p></main></body></html>`;

// ---- data ----

let description = {};
let files = new Map(); // path below /files/ -> {data, contentType}
let packages = [];
const testFiles = new Map();

function isoSeconds(date) {
  return new Date(Math.floor(date.getTime() / 1000) * 1000).toISOString().replace('.000Z', 'Z');
}

function load(next) {
  description = next || {};
  packages = (description.packages || []).map((p) => ({ ...p, data: { ...(p.data || {}) } }));
  files = new Map();
  for (const p of packages) buildArchive(p);
}

function buildArchive(p) {
  const modified = p.modified ? new Date(p.modified) : new Date(Date.UTC(2024, 0, 1));
  const data = makeZip(p.files || [], Number.isNaN(modified.getTime()) ? undefined : modified);
  p.archivePath = `${p.id}/${p.kind}.zip`;
  p.archiveSize = data.length;
  p.archiveHash = crypto.createHash('sha256').update(data).digest('hex');
  p.unpackedSize = unpackedSize(p.files || []);
  files.set(p.archivePath, { data, contentType: 'application/zip' });
}

function productNumberOf(item) {
  const inner = item && typeof item.additionalInfos === 'object' && item.additionalInfos && !Array.isArray(item.additionalInfos)
    ? item.additionalInfos : item;
  return inner ? inner.produktnummer : undefined;
}

function absolute(base, value) {
  return typeof value === 'string' && value.startsWith('/') ? base + value : value;
}

function withAbsoluteCover(base, item) {
  const copy = JSON.parse(JSON.stringify(item));
  if (copy.cover_url !== undefined) copy.cover_url = absolute(base, copy.cover_url);
  if (copy.additionalInfos && copy.additionalInfos.cover_url !== undefined) {
    copy.additionalInfos.cover_url = absolute(base, copy.additionalInfos.cover_url);
  }
  return copy;
}

function packageEntry(base, p) {
  return {
    kind: p.kind,
    type: p.type || 'archive',
    hash: p.hash !== undefined ? p.hash : p.archiveHash,
    size: String(p.archiveSize),
    modified: p.modified || '2024-01-01T00:00:00Z',
    url: `${base}/files/${p.archivePath}`,
    data: { size_uncompressed: String(p.unpackedSize), ...p.data },
  };
}

function serviceData(base, number) {
  const explicit = (description.services || {})[number];
  if (explicit) return JSON.parse(JSON.stringify(explicit));
  const own = packages.filter((p) => p.produktnummer === number);
  if (own.length === 0) return undefined;
  return { id: own[0].id, application_list: own.map((p) => packageEntry(base, p)) };
}

// ---- users ----

const userinfoCache = new Map(); // token -> promise of its sub
let userinfoLookups = 0;

function lookUpUserinfo(token) {
  return new Promise((resolve) => {
    const target = new URL(userinfoUrl);
    const out = http.request({
      host: target.hostname, port: target.port, path: target.pathname + target.search, method: 'GET',
      headers: { authorization: `Bearer ${token}`, accept: 'application/json' },
    }, (answer) => {
      const chunks = [];
      answer.on('data', (c) => chunks.push(c));
      answer.on('end', () => {
        if (answer.statusCode !== 200) return resolve(undefined);
        try {
          resolve(JSON.parse(Buffer.concat(chunks).toString('utf8')).sub);
        } catch {
          resolve(undefined);
        }
      });
    });
    out.on('error', () => resolve(undefined));
    out.end();
  });
}

async function resolveUser(req) {
  const header = req.headers.authorization || '';
  const match = header.match(/^Bearer (.+)$/);
  if (!match) return header ? undefined : description.defaultUser;
  const token = match[1];
  for (const user of description.users || []) {
    if ((user.tokens || []).includes(token)) return user.sub;
  }
  if (!userinfoUrl) return undefined;
  // Concurrent requests with a new token share one lookup; a refused token is asked again.
  if (!userinfoCache.has(token)) {
    userinfoLookups += 1;
    const lookup = lookUpUserinfo(token);
    userinfoCache.set(token, lookup);
    lookup.then((sub) => { if (!sub) userinfoCache.delete(token); });
  }
  return userinfoCache.get(token);
}

function userRecord(sub) {
  return (description.users || []).find((u) => u.sub === sub) || { sub, entries: [] };
}

// ---- faults ----

let log = [];
let faults = [];

// A fault applies to requests on its path (and method, when it names one); with a count it
// applies that many times, without one until the faults are cleared.
// A fault naming "query" {name: value | null} applies only to requests with those query items
// (null: any value), so the list and the service data, which share a path, can be told apart.
function queryMatches(fault, params) {
  if (!fault.query) return true;
  return Object.entries(fault.query).every(([name, value]) => (value === null ? params.has(name) : params.getAll(name).includes(String(value))));
}

function takeFault(method, path, params) {
  const index = faults.findIndex((f) => f.path === path && (!f.method || f.method === method) && queryMatches(f, params));
  if (index < 0) return undefined;
  const fault = faults[index];
  if (fault.count !== undefined) {
    fault.count -= 1;
    if (fault.count <= 0) faults.splice(index, 1);
  }
  return fault;
}

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', () => resolve(Buffer.concat(chunks)));
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Writes an answer, shaped by the fault's body actions:
//   "partial" {bytes, then: "stall" | "close"}: the full Content-Length, only the first bytes
//   "nolength": no Content-Length (chunked)
//   "rate" {bytesPerSecond}: the body in steps of a tenth of a second
async function writeAnswer(req, res, status, headers, body, fault) {
  const data = Buffer.isBuffer(body) ? body : Buffer.from(body === undefined ? '' : body, 'utf8');
  const out = { ...headers };
  const action = fault && fault.action;
  if (action !== 'nolength') out['Content-Length'] = String(data.length);
  res.writeHead(status, out);
  if (req.method === 'HEAD') return res.end();
  if (action === 'partial') {
    res.write(data.subarray(0, Math.min(fault.bytes || 0, data.length)));
    if (fault.then === 'close') setTimeout(() => req.socket.destroy(), 50);
    return undefined; // stalls until the client gives up
  }
  if (action === 'rate') {
    const step = Math.max(1, Math.floor((fault.bytesPerSecond || 1024) / 10));
    for (let at = 0; at < data.length; at += step) {
      if (req.socket.destroyed) return undefined;
      res.write(data.subarray(at, at + step));
      if (at + step < data.length) await sleep(100);
    }
    return res.end();
  }
  if (action === 'nolength') {
    res.write(data);
    return res.end();
  }
  return res.end(data);
}

// ---- routes ----

function json(value) {
  return { status: 200, headers: { 'Content-Type': 'application/json; charset=utf-8' }, body: JSON.stringify(value) };
}
function error(status, text) {
  return { status, headers: { 'Content-Type': 'application/json; charset=utf-8' }, body: JSON.stringify({ error: text }) };
}

async function route(req, url, body, entry) {
  const base = baseOf(req);
  const path = url.pathname;
  const html = (status, title, text) => ({
    status, headers: { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' }, body: page(title, text),
  });
  if (path === '/') return html(200, 'Brisa Demo', 'Lokaler Demo-Server für Brisa.');
  if (path === '/logout') return html(200, 'Abgemeldet', 'Sie wurden abgemeldet. Einen Moment bitte, die Anmeldung wird neu geladen.');

  if (path === CATALOGUE_PATH) {
    if (req.method !== 'POST') return error(405, 'POST only');
    let numbers;
    try {
      numbers = JSON.parse(body.toString('utf8')).produktnummerList;
    } catch {
      return error(400, 'no JSON body');
    }
    if (!Array.isArray(numbers)) return error(400, 'no produktnummerList');
    const wanted = new Set(numbers.map(String));
    const items = (description.catalogue || []).filter((item) => wanted.has(String(productNumberOf(item))))
      .map((item) => withAbsoluteCover(base, item));
    return json({ count: items.length, items });
  }

  if (path.startsWith('/drm/api/') && path.includes('/private/')) {
    const sub = await resolveUser(req);
    entry.user = sub;
    if (!sub) {
      return { status: 401, headers: { 'Content-Type': 'application/json', 'WWW-Authenticate': 'Bearer' }, body: '{"error":"unauthorized"}' };
    }
    if (path === LICENSE_PATH && (req.method === 'GET' || req.method === 'HEAD')) {
      const number = url.searchParams.get('produktnummer');
      if (number !== null) {
        const service = serviceData(base, number);
        return service ? json(service) : error(404, 'no such product');
      }
      const entries = userRecord(sub).entries || [];
      return json({ count: entries.length, items: entries });
    }
    if (path.startsWith(DOWNLOAD_PREFIX) && (req.method === 'GET' || req.method === 'HEAD')) {
      const [id, kind, ...rest] = path.slice(DOWNLOAD_PREFIX.length).split('/').map(decodeURIComponent);
      const p = rest.length === 0 && packages.find((candidate) => candidate.id === id && candidate.kind === kind);
      return p ? json({ url: `${base}/files/${p.archivePath}` }) : error(404, 'no such package');
    }
    return error(404, 'unknown service path');
  }

  if (path.startsWith('/files/') && (req.method === 'GET' || req.method === 'HEAD')) {
    const name = decodeURIComponent(path.slice('/files/'.length));
    const file = testFiles.get(name) || files.get(name);
    if (!file) return error(404, 'no such file');
    return { status: 200, headers: { 'Content-Type': file.contentType }, body: file.data };
  }

  if (path.startsWith('/covers/') && (req.method === 'GET' || req.method === 'HEAD')) {
    const cover = (description.covers || {})[decodeURIComponent(path.slice('/covers/'.length))];
    if (cover === undefined) return error(404, 'no such cover');
    if (typeof cover === 'string') return { status: 200, headers: { 'Content-Type': 'image/svg+xml' }, body: cover };
    return { status: 200, headers: { 'Content-Type': cover.contentType || 'image/png' }, body: Buffer.from(cover.base64, 'base64') };
  }

  // The online edition of a product (the bridge host's link "/<service id>").
  const online = onlineTitle(decodeURIComponent(path.slice(1)));
  if (online !== undefined && (req.method === 'GET' || req.method === 'HEAD')) {
    return html(200, online, 'Die Online-Ausgabe dieses Produkts öffnet sich hier.');
  }

  return html(404, 'Nicht gefunden', 'Diese Seite gibt es auf dem Demo-Server nicht.');
}

// The catalogue title of the product with this service id, when the description knows one.
function onlineTitle(serviceId) {
  if (!serviceId || serviceId.includes('/')) return undefined;
  const numbers = new Set();
  for (const user of description.users || []) {
    for (const entry of user.entries || []) if (entry.dienst_id === serviceId) numbers.add(String(entry.produktnummer));
  }
  for (const p of packages) if (p.id === serviceId) numbers.add(String(p.produktnummer));
  if (numbers.size === 0) return undefined;
  const item = (description.catalogue || []).find((candidate) => numbers.has(String(productNumberOf(candidate))));
  const inner = item && (item.additionalInfos || item);
  const title = inner && typeof inner.titel === 'string' ? inner.titel : serviceId;
  return title.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
}

async function control(req, res, url, body) {
  const send = (status, value) => {
    res.writeHead(status, { 'Content-Type': 'application/json' });
    res.end(value === undefined ? '' : JSON.stringify(value));
  };
  const route = url.pathname.slice('/__peer'.length);
  const parse = () => JSON.parse(body.toString('utf8'));
  if (route === '/log' && req.method === 'GET') {
    const only = url.searchParams.get('path');
    return send(200, only === null ? log : log.filter((e) => e.path === only));
  }
  if (route === '/log' && req.method === 'DELETE') { log = []; return send(200, {}); }
  if (route === '/faults' && req.method === 'POST') { faults.push(parse()); return send(200, {}); }
  if (route === '/faults' && req.method === 'DELETE') { faults = []; return send(200, {}); }
  if (route === '/description' && req.method === 'POST') { load(parse()); return send(200, {}); }
  if (route.startsWith('/files/') && req.method === 'PUT') {
    const name = decodeURIComponent(route.slice('/files/'.length));
    testFiles.set(name, { data: body, contentType: req.headers['content-type'] || 'application/zip' });
    return send(200, { url: `${baseOf(req)}/files/${name}` });
  }
  if (route === '/update' && req.method === 'POST') {
    const { id, kind, version, modified } = parse();
    const chosen = packages.filter((p) => p.id === id && (!kind || p.kind === kind));
    if (chosen.length === 0) return send(404, { error: 'no such package' });
    const stamp = modified || isoSeconds(new Date());
    for (const p of chosen) {
      p.modified = stamp;
      if (version !== undefined) p.data.version = version;
      buildArchive(p);
    }
    return send(200, { modified: stamp });
  }
  if (route === '/userinfo-lookups' && req.method === 'GET') return send(200, { count: userinfoLookups });
  return send(404, { error: 'unknown control route' });
}

async function answer(req, res) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const body = await readBody(req);
  if (url.pathname.startsWith('/__peer/')) {
    control(req, res, url, body).catch((err) => { res.writeHead(500); res.end(String(err.message)); });
    return;
  }
  const entry = {
    method: req.method,
    path: url.pathname,
    query: [...url.searchParams.entries()],
    headers: req.headers,
    body: body.toString('utf8'),
    status: 0,
  };
  log.push(entry);

  const fault = takeFault(req.method, url.pathname, url.searchParams);
  if (fault) entry.fault = fault.action;
  try {
    switch (fault && fault.action) {
      case 'hang': return undefined; // no headers ever; the client gives up
      case 'drop': req.socket.destroy(); return undefined;
      case 'delay': await sleep(fault.ms || 1000); break;
      case 'status':
        entry.status = fault.status || 500;
        return writeAnswer(req, res, entry.status, { 'Content-Type': fault.contentType || 'application/json' }, fault.body || '');
      case 'redirect':
        entry.status = fault.status || 302;
        return writeAnswer(req, res, entry.status, { Location: fault.location }, '');
      default: break;
    }
    const answer = await route(req, url, body, entry);
    entry.status = answer.status;
    return writeAnswer(req, res, answer.status, answer.headers, answer.body, fault);
  } catch (err) {
    entry.status = 500;
    res.writeHead(500, { 'Content-Type': 'text/plain' });
    return res.end(`peer error: ${err.message}`);
  }
}

load(descriptionFile ? JSON.parse(fs.readFileSync(descriptionFile, 'utf8')) : demoDescription());

function listen(port) {
  return new Promise((resolve, reject) => {
    const server = http.createServer(answer);
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

const servers = await Promise.all(ports.map(listen)).catch((err) => {
  process.stderr.write(`publisher peer: ${err.message}\n`);
  process.exit(1);
});
const bound = servers.map((server) => server.address().port);
process.stdout.write(`${JSON.stringify({ port: bound[0], ports: bound })}\n`);
const stop = () => {
  for (const server of servers) { server.close(); server.closeAllConnections(); }
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
process.stdin.on('end', stop);
process.stdin.resume();
