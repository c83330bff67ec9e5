// Identity server for the sign-in tests: an OpenID Connect provider configured like the
// publisher's realm, behind a small proxy that can delay, fail, hang or alter answers and that
// records every request it forwards.
//
//   node server.js [--access-token-ttl SECONDS] [--port N] [--state FOLDER]
//
// Listens on 127.0.0.1 (the proxy on port N, else on a port chosen by the system) and prints one
// JSON line {"port": <proxy port>, "issuer": "..."} on stdout once it accepts connections.
// Everything the application talks to goes through the proxy port. With --state, the signing and
// cookie keys and every stored session, grant, code and token live in FOLDER and survive a restart
// on the same port (the demo); without it everything stays in memory (the tests).
// Control routes (for the tests only) live under /__peer/ on the same port:
//   GET    /__peer/log                    forwarded requests [{method, path, query, headers, body, status,
//                                          answer (the body of an answer with status 400 or more)}]
//   DELETE /__peer/log
//   POST   /__peer/faults   {path, action, count?, ms?, status?, body?, contentType?, raw?, claims?}
//          action: "delay" (forward after ms), "delayanswer" (forward at once, answer after ms: the
//          provider has acted on the request while its answer is still under way), "hang" (never
//          answer), "status" (answer status/body without forwarding; contentType? sets its type),
//          "raw" (write the text raw as it stands, status line and all, then close), "drop" (close
//          the connection), "replay" (answer with the previous
//          answer on that path), "idtoken" (forward, then merge claims into the answer's ID token
//          payload, re-encoded without a valid signature)
//   DELETE /__peer/faults
//   POST   /__peer/settings {accessTokenTtl?, idTokenTtl?}
//   GET    /__peer/tokens/refresh?token=... whether the provider still accepts a refresh token
import http from 'node:http';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { URL, URLSearchParams } from 'node:url';
import Provider from 'oidc-provider';
import { fileAdapter, readJsonFile, writeFileAtomically } from './fileadapter.js';

const REALM = '/auth/realms/ruv';
const PROTOCOL = '/protocol/openid-connect';
const CLIENT_ID = 'corvapp';

const settings = {
  accessTokenTtl: 300,
  idTokenTtl: 300,
};
let proxyPortWanted = 0;
let stateFolder = '';
for (let i = 2; i < process.argv.length; i += 1) {
  if (process.argv[i] === '--access-token-ttl') settings.accessTokenTtl = Number(process.argv[++i]);
  else if (process.argv[i] === '--port') proxyPortWanted = Number(process.argv[++i]);
  else if (process.argv[i] === '--state') stateFolder = process.argv[++i];
}

// The demo account of the publisher's test realm.
const ACCOUNTS = {
  'demo@kivo.test': {
    password: 'Kivo-Demo-2024',
    sub: '5b2f0c1e-7d4a-4e8b-9a61-3c2d1f0e9b87',
    claims: {
      name: 'Dana Demo',
      email: 'demo@kivo.test',
      customerNumber: 'KD-100482',
      realm_access: { roles: ['lehrer', 'offline_access', 'uma_authorization'] },
      attributes: { is_teacher: true, is_school: false },
    },
  },
};
const bySub = Object.fromEntries(Object.values(ACCOUNTS).map((a) => [a.sub, a]));

function listen(server, port = 0) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server.address().port));
  });
}

// The signing key and the cookie keys: kept in the state folder when there is one.
function loadKeys() {
  const make = () => {
    const { privateKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
    return {
      jwk: { ...privateKey.export({ format: 'jwk' }), kid: 'brisa-test', use: 'sig', alg: 'RS256' },
      cookieKeys: [crypto.randomBytes(32).toString('hex')],
    };
  };
  if (!stateFolder) return make();
  const file = path.join(stateFolder, 'keys.json');
  let keys = readJsonFile(file);
  if (!keys) {
    keys = make();
    writeFileAtomically(file, `${JSON.stringify(keys)}\n`);
  }
  return keys;
}

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', () => resolve(Buffer.concat(chunks)));
  });
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({
    '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;',
  }[c]));
}

