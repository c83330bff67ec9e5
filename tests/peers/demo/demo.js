// Starts the local demo deployment on 127.0.0.1 and a program against it; stopping the program
// stops the services.
//
//   node demo.js PROGRAM DEMO_FOLDER [PROGRAM ARGUMENTS...]
//
// PROGRAM is Brisa's executable (scripts/run-demo.sh) or, in the tests, the remote-control program
// that runs Brisa's own start-up; it gets BRISA_DEPLOYMENT pointing at the deployment file.
// DEMO_FOLDER (absolute or relative to the current folder) receives the deployment file, the file
// store's key pair (made once with openssl), the annotation service's credentials (made once) and
// the identity server's state, so that a session kept by one run is accepted by the next.
//
// The services listen on fixed ports, the ones of Brisa's built-in defaults: five consecutive
// ports from 47801 (main web server, identity server, bridge, annotation, update server). The
// environment variable BRISA_DEMO_PORT moves them to five consecutive ports from another first
// port. A port in use stops the demo with one line naming it.
//
// Further services go into the table `services` below: each names its script, the deployment
// hosts it serves (one port each, in the order of `hosts`) and its extra arguments.
import { spawn, execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { DEMO_PRODUCT_NUMBER, DEMO_SERVICE_ID, PRODUCT_SERVICE_ID } from '../publisher/demo-data.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const [program, folderArgument] = process.argv.slice(2);
if (!program || !folderArgument) {
  console.error('usage: node demo.js PROGRAM DEMO_FOLDER [PROGRAM ARGUMENTS...]');
  process.exit(2);
}
// Written into the deployment file as absolute paths: Brisa resolves relative ones against the
// deployment file's own folder, not against this launcher's current folder.
const folder = path.resolve(folderArgument);
fs.mkdirSync(folder, { recursive: true, mode: 0o700 });

function fail(message) {
  console.error(`demo: ${message}`);
  process.exit(1);
}

const hostOrder = ['ssoHost', 'keycloakHost', 'bridgeHost', 'annotationHost', 'updateHost'];
const firstPortText = process.env.BRISA_DEMO_PORT || '47801';
const firstPort = Number(firstPortText);
if (!Number.isInteger(firstPort) || firstPort < 1 || firstPort + hostOrder.length - 1 > 65535) {
  fail(`BRISA_DEMO_PORT must be a port number, not "${firstPortText}"`);
}
const portOf = Object.fromEntries(hostOrder.map((host, i) => [host, firstPort + i]));

const identityUrl = `http://127.0.0.1:${portOf.keycloakHost}`;
const userinfoUrl = `${identityUrl}/auth/realms/ruv/protocol/openid-connect/userinfo`;
const credentialsFile = path.join(folder, 'annotation-credentials.json');
const annotationProductsFile = path.join(folder, 'annotation-products.json');
const services = [
  {
    name: 'identity server',
    script: path.join(here, '..', 'oidc', 'server.js'),
    hosts: ['keycloakHost'],
    args: ['--state', path.join(folder, 'identity')],
  },
  // The session bridge and the annotation service; the bridge's other pages (the products' online
  // links) redirect to the main web server.
  {
    name: 'annotation server',
    script: path.join(here, '..', 'annotation', 'server.js'),
    hosts: ['bridgeHost', 'annotationHost'],
    args: ['--credentials', credentialsFile, '--userinfo', userinfoUrl, '--products', annotationProductsFile,
      '--pages', `http://127.0.0.1:${portOf.ssoHost}`],
  },
  // The main web server with the demo account's products, the online link pages and the update
  // server's place; it resolves the sign-in's tokens at the identity server.
  {
    name: 'main web server',
    script: path.join(here, '..', 'publisher', 'server.js'),
    hosts: ['ssoHost', 'updateHost'],
    args: ['--userinfo', userinfoUrl],
  },
];

const children = [];
function stopAll() {
  for (const child of children) if (child.exitCode === null) child.kill('SIGTERM');
}
process.on('exit', stopAll);
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => { stopAll(); process.exit(130); });

// Resolves when port is free on 127.0.0.1 (checked by listening on it briefly).
function checkFree(port, name) {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.once('error', (err) => {
      fail(err.code === 'EADDRINUSE'
        ? `port ${port} (${name}) is in use; stop what uses it or set BRISA_DEMO_PORT to another first port`
        : `port ${port} (${name}) cannot be used: ${err.message}`);
    });
    probe.listen(port, '127.0.0.1', () => probe.close(resolve));
  });
}

