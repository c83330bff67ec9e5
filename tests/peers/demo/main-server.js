// Loopback stand-in for the publisher's main web server in the local demo: it answers the
// reachability probe and shows the page the sign-in panel opens after a logout.
//
//   node main-server.js [--port N]...   prints {"port": N, "ports": [N, ...]} once it accepts
//                                       connections on every port (the first, or one the system
//                                       chose, is "port")
import http from 'node:http';

const ports = [];
for (let i = 2; i < process.argv.length; i += 1) {
  if (process.argv[i] === '--port') ports.push(Number(process.argv[++i]));
}
if (ports.length === 0) ports.push(0);

const page = (title, text) => `<!DOCTYPE html>
<html lang="de"><head><meta charset="utf-8"><title>${title}</title>
<style>body{font-family:sans-serif;background:#f0f0f0;color:#333;display:flex;justify-content:center;
padding-top:10vh}main{background:#fff;padding:2em 3em;border-radius:4px;max-width:32em}</style></head>
<body><main><h2>${title}</h2><p>${text}</p></main></body></html>`;

function answer(req, res) {
  const path = new URL(req.url, 'http://127.0.0.1').pathname;
  let status = 200;
  let body;
  if (path === '/') {
    body = page('Brisa Demo', 'Lokaler Demo-Server für Brisa.');
  } else if (path === '/logout') {
    body = page('Abgemeldet', 'Sie wurden abgemeldet. Einen Moment bitte, die Anmeldung wird neu geladen.');
  } else {
    status = 404;
    body = page('Nicht gefunden', 'Diese Seite gibt es auf dem Demo-Server nicht.');
  }
  res.writeHead(status, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
  res.end(req.method === 'HEAD' ? undefined : body);
}

function listen(port) {
  return new Promise((resolve, reject) => {
    const server = http.createServer(answer);
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

const servers = await Promise.all(ports.map(listen)).catch((err) => {
  process.stderr.write(`main web server: ${err.message}\n`);
  process.exit(1);
});
const bound = servers.map((server) => server.address().port);
process.stdout.write(`${JSON.stringify({ port: bound[0], ports: bound })}\n`);
const stop = () => Promise.all(servers.map((s) => new Promise((r) => { s.close(r); s.closeAllConnections(); })))
  .then(() => process.exit(0));
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, stop);
// Started through a pipe (the demo launcher), it also ends when that input ends.
if (!process.stdin.isTTY) {
  process.stdin.on('end', stop);
  process.stdin.resume();
}