function loginPage(uid, message) {
  return `<!DOCTYPE html>
<html lang="de"><head><meta charset="utf-8"><title>Anmelden</title></head>
<body>
<h1>Anmelden</h1>
${message ? `<p class="error">${escapeHtml(message)}</p>` : ''}
<form id="login" method="post" action="/interaction/${escapeHtml(uid)}/login">
<label>E-Mail <input name="login" type="email" autocomplete="username"></label>
<label>Passwort <input name="password" type="password" autocomplete="current-password"></label>
<button type="submit">Anmelden</button>
</form>
</body></html>`;
}

async function main() {
  const proxy = http.createServer();
  const proxyPort = await listen(proxy, proxyPortWanted);
  const issuer = `http://127.0.0.1:${proxyPort}${REALM}`;

  if (stateFolder) fs.mkdirSync(stateFolder, { recursive: true, mode: 0o700 });
  const { jwk, cookieKeys } = loadKeys();

  const provider = new Provider(issuer, {
    clients: [{
      client_id: CLIENT_ID,
      application_type: 'native',
      token_endpoint_auth_method: 'none',
      grant_types: ['authorization_code', 'refresh_token'],
      response_types: ['code'],
      // Native client: loopback redirects match on any port.
      redirect_uris: ['http://127.0.0.1/brisa'],
    }],
    jwks: { keys: [jwk] },
    cookies: { keys: cookieKeys },
    ...(stateFolder ? { adapter: fileAdapter(path.join(stateFolder, 'store.json')) } : {}),
    pkce: { methods: ['S256'], required: () => true },
    scopes: ['openid', 'offline_access'],
    claims: {
      openid: ['sub', 'name', 'email', 'customerNumber', 'realm_access', 'attributes'],
    },
    // ID tokens carry the account's claims, as the realm's mappers do.
    conformIdTokenClaims: false,
    // Refresh tokens for the native client without a consent prompt.
    issueRefreshToken: async (ctx, client) => client.grantTypeAllowed('refresh_token'),
    rotateRefreshToken: () => true,
    // The realm grants the client its scopes without asking.
    loadExistingGrant: async (ctx) => {
      const grantId = ctx.oidc.result?.consent?.grantId
        || ctx.oidc.session.grantIdFor(ctx.oidc.client.clientId);
      if (grantId) {
        const existing = await ctx.oidc.provider.Grant.find(grantId);
        if (existing) return existing;
      }
      if (!ctx.oidc.session.accountId) return undefined;
      const grant = new ctx.oidc.provider.Grant({
        accountId: ctx.oidc.session.accountId,
        clientId: ctx.oidc.client.clientId,
      });
      grant.addOIDCScope('openid offline_access');
      await grant.save();
      return grant;
    },
    findAccount: async (ctx, sub) => {
      const account = bySub[sub];
      if (!account) return undefined;
      return { accountId: sub, claims: async () => ({ sub, ...account.claims }) };
    },
    features: {
      devInteractions: { enabled: false },
      revocation: { enabled: true },
      userinfo: { enabled: true },
    },
    routes: {
      authorization: `${PROTOCOL}/auth`,
      token: `${PROTOCOL}/token`,
      userinfo: `${PROTOCOL}/userinfo`,
      revocation: `${PROTOCOL}/revoke`,
      end_session: `${PROTOCOL}/session/end`,
      jwks: `${PROTOCOL}/certs`,
    },
    ttl: {
      AccessToken: () => settings.accessTokenTtl,
      IdToken: () => settings.idTokenTtl,
      AuthorizationCode: 60,
      Interaction: 600,
      Session: 3600,
      Grant: 86400,
      RefreshToken: 86400,
    },
    renderError: async (ctx, out) => {
      ctx.type = 'html';
      ctx.body = `<!DOCTYPE html><html><body><h1>Fehler</h1><pre>${escapeHtml(out.error)}: ${
        escapeHtml(out.error_description || '')}</pre></body></html>`;
    },
  });
  provider.proxy = false;
  // Test peer: nothing worth logging on the console.
  provider.on('server_error', (ctx, err) => process.stderr.write(`peer server_error: ${err.message}\n`));

  const providerCallback = provider.callback();
  const idp = http.createServer(async (req, res) => {
    const url = new URL(req.url, issuer);
    try {
      const interaction = url.pathname.match(/^\/interaction\/([^/]+)(\/login)?$/);
      if (interaction) {
        const details = await provider.interactionDetails(req, res);
        if (details.uid !== interaction[1]) throw new Error('interaction mismatch');
        if (!interaction[2] && req.method === 'GET') {
          res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
          res.end(loginPage(details.uid));
          return;
        }
        if (interaction[2] && req.method === 'POST') {
          const form = new URLSearchParams((await readBody(req)).toString('utf8'));
          const account = ACCOUNTS[form.get('login') || ''];
          if (!account || account.password !== form.get('password')) {
            res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
            res.end(loginPage(details.uid, 'Ungültige Anmeldedaten.'));
            return;
          }
          const grant = new provider.Grant({ accountId: account.sub, clientId: details.params.client_id });
          grant.addOIDCScope('openid offline_access');
          const grantId = await grant.save();
          await provider.interactionFinished(req, res, {
            login: { accountId: account.sub },
            consent: { grantId },
          }, { mergeWithLastSubmission: false });
          return;
        }
        res.writeHead(405);
        res.end();
        return;
      }
      if (url.pathname === REALM || url.pathname.startsWith(`${REALM}/`)) {
        req.originalUrl = req.url;
        req.url = req.url.slice(REALM.length) || '/';
        providerCallback(req, res);
        return;
      }
      res.writeHead(404);
      res.end();
    } catch (err) {
      res.writeHead(400, { 'content-type': 'text/plain' });
      res.end(`interaction error: ${err.message}`);
    }
  });
  const idpPort = await listen(idp);

  // ---- the proxy ----
  let log = [];
  let faults = [];
  const lastAnswer = new Map();

  function takeFault(path) {
    const index = faults.findIndex((f) => f.path === path);
    if (index < 0) return undefined;
    const fault = faults[index];
    if (fault.count !== undefined) {
      fault.count -= 1;
      if (fault.count <= 0) faults.splice(index, 1);
    }
    return fault;
  }

  function forward(method, target, headers, body) {
    return new Promise((resolve, reject) => {
      // A connection of its own per request: a kept-alive one that the provider's side closes as it
      // idles could be reused in that moment and fail the request.
      const out = http.request({
        host: '127.0.0.1', port: idpPort, method, path: target, agent: false,
        headers: { ...headers, host: `127.0.0.1:${proxyPort}`, connection: 'close' },
      }, (answer) => {
        readBody(answer).then((data) => resolve({ status: answer.statusCode, headers: answer.headers, body: data }));
      });
      out.on('error', reject);
      out.end(body);
    });
  }

  function patchIdToken(answer, claims) {
    try {
      const json = JSON.parse(answer.body.toString('utf8'));
      if (typeof json.id_token !== 'string') return answer;
      const parts = json.id_token.split('.');
      const payload = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
      Object.assign(payload, claims);
      for (const [key, value] of Object.entries(claims)) if (value === null) delete payload[key];
      parts[1] = Buffer.from(JSON.stringify(payload)).toString('base64url');
      json.id_token = parts.join('.');
      const body = Buffer.from(JSON.stringify(json));
      return { ...answer, body, headers: { ...answer.headers, 'content-length': String(body.length) } };
    } catch {
      return answer;
    }
  }

  async function control(req, res, url, body) {
    const send = (status, value) => {
      res.writeHead(status, { 'content-type': 'application/json' });
      res.end(value === undefined ? '' : JSON.stringify(value));
    };
    const route = url.pathname.slice('/__peer'.length);
    if (route === '/log' && req.method === 'GET') return send(200, log);
    if (route === '/log' && req.method === 'DELETE') { log = []; return send(200, {}); }
    if (route === '/faults' && req.method === 'POST') { faults.push(JSON.parse(body.toString('utf8'))); return send(200, {}); }
    if (route === '/faults' && req.method === 'DELETE') { faults = []; return send(200, {}); }
    if (route === '/settings' && req.method === 'POST') { Object.assign(settings, JSON.parse(body.toString('utf8'))); return send(200, settings); }
    if (route === '/tokens/refresh' && req.method === 'GET') {
      const token = await provider.RefreshToken.find(url.searchParams.get('token') || '');
      return send(200, { active: !!token && !token.isExpired && !token.consumed });
    }
    return send(404, { error: 'unknown control route' });
  }

  proxy.on('request', async (req, res) => {
    const url = new URL(req.url, issuer);
    const body = await readBody(req);
    if (url.pathname.startsWith('/__peer/')) {
      control(req, res, url, body).catch((err) => { res.writeHead(500); res.end(err.message); });
      return;
    }
    const entry = {
      method: req.method,
      path: url.pathname,
      query: url.search.slice(1),
      headers: req.headers,
      body: body.toString('utf8'),
      status: 0,
    };
    log.push(entry);

    const fault = takeFault(url.pathname);
    entry.fault = fault ? fault.action : undefined;
    if (fault?.action === 'hang') return; // never answered; the client gives up
    if (fault?.action === 'drop') { req.socket.destroy(); return; }
    if (fault?.action === 'raw') { req.socket.end(fault.raw || ''); return; }
    if (fault?.action === 'delay') await new Promise((r) => setTimeout(r, fault.ms || 1000));
    if (fault?.action === 'status') {
      entry.status = fault.status || 500;
      res.writeHead(entry.status, { 'content-type': fault.contentType || 'application/json' });
      res.end(fault.body || '');
      return;
    }
    if (fault?.action === 'replay' && lastAnswer.has(url.pathname)) {
      const previous = lastAnswer.get(url.pathname);
      entry.status = previous.status;
      res.writeHead(previous.status, previous.headers);
      res.end(previous.body);
      return;
    }

    // The realm's logout endpoint takes the refresh token in Keycloak's form fields; the provider
    // revokes it at its revocation endpoint.
    let method = req.method;
    let target = req.url;
    let forwardBody = body;
    const headers = { ...req.headers };
    if (url.pathname === `${REALM}${PROTOCOL}/logout` && req.method === 'POST') {
      const form = new URLSearchParams(body.toString('utf8'));
      const revoke = new URLSearchParams();
      revoke.set('token', form.get('refresh_token') || '');
      revoke.set('token_type_hint', 'refresh_token');
      revoke.set('client_id', form.get('client_id') || '');
      forwardBody = Buffer.from(revoke.toString());
      target = `${REALM}${PROTOCOL}/revoke`;
      method = 'POST';
      delete headers.authorization;
      headers['content-type'] = 'application/x-www-form-urlencoded';
      headers['content-length'] = String(forwardBody.length);
    }

    try {
      let answer = await forward(method, target, headers, forwardBody);
      if (fault?.action === 'idtoken') answer = patchIdToken(answer, fault.claims || {});
      if (url.pathname === `${REALM}${PROTOCOL}/logout` && answer.status === 200) {
        answer = { status: 204, headers: {}, body: Buffer.alloc(0) };
      }
      lastAnswer.set(url.pathname, answer);
      entry.status = answer.status;
      // A refused request's reason, for the tests' failure reports.
      if (answer.status >= 400) entry.answer = answer.body.toString('utf8').slice(0, 500);
      if (fault?.action === 'delayanswer') await new Promise((r) => setTimeout(r, fault.ms || 1000));
      const outHeaders = { ...answer.headers };
      delete outHeaders['transfer-encoding'];
      outHeaders['content-length'] = String(answer.body.length);
      res.writeHead(answer.status, outHeaders);
      res.end(answer.body);
    } catch (err) {
      entry.status = 502;
      res.writeHead(502, { 'content-type': 'text/plain' });
      res.end(`proxy error: ${err.message}`);
    }
  });

  process.stdout.write(`${JSON.stringify({ port: proxyPort, issuer })}\n`);
  const stop = () => { proxy.close(); idp.close(); process.exit(0); };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  // Ends with the test that started it.
  process.stdin.on('end', stop);
  process.stdin.resume();
}

main().catch((err) => {
  process.stderr.write(`peer failed: ${err.stack || err}\n`);
  process.exit(1);
});
