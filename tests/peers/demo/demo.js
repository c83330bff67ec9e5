// Starts the local demo deployment on 127.0.0.1 and Brisa against it; stopping Brisa stops the
// services.
//
//   node demo.js BRISA_EXECUTABLE DEMO_FOLDER
//
// DEMO_FOLDER receives the deployment file and the file store's key pair (made once with openssl).
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [brisa, folder] = process.argv.slice(2);
if (!brisa || !folder) {
  console.error('usage: node demo.js BRISA_EXECUTABLE DEMO_FOLDER');
  process.exit(2);
}
fs.mkdirSync(folder, { recursive: true, mode: 0o700 });

const children = [];
function stopAll() {
  for (const child of children) if (child.exitCode === null) child.kill('SIGTERM');
}
process.on('exit', stopAll);
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => { stopAll(); process.exit(130); });

// Starts a service and resolves with the JSON line it prints when it accepts connections.
function startService(name, script, args = []) {
  return new Promise((resolve, reject) => {
    // The open stdin pipe keeps a service running: the identity server stops when its input ends,
    // so it also ends with this launcher.
    const child = spawn(process.execPath, [script, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
    children.push(child);
    child.once('exit', (code) => reject(new Error(`${name} ended early (${code})`)));
    readline.createInterface({ input: child.stdout }).once('line', (line) => resolve(JSON.parse(line)));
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

const keys = ensureKeys();
const main = await startService('main web server', path.join(here, 'main-server.js'));
const identity = await startService('identity server', path.join(here, '..', 'oidc', 'server.js'));

const deployment = {
  ssoHost: `http://127.0.0.1:${main.port}`,
  keycloakHost: `http://127.0.0.1:${identity.port}`,
  bridgeHost: `http://127.0.0.1:${main.port}`,
  annotationHost: `http://127.0.0.1:${main.port}`,
  updateHost: `http://127.0.0.1:${main.port}`,
  archiveHeaderName: '.brisa-demo.localhost',
  publicKeyFile: keys.publicKey,
  privateKeyFile: keys.privateKey,
};
const deploymentFile = path.join(folder, 'deployment.json');
fs.writeFileSync(deploymentFile, `${JSON.stringify(deployment, null, 2)}\n`, { mode: 0o600 });

console.log(`Demo: main web server ${deployment.ssoHost}, identity server ${deployment.keycloakHost}`);
console.log('Demo account: demo@kivo.test / Kivo-Demo-2024');

const app = spawn(brisa, process.argv.slice(4), {
  stdio: 'inherit',
  env: { ...process.env, BRISA_DEPLOYMENT: deploymentFile },
});
app.once('exit', (code, signal) => {
  stopAll();
  process.exit(code ?? (signal ? 1 : 0));
});