// Starts a service and resolves once it prints the JSON line that says it accepts connections.
function startService(service) {
  const ports = service.hosts.map((host) => portOf[host]);
  const args = [service.script, ...ports.flatMap((port) => ['--port', String(port)]), ...service.args];
  return new Promise((resolve) => {
    // The open stdin pipe keeps a service running: the identity server stops when its input ends,
    // so it also ends with this launcher.
    const child = spawn(process.execPath, args, { stdio: ['pipe', 'pipe', 'inherit'] });
    children.push(child);
    child.once('exit', (code) => fail(`${service.name} ended (${code ?? 'signal'})`));
    readline.createInterface({ input: child.stdout }).once('line', () => resolve());
  });
}

function ensureKeys() {
  const privateKey = path.join(folder, 'private.pem');
  const publicKey = path.join(folder, 'public.pem');
  if (!fs.existsSync(privateKey) || !fs.existsSync(publicKey)) {
    execFileSync('openssl', ['genpkey', '-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:4096', '-out', privateKey],
      { stdio: 'ignore' });
    fs.chmodSync(privateKey, 0o600);
    execFileSync('openssl', ['pkey', '-in', privateKey, '-pubout', '-out', publicKey], { stdio: 'ignore' });
  }
  return { privateKey, publicKey };
}

// The annotation service's Basic credentials, made once for this demo folder like the key pair.
function ensureCredentials() {
  if (!fs.existsSync(credentialsFile)) {
    const credentials = { user: 'brisa-demo', password: crypto.randomBytes(24).toString('base64url') };
    fs.writeFileSync(credentialsFile, `${JSON.stringify(credentials)}\n`, { mode: 0o600, flag: 'wx' });
  }
  return JSON.parse(fs.readFileSync(credentialsFile, 'utf8'));
}

// The annotation service knows the demo product, by the service id the product page sends, with the
// access data of its description.
function writeAnnotationProducts() {
  const xml = fs.readFileSync(path.join(here, '..', 'product', 'main', 'produkt.xml'), 'utf8');
  const field = (name) => (xml.match(new RegExp(`<${name}>([^<]*)</${name}>`)) || [])[1];
  const table = { [PRODUCT_SERVICE_ID]: { key: field('service_key'), bookshelf: field('bookshelf_id'), mandant: field('mandant_id') } };
  fs.writeFileSync(annotationProductsFile, `${JSON.stringify(table, null, 2)}\n`, { mode: 0o600 });
}

for (const service of services) {
  for (const host of service.hosts) await checkFree(portOf[host], service.name);
}
const keys = ensureKeys();
const credentials = ensureCredentials();
writeAnnotationProducts();
for (const service of services) await startService(service);

const deployment = {
  ...Object.fromEntries(hostOrder.map((host) => [host, `http://127.0.0.1:${portOf[host]}`])),
  // The demo entry whose catalogue data and packages the main web server serves.
  demoProductNumber: DEMO_PRODUCT_NUMBER,
  demoServiceId: DEMO_SERVICE_ID,
  annotationBasicAuthUser: credentials.user,
  annotationBasicAuthPassword: credentials.password,
  archiveHeaderName: '.brisa-demo.localhost',
  publicKeyFile: keys.publicKey,
  privateKeyFile: keys.privateKey,
};
const deploymentFile = path.join(folder, 'deployment.json');
fs.writeFileSync(deploymentFile, `${JSON.stringify(deployment, null, 2)}\n`, { mode: 0o600 });

// On standard error: standard output belongs to the program.
console.error(`Demo: main web server ${deployment.ssoHost}, identity server ${deployment.keycloakHost}`);
console.error('Demo account: demo@kivo.test / Kivo-Demo-2024');

const app = spawn(program, process.argv.slice(4), {
  stdio: 'inherit',
  env: { ...process.env, BRISA_DEPLOYMENT: deploymentFile },
});
children.push(app);
app.once('error', (err) => fail(`${program} cannot be started: ${err.message}`));
app.once('exit', (code, signal) => {
  for (const child of children) child.removeAllListeners('exit');
  stopAll();
  process.exit(code ?? (signal ? 1 : 0));
});
